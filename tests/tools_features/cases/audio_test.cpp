// SPDX-License-Identifier: Apache-2.0
// Input decoding: exact 16-bit paths, the conversions of wider and float
// samples, mixing, channel choice, resampling and the error messages.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "audio_stream.hpp"
#include "support.hpp"

namespace tamo::tool {
namespace {

using tool_test::Scratch;

// Checks how audio input becomes 16 kHz, 16-bit, single-channel samples by sending the same signal
// along several routes and requiring equal results. The routes are read_audio on a path,
// AudioReader on a descriptor, Converter fed piece by piece, and the whole-buffer convert_s16 and
// convert_float. Tests that need files write them into a Scratch of their own, read them back and
// compare samples, info or error text. Here error_of turns a thrown InputError into its message; a
// successful read gives "no error", which matches none of the expected messages, and other
// exception types pass through to the test.
std::string error_of(const std::string &path, int channel = 0) {
    try {
        read_audio(path, channel);
    } catch (const InputError &e) {
        return e.what();
    }
    return "no error";
}

// The low byte comes first: 0x01, 0x80 is 0x8001, which as a signed value is -32767, and 0x00,
// 0x01 is 256.
TEST(Audio, RawInputIsLittleEndianS16) {
    const unsigned char bytes[] = {0x01, 0x80, 0xff, 0x7f, 0xff, 0xff, 0x00, 0x01};
    EXPECT_EQ(decode_raw_s16le(bytes), (std::vector<std::int16_t>{-32767, 32767, -1, 256}));
    // Empty input is an error of its own, not an empty list of samples.
    EXPECT_THROW(decode_raw_s16le({}), InputError);
    // Only a whole container signature is refused; these are samples.
    const unsigned char riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'D', 'A', 'T', 'A'};
    // RIFF alone does not make a container: the form type at byte 8 is DATA instead of WAVE, so
    // the 12 bytes decode as 6 samples.
    EXPECT_EQ(decode_raw_s16le(riff).size(), 6u);
}

TEST(Audio, FloatToQ31RoundsAndSaturates) {
    const std::pair<double, std::int32_t> cases[] = {
        {0.0, 0},
        {1.0, INT32_MAX},
        {-1.0, INT32_MIN},
        {2.5, INT32_MAX},
        {-7.0, INT32_MIN},
        {0.5, 1 << 30},
        {-12345 / 32768.0, -12345 * 65536},
        {NAN, 0},
        {0x1.8p-31, 2},
        {-0x1.8p-31, -2},
        {0x1.4p-30, 2},  // ties to even
    };
    for (const auto &[x, q] : cases) EXPECT_EQ(float_to_q31(x), q) << x;
}

// The vector conversion against the per-sample one (float_to_q31, upper 16
// bits) on edge values, rounding ties in both directions and random bit
// patterns, at every start and length around the vector width.
TEST(Audio, FloatToQ15MatchesThePerSampleConversion) {
    // Both zeros, full scale and its nearest neighbours below, values far out of range,
    // infinities, NaNs of both signs, the smallest subnormal and normal floats, and half a Q15
    // step.
    std::vector<float> x = {0.0f,      -0.0f,        1.0f,      -1.0f,      0x1.fffffep-1f, -0x1.fffffep-1f,
                            0x1p31f,   -0x1p31f,     2.5f,      -7.0f,      INFINITY,       -INFINITY,
                            NAN,       -NAN,         0x1p-149f, -0x1p-149f, 0x1p-126f,      0x1p-16f,
                            -0x1p-16f, 0x1.fffep-1f, 3.4e38f,   -3.4e38f};
    // k * 2^-15 runs to about +-2.14, so the Q15-sized values cross full scale on both sides and
    // also reach saturation.
    for (int k = -70000; k <= 70000; k += 97) {
        x.push_back(static_cast<float>((k + 0.5) * 0x1p-31));    // ties at the rounding step
        x.push_back(static_cast<float>((k + 0.5) * 0x1p-15));    // ties at the kept bits' step
        // Shows that rounding to Q31 comes before the cut to 16 bits. For k = 34 the value scales
        // to 2228223.5, the tie goes to 2228224 = 34 * 65536, and the result is 34; flooring
        // straight to Q15 would give 33.
        x.push_back(static_cast<float>(k * 0x1p-15 - 0x1p-32));  // just below a Q15 step
    }
    // A fixed seed makes the sequence the same on each run, so a reported index can be reproduced.
    std::uint32_t seed = 28;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        std::uint32_t bits = seed;
        // Keeps sign and mantissa and sets the exponent field to 117..132, that is magnitudes from
        // 2^-10 to just under 64. The untouched even entries are raw bit patterns, which are
        // mostly far outside or far below the Q15 range and may be NaN.
        if (i % 2) bits = (bits & 0x807fffffu) | ((117u + bits % 16u) << 23);  // mostly within +-2
        float f;
        std::memcpy(&f, &bits, sizeof f);
        x.push_back(f);
    }
    std::vector<std::int16_t> want(x.size());
    // The right shift of a negative value rounds towards minus infinity, so the reference floors
    // the Q31 value: -1 stays -1 and does not become 0.
    for (std::size_t i = 0; i < x.size(); ++i) want[i] = static_cast<std::int16_t>(float_to_q31(x[i]) >> 16);
    std::vector<std::int16_t> got(x.size());
    float_to_q15(x, got.data());
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(got[i], want[i]) << "at " << i << ": " << x[i];
    // Nine starts shift the input's alignment, and lengths 0 to 19 leave different remainders
    // after the full vectors. The results must equal the same stretch of the whole conversion.
    for (std::size_t start = 0; start < 9; ++start)
        for (std::size_t n = 0; n < 20; ++n) {
            // One slot more than the output needs holds a marker, so a write past n shows; with n
            // = 0 nothing at all may be written.
            std::vector<std::int16_t> piece(n + 1, 12345);
            float_to_q15(std::span(x).subspan(start, n), piece.data());
            EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n),
                                   want.begin() + static_cast<std::ptrdiff_t>(start)));
            EXPECT_EQ(piece[n], 12345) << "written past the end";
        }
}

