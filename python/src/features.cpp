// SPDX-License-Identifier: Apache-2.0
// Features: the library's feature stream over NumPy arrays (tamo.mfcc,
// tamo.FeatureStream) and the frame stages one by one (tamo.frame_stages,
// tamo.stages).
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "arrays.hpp"
#include "audio_input.hpp"
#include "feature_report.hpp"
#include "features/features.hpp"
#include "names.hpp"
#include "nogil.hpp"
#include "tamo/features.h"
#include "tamo/fft.h"
#include "tamo/fixedpoint.h"

namespace tamo_py {
namespace {

// Turns audio samples into rows of cepstral features for Python, and exposes the fixed-point steps
// behind one frame as separate calls. Samples arrive as a caller's array, as pushed pieces or from
// a file reader, are brought to 16 kHz mono, and go through Stream, which cuts them into blocks
// and counts blocks and rows. Whole signals gather their rows in a Collector, while pushed pieces
// and files use vectors_to_array. Arguments are checked and Python objects built with the GIL
// held, and the long computations run between those steps without it. A stream has to be flushed
// after its last samples, or an incomplete block yields nothing.
constexpr int kBlock = 160;
// At 16 kHz a block is 10 ms and a frame 30 ms, so neighbouring frames share 480 - 160 = 320
// samples.
constexpr int kFrame = 480;
constexpr int kFft = 512;
// The power spectrum has one bin fewer than the 257 that the 512-point real FFT gives.
constexpr int kBins = 256;
constexpr int kBands = 22;

// One feature stream: configuration, context and an 8-byte aligned work
// block, plus the samples of a block not yet complete. It counts what the
// rows' times need: blocks fed, the block that opened the onset gate and
// the vectors returned; and, while the gate is closed, the highest level
// seen.
class Stream {
public:
    // The configuration must be filled before the size query, and block_ sized before reset(),
    // which hands its storage to the library. A failure in either call throws, so no half-built
    // stream exists.
    Stream(bool deltas, std::int32_t threshold) {
        config_.frameShift = kBlock;
        config_.frameLength = kFrame;
        config_.featureDimension = deltas ? 39 : 13;
        config_.window = aHammingTableL16Q13;
        config_.deltaDeltaEnabled = deltas ? 1 : 0;
        config_.energyThreshold = threshold;
        std::uint32_t bytes = 0;
        if (FeatureExtraction_getTotalBufferSize(&config_, &bytes) != FEATURE_OK)
            throw std::logic_error("feature buffer size query failed");
        // Rounds the byte count up to whole 64-bit words: 1001 bytes become 126 words, or 1008
        // bytes. The word type is what gives the block its 8-byte alignment.
        block_.resize((bytes + 7) / 8);
        reset();
    }

    // A fresh stream on a zeroed work block, as tamo-features starts each input.
    void reset() {
        std::fill(block_.begin(), block_.end(), 0);
        if (FeatureExtraction_init(&context_, &config_, block_.data()) != FEATURE_OK)
            throw std::logic_error("feature stream init failed");
        // The counters restart together with the context, because onset_ and rows_ are read
        // relative to blocks_.
        pending_ = 0;
        blocks_ = 0;
        onset_ = -1;
        rows_ = 0;
        highest_closed_level_ = -1;
        // A report that was switched on stays on, but starts again from a fresh one.
        if (report_) report_.emplace();
    }

    // Counts what the arithmetic does from here on (FeatureReport).
    void enable_report() { report_.emplace(); }
    // Null unless enable_report() was called. The pointer leads into this stream, so copy the
    // report before the stream goes away.
    const FeatureReport *report() const { return report_ ? &*report_ : nullptr; }

    int dim() const { return config_.featureDimension; }

    struct Counts {
        bool deltas;
        std::int64_t onset_block;  // the block that opened the gate, -1 while closed
        std::int64_t blocks;       // fed since the start
        std::int64_t rows;         // vectors returned
        std::int32_t highest_closed_level;  // of the blocks the gate held back, -1 if none
        int pending;               // samples waiting for their block
    };
    // A copy by value, so it can be read after the stream has moved on or a lock has been
    // released.
    Counts counts() const {
        return {config_.deltaDeltaEnabled != 0, onset_, blocks_, rows_, highest_closed_level_, pending_};
    }

