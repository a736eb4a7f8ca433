# The sources of tests_patterns, one a line.
set(DULP_SOURCES
  RegexCompileTest.cpp
  RegexLimitsTest.cpp
  RegexMatchTest.cpp
  RegexOracleTest.cpp
  WildcardTest.cpp
)
