// SPDX-License-Identifier: Apache-2.0
// Width, Q-format and byte-order converters against an exact reference
// (wide integers, floor division, explicit byte assembly), on guarded
// buffers at aligned and misaligned addresses with even and odd counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "format/samples.hpp"
#include "support/guarded.hpp"
#include "support/wide.hpp"
#include "tamo/format.h"

using tamo::test::Guarded;
using tamo::test::i128;

namespace {

// ---------------------------------------------------------------- reference

i128 read_sample(const unsigned char *p, uint32_t bits) {
    // The 16 and 32-bit branches go through memcpy because the byte pointer may have no natural
    // alignment for the type. They read in the machine's own byte order, while the 24-bit branch
    // fixes the low byte first.
    if (bits == 16) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (bits == 24) {
        // Three bytes give 0 to 16777215, and values from 2^23 up stand for negatives. Bytes 00 00
        // 80 make 8388608, which becomes 8388608 - 16777216 = -8388608.
        const i128 u = p[0] + 256 * p[1] + 65536 * p[2];
        return u >= (1 << 23) ? u - (1 << 24) : u;
    }
    // Any width other than 16 or 24 ends here and reads four bytes, so callers must pass just 16,
    // 24 or 32.
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Stores one reference sample and checks that it fits the width first. The casts below would
// silently drop high bits, so a rule that lacks a needed clamp shows up as a failed expectation
// instead of a wrong reference value. EXPECT records the failure and still writes the sample.
void write_sample(unsigned char *p, uint32_t bits, i128 v) {
    if (bits == 16) {
        EXPECT_TRUE(v >= INT16_MIN && v <= INT16_MAX);
        const auto s = static_cast<int16_t>(v);
        std::memcpy(p, &s, 2);
    } else if (bits == 24) {
        EXPECT_TRUE(v >= -(1 << 23) && v < (1 << 23));
        // Moving negatives up by 2^24 makes the value non-negative, so plain division and
        // remainder give its two's complement bytes. For example -1 becomes 16777215 and is stored
        // as FF FF FF.
        const i128 u = v < 0 ? v + (1 << 24) : v;
        p[0] = static_cast<unsigned char>(u % 256);
        p[1] = static_cast<unsigned char>(u / 256 % 256);
        p[2] = static_cast<unsigned char>(u / 65536);
    } else {
        EXPECT_TRUE(v >= INT32_MIN && v <= INT32_MAX);
        const auto s = static_cast<int32_t>(v);
        std::memcpy(p, &s, 4);
    }
}

// Division in C++ truncates toward zero, but an arithmetic right shift rounds down, so negatives
// are rounded up in magnitude. With m = 4096, x = -1 gives -((1 + 4095) / 4096) = -1 where plain
// division would give 0, and x = -4096 stays exactly -1. The divisor must be positive.
i128 floor_div(i128 x, i128 m) { return x >= 0 ? x / m : -((-x + m - 1) / m); }

// A conversion as the tables state it: optional Q27 headroom clamp, a shift
// (left multiplies, right floors), and for 32-bit output a wrap to 32 bits
// and the valid-bits mask.
struct Rule {
    // Limits the input to -2^27..2^27-1 before the shift. A shift by -12 then yields -32768..32767
    // and a shift by -4 yields the 24-bit range, so both narrow outputs fit without further
    // saturation.
    bool clamp27;
    int shift;
};

// Computes one expected sample in 128-bit arithmetic, so the left shift cannot overflow. The clamp
// must precede the shift because its limits are in input units. Results for 16 and 24 bits return
// unwrapped and ignore valid_bits, which leaves write_sample to catch a value out of range.
i128 apply(Rule r, i128 x, uint32_t out_bits, uint32_t valid_bits = 32) {
    if (r.clamp27) x = std::clamp<i128>(x, -(i128{1} << 27), (i128{1} << 27) - 1);
    x = r.shift >= 0 ? x * (i128{1} << r.shift) : floor_div(x, i128{1} << -r.shift);
    if (out_bits != 32) return x;
    // The remainder keeps the sign of x, hence the correction to 0..2^32-1. An input of 2^27 with
    // shift 4 becomes 2^31, which the last line turns into -2^31: this path wraps and does not
    // saturate.
    i128 u = x % (i128{1} << 32);
    if (u < 0) u += i128{1} << 32;
    // Counts above 32 act as 32. The mask keeps the top v bits: 24 gives 0xFFFFFF00, 1 keeps the
    // sign bit alone, and 0 gives an empty mask, so each output is zero.
    const uint32_t v = std::min<uint32_t>(valid_bits, 32);
    const i128 mask = ((i128{1} << v) - 1) << (32 - v);
    u &= mask;
    return u >= (i128{1} << 31) ? u - (i128{1} << 32) : u;
}

// ---------------------------------------------------------------- inputs

// Full-range random samples with the boundary values mixed in.
std::vector<unsigned char> random_input(std::mt19937 &rng, uint32_t bits, std::size_t n) {
    // The limits are held in 64 bits so that the 32-bit range and its neighbours can be formed
    // without overflow.
    const int64_t lo = -(int64_t{1} << (bits - 1)), hi = (int64_t{1} << (bits - 1)) - 1;
    std::vector<int64_t> special = {0, -1, 1, lo, hi, lo + 1, hi - 1};
    // These extra values sit on both sides of the Q27 clamp limits and around 4096, where a shift
    // by 12 moves to the next output step.
    if (bits == 32)
        for (int64_t v : {int64_t{1} << 27, (int64_t{1} << 27) - 1, -(int64_t{1} << 27),
                          -(int64_t{1} << 27) - 1, int64_t{4095}, int64_t{4096}, int64_t{-4097}})
            special.push_back(v);
    std::uniform_int_distribution<int64_t> any(lo, hi);
    // The upper bound is inclusive, so there are 2 * size + 1 outcomes and just under half select
    // a boundary value. The seven common values give 7 chances in 15, and the fourteen used for 32
    // bits give 14 in 29.
    std::uniform_int_distribution<std::size_t> pick(0, 2 * special.size());
    std::vector<unsigned char> out(n * bits / 8);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t j = pick(rng);
        write_sample(out.data() + k * bits / 8, bits, j < special.size() ? special[j] : any(rng));
    }
    return out;
}

// Offsets that meet and miss the wide path's alignment for a sample width.
std::vector<std::size_t> offsets(uint32_t bits) {
    // The 16 and 32-bit offsets are multiples of the sample size, since the wrappers below cast to
    // typed pointers. Packed 24-bit samples are addressed by byte, so odd offsets are allowed for
    // them.
    if (bits == 16) return {0, 2, 4, 6};
    if (bits == 24) return {0, 1, 3};
    return {0, 4};
}

// Zero checks that an empty run writes nothing, and the odd counts leave a last sample without a
// partner after the others are taken in pairs.
constexpr uint32_t kCounts[] = {0, 1, 2, 3, 8, 17};

// Builds the whole expected output in a new vector from a separate copy of the input. The in-place
// tests depend on this: the buffer under test no longer holds its source by the time the results
// are compared.
std::vector<unsigned char> expected_run(const std::vector<unsigned char> &in, uint32_t in_bits,
                                        uint32_t out_bits, std::size_t n, Rule r, uint32_t valid_bits = 32) {
    std::vector<unsigned char> out(n * out_bits / 8);
    for (std::size_t k = 0; k < n; ++k)
        write_sample(out.data() + k * out_bits / 8, out_bits,
                     apply(r, read_sample(in.data() + k * in_bits / 8, in_bits), out_bits, valid_bits));
    return out;
}

// ---------------------------------------------------------------- wrappers

using ToWorking = int32_t (*)(const void *, void *, uint32_t, uint32_t, uint32_t);
// A lambda without captures converts to a plain function pointer, so converters with different
// output types share one signature and can sit in one table. The cast means the output address
// must suit the real sample type.
constexpr ToWorking to_16 = [](const void *i, void *o, uint32_t n, uint32_t b, uint32_t q) {
    return byte_convertor_intlv_16_out(i, static_cast<int16_t *>(o), n, b, q);
};
constexpr ToWorking to_q27 = [](const void *i, void *o, uint32_t n, uint32_t b, uint32_t q) {
    return byte_convertor_intlv_32_out(i, static_cast<int32_t *>(o), n, b, q);
};
constexpr ToWorking to_q31 = [](const void *i, void *o, uint32_t n, uint32_t b, uint32_t q) {
    return byte_convertor_intlv_32_out_Q31(i, static_cast<int32_t *>(o), n, b, q);
};

using WithIntlv = int32_t (*)(const void *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t);
// After the sample and channel counts come the output width, its Q format, the valid bits, the
// interleaved flag and the distance in samples between channels of planar input.
constexpr WithIntlv from_q15 = [](const void *i, void *o, uint32_t n, uint32_t c, uint32_t b, uint32_t q,
                                  uint32_t v, uint32_t il, uint32_t st) {
    return byte_convertor_with_intlv_16_in(static_cast<const int16_t *>(i), o, n, c, b, q, v, il, st);
};
constexpr WithIntlv from_q27 = [](const void *i, void *o, uint32_t n, uint32_t c, uint32_t b, uint32_t q,
                                  uint32_t v, uint32_t il, uint32_t st) {
    return byte_convertor_with_intlv_32_in(static_cast<const int32_t *>(i), o, n, c, b, q, v, il, st);
};
constexpr WithIntlv from_q31 = [](const void *i, void *o, uint32_t n, uint32_t c, uint32_t b, uint32_t q,
                                  uint32_t v, uint32_t il, uint32_t st) {
    return byte_convertor_with_intlv_32_in_Q31(static_cast<const int32_t *>(i), o, n, c, b, q, v, il, st);
};

// Gives the Q format that uses the full width, with one sign bit. Every width other than 16 or 24
// yields 31, so it is meaningful only for the three supported widths.
uint32_t q_of(uint32_t bits) { return bits == 16 ? 15 : bits == 24 ? 23 : 31; }

// ---------------------------------------------------------------- to a working width

struct ToWorkingCase {
    const char *name;
    ToWorking fn;
    uint32_t in_bits, out_bits;
    Rule rule;
};
// Each shift is the output Q minus the input Q: 16 bits to Q27 is 27 - 15 = 12, and 32 bits to Q15
// is 15 - 31 = -16. No row clamps, because a full-scale input still fits its output after these
// shifts.
const ToWorkingCase kToWorking[] = {
    {"16_out from 16", to_16, 16, 16, {false, 0}},   {"16_out from 24", to_16, 24, 16, {false, -8}},
    {"16_out from 32", to_16, 32, 16, {false, -16}}, {"32_out from 16", to_q27, 16, 32, {false, 12}},
    {"32_out from 24", to_q27, 24, 32, {false, 4}},  {"32_out from 32", to_q27, 32, 32, {false, -4}},
    {"Q31 from 16", to_q31, 16, 32, {false, 16}},    {"Q31 from 24", to_q31, 24, 32, {false, 8}},
    {"Q31 from 32", to_q31, 32, 32, {false, 0}},
};

// Runs each row for every count and pair of offsets. The source bytes are kept apart from the
// guarded input, so the test can compute the expected run and also prove that the converter left
// its input unchanged.
TEST(Convert, ToWorkingWidthMatchesFormula) {
    std::mt19937 rng(21);
    for (const auto &c : kToWorking)
        for (uint32_t n : kCounts)
            for (std::size_t oi : offsets(c.in_bits))
                for (std::size_t oo : offsets(c.out_bits)) {
                    SCOPED_TRACE(testing::Message() << c.name << " n=" << n << " in+" << oi << " out+" << oo);
                    const auto src = random_input(rng, c.in_bits, n);
                    Guarded in(src.size(), oi, 0), out(n * c.out_bits / 8, oo);
                    in.set_bytes(src);
                    ASSERT_EQ(c.fn(in.data(), out.data(), n, c.in_bits, q_of(c.in_bits)), 0);
                    ASSERT_EQ(out.bytes(), expected_run(src, c.in_bits, c.out_bits, n, c.rule));
                    EXPECT_TRUE(out.guards_intact());
                    EXPECT_EQ(in.bytes(), src);
                }
}

// Narrowing and same-width conversions run in place; widening ones refuse.
TEST(Convert, InPlace) {
    // One address serves as both input and output here, so the 32-bit offsets are used for every
    // row; they suit the 16-bit samples as well.
    std::mt19937 rng(22);
    for (const auto &c : kToWorking)
        for (uint32_t n : kCounts)
            for (std::size_t off : offsets(32)) {
                SCOPED_TRACE(testing::Message() << c.name << " n=" << n << " +" << off);
                const auto src = random_input(rng, c.in_bits, n);
                // The buffer holds the larger of the two runs, so a widening call that failed to
                // refuse would still write inside it and be seen by the fill check.
                Guarded buf(std::max<std::size_t>(src.size(), n * c.out_bits / 8), off);
                buf.set_bytes(src);
                const int32_t r = c.fn(buf.data(), buf.data(), n, c.in_bits, q_of(c.in_bits));
                if (c.out_bits > c.in_bits) {
                    // Refusal is reported as 2 even when the count is zero, and neither the source
                    // bytes nor the space behind them may change.
                    EXPECT_EQ(r, 2);
                    EXPECT_EQ(std::vector<unsigned char>(buf.data(), buf.data() + src.size()), src);
                    EXPECT_TRUE(std::all_of(buf.data() + src.size(), buf.data() + buf.size(),
                                            [](unsigned char b) { return b == Guarded::kFill; }));
                } else {
                    ASSERT_EQ(r, 0);
                    const auto want = expected_run(src, c.in_bits, c.out_bits, n, c.rule);
                    // After narrowing, only the leading output bytes are compared. What remains of
                    // the old input behind them is left unspecified.
                    EXPECT_EQ(std::vector<unsigned char>(buf.data(), buf.data() + want.size()), want);
                }
                EXPECT_TRUE(buf.guards_intact());
            }
}

// The Q27 to Q15 run narrows in place on either path.
TEST(Convert, UpDownNarrowsInPlace) {
    std::mt19937 rng(29);
    for (uint32_t n : kCounts)
        for (std::size_t off : offsets(32)) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " +" << off);
            const auto src = random_input(rng, 32, n);
            Guarded buf(src.size(), off);
            buf.set_bytes(src);
            // Output sample k starts at byte 2k and input sample k at byte 4k, so results never
            // overtake input that is still to be read. This converter returns no status, which
            // leaves the bytes as the only evidence.
            byte_up_down_convertor_intlv(buf.data(), buf.data(), n, 1);
            const auto want = expected_run(src, 32, 16, n, {true, -12});
            EXPECT_EQ(std::vector<unsigned char>(buf.data(), buf.data() + want.size()), want);
            EXPECT_TRUE(buf.guards_intact());
        }
}

