// SPDX-License-Identifier: Apache-2.0
// The Q31 table builders, the scratch memory manager, the cache hints and
// the feature buffer queries through their C interface, with extreme
// arguments: counts, sizes, cursors and addresses at the ends of their
// ranges and the checks' boundaries, every buffer kind, null pointers.
// Each result is compared with a definition written here: the tables with
// their formula in long double (within half a unit plus the double
// rounding), the allocator with a model of cursor and arena, the zeroing
// hints with the whole lines they may clear, the buffer layout with its
// sizes. Every byte of the arenas is checked after every call.
//
// Input: a selector byte, then arguments drawn from the rest (cycled).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "input.hpp"
#include "tamo/features.h"
#include "tamo/fft.h"
#include "tamo/platform.h"

namespace {

using fuzz::same;
using fuzz::Source;

// Feeds fuzzer-chosen arguments to the C functions and checks each outcome against a prediction
// worked out here. The first input byte selects one of five test functions, and the rest reaches
// them through a Source, either directly or by way of pick. The scratch and cache tests each use
// an Arena, whose want vector records what the real memory should hold. Zeroing calls that would
// write outside it are skipped, so there the prediction has to come before the call.
constexpr std::uint8_t kFill = 0xA5;

// One byte decides: below eight times the list length it names an extreme, otherwise a whole T is
// drawn from the input. With 5 extremes, 0 to 39 pick evenly from the list and 40 to 255 give an
// arbitrary value, so callers must cope with values outside their list. A list of 32 or more would
// never reach the arbitrary case.
template <class T>
T pick(Source &s, std::initializer_list<T> extremes) {
    const std::uint8_t b = s.byte();
    if (b < extremes.size() * 8) return extremes.begin()[b % extremes.size()];
    return s.next<T>();
}

// --- Q31 tables ---------------------------------------------------------

// PART is within half a unit (and the double rounding) of 2^31 times the
// exact value, clamped to +-(2^31 - 1).
void near_q31(std::int32_t part, long double exact) {
    // cos(0) scales to 2^31, one more than an int32 holds, so 2147483647 is expected there; -1
    // gives -2147483647, not the int32 minimum.
    const long double scaled = std::clamp(std::ldexp(exact, 31), -2147483647.0L, 2147483647.0L);
    same(std::fabs(static_cast<long double>(part) - scaled) <= 0.500001L);
}
void near_q31(c64 v, long double angle) {
    near_q31(static_cast<std::int32_t>(v), std::cos(angle));        // real, the low word
    near_q31(static_cast<std::int32_t>(v >> 32), std::sin(angle));  // imaginary
}

void twiddles(Source &s) {
    const std::int32_t triples =
        s.byte() < 200 ? 1 + s.next<std::uint16_t>() % 4096
                       : pick<std::int32_t>(s, {0, -1, std::numeric_limits<std::int32_t>::min(),
                                                (1 << 29) + 1, std::numeric_limits<std::int32_t>::max()});
    const bool valid = triples >= 1 && triples <= (1 << 29);
    // Large valid counts are skipped for their size: 2^29 triples would need 3 * 2^29 entries of 8
    // bytes, 12 GiB.
    if (valid && triples > 4096) return;
    // A null table gives 0 even when the count is valid.
    same(tamo_fft_twiddles_q31(nullptr, triples) == 0);
    // Exactly the table's size (one entry when nothing may be written).
    std::vector<c64> table(valid ? 3 * static_cast<std::size_t>(triples) : 1, 0x5A5A5A5A5A5A5A5A);
    const std::int32_t got = tamo_fft_twiddles_q31(table.data(), triples);
    if (!valid) {
        same(got == 0 && table[0] == 0x5A5A5A5A5A5A5A5A);
        return;
    }
    same(got == 3 * triples);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::int32_t b = 0; b < triples; ++b) {
        // r(b): the bits of b read as a binary fraction from its lowest bit.
        long double r = 0, weight = 0.5L;
        // b = 1 gives 0.5; b = 6, binary 110, gives 1/4 + 1/8 = 0.375. The weights are powers of
        // two, so r has no rounding error.
        for (std::uint32_t v = static_cast<std::uint32_t>(b); v; v >>= 1, weight /= 2)
            if (v & 1) r += weight;
        // For b = 1, r = 0.5 and the three angles are -pi/2, -3pi/4 and -5pi/4; for b = 0 they are
        // 0, -pi/2 and -pi/2.
        near_q31(table[3 * b], -pi * r);                    // w^2
        near_q31(table[3 * b + 1], -pi / 2 * (r + 1));      // -j w
        near_q31(table[3 * b + 2], -pi / 2 * (3 * r + 1));  // -j w^3
    }
}

