// SPDX-License-Identifier: Apache-2.0
#include "audio_stream.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "input_file.hpp"
#include "tamo/format.h"

namespace tamo::tool {
namespace {

// Values per read from the decoder, whatever the channel count.
constexpr std::size_t kChunkValues = std::size_t{1} << 15;

// Q31 to Q15 with the library's converter: the upper 16 bits (truncation
// toward minus infinity), as on the device. Appends to OUT.
void append_q15(std::span<const std::int32_t> in, std::vector<std::int16_t> &out) {
    // The converted samples go after what OUT already holds, so a converter can add its tail to a
    // block that is partly filled.
    const std::size_t at = out.size();
    out.resize(at + in.size());
    constexpr std::size_t kPiece = std::size_t{1} << 20;  // the converter counts in 32 bits
    // Empty input makes no pass. 2,500,000 values go in three pieces of 1,048,576, 1,048,576 and
    // 402,848.
    for (std::size_t done = 0; done < in.size(); done += kPiece) {
        const auto n = static_cast<std::uint32_t>(std::min(kPiece, in.size() - done));
        if (byte_convertor_intlv_16_out(in.data() + done, out.data() + at + done, n, 32, 31) != 0)
            throw std::logic_error("32-to-16-bit conversion refused");
    }
}

// The result lies between the smallest and largest channel value, so the cast back to 32 bits
// loses nothing. A stereo frame {-3, 0} sums to -3 and gives -((3 + 1) / 2) = -2, where plain
// division would round toward zero and give -1.
std::int32_t mean_q31(const std::int32_t *frame, int channels) {
    // 64 bits, because two full-scale channels already overflow a 32-bit sum.
    std::int64_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    // Floor division, like the arithmetic shifts around it.
    return static_cast<std::int32_t>(sum >= 0 ? sum / channels : -((-sum + channels - 1) / channels));
}

// Sums in double and does not clamp: values beyond full scale pass through and are limited later
// by float_to_q31.
float mean_float(const float *frame, int channels) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    return static_cast<float>(sum / channels);
}

// Buffers used within one call only, kept by each thread from one call (and
// one input) to the next: a worker allocates them once, not per file.
template <typename T, int Use>
std::vector<T> &scratch() {
    thread_local std::vector<T> v;
    return v;
}
enum Use { kMono, kResampled, kWidened, kQ31, kReadInts, kReadFloats };

}  // namespace

void check_rate_and_channels(double rate, int channels) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(rate >= kMinRate && rate <= kMaxRate) || rate != std::floor(rate)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.10g", rate);
        throw InputError(std::string("sample rate of ") + buf + " Hz is outside the range this tool reads (" +
                         std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) +
                         " Hz, whole numbers)");
    }
    if (channels < 1 || channels > kMaxChannels)
        throw InputError(std::to_string(channels) + " channels: a file has 1 to " +
                         std::to_string(kMaxChannels));
}

struct Converter::State {
    int rate, channels, channel;
    bool float_path;
    soxr_t soxr = nullptr;
    bool finished = false;
    // Also runs when the Converter constructor throws, since s_ is complete by then, so a
    // resampler already created is freed.
    ~State() {
        if (soxr) soxr_delete(soxr);
    }

    // A piece of SIZE interleaved samples may be pushed: before the end, and
    // whole frames only.
    void accept(std::size_t size) const {
        // finish() sets this flag and then calls take_float_mono directly, so its own flush is not
        // stopped here.
        if (finished) throw std::logic_error("samples pushed after the end");
        // Five values for a stereo source are refused. Zero values pass.
        if (size % static_cast<std::size_t>(channels) != 0)
            throw std::invalid_argument("samples are not a whole number of frames");
    }

    // Float mono at the source rate to Q15 at 16 kHz.
    void take_float_mono(std::span<const float> in, std::vector<std::int16_t> &out) {
        std::span<const float> at16k = in;
        if (soxr) {
            std::vector<float> &resampled = scratch<float, kResampled>();
            resampled.clear();
            const double ratio = static_cast<double>(kStreamRate) / rate;
            std::size_t used_total = 0;
            do {
                const std::size_t room =
                    static_cast<std::size_t>(static_cast<double>(in.size() - used_total) * ratio) + 256;
                const std::size_t at = resampled.size();
                resampled.resize(at + room);
                std::size_t used = 0, made = 0;
                const soxr_error_t err =
                    soxr_process(soxr, in.empty() ? nullptr : in.data() + used_total, in.size() - used_total,
                                 &used, resampled.data() + at, room, &made);
                if (err)
                    throw InputError(std::string("cannot resample from ") + std::to_string(rate) +
                                     " Hz: " + err);
                resampled.resize(at + made);
                used_total += used;
                // Flushing (empty input) goes on until the resampler has nothing left.
                if (in.empty() ? made == 0 : used_total == in.size() && made < room) break;
            } while (true);
            at16k = resampled;
        }
        const std::size_t at = out.size();
        out.resize(at + at16k.size());
        float_to_q15(at16k, out.data() + at);
    }
};

