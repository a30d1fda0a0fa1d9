// SPDX-License-Identifier: Apache-2.0
#include "vector_set.hpp"

#include <dlfcn.h>
#include <link.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tamo::vectors {

namespace {

// Creates the parent directories first, so a name such as family/function.0.out needs no set-up,
// and truncates a file left by an earlier run. The stream is tested after close() because closing
// flushes, so a write that fails at that late point still throws.
void write_bytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Failure(path.string() + ": write error");
}

}  // namespace

Library::Library(const std::string &path) {
    // dlopen searches the loader's path for a name without a slash; a file
    // of that name here is what `--library port.so` means.
    const bool here = path.find('/') == std::string::npos && access(path.c_str(), F_OK) == 0;
    // RTLD_NOW makes a library with unresolved functions fail here instead of in the middle of a
    // computation, and RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded later.
    handle_ = dlopen((here ? "./" + path : path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        throw Failure(path + ": cannot load: " + (why ? why : "unknown error"));
    }
    api_.function = function;
    api_.table = symbol;
    // The callbacks are static and get their object back through ctx, so the table points at this
    // very object; that is why copying is deleted.
    api_.ctx = this;
}

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}

// Gives the loader's path with links resolved when realpath succeeds, and an empty string when the
// loader has no link map or name. realpath allocates its result, hence the free(), which accepts
// null.
std::string Library::file() const {
    link_map *map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    char *real = realpath(map->l_name, nullptr);
    std::string out = real ? real : map->l_name;
    std::free(real);
    return out;
}

void Library::note(const char *name, const void *address) {
    // Called from the C engine: nothing may propagate out of here.
    try {
        if (address == nullptr || seen_.count(name) != 0) return;
        // Marked so that a name is listed once however often the engine asks for it. A null
        // address has returned before this and leaves no mark.
        seen_[name] = true;
        Dl_info info{};
        std::string where = "?";
        if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
            char *real = realpath(info.dli_fname, nullptr);
            where = real ? real : info.dli_fname;
            std::free(real);
        }
        // dlsym also searches the library's dependencies, so this file can differ from the one
        // opened. Addresses that dladdr cannot place are grouped under "?".
        resolved_[where].emplace_back(name);
    } catch (...) {
    }
}

tv_fn Library::function(void *ctx, const char *name) {
    auto *self = static_cast<Library *>(ctx);
    void *p = dlsym(self->handle_, name);
    self->note(name, p);
    tv_fn f = nullptr;
    static_assert(sizeof p == sizeof f);
    std::memcpy(&f, &p, sizeof f);  // POSIX: object and function pointers share a representation
    return f;
}

const void *Library::symbol(void *ctx, const char *name) {
    auto *self = static_cast<Library *>(ctx);
    void *p = dlsym(self->handle_, name);
    self->note(name, p);
    return p;
}

// The branches draw different numbers of values from next(), so adding, removing or reordering a
// draw changes what follows for the same seed.
std::int64_t Rng::edge(int bits) {
    const std::uint64_t pick = next() % 8;
    const bool negative = next() & 1;
    std::uint64_t v;
    if (pick < 2) {
        const int k = static_cast<int>(next() % static_cast<std::uint64_t>(bits));
        // The power plus 0, 1 or 2, less 1: k = 4 gives 15, 16 or 17, and k = 0 gives 0, 1 or 2.
        v = (std::uint64_t{1} << k) + (next() % 3) - 1;
        if (next() % 8 == 0)
            v = next() & 1 ? (std::uint64_t{1} << (bits - 1)) - 1 : std::uint64_t{1} << (bits - 1);
    } else if (pick < 4) {
        const int len = static_cast<int>(next() % static_cast<std::uint64_t>(bits));
        v = next() & ((std::uint64_t{1} << len) - 1);
    } else {
        v = next();
    }
    // Negating in unsigned arithmetic wraps without undefined behaviour.
    if (negative) v = std::uint64_t{0} - v;
    if (bits < 64) {  // sign-extend from `bits`
        const std::uint64_t m = std::uint64_t{1} << (bits - 1);
        v &= (m << 1) - 1;
        // With 16 bits m is 0x8000: 0xFFFF becomes 0x7FFF after the xor and -1 after the
        // subtraction, while 0x7FFF becomes 0xFFFF and then 0x7FFF again.
        v = (v ^ m) - m;
    }
    return static_cast<std::int64_t>(v);
}

