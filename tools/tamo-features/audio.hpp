// SPDX-License-Identifier: Apache-2.0
// Audio input: any file libsndfile reads, or raw s16le 16 kHz mono on
// standard input, brought to the stream's 16 kHz mono s16.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamo_features {

// A problem with one input; the message names the problem, not the file.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Audio {
    std::vector<std::int16_t> samples;  // 16 kHz mono, Q15
    int source_rate = 16000;
    int source_channels = 1;
    int channel = 0;  // 1-based channel taken, 0 when mixed down or mono
    bool resampled = false;
    std::string source_format;  // e.g. "WAV (Microsoft), Signed 16 bit PCM"
    std::string truncated;      // how much of what the header announced is missing; empty when complete
};

// Reads PATH ("-" is standard input, raw s16le 16 kHz mono). CHANNEL 0 mixes
// several channels down to their mean; N > 0 takes channel N alone.
// Throws InputError for a missing, unreadable, non-audio or empty input.
// A file that holds less audio than its header announces, or whose decoder
// fails part-way, gives the frames read and says what is missing in
// Audio::truncated.
Audio read_audio(const std::string &path, int channel);

// Raw 16-bit little-endian samples, as read from standard input.
Audio decode_raw_s16le(std::span<const unsigned char> bytes);

// The shortfall libsndfile logged while parsing a header, from its lines
// "data : 32000 (should be 21318)": the bytes a chunk claims beyond the
// file, and whether that chunk holds the samples (data, SSND; preferred to
// the container around it, else the largest claim).
// Claims of 0x7FFFF000 and more are the placeholders streaming writers
// leave, not truncation.
struct HeaderShortfall {
    std::int64_t missing_bytes = 0;
    bool in_sample_chunk = false;
};
HeaderShortfall header_shortfall(const std::string &log);

// Float sample (full scale +-1.0) to Q31: rounds to nearest, saturates.
std::int32_t float_to_q31(double x);

// Lower-case file extensions of the formats libsndfile reads (for -r).
const std::vector<std::string> &audio_extensions();

}  // namespace tamo_features