// Settings are checked before a resampler is created. FLOAT_CODED says that the source samples are
// float, which keeps them on the float path even at the stream rate.
Converter::Converter(int rate, int channels, int channel, bool float_coded) : s_(std::make_unique<State>()) {
    check_rate_and_channels(rate, channels);
    // CHANNELS itself is valid because channels count from 1, and 0 asks for the mean.
    if (channel < 0 || channel > channels)
        throw InputError("has " + std::to_string(channels) + " channel(s), no channel " +
                         std::to_string(channel));
    s_->rate = rate;
    s_->channels = channels;
    // With a single channel, channel 1 and the mean are the same thing.
    s_->channel = channels > 1 ? channel : 0;
    // The resampler works on float, so a change of rate forces the float path. Integer sources
    // already at the stream rate stay in integers and are not rounded by a float.
    s_->float_path = float_coded || rate != kStreamRate;
    if (rate != kStreamRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // callers run their own workers
        soxr_error_t err = nullptr;
        // One channel is enough: the push methods choose or average the channels before the
        // resampler sees them.
        s_->soxr = soxr_create(rate, kStreamRate, 1, &err, &io, &quality, &runtime);
        if (!s_->soxr || err)
            throw InputError(std::string("cannot resample from ") + std::to_string(rate) +
                             " Hz: " + (err ? err : "?"));
    }
}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
Converter::~Converter() = default;

int Converter::rate() const { return s_->rate; }
int Converter::channels() const { return s_->channels; }
bool Converter::resamples() const { return s_->soxr != nullptr; }

void Converter::push_q31(std::span<const std::int32_t> frames, std::vector<std::int16_t> &out) {
    State &s = *s_;
    s.accept(frames.size());
    const auto ch = static_cast<std::size_t>(s.channels);
    const std::size_t n = frames.size() / ch;
    if (s.float_path) {
        std::vector<float> &widened = scratch<float, kWidened>();
        widened.resize(frames.size());
        std::transform(frames.begin(), frames.end(), widened.begin(),
                       [](std::int32_t v) { return static_cast<float>(v) * 0x1p-31f; });
        push_float(widened, out);
        return;
    }
    if (ch == 1) {
        append_q15(frames.first(n), out);
        return;
    }
    std::vector<std::int32_t> &q31 = scratch<std::int32_t, kQ31>();
    q31.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t *frame = frames.data() + i * ch;
        q31[i] = s.channel > 0 ? frame[s.channel - 1] : mean_q31(frame, s.channels);
    }
    append_q15(q31, out);
}

void Converter::push_s16(std::span<const std::int16_t> frames, std::vector<std::int16_t> &out) {
    State &s = *s_;
    s.accept(frames.size());
    if (!s.float_path && s.channels == 1) {
        out.insert(out.end(), frames.begin(), frames.end());
        return;
    }
    if (s.float_path) {
        // As libsndfile reads 16-bit samples as float: v / 32768, exact.
        std::vector<float> &widened = scratch<float, kWidened>();
        widened.resize(frames.size());
        std::transform(frames.begin(), frames.end(), widened.begin(),
                       [](std::int16_t v) { return static_cast<float>(v) * 0x1p-15f; });
        push_float(widened, out);
        return;
    }
    std::vector<std::int32_t> q31(frames.size());
    std::transform(frames.begin(), frames.end(), q31.begin(), [](std::int16_t v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 16);
    });
    push_q31(q31, out);
}

void Converter::push_float(std::span<const float> frames, std::vector<std::int16_t> &out) {
    State &s = *s_;
    s.accept(frames.size());
    const auto ch = static_cast<std::size_t>(s.channels);
    const std::size_t n = frames.size() / ch;
    if (n == 0) return;
    std::span<const float> mono = frames.first(n);
    if (ch > 1) {
        std::vector<float> &m = scratch<float, kMono>();
        m.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float *frame = frames.data() + i * ch;
            m[i] = s.channel > 0 ? frame[s.channel - 1] : mean_float(frame, s.channels);
        }
        mono = m;
    }
    s.take_float_mono(mono, out);
}

