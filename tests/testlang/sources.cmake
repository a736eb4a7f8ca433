# The sources of tests_testlang, one a line.
set(DULP_SOURCES
  FatalTest.cpp
  FixtureTest.cpp
  PageTest.cpp
  ParamValueTest.cpp
  ParserTest.cpp
  TestSupport.cpp
)
