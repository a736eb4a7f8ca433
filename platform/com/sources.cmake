# The sources of dulp_com: every .cpp of the folder, one a line.
set(DULP_SOURCES
  Apartment.cpp
  Bstr.cpp
  CodePages.cpp
  EngineRegistry.cpp
  TypeLibLoad.cpp
  Variant.cpp
)
