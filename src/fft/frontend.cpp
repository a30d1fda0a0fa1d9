// SPDX-License-Identifier: Apache-2.0
// The front-end real FFT of the feature stream and its butterflies.
#include "fft/fast32x16.hpp"
#include "fft/fft.hpp"
#include "fft/planes.hpp"
#include "fft/simd.hpp"
#include "platform/dispatch.hpp"

namespace tamo::fft {

#if TAMO_ARM_DSP
namespace {

// The front end's 256-point transform on a Cortex-M with the DSP extension
// for inputs of at most 2^20 in magnitude. Each radix-4 stage at most
// multiplies the largest part by 4 sqrt 2 (four parts summed, then a twiddle
// of modulus at most 1, plus a rounding unit), so over the four stages every
// value stays below 2^30: no sum reaches a clamp, and the rounded product
// (ab + 2^14) >> 15 is SMMULR(2a, b 2^16), whose 2a does not overflow. The
// words are those of the saturating transform.
struct BoundedLanes32 : Lanes32 {
    static constexpr Word add_wrap(Word a, Word b) noexcept {
        return cx::pack32(ops::wrap32(std::int64_t{re(a)} + re(b)), ops::wrap32(std::int64_t{im(a)} + im(b)));
    }
    static constexpr Word sub_wrap(Word a, Word b) noexcept {
        return cx::pack32(ops::wrap32(std::int64_t{re(a)} - re(b)), ops::wrap32(std::int64_t{im(a)} - im(b)));
    }
};

// (a b + 2^31) >> 32: the high word of the product, rounded.
[[gnu::always_inline]] inline std::int32_t smmulr(std::int32_t a, std::int32_t b) noexcept {
    std::int32_t r;
    __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
}

// mul_round_each for parts below 2^30: each rounded product one SMMULR of the
// doubled part by the twiddle half in the top 16 bits.
struct BoundedRoundEach {
    using Word = c64;
    using Tw = c32;
    [[gnu::always_inline]] static Word mul(Word z, Tw w) noexcept {
        const std::int32_t zr = 2 * cx::re32(z), zi = 2 * cx::im32(z);
        const auto wr = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << 16);
        const auto wi = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) & 0xFFFF0000u);
        return cx::pack32(smmulr(zr, wr) + smmulr(-zi, wi), smmulr(zi, wr) + smmulr(zr, wi));
    }
    static Word mul_conj(Word z, Tw w) noexcept { return mul(z, cx::conj16(w)); }
};

using BoundedFrontEnd = Policy<Wrapping<BoundedLanes32>, Dir::forward, BoundedRoundEach>;

// Every one of the 512 inputs lies in [-2^20, 2^20).
bool bounded(const int32_t *input) noexcept {
    std::uint32_t any = 0;
    for (int i = 0; i < 512; ++i) any |= static_cast<std::uint32_t>(input[i] ^ (input[i] >> 31));
    return any < (1u << 20);
}

}  // namespace
#endif

// The front end's 512-sample kernels per path: the split-plane transform,
// which declines inputs over its bound and other tables, then the
// no-saturation kernels of any size, which decline the same way.
using Realft512Body = bool (*)(const int32_t *, const c32 *, const c32 *, c64 *) noexcept;
using Realft512 =
    platform::Bodies<Realft512Body, nullptr TAMO_ON_AVX2(planes::realft512_avx2) TAMO_ON_AVX512(planes::realft512)>;
using OstilRfft = platform::Bodies<bool (*)(const int32_t *, int32_t, const c32 *, const c32 *, c64 *) noexcept,
                                   nullptr TAMO_ON_AVX2(fast::ostil_rfft)>;

// The split forms S = Z[k] + conj Z[M-k] and D = Z[k] - conj Z[M-k] at full
// scale with saturation, multiplies D by the split word, and halves the two
// bins only then (ties to even).
void frontend_rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                   c64 *output) noexcept {
    if (N == 512) {
        if (Realft512::call(path, input, twiddles, split, output)) return;
#if TAMO_ARM_DSP
        if (bounded(input)) {
            transform<BoundedFrontEnd>(ConstPairsOf32{input}, 256, twiddles, Elements<c64>{output}, Plan::B);
            split_forward<Saturating<Lanes32>, Averaging<Lanes32>>(Elements<c64>{output}, 256, split, 1,
                                                                   Twiddle<RoundEachProduct, Dir::forward>{});
            return;
        }
#endif
    }
    if (OstilRfft::call(path, input, N, twiddles, split, output)) return;
    real_forward_32x16<Saturating<Lanes32>, Averaging<Lanes32>>(path, input, N, twiddles, split, output);
}

// 512 samples in, 257 bins out.
void realft(Path path, const int32_t *input, c64 *output) noexcept {
#if TAMO_X86
    const c32 *twiddles = AudWtwiddles;
#else
    const c32 *twiddles = front_end_twiddles;
#endif
    frontend_rfft(path, input, 512, twiddles, OstilLib_Wt2, output);
}

// A butterfly uses no twiddle product, so these compute what the 32x16
// family's butterflies compute and share their instantiations.
using Saturating32 = Butterfly<SaturatingRoundSum>;
using Averaging32 = Butterfly<AveragingRoundSum>;

void butterfly_radix2_32x16(c64 *p) noexcept { Saturating32::radix2(p); }
void butterfly_radix2_scaled_32x16(c64 *p) noexcept { Averaging32::radix2(p); }
void butterfly_radix4_32x16(c64 *p) noexcept { Saturating32::qv3(p); }
void butterfly_radix4_scaled_32x16(c64 *p) noexcept { Averaging32::qv3(p); }

}  // namespace tamo::fft