// Must follow the last push, or the samples still inside the resampler are lost. Further calls do
// nothing.
void Converter::finish(std::vector<std::int16_t> &out) {
    State &s = *s_;
    if (s.finished) return;
    // Set before the flush, so a flush that throws is not tried again.
    s.finished = true;
    // Without a resampler nothing is held back between pushes, so there is nothing to add.
    if (s.soxr) s.take_float_mono({}, out);
}

namespace {

// Converts a whole clip held in memory: PUSH feeds it in one piece, then finish() adds the
// resampler's tail.
std::vector<std::int16_t> convert_all(int rate, int channels, int channel, bool float_coded, auto push) {
    Converter c(rate, channels, channel, float_coded);
    std::vector<std::int16_t> out;
    push(c, out);
    c.finish(out);
    return out;
}

}  // namespace

std::vector<std::int16_t> convert_s16(std::span<const std::int16_t> frames, int rate, int channels,
                                      int channel) {
    return convert_all(rate, channels, channel, false,
                       [&](Converter &c, std::vector<std::int16_t> &out) { c.push_s16(frames, out); });
}

std::vector<std::int16_t> convert_float(std::span<const float> frames, int rate, int channels, int channel) {
    return convert_all(rate, channels, channel, true,
                       [&](Converter &c, std::vector<std::int16_t> &out) { c.push_float(frames, out); });
}

// The length after resampling, or -1 when it is not known: 441000 frames at 44.1 kHz give 160000
// samples. The product is taken in double, since a very large frame count would overflow 64-bit
// integers.
std::int64_t SourceInfo::announced_samples() const {
    if (announced_frames < 0 || rate <= 0) return -1;
    return static_cast<std::int64_t>(static_cast<double>(announced_frames) * kStreamRate / rate);
}

namespace {

// The files are opened with close_desc set, so sf_close closes the descriptor too.
struct SndCloser {
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndCloser>;

// libsndfile keeps the error of a failed open in one global, which every
// open writes, also one that succeeds: opens take this lock shared, and a
// call that reads the global (or a query without a handle) takes it alone.
// A fork (a DataLoader's worker, a process pool) while another thread holds
// it would leave the child's copy locked for ever: fork waits to hold it
// alone, the parent releases it, and the child, whose one thread has a new
// id that the lock would not take for its holder's, starts a fresh one.
std::shared_mutex &sndfile_global_mutex() {
    static std::shared_mutex m;
    static const bool registered = [] {
        ::pthread_atfork([] { m.lock(); }, [] { m.unlock(); },
                         [] {
                             std::destroy_at(&m);
                             std::construct_at(&m);
                         });
        return true;
    }();
    (void)registered;
    return m;
}

// The lossy codecs count as float, so their decoded samples are read as float even when no
// resampling is needed.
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
    // Kept per thread, and for the process under the lock shared: the lock
    // is taken alone once per format, not per input or per thread (which
    // on many workers would wait for every open in flight each time).
    using Names = std::vector<std::pair<int, std::string>>;
    thread_local Names mine;
    static Names known;  // guarded by sndfile_global_mutex()
    const auto find = [format](const Names &names) -> const std::string * {
        for (const auto &[f, name] : names)
            if (f == format) return &name;
        return nullptr;
    };
    if (const std::string *name = find(mine)) return *name;
    const auto keep = [&](const std::string &name) {
        if (mine.size() < 64) mine.emplace_back(format, name);
        return name;
    };
    {
        const std::shared_lock lock(sndfile_global_mutex());
        if (const std::string *name = find(known)) return keep(*name);
    }
    const std::lock_guard lock(sndfile_global_mutex());
    if (const std::string *name = find(known)) return keep(*name);
    SF_FORMAT_INFO major{};
    SF_FORMAT_INFO sub{};
    major.format = format & SF_FORMAT_TYPEMASK;
    sub.format = format & SF_FORMAT_SUBMASK;
    std::string name =
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 ? major.name : "audio";
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0) name += std::string(", ") + sub.name;
    if (known.size() < 64) known.emplace_back(format, name);
    return keep(name);
}