    // Appends n samples; whole blocks run through the stream, and each
    // vector returned is appended to out (Q8).
    void push(const std::int16_t *x, std::size_t n, std::vector<std::int16_t> &out) {
        // First completes the block left over from the last call. With 100 samples pending and 400
        // new ones, 60 fill that block, two whole blocks follow, and the last 20 are kept for the
        // next call.
        if (pending_ > 0) {
            const std::size_t take = std::min<std::size_t>(n, kBlock - pending_);
            std::copy_n(x, take, partial_ + pending_);
            pending_ += static_cast<int>(take);
            x += take;
            n -= take;
            // Still short of a block: returning here keeps the copy at the end of push from
            // overwriting the samples already in partial_.
            if (pending_ < kBlock) return;
            run_block(partial_, out);
            pending_ = 0;
        }
        // Block by block while the gate is closed, so that the block that
        // opens it is known; then whole blocks in one call, the vectors
        // written straight into out.
        for (; n >= kBlock && context_.awaitingOnset != 0; x += kBlock, n -= kBlock) run_block(x, out);
        while (n >= kBlock) {
            // At most 2^20 blocks go into one call, which keeps the count within 32 bits and
            // limits the room added to out at a time; longer input goes round the loop again.
            const std::size_t blocks = std::min<std::size_t>(n / kBlock, std::size_t{1} << 20);
            // An index is kept rather than a pointer, since the resize may move the storage of
            // out.
            const std::size_t at = out.size();
            // Makes room for one vector per block, the upper bound; the resize after the call cuts
            // it back to the number written.
            out.resize(at + blocks * static_cast<std::size_t>(config_.featureDimension));
            std::uint32_t count = 0;
            const std::uint32_t rc =
                report_ ? FeatureExtraction_extract_feature_blocks_report(
                              &context_, x, static_cast<std::uint32_t>(blocks), out.data() + at, &count, &*report_)
                        : FeatureExtraction_extract_feature_blocks(&context_, x, static_cast<std::uint32_t>(blocks),
                                                                   out.data() + at, &count);
            // Trimmed before the return code is looked at, so unwritten values do not remain in
            // out even when the call fails.
            out.resize(at + count * static_cast<std::size_t>(config_.featureDimension));
            if (rc != FEATURE_OK)
                throw std::logic_error("feature stream failed with code " + std::to_string(rc));
            // onset_ is left alone here: the loop is entered with the gate open, and run_block is
            // what records the opening block.
            blocks_ += static_cast<std::int64_t>(blocks);
            rows_ += count;
            x += blocks * kBlock;
            n -= blocks * kBlock;
        }
        // Fewer than 160 samples remain at this point, possibly none, and they become the start of
        // the next block.
        std::copy_n(x, n, partial_);
        pending_ = static_cast<int>(n);
    }

    // Completes a partial last block with zeros, as tamo-features does.
    void flush(std::vector<std::int16_t> &out) {
        // Input that ended on a block boundary gets no extra block of zeros.
        if (pending_ == 0) return;
        // With 20 samples pending, 140 zeros follow them. Whatever an earlier block left in the
        // rest of partial_ would otherwise be read as signal.
        std::fill(partial_ + pending_, partial_ + kBlock, 0);
        run_block(partial_, out);
        pending_ = 0;
    }

    // Between calls that succeed this stays within 0 to 159.
    int pending() const { return pending_; }

private:
    // Runs exactly one block of 160 samples, with or without a report, and updates the counters.
    // Having no vector to return is a normal result here; other codes besides FEATURE_OK throw.
    void run_block(const std::int16_t *x, std::vector<std::int16_t> &out) {
        // The level is taken before the block goes in, while the flag still tells the state the
        // block met. The block that opens the gate is therefore measured too.
        if (context_.awaitingOnset != 0)
            highest_closed_level_ = std::max(highest_closed_level_,
                                             tamo::features::onset_level(x, kBlock, config_.window));
        std::int16_t *vector = nullptr;
        // Room for the longer of the two vector sizes, 39 with deltas and 13 without.
        std::int16_t reported[39];
        std::uint32_t rc = FEATURE_OK;
        if (report_) {
            std::uint32_t count = 0;
            rc = FeatureExtraction_extract_feature_blocks_report(&context_, x, 1, reported, &count, &*report_);
            // The block call reports a missing vector as a count of 0; turning that into
            // FEATURE_NO_VECTOR lets both paths share the handling below.
            if (rc == FEATURE_OK && count == 0) rc = FEATURE_NO_VECTOR;
            vector = reported;
        } else {
            // Here the library sets the pointer itself, so the values are copied into out below,
            // before another block runs.
            rc = FeatureExtraction_extract_feature(&context_, x, &vector);
        }
        // Must come before blocks_ is incremented, so that the index counts from 0: if the third
        // block opens the gate, onset_ becomes 2. The test for a negative value keeps the first
        // opening.
        if (onset_ < 0 && context_.awaitingOnset == 0) onset_ = blocks_;
        // A block counts as fed even when it returns no vector, so blocks_ and rows_ can differ.
        ++blocks_;
        if (rc == FEATURE_OK) {
            out.insert(out.end(), vector, vector + config_.featureDimension);
            ++rows_;
        } else if (rc != FEATURE_NO_VECTOR) {
            throw std::logic_error("feature stream failed with code " + std::to_string(rc));
        }
    }

