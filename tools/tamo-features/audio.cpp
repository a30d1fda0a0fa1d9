// SPDX-License-Identifier: Apache-2.0
#include "audio.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "matrix.hpp"
#include "resample.hpp"
#include "tamo/format.h"

namespace tamo_features {
namespace {

// Q31 to Q15 with the library's converter: the upper 16 bits (truncation
// toward minus infinity), as on the device.
std::vector<std::int16_t> q31_to_q15(std::span<const std::int32_t> in) {
    std::vector<std::int16_t> out(in.size());
    constexpr std::size_t kChunk = std::size_t{1} << 20;  // the converter counts in 32 bits
    // 2,500,000 samples are converted as 1,048,576, 1,048,576 and 402,848. Both pointers advance
    // by the same count because input and output hold one element per sample.
    for (std::size_t at = 0; at < in.size(); at += kChunk) {
        const auto n = static_cast<std::uint32_t>(std::min(kChunk, in.size() - at));
        if (byte_convertor_intlv_16_out(in.data() + at, out.data() + at, n, 32, 31) != 0)
            throw std::logic_error("32-to-16-bit conversion refused");
    }
    return out;
}

// unique_ptr calls this only for a non-null handle, so a failed open does not reach sf_close.
struct SndCloser {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndCloser>;

// libsndfile keeps the error of a failed open in one global, which calls
// without a handle (opens, format queries) overwrite: they take this lock.
std::mutex &sndfile_global_mutex() {
    // The mutex is not recursive: code that holds it must not call format_name, nor
    // audio_extensions while its list is still unbuilt.
    static std::mutex m;
    return m;
}

// Decides whether read_sndfile takes the float path even at 16 kHz. Only the coding counts, not
// the container, so a WAV file holding float samples answers true.
bool is_float_coded(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

std::string format_name(int format) {
    const std::lock_guard lock(sndfile_global_mutex());
    SF_FORMAT_INFO major{};
    SF_FORMAT_INFO sub{};
    major.format = format & SF_FORMAT_TYPEMASK;
    sub.format = format & SF_FORMAT_SUBMASK;
    // Both lookups may fail without failing the read: the container falls back to "audio", and an
    // unknown coding is simply left off.
    std::string name =
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 ? major.name : "audio";
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0) name += std::string(", ") + sub.name;
    return name;
}

// Reads every frame (the frame count of compressed formats may be an
// estimate) and reduces them to one channel: channel CH (1-based) or, for
// CH 0, the mean of all channels. T is int (Q31) or float. A decoder error
// ends the read; ERROR then receives libsndfile's message.
template <typename T, typename Read, typename Mean>
std::vector<T> read_mono(SNDFILE *f, int channels, int ch, Read read, Mean mean, std::string &error) {
    constexpr sf_count_t kChunk = 4096;
    // The buffer holds kChunk interleaved frames, so a stereo file needs 8192 elements.
    std::vector<T> chunk(static_cast<std::size_t>(kChunk * channels));
    std::vector<T> mono;
    for (;;) {
        const sf_count_t got = read(f, chunk.data(), kChunk);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            const T *frame = chunk.data() + i * channels;
            // CH must not exceed the channel count, which read_sndfile checks beforehand; channel
            // 2 of a stereo frame is frame[1].
            mono.push_back(ch > 0 ? frame[ch - 1] : mean(frame, channels));
        }
    }
    // End of file and a decoder error both end the loop, so the handle's error state tells them
    // apart. Frames read before the error are still returned.
    if (sf_error(f) != SF_ERR_NO_ERROR) error = sf_strerror(f);
    return mono;
}

// Bytes per sample of the uncompressed codings, 0 for the others.
int sample_bytes(int format) {
    // Lets describe_truncation turn missing bytes into frames. With 0 there is no fixed ratio, and
    // the shortfall can only be reported in bytes.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

bool frame_count_is_estimate(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

std::string seconds_of(std::int64_t frames, int rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", static_cast<double>(frames) / rate);
    return buf;
}

// What is missing from a file whose read gave READ frames, or "".
std::string describe_truncation(SNDFILE *f, const SF_INFO &info, std::int64_t read,
                                const std::string &error) {
    // The zero-filled buffer is cut to the length the library returns, so the parser sees only log
    // text; max keeps a negative result from becoming a huge size.
    std::string log(1 << 14, '\0');
    log.resize(static_cast<std::size_t>(
        std::max(0, sf_command(f, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size())))));
    const HeaderShortfall h = header_shortfall(log);
    const int frame_bytes = sample_bytes(info.format) * info.channels;
    // An estimated count starts at 0, so a wrong estimate is not reported as truncation. Otherwise
    // the larger of the header's count and the log's claim wins. For 16-bit mono with "data :
    // 32000 (should be 21318)", 10682 bytes are missing, or 5341 frames; added to the 10659 frames
    // read, that announces 16000.
    std::int64_t announced = frame_count_is_estimate(info.format) ? 0 : info.frames;
    // A partial last frame counts as missing.
    if (h.in_sample_chunk && frame_bytes > 0)
        announced = std::max(announced, read + (h.missing_bytes + frame_bytes - 1) / frame_bytes);
    std::string what;
    if (announced > read) {
        what = "the header announces " + seconds_of(announced, info.samplerate) + " (" +
               std::to_string(announced) + " frames) but only " + seconds_of(read, info.samplerate) + " (" +
               std::to_string(read) +
               " frames) could be read: " + seconds_of(announced - read, info.samplerate) + " missing";
    } else if (h.missing_bytes > 0) {
        what = "the header announces " + std::to_string(h.missing_bytes) + " bytes more than the file holds";
    }
    // The decoder's message is appended to a shortfall already described, or stands with the time
    // reached when the lengths show nothing missing.
    if (!error.empty()) {
        if (what.empty()) what = "decoding stopped after " + seconds_of(read, info.samplerate);
        what += " (" + error + ")";
    }
    return what;
}

int mean_q31(const int *frame, int channels) {
    // Two full-scale samples already overflow 32 bits, hence the wider sum. For a sum of -3 over
    // two channels, the expression below gives -((3 + 1) / 2) = -2, where plain division would
    // give -1.
    std::int64_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    // Floor division, like the arithmetic shifts around it.
    return static_cast<int>(sum >= 0 ? sum / channels : -((-sum + channels - 1) / channels));
}

float mean_float(const float *frame, int channels) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    return static_cast<float>(sum / channels);
}

// Opens and checks the file, reads it as one channel of Q31, and narrows that to Q15 at the end.
// The samples go through either an integer path or a float path, and only the float path can
// resample.
Audio read_sndfile(const std::string &path, int channel) {
    // Our own checks first, for clear messages; libsndfile then opens the file itself.
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw InputError(errno == ENOENT ? "no such file" : std::strerror(errno));
        struct stat st {};
        const bool ok = ::fstat(fd, &st) == 0;
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (!ok) throw InputError(std::strerror(err));
        if (S_ISDIR(st.st_mode)) throw InputError("is a directory (use -r to read the audio files in it)");
        // Limited to regular files because pipes and devices can report size 0 and still deliver
        // data.
        if (S_ISREG(st.st_mode) && st.st_size == 0) throw InputError("empty file");
    }

