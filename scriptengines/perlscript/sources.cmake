# The sources of dulp_perlscript: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CPerlInterpreter.cpp
  PerlChildOutput.cpp
  CPerlScriptEngine.cpp
  PerlDescriptors.cpp
  PerlErrorText.cpp
  PerlLimits.cpp
  PerlObjects.cpp
  PerlProcess.cpp
  PerlSandbox.cpp
  PerlSignals.cpp
  PerlSystem.cpp
  PerlValues.cpp
)