// Bytes per sample of the uncompressed codings, 0 for the others.
int sample_bytes(int format) {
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

// For these codings the header's frame count is neither reported as a length nor held against what
// was read.
bool frame_count_is_estimate(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

// The frame count the header announces, or -1 when it gives none: an MPEG
// estimate, or libsndfile's "unknown" (SF_COUNT_MAX, as for Ogg read from a
// pipe), which a cut-short check must not take for a claim.
std::int64_t header_frames(const SF_INFO &info) {
    if (frame_count_is_estimate(info.format) || info.frames < 0 ||
        info.frames >= std::numeric_limits<std::int64_t>::max() / 2)
        return -1;
    return info.frames;
}

std::string seconds_of(std::int64_t frames, int rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", static_cast<double>(frames) / rate);
    return buf;
}

std::string log_of(SNDFILE *f) {
    thread_local char log[1 << 14];
    const int n = sf_command(f, SFC_GET_LOG_INFO, log, static_cast<int>(sizeof log));
    return std::string(log, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof log))));
}

// What is missing from a file whose read gave READ frames, or "".
std::string describe_truncation(const HeaderShortfall &h, const SF_INFO &info, std::int64_t read,
                                const std::string &error) {
    const int frame_bytes = sample_bytes(info.format) * info.channels;
    // A placeholder length (a writer on a pipe) announces nothing: the input
    // is what was read to its end.
    std::int64_t announced = h.placeholder ? 0 : std::max<std::int64_t>(0, header_frames(info));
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
    if (!error.empty()) {
        if (what.empty()) what = "decoding stopped after " + seconds_of(read, info.samplerate);
        what += " (" + error + ")";
    }
    return what;
}

// The audio container whose signature begins BYTES, or null: piped into
// the raw reader, its header would be taken for samples.
const char *container_name(std::span<const unsigned char> bytes) {
    // A span too short to hold the tag does not match, so short input can be tested without
    // reading past its end.
    const auto tag = [&](std::size_t at, std::string_view t) {
        if (bytes.size() < at + t.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (bytes[at + i] != static_cast<unsigned char>(t[i])) return false;
        return true;
    };
    // Bytes 4 to 7 hold a size and are skipped. This test needs 12 bytes, which is why AudioReader
    // reads that many before it decides.
    if ((tag(0, "RIFF") || tag(0, "RIFX") || tag(0, "RF64")) && tag(8, "WAVE")) return "WAV";
    if (tag(0, "FORM") && (tag(8, "AIFF") || tag(8, "AIFC"))) return "AIFF";
    if (tag(0, "fLaC")) return "FLAC";
    if (tag(0, "OggS")) return "Ogg";
    return nullptr;
}

void refuse_container(std::span<const unsigned char> bytes) {
    if (const char *container = container_name(bytes))
        throw InputError(
            std::string("holds an audio file (") + container +
            "), not raw samples: - reads headerless 16-bit little-endian 16 kHz mono; give the file's "
            "name");
}

}  // namespace

// A regular WAV file seen through libsndfile's virtual I/O with its RIFF
// length read as 8, the mark of a file that was not closed properly.
struct UnclosedWav {
    int fd = -1;
    sf_count_t size = 0, at = 0;
    UnclosedWav() = default;
    UnclosedWav(const UnclosedWav &) = delete;
    UnclosedWav &operator=(UnclosedWav &&o) noexcept {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(o.fd, -1);
        size = o.size;
        at = o.at;
        return *this;
    }
    ~UnclosedWav() {
        if (fd >= 0) ::close(fd);
    }
    static UnclosedWav &of(void *p) { return *static_cast<UnclosedWav *>(p); }
    static sf_count_t length(void *p) { return of(p).size; }
    static sf_count_t seek(sf_count_t offset, int whence, void *p) {
        UnclosedWav &u = of(p);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? u.at : u.size;
        if (base + offset < 0) return -1;
        return u.at = base + offset;
    }
    static sf_count_t read(void *ptr, sf_count_t count, void *p) {
        UnclosedWav &u = of(p);
        ssize_t n;
        while ((n = ::pread(u.fd, ptr, static_cast<std::size_t>(count), u.at)) < 0 && errno == EINTR) {}
        if (n <= 0) return 0;
        // Bytes 4 to 7 hold the RIFF length.
        auto *b = static_cast<unsigned char *>(ptr);
        for (sf_count_t i = std::max<sf_count_t>(u.at, 4); i < std::min<sf_count_t>(u.at + n, 8); ++i)
            b[i - u.at] = i == 4 ? 8 : 0;
        u.at += n;
        return n;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *p) { return of(p).at; }
    static SF_VIRTUAL_IO io;
};
SF_VIRTUAL_IO UnclosedWav::io = {&UnclosedWav::length, &UnclosedWav::seek, &UnclosedWav::read,
                                 &UnclosedWav::write, &UnclosedWav::tell};

