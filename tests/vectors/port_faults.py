# SPDX-License-Identifier: Apache-2.0
"""Plausible port faults, one exported function each, as edits of this
library's own source (see fault_campaign.py): the table FAULTS, and
byte_order_slips(), one for every field the model decoders read. Each
fault:

  name      short identifier (the shim's file name)
  function  the one exported name the shim defines
  kind      the class of slip
  what      what the port does wrong
  edits     (file, old text, new text): old must occur exactly once
  compile   the translation units rebuilt from the edited sources (default:
            the edited file); headers need the units that instantiate them
"""

SCALAR = "src/fixedpoint/scalar.cpp"
COMPLEX = "src/fixedpoint/complex.cpp"
DIVIDE = "src/fixedpoint/divide.cpp"
POLY = "src/fixedpoint/polynomial.cpp"
POLY_H = "src/fixedpoint/polynomial.hpp"
TABLE_MATH = "src/fixedpoint/table_math.cpp"
FILTERS = "src/fixedpoint/filters.cpp"
OPS_H = "src/fixedpoint/ops.hpp"
CX_H = "src/fixedpoint/complex_ops.hpp"
ENGINE_H = "src/fft/engine.hpp"
PIPELINE = "src/features/pipeline.cpp"
FEATURES_H = "src/features/features.hpp"
STREAM = "src/features/stream.cpp"
TABLES = "src/features/tables.cpp"
CONVERT = "src/format/convert.cpp"
SAMPLES_H = "src/format/samples.hpp"
INTERLEAVE = "src/format/interleave.cpp"
KEYWORD = "src/model/keyword_model.cpp"
ACD = "src/model/acoustic_model.cpp"


# Edits several faults share: the c64 half-sum truncating, the one-rounding
# Q31 x Q15 product and the Q15 product rounding ties down.
HALF_ADD32_TRUNCATES = (
    OPS_H, "    return static_cast<std::int32_t>(half_even(std::int64_t{a} + b));",
    "    return static_cast<std::int32_t>((std::int64_t{a} + b) >> 1);")
ROUND_SUM_TIES_DOWN = (
    CX_H, "    return pack32(ops::sat32((zr * wr - zi * wi + (1 << 14)) >> 15),\n"
          "                  ops::sat32((zr * wi + zi * wr + (1 << 14)) >> 15));",
    "    return pack32(ops::sat32((zr * wr - zi * wi + (1 << 14) - 1) >> 15),\n"
    "                  ops::sat32((zr * wi + zi * wr + (1 << 14) - 1) >> 15));")
Q15_TIES_DOWN = (CX_H, "return ops::hi16(ops::sat32(std::int64_t{v} + (1 << 15)));",
                 "return ops::hi16(ops::sat32(std::int64_t{v} + (1 << 15) - ((v & 0xFFFF) == 0x8000)));")


def log_low(octave):
    """The front end's log one step low for band energies in [2^octave, 2^(octave+1))."""
    call = "fixedpoint::log_compute(bands[j], kLogInputFormat, kLogOutputFormat, kLn2Q14)"
    return (PIPELINE, call + "\n", f"{call} - (bands[j] >> {octave} == 1)\n")


def fault(name, function, kind, what, edits, compile=None):
    return {"name": name, "function": function, "kind": kind, "what": what,
            "edits": edits, "compile": compile or sorted({e[0] for e in edits})}


