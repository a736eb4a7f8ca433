# The sources of tests_engine, one a line.
set(DULP_SOURCES
  CommandLineTest.cpp
  MessagesTest.cpp
  OptionTableTest.cpp
  SystemProxyTest.cpp
  TestSetLifetimeTest.cpp
)
