# The sources of dulp_script: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CDulpObject.cpp
  CDulpTypeInfo.cpp
  CDulpTypeLib.cpp
  CScriptCharges.cpp
  CScriptedFrame.cpp
  DulpScripting.cpp
  ScriptCalls.cpp
  ScriptedUser.cpp
  ThinkTime.cpp
)