void split(Source &s) {
    const std::uint8_t b = s.byte();
    // The usual case gives powers of two from 4 to 4 << 14 = 65536.
    const std::int32_t n = b < 200
                               ? std::int32_t{4} << b % 15
                               : pick<std::int32_t>(s, {0, 1, 2, 3, 6, -4, (1 << 30) + 4,
                                                        std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max(), 3 << 20});
    // n & (n - 1) clears the lowest set bit: 8 & 7 = 0 passes, 6 & 5 = 4 does not. The range test
    // must stay first, since n - 1 would overflow at the int32 minimum.
    const bool power = n >= 4 && n <= (1 << 30) && (n & (n - 1)) == 0;
    if (power && n > (1 << 16)) return;
    same(tamo_fft_split_q31(nullptr, n) == 0);
    std::vector<c64> table(power ? n / 4 : 1, 0x5A5A5A5A5A5A5A5A);
    const std::int32_t got = tamo_fft_split_q31(table.data(), n);
    if (!power) {
        same(got == 0 && table[0] == 0x5A5A5A5A5A5A5A5A);
        return;
    }
    same(got == n / 4);
    const long double pi = 3.141592653589793238462643383279502884L;
    // The table starts at k = 1, hence the index k - 1. For n = 8 it has two entries: angle pi/4
    // with both halves 1518500250, then angle 0.
    for (std::int32_t k = 1; k <= n / 4; ++k) {
        // (sin, cos) of 2 pi k / N: the angle pi/2 - 2 pi k / N as (cos, sin).
        near_q31(table[k - 1], pi / 2 - 2 * pi * k / n);
    }
    // The last entry is the quarter turn: sine exactly 2^31 - 1 in the low word and cosine exactly
    // 0 in the high one.
    same(table[n / 4 - 1] == static_cast<c64>(std::uint32_t{2147483647}));
}

// --- Scratch manager ----------------------------------------------------

constexpr std::size_t kArena = 4 * 4096;

// Page-aligned memory handed to the code under test, with a shadow copy of its expected contents.
// It owns bytes through a raw pointer, so copying an Arena would free the block twice.
struct Arena {
    std::uint8_t *bytes = static_cast<std::uint8_t *>(std::aligned_alloc(4096, kArena));
    std::vector<std::uint8_t> want = std::vector<std::uint8_t>(kArena, kFill);
    Arena() { std::memset(bytes, kFill, kArena); }
    ~Arena() { std::free(bytes); }
    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(bytes); }
    // Testing n <= kArena before subtracting keeps kArena - n from wrapping, so huge sizes and
    // wild addresses get a plain false.
    bool holds(std::uintptr_t from, std::uint64_t n) const {
        return from >= base() && n <= kArena && from - base() <= kArena - n;
    }
    // Updates only the shadow. The range must have passed holds(), because the offset indexes want
    // unchecked.
    void zero(std::uintptr_t from, std::uint64_t n) { std::fill_n(want.begin() + (from - base()), n, 0); }
    void check() const { same(std::memcmp(bytes, want.data(), kArena) == 0); }
};

// Half the selector bytes give small sizes that often fit the arena. The listed ones sit at
// rounding edges: 0xFFFFFFF8 is already a multiple of 8, while 0xFFFFFFF9 rounds up to 2^32 and no
// longer fits 32 bits.
std::uint32_t size_arg(Source &s) {
    if (s.byte() < 128) return s.next<std::uint16_t>() % 2048;
    return pick<std::uint32_t>(s, {0, 1, 7, 8, 9, 4095, 4096, 4097, 0x10000, 0x7FFFFFFF, 0x80000000,
                                   0x80000001, 0xFFFFEFFF, 0xFFFFF000, 0xFFFFFFF8, 0xFFFFFFF9, 0xFFFFFFFF});
}

std::uint64_t round_up(std::uint64_t x, std::uint64_t a) { return (x + a - 1) / a * a; }