struct AudioReader::State {
    SourceInfo info;
    // A file through libsndfile, which owns the descriptor once it is
    // handed over (held here until then)...
    struct Fd {
        // -1 means that no descriptor is held, either not yet or because libsndfile has taken it.
        int fd = -1;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } fd;
    UnclosedWav unclosed;  // before FILE: destroyed after it
    SndFile file;
    SF_INFO sf{};
    HeaderShortfall shortfall;
    std::unique_ptr<Converter> converter;
    // ... or raw samples on standard input.
    bool raw = false;
    // Carries bytes from one read_raw call to the next, so it must not be cleared between them.
    std::vector<unsigned char> bytes;
    bool odd_byte = false;

    // Counted at the source's rate, before resampling, so it compares directly with the header's
    // frame count.
    std::int64_t frames = 0;
    bool ended = false;
    // header_shortfall is known once the file is open, truncation only when the input has ended.
    std::string truncation, header_shortfall;

    // Opens the file on FD with libsndfile and checks what its header says.
    void open_file(int channel);

    // Reads more raw bytes after those held (up to a chunk; what a slow pipe
    // has, once a block's worth is there).
    void fill_raw() {
        // Bytes carried over stay in front, so samples continue across calls.
        std::size_t have = bytes.size();
        bytes.resize(kChunkValues * 2);
        while (have < bytes.size()) {
            const ssize_t n = ::read(STDIN_FILENO, bytes.data() + have, bytes.size() - have);
            if (n == 0) break;
            if (n < 0) {
                // A signal that interrupts the read is not an error: try again.
                if (errno == EINTR) continue;
                throw InputError("read error: " + error_text(errno));
            }
            have += static_cast<std::size_t>(n);
            if (have >= 64) break;  // enough for a block; do not wait for more from a slow pipe
        }
        bytes.resize(have);
    }

    void read_raw(std::vector<std::int16_t> &out) {
        // BYTES holds what the previous call left: the first bytes, or one odd byte.
        fill_raw();
        // fill_raw stops below 64 bytes only at the end of the input, so fewer than 2 bytes means
        // there is no more to come. OUT stays empty, which read() takes as the end.
        if (bytes.size() < 2) {
            odd_byte = bytes.size() == 1;
            return;
        }
        // 65 bytes give 32 samples, and the last byte waits for the next call.
        const std::size_t whole = bytes.size() / 2;
        out.resize(whole);
        for (std::size_t i = 0; i < whole; ++i)
            out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        frames += static_cast<std::int64_t>(whole);
        if (bytes.size() % 2) {
            // The odd byte is the low half of a sample whose high half comes first in the next
            // read.
            bytes[0] = bytes.back();
            bytes.resize(1);
        } else {
            bytes.clear();
        }
    }

    void read_file(std::vector<std::int16_t> &out) {
        const auto ch = static_cast<std::size_t>(sf.channels);
        const auto chunk = static_cast<sf_count_t>(std::max<std::size_t>(1, kChunkValues / ch));
        sf_count_t got = 0;
        if (converter->resamples() || is_float_coded(sf.format)) {
            std::vector<float> &floats = scratch<float, kReadFloats>();
            floats.resize(static_cast<std::size_t>(chunk) * ch);
            got = sf_readf_float(file.get(), floats.data(), chunk);
            if (got > 0)
                converter->push_float(std::span(floats).first(static_cast<std::size_t>(got) * ch), out);
        } else {
            // Integer samples arrive left-justified in 32 bits: 16-bit sources stay exact.
            std::vector<std::int32_t> &ints = scratch<std::int32_t, kReadInts>();
            ints.resize(static_cast<std::size_t>(chunk) * ch);
            got = sf_readf_int(file.get(), ints.data(), chunk);
            if (got > 0) converter->push_q31(std::span(ints).first(static_cast<std::size_t>(got) * ch), out);
        }
        if (got > 0) frames += got;
        if (got <= 0) {
            // The end, or a decoder error, which ends the input too.
            const std::string error = sf_error(file.get()) != SF_ERR_NO_ERROR ? sf_strerror(file.get()) : "";
            converter->finish(out);
            ended = true;
            truncation = describe_truncation(shortfall, sf, frames, error);
            if (frames == 0)
                throw InputError(error.empty() ? "contains no audio samples" : "read error: " + error);
        }
    }
};

