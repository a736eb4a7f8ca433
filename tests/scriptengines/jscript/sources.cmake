# The sources of tests_scriptengines_jscript, one a line.
set(DULP_SOURCES
  DeepScript_test.cpp
  JScript_test.cpp
  MemoryBudget_test.cpp
)
