// SPDX-License-Identifier: Apache-2.0
// Interleaving and deinterleaving against the index formula, on guarded
// buffers at aligned and misaligned addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/guarded.hpp"
#include "tamo/format.h"

using tamo::test::Guarded;

namespace {

// Fills planar channel buffers with random samples, interleaves them through the function that
// Api<T> names for the element width, and checks that sample s of channel c lands at index s *
// channels + c. The checked result is then copied to a new buffer and deinterleaved, which must
// give the source samples back. Further tests pass null pointers and zero counts, compare a
// three-channel case written out by hand, and hold the aligned 16-bit kernels to the plain ones.
template <class T>
struct Api;
// The primary template is only declared, so a type in Widths without a specialisation fails to
// compile. A new width needs all four names below, with the argument order the typed tests use.
template <>
struct Api<int8_t> {
    static constexpr auto interleave = Interleave_8;
    static constexpr auto deinterleave = DeInterleave_8;
    static constexpr auto interleave_multi = Interleave_Multich_8;
    static constexpr auto deinterleave_multi = DeInterleave_Multich_8;
};
template <>
struct Api<int16_t> {
    static constexpr auto interleave = Interleave_16;
    static constexpr auto deinterleave = DeInterleave_16;
    static constexpr auto interleave_multi = Interleave_Multich_16;
    static constexpr auto deinterleave_multi = DeInterleave_Multich_16;
};
template <>
struct Api<int32_t> {
    static constexpr auto interleave = Interleave_32;
    static constexpr auto deinterleave = DeInterleave_32;
    static constexpr auto interleave_multi = Interleave_Multich_32;
    static constexpr auto deinterleave_multi = DeInterleave_Multich_32;
};

template <class T>
std::vector<T> random_samples(std::mt19937 &rng, std::size_t n) {
    // The standard distributions do not take 8-bit types, so a value is drawn from the 32-bit
    // range and cut to T. The cast keeps the low bits: 300 becomes 44 for int8_t.
    std::uniform_int_distribution<int64_t> d(INT32_MIN, INT32_MAX);
    std::vector<T> v(n);
    for (T &x : v) x = static_cast<T>(d(rng));
    return v;
}

// Element-aligned offsets that do and do not meet the wide kernels'
// alignment (4 bytes planar, 8 bytes interleaved).
template <class T>
std::vector<std::size_t> offsets() {
    // Each offset is a multiple of sizeof(T), as the buffers are read through T pointers. For
    // int16_t, 0 meets both alignments, 4 meets the planar one only, and 2 and 6 meet neither.
    if constexpr (sizeof(T) == 1)
        return {0, 1, 3};
    else if constexpr (sizeof(T) == 2)
        return {0, 2, 4, 6};
    else
        return {0, 4};
}

constexpr uint32_t kCounts[] = {0, 1, 2, 3, 4, 7, 8, 33};

template <class T>
class InterleaveTyped : public ::testing::Test {};
using Widths = ::testing::Types<int8_t, int16_t, int32_t>;
TYPED_TEST_SUITE(InterleaveTyped, Widths);

TYPED_TEST(InterleaveTyped, TwoChannelsMatchIndexFormula) {
    using T = TypeParam;
    std::mt19937 rng(7);
    // The three offsets vary independently, so one misaligned buffer among aligned ones is covered
    // too. For int16_t that makes 8 * 4 * 4 * 4 = 512 cases.
    for (uint32_t n : kCounts)
        for (std::size_t oa : offsets<T>())
            for (std::size_t ob : offsets<T>())
                for (std::size_t oo : offsets<T>()) {
                    SCOPED_TRACE(testing::Message()
                                 << "n=" << n << " ch0+" << oa << " ch1+" << ob << " interleaved+" << oo);
                    const auto a = random_samples<T>(rng, n), b = random_samples<T>(rng, n);
                    Guarded ch0(n * sizeof(T), oa, 0), ch1(n * sizeof(T), ob, 0);
                    ch0.set_values(a);
                    ch1.set_values(b);
                    Guarded out(2 * n * sizeof(T), oo);
                    ASSERT_EQ(Api<T>::interleave(ch0.as<T>(), ch1.as<T>(), out.as<T>(), n), 0);
                    const auto o = out.values<T>();
                    for (uint32_t s = 0; s < n; ++s) {
                        ASSERT_EQ(o[2 * s], a[s]) << s;
                        ASSERT_EQ(o[2 * s + 1], b[s]) << s;
                    }
                    EXPECT_TRUE(out.guards_intact());

                    // The input here is the output just checked against a and b, so an error in
                    // deinterleaving cannot be hidden by a matching one in interleaving.
                    Guarded in(2 * n * sizeof(T), oo, 0);
                    in.set_values(o);
                    Guarded d0(n * sizeof(T), oa), d1(n * sizeof(T), ob);
                    ASSERT_EQ(Api<T>::deinterleave(in.as<T>(), d0.as<T>(), d1.as<T>(), n), 0);
                    EXPECT_EQ(d0.values<T>(), a);
                    EXPECT_EQ(d1.values<T>(), b);
                    EXPECT_TRUE(d0.guards_intact() && d1.guards_intact());
                }
}

TYPED_TEST(InterleaveTyped, MultichannelMatchesIndexFormula) {
    using T = TypeParam;
    std::mt19937 rng(11);
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u})
        for (uint32_t n : kCounts)
            for (std::size_t off : offsets<T>()) {
                SCOPED_TRACE(testing::Message() << "C=" << count << " n=" << n << " +" << off);
                std::vector<std::vector<T>> src;
                std::vector<const T *> in_ptrs;
                // The Guarded objects sit behind unique_ptr so that growth of the vector moves
                // only the pointers; the addresses already stored in in_ptrs stay valid.
                std::vector<std::unique_ptr<Guarded>> bufs;
                for (uint32_t c = 0; c < count; ++c) {
                    src.push_back(random_samples<T>(rng, n));
                    // Each channel starts one element further than the one before, so the channels
                    // of a call differ in alignment: int16_t with off = 2 gives 2, 4, 6 and so on.
                    bufs.push_back(std::make_unique<Guarded>(n * sizeof(T), off + c * sizeof(T), 0));
                    bufs.back()->set_values(src.back());
                    in_ptrs.push_back(bufs.back()->as<T>());
                }
                Guarded out(std::size_t{count} * n * sizeof(T), off);
                ASSERT_EQ(Api<T>::interleave_multi(in_ptrs.data(), out.as<T>(), count, n), 0);
                const auto o = out.values<T>();
                // For count = 3, sample 1 of channel 2 is expected at 1 * 3 + 2 = 5.
                for (uint32_t s = 0; s < n; ++s)
                    for (uint32_t c = 0; c < count; ++c)
                        ASSERT_EQ(o[s * count + c], src[c][s]) << s << "," << c;
                EXPECT_TRUE(out.guards_intact());

                Guarded in(std::size_t{count} * n * sizeof(T), off, 0);
                in.set_values(o);
                std::vector<std::unique_ptr<Guarded>> dst;
                std::vector<T *> out_ptrs;
                for (uint32_t c = 0; c < count; ++c) {
                    dst.push_back(std::make_unique<Guarded>(n * sizeof(T), off + c * sizeof(T)));
                    out_ptrs.push_back(dst.back()->as<T>());
                }
                ASSERT_EQ(Api<T>::deinterleave_multi(in.as<T>(), out_ptrs.data(), count, n), 0);
                for (uint32_t c = 0; c < count; ++c) {
                    EXPECT_EQ(dst[c]->values<T>(), src[c]) << c;
                    EXPECT_TRUE(dst[c]->guards_intact()) << c;
                }
            }
}

