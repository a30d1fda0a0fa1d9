// SPDX-License-Identifier: Apache-2.0
// The Highway probe's driver: stage.inc over the hand-written AVX2 and
// AVX-512 toolboxes, every variant checked bit for bit against the scalar
// definition (the library's butterfly and mul_round_each) and against
// independent 64-bit arithmetic, on random and edge inputs, then timed.
//   tamo_highway_probe --check      the check alone (exit 1 on a mismatch)
//   tamo_highway_probe [benchmark options]   the check, then the timings
//   tamo_highway_probe --count N    the check, then every exact kernel N
//                        times between the markers probe_begin and
//                        probe_end (instructions counted under qemu)
//   tamo_highway_probe --time N     the check, then the median time of a
//                        call of each kernel over 15 rounds of N calls
//                        (where Google Benchmark is not built: node)
// Built with -DPROBE_TIMINGS=0 (the AArch64 build, neon_count.sh), it needs
// no Google Benchmark and leaves the timings out.
#ifndef PROBE_TIMINGS
#define PROBE_TIMINGS 1
#endif
#if PROBE_TIMINGS
#include <benchmark/benchmark.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fft/engine.hpp"
#include "probe.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#include "platform/avx512.hpp"

// Each lane operation is forced inline, so a kernel runs as one stream of vector instructions with
// no call per operation. The macro is undefined again after the second toolbox.
#define TAMO_LANE [[gnu::always_inline]] inline

// The includes sit inside this namespace, so generic.inc and stage.inc are compiled afresh against
// this namespace's S and Q. The AVX-512 block below repeats the pattern, and only variant() leaves
// the anonymous namespace.
TAMO_AVX2_BEGIN
namespace probe::hand_avx2 {
namespace {
using tamo::fft::Dir;
#include "fft/generic.inc"
using S = __m256i;
// The lane operations that stage.inc is built on, with the same names as in the Highway version.
// One S is eight 32-bit lanes, but the operations ending in 16 treat it as sixteen signed 16-bit
// halves.
struct Q {
    static constexpr std::size_t lanes() noexcept { return 8; }
    TAMO_LANE static S splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }
    TAMO_LANE static S add(S a, S b) noexcept { return _mm256_add_epi32(a, b); }
    TAMO_LANE static S sub(S a, S b) noexcept { return _mm256_sub_epi32(a, b); }
    // Zero minus a wraps, so the most negative 32-bit value maps to itself; the bound on the
    // inputs keeps parts far from it.
    TAMO_LANE static S neg(S a) noexcept { return _mm256_sub_epi32(_mm256_setzero_si256(), a); }
    TAMO_LANE static S and_(S a, S b) noexcept { return _mm256_and_si256(a, b); }
    // The shift count is a template argument because the immediate form of the instruction needs a
    // compile-time constant. The sign bit is copied in from the left.
    template <int k>
    TAMO_LANE static S srai(S a) noexcept {
        return _mm256_srai_epi32(a, k);
    }
    // Zeros come in from the left, unlike srai: 0xFFFF0000 shifted by 16 gives 0x0000FFFF here and
    // -1 there.
    template <int k>
    TAMO_LANE static S srli(S a) noexcept {
        return _mm256_srli_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static S slli(S a) noexcept {
        return _mm256_slli_epi32(a, k);
    }
    // Mask 0xAA has its odd bits set, so every high half comes from b and every low half from a: a
    // = 0x11112222 and b = 0x33334444 give 0x33332222.
    TAMO_LANE static S blend_high16(S a, S b) noexcept { return _mm256_blend_epi16(a, b, 0xAA); }
    // Each 32-bit lane becomes low times low plus high times high, signed. Against a twiddle word
    // holding wr below and -wi above, a lane with xr below and xi above gives xr wr - xi wi in one
    // step.
    TAMO_LANE static S madd16(S a, S b) noexcept { return _mm256_madd_epi16(a, b); }
    // Each half becomes (a b + 2^14) >> 15, the rounding that rnd() below spells out. The one
    // product that does not fit, -32768 by -32768, cannot arise while twiddle parts stay within
    // +-32767.
    TAMO_LANE static S mulhrs16(S a, S b) noexcept { return _mm256_mulhrs_epi16(a, b); }
    // A madd16 with this adds the two signed halves of each lane.
    TAMO_LANE static S ones16() noexcept { return _mm256_set1_epi16(1); }
    // The unaligned forms are used for load and store, so the toolbox asks no 32-byte alignment of
    // its callers.
    TAMO_LANE static S load(const std::int32_t *p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const S *>(p));
    }
    TAMO_LANE static void store(std::int32_t *p, S v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<S *>(p), v);
    }
};
#include "stage.inc"
}  // namespace
// The CPU query only fills in the runs flag. Naming the kernels here does not execute them; check,
// count and time test the flag before each call.
Variant variant() { return {"hand avx2", product, stage, __builtin_cpu_supports("avx2") != 0, false}; }
}  // namespace probe::hand_avx2
TAMO_AVX2_END

