# The sources of dulp_engine: every .cpp of the folder, one a line.
# Exports.cpp goes into dulp_exports, at the top of the graph.
set(DULP_SOURCES_ELSEWHERE Exports.cpp)
set(DULP_SOURCES
  CHostInterface.cpp
  CommandLine.cpp
  CTestSet.cpp
  CTestSetAbort.cpp
  MessageOrigin.cpp
  Messages.cpp
  SocketStartup.cpp
  SystemProxy.cpp
)
