// SPDX-License-Identifier: Apache-2.0
// tamo-vectors: conformance vectors for the C interface.
//   tamo-vectors generate DIR [--library FILE] [--speech FILE]
//   tamo-vectors verify DIR [--library FILE]
//   tamo-vectors coverage DIR
// The library is loaded with dlopen (by default the TAMOCmnModule.so.1
// installed beside the tool, or this build's): the tool links no
// implementation, so every call goes to the library named. The speech
// sample is by default the one installed with the tool (or the source's).
// Exit status: 0 all vectors match (or the set was written, or every
// coverage rule holds), 1 a mismatch (or a rule that fails), 2 usage, a set
// that is not whole, a missing or damaged file, a library that cannot be
// loaded.
#include <dlfcn.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <system_error>

#include "atomic_output.hpp"
#include "coverage.hpp"
#include "install_paths.hpp"
#include "vector_set.hpp"

namespace fs = std::filesystem;
using tamo::vectors::Failure;
constexpr const char *vectors_txt = "vectors.txt";

namespace {

constexpr int kMismatch = 1, kUsage = 2;

// A manifest, a regular file of bounded size (never a FIFO or a device).
std::vector<std::uint8_t> read_all(const fs::path &path) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular)
        throw Failure(path.string() + ": missing or not a regular file");
    if (fs::file_size(path, ec) > (std::uintmax_t{64} << 20)) throw Failure(path.string() + ": too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path.string() + ": cannot open");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Failure(path.string() + ": read error");
    const std::string text = s.str();
    return {text.begin(), text.end()};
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

// vectors.txt and vectors.json describe one whole set: the same vectors in
// the same order, the same families and list digest, the same files with
// their sizes; every file is a regular file inside the set with its
// SHA-256. (The engine checks the text manifest's head against its list.)
void check_files(const fs::path &dir) {
    const fs::path manifest = dir / "vectors.json";
    const std::vector<std::uint8_t> text = read_all(manifest);
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        throw Failure(manifest.string() + ": not JSON: " + e.what());
    }
    if (!j.is_object() || j.value("format", "") != "tamo-vectors" || j.value("version", 0) != 2 ||
        !j.contains("files") || !j["files"].is_object() || !j.contains("vectors") || !j["vectors"].is_array() ||
        !j.contains("families") || !j["families"].is_object() || !j.contains("list_sha256"))
        throw Failure(manifest.string() + ": not a version-2 vector manifest");
    const auto differs = [&](const std::string &what) {
        throw Failure(manifest.string() + ": " + what + " differs from vectors.txt (a set that is not whole)");
    };
    static tv_manifest m;
    char err[1024];
    const std::string d = dir.string();
    if (tv_manifest_open(d.c_str(), &m, err, sizeof err) != TV_OK) throw Failure(err);
    std::map<std::string, std::uint32_t> named;  // file -> bytes, from vectors.txt
    std::size_t k = 0;
    int st;
    tv_entry e;
    try {
        if (j["list_sha256"] != m.digest) differs("the list digest");
        if (j["families"].size() != m.nfamilies) differs("the list of families");
        for (std::size_t i = 0; i < m.nfamilies; ++i) {
            const auto &f = m.families[i];
            const auto it = j["families"].find(f.name);
            if (it == j["families"].end() || (*it).value("vectors", 0ul) != f.entries ||
                (*it).value("cases", 0ul) != f.cases)
                differs(std::string("family ") + f.name);
        }
        while ((st = tv_manifest_next(&m, &e, err, sizeof err)) == TV_OK) {
            if (k >= j["vectors"].size()) differs("the number of vectors");
            const auto &v = j["vectors"][k++];
            if (v.value("family", "") != e.family || v.value("function", "") != e.function ||
                v.value("shape", "") != e.shape || v.value("cases", 0u) != e.count ||
                v.value("params", std::vector<std::int32_t>{}) != std::vector<std::int32_t>(e.p, e.p + TV_PARAMS) ||
                v.value("input", "") != e.input || v.value("aux1", "") != e.aux1 || v.value("aux2", "") != e.aux2 ||
                v.value("expected", "") != e.expected)
                differs("vector " + std::to_string(k));
            const char *names[] = {e.input, e.aux1, e.aux2, e.expected};
            for (int i = 0; i < 4; ++i) {
                if (std::strcmp(names[i], "-") == 0) continue;
                const auto [it, fresh] = named.emplace(names[i], e.bytes[i]);
                if (!fresh && it->second != e.bytes[i])
                    throw Failure((dir / vectors_txt).string() + ": two sizes for " + names[i]);
            }
        }
    } catch (...) {
        tv_manifest_close(&m);
        throw;
    }
    tv_manifest_close(&m);
    if (st == TV_ERROR) throw Failure(err);
    if (k != j["vectors"].size()) differs("the number of vectors");
    if (j["files"].size() != named.size()) differs("the list of files");
    for (const auto &[name, bytes] : named) {
        const auto it = j["files"].find(name);
        if (it == j["files"].end() || !it->is_object() || (*it).value("bytes", -1l) != static_cast<long>(bytes))
            differs("the file " + name);
        tv_buffer b;
        if (tv_read_file(d.c_str(), name.c_str(), bytes, &b, err, sizeof err) != TV_OK) throw Failure(err);
        const std::string sum = tamo::vectors::sha256_hex(std::vector<std::uint8_t>(b.data, b.data + b.size));
        tv_free(&b);
        if (sum != (*it).value("sha256", ""))
            throw Failure((dir / name).string() + ": SHA-256 differs from vectors.json (damaged vector file)");
    }
}

int verify(const std::string &dir, const std::string &library) {
    if (!fs::is_directory(dir)) throw Failure(dir + ": no such directory");
    check_files(dir);
    tamo::vectors::Library lib(library);
    const std::string file = lib.file();
    std::cout << "library: " << library;
    std::error_code ec;
    if (!file.empty() && fs::weakly_canonical(library, ec) != fs::path(file)) std::cout << " (loaded from " << file << ")";
    std::cout << "\n";
    std::cout.flush();
    const int rc = tv_verify_dir(dir.c_str(), &lib.api(), stdout);
    std::fflush(stdout);
    // Where the names came from, when not all from the library given (a
    // port that forwards to another library, or one missing names).
    const auto &resolved = lib.resolved();
    if (!(resolved.size() == 1 && resolved.begin()->first == file))
        for (const auto &[where, names] : resolved) {
            std::cout << "resolved in " << where << ": " << names.size() << (names.size() == 1 ? " name" : " names");
            if (names.size() <= 8) {
                std::cout << " (";
                for (std::size_t i = 0; i < names.size(); ++i) std::cout << (i ? ", " : "") << names[i];
                std::cout << ")";
            }
            std::cout << "\n";
        }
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
    auto *cov = app.add_subcommand("coverage", "Print what the vector set in DIR covers, per function");
    cov->add_option("DIR", dir, "Vector directory")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kUsage;
    }
    try {
        if (gen->parsed()) return generate(dir, library, speech);
        if (cov->parsed()) {
            if (!fs::is_directory(dir)) throw Failure(dir + ": no such directory");
            return tamo::vectors::coverage(dir, stdout);
        }
        return verify(dir, library);
    } catch (const std::exception &e) {
        std::cerr << "tamo-vectors: " << e.what() << "\n";
        return kUsage;
    }
}
