# The sources of tests_net, one a line.
set(DULP_SOURCES
  CBandwidthAccountTest.cpp
  CConnectionTest.cpp
  CHostCacheTest.cpp
  CHostMemoTest.cpp
  CSslSessionTest.cpp
  ProxyHandshakeTest.cpp
  TlsRecordCursorTest.cpp
)
