// SPDX-License-Identifier: Apache-2.0
// tamo-features: MFCC feature vectors of audio files, computed with the
// library's fixed-point feature stream.
#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "ark.hpp"
#include "atomic_output.hpp"
#include "audio_stream.hpp"
#include "batch.hpp"
#include "corpus.hpp"
#include "cpus.hpp"
#include "feature_report.hpp"
#include "names.hpp"
#include "plan.hpp"
#include "provenance.hpp"
#include "run_record.hpp"

using namespace tamo_features;
using tamo::tool::OutputError;

namespace {

// Also the status for an output that cannot be written and for --check-shards finding shards to
// resubmit; kUsage covers bad options, bad lists and refused combinations.
constexpr int kInputFailed = 1;
constexpr int kUsage = 2;

// Hands back the exit status so that main can end with "return usage_error(...)". The message is
// printed as it comes: names taken from the command line have to be escaped before they are put
// into it.
int usage_error(const std::string &message) {
    std::cerr << "tamo-features: " << message << "\nRun with --help for more information.\n";
    return kUsage;
}

// The report usually does not exist yet, so plain canonical() would fail on it: weakly_canonical
// resolves the part of a path that exists and normalises the rest, which makes "out/../r.json" and
// "r.json" in an existing folder meet.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b) {
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// A file the report would overwrite: an input or an output of the run.
std::optional<std::string> report_collision(const std::string &report, const Plan &plan) {
    // Jobs are searched in order and the first hit is returned. Standard input and the output of a
    // command have no path of their own to compare, so they are passed over.
    for (const Job &job : plan.jobs) {
        if (job.input != "-" && !job.command && same_file(report, job.input)) return "input " + job.input;
        if (job.output && same_file(report, *job.output)) return "output " + job.output->string();
        if (job.plot && same_file(report, *job.plot)) return "plot " + job.plot->string();
    }
    if (plan.archive && same_file(report, *plan.archive)) return "output " + plan.archive->string();
    return std::nullopt;
}

// --report: what the arithmetic did on each input that was processed, and
// in all, written atomically.
bool write_report(const std::string &path, const Plan &plan, const Totals &totals) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    FeatureReport all{};
    // reports[i] belongs to jobs[i]. The second bound matters when the batch ended early with an
    // output error: totals may then hold fewer reports than there are jobs, or none.
    for (std::size_t i = 0; i < plan.jobs.size() && i < totals.reports.size(); ++i) {
        const JobReport &rep = totals.reports[i];
        // Left out of the total as well as the list, so "total" is the sum over exactly the
        // entries of "files".
        if (rep.failed || !rep.arithmetic) continue;
        nlohmann::ordered_json entry;
        tamo::tool::set_json_name(entry, "input", plan.jobs[i].input);
        entry.update(tamo::tool::feature_report_json(*rep.arithmetic));
        files.push_back(std::move(entry));
        tamo::tool::add_feature_report(all, *rep.arithmetic);
    }
    nlohmann::ordered_json doc = {{"files", files}, {"total", tamo::tool::feature_report_json(all)}};
    // File names need not be valid UTF-8, and by default dump() throws on such bytes, which the
    // handler below would not catch; with replace they become U+FFFD instead.
    const std::string text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    try {
        tamo::tool::write_file_atomically(path,
                                          {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
    } catch (const OutputError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        // The caller folds this into the exit status; the features already written stay as they
        // are.
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // Taken before anything else, so the reported wall time includes parsing, reading lists and
    // planning, not just the batch.
    const auto process_start = std::chrono::steady_clock::now();
    // Freed memory is kept for the next input instead of being handed back
    // and faulted in again for each file (the resampler's tables, buffers
    // of some hundred kilobytes): the heap stays at its peak, which the
    // streaming keeps small.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Blocks below 32 MiB now come from the heap rather than from mmap, and the heap's free top is
    // returned only beyond 256 MiB. Setting either value also switches off glibc's own adjustment
    // of both thresholds.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    CLI::App app{
        "Computes the feature vectors of each INPUT with the fixed-point MFCC stream: 39 values per 10 ms "
        "(c1..c12, c0, first and second differences, Q8) or the 13 cepstra with --mfcc-only. INPUT is any "
        "file libsndfile reads (resampled to 16 kHz, mixed down to mono; sample rates from 1000 to 768000 "
        "Hz) "
        "or - for raw 16-bit little-endian 16 kHz mono on standard input.",
        "tamo-features"};
    // The request says what to read and where to write, and is what planning takes; the settings
    // say how to compute, and go to the batch. Optional paths are parsed into plain strings first
    // and copied over only when not empty, so an option not given stays an empty optional in the
    // request.
    Request req;
    Settings settings;
    std::string format = "csv";
    bool mfcc_only = false;
    bool quiet = false;
    std::string output_file;
    std::string output_dir;
    std::string plot;
    // Set before -j is declared: capture_default_str shows the value in the help, and it stands
    // when -j is not given.
    settings.workers = tamo::tool::usable_cpus();
    bool resume = false, no_sync = false;

    std::vector<std::string> lists, scps;
    std::string index_file, shard, summary_file, report_file;
    // Not marked as required, because --list, --scp or --check-shards can stand in for it; main
    // checks for a missing input itself after parsing.
    app.add_option("INPUT", req.inputs, "audio files, directories with -r, or - for standard input");
    app.add_option("--list", lists, "read the inputs from FILE, one path a line (- for standard input)")
        ->type_name("FILE");
    app.add_option("--scp", scps,
                   "read the inputs from a Kaldi wav.scp: 'id path' or 'id command |' lines (commands run "
                   "with /bin/sh: a list is trusted like a script)")
        ->type_name("FILE");
    app.add_option("--scp-out", index_file,
                   "with a binary archive: write its index, 'key archive:offset' lines")
        ->type_name("FILE");
    app.add_option("--shard", shard, "only part K (from 0) of N contiguous parts of the inputs sorted by id")
        ->type_name("K/N");
    app.add_flag("--resume", resume,
                 "with --summary FILE.json: skip what the earlier run recorded there did (an archive: the "
                 "whole shard, when every input was done with the same list and options; -d: outputs that "
                 "exist), else redo it saying why");
    app.add_option("--summary", summary_file, "write the run record: every input, its status, totals")
        ->type_name("FILE.json");
    app.add_option("--report", report_file,
                   "write what the arithmetic did, per input and in all: values each stage saturated or "
                   "wrapped, the input's peak and levels, blocks the gate held back")
        ->type_name("FILE.json");
    auto *o = app.add_option("-o,--output", output_file, "output file (one input, or one Kaldi archive)");
    auto *d = app.add_option("-d,--dir", output_dir, "output directory: one file per input, named after it");
    o->excludes(d);
    // The option is kept so that its count can later tell "-f csv" from the default csv: only the
    // default gives way to the extension of -o.
    auto *f =
        app.add_option("-f,--format", format,
                       "csv, npy, htk, kaldi (text archive) or ark (binary archive); default: from -o's "
                       "extension, else csv")
            ->check(CLI::IsMember({"csv", "npy", "htk", "kaldi", "ark"}))
            ->capture_default_str();
    app.add_flag("--mfcc-only", mfcc_only, "the 13 cepstra only, without differences");
    app.add_option("--threshold", settings.threshold, "onset gate level in Q13; 0 opens at once")
        ->capture_default_str();
    app.add_option("--channel", settings.channel, "take channel N (from 1) instead of mixing down")
        ->check(CLI::Validator(
            [](const std::string &text) -> std::string {
                try {
                    std::size_t used = 0;
                    // stol stops at the first character it cannot use, so "2x" gives 2 with used
                    // == 1 and is refused by the comparison with the size 2. Text that is no
                    // number, or one too large, throws and falls through to the same message. An
                    // empty string returned means the value is accepted.
                    const long v = std::stol(text, &used);
                    if (used == text.size() && v >= 1 && v <= tamo::tool::kMaxChannels) return "";
                } catch (const std::exception &) {}
                return "channels are numbered from 1 to " + std::to_string(tamo::tool::kMaxChannels) +
                       ", not '" + tamo::tool::escape_for_message(text) + "'";
            },
            "N"));
    app.add_flag("--raw", settings.raw, "Q8 integers instead of natural units (csv, npy, kaldi, ark)");
    app.add_flag(
        "--strict", settings.strict,
        "a truncated input (less audio than its header announces) fails instead of giving a warning");
    app.add_option("--plot", plot,
                   "also draw the features as a heat map: PNG, or SVG or PDF by the extension (one input)");
    app.add_flag("-r,--recursive", req.recursive, "read the audio files in directories, recursively");
    app.add_option("--command-timeout", settings.command_limits.first_byte_seconds,
                   "seconds a wav.scp command may take to write its first byte; past it, its process group "
                   "is ended and the entry fails")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--command-idle-timeout", settings.command_limits.idle_seconds,
                   "seconds a wav.scp command may then go without writing (also: keep its output open, or "
                   "run on, after the audio)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_flag("--no-sync", no_sync,
                 "do not flush each output to the disk before renaming it into place (scratch runs: faster, "
                 "but a machine crash may leave empty or partial outputs)");
    app.add_option("-j,--jobs", settings.workers,
                   "parallel workers (default: the CPUs this process may use, by its affinity mask and CPU "
                   "quota)")
        ->check(CLI::Range(1u, 1024u))
        ->capture_default_str();
    app.add_flag("-v,--verbose", settings.verbose, "one line per input");
    app.add_flag("-q,--quiet", quiet, "no progress bar and no summary");
    // Either empty or exactly two strings, DIR and N, which expected(2) enforces; the code below
    // indexes check[1] on that ground.
    std::vector<std::string> check;
    app.add_option("--check-shards", check,
                   "check the outputs of an array job instead of running: DIR/summary.K.json of every shard "
                   "K of N (finished, every input done, one list, archives and indexes as recorded); exit 0 "
                   "when all are complete, else 1 with one line per shard to resubmit")
        ->type_name("DIR N")
        ->expected(2);
    app.set_version_flag("--version", "tamo-features (TAMOCmnModule) " TAMO_VERSION);
    // CLI11 reports --help and --version by exception too, with exit code 0; app.exit prints their
    // text, while real errors go through usage_error to get this tool's status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // The parser's message quotes the command line: escaped like every name.
        return usage_error(tamo::tool::escape_for_message(e.what()));
    }

