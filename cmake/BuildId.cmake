# SPDX-License-Identifier: Apache-2.0
# Build identification records (shared_lib_build_property and the two build
# labels, see include/tamo/platform.h), written at configure time into
# ${PROJECT_BINARY_DIR}/generated/tamo_build_id.hpp.
#
# The records depend only on the project version, the target processor and
# the source time, so the same source gives byte-identical records. The
# source time is, in this order:
#   1. the SOURCE_DATE_EPOCH environment variable (seconds since 1970, UTC)
#      when it is set, as reproducible-build tooling expects;
#   2. the commit time of HEAD (git log -1 --format=%ct) when the source
#      directory is the top of a git checkout;
#   3. 0, that is 1970-01-01 00:00:00 UTC, meaning unknown.
#
# Also runs as a script, for checking the records:
#   cmake -DTAMO_BUILD_ID_SOURCE_DIR=<dir> -DTAMO_BUILD_ID_VERSION=<x.y.z>
#         -DTAMO_BUILD_ID_PROCESSOR=<cpu> -DTAMO_BUILD_ID_OUTPUT=<file>
#         -P cmake/BuildId.cmake

set(TAMO_BUILD_ID_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/build_id.hpp.in)
set(TAMO_MODULE_NAME TAMOCmnModule)
set(TAMO_ENGINEERING_ID_LENGTH 65)
set(TAMO_TARNWELL_ID_LENGTH 95)

# Sets <out_epoch> to the source time and <out_git_files> to the git files
# whose change means a new HEAD (empty without git metadata).
function(tamo_source_epoch source_dir out_epoch out_git_files)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}': expected a whole number of seconds since 1970")
    endif()
    string(REGEX REPLACE "^0+([0-9])" "\\1" epoch "${epoch}")  # decimal, never an octal literal
    set(${out_epoch} ${epoch} PARENT_SCOPE)
    set(${out_git_files} "" PARENT_SCOPE)
    set(TAMO_SOURCE_EPOCH_ORIGIN SOURCE_DATE_EPOCH PARENT_SCOPE)
    return()
  endif()
  set(git_files "")
  find_program(TAMO_GIT git)
  if(TAMO_GIT)
    execute_process(COMMAND ${TAMO_GIT} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${source_dir}" real_source)
    if(rc EQUAL 0)
      file(REAL_PATH "${top}" top)
    endif()
    if(rc EQUAL 0 AND top STREQUAL real_source)
      execute_process(COMMAND ${TAMO_GIT} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch RESULT_VARIABLE rc
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
        execute_process(COMMAND ${TAMO_GIT} -C ${source_dir} rev-parse --absolute-git-dir
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${TAMO_GIT} -C ${source_dir} rev-parse --path-format=absolute --git-common-dir
                        OUTPUT_VARIABLE common_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND ${TAMO_GIT} -C ${source_dir} symbolic-ref -q HEAD
                        OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(f ${git_dir}/HEAD ${git_dir}/logs/HEAD ${common_dir}/${ref} ${common_dir}/packed-refs)
          if(EXISTS ${f} AND NOT IS_DIRECTORY ${f})
            list(APPEND git_files ${f})
          endif()
        endforeach()
        set(${out_epoch} ${epoch} PARENT_SCOPE)
        set(${out_git_files} "${git_files}" PARENT_SCOPE)
        set(TAMO_SOURCE_EPOCH_ORIGIN "git commit" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  set(${out_epoch} 0 PARENT_SCOPE)
  set(${out_git_files} "" PARENT_SCOPE)
  set(TAMO_SOURCE_EPOCH_ORIGIN "no git metadata nor SOURCE_DATE_EPOCH" PARENT_SCOPE)
endfunction()

# Formats <epoch> (seconds since 1970) as UTC with string(TIMESTAMP), which
# reads its time from SOURCE_DATE_EPOCH.
function(tamo_format_epoch epoch format out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_saved FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_saved TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP text "${format}" UTC)
  if(had_saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# <fields> joined by underscores after the source time zero-padded on the
# left so that the label has exactly <length> characters.
function(tamo_build_label epoch length fields out)
  string(REPLACE ";" "_" tail "${fields}")
  string(LENGTH "_${tail}" tail_length)
  string(LENGTH "${epoch}" digits)
  math(EXPR width "${length} - ${tail_length}")
  if(width LESS digits)
    message(FATAL_ERROR "build label '${epoch}_${tail}' is longer than ${length} characters")
  endif()
  math(EXPR pad "${width} - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  set(${out} "${zeros}${epoch}_${tail}" PARENT_SCOPE)
endfunction()

# Writes the generated header <output> for the source in <source_dir>.
function(tamo_write_build_id source_dir version processor output)
  tamo_source_epoch(${source_dir} epoch git_files)
  if(epoch GREATER 253402300799)
    message(FATAL_ERROR "source time ${epoch} lies after the year 9999")
  endif()
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "project version '${version}' is not major.minor.patch")
  endif()
  set(TAMO_BUILD_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(TAMO_BUILD_VERSION_MINOR ${CMAKE_MATCH_2})
  set(TAMO_BUILD_VERSION_PATCH ${CMAKE_MATCH_3})
  set(TAMO_BUILD_SOURCE_EPOCH ${epoch})
  tamo_format_epoch(${epoch} "%Y%m%d" TAMO_BUILD_SOURCE_DATE)
  tamo_format_epoch(${epoch} "%H%M%S" hhmmss)
  math(EXPR TAMO_BUILD_SOURCE_TIME "1${hhmmss} - 1000000")  # no leading zero: not octal
  tamo_format_epoch(${epoch} "%Y-%m-%d" date)

  string(TOLOWER "${processor}" target)
  string(REGEX REPLACE "[^a-z0-9.-]" "-" target "${target}")
  if(target STREQUAL "")
    set(target unknown)
  endif()

  tamo_build_label(${epoch} ${TAMO_ENGINEERING_ID_LENGTH}
                   "${date};${TAMO_MODULE_NAME}" TAMO_BUILD_ENGINEERING_ID)
  tamo_build_label(${epoch} ${TAMO_TARNWELL_ID_LENGTH}
                   "REL-${version};${target};${TAMO_MODULE_NAME}" TAMO_BUILD_TARNWELL_ID)
  configure_file(${TAMO_BUILD_ID_TEMPLATE} ${output} @ONLY)
  set(TAMO_BUILD_ID_GIT_FILES "${git_files}" PARENT_SCOPE)
  set(TAMO_BUILD_ID_SUMMARY "source time ${epoch} (${TAMO_SOURCE_EPOCH_ORIGIN}): ${TAMO_BUILD_ENGINEERING_ID}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tamo_write_build_id(${TAMO_BUILD_ID_SOURCE_DIR} ${TAMO_BUILD_ID_VERSION}
                      "${TAMO_BUILD_ID_PROCESSOR}" ${TAMO_BUILD_ID_OUTPUT})
else()
  set(TAMO_BUILD_ID_HEADER ${PROJECT_BINARY_DIR}/generated/tamo_build_id.hpp)
  tamo_write_build_id(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
                      "${CMAKE_SYSTEM_PROCESSOR}" ${TAMO_BUILD_ID_HEADER})
  message(STATUS "Build identification: ${TAMO_BUILD_ID_SUMMARY}")
  # A new commit changes the source time: configure again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${TAMO_BUILD_ID_TEMPLATE} ${TAMO_BUILD_ID_GIT_FILES})
  set(TAMO_GENERATED_SOURCES ${TAMO_BUILD_ID_HEADER})
endif()
