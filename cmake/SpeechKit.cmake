# Helpers shared by every subsystem's CMakeLists.txt.

# sk_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [THREADS])
# One GoogleTest executable in build/tests, registered with CTest and linked
# with the shared test helpers (testsupport/). Tests find the built programs
# and libraries through the SK_* definitions. THREADS marks a program that
# starts threads (itself or in a program it runs): its tests carry the ctest
# label "threads" and the target thread_tests builds it, for the
# ThreadSanitizer run.
function(sk_add_gtest name)
  if(NOT SPEECHKIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(TARGET sk_testsupport)
    target_link_libraries(${name} PRIVATE sk_testsupport)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SK_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SK_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    SK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    SK_TEST_TMP="${CMAKE_BINARY_DIR}/testtmp")
  set(labels "")
  if(ARG_THREADS)
    set(labels LABELS threads)
    if(NOT TARGET thread_tests)
      add_custom_target(thread_tests)
    endif()
    add_dependencies(thread_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TZ=UTC" ${labels})
endfunction()

find_package(Threads REQUIRED)

# sk_add_gtest_dir(<prefix> LIBS <targets...> [EXTRA <sources...>]
#                  [THREADS <file stems...>])
# One test executable per tests/*_test.cpp of the calling folder, named
# <prefix>_<file>, so a broken test file does not hold up its neighbours.
# EXTRA sources (fixtures, fakes) are compiled into every one of them.
# THREADS names the files (without _test.cpp) whose programs start threads.
function(sk_add_gtest_dir prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA;THREADS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" short ${stem})
    set(threads "")
    if(short IN_LIST ARG_THREADS)
      set(threads THREADS)
    endif()
    sk_add_gtest(${prefix}_${stem} SOURCES ${src} ${ARG_EXTRA} LIBS ${ARG_LIBS} ${threads})
    list(REMOVE_ITEM ARG_THREADS ${short})
  endforeach()
  if(ARG_THREADS AND SPEECHKIT_TESTS)
    message(FATAL_ERROR "sk_add_gtest_dir(${prefix}): no test file for THREADS ${ARG_THREADS}")
  endif()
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

if(SPEECHKIT_FUZZ)
  # Builds every fuzz target and only what they need: the kit's shared
  # libraries link their own way and are not part of a fuzz build.
  add_custom_target(fuzz_all)
endif()

set(SK_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz/corpus)
set(SK_FUZZ_DICT ${CMAKE_BINARY_DIR}/fuzz/dict)

# sk_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [DICT <file>]
#               [SEEDS <globs from the tree's root...>])
# A libFuzzer target build/bin/fuzz_<name>. Its seed corpus (the calling
# folder's seeds/<name> plus the SEEDS) is gathered into
# build/fuzz/corpus/<name>, its dictionary (the calling folder's dict/<file>)
# into build/fuzz/dict; fuzz_all builds every target.
function(sk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_all fuzz_${name})
  set(corpus ${SK_FUZZ_CORPUS}/${name})
  file(MAKE_DIRECTORY ${corpus})
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name}/*)
  foreach(pattern ${ARG_SEEDS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND seeds ${found})
  endforeach()
  foreach(seed ${seeds})
    # Named by folder and file, so that equal file names do not collide.
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${seed})
    string(REPLACE "/" "_" flat ${rel})
    configure_file(${seed} ${corpus}/${flat} COPYONLY)
  endforeach()
  if(ARG_DICT)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dict/${ARG_DICT} ${SK_FUZZ_DICT}/${name}.dict COPYONLY)
  endif()
endfunction()