// Copies across an overlap in both directions. A plain front-to-back copy would pass the first
// call's own output on and give 1, 2, 1, 2, 1, 2, 1, 2. The second call moves the six samples back
// and leaves the last two, 5 and 6, in place.
TEST(Convert, SixteenBitCopyIsOverlapSafe) {
    std::vector<int16_t> v = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(byte_convertor_intlv_16_out(v.data(), v.data() + 2, 6, 16, 15), 0);
    EXPECT_EQ(v, (std::vector<int16_t>{1, 2, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(byte_convertor_intlv_16_out(v.data() + 2, v.data(), 6, 16, 15), 0);
    EXPECT_EQ(v, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 5, 6}));
}

// ---------------------------------------------------------------- from a working width

struct WithIntlvCase {
    const char *name;
    WithIntlv fn;
    // The output Q is a field of its own because 32-bit output comes in three formats, Q23, Q27
    // and Q31, which the width alone cannot tell apart.
    uint32_t in_bits, out_bits, out_q;
    Rule rule;
};
// Only Q27 to 16 and 24 bits clamps, as Q27 in 32 bits has room above full scale. Q31 input has
// none, so its right shifts always fit. Q27 to Q31 shifts left by 4 and wraps on excess.
const WithIntlvCase kWithIntlv[] = {
    {"Q15 to 16", from_q15, 16, 16, 15, {false, 0}},     {"Q15 to 24", from_q15, 16, 24, 23, {false, 8}},
    {"Q15 to 32", from_q15, 16, 32, 31, {false, 16}},    {"Q27 to 16", from_q27, 32, 16, 15, {true, -12}},
    {"Q27 to 24", from_q27, 32, 24, 23, {true, -4}},     {"Q27 to 32/23", from_q27, 32, 32, 23, {false, -4}},
    {"Q27 to 32/27", from_q27, 32, 32, 27, {false, 0}},  {"Q27 to 32/31", from_q27, 32, 32, 31, {false, 4}},
    {"Q31 to 16", from_q31, 32, 16, 15, {false, -16}},   {"Q31 to 24", from_q31, 32, 24, 23, {false, -8}},
    {"Q31 to 32/23", from_q31, 32, 32, 23, {false, -8}}, {"Q31 to 32/27", from_q31, 32, 32, 27, {false, -4}},
    {"Q31 to 32/31", from_q31, 32, 32, 31, {false, 0}},
};

// Interleaved data is one flat run of n * channels samples, so the expected output needs no
// channel arithmetic. The stride of 99 matches no layout used here and must have no effect. Valid
// counts of 0 and 40 cover an empty mask and the limit at 32; 16 and 24-bit outputs must ignore
// the count.
TEST(Convert, InterleavedInputMatchesFormula) {
    std::mt19937 rng(23);
    for (const auto &c : kWithIntlv)
        for (uint32_t channels : {1u, 2u, 3u})
            for (uint32_t n : kCounts)
                for (uint32_t valid : {32u, 24u, 1u, 0u, 40u})
                    for (std::size_t oi : offsets(c.in_bits))
                        for (std::size_t oo : offsets(c.out_bits)) {
                            SCOPED_TRACE(testing::Message()
                                         << c.name << " C=" << channels << " n=" << n << " valid=" << valid
                                         << " in+" << oi << " out+" << oo);
                            const std::size_t total = std::size_t{n} * channels;
                            const auto src = random_input(rng, c.in_bits, total);
                            Guarded in(src.size(), oi, 0), out(total * c.out_bits / 8, oo);
                            in.set_bytes(src);
                            ASSERT_EQ(
                                c.fn(in.data(), out.data(), n, channels, c.out_bits, c.out_q, valid, 1, 99),
                                0);
                            ASSERT_EQ(out.bytes(),
                                      expected_run(src, c.in_bits, c.out_bits, total, c.rule, valid));
                            EXPECT_TRUE(out.guards_intact());
                        }
}

TEST(Convert, PlanarInputIsInterleaved) {
    std::mt19937 rng(24);
    for (const auto &c : kWithIntlv)
        for (uint32_t channels : {1u, 2u, 3u})
            for (uint32_t n : kCounts)
                for (uint32_t extra : {0u, 5u}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.name << " C=" << channels << " n=" << n << " extra=" << extra);
                    // Channels start this many samples apart, and the extra ones between them must
                    // be skipped. With 2 channels, n = 3 and stride 8, sample 2 of channel 1 is
                    // read at index 10 and lands in output slot 2 * 2 + 1 = 5.
                    const uint32_t stride = n + extra;
                    const std::size_t isz = c.in_bits / 8, osz = c.out_bits / 8;
                    const auto src = random_input(rng, c.in_bits, std::size_t{stride} * channels);
                    Guarded in(src.size(), 0, 0), out(std::size_t{n} * channels * osz, osz == 2 ? 2 : 0);
                    in.set_bytes(src);
                    ASSERT_EQ(c.fn(in.data(), out.data(), n, channels, c.out_bits, c.out_q, 24, 0, stride),
                              0);
                    std::vector<unsigned char> want(out.size());
                    for (uint32_t ch = 0; ch < channels; ++ch)
                        for (uint32_t s = 0; s < n; ++s)
                            write_sample(
                                want.data() + (std::size_t{s} * channels + ch) * osz, c.out_bits,
                                apply(c.rule, read_sample(src.data() + (ch * stride + s) * isz, c.in_bits),
                                      c.out_bits, 24));
                    ASSERT_EQ(out.bytes(), want);
                    EXPECT_TRUE(out.guards_intact());
                }
}

