# The sources of tests_platform, one a line.
set(DULP_SOURCES
  AtomicTest.cpp
  ChildProcessesTest.cpp
  ClockTest.cpp
  DebugOutTest.cpp
  FilesTest.cpp
  ProxySettingsTest.cpp
  SecurityPackageTest.cpp
  SocketErrorsTest.cpp
  SocketsTest.cpp
  ThreadStackBlockTest.cpp
  ThreadsTest.cpp
)