FAULTS = [
    # ------------------------------------------------------------ scalar
    fault("lshiftr_trunc", "L_shift_r", "rounding", "right shift truncates instead of rounding half up",
          [(SCALAR, "const std::int32_t r = n < 0 ? s32_shl_s32_sat(x, n + 1) & 1 : 0;",
            "const std::int32_t r = 0;")]),
    fault("mac_tie_down", "s32_mac_s32_s32_s1_rnd_sat", "tie direction", "product rounds ties down",
          [(SCALAR, "return sat32(acc + shr_rnd(std::int64_t{a} * b, 31));",
            "return sat32(acc + ((std::int64_t{a} * b + (std::int64_t{1} << 30) - 1) >> 31));")]),
    fault("mac_no_sat", "s32_mac_s32_s32_s1_rnd_sat", "saturation dropped", "sum wraps instead of saturating",
          [(SCALAR, "return sat32(acc + shr_rnd(std::int64_t{a} * b, 31));",
            "return wrap32(acc + shr_rnd(std::int64_t{a} * b, 31));")]),
    fault("shl16_away", "s16_shl_s16_sat_rnd", "round half away", "right shift rounds half away from zero",
          [(SCALAR, "return sat16(shr_rnd(x, -n));",
            "return sat16(x < 0 ? -shr_rnd(-std::int64_t{x}, -n) : shr_rnd(x, -n));")]),
    fault("mls_trunc_low", "s32_mls_s32_s16_sat", "truncation", "low-half product shifted by 16, not 15",
          [(SCALAR, "* b) >> 15;", "* b) >> 16;")]),
    # ----------------------------------------------------------- complex
    fault("cmult_tie_down", "c32_mult_c32_c32", "tie direction", "Q15 product rounds ties down",
          [Q15_TIES_DOWN],
          [COMPLEX]),
    fault("cmult_no_sat", "c32_mult_c32_c32", "saturation dropped", "-1 x -1 wraps instead of saturating",
          [(CX_H, "return pack32(ops::sat32(2 * std::int64_t{p.re}), ops::sat32(2 * std::int64_t{p.im}));",
            "return pack32(ops::wrap32(2 * std::int64_t{p.re}), ops::wrap32(2 * std::int64_t{p.im}));")],
          [COMPLEX]),
    fault("avrg_trunc", "c32_avrg_c32_c32_rnd", "truncation", "half-sum truncates instead of ties to even",
          [(OPS_H, "constexpr std::int64_t half_even(std::int64_t s) noexcept { return (s + ((s >> 1) & 1)) >> 1; }",
            "constexpr std::int64_t half_even(std::int64_t s) noexcept { return s >> 1; }")],
          [COMPLEX]),
    fault("c64rnd_away", "c64_mult_c64_c32_rnd_sat", "round half away",
          "Q31 x Q15 products round half away from zero",
          [(OPS_H, "    return sat32((2 * std::int64_t{a} * b + (std::int64_t{1} << 15)) >> 16);",
            "    const std::int64_t p = 2 * std::int64_t{a} * b;\n"
            "    return sat32(p < 0 ? -((-p + (std::int64_t{1} << 15)) >> 16) : (p + (std::int64_t{1} << 15)) >> 16);")],
          [COMPLEX]),
    fault("conj_min", "c32_mult_c32_c32conj", "saturation dropped", "conjugate of -32768 wraps to -32768",
          [(CX_H, "constexpr c32 conj16(c32 a) noexcept { return pack16(re16(a), ops::sat16(-im16(a))); }",
            "constexpr c32 conj16(c32 a) noexcept { return pack16(re16(a), ops::wrap16(-im16(a))); }")],
          [COMPLEX]),
    # ------------------------------------------------------------ divide
    fault("divide_round", "divide_int32", "rounding", "quotient rounded instead of truncated",
          [(DIVIDE, "    return signs_differ(a, b) ? wrap32(-std::int64_t{q}) : q;\n}\n\nint16_t div_s",
            "    if (r >= d) q = sat32(std::int64_t{q} + 1);\n"
            "    return signs_differ(a, b) ? wrap32(-std::int64_t{q}) : q;\n}\n\nint16_t div_s")]),
    fault("div_s_step", "div_s", "off-by-one range", "one quotient bit too few when the exponents differ by 2+",
          [(DIVIDE, "const int steps = d > 1 ? 16 - d : 15;", "const int steps = d > 1 ? 15 - d : 15;")]),
    fault("divqx_octave", "divide_int32_qx", "off-by-one shift in one octave",
          "one step short for divisors in [2^12, 2^13)",
          [(DIVIDE, "    const std::int32_t steps = wrap32(std::int64_t{q} + nB - nA + 1);",
            "    const std::int32_t steps = wrap32(std::int64_t{q} + nB - nA + 1 - (B >> 12 == 1));")]),
    fault("q16_tie", "Q16_divide", "tie direction", "remainder of exactly half rounds down",
          [(DIVIDE, "(2 * r >= B ? 1 : 0)", "(2 * r > B ? 1 : 0)")]),
    # --------------------------------------------------------- polynomial
    fault("sqrt_octave", "sqrt_compute", "off-by-one shift in one octave",
          "root one step low for arguments in [2^20, 2^21)",
          [(POLY, "int32_t sqrt_compute(int32_t x, int32_t a, int32_t b) { return tamo::poly::sqrt_compute(x, a, b); }",
            "int32_t sqrt_compute(int32_t x, int32_t a, int32_t b) {\n"
            "    return tamo::poly::sqrt_compute(x, a, b) - (x >> 20 == 1);\n}")]),
    fault("log_octave", "log_compute", "off-by-one shift in one octave",
          "logarithm one step low for arguments in [2^8, 2^9)",
          [(POLY, "    return sat32(std::int64_t{F} + I);", "    return sat32(std::int64_t{F} + I - (x >> 8 == 1));")]),
    fault("log_hi16_trunc", "log_compute", "truncation", "mantissa's top half truncated, not rounded",
          [(POLY_H, "    return wrap16((std::int64_t{x} + (1 << 15)) >> 16);", "    return wrap16(std::int64_t{x} >> 16);")],
          [POLY]),
    fault("exp_coeff", "exp_compute", "wrong word in a table", "one polynomial coefficient off by one",
          [(POLY, "horner_wrap(373751471, A, u)", "horner_wrap(373751472, A, u)")]),
    fault("nth_root_u", "sqrt_compute_Nth", "truncation", "the mantissa's top half truncated, not rounded",
          [(POLY, "const std::int16_t u = hi16(sat32(std::int64_t{t0} + (1 << 15)));", "const std::int16_t u = hi16(t0);")]),
    fault("invsqrt_frac", "inv_sqrt_65", "truncation", "the interpolation fraction keeps one bit more",
          [(TABLE_MATH, "const std::uint32_t f = (static_cast<std::uint32_t>(v) >> 9) & 0xFFFEu;",
            "const std::uint32_t f = (static_cast<std::uint32_t>(v) >> 9) & 0xFFFFu;")]),
    fault("log10_octave", "log10_fixed", "off-by-one range", "table index one high for arguments in [2^29, 2^30)",
          [(TABLE_MATH, "const std::int32_t j = (s32_shl_s32_sat(x, n) >> 25) - 32;",
            "const std::int32_t j = (s32_shl_s32_sat(x, n) >> 25) - 32 + (n == 1 && (s32_shl_s32_sat(x, n) >> 25) < 63);")]),
    fault("sqrtlut_round", "dsplib_sqrt_lut", "rounding", "interpolation drops the segment's last step",
          [(TABLE_MATH, "const std::uint32_t r = (t0 << 16) + s.f * (t1 - t0);",
            "const std::uint32_t r = (t0 << 16) + (s.f & ~1u) * (t1 - t0);")]),
    # ------------------------------------------------------------ filters
    fault("iir16_tie", "iirTDF2_16", "tie direction", "output rounding ties down",
          [(FILTERS, "[](std::int32_t y) { return sat16(sat32(std::int64_t{y} + (1 << 12)) >> 13); }",
            "[](std::int32_t y) { return sat16(sat32(std::int64_t{y} + (1 << 12) - ((y & 0x1FFF) == 0x1000)) >> 13); }")]),
    fault("iir_state_sat", "iirTDF2_32", "saturation dropped", "output wraps instead of saturating",
          [(FILTERS, "        const std::int32_t y = sat32(s64_shl_s64(acc, s.sy));",
            "        const std::int32_t y = wrap32(s64_shl_s64(acc, s.sy));")]),
    fault("dc_band", "dc_block_init", "off-by-one range", "16 kHz falls in the next band",
          [(FILTERS, "if (fs <= band.max_fs) {", "if (fs < band.max_fs) {")]),
    # ---------------------------------------------------------------- FFT
    fault("fft16_tie_gather", "fft16x16", "tie direction in one stage",
          "first stage's twiddle products round ties down",
          [(ENGINE_H, "            y.set(4 * k + 2, P::twiddle(x2, t[0]));",
            "            y.set(4 * k + 2, tie_down<P>(x2, t[0]));"),
           (ENGINE_H, "template <class P>\nstruct ScalarStages {",
            "template <class P>\nconstexpr typename P::Word tie_down(typename P::Word z, typename P::Tw w) {\n"
            "    const auto r = P::twiddle(z, w);\n"
            "    if constexpr (sizeof(z) == 4) {\n"
            "        const auto p = cx::mult16(z, w);\n"
            "        const bool tr = (ops::sat32(2 * std::int64_t{p.re}) & 0xFFFF) == 0x8000;\n"
            "        const bool ti = (ops::sat32(2 * std::int64_t{p.im}) & 0xFFFF) == 0x8000;\n"
            "        return cx::pack16(static_cast<std::int16_t>(cx::re16(r) - tr), static_cast<std::int16_t>(cx::im16(r) - ti));\n"
            "    } else {\n"
            "        return r;\n"
            "    }\n"
            "}\n\ntemplate <class P>\nstruct ScalarStages {")],
          ["src/fft/complex16.cpp"]),
    fault("fft16_tie_last", "fft16x16", "tie direction in one stage",
          "last twiddled stage's products round ties down",
          [(ENGINE_H, "        S::middle(y, n, span, tw);",
            "        stage + 1 == middle ? ScalarStages<P>::middle_tie_down(y, n, span, tw) : S::middle(y, n, span, tw);"),
           (ENGINE_H, "    // 3. The untwiddled closing stages.",
            "    template <class Y>\n"
            "    static constexpr void middle_tie_down(Y y, std::int32_t n, std::int32_t span, const Tw *tw) noexcept {\n"
            "        const std::int32_t blocks = n / (4 * span);\n"
            "        for (std::int32_t b = 0; b < blocks; ++b) {\n"
            "            const Tw *t = tw + 3 * b;\n"
            "            for (std::int32_t i = 4 * b * span, end = i + span; i < end; ++i) {\n"
            "                W x0 = y.get(i), x1 = y.get(i + span), x2 = y.get(i + 2 * span), x3 = y.get(i + 3 * span);\n"
            "                B::qv3(x0, x1, x2, x3);\n"
            "                const W xs[3] = {x1, x2, x3};\n"
            "                const Tw ws[3] = {t[1], t[0], t[2]};\n"
            "                for (int m = 0; m < 3; ++m) {\n"
            "                    const auto p = cx::mult16(xs[m], ws[m]);\n"
            "                    const W r = P::twiddle(xs[m], ws[m]);\n"
            "                    const bool tr = (ops::sat32(2 * std::int64_t{p.re}) & 0xFFFF) == 0x8000;\n"
            "                    const bool ti = (ops::sat32(2 * std::int64_t{p.im}) & 0xFFFF) == 0x8000;\n"
            "                    y.set(i + (m + 1) * span, cx::pack16(static_cast<std::int16_t>(cx::re16(r) - tr),\n"
            "                                                         static_cast<std::int16_t>(cx::im16(r) - ti)));\n"
            "                }\n"
            "                y.set(i, x0);\n"
            "            }\n"
            "        }\n"
            "    }\n\n"
            "    // 3. The untwiddled closing stages.")],
          ["src/fft/complex16.cpp"]),
    fault("fft32_trunc_stage", "fft32x16", "truncation in one stage",
          "first stage's Q31 x Q15 products truncated",
          [(ENGINE_H, "            y.set(4 * k + 1, P::twiddle(x1, t[1]));",
            "            y.set(4 * k + 1, truncated<P>(x1, t[1]));"),
           (ENGINE_H, "template <class P>\nstruct ScalarStages {",
            "template <class P>\nconstexpr typename P::Word truncated(typename P::Word z, typename P::Tw w) {\n"
            "    if constexpr (sizeof(z) == 8 && sizeof(w) == 4) {\n"
            "        const std::int64_t zr = cx::re32(z), zi = cx::im32(z), wr = cx::re16(w), wi = cx::im16(w);\n"
            "        return cx::pack32(ops::sat32((2 * zr * wr >> 16) - (2 * zi * wi >> 16)),\n"
            "                          ops::sat32((2 * zi * wr >> 16) + (2 * zr * wi >> 16)));\n"
            "    } else {\n"
            "        return P::twiddle(z, w);\n"
            "    }\n"
            "}\n\ntemplate <class P>\nstruct ScalarStages {")],
          ["src/fft/fft32x16.cpp"]),
    fault("ifft32_tie_all", "ifft32x16", "tie direction", "every Q31 x Q15 product rounds ties down",
          [(OPS_H, "    return sat32((2 * std::int64_t{a} * b + (std::int64_t{1} << 15)) >> 16);",
            "    return sat32((2 * std::int64_t{a} * b + (std::int64_t{1} << 15) - 1) >> 16);"),
           (OPS_H, "    return (2 * std::int64_t{a} * b + (std::int64_t{1} << 15)) >> 16;",
            "    return (2 * std::int64_t{a} * b + (std::int64_t{1} << 15) - 1) >> 16;")],
          ["src/fft/fft32x16.cpp"]),
    fault("sum32_tie", "cmplxfft32x16_scaled", "tie direction", "one-rounding product rounds ties down",
          [ROUND_SUM_TIES_DOWN],
          ["src/fft/complex32x16.cpp"]),
    fault("sfft_avg_trunc", "sfft16x16", "truncation", "butterfly halving truncates instead of ties to even",
          [(CX_H, "    return pack16(static_cast<std::int16_t>(ops::half_even(re16(a) + re16(b))),\n"
                  "                  static_cast<std::int16_t>(ops::half_even(im16(a) + im16(b))));",
            "    return pack16(static_cast<std::int16_t>((re16(a) + re16(b)) >> 1),\n"
            "                  static_cast<std::int16_t>((im16(a) + im16(b)) >> 1));")],
          ["src/fft/complex16.cpp"]),
    fault("cmplxifft_rot", "cmplxifft", "saturation dropped", "rotation by -j wraps -32768",
          [(CX_H, "constexpr c32 rot_neg16(c32 a) noexcept { return pack16(im16(a), ops::sat16(-re16(a))); }",
            "constexpr c32 rot_neg16(c32 a) noexcept { return pack16(im16(a), ops::wrap16(-re16(a))); }")],
          ["src/fft/complex16.cpp"]),
    fault("q31_round", "cmplxfft32x32", "rounding", "Q31 products rounded instead of floored",
          [(CX_H, "    return pack32(ops::sat32(((zr * wr >> 1) + (nzi * wi >> 1)) >> 30),",
            "    return pack32(ops::sat32(((zr * wr >> 1) + (nzi * wi >> 1) + (1 << 29)) >> 30),")],
          ["src/fft/complex32x32.cpp"]),
    fault("realft_split_word", "ostilLib_realft", "wrong word in a table", "one split-table word off by one",
          [("src/fft/frontend_table.cpp", "C32(402, 32764),", "C32(402, 32763),")]),
    fault("realft_tie", "ostilLib_realft", "tie direction", "front-end split halving rounds ties up",
          [(OPS_H, "    return static_cast<std::int32_t>(half_even(std::int64_t{a} + b));",
            "    return static_cast<std::int32_t>((std::int64_t{a} + b + 1) >> 1);")],
          ["src/fft/frontend.cpp"]),
    fault("rfft_split_sat", "rfft", "saturation dropped", "split's half-difference not saturated",
          [(OPS_H, "    return sat32(half_even(std::int64_t{a} - b));",
            "    return static_cast<std::int32_t>(static_cast<std::uint64_t>(half_even(std::int64_t{a} - b)));")],
          ["src/fft/fft32x16.cpp"]),
    # ---------------------------------------------------------- front end
    fault("logfb_octave12", "ostilLib_log_filter_bank", "off-by-one shift in one octave",
          "log one step low for band energies in [2^12, 2^13)",
          [log_low(12)]),
    fault("logfb_octave8", "ostilLib_log_filter_bank", "off-by-one shift in one octave",
          "log one step low for band energies in [2^8, 2^9)",
          [log_low(8)]),
    fault("logfb_floor", "ostilLib_log_filter_bank", "off-by-one range", "floor at 127 instead of 128",
          [(PIPELINE, "bands[j] = bands[j] >= kLogFloor", "bands[j] = bands[j] >= kLogFloor - 1")]),
    fault("fbank_sqrt_octave", "ostilLib_get_filter_bank", "off-by-one shift in one octave",
          "magnitude one step low for powers in [2^24, 2^25)",
          [(PIPELINE, "for (int k = 1; k < kBins; ++k) add_bin(bands, k, magnitude(power[k]));",
            "for (int k = 1; k < kBins; ++k) add_bin(bands, k, magnitude(power[k]) - (power[k] >> 24 == 1));")]),
    fault("dct_table_word", "ostilLib_DCT", "wrong word in a table", "one DCT coefficient off by one",
          [(TABLES, "2100, 5920, 8671, 9854, 9256,", "2100, 5920, 8671, 9855, 9256,")]),
    fault("dct_no_sat", "ostilLib_DCT", "saturation dropped", "the sum of terms wraps at 16 bits",
          [(PIPELINE, "            acc = sat16(std::int32_t{acc} + term);",
            "            acc = tamo::ops::wrap16(std::int32_t{acc} + term);")]),
    fault("lifter_word", "ostilLib_weight_cepstrum", "wrong word in a table", "one lifter weight off by one",
          [(TABLES, "5254, 8394, 11406, 14227,", "5254, 8394, 11407, 14227,")]),
    fault("c0_no_wrap", "ostilLib_get_c0", "saturation added", "the Q6 sum saturates instead of wrapping",
          [(PIPELINE, "sum = tamo::ops::wrap16(std::int32_t{sum} + sat16(log_bands[i] >> kC0Shift));",
            "sum = sat16(std::int32_t{sum} + sat16(log_bands[i] >> kC0Shift));")]),
    fault("power_shift", "ostilLib_get_power_spectrum", "off-by-one shift", "parts shifted by 9 before squaring",
          [("src/features/formats.hpp", "inline constexpr int kPowerShift = 8;", "inline constexpr int kPowerShift = 9;")],
          [PIPELINE]),
    fault("window_word", "aHammingTableL16Q13", "wrong word in a table", "one window word off by one",
          [(TABLES, "    655, 655, 656, 658,", "    655, 656, 656, 658,")]),
    fault("preemph_coeff", "ostilLib_preprocess", "wrong constant", "pre-emphasis 0.97 as 7947",
          [("src/features/formats.hpp", "inline constexpr std::int32_t kPreEmphasisQ13 = 7946;",
            "inline constexpr std::int32_t kPreEmphasisQ13 = 7947;")], [PIPELINE]),
    # ------------------------------------------------------------- stream
    fault("stream_log_octave12", "FeatureExtraction_extract_feature_with_delta_delta",
          "off-by-one shift in one octave", "the stream's own log one step low for energies in [2^12, 2^13)",
          [log_low(12)]),
    fault("stream_log_octave8", "FeatureExtraction_extract_feature_mfcc_only", "off-by-one shift in one octave",
          "the stream's own log one step low for energies in [2^8, 2^9)",
          [log_low(8)]),
    fault("ring_seed", "FeatureExtraction_extract_feature_with_delta_delta", "delta ring seeded wrongly",
          "the frame before the stream counted once, not twice (-2u for -3u)",
          [(STREAM, "        slot(context, 1)[to + k] = ops::wrap16(-3 * std::int32_t{u[k]});",
            "        slot(context, 1)[to + k] = ops::wrap16(-2 * std::int32_t{u[k]});")]),
    fault("delta_divide", "FeatureExtraction_extract_feature_with_delta_delta", "rounding",
          "difference sum divided by 10 rounding half up",
          [(STREAM, "            back2[k] = static_cast<std::int16_t>(back2[k] / 10);",
            "            back2[k] = static_cast<std::int16_t>((back2[k] + (back2[k] < 0 ? -5 : 5)) / 10);")]),
    fault("gate_late", "FeatureExtraction_extract_feature", "onset gate one block late",
          "the onset block itself is dropped",
          [(STREAM, "        context->awaitingOnset = 0;\n    }",
            "        context->awaitingOnset = 0;\n        return FEATURE_NO_VECTOR;\n    }")]),
    fault("gate_level", "FeatureExtraction_extract_feature", "off-by-one range", "gate opens only above the threshold",
          [(STREAM, "if (context->energyThreshold > onset_level(", "if (context->energyThreshold >= onset_level(")]),
    # ----------------------------------------------------------- formats
    fault("q27_no_clamp", "byte_up_down_convertor_intlv", "saturation dropped", "Q27 to Q15 without the headroom clamp",
          [(CONVERT, "constexpr Shift<-12, true> q27_to_q15{};", "constexpr Shift<-12, false> q27_to_q15{};")]),
    fault("convert_round", "byte_convertor_intlv_16_out", "rounding", "narrowing shifts round instead of truncating",
          [(SAMPLES_H, "    return x >> -d;\n}", "    return static_cast<std::int32_t>((std::int64_t{x} + (std::int64_t{1} << (-d - 1))) >> -d);\n}")],
          [CONVERT]),
    fault("s24_sign", "byte_convertor_intlv_32_out", "sign extension", "24-bit samples read without sign extension",
          [(SAMPLES_H, "        return static_cast<std::int32_t>(u << 8) >> 8;", "        return static_cast<std::int32_t>(u);")],
          [CONVERT]),
    fault("valid_mask", "byte_convertor_with_intlv_32_in", "off-by-one range", "31 valid bits keep all 32",
          [(CONVERT, "    if (valid_bits >= 32) return ~std::uint32_t{0};", "    if (valid_bits >= 31) return ~std::uint32_t{0};")]),
    fault("q31_out_shift", "byte_convertor_with_intlv_32_in_Q31", "off-by-one shift", "Q31 to Q15 by 15",
          [(CONVERT, "in_interleaved != 0, in_stride, 31, by<-16>, by<-8>);", "in_interleaved != 0, in_stride, 31, by<-15>, by<-8>);")]),
    fault("endian24", "endianness_convertor_with_intlv_in", "byte order", "24-bit samples swapped as 16-bit pairs",
          [(CONVERT, "        reverse_each<3>(p, sample_count);", "        reverse_each<2>(p, sample_count * 3 / 2);")]),
    fault("multich_order", "Interleave_Multich_16", "index slip", "the last frame takes channel 0 twice",
          [(INTERLEAVE, "    for (std::size_t s = 0; s < n; ++s)\n        for (std::size_t c = 0; c < count; ++c) out[s * count + c] = channels[c][s];",
            "    for (std::size_t s = 0; s < n; ++s)\n        for (std::size_t c = 0; c < count; ++c)\n"
            "            out[s * count + c] = channels[s + 1 == n && count > 1 ? (c == 1 ? 0 : c) : c][s];")]),
    # ------------------------------------------------------------- models
    fault("kw_count_be", "tamo_model_decoder", "byte order in one field",
          "the configuration's user count read big-endian",
          [(KEYWORD, "    c.user_count = s.u16(2);", "    c.user_count = static_cast<std::uint16_t>(s.u8(2) << 8 | s.u8(3));")]),
    fault("kw_size_be", "tamo_model_decoder_checked", "byte order in one field",
          "the global header's model size read big-endian",
          [(KEYWORD, "    m->global_header.model_size = image.u32(4);",
            "    m->global_header.model_size = static_cast<std::uint32_t>(image.u16(4)) << 16 | image.u16(6);")]),
    fault("kw_range", "tamo_model_global_header_decoder", "off-by-one range", "model size limit one too low",
          [(KEYWORD, "    if (m->global_header.model_size > TAMO_MODEL_MAX_SIZE) return kMalformed;",
            "    if (m->global_header.model_size >= TAMO_MODEL_MAX_SIZE) return kMalformed;")]),
    fault("acd_rows_be", "acd_model_decoder", "byte order in one field",
          "the configuration's second row length read big-endian",
          [(ACD, "    c.row_length_b = s.u16(12);", "    c.row_length_b = static_cast<std::uint16_t>(s.u8(12) << 8 | s.u8(13));")]),
    fault("acd_checked_extra", "acd_model_decoder_checked", "byte order in one field",
          "change-state extra word read from the wrong half",
          [(ACD, "    c.extra_1 = s.u16(12);", "    c.extra_1 = s.u16(14);")]),
    # ----------------------------------------------- more of every family
    fault("pop_keeps", "popOverflow", "state", "pop leaves the flag as it was",
          [(SCALAR, "    giOverflow = giOldOverflow;\n    return before;", "    return before;")]),
    fault("cl1_minus1", "s32_cl1_s64", "off-by-one range", "all ones counted as 63",
          [(SCALAR, "int32_t s32_cl1_s64(int64_t x) { return std::countl_one(static_cast<uint64_t>(x)); }",
            "int32_t s32_cl1_s64(int64_t x) { return std::countl_one(static_cast<uint64_t>(x)) - (x == -1); }")]),
    fault("clip_inclusive", "clip_16", "off-by-one range", "a value equal to the upper bound counts as clipped",
          [(SCALAR, "    if (v > hi) {", "    if (v >= hi) {")]),
    fault("bitrev_wide", "bitrev_s32", "off-by-one shift", "widths above 32 shifted one too far",
          [("src/fft/complex16.cpp", "std::uint64_t{reverse_bits(v, 32)} << (bits - 32)",
            "std::uint64_t{reverse_bits(v, 32)} << (bits - 31)")]),
    fault("log2lut_frac", "log2_lut", "truncation", "interpolation fraction loses its last bit",
          [(TABLE_MATH, "    const std::int64_t f = y & 0xFFFF;", "    const std::int64_t f = y & 0xFFFE;")]),
    fault("exp10_wrap", "exp10_fixed", "saturation dropped", "the final shift wraps instead of saturating",
          [(TABLE_MATH, "    return s32_shl_s32_sat(p.m, p.shift);", "    return s32_shl_s32(p.m, p.shift);")]),
    fault("dc_tie", "dc_block", "tie direction", "feedback product rounds ties down",
          [(FILTERS, "                                         s32_mult_s32_s16_rnd_sat(prev_out[k], c));",
            "                                         sat32((2 * std::int64_t{prev_out[k]} * c + (1 << 15) - 1) >> 16));")]),
    fault("iir_tie", "iirTDF2", "tie direction", "output rounding ties down",
          [(FILTERS, "out[i] = hi16(sat32(8 * (std::int64_t{y} + (1 << 12))));",
            "out[i] = hi16(sat32(8 * (std::int64_t{y} + (1 << 12)) - ((y & 0x1FFF) == 0x1000 ? 8 : 0)));")]),
    fault("fly4_scaled_trunc", "ButterflyRadix4Scaled_32x16", "truncation", "halving truncates",
          [HALF_ADD32_TRUNCATES],
          ["src/fft/complex32x16.cpp"]),
    fault("fly2_sat", "ButterflyRadix2_c32", "saturation dropped", "sums wrap",
          [(CX_H, "    return pack16(ops::sat16(re16(a) + re16(b)), ops::sat16(im16(a) + im16(b)));",
            "    return pack16(ops::wrap16(re16(a) + re16(b)), ops::wrap16(im16(a) + im16(b)));")],
          ["src/fft/complex16.cpp"]),
    fault("qirvo_tie", "Qirvo_rfft_32x16", "tie direction", "one-rounding products round ties down",
          [ROUND_SUM_TIES_DOWN],
          ["src/fft/real_wrappers.cpp"]),
    fault("qirvo16_tie", "Qirvo_rfft", "tie direction", "Q15 products round ties down",
          [Q15_TIES_DOWN],
          ["src/fft/real_wrappers.cpp"]),
    fault("rifft_trunc", "rifft", "truncation", "merge halving truncates",
          [HALF_ADD32_TRUNCATES],
          ["src/fft/fft32x16.cpp"]),
    fault("q31_inv_trunc", "cmplxifft32x32_scaled", "truncation", "halving truncates",
          [(OPS_H, "    return sat32(half_even(std::int64_t{a} - b));",
            "    return sat32((std::int64_t{a} - b) >> 1);")],
          ["src/fft/complex32x32.cpp"]),
    fault("tw31_word", "tamo_fft_twiddles_q31", "wrong word in a table", "third twiddle of each triple off by a step",
          [("src/fft/complex32x32.cpp", "table[3 * b + 2] = unit_q31(neg_turns(kQuadrant + (3 * r << 8)));",
            "table[3 * b + 2] = unit_q31(neg_turns(kQuadrant + (3 * r << 8) + 1));")]),
    fault("deint16_swap", "deinterleaver_16", "index slip", "channels swapped",
          [(INTERLEAVE, "        ch0[s] = in[2 * s];\n        ch1[s] = in[2 * s + 1];",
            "        ch0[s] = in[2 * s + 1];\n        ch1[s] = in[2 * s];")]),
    fault("updown_stride", "byte_up_down_convertor_deintlv", "index slip", "output placed with the input stride",
          [(CONVERT, "    for (std::size_t c = 0; c < channels; ++c)\n        run<In, Out>(path, i + c * in_stride * In::size, o + c * out_stride * Out::size, n, conv);",
            "    for (std::size_t c = 0; c < channels; ++c)\n        run<In, Out>(path, i + c * in_stride * In::size, o + c * (c + 1 == channels ? in_stride : out_stride) * Out::size, n, conv);")]),
    fault("reinit_gate", "FeatureExtraction_reinit", "state", "restart leaves the onset gate open",
          [(FEATURES_H, "    context.frameCounter = -2;\n    context.awaitingOnset = 1;", "    context.frameCounter = -2;")],
          ["src/features/context.cpp"]),
    fault("meta_len8", "acd_model_metainfo_decoder", "byte order in one field", "meta length read as one byte",
          [(ACD, "    m->metainfo.meta_length = s.u16(4);", "    m->metainfo.meta_length = s.u8(4);")]),
]