// Every rejected call returns 2 and leaves every buffer as it was.
TYPED_TEST(InterleaveTyped, RejectedCallsWriteNothing) {
    using T = TypeParam;
    constexpr uint32_t n = 5;
    // a to d serve as inputs in some calls and as outputs in others, and inter has room for four
    // channels, the largest count used below. The test itself stores nothing in them, so
    // untouched() can be asked after each group of calls.
    Guarded a(n * sizeof(T)), b(n * sizeof(T)), c(n * sizeof(T)), d(n * sizeof(T));
    Guarded inter(4 * n * sizeof(T));
    T *pa = a.as<T>(), *pb = b.as<T>(), *po = inter.as<T>();
    const auto all_untouched = [&] {
        return a.untouched() && b.untouched() && c.untouched() && d.untouched() && inter.untouched() &&
               a.guards_intact() && inter.guards_intact();
    };

    EXPECT_EQ(Api<T>::interleave(nullptr, pb, po, n), 2);
    EXPECT_EQ(Api<T>::interleave(pa, nullptr, po, n), 2);
    EXPECT_EQ(Api<T>::interleave(pa, pb, nullptr, n), 2);
    EXPECT_EQ(Api<T>::deinterleave(nullptr, pa, pb, n), 2);
    EXPECT_EQ(Api<T>::deinterleave(po, nullptr, pb, n), 2);
    EXPECT_EQ(Api<T>::deinterleave(po, pa, nullptr, n), 2);
    EXPECT_TRUE(all_untouched());

    // The null sits third of four here, last in in2 and first in out2, so looking at one fixed
    // position is not enough to pass. In out4 two valid channels precede it: writing them before
    // finding the null would fail all_untouched().
    const T *in4[4] = {a.as<T>(), b.as<T>(), nullptr, d.as<T>()};
    T *out4[4] = {a.as<T>(), b.as<T>(), nullptr, d.as<T>()};
    const T *in2[2] = {a.as<T>(), nullptr};
    T *out2[2] = {nullptr, b.as<T>()};
    const T *in_ok[4] = {a.as<T>(), b.as<T>(), c.as<T>(), d.as<T>()};
    T *out_ok[4] = {a.as<T>(), b.as<T>(), c.as<T>(), d.as<T>()};
    for (uint32_t count : {0u, 1u, 2u, 4u}) {
        EXPECT_EQ(Api<T>::interleave_multi(nullptr, po, count, n), 2) << count;
        EXPECT_EQ(Api<T>::deinterleave_multi(po, nullptr, count, n), 2) << count;
    }
    // All pointers are valid here, which leaves the zero count as the sole reason for the 2.
    EXPECT_EQ(Api<T>::interleave_multi(in_ok, po, 0, n), 2);
    EXPECT_EQ(Api<T>::deinterleave_multi(po, out_ok, 0, n), 2);
    EXPECT_EQ(Api<T>::interleave_multi(in4, po, 4, n), 2);
    EXPECT_EQ(Api<T>::deinterleave_multi(po, out4, 4, n), 2);
    EXPECT_EQ(Api<T>::interleave_multi(in2, po, 2, n), 2);
    EXPECT_EQ(Api<T>::deinterleave_multi(po, out2, 2, n), 2);
    EXPECT_EQ(Api<T>::interleave_multi(in_ok, nullptr, 4, n), 2);
    EXPECT_EQ(Api<T>::interleave_multi(in_ok, nullptr, 2, n), 2);
    EXPECT_EQ(Api<T>::deinterleave_multi(nullptr, out_ok, 4, n), 2);
    EXPECT_EQ(Api<T>::deinterleave_multi(nullptr, out_ok, 2, n), 2);
    EXPECT_TRUE(all_untouched());

    // Zero samples: accepted, nothing written.
    EXPECT_EQ(Api<T>::interleave(pa, pb, po, 0), 0);
    EXPECT_EQ(Api<T>::deinterleave(po, pa, pb, 0), 0);
    // Zero samples are fine where zero channels are not: the same pointers with count 0 and n = 5
    // gave 2 above.
    EXPECT_EQ(Api<T>::interleave_multi(in_ok, po, 3, 0), 0);
    EXPECT_EQ(Api<T>::deinterleave_multi(po, out_ok, 3, 0), 0);
    EXPECT_TRUE(all_untouched());
}

