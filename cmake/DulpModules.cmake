# dulp_module(NAME DEPS...): the static library dulp_NAME of the sources that
# NAME/sources.cmake lists, linking DEPS (the folders below it, nothing above).
# A .cpp in the folder that the list leaves out stops the configuration, so a
# new file is never silently left out of the build.
function(dulp_module name)
  set(DULP_SOURCES "")
  include(${PROJECT_SOURCE_DIR}/${name}/sources.cmake)
  dulp_check_listed(${PROJECT_SOURCE_DIR}/${name} "${name}/sources.cmake" ${DULP_SOURCES})
  list(TRANSFORM DULP_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${name}/)
  if(NOT DULP_SOURCES)
    set(DULP_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(dulp_${name} STATIC ${DULP_SOURCES})
  target_include_directories(dulp_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(dulp_${name} PUBLIC ${ARGN})
endfunction()

# dulp_check_listed(DIR LISTFILE FILES...): fails when DIR holds a .cpp that
# FILES does not name.
function(dulp_check_listed dir listfile)
  file(GLOB present RELATIVE ${dir} ${dir}/*.cpp)
  foreach(file ${present})
    if(NOT file IN_LIST ARGN)
      message(FATAL_ERROR "${dir}/${file} is not listed in ${listfile}")
    endif()
  endforeach()
endfunction()

# dulp_test_folder(NAME LIBS...): one GoogleTest program for the sources that
# tests/NAME/sources.cmake lists, linking LIBS. Test names are GoogleTest's
# own (NO_PRETTY_VALUES): a parameterised case keeps the name its suite gives
# it, never the printed bytes of its value, which change from build to build.
function(dulp_test_folder name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  set(DULP_SOURCES "")
  include(${dir}/sources.cmake)
  dulp_check_listed(${dir} "tests/${name}/sources.cmake" ${DULP_SOURCES})
  list(TRANSFORM DULP_SOURCES PREPEND ${dir}/)
  add_executable(tests_${name} ${DULP_SOURCES})
  target_link_libraries(tests_${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(tests_${name} PRIVATE
    DULP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DULP_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(tests_${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} TIMEOUT 300)
endfunction()