    // A mode of its own, which returns before the inputs are looked at, so it needs neither INPUT
    // nor an output option.
    if (!check.empty()) {
        unsigned count = 0;
        // from_chars takes no sign, leading space or number too large for unsigned, and the end
        // pointer must reach the end of the text: "8x" parses as 8 but stops at the x and is
        // refused. "0" parses fully, hence the separate test.
        const auto [p, ec] = std::from_chars(check[1].data(), check[1].data() + check[1].size(), count);
        if (ec != std::errc() || p != check[1].data() + check[1].size() || count == 0)
            return usage_error("--check-shards takes DIR N with N >= 1, not '" +
                               tamo::tool::escape_for_message(check[1]) + "'");
        const ShardCheck c = check_shards(check[0], count);
        for (const std::string &line : c.problems) std::cout << line << '\n';
        // The list of incomplete shards decides the outcome, not the list of problem lines, which
        // is printed in either case.
        if (c.incomplete.empty()) {
            std::cout << count << (count == 1 ? " shard" : " shards") << " complete, " << c.inputs
                      << " inputs\n";
            return 0;
        }
        std::string list;
        // Joined by commas for a scheduler's array option: shards 2 and 5 of 8 print as "2 of 8
        // shards to resubmit: --array=2,5".
        for (const unsigned k : c.incomplete) list += (list.empty() ? "" : ",") + std::to_string(k);
        std::cout << c.incomplete.size() << " of " << count << " shards to resubmit: --array=" << list
                  << '\n';
        return kInputFailed;
    }
    // Dereferenced without a test: the IsMember check on --format has already limited the text to
    // the five known names.
    req.format = *parse_format(format);
    if (f->count() == 0 && !output_file.empty()) {
        // out.npy asks for NumPy: writing CSV into it would pass unnoticed.
        req.format = format_for_extension(std::filesystem::path(output_file).extension().string())
                         .value_or(req.format);
        // The text is brought in line with the inferred format, since the refusal to write binary
        // data to a terminal quotes it.
        format = format_info(req.format).name;
    }
    settings.format = req.format;
    settings.delta_delta = !mfcc_only;
    if (!output_file.empty()) req.output_file = output_file;
    if (!output_dir.empty()) req.output_dir = output_dir;
    if (!plot.empty()) req.plot = plot;
    if (!index_file.empty()) req.index_file = index_file;
    if (!summary_file.empty()) req.summary_file = summary_file;
    // Each list is noted with the option that named it; the files themselves are read further
    // down, once the options have been checked.
    for (const std::string &l : lists) req.lists.emplace_back(l, "--list");
    for (const std::string &l : scps) req.lists.emplace_back(l, "--scp");
    // Tested after the extension has been considered, so a format that came from the name given to
    // -o is caught as well as one given with -f.
    if (settings.raw && req.format == Format::htk)
        return usage_error("--raw does not apply to htk (HTK stores float32)");
    // Looks at the options only: a list file that turns out to hold no entries passes here and is
    // left to the planning.
    if (req.inputs.empty() && lists.empty() && scps.empty())
        return usage_error("INPUT is required (or --list FILE, --scp FILE)");
    if (!shard.empty()) {
        req.shard = parse_shard(shard);
        if (!req.shard)
            return usage_error("--shard takes K/N with 0 <= K < N, not '" +
                               tamo::tool::escape_for_message(shard) + "'");
    }
    // Index lines name the archive file, so a file is needed: ark output to standard output or
    // into a directory has no single archive to point at.
    if (!index_file.empty() && !(req.format == Format::ark && !output_file.empty()))
        return usage_error("--scp-out indexes a binary archive: give -o FILE.ark (or -f ark -o FILE)");
    if (resume && output_file.empty() && output_dir.empty())
        return usage_error("--resume needs outputs to find: give -o or -d");
    if (resume && summary_file.empty())
        return usage_error(
            "--resume needs --summary FILE.json: the run record is what proves the outputs complete");
    try {
        // Standard input can be read only once, so a single object hears of each place that wants
        // it: an INPUT, a list given as "-", and an entry inside a list.
        StandardInputClaim stdin_claim;
        for (const std::string &in : req.inputs)
            if (reads_standard_input(in)) stdin_claim.claim("input " + tamo::tool::escape_for_message(in));
        const auto read_lists = [&](const std::vector<std::string> &files, const char *option, auto read,
                                    auto take) {
            for (const std::string &l : files) {
                // Claimed before the list is read, so a conflict with an INPUT of "-" shows up
                // before any of standard input has been consumed.
                if (l == "-") stdin_claim.claim(std::string(option) + " -");
                for (ListEntry &e : read(l)) {
                    // An entry that is a command is never taken for standard input, whatever its
                    // text looks like.
                    if (!e.command && reads_standard_input(e.source))
                        stdin_claim.claim(StandardInputClaim::place(l, e.line));
                    take(e);
                }
            }
        };
        // Entries of --list are plain paths and join the INPUT arguments, behind those of the
        // command line; --scp entries are kept whole, since their id and command are still needed.
        read_lists(lists, "--list", read_path_list,
                   [&](ListEntry &e) { req.inputs.push_back(std::move(e.source)); });
        read_lists(scps, "--scp", read_scp, [&](ListEntry &e) { req.listed.push_back(std::move(e)); });
    } catch (const ListError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        return kUsage;
    }
    // Ids of several wav.scp files must differ too.
    if (scps.size() > 1) {
        std::vector<std::string> ids;
        for (const ListEntry &e : req.listed) ids.push_back(e.id);
        // Each group holds positions in ids, so ids[groups[0][0]] is the name shared by the first
        // group. One clash is enough to stop; the others are not listed.
        if (const auto groups = find_collisions(ids); !groups.empty())
            return usage_error("utterance id " + tamo::tool::escape_for_message(ids[groups[0][0]]) +
                               " is in more than one --scp list");
    }

