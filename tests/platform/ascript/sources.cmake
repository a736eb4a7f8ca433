# The sources of tests_platform_ascript, one a line.
set(DULP_SOURCES
  AbortCheck_test.cpp
  CActiveScriptBase_test.cpp
  ThreadStack_test.cpp
)
