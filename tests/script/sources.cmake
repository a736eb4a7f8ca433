# The sources of tests_script, one a line.
set(DULP_SOURCES
  DulpObjectTest.cpp
  ScriptCallsTest.cpp
  ScriptRunTest.cpp
  ScriptedFrameTest.cpp
  ShopExampleTest.cpp
  TypeLibTest.cpp)