    // Value-initialised, so fields the constructor does not set are zero.
    FeatureExtractionConfig config_{};
    FeatureExtractionContext context_{};
    // The library works inside this storage after init, so it must not be resized while the
    // context is in use.
    std::vector<std::uint64_t> block_;
    // The first pending_ entries hold signal; the rest is left over from earlier blocks.
    std::int16_t partial_[kBlock] = {};
    int pending_ = 0;
    std::int64_t blocks_ = 0, onset_ = -1, rows_ = 0;
    std::int32_t highest_closed_level_ = -1;
    // Its presence also selects the reporting variants of the library calls in push and run_block.
    std::optional<FeatureReport> report_;
};

// A report as the JSON tamo-features --report writes for a file, parsed.
py::object report_object(const FeatureReport &r) {
    // Goes through JSON text, so the dictionary has the same keys and values as the tool's own
    // output. Needs the GIL.
    return py::module_::import("json").attr("loads")(tamo::tool::feature_report_json(r).dump());
}

// What the rows' times and the gate warning need, beside the vectors.
py::dict stream_facts(const Stream::Counts &c) {
    py::dict d;
    d["deltas"] = c.deltas;
    // The internal -1 becomes None. Both arms are cast to py::object because the conditional needs
    // one common type.
    d["onset_block"] = c.onset_block < 0 ? py::object(py::none()) : py::object(py::int_(c.onset_block));
    d["blocks"] = c.blocks;
    d["rows"] = c.rows;
    d["highest_closed_level"] = c.highest_closed_level;
    d["pending"] = c.pending;
    return d;
}

// (rows, dim) float32 in natural units, or int16 Q8 when raw.
py::array vectors_to_array(const std::vector<std::int16_t> &q8, int dim, bool raw) {
    // q8 holds whole vectors, so the division leaves no remainder; no vectors give an array of
    // shape (0, dim).
    const auto rows = static_cast<py::ssize_t>(q8.size() / static_cast<std::size_t>(dim));
    if (raw) {
        auto a = new_array<std::int16_t>({rows, dim});
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!q8.empty()) std::memcpy(a.mutable_data(), q8.data(), q8.size() * sizeof(std::int16_t));
        return a;
    }
    auto a = new_array<float>({rows, dim});
    float *p = a.mutable_data();
    // Q8 has 8 fractional bits, so -384 becomes -1.5. An int16 fits the 24-bit significand of a
    // float, and dividing by a power of two loses nothing.
    for (std::size_t i = 0; i < q8.size(); ++i) p[i] = static_cast<float>(q8[i]) / 256.0f;  // exact
    return a;
}

std::int32_t threshold_arg(long long t) { return narrow<std::int32_t>(t, "threshold"); }

// The Python object: a Stream behind the audio conversion, guarded against
// use from two threads at once (the computation runs without the GIL).
class PyFeatureStream {
public:
    PyFeatureStream(bool deltas, long long threshold, bool raw, long long sample_rate, long long channels,
                    py::object scale)
        : stream_(deltas, threshold_arg(threshold)), converter_(sample_rate, channels), raw_(raw),
          scale_(std::move(scale)) {}

    // The mutex is taken only without the GIL, and the GIL is not taken
    // while it is held: a waiting thread never blocks the one computing.
    py::array push(py::handle samples) {
        // Reads Python objects, so it comes before the GIL is released. It is const and leaves the
        // converter's state alone, which is why it can run outside the mutex.
        const Samples piece = converter_.prepare(samples, scale_);
        std::vector<std::int16_t> out;
        {
            // Locals are destroyed in reverse order, so the mutex is released before the GIL is
            // taken back. Swapping this line with the next would make a thread wait for the GIL
            // while holding the mutex, and two threads could then block each other.
            tamo_py::NoGil nogil;
            const std::lock_guard lock(mutex_);
            // py::value_error is a plain C++ exception and becomes a Python error after unwinding,
            // when the GIL is held again. The test sits under the mutex because another thread may
            // be flushing.
            if (flushed_) throw py::value_error("push: the stream was flushed; reset() starts it again");
            Signal signal;
            converter_.push(piece, signal);
            stream_.push(signal.data(), signal.size(), out);
        }
        // The dimension and raw_ stay fixed after construction, so they need no lock, and out
        // belongs to this call.
        return vectors_to_array(out, stream_.dim(), raw_);
    }

    // Ends the signal and returns the rows still to come. A second call finds flushed_ set and
    // returns an array with no rows.
    py::array flush() {
        std::vector<std::int16_t> out;
        {
            tamo_py::NoGil nogil;
            const std::lock_guard lock(mutex_);
            if (!flushed_) {
                // Set before the work, so that after an exception the stream still counts as
                // flushed and push refuses more samples until reset().
                flushed_ = true;
                Signal tail;
                // The order matters: the converter first gives up the samples it still holds,
                // those go through the stream, and zeros are added last. Padding earlier would put
                // silence in the middle of the signal.
                converter_.finish(tail);
                stream_.push(tail.data(), tail.size(), out);
                stream_.flush(out);
            }
        }
        return vectors_to_array(out, stream_.dim(), raw_);
    }

