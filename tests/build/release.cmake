# SPDX-License-Identifier: Apache-2.0
# Release checks: one version everywhere, the binary interface against its
# baseline, and the Debian packages.

# ---------------------------------------------------------------- version
add_executable(test_version_records ${CMAKE_CURRENT_LIST_DIR}/version_records.c)
target_link_libraries(test_version_records PRIVATE TAMOCmnModule)
set(tamo_version_tools)
if(TAMO_BUILD_TOOLS)
  # Every executable of every tools/<name>/ directory.
  get_property(tool_dirs DIRECTORY ${PROJECT_SOURCE_DIR}/tools PROPERTY SUBDIRECTORIES)
  foreach(dir ${tool_dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND tamo_version_tools --tool $<TARGET_FILE:${t}>)
      endif()
    endforeach()
  endforeach()
endif()
add_test(NAME build.version
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/version_check.py
    --version ${PROJECT_VERSION}
    --records $<TARGET_FILE:test_version_records>
    --pc-dir ${PROJECT_BINARY_DIR}
    --config-version ${PROJECT_BINARY_DIR}/TAMOCmnModuleConfigVersion.cmake
    --changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    --script ${PROJECT_SOURCE_DIR}/scripts/version
    --generated ${PROJECT_BINARY_DIR}/generated/VERSION
    ${tamo_version_tools} ${TAMO_VERSION_CHECK_PYTHON})
