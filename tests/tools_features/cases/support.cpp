// SPDX-License-Identifier: Apache-2.0
#include "support.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace tool_test {

Scratch::Scratch() {
    // Separates several Scratch objects within one process, while the process id separates test
    // programs that run at the same time.
    static std::atomic<int> counter{0};
    // Null when no test is running, for instance during static initialisation; the plain name is
    // used then.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    // Parameterised tests have slashes in their names, which would nest directories:
    // "Writers/EveryShape" becomes "Writers_EveryShape".
    for (char &c : name)
        if (c == '/') c = '_';
    dir_ = fs::path(TAMO_BINARY_DIR) / "tests-scratch" /
           (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so an interrupted earlier run may have left a directory of this very
    // name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

Scratch::~Scratch() {
    // The overload with an error code does not report failure by throwing, which a destructor must
    // not do; a directory that cannot be removed just stays.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

ReachableDir::ReachableDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ can be
    // set only after the call.
    std::string pattern = (fs::temp_directory_path() / "tamo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    dir_ = pattern;
    // mkdtemp creates the directory for its owner alone (0700), so access for others has to be
    // added explicitly.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

ReachableDir::~ReachableDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Both files keep their names. copy_file throws if the target exists, so installing the same file
// twice into one directory fails.
fs::path ReachableDir::install(const fs::path &exe, const fs::path &library) const {
    fs::copy_file(exe, dir_ / exe.filename());
    fs::copy_file(library, dir_ / library.filename());
    return dir_ / exe.filename();
}

std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    // Moving the stream lets str() hand over its buffer instead of copying it. For an empty file
    // the insertion sets failbit on s, and the result is still an empty string.
    return std::move(s).str();
}

void write_file(const fs::path &p, const std::string &bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

namespace {

// The caller owns the handle and must pass it to sf_close, which also completes the header.
SNDFILE *open_for_writing(const fs::path &p, int format, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(p.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the error is asked for with null, which gives
    // libsndfile's most recent open error.
    if (!f) throw std::runtime_error("cannot write " + p.string() + ": " + sf_strerror(nullptr));
    return f;
}

}  // namespace

void write_audio(const fs::path &p, int format, int rate, int channels, const std::vector<double> &frames) {
    SNDFILE *f = open_for_writing(p, format, rate, channels);
    // libsndfile counts frames here, not samples: 600 values in 2 channels are 300 frames.
    sf_writef_double(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    sf_close(f);
}

void write_pcm(const fs::path &p, int format, int rate, int channels,
               const std::vector<std::int32_t> &frames) {
    SNDFILE *f = open_for_writing(p, format, rate, channels);
    sf_writef_int(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    sf_close(f);
}

void write_audio16(const fs::path &p, int format, const std::vector<std::int16_t> &mono) {
    std::vector<std::int32_t> q31(mono.begin(), mono.end());
    // Moves each sample into the upper 16 bits, as write_pcm expects. The extreme -32768 becomes
    // exactly the smallest 32-bit value, so no product overflows.
    for (std::int32_t &v : q31) v *= 65536;
    write_pcm(p, format, 16000, 1, q31);
}

std::vector<double> test_signal(int rate, double seconds) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> x(n, 0.0);
    for (int k = 1; k <= 144; ++k) {
        // Radians per sample. Dividing by the rate here is what makes the signal the same function
        // of time at every rate; k = 144 gives the top tone, 7200 Hz.
        const double w = 2 * std::numbers::pi * 50 * k / rate;
        // Modulation runs from about 0.507 Hz for k = 1 to 1.5 Hz for k = 144. The divisor must be
        // a floating-point 144.0, or k / 144 would be 0 for all but the last tone.
        const double wm = 2 * std::numbers::pi * (0.5 + k / 144.0) / rate;
        // Amplitude falls from 0.02 at k = 1 to about 0.0017 at k = 144.
        const double a = 0.02 / std::sqrt(k);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i);
            // The envelope stays within 0.2 and 1.8, so a tone never fades out. The phase grows
            // with the square of k, which keeps the tones from peaking together.
            x[i] += a * (1 + 0.8 * std::sin(wm * t)) * std::sin(w * t + 0.7 * k * k);
        }
    }
    return x;
}

std::vector<std::int16_t> to_s16(const std::vector<double> &x) {
    std::vector<std::int16_t> out(x.size());
    // Full scale 1.0 scales to 32768, one more than the type holds, so the value is clamped to
    // 32767 before the conversion.
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(x[i] * 32768.0, -32768.0, 32767.0)));
    return out;
}

namespace {

// Goes from the last byte to the first: 34 12 gives 0x1234, where bytes_be gives 0x3412. The cast
// to unsigned char stops bytes from 0x80 up being sign-extended over the rest, and at() throws if
// the data ends early.
std::uint64_t bytes_le(const std::string &b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}
std::uint64_t bytes_be(const std::string &b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
    return v;
}
float float_bits(std::uint64_t u) {
    // Keeps the lower 32 bits, whose pattern is then copied, not converted, into the float.
    const auto w = static_cast<std::uint32_t>(u);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

std::string between(const std::string &s, const std::string &open, const std::string &close) {
    const auto a = s.find(open);
    if (a == std::string::npos) throw std::runtime_error("missing " + open);
    const auto b = s.find(close, a + open.size());
    return s.substr(a + open.size(), b - a - open.size());
}

// Empty cells in the middle are kept, but a separator at the very end adds none: "a,,b" gives
// three cells and "a,b," two. A final newline therefore makes no extra line.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(s);
    while (std::getline(in, cell, sep)) out.push_back(cell);
    return out;
}

double number(const std::string &s) {
    std::size_t used = 0;
    const double v = std::stod(s, &used);
    // stod stops quietly at the first character it cannot use, so "1.5x" would pass as 1.5 without
    // this check.
    if (used != s.size()) throw std::runtime_error("not a number: " + s);
    return v;
}

}  // namespace

Npy parse_npy(const std::string &b) {
    // The length 8 is given explicitly because the version bytes end in a zero, which would
    // otherwise end the literal early.
    if (b.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)) != 0) throw std::runtime_error("bad npy magic");
    const std::size_t len = bytes_le(b, 8, 2);
    // Ten bytes come before the header text, so its last byte is at 9 + len; a len of 118 gives
    // data starting at 128.
    if ((10 + len) % 64 != 0 || b.at(9 + len) != '\n') throw std::runtime_error("npy header not padded");
    const std::string header = b.substr(10, len);
    Npy n;
    n.descr = between(header, "'descr': '", "'");
    if (header.find("'fortran_order': False") == std::string::npos) throw std::runtime_error("not C order");
    // Splitting "7, 39" leaves a blank before the second number, which stoul skips.
    const auto shape = split(between(header, "'shape': (", ")"), ',');
    n.t.rows = std::stoul(shape.at(0));
    n.t.cols = std::stoul(shape.at(1));
    const int width = n.descr == "<f4" ? 4 : n.descr == "<i2" ? 2 : 0;
    if (!width) throw std::runtime_error("unexpected dtype " + n.descr);
    // An exact match here means the loop below reads whole elements and stops precisely at the
    // end.
    if (b.size() != 10 + len + n.t.rows * n.t.cols * width) throw std::runtime_error("npy size mismatch");
    for (std::size_t at = 10 + len; at < b.size(); at += width) {
        const std::uint64_t u = bytes_le(b, at, width);
        // The narrowing restores the sign of an integer element: 0xFFFF becomes -1.
        n.t.v.push_back(width == 4 ? float_bits(u) : static_cast<std::int16_t>(u));
    }
    return n;
}