TAMO_AVX512_BEGIN
namespace probe::hand_avx512 {
namespace {
using tamo::fft::Dir;
#include "fft/generic.inc"
using S = __m512i;
// The same operations on sixteen 32-bit lanes. The ones that work on 16-bit halves need AVX-512BW
// besides the foundation set.
struct Q {
    static constexpr std::size_t lanes() noexcept { return 16; }
    TAMO_LANE static S splat(std::int32_t v) noexcept { return _mm512_set1_epi32(v); }
    TAMO_LANE static S add(S a, S b) noexcept { return _mm512_add_epi32(a, b); }
    TAMO_LANE static S sub(S a, S b) noexcept { return _mm512_sub_epi32(a, b); }
    TAMO_LANE static S neg(S a) noexcept { return _mm512_sub_epi32(_mm512_setzero_si512(), a); }
    TAMO_LANE static S and_(S a, S b) noexcept { return _mm512_and_si512(a, b); }
    template <int k>
    TAMO_LANE static S srai(S a) noexcept {
        return _mm512_srai_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static S srli(S a) noexcept {
        return _mm512_srli_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static S slli(S a) noexcept {
        return _mm512_slli_epi32(a, k);
    }
    // Here the mask has one bit for each of the 32 halves, where the AVX2 form repeats eight bits
    // per 128 bits. A set bit again takes the half from b.
    TAMO_LANE static S blend_high16(S a, S b) noexcept { return _mm512_mask_blend_epi16(0xAAAAAAAA, a, b); }
    TAMO_LANE static S madd16(S a, S b) noexcept { return _mm512_madd_epi16(a, b); }
    TAMO_LANE static S mulhrs16(S a, S b) noexcept { return _mm512_mulhrs_epi16(a, b); }
    TAMO_LANE static S ones16() noexcept { return _mm512_set1_epi16(1); }
    TAMO_LANE static S load(const std::int32_t *p) noexcept { return _mm512_loadu_si512(p); }
    TAMO_LANE static void store(std::int32_t *p, S v) noexcept { _mm512_storeu_si512(p, v); }
};
#include "stage.inc"
}  // namespace
Variant variant() {
    return {"hand avx512", product, stage,
            __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"),
            false};
}
}  // namespace probe::hand_avx512
TAMO_AVX512_END
TAMO_AVX512_TOOLBOX_END

#undef TAMO_LANE
#endif  // __x86_64__

namespace probe {
namespace {

using tamo::cx::c32;
using tamo::cx::c64;

// A twiddle's real part is the low half of its re word; the high half holds -wi and is masked off.
// The cast brings the sign back: 0xFFFF becomes -1.
std::int16_t wr_of(const Rows &w, int k, std::size_t i) {
    return static_cast<std::int16_t>(w.re[k][i] & 0xFFFF);
}
// The imaginary part is read from the low half of the im word, whose high half repeats wr.
std::int16_t wi_of(const Rows &w, int k, std::size_t i) {
    return static_cast<std::int16_t>(w.im[k][i] & 0xFFFF);
}
c32 twiddle(const Rows &w, int k, std::size_t i) { return tamo::cx::pack16(wr_of(w, k, i), wi_of(w, k, i)); }

// The scalar definition: the library's qv3 on c64 with saturating sums and
// mul_round_each.
namespace lib = tamo::fft;
using ScalarB =
    lib::Butterfly<lib::Policy<lib::Saturating<lib::Lanes32>, lib::Dir::forward, lib::RoundEachProduct>>;

c64 at(const Planes &x, std::size_t i) { return tamo::cx::pack32(x.re[i], x.im[i]); }
void put(Planes &y, std::size_t i, c64 v) {
    y.re[i] = tamo::cx::re32(v);
    y.im[i] = tamo::cx::im32(v);
}

// The product uses row 0 alone and starts it again every span elements, as formula_product does.
void scalar_product(const Planes &x, const Rows &w, Planes &y) noexcept {
    for (std::size_t i = 0; i < elements; ++i)
        put(y, i, lib::RoundEachProduct::mul(at(x, i), twiddle(w, 0, i % span)));
}
// One radix-4 step over elements span apart. qv3 replaces its four arguments, then outputs 1 to 3
// are multiplied by rows 0 to 2 and output 0 is stored as it is. Within the input bound a sum
// reaches at most 4 (2^28 - 1) = 2^30 - 4, so saturation does not set in and the plain 64-bit sums
// can match.
void scalar_stage(const Planes &x, const Rows &w, Planes &y) noexcept {
    for (std::size_t i = 0; i < span; ++i) {
        c64 x0 = at(x, i), x1 = at(x, i + span), x2 = at(x, i + 2 * span), x3 = at(x, i + 3 * span);
        ScalarB::qv3(x0, x1, x2, x3);
        put(y, i, x0);
        put(y, i + span, lib::RoundEachProduct::mul(x1, twiddle(w, 0, i)));
        put(y, i + 2 * span, lib::RoundEachProduct::mul(x2, twiddle(w, 1, i)));
        put(y, i + 3 * span, lib::RoundEachProduct::mul(x3, twiddle(w, 2, i)));
    }
}

// Independent arithmetic in 64 bits: rnd(p) = floor((p + 2^14) / 2^15),
// (xr, xi) (wr, wi) = (rnd(xr wr) + rnd(-xi wi), rnd(xi wr) + rnd(xr wi)).
struct Z {
    // Parts below 2^30 times twiddles below 2^15 stay below 2^45, so nothing here can overflow.
    std::int64_t re, im;
};
// The shift has to round down for negative p too, so ties go upward: 49152 (1.5) gives 2 and
// -49152 (-1.5) gives -1.
std::int64_t rnd(std::int64_t p) { return (p + (1 << 14)) >> 15; }
// Each product is rounded before the sum, and the order matters: x = (1, -1) with w = (16384,
// 16384) gives a real part of 1 + 1 = 2, while rounding the sum 32768 would give 1. The minus sign
// also goes in before rounding, since rnd(-16384) is 0 but -rnd(16384) is -1.
Z mul64(Z x, std::int64_t wr, std::int64_t wi) {
    return {rnd(x.re * wr) + rnd(-x.im * wi), rnd(x.im * wr) + rnd(x.re * wi)};
}
// The narrowing loses nothing for inputs within the bound: two rounded products of at most about
// 2^30 - 2^15 each add up to less than 2^31.
void put64(Planes &y, std::size_t i, Z v) {
    y.re[i] = static_cast<std::int32_t>(v.re);
    y.im[i] = static_cast<std::int32_t>(v.im);
}
void formula_product(const Planes &x, const Rows &w, Planes &y) {
    for (std::size_t i = 0; i < elements; ++i)
        put64(y, i, mul64({x.re[i], x.im[i]}, wr_of(w, 0, i % span), wi_of(w, 0, i % span)));
}
// The stage written out without the library's butterfly: a and b are the sum and difference of the
// first pair, c and d of the second, and the outputs are a + c, j b + d, a - c and j b - d, the
// last three times their twiddles.
void formula_stage(const Planes &x, const Rows &w, Planes &y) {
    for (std::size_t i = 0; i < span; ++i) {
        const auto in = [&](std::size_t k) { return Z{x.re[i + k * span], x.im[i + k * span]}; };
        const Z x0 = in(0), x1 = in(1), x2 = in(2), x3 = in(3);
        const Z a{x0.re + x1.re, x0.im + x1.im}, b{x0.re - x1.re, x0.im - x1.im};
        const Z c{x2.re + x3.re, x2.im + x3.im}, d{x2.re - x3.re, x2.im - x3.im};
        const Z e{-b.im, b.re};  // j b
        put64(y, i, {a.re + c.re, a.im + c.im});
        put64(y, i + span, mul64({e.re + d.re, e.im + d.im}, wr_of(w, 0, i), wi_of(w, 0, i)));
        put64(y, i + 2 * span, mul64({a.re - c.re, a.im - c.im}, wr_of(w, 1, i), wi_of(w, 1, i)));
        put64(y, i + 3 * span, mul64({e.re - d.re, e.im - d.im}, wr_of(w, 2, i), wi_of(w, 2, i)));
    }
}

// The kernels' bound: parts within 2^28 - 1, so that every product operand
// stays below 2^30; twiddle parts within +-32767.
constexpr std::int32_t limit = (1 << 28) - 1;

// Packs a twiddle as the pairs that a 16-bit multiply-add wants. For wr = 1, wi = 2 the re word is
// 0xFFFE0001 (-2 above 1) and the im word 0x00010002. A wi of -32768 is ruled out because its
// negation does not fit 16 bits.
void set_twiddle(Rows &w, int k, std::size_t i, std::int16_t wr, std::int16_t wi) {
    // Going through 16 unsigned bits clears the upper half; otherwise a negative low part would
    // set all the upper bits and spoil the other part in the OR.
    const auto u = [](int v) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)); };
    w.re[k][i] = u(wr) | u(-wi) << 16;
    w.im[k][i] = u(wi) | u(wr) << 16;
}

struct Inputs {
    Planes x;
    Rows w;
};

// The cases: how each part and each twiddle is drawn.
enum class Draw { full, small, edges, extremes };
// Values where the split into halves or the rounding turns. 32767 and 32768 lie on either side of
// a sign change in the low half, and 3 << 14 times a twiddle of 1 is an exact tie. New entries
// must stay within limit.
constexpr std::int32_t edge_parts[] = {0,          1,     -1,     1 << 14,       -(1 << 14),     3 << 14,
                                       -(3 << 14), 32767, 32768,  -32768,        -32769,         65535,
                                       1 << 16,    limit, -limit, limit - 32767, -limit + 16384, 0x5555555};
// 16384 is one half, so odd parts times it give ties. -32768 must stay out of this list.
constexpr std::int16_t edge_twiddles[] = {0, 1, -1, 2, 32767, -32767, 16384, -16384, 23170, -23170, 12540};

// Builds one trial's planes and twiddle rows from the generator, whose state moves on, so
// successive calls with the same rng give different trials.
Inputs draw(Draw how, std::mt19937 &rng) {
    Inputs in{};
    std::uniform_int_distribution<std::int32_t> full(-limit, limit), small(-(1 << 16), 1 << 16);
    // These distributions include their upper end, hence the size minus 1 for the index draws.
    std::uniform_int_distribution<int> tw(-32767, 32767), pick_part(0, std::size(edge_parts) - 1),
        pick_tw(0, std::size(edge_twiddles) - 1), sign(0, 1);
    // The sign is drawn in every mode, though only extremes uses it. There blocks 0 and 2 hold (s,
    // s) and blocks 1 and 3 (s, -s), so the real part of output 0 adds up to 4 s.
    const std::int32_t s = sign(rng) ? limit : -limit;
    for (std::size_t i = 0; i < elements; ++i) {
        for (std::int32_t *p : {&in.x.re[i], &in.x.im[i]}) {
            switch (how) {
                case Draw::full:
                    *p = full(rng);
                    break;
                case Draw::small:
                    *p = small(rng);
                    break;
                case Draw::edges:
                    *p = edge_parts[pick_part(rng)];
                    break;
                // Every part at the bound, one sign a trial: the butterfly's
                // sums reach 4 (2^28 - 1).
                case Draw::extremes:
                    *p = (i / span) % 2 && p == &in.x.im[i] ? -s : s;
                    break;
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < span; ++i) {
            // The extreme parts also meet the edge twiddles, which brings the largest operands
            // together with +-32767.
            if (how == Draw::edges || how == Draw::extremes)
                set_twiddle(in.w, k, i, edge_twiddles[pick_tw(rng)], edge_twiddles[pick_tw(rng)]);
            else
                set_twiddle(in.w, k, i, static_cast<std::int16_t>(tw(rng)),
                            static_cast<std::int16_t>(tw(rng)));
        }
    return in;
}

bool same(const Planes &a, const Planes &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<Variant> all_variants() {
    std::vector<Variant> v;
#if defined(__x86_64__)
    // The CPU queries in both variant() functions read what this call sets up, so it comes first.
    __builtin_cpu_init();
    v.push_back(hand_avx2::variant());
    v.push_back(hand_avx512::variant());
#endif
    for (const Variant &h : highway_variants()) v.push_back(h);
    return v;
}

// Every exact variant equal to the scalar definition on every case, the
// definition equal to the 64-bit formula, every planted fault caught.
bool check(const std::vector<Variant> &variants) {
    struct Case {
        const char *name;
        Draw how;
        int trials;
    };
    // 1040 trials in all, each run as product and as stage, which makes 2080 runs for every
    // variant this CPU can execute.
    static constexpr Case cases[] = {{"random within the bound", Draw::full, 400},
                                     {"random small parts", Draw::small, 200},
                                     {"edge parts and twiddles", Draw::edges, 400},
                                     {"every part at the bound", Draw::extremes, 40}};
    bool ok = true;
    // Mismatching runs by position in variants, counted for exact and planted variants alike; the
    // verdicts at the end read them in opposite senses.
    std::vector<int> caught(variants.size(), 0);
    int ran = 0;
    for (const Case &c : cases) {
        // Each case starts from the same seed, so its trials do not change when another case's
        // count does, and a reported trial number can be reached again.
        std::mt19937 rng(12345);
        for (int t = 0; t < c.trials; ++t) {
            const Inputs in = draw(c.how, rng);
            for (const bool staged : {false, true}) {
                Planes want{}, formula{}, got{};
                (staged ? scalar_stage : scalar_product)(in.x, in.w, want);
                (staged ? formula_stage : formula_product)(in.x, in.w, formula);
                // The reference itself is tested first. A difference fails the check, but the
                // variants are still compared with the scalar result.
                if (!same(want, formula)) {
                    std::printf("FAIL: the scalar %s differs from the 64-bit formula (%s, trial %d)\n",
                                staged ? "stage" : "product", c.name, t);
                    ok = false;
                }
                for (std::size_t k = 0; k < variants.size(); ++k) {
                    const Variant &v = variants[k];
                    if (!v.runs) continue;
                    (staged ? v.stage : v.product)(in.x, in.w, got);
                    ++ran;
                    if (same(got, want)) continue;
                    ++caught[k];
                    // Only an exact variant's first mismatch is printed and clears ok; later ones
                    // just raise the count. A planted variant is expected to differ, so it passes
                    // silently here.
                    if (!v.planted && caught[k] == 1) {
                        std::printf("FAIL: %s %s differs from the scalar definition (%s, trial %d)\n",
                                    v.name.c_str(), staged ? "stage" : "product", c.name, t);
                        ok = false;
                    }
                }
            }
        }
    }
    for (std::size_t k = 0; k < variants.size(); ++k) {
        const Variant &v = variants[k];
        // A variant that cannot run here is reported but does not fail the check.
        if (!v.runs) {
            std::printf("skip  %s (not on this CPU)\n", v.name.c_str());
        } else if (v.planted) {
            std::printf("%s  %s: %d mismatching runs\n", caught[k] ? "ok  " : "FAIL", v.name.c_str(),
                        caught[k]);
            // A planted fault that no input exposed means the inputs are too weak to vouch for the
            // exact variants, so the whole check fails.
            ok = ok && caught[k] > 0;
        } else if (caught[k] == 0) {
            // An exact variant with mismatches prints nothing here, as its FAIL line came out in
            // the loop above.
            std::printf("ok    %s: bit-exact\n", v.name.c_str());
        }
    }
    std::printf("%d kernel runs of 256 elements: %s\n", ran, ok ? "ok" : "FAILED");
    return ok;
}

#if PROBE_TIMINGS
void run_kernel(benchmark::State &state, Kernel k) {
    std::mt19937 rng(1);
    const Inputs in = draw(Draw::full, rng);
    Planes y{};
    for (auto _ : state) {
        k(in.x, in.w, y);
        // Lets y escape, so that the kernel's stores count as used and cannot be optimised away.
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
    // Counts complex elements, so product and stage rates compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements));
}
#endif

}  // namespace

// The counted region's markers: an emulator's plugin counts the
// instructions between their first calls.
extern "C" [[gnu::noinline]] void probe_begin() { asm volatile("" ::: "memory"); }
// The empty asm keeps the call from being dropped as having no effect, and its memory clobber
// stops the compiler from moving stores across it.
extern "C" [[gnu::noinline]] void probe_end() { asm volatile("" ::: "memory"); }

namespace {
// The region covers the scalar pair and every runnable exact variant together, so the count is a
// sum over kernels, not a figure for each. Inputs are drawn before the first marker to stay out of
// it.
void count(const std::vector<Variant> &variants, int n) {
    std::mt19937 rng(1);
    const Inputs in = draw(Draw::full, rng);
    static Planes y;
    probe_begin();
    for (int i = 0; i < n; ++i) {
        scalar_product(in.x, in.w, y);
        scalar_stage(in.x, in.w, y);
        for (const Variant &v : variants) {
            if (!v.runs || v.planted) continue;
            v.product(in.x, in.w, y);
            v.stage(in.x, in.w, y);
        }
    }
    probe_end();
}

// Here n has to be positive, since each round's time is divided by it.
void time(const std::vector<Variant> &variants, int n) {
    std::mt19937 rng(1);
    const Inputs in = draw(Draw::full, rng);
    static Planes y;
    std::vector<std::pair<std::string, Kernel>> kernels = {{"product/scalar", scalar_product},
                                                           {"stage/scalar", scalar_stage}};
    for (const Variant &v : variants) {
        if (!v.runs || v.planted) continue;
        kernels.emplace_back("product/" + v.name, v.product);
        kernels.emplace_back("stage/" + v.name, v.stage);
    }
    // Rounds interleave the kernels, so that a slow spell of a shared
    // machine falls on all of them.
    std::vector<std::vector<double>> ns(kernels.size());
    for (int round = 0; round < 15; ++round)
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            // Every kernel is called through a pointer, the scalar ones too, so all carry the same
            // call cost.
            for (int i = 0; i < n; ++i) kernels[k].second(in.x, in.w, y);
            const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
            ns[k].push_back(dt.count() / n);
        }
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        std::sort(ns[k].begin(), ns[k].end());
        // With 15 sorted rounds the index is 7, the middle one, so up to seven slow rounds do not
        // shift the result.
        std::printf("%-32s %10.1f ns\n", kernels[k].first.c_str(), ns[k][ns[k].size() / 2]);
    }
}

}  // namespace
}  // namespace probe

int main(int argc, char **argv) {
    const std::vector<probe::Variant> variants = probe::all_variants();
    // The check comes before every mode, so no count or timing is reported for kernels that failed
    // it.
    if (!probe::check(variants)) return 1;
    // The modes need exactly this number of arguments; other command lines fall through to Google
    // Benchmark where it is built in.
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return 0;
    if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
        probe::count(variants, std::atoi(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--time") == 0) {
        probe::time(variants, std::atoi(argv[2]));
        return 0;
    }
#if PROBE_TIMINGS
    benchmark::RegisterBenchmark("product/scalar", probe::run_kernel, probe::scalar_product);
    benchmark::RegisterBenchmark("stage/scalar", probe::run_kernel, probe::scalar_stage);
    for (const probe::Variant &v : variants) {
        if (!v.runs || v.planted) continue;
        // Works on a copy, so the variant keeps its printed name: "hand avx2" is registered as
        // "product/hand_avx2" and "stage/hand_avx2".
        std::string name = v.name;
        for (char &c : name)
            if (c == ' ') c = '_';
        benchmark::RegisterBenchmark(("product/" + name).c_str(), probe::run_kernel, v.product);
        benchmark::RegisterBenchmark(("stage/" + name).c_str(), probe::run_kernel, v.stage);
    }
    // Initialize reads the library's own options, such as a filter, and so has to come before the
    // run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#endif
    // Without the timings, an unrecognised command line ends here with success once the check has
    // passed.
    return 0;
}
