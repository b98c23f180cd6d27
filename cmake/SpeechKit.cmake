# Helpers shared by every subsystem's CMakeLists.txt.

# sk_add_gtest(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest executable in build/tests, registered with CTest. Tests find
# the built programs and libraries through the SK_* definitions.
function(sk_add_gtest name)
  if(NOT SPEECHKIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SK_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SK_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    SK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SK_TEST_TMP="${CMAKE_BINARY_DIR}/testtmp")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TZ=UTC")
endfunction()

find_package(Threads REQUIRED)

# sk_add_gtest_dir(<prefix> LIBS <targets...> [EXTRA <sources...>])
# One test executable per tests/*_test.cpp of the calling folder, named
# <prefix>_<file>, so a broken test file does not hold up its neighbours.
# EXTRA sources (fixtures, fakes) are compiled into every one of them.
function(sk_add_gtest_dir prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    sk_add_gtest(${prefix}_${stem} SOURCES ${src} ${ARG_EXTRA} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# sk_test_uses(<test> <target> <DEFINE>)
# The test runs <target> (a generator, a tool, a shared library): build it
# first and hand the test its path as the string definition <DEFINE>.
function(sk_test_uses test target define)
  if(TARGET ${test} AND TARGET ${target})
    add_dependencies(${test} ${target})
    target_compile_definitions(${test} PRIVATE ${define}="$<TARGET_FILE:${target}>")
  endif()
endfunction()
