# The sources of tests_vuser, one a line.
set(DULP_SOURCES
  BuildParametersTest.cpp
  CookieTest.cpp
  DynamicUrlTest.cpp
  ExchangeTest.cpp
  ExchangeTextTest.cpp
  ExtractVariablesTest.cpp
  ProxyChoiceTest.cpp
  RandomTest.cpp
  RedirectTest.cpp
  RequestPageTest.cpp
  ResultRingTest.cpp
  SessionLogTest.cpp
  SessionTest.cpp
  WalkTest.cpp
)
