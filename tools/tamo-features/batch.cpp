// SPDX-License-Identifier: Apache-2.0
#include "batch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "atomic_output.hpp"
#include "audio_stream.hpp"
#include "corpus.hpp"
#include "extractor.hpp"
#include "plan.hpp"
#include "plot.hpp"

namespace tamo_features {
namespace {

using Clock = std::chrono::steady_clock;
using tamo::tool::AtomicFile;
using tamo::tool::AudioReader;
using tamo::tool::FdWriter;
using tamo::tool::InputError;

// Runs a batch of audio inputs on several threads and keeps shared output and messages in input
// order. run_batch's workers claim job indices; process() pulls blocks from the reader through the
// worker's Extractor into a FeatureWriter, whose Sink is either the job's own atomic file or its
// turn-taking view of the shared stream. Ordered passes that stream from job to job, while
// outcomes are parked under one mutex until those before them are reported. Claiming jobs in
// ascending order matters, because a worker may block until earlier jobs are done.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Positions are counted from where the writer stood at construction, so a format that patches an
// earlier offset need not know what precedes it in the file.
class FdSink : public Sink {
public:
    explicit FdSink(FdWriter &w) : w_(w), base_(w.position()) {}
    void write(std::string_view bytes) override { w_.write(bytes); }
    std::uint64_t position() const override { return w_.position() - base_; }
    bool patchable() const override { return w_.patchable(); }
    void patch(std::uint64_t at, std::string_view bytes) override { w_.patch(base_ + at, bytes); }

private:
    FdWriter &w_;
    std::uint64_t base_;
};

// The shared stream in input order: job HEAD writes through, the others
// hold their bytes (up to a limit, then wait to become HEAD).
class Ordered {
public:
    Ordered(FdWriter &out, std::size_t jobs) : out_(out), pending_(jobs) {}
    FdWriter &out() { return out_; }
    std::size_t head() const { return head_.load(std::memory_order_acquire); }
    void wait_until_head(std::size_t i) {
        if (head() >= i) return;
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return head() >= i; });
    }
    // Job I is done; BYTES is what it still held. Places every finished
    // job's bytes that are next in line and moves HEAD past them. Called by
    // the job's worker. On a regular file, the run of entries gets its range
    // reserved under the lock and HEAD moves at once, so the next input
    // streams on after them while this worker writes them with pwrite (and
    // workers waiting for their turn do not wait for the write). On a pipe
    // this worker writes them in turn without the lock held: nobody else
    // writes the stream until HEAD moves, right after the last check for a
    // finished job.
    // Before job I starts: waits while the entries done ahead of their
    // turn hold more than BUDGET bytes (unless I is next in line).
    void wait_for_room(std::size_t i, std::size_t budget) {
        const auto room = [&] { return head() >= i || held_.load(std::memory_order_relaxed) <= budget; };
        if (room()) return;
        std::unique_lock lock(m_);
        cv_.wait(lock, room);
    }
    void done(std::size_t i, std::string bytes) {
        std::unique_lock lock(m_);
        std::size_t h = head();
        if (i != h) held_.fetch_add(bytes.size(), std::memory_order_relaxed);
        pending_[i] = {true, std::move(bytes)};
        if (i != h) return;
        if (out_.patchable()) {
            std::vector<std::pair<std::uint64_t, std::string>> placed;
            try {
                for (; h < pending_.size() && pending_[h].first; ++h) {
                    std::string b = std::move(pending_[h].second);
                    pending_[h].second = std::string();
                    if (h != i) held_.fetch_sub(b.size(), std::memory_order_relaxed);
                    if (!b.empty()) placed.emplace_back(out_.reserve(b.size()), std::move(b));
                }
            } catch (...) {
                release_all();
                throw;
            }
            head_.store(h, std::memory_order_release);
            cv_.notify_all();
            lock.unlock();
            try {
                for (const auto &[at, b] : placed) out_.write_at(at, b);
            } catch (...) {
                lock.lock();
                release_all();
                throw;
            }
            return;
        }
        try {
            while (h < pending_.size() && pending_[h].first) {
                const std::string out = std::move(pending_[h].second);
                pending_[h].second = std::string();
                if (h != i) held_.fetch_sub(out.size(), std::memory_order_relaxed);
                lock.unlock();
                out_.write(out);
                lock.lock();
                ++h;
                // The next job may hold bytes already; it writes them itself when it sees its turn.
                if (h < pending_.size() && !pending_[h].first) break;
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            release_all();
            throw;
        }
        head_.store(h, std::memory_order_release);
        cv_.notify_all();
    }

private:
    // The stream failed (lock held): nobody waits for a turn any more.
    void release_all() {
        head_.store(pending_.size(), std::memory_order_release);
        cv_.notify_all();
    }
    FdWriter &out_;
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<std::size_t> head_{0};
    // Bytes of the entries done ahead of their turn; changed with the lock
    // held, read without to let an input start at once when there is room.
    std::atomic<std::size_t> held_{0};
    std::vector<std::pair<bool, std::string>> pending_;
};

// Job I's view of the shared stream. Its bytes are contiguous in the
// stream: they go out only while it is HEAD, the held ones first. A header
// written earlier is patched where it is: in what is still held, or, once
// out, in the stream (a regular file), which only HEAD writes.
class OrderedSink : public Sink {
public:
    // HOLD_ALL: nothing goes out before the job is done (--strict: a failed
    // input leaves nothing in the stream).
    OrderedSink(Ordered &o, std::size_t i, std::size_t hold, bool hold_all)
        : o_(o), i_(i), hold_(hold), hold_all_(hold_all) {}
    void write(std::string_view bytes) override {
        written_ += bytes.size();
        if (!hold_all_ && o_.head() == i_) {
            flush_held();
            o_.out().write(bytes);
            sent_ += bytes.size();
            return;
        }
        held_.append(bytes);
        if (!hold_all_ && held_.size() > hold_) o_.wait_until_head(i_);
    }
    std::uint64_t position() const override { return written_; }
    bool patchable() const override { return !hold_all_ && o_.out().patchable(); }
    void patch(std::uint64_t at, std::string_view bytes) override {
        if (at >= sent_)
            held_.replace(at - sent_, bytes.size(), bytes);
        else
            o_.out().patch(base_ + at, bytes);
    }
    // What is still held, for Ordered::done.
    std::string release() { return std::move(held_); }

private:
    void flush_held() {
        if (sent_ == 0) base_ = o_.out().position();
        if (held_.empty()) return;
        o_.out().write(held_);
        sent_ += held_.size();
        held_ = std::string();
    }
    Ordered &o_;
    std::size_t i_;
    std::size_t hold_;
    bool hold_all_;
    std::uint64_t base_ = 0;     // stream position of the job's first byte, once one is out
    std::uint64_t written_ = 0;  // bytes written to this sink
    std::uint64_t sent_ = 0;     // of which gone out to the stream
    std::string held_;
};

struct Outcome {
    bool done = false;
    std::uint64_t stream_bytes = 0;
    std::string error;
    std::string warning;
    std::string note;  // the verbose line
    double seconds = 0;
    std::size_t vectors = 0;
    std::size_t padding = 0;
    std::unique_ptr<FeatureReport> arithmetic;  // allocated with --report only: outcomes stay small
};

// What the stream made of one input.
struct Figures {
    std::int64_t samples = 0;
    std::size_t vectors = 0;
    std::int64_t onset = -1;  // block that opened the onset gate
    std::size_t padding = 0;
    std::string truncation;  // of the reader of the input's end
};

Figures figures_of(const Extractor &ex) {
    return {ex.samples(), ex.vectors(), ex.onset_block(), ex.padding(), ""};
}

std::string describe(const tamo::tool::SourceInfo &a, const Figures &ex, int dim) {
    std::string s = fixed(static_cast<double>(ex.samples) / kSampleRate, 2) + " s, " + a.format + ", " +
                    std::to_string(a.rate) + " Hz";
    if (a.resampled) s += " resampled to 16000 Hz";
    if (a.channels > 1)
        s += a.channel ? ", channel " + std::to_string(a.channel) + " of " + std::to_string(a.channels)
                       : ", " + std::to_string(a.channels) + " channels mixed down";
    s += ": " + std::to_string(ex.vectors) + " vectors of " + std::to_string(dim);
    s += ex.onset < 0 ? ", onset gate never opened" : ", onset at " + format_centiseconds(ex.onset) + " s";
    if (ex.padding) s += ", last block padded with " + std::to_string(ex.padding) + " zero samples";
    return s;
}

// Samples read by all workers, for the progress bar.
struct Counters {
    std::atomic<std::int64_t> samples{0};
    std::atomic<std::size_t> files{0};
};

// What a command may still write after the audio it gave (trailing chunks).
constexpr std::size_t kCommandTrailBytes = std::size_t{1} << 20;

// The reader of JOB's audio: its file, or the output of its command.
struct Source {
    std::optional<CommandOutput> command;
    std::optional<AudioReader> reader;
    Source(const Job &job, int channel, const CommandLimits &limits) {
        if (!job.command) {
            reader.emplace(job.input, channel);
            return;
        }
        command.emplace(job.input, limits);
        command->wait_for_output();
        try {
            reader.emplace(command->path(), channel);
        } catch (const InputError &e) {
            // The command's own failure explains the reader's; SIGPIPE is
            // only the reader giving up.
            const std::string status = command->finish();
            if (!status.empty() && status != "was killed by signal 13")
                throw InputError("the command " + status + " (" + e.what() + ")");
            throw;
        }
    }
    // After the whole audio was read: a command that ended badly fails its
    // input all the same. What follows the audio may still come.
    void throw_if_failed() {
        if (!command) return;
        const std::string status = command->finish(kCommandTrailBytes);
        if (!status.empty()) throw InputError("the command " + status);
    }
};

// One long input on several workers. The input is cut at block
// boundaries into pieces that run in parallel, each on a stream started
// kWarmBlocks blocks before its piece with the onset gate open: a stream
// past its onset holds only the last three blocks' samples and the last
// seven frames' cepstra and difference sums, so once these blocks are in,
// the piece's vectors are the whole stream's. The gate's opening is found
// first by a pass of the gate alone (no pass at a threshold of 0 or less:
// the first block opens it), and no piece starts before the onset and its
// warm-up. Vectors are written in stream order, a round of pieces at a
// time (one per worker), so memory stays bounded.
constexpr std::int64_t kWarmBlocks = 16;

// Where pieces after the first start, in blocks; empty when the input is
// not cut (one worker, a short, non-seekable or announced-short input, the
// arithmetic report, the gate never opening).
std::vector<std::int64_t> piece_starts(const Job &job, const Settings &s, const AudioReader &reader) {
    const std::int64_t frames = reader.info().announced_frames, piece = s.piece_blocks;
    if (s.workers < 2 || s.report || job.command || piece < kWarmBlocks || !reader.seekable() ||
        !reader.header_shortfall().empty() || frames < 2 * piece * kBlock)
        return {};
    std::int64_t onset = 0;
    if (s.threshold > 0) {
        Extractor gate(s.delta_delta, s.threshold);
        gate.start();
        AudioReader r(job.input, s.channel);
        std::vector<std::int16_t> b;
        FeatureMatrix ignored;
        for (r.read(b); !b.empty() && gate.onset_block() < 0; r.read(b)) {
            // Block by block up to the onset, then not much further.
            for (std::size_t at = 0; at < b.size() && gate.onset_block() < 0; at += kBlock)
                gate.feed(std::span(b).subspan(at, std::min<std::size_t>(kBlock, b.size() - at)), ignored);
        }
        onset = gate.onset_block();
        if (onset < 0) return {};
    }
    const std::int64_t blocks = (frames + kBlock - 1) / kBlock;
    std::vector<std::int64_t> starts;
    for (std::int64_t b = piece; b < blocks; b += piece)
        if (b - kWarmBlocks >= onset) starts.push_back(b);
    return starts;
}

// Runs the input in pieces starting at STARTS; READER, EX and FIRST (its
// first samples) make the first piece. TAKE writes CHUNK.
template <typename Take>
Figures run_in_pieces(const Job &job, const Settings &s, const std::vector<std::int64_t> &starts,
                      AudioReader &reader, std::vector<std::int16_t> &first, Extractor &ex,
                      FeatureMatrix &chunk, Take take, Counters &counters) {
    struct Piece {
        FeatureMatrix rows;
        std::int64_t samples = 0;  // of the piece itself
        std::size_t padding = 0;
        std::string truncation;
        std::exception_ptr error;
    };
    const auto end_of = [&](std::size_t k) {  // first sample after piece K (0: the first piece)
        return k < starts.size() ? starts[k] * kBlock : std::numeric_limits<std::int64_t>::max();
    };
    // Feeds R's samples from AT (BUF holds those read) up to END to E,
    // calling KEEP(chunk) with each chunk returned.
    const auto feed = [](AudioReader &r, std::vector<std::int16_t> &buf, std::int64_t &at, std::int64_t end,
                         Extractor &e, FeatureMatrix &out, auto keep) {
        while (!buf.empty() && at < end) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), end - at));
            e.feed(std::span(buf).first(n), out);
            keep(out);
            at += static_cast<std::int64_t>(n);
            if (n < buf.size()) {
                buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
                return;
            }
            r.read(buf);
        }
    };
    const auto run_piece = [&](std::size_t k, Piece &p) {
        const std::int64_t begin = starts[k - 1] * kBlock, warm = begin - kWarmBlocks * kBlock;
        AudioReader r(job.input, s.channel);
        r.seek(warm);
        Extractor e(s.delta_delta, s.threshold);
        e.start_open();
        std::vector<std::int16_t> buf;
        FeatureMatrix out;
        r.read(buf);
        std::int64_t at = warm;
        feed(r, buf, at, begin, e, out, [](const FeatureMatrix &) {});
        p.rows.dim = e.dim();
        const auto keep = [&](const FeatureMatrix &m) {
            if (p.rows.q8.empty()) p.rows.first_block = m.first_block + warm / kBlock;
            p.rows.q8.insert(p.rows.q8.end(), m.q8.begin(), m.q8.end());
        };
        feed(r, buf, at, end_of(k), e, out, keep);
        if (k == starts.size()) {
            e.finish(out);
            keep(out);
            p.padding = e.padding();
            p.truncation = r.truncation();
        } else if (at < end_of(k)) {
            throw InputError("ended before its announced length");
        }
        p.samples = at - begin;
    };
    Figures f;
    f.onset = 0;
    std::int64_t at = 0;
    const unsigned helpers = s.workers;
    for (std::size_t round = 1; round <= starts.size(); round += helpers) {
        const std::size_t last = std::min(starts.size(), round + helpers - 1);
        std::vector<Piece> done(last - round + 1);
        {
            std::vector<std::jthread> pool;
            for (std::size_t k = round; k <= last; ++k)
                pool.emplace_back([&, k] {
                    try {
                        run_piece(k, done[k - round]);
                    } catch (...) {
                        done[k - round].error = std::current_exception();
                    }
                });
            if (round == 1) {
                const std::int64_t before = at;
                feed(reader, first, at, end_of(0), ex, chunk, [&](const FeatureMatrix &) { take(); });
                if (at < end_of(0)) throw InputError("ended before its announced length");
                counters.samples += at - before;
                f.vectors = ex.vectors();
                f.onset = ex.onset_block();
            }
        }
        for (Piece &p : done) {
            if (p.error) std::rethrow_exception(p.error);
            chunk = std::move(p.rows);
            take();
            f.vectors += chunk.rows();
            at += p.samples;
            counters.samples += p.samples;
            f.padding = p.padding;
            f.truncation = p.truncation;
        }
    }
    f.samples = at;
    return f;
}

