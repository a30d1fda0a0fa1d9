// SPDX-License-Identifier: Apache-2.0
// Input decoding: exact 16-bit paths, the conversions of wider and float
// samples, mixing, channel choice, resampling and the error messages.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

#include "audio.hpp"
#include "resample.hpp"
#include "support.hpp"

namespace tamo_features {
namespace {

using tool_test::Scratch;

std::string error_of(const std::string &path, int channel = 0) {
    try {
        read_audio(path, channel);
    } catch (const InputError &e) {
        return e.what();
    }
    return "no error";
}

TEST(Audio, RawInputIsLittleEndianS16) {
    const unsigned char bytes[] = {0x01, 0x80, 0xff, 0x7f, 0xff, 0xff, 0x00, 0x01};
    EXPECT_EQ(decode_raw_s16le(bytes).samples, (std::vector<std::int16_t>{-32767, 32767, -1, 256}));
    const unsigned char odd[] = {1, 2, 3};
    EXPECT_THROW(decode_raw_s16le(odd), InputError);
    EXPECT_THROW(decode_raw_s16le({}), InputError);
    // Only a whole container signature is refused; these are samples.
    const unsigned char riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'D', 'A', 'T', 'A'};
    EXPECT_EQ(decode_raw_s16le(riff).samples.size(), 6u);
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

TEST(Audio, Pcm16At16kHzIsReadExactly) {
    Scratch s;
    std::vector<std::int16_t> x = {-32768, 32767, 0, -1, 1, 1000, -1000};
    for (int i = 0; i < 1000; ++i) x.push_back(static_cast<std::int16_t>(i * 977));
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                       SF_FORMAT_AIFF | SF_FORMAT_PCM_16}) {
        tool_test::write_audio16(s / "x", format, x);
        const Audio a = read_audio((s / "x").string(), 0);
        EXPECT_EQ(a.samples, x) << a.source_format;
        EXPECT_FALSE(a.resampled);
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
        int channel;
        std::vector<std::int16_t> want;
    };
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
        const int shift = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 8 : 16;
        for (std::int32_t &v : q31) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << shift);
        tool_test::write_pcm(s / "x.wav", c.format, 16000, c.channels, q31);
        const Audio a = read_audio((s / "x.wav").string(), c.channel);
        EXPECT_EQ(a.samples, c.want);
        EXPECT_EQ(a.source_channels, c.channels);
    }
    const double q15 = 1.0 / 32768;
    tool_test::write_audio(s / "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1,
                           {-12345 * q15, 1.5, -1.0, 0.4 * q15, 0.6 * q15, -0.6 * q15});
    EXPECT_EQ(read_audio((s / "f.wav").string(), 0).samples,
              (std::vector<std::int16_t>{-12345, 32767, -32768, 0, 0, -1}));
}

TEST(Audio, ErrorsNameTheProblem) {
    Scratch s;
    tool_test::write_file(s / "empty.wav", "");
    tool_test::write_file(s / "notes.txt", "These are not the samples you are looking for.\n");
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
    EXPECT_EQ(error_of((s / "stereo.wav").string(), 3), "has 2 channel(s), no channel 3");
}

// A file cut short keeps the frames it holds and says what its header
// announced; a streaming writer's placeholder length is not a cut.
TEST(Audio, TruncatedFilesSayWhatIsMissing) {
    Scratch s;
    struct Case {
        const char *what;
        int format;
        int channels;
        std::size_t keep_bytes;  // of the file; 0 keeps it whole
        bool placeholder;        // data and RIFF lengths set to a streaming writer's 0x7FFFF000
        std::size_t frames;      // read; 0: not checked
        const char *message;     // expected in Audio::truncated; "" for none
    };
    const Case cases[] = {
        {"whole", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0, false, 16000, ""},
        {"wav cut", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44 + 2 * 6000 + 1, false, 6000,
         "announces 1.00 s (16000 frames) but only 0.38 s (6000 frames) could be read: 0.62 s missing"},
        {"stereo 24-bit cut", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44 + 6 * 4000, false, 4000,
         "announces 1.00 s (16000 frames) but only 0.25 s (4000 frames)"},
        {"aiff cut", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 12000, false, 0,
         "announces 1.00 s (16000 frames) but only"},
        {"streamed wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0, true, 16000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tool_test::write_pcm(s / "x", c.format, 16000, c.channels,
                             std::vector<std::int32_t>(16000u * c.channels, 1 << 20));
        std::string bytes = tool_test::read_file(s / "x");
        if (c.keep_bytes) bytes.resize(c.keep_bytes);
        if (c.placeholder) {
            ASSERT_EQ(bytes.substr(36, 4), "data");
            for (const std::size_t at : {std::size_t{4}, std::size_t{40}})
                bytes.replace(at, 4, std::string("\0\xf0\xff\x7f", 4));
        }
        tool_test::write_file(s / "x", bytes);
        const Audio a = read_audio((s / "x").string(), 0);
        if (c.frames) {
            EXPECT_EQ(a.samples.size(), c.frames);
        }
        EXPECT_EQ(a.truncated.empty(), !*c.message) << a.truncated;
        EXPECT_NE(a.truncated.find(c.message), std::string::npos) << a.truncated;
    }
}

// A band-limited signal resampled from 44.1 kHz matches the same signal
// made at 16 kHz: no delay, no gain change.
TEST(Audio, ResamplingKeepsTimingAndLevel) {
    const double f = 1234.5;
    auto tone = [&](int rate, std::size_t n) {
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f * i / rate));
        return x;
    };
    const std::vector<float> in = tone(44100, 44100);
    const std::vector<float> out = resample_to_16k(in, 44100);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 1);
    const std::vector<float> want = tone(16000, out.size());
    double worst = 0;
    for (std::size_t i = 200; i + 200 < out.size(); ++i)
        worst = std::max(worst, std::abs(double(out[i]) - want[i]));
    EXPECT_LT(worst, 1e-3);
}

TEST(Audio, ExtensionsIncludeTheCommonFormats) {
    const auto &ext = audio_extensions();
    EXPECT_TRUE(std::is_sorted(ext.begin(), ext.end()));
    for (const char *e : {"wav", "flac", "ogg", "aiff"})
        EXPECT_TRUE(std::binary_search(ext.begin(), ext.end(), std::string(e))) << e;
}

}  // namespace
}  // namespace tamo_features
