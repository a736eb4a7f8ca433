# The sources of dulp_engine: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CHostInterface.cpp
  CommandLine.cpp
  CTestSet.cpp
  CTestSetAbort.cpp
  MessageOrigin.cpp
  Messages.cpp
  NoticedNames.cpp
  ProxySetting.cpp
  SocketStartup.cpp
  SystemProxy.cpp
)