    // Progress goes to standard error, so that is the stream tested: features may be redirected
    // from standard output while the progress still shows.
    const bool terminal = !quiet && ::isatty(STDERR_FILENO);
    if (terminal && req.recursive)
        req.on_found = [](std::size_t n) {
            std::cerr << "\r\033[Kplanning: " << n << " inputs found" << std::flush;
        };
    Plan plan;
    req.workers = settings.workers;
    try {
        // Planning sorts its failures by type: a request that makes no sense ends with status 2,
        // an output that cannot be used with status 1. Both first wipe the "planning" line, which
        // ends without a newline, so the message does not land on top of it.
        plan = make_plan(req);
    } catch (const UsageError &e) {
        if (terminal && req.recursive) std::cerr << "\r\033[K";
        return usage_error(e.what());
    } catch (const OutputError &e) {
        if (terminal && req.recursive) std::cerr << "\r\033[K";
        std::cerr << "tamo-features: " << e.what() << '\n';
        return kInputFailed;
    }
    if (terminal && req.recursive) std::cerr << "\r\033[K";
    // Known only after planning, which decides whether anything goes to standard output. Text
    // formats may go to a terminal.
    if (plan.to_stdout && format_info(req.format).binary && ::isatty(STDOUT_FILENO))
        return usage_error("refusing to write binary " + format + " to a terminal: give -o FILE or redirect");

