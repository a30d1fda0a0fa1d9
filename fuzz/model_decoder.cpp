// SPDX-License-Identifier: Apache-2.0
// Untrusted model images through the checked decoders, keyword and
// acoustic-context alike: no crash, no read past the end, and only the
// documented result codes. Whenever the checked decoder accepts an image or
// rejects its version, every byte it read lay inside, so the plain decoder
// must read nothing else and give the same result and record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/decode.hpp"
#include "tamo/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An exact-size copy, so that any read past the end is reported.
    const std::vector<std::uint8_t> image(data, data + size);
    tamo_model keyword, keyword_plain;
    std::memset(&keyword, 0xA5, sizeof keyword);
    std::memset(&keyword_plain, 0xA5, sizeof keyword_plain);
    const std::uint32_t rc = tamo_model_decoder_checked(image.data(), image.size(), &keyword);
    if (rc != 0 && rc != 1 && rc != 9) std::abort();
    if (rc != 9 && (tamo_model_decoder(image.data(), &keyword_plain) != rc ||
                    std::memcmp(&keyword, &keyword_plain, sizeof keyword) != 0))
        std::abort();

    acd_model acd, acd_plain;
    std::memset(&acd, 0xA5, sizeof acd);
    std::memset(&acd_plain, 0xA5, sizeof acd_plain);
    const std::uint32_t acd_rc = acd_model_decoder_checked(image.data(), image.size(), &acd);
    if (acd_rc != 0 && acd_rc != 2 && acd_rc != 9) std::abort();
    if (acd_rc != 9 && (acd_model_decoder(image.data(), &acd_plain) != acd_rc ||
                        std::memcmp(&acd, &acd_plain, sizeof acd) != 0))
        std::abort();
    if (acd_rc == 0) {
        // The example images keep the metainfo offset in word_7.
        const std::uint32_t meta_rc =
            tamo::model::decode_acd_metainfo_checked(image.data(), image.size(), acd.header.word_7, &acd);
        if (meta_rc != 0 && meta_rc != 9) std::abort();
    }
    return 0;
}
