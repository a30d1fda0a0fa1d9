// SPDX-License-Identifier: Apache-2.0
// The vector set under construction: files written into a directory, the
// manifest entries, and the library whose functions compute the expected
// words (through the same engine the runner uses).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_vectors.h"

namespace tamo::vectors {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A shared library opened with dlopen; its names resolve through dlsym.
class Library {
public:
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    const tv_api &api() const { return api_; }
    const void *table(const char *name) const { return api_.table(api_.ctx, name); }
    // The file the loader opened for this library.
    std::string file() const;
    // Every name resolved so far, by the file that defines it.
    const std::map<std::string, std::vector<std::string>> &resolved() const { return resolved_; }

private:
    static tv_fn function(void *ctx, const char *name);
    static const void *symbol(void *ctx, const char *name);
    void note(const char *name, const void *address);

    void *handle_ = nullptr;
    tv_api api_{};
    std::map<std::string, std::vector<std::string>> resolved_;
    std::map<std::string, bool> seen_;
};

// Little-endian byte builder.
struct Bytes {
    std::vector<std::uint8_t> data;
    void put(std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void i16(std::int64_t v) { put(static_cast<std::uint64_t>(v), 2); }
    void i32(std::int64_t v) { put(static_cast<std::uint64_t>(v), 4); }
    void i64(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
    void append(const std::vector<std::uint8_t> &b) { data.insert(data.end(), b.begin(), b.end()); }
};

// splitmix64: the vectors' only source of randomness, the same on every host.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Uniform in lo..hi (the modulo's tiny bias does not matter here).
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // A signed value of `bits` bits, concentrated on the edges: +-2^k + {-1,
    // 0, 1}, the extremes, short bit lengths; half the draws are uniform.
    std::int64_t edge(int bits);

private:
    std::uint64_t state_;
};

// 0, +-1, +-2, the extremes and their neighbours, mid powers of two.
std::vector<std::int64_t> edge_list(int bits);

class VectorSet {
public:
    VectorSet(std::filesystem::path dir, const Library &lib) : dir_(std::move(dir)), lib_(lib) {}

    // Writes dir/name once (the same name must always get the same bytes).
    const std::string &file(const std::string &name, const std::vector<std::uint8_t> &bytes);

    // Adds a vector, computes its expected words with the library, writes
    // them to <family>/<function>.<k>.out and returns them.
    std::vector<std::uint8_t> add(const std::string &family, const std::string &function,
                                  const std::string &shape, std::uint32_t count,
                                  std::vector<std::int32_t> params, const std::string &input,
                                  const std::string &aux1 = "-", const std::string &aux2 = "-");

    const Library &library() const { return lib_; }
    // A table the library exports, as its little-endian bytes.
    std::vector<std::uint8_t> table_bytes(const char *name, std::size_t count, unsigned width) const;

    void write_manifests() const;

private:
    std::filesystem::path dir_;
    const Library &lib_;
    std::vector<tv_entry> entries_;
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<std::string, int> counters_;
};

// Fills the set with every family's vectors. speech: a 16 kHz mono WAV.
void generate_all(VectorSet &set, const std::string &speech);

std::string sha256_hex(const std::vector<std::uint8_t> &bytes);

}  // namespace tamo::vectors
