# The sources of dulp_scriptengines, the table of the engines built in: every
# .cpp of the folder, one a line (each engine is a library of its own).
set(DULP_SOURCES
  ScriptEngines.cpp
)
