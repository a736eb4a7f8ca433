# The sources of dulp_net: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CBandwidthAccount.cpp
  CConnection.cpp
  CConnectionRegistry.cpp
  CHostCache.cpp
  CHostMemo.cpp
  CSslSession.cpp
  ProxyHandshake.cpp
  ProxyReply.cpp
  SocketBio.cpp
  SslLibrary.cpp
  Throttle.cpp
  TlsRecordCursor.cpp
  TransportGlobals.cpp
)
