// SPDX-License-Identifier: Apache-2.0
// Every body of the wide path (on every Path this CPU runs; on Path::scalar
// the paired-word loop alone) against the one-sample path, on edge-heavy
// random samples at aligned and misaligned addresses, with counts that leave
// every kind of tail (a part vector, a pair, an odd last sample), on guarded
// buffers whose input ends where its allocation ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "format/format.hpp"
#include "format/samples.hpp"
#include "support/edges.hpp"
#include "support/guarded.hpp"

using tamo::test::EdgeRandom;
using tamo::test::Guarded;
using namespace tamo::format;

namespace {

// The wide path's code for each Path this CPU runs.
const tamo::platform::PathList kWidePaths = tamo::platform::runnable_paths();

// Lengths fall on and beside multiples of 8, 16, 32 and 64. With 0 a kernel must write nothing,
// and 258 = 4 * 64 + 2 gives a long run that still leaves a pair.
constexpr uint32_t kCounts[] = {0,  1,  2,  3,  7,  8,  9,  15, 16, 17, 23,
                                24, 30, 31, 32, 33, 47, 49, 63, 64, 65, 258};

const char *name(Path p) { return tamo::platform::path_name(p); }

// Samples of the format's width, mostly edges; s32 inputs also get the
// values around the Q27 clamp and the shifts' rounding boundaries.
template <class F>
std::vector<unsigned char> edge_samples(EdgeRandom &rng, std::size_t n) {
    // Shifted right by 12, (1 << 27) - 1 gives 32767 and 1 << 27 gives 32768, the first value too
    // large for 16 bits; -(1 << 27) and its lower neighbour do the same at -32768. 4095 and 4096
    // straddle the step from 0 to 1.
    static const int32_t kSpecial[] = {INT32_MIN,  INT32_MAX,      (1 << 27) - 1, 1 << 27,
                                       -(1 << 27), -(1 << 27) - 1, 4095,          4096,
                                       -4096,      -4097,          65535,         -65537};
    std::vector<unsigned char> v(n * F::size);
    for (std::size_t k = 0; k < n; ++k) {
        if constexpr (F::size == 2) {
            const int16_t x = rng.next<int16_t>();
            std::memcpy(v.data() + 2 * k, &x, 2);
        } else {
            // range() includes both ends, so the bound is the last index, 11 for these 12 values,
            // not the count.
            constexpr int64_t last = sizeof kSpecial / sizeof kSpecial[0] - 1;
            const int32_t x = rng.range(0, 3) == 0 ? kSpecial[rng.range(0, last)] : rng.next<int32_t>();
            std::memcpy(v.data() + 4 * k, &x, 4);
        }
    }
    return v;
}

// Makes one reference output per count and offset pair with Path::scalar and a last argument of
// false, then compares the output of each runnable path byte for byte with it.
template <class In, class Out, class Conv>
void check_conversion(const char *what, EdgeRandom &rng) {
#if TAMO_X86 || TAMO_NEON
    // A conversion without a vector body could still give equal bytes, so the comparison alone
    // would not show that the vector code was tested.
    static_assert(detail::vectorised<In, Out, Conv>(), "runs on the vector bodies");
#endif
    // Offsets count from a 64-byte boundary: 6 misaligns 4-byte input samples, and 2 misaligns
    // 4-byte output samples.
    for (uint32_t n : kCounts)
        for (std::size_t oi : {0, 4, 6})
            for (std::size_t oo : {0, 2, 4}) {
                const auto src = edge_samples<In>(rng, n);
                Guarded in(src.size(), oi, 0), one(n * Out::size, oo);
                in.set_bytes(src);
                convert<In, Out>(in.data(), one.data(), n, Conv{}, Path::scalar, false);
                for (Path p : kWidePaths) {
                    SCOPED_TRACE(testing::Message()
                                 << what << " " << name(p) << " n=" << n << " in+" << oi << " out+" << oo);
                    // A new buffer for each path starts with the fill byte, so a sample one path
                    // skips cannot pass on the result of the path before.
                    Guarded out(n * Out::size, oo);
                    convert<In, Out>(in.data(), out.data(), n, Conv{}, p, true);
                    // A failed ASSERT leaves only this helper; the calling test goes on with its
                    // next conversion, whose samples then differ because fewer draws were made.
                    ASSERT_EQ(out.bytes(), one.bytes());
                    EXPECT_TRUE(out.guards_intact());
                    EXPECT_EQ(in.bytes(), src);
                }
            }
}

TEST(VectorPaths, ConversionsEqualOneSamplePath) {
    // The six calls share one seeded generator, so adding, removing or reordering a call changes
    // the samples of those after it.
    EdgeRandom rng(41);
    check_conversion<S32, S16, Shift<-12, true>>("Q27 to Q15", rng);
    check_conversion<S32, S16, Shift<-16>>("Q31 to Q15", rng);
    check_conversion<S16, S32, Shift<12>>("Q15 to Q27", rng);
    check_conversion<S16, S32, Shift<16>>("Q15 to Q31", rng);
    check_conversion<S32, S32, Shift<-4>>("Q31 to Q27", rng);
    check_conversion<S32, S32, Shift<0>>("Q31 copy", rng);
}

// Narrowing and same-width conversions write no byte they have not read yet.
template <class Out, class Conv>
void check_in_place(const char *what, EdgeRandom &rng) {
    // Output samples must be no wider than the input. Narrowing sample 5 reads bytes 20 to 23 and
    // writes bytes 10 and 11, behind the read position; widening would overwrite samples still to
    // be read.
    for (uint32_t n : kCounts)
        for (Path p : kWidePaths) {
            SCOPED_TRACE(testing::Message() << what << " " << name(p) << " n=" << n);
            // Drawn inside the path loop, so the samples at a given step depend on how many paths
            // this CPU runs.
            const auto src = edge_samples<S32>(rng, n);
            Guarded buf(src.size()), one(n * Out::size);
            buf.set_bytes(src);
            // The reference reads src, since the next call overwrites its own input in buf.
            convert<S32, Out>(src.data(), one.data(), n, Conv{}, Path::scalar, false);
            convert<S32, Out>(buf.data(), buf.data(), n, Conv{}, p, true);
            // buf has the size of the input; after narrowing, just its first half holds output, so
            // the comparison stops at one.size().
            ASSERT_EQ(std::vector<unsigned char>(buf.data(), buf.data() + one.size()), one.bytes());
            EXPECT_TRUE(buf.guards_intact());
        }
}

TEST(VectorPaths, InPlaceEqualsOneSamplePath) {
    EdgeRandom rng(42);
    check_in_place<S16, Shift<-12, true>>("Q27 to Q15", rng);
    check_in_place<S16, Shift<-16>>("Q31 to Q15", rng);
    check_in_place<S32, Shift<-4>>("Q31 to Q27", rng);
    check_in_place<S32, Shift<0>>("Q31 copy", rng);
}

TEST(VectorPaths, InterleavingEqualsPlainKernels) {
    EdgeRandom rng(43);
    for (uint32_t n : kCounts)
        for (std::size_t op : {0, 2, 4})
            for (std::size_t oi : {0, 2, 8}) {
                const auto a = edge_samples<S16>(rng, n), b = edge_samples<S16>(rng, n);
                // ch1 lies 4 bytes further from its boundary than ch0, so a kernel cannot rely on
                // both channels sharing an alignment. Each channel takes 2 * n bytes, the
                // interleaved frames 4 * n.
                Guarded ch0(2 * n, op, 0), ch1(2 * n, op + 4, 0), plain(4 * n, oi);
                ch0.set_bytes(a);
                ch1.set_bytes(b);
                tamo::format::interleaver_16(ch0.as<int16_t>(), ch1.as<int16_t>(), plain.as<int16_t>(), n);
                // The interleaved bytes are copied to a buffer without a trailing guard, because
                // here they serve as input and a read past them should meet the allocation's end.
                Guarded in(4 * n, oi, 0), p0(2 * n, op), p1(2 * n, op);
                in.set_bytes(plain.bytes());
                tamo::format::deinterleaver_16(in.as<int16_t>(), p0.as<int16_t>(), p1.as<int16_t>(), n);
                // The plain pair must first restore both channels, as the wide paths are then
                // judged by its results.
                ASSERT_EQ(p0.bytes(), a);
                ASSERT_EQ(p1.bytes(), b);
                for (Path p : kWidePaths) {
                    SCOPED_TRACE(testing::Message()
                                 << name(p) << " n=" << n << " planar+" << op << " interleaved+" << oi);
                    Guarded out(4 * n, oi);
                    interleave16(p, ch0.as<int16_t>(), ch1.as<int16_t>(), out.as<int16_t>(), n);
                    // Comparing with the plain output, rather than only going there and back, also
                    // catches swapped channels that a matching swap in deinterleave16 would undo.
                    ASSERT_EQ(out.bytes(), plain.bytes());
                    EXPECT_TRUE(out.guards_intact());

                    Guarded w0(2 * n, op), w1(2 * n, op + 2);
                    deinterleave16(p, in.as<int16_t>(), w0.as<int16_t>(), w1.as<int16_t>(), n);
                    ASSERT_EQ(w0.bytes(), a);
                    ASSERT_EQ(w1.bytes(), b);
                    EXPECT_TRUE(w0.guards_intact() && w1.guards_intact());
                }
            }
}

}  // namespace
