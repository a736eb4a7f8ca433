# dulp_module(NAME DEPS...): a static library of every .cpp in the folder NAME.
# The sources are globbed so that a new class needs no edit here.
function(dulp_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  # engine/Exports.cpp is the library's entry points: it goes into dulp_exports.
  list(FILTER srcs EXCLUDE REGEX "/Exports\\.cpp$")
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(dulp_${name} STATIC ${srcs})
  target_include_directories(dulp_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(dulp_${name} PUBLIC ${ARGN})
endfunction()

# dulp_test_folder(NAME DEPS...): one GoogleTest program for tests/NAME/*.cpp.
function(dulp_test_folder name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(tests_${name} ${srcs})
  target_link_libraries(tests_${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(tests_${name} PRIVATE
    DULP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DULP_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(tests_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name} TIMEOUT 300)
endfunction()