    // Back to a fresh stream with the same settings: the gate closed, no
    // samples held, the resampler emptied.
    void reset() {
        tamo_py::NoGil nogil;
        const std::lock_guard lock(mutex_);
        // Stream and converter are reset under one lock, so another thread cannot push between the
        // two and mix old samples with a new stream.
        stream_.reset();
        converter_.reset();
        flushed_ = false;
    }

    py::dict facts() {
        // The values are copied under the mutex so that they belong to the same moment; the
        // dictionary is built afterwards, when the GIL is held again.
        Stream::Counts counts;
        bool flushed = false;
        {
            tamo_py::NoGil nogil;
            const std::lock_guard lock(mutex_);
            counts = stream_.counts();
            flushed = flushed_;
        }
        py::dict d = stream_facts(counts);
        d["flushed"] = flushed;
        return d;
    }
    int dim() const { return stream_.dim(); }

private:
    Stream stream_;
    PieceConverter converter_;
    bool raw_;
    // A Python object, so it is used with the GIL held and outside the mutex.
    py::object scale_;
    bool flushed_ = false;
    // Guards stream_, converter_ and flushed_ as one unit.
    std::mutex mutex_;
};

// Vectors collected in the result's own type (float32 natural units, or
// int16 Q8), a piece at a time, and handed to NumPy without a copy.
class Collector {
public:
    Collector(int dim, bool raw) : dim_(dim), raw_(raw) {}

    void reserve(std::size_t samples) {
        // One vector per block plus one for a flushed partial block: 16000 samples at dimension 13
        // reserve (100 + 1) * 13 = 1313 values. This is just capacity, so an estimate that is off
        // does not change the result.
        const std::size_t values = (samples / kBlock + 1) * static_cast<std::size_t>(dim_);
        if (raw_)
            q8_.reserve(values);
        else
            natural_.reserve(values);
    }
    // Takes the Q8 vectors in piece (and empties it).
    void take(std::vector<std::int16_t> &piece) {
        if (raw_)
            q8_.insert(q8_.end(), piece.begin(), piece.end());
        else
            std::transform(piece.begin(), piece.end(), std::back_inserter(natural_),
                           [](std::int16_t v) { return static_cast<float>(v) / 256.0f; });  // exact
        // Clearing keeps the capacity, so the caller's buffer can be filled again for the next
        // piece without a new allocation.
        piece.clear();
    }
    // Moves the values out, so call it once, when collecting is over. It creates Python objects
    // and needs the GIL.
    py::array release() { return raw_ ? adopt(std::move(q8_)) : adopt(std::move(natural_)); }

private:
    template <class T>
    py::array adopt(std::vector<T> &&values) {
        // The vector moves to the heap because the array will point at its elements and must be
        // able to outlive this Collector.
        auto *owned = new std::vector<T>(std::move(values));
        // Deletes the vector when the last reference to the capsule goes, and the array holds one
        // as its base. Without a base, pybind11 would copy the data.
        py::capsule owner(owned, [](void *p) { delete static_cast<std::vector<T> *>(p); });
        const auto rows = static_cast<py::ssize_t>(owned->size() / static_cast<std::size_t>(dim_));
        // Strides are in bytes: float rows of 13 values are 52 bytes apart and the values within
        // them 4.
        return py::array_t<T>({rows, py::ssize_t{dim_}},
                              {py::ssize_t{dim_} * py::ssize_t{sizeof(T)}, py::ssize_t{sizeof(T)}},
                              owned->data(), owner);
    }

