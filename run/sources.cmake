# The sources of dulp_run: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CLeftBehindRuns.cpp
  CRunData.cpp
  Report.cpp
  ResultsFile.cpp
  RunControl.cpp
  RunPreparation.cpp
  RunSessions.cpp
)
