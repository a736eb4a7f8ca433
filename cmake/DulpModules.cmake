# dulp_module(NAME DEPS...): the static library dulp_NAME of the sources that
# NAME/sources.cmake lists, linking DEPS (the folders below it, nothing above).
# A .cpp in the folder that the list leaves out stops the configuration, so a
# new file is never silently left out of the build.
function(dulp_module name)
  dulp_listed_sources(sources ${name})
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(dulp_${name} STATIC ${sources})
  target_include_directories(dulp_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(dulp_${name} PUBLIC ${ARGN})
endfunction()

# dulp_listed_sources(VAR FOLDER): sets VAR to the full paths of the sources
# that FOLDER/sources.cmake lists in DULP_SOURCES (FOLDER relative to the
# project's root). Fails when the folder holds a .cpp that the list leaves
# out.
function(dulp_listed_sources var folder)
  set(dir ${PROJECT_SOURCE_DIR}/${folder})
  set(DULP_SOURCES "")
  include(${dir}/sources.cmake)
  file(GLOB present RELATIVE ${dir} ${dir}/*.cpp)
  foreach(file ${present})
    if(NOT file IN_LIST DULP_SOURCES)
      message(FATAL_ERROR "${dir}/${file} is not listed in ${folder}/sources.cmake")
    endif()
  endforeach()
  list(TRANSFORM DULP_SOURCES PREPEND ${dir}/)
  set(${var} ${DULP_SOURCES} PARENT_SCOPE)
endfunction()

# dulp_test_folder(NAME LIBS...): one GoogleTest program for the sources that
# tests/NAME/sources.cmake lists, linking LIBS. Test names are GoogleTest's
# own (NO_PRETTY_VALUES): a parameterised case keeps the name its suite gives
# it, never the printed bytes of its value, which change from build to build.
function(dulp_test_folder name)
  dulp_listed_sources(sources tests/${name})
  add_executable(tests_${name} ${sources})
  target_link_libraries(tests_${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(tests_${name} PRIVATE
    DULP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DULP_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(tests_${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} TIMEOUT 300)
endfunction()
