# The sources of tests_platform_com, one a line.
set(DULP_SOURCES
  Apartment_test.cpp
  Bstr_test.cpp
  CodePages_test.cpp
  ComObject_test.cpp
  ComPtr_test.cpp
  EngineRegistry_test.cpp
  TypeLibLoad_test.cpp
  Variant_test.cpp
)