TEST(Convert, PlanarStrideExample) {
    std::vector<int16_t> in(20);
    for (int k = 0; k < 20; ++k) in[k] = static_cast<int16_t>(100 + k);
    int16_t out[4] = {};
    // With a stride of 10 the second channel begins at in[10] = 110, so two frames read 100, 110,
    // 101, 111. The valid count of 0 must not blank 16-bit output.
    ASSERT_EQ(byte_convertor_with_intlv_16_in(in.data(), out, 2, 2, 16, 15, 0, 0, 10), 0);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 110);
    EXPECT_EQ(out[2], 101);
    EXPECT_EQ(out[3], 111);
}

// ---------------------------------------------------------------- rejected calls

TEST(Convert, UnsupportedFormatsWriteNothing) {
    // Eight samples of the widest format tried, 64 bits, fill exactly these 64 bytes, so a
    // converter that wrongly accepted a format would still read within the source.
    const std::vector<unsigned char> src(64, 0x11);
    struct Pair {
        uint32_t bits, q;
    };
    // The pairs mix a supported width with the wrong Q and unsupported widths with plausible ones.
    // Q27 in 32 bits is refused as an input here, although the converters from a working width
    // accept it as an output.
    const Pair bad_in[] = {{24, 22}, {8, 7}, {8, 15},  {16, 16}, {32, 27},
                           {32, 15}, {0, 0}, {20, 19}, {64, 63}};
    for (ToWorking fn : {to_16, to_q27, to_q31})
        for (Pair p : bad_in) {
            Guarded out(64);
            EXPECT_EQ(fn(src.data(), out.data(), 8, p.bits, p.q), 3) << p.bits << "/" << p.q;
            EXPECT_TRUE(out.untouched() && out.guards_intact());
        }

    // Output formats no with-intlv converter accepts: among them widths other
    // than 16, 24 and 32, which report 3 rather than silently doing nothing.
    const Pair bad_out[] = {{16, 16}, {24, 22}, {32, 30}, {32, 15}, {8, 7},
                            {0, 0},   {20, 19}, {64, 31}, {24, 31}};
    for (WithIntlv fn : {from_q15, from_q27, from_q31})
        for (Pair p : bad_out)
            for (uint32_t interleaved : {0u, 1u}) {
                Guarded out(64);
                EXPECT_EQ(fn(src.data(), out.data(), 4, 2, p.bits, p.q, 32, interleaved, 4), 3)
                    << p.bits << "/" << p.q;
                EXPECT_TRUE(out.untouched() && out.guards_intact());
            }
    // Q23 and Q27 in 32 bits come only from s32 input.
    for (uint32_t q : {23u, 27u}) {
        Guarded out(64);
        EXPECT_EQ(from_q15(src.data(), out.data(), 4, 2, 32, q, 32, 1, 0), 3);
        EXPECT_TRUE(out.untouched());
    }
}

