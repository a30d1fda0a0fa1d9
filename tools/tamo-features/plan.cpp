// SPDX-License-Identifier: Apache-2.0
#include "plan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "atomic_output.hpp"
#include "audio_stream.hpp"
#include "input_file.hpp"
#include "names.hpp"
#include "provenance.hpp"

namespace fs = std::filesystem;

namespace tamo_features {
namespace {

using tamo::tool::escape_for_message;

struct Input {
    std::string path;   // or the command of a wav.scp command entry
    fs::path relative;  // names the outputs and the utterance (inputs named by a path)
    std::string id;     // given by a wav.scp
    bool command = false;
};

// The extension is compared without its dot and in lower case, so "A.WAV" is looked up as "wav".
// The lookup is a binary search, which needs audio_extensions() to be sorted.
bool has_audio_extension(const fs::path &p) {
    std::string ext = p.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto &known = tamo::tool::audio_extensions();
    return std::binary_search(known.begin(), known.end(), ext);
}

// What one walk collects, passed by reference through the recursion so that subdirectories add to
// the same lists. The field reported holds the total at the last progress call.
struct Walk {
    std::vector<fs::path> found;
    std::vector<std::string> failed;
    std::vector<std::string> warnings;
    const std::function<void(std::size_t)> *on_found = nullptr;
    std::size_t reported = 0;
};

// The audio files under DIR, recursively, without following links to
// directories. A directory that cannot be listed is reported on its own and
// the walk goes on with the others; a link that leads nowhere is reported
// and skipped.
void find_audio(const fs::path &dir, Walk &w, std::size_t already) {
    std::error_code ec;
    std::vector<fs::path> subdirs;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so that a failed type query on one entry does not end the loop over
        // the directory.
        std::error_code e;
        if (it->is_symlink(e)) {
            struct stat st {};
            if (::stat(it->path().c_str(), &st) != 0) {
                const int err = errno;
                w.warnings.push_back(escape_for_message(it->path().string()) + ": skipped: " +
                                     (err == ELOOP    ? "symbolic link loop"
                                      : err == ENOENT ? "dangling symbolic link"
                                                      : "symbolic link: " + tamo::tool::error_text(err)));
                continue;
            }
            if (S_ISDIR(st.st_mode)) continue;  // not followed: a tree may link to itself
            if (S_ISREG(st.st_mode) && has_audio_extension(it->path())) w.found.push_back(it->path());
        } else if (it->is_directory(e)) {
            subdirs.push_back(it->path());
        } else if (it->is_regular_file(e) && has_audio_extension(it->path())) {
            w.found.push_back(it->path());
        }
        // Progress is reported once the total has grown by at least 256 since the last call. With
        // 100 inputs already known, the first call comes at the 156th file found here (100 + 156 =
        // 256).
        if (w.on_found && *w.on_found && already + w.found.size() >= w.reported + 256) {
            w.reported = already + w.found.size();
            (*w.on_found)(w.reported);
        }
    }
    if (ec)
        w.failed.push_back(escape_for_message(dir.string()) + ": cannot list the directory: " + ec.message());
    // The loop has released its iterator by now, so a deep tree does not hold one directory open
    // per level.
    for (const fs::path &d : subdirs) find_audio(d, w, already);
}

// Inode numbers are unique within one device, so it takes both numbers to identify a file.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId &) const = default;
};
struct FileIdHash {
    std::size_t operator()(const FileId &f) const {
        // The multiplication spreads the device number over the word before the inode is mixed in.
        // A hash clash costs a comparison but cannot confuse two files, since operator== compares
        // both fields.
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(f.dev) * 0x9E3779B97F4A7C15ull ^
                                          static_cast<std::uint64_t>(f.ino));
    }
};

// What stat() said of a path; ok false when it failed.
struct Lookup {
    bool ok = false;
    struct stat st {};
};

// stat() of each of PATHS on up to THREADS threads: on a long list the
// plan's time is these lookups, which the system runs side by side.
std::vector<Lookup> look_up(const std::vector<const char *> &paths, unsigned threads) {
    std::vector<Lookup> out(paths.size());
    constexpr std::size_t kChunk = 256;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t b; (b = next.fetch_add(kChunk)) < paths.size();)
            for (std::size_t i = b; i < std::min(paths.size(), b + kChunk); ++i)
                out[i].ok = ::stat(paths[i], &out[i].st) == 0;
    };
    const std::size_t chunks = (paths.size() + kChunk - 1) / kChunk;
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < std::min<std::size_t>(std::max(threads, 1u), chunks); ++t) pool.emplace_back(work);
    work();
    return out;
}