// The expected values are written out by hand, independent of the index formula: frame 0 is 10,
// 20, 30 and frame 1 is 11, 21, 31.
TEST(Interleave, ThreeChannelExample) {
    const int32_t c0[] = {10, 11}, c1[] = {20, 21}, c2[] = {30, 31};
    const int32_t *ch[] = {c0, c1, c2};
    int32_t out[6] = {};
    ASSERT_EQ(Interleave_Multich_32(ch, out, 3, 2), 0);
    const int32_t want[] = {10, 20, 30, 11, 21, 31};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

// The two-frame kernels equal the one-frame kernels for every address and
// count, including the counts the dispatchers never hand them.
TEST(Interleave, AlignedKernelsEqualPlainKernels) {
    std::mt19937 rng(3);
    for (uint32_t n = 0; n <= 11; ++n)
        for (std::size_t oa : {0, 2, 4, 6})
            for (std::size_t oo : {0, 2, 4, 6}) {
                SCOPED_TRACE(testing::Message() << "n=" << n << " planar+" << oa << " interleaved+" << oo);
                const auto a = random_samples<int16_t>(rng, n), b = random_samples<int16_t>(rng, n);
                // Sizes are in bytes, so 2 * n holds n samples of int16_t and 4 * n holds n frames
                // of two.
                Guarded ch0(2 * n, oa, 0), ch1(2 * n, oa, 0), wide(4 * n, oo), plain(4 * n, oo);
                ch0.set_values(a);
                ch1.set_values(b);
                align_interleaver_16(ch0.as<int16_t>(), ch1.as<int16_t>(), wide.as<int16_t>(), n);
                interleaver_16(ch0.as<int16_t>(), ch1.as<int16_t>(), plain.as<int16_t>(), n);
                ASSERT_EQ(wide.bytes(), plain.bytes());
                EXPECT_TRUE(wide.guards_intact());

                Guarded in(4 * n, oo, 0);
                in.set_values(plain.values<int16_t>());
                Guarded w0(2 * n, oa), w1(2 * n, oa), p0(2 * n, oa), p1(2 * n, oa);
                align_deinterleaver_16(in.as<int16_t>(), w0.as<int16_t>(), w1.as<int16_t>(), n);
                deinterleaver_16(in.as<int16_t>(), p0.as<int16_t>(), p1.as<int16_t>(), n);
                ASSERT_EQ(w0.bytes(), p0.bytes());
                ASSERT_EQ(w1.bytes(), p1.bytes());
                // Equal results alone would also pass if both kernels were wrong in the same way;
                // the comparison with the source samples rules that out.
                EXPECT_EQ(p0.values<int16_t>(), a);
                EXPECT_EQ(p1.values<int16_t>(), b);
                EXPECT_TRUE(w0.guards_intact() && w1.guards_intact());
            }
}

}  // namespace
