# The sources of tests_run, one a line.
set(DULP_SOURCES
  PrepareMemoryTest.cpp
  PrepareRunTest.cpp
  ReportTest.cpp
  ResultsFileTest.cpp
  RunLoopTest.cpp
)