// These converters refuse a shared buffer with 2 in every combination, even where the samples
// would keep their width or shrink, unlike the conversions to a working width.
TEST(Convert, WithIntlvSameBufferWritesNothing) {
    for (WithIntlv fn : {from_q15, from_q27, from_q31})
        for (uint32_t bits : {16u, 24u, 32u})
            for (uint32_t interleaved : {0u, 1u}) {
                Guarded buf(64);
                EXPECT_EQ(fn(buf.data(), buf.data(), 4, 2, bits, q_of(bits), 32, interleaved, 4), 2) << bits;
                EXPECT_TRUE(buf.untouched() && buf.guards_intact());
            }
}

// ---------------------------------------------------------------- 16 <-> 32 working samples

TEST(Convert, UpDownRunMatchesFormula) {
    std::mt19937 rng(25);
    // Direction 1 narrows; 0 and 2 are both expected to widen, so the argument is not a strict
    // flag.
    for (uint32_t direction : {1u, 0u, 2u})
        for (uint32_t n : kCounts)
            for (std::size_t oi : {0, 2, 4})
                for (std::size_t oo : {0, 2, 4}) {
                    SCOPED_TRACE(testing::Message()
                                 << "dir=" << direction << " n=" << n << " in+" << oi << " out+" << oo);
                    const bool down = direction == 1;
                    const uint32_t ib = down ? 32 : 16, ob = down ? 16 : 32;
                    const Rule rule = down ? Rule{true, -12} : Rule{false, 12};
                    const auto src = random_input(rng, ib, n);
                    Guarded in(src.size(), oi, 0), out(n * ob / 8, oo);
                    in.set_bytes(src);
                    byte_up_down_convertor_intlv(in.data(), out.data(), n, direction);
                    ASSERT_EQ(out.bytes(), expected_run(src, ib, ob, n, rule));
                    EXPECT_TRUE(out.guards_intact());
                }
}

