// SPDX-License-Identifier: Apache-2.0
// The one audio path of the tools and the Python package: any file
// libsndfile reads (or raw s16le 16 kHz mono on standard input), or samples
// already in memory, brought block by block to the stream's 16 kHz mono
// Q15. Memory stays bounded whatever the input's length.
//
// The conversion, in order:
//  - 16 kHz integer samples are taken left-justified in 32 bits (Q31) and
//    mixed down to their mean with floor division; channel N alone if asked;
//  - any other rate, and float-coded samples, go through float: the mean of
//    the channels (in double, rounded to float), then libsoxr (high quality,
//    linear phase, delay compensated) to 16 kHz, then to Q31 rounding to
//    nearest and saturating;
//  - Q31 to Q15 keeps the upper 16 bits (truncation toward minus infinity),
//    as the device's converter does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_file.hpp"

namespace tamo::tool {

inline constexpr int kStreamRate = 16000;
// Sample rates accepted from a header or a caller: below or above, the
// input is refused (a 1 Hz header would ask for 16000 outputs per sample).
inline constexpr int kMinRate = 1000;
inline constexpr int kMaxRate = 768000;
inline constexpr int kMaxChannels = 1024;

// Refuses RATE and CHANNELS outside the ranges above (InputError).
void check_rate_and_channels(double rate, int channels);

// Interleaved frames at any accepted rate and channel count to 16 kHz mono
// Q15, fed in pieces of any size: the output does not depend on how the
// input is split.
class Converter {
public:
    // CHANNEL 0 mixes the channels down to their mean; N > 0 takes channel N
    // (1-based). FLOAT_CODED: the source's samples are floats (or a lossy
    // code), so the float path applies even at 16 kHz. Throws InputError.
    Converter(int rate, int channels, int channel, bool float_coded);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Appends to OUT the samples that FRAMES (whole frames of channels()
    // values; std::invalid_argument otherwise) complete.
    // Q31: integers left-justified in 32 bits, as libsndfile gives them.
    void push_q31(std::span<const std::int32_t> frames, std::vector<std::int16_t> &out);
    void push_s16(std::span<const std::int16_t> frames, std::vector<std::int16_t> &out);
    // Full scale +-1.0.
    void push_float(std::span<const float> frames, std::vector<std::int16_t> &out);
    // Ends the input: appends the resampler's tail. Pushing after it is an error.
    void finish(std::vector<std::int16_t> &out);

    int rate() const;
    int channels() const;
    bool resamples() const;  // rate != 16 kHz

private:
    struct State;
    std::unique_ptr<State> s_;
};

// One-shot form of the Converter for samples in memory (the Python
// package's entry point): interleaved FRAMES, full result.
std::vector<std::int16_t> convert_s16(std::span<const std::int16_t> frames, int rate, int channels,
                                      int channel);
std::vector<std::int16_t> convert_float(std::span<const float> frames, int rate, int channels, int channel);

struct SourceInfo {
    std::string format;  // e.g. "WAV (Microsoft), Signed 16 bit PCM"
    int rate = kStreamRate;
    int channels = 1;
    int channel = 0;  // 1-based channel taken; 0 when mixed down or mono
    bool resampled = false;
    // Frames the header announces at the source rate; -1 when unknown
    // (standard input, estimates of compressed formats).
    std::int64_t announced_frames = -1;
    // The same as 16 kHz samples, -1 when unknown; for progress only.
    std::int64_t announced_samples() const;
};

// An open input, read in blocks of 16 kHz mono Q15 samples.
class AudioReader {
public:
    // Opens PATH ("-": standard input, raw s16le 16 kHz mono). CHANNEL as for
    // the Converter. Never blocks on a FIFO or device without a writer:
    // such an input fails after a short wait for its first data. Throws
    // InputError for a missing, unreadable, non-audio, out-of-range or
    // empty input.
    AudioReader(const std::string &path, int channel);
    // An audio file (any container libsndfile reads) on the open descriptor
    // FD, a pipe from a command for instance, which the reader closes.
    AudioReader(int fd, int channel);
    ~AudioReader();
    AudioReader(const AudioReader &) = delete;
    AudioReader &operator=(const AudioReader &) = delete;

    const SourceInfo &info() const;
    // Replaces OUT with the next samples (some thousands); empty at the end.
    // A decoder that fails part-way ends the input; truncation() says so.
    void read(std::vector<std::int16_t> &out);
    // After the end: what is missing of what the header announced, or why
    // decoding stopped, as one line; "" when the input was complete.
    const std::string &truncation() const;
    // Known at open: the header claims more than the file holds ("" if not).
    const std::string &header_shortfall() const;
    // Source frames read so far.
    std::int64_t frames_read() const;
    // Whether seek() may be used: a regular file of 16 kHz integer samples,
    // whose samples do not depend on those before them (no resampler, no
    // float path).
    bool seekable() const;
    // Goes on reading at source frame FRAME (seekable() inputs only).
    void seek(std::int64_t frame);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The 16 kHz samples the header of the regular file PATH announces, or -1
// (unknown, not a regular file, not audio); reads the header only. For
// progress displays.
std::int64_t announced_samples(const std::string &path);

// The whole of PATH at once (small inputs, tests): samples and what
// AudioReader says of them.
struct Audio {
    SourceInfo info;
    std::vector<std::int16_t> samples;
    std::string truncated;
};
Audio read_audio(const std::string &path, int channel);

// Raw 16-bit little-endian samples; throws InputError for an empty input
// or an audio container's signature (its header would be taken for samples).
std::vector<std::int16_t> decode_raw_s16le(std::span<const unsigned char> bytes);

// The shortfall libsndfile logged while parsing a header, from its chunk
// lines "data : 32000 (should be 21318)": the bytes a chunk claims beyond
// the file, and whether that chunk holds the samples (data, SSND; preferred
// to the container around it, else the largest claim). Fields of a chunk
// (a byte rate that disagrees with the format) are not claims. A sample
// chunk of 0 bytes, or of 0x7FFFF000 and more (sox and espeak-ng leave
// 0x7FFFF000 on a pipe, others 0xFFFFFFFF), is a placeholder: the length is
// unknown and the input is read to its end, not cut short.
struct HeaderShortfall {
    std::int64_t missing_bytes = 0;
    bool in_sample_chunk = false;
    bool placeholder = false;
};
HeaderShortfall header_shortfall(const std::string &log);

// The first BYTES of a WAV stream whose data chunk says 0 bytes (a writer
// that never filled in its lengths) get the RIFF length 8, which libsndfile
// takes for "read to the end"; true when patched. The data chunk's header
// must lie within BYTES.
bool patch_unclosed_wav(std::span<unsigned char> bytes);

// Float sample (full scale +-1.0) to Q31: rounds to nearest, ties to even,
// saturates; NaN gives 0.
std::int32_t float_to_q31(double x);

// Float samples to Q15: float_to_q31 keeping the upper 16 bits, for IN's
// samples into OUT (as many), several at a time where the CPU allows.
void float_to_q15(std::span<const float> in, std::int16_t *out);

// Lower-case file extensions of the formats libsndfile reads (for -r).
const std::vector<std::string> &audio_extensions();

}  // namespace tamo::tool
