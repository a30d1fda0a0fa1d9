// tamo-model: inspect sound-model images and write examples.
//   tamo-model inspect FILE [--json]
//   tamo-model example -o FILE
// Exit status: 0 valid model (or example written), 1 malformed or
// unsupported model, 2 usage or I/O error. Every message names the file.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "inspect.hpp"
#include "tamo/model.h"
#include "support/model_builder.hpp"

namespace {

constexpr int kValid = 0, kMalformed = 1, kUsage = 2;
constexpr std::uintmax_t kMaxFileSize = 64u << 20;

struct IoError {
    std::string message;
};

std::vector<std::uint8_t> read_file(const std::string &path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw IoError{"no such file"};
    if (std::filesystem::is_directory(path, ec)) throw IoError{"is a directory"};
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

int inspect(const std::string &path, bool as_json) {
    const std::vector<std::uint8_t> image = read_file(path);
    const tamo::tool::Inspection r = tamo::tool::inspect_keyword(image);
    if (r.result != 0) {
        std::cerr << "tamo-model: " << path << ": "
                  << (r.result == TAMO_MODEL_UNSUPPORTED_VERSION ? "unsupported keyword-model version"
                                                                 : "malformed keyword model")
                  << " (result " << r.result << ", failed in section: " << r.failed_stage << ")\n";
        return kMalformed;
    }
    nlohmann::ordered_json doc = {{"file", path}};
    doc.update(r.description);
    if (as_json)
        std::cout << doc.dump(2) << "\n";
    else
        std::cout << tamo::tool::to_text(doc);
    return kValid;
}

int example(const std::string &path) {
    write_file(path, tamo::test::build_keyword_image(tamo::test::example_keyword_model()).bytes.data);
    std::cout << "tamo-model: wrote an example keyword model to " << path << "\n";
    return kValid;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Inspect sound-model images and write examples.", "tamo-model"};
    app.set_version_flag("--version", std::string("tamo-model (TAMOCmnModule) ") + TAMO_VERSION);
    app.require_subcommand(1);

    std::string file;
    bool as_json = false;
    CLI::App *inspect_cmd = app.add_subcommand("inspect", "Decode a model file and print its record");
    inspect_cmd->add_option("FILE", file, "model image")->required();
    inspect_cmd->add_flag("--json", as_json, "print one JSON document");

    std::string output;
    CLI::App *example_cmd = app.add_subcommand("example", "Write a valid example model image");
    example_cmd->add_option("-o,--output", output, "file to write")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? kValid : kUsage;
    }

    const std::string &path = inspect_cmd->parsed() ? file : output;
    try {
        return inspect_cmd->parsed() ? inspect(path, as_json) : example(path);
    } catch (const IoError &e) {
        std::cerr << "tamo-model: " << path << ": " << e.message << "\n";
    } catch (const std::exception &e) {
        std::cerr << "tamo-model: " << path << ": " << e.what() << "\n";
    }
    return kUsage;
}
