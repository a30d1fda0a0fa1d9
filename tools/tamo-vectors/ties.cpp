// SPDX-License-Identifier: Apache-2.0
#include "ties.hpp"

#include <map>

#include "fft/engine.hpp"

namespace tamo::vectors {

namespace {

using namespace tamo::fft;

// The stage being run and the ties seen in each; one transform at a time.
int g_stage = 0;
std::vector<long> *g_ties = nullptr;

void note(bool tie) {
    if (tie && g_ties != nullptr && g_stage < static_cast<int>(g_ties->size())) ++(*g_ties)[g_stage];
}

// A rounded Q31 x Q15 product (2ab + 2^15) >> 16 is a tie when 2ab ends in
// exactly 0x8000; the sign of either factor does not change that.
bool q31x15_tie(std::int64_t a, std::int64_t b) { return ((2 * a * b) & 0xFFFF) == 0x8000; }

// A product policy M with its ties noted by T (T::forward(z, w) for z * w,
// T::conjugate(z, w) for z * conj(w)); the results are the library's own.
template <class M, class T>
struct WatchedProduct {
    using Word = typename M::Word;
    using Tw = typename M::Tw;
    static Word mul(Word z, Tw w) {
        T::forward(z, w);
        return M::mul(z, w);
    }
    static Word mul_conj(Word z, Tw w) {
        T::conjugate(z, w);
        return M::mul_conj(z, w);
    }
};

// c32 data: the saturated Q31 sums 2(ar br - ai bi), 2(ar bi + ai br) end in 0x8000.
struct Q15Ties {
    static void forward(c32 z, c32 w) {
        const cx::Q30Pair p = cx::mult16(z, w);
        note((ops::sat32(2 * std::int64_t{p.re}) & 0xFFFF) == 0x8000);
        note((ops::sat32(2 * std::int64_t{p.im}) & 0xFFFF) == 0x8000);
    }
    static void conjugate(c32 z, c32 w) { forward(z, cx::conj16(w)); }
};

// round_each: any of the four Q31 x Q15 products of a part.
struct RoundEachTies {
    static void forward(c64 x, c32 w) {
        const std::int64_t xr = cx::re32(x), xi = cx::im32(x), wr = cx::re16(w), wi = cx::im16(w);
        note(q31x15_tie(xr, wr) || q31x15_tie(xi, wi));
        note(q31x15_tie(xi, wr) || q31x15_tie(xr, wi));
    }
    static void conjugate(c64 x, c32 w) { forward(x, w); }
};

// round_sum: one rounding of the exact sum, (s + 2^14) >> 15, ties when s ends in 0x4000.
struct RoundSumTies {
    static void forward(c64 z, c32 w) {
        const std::int64_t zr = cx::re32(z), zi = cx::im32(z), wr = cx::re16(w), wi = cx::im16(w);
        note(((zr * wr - zi * wi) & 0x7FFF) == 0x4000);
        note(((zr * wi + zi * wr) & 0x7FFF) == 0x4000);
    }
    static void conjugate(c64 z, c32 w) { forward(z, cx::conj16(w)); }
};

using WatchedQ15 = WatchedProduct<Q15Product, Q15Ties>;
using WatchedRoundEach = WatchedProduct<RoundEachProduct, RoundEachTies>;
using WatchedRoundSum = WatchedProduct<RoundSumProduct, RoundSumTies>;

template <class P>
struct Watched;
template <class K, Dir D>
struct Watched<Policy<K, D, Q15Product>> {
    using type = Policy<K, D, WatchedQ15>;
};
template <class K, Dir D>
struct Watched<Policy<K, D, RoundEachProduct>> {
    using type = Policy<K, D, WatchedRoundEach>;
};
template <class K, Dir D>
struct Watched<Policy<K, D, RoundSumProduct>> {
    using type = Policy<K, D, WatchedRoundSum>;
};

// The scalar stages, each numbered as it runs.
template <class P>
struct NumberedStages : ScalarStages<P> {
    using Base = ScalarStages<P>;
    template <class In, class Out>
    static void gather(In in, std::int32_t n, const typename P::Tw *tw, Out y) {
        g_stage = 0;
        Base::gather(in, n, tw, y);
    }
    template <class Y>
    static void middle(Y y, std::int32_t n, std::int32_t span, const typename P::Tw *tw) {
        ++g_stage;
        Base::middle(y, n, span, tw);
    }
};

template <class P>
void run(const std::uint8_t *input, std::int32_t n, const std::vector<std::int32_t> &table, Plan plan) {
    using W = typename P::Word;
    using Q = typename Watched<P>::type;
    std::vector<W> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::uint64_t v = 0;
        for (unsigned b = 0; b < sizeof(W); ++b) v |= std::uint64_t{input[i * sizeof(W) + b]} << (8 * b);
        in[i] = static_cast<W>(v);
    }
    std::vector<c32> tw(table.begin(), table.end());
    transform<Q, NumberedStages<Q>>(ConstElements<W>{in.data()}, n, tw.data(), Elements<W>{out.data()}, plan);
}

struct Entry {
    void (*run)(const std::uint8_t *, std::int32_t, const std::vector<std::int32_t> &, Plan);
    Plan plan;
    unsigned bytes;
};

const std::map<std::string, Entry> &entries() {
    static const std::map<std::string, Entry> list = {
        {"sfft16x16", {run<AveragingQ15>, Plan::A, 4}},
        {"fft16x16", {run<SaturatingQ15>, Plan::A, 4}},
        {"cmplxfft", {run<AveragingQ15>, Plan::B, 4}},
        {"cmplxifft", {run<SaturatingInverseQ15>, Plan::B, 4}},
        {"fft32x16", {run<SaturatingRoundEach>, Plan::B, 8}},
        {"ifft32x16", {run<AveragingInverseRoundEach>, Plan::B, 8}},
        {"cmplxfft32x16_scaled", {run<AveragingRoundSum>, Plan::B, 8}},
        {"cmplxifft32x16_scaled", {run<AveragingInverseRoundSum>, Plan::B, 8}},
        {"cmplxifft32x16", {run<SaturatingInverseRoundSum>, Plan::B, 8}},
        // The forward real wrappers' complex transforms, on their N/2 values.
        {"Qirvo_rfft", {run<AveragingQ15>, Plan::B, 4}},
        {"Qirvo_rfft_32x16_scaled", {run<AveragingRoundSum>, Plan::B, 8}},
        {"Qirvo_rfft_32x16", {run<SaturatingRoundSum>, Plan::B, 8}},
    };
    return list;
}

}  // namespace

TiedTransform tied_transform(const std::string &function, std::int32_t n) {
    const auto it = entries().find(function);
    if (it == entries().end() || n < 4) return {};
    return {it->second.bytes, 1 + middle_stages(log2_floor(n), it->second.plan)};
}

std::vector<long> stage_ties(const std::string &function, std::int32_t n, const std::uint8_t *input,
                             const std::vector<std::int32_t> &twiddles) {
    const TiedTransform t = tied_transform(function, n);
    std::vector<long> ties(static_cast<std::size_t>(t.stages), 0);
    if (t.stages == 0) return ties;
    const Entry &e = entries().at(function);
    g_ties = &ties;
    e.run(input, n, twiddles, e.plan);
    g_ties = nullptr;
    return ties;
}

}  // namespace tamo::vectors