// Runs up to 24 random operations on one cursor, with model as its predicted value. State carries
// over between steps, so an allocation may start from wherever an earlier one, or a wild init,
// left the cursor.
void scratch(Source &s) {
    Arena arena;
    constexpr std::uintptr_t kTop = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t cursor = arena.base(), model = cursor;
    for (int step = 0; step < 24; ++step) {
        const std::uint8_t op = s.byte() % 8;
        if (op == 0) {
            void *base = arena.bytes + s.next<std::uint16_t>() % kArena;
            smm_init(&cursor, base);
            model = reinterpret_cast<std::uintptr_t>(base);
        } else if (op == 1) {
            // These cursors may point at no memory at all. That is fine for the plain allocations,
            // which are expected only to compute addresses, and zeroing calls are filtered below.
            const std::uintptr_t v = pick<std::uintptr_t>(
                s, {0, 1, 8, 0xFFF8, TAMO_SMM_MEASURING_LIMIT - 8, TAMO_SMM_MEASURING_LIMIT, kTop, kTop - 7,
                    kTop - 8, kTop - 4095, kTop - 4096, kTop - 8191, kTop - 0xFFFFFFFFu});
            smm_init(&cursor, reinterpret_cast<void *>(v));
            model = v;
        } else if (op <= 5) {
            const bool zero = op >= 4, aligned = op == 3 || op == 5;
            const std::uint32_t count = zero ? size_arg(s) : 1, size = size_arg(s);
            // The definition: the block at the cursor (rounded up to 4096),
            // the cursor past round8 of the bytes; nothing when a sum leaves
            // its range; zeroed blocks only above the measuring limit.
            const std::uint64_t bytes = std::uint64_t{count} * size;
            const std::uint64_t rounded = round_up(bytes, 8);
            // Above kTop - 4095, adding 4095 to align the cursor would wrap round to a low
            // address, so that case counts as not fitting before block is computed.
            bool fits = rounded <= 0xFFFFFFFFu && !(aligned && model > kTop - 4095);
            const std::uintptr_t block = aligned && fits ? (model + 4095) & ~std::uintptr_t{4095} : model;
            fits = fits && rounded <= kTop - block;
            const bool writes = fits && zero && block >= TAMO_SMM_MEASURING_LIMIT && bytes > 0;
            // Leaving the step early is harmless: neither cursor nor model has moved.
            if (writes && !arena.holds(block, bytes)) continue;  // would clear memory not ours
            void *got = op == 2   ? smm_malloc(&cursor, size)
                        : op == 3 ? smm_malloc_4kaligned(&cursor, size)
                        : op == 4 ? smm_calloc(&cursor, count, size)
                                  : smm_calloc_4kaligned(&cursor, count, size);
            // Below the limit a zeroing call returns null yet still advances the cursor, so needed
            // sizes can be added up without memory. A call that does not fit also returns null,
            // but leaves the cursor alone.
            const bool measuring = zero && block < TAMO_SMM_MEASURING_LIMIT;
            same(reinterpret_cast<std::uintptr_t>(got) == (fits && !measuring ? block : 0));
            if (fits) model = block + rounded;
            // Only the requested bytes become zero, not the padding: 3 * 5 = 15 bytes are cleared
            // while the cursor moves by 16.
            if (writes) arena.zero(block, bytes);
        } else if (op == 6) {
            const std::uint32_t count = size_arg(s), size = size_arg(s);
            const std::uint64_t p = std::uint64_t{count} * size;
            auto or0 = [](std::uint64_t v) { return v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(v) : 0u; };
            same(smm_malloc_size(size) == or0(round_up(size, 8)));
            same(smm_calloc_size(count, size) == or0(round_up(p, 8)));
            // The product is doubled, then rounded to 8192: 100 bytes give 8192, 4097 give 16384.
            // Rejecting p above 32 bits first also keeps 2 * p from wrapping.
            same(smm_calloc_size_4kaligned(count, size) ==
                 (p > 0xFFFFFFFFu ? 0 : or0(round_up(2 * p, 8192))));
        } else {
            const std::uint32_t count = size_arg(s), size = size_arg(s);
            smm_init(nullptr, arena.bytes);
            same(smm_malloc(nullptr, size) == nullptr && smm_malloc_4kaligned(nullptr, size) == nullptr);
            same(smm_calloc(nullptr, count, size) == nullptr &&
                 smm_calloc_4kaligned(nullptr, count, size) == nullptr);
            smm_free(arena.bytes);
            smm_free(nullptr);
        }
        same(cursor == model);
        arena.check();
    }
}

// --- Cache hints --------------------------------------------------------

