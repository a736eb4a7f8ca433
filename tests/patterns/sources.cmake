# The sources of tests_patterns, one a line.
set(DULP_SOURCES
  regex_compile_test.cpp
  regex_limits_test.cpp
  regex_match_test.cpp
  regex_oracle_test.cpp
  wildcard_test.cpp
)