    if (!report_file.empty()) {
        // Needs the finished plan, because the names of the outputs with -d are worked out there.
        // The check runs before any output is touched.
        if (const auto other = report_collision(report_file, plan))
            return usage_error("--report " + tamo::tool::escape_for_message(report_file) +
                               " would overwrite the " + tamo::tool::escape_for_message(*other));
        settings.report = true;
    }
    // Every output of the run, those --resume will skip included.
    std::vector<std::filesystem::path> targets;
    // Gathered before the resume step below alters the plan, so leftovers beside outputs that will
    // be skipped are cleaned up too.
    for (const Job &j : plan.jobs) {
        if (j.output) targets.push_back(*j.output);
        if (j.plot) targets.push_back(*j.plot);
    }
    for (const std::string *f : {&output_file, &index_file, &summary_file, &report_file})
        if (!f->empty()) targets.emplace_back(*f);

    RunRecord record;
    record.command_line.assign(argv, argv + argc);
    record.tool_version = TAMO_VERSION;
    record.shard = req.shard;
    // What --resume compares with the earlier record: the list, the shard, the options given here
    // and the versions. The number of workers, the timeouts and the verbosity are not part of it,
    // so changing them between runs does not enter the comparison. An option that changes the
    // feature values or the output bytes belongs in this table.
    record.provenance = {plan.list_sha256,
                         plan.list_inputs,
                         req.shard,
                         {{"format", format_info(req.format).name},
                          {"deltas", settings.delta_delta},
                          {"threshold", settings.threshold},
                          {"channel", settings.channel},
                          {"raw", settings.raw},
                          {"strict", settings.strict}},
                         TAMO_VERSION,
                         library_version_text()};
    const std::optional<std::filesystem::path> index_path =
        index_file.empty() ? std::nullopt : std::optional<std::filesystem::path>(index_file);
    bool shard_skipped = false;
    if (resume) {
        ResumeVerdict verdict;
        try {
            verdict = judge_previous_run(summary_file, record.provenance, plan.archive, index_path);
        } catch (const UsageError &e) {
            return usage_error(e.what());
        }
        // A redo without a reason stays silent; with one, the user learns why the earlier work is
        // not used.
        if (verdict.kind == ResumeVerdict::redo && !verdict.reason.empty())
            std::cerr << "tamo-features: resume: " << verdict.reason << ": every input is done again\n";
        // Remembered before apply_resume alters the plan: the final record must still describe the
        // archive even when this run has no need to write it.
        shard_skipped = verdict.kind == ResumeVerdict::skip_all && plan.archive;
        apply_resume(plan, verdict);
    }