    SF_INFO info{};
    SndFile f;
    {
        // The lock spans the open and the reading of its error, so another thread's open cannot
        // replace the message. The scope must end before format_name, which takes the same lock.
        const std::lock_guard lock(sndfile_global_mutex());
        f.reset(sf_open(path.c_str(), SFM_READ, &info));
        if (!f && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
            throw InputError("not an audio file (format not recognised)");
        if (!f) throw InputError(std::string("cannot decode: ") + sf_strerror(nullptr));
    }
    // Later steps divide by both values, in the channel means and in seconds_of.
    if (info.channels < 1 || info.samplerate < 1)
        throw InputError("invalid header (no channels or no sample rate)");
    if (channel > info.channels)
        throw InputError("has " + std::to_string(info.channels) + " channel(s), no channel " +
                         std::to_string(channel));

    Audio a;
    a.source_rate = info.samplerate;
    a.source_channels = info.channels;
    // A mono source reports 0 even if channel 1 was requested, as Audio::channel specifies.
    a.channel = info.channels > 1 ? channel : 0;
    a.source_format = format_name(info.format);

    std::vector<std::int32_t> q31;
    std::string error;
    std::int64_t frames_read = 0;
    // The integer path needs both conditions: resampling works on floats, and float codings would
    // lose their own scaling rules if read as integers.
    if (info.samplerate == kSampleRate && !is_float_coded(info.format)) {
        // Integer samples arrive left-justified in 32 bits: 16-bit sources stay exact.
        q31 = read_mono<int>(f.get(), info.channels, channel, sf_readf_int, mean_q31, error);
        frames_read = static_cast<std::int64_t>(q31.size());
    } else {
        std::vector<float> mono =
            read_mono<float>(f.get(), info.channels, channel, sf_readf_float, mean_float, error);
        // Counted before resampling, because the header's frame count is in the source rate: one
        // second at 44100 Hz must compare as 44100 frames, not about 16000.
        frames_read = static_cast<std::int64_t>(mono.size());
        if (info.samplerate != kSampleRate && !mono.empty()) {
            mono = resample_to_16k(mono, info.samplerate);
            a.resampled = true;
        }
        q31.resize(mono.size());
        // Means and resampled values may lie beyond full scale; float_to_q31 saturates them
        // instead of letting them wrap.
        std::transform(mono.begin(), mono.end(), q31.begin(), [](float x) { return float_to_q31(x); });
    }
    // A decoder error is fatal only when it left no samples at all; otherwise the partial audio is
    // returned and the error goes into a.truncated.
    if (q31.empty()) throw InputError(error.empty() ? "contains no audio samples" : "read error: " + error);
    a.truncated = describe_truncation(f.get(), info, frames_read, error);
    a.samples = q31_to_q15(q31);
    return a;
}

// Collects standard input until end of file, so the whole input is held in memory. A read may
// return fewer bytes than asked for, even an odd number, which is why sample pairs are formed only
// afterwards.
std::vector<unsigned char> read_all_stdin() {
    std::vector<unsigned char> bytes;
    unsigned char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data arrived; nothing was lost, so it is
            // simply repeated.
            if (errno == EINTR) continue;
            throw InputError(std::string("read error: ") + std::strerror(errno));
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return bytes;
}

// The audio container whose signature begins BYTES, or null: piped into
// the raw reader, its header would be taken for samples.
const char *container_name(std::span<const unsigned char> bytes) {
    const auto tag = [&](std::size_t at, std::string_view t) {
        // Input too short to hold the tag does not match, which keeps the comparison below inside
        // the span.
        if (bytes.size() < at + t.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (bytes[at + i] != static_cast<unsigned char>(t[i])) return false;
        return true;
    };
    // RIFF and FORM are general containers, so the type at byte 8, after the four-byte size, must
    // match as well.
    if ((tag(0, "RIFF") || tag(0, "RIFX") || tag(0, "RF64")) && tag(8, "WAVE")) return "WAV";
    if (tag(0, "FORM") && (tag(8, "AIFF") || tag(8, "AIFC"))) return "AIFF";
    if (tag(0, "fLaC")) return "FLAC";
    if (tag(0, "OggS")) return "Ogg";
    return nullptr;
}

}  // namespace

HeaderShortfall header_shortfall(const std::string &log) {
    constexpr std::int64_t kPlaceholder = 0x7FFFF000;
    HeaderShortfall out;
    std::size_t at = 0;
    while (at < log.size()) {
        // A last line without a newline gives npos, which min turns into the end of the log.
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(" : ");
        if (colon == std::string_view::npos) continue;
        long long claimed = 0, actual = 0;
        char tail = 0;
        const std::string rest(line.substr(colon + 3));
        // Requiring all three conversions and the closing parenthesis skips lines that merely
        // contain " : ", as well as claims without a correction.
        if (std::sscanf(rest.c_str(), "%lld (should be %lld%c", &claimed, &actual, &tail) != 3 || tail != ')')
            continue;
        // Leaves only real shortfalls, so claimed - actual is positive from here on.
        if (claimed >= kPlaceholder || claimed <= actual || actual < 0) continue;
        // Log lines may be indented. If only spaces precede the separator, the search lands beyond
        // colon; min then yields an empty name instead of a wrapped length.
        const std::size_t start = std::min(line.find_first_not_of(' '), colon);
        const std::string_view name = line.substr(start, colon - start);
        const bool samples = name == "data" || name == "SSND";
        // The sample chunk's own claim wins over the container's around it.
        if (samples > out.in_sample_chunk ||
            (samples == out.in_sample_chunk && claimed - actual > out.missing_bytes)) {
            // After a data line is stored, a RIFF line cannot replace it even with a larger claim,
            // while a data line replaces an earlier RIFF line even with a smaller one.
            out.missing_bytes = claimed - actual;
            out.in_sample_chunk = samples;
        }
    }
    return out;
}

std::int32_t float_to_q31(double x) {
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(x)) return 0;
    // The scale is 2^31: 0.5 becomes 1073741824, while 1.0 becomes 2147483648, one above the
    // largest int32, and saturates.
    const double v = std::nearbyint(x * 2147483648.0);
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

Audio decode_raw_s16le(std::span<const unsigned char> bytes) {
    if (bytes.empty()) throw InputError("empty input");
    if (const char *container = container_name(bytes))
        throw InputError(
            std::string("holds an audio file (") + container +
            "), not raw samples: - reads headerless 16-bit little-endian 16 kHz mono; give the file's name");
    // Tested after the container check, so a WAV file of odd length gets the more helpful message.
    if (bytes.size() % 2 != 0)
        throw InputError("odd number of bytes (raw input is 16-bit little-endian samples)");
    Audio a;
    a.source_format = "raw 16-bit little-endian PCM";
    a.samples.resize(bytes.size() / 2);
    // The low byte comes first: 34 12 gives 0x1234, and FE FF gives 0xFFFE, which the cast turns
    // into -2.
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        a.samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return a;
}

Audio read_audio(const std::string &path, int channel) {
    if (path == "-") {
        // Channels 0 and 1 mean the same for mono input, so both are accepted.
        if (channel > 1) throw InputError("raw input has 1 channel, no channel " + std::to_string(channel));
        return decode_raw_s16le(read_all_stdin());
    }
    return read_sndfile(path, channel);
}

const std::vector<std::string> &audio_extensions() {
    // Built once, on the first call, and shared afterwards; callers get a reference that stays
    // valid until the program exits.
    static const std::vector<std::string> list = [] {
        const std::lock_guard lock(sndfile_global_mutex());
        // The library gives one extension per container format, so these further spellings are
        // seeded by hand.
        std::vector<std::string> ext = {"wave", "aif", "ogg", "oga", "opus"};
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO info{};
            // The query takes the index in this field and overwrites it with the format code, so
            // the struct is set up afresh on each pass.
            info.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
                ext.emplace_back(info.extension);
        }
        // unique removes only neighbouring duplicates, so sorting must come first; several formats
        // may share an extension or repeat a seeded one.
        std::sort(ext.begin(), ext.end());
        ext.erase(std::unique(ext.begin(), ext.end()), ext.end());
        return ext;
    }();
    return list;
}

}  // namespace tamo_features
