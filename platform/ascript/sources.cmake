# The sources of dulp_ascript: every .cpp of the folder, one a line.
set(DULP_SOURCES
  AbortProbe.cpp
  CActiveScriptBase.cpp
  CActiveScriptError.cpp
  ScriptChildren.cpp
  ScriptMemoryBudget.cpp
  ThreadStack.cpp
)