    for (const std::string &m : plan.warnings) std::cerr << "tamo-features: " << m << '\n';
    for (const std::string &m : plan.failed_inputs) std::cerr << "tamo-features: " << m << '\n';
    settings.progress = terminal;

    // These three steps come before the first write of the run, the starting record. Leftover
    // temporaries in particular must go before this run creates its own.
    tamo::tool::remove_temporaries_on_fatal_signals();
    tamo::tool::set_durable_outputs(!no_sync);
    if (const std::size_t n = tamo::tool::remove_stale_temporaries(targets); n > 0)
        std::cerr << "tamo-features: removed " << n << (n == 1 ? " temporary file" : " temporary files")
                  << " a killed run left beside the outputs\n";

    // The record of the run as it starts, replaced when it ends: a record
    // left "finished": false says the run was stopped.
    const auto make_inputs = [&](const Totals *totals) {
        std::vector<InputRecord> inputs;
        inputs.reserve(plan.entries.size());
        for (const Plan::Entry &e : plan.entries) {
            // An entry that never became a job keeps the status and reason it got in planning; the
            // others are overwritten below.
            InputRecord in{e.input, e.id, e.status, e.reason, {}, 0, 0};
            if (e.job) in.status = InputStatus::pending;
            // A job has three outcomes here. Without totals the run is only starting and it stays
            // pending; with a report it is done or failed; with totals but no report at its index,
            // the batch ended before its result came back, and it counts as failed.
            if (e.job && totals && *e.job < totals->reports.size()) {
                const JobReport &rep = totals->reports[*e.job];
                in.status = rep.failed ? InputStatus::failed : InputStatus::done;
                in.reason = rep.error;
                if (!rep.warning.empty())
                    in.warnings.push_back(rep.warning.starts_with("warning: ") ? rep.warning.substr(9)
                                                                               : rep.warning);
                in.frames = rep.failed ? 0 : rep.vectors;
                in.seconds = rep.failed ? 0 : rep.seconds;
            } else if (e.job && totals) {
                in.status = InputStatus::failed;
                in.reason = "not processed: the run stopped";
            }
            inputs.push_back(std::move(in));
        }
        return inputs;
    };
    // Writes the record as it stands at the call, first with pending inputs and later with the
    // results. Without --summary there is nothing to write, which counts as success.
    const auto write_record = [&]() -> bool {
        if (summary_file.empty()) return true;
        try {
            const std::string json = run_record_json(record);
            tamo::tool::write_file_atomically(
                summary_file, {reinterpret_cast<const std::uint8_t *>(json.data()), json.size()});
        } catch (const OutputError &e) {
            std::cerr << "tamo-features: " << e.what() << '\n';
            return false;
        }
        return true;
    };
    // The index is written last: its folder is checked now, not after the run.
    if (index_path && plan.archive) {
        // A bare file name has no parent path, and the folder to test is then the current one.
        const std::filesystem::path dir = index_path->has_parent_path() ? index_path->parent_path() : ".";
        std::error_code ec;
        // Creating a file in a folder takes both write and search permission on it, hence the two
        // flags.
        if (!std::filesystem::is_directory(dir, ec) || ::access(dir.c_str(), W_OK | X_OK) != 0) {
            std::cerr << "tamo-features: cannot write "
                      << tamo::tool::escape_for_message(index_path->string()) << ": "
                      << (std::filesystem::is_directory(dir, ec) ? "folder not writable" : "no such folder")
                      << '\n';
            return kInputFailed;
        }
    }
    // The record of the run as it starts also shows at once that its folder is writable.
    record.inputs = make_inputs(nullptr);
    if (!write_record()) return kInputFailed;

