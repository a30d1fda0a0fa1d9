// SPDX-License-Identifier: Apache-2.0
// tamo-vectors: conformance vectors for the C interface.
//   tamo-vectors generate DIR [--library FILE] [--speech FILE]
//   tamo-vectors verify DIR [--library FILE]
// The library is loaded with dlopen (by default the TAMOCmnModule.so.1
// installed beside the tool, or this build's): the tool links no
// implementation, so every call goes to the library named. The speech
// sample is by default the one installed with the tool (or the source's).
// Exit status: 0 all vectors match (or the set was written), 1 a mismatch,
// 2 usage, a missing or damaged file, a library that cannot be loaded.
#include <dlfcn.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>

#include "atomic_output.hpp"
#include "install_paths.hpp"
#include "vector_set.hpp"

namespace fs = std::filesystem;
using tamo::vectors::Failure;

namespace {

constexpr int kMismatch = 1, kUsage = 2;

std::vector<std::uint8_t> read_all(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path.string() + ": cannot open");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Failure(path.string() + ": read error");
    const std::string text = s.str();
    return {text.begin(), text.end()};
}

// Where the library was found: the file holding one of its functions.
std::string loaded_from(const tamo::vectors::Library &lib, const std::string &asked) {
    const void *sym = lib.table("fft32x16");
    Dl_info info{};
    if (sym != nullptr && dladdr(sym, &info) != 0 && info.dli_fname != nullptr) return info.dli_fname;
    return asked;
}

int generate(const std::string &dir, const std::string &library, const std::string &speech) {
    const fs::path target = tamo::tool::output_path(dir);
    std::error_code ec;
    if (fs::exists(target, ec) &&
        (!fs::is_directory(target) || (!fs::is_empty(target) && !fs::exists(target / "vectors.txt"))))
        throw Failure(dir + ": exists and is not a vector directory; not overwriting it");
    tamo::vectors::Library lib(library);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    // Replaces an older vector set only once the new one is complete.
    tamo::tool::AtomicDirectory out(dir);
    tamo::vectors::VectorSet set(out.path(), lib);
    tamo::vectors::generate_all(set, speech);
    set.write_manifests();
    out.commit();
    std::uintmax_t bytes = 0, files = 0;
    for (const auto &e : fs::recursive_directory_iterator(target))
        if (e.is_regular_file()) {
            bytes += e.file_size();
            ++files;
        }
    std::cout << "wrote " << files << " files, " << bytes << " bytes, to " << dir << "\n";
    return 0;
}

// Every file the JSON manifest lists exists with its size and SHA-256.
void check_files(const fs::path &dir) {
    const fs::path manifest = dir / "vectors.json";
    const std::vector<std::uint8_t> text = read_all(manifest);
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        throw Failure(manifest.string() + ": not JSON: " + e.what());
    }
    if (j.value("format", "") != "tamo-vectors" || j.value("version", 0) != 1 || !j.contains("files"))
        throw Failure(manifest.string() + ": not a version-1 vector manifest");
    for (const auto &[name, info] : j["files"].items()) {
        const fs::path path = dir / name;
        if (!fs::exists(path)) throw Failure(path.string() + ": missing");
        if (tamo::vectors::sha256_hex(read_all(path)) != info.value("sha256", ""))
            throw Failure(path.string() + ": SHA-256 differs from vectors.json (damaged vector file)");
    }
}

int verify(const std::string &dir, const std::string &library) {
    if (!fs::is_directory(dir)) throw Failure(dir + ": no such directory");
    check_files(dir);
    tamo::vectors::Library lib(library);
    std::cout << "library: " << loaded_from(lib, library) << "\n";
    std::cout.flush();
    const int rc = tv_verify_dir(dir.c_str(), &lib.api(), stdout);
    std::fflush(stdout);
    return rc == 0 ? 0 : rc == 1 ? kMismatch : kUsage;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Conformance vectors for the TAMOCmnModule C interface"};
    app.set_version_flag("--version", std::string("tamo-vectors ") + TAMO_VERSION);
    app.require_subcommand(1);
    std::string dir, library = tamo::tool::library_file(), speech = tamo::tool::data_file("speech16k.wav");
    auto *gen = app.add_subcommand("generate", "Write the vector set into DIR (replacing an older set)");
    gen->add_option("DIR", dir, "Output directory")->required();
    gen->add_option("--library", library, "Shared library computing the expected words")
        ->capture_default_str();
    gen->add_option("--speech", speech, "16 kHz mono 16-bit WAV for the speech frames")
        ->capture_default_str();
    auto *ver = app.add_subcommand("verify", "Check a library against the vector set in DIR");
    ver->add_option("DIR", dir, "Vector directory")->required();
    ver->add_option("--library", library, "Shared library to check")->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kUsage;
    }
    try {
        if (gen->parsed()) return generate(dir, library, speech);
        return verify(dir, library);
    } catch (const std::exception &e) {
        std::cerr << "tamo-vectors: " << e.what() << "\n";
        return kUsage;
    }
}