def byte_order_slips(source_dir):
    """A byte-order slip in each field a model decoder reads: the field's
    u16 or u32 read with its bytes the other way round, in the checked
    decoder (the metainfo decoder for its own section's fields)."""
    import os
    import re
    out = []
    for rel, decoder in ((KEYWORD, "tamo_model_decoder_checked"), (ACD, "acd_model_decoder_checked")):
        with open(os.path.join(source_dir, rel)) as fh:
            text = fh.read()
        function = ""
        for k, line in enumerate(text.split("\n")):
            head = re.match(r"std::uint\d+_t (\w+)\(", line)
            if head:
                function = head.group(1)
            m = re.search(r"(\w+)\.(u16|u32)\(([^;]*)\);\s*$", line)
            if not m or " = " not in line and "+= " not in line or text.count(line) != 1:
                continue
            obj, kind, arg = m.groups()
            if arg.count(")") > arg.count("("):
                arg = arg[:-1]
            call = f"{obj}.{kind}({arg})"
            if call not in line:
                continue
            swapped = (f"static_cast<std::uint16_t>({obj}.u8({arg}) << 8 | {obj}.u8(({arg}) + 1))" if kind == "u16"
                       else f"__builtin_bswap32({call})")
            out.append(fault(f"slip_{os.path.basename(rel)[:3]}_{k + 1}",
                             "acd_model_metainfo_decoder" if function == "metainfo" else decoder,
                             "byte order in one field", f"`{line.strip()}` read the other way round",
                             [(rel, line, line.replace(call, swapped, 1))]))
    return out