    bool output_ok = true;
    std::string output_error;
    Totals totals;
    // Filled in before the batch so that the summary still has the number of files when opening
    // the archive or the batch itself throws; a normal return replaces the whole object.
    totals.files = plan.jobs.size();
    totals.workers = 0;
    // Taken after the resume step, so it tells whether this run writes an archive, not whether one
    // was asked for.
    const bool run_archive = plan.archive.has_value();
    try {
        std::optional<tamo::tool::AtomicFile> archive;
        std::optional<tamo::tool::FdWriter> out;
        // One writer for all jobs when they go into an archive or to standard output; it stays
        // null when each job has its own output file.
        tamo::tool::FdWriter *shared = nullptr;
        if (plan.archive) {
            archive.emplace(*plan.archive);
            shared = &archive->writer();
        } else if (plan.to_stdout) {
            out.emplace(STDOUT_FILENO, "standard output");
            shared = &*out;
        }
        // With no jobs and no archive the batch is skipped and the totals above stand. An archive
        // without jobs still goes through it and is committed, so an empty shard leaves its file
        // behind.
        if (!plan.jobs.empty() || run_archive) totals = run_batch(plan.jobs, settings, shared, std::cerr);
        // The batch returns this error as text; throwing it here keeps commit() and the index from
        // being reached and joins the handler for all other output errors.
        if (!totals.output_error.empty()) throw OutputError(totals.output_error);
        if (archive) archive->commit();
        if (out) out->flush();
        // The index after the archive, the record last: once the record
        // says finished, the archive and index it describes are complete.
        if (!index_file.empty() && run_archive) {
            std::string lines;
            std::uint64_t at = 0;
            // The archive as the index's readers open it: feats//x.ark as feats/x.ark.
            const std::string archive_name = tamo::tool::output_path(output_file).string();
            // "at" is where the bytes of job i begin in the archive, which holds the entries in
            // job order. With stream_bytes of 1000, 500 and 700 the entries start at 0, 1000 and
            // 1500, and the index adds the distance from there to the matrix.
            for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
                const JobReport &rep = totals.reports[i];
                if (!rep.failed)
                    lines += scp_line(plan.jobs[i].utterance, archive_name,
                                      at + ark_matrix_offset(plan.jobs[i].utterance));
                // Added for failed jobs as well: they get no index line, but whatever bytes they
                // report still shift the entries behind them.
                at += rep.stream_bytes;
            }
            tamo::tool::write_file_atomically(
                index_file, {reinterpret_cast<const std::uint8_t *>(lines.data()), lines.size()});
        }
    } catch (const OutputError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        output_ok = false;
        output_error = e.what();
    }
    // Inputs that failed in planning never became jobs, so the batch did not count them. They are
    // added only now because the totals returned by the batch would have overwritten them; the
    // wall time is set here for the same reason.
    totals.files += plan.failed_files;
    totals.failed += plan.failed_files;
    totals.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - process_start).count();
    if (!quiet) std::cerr << summary(totals);
    // The call stands on the left of && on purpose: the report is written even when an output has
    // already failed, and neither failure hides the other.
    if (!report_file.empty()) output_ok = write_report(report_file, plan, totals) && output_ok;
    // Success takes all three: outputs written, no failed file, and no input given up in planning.
    const int status = output_ok && totals.failed == 0 && plan.failed_inputs.empty() ? 0 : kInputFailed;
    if (summary_file.empty()) return status;

    // Finished means that the run came to its end, not that it went well: a run with failed inputs
    // is recorded as finished too, with exit_status 1.
    record.finished = true;
    record.wall_seconds = totals.wall_seconds;
    record.workers = totals.workers;
    record.exit_status = status;
    record.inputs = make_inputs(&totals);
    // Inputs whose features went into an archive or stream that failed are not written.
    if (!output_ok && run_archive)
        for (InputRecord &in : record.inputs)
            if (in.status == InputStatus::done) {
                in.status = InputStatus::failed;
                in.reason = "not written: " + output_error;
                in.frames = 0;
                in.seconds = 0;
            }
    // Also done when the whole shard was skipped: this run wrote no archive then, but the record
    // replaces the earlier one and has to go on describing the archive and index that exist.
    if (output_ok && (run_archive || shard_skipped)) {
        record.archive = recorded_file(output_file, false);
        if (index_path) record.index = recorded_file(*index_path, true);
    }
    // A record that cannot be written turns even a successful run into status 1, since the
    // starting record left in place still lists the inputs as pending.
    if (!write_record()) return kInputFailed;
    return status;
}