void process(const Job &job, const Settings &s, Extractor &ex, Sink *shared, Counters &counters, Outcome &o) {
    Source source(job, s.channel, s.command_limits);
    AudioReader &reader = *source.reader;
    if (s.strict && !reader.header_shortfall().empty())
        throw InputError("truncated: " + reader.header_shortfall() + " (--strict: no output written)");
    std::vector<std::int16_t> block;
    reader.read(block);  // the first samples, or why there are none, before any output exists

    std::optional<AtomicFile> file;
    std::optional<FdSink> file_sink;
    Sink *sink = shared;
    if (job.output) {
        // Without a name until complete: many outputs of one folder change
        // it once each, not twice (create, rename) under its lock.
        file.emplace(*job.output, true);
        file_sink.emplace(file->writer());
        sink = &*file_sink;
    }
    std::optional<PlotAccumulator> plot;
    if (job.plot) plot.emplace(ex.dim());
    FeatureWriter writer(s.format, *sink, WriteOptions{s.raw, job.utterance}, ex.dim());
    FeatureMatrix chunk;
    const auto take = [&] {
        writer.rows(chunk);
        if (plot)
            for (std::size_t i = 0; i < chunk.rows(); ++i) plot->add(chunk.row(i), chunk.centiseconds(i));
    };
    ex.start();
    std::optional<Figures> pieces;
    if (const std::vector<std::int64_t> starts = piece_starts(job, s, reader); !starts.empty())
        pieces = run_in_pieces(job, s, starts, reader, block, ex, chunk, take, counters);
    while (!pieces && !block.empty()) {
        ex.feed(block, chunk);
        take();
        counters.samples += static_cast<std::int64_t>(block.size());
        reader.read(block);
    }
    if (!pieces) {
        ex.finish(chunk);
        take();
    }
    source.throw_if_failed();
    writer.finish();
    const Figures f = pieces ? *pieces : figures_of(ex);
    const std::string &truncation = pieces ? f.truncation : reader.truncation();
    if (!truncation.empty()) {
        if (s.strict) throw InputError("truncated: " + truncation + " (--strict: no output written)");
        o.warning = "warning: truncated: " + truncation + "; the features of what was read are written";
    }
    if (file) file->commit();
    if (plot) {
        std::ostringstream os;
        plot->write(os, plot_format(*job.plot));
        tamo::tool::write_file_atomically(
            *job.plot, {reinterpret_cast<const std::uint8_t *>(os.view().data()), os.view().size()});
    }
    o.seconds = static_cast<double>(f.samples) / kSampleRate;
    o.vectors = f.vectors;
    o.padding = f.padding;
    if (ex.report()) o.arithmetic = std::make_unique<FeatureReport>(*ex.report());
    o.note = describe(reader.info(), f, ex.dim());
}