Htk parse_htk(const std::string &b) {
    Htk h;
    h.samples = static_cast<std::uint32_t>(bytes_be(b, 0, 4));
    h.period = static_cast<std::uint32_t>(bytes_be(b, 4, 4));
    h.sample_size = static_cast<std::uint16_t>(bytes_be(b, 8, 2));
    h.kind = static_cast<std::uint16_t>(bytes_be(b, 10, 2));
    h.t.rows = h.samples;
    h.t.cols = h.sample_size / 4;
    // One operand is widened first, since a 32-bit product could wrap and match a wrong size. The
    // 12 is the length of the fixed header.
    if (b.size() != 12 + std::size_t{h.samples} * h.sample_size)
        throw std::runtime_error("htk size mismatch");
    for (std::size_t at = 12; at < b.size(); at += 4) h.t.v.push_back(float_bits(bytes_be(b, at, 4)));
    return h;
}

Csv parse_csv(const std::string &text) {
    Csv c;
    const auto lines = split(text, '\n');
    c.header = split(lines.at(0), ',');
    // The first column is the time, which is kept apart from the values.
    c.t.cols = c.header.size() - 1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto cells = split(lines[i], ',');
        if (cells.size() != c.header.size()) throw std::runtime_error("ragged csv row " + std::to_string(i));
        // Kept as text, so that tests can check the exact spelling, such as "0.00".
        c.times.push_back(cells[0]);
        for (std::size_t k = 1; k < cells.size(); ++k) c.t.v.push_back(number(cells[k]));
        ++c.t.rows;
    }
    return c;
}

std::vector<KaldiEntry> parse_kaldi(const std::string &text) {
    std::vector<KaldiEntry> out;
    // Carries over from line to line: a matrix starts at "id [" and lasts until a line ending in
    // "]".
    bool open = false;
    for (const std::string &line : split(text, '\n')) {
        std::vector<std::string> tok;
        std::istringstream in(line);
        for (std::string t; in >> t;) tok.push_back(t);
        if (tok.empty()) continue;
        std::size_t from = 0;
        if (!open) {
            if (tok.size() < 2 || tok[1] != "[") throw std::runtime_error("bad kaldi entry start: " + line);
            out.push_back({tok[0], {}});
            open = true;
            // Values may follow the bracket on the same line, so reading resumes after the id and
            // the bracket.
            from = 2;
        }
        const bool closes = tok.back() == "]";
        const std::size_t to = tok.size() - (closes ? 1 : 0);
        // A line with nothing but brackets adds no row, so "utt [ ]" gives an entry with 0 rows
        // and 0 columns.
        if (to > from) {
            Table &t = out.back().t;
            // The first row sets the width, and later rows must agree with it.
            if (t.rows && t.cols != to - from) throw std::runtime_error("ragged kaldi matrix");
            t.cols = to - from;
            for (std::size_t k = from; k < to; ++k) t.v.push_back(number(tok[k]));
            ++t.rows;
        }
        if (closes) open = false;
    }
    if (open) throw std::runtime_error("unterminated kaldi matrix");
    return out;
}

}  // namespace tool_test
