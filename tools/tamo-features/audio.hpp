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
  int channel = 0;                    // 1-based channel taken, 0 when mixed down or mono
  bool resampled = false;
  std::string source_format;          // e.g. "WAV (Microsoft), Signed 16 bit PCM"
};

// Reads PATH ("-" is standard input, raw s16le 16 kHz mono). CHANNEL 0 mixes
// several channels down to their mean; N > 0 takes channel N alone.
// Throws InputError for a missing, unreadable, non-audio or empty input.
Audio read_audio(const std::string& path, int channel);

// Raw 16-bit little-endian samples, as read from standard input.
Audio decode_raw_s16le(std::span<const unsigned char> bytes);

// Float sample (full scale +-1.0) to Q31: rounds to nearest, saturates.
std::int32_t float_to_q31(double x);

// Lower-case file extensions of the formats libsndfile reads (for -r).
const std::vector<std::string>& audio_extensions();

}  // namespace tamo_features
