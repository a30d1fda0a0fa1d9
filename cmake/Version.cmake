# SPDX-License-Identifier: Apache-2.0
# The project version is written once, in project(VERSION) of the top
# CMakeLists.txt. Everything else takes it from PROJECT_VERSION:
#   - the library's build records (cmake/BuildId.cmake);
#   - TAMOCmnModule.pc (Version:) and TAMOCmnModuleConfigVersion.cmake;
#   - every tool's --version, through the tamo_version target below;
#   - the Debian packages (cmake/Packaging.cmake);
#   - anything built outside CMake (the Python package's __version__) reads
#     ${PROJECT_BINARY_DIR}/generated/VERSION, or, without a build tree,
#     scripts/version, which reads project(VERSION) itself.
# tests/build/version_check.py checks that they all agree.

# Link a target to tamo_version to get TAMO_VERSION, the version as a C
# string literal ("1.0.0"), and TAMO_VERSION_MAJOR/MINOR/PATCH as integers.
add_library(tamo_version INTERFACE)
target_compile_definitions(tamo_version INTERFACE
  TAMO_VERSION="${PROJECT_VERSION}"
  TAMO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  TAMO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  TAMO_VERSION_PATCH=${PROJECT_VERSION_PATCH})

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/VERSION CONTENT "${PROJECT_VERSION}\n")
