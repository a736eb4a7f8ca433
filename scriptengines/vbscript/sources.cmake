# The sources of dulp_vbscript: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CVBScriptEngine.cpp
  VbsArray.cpp
  VbsBuiltins.cpp
  VbsConvert.cpp
  VbsInterpreter.cpp
  VbsLexer.cpp
  VbsMemory.cpp
  VbsOperators.cpp
  VbsParser.cpp
  VbsRuntimeError.cpp
  VbsValue.cpp
)
