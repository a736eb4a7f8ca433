# The sources of dulp_foundation: every .cpp of the folder, one a line.
set(DULP_SOURCES
  Base64.cpp
  CByteBuffer.cpp
  CHashTable.cpp
  DynBuf.cpp
  FileWrappers.cpp
  HtmlEscape.cpp
  Memory.cpp
  PrintableText.cpp
  TextReaders.cpp
  UrlText.cpp
)
