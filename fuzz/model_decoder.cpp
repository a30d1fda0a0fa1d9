// Untrusted model images through the checked decoders: no crash, no read
// past the end, and only the documented result codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tamo/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An exact-size copy, so that any read past the end is reported.
    const std::vector<std::uint8_t> image(data, data + size);
    tamo_model keyword;
    const std::uint32_t rc = tamo_model_decoder_checked(image.data(), image.size(), &keyword);
    if (rc != 0 && rc != 1 && rc != 9) std::abort();
    return 0;
}
