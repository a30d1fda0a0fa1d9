// SPDX-License-Identifier: Apache-2.0
// Helpers of the corpus tests: the tool run as a user types it, a small
// corpus of WAV files, index lines read back.
#pragma once

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support.hpp"

namespace tool_test {

struct ToolRun {
    int status = -1;
    std::string err;
};

inline std::string q(const fs::path &p) { return "'" + p.string() + "'"; }

// Runs the tool in DIR through the shell with ARGS (quoted by the caller),
// under timeout(1) so that a run that never ends fails the test.
inline ToolRun tool(const fs::path &dir, const std::string &args) {
    const fs::path err = dir / ".stderr";
    const std::string cmd =
        "cd " + q(dir) + " && timeout 120 '" TAMO_FEATURES_EXE "' " + args + " </dev/null 2>" + q(err);
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = read_file(err);
    return r;
}

// A small corpus of 16 kHz WAV files of different lengths: NAME -> path.
inline std::map<std::string, fs::path> make_corpus(const fs::path &dir,
                                                   const std::vector<std::string> &names) {
    std::map<std::string, fs::path> files;
    int i = 0;
    for (const std::string &n : names) {
        const fs::path p = dir / (n + ".wav");
        fs::create_directories(p.parent_path());
        write_audio16(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, to_s16(test_signal(16000, 0.25 + 0.05 * i++)));
        files[n] = p;
    }
    return files;
}

struct ScpLine {
    std::string key, archive;
    std::size_t offset = 0;
};
inline std::vector<ScpLine> parse_scp(const std::string &text) {
    std::vector<ScpLine> out;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t nl = text.find('\n', p);
        const std::string line = text.substr(p, nl - p);
        p = nl == std::string::npos ? text.size() : nl + 1;
        const std::size_t sp = line.find(' '), colon = line.rfind(':');
        out.push_back(
            {line.substr(0, sp), line.substr(sp + 1, colon - sp - 1), std::stoul(line.substr(colon + 1))});
    }
    return out;
}

}  // namespace tool_test
