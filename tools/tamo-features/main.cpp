// SPDX-License-Identifier: Apache-2.0
// tamo-features: MFCC feature vectors of audio files, computed with the
// library's fixed-point feature stream.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "atomic_output.hpp"
#include "audio_stream.hpp"
#include "batch.hpp"
#include "names.hpp"
#include "plan.hpp"

using namespace tamo_features;
using tamo::tool::OutputError;

namespace {

constexpr int kInputFailed = 1;
constexpr int kUsage = 2;

int usage_error(const std::string &message) {
    std::cerr << "tamo-features: " << message << "\nRun with --help for more information.\n";
    return kUsage;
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

    app.add_option("INPUT", req.inputs, "audio files, directories with -r, or - for standard input")
        ->required();
    auto *o = app.add_option("-o,--output", output_file, "output file (one input, or one Kaldi archive)");
    auto *d = app.add_option("-d,--dir", output_dir, "output directory: one file per input, named after it");
    o->excludes(d);
    auto *f = app.add_option("-f,--format", format,
                             "csv, npy, htk or kaldi (default: from -o's extension, else csv)")
                  ->check(CLI::IsMember({"csv", "npy", "htk", "kaldi"}))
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
    app.add_flag("--raw", settings.raw, "Q8 integers instead of natural units (csv, npy, kaldi)");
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
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kUsage;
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

    for (const std::string &m : plan.warnings) std::cerr << "tamo-features: " << m << '\n';
    for (const std::string &m : plan.failed_inputs) std::cerr << "tamo-features: " << m << '\n';
    settings.progress = terminal;

    tamo::tool::remove_temporaries_on_fatal_signals();
    bool output_ok = true;
    Totals totals;
    totals.files = plan.jobs.size();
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
        totals = run_batch(plan.jobs, settings, shared, std::cerr);
        if (archive) archive->commit();
        if (out) out->flush();
    } catch (const OutputError &e) {
        std::cerr << "tamo-features: " << e.what() << '\n';
        output_ok = false;
    }
    totals.files += plan.failed_files;
    totals.failed += plan.failed_files;
    totals.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - process_start).count();
    if (!quiet) std::cerr << summary(totals);
    return output_ok && totals.failed == 0 && plan.failed_inputs.empty() ? 0 : kInputFailed;
}