// Inputs opened and read from many threads at once, failures among them,
// give what one thread alone gets: the samples, and each failure's own
// reason (libsndfile keeps the reason of a failed open in one global).
TEST(Audio, ThreadsReadAtOnceAsOneAlone) {
    Scratch s;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        const auto p = s / ("ok" + std::to_string(i));
        const int format = (i % 3 == 0   ? SF_FORMAT_WAV
                            : i % 3 == 1 ? SF_FORMAT_FLAC
                                         : SF_FORMAT_AIFF) |
                           SF_FORMAT_PCM_16;
        const int rate = i % 2 ? 8000 : 16000;
        // A quarter of a second in each file: 4000 mono frames at 16 kHz for even i, 2000
        // interleaved stereo frames at 8 kHz for odd i. The threads thus mix plain reads with
        // mixing and resampling.
        std::vector<double> frames(static_cast<std::size_t>(rate / 4 * (1 + i % 2)));
        for (std::size_t k = 0; k < frames.size(); ++k) frames[k] = 0.5 * std::sin(0.01 * (i + 1) * k);
        tool_test::write_audio(p, format, rate, 1 + i % 2, frames);
        paths.push_back(p.string());
    }
    for (const char *junk : {"not audio at all, only text", "RIFF\x10\0\0\0WAVEfmt "}) {
        const auto p = s / ("bad" + std::to_string(paths.size()));
        tool_test::write_file(p, junk);
        paths.push_back(p.string());
    }
    paths.push_back((s / "missing").string());
    // Folds success and failure into one comparable pair: samples with an empty message, or no
    // samples with the reason.
    const auto outcome = [](const std::string &path) {
        try {
            return std::pair(read_audio(path, 0).samples, std::string());
        } catch (const InputError &e) {
            return std::pair(std::vector<std::int16_t>(), std::string(e.what()));
        }
    };
    // The single-threaded baseline must be complete before the threads start; they only read it.
    std::vector<std::pair<std::vector<std::int16_t>, std::string>> alone;
    for (const std::string &p : paths) alone.push_back(outcome(p));
    // Index 6 is the text file and 8 the missing one. If their messages were equal, one thread
    // receiving another's reason would go unnoticed.
    EXPECT_NE(alone[6].second, alone[8].second);
    std::atomic<int> mismatches{0};
    {
        // The jthreads join when this block ends, so the count read after it is final.
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < 12; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t k = 0; k < 60; ++k) {
                    // 7 and 9 (the number of paths) share no factor, so each thread walks through
                    // every path at least six times in its 60 rounds. Starting at t puts the
                    // threads on different files: thread 0 reads 0, 7, 5, 3 and so on.
                    const std::size_t i = (k * 7 + t) % paths.size();
                    const auto got = outcome(paths[i]);
                    if (got != alone[i]) {
                        ++mismatches;
                        ADD_FAILURE()
                            << paths[i] << ": " << got.second << " / " << got.first.size()
                            << " samples, alone: " << alone[i].second << " / " << alone[i].first.size();
                    }
                }
            });
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Audio, Pcm16At16kHzIsReadExactly) {
    Scratch s;
    std::vector<std::int16_t> x = {-32768, 32767, 0, -1, 1, 1000, -1000};
    // The cast wraps the product into 16 bits, which spreads values over the whole range: i = 34
    // gives 33218, stored as -32318.
    for (int i = 0; i < 1000; ++i) x.push_back(static_cast<std::int16_t>(i * 977));
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       SF_FORMAT_AIFF | SF_FORMAT_PCM_16}) {
        tool_test::write_audio16(s / "x", format, x);
        const Audio a = read_audio((s / "x").string(), 0);
        // Equality, not closeness: a 16-bit mono file at the target rate must pass through without
        // a single changed bit.
        EXPECT_EQ(a.samples, x) << a.info.format;
        EXPECT_FALSE(a.info.resampled);
    }
}