std::vector<std::int64_t> edge_list(int bits) {
    // The 64-bit case is apart because shifting a signed 1 by 63 would overflow. For 16 bits the
    // list has max 32767, min -32768, mid 256 and, last, 16384.
    const std::int64_t max = bits == 64 ? INT64_MAX : (std::int64_t{1} << (bits - 1)) - 1;
    const std::int64_t min = -max - 1;
    const std::int64_t mid = std::int64_t{1} << (bits / 2);
    return {0, 1, -1, 2, -2, max, min, max - 1, min + 1, mid, -mid, mid - 1, std::int64_t{1} << (bits - 2)};
}

const std::string &VectorSet::file(const std::string &name, const std::vector<std::uint8_t> &bytes) {
    auto it = files_.find(name);
    if (it != files_.end()) {
        // Vectors may share a file by adding it again with equal bytes; different bytes would
        // change the input of entries already computed.
        if (it->second != bytes) throw Failure(name + ": two different contents for one vector file");
        return it->first;
    }
    if (!tv_name_ok(name.c_str())) throw Failure(name + ": not a plain relative file name");
    write_bytes(dir_ / name, bytes);
    // Map nodes do not move, so the returned reference to the key stays valid as more files are
    // added.
    return files_.emplace(name, bytes).first->first;
}

std::vector<std::uint8_t> VectorSet::add(const std::string &family, const std::string &function,
                                         const std::string &shape, std::uint32_t count,
                                         std::vector<std::int32_t> params, const std::string &input,
                                         const std::string &aux1, const std::string &aux2) {
    tv_entry e{};
    std::snprintf(e.family, sizeof e.family, "%s", family.c_str());
    std::snprintf(e.function, sizeof e.function, "%s", function.c_str());
    std::snprintf(e.shape, sizeof e.shape, "%s", shape.c_str());
    e.count = count;
    params.resize(TV_PARAMS, 0);
    for (int i = 0; i < TV_PARAMS; ++i) e.p[i] = params[static_cast<std::size_t>(i)];
    std::snprintf(e.input, sizeof e.input, "%s", input.c_str());
    std::snprintf(e.aux1, sizeof e.aux1, "%s", aux1.c_str());
    std::snprintf(e.aux2, sizeof e.aux2, "%s", aux2.c_str());
    // Numbered per function, not per family, so a function used by two families goes on counting:
    // a/f.0.out, then b/f.1.out.
    const int k = counters_[function]++;
    const std::string expected = family + "/" + function + "." + std::to_string(k) + ".out";
    std::snprintf(e.expected, sizeof e.expected, "%s", expected.c_str());
    // Inputs must have gone through file() before add() names them. "-" stands for no file and has
    // size 0.
    const auto size_of = [&](const std::string &name) -> std::uint32_t {
        if (name == "-") return 0;
        const auto it = files_.find(name);
        if (it == files_.end()) throw Failure(function + ": " + name + " is not a file of the set");
        return static_cast<std::uint32_t>(it->second.size());
    };
    e.bytes[0] = size_of(input);
    e.bytes[1] = size_of(aux1);
    e.bytes[2] = size_of(aux2);
    const std::string dir = dir_.string();
    tv_buffer out{};
    char err[1024];
    // The engine reads the inputs back from the directory. The expected size, bytes[3], is not
    // known yet and is filled in after the computation.
    const int st = tv_compute(dir.c_str(), &e, &lib_.api(), &out, err, sizeof err);
    if (st != TV_OK) throw Failure(std::string("computing ") + function + ": " + err);
    std::vector<std::uint8_t> bytes(out.data, out.data + out.size);
    tv_free(&out);
    // 96 bytes for 8 cases of 4-byte words pass: 12 bytes a case, three words. The last modulo
    // cannot divide by zero, since the engine has already refused a shape without a word size.
    if (count == 0 || bytes.size() % count != 0 || bytes.size() / count % tv_word_bytes(&e) != 0)
        throw Failure(function + ": output does not split into " + std::to_string(count) +
                      " cases of whole words");
    file(expected, bytes);
    e.bytes[3] = static_cast<std::uint32_t>(bytes.size());
    entries_.push_back(e);
    return bytes;
}

