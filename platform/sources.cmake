# The sources of dulp_platform: every .cpp of the folder, one a line.
set(DULP_SOURCES
  Atomic.cpp
  ChildProcesses.cpp
  Clock.cpp
  DebugOut.cpp
  Files.cpp
  ProxySettings.cpp
  SecurityPackage.cpp
  SocketErrors.cpp
  Sockets.cpp
  ThreadStackBlock.cpp
  Threads.cpp
)
