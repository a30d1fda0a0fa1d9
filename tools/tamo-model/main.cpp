// SPDX-License-Identifier: Apache-2.0
// tamo-model: inspect sound-model images and write examples.
//   tamo-model inspect FILE [--json] [--kind auto|kw|acd] [--metainfo-offset N]
//   tamo-model example -o FILE [--kind kw|acd]
// Exit status: 0 valid model (or example written), 1 malformed or
// unsupported model, 2 usage or I/O error. Every message names the file.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include <unistd.h>

#include "atomic_output.hpp"
#include "common/model_builder.hpp"
#include "decode_report.hpp"
#include "input_file.hpp"
#include "names.hpp"
#include "tamo/model.h"
#include "tamo/platform.h"

namespace {

// Command-line tool with two subcommands: one reads a model image, decides which kind it is and
// prints the decoded description, the other writes a built-in example image. Parsing fills the
// options first, then the metainfo offset is converted from its text, and only then does a
// subcommand run. Malformed images are reported where they are found and return 1, while I/O
// failures travel as exceptions to the handlers at the end of main, which return 2.
constexpr int kValid = 0, kMalformed = 1, kUsage = 2;
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

// Not derived from std::exception, so it needs its own handler in main. The message leaves out the
// file name, which that handler puts in front.
struct IoError {
    std::string message;
};

// Reads until end of file instead of asking for the size first, so the limit also holds for input
// whose size is not known beforehand. An empty file gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::string &path) {
    int fd = -1;
    try {
        fd = tamo::tool::open_input(path);
    } catch (const tamo::tool::InputError &e) {
        // The cases are told apart by the exact text of the exception, so rewording a message in
        // open_input changes which branch is taken here.
        const std::string what = e.what();
        if (what == "empty file") return {};  // the decoder says what is missing
        if (what == "no such file") throw IoError{what};
        if (what.starts_with("is a directory")) throw IoError{"is a directory"};
        throw IoError{"cannot open: " + what};
    }
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        // A signal interrupted the read before any byte arrived; nothing was lost, so it is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            const int err = errno;
            ::close(fd);
            throw IoError{"read error: " + tamo::tool::error_text(err)};
        }
        data.insert(data.end(), buf, buf + n);
        // Checked after each append, so memory use passes the limit by at most one buffer. A file
        // of exactly 64 MiB is accepted.
        if (data.size() > kMaxFileSize) {
            ::close(fd);
            throw IoError{"larger than 64 MiB, not a model image"};
        }
    }
    ::close(fd);
    return data;
}

// A byte offset: decimal digits, or 0x and hexadecimal digits. No sign, no
// octal reading of a leading zero, nothing that does not fit in 64 bits.
std::optional<std::uint64_t> parse_offset(const std::string &text) {
    // A bare "0x" does not count as hexadecimal: it is read as decimal, stops at the x and is
    // rejected.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *first = text.data() + (hex ? 2 : 0), *last = text.data() + text.size();
    std::uint64_t value = 0;
    // from_chars skips no spaces and takes no plus sign, and reports a value over 64 bits through
    // ec. Comparing end with last refuses trailing characters: "0x1F" gives 31 and "010" gives 10,
    // but "12k" gives nothing.
    const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (first == last || ec != std::errc() || end != last) return std::nullopt;
    return value;
}

struct InspectOptions {
    bool as_json = false;
    std::string kind = "auto";
    // Kept as typed until parsing is over; main then converts it into metainfo_offset, the only
    // one of the two that inspect reads.
    std::optional<std::string> metainfo_offset_text;
    std::optional<std::uint64_t> metainfo_offset;
};

int inspect(const std::string &path, const InspectOptions &opt) {
    using tamo::tool::Kind;
    const std::string name = tamo::tool::escape_for_message(path);
    const std::vector<std::uint8_t> image = read_file(path);
    // Asking for the metainfo section says acoustic-context, unless the image
    // carries the keyword magic.
    const bool acd_asked = opt.metainfo_offset && !tamo::tool::has_keyword_magic(image);
    // An explicit kw wins even when an offset was given, which leads to the usage error below.
    // With auto, an offset and no keyword magic, the image is taken as acoustic-context without
    // calling detect_kind.
    const Kind kind = opt.kind == "kw"                 ? Kind::keyword
                      : opt.kind == "acd" || acd_asked ? Kind::acoustic_context
                                                       : tamo::tool::detect_kind(image);
    if (kind == Kind::keyword && opt.metainfo_offset) {
        std::cerr << "tamo-model: " << name
                  << ": --metainfo-offset applies to acoustic-context models only\n";
        return kUsage;
    }
    // Under auto, a keyword verdict without the keyword magic is not enough to decode the image.
    // An explicit --kind kw passes this test and leaves the judgement to the decoder.
    if (opt.kind == "auto" && !acd_asked && !tamo::tool::has_keyword_magic(image) &&
        tamo::tool::detect_kind(image) == Kind::keyword) {
        std::cerr << "tamo-model: " << name
                  << ": not a model this tool recognises: " << tamo::tool::unrecognised_kind(image) << "\n";
        return kMalformed;
    }
    const bool acd = kind == Kind::acoustic_context;
    const tamo::tool::Inspection r = acd ? tamo::tool::inspect_acoustic_context(image, opt.metainfo_offset)
                                         : tamo::tool::inspect_keyword(image);
    if (r.result != 0) {
        std::cerr << "tamo-model: " << name << ": " << tamo::tool::failure_message(r, acd, image.size())
                  << "\n";
        return kMalformed;
    }
    // Goes to standard error, so that the JSON on standard output stays parseable; the exit status
    // remains 0.
    if (!r.warning.empty()) std::cerr << "tamo-model: " << name << ": warning: " << r.warning << "\n";
    nlohmann::ordered_json doc;
    // Set before the merge because ordered_json keeps insertion order: the file name heads the
    // report.
    tamo::tool::set_json_name(doc, "file", path);
    doc.update(r.description);
    if (opt.as_json)
        std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    else
        std::cout << tamo::tool::to_text(doc);
    // Output is buffered, so a full disk or similar failure may show only at the flush. Without
    // this test the tool could return 0 after losing its report.
    if (!std::cout.flush()) throw IoError{"cannot write standard output"};
    return kValid;
}