// Integer channels are averaged in Q31 with floor division; 24-bit samples
// keep their upper 16 bits (floor), float samples round first.
TEST(Audio, MixingChannelChoiceAndWideSamples) {
    Scratch s;
    struct Case {
        const char *what;
        int format;
        int channels;
        std::vector<std::int32_t> frames;  // Q15 values for 16-bit files, Q23 for 24-bit ones
        // 0 mixes all channels; other values pick one channel, counted from 1.
        int channel;
        std::vector<std::int16_t> want;
    };
    // Floor shows on negative means: (-1 + -2) / 2 = -1.5 gives -2, and (-32768 + 32767) / 2 =
    // -0.5 gives -1. The same holds for 24-bit samples cut to 16: 255 / 256 gives 0, while -257 /
    // 256 gives -2.
    const Case cases[] = {
        {"stereo mean",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         2,
         {1, 2, -1, -2, 32767, 32767, -32768, -32768, -32768, 32767},
         0,
         {1, -2, 32767, -32768, -1}},
        {"channel 2", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, {1, 2, -1, -2}, 2, {2, -2}},
        {"three channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, {1, 1, 2, -300, 0, 0}, 0, {1, -100}},
        {"24-bit",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         1,
         {-1, 255, 256, -8388608, -257, 8388607},
         0,
         {-1, 0, 1, -32768, -2, 32767}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int32_t> q31 = c.frames;
        // write_pcm takes Q31 values, so Q15 frames move up by 16 bits and Q23 frames by 8.
        const int shift = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 8 : 16;
        for (std::int32_t &v : q31) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift);
        tool_test::write_pcm(s / "x.wav", c.format, 16000, c.channels, q31);
        const Audio a = read_audio((s / "x.wav").string(), c.channel);
        EXPECT_EQ(a.samples, c.want);
        EXPECT_EQ(a.info.channels, c.channels);
    }
    const double q15 = 1.0 / 32768;
    // Rounding happens at Q31 and the cut to 16 bits still floors. 0.6 of a step is about 39322 in
    // Q31 and becomes 0, not 1; -0.6 becomes -1. 1.5 saturates to 32767.
    tool_test::write_audio(s / "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1,
                           {-12345 * q15, 1.5, -1.0, 0.4 * q15, 0.6 * q15, -0.6 * q15});
    EXPECT_EQ(read_audio((s / "f.wav").string(), 0).samples,
              (std::vector<std::int16_t>{-12345, 32767, -32768, 0, 0, -1}));
}

TEST(Audio, ErrorsNameTheProblem) {
    Scratch s;
    tool_test::write_file(s / "empty.wav", "");
    tool_test::write_file(s / "notes.txt", "These are not the samples you are looking for.\n");
    // A well-formed header with zero frames, to be told apart from the zero-byte file above.
    tool_test::write_audio(s / "header.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, {});
    tool_test::write_audio(s / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 2, {0, 0});
    const std::pair<std::string, std::string> cases[] = {
        {(s / "missing.wav").string(), "no such file"},
        {s.dir().string(), "is a directory"},
        {(s / "empty.wav").string(), "empty file"},
        {(s / "notes.txt").string(), "not an audio file"},
        {(s / "header.wav").string(), "contains no audio samples"},
    };
    for (const auto &[path, message] : cases)
        EXPECT_NE(error_of(path).find(message), std::string::npos) << path;
    // Compared in full, unlike the fragments above, so the counts are pinned too: the file has 2
    // channels and channel 3 is requested.
    EXPECT_EQ(error_of((s / "stereo.wav").string(), 3), "has 2 channel(s), no channel 3");
}

// A file cut short keeps the frames it holds and says what its header
// announced; a streaming writer's placeholder length is not a cut, nor is a
// byte rate that disagrees with the format; through a pipe too.
TEST(Audio, TruncatedFilesSayWhatIsMissing) {
    Scratch s;
    constexpr std::uint32_t kKeep = 1;  // leaves a length field as written
    struct Case {
        const char *what;
        int format;
        int channels;
        std::size_t keep_bytes;               // of the file; 0 keeps it whole
        std::uint32_t riff, data, byte_rate;  // WAV header fields written over (kKeep: left)
        std::size_t frames;                   // read; 0: not checked
        const char *message;                  // expected in Audio::truncated; "" for none
    };
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The cut sizes are a 44-byte header plus whole frames: 2 bytes each for mono 16-bit, 6 for
    // stereo 24-bit. "wav cut" ends in half a sample, which must not count: 6000 of 16000 frames
    // is 0.375 s, printed as 0.38, with 0.625 s missing, printed as 0.62.
    const Case cases[] = {
        {"whole", wav16, 1, 0, kKeep, kKeep, kKeep, 16000, ""},
        {"wav cut", wav16, 1, 44 + 2 * 6000 + 1, kKeep, kKeep, kKeep, 6000,
         "announces 1.00 s (16000 frames) but only 0.38 s (6000 frames) could be read: 0.62 s missing"},
        {"stereo 24-bit cut", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44 + 6 * 4000, kKeep, kKeep, kKeep, 4000,
         "announces 1.00 s (16000 frames) but only 0.25 s (4000 frames)"},
        {"aiff cut", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 12000, kKeep, kKeep, kKeep, 0,
         "announces 1.00 s (16000 frames) but only"},
        // The placeholders of writers on a pipe (sox and espeak-ng, others) and of one never closed.
        {"streamed wav", wav16, 1, 0, 0x7FFFF024, 0x7FFFF000, kKeep, 16000, ""},
        {"all ones", wav16, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF, kKeep, 16000, ""},
        {"never closed", wav16, 1, 0, 36, 0, kKeep, 16000, ""},
        {"never closed, no RIFF length", wav16, 1, 0, 0, 0, kKeep, 16000, ""},
        {"byte rate off", wav16, 1, 0, kKeep, kKeep, 12345, 16000, ""},
        {"byte rate one above", wav16, 1, 0, kKeep, kKeep, 32001, 16000, ""},
        {"streamed and cut", wav16, 1, 44 + 2 * 6000, 0x7FFFF024, 0x7FFFF000, kKeep, 6000, ""},
    };
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    for (const Case &c : cases) {
        // One second of a constant non-zero signal, so the header announces 16000 frames whatever
        // the channel count.
        tool_test::write_pcm(s / "x", c.format, 16000, c.channels,
                             std::vector<std::int32_t>(16000u * c.channels, 1 << 20));
        std::string bytes = tool_test::read_file(s / "x");
        // The cut comes before the fields are overwritten, so the header still announces the full
        // length unless the case replaces it.
        if (c.keep_bytes) bytes.resize(c.keep_bytes);
        // Byte offsets in a plain WAV header: 4 is the RIFF length, 28 the byte rate, 40 the data
        // length.
        for (const auto &[at, v] :
             {std::pair{4, c.riff}, std::pair{40, c.data}, std::pair{28, c.byte_rate}}) {
            if (v == kKeep) continue;
            // Offset 40 is the data length only if the data chunk starts at 36; a header with
            // extra chunks stops the test here instead of being patched in the wrong place.
            ASSERT_EQ(bytes.substr(36, 4), "data");
            bytes.replace(static_cast<std::size_t>(at), 4, le32(v));
        }
        tool_test::write_file(s / "x", bytes);
        for (const bool pipe : {false, true}) {
            // libsndfile cannot fix a never-closed header it cannot seek back over.
            if (pipe && c.data == 0) continue;
            SCOPED_TRACE(std::string(c.what) + (pipe ? ", through a pipe" : ""));
            std::vector<std::int16_t> got;
            std::string truncated;
            if (pipe) {
                int fds[2];
                ASSERT_EQ(::pipe(fds), 0);
                // A pipe holds a limited amount, so writing and reading on one thread could block
                // for ever. The writer repeats after partial writes, and its close is what gives
                // the reader an end of input.
                std::thread writer([&] {
                    for (std::size_t at = 0; at < bytes.size();) {
                        const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
                        if (n <= 0) break;
                        at += static_cast<std::size_t>(n);
                    }
                    ::close(fds[1]);
                });
                {
                    AudioReader r(fds[0], 0);
                    std::vector<std::int16_t> block;
                    // An empty block marks the end of the stream; truncation() is asked only after
                    // that, when it is known how much could be read.
                    for (r.read(block); !block.empty(); r.read(block))
                        got.insert(got.end(), block.begin(), block.end());
                    truncated = r.truncation();
                }
                writer.join();
            } else {
                const Audio a = read_audio((s / "x").string(), 0);
                got = a.samples;
                truncated = a.truncated;
            }
            if (c.frames) {
                EXPECT_EQ(got.size(), c.frames);
            }
            // Needed beside the search below: finding "" succeeds in any string, so this line
            // alone catches an unwanted truncation message.
            EXPECT_EQ(truncated.empty(), !*c.message) << truncated;
            EXPECT_NE(truncated.find(c.message), std::string::npos) << truncated;
        }
    }
}

// A band-limited signal resampled from 44.1 kHz matches the same signal
// made at 16 kHz: no delay, no gain change.
TEST(Audio, ResamplingKeepsTimingAndLevel) {
    const double f = 1234.5;
    // The phase starts at 0 for each rate, so sample i of the two signals can be compared directly
    // at time i / rate.
    auto tone = [&](int rate, std::size_t n) {
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f * i / rate));
        return x;
    };
    const std::vector<std::int16_t> out = convert_float(tone(44100, 44100), 44100, 1, 0);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 1);
    const std::vector<float> want = tone(16000, out.size());
    double worst = 0;
    // Skips 200 samples at each end, where the tone starts and stops abruptly. A delay of one
    // output sample would give an error of about 0.24, far over the limit of 1e-3, which is about
    // 33 steps of 16 bits.
    for (std::size_t i = 200; i + 200 < out.size(); ++i)
        worst = std::max(worst, std::abs(out[i] / 32768.0 - want[i]));
    EXPECT_LT(worst, 1e-3);
}

