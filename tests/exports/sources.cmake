# The sources of tests_exports, one a line.
set(DULP_SOURCES
  ExportsTest.cpp
)
