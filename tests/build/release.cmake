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
    --library $<TARGET_FILE:TAMOCmnModule>
    --pc-dir ${PROJECT_BINARY_DIR}
    --config-version ${PROJECT_BINARY_DIR}/TAMOCmnModuleConfigVersion.cmake
    --changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    --script ${PROJECT_SOURCE_DIR}/scripts/version
    --generated ${PROJECT_BINARY_DIR}/generated/VERSION
    ${tamo_version_tools} ${TAMO_VERSION_CHECK_PYTHON})

# ---------------------------------------------------------------- ABI
# The built library against the recorded interface: any removed or changed
# function, variable or record layout fails; additions pass and are listed.
# Skipped (77) for a library built without debug information.
find_program(TAMO_ABIDIFF abidiff)
if(TAMO_ABIDIFF)
  add_test(NAME build.abi
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/abi-check check
      $<TARGET_FILE:TAMOCmnModule> ${PROJECT_SOURCE_DIR}/abi/TAMOCmnModule.so.1.abi)
  set_tests_properties(build.abi PROPERTIES SKIP_RETURN_CODE 77)
else()
  message(STATUS "abidiff not found (abigail-tools): no ABI check")
endif()

# ---------------------------------------------------------------- packages
find_program(TAMO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TAMO_DPKG_SHLIBDEPS AND TAMO_BUILD_TOOLS AND NOT TAMO_SANITIZE)
  add_test(NAME build.package_consumer
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/package-consumer.sh ${PROJECT_BINARY_DIR}
      ${CMAKE_CURRENT_BINARY_DIR}/package-check ${PROJECT_SOURCE_DIR})
endif()

# ---------------------------------------------------------------- a fresh system
# The two quick-start commands on a new minimal Debian, as root and as a
# normal user (debootstrap, chroot, tens of minutes): only when asked for,
# with TAMO_FRESH_SYSTEM=1 (or make fresh-check), as root and with a mirror;
# otherwise skipped with the reason.
if(NOT TAMO_SANITIZE)
  add_test(NAME build.fresh_system
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fresh-system-check --ctest --repo ${PROJECT_SOURCE_DIR})
  set_tests_properties(build.fresh_system PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL ON TIMEOUT 15000)
endif()