// The converter's output does not depend on how its input is split, on
// every path: 16 kHz integer mix, channel choice, float, resampling.
TEST(Audio, ConverterOutputIsIndependentOfTheSplit) {
    struct Case {
        int rate, channels, channel;
        bool floats;
    };
    // Includes 1000 and 768000 Hz, the two ends of the accepted range.
    const Case cases[] = {{16000, 1, 0, false}, {16000, 3, 0, false}, {16000, 2, 2, false},
                          {16000, 2, 0, true},  {44100, 2, 0, false}, {8000, 1, 0, true},
                          {48000, 6, 3, true},  {1000, 1, 0, false},  {768000, 1, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const std::vector<double> x = tool_test::test_signal(c.rate, 0.3);
        std::vector<std::int16_t> s16;
        std::vector<float> f32;
        for (double v : x)
            for (int k = 0; k < c.channels; ++k) {
                // Each channel has its own level, so a wrong choice shows: channel 3 of 6 carries
                // the signal at half its size.
                const double y = v * (k + 1) / c.channels;
                s16.push_back(static_cast<std::int16_t>(std::lround(y * 32767)));
                f32.push_back(static_cast<float>(y));
            }
        const std::vector<std::int16_t> whole = c.floats ? convert_float(f32, c.rate, c.channels, c.channel)
                                                         : convert_s16(s16, c.rate, c.channels, c.channel);
        // Checked first, since two empty outputs would also compare equal.
        ASSERT_NEAR(static_cast<double>(whole.size()), x.size() * 16000.0 / c.rate, 2);
        Converter conv(c.rate, c.channels, c.channel, c.floats);
        std::vector<std::int16_t> pieces;
        std::uint32_t seed = 7;
        for (std::size_t at = 0; at < x.size();) {
            seed = seed * 1664525u + 1013904223u;
            // Pieces of 1 to 3000 frames, cut to what is left. The size comes from the generator's
            // upper bits, because the low bits of such a generator repeat after short periods.
            const std::size_t n = std::min<std::size_t>(x.size() - at, 1 + (seed >> 20) % 3000);
            // at and n count frames while the spans count values, so each piece holds whole
            // frames, as the converter demands.
            const std::size_t from = at * c.channels, count = n * c.channels;
            if (c.floats)
                conv.push_float(std::span(f32).subspan(from, count), pieces);
            else
                conv.push_s16(std::span(s16).subspan(from, count), pieces);
            at += n;
        }
        // Must follow the last piece: it appends whatever output was still held back.
        conv.finish(pieces);
        EXPECT_EQ(pieces, whole);
    }
}

// Samples in memory and the same samples in a file give one stream: the
// Python package and the tool agree.
TEST(Audio, InMemorySamplesMatchTheFileReader) {
    Scratch s;
    for (const int rate : {16000, 22050, 44100}) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
            const std::vector<double> x = tool_test::test_signal(rate, 0.5);
            // The second channel is inverted and quieter than the first, so the mix, channel 1 and
            // channel 2 all differ.
            std::vector<std::int16_t> frames;
            for (double v : x)
                for (int k = 0; k < channels; ++k)
                    frames.push_back(static_cast<std::int16_t>(std::lround(v * (k ? -20000 : 30000))));
            std::vector<std::int32_t> q31(frames.begin(), frames.end());
            for (std::int32_t &v : q31) v *= 65536;
            tool_test::write_pcm(s / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, q31);
            // The mix and the last channel; for mono these are two ways to ask for the same
            // samples.
            for (const int channel : {0, channels}) {
                const Audio a = read_audio((s / "x.wav").string(), channel);
                EXPECT_EQ(a.samples, convert_s16(frames, rate, channels, channel)) << channel;
            }
        }
    }
}

