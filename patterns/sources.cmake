# The sources of dulp_patterns: every .cpp of the folder, one a line.
set(DULP_SOURCES
  CPatternList.cpp
  CPtrArray.cpp
  CRegex.cpp
  CRegexMatch.cpp
  RegexErrorText.cpp
  RegexNode.cpp
  RegexReader.cpp
  Wildcard.cpp
)