AudioReader::AudioReader(const std::string &path, int channel) : s_(std::make_unique<State>()) {
    State &s = *s_;
    if (path == "-") {
        // Raw input is mono, so channel 1 is accepted as another way to say the whole input.
        if (channel > 1) throw InputError("raw input has 1 channel, no channel " + std::to_string(channel));
        s.raw = true;
        s.info.format = "raw 16-bit little-endian PCM";
        s.info.rate = kStreamRate;
        // The first bytes decide whether this is an audio file piped in.
        std::size_t have = 0;
        s.bytes.resize(12);
        // A pipe may hand over fewer bytes than asked for, so the loop goes on until there are 12
        // or the input ends.
        while (have < 12) {
            const ssize_t n = ::read(STDIN_FILENO, s.bytes.data() + have, 12 - have);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw InputError("read error: " + error_text(errno));
            }
            have += static_cast<std::size_t>(n);
        }
        s.bytes.resize(have);
        if (have == 0) throw InputError("empty input");
        // The bytes examined stay in s.bytes and become the start of the first block.
        refuse_container(s.bytes);
        return;
    }
    s.fd.fd = open_input(path);
    s.open_file(channel);
}

// The reader owns FD from here on and closes it, also when opening fails.
AudioReader::AudioReader(int fd, int channel) : s_(std::make_unique<State>()) {
    s_->fd.fd = fd;
    s_->open_file(channel);
}