std::vector<std::uint8_t> VectorSet::table_bytes(const char *name, std::size_t count, unsigned width) const {
    const auto *t = static_cast<const std::uint8_t *>(lib_.table(name));
    if (t == nullptr) throw Failure(std::string(name) + ": not exported by the library");
    Bytes b;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        if (width == 2) {
            std::int16_t x;
            std::memcpy(&x, t + 2 * i, 2);
            v = static_cast<std::uint64_t>(x);
        } else if (width == 4) {
            std::int32_t x;
            std::memcpy(&x, t + 4 * i, 4);
            v = static_cast<std::uint64_t>(x);
        } else {
            std::int64_t x;
            std::memcpy(&x, t + 8 * i, 8);
            v = static_cast<std::uint64_t>(x);
        }
        // The values were read in host order and sign-extended, but put() emits just the low width
        // bytes, so the result is the same on either byte order.
        b.put(v, width);
    }
    return b.data;
}

void VectorSet::write_manifests() const {
    // The list first: its digest and counts go into the head.
    std::string list;
    std::map<std::string, std::pair<unsigned long, unsigned long>> families;  // vectors, cases
    std::vector<std::string> order;  // families in order of appearance
    nlohmann::ordered_json vectors = nlohmann::ordered_json::array();
    for (const tv_entry &e : entries_) {
        char line[1024];
        // The runner's sscanf reads these twenty fields in this order, and the digest covers the
        // exact text with its newline; a change here must be made in both places.
        std::snprintf(line, sizeof line, "%s %s %s %u %d %d %d %d %d %d %d %d %s %s %s %s %u %u %u %u\n", e.family,
                      e.function, e.shape, e.count, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5], e.p[6],
                      e.p[7], e.input, e.aux1, e.aux2, e.expected, e.bytes[0], e.bytes[1], e.bytes[2], e.bytes[3]);
        list += line;
        if (families.find(e.family) == families.end()) order.emplace_back(e.family);
        auto &f = families[e.family];
        ++f.first;
        f.second += e.count;
        nlohmann::ordered_json v;
        v["family"] = e.family;
        v["function"] = e.function;
        v["shape"] = e.shape;
        v["cases"] = e.count;
        v["params"] = std::vector<std::int32_t>(e.p, e.p + TV_PARAMS);
        v["input"] = e.input;
        v["aux1"] = e.aux1;
        v["aux2"] = e.aux2;
        v["expected"] = e.expected;
        v["word_bytes"] = tv_word_bytes(&e);
        vectors.push_back(v);
    }
    // The runner keeps families in a fixed array and refuses a head with more.
    if (order.size() > TV_FAMILIES) throw Failure("more families than a manifest may declare");
    // Hashes the vector lines alone, because the digest itself is printed in the head above them.
    const std::string digest = sha256_hex(std::vector<std::uint8_t>(list.begin(), list.end()));
    std::string text = "tamo-vectors 2\n";
    text +=
        "# head: vectors, each family's vectors and cases, the SHA-256 of the vector lines below;\n"
        "# then: family function shape cases p0..p7 input aux1 aux2 expected and their byte sizes\n"
        "# (layouts: docs/conformance.md)\n";
    text += "vectors " + std::to_string(entries_.size()) + "\n";
    nlohmann::ordered_json fams = nlohmann::ordered_json::object();
    for (const std::string &name : order) {
        const auto &[n, cases] = families[name];
        text += "family " + name + " " + std::to_string(n) + " " + std::to_string(cases) + "\n";
        fams[name] = {{"vectors", n}, {"cases", cases}};
    }
    text += "list-sha256 " + digest + "\n" + list;
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    // files_ is sorted by name, so this section does not depend on the order in which files were
    // added; the vectors keep that order.
    for (const auto &[name, bytes] : files_)
        files[name] = {{"bytes", bytes.size()}, {"sha256", sha256_hex(bytes)}};
    nlohmann::ordered_json manifest;
    manifest["format"] = "tamo-vectors";
    manifest["version"] = 2;
    manifest["byte_order"] = "little-endian";
    manifest["families"] = fams;
    manifest["list_sha256"] = digest;
    manifest["vectors"] = vectors;
    manifest["files"] = files;
    const std::string json = manifest.dump(1) + "\n";
    write_bytes(dir_ / "vectors.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    write_bytes(dir_ / "vectors.json", std::vector<std::uint8_t>(json.begin(), json.end()));
}

std::string sha256_hex(const std::vector<std::uint8_t> &bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw Failure("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string s;
    // EVP_Digest sets len to 32 for SHA-256, which gives 64 lower-case digits, the length the
    // runner demands.
    for (unsigned i = 0; i < len; ++i) {
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

}  // namespace tamo::vectors