struct Lines {
    std::uintptr_t first = 0;
    // Zero means there is nothing to clear, whatever first holds.
    std::uint64_t count = 0;
};
// The whole 32-byte lines inside [start, start + size).
Lines whole_lines(std::uintptr_t start, std::int32_t size) {
    // Past this bound, rounding start up to a line would wrap to address 0.
    if (size <= 0 || start > std::numeric_limits<std::uintptr_t>::max() - 31) return {};
    const std::uintptr_t first = (start + 31) & ~std::uintptr_t{31};
    const std::uintptr_t end = start + static_cast<std::uint32_t>(size);
    // The first test catches an end that wrapped. Offset 1 with size 31 ends at 32, where the
    // first line would begin, so none is whole; size 63 ends at 64 and gives one.
    if (end < start || end <= first) return {};
    return {first, (end - first) / 32};
}

void cache(Source &s) {
    Arena arena;
    for (int step = 0; step < 16; ++step) {
        const std::uint8_t op = s.byte() % 4;
        const std::uintptr_t inside = arena.base() + s.next<std::uint16_t>() % kArena;
        const std::uintptr_t wild =
            pick<std::uintptr_t>(s, {0, 1, 31, std::numeric_limits<std::uintptr_t>::max(), inside});
        const std::int32_t a = pick<std::int32_t>(
            s, {0, 1, 31, 32, 33, 64, 255, 256, 65280, 65536, -1, -32,
                std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()});
        const std::int32_t b =
            pick<std::int32_t>(s, {0, 1, 2, 3, 255, 256, -1, std::numeric_limits<std::int32_t>::min()});
        const std::int32_t c = pick<std::int32_t>(
            s, {0, 32, 64, 128, -64, 65535, 65536, std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max()});
        // The fetch hints may get any address, since they must leave every arena byte as it was.
        if (op == 0) {
            dspcache_linear_l2fetch(reinterpret_cast<const void *>(wild), a);
        } else if (op == 1) {
            dspcache_box_l2fetch(reinterpret_cast<const void *>(wild), a, b, c);
        } else {
            // The rows a zeroing call clears; skipped if any leaves the arena.
            const std::int32_t height = op == 2 ? 1 : b;
            const std::uintptr_t start = s.byte() < 16 ? 0 : inside;
            std::vector<Lines> rows;
            bool ours = true;
            // A null start leaves rows empty, so the call must clear nothing. The same holds for
            // zero or negative heights, where the loop does not run.
            if (start != 0)
                for (std::int32_t r = 0; r < std::min(height, 4096); ++r) {
                    const std::uintptr_t row =
                        start + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(r) * c);
                    if (row == 0) continue;
                    const Lines l = whole_lines(row, a);
                    // A row without a whole line writes nothing, so it may lie outside the arena.
                    if (l.count) ours = ours && arena.holds(l.first, l.count * 32);
                    rows.push_back(l);
                }
            if (!ours || height > 4096) continue;
            if (op == 2)
                dspcache_linear_dczeroa(reinterpret_cast<void *>(start), a);
            else
                dspcache_box_dczeroa(reinterpret_cast<void *>(start), a, height, c);
            for (const Lines &l : rows)
                if (l.count) arena.zero(l.first, l.count * 32);
        }
        arena.check();
    }
}

// --- Feature buffers ----------------------------------------------------

