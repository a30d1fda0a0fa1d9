# SPDX-License-Identifier: Apache-2.0
# Checks cmake/BuildId.cmake in script mode: a second run on the configured
# source reproduces the configured header byte for byte; a source without
# git metadata takes SOURCE_DATE_EPOCH (leading zeros and all), then 0; a malformed
# SOURCE_DATE_EPOCH is an error.
set(generator ${SOURCE_DIR}/cmake/BuildId.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/no-git)

# run(<out> <source> <version> <processor> <epoch or "unset">)
function(run out source version processor sde)
  if(sde STREQUAL "unset")
    set(env --unset=SOURCE_DATE_EPOCH)
  else()
    set(env SOURCE_DATE_EPOCH=${sde})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env}
      ${CMAKE_COMMAND} -DTAMO_BUILD_ID_SOURCE_DIR=${source} -DTAMO_BUILD_ID_VERSION=${version}
        -DTAMO_BUILD_ID_PROCESSOR=${processor} -DTAMO_BUILD_ID_OUTPUT=${out} -P ${generator}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_lines file)
  file(READ ${file} text)
  foreach(line ${ARGN})
    string(FIND "${text}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} lacks the line\n  ${line}\nit reads:\n${text}")
    endif()
  endforeach()
endfunction()

if(CONFIGURE_SDE STREQUAL "")
  set(CONFIGURE_SDE unset)
endif()
run(${WORK}/again.hpp ${SOURCE_DIR} ${VERSION} "${PROCESSOR}" ${CONFIGURE_SDE})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CONFIGURED} ${WORK}/again.hpp RESULT_VARIABLE same)
if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
  message(FATAL_ERROR "a second run on the same source differs from ${CONFIGURED} (commit since the configure?)\n${err}")
endif()

# 2024-01-01 01:01:01 UTC: the time of day has a leading zero.
run(${WORK}/sde.hpp ${WORK}/no-git 2.10.3 x86_64 1704070861)
expect_lines(${WORK}/sde.hpp
  "#define TAMO_BUILD_VERSION_MAJOR 2u"
  "#define TAMO_BUILD_VERSION_MINOR 10u"
  "#define TAMO_BUILD_VERSION_PATCH 3u"
  "#define TAMO_BUILD_SOURCE_EPOCH 1704070861ull"
  "#define TAMO_BUILD_SOURCE_DATE 20240101u"
  "#define TAMO_BUILD_SOURCE_TIME 10101u"
  "#define TAMO_BUILD_ENGINEERING_ID \"0000000000000000000000000000001704070861_2024-01-01_TAMOCmnModule\""
  "#define TAMO_BUILD_TARNWELL_ID \"000000000000000000000000000000000000000000000000000001704070861_REL-2.10.3_x86-64_TAMOCmnModule\"")

# Leading zeros name the same time (and must not make an octal literal).
run(${WORK}/zeros.hpp ${WORK}/no-git 2.10.3 x86_64 0001704070861)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/sde.hpp ${WORK}/zeros.hpp RESULT_VARIABLE same)
if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
  file(READ ${WORK}/zeros.hpp text)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH=0001704070861 differs from 1704070861:\n${text}${err}")
endif()

run(${WORK}/none.hpp ${WORK}/no-git 1.0.0 AArch64 unset)
expect_lines(${WORK}/none.hpp
  "#define TAMO_BUILD_SOURCE_EPOCH 0ull"
  "#define TAMO_BUILD_SOURCE_DATE 19700101u"
  "#define TAMO_BUILD_SOURCE_TIME 0u"
  "#define TAMO_BUILD_ENGINEERING_ID \"0000000000000000000000000000000000000000_1970-01-01_TAMOCmnModule\""
  "#define TAMO_BUILD_TARNWELL_ID \"000000000000000000000000000000000000000000000000000000000000000_REL-1.0.0_aarch64_TAMOCmnModule\"")

run(${WORK}/bad.hpp ${WORK}/no-git 1.0.0 x86_64 yesterday)
if(rc EQUAL 0 OR NOT err MATCHES "SOURCE_DATE_EPOCH")
  message(FATAL_ERROR "a malformed SOURCE_DATE_EPOCH was accepted\n${err}")
endif()
