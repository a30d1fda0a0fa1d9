// SPDX-License-Identifier: Apache-2.0
#include "plan.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "audio.hpp"
#include "output.hpp"

namespace fs = std::filesystem;

namespace tamo_features {
namespace {

struct Input {
    std::string path;
    fs::path relative;  // names the outputs and the utterance
};

bool has_audio_extension(const fs::path &p) {
    std::string ext = p.extension().string();
    if (ext.empty()) return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto &known = audio_extensions();
    return std::binary_search(known.begin(), known.end(), ext);
}

// The audio files under DIR, recursively, without following links to
// directories. A directory that cannot be listed is reported on its own and
// the walk goes on with the others.
void find_audio(const fs::path &dir, std::vector<fs::path> &found, std::vector<std::string> &failed) {
    std::error_code ec;
    std::vector<fs::path> subdirs;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e;
        if (it->is_directory(e) && !it->is_symlink(e))
            subdirs.push_back(it->path());
        else if (it->is_regular_file(e) && has_audio_extension(it->path()))
            found.push_back(it->path());
    }
    if (ec) failed.push_back(dir.string() + ": cannot list the directory: " + ec.message());
    for (const fs::path &d : subdirs) find_audio(d, found, failed);
}

std::string utterance_id(const fs::path &relative) {
    std::string id = fs::path(relative).replace_extension().generic_string();
    for (char &c : id)
        if (std::isspace(static_cast<unsigned char>(c))) c = '_';
    return id;
}

}  // namespace

Plan make_plan(const Request &r) {
    std::vector<Input> inputs;
    Plan plan;
    int stdin_count = 0;
    for (const std::string &in : r.inputs) {
        std::error_code ec;
        if (in == "-") {
            if (++stdin_count > 1) throw UsageError("standard input (-) can be read only once");
            inputs.push_back({in, "stdin"});
        } else if (r.recursive && fs::is_directory(in, ec)) {
            std::vector<fs::path> found;
            const std::size_t failed_before = plan.failed_inputs.size();
            find_audio(in, found, plan.failed_inputs);
            if (found.empty() && plan.failed_inputs.size() == failed_before)
                plan.failed_inputs.push_back(in + ": no audio files found in the directory");
            std::sort(found.begin(), found.end());
            for (const fs::path &p : found) inputs.push_back({p.string(), p.lexically_relative(in)});
        } else {
            inputs.push_back({in, fs::path(in).filename()});
        }
    }

    const std::size_t n = inputs.size();
    const FormatInfo &fmt = format_info(r.format);
    if (r.plot && n != 1) throw UsageError("--plot takes one input, " + std::to_string(n) + " given");
    if (r.output_file && n > 1 && r.format != Format::kaldi)
        throw UsageError(
            "-o writes one file: give -d DIR for several inputs (or --format kaldi for one archive)");
    if (!r.output_file && !r.output_dir && n > 1 && r.format != Format::kaldi)
        throw UsageError(
            "several inputs: give -d DIR (or --format kaldi for one archive on standard output)");

    if (r.output_dir) {
        std::error_code ec;
        fs::create_directories(*r.output_dir, ec);
        if (ec || !fs::is_directory(*r.output_dir))
            throw OutputError("cannot create output directory " + r.output_dir->string() + ": " +
                              (ec ? ec.message() : "not a directory"));
    }

    std::map<fs::path, std::string> writers;  // output -> the input that writes it
    auto claim = [&](const fs::path &out, const std::string &by) {
        for (const Input &in : inputs)
            if (in.path != "-" && same_file(out, in.path))
                throw UsageError("refusing to overwrite input " + in.path);
        const auto [it, fresh] = writers.emplace(out.lexically_normal(), by);
        if (!fresh) throw UsageError(it->second + " and " + by + " would both write " + out.string());
    };

    for (const Input &in : inputs) {
        Job job{in.path, std::nullopt, r.plot, utterance_id(in.relative)};
        if (r.output_dir) {
            job.output = *r.output_dir / fs::path(in.relative).replace_extension(fmt.extension);
            std::error_code ec;
            fs::create_directories(job.output->parent_path(), ec);
        } else if (r.output_file && n == 1) {
            job.output = r.output_file;
        }
        if (job.output) claim(*job.output, in.path);
        if (job.plot) claim(*job.plot, in.path);
        plan.jobs.push_back(std::move(job));
    }
    if (r.format == Format::kaldi && !r.output_dir) {
        std::map<std::string, std::string> ids;
        for (const Job &j : plan.jobs) {
            const auto [it, fresh] = ids.emplace(j.utterance, j.input);
            if (!fresh)
                throw UsageError(it->second + " and " + j.input + " share the utterance id " + j.utterance);
        }
    }
    if (r.output_file && n > 1) {
        claim(*r.output_file, "the archive");
        plan.archive = r.output_file;
    }
    plan.to_stdout = !r.output_file && !r.output_dir;
    return plan;
}

}  // namespace tamo_features
