// SPDX-License-Identifier: Apache-2.0
// The front end's formats and sizes, named once. Each stage's data, with
// its format (docs/features.md has the same as a table, with the measured
// deviation of every stage from double precision):
//
//   frame      s32 x 512  s16 samples x kFrameGain (Q15 + 3 bits), zero-padded
//   processed  s32 x 512  mean-free, pre-emphasised, windowed (Q13): |x| < 2^20
//   spectrum   c64 x 257  unscaled 512-point DFT, 32-bit parts (|X| < 2^29)
//   power      s32 x 256  (re >> 8)^2 + (im >> 8)^2, sat32: |X|^2 / 2^16
//   magnitude  s16 x 256  sqrt(power) at unit scale, sat16: |X| / 2^8
//   bands      s32 x 22   mel-weighted magnitudes, Q12, sat32
//   log bands  s32 x 22   ln(band / 128) in Q11, 0 at or below 128
//   cepstrum   s16 x 13   c1..c12 (liftered) and c0, Q8, sat16
#pragma once

#include <cstdint>

#include "tamo/fixedpoint.h"

namespace tamo::features {

// ------------------------------------------------------------- geometry

inline constexpr int kFftLength = 512;              // real FFT points (frames of up to 512 samples)
inline constexpr int kBins = kFftLength / 2;        // bins 0..255 used (the FFT writes 257)
inline constexpr int kBands = 22;                   // mel filters
inline constexpr int kCoefficients = 12;            // c1..c12, from the DCT
inline constexpr int kCepstra = kCoefficients + 1;  // and c0
inline constexpr int kRingSlots = 7;                // feature ring of the delta-delta stream
inline constexpr int kDeltaColumn = kCepstra;       // first differences in a ring slot
inline constexpr int kDeltaDeltaColumn = 2 * kCepstra;
inline constexpr int kVectorLength = 3 * kCepstra;

// ---------------------------------------------------------- stage formats

inline constexpr std::int32_t kFrameGain = 8;                 // s16 sample -> frame value
inline constexpr int kQ13 = 13;                               // window and pre-emphasis coefficients
inline constexpr std::int32_t kPreEmphasisQ13 = 7946;         // 0.97
inline constexpr std::int32_t kFirstSampleQ13 = 8192 - 7946;  // x[0] pre-emphasised against itself
inline constexpr int kPowerShift = 8;                         // bits dropped from each part before squaring
// sqrt_compute(power, 41, 36): the root at unit scale.
inline constexpr std::int32_t kSqrtInputFormat = 41, kSqrtOutputFormat = 36;
inline constexpr int kShareShift = 3;           // Q15 weight x magnitude >> 3: the filter's share in Q12
inline constexpr int kMagnitudeQ12 = 12;        // a whole magnitude in Q12
inline constexpr std::int32_t kLogFloor = 128;  // ln(128 / 128) = 0; energies up to 127 count as 128
// log_compute(band, 24, 20, ln 2 in Q14): ln(band / 128) in Q11.
inline constexpr std::int32_t kLogInputFormat = 24, kLogOutputFormat = 20;
inline constexpr std::int16_t kLn2Q14 = 11356;
inline constexpr int kDctShift = 18;               // Q15 row x Q11 log >> 18 = Q8
inline constexpr int kLifterShift = 11;            // Q8 x Q11 lifter >> 11 = Q8
inline constexpr int kC0Shift = 5;                 // Q11 log >> 5: Q6 terms of the c0 sum
inline constexpr std::int32_t kC0ScaleQ13 = 9880;  // 4 sqrt(2/22): the Q6 sum back to Q8

// ------------------------------------------------- buffer sizes in bytes

inline constexpr std::uint32_t kFftInputAlignment = kFftLength * sizeof(std::int32_t);  // 2048
// The FFT input and room to align it to its own size.
inline constexpr std::uint32_t kFftAreaBytes = 2 * kFftInputAlignment;
// The 257 bins the FFT writes, and as many bytes again that nothing uses.
inline constexpr std::uint32_t kSpectrumBytes = 2 * (kBins + 1) * sizeof(c64);
inline constexpr std::uint32_t kPowerBytes = kBins * sizeof(std::int32_t);
inline constexpr std::uint32_t kBandBytes = kBands * sizeof(std::int32_t);
static_assert(kFftAreaBytes == 4096 && kSpectrumBytes == 4112 && kPowerBytes == 1024 && kBandBytes == 88);

}  // namespace tamo::features
