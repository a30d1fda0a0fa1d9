// SPDX-License-Identifier: Apache-2.0
#include "batch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

#include "audio.hpp"
#include "extractor.hpp"
#include "output.hpp"
#include "plot.hpp"

namespace tamo_features {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool done = false;
    std::string error;
    std::string warning;
    std::string text;  // features for the shared stream
    std::string note;  // the verbose line
    double seconds = 0;
    std::size_t vectors = 0;
    std::size_t padding = 0;
};

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string describe(const Audio &a, const Extraction &e) {
    std::string s = fixed(static_cast<double>(a.samples.size()) / kSampleRate, 2) + " s, " + a.source_format +
                    ", " + std::to_string(a.source_rate) + " Hz";
    if (a.resampled) s += " resampled to 16000 Hz";
    if (a.source_channels > 1)
        s += a.channel ? ", channel " + std::to_string(a.channel) + " of " + std::to_string(a.source_channels)
                       : ", " + std::to_string(a.source_channels) + " channels mixed down";
    s += ": " + std::to_string(e.features.rows()) + " vectors of " + std::to_string(e.features.dim);
    s += e.onset_block < 0 ? ", onset gate never opened"
                           : ", onset at " + format_centiseconds(e.onset_block) + " s";
    if (e.padding) s += ", last block padded with " + std::to_string(e.padding) + " zero samples";
    return s;
}

Outcome process(const Job &job, const Settings &s, Extractor &ex) {
    Outcome o;
    try {
        const Audio a = read_audio(job.input, s.channel);
        if (!a.truncated.empty()) {
            if (s.strict) throw InputError("truncated: " + a.truncated + " (--strict: no output written)");
            o.warning = "warning: truncated: " + a.truncated + "; the features of what was read are written";
        }
        const Extraction e = ex.run(a.samples);
        const FormatInfo &fmt = format_info(s.format);
        const WriteOptions w{s.raw, job.utterance};
        if (job.output) {
            AtomicFile f(*job.output);
            fmt.write(f.stream(), e.features, w);
            f.commit();
        } else {
            std::ostringstream os;
            fmt.write(os, e.features, w);
            o.text = std::move(os).str();
        }
        if (job.plot) {
            PlotAccumulator plot(e.features.dim);
            for (std::size_t i = 0; i < e.features.rows(); ++i)
                plot.add(e.features.row(i), e.features.centiseconds(i));
            AtomicFile f(*job.plot);
            plot.write(f.stream(), plot_format(*job.plot));
            f.commit();
        }
        o.seconds = static_cast<double>(a.samples.size()) / kSampleRate;
        o.vectors = e.features.rows();
        o.padding = e.padding;
        o.note = describe(a, e);
    } catch (const std::exception &x) {
        o.error = x.what();
    }
    return o;
}

class Progress {
public:
    Progress(bool on, std::ostream &err, std::size_t total) : on_(on), err_(err), total_(total) {}
    void update(std::size_t done, double audio_seconds, double elapsed, bool force) {
        if (!on_) return;
        const auto now = Clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 30;
        const auto filled = static_cast<int>(kWidth * done / std::max<std::size_t>(total_, 1));
        err_ << "\r\033[K[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << done << '/' << total_
             << " files, " << fixed(audio_seconds / 3600, 2) << " h of audio";
        if (elapsed > 0) err_ << ", " << fixed(audio_seconds / elapsed, 0) << "x real time";
        err_.flush();
        shown_ = true;
    }
    void clear() {
        if (shown_) err_ << "\r\033[K";
        shown_ = false;
    }

private:
    bool on_;
    std::ostream &err_;
    std::size_t total_;
    Clock::time_point last_{};
    bool shown_ = false;
};

}  // namespace

std::string display_name(const std::string &input) { return input == "-" ? "standard input" : input; }

Totals run_batch(const std::vector<Job> &jobs, const Settings &settings, std::ostream *shared,
                 std::ostream &err) {
    Totals t;
    t.files = jobs.size();
    t.workers = std::max(1u, std::min<unsigned>(settings.workers, static_cast<unsigned>(jobs.size())));
    const auto start = Clock::now();
    std::vector<Outcome> outcomes(jobs.size());
    std::atomic<std::size_t> next_job{0};
    std::mutex mutex;
    std::size_t next_emit = 0;
    std::size_t completed = 0;
    double audio_done = 0;
    Progress progress(settings.progress, err, jobs.size());

    // Called with the mutex held: emits every finished outcome that is next in order.
    auto emit_ready = [&] {
        for (; next_emit < jobs.size() && outcomes[next_emit].done; ++next_emit) {
            Outcome &o = outcomes[next_emit];
            const std::string name = display_name(jobs[next_emit].input);
            if (!o.error.empty() || !o.warning.empty() || (settings.verbose && !o.note.empty()))
                progress.clear();
            if (!o.warning.empty()) err << "tamo-features: " << name << ": " << o.warning << '\n';
            if (!o.error.empty()) {
                ++t.failed;
                err << "tamo-features: " << name << ": " << o.error << '\n';
            } else {
                if (settings.verbose) err << "tamo-features: " << name << ": " << o.note << '\n';
                if (shared) shared->write(o.text.data(), static_cast<std::streamsize>(o.text.size()));
                t.vectors += o.vectors;
                t.audio_seconds += o.seconds;
                t.padding += o.padding;
                t.padded_files += o.padding ? 1 : 0;
                t.truncated += o.warning.empty() ? 0 : 1;
            }
            o = Outcome{};
            o.done = true;
        }
    };

    auto work = [&] {
        Extractor ex(settings.delta_delta, settings.threshold);
        for (std::size_t i; (i = next_job++) < jobs.size();) {
            Outcome o = process(jobs[i], settings, ex);
            o.done = true;
            const std::lock_guard lock(mutex);
            audio_done += o.seconds;
            ++completed;
            outcomes[i] = std::move(o);
            emit_ready();
            progress.update(completed, audio_done,
                            std::chrono::duration<double>(Clock::now() - start).count(), false);
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 1; w < t.workers; ++w) pool.emplace_back(work);
        work();
    }
    progress.clear();
    t.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return t;
}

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
