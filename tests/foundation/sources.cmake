# The sources of tests_foundation, one a line.
set(DULP_SOURCES
  CByteBufferTest.cpp
  CharClassTest.cpp
  CHashTableTest.cpp
  CodecsTest.cpp
  DynBufTest.cpp
  FileWrappersTest.cpp
  PrintableTextTest.cpp
  TextReadersTest.cpp
  UrlTextTest.cpp
)
