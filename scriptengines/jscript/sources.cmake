# The sources of dulp_jscript: every .cpp of the folder, one a line (duktape.c is generated).
set(DULP_SOURCES
  CJScriptEngine.cpp
  JsHeapMemory.cpp
  JsObjectTable.cpp
  JsText.cpp
  JsValues.cpp
  NativeStack.cpp
)
