# The sources of dulp: every .cpp of the folder, one a line.
set(DULP_SOURCES
  Descendants.cpp
  PrivateOutput.cpp
  ReportOutput.cpp
  ScriptErrorTally.cpp
  TestOutline.cpp
  dulp.cpp
)