// Going down, the input Q selects the rule: 27 clamps and shifts by 12, 31 shifts by 16. Going up,
// the output Q does: 27 shifts left by 12, while both 31 and the 15 in the last row shift by 16.
// That row also uses direction 3, which must widen.
TEST(Convert, UpDownPerChannelMatchesFormula) {
    struct Case {
        uint32_t direction, in_q, out_q;
        Rule rule;
    };
    const Case cases[] = {
        {1, 27, 0, {true, -12}}, {1, 31, 0, {false, -16}}, {0, 0, 27, {false, 12}},
        {0, 0, 31, {false, 16}}, {3, 27, 15, {false, 16}},
    };
    std::mt19937 rng(26);
    for (const Case &c : cases)
        for (uint32_t channels : {1u, 2u, 3u})
            for (uint32_t n : kCounts)
                for (uint32_t gap : {0u, 1u, 3u}) {
                    SCOPED_TRACE(testing::Message()
                                 << "dir=" << c.direction << " in_q=" << c.in_q << " out_q=" << c.out_q
                                 << " C=" << channels << " n=" << n << " gap=" << gap);
                    const bool down = c.direction == 1;
                    const uint32_t ib = down ? 32 : 16, ob = down ? 16 : 32;
                    // The two strides differ whenever the gap is not zero, so swapping them would
                    // be noticed. With n = 3 and gap 1, channel 1 is read from index 4 and written
                    // from index 5, and output slots 3 and 4 must keep the fill.
                    const uint32_t in_stride = n + gap, out_stride = n + 2 * gap;
                    const auto src = random_input(rng, ib, std::size_t{in_stride} * channels);
                    Guarded in(src.size(), 0, 0), out(std::size_t{out_stride} * channels * ob / 8);
                    in.set_bytes(src);
                    byte_up_down_convertor_deintlv(in.data(), out.data(), n, channels, in_stride, out_stride,
                                                   c.direction, c.in_q, c.out_q);
                    // Converted runs at each channel's start; the gaps keep the fill.
                    std::vector<unsigned char> want(out.size(), Guarded::kFill);
                    for (uint32_t ch = 0; ch < channels; ++ch)
                        for (uint32_t s = 0; s < n; ++s)
                            write_sample(
                                want.data() + (std::size_t{ch} * out_stride + s) * ob / 8, ob,
                                apply(c.rule, read_sample(src.data() + (ch * in_stride + s) * ib / 8, ib),
                                      ob));
                    ASSERT_EQ(out.bytes(), want);
                    EXPECT_TRUE(out.guards_intact());
                }
}

