# The sources of tests_testlang, one a line.
set(DULP_SOURCES
  ExamplesTest.cpp
  FatalTest.cpp
  FixtureTest.cpp
  GeneralOptionTest.cpp
  PageTest.cpp
  ParamValueTest.cpp
  ParserTest.cpp
  RefusalTest.cpp
  TestSupport.cpp
)