// Inputs by the file they are, each stat()ed once.
class InputSet {
public:
    void add(const std::string &path) {
        Lookup l;
        l.ok = (path == "-" ? ::fstat(STDIN_FILENO, &l.st) : ::stat(path.c_str(), &l.st)) == 0;
        add(path, l);
    }
    void add(const std::string &path, const Lookup &l) {
        if (l.ok && S_ISREG(l.st.st_mode)) files_.emplace(FileId{l.st.st_dev, l.st.st_ino}, Known{path, {}});
    }
    // The input that ST is, as messages name it, or nothing.
    std::optional<std::string> find(const struct stat &st) const {
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        const auto it = files_.find(FileId{st.st_dev, st.st_ino});
        if (it == files_.end()) return std::nullopt;
        const Known &k = it->second;
        return k.option.empty() ? "input " + display_name(k.path)
                                : "the list " + display_name(k.path) + " (" + k.option + ")";
    }
    void add_list(const std::string &path, const std::string &option) {
        struct stat st {};
        const int rc = path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
        if (rc == 0 && S_ISREG(st.st_mode)) files_.emplace(FileId{st.st_dev, st.st_ino}, Known{path, option});
    }

private:
    struct Known {
        std::string path;
        std::string option;  // the list's option; empty for an input
    };
    std::unordered_map<FileId, Known, FileIdHash> files_;
    friend class OutputSet;
};

// The outputs of one run, each checked against the inputs and the outputs
// named before it: by the file it is (device and inode) when it exists, by
// its resolved name when it does not. Devices and pipes (/dev/null) may be
// named twice.
class OutputSet {
public:
    explicit OutputSet(const InputSet &inputs) : inputs_(inputs) {}
    // WHAT names the output in messages ("--summary", "the output of a.wav").
    // KEEP: later outputs are checked against this one too (not for -d
    // outputs, whose collisions among themselves fail the inputs involved).
    void add(const fs::path &out, const std::string &what, bool keep = true) {
        Lookup l;
        l.ok = ::stat(out.c_str(), &l.st) == 0;
        add(out, l, [&] { return what; }, keep);
    }
    // L: stat() of OUT; WHAT() names it, called for messages (and kept outputs) only.
    void add(const fs::path &out, const Lookup &l, const auto &what, bool keep) {
        if (l.ok) {
            if (!S_ISREG(l.st.st_mode)) return;
            if (const std::optional<std::string> in = inputs_.find(l.st))
                throw UsageError("refusing to overwrite " + *in + ": " + what() + " names it");
            const FileId id{l.st.st_dev, l.st.st_ino};
            if (const auto it = by_file_.find(id); it != by_file_.end()) throw clash(it->second, what(), out);
            if (keep) by_file_.emplace(id, what());
        }
        std::string name = resolve(out);
        if (const auto it = by_name_.find(name); it != by_name_.end()) throw clash(it->second, what(), out);
        if (keep) by_name_.emplace(std::move(name), what());
    }

private:
    static UsageError clash(const std::string &a, const std::string &b, const fs::path &out) {
        return UsageError(a + " and " + b + " both write " + escape_for_message(out.string()));
    }
    // The folder resolved once per folder: -d runs have many outputs in few folders.
    std::string resolve(const fs::path &out) {
        const fs::path parent = out.parent_path();
        auto it = parents_.find(parent.string());
        if (it == parents_.end())
            it = parents_.emplace(parent.string(), resolved(parent / "x").parent_path()).first;
        return (it->second / out.filename()).string();
    }
    const InputSet &inputs_;
    std::unordered_map<FileId, std::string, FileIdHash> by_file_;
    std::unordered_map<std::string, std::string> by_name_;
    std::unordered_map<std::string, fs::path> parents_;
};

// Fails each member of every collision group: REASON[i] becomes why job i
// fails. Each later member names the first; the first names the second
// and counts the rest, so the messages stay linear in the inputs however
// many share one name.
void fail_collisions(const std::vector<std::string> &keys, const std::vector<Job> &jobs,
                     const std::string &what, std::vector<std::string> &reason) {
    for (const auto &group : find_collisions(keys)) {
        const std::size_t first = group[0];
        const std::string head = what + " " + escape_for_message(keys[first]) + " is also that of ";
        const std::string tail = ": none of them is processed";
        const std::size_t more = group.size() - 2;
        reason[first] =
            head + display_name(jobs[group[1]]) +
            (more ? " and " + std::to_string(more) + (more == 1 ? " other input" : " other inputs")
                  : std::string()) +
            tail;
        const std::string of_first = head + display_name(jobs[first]) + ", listed first" + tail;
        for (std::size_t k = 1; k < group.size(); ++k) reason[group[k]] = of_first;
    }
}

}  // namespace

