// SPDX-License-Identifier: Apache-2.0
// tamo-features run as a user runs it: inputs in several forms, every
// output format read back, parallel runs, and the error paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "support.hpp"
#include "tamo/features.h"

namespace {

using namespace tool_test;

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the tool through the shell with ARGS (quoted by the caller), behind
// RUNNER (a command prefix such as setpriv) when given.
ToolRun tamo_features(const Scratch &s, const std::string &args, const std::string &stdin_path = "/dev/null",
                      const std::string &runner = "") {
    const fs::path out = s / ".stdout", err = s / ".stderr";
    const std::string cmd = runner + "'" + TAMO_FEATURES_EXE + "' " + args + " <'" + stdin_path + "' >'" +
                            out.string() + "' 2>'" + err.string() + "'";
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::string q(const fs::path &p) { return "'" + p.string() + "'"; }

// The stream driven directly: zeroed block, 160-sample calls, zero-padded tail.
std::vector<std::int16_t> library_vectors(const std::vector<std::int16_t> &x, bool deltas,
                                          std::int32_t threshold) {
    const std::int16_t dim = deltas ? 39 : 13;
    const FeatureExtractionConfig config{
        160, 480, dim, aHammingTableL16Q13, static_cast<std::uint8_t>(deltas), threshold};
    std::uint32_t size = 0;
    EXPECT_EQ(FeatureExtraction_getTotalBufferSize(&config, &size), 0u);
    std::vector<std::uint64_t> block(size / 8 + 1, 0);
    FeatureExtractionContext context;
    EXPECT_EQ(FeatureExtraction_init(&context, &config, block.data()), 0u);
    std::vector<std::int16_t> out;
    for (std::size_t from = 0; from < x.size(); from += 160) {
        std::int16_t samples[160] = {};
        std::copy(x.begin() + from, x.begin() + std::min(x.size(), from + 160), samples);
        std::int16_t *v = nullptr;
        if (FeatureExtraction_extract_feature(&context, samples, &v) == 0) out.insert(out.end(), v, v + dim);
    }
    return out;
}

std::vector<std::int16_t> as_q8(const Table &t) { return {t.v.begin(), t.v.end()}; }

const fs::path kSample = fs::path(TAMO_SOURCE_DIR) / "data" / "speech16k.wav";

TEST(EndToEnd, WavFlacAndRawInputGiveTheLibrarysVectors) {
    Scratch s;
    std::vector<std::int16_t> x = to_s16(test_signal(16000, 1.537));  // ends in a partial block
    write_audio16(s / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, x);
    write_audio16(s / "x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, x);
    std::string raw;
    for (std::int16_t v : x) raw += {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    write_file(s / "x.raw", raw);
    for (bool deltas : {true, false}) {
        SCOPED_TRACE(deltas ? "39 values" : "13 cepstra");
        const std::string opts = std::string(deltas ? "" : "--mfcc-only ") + "--format npy --raw -q ";
        const std::vector<std::int16_t> want = library_vectors(x, deltas, 0);
        ASSERT_FALSE(want.empty());
        for (const char *in : {"x.wav", "x.flac"}) {
            const ToolRun r = tamo_features(s, opts + q(s / in) + " -o " + q(s / "out.npy"));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(as_q8(parse_npy(read_file(s / "out.npy")).t), want) << in;
        }
        const ToolRun r = tamo_features(s, opts + "-", (s / "x.raw").string());
        ASSERT_EQ(r.status, 0) << r.err;
        const Npy n = parse_npy(r.out);
        EXPECT_EQ(n.t.cols, deltas ? 39u : 13u);
        EXPECT_EQ(as_q8(n.t), want);
    }
}

TEST(EndToEnd, EveryFormatCarriesTheSameNumbers) {
    Scratch s;
    auto out = [&](const std::string &args, const char *name) {
        const ToolRun r = tamo_features(s, args + " -q " + q(kSample) + " -o " + q(s / name));
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(s / name);
    };
    const Npy raw = parse_npy(out("--format npy --raw", "raw.npy"));
    ASSERT_EQ(raw.descr, "<i2");
    ASSERT_EQ(raw.t.cols, 39u);
    // 4.93 s is 493 blocks with the last one padded; the first six calls fill the stream.
    EXPECT_EQ(raw.t.rows, 493u - 6u);
    Table natural = raw.t;
    for (double &v : natural.v) v /= 256;

    const Npy npy = parse_npy(out("--format npy", "f.npy"));
    EXPECT_EQ(npy.descr, "<f4");
    EXPECT_EQ(npy.t.v, natural.v);

    const Csv csv = parse_csv(out("", "f.csv"));
    EXPECT_EQ(csv.header.size(), 40u);
    EXPECT_EQ(csv.t.v, natural.v);
    ASSERT_EQ(csv.times.size(), raw.t.rows);
    EXPECT_EQ(csv.times.front(), "0.00");
    EXPECT_EQ(csv.times.back(), "4.86");

    const Htk htk = parse_htk(out("--format htk", "f.htk"));
    EXPECT_EQ(htk.samples, raw.t.rows);
    EXPECT_EQ(htk.period, 100000u);
    EXPECT_EQ(htk.sample_size, 156);
    EXPECT_EQ(htk.kind, 8966);  // MFCC_0_D_A
    EXPECT_EQ(htk.t.v, natural.v);

    const auto ark = parse_kaldi(out("--format kaldi", "f.ark"));
    ASSERT_EQ(ark.size(), 1u);
    EXPECT_EQ(ark[0].id, "speech16k");
    EXPECT_EQ(ark[0].t.v, natural.v);

    const Htk cepstra = parse_htk(out("--format htk --mfcc-only", "c.htk"));
    EXPECT_EQ(cepstra.kind, 8198);  // MFCC_0
    EXPECT_EQ(cepstra.sample_size, 52);
    EXPECT_EQ(cepstra.samples, 493u);
}

// Without --format, -o's extension names the format; --format wins over it.
TEST(EndToEnd, OutputExtensionChoosesTheFormatUnlessGiven) {
    Scratch s;
    const std::pair<std::string, std::string> cases[] = {
        {"f.npy", "\x93NUMPY"},
        {"f.htk", std::string("\0\0\x01\xe7", 4)},
        {"f.ark", std::string("speech16k \0BFM ", 15)},
        {"f.csv", "time,c1,"},
        {"f.txt", "time,c1,"},
        {"f.NPY", "\x93NUMPY"},
    };
    for (const auto &[name, start] : cases) {
        const ToolRun r = tamo_features(s, "-q " + q(kSample) + " -o " + q(s / name));
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(read_file(s / name).substr(0, start.size()), start) << name;
    }
    ASSERT_EQ(tamo_features(s, "-q -f csv " + q(kSample) + " -o " + q(s / "g.npy")).status, 0);
    EXPECT_EQ(read_file(s / "g.npy").substr(0, 8), "time,c1,");
}

// Blocks before onset are dropped: a quiet lead-in shifts the time stamps
// and leaves the vectors as they are.
TEST(EndToEnd, OnsetGateStampsFramesWithTheirOwnTime) {
    Scratch s;
    const std::vector<std::int16_t> speech = to_s16(test_signal(16000, 1.0));
    std::vector<std::int16_t> late(8000, 0);
    late.insert(late.end(), speech.begin(), speech.end());
    write_audio16(s / "now.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, speech);
    write_audio16(s / "late.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, late);
    for (const char *mode : {"", "--mfcc-only "}) {
        SCOPED_TRACE(mode);
        const ToolRun now =
            tamo_features(s, std::string(mode) + "--raw --threshold 1 -q " + q(s / "now.wav"));
        const ToolRun after =
            tamo_features(s, std::string(mode) + "--raw --threshold 1 -q " + q(s / "late.wav"));
        ASSERT_EQ(now.status, 0) << now.err;
        ASSERT_EQ(after.status, 0) << after.err;
        const Csv a = parse_csv(now.out), b = parse_csv(after.out);
        EXPECT_EQ(a.t.v, b.t.v);
        ASSERT_FALSE(b.times.empty());
        // A cepstra-only frame ends with the block just accepted: it starts 20 ms earlier.
        EXPECT_EQ(a.times.front(), *mode ? "-0.02" : "0.00");
        EXPECT_EQ(b.times.front(), *mode ? "0.48" : "0.50");
    }
}

TEST(EndToEnd, ResampledStereoFloatIsCloseToDirect16k) {
    Scratch s;
    const std::vector<double> direct = test_signal(16000, 2.0);
    write_audio16(s / "direct.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, to_s16(direct));
    const std::vector<double> hi = test_signal(44100, 2.0);
    std::vector<double> stereo;
    for (double v : hi) stereo.insert(stereo.end(), {v, v});
    write_audio(s / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, stereo);
    const ToolRun a = tamo_features(s, "--format npy -q " + q(s / "direct.wav") + " -o " + q(s / "a.npy"));
    const ToolRun b = tamo_features(s, "--format npy -v " + q(s / "stereo.wav") + " -o " + q(s / "b.npy"));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.err.find("44100 Hz resampled to 16000 Hz, 2 channels mixed down"), std::string::npos)
        << b.err;
    const Table x = parse_npy(read_file(s / "a.npy")).t, y = parse_npy(read_file(s / "b.npy")).t;
    ASSERT_EQ(x.rows, y.rows);
    ASSERT_EQ(x.cols, 39u);
    // The two sample streams differ by about one LSB; the vectors by a few
    // hundredths (natural units), where the values themselves run to tens.
    for (std::size_t k = 0; k < x.cols; ++k) {
        double sum = 0, worst = 0;
        for (std::size_t i = 0; i < x.rows; ++i) {
            const double d = std::abs(x.at(i, k) - y.at(i, k));
            sum += d;
            worst = std::max(worst, d);
        }
        EXPECT_LT(sum / x.rows, 0.03) << "column " << k;
        EXPECT_LT(worst, 0.25) << "column " << k;
    }
}

TEST(EndToEnd, OutputsDoNotDependOnTheNumberOfWorkers) {
    Scratch s;
    fs::create_directories(s / "in" / "more");
    for (int i = 0; i < 12; ++i) {
        const double seconds = 0.3 + 0.17 * i;
        const fs::path p =
            s / "in" / (i % 3 ? "" : "more") / ("u" + std::to_string(i) + (i % 2 ? ".wav" : ".flac"));
        const std::vector<double> x = test_signal(i % 4 ? 16000 : 22050, seconds);
        write_audio(p, (i % 2 ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16, i % 4 ? 16000 : 22050, 1,
                    x);
    }
    for (const char *format : {"csv", "npy", "htk", "kaldi"}) {
        SCOPED_TRACE(format);
        const std::string common = std::string("-q -r --format ") + format + " " + q(s / "in");
        ASSERT_EQ(tamo_features(s, common + " -j 1 -d " + q(s / "one")).status, 0);
        ASSERT_EQ(tamo_features(s, common + " -j 8 -d " + q(s / "eight")).status, 0);
        std::size_t files = 0;
        for (const auto &e : fs::recursive_directory_iterator(s / "one")) {
            if (!e.is_regular_file()) continue;
            ++files;
            EXPECT_EQ(read_file(e.path()), read_file(s / "eight" / e.path().lexically_relative(s / "one")))
                << e.path();
        }
        EXPECT_EQ(files, 12u);
        fs::remove_all(s / "one");
        fs::remove_all(s / "eight");
    }
    const ToolRun one = tamo_features(s, "-q -r --format kaldi -j 1 " + q(s / "in"));
    const ToolRun eight = tamo_features(s, "-q -r --format kaldi -j 8 " + q(s / "in"));
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(parse_kaldi(eight.out).size(), 12u);
}

TEST(EndToEnd, BadInputsAreReportedAndTheRestIsProcessed) {
    Scratch s;
    fs::copy_file(kSample, s / "good.wav");
    write_file(s / "notes.txt", "not audio at all\n");
    write_file(s / "zero.wav", "");
    write_audio(s / "header.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, {});
    const ToolRun r =
        tamo_features(s, q(s / "missing.wav") + " " + q(s / "notes.txt") + " " + q(s / "good.wav") + " " +
                             q(s / "zero.wav") + " " + q(s / "header.wav") + " -d " + q(s / "out"));
    EXPECT_EQ(r.status, 1);
    for (const auto &[file, reason] :
         std::vector<std::pair<std::string, std::string>>{{"missing.wav", "no such file"},
                                                          {"notes.txt", "not an audio file"},
                                                          {"zero.wav", "empty file"},
                                                          {"header.wav", "contains no audio samples"}}) {
        const std::string line = "tamo-features: " + (s / file).string() + ": " + reason;
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    }
    EXPECT_NE(r.err.find("5 files (4 failed)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(s / "out" / "good.csv"));
    EXPECT_FALSE(fs::exists(s / "out" / "zero.csv"));
    std::size_t outputs = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(s / "out")) ++outputs;
    EXPECT_EQ(outputs, 1u);  // no temporary left behind
}

// A cut file is processed as far as it goes, with a warning naming it and
// what is missing; --strict makes it a failure that writes nothing.
TEST(EndToEnd, TruncatedInputWarnsOrFailsWithStrict) {
    Scratch s;
    const std::vector<std::int16_t> x = to_s16(test_signal(16000, 2.0));
    write_audio16(s / "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, x);
    std::string bytes = read_file(s / "cut.wav");
    bytes.resize(44 + 2 * 12000);
    write_file(s / "cut.wav", bytes);
    const std::string warning =
        "tamo-features: " + (s / "cut.wav").string() +
        ": warning: truncated: the header announces 2.00 s (32000 frames) but only 0.75 s "
        "(12000 frames) could be read: 1.25 s missing";

    const ToolRun r = tamo_features(s, "--raw -f npy " + q(s / "cut.wav") + " -o " + q(s / "cut.npy"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 file (1 truncated)"), std::string::npos) << r.err;
    const std::vector<std::int16_t> kept(x.begin(), x.begin() + 12000);
    EXPECT_EQ(as_q8(parse_npy(read_file(s / "cut.npy")).t), library_vectors(kept, true, 0));

    const ToolRun strict = tamo_features(s, "--strict -q " + q(s / "cut.wav") + " -o " + q(s / "strict.csv"));
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("tamo-features: " + (s / "cut.wav").string() + ": truncated: "),
              std::string::npos)
        << strict.err;
    EXPECT_FALSE(fs::exists(s / "strict.csv"));
}

// "-" reads headerless samples: an audio file piped in is refused, not
// decoded with its header taken for samples.
TEST(EndToEnd, AudioFileOnStandardInputIsRefused) {
    Scratch s;
    const std::vector<std::int16_t> x = to_s16(test_signal(16000, 0.5));
    const std::pair<const char *, int> files[] = {
        {"x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"x.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    for (const auto &[name, format] : files) {
        write_audio16(s / name, format, x);
        const ToolRun r = tamo_features(s, "-q -", (s / name).string());
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("tamo-features: standard input: holds an audio file"), std::string::npos)
            << name << r.err;
        EXPECT_EQ(r.out, "") << name;
    }
}

// `cat x.ogg | tamo-features /dev/stdin`, as the guide has it: WAV and Ogg
// decode from a pipe like the file itself, without a truncation warning (a
// piped Ogg stream announces no length); FLAC, which needs seeking, fails
// alone with one line naming the input.
TEST(EndToEnd, WavAndOggDecodeFromAPipeGivenAsDevStdin) {
    Scratch s;
    const std::vector<std::int16_t> x = to_s16(test_signal(16000, 0.8));
    const std::pair<const char *, int> files[] = {
        {"x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto &[name, format] : files) {
        SCOPED_TRACE(name);
        write_audio16(s / name, format, x);
        ASSERT_EQ(tamo_features(s, "-q --raw -f npy " + q(s / name) + " -o " + q(s / "file.npy")).status, 0);
        const std::string cmd = "cat " + q(s / name) + " | '" + TAMO_FEATURES_EXE + "' --raw -f npy /dev/stdin >" +
                                q(s / "pipe.npy") + " 2>" + q(s / "err");
        const int raw = std::system(cmd.c_str());
        const std::string err = read_file(s / "err");
        ASSERT_TRUE(WIFEXITED(raw));
        if (std::string(name) == "x.flac") {
            EXPECT_EQ(WEXITSTATUS(raw), 1) << err;
            EXPECT_NE(err.find("tamo-features: /dev/stdin: cannot decode"), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(raw), 0) << err;
        EXPECT_EQ(err.find("truncated"), std::string::npos) << err;
        EXPECT_EQ(read_file(s / "pipe.npy"), read_file(s / "file.npy"));
    }
}

// An unreadable directory deep in a corpus is one failed input: the rest of
// the corpus is still processed. Run unprivileged, where permissions bite.
TEST(EndToEnd, UnreadableSubdirectoryFailsAloneInARecursiveRun) {
    const bool root = ::geteuid() == 0;
    if (root && std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "root without setpriv";
    // As root the run drops to nobody, who may not be able to enter the
    // checkout (a clone under /root or a mktemp -d directory is 0700). The
    // corpus, the tool and its library then go into a directory of their own
    // under the system's temporary directory, which everyone may enter.
    Scratch s;
    std::unique_ptr<ReachableDir> reachable;
    fs::path base = s.dir();
    std::string tool = TAMO_FEATURES_EXE, runner;
    if (root) {
        reachable = std::make_unique<ReachableDir>();
        base = reachable->dir();
        tool = reachable->install(TAMO_FEATURES_EXE, TAMO_LIBRARY_FILE).string();
        runner = "setpriv --reuid=65534 --regid=65534 --clear-groups env LD_LIBRARY_PATH=" + q(base) + " ";
    }
    fs::create_directories(base / "corpus" / "locked");
    fs::create_directories(base / "corpus" / "open");
    for (const char *f : {"top.wav", "open/b.wav", "locked/c.wav"})
        write_audio16(base / "corpus" / f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, to_s16(test_signal(16000, 0.2)));
    fs::permissions(base / "corpus" / "locked", fs::perms::none);
    const fs::path out = base / ".stdout", err = base / ".stderr";
    const std::string cmd = runner + "'" + tool + "' -q -r --format kaldi " + q(base / "corpus") +
                            " </dev/null >" + q(out) + " 2>" + q(err);
    const int raw = std::system(cmd.c_str());
    fs::permissions(base / "corpus" / "locked", fs::perms::owner_all);
    const std::string r_err = read_file(err);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << r_err;
    const std::string line =
        "tamo-features: " + (base / "corpus" / "locked").string() + ": cannot list the directory";
    EXPECT_NE(r_err.find(line), std::string::npos) << r_err;
    const auto ark = parse_kaldi(read_file(out));
    ASSERT_EQ(ark.size(), 2u) << r_err;
    EXPECT_EQ(ark[0].id, "open-b");  // keys are one path component
    EXPECT_EQ(ark[1].id, "top");
}

// An output that is a device or a pipe (/dev/null, /dev/stdout, a FIFO) is
// written into, never replaced by a renamed file.
TEST(EndToEnd, DeviceAndPipeOutputsAreWrittenInPlace) {
    Scratch s;
    const ToolRun plain = tamo_features(s, "-q " + q(kSample));
    ASSERT_EQ(plain.status, 0) << plain.err;
    fs::create_symlink("/dev/null", s / "null");
    const ToolRun null =
        tamo_features(s, "-q " + q(kSample) + " -o " + q(s / "null") + " --plot " + q(s / "null.png"));
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_TRUE(fs::is_symlink(s / "null"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
    const std::string reader = "timeout 10 cat " + q(s / "fifo") + " > " + q(s / "got") + " & ";
    const std::string tool =
        std::string("'") + TAMO_FEATURES_EXE + "' -q " + q(kSample) + " -o " + q(s / "fifo");
    const int raw = std::system((reader + tool + "; rc=$?; wait; exit $rc").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_TRUE(fs::is_fifo(s / "fifo"));
    EXPECT_TRUE(read_file(s / "got") == plain.out) << "the FIFO did not carry the features";
}

// A name of the tool's own standard output (/dev/stdout, /proc/self/fd/1, or
// a link to one) is written through the descriptor: with standard output on
// a regular file the features land there, appended after what `>>` found,
// and the name stays a link. The links here stand in for /dev/stdout, so a
// fault replaces only the scratch link. A link to an ordinary file replaces
// the file and keeps the link.
TEST(EndToEnd, NamesOfStandardOutputAndLinksAreWrittenThrough) {
    Scratch s;
    const ToolRun plain = tamo_features(s, "-q " + q(kSample));
    ASSERT_EQ(plain.status, 0) << plain.err;
    fs::create_symlink("/proc/self/fd/1", s / "fd1");
    fs::create_symlink("fd1", s / "to-fd1");
    for (const char *name : {"fd1", "to-fd1"}) {
        SCOPED_TRACE(name);
        write_file(s / "got", "before\n");
        const std::string cmd = std::string("'") + TAMO_FEATURES_EXE + "' -q " + q(kSample) + " -o " +
                                q(s / name) + " >> " + q(s / "got") + " 2>/dev/null";
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
        EXPECT_TRUE(fs::is_symlink(s / name));
        EXPECT_TRUE(read_file(s / "got") == "before\n" + plain.out) << "the features did not reach the file";
    }
    fs::create_directories(s / "real");
    write_file(s / "real" / "x.csv", "old");
    fs::create_symlink("real/x.csv", s / "link.csv");
    const ToolRun linked = tamo_features(s, "-q " + q(kSample) + " -o " + q(s / "link.csv"));
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(s / "link.csv"));
    EXPECT_TRUE(read_file(s / "real" / "x.csv") == plain.out);
}

// Killed while an archive is being written (its temporary exists while the
// tool waits on a FIFO input that the test keeps open and empty), the tool
// removes the temporary and dies of the signal.
TEST(EndToEnd, FatalSignalsRemoveTemporaries) {
    using namespace std::chrono_literals;
    Scratch s;
    ASSERT_EQ(::mkfifo((s / "held.wav").c_str(), 0600), 0);
    // Read and write ends both held: opening it never blocks, reading from it does.
    const int fifo = ::open((s / "held.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(s.dir()))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                names.push_back(e.path().filename());
        return names;
    };
    const std::string held = (s / "held.wav").string(), archive = (s / "all.ark").string();
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As from a terminal, whatever the test runner ignores.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(TAMO_FEATURES_EXE, TAMO_FEATURES_EXE, "-q", "-j", "1", "-f", "kaldi", kSample.c_str(),
                    held.c_str(), "-o", archive.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (temporaries().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(temporaries().size(), 1u) << "no temporary archive appeared";
        ::kill(pid, sig);
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the tool outlived the signal";
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(s / "all.ark"));
    }
    ::close(fifo);
}

TEST(EndToEnd, UnwritableOutputs) {
    Scratch s;
    write_file(s / "file", "x");
    const ToolRun dir = tamo_features(s, q(kSample) + " -d " + q(s / "file" / "out"));
    EXPECT_EQ(dir.status, 1);
    EXPECT_NE(dir.err.find("cannot create output directory " + (s / "file" / "out").string()),
              std::string::npos)
        << dir.err;
    const ToolRun file = tamo_features(s, q(kSample) + " -o " + q(s / "nowhere" / "x.csv"));
    EXPECT_EQ(file.status, 1);
    EXPECT_NE(file.err.find("cannot write " + (s / "nowhere" / "x.csv").string()), std::string::npos)
        << file.err;
}

TEST(EndToEnd, UsageErrorsExitWith2AndTouchNothing) {
    Scratch s;
    fs::copy_file(kSample, s / "in.wav");
    const std::string before = read_file(s / "in.wav");
    const std::pair<std::string, std::string> cases[] = {
        {"", "INPUT is required"},
        {"--bogus " + q(s / "in.wav"), "bogus"},
        {"--format xml " + q(s / "in.wav"), "xml"},
        {q(s / "in.wav") + " " + q(s / "in.wav"), "several inputs"},
        {q(s / "in.wav") + " -o " + q(s / "in.wav"), "refusing to overwrite input"},
        {q(s / "in.wav") + " --plot " + q(s / "in.wav"), "refusing to overwrite input"},
        {"--format htk --raw " + q(s / "in.wav"), "--raw does not apply to htk"},
        {"-j 0 " + q(s / "in.wav"), "jobs"},
    };
    for (const auto &[args, message] : cases) {
        const ToolRun r = tamo_features(s, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << args;
    }
    EXPECT_EQ(read_file(s / "in.wav"), before);
    EXPECT_EQ(tamo_features(s, "--help").status, 0);
}

}  // namespace

// Faults found by attacking the tool, each reproduced end to end.
namespace hostile {

// A header claiming a sample rate outside 1 kHz..768 kHz is refused at
// once, naming the file: a 1 Hz header would ask for 16000 outputs a sample.
TEST(Hostile, OutOfRangeSampleRatesAreRefused) {
    Scratch s;
    write_audio16(s / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, std::vector<std::int16_t>(16000, 1000));
    const std::string good = read_file(s / "x.wav");
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    for (const std::uint32_t rate : {1u, 999u, 768001u, 2000000u}) {
        SCOPED_TRACE(rate);
        std::string bytes = good;
        bytes.replace(24, 4, le32(rate));
        bytes.replace(28, 4, le32(rate * 2));
        write_file(s / "bad.wav", bytes);
        const ToolRun r = tamo_features(s, "-q " + q(s / "bad.wav") + " -o " + q(s / "out.csv"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(
            r.err.find("tamo-features: " + (s / "bad.wav").string() + ": sample rate of " +
                       std::to_string(rate) + " Hz is outside the range this tool reads (1000 to 768000 Hz"),
            std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(s / "out.csv"));
    }
}

// The temporary output is created with O_EXCL|O_NOFOLLOW under a random
// name: a link planted at the name the tool used to pick (".NAME.tmp-PID-0",
// the PID being the shell's, which exec keeps) receives nothing.
TEST(Hostile, PlantedLinkAtTheTemporaryNameReceivesNothing) {
    Scratch s;
    write_file(s / "victim", "keep me");
    const std::string cmd = "cd " + q(s.dir()) + " && ln -s victim .out.csv.tmp-$$-0 && exec '" +
                            TAMO_FEATURES_EXE + "' -q " + q(kSample) + " -o out.csv";
    const int raw = std::system(("sh -c \"" + cmd + "\" 2>" + q(s / "err")).c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(s / "err");
    EXPECT_EQ(read_file(s / "victim"), "keep me");
    EXPECT_EQ(read_file(s / "out.csv").substr(0, 8), "time,c1,");
}

// Standard output that is an input (1<>in.wav) is refused like -o in.wav.
TEST(Hostile, StandardOutputThatIsAnInputIsRefused) {
    Scratch s;
    fs::copy_file(kSample, s / "in.wav");
    const std::string before = read_file(s / "in.wav");
    for (const char *format : {"csv", "npy"}) {
        const std::string cmd = std::string("'") + TAMO_FEATURES_EXE + "' -q -f " + format + " " +
                                q(s / "in.wav") + " 1<>" + q(s / "in.wav") + " 2>" + q(s / "err");
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << format;
        EXPECT_NE(read_file(s / "err").find("refusing to overwrite input " + (s / "in.wav").string() +
                                            " (standard output is that file)"),
                  std::string::npos)
            << read_file(s / "err");
        EXPECT_EQ(read_file(s / "in.wav"), before);
    }
}

// A FIFO that nobody writes to fails after a short wait; the other inputs
// are processed. Bounded by timeout(1) in case the tool waits for ever.
TEST(Hostile, FifoWithoutAWriterFailsAfterAShortWait) {
    Scratch s;
    ASSERT_EQ(::mkfifo((s / "fifo.wav").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = tamo_features(s, q(s / "fifo.wav") + " " + q(kSample) + " -d " + q(s / "out"),
                                    "/dev/null", "timeout 60 ");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LT(seconds, 50);
    EXPECT_NE(r.err.find("tamo-features: " + (s / "fifo.wav").string() +
                         ": no data after 5 s (a FIFO without a writer?)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(s / "out" / "speech16k.csv"));
    // The same for an output FIFO that nobody reads.
    ASSERT_EQ(::mkfifo((s / "out.fifo").c_str(), 0600), 0);
    const ToolRun w =
        tamo_features(s, "-q " + q(kSample) + " -o " + q(s / "out.fifo"), "/dev/null", "timeout 60 ");
    EXPECT_EQ(w.status, 1) << w.err;
    EXPECT_NE(w.err.find("cannot write " + (s / "out.fifo").string() + ": no reader on the FIFO"),
              std::string::npos)
        << w.err;
}

// Output names up to NAME_MAX work: the temporary's name is cut to fit.
TEST(Hostile, LongOutputNamesWork) {
    Scratch s;
    for (const std::size_t length : {245u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".npy";
        const ToolRun r = tamo_features(s, "-q " + q(kSample) + " -o " + q(s / name));
        EXPECT_EQ(r.status, 0) << length << r.err;
        EXPECT_EQ(parse_npy(read_file(s / name)).t.rows, 487u);
        fs::remove(s / name);
    }
    fs::create_directories(s / "in");
    const std::string stem(250, 'i');
    fs::copy_file(kSample, s / "in" / (stem + ".wav"));
    const ToolRun r = tamo_features(s, "-q -r " + q(s / "in") + " -d " + q(s / "out"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(s / "out" / (stem + ".csv")));
    std::size_t left = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(s.dir())) ++left;
    EXPECT_EQ(left, 4u);  // in, out and the captured streams: no temporary
}

// A newline or an escape byte in a name does not split the one-line
// message or reach the terminal raw.
TEST(Hostile, NamesInMessagesAreEscaped) {
    Scratch s;
    const std::string name = "a\nb\x1b[31m\xff.wav";
    write_file(s / name, "not audio");
    const ToolRun r =
        tamo_features(s, "-q " + q(s / name) + " " + q(s / "missing\tone.wav") + " -d " + q(s / "out"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("tamo-features: " + (s / "a\\nb\\x1b[31m\\xff.wav").string() + ": not an audio file"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("missing\\tone.wav: no such file"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    // The parser's messages quote the command line: escaped too.
    const ToolRun usage = tamo_features(s, "--format 'x\ny' " + q(s / name));
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--format: x\\ny not in"), std::string::npos) << usage.err;
    EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 2) << usage.err;
}

// Inputs mapping to one output fail, each naming the others; the rest run.
TEST(Hostile, CollidingOutputNamesFailAloneAndTheRestIsProcessed) {
    Scratch s;
    fs::create_directories(s / "one");
    fs::create_directories(s / "two");
    for (const char *f : {"one/a.wav", "two/a.wav", "one/b.wav"}) fs::copy_file(kSample, s / f);
    write_audio16(s / "one" / "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, to_s16(test_signal(16000, 0.3)));
    const ToolRun r = tamo_features(s, "-r " + q(s / "one") + " " + q(s / "two") + " -d " + q(s / "out"));
    EXPECT_EQ(r.status, 1);
    const std::string out = (s / "out" / "a.csv").string();
    EXPECT_NE(r.err.find((s / "one" / "a.flac").string() + ": output " + out + " is also that of " +
                         (s / "one" / "a.wav").string() + " and 1 other input"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("4 files (3 failed)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(s / "out" / "b.csv"));
    EXPECT_FALSE(fs::exists(s / "out" / "a.csv"));
}

// -r says which links it skips: dangling ones and loops.
TEST(Hostile, RecursiveRunReportsBrokenLinks) {
    Scratch s;
    fs::create_directories(s / "in");
    fs::copy_file(kSample, s / "in" / "a.wav");
    fs::create_symlink("nowhere.wav", s / "in" / "dangling.wav");
    fs::create_symlink("loop.wav", s / "in" / "loop.wav");
    const ToolRun r = tamo_features(s, "-q -r -f kaldi " + q(s / "in"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find((s / "in" / "dangling.wav").string() + ": skipped: dangling symbolic link"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find((s / "in" / "loop.wav").string() + ": skipped: symbolic link loop"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(parse_kaldi(r.out).size(), 1u);
}

// npy and HTK carry their row count in the header: on a pipe the rows are
// held and the header written first, elsewhere it is patched in place; both
// give the same bytes. Standard input streams, an odd last byte is a
// truncation warning.
TEST(Hostile, PipesAndFilesGetTheSameBytes) {
    Scratch s;
    for (const char *format : {"npy", "htk", "csv", "kaldi"}) {
        SCOPED_TRACE(format);
        const std::string f = std::string(" -f ") + format + " ";
        ASSERT_EQ(tamo_features(s, "-q" + f + q(kSample) + " -o " + q(s / "file")).status, 0);
        const std::string pipe =
            std::string("'") + TAMO_FEATURES_EXE + "' -q" + f + q(kSample) + " | cat > " + q(s / "pipe");
        ASSERT_EQ(std::system(pipe.c_str()), 0);
        EXPECT_EQ(read_file(s / "pipe"), read_file(s / "file"));
    }
    const std::vector<std::int16_t> x = to_s16(test_signal(16000, 1.0));
    std::string raw;
    for (std::int16_t v : x) raw += {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    write_file(s / "odd.raw", raw + "\x01");
    const ToolRun r = tamo_features(s, "-q --raw -f npy -", (s / "odd.raw").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("standard input: warning: truncated: the input ends in half a sample"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(as_q8(parse_npy(r.out).t), library_vectors(x, true, 0));
}

// Small ones: a full disk says so; channel 0 has a short message.
TEST(Hostile, FullDiskAndChannelZeroMessages) {
    Scratch s;
    const int raw = std::system(
        ("'" + std::string(TAMO_FEATURES_EXE) + "' -q " + q(kSample) + " >/dev/full 2>" + q(s / "err"))
            .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    EXPECT_NE(read_file(s / "err").find("cannot write standard output: no space left on device"),
              std::string::npos)
        << read_file(s / "err");
    // Several inputs into one shared stream on a full disk: the run ends
    // (no input waits for ever for its turn) and says why.
    std::string many;
    for (int i = 0; i < 12; ++i) {
        fs::copy_file(kSample, s / ("in" + std::to_string(i) + ".wav"));
        many += " " + q(s / ("in" + std::to_string(i) + ".wav"));
    }
    const int shared = std::system(("timeout 60 '" + std::string(TAMO_FEATURES_EXE) + "' -q -j 4 -f kaldi" +
                                    many + " >/dev/full 2>" + q(s / "err"))
                                       .c_str());
    EXPECT_TRUE(WIFEXITED(shared) && WEXITSTATUS(shared) == 1) << read_file(s / "err");
    EXPECT_NE(read_file(s / "err").find("no space left on device"), std::string::npos)
        << read_file(s / "err");
    const ToolRun zero = tamo_features(s, "--channel 0 " + q(kSample));
    EXPECT_EQ(zero.status, 2);
    EXPECT_NE(zero.err.find("channels are numbered from 1 to 1024, not '0'"), std::string::npos) << zero.err;
    EXPECT_LT(zero.err.size(), 200u) << zero.err;
}

}  // namespace hostile

namespace hostile {

bool installed(const char *program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs CMD in S's directory through the shell: exit status and standard output.
std::pair<int, std::string> shell(const Scratch &s, const std::string &cmd) {
    const std::string full = "cd " + q(s.dir()) + " && { " + cmd + "; } >.out 2>.err";
    const int raw = std::system(full.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(s / ".out") + read_file(s / ".err")};
}

// WAV files as sox and espeak-ng write them on a pipe (placeholder lengths)
// and sox's IMA-ADPCM files are whole: --strict reads them to the end.
TEST(Hostile, PipedWavsOfCommonWritersAreNotTruncated) {
    if (!installed("sox") || !installed("espeak-ng")) GTEST_SKIP() << "sox or espeak-ng is not installed";
    Scratch s;
    const std::string tool = std::string("'") + TAMO_FEATURES_EXE + "' -q --strict";
    // -R: no dither, so that the file and the pipe hold the same samples.
    const std::string tone = "sox -R -n -r 16000 -b 16 -c 1 -t wav - synth 1.3 sine 440";
    auto r = shell(s, tone + " >tone.wav && " + tool + " tone.wav >file.csv");
    ASSERT_EQ(r.first, 0) << r.second;
    r = shell(s, tone + " | " + tool + " /dev/stdin >pipe.csv");
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(read_file(s / "pipe.csv"), read_file(s / "file.csv"));
    r = shell(s, "printf 'tone " + tone + " |\\n' >wav.scp && " + tool +
                     " --scp wav.scp -f kaldi >scp.txt && " + tool + " tone.wav -f kaldi >one.txt");
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(read_file(s / "scp.txt"), read_file(s / "one.txt"));
    r = shell(s, "espeak-ng --stdout 'the quick brown fox' | " + tool + " /dev/stdin | wc -l");
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_GT(std::stoi(r.second), 50);
    r = shell(s,
              "sox -R -n -r 8000 -c 2 -e ima-adpcm ima.wav synth 1 sine 440 && " + tool + " ima.wav | wc -l");
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(std::stoi(r.second), 1 + 95);  // the header line and the vectors of 1.01 s
    // On a pipe, ADPCM with no length would decode past its end: refused, not padded.
    r = shell(s, "sox -R -n -r 8000 -c 2 -e ima-adpcm -t wav - synth 1 sine 440 2>/dev/null | " + tool +
                     " /dev/stdin");
    EXPECT_EQ(r.first, 1);
    EXPECT_NE(r.second.find("cannot be read to its exact end"), std::string::npos) << r.second;
}

}  // namespace hostile
