// SPDX-License-Identifier: Apache-2.0
// stage.inc over Highway's lane operations, compiled once per target by
// foreach_target (this file includes itself). Only the header part of
// Highway is used: the probe calls each target's functions directly, after
// its own CPU query, so nothing needs libhwy.so.
// SVE's vectors are sizeless and cannot be members of the planes' structs;
// HWY_SCALAR's single lane holds no 16-bit pair (it is compiled, empty).
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "hwy_stage.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "fft/arith.hpp"
#include "probe.hpp"

#define TAMO_LANE [[gnu::always_inline]] inline

#if HWY_TARGET != HWY_SCALAR
HWY_BEFORE_NAMESPACE();
namespace probe::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using tamo::fft::Dir;

#include "fft/generic.inc"

using D = hn::ScalableTag<std::int32_t>;
using D16 = hn::Repartition<std::int16_t, D>;
using DU = hn::RebindToUnsigned<D>;
using S = hn::Vec<D>;

enum class Fault { none, truncating, halves_swapped, low_sign_kept };

template <Fault F>
struct Lanes {
    static std::size_t lanes() noexcept { return hn::Lanes(D()); }
    TAMO_LANE static S splat(std::int32_t v) noexcept { return hn::Set(D(), v); }
    TAMO_LANE static S add(S a, S b) noexcept { return hn::Add(a, b); }
    TAMO_LANE static S sub(S a, S b) noexcept { return hn::Sub(a, b); }
    TAMO_LANE static S neg(S a) noexcept { return hn::Neg(a); }
    TAMO_LANE static S and_(S a, S b) noexcept {
        if constexpr (F == Fault::low_sign_kept)
            return hn::Or(hn::And(a, b), hn::And(a, hn::Set(D(), 0x8000)));
        return hn::And(a, b);
    }
    template <int k>
    TAMO_LANE static S srai(S a) noexcept {
        return hn::ShiftRight<k>(a);
    }
    template <int k>
    TAMO_LANE static S srli(S a) noexcept {
        return hn::BitCast(D(), hn::ShiftRight<k>(hn::BitCast(DU(), a)));
    }
    template <int k>
    TAMO_LANE static S slli(S a) noexcept {
        return hn::ShiftLeft<k>(a);
    }
    // OddEven(odd, even): the odd 16-bit lanes, the high halves, from b.
    TAMO_LANE static S blend_high16(S a, S b) noexcept {
        const D16 h;
        if constexpr (F == Fault::halves_swapped)
            return hn::BitCast(D(), hn::OddEven(hn::BitCast(h, a), hn::BitCast(h, b)));
        return hn::BitCast(D(), hn::OddEven(hn::BitCast(h, b), hn::BitCast(h, a)));
    }
    // The pair sums of 16-bit products: one vpmaddwd on x86; on NEON two
    // widening products and a pairwise add.
    TAMO_LANE static S madd16(S a, S b) noexcept {
        const D d;
        const D16 h;
        S odd = hn::Zero(d);
        const S even =
            hn::ReorderWidenMulAccumulate(d, hn::BitCast(h, a), hn::BitCast(h, b), hn::Zero(d), odd);
        return hn::RearrangeToOddPlusEven(even, odd);
    }
    TAMO_LANE static S mulhrs16(S a, S b) noexcept {
        const D16 h;
        if constexpr (F == Fault::truncating)
            return hn::BitCast(D(), hn::ShiftLeft<1>(hn::MulHigh(hn::BitCast(h, a), hn::BitCast(h, b))));
        return hn::BitCast(D(), hn::MulFixedPoint15(hn::BitCast(h, a), hn::BitCast(h, b)));
    }
    TAMO_LANE static S ones16() noexcept { return hn::BitCast(D(), hn::Set(D16(), 1)); }
    TAMO_LANE static S load(const std::int32_t *p) noexcept { return hn::LoadU(D(), p); }
    TAMO_LANE static void store(std::int32_t *p, S v) noexcept { hn::StoreU(v, D(), p); }
};

namespace exact {
using Q = Lanes<Fault::none>;
#include "stage.inc"
}  // namespace exact
namespace truncating {
using Q = Lanes<Fault::truncating>;
#include "stage.inc"
}  // namespace truncating
namespace halves_swapped {
using Q = Lanes<Fault::halves_swapped>;
#include "stage.inc"
}  // namespace halves_swapped
namespace low_sign_kept {
using Q = Lanes<Fault::low_sign_kept>;
#include "stage.inc"
}  // namespace low_sign_kept

}  // namespace

void add_variants(std::vector<Variant> &out, const std::string &name, bool runs) {
    out.push_back({name, exact::product, exact::stage, runs, false});
    out.push_back(
        {name + ", planted: truncating product", truncating::product, truncating::stage, runs, true});
    out.push_back(
        {name + ", planted: halves swapped", halves_swapped::product, halves_swapped::stage, runs, true});
    out.push_back(
        {name + ", planted: low sign kept", low_sign_kept::product, low_sign_kept::stage, runs, true});
}

}  // namespace probe::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif

#undef TAMO_LANE

#if HWY_ONCE
namespace probe {

std::vector<Variant> highway_variants() {
    std::vector<Variant> v;
#if defined(__x86_64__)
    __builtin_cpu_init();
#endif
#if HWY_TARGETS & HWY_AVX3
    N_AVX3::add_variants(v, "highway avx3",
                         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"));
#endif
#if HWY_TARGETS & HWY_AVX2
    N_AVX2::add_variants(
        v, "highway avx2",
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma"));
#endif
#if HWY_TARGETS & HWY_SSE4
    N_SSE4::add_variants(v, "highway sse4", __builtin_cpu_supports("sse4.2"));
#endif
#if HWY_TARGETS & HWY_SSSE3
    N_SSSE3::add_variants(v, "highway ssse3", __builtin_cpu_supports("ssse3"));
#endif
#if HWY_TARGETS & HWY_EMU128
    N_EMU128::add_variants(v, "highway emu128", true);
#endif
#if HWY_TARGETS & HWY_WASM
    N_WASM::add_variants(v, "highway simd128", true);
#endif
#if HWY_TARGETS & HWY_NEON
    N_NEON::add_variants(v, "highway neon", true);
#endif
    return v;
}

}  // namespace probe
#endif
