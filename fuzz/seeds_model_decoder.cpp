// SPDX-License-Identifier: Apache-2.0
// Writes seed images for fuzz_model_decoder into the directory argv[1]:
// the builder's valid images and a few variants.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/model_builder.hpp"

namespace {

// Turns model descriptions into images with the shared builder and writes each to a file named
// after its variant. main first collects the keyword variants and writes them, then does the same
// for the acoustic-context ones. It stops at the first failed write with status 1, while a wrong
// argument count gives 2. The directory must already exist, since opening a file does not create
// it; old files of the same name are replaced.
bool write(const std::string &path, const std::vector<std::uint8_t> &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, tamo::images::KeywordModelDesc>> keyword;
    keyword.emplace_back("keyword_example", tamo::images::example_keyword_model());
    auto gap = tamo::images::example_keyword_model();
    gap.section_gap = 5;
    keyword.emplace_back("keyword_gaps", gap);
    auto one = tamo::images::example_keyword_model();
    // Dropping one keyword must leave another for the edits below, so the example needs at least
    // two.
    one.keywords.pop_back();
    one.keywords[0].pool_d = {2};
    one.keywords[0].pool_e = {2};
    // No users, yet an area size of 1, so the two fields disagree on being empty.
    one.user_count = 0;
    one.user_area_size = 1;
    keyword.emplace_back("keyword_single", one);
    for (const auto &[name, desc] : keyword) {
        const std::string path = dir + "/" + name;
        if (!write(path, tamo::images::build_keyword_image(desc).bytes.data)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    auto acd_single = tamo::images::example_acd_model();
    // Keeps only the first group.
    acd_single.groups.resize(1);
    const std::pair<std::string, tamo::images::AcdModelDesc> acd[] = {
        {"acd_example", tamo::images::example_acd_model()}, {"acd_single", acd_single}};
    for (const auto &[name, desc] : acd) {
        const std::string path = dir + "/" + name;
        if (!write(path, tamo::images::build_acd_image(desc).bytes.data)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