// Rates and channel counts outside the accepted ranges are refused before
// any work, by the converter and by the reader (a header claiming 1 Hz).
TEST(Audio, RatesOutsideTheRangeAreRefused) {
    // 999 and 768001 lie one step outside the accepted range, whose ends are shown to work below.
    for (const int rate : {0, 1, 999, 768001, 192000000})
        EXPECT_THROW(Converter(rate, 1, 0, false), InputError) << rate;
    EXPECT_THROW(Converter(16000, 0, 0, false), InputError);
    EXPECT_THROW(Converter(16000, 2, 3, false), InputError);
    EXPECT_NO_THROW(Converter(1000, 1, 0, false));
    EXPECT_NO_THROW(Converter(768000, 1, 0, false));
    std::vector<std::int16_t> out;
    const std::int16_t three[] = {1, 2, 3};
    // Three values cannot fill frames of two channels. This is a caller's mistake rather than bad
    // input, hence a different exception type.
    EXPECT_THROW(Converter(16000, 2, 0, false).push_s16(three, out), std::invalid_argument);
    Scratch s;
    tool_test::write_pcm(s / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                         std::vector<std::int32_t>(16000, 1 << 20));
    std::string bytes = tool_test::read_file(s / "x.wav");
    // The explicit length matters: without it the string would end at the first zero byte and the
    // replacement would shorten the header.
    bytes.replace(24, 4, std::string("\x01\0\0\0", 4));  // sample rate 1 Hz
    bytes.replace(28, 4, std::string("\x02\0\0\0", 4));  // byte rate to match
    tool_test::write_file(s / "x.wav", bytes);
    try {
        read_audio((s / "x.wav").string(), 0);
        ADD_FAILURE() << "1 Hz accepted";
    } catch (const InputError &e) {
        EXPECT_NE(std::string(e.what()).find("sample rate of 1 Hz is outside the range"), std::string::npos)
            << e.what();
    }
}

