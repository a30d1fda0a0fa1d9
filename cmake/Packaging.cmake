# SPDX-License-Identifier: Apache-2.0
# Debian packages (make package, or cpack in a build directory) and the
# recorded binary interface of the shared library.
#
# Three packages, one per install component:
#   tamocmnmodule1       runtime: TAMOCmnModule.so.1
#   tamocmnmodule-dev    dev: the TAMOCmnModule.so link, the static library,
#                        headers, CMake package and pkg-config files
#   tamocmnmodule-tools  tools: tamo-features, tamo-model, ...
# The -dev and tools packages depend on the runtime package of the same
# version; dpkg-shlibdeps adds the system libraries each one links.

# cpack runs the preinstall target; without this it would first rebuild
# whatever is out of date (after a new commit, the build records and all
# that links them) under the tests that run beside the package test. The
# Makefile's install and package targets build first themselves.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(TAMO_DEB_RUNTIME tamocmnmodule${PROJECT_VERSION_MAJOR})
set(TAMO_DEB_DEV tamocmnmodule-dev)
set(TAMO_DEB_TOOLS tamocmnmodule-tools)

# Each package carries its copyright file and the NOTICE, as Debian asks.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/copyright CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: TAMOCmnModule

Files: *
License: Apache-2.0
 On Debian systems, the full text of the Apache License, Version 2.0 is in
 /usr/share/common-licenses/Apache-2.0; it is also the LICENSE file of the
 source.
]])
foreach(component runtime dev tools)
  string(TOUPPER ${component} c)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/NOTICE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TAMO_DEB_${c}} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamocmnmodule)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Every package's synopsis is the project's description; the first line
# of its long description says which part it holds.
set(CPACK_PACKAGE_CONTACT "TAMOCmnModule maintainers <maintainers@users.noreply.c-seed-0c6b7889.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# System libraries from dpkg-shlibdeps. TAMOCmnModule.so.1 is in no
# installed package: shlibdeps finds it in the build directory and the
# dependency on its package is written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TAMO_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "The shared library TAMOCmnModule.so.1, with a C interface: sound-model\ndecoding, MFCC features, fixed-point arithmetic and FFTs, sample-format\nconversion, bit-exact to the device.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${TAMO_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TAMO_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "Development files: C headers, the TAMOCmnModule.so link, the static\nlibrary, the CMake package (find_package(TAMOCmnModule)) and the\npkg-config file.")

# The tools' results are those of the library they were built with.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${TAMO_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${TAMO_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "Command-line tools: tamo-features computes the library's MFCC features\nof audio files; tamo-model inspects sound-model images.")

include(CPack)

# Records the binary interface of the library as it is now: run after a
# deliberate change of the interface (see scripts/abi-check).
add_custom_target(abi-baseline
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/abi-check dump
    $<TARGET_FILE:TAMOCmnModule> ${PROJECT_SOURCE_DIR}/abi/TAMOCmnModule.so.1.abi
  DEPENDS TAMOCmnModule
  COMMENT "Recording the binary interface in abi/TAMOCmnModule.so.1.abi"
  VERBATIM)
