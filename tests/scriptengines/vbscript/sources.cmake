# The sources of tests_vbscript, one a line.
set(DULP_SOURCES
  VbsTestHost.cpp
  vbs_engine_test.cpp
  vbs_parser_test.cpp
  vbs_stack_test.cpp
)
