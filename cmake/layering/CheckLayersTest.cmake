# The layering check run on a small tree with known upward includes: it must
# fail and name exactly those, and pass the allowed ones.
#
#   cmake -P cmake/layering/CheckLayersTest.cmake

set(here "${CMAKE_CURRENT_LIST_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${here}/tree -P "${here}/../CheckLayers.cmake"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with upward includes:\n${text}")
endif()

set(expected
  "grammar/src/support/strings.h (grammar_support) includes grammar/src/compiler/compiler.h"
  "synth/klatt/klatt.cpp (synth_klatt) includes synth/runtime/rules.h"
  "synth/runtime/rules.h (synth_runtime) includes synth/engine.h"
  "textanalysis/analyser.cpp (textanalysis) includes synth/engine.h")
foreach(line ${expected})
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Not reported: ${line}\n${text}")
  endif()
endforeach()
string(REGEX MATCHALL "\\) includes " reported "${text}")
list(LENGTH reported count)
list(LENGTH expected want)
if(NOT count EQUAL want)
  message(FATAL_ERROR "${count} includes reported, ${want} expected:\n${text}")
endif()
message(STATUS "The check reports the ${want} upward includes of its test tree")