// A kind other than "acd" gives the keyword example; the parser admits only the two names. The
// success line comes after the write, so a write that throws prints none.
int example(const std::string &path, const std::string &kind) {
    const std::string name = tamo::tool::escape_for_message(path);
    if (kind == "acd") {
        tamo::tool::write_file_atomically(
            path, tamo::images::build_acd_image(tamo::images::example_acd_model()).bytes.data);
        std::cout << "tamo-model: wrote an example acoustic-context model to " << name
                  << " (its metainfo offset is in word_7)\n";
    } else {
        tamo::tool::write_file_atomically(
            path, tamo::images::build_keyword_image(tamo::images::example_keyword_model()).bytes.data);
        std::cout << "tamo-model: wrote an example keyword model to " << name << "\n";
    }
    return kValid;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Inspect sound-model images and write examples.", "tamo-model"};
    app.set_version_flag("--version", std::string("tamo-model (TAMOCmnModule) ") + TAMO_VERSION +
                                          "\nengineering build: " + shared_lib_engineering_build_id +
                                          "\ntarnwell build: " + shared_lib_tarnwell_build_id);
    // Exactly one subcommand must be given, which is why testing inspect_cmd alone is enough
    // further down.
    app.require_subcommand(1);

    std::string file;
    InspectOptions opt;
    CLI::App *inspect_cmd = app.add_subcommand("inspect", "Decode a model file and print its record");
    inspect_cmd->add_option("FILE", file, "model image")->required();
    inspect_cmd->add_flag("--json", opt.as_json, "print one JSON document");
    inspect_cmd
        ->add_option("--kind", opt.kind, "keyword (kw) or acoustic-context (acd) model; auto by default")
        ->check(CLI::IsMember({"auto", "kw", "acd"}));
    inspect_cmd->add_option_function<std::string>(
        "--metainfo-offset", [&opt](const std::string &text) { opt.metainfo_offset_text = text; },
        "also decode the metainfo section at this byte offset, decimal or 0x hex (acoustic-context "
        "models)");

    std::string output, example_kind = "kw";
    CLI::App *example_cmd = app.add_subcommand("example", "Write a valid example model image");
    example_cmd->add_option("-o,--output", output, "file to write")->required();
    example_cmd->add_option("--kind", example_kind, "keyword (kw) or acoustic-context (acd) model")
        ->check(CLI::IsMember({"kw", "acd"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 also reports --help and --version by throwing, with exit code 0; app.exit prints
        // their text.
        if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kValid : kUsage;  // --help, --version
        // The parser's message quotes the command line: escaped like every name.
        std::cerr << "tamo-model: " << tamo::tool::escape_for_message(e.what())
                  << "\nRun with --help for more information.\n";
        return kUsage;
    }

    // Only the chosen subcommand's variable was filled; the messages below need that name.
    const std::string &path = inspect_cmd->parsed() ? file : output;
    if (opt.metainfo_offset_text) {
        // Checked here rather than by the parser, so that the message names the file.
        opt.metainfo_offset = parse_offset(*opt.metainfo_offset_text);
        if (!opt.metainfo_offset) {
            std::cerr << "tamo-model: " << tamo::tool::escape_for_message(path) << ": --metainfo-offset '"
                      << tamo::tool::escape_for_message(*opt.metainfo_offset_text)
                      << "' is not a byte offset (decimal or 0x hex)\n";
            return kUsage;
        }
    }
    try {
        return inspect_cmd->parsed() ? inspect(path, opt) : example(path, example_kind);
    } catch (const IoError &e) {
        std::cerr << "tamo-model: " << tamo::tool::escape_for_message(path) << ": " << e.message << "\n";
    } catch (const tamo::tool::OutputError &e) {
        // Names the file itself: "cannot write NAME: no space left on device".
        std::cerr << "tamo-model: " << e.what() << "\n";
    } catch (const std::exception &e) {
        std::cerr << "tamo-model: " << tamo::tool::escape_for_message(path) << ": " << e.what() << "\n";
    }
    // Reached only from the handlers, since the try block returns on its own.
    return kUsage;
}