    int dim_;
    bool raw_;
    std::vector<std::int16_t> q8_;
    std::vector<float> natural_;
};

// The vectors of one signal into result, without the GIL.
Stream::Counts features_of(const SignalSource &source, bool deltas, std::int32_t threshold,
                           Collector &result, FeatureReport *report = nullptr) {
    // A scratch buffer that take() empties after every piece, so the Q8 vectors of a long signal
    // do not pile up beside the result.
    std::vector<std::int16_t> piece_vectors;
    Stream stream(deltas, threshold);
    if (report) stream.enable_report();
    bool reserved = false;
    stream_signal(source, [&](std::span<const std::int16_t> piece, std::size_t expected) {
        // Reserves once, on the first piece, when the expected length becomes known.
        if (!reserved) result.reserve(expected);
        reserved = true;
        stream.push(piece.data(), piece.size(), piece_vectors);
        result.take(piece_vectors);
    });
    // The last block may be incomplete, and its vector appears only after this flush, so a second
    // take() is needed.
    stream.flush(piece_vectors);
    result.take(piece_vectors);
    // Copied out because the stream, which owns the report, ends with this function.
    if (report) *report = *stream.report();
    return stream.counts();
}

// (vectors, facts) of a signal; tamo.mfcc builds its result from them.
py::tuple mfcc(py::handle samples, long long sample_rate, bool deltas, long long threshold, bool raw,
               long long channel, py::handle scale, bool report) {
    const std::int32_t t = threshold_arg(threshold);
    // s keeps the array alive while source points into its data, so it must stay in scope until
    // the computation is done.
    const Samples s = samples_arg(samples, "samples", scale);
    const SignalSource source = signal_source(s, sample_rate, channel);
    Collector result(deltas ? 39 : 13, raw);
    Stream::Counts counts{};
    FeatureReport arithmetic{};
    {
        tamo_py::NoGil nogil;
        counts = features_of(source, deltas, t, result, report ? &arithmetic : nullptr);
    }
    // The GIL is held again from here on, as the dictionary and the released array require.
    py::dict facts = stream_facts(counts);
    if (report) facts["report"] = report_object(arithmetic);
    return py::make_tuple(result.release(), facts);
}

// The rows of a (batch, samples) array as separate mono signals, spread
// over `workers` threads without the GIL: [(vectors, facts), ...].
py::list mfcc_batch(py::handle samples, long long sample_rate, bool deltas, long long threshold, bool raw,
                    py::handle scale, long long workers) {
    const std::int32_t t = threshold_arg(threshold);
    const Samples s = samples_arg(samples, "batch", scale);
    if (s.array.ndim() != 2)
        throw py::value_error("batch: expected (batch, samples), got shape " + shape_text(s.array));
    const auto items = static_cast<std::size_t>(s.array.shape(0));
    const auto length = static_cast<std::size_t>(s.array.shape(1));
    Samples one;  // the checks of one row, for its rate and layout
    // An empty one-dimensional array stands for a row, so signal_source treats rows as mono rather
    // than taking the batch axis for frames or channels.
    one.array = py::array(py::dtype(s.is_float ? "float32" : "int16"), std::vector<py::ssize_t>{0});
    one.is_float = s.is_float;
    const SignalSource shape = signal_source(one, sample_rate, 0);
    if (workers < 1) throw py::value_error("workers = " + std::to_string(workers) + ": expected at least 1");
    // One result, count and error slot per row, all allocated before the threads start. Threads
    // write to different elements, so these vectors need no lock.
    std::vector<Collector> results(items, Collector(deltas ? 39 : 13, raw));
    std::vector<Stream::Counts> counts(items);
    std::vector<std::string> errors(items);
    {
        tamo_py::NoGil nogil;
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            // The atomic increment gives each row index to one thread. A thread that finishes
            // early takes the next row, which evens out the load.
            for (std::size_t i = next++; i < items; i = next++) {
                SignalSource source = shape;
                // The offset is in samples and relies on the rows being contiguous: with int16
                // rows of 16000 samples, row 2 starts at sample 32000, or byte 64000.
                source.data = s.at(i * length);
                source.count = length;
                // An exception that left a thread's function would end the process, so it is kept
                // as text and raised later with the GIL.
                try {
                    counts[i] = features_of(source, deltas, t, results[i]);
                } catch (const std::exception &e) {
                    errors[i] = e.what();
                }
            }
        };
        // No more threads than rows, and at least one: 8 workers for 3 rows give 3 threads, and an
        // empty batch gives 1, which finds nothing to do.
        const auto threads = static_cast<std::size_t>(std::min<long long>(workers, std::max<long long>(1, static_cast<long long>(items))));
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread does a share of the work itself.
        for (std::size_t k = 1; k < threads; ++k) pool.emplace_back(work);
        work();
        // Joined before the block ends, since the threads use next, the results and the sample
        // data by reference.
        for (auto &th : pool) th.join();
    }
    py::list out;
    for (std::size_t i = 0; i < items; ++i) {
        // Rows are looked at in order, so the failing row with the lowest index is the one named,
        // and one failure means no list is returned.
        if (!errors[i].empty()) throw py::value_error("batch[" + std::to_string(i) + "]: " + errors[i]);
        out.append(py::make_tuple(results[i].release(), stream_facts(counts[i])));
    }
    return out;
}

py::dict source_info(const tamo::tool::SourceInfo &i) {
    py::dict d;
    d["format"] = i.format;
    d["sample_rate"] = i.rate;
    d["channels"] = i.channels;
    d["channel"] = i.channel;
    d["resampled"] = i.resampled;
    return d;
}

