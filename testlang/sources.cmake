# The sources of dulp_testlang: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CPage.cpp
  CPageLines.cpp
  CPageParams.cpp
  CTestParser.cpp
  CTestSetLifetime.cpp
  CTestSetPages.cpp
  CTestSetParse.cpp
  ExportVarRule.cpp
  ParamList.cpp
  ParamNode.cpp
  ParseHelpers.cpp
  ParseWarnings.cpp
  RegexCompile.cpp
  SequenceItem.cpp
  SourceFile.cpp
)