// A bar by audio time, redrawn by its own thread a few times a second, so
// that it moves within a long input too. The total comes from the inputs'
// headers, read by another thread as the run goes (inputs whose header says
// nothing count as the mean of those read).
class Progress {
public:
    Progress(const std::vector<Job> &jobs, std::ostream &err, std::mutex &m, const Counters &c,
             Clock::time_point start)
        : jobs_(jobs), err_(err), m_(m), c_(c), start_(start) {
        scan_ = std::jthread([this](std::stop_token st) {
            for (const Job &j : jobs_) {
                if (st.stop_requested()) return;
                const std::int64_t n =
                    j.input == "-" || j.command ? -1 : tamo::tool::announced_samples(j.input);
                if (n >= 0) {
                    known_samples_ += n;
                    ++known_files_;
                }
                ++scanned_;
            }
        });
        draw_ = std::jthread([this](std::stop_token st) {
            while (!st.stop_requested()) {
                {
                    std::unique_lock lock(m_);
                    if (cv_.wait_for(lock, std::chrono::milliseconds(200),
                                     [&] { return st.stop_requested(); }))
                        break;
                    redraw_locked();
                }
            }
        });
    }
    ~Progress() { stop(); }
    void stop() {
        scan_.request_stop();
        draw_.request_stop();
        cv_.notify_all();
        if (draw_.joinable()) draw_.join();
        if (scan_.joinable()) scan_.join();
    }
    // With the batch's mutex held: clears the bar before a message.
    void clear_locked() {
        if (shown_) err_ << "\r\033[K";
        shown_ = false;
    }

private:
    void redraw_locked() {
        const double done = static_cast<double>(c_.samples.load()) / kSampleRate;
        const std::size_t files = jobs_.size(), known = known_files_.load(), scanned = scanned_.load();
        double total = static_cast<double>(known_samples_.load()) / kSampleRate;
        // Scales up to all files by the mean of the known ones: 2 of 4 files known with 100 s
        // together give 200 s.
        if (known > 0 && known < files) total *= static_cast<double>(files) / static_cast<double>(known);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        constexpr int kWidth = 30;
        // An estimated total can be too low, hence the cap at 1; without it the count of dots
        // below would go negative. With no known length the bar follows finished files instead.
        const double frac = total > 0
                                ? std::min(1.0, done / total)
                                : static_cast<double>(c_.files.load()) / std::max<std::size_t>(files, 1);
        const int filled = static_cast<int>(kWidth * frac);
        err_ << "\r\033[K[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << hours(done);
        // Shows at least what is already done, so the line never reads "5 min of 4 min".
        if (total > 0) err_ << " of " << (scanned < files ? "~" : "") << hours(std::max(total, done));
        err_ << " of audio, " << c_.files.load() << '/' << files << " files";
        if (elapsed > 0) err_ << ", " << fixed(done / elapsed, 0) << "x real time";
        err_.flush();
        shown_ = true;
    }
    static std::string hours(double seconds) {
        return seconds < 3600 ? fixed(seconds / 60, 1) + " min" : fixed(seconds / 3600, 2) + " h";
    }

