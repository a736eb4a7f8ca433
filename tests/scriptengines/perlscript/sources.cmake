# The sources of tests_scriptengines_perlscript, one a line.
set(DULP_SOURCES
  CPerlScriptEngine_test.cpp
  PerlErrorText_test.cpp
  PerlLimits_test.cpp
  PerlSandbox_test.cpp
  PerlTestHost.cpp
  PerlValues_test.cpp
)
