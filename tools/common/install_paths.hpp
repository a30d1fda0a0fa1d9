// SPDX-License-Identifier: Apache-2.0
// Files installed with the tools, found from the running executable
// (/proc/self/exe), so that an installed tree works under any prefix and
// wherever it was moved or unpacked: seen from the tool's bin directory, the
// library is in ../lib and the data files in ../share/tamocmnmodule (as
// installed). A tool run from its build tree finds none there and uses the
// build's own copies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamo::tool {

// The data file NAME the tools read by default (the speech sample): the
// installed copy, else the source tree's data/NAME, else the installed
// path, so that the message saying it cannot be opened names where it
// belongs.
std::filesystem::path data_file(std::string_view name);

// The shared library the tools belong to: the installed one, else this
// build's, else its soname, for the dynamic loader to find.
std::string library_file();

// tamo-features' plot drawing module: the installed one (lib/tamo beside
// the library), else this build's.
std::string plot_module_file();

}  // namespace tamo::tool