void AudioReader::State::open_file(int channel) {
    State &s = *this;
    bool regular = false;
    // Called with the lock held: why the open failed.
    const auto refuse = [] {
        if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
            throw InputError("not an audio file (format not recognised)");
        throw InputError(std::string("cannot decode: ") + sf_strerror(nullptr));
    };
    // libsndfile's opens are safe from several threads, each on its own
    // handle; only the reason of a failure lives in one global. So a
    // regular file is opened with the lock shared, and only a failed open
    // is run again with it alone, from the start of the file, to read the
    // reason. AGAIN(): the open once more.
    const auto open_with = [&](auto open, auto again) {
        SNDFILE *f = nullptr;
        {
            const std::shared_lock shared(sndfile_global_mutex());
            f = open();
        }
        if (!f) {
            const std::lock_guard lock(sndfile_global_mutex());
            f = again();
            if (!f) refuse();
        }
        s.file.reset(f);
    };
    {
        // libsndfile takes the descriptor: it closes it at sf_close, and
        // also when the open fails, whatever close_desc says. A regular
        // file keeps a copy, in case its header must be read again.
        const int fd = s.fd.fd;
        s.fd.fd = -1;
        struct stat st {};
        regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const off_t start = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
        if (regular) {
            s.unclosed.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            s.unclosed.size = st.st_size;
        }
        if (regular && start >= 0 && s.unclosed.fd >= 0) {
            open_with([&] { return sf_open_fd(fd, SFM_READ, &s.sf, SF_TRUE); },
                      [&]() -> SNDFILE * {
                          const int copy = ::fcntl(s.unclosed.fd, F_DUPFD_CLOEXEC, 0);
                          if (copy < 0 || ::lseek(copy, start, SEEK_SET) != start) {
                              if (copy >= 0) ::close(copy);
                              throw InputError("cannot decode: " + error_text(errno));
                          }
                          s.sf = SF_INFO{};
                          return sf_open_fd(copy, SFM_READ, &s.sf, SF_TRUE);
                      });
        } else {
            // A pipe is read once: its open runs under the lock from the start.
            const std::lock_guard lock(sndfile_global_mutex());
            s.file.reset(sf_open_fd(fd, SFM_READ, &s.sf, SF_TRUE));
            if (!s.file) refuse();
        }
    }
    s.shortfall = tamo::tool::header_shortfall(log_of(s.file.get()));
    // A WAV file whose writer never went back to fill in its lengths (its
    // data chunk says 0 bytes): read again with the RIFF length libsndfile
    // takes for such a file (8), so that the samples are read to the end.
    if (s.sf.frames == 0 && s.shortfall.placeholder && s.unclosed.fd >= 0 &&
        (s.sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        s.file.reset();
        const auto open_virtual = [&] {
            s.sf = SF_INFO{};
            s.unclosed.at = 0;
            return sf_open_virtual(&UnclosedWav::io, SFM_READ, &s.sf, &s.unclosed);
        };
        open_with(open_virtual, open_virtual);
        s.shortfall = tamo::tool::header_shortfall(log_of(s.file.get()));
    } else {
        s.unclosed = UnclosedWav{};
    }
    // libsndfile's block decoders go on past the end of a stream whose
    // length is a placeholder (silence up to the length announced).
    const int sub = s.sf.format & SF_FORMAT_SUBMASK;
    if (s.shortfall.placeholder && !regular &&
        (sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM || sub == SF_FORMAT_GSM610))
        throw InputError(
            "ADPCM or GSM coding on a pipe with no length in its header cannot be read to its exact "
            "end: give a file, or PCM on the pipe (sox ... -e signed-integer -t wav -)");
    if (s.sf.channels < 1 || s.sf.samplerate < 1)
        throw InputError("invalid header (no channels or no sample rate)");
    check_rate_and_channels(s.sf.samplerate, s.sf.channels);
    if (channel > s.sf.channels)
        throw InputError("has " + std::to_string(s.sf.channels) + " channel(s), no channel " +
                         std::to_string(channel));
    s.converter =
        std::make_unique<Converter>(s.sf.samplerate, s.sf.channels, channel, is_float_coded(s.sf.format));
    s.info.rate = s.sf.samplerate;
    s.info.channels = s.sf.channels;
    s.info.channel = s.sf.channels > 1 ? channel : 0;
    s.info.resampled = s.converter->resamples();
    s.info.format = format_name(s.sf.format);
    if (!s.shortfall.placeholder) s.info.announced_frames = header_frames(s.sf);
    if (s.shortfall.missing_bytes > 0)
        s.header_shortfall = "the header announces " + std::to_string(s.shortfall.missing_bytes) +
                             " bytes more than the file holds";
}

AudioReader::~AudioReader() = default;

const SourceInfo &AudioReader::info() const { return s_->info; }
const std::string &AudioReader::truncation() const { return s_->truncation; }
const std::string &AudioReader::header_shortfall() const { return s_->header_shortfall; }
std::int64_t AudioReader::frames_read() const { return s_->frames; }

bool AudioReader::seekable() const {
    const State &s = *s_;
    return !s.raw && s.file && s.unclosed.fd < 0 && s.sf.seekable && !s.converter->resamples() &&
           !is_float_coded(s.sf.format);
}

void AudioReader::seek(std::int64_t frame) {
    State &s = *s_;
    if (!seekable() || sf_seek(s.file.get(), frame, SEEK_SET) != frame)
        throw InputError("cannot seek to frame " + std::to_string(frame));
    s.frames = frame;
    s.ended = false;
}

// Replaces OUT with the next block. An empty OUT means the end, and later calls keep returning it.
void AudioReader::read(std::vector<std::int16_t> &out) {
    State &s = *s_;
    out.clear();
    // The resampler can take in a whole chunk and give nothing yet, so reading goes on until there
    // is output; otherwise a caller would take the empty block for the end.
    while (out.empty() && !s.ended) {
        if (s.raw) {
            s.read_raw(out);
            if (out.empty()) {
                s.ended = true;
                if (s.odd_byte)
                    s.truncation =
                        "the input ends in half a sample (an odd number of bytes): the last byte is ignored";
                // The constructor has seen at least one byte, so no frames at this point means the
                // input was a single byte.
                if (s.frames == 0)
                    throw InputError("odd number of bytes (raw input is 16-bit little-endian samples)");
            }
        } else {
            s.read_file(out);
        }
    }
}

std::int64_t announced_samples(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    SF_INFO sf{};
    SNDFILE *f = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    {
        const std::shared_lock lock(sndfile_global_mutex());  // reads no error
        f = sf_open_fd(fd, SFM_READ, &sf, SF_TRUE);  // closed by libsndfile, also when the open fails
    }
    std::int64_t samples = -1;
    if (f) {
        const std::int64_t frames = header_frames(sf);
        if (sf.samplerate >= kMinRate && sf.samplerate <= kMaxRate && frames >= 0 && frames < (std::int64_t{1} << 40))
            samples = static_cast<std::int64_t>(static_cast<double>(frames) * kStreamRate / sf.samplerate);
        sf_close(f);
    }
    return samples;
}

Audio read_audio(const std::string &path, int channel) {
    AudioReader r(path, channel);
    Audio a;
    std::vector<std::int16_t> block;
    // The truncation text is complete only after the empty block that ends this loop, so it is
    // copied afterwards.
    for (r.read(block); !block.empty(); r.read(block))
        a.samples.insert(a.samples.end(), block.begin(), block.end());
    a.info = r.info();
    a.truncated = r.truncation();
    return a;
}

// The same decoding as read_raw, for bytes already in memory. An odd last byte is dropped without
// notice: 7 bytes give 3 samples, and 1 byte gives none.
std::vector<std::int16_t> decode_raw_s16le(std::span<const unsigned char> bytes) {
    if (bytes.empty()) throw InputError("empty input");
    refuse_container(bytes);
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

HeaderShortfall header_shortfall(const std::string &log) {
    constexpr std::int64_t kPlaceholder = 0x7FFFF000;
    HeaderShortfall out;
    const bool ds64 = log.find("ds64") != std::string::npos;  // RF64: the real sizes are there
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        at = end + 1;
        // Chunk lines only: "data : 32000 (should be 21318)", a four-character
        // chunk id at the start of the line or one blank in (AIFF's chunks
        // inside FORM). Lines indented further are fields of a chunk
        // ("  Bytes/sec : 8111 (should be 8110)"): a byte rate that disagrees
        // with the format says nothing of what the file holds.
        const std::size_t colon = line.find(" : ");
        const std::size_t lead = !line.empty() && line[0] == ' ' ? 1 : 0;
        if (colon == std::string_view::npos || colon <= lead || line[lead] == ' ') continue;
        std::string_view name = line.substr(lead, colon - lead);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name.size() < 3 || name.size() > 4) continue;
        const bool samples = name == "data" || name == "SSND";
        long long claimed = 0, actual = 0;
        char tail = 0;
        const std::string rest(line.substr(colon + 3));
        const int fields = std::sscanf(rest.c_str(), "%lld (should be %lld%c", &claimed, &actual, &tail);
        if (fields < 1) continue;
        if (samples && (claimed >= kPlaceholder || claimed == 0) && !ds64) out.placeholder = true;
        if (fields != 3 || tail != ')') continue;
        if (claimed >= kPlaceholder || claimed <= actual || actual < 0) continue;
        // The sample chunk's own claim wins over the container's around it.
        if (samples > out.in_sample_chunk ||
            (samples == out.in_sample_chunk && claimed - actual > out.missing_bytes)) {
            out.missing_bytes = claimed - actual;
            out.in_sample_chunk = samples;
        }
    }
    return out;
}

