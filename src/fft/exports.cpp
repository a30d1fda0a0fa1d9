// SPDX-License-Identifier: Apache-2.0
// The exported functions of tamo/fft.h: one-line leaves over the internal
// layer (fft/fft.hpp), each choosing the path once. Nothing in the library
// calls these names.
#include "fft/fft.hpp"

extern "C" {

// The output must not overlap the input. The AVX2 kernels read the input in bit-reversed order
// while they write the output, and when a part exceeds the no-saturation bound the general kernels
// read the whole input again. For N = 1024 that bound is 2^31 / 2048 - 1 = 1048575 per part.
void fft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    tamo::fft::fft32x16(tamo::fastest_path(), input, N, twiddles, output);
}
// Takes the same table as fft32x16, because the inverse conjugates each twiddle as it multiplies.
// Its radix-4 stages quarter their sums instead of saturating, so 1024 points pass five stages and
// come out divided by 4^5 = 1024. That is why the input bound stays at 2^29 for any size.
void ifft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    tamo::fft::ifft32x16(tamo::fastest_path(), input, N, twiddles, output);
}
// N counts real samples. They are transformed as N / 2 complex points and then separated into bins
// with the split table. N = 1024 therefore runs 512 points, reads 3 * 128 = 384 twiddles and 256
// split words, and avoids the general kernels only while each sample stays within 2^31 / 4096 - 1
// = 524287.
void rfft(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split, c64 *output) {
    tamo::fft::rfft(tamo::fastest_path(), input, N, twiddles, split, output);
}
// The input is not const here, unlike in rfft, so a caller that still needs the spectrum
// afterwards must keep its own copy.
void rifft(c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t *output) {
    tamo::fft::rifft(tamo::fastest_path(), input, N, twiddles, split, output);
}
// Same steps as rfft, but the split adds at full scale before its product and halves after it,
// where rfft halves first. The rounding falls in a different place, so the two may differ in the
// low bits and should not be merged.
void ostilLib_rfft_32x16(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                         c64 *output) {
    tamo::fft::frontend_rfft(tamo::fastest_path(), input, N, twiddles, split, output);
}
// Neither a length nor a table is passed, so the size is fixed behind this call and the caller's
// buffers must match it.
void ostilLib_realft(const int32_t *input, c64 *output) {
    tamo::fft::realft(tamo::fastest_path(), input, output);
}
// Works in place: p is both the operand and the only way out for the result. No path is passed to
// the butterflies, so fastest_path() has no influence on them.
void butterfly_radix2_32x16(c64 *p) { tamo::fft::butterfly_radix2_32x16(p); }
void butterfly_radix2_scaled_32x16(c64 *p) { tamo::fft::butterfly_radix2_scaled_32x16(p); }
void butterfly_radix4_32x16(c64 *p) { tamo::fft::butterfly_radix4_32x16(p); }
void butterfly_radix4_scaled_32x16(c64 *p) { tamo::fft::butterfly_radix4_scaled_32x16(p); }
// The namespace qualifier is essential. A bare bitrev_s32 would name this exported function, which
// would then call itself without end.
int32_t bitrev_s32(int32_t value, int32_t bits) { return tamo::fft::bitrev_s32(value, bits); }
// Input and twiddles have the same pointer type, so the compiler accepts them in the wrong order.
void sfft16x16(const c32 *input, int32_t N, const c32 *twiddles, c32 *output) {
    tamo::fft::sfft16x16(tamo::fastest_path(), input, N, twiddles, output);
}
void fft16x16(const c32 *input, int32_t N, const c32 *twiddles, c32 *output) {
    tamo::fft::fft16x16(tamo::fastest_path(), input, N, twiddles, output);
}
void cmplxfft(const c32 *input, int32_t N, const c32 *twiddles, c32 *output) {
    tamo::fft::cmplxfft(tamo::fastest_path(), input, N, twiddles, output);
}
void cmplxifft(const c32 *input, int32_t N, const c32 *twiddles, c32 *output) {
    tamo::fft::cmplxifft(tamo::fastest_path(), input, N, twiddles, output);
}
void sButterflyRadix2_c32(c32 *p) { tamo::fft::sButterflyRadix2_c32(p); }
void ifftButterflyRadix2_c32(c32 *p) { tamo::fft::ifftButterflyRadix2_c32(p); }
void ButterflyRadix2Scaled(c32 *p) { tamo::fft::ButterflyRadix2Scaled(p); }
void ButterflyRadix2_c32(c32 *p) { tamo::fft::ButterflyRadix2_c32(p); }
void ifftButterflyRadix2(c32 *p) { tamo::fft::ifftButterflyRadix2(p); }
void sButterflyRadix4qv3_c32(c32 *p) { tamo::fft::sButterflyRadix4qv3_c32(p); }
void ButterflyRadix4Scaled(c32 *p) { tamo::fft::ButterflyRadix4Scaled(p); }
void sButterflyRadix4_c32(c32 *p) { tamo::fft::sButterflyRadix4_c32(p); }
void ButterflyRadix4qv3_c32(c32 *p) { tamo::fft::ButterflyRadix4qv3_c32(p); }
void ButterflyRadix4_c32(c32 *p) { tamo::fft::ButterflyRadix4_c32(p); }
void ifftButterflyRadix4qv3_c32(c32 *p) { tamo::fft::ifftButterflyRadix4qv3_c32(p); }
void ifftButterflyRadix4_c32(c32 *p) { tamo::fft::ifftButterflyRadix4_c32(p); }
void ifftButterflyRadix4(c32 *p) { tamo::fft::ifftButterflyRadix4(p); }
c64 L_cmult32x16(int32_t re, int32_t im, c32 w) { return tamo::fft::L_cmult32x16(re, im, w); }
// The accumulator comes in by value as two parts, so the caller must store the returned sum to
// carry it into the next step.
c64 L_mac_cmult32x16(int32_t accRe, int32_t accIm, int32_t re, int32_t im, c32 w) {
    return tamo::fft::L_mac_cmult32x16(accRe, accIm, re, im, w);
}
// The 32x16 complex family adds the two products of a part before rounding once, while fft32x16
// rounds each. Two products of 2^14 give (2^15 + 2^14) >> 15 = 1 here, but 1 + 1 = 2 there.
void cmplxfft32x16_scaled(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    tamo::fft::cmplxfft32x16_scaled(tamo::fastest_path(), input, N, twiddles, output);
}
void cmplxifft32x16_scaled(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    tamo::fft::cmplxifft32x16_scaled(tamo::fastest_path(), input, N, twiddles, output);
}
void cmplxifft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    tamo::fft::cmplxifft32x16(tamo::fastest_path(), input, N, twiddles, output);
}
// A separate symbol from butterfly_radix2_32x16, with its own kernel, however alike the names
// look.
void ButterflyRadix2_32x16(c64 *p) { tamo::fft::ButterflyRadix2_32x16(p); }
void ifftButterflyRadix2_32x16(c64 *p) { tamo::fft::ifftButterflyRadix2_32x16(p); }
void ButterflyRadix2_c64(c64 *p) { tamo::fft::ButterflyRadix2_c64(p); }
void ButterflyRadix2Scaled_32x16(c64 *p) { tamo::fft::ButterflyRadix2Scaled_32x16(p); }
void ifftButterflyRadix2Scaled_32x16(c64 *p) { tamo::fft::ifftButterflyRadix2Scaled_32x16(p); }
void ifftButterflyRadix2_c64(c64 *p) { tamo::fft::ifftButterflyRadix2_c64(p); }
void ButterflyRadix4_32x16(c64 *p) { tamo::fft::ButterflyRadix4_32x16(p); }
void ButterflyRadix4_c64(c64 *p) { tamo::fft::ButterflyRadix4_c64(p); }
void ButterflyRadix4Scaled_32x16(c64 *p) { tamo::fft::ButterflyRadix4Scaled_32x16(p); }
void ifftButterflyRadix4_32x16(c64 *p) { tamo::fft::ifftButterflyRadix4_32x16(p); }
void ifftButterflyRadix4Scaled_32x16(c64 *p) { tamo::fft::ifftButterflyRadix4Scaled_32x16(p); }
void ifftButterflyRadix4_c64(c64 *p) { tamo::fft::ifftButterflyRadix4_c64(p); }
c64 L_cmult32x32r(int32_t zr, int32_t zi, int32_t wr, int32_t wi) {
    return tamo::fft::L_cmult32x32r(zr, zi, wr, wi);
}
// The twiddles are c64 from here on, so a c32 table such as the one for fft32x16 does not fit.
void cmplxfft32x32(const c64 *input, int32_t N, const c64 *twiddles, c64 *output) {
    tamo::fft::cmplxfft32x32(tamo::fastest_path(), input, N, twiddles, output);
}
void cmplxifft32x32_scaled(const c64 *input, int32_t N, const c64 *twiddles, c64 *output) {
    tamo::fft::cmplxifft32x32_scaled(tamo::fastest_path(), input, N, twiddles, output);
}
// The table is written, not read, and belongs to the caller. Its size is given in triples, not in
// single entries.
int32_t tamo_fft_twiddles_q31(c64 *table, int32_t triples) {
    return tamo::fft::tamo_fft_twiddles_q31(table, triples);
}
int32_t tamo_fft_split_q31(c64 *split, int32_t N) { return tamo::fft::tamo_fft_split_q31(split, N); }
// The caller sets the split step through stride, whereas the fast kernels of rfft run their split
// with a step of 1.
void Qirvo_rfft(const c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                c32 *output) {
    tamo::fft::Qirvo_rfft(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}
void Qirvo_rifft(c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride, c32 *output) {
    tamo::fft::Qirvo_rifft(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}
void Qirvo_rfft_32x16_scaled(const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                             int32_t stride, c64 *output) {
    tamo::fft::Qirvo_rfft_32x16_scaled(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}
void Qirvo_rfft_32x16(const c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                      c64 *output) {
    tamo::fft::Qirvo_rfft_32x16(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}
void Qirvo_rifft_32x16_scaled(c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                              c64 *output) {
    tamo::fft::Qirvo_rifft_32x16_scaled(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}
void Qirvo_rfft_32x32(const c64 *input, int32_t N, const c64 *twiddles, const c64 *split, int32_t stride,
                      c64 *output) {
    tamo::fft::Qirvo_rfft_32x32(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}
void Qirvo_rifft_32x32_scaled(c64 *input, int32_t N, const c64 *twiddles, const c64 *split, int32_t stride,
                              c64 *output) {
    tamo::fft::Qirvo_rifft_32x32_scaled(tamo::fastest_path(), input, N, twiddles, split, stride, output);
}

}  // extern "C"
