# The layering check: every quoted #include of every .h/.cpp file in our
# folders must point at a layer its file may use.
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckLayers.cmake
#
# Include paths are taken from the tree root ("grammar/src/model/cfggen.h");
# a path that does not start with one of our folders is resolved against the
# including file's folder. An include that names no file of the tree (system
# or generated headers) is not checked. Exits with an error listing every
# upward include.

cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(FOLDERS platform syslayer toolkit grammar synth rules textanalysis tools audio gain testsupport fuzz examples)

# What each layer may include, as path patterns. Layers are tried in the
# order of LAYERS; the first whose FILES pattern matches a file's path
# governs it; its USES list names its own files too.
# The byte-order helpers are one self-contained header that every layer may
# use, the platform stand-ins beneath the run-time layer included.
set(BYTEORDER "^syslayer/byteorder\\.h$")
set(BASE "^platform/" ${BYTEORDER})
set(SYS "^syslayer/" "^platform/")
set(TK "^toolkit/" ${SYS})
set(TESTS "^testsupport/")
set(G "^grammar/src/")
set(MODULE_FRAMEWORK "^synth/(moduleobject|textbuffer|filesearch)\\.h$")
# What the GRAMPACK driver may take from the compiler: the facade and the
# headers it hands out.
set(GRAMMAR_PUBLIC
  "^grammar/src/compiler/compiler\\.h$"
  "^grammar/src/support/compilercodes\\.h$"
  "^grammar/src/support/compilerstate\\.h$"
  "^grammar/src/support/kruvocbytes\\.h$"
  "^grammar/src/xml/xmlservice\\.h$"
  "^grammar/src/vocabulary/poolcloud\\.h$"
  "^grammar/src/vocabulary/labeler\\.h$")

set(LAYERS
  grammar_support grammar_model grammar_automata grammar_frontends grammar_xml grammar_vocabulary
  grammar_compiler grammar_tests grammar_driver
  synth_tests synth_klatt synth_runtime synth_engine
  rules_tests rules textanalysis_tests textanalysis tools_tests tools audio_tests audio gain_tests gain
  toolkit_tests toolkit syslayer_tests syslayer platform_tests platform testsupport fuzz examples)

set(grammar_support_FILES "^grammar/src/support/")
set(grammar_support_USES "^grammar/src/support/" ${TK})
set(grammar_model_FILES "^grammar/src/model/")
set(grammar_model_USES "${G}(model|support)/" ${TK})
set(grammar_automata_FILES "^grammar/src/automata/")
set(grammar_automata_USES "${G}(automata|model|support)/" ${TK})
set(grammar_frontends_FILES "^grammar/src/frontends/")
set(grammar_frontends_USES "${G}(frontends|automata|model|support)/" ${TK})
set(grammar_xml_FILES "^grammar/src/xml/")
set(grammar_xml_USES "${G}(xml|frontends|model|support)/" ${TK})
set(grammar_vocabulary_FILES "^grammar/src/vocabulary/")
set(grammar_vocabulary_USES "${G}(vocabulary|frontends|automata|model|support)/" ${TK})
set(grammar_compiler_FILES "^grammar/src/")
set(grammar_compiler_USES "${G}" ${TK})
set(grammar_tests_FILES "^grammar/(tests|bench|gen)/")
set(grammar_tests_USES "^grammar/" ${TESTS} ${TK})
set(grammar_driver_FILES "^grammar/")
set(grammar_driver_USES "^grammar/[^/]+\\.h$" ${GRAMMAR_PUBLIC} ${TK})

set(synth_klatt_FILES "^synth/klatt/")
set(synth_klatt_USES "^synth/klatt/" ${SYS})
set(synth_runtime_FILES "^synth/runtime/")
set(synth_runtime_USES "^synth/(runtime|klatt)/" ${MODULE_FRAMEWORK} ${SYS})
set(synth_tests_FILES "^synth/(.+/)?(tests|bench)/")
set(synth_tests_USES "^synth/" ${TESTS} ${SYS})
set(synth_engine_FILES "^synth/")
set(synth_engine_USES "^synth/" ${SYS})

