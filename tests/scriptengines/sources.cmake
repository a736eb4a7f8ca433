# The sources that every engine's test program shares, one a line.
set(DULP_SOURCES
  EngineTable.cpp
)
