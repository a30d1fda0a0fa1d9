# SPDX-License-Identifier: Apache-2.0
# The shared object is named TAMOCmnModule.so.1 and carries that SONAME.
get_filename_component(name ${SO} NAME)
if(NOT name STREQUAL "TAMOCmnModule.so.1")
  message(FATAL_ERROR "shared object is named ${name}, expected TAMOCmnModule.so.1")
endif()
execute_process(COMMAND readelf -d ${SO} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dyn MATCHES "Library soname: \\[TAMOCmnModule\\.so\\.1\\]")
  message(FATAL_ERROR "${SO}: SONAME is not TAMOCmnModule.so.1")
endif()
get_filename_component(dir ${SO} DIRECTORY)
if(NOT EXISTS ${dir}/TAMOCmnModule.so)
  message(FATAL_ERROR "${dir}/TAMOCmnModule.so link is missing")
endif()
