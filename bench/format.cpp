// Sample-format conversion on 4096 samples: the wide path (aligned buffers)
// against the one-sample path (the same call at a misaligned address).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tamo/format.h"

namespace {

constexpr uint32_t kN = 4096;

// Offset in bytes: 0 takes the wide path, 2 (s16) or 4 (s32) the one-sample path.
template <class Fn>
void run(benchmark::State &state, Fn fn) {
    const std::size_t off = static_cast<std::size_t>(state.range(0));
    alignas(64) static unsigned char in[8 * kN + 64], out[8 * kN + 64];
    for (std::size_t k = 0; k < sizeof in; ++k) in[k] = static_cast<unsigned char>(k * 131 + 7);
    for (auto _ : state) {
        fn(in + off, out + off);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void Interleave16(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) {
        Interleave_16(reinterpret_cast<int16_t *>(i), reinterpret_cast<int16_t *>(i + 2 * kN + 32),
                      reinterpret_cast<int16_t *>(o), kN);
    });
}
void DeInterleave16(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) {
        DeInterleave_16(reinterpret_cast<int16_t *>(i), reinterpret_cast<int16_t *>(o),
                        reinterpret_cast<int16_t *>(o + 2 * kN + 32), kN);
    });
}
void Q27ToQ15(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) { byte_up_down_convertor_intlv(i, o, kN, 1); });
}
void Q15ToQ27(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) { byte_up_down_convertor_intlv(i, o, kN, 0); });
}
void Q31ToQ27(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) {
        byte_convertor_intlv_32_out(i, reinterpret_cast<int32_t *>(o), kN, 32, 31);
    });
}
void S24ToQ31(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) {
        byte_convertor_intlv_32_out_Q31(i, reinterpret_cast<int32_t *>(o), kN, 24, 23);
    });
}
void Q27ToS24Planar(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *o) {
        byte_convertor_with_intlv_32_in(reinterpret_cast<int32_t *>(i), o, kN / 2, 2, 24, 23, 32, 0, kN / 2);
    });
}
void Swap32(benchmark::State &s) {
    run(s, [](unsigned char *i, unsigned char *) { endianness_convertor_with_intlv_in(i, kN, 32); });
}

}  // namespace

BENCHMARK(Interleave16)->Arg(0)->Arg(2);
BENCHMARK(DeInterleave16)->Arg(0)->Arg(2);
BENCHMARK(Q27ToQ15)->Arg(0)->Arg(4);
BENCHMARK(Q15ToQ27)->Arg(0)->Arg(4);
BENCHMARK(Q31ToQ27)->Arg(0)->Arg(4);
BENCHMARK(S24ToQ31)->Arg(0);
BENCHMARK(Q27ToS24Planar)->Arg(0);
BENCHMARK(Swap32)->Arg(0);