// The function returns nothing, so untouched output is the only sign of a rejected format. The
// values include close neighbours of 27 and 31, the two input formats used when narrowing.
TEST(Convert, UpDownUnknownInputQWritesNothing) {
    const std::vector<int32_t> src(8, 1 << 20);
    for (uint32_t in_q : {0u, 15u, 26u, 30u, 32u}) {
        Guarded out(64);
        byte_up_down_convertor_deintlv(src.data(), out.data(), 4, 2, 4, 4, 1, in_q, 15);
        EXPECT_TRUE(out.untouched() && out.guards_intact()) << in_q;
    }
}

// ---------------------------------------------------------------- examples

TEST(Convert, Examples) {
    // Both routes from Q27 to Q15 must agree on each row. 4096 is one output step and 4095 rounds
    // down to 0, while -1 rounds down to -1. Inputs beyond 2^27 in magnitude saturate.
    struct Down {
        int32_t in;
        int16_t out;
    };
    for (Down d :
         {Down{INT32_MAX, 32767}, Down{INT32_MIN, -32768}, Down{4096, 1}, Down{4095, 0}, Down{-1, -1},
          Down{(1 << 27) - 1, 32767}, Down{1 << 27, 32767}, Down{-(1 << 27) - 1, -32768}}) {
        int16_t out = 0;
        byte_up_down_convertor_intlv(&d.in, &out, 1, 1);
        EXPECT_EQ(out, d.out) << d.in;
        int16_t viaIntlv = 0;
        ASSERT_EQ(byte_convertor_with_intlv_32_in(&d.in, &viaIntlv, 1, 1, 16, 15, 32, 1, 0), 0);
        EXPECT_EQ(viaIntlv, d.out) << d.in;
    }
    const int16_t up_in = -32768;
    int32_t up_out = 0;
    byte_up_down_convertor_intlv(&up_in, &up_out, 1, 0);
    // One Q15 step is 4096 in Q27, so -32768 becomes -32768 * 4096 = -2^27, exactly the lower
    // clamp limit.
    EXPECT_EQ(up_out, -(1 << 27));

    // Low byte first, this is -2^23, the 24-bit minimum. It must reach the minimum of each format:
    // shifted right by 8 it is -32768, left by 4 it is -2^27, and left by 8 it is -2^31.
    const unsigned char most_negative[3] = {0x00, 0x00, 0x80};
    int16_t q15 = 0;
    int32_t q27 = 0, q31 = 0;
    ASSERT_EQ(byte_convertor_intlv_16_out(most_negative, &q15, 1, 24, 23), 0);
    ASSERT_EQ(byte_convertor_intlv_32_out(most_negative, &q27, 1, 24, 23), 0);
    ASSERT_EQ(byte_convertor_intlv_32_out_Q31(most_negative, &q31, 1, 24, 23), 0);
    EXPECT_EQ(q15, -32768);
    EXPECT_EQ(q27, -(1 << 27));
    EXPECT_EQ(q31, INT32_MIN);

    // Every position of a clamped run, odd or even, on either path.
    for (std::size_t off : {0, 4}) {
        // Three values cycle over seven positions, so the one below the range falls on positions 2
        // and 5 and the one above it on 1 and 4. Each kind of clamping is thus tried at an even
        // and an odd position.
        const int32_t vals[] = {(1 << 27) - 1, 1 << 27, -(1 << 27) - 1};
        Guarded in(7 * 4, off, 0), out(7 * 2, off / 2);
        for (int k = 0; k < 7; ++k) std::memcpy(in.data() + 4 * k, &vals[k % 3], 4);
        ASSERT_EQ(from_q27(in.data(), out.data(), 7, 1, 16, 15, 32, 1, 0), 0);
        const auto o = out.values<int16_t>();
        for (int k = 0; k < 7; ++k) EXPECT_EQ(o[k], k % 3 == 2 ? -32768 : 32767) << k << " +" << off;
    }

    // 24 valid bits clear the low byte of every 32-bit word.
    const int32_t q31_in[] = {-1, 0x12345678, INT32_MIN, 0x7FFFFFFF, 255};
    int32_t masked[5] = {};
    ASSERT_EQ(byte_convertor_with_intlv_32_in_Q31(q31_in, masked, 5, 1, 32, 31, 24, 1, 0), 0);
    // For example 255 becomes 0 and -1 becomes -256, so clearing bits rounds down for negatives
    // too.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(masked[k], q31_in[k] & ~0xFF) << k;
}

