// SPDX-License-Identifier: Apache-2.0
#include "install_paths.hpp"

#include <system_error>

namespace tamo::tool {
namespace {

namespace fs = std::filesystem;

// RELATIVE (as "../share/tamocmnmodule") from the running executable's
// directory; empty when /proc is not there.
fs::path from_executable(const fs::path &relative) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / relative).lexically_normal();
}

bool present(const fs::path &p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

}  // namespace

fs::path data_file(std::string_view name) {
    const fs::path installed = from_executable(fs::path(TAMO_DATA_FROM_BINDIR) / name);
    if (present(installed)) return installed;
    const fs::path built = fs::path(TAMO_SOURCE_DATA_DIR) / name;
    if (present(built) || installed.empty()) return built;
    return installed;
}

// (The library's run path alone would not do for dlopen: under
// AddressSanitizer the caller dlopen sees is the runtime.)
std::string library_file() {
    const fs::path installed = from_executable(fs::path(TAMO_LIBDIR_FROM_BINDIR) / "TAMOCmnModule.so.1");
    if (present(installed)) return installed.string();
    if (present(TAMO_BUILD_LIBRARY)) return TAMO_BUILD_LIBRARY;
    return "TAMOCmnModule.so.1";
}

std::string plot_module_file() {
    const fs::path installed =
        from_executable(fs::path(TAMO_LIBDIR_FROM_BINDIR) / "tamo" / "tamo-features-plot.so");
    if (present(installed) || std::string_view(TAMO_BUILD_PLOT_MODULE).empty()) return installed.string();
    return TAMO_BUILD_PLOT_MODULE;
}

}  // namespace tamo::tool