    const std::vector<Job> &jobs_;
    std::ostream &err_;
    std::mutex &m_;
    std::condition_variable cv_;
    const Counters &c_;
    Clock::time_point start_;
    std::atomic<std::int64_t> known_samples_{0};
    std::atomic<std::size_t> known_files_{0}, scanned_{0};
    // Guarded by the batch's mutex, like the stream.
    bool shown_ = false;
    // Declared last so that they are destroyed, and thereby joined, before the members they use.
    std::jthread scan_, draw_;
};

}  // namespace

Totals run_batch(const std::vector<Job> &jobs, const Settings &settings, FdWriter *shared,
                 std::ostream &err) {
    Totals t;
    t.files = jobs.size();
    t.reports.resize(jobs.size());
    t.workers = std::max(1u, std::min<unsigned>(settings.workers, static_cast<unsigned>(jobs.size())));
    const auto start = Clock::now();
    std::vector<Outcome> outcomes(jobs.size());
    std::atomic<std::size_t> next_job{0};
    // Set once an input's outcome is stored; messages and totals follow in
    // input order.
    const auto ready = std::make_unique<std::atomic<bool>[]>(jobs.size());
    std::mutex mutex;
    std::atomic<std::size_t> next_emit{0};
    Counters counters;
    std::optional<Ordered> ordered;
    if (shared) ordered.emplace(*shared, jobs.size());
    // Writes of one file take its lock in the system, one at a time: on
    // several workers, the shared file is written by whichever worker finds
    // nobody writing it, so that none waits for (or spins on) that lock.
    if (shared && t.workers > 1) shared->write_behind(settings.write_behind_bytes);
    std::optional<Progress> progress;
    if (settings.progress) progress.emplace(jobs, err, mutex, counters, start);

    // Called with the mutex held: emits every finished outcome that is next in order.
    auto emit_ready = [&] {
        for (std::size_t e; (e = next_emit.load()) < jobs.size() && ready[e].load(); next_emit.store(e + 1)) {
            Outcome &o = outcomes[e];
            const auto name = [&] { return display_name(jobs[e]); };
            if (progress && (!o.error.empty() || !o.warning.empty() || (settings.verbose && !o.note.empty())))
                progress->clear_locked();
            if (!o.warning.empty()) err << "tamo-features: " << name() << ": " << o.warning << '\n';
            if (!o.error.empty()) {
                ++t.failed;
                err << "tamo-features: " << name() << ": " << o.error << '\n';
            } else {
                if (settings.verbose) err << "tamo-features: " << name() << ": " << o.note << '\n';
                t.vectors += o.vectors;
                t.audio_seconds += o.seconds;
                t.padding += o.padding;
                t.padded_files += o.padding ? 1 : 0;
                t.truncated += o.warning.empty() ? 0 : 1;
            }
            JobReport &rep = t.reports[e];
            rep.failed = !o.error.empty();
            rep.error = std::move(o.error);
            rep.warning = std::move(o.warning);
            rep.vectors = o.vectors;
            rep.seconds = o.seconds;
            rep.stream_bytes = o.stream_bytes;
            rep.arithmetic = std::move(o.arithmetic);
            o = Outcome{};
            o.done = true;
        }
    };

    std::exception_ptr output_failure;
    // Inputs started ahead of the first unfinished one: enough that no
    // worker waits behind a long input, bounded by what they hold.
    const std::size_t window = 64 * std::size_t{t.workers};
    auto work = [&] {
        Extractor ex(settings.delta_delta, settings.threshold);
        if (settings.report) ex.enable_report();
        for (std::size_t i; (i = next_job++) < jobs.size();) {
            Outcome o;
            std::optional<OrderedSink> sink;
            // Finished inputs wait in memory for those before them: at most
            // a window of inputs past the first unfinished one is started.
            if (ordered && !jobs[i].output) {
                if (i >= window) ordered->wait_until_head(i - window + 1);
                ordered->wait_for_room(i, settings.window_bytes);
            }
            // A command's entry is held until its exit status is known, so
            // that a failing command leaves nothing in the stream.
            if (ordered && !jobs[i].output)
                sink.emplace(*ordered, i, settings.shared_hold_bytes, settings.strict || jobs[i].command);
            try {
                process(jobs[i], settings, ex, sink ? &*sink : nullptr, counters, o);
            } catch (const tamo::tool::OutputError &e) {
                // The shared stream failing fails the run; an own output, the input.
                if (sink) {
                    const std::lock_guard lock(mutex);
                    if (!output_failure) output_failure = std::current_exception();
                }
                o.error = e.what();
            } catch (const std::exception &e) {
                o.error = e.what();
            }
            if (sink) {
                std::string rest = sink->release();
                // A failed input's entry is dropped when it was still held
                // (always with --strict); with the stream written through,
                // what went out stays out.
                o.stream_bytes = sink->position() - (o.error.empty() ? 0 : rest.size());
                if (!o.error.empty()) rest.clear();
                try {
                    ordered->done(i, std::move(rest));
                } catch (const tamo::tool::OutputError &) {
                    const std::lock_guard lock(mutex);
                    if (!output_failure) output_failure = std::current_exception();
                }
            }
            o.done = true;
            ++counters.files;
            outcomes[i] = std::move(o);
            ready[i].store(true);
            // Emitted by whichever worker finds the lock free; one that
            // finds it taken leaves its outcome to the holder, which looks
            // again once it has let go.
            for (;;) {
                std::unique_lock lock(mutex, std::try_to_lock);
                if (!lock) break;
                emit_ready();
                lock.unlock();
                const std::size_t e = next_emit.load();
                if (e >= jobs.size() || !ready[e].load()) break;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 1; w < t.workers; ++w) pool.emplace_back(work);
        work();
    }
    {
        const std::lock_guard lock(mutex);
        emit_ready();
    }
    if (progress) {
        progress->stop();
        const std::lock_guard lock(mutex);
        progress->clear_locked();
    }
    if (output_failure) {
        try {
            std::rethrow_exception(output_failure);
        } catch (const std::exception &e) {
            t.output_error = e.what();
        }
    }
    return t;
}

// Expects wall_seconds to be set by the caller. Failed files count among the files but add no
// audio or vectors.
std::string summary(const Totals &t) {
    std::string s = "tamo-features: " + std::to_string(t.files) + (t.files == 1 ? " file" : " files");
    if (t.failed || t.truncated) {
        s += " (";
        if (t.failed) s += std::to_string(t.failed) + " failed";
        if (t.failed && t.truncated) s += ", ";
        if (t.truncated) s += std::to_string(t.truncated) + " truncated";
        s += ")";
    }
    s += ", " + fixed(t.audio_seconds, 2) + " s of audio, " + std::to_string(t.vectors) + " vectors\n";
    s += "tamo-features: " + fixed(t.wall_seconds, 3) + " s wall on " + std::to_string(t.workers) +
         (t.workers == 1 ? " worker" : " workers");
    if (t.audio_seconds > 0) {
        const double rtf = t.wall_seconds / t.audio_seconds;
        // Small factors get six decimals so that they do not round to zero. 2 s for 1000 s of
        // audio prints 0.0020 and 500x; the lower bound avoids dividing by zero when no wall time
        // was set.
        s += ", real-time factor " + fixed(rtf, rtf < 0.001 ? 6 : 4) + " (" +
             fixed(1 / std::max(rtf, 1e-12), 0) + "x faster than real time)";
    }
    s += '\n';
    if (t.padding)
        s += "tamo-features: last block of " + std::to_string(t.padded_files) +
             (t.padded_files == 1 ? " file" : " files") + " padded with " + std::to_string(t.padding) +
             " zero samples in all\n";
    return s;
}

}  // namespace tamo_features