// (samples or features, truncation, source info) of an audio file, read
// by the tool's reader; the Python side turns truncation into a warning.
py::tuple read_file(const std::string &path, long long channel, bool features, bool deltas,
                    long long threshold, bool raw, bool strict, bool report) {
    // The upper bound also keeps the later conversion of channel to int in range.
    if (channel < 0 || channel > tamo::tool::kMaxChannels)
        throw py::value_error("channel: expected 0 (mix down) or 1..");
    const std::int32_t t = threshold_arg(threshold);
    std::vector<std::int16_t> samples, vectors;
    std::string truncation, error;
    tamo::tool::SourceInfo info;
    std::size_t read = 0;
    Stream::Counts counts{};
    FeatureReport arithmetic{};
    {
        // Reading, conversion and features all run without the GIL; a failure leaves this block as
        // text, because building the Python exception needs the GIL.
        tamo_py::NoGil nogil;
        try {
            tamo::tool::AudioReader reader(path, static_cast<int>(channel));
            info = reader.info();
            // A shortfall already visible in the header is refused before any samples are read.
            // What shows up only while reading is checked after the loop.
            if (strict && !reader.header_shortfall().empty())
                throw tamo::tool::InputError("truncated: " + reader.header_shortfall());
            // Stays empty when samples were asked for; the loop then keeps the samples instead of
            // vectors.
            std::optional<Stream> stream;
            if (features) stream.emplace(deltas, t);
            if (stream && report) stream->enable_report();
            std::vector<std::int16_t> block;
            // An empty block marks the end of the input.
            for (reader.read(block); !block.empty(); reader.read(block)) {
                read += block.size();
                if (stream)
                    stream->push(block.data(), block.size(), vectors);
                else
                    samples.insert(samples.end(), block.begin(), block.end());
            }
            if (stream) {
                stream->flush(vectors);
                counts = stream->counts();
                if (report) arithmetic = *stream->report();
            }
            // Asked for after the loop, when the reader has seen the whole input. Without strict
            // it is returned as text and the rows are kept.
            truncation = reader.truncation();
            if (strict && !truncation.empty()) throw tamo::tool::InputError("truncated: " + truncation);
        } catch (const tamo::tool::InputError &e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        py::object cls = py::module_::import("tamo._errors").attr("AudioError");
        // The exception object is built by hand so that it carries the path as a second argument
        // beside the message.
        py::object err = cls(tamo::tool::escape_for_message(path) + ": " + error, path);
        PyErr_SetObject(cls.ptr(), err.ptr());
        // Takes over the error just set and passes it through C++ back to Python.
        throw py::error_already_set();
    }
    py::array out;
    if (features) {
        // The dimension must match the one Stream chose from the same flag, or the rows would be
        // cut in the wrong places.
        out = vectors_to_array(vectors, deltas ? 39 : 13, raw);
    } else {
        auto a = new_array<std::int16_t>({static_cast<py::ssize_t>(samples.size())});
        std::copy(samples.begin(), samples.end(), a.mutable_data());
        out = a;
    }
    py::dict d = source_info(info);
    // Counted in the loop in both modes, so it is also right when features were computed and the
    // samples dropped.
    d["samples"] = read;  // at 16 kHz
    if (features) d.attr("update")(stream_facts(counts));
    if (features && report) d["report"] = report_object(arithmetic);
    return py::make_tuple(out, truncation, d);
}

// ---------------------------------------------------------------- stages

py::array_t<std::int32_t> preprocess(py::handle x_obj, py::handle window_obj) {
    // Checks the lengths first, since the library routine gets bare pointers and a count. An x
    // longer than the window would make it read past the coefficients.
    auto x = as_array<std::int32_t>(x_obj, "x", 1);
    const auto n = x.shape(0);
    if (n > kFft) throw py::value_error("x: at most 512 samples, got " + std::to_string(n));
    py::array_t<std::int16_t, py::array::c_style> window;
    if (window_obj.is_none()) {
        if (n > kFrame)
            throw py::value_error(
                "x: the default window (480-point Hamming) covers at most 480 samples, got " +
                std::to_string(n));
        // With no base object given, pybind11 copies the table into a new array.
        window = py::array_t<std::int16_t, py::array::c_style>(kFrame, aHammingTableL16Q13);
    } else {
        window = as_array<std::int16_t>(window_obj, "window", 1);
        if (window.shape(0) < n)
            throw py::value_error("window: needs at least " + std::to_string(n) + " coefficients, got " +
                                  std::to_string(window.shape(0)));
    }
    auto out = new_array<std::int32_t>({n});
    std::int32_t *o = out.mutable_data();
    // The library routine works in place, so it gets a copy and the caller's array keeps its
    // values.
    std::copy_n(x.data(), n, o);
    {
        tamo_py::NoGil nogil;
        ostilLib_preprocess(o, static_cast<std::int32_t>(n), window.data());
    }
    return out;
}

py::array_t<std::int32_t> realft(py::handle x_obj) {
    auto x = as_array<std::int32_t>(x_obj, "x", 1);
    if (x.shape(0) != kFft)
        throw py::value_error("x: expected 512 samples, got " + std::to_string(x.shape(0)));
    // A row is one bin as (real, imaginary), which lets the array be passed as c64 values without
    // copying.
    auto out = new_array<std::int32_t>({kBins + 1, 2});
    {
        tamo_py::NoGil nogil;
        ostilLib_realft(x.data(), reinterpret_cast<c64 *>(out.mutable_data()));
    }
    return out;
}

py::array_t<std::int32_t> power_spectrum(py::handle s_obj) {
    auto s = as_complex<std::int32_t>(s_obj, "spectrum");
    // Bins beyond the first 256 are accepted, so the 257-bin result of realft can be passed on as
    // it is.
    if (s.shape(0) < kBins)
        throw py::value_error("spectrum: expected at least 256 bins, got " + std::to_string(s.shape(0)));
    auto out = new_array<std::int32_t>({kBins});
    ostilLib_get_power_spectrum(reinterpret_cast<const c64 *>(s.data()), out.mutable_data());
    return out;
}

// The length is a template argument, so the check and its message use the same number. name is the
// Python argument the error mentions.
template <int N>
py::array_t<std::int32_t, py::array::c_style> fixed_length(py::handle obj, const char *name) {
    auto a = as_array<std::int32_t>(obj, name, 1);
    if (a.shape(0) != N)
        throw py::value_error(std::string(name) + ": expected " + std::to_string(N) + " values, got " +
                              std::to_string(a.shape(0)));
    return a;
}

py::array_t<std::int32_t> filter_bank(py::handle p_obj) {
    auto p = fixed_length<kBins>(p_obj, "power");
    auto out = new_array<std::int32_t>({kBands});
    ostilLib_get_filter_bank(p.data(), out.mutable_data());
    return out;
}

py::array_t<std::int32_t> log_bands(py::handle b_obj) {
    auto b = fixed_length<kBands>(b_obj, "bands");
    auto out = new_array<std::int32_t>({kBands});
    // The logarithm is taken in place, so it runs on a copy of the bands.
    std::copy_n(b.data(), kBands, out.mutable_data());
    ostilLib_log_filter_bank(out.mutable_data());
    return out;
}

py::array_t<std::int16_t> dct(py::handle l_obj) {
    auto l = fixed_length<kBands>(l_obj, "log_bands");
    // Gives c1 to c12; c0 comes from its own function, c0().
    auto out = new_array<std::int16_t>({12});
    ostilLib_DCT(l.data(), out.mutable_data());
    return out;
}

py::array_t<std::int16_t> weight_cepstrum(py::handle c_obj) {
    auto c = as_array<std::int16_t>(c_obj, "cepstrum", 1);
    if (c.shape(0) != 12)
        throw py::value_error("cepstrum: expected 12 values, got " + std::to_string(c.shape(0)));
    auto out = new_array<std::int16_t>({12});
    // The weighting is done in place on this copy, leaving the caller's cepstrum as it was.
    std::copy_n(c.data(), 12, out.mutable_data());
    ostilLib_weight_cepstrum(out.mutable_data());
    return out;
}

int c0(py::handle l_obj) {
    auto l = fixed_length<kBands>(l_obj, "log_bands");
    return ostilLib_get_c0(l.data());
}

// Runs one frame through the whole chain and keeps the result of every step. Where a routine works
// in place, the input is copied into the next array first, so both the values before and after
// remain visible.
py::dict frame_stages(py::handle frame_obj) {
    auto frame = as_array<std::int16_t>(frame_obj, "frame", 1);
    if (frame.shape(0) != kFrame)
        throw py::value_error("frame: expected 480 samples (30 ms at 16 kHz), got " +
                              std::to_string(frame.shape(0)));
    // All arrays are created up front, because making Python objects needs the GIL and the
    // computation below runs without it.
    auto input = new_array<std::int32_t>({kFft});
    auto pre = new_array<std::int32_t>({kFft});
    auto spectrum = new_array<std::int32_t>({kBins + 1, 2});
    auto power = new_array<std::int32_t>({kBins});
    auto magnitudes = new_array<std::int32_t>({kBins});
    auto bands = new_array<std::int32_t>({kBands});
    auto logs = new_array<std::int32_t>({kBands});
    auto cepstra = new_array<std::int16_t>({13});
    {
        tamo_py::NoGil nogil;
        // The stream's frame: samples times 8 in 32 bits, zero-padded to 512.
        std::int32_t *in = input.mutable_data();
        std::fill_n(in, kFft, 0);
        // Widened before multiplying: 32767 * 8 = 262136 does not fit 16 bits.
        for (int i = 0; i < kFrame; ++i) in[i] = std::int32_t{frame.data()[i]} * 8;
        std::copy_n(in, kFft, pre.mutable_data());
        // Covers the 480 real samples; the 32 zeros after them are left as padding for the FFT.
        ostilLib_preprocess(pre.mutable_data(), kFrame, aHammingTableL16Q13);
        ostilLib_realft(pre.data(), reinterpret_cast<c64 *>(spectrum.mutable_data()));
        ostilLib_get_power_spectrum(reinterpret_cast<const c64 *>(spectrum.data()), power.mutable_data());
        // What the filter bank spreads over the bands: sqrt(power) at unit
        // scale, clamped to 32767.
        for (int k = 0; k < kBins; ++k)
            magnitudes.mutable_data()[k] =
                std::min(sqrt_compute(power.data()[k], 41, 36), std::int32_t{32767});
        // Takes the power, not the magnitudes array, which is filled just to be returned.
        ostilLib_get_filter_bank(power.data(), bands.mutable_data());
        std::copy_n(bands.data(), kBands, logs.mutable_data());
        ostilLib_log_filter_bank(logs.mutable_data());
        ostilLib_DCT(logs.data(), cepstra.mutable_data());
        ostilLib_weight_cepstrum(cepstra.mutable_data());
        // c0 goes last, giving the order c1 to c12, c0. It is computed from the log energies and
        // is written after the weighting, which handles the first 12 values.
        cepstra.mutable_data()[12] = ostilLib_get_c0(logs.data());
    }
    py::dict d;
    d["input"] = input;
    d["preprocessed"] = pre;
    d["spectrum"] = spectrum;
    d["power"] = power;
    d["magnitudes"] = magnitudes;
    d["bands"] = bands;
    d["log_bands"] = logs;
    d["cepstra"] = cepstra;
    return d;
}

}  // namespace

