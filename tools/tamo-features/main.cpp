// SPDX-License-Identifier: Apache-2.0
// tamo-features: MFCC feature vectors of audio files, computed with the
// library's fixed-point feature stream.
#include <unistd.h>

#include <CLI/CLI.hpp>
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
#include "feature_report.hpp"
#include "names.hpp"
#include "plan.hpp"
#include "run_record.hpp"

using namespace tamo_features;
using tamo::tool::OutputError;

namespace {

constexpr int kInputFailed = 1;
constexpr int kUsage = 2;

int usage_error(const std::string &message) {
    std::cerr << "tamo-features: " << message << "\nRun with --help for more information.\n";
    return kUsage;
}

bool same_file(const std::filesystem::path &a, const std::filesystem::path &b) {
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// A file the report would overwrite: an input or an output of the run.
std::optional<std::string> report_collision(const std::string &report, const Plan &plan) {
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
    for (std::size_t i = 0; i < plan.jobs.size() && i < totals.reports.size(); ++i) {
        const JobReport &rep = totals.reports[i];
        if (rep.failed || !rep.arithmetic) continue;
        nlohmann::ordered_json entry;
        tamo::tool::set_json_name(entry, "input", plan.jobs[i].input);
        entry.update(tamo::tool::feature_report_json(*rep.arithmetic));
        files.push_back(std::move(entry));
        tamo::tool::add_feature_report(all, *rep.arithmetic);
    }
    nlohmann::ordered_json doc = {{"files", files}, {"total", tamo::tool::feature_report_json(all)}};
    const std::string text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    try {
        tamo::tool::write_file_atomically(path, {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
    } catch (const OutputError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const auto process_start = std::chrono::steady_clock::now();
    CLI::App app{
        "Computes the feature vectors of each INPUT with the fixed-point MFCC stream: 39 values per 10 ms "
        "(c1..c12, c0, first and second differences, Q8) or the 13 cepstra with --mfcc-only. INPUT is any "
        "file libsndfile reads (resampled to 16 kHz, mixed down to mono; sample rates from 1000 to 768000 "
        "Hz) "
        "or - for raw 16-bit little-endian 16 kHz mono on standard input.",
        "tamo-features"};
    Request req;
    Settings settings;
    std::string format = "csv";
    bool mfcc_only = false;
    bool quiet = false;
    std::string output_file;
    std::string output_dir;
    std::string plot;
    settings.workers = std::max(1u, std::thread::hardware_concurrency());

    std::vector<std::string> lists, scps;
    std::string index_file, shard, summary_file, report_file;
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
    app.add_flag("--resume", req.resume,
                 "skip inputs whose output exists (an archive with --scp-out: the whole run when its index "
                 "exists)");
    app.add_option("--summary", summary_file, "write the run record: every input, its status, totals")
        ->type_name("FILE.json");
    app.add_option("--report", report_file,
                   "write what the arithmetic did, per input and in all: values each stage saturated or "
                   "wrapped, the input's peak and levels, blocks the gate held back")
        ->type_name("FILE.json");
    auto *o = app.add_option("-o,--output", output_file, "output file (one input, or one Kaldi archive)");
    auto *d = app.add_option("-d,--dir", output_dir, "output directory: one file per input, named after it");
    o->excludes(d);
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
    app.add_option("-j,--jobs", settings.workers, "parallel workers (default: all cores)")
        ->check(CLI::Range(1u, 1024u))
        ->capture_default_str();
    app.add_flag("-v,--verbose", settings.verbose, "one line per input");
    app.add_flag("-q,--quiet", quiet, "no progress bar and no summary");
    app.set_version_flag("--version", "tamo-features (TAMOCmnModule) " TAMO_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // The parser's message quotes the command line: escaped like every name.
        return usage_error(tamo::tool::escape_for_message(e.what()));
    }

    req.format = *parse_format(format);
    if (f->count() == 0 && !output_file.empty()) {
        // out.npy asks for NumPy: writing CSV into it would pass unnoticed.
        req.format = format_for_extension(std::filesystem::path(output_file).extension().string())
                         .value_or(req.format);
        format = format_info(req.format).name;
    }
    settings.format = req.format;
    settings.delta_delta = !mfcc_only;
    if (!output_file.empty()) req.output_file = output_file;
    if (!output_dir.empty()) req.output_dir = output_dir;
    if (!plot.empty()) req.plot = plot;
    if (settings.raw && req.format == Format::htk)
        return usage_error("--raw does not apply to htk (HTK stores float32)");
    if (req.inputs.empty() && lists.empty() && scps.empty())
        return usage_error("INPUT is required (or --list FILE, --scp FILE)");
    if (!shard.empty()) {
        req.shard = parse_shard(shard);
        if (!req.shard)
            return usage_error("--shard takes K/N with 0 <= K < N, not '" +
                               tamo::tool::escape_for_message(shard) + "'");
    }
    if (!index_file.empty() && !(req.format == Format::ark && !output_file.empty()))
        return usage_error("--scp-out indexes a binary archive: give -o FILE.ark (or -f ark -o FILE)");
    if (req.resume && output_file.empty() && output_dir.empty())
        return usage_error("--resume needs outputs to find: give -o or -d");
    try {
        for (const std::string &l : lists)
            for (ListEntry &e : read_path_list(l)) req.inputs.push_back(std::move(e.source));
        for (const std::string &l : scps)
            for (ListEntry &e : read_scp(l)) req.listed.push_back(std::move(e));
    } catch (const ListError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        return kUsage;
    }
    // Ids of several wav.scp files must differ too.
    if (scps.size() > 1) {
        std::vector<std::string> ids;
        for (const ListEntry &e : req.listed) ids.push_back(e.id);
        if (const auto groups = find_collisions(ids); !groups.empty())
            return usage_error("utterance id " + tamo::tool::escape_for_message(ids[groups[0][0]]) +
                               " is in more than one --scp list");
    }

    const bool terminal = !quiet && ::isatty(STDERR_FILENO);
    if (terminal && req.recursive)
        req.on_found = [](std::size_t n) {
            std::cerr << "\r\033[Kplanning: " << n << " inputs found" << std::flush;
        };
    Plan plan;
    try {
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
    if (plan.to_stdout && format_info(req.format).binary && ::isatty(STDOUT_FILENO))
        return usage_error("refusing to write binary " + format + " to a terminal: give -o FILE or redirect");

    if (!report_file.empty()) {
        if (const auto other = report_collision(report_file, plan))
            return usage_error("--report " + tamo::tool::escape_for_message(report_file) + " would overwrite the " +
                               tamo::tool::escape_for_message(*other));
        settings.report = true;
    }
    for (const std::string &m : plan.warnings) std::cerr << "tamo-features: " << m << '\n';
    for (const std::string &m : plan.failed_inputs) std::cerr << "tamo-features: " << m << '\n';
    settings.progress = terminal;

    tamo::tool::remove_temporaries_on_fatal_signals();
    bool output_ok = true;
    Totals totals;
    totals.files = plan.jobs.size();
    // An archive is written whole: with --resume, one whose index (or, without
    // --scp-out, itself) exists is complete and the run has nothing to do.
    if (req.resume && plan.archive) {
        std::error_code ec;
        if (std::filesystem::exists(index_file.empty() ? *plan.archive : std::filesystem::path(index_file),
                                    ec)) {
            for (Plan::Entry &e : plan.entries)
                if (e.job) {
                    e.job.reset();
                    e.status = InputStatus::skipped;
                }
            plan.jobs.clear();
            plan.archive.reset();
            totals.files = 0;
        }
    }
    const bool run_archive = plan.archive.has_value();
    try {
        std::optional<tamo::tool::AtomicFile> archive;
        std::optional<tamo::tool::FdWriter> out;
        tamo::tool::FdWriter *shared = nullptr;
        if (plan.archive) {
            archive.emplace(*plan.archive);
            shared = &archive->writer();
        } else if (plan.to_stdout) {
            out.emplace(STDOUT_FILENO, "standard output");
            shared = &*out;
        }
        if (!plan.jobs.empty() || run_archive) totals = run_batch(plan.jobs, settings, shared, std::cerr);
        if (archive) archive->commit();
        if (out) out->flush();
        // The index last: once it exists, the archive it points into is complete.
        if (!index_file.empty() && run_archive) {
            std::string lines;
            std::uint64_t at = 0;
            for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
                const JobReport &rep = totals.reports[i];
                if (!rep.failed)
                    lines += scp_line(plan.jobs[i].utterance, output_file,
                                      at + ark_matrix_offset(plan.jobs[i].utterance));
                at += rep.stream_bytes;
            }
            tamo::tool::write_file_atomically(
                index_file, {reinterpret_cast<const std::uint8_t *>(lines.data()), lines.size()});
        }
    } catch (const OutputError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        output_ok = false;
    }
    totals.files += plan.failed_files;
    totals.failed += plan.failed_files;
    totals.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - process_start).count();
    if (!quiet) std::cerr << summary(totals);
    if (!report_file.empty()) output_ok = write_report(report_file, plan, totals) && output_ok;
    const int status = output_ok && totals.failed == 0 && plan.failed_inputs.empty() ? 0 : kInputFailed;
    if (summary_file.empty()) return status;

    RunRecord record;
    record.command_line.assign(argv, argv + argc);
    record.tool_version = TAMO_VERSION;
    record.shard = req.shard;
    record.wall_seconds = totals.wall_seconds;
    record.workers = totals.workers;
    record.exit_status = status;
    for (const Plan::Entry &e : plan.entries) {
        InputRecord in{e.input, e.id, e.status, e.reason, {}, 0, 0};
        if (e.job && *e.job < totals.reports.size()) {
            const JobReport &rep = totals.reports[*e.job];
            in.status = rep.failed ? InputStatus::failed : InputStatus::done;
            in.reason = rep.error;
            if (!rep.warning.empty())
                in.warnings.push_back(rep.warning.starts_with("warning: ") ? rep.warning.substr(9)
                                                                           : rep.warning);
            in.frames = rep.failed ? 0 : rep.vectors;
            in.seconds = rep.failed ? 0 : rep.seconds;
        } else if (e.job) {
            // The run stopped (an output could not be written) before this input.
            in.status = InputStatus::failed;
            in.reason = "not processed: the run stopped";
        }
        record.inputs.push_back(std::move(in));
    }
    try {
        const std::string json = run_record_json(record);
        tamo::tool::write_file_atomically(summary_file,
                                          {reinterpret_cast<const std::uint8_t *>(json.data()), json.size()});
    } catch (const OutputError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        return kInputFailed;
    }
    return status;
}