std::string display_name(const Job &job) {
    if (!job.listed) return display_name(job.input);
    return escape_for_message(job.utterance) + " (" + escape_for_message(job.input) +
           (job.command ? " |)" : ")");
}

std::string display_name(const std::string &input) {
    return input == "-" ? "standard input" : escape_for_message(input);
}

std::vector<std::vector<std::size_t>> find_collisions(const std::vector<std::string> &keys) {
    // The maps hold views into keys, which outlives them, and the result carries indices alone.
    std::unordered_map<std::string_view, std::size_t> group_of;  // key -> index into groups
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [it, fresh] = first.emplace(keys[i], i);
        if (fresh) continue;
        // A group is opened at the second sighting of a key and starts with the index remembered
        // in first. For keys a, b, a, a, index 2 opens the group {0, 2} and index 3 extends it to
        // {0, 2, 3}; b stays out.
        const auto [g, new_group] = group_of.emplace(keys[i], groups.size());
        if (new_group) groups.push_back({it->second});
        groups[g->second].push_back(i);
    }
    return groups;
}

Plan make_plan(const Request &r) {
    std::vector<Input> inputs;
    Plan plan;
    int stdin_count = 0;
    for (const std::string &in : r.inputs) {
        std::error_code ec;
        if (in == "-") {
            if (++stdin_count > 1) throw UsageError("standard input (-) can be read only once");
            inputs.push_back({in, "stdin", {}, false});
        } else if (r.recursive && fs::is_directory(in, ec)) {
            Walk w;
            w.on_found = &r.on_found;
            find_audio(in, w, inputs.size());
            if (w.found.empty() && w.failed.empty())
                w.failed.push_back(escape_for_message(in) + ": no audio files found in the directory");
            plan.failed_inputs.insert(plan.failed_inputs.end(), w.failed.begin(), w.failed.end());
            plan.warnings.insert(plan.warnings.end(), w.warnings.begin(), w.warnings.end());
            std::sort(w.found.begin(), w.found.end());
            for (const fs::path &p : w.found)
                inputs.push_back({p.string(), p.lexically_relative(in), {}, false});
        } else {
            inputs.push_back({in, fs::path(in).filename(), {}, false});
        }
    }
    for (const ListEntry &e : r.listed) inputs.push_back({e.source, {}, e.id, e.command});

    const std::size_t n = inputs.size();
    const bool archive_format = r.format == Format::kaldi || r.format == Format::ark;
    if (r.plot && n != 1) throw UsageError("--plot takes one input, " + std::to_string(n) + " given");
    if (r.output_file && n > 1 && !archive_format)
        throw UsageError(
            "-o writes one file: give -d DIR for several inputs (or --format ark or kaldi for one archive)");
    if (!r.output_file && !r.output_dir && n > 1 && !archive_format)
        throw UsageError(
            "several inputs: give -d DIR (or --format kaldi for one archive on standard output)");

    const FormatInfo &fmt = format_info(r.format);
    std::vector<Job> jobs;
    jobs.reserve(n);
    std::unordered_set<std::string> seen_dirs;
    std::vector<fs::path> dirs;  // the outputs' folders, made once the options' outputs are checked
    for (Input &in : inputs) {
        const bool listed = !in.id.empty();
        Job job{std::move(in.path), std::nullopt, r.plot, listed ? in.id : key_for_path(in.relative),
                in.command, listed};
        if (r.output_dir) {
            // A listed id is one file name already, dots and all.
            job.output = listed ? *r.output_dir / (in.id + std::string(fmt.extension))
                                : *r.output_dir / fs::path(in.relative).replace_extension(fmt.extension);
            if (fs::path parent = job.output->parent_path(); seen_dirs.insert(parent.string()).second)
                dirs.push_back(std::move(parent));
        } else if (r.output_file && n == 1) {
            job.output = r.output_file;
        }
        jobs.push_back(std::move(job));
    }
    // The inputs looked up on all workers.
    std::vector<const char *> paths;
    for (const Job &j : jobs)
        if (!j.command && j.input != "-") paths.push_back(j.input.c_str());
    const std::vector<Lookup> found = look_up(paths, r.workers);
    InputSet known;
    for (std::size_t i = 0, k = 0; i < jobs.size(); ++i)
        if (jobs[i].input == "-" && !jobs[i].command)
            known.add(jobs[i].input);
        else if (!jobs[i].command)
            known.add(jobs[i].input, found[k++]);
    for (const auto &[file, option] : r.lists) known.add_list(file, option);
    // The outputs named by options first, then each input's own.
    OutputSet outputs(known);
    if (r.output_file) outputs.add(*r.output_file, "-o");
    if (r.index_file) outputs.add(*r.index_file, "--scp-out");
    if (r.summary_file) outputs.add(*r.summary_file, "--summary");
    if (r.plot) outputs.add(*r.plot, "--plot");

    if (r.output_dir) {
        std::error_code ec;
        fs::create_directories(*r.output_dir, ec);
        if (ec || !fs::is_directory(*r.output_dir))
            throw tamo::tool::OutputError("cannot create output directory " +
                                          escape_for_message(r.output_dir->string()) + ": " +
                                          (ec ? ec.message() : "not a directory"));
    }

    if (r.output_dir) {
        for (const fs::path &d : dirs) {
            std::error_code ec;
            fs::create_directories(d, ec);
        }
        // The outputs looked up on all workers, in their folders: also the
        // names' first lookups, so that the workers' later ones find them
        // known (absent) without the folder's lock, which giving outputs
        // their names takes.
        paths.clear();
        for (const Job &j : jobs) paths.push_back(j.output->c_str());
        // Names found absent are added to their folder one at a time:
        // beyond a few threads a folder, they only wait for each other
        // (10,000 names in one folder: 4 threads 30 ms, 15 threads 50 ms).
        const auto threads = static_cast<unsigned>(std::min<std::size_t>(r.workers, 4 * dirs.size()));
        const std::vector<Lookup> outs = look_up(paths, threads);
        for (std::size_t i = 0; i < jobs.size(); ++i)
            outputs.add(*jobs[i].output, outs[i], [&] { return "the output of " + display_name(jobs[i]); },
                        false);
    }

    // Names that must be unique, over the whole list: the outputs, or the
    // utterance ids of one archive.
    std::vector<std::string> reason(jobs.size());
    if (r.output_dir) {
        std::vector<std::string> outputs;
        outputs.reserve(jobs.size());
        for (const Job &j : jobs) outputs.push_back(j.output->lexically_normal().string());
        fail_collisions(outputs, jobs, "output", reason);
    } else if (archive_format) {
        std::vector<std::string> ids;
        ids.reserve(jobs.size());
        for (const Job &j : jobs) ids.push_back(j.utterance);
        fail_collisions(ids, jobs, "utterance id", reason);
    }

    // Archives, lists and shards go in id order (stable: colliding ids keep
    // the order given).
    const bool archive =
        archive_format && r.output_file && !r.output_dir &&
        (n > 1 || r.shard || !r.listed.empty() || r.index_file);
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if ((archive_format && !r.output_dir) || r.shard || !r.listed.empty())
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return c_locale_less(jobs[a].utterance, jobs[b].utterance);
        });
    ListDigest digest;
    for (const std::size_t i : order) digest.add(jobs[i].utterance, jobs[i].input, jobs[i].command);
    plan.list_inputs = digest.count();
    plan.list_sha256 = digest.hex();
    const Range range = shard_range(order.size(), r.shard.value_or(Shard{}));
    plan.jobs.reserve(range.last - range.first);
    plan.entries.reserve(range.last - range.first);
    for (std::size_t k = range.first; k < range.last; ++k) {
        Job &job = jobs[order[k]];
        Plan::Entry e{job.input, job.utterance, std::nullopt, InputStatus::done, reason[order[k]]};
        if (!e.reason.empty()) {
            e.status = InputStatus::failed;
            plan.failed_inputs.push_back(display_name(job) + ": " + e.reason);
            ++plan.failed_files;
        } else {
            if (archive) job.output.reset();
            e.job = plan.jobs.size();
            plan.jobs.push_back(std::move(job));
        }
        plan.entries.push_back(std::move(e));
    }

    if (archive) plan.archive = r.output_file;
    plan.to_stdout = !r.output_file && !r.output_dir;
    if (plan.to_stdout) {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) == 0)
            if (const std::optional<std::string> in = known.find(st))
                throw UsageError("refusing to overwrite " + *in + " (standard output is that file)");
    }
    return plan;
}

void apply_resume(Plan &plan, const ResumeVerdict &v) {
    if (v.kind == ResumeVerdict::fresh || v.kind == ResumeVerdict::redo) return;
    std::vector<Job> kept;
    for (Plan::Entry &e : plan.entries) {
        if (!e.job) continue;
        Job &job = plan.jobs[*e.job];
        std::error_code ec;
        // Outputs appear only by an atomic rename: one that exists is complete.
        const bool skip = v.kind == ResumeVerdict::skip_all ||
                          (job.output && !v.not_done.contains(job.utterance) && fs::exists(*job.output, ec));
        if (skip) {
            e.job.reset();
            e.status = InputStatus::skipped;
        } else {
            e.job = kept.size();
            kept.push_back(std::move(job));
        }
    }
    plan.jobs = std::move(kept);
    if (v.kind == ResumeVerdict::skip_all) plan.archive.reset();
}

}  // namespace tamo_features