// The GIL is released inside the functions rather than by a call guard here, because they need
// Python objects before and after the computation.
void bind_features(py::module_ &m) {
    // tamo.mfcc, tamo.FeatureStream and tamo.features_from_file (tamo/features.py,
    // tamo/audio.py) wrap these and document them.
    m.def("_mfcc_batch", &mfcc_batch, py::arg("batch"), py::arg("sample_rate"), py::arg("deltas"),
          py::arg("threshold"), py::arg("raw"), py::arg("scale"), py::arg("workers"));
    m.def("_mfcc", &mfcc, py::arg("samples"), py::arg("sample_rate"), py::arg("deltas"), py::arg("threshold"),
          py::arg("raw"), py::arg("channel"), py::arg("scale"), py::arg("report"));
    py::class_<PyFeatureStream>(m, "_FeatureStream")
        .def(py::init<bool, long long, bool, long long, long long, py::object>(), py::arg("deltas"),
             py::arg("threshold"), py::arg("raw"), py::arg("sample_rate"), py::arg("channels"), py::arg("scale"))
        .def("push", &PyFeatureStream::push, py::arg("samples"))
        .def("flush", &PyFeatureStream::flush)
        .def("reset", &PyFeatureStream::reset)
        .def("facts", &PyFeatureStream::facts)
        .def_property_readonly("dim", &PyFeatureStream::dim);

    // tamo.frame_stages (tamo/features.py) adds each array's format.
    m.def("_frame_stages", &frame_stages, py::arg("frame"));

    // report has a default here, while the other arguments must be passed.
    m.def("_read_file", &read_file, py::arg("path"), py::arg("channel"), py::arg("features"),
          py::arg("deltas"), py::arg("threshold"), py::arg("raw"), py::arg("strict"), py::arg("report") = false);

    py::module_ s = m.def_submodule("stages", "Each frame stage alone, on NumPy arrays.");
    s.def(
        "preprocess", &preprocess, py::arg("x"), py::arg("window") = py::none(),
        "preprocess(x, window=None) -> int32 (n,): removes the mean, pre-emphasises by 0.97 and applies the "
        "Q13 window (default the 480-point Hamming window); x int32, n <= 512; saturates at 32 bits.");
    s.def("realft", &realft, py::arg("x"),
          "realft(x) -> int32 (257, 2): the front end's 512-point real FFT of 512 int32 samples, unscaled.");
    s.def("power_spectrum", &power_spectrum, py::arg("spectrum"),
          "power_spectrum(spectrum) -> int32 (256,): sat32((re >> 8)^2 + (im >> 8)^2) of bins 0..255 of an "
          "int32 (257, 2) spectrum.");
    s.def("filter_bank", &filter_bank, py::arg("power"),
          "filter_bank(power) -> int32 (22,): the mel band energies (Q12) from the clamped magnitudes "
          "sqrt(power) of bins 1..255; power int32 (256,).");
    s.def("log", &log_bands, py::arg("bands"),
          "log(bands) -> int32 (22,): ln(band / 128) in Q11, 0 for band <= 128.");
    s.def(
        "dct", &dct, py::arg("log_bands"),
        "dct(log_bands) -> int16 (12,): c1..c12 in Q8 from the 22 Q11 log energies, saturating at 16 bits.");
    s.def("weight_cepstrum", &weight_cepstrum, py::arg("cepstrum"),
          "weight_cepstrum(cepstrum) -> int16 (12,): the sinusoidal lifter, sat16(c * lifter >> 11).");
    s.def("c0", &c0, py::arg("log_bands"),
          "c0(log_bands) -> int: c0 in Q8, sqrt(2/22) times the sum of the 22 Q11 log energies.");
}

}  // namespace tamo_py
