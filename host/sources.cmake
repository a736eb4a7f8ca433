# The sources of dulp: every .cpp of the folder, one a line.
set(DULP_SOURCES
  ScriptErrorTally.cpp
  TestOutline.cpp
  dulp.cpp
)