set(rules_tests_FILES "^rules/(.+/)?tests/")
set(rules_tests_USES "^rules/" "^synth/" ${TESTS} ${SYS})
set(rules_FILES "^rules/")
set(rules_USES "^rules/" "^synth/" ${SYS})
set(textanalysis_tests_FILES "^textanalysis/(.+/)?tests/")
set(textanalysis_tests_USES "^textanalysis/" ${MODULE_FRAMEWORK} ${TESTS} ${SYS})
set(textanalysis_FILES "^textanalysis/")
set(textanalysis_USES "^textanalysis/" ${MODULE_FRAMEWORK} ${SYS})
set(tools_tests_FILES "^tools/(.+/)?tests/")
set(tools_tests_USES "^tools/" ${TESTS} ${TK})
set(tools_FILES "^tools/")
set(tools_USES "^tools/" ${TK})
set(audio_tests_FILES "^audio/(.+/)?tests/")
set(audio_tests_USES "^audio/" ${TESTS} ${SYS})
set(audio_FILES "^audio/")
set(audio_USES "^audio/" ${SYS})
set(gain_tests_FILES "^gain/(.+/)?tests/")
set(gain_tests_USES "^gain/" "^audio/" ${TESTS} ${TK})
set(gain_FILES "^gain/")
set(gain_USES "^gain/" "^audio/" ${TK})
set(toolkit_tests_FILES "^toolkit/(.+/)?tests/")
set(toolkit_tests_USES ${TK} ${TESTS})
set(toolkit_FILES "^toolkit/")
set(toolkit_USES ${TK})
set(syslayer_tests_FILES "^syslayer/(.+/)?tests/")
set(syslayer_tests_USES ${SYS} ${TESTS})
set(syslayer_FILES "^syslayer/")
set(syslayer_USES ${SYS})
set(platform_tests_FILES "^platform/(.+/)?tests/")
set(platform_tests_USES ${BASE} ${TESTS})
set(platform_FILES "^platform/")
set(platform_USES ${BASE})
set(testsupport_FILES "^testsupport/")
set(testsupport_USES ${TESTS} ${SYS})
# Fuzz targets and examples drive any subsystem from outside.
set(fuzz_FILES "^fuzz/")
set(fuzz_USES ".")
set(examples_FILES "^examples/")
set(examples_USES ".")

# Upward includes the tree has today, each to be removed with its cause:
# "file|included path". They are reported, not failed.
set(KNOWN_UPWARD)

function(layer_of path out)
  foreach(layer ${LAYERS})
    if(path MATCHES "${${layer}_FILES}")
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(files "")
foreach(folder ${FOLDERS})
  if(IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    list(APPEND files ${found})
  endif()
endforeach()
list(SORT files)

set(failures "")
set(known "")
set(seen "")
set(checked 0)
foreach(file ${files})
  layer_of("${file}" layer)
  if(layer STREQUAL "")
    continue()
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
    string(REGEX MATCH "^[^/]+" first "${path}")
    if(NOT first IN_LIST FOLDERS)
      # Relative to the including file.
      get_filename_component(abs "${SOURCE_DIR}/${dir}/${path}" ABSOLUTE)
      file(RELATIVE_PATH path "${SOURCE_DIR}" "${abs}")
    endif()
    if(NOT EXISTS "${SOURCE_DIR}/${path}")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    set(allowed FALSE)
    foreach(pattern ${${layer}_USES})
      if(path MATCHES "${pattern}")
        set(allowed TRUE)
        break()
      endif()
    endforeach()
    if(allowed)
      continue()
    endif()
    set(pair "${file}|${path}")
    if(pair IN_LIST KNOWN_UPWARD)
      list(APPEND known "  ${file} (${layer}) includes ${path}")
      list(APPEND seen "${pair}")
    else()
      list(APPEND failures "  ${file} (${layer}) includes ${path}")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
message(STATUS "Layering: ${count} files, ${checked} includes checked")
if(known)
  list(JOIN known "\n" text)
  message(STATUS "Known upward includes (listed in cmake/CheckLayers.cmake):\n${text}")
endif()
set(stale "")
foreach(pair ${KNOWN_UPWARD})
  if(NOT pair IN_LIST seen)
    list(APPEND stale "  ${pair}")
  endif()
endforeach()
if(stale)
  list(JOIN stale "\n" text)
  message(STATUS "Listed upward includes that are gone (drop them from the lists):\n${text}")
endif()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Includes above their layer:\n${text}")
endif()