bool patch_unclosed_wav(std::span<unsigned char> b) {
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
               std::uint32_t{b[at + 3]} << 24;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = u32(at + 4);
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (size != 0) return false;
            b[4] = 8;
            b[5] = b[6] = b[7] = 0;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// Full scale is 1.0, and values outside the range saturate: 0.5 gives 1073741824, and 1.0 would
// give 2147483648, so it becomes 2147483647.
std::int32_t float_to_q31(double x) {
    // NaN would pass both limit tests below and reach a cast that is undefined for it.
    if (std::isnan(x)) return 0;
    const double v = std::nearbyint(x * 2147483648.0);
    // The limits are tested before the cast, since converting an out-of-range double to an integer
    // is undefined.
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

void float_to_q15(std::span<const float> in, std::int16_t *out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // cvtps2dq rounds in the current rounding mode, as nearbyint does; it
    // gives INT32_MIN for NaN and anything out of range, fixed up after.
    // x * 2^31 is exact in float, and a float of 2^31 or more is the only
    // value that saturates upwards.
    const __m128 scale = _mm_set1_ps(0x1p31f), top = _mm_set1_ps(0x1p31f);
    const __m128i max = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
    for (; i + 8 <= in.size(); i += 8) {
        __m128i q[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 v = _mm_mul_ps(_mm_loadu_ps(in.data() + i + 4 * h), scale);
            __m128i r = _mm_cvtps_epi32(v);
            const __m128i high = _mm_castps_si128(_mm_cmpge_ps(v, top));
            r = _mm_or_si128(_mm_andnot_si128(high, r), _mm_and_si128(high, max));
            r = _mm_and_si128(r, _mm_castps_si128(_mm_cmpord_ps(v, v)));  // NaN: 0
            q[h] = _mm_srai_epi32(r, 16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(q[0], q[1]));
    }
#endif
    for (; i < in.size(); ++i) out[i] = static_cast<std::int16_t>(float_to_q31(in[i]) >> 16);
}

// Built on the first call and then shared: sorted, without duplicates, and made of the names below
// and those the installed libsndfile reports.
const std::vector<std::string> &audio_extensions() {
    static const std::vector<std::string> list = [] {
        const std::lock_guard lock(sndfile_global_mutex());
        std::vector<std::string> ext = {"wave", "aif", "ogg", "oga", "opus"};
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO info{};
            // The query takes the index in this field and replaces it with the format's code.
            info.format = i;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
                ext.emplace_back(info.extension);
        }
        // unique removes only neighbouring duplicates, so the list must be sorted first.
        std::sort(ext.begin(), ext.end());
        ext.erase(std::unique(ext.begin(), ext.end()), ext.end());
        return ext;
    }();
    return list;
}

}  // namespace tamo::tool
