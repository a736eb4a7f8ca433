# The sources of tests_integration, one a line.
set(DULP_SOURCES
  HttpRealPeersTest.cpp
  NetRealProxiesTest.cpp
  ProxyRefusalsTest.cpp
  RunStopTest.cpp
  ThrottleRealPeersTest.cpp
)
