# Test-tree helpers of the synthesizer: the capturing test host with its WAV
# writer and signal checks, the klattwav tool and the benchmark.
if(SPEECHKIT_TESTS)
  add_library(sk_synth_testhost STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tests/wavcapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/signalcheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/vowelrender.cpp)
  target_link_libraries(sk_synth_testhost PUBLIC sk_klatt)

  add_executable(klattwav ${CMAKE_CURRENT_LIST_DIR}/tests/klattwav.cpp)
  target_link_libraries(klattwav PRIVATE sk_synth_testhost)

  file(GLOB _klatt_tests CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/tests/klatt*_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/paramtrack*_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/synthdriver*_test.cpp)
  foreach(_src ${_klatt_tests})
    get_filename_component(_stem ${_src} NAME_WE)
    if(TARGET synth_${_stem})
      target_link_libraries(synth_${_stem} PRIVATE sk_synth_testhost)
      add_dependencies(synth_${_stem} klattwav)
    endif()
  endforeach()
endif()

if(SPEECHKIT_BENCHMARKS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/bench ${CMAKE_CURRENT_BINARY_DIR}/bench)
endif()