// A WAV file arriving on a pipe (a command's output) reads as the file does.
TEST(Audio, ReaderOnAPipeMatchesTheFile) {
    Scratch s;
    const std::vector<double> x = tool_test::test_signal(22050, 0.7);
    tool_test::write_audio(s / "x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, x);
    const std::string bytes = tool_test::read_file(s / "x.wav");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            // Writes of at most 4096 bytes make the file arrive in several parts, so the header
            // and the samples cannot be assumed to come in one read.
            const ssize_t n =
                ::write(fds[1], bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    AudioReader r(fds[0], 0);
    std::vector<std::int16_t> got, block;
    for (r.read(block); !block.empty(); r.read(block)) got.insert(got.end(), block.begin(), block.end());
    writer.join();
    EXPECT_EQ(got, read_audio((s / "x.wav").string(), 0).samples);
    // 22050 Hz makes this run cover resampling on a pipe as well.
    EXPECT_TRUE(r.info().resampled);
    EXPECT_EQ(r.truncation(), "");
}

// The list must be sorted because the lookups are binary searches, which give no dependable answer
// on unordered data.
TEST(Audio, ExtensionsIncludeTheCommonFormats) {
    const auto &ext = audio_extensions();
    EXPECT_TRUE(std::is_sorted(ext.begin(), ext.end()));
    for (const char *e : {"wav", "flac", "ogg", "aiff"})
        EXPECT_TRUE(std::binary_search(ext.begin(), ext.end(), std::string(e))) << e;
}

}  // namespace
}  // namespace tamo::tool
