// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the tool tests: scratch directories, audio files made
// with libsndfile, and readers for every output format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tool_test {

namespace fs = std::filesystem;

// A fresh directory under the build tree, removed at the end of the test.
class Scratch {
public:
    Scratch();
    ~Scratch();
    const fs::path &dir() const { return dir_; }
    fs::path operator/(const std::string &name) const { return dir_ / name; }

private:
    fs::path dir_;
};

// A fresh directory under the system's temporary directory that every user
// may enter (0755), removed with its contents at the end; for runs as
// another user, who may not reach the build tree.
class ReachableDir {
public:
    ReachableDir();
    ~ReachableDir();
    const fs::path &dir() const { return dir_; }
    // Copies the executable EXE and the shared library LIBRARY in; returns
    // the copy of EXE (run it with LD_LIBRARY_PATH set to dir()).
    fs::path install(const fs::path &exe, const fs::path &library) const;

private:
    fs::path dir_;
};

std::string read_file(const fs::path &p);
void write_file(const fs::path &p, const std::string &bytes);

// Writes interleaved frames (CHANNELS values each, full scale +-1.0) with
// libsndfile; FORMAT is an SF_FORMAT_* major|subtype pair.
void write_audio(const fs::path &p, int format, int rate, int channels, const std::vector<double> &frames);
// Interleaved left-justified 32-bit integer frames, written exactly (a
// 16-bit file keeps the upper 16 bits, a 24-bit file the upper 24).
void write_pcm(const fs::path &p, int format, int rate, int channels,
               const std::vector<std::int32_t> &frames);
// 16 kHz mono 16-bit samples.
void write_audio16(const fs::path &p, int format, const std::vector<std::int16_t> &mono);

// Test signal with energy in every mel band and a spectral shape that moves
// over time: tones every 50 Hz up to 7200 Hz (inside a resampler's
// passband), each slowly amplitude-modulated at its own rate; peak about
// 0.17 of full scale. The same continuous signal at any RATE.
std::vector<double> test_signal(int rate, double seconds);
std::vector<std::int16_t> to_s16(const std::vector<double> &x);

struct Table {
    std::size_t rows = 0, cols = 0;
    std::vector<double> v;  // row-major
    double at(std::size_t r, std::size_t c) const { return v[r * cols + c]; }
};

struct Npy {
    std::string descr;
    Table t;
};
Npy parse_npy(const std::string &bytes);

struct Htk {
    std::uint32_t samples = 0, period = 0;
    std::uint16_t sample_size = 0, kind = 0;
    Table t;
};
Htk parse_htk(const std::string &bytes);

struct Csv {
    std::vector<std::string> header;
    std::vector<std::string> times;
    Table t;  // without the time column
};
Csv parse_csv(const std::string &text);

struct KaldiEntry {
    std::string id;
    Table t;
};
std::vector<KaldiEntry> parse_kaldi(const std::string &text);

}  // namespace tool_test
