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

#include "common/model_builder.hpp"
#include "decode_report.hpp"
#include "tamo/model.h"
#include "tamo/platform.h"

namespace {

constexpr int kValid = 0, kMalformed = 1, kUsage = 2;
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

struct IoError {
    std::string message;
};

std::vector<std::uint8_t> read_file(const std::string &path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (st.type() == std::filesystem::file_type::not_found) throw IoError{"no such file"};
    if (ec) throw IoError{"cannot open: " + ec.message()};
    if (std::filesystem::is_directory(st)) throw IoError{"is a directory"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError{std::string("cannot open: ") + std::strerror(errno)};
    std::vector<std::uint8_t> data;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        data.insert(data.end(), buf, buf + in.gcount());
        if (data.size() > kMaxFileSize) throw IoError{"larger than 64 MiB, not a model image"};
    }
    if (in.bad()) throw IoError{"read error"};
    return data;
}

void write_file(const std::string &path, const std::vector<std::uint8_t> &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw IoError{std::string("cannot create: ") + std::strerror(errno)};
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw IoError{"write error"};
}

// A byte offset: decimal digits, or 0x and hexadecimal digits. No sign, no
// octal reading of a leading zero, nothing that does not fit in 64 bits.
std::optional<std::uint64_t> parse_offset(const std::string &text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *first = text.data() + (hex ? 2 : 0), *last = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (first == last || ec != std::errc() || end != last) return std::nullopt;
    return value;
}

struct InspectOptions {
    bool as_json = false;
    std::string kind = "auto";
    std::optional<std::uint64_t> metainfo_offset;
};

int inspect(const std::string &path, const InspectOptions &opt) {
    using tamo::tool::Kind;
    const std::vector<std::uint8_t> image = read_file(path);
    // Asking for the metainfo section says acoustic-context, unless the image
    // carries the keyword magic.
    const bool acd_asked = opt.metainfo_offset && !tamo::tool::has_keyword_magic(image);
    const Kind kind = opt.kind == "kw"                 ? Kind::keyword
                      : opt.kind == "acd" || acd_asked ? Kind::acoustic_context
                                                       : tamo::tool::detect_kind(image);
    if (kind == Kind::keyword && opt.metainfo_offset) {
        std::cerr << "tamo-model: " << path
                  << ": --metainfo-offset applies to acoustic-context models only\n";
        return kUsage;
    }
    if (opt.kind == "auto" && !acd_asked && !tamo::tool::has_keyword_magic(image) &&
        tamo::tool::detect_kind(image) == Kind::keyword) {
        std::cerr << "tamo-model: " << path
                  << ": not a model this tool recognises: " << tamo::tool::unrecognised_kind(image) << "\n";
        return kMalformed;
    }
    const bool acd = kind == Kind::acoustic_context;
    const tamo::tool::Inspection r = acd ? tamo::tool::inspect_acoustic_context(image, opt.metainfo_offset)
                                         : tamo::tool::inspect_keyword(image);
    if (r.result != 0) {
        std::cerr << "tamo-model: " << path << ": " << tamo::tool::failure_message(r, acd, image.size())
                  << "\n";
        return kMalformed;
    }
    nlohmann::ordered_json doc = {{"file", path}};
    doc.update(r.description);
    if (opt.as_json)
        std::cout << doc.dump(2) << "\n";
    else
        std::cout << tamo::tool::to_text(doc);
    if (!std::cout.flush()) throw IoError{"cannot write standard output"};
    return kValid;
}

int example(const std::string &path, const std::string &kind) {
    if (kind == "acd") {
        write_file(path, tamo::images::build_acd_image(tamo::images::example_acd_model()).bytes.data);
        std::cout << "tamo-model: wrote an example acoustic-context model to " << path
                  << " (its metainfo offset is in word_7)\n";
    } else {
        write_file(path, tamo::images::build_keyword_image(tamo::images::example_keyword_model()).bytes.data);
        std::cout << "tamo-model: wrote an example keyword model to " << path << "\n";
    }
    return kValid;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Inspect sound-model images and write examples.", "tamo-model"};
    app.set_version_flag("--version", std::string("tamo-model (TAMOCmnModule) ") + TAMO_VERSION +
                                          "\nengineering build: " + shared_lib_engineering_build_id +
                                          "\ntarnwell build: " + shared_lib_tarnwell_build_id);
    app.require_subcommand(1);

    std::string file;
    InspectOptions opt;
    CLI::App *inspect_cmd = app.add_subcommand("inspect", "Decode a model file and print its record");
    inspect_cmd->add_option("FILE", file, "model image")->required();
    inspect_cmd->add_flag("--json", opt.as_json, "print one JSON document");
    inspect_cmd
        ->add_option("--kind", opt.kind, "keyword (kw) or acoustic-context (acd) model; auto by default")
        ->check(CLI::IsMember({"auto", "kw", "acd"}));
    inspect_cmd
        ->add_option_function<std::string>(
            "--metainfo-offset",
            [&opt](const std::string &text) { opt.metainfo_offset = parse_offset(text); },
            "also decode the metainfo section at this byte offset, decimal or 0x hex (acoustic-context "
            "models)")
        ->check(CLI::Validator(
            [](const std::string &text) {
                return parse_offset(text) ? std::string()
                                          : "'" + text + "' is not a byte offset (decimal or 0x hex)";
            },
            "OFFSET"));

    std::string output, example_kind = "kw";
    CLI::App *example_cmd = app.add_subcommand("example", "Write a valid example model image");
    example_cmd->add_option("-o,--output", output, "file to write")->required();
    example_cmd->add_option("--kind", example_kind, "keyword (kw) or acoustic-context (acd) model")
        ->check(CLI::IsMember({"kw", "acd"}));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? kValid : kUsage;
    }

    const std::string &path = inspect_cmd->parsed() ? file : output;
    try {
        return inspect_cmd->parsed() ? inspect(path, opt) : example(path, example_kind);
    } catch (const IoError &e) {
        std::cerr << "tamo-model: " << path << ": " << e.message << "\n";
    } catch (const std::exception &e) {
        std::cerr << "tamo-model: " << path << ": " << e.what() << "\n";
    }
    return kUsage;
}