// ---------------------------------------------------------------- byte order

TEST(Convert, EndiannessExamples) {
    unsigned char b[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(endianness_convertor_with_intlv_in(b, 2, 24), 0);
    const unsigned char want24[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(std::memcmp(b, want24, 6), 0);

    unsigned char c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(endianness_convertor_with_intlv_in(c, 2, 32), 0);
    const unsigned char want32[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(std::memcmp(c, want32, 8), 0);
    // This call works on the bytes left by the 32-bit swap, 4, 3, 2, 1, 8, 7, 6, 5. Three 16-bit
    // samples cover the first six bytes, so the final 6, 5 must stay as they are.
    ASSERT_EQ(endianness_convertor_with_intlv_in(c, 3, 16), 0);
    const unsigned char want16[8] = {3, 4, 1, 2, 7, 8, 6, 5};
    EXPECT_EQ(std::memcmp(c, want16, 8), 0);

    for (uint32_t bits : {0u, 8u, 20u, 31u, 64u}) {
        Guarded buf(48);
        EXPECT_EQ(endianness_convertor_with_intlv_in(buf.data(), 4, bits), 3) << bits;
        EXPECT_TRUE(buf.untouched() && buf.guards_intact());
    }
    // With no samples there is nothing to dereference, so a null pointer is accepted and reported
    // as success.
    EXPECT_EQ(endianness_convertor_with_intlv_in(nullptr, 0, 16), 0);
}

// Swapping twice would also restore the data if the function did nothing, so the bytes are first
// checked to be reversed within each sample.
TEST(Convert, EndiannessTwiceRestores) {
    std::mt19937 rng(27);
    for (uint32_t bits : {16u, 24u, 32u})
        for (uint32_t n : kCounts)
            for (std::size_t off : {0, 1, 2, 3}) {
                const std::size_t w = bits / 8;
                const auto src = random_input(rng, bits, n);
                Guarded buf(src.size(), off);
                buf.set_bytes(src);
                ASSERT_EQ(endianness_convertor_with_intlv_in(buf.data(), n, bits), 0);
                for (std::size_t k = 0; k < n; ++k)
                    for (std::size_t j = 0; j < w; ++j)
                        ASSERT_EQ(buf.data()[k * w + j], src[k * w + w - 1 - j]) << bits << " " << k;
                ASSERT_EQ(endianness_convertor_with_intlv_in(buf.data(), n, bits), 0);
                EXPECT_EQ(buf.bytes(), src) << bits << " n=" << n;
                EXPECT_TRUE(buf.guards_intact());
            }
}

// ---------------------------------------------------------------- the two paths

// The wide path hands every lane to the same conversion as the one-sample
// path, in the same order, at any address; a conversion that mixes every
// bit of its argument shows a lane swap or a lost sample.
template <class In, class Out>
void check_paths(std::mt19937 &rng) {
    // Multiplying by an odd constant and xoring with a right shift are both reversible on 32 bits,
    // so different inputs give different results before any narrowing. The arithmetic is unsigned
    // because signed overflow would be undefined.
    const auto mix = [](int32_t x) {
        const uint32_t u = static_cast<uint32_t>(x) * 2654435761u;
        return static_cast<int32_t>(u ^ (u >> 13));
    };
    for (uint32_t n = 0; n <= 9; ++n)
        for (std::size_t oi : {0, 2, 4})
            for (std::size_t oo : {0, 2, 4}) {
                const auto src = random_input(rng, In::size * 8, n);
                Guarded in(src.size(), oi, 0), wide(n * Out::size, oo), one(n * Out::size, oo);
                in.set_bytes(src);
                // Both calls share the source, the function and the offsets, and differ only in
                // the path and the final flag. Any difference in the output therefore comes from
                // the choice of path.
                tamo::format::convert<In, Out>(in.data(), wide.data(), n, mix, tamo::fastest_path(), true);
                tamo::format::convert<In, Out>(in.data(), one.data(), n, mix, tamo::Path::scalar, false);
                // A failed ASSERT returns from this helper only, so the caller still goes on to
                // the other pairs of formats.
                ASSERT_EQ(wide.bytes(), one.bytes()) << In::size << "->" << Out::size << " n=" << n;
                EXPECT_TRUE(wide.guards_intact());
            }
}

TEST(Convert, WidePathEqualsOneSamplePath) {
    using namespace tamo::format;
    // The 24-bit format is left out because the wide path does not take it, as the last case of
    // the next test shows.
    std::mt19937 rng(28);
    check_paths<S32, S16>(rng);
    check_paths<S16, S32>(rng);
    check_paths<S32, S32>(rng);
    check_paths<S16, S16>(rng);
}

TEST(Convert, WidePathRule) {
    using namespace tamo::format;
    // The 8-byte alignment gives the offsets below their meaning: b + 4 is a multiple of 4 but not
    // of 8, and b + 2 of neither.
    alignas(8) unsigned char b[64] = {};  // only its addresses are used
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument. A 16-bit side is accepted at a multiple of 4, while a 32-bit side needs a
    // multiple of 8.
    EXPECT_TRUE((wide_ok<S32, S16>(b, b + 4, 2)));
    EXPECT_FALSE((wide_ok<S32, S16>(b, b + 2, 2)));
    EXPECT_FALSE((wide_ok<S32, S16>(b + 4, b, 2)));
    // Both addresses are multiples of 8, so alignment is not the ground for this refusal; the run
    // has just one sample.
    EXPECT_FALSE((wide_ok<S32, S16>(b, b, 1)));
    EXPECT_TRUE((wide_ok<S16, S32>(b + 4, b + 8, 3)));
    EXPECT_FALSE((wide_ok<S16, S32>(b + 4, b + 4, 3)));
    EXPECT_FALSE((wide_ok<S16, S32>(b + 2, b, 3)));
    EXPECT_TRUE((wide_ok<S32, S32>(b + 8, b + 16, 2)));
    EXPECT_FALSE((wide_ok<S32, S32>(b + 8, b + 4, 2)));
    EXPECT_FALSE((wide_ok<S24, S32>(b, b, 8)));
}

}  // namespace