void feature_buffers(Source &s) {
    FeatureExtractionConfig config{};
    config.frameShift = pick<std::int16_t>(s, {160, 0, -1, 32767, -32768});
    config.frameLength = pick<std::int16_t>(s, {480, 320, 512, 0, 1, 3, -1, -4, 32767, -32768});
    config.featureDimension = pick<std::int16_t>(s, {13, 39, 0, 1, -1, -3, -4, 32764, 32767, -32768});
    config.window = s.byte() % 2 ? aHammingTableL16Q13 : nullptr;
    config.deltaDeltaEnabled = s.byte();
    config.energyThreshold = s.next<std::int32_t>();
    // The sizes as 32-bit words: the frame buffer 2L rounded up to 8, the
    // ring 14 slots of the 16-bit stride, D rounded up to 4 (a bad
    // configuration wraps; above D = 32764 so does the stride).
    const std::uint32_t sizes[6] = {
        static_cast<std::uint32_t>((2 * config.frameLength + 7) & ~7),
        4096,
        4112,
        1024,
        88,
        static_cast<std::uint32_t>(14 * static_cast<std::int16_t>((config.featureDimension + 3) & ~3))};
    std::uint32_t size = 12345, total = 0;
    for (std::uint32_t kind :
         {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0x80000000u, 0xFFFFFFFFu, s.next<std::uint32_t>()}) {
        // 12345 is a marker: a failing query must leave size untouched. It is put back after each
        // kind.
        same(FeatureExtraction_getBufferSize(nullptr, kind, &size) == 4 && size == 12345);
        const std::uint32_t r = FeatureExtraction_getBufferSize(&config, kind, &size);
        same(kind <= 5 ? r == 0 && size == sizes[kind] : r == 6 && size == 12345);
        size = 12345;
    }
    for (std::uint32_t v : sizes) total += v;
    same(FeatureExtraction_getTotalBufferSize(nullptr, &size) == 4 && size == 12345);
    same(FeatureExtraction_getTotalBufferSize(&config, &size) == 0 && size == total);

    // 32764 is the largest dimension whose rounded stride fits 16 bits. Other configurations get a
    // token block, as only addresses are computed from it.
    const bool sane =
        config.frameLength >= 0 && config.featureDimension >= 0 && config.featureDimension <= 32764;
    std::vector<std::uint8_t> block(sane ? total : 8, kFill);
    auto *base = block.data();
    for (std::int32_t kind : {std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                              std::numeric_limits<std::int32_t>::max(), s.next<std::int32_t>()}) {
        std::uintptr_t offset = 0;
        // Offsets add up in pointer width, unlike total, which wraps at 32 bits. Kind 6 passes
        // over all six buffers and gives the end of the block.
        for (std::int32_t k = 0; k < std::min(kind, 6); ++k) offset += sizes[k];
        const auto want =
            kind <= 0   ? base
            : kind >= 7 ? nullptr
                        : reinterpret_cast<std::uint8_t *>(reinterpret_cast<std::uintptr_t>(base) + offset);
        same(FeatureExtraction_getBufferPtr(&config, base, kind) == want);
        same(FeatureExtraction_getBufferPtr(nullptr, base, kind) == (kind <= 0 ? base : nullptr));
    }
    if (!sane) return;

    // A block of exactly the total: init carves it as the queries say and
    // writes nothing into it.
    FeatureExtractionContext context;
    // A non-zero pattern exposes any checked field that init fails to set.
    std::memset(&context, 0x5A, sizeof context);
    same(FeatureExtraction_init(nullptr, &config, base) == 4 &&
         FeatureExtraction_init(&context, nullptr, base) == 4 &&
         FeatureExtraction_init(&context, &config, nullptr) == 4);
    same(FeatureExtraction_init(&context, &config, base) == 0);
    same(std::all_of(block.begin(), block.end(), [](std::uint8_t v) { return v == kFill; }));
    same(context.frameLength == config.frameLength && context.frameShift == config.frameShift &&
         context.featureDimension == config.featureDimension && context.window == config.window &&
         context.deltaDeltaEnabled == config.deltaDeltaEnabled &&
         context.energyThreshold == config.energyThreshold);
    same(context.featureStride == static_cast<std::int16_t>((config.featureDimension + 3) & ~3));
    // The order must match buffer kinds 0 to 5, as the index is used as the kind below.
    void *const pointers[] = {context.frameBuffer,   context.fftArea,    context.spectrum,
                              context.powerSpectrum, context.filterBank, context.featureRing};
    for (std::int32_t kind = 0; kind < 6; ++kind)
        same(pointers[kind] == FeatureExtraction_getBufferPtr(&config, base, kind));
    const auto area = reinterpret_cast<std::uintptr_t>(context.fftArea);
    const auto input = reinterpret_cast<std::uintptr_t>(context.fftInput);
    // An already aligned area still moves on by a full 2048, and at least 2048 of its 4096 bytes
    // remain after input.
    same(input % 2048 == 0 && input > area && input - area <= 2048);
    same(context.ringIndex == 0 && context.frameCounter == -2 && context.awaitingOnset == 1);
    same(FeatureExtraction_first_cepstrum_ready(&context) == 1 &&
         FeatureExtraction_first_cepstrum_ready(nullptr) == 4);
    same(FeatureExtraction_reinit(&context) == 0 && FeatureExtraction_reinit(nullptr) == 4);
    same(FeatureExtraction_stop(&context) == 0 && FeatureExtraction_stop(nullptr) == 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Without this, data[0] would be read from an empty input.
    if (size < 1) return 0;
    Source s(data + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            twiddles(s);
            break;
        case 1:
            split(s);
            break;
        case 2:
            scratch(s);
            break;
        case 3:
            cache(s);
            break;
        default:
            feature_buffers(s);
            break;
    }
    return 0;
}
