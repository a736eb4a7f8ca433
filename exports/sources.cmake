# The sources of dulp_exports: every .cpp of the folder, one a line.
set(DULP_SOURCES
  Exports.cpp
)
