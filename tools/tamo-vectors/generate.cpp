// SPDX-License-Identifier: Apache-2.0
// The contents of the vector set: inputs for every exported family, edge
// values first, then seeded edge-heavy random ones. Each family draws from
// its own generator, so adding vectors to one family leaves the others'
// bytes alone.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/model_builder.hpp"
#include "tamo/model.h"
#include "ties.hpp"
#include "vector_set.hpp"

namespace tamo::vectors {

namespace {

using Params = std::vector<std::int32_t>;

// XORs in each byte, then multiplies modulo 2^64. The seed depends on nothing but the name, so
// reordering functions leaves their vectors unchanged, while renaming one changes its random
// inputs. Unlike std::hash, the result is the same with every standard library.
std::uint64_t seed_of(const std::string &s) {  // FNV-1a
    std::uint64_t h = 0xCBF29CE484222325u;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3u;
    return h;
}

// The real part goes in the low 16 bits and the imaginary part in the high 16. The mask keeps a
// negative real part from spilling into the imaginary half: (-1, 2) gives 0x0002FFFF. The cast to
// int32 sign-extends the result, so (0, -1) gives -65536.
std::int64_t pack_c32(std::int64_t re, std::int64_t im) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(re) & 0xFFFF) |
                                     (static_cast<std::uint32_t>(im) << 16));
}
// The same layout with 32-bit halves. Going through unsigned types drops the upper bits of both
// parts cleanly.
std::int64_t pack_c64(std::int64_t re, std::int64_t im) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(re) & 0xFFFFFFFFu) |
                                     (static_cast<std::uint64_t>(im) << 32));
}

// ---------------------------------------------------------------- scalar functions

// Argument kinds: E edge of the type's width, X edge without INT32_MIN,
// N non-negative edge, C packed c32 of two 16-bit edges, D packed c64 of two
// 32-bit edges, R uniform in lo..hi.
struct Arg {
    char kind;
    // Used by kind R alone; both ends belong to the range.
    std::int64_t lo = 0, hi = 0;
};

// sig reads "result<argument,argument", with * before a pointer's type. args must hold one entry
// per argument in sig, in the same order, because the widths taken from sig are looked up by
// position in args.
struct ScalarFn {
    const char *name;
    const char *sig;
    std::vector<Arg> args;
};

const Arg E{'E'}, X{'X'}, N{'N'}, C{'C'}, D{'D'};
Arg R(std::int64_t lo, std::int64_t hi) { return Arg{'R', lo, hi}; }

// Steps from '<' to each ',' and looks at the type that follows. A pointer gets the width of what
// it points to, so "i32<*i16,i16,i16" gives 16, 16, 16. Whatever is neither i16 nor i64, u32
// included, counts as 32.
std::vector<int> arg_bits(const char *sig) {
    std::vector<int> bits;
    for (const char *t = std::strchr(sig, '<'); t != nullptr; t = std::strchr(t + 1, ',')) {
        const char *p = t[1] == '*' ? t + 2 : t + 1;
        bits.push_back(std::strncmp(p, "i16", 3) == 0 ? 16 : std::strncmp(p, "i64", 3) == 0 ? 64 : 32);
    }
    return bits;
}

// Gives one random value of the argument's kind. bits matters for E, X and N; the packed kinds
// have fixed widths and R uses its own bounds.
std::int64_t draw(Rng &rng, const Arg &a, int bits) {
    switch (a.kind) {
        case 'X': {
            std::int64_t v = rng.edge(bits);
            // INT32_MIN moves to its neighbour rather than being drawn again, so the generator
            // advances by the same amount either way.
            return bits == 32 && v == INT32_MIN ? INT32_MIN + 1 : v;
        }
        case 'N': {
            const std::int64_t v = rng.edge(bits);
            // Negative edges are folded to their magnitude. The lowest value has no positive
            // counterpart in its width and becomes 0: at 16 bits, -5 gives 5 and -32768 gives 0.
            return v < 0 ? (v == -(std::int64_t{1} << (bits - 1)) ? 0 : -v) : v;
        }
        case 'C':
            return pack_c32(rng.edge(16), rng.edge(16));
        case 'D':
            return pack_c64(rng.edge(32), rng.edge(32));
        case 'R':
            return rng.range(a.lo, a.hi);
        default:
            return rng.edge(bits);
    }
}

// The edge list an argument runs through in the exhaustive part.
std::vector<std::int64_t> edges_of(const Arg &a, int bits) {
    std::vector<std::int64_t> out;
    // Takes both ends, their inner neighbours and the values around zero, without duplicates or
    // anything out of range. R(0, 31) gives 0, 1, 30, 31, and R(0, 0) gives the single value 0.
    if (a.kind == 'R') {
        for (std::int64_t v :
             {a.lo, a.lo + 1, std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, a.hi - 1, a.hi})
            if (v >= a.lo && v <= a.hi && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
        return out;
    }
    if (a.kind == 'C' || a.kind == 'D') {
        // Each real edge meets just four imaginary values: 0, -1 and two entries of the edge list.
        // Crossing all edges with all edges would square the list, and scalar_family then
        // multiplies it again by the second argument's list.
        const int half = a.kind == 'C' ? 16 : 32;
        for (std::int64_t re : edge_list(half))
            for (std::int64_t im :
                 {std::int64_t{0}, std::int64_t{-1}, edge_list(half)[5], edge_list(half)[6]})
                out.push_back(a.kind == 'C' ? pack_c32(re, im) : pack_c64(re, im));
        return out;
    }
    for (std::int64_t v : edge_list(bits)) {
        if (a.kind == 'X' && bits == 32 && v == INT32_MIN) continue;
        // Negative edges are dropped here, not folded as in draw, since their magnitudes would
        // mostly repeat values already in the list.
        if (a.kind == 'N' && v < 0) continue;
        out.push_back(v);
    }
    return out;
}

// The ends of every octave of a value of `bits` bits: 2^k and 2^(k+1) - 1,
// and their negatives where the kind has them; from 2^16 up also 2^k plus
// 2^(k-14), 2^(k-15) or 2^(k-16), whose normalised mantissas end in exactly
// half of a 16-bit step (the ties of a rounded top half).
std::vector<std::int64_t> octaves(int bits, bool negative) {
    std::vector<std::int64_t> out;
    for (int k = 0; k < bits - 1; ++k) {
        const std::int64_t lo = std::int64_t{1} << k, hi = static_cast<std::int64_t>((std::uint64_t{2} << k) - 1);
        std::vector<std::int64_t> values{lo, hi};
        if (k >= 16)
            for (int j : {14, 15, 16}) values.push_back(lo + (std::int64_t{1} << (k - j)));
        for (std::int64_t v : values) {
            out.push_back(v);
            if (negative) out.push_back(-v);
        }
    }
    return out;
}

std::vector<std::int64_t> octave_sweep(const Arg &a, int bits, Rng &rng) {
    std::vector<std::int64_t> out;
    switch (a.kind) {
        case 'R':
            return out;
        case 'C':
        case 'D': {
            const int half = a.kind == 'C' ? 16 : 32;
            for (std::int64_t v : octaves(half, true)) {
                const std::int64_t other = rng.edge(half);
                out.push_back(a.kind == 'C' ? pack_c32(v, other) : pack_c64(v, other));
                out.push_back(a.kind == 'C' ? pack_c32(other, v) : pack_c64(other, v));
            }
            return out;
        }
        default:
            return octaves(bits, a.kind != 'N');
    }
}

void scalar_family(VectorSet &set, const std::string &family, const std::vector<ScalarFn> &fns) {
    for (const ScalarFn &f : fns) {
        Rng rng(seed_of(f.name));
        const std::vector<int> bits = arg_bits(f.sig);
        std::vector<std::vector<std::int64_t>> cases;
        // Every pair of edges of the first two arguments, the others drawn.
        const std::vector<std::int64_t> e0 = edges_of(f.args[0], bits[0]);
        const std::vector<std::int64_t> e1 =
            f.args.size() > 1 ? edges_of(f.args[1], bits[1]) : std::vector<std::int64_t>{0};
        // A ranged third argument (a format, a shift) runs through its own
        // edges for every pair, so each pair meets its ends and 0.
        const std::vector<std::int64_t> e2 = f.args.size() > 2 && f.args[2].kind == 'R'
                                                 ? edges_of(f.args[2], bits[2])
                                                 : std::vector<std::int64_t>{};
        for (std::int64_t a0 : e0)
            for (std::int64_t a1 : e1)
                for (std::size_t k = 0; k < std::max<std::size_t>(1, e2.size()); ++k) {
                    std::vector<std::int64_t> c{a0};
                    if (f.args.size() > 1) c.push_back(a1);
                    for (std::size_t i = 2; i < f.args.size(); ++i)
                        c.push_back(i == 2 && !e2.empty() ? e2[k] : draw(rng, f.args[i], bits[i]));
                    cases.push_back(c);
                }
        // A third argument of a small range (a Q format) takes every value
        // against the plainest pairs, so every breakpoint inside its range
        // is met, not only its ends.
        if (f.args.size() > 2 && f.args[2].kind == 'R' && f.args[2].hi - f.args[2].lo < 64) {
            const auto plain = [](const std::vector<std::int64_t> &e) {
                return std::vector<std::int64_t>(e.begin(), e.begin() + std::min<std::size_t>(e.size(), 5));
            };
            for (std::int64_t a0 : plain(e0))
                for (std::int64_t a1 : plain(e1))
                    for (std::int64_t q = f.args[2].lo; q <= f.args[2].hi; ++q) {
                        std::vector<std::int64_t> c{a0, a1, q};
                        for (std::size_t i = 3; i < f.args.size(); ++i) c.push_back(draw(rng, f.args[i], bits[i]));
                        cases.push_back(c);
                    }
        }
        // Every octave of the first two arguments, [2^k, 2^(k+1)) at both
        // ends and of both signs, the others drawn (packed complex values:
        // each half in turn).
        for (std::size_t i = 0; i < std::min<std::size_t>(2, f.args.size()); ++i)
            for (std::int64_t v : octave_sweep(f.args[i], bits[i], rng)) {
                std::vector<std::int64_t> c;
                for (std::size_t j = 0; j < f.args.size(); ++j) c.push_back(j == i ? v : draw(rng, f.args[j], bits[j]));
                cases.push_back(c);
            }
        while (cases.size() < 512) {
            std::vector<std::int64_t> c;
            for (std::size_t i = 0; i < f.args.size(); ++i) c.push_back(draw(rng, f.args[i], bits[i]));
            cases.push_back(c);
        }
        // div_s is defined for 0 <= a <= b only.
        if (std::strcmp(f.name, "div_s") == 0)
            for (auto &c : cases) {
                c[1] = c[1] < 0 ? (c[1] == -32768 ? 32767 : -c[1]) : c[1];
                c[0] = c[1] == 0 ? 0 : rng.range(0, c[1]);
            }
        Bytes in;
        for (const auto &c : cases)
            for (std::size_t i = 0; i < c.size(); ++i) in.put(static_cast<std::uint64_t>(c[i]), bits[i] / 8);
        const std::string name = family + "/" + f.name + ".in";
        set.add(family, f.name, std::string("scalar:") + f.sig, static_cast<std::uint32_t>(cases.size()), {},
                set.file(name, in.data));
    }
}

// Covers more than its name says: the fixedpoint, complex, divide and polynomial families, then
// the overflow flag.
void fixedpoint(VectorSet &set) {
    // The ranges deliberately leave the plain cases: shift counts go past the width of a 32-bit
    // operand in both directions, and ibits runs below 0 and above 31.
    const Arg shift = R(-64, 63), qfmt = R(0, 31), ibits = R(-4, 44);
    scalar_family(set, "fixedpoint",
                  {
                      {"s32_cl1_s64", "i32<i64", {E}},
                      {"s32_cl0_s64", "i32<i64", {E}},
                      {"L_shift_r", "i32<i32,i16", {E, shift}},
                      {"s32_mac_s32_s32_s1_rnd_sat", "i32<i32,i32,i32", {E, E, E}},
                      {"s16_shl_s16_sat_rnd", "i16<i16,i16", {E, shift}},
                      {"s32_mls_s32_s16_sat", "i32<i32,i16", {E, E}},
                      {"changed", "i32<i32,i32", {E, E}},
                      {"change_if_valid", "i32<i32,i32", {E, E}},
                      {"clip_16", "i32<*i16,i16,i16", {E, E, E}},
                      {"clip_32", "i32<*i32,i32,i32", {E, E, E}},
                  });
    scalar_family(set, "complex",
                  {
                      {"c32_complex_s16_s16", "i32<i16,i16", {E, E}},
                      {"c32_add_c32_c32_sat", "i32<i32,i32", {C, C}},
                      {"c32_sub_c32_c32_sat", "i32<i32,i32", {C, C}},
                      {"c32_avrg_c32_c32_rnd", "i32<i32,i32", {C, C}},
                      {"c32_avrg_c32_c32neg_rnd", "i32<i32,i32", {C, C}},
                      {"c32_mult_c32_c32", "i32<i32,i32", {C, C}},
                      {"c32_mult_c32_c32conj", "i32<i32,i32", {C, C}},
                      {"c64_mult_c32_c32", "i64<i32,i32", {C, C}},
                      {"c64_mult_c32_s16_sat", "i64<i32,i16", {C, E}},
                      {"c32_mult_c32_s16_shift_sat", "i32<i32,i16,i32", {C, E, shift}},
                      {"c32_mult_c32_s32_shift_sat", "i32<i32,i32,i32", {C, E, shift}},
                      {"c64_mult_c64_s16_shift_sat", "i64<i64,i16,i32", {D, E, shift}},
                      {"c64_mult_c64_c32_rnd_sat", "i64<i64,i32", {D, C}},
                      {"c64_mult_c64_c32_rnd_sat_dvk", "i64<i64,i32", {D, C}},
                      {"s64_complex_mult_rnd_sat_s64_s32", "i64<i64,i32", {D, C}},
                      {"L_cmult32x16", "i64<i32,i32,i32", {E, E, C}},
                      {"L_mac_cmult32x16", "i64<i32,i32,i32,i32,i32", {E, E, E, E, C}},
                      {"L_cmult32x32r", "i64<i32,i32,i32,i32", {E, E, E, E}},
                      {"bitrev_s32", "i32<i32,i32", {E, R(-2, 70)}},
                  });
    // X keeps INT32_MIN out of the operands it marks, while the dsplib rows use E and do not
    // filter it. The *i16 arguments take R(0, 0), so their input slot holds 0.
    scalar_family(set, "divide",
                  {
                      {"div_s", "i16<i16,i16", {N, N}},
                      {"s16_div_s16_s16_sat", "i16<i16,i16", {E, E}},
                      {"divide_int32", "i32<i32,i32", {X, X}},
                      {"divide_int32_qx", "i32<i32,i32,i32", {X, X, qfmt}},
                      {"divide_qx", "i32<i32,i32,i32", {X, X, qfmt}},
                      {"Q16_divide", "i32<i32,i32", {X, X}},
                      {"div_compute", "i16<i32,i32,*i16", {X, X, R(0, 0)}},
                      {"s32_div_s32_s32_normalized", "i16<i32,i32,*i16", {X, X, R(0, 0)}},
                      {"div_int32", "i32<i32,i32,i32", {X, X, qfmt}},
                      {"s32_div_s32_s32_sat", "i32<i32,i32,i32", {X, X, qfmt}},
                      {"audio_divide_sp", "i32<i32,i32,i32", {X, X, qfmt}},
                      {"audio_divide_dp", "i64<i64,i64,i32", {E, E, qfmt}},
                      {"dsplib_approx_invert", "i64<i32", {E}},
                      {"dsplib_approx_invert_simple", "i64<i32", {E}},
                      {"dsplib_approx_divide", "i64<i32,i32", {E, E}},
                      {"dsplib_newtons_invert", "i64<i32", {E}},
                      {"dsplib_invert", "i64<i32", {E}},
                  });
    scalar_family(set, "polynomial",
                  {
                      {"sqrt_compute", "i32<i32,i32,i32", {N, ibits, ibits}},
                      {"sqrt_compute_Nth", "i32<i32,i32,i32", {E, ibits, ibits}},
                      {"log_compute", "i32<i32,i32,i32,i16", {E, ibits, ibits, E}},
                      {"exp_compute", "i32<i32,i32,i32,i16", {E, ibits, ibits, E}},
                      {"dsplib_sqrt_lut", "u32<i32,u32", {E, E}},
                      {"dsplib_inv_sqrt_lut", "u32<i32,u32", {E, E}},
                      {"inv_sqrt_65", "i32<i32", {E}},
                      {"dsplib_log10", "i32<i32", {E}},
                      {"log10_fixed", "i32<i32", {E}},
                      {"log2_lut", "i32<i64", {E}},
                      {"dsplib_exp10", "i64<i32", {E}},
                      {"exp10_fixed", "i32<i32", {E}},
                  });

    // The overflow flag: two clears bring flag and slot to 0, then random ops.
    Rng rng(seed_of("overflow"));
    // Op 1 is the clear. The random ops keep the two low bits of a draw, so they range over 0 to 3
    // and clears also turn up later in the sequence. With the two leading clears there are 256
    // ops.
    std::vector<std::uint8_t> ops{1, 1};
    while (ops.size() < 256) ops.push_back(static_cast<std::uint8_t>(rng.next() & 3));
    set.add("fixedpoint", "overflow_flag", "overflow", static_cast<std::uint32_t>(ops.size()), {},
            set.file("fixedpoint/overflow_flag.in", ops));
}

// ---------------------------------------------------------------- tables

void tables(VectorSet &set) {
    // count is in elements and width in bytes per element, so AudWtwiddles covers 3072 * 4 = 12288
    // bytes.
    const struct {
        const char *name;
        std::uint32_t count;
        int width;
    } list[] = {
        {"inv_sqrt_table_65", 65, 2},
        {"exp_l", 31, 2},
        {"exp_r", 31, 2},
        {"AudWtwiddles", 3072, 4},
        {"OstilLib_Wt2", 128, 4},
        {"AudWt2_1024", 256, 4},
        {"AudWt2_512", 128, 4},
        {"AudWt2_256", 64, 4},
        {"AudWt2_64", 16, 4},
        {"AudWt2_32", 8, 4},
        {"aHammingTableL16Q13", 480, 2},
        {"aMelIndex", 256, 2},
        {"aMelWeightL16Q15", 256, 2},
        {"aDctTableL16Q15", 264, 2},
        {"aCepsWindowL16Q11", 12, 2},
    };
    // The "-" stands where other vectors name an input file: a table is read straight from the
    // library and needs none.
    for (const auto &t : list) set.add("tables", t.name, "table", t.count, {t.width}, "-");
}

// ---------------------------------------------------------------- transforms

std::vector<std::int32_t> to_s32(const std::vector<std::uint8_t> &b, std::size_t off, std::size_t n);

std::string table_file(VectorSet &set, const char *name, std::size_t count, unsigned width) {
    // Stores a library table as a file that other vectors can name as an input. Several callers
    // ask for the same table, with the same count and width, so the name always goes with the same
    // bytes.
    return set.file(std::string("tables/") + name + ".bin", set.table_bytes(name, count, width));
}

// count blocks of n complex values: the first with log2 n bits of headroom,
// the others full scale and edge-heavy (saturation and rounding ties).
std::string complex_input(VectorSet &set, std::size_t n, std::uint32_t count, int part_bits) {
    // The seed leaves out count. Files with equal n and part_bits but different counts therefore
    // begin with the same blocks, and the count in the file name keeps them apart.
    Rng rng(seed_of("fft" + std::to_string(n) + "_" + std::to_string(part_bits)));
    int log2n = 0;
    while ((std::size_t{1} << log2n) < n) ++log2n;
    Bytes b;
    for (std::uint32_t c = 0; c < count; ++c)
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t re, im;
            if (c == 0) {
                // For 1024 points of 16 bits, log2n is 10 and lim is 2^5 - 1 = 31, so parts lie in
                // -32..31. Summing 1024 of them stays within -32768..31744, which still fits in 16
                // bits. The shift needs log2n to be below part_bits.
                const std::int64_t lim = (std::int64_t{1} << (part_bits - 1 - log2n)) - 1;
                re = rng.range(-lim - 1, lim);
                im = rng.range(-lim - 1, lim);
            } else {
                re = rng.edge(part_bits);
                im = rng.edge(part_bits);
            }
            if (part_bits == 16)
                b.i32(pack_c32(re, im));
            else
                b.i64(pack_c64(re, im));
        }
    return set.file("fft/c" + std::to_string(2 * part_bits) + "_" + std::to_string(n) + "x" +
                        std::to_string(count) + ".in",
                    b.data);
}

// Fewer blocks for longer transforms keep the set small. At 2048 and 4096 points one block
// remains, which is the one with headroom.
std::uint32_t cases_for(std::size_t n) { return n <= 256 ? 3 : n <= 1024 ? 2 : 1; }

// Coverage rule of the rounded transforms: every twiddled stage (the gather
// and each middle stage) of every size meets at least one product that
// lands exactly on the half, so a port that rounds ties the other way, or
// truncates, in any one stage differs. Random data meets a tie once in 2^16
// products; these inputs are built for it: sparse impulses whose amplitudes
// (odd multiples of 2^14 scaled by the halvings ahead, and their neighbours)
// carry a half through the products of the stages they reach. Candidates
// are drawn until every stage is covered; each kept one covers a stage no
// earlier one did. Returns the little-endian cases, one after the other.
std::vector<std::uint8_t> tie_cases(const std::string &function, std::int32_t n,
                                    const std::vector<std::int32_t> &twiddles, std::uint32_t &count) {
    const TiedTransform t = tied_transform(function, n);
    Rng rng(seed_of("ties_" + function + "_" + std::to_string(n)));
    std::vector<bool> covered(static_cast<std::size_t>(t.stages), false);
    std::vector<std::uint8_t> out;
    count = 0;
    const int part_bits = t.element_bytes == 4 ? 16 : 32;
    for (int tries = 0; tries < 30000 && std::find(covered.begin(), covered.end(), false) != covered.end();
         ++tries) {
        Bytes b;
        std::vector<std::int64_t> re(static_cast<std::size_t>(n), 0), im(static_cast<std::size_t>(n), 0);
        const std::int64_t lim = (std::int64_t{1} << (part_bits - 1)) - 1;
        const auto amplitude = [&]() {
            // An odd multiple of a power of two from 2^6 up, or 2^14 + k 2^15.
            const int j = static_cast<int>(rng.range(6, part_bits == 16 ? 14 : 30));
            std::int64_t a = (2 * rng.range(0, 3) + 1) << j;
            if (part_bits == 32 && rng.next() % 3 == 0)
                a = (std::int64_t{1} << 14) + (std::int64_t{1} << 15) * rng.range(-32768, 32767);
            if (rng.next() % 4 == 0) a += rng.range(-2, 2);
            if (rng.next() & 1) a = -a;
            return std::clamp(a, -lim - 1, lim);
        };
        if (tries % 3 == 1) {
            // A Walsh pattern at a large amplitude: each butterfly sees
            // equal or opposite pairs, so halving keeps the amplitude whole
            // into the later stages.
            const std::int64_t amp[] = {1 << (part_bits - 2), lim, -lim - 1, 3 << (part_bits - 3), 1 << (part_bits - 3)};
            if (rng.next() & 1) {
                // A tone at a multiple of a quarter of the rate, signed by a
                // Walsh pattern: parts stay 0 or +-a through the stages.
                const std::int64_t a = amp[rng.range(0, 4)];
                const auto m = static_cast<std::uint32_t>(rng.range(0, 3));
                const auto mask = static_cast<std::uint32_t>(rng.range(0, n - 1));
                const auto step = static_cast<std::uint32_t>(rng.range(1, n / 4 > 0 ? n / 4 : 1));
                for (std::size_t i = 0; i < re.size(); ++i) {
                    const auto k = static_cast<std::uint32_t>(i);
                    const std::uint32_t turn = (m * (k / step)) % 4;
                    const std::int64_t v = __builtin_parity(k & mask) ? std::max(-a, -lim - 1) : a;
                    const std::int64_t nv = std::max(-v, -lim - 1);
                    re[i] = turn == 0 ? v : turn == 2 ? nv : 0;
                    im[i] = turn == 1 ? v : turn == 3 ? nv : 0;
                }
            } else
            for (auto *part : {&re, &im}) {
                if (part == &im && rng.next() % 2 == 0) continue;
                const std::int64_t a = amp[rng.range(0, 4)];
                const auto mask = static_cast<std::uint32_t>(rng.range(1, n - 1));
                for (std::size_t i = 0; i < part->size(); ++i)
                    (*part)[i] = __builtin_parity(static_cast<std::uint32_t>(i) & mask) ? std::max(-a, -lim - 1) : a;
            }
        } else if (tries % 3 == 2) {
            // Dense: every part from a few multiples of a quarter of full scale.
            const std::int64_t q = (lim + 1) / 4;
            const std::int64_t levels[] = {0, q, -q, 2 * q, -2 * q, 3 * q, -3 * q, lim, -lim - 1};
            for (std::size_t i = 0; i < re.size(); ++i) {
                re[i] = levels[rng.range(0, 8)];
                im[i] = rng.next() % 3 ? 0 : levels[rng.range(0, 8)];
            }
        } else {
            // Sparse: one to four impulses.
            const int impulses = static_cast<int>(rng.range(1, 4));
            for (int k = 0; k < impulses; ++k) {
                auto &part = rng.next() & 1 ? re : im;
                part[static_cast<std::size_t>(rng.range(0, n - 1))] = amplitude();
            }
        }
        for (std::int32_t i = 0; i < n; ++i) {
            if (part_bits == 16)
                b.i32(pack_c32(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]));
            else
                b.i64(pack_c64(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]));
        }
        const std::vector<long> ties = stage_ties(function, n, b.data.data(), twiddles);
        bool fresh = false;
        for (std::size_t s = 0; s < ties.size(); ++s) fresh = fresh || (ties[s] > 0 && !covered[s]);
        if (!fresh) continue;
        for (std::size_t s = 0; s < ties.size(); ++s) covered[s] = covered[s] || ties[s] > 0;
        out.insert(out.end(), b.data.begin(), b.data.end());
        ++count;
    }
    return out;
}

// Coverage rule of the front-end transform (ostilLib_realft, and
// ostilLib_rfft_32x16 of 512 samples): blocks whose largest input lies in
// every octave from 2^19 (the last under the fast kernels' no-saturation
// bound of 2^20) to 2^24, and at the 32-bit extremes, shaped so the
// 256-point complex stages grow the most: DC blocks, Nyquist alternations,
// square waves and cosines on a bin (all the energy in one bin), impulses;
// both signs. A fast path whose bound is loosened takes blocks that then
// wrap where the transform saturates.
std::pair<std::string, std::uint32_t> frontend_bound_input(VectorSet &set) {
    const auto neg = [](std::int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; };
    std::vector<std::int32_t> values;
    for (std::int32_t l : {(1 << 20) - 1, 1 << 20, 1 << 21, 1 << 22, 1 << 23, (1 << 24) - 1, 1 << 24, INT32_MAX})
        values.insert(values.end(), {l, -l});
    values.push_back(INT32_MIN);
    Bytes b;
    for (std::int32_t v : values) {
        for (int n = 0; n < 512; ++n) b.i32(v);                      // DC
        for (int n = 0; n < 512; ++n) b.i32(n % 2 ? neg(v) : v);     // Nyquist
        for (int n = 0; n < 512; ++n) b.i32(n == 0 ? v : 0);         // impulse
    }
    for (std::int32_t a : {1 << 21, 1 << 22, 1 << 23, 1 << 24})
        for (std::int32_t v : {a, -a})
            for (int k : {8, 64})  // square waves of bins 8 and 64
                for (int n = 0; n < 512; ++n) b.i32((n * k / 256) % 2 ? -v : v);
    for (std::int32_t a : {1 << 20, 1 << 21, 1 << 22, 1 << 23, (1 << 24) - 1})
        for (std::int32_t v : {a, -a}) {
            // Cosines of bins 128 (v, 0, -v, 0) and 64, whose
            // sqrt(1/2) v is the integer square root of v^2 / 2.
            const auto h = static_cast<std::int32_t>(std::sqrt(static_cast<long double>(std::int64_t{v} * v / 2)));
            const std::int32_t c128[4] = {v, 0, -v, 0};
            const std::int32_t c64[8] = {v, v > 0 ? h : -h, 0, v > 0 ? -h : h, -v, v > 0 ? -h : h, 0, v > 0 ? h : -h};
            for (int n = 0; n < 512; ++n) b.i32(c128[n % 4]);
            for (int n = 0; n < 512; ++n) b.i32(c64[n % 8]);
        }
    return {set.file("frontend/realft_bound.in", b.data), static_cast<std::uint32_t>(b.data.size() / (512 * 4))};
}

// Coverage rule of the front-end transform's input check: blocks of small
// samples (below 2^12) with exactly one at or above the fast kernels'
// bound, in each quarter of the block (each input of the gather's groups
// of four: samples n, n + 128, n + 256, n + 384) at every position modulo
// 16 (the lanes of a vector check), both signs, the real and imaginary
// parts; the one sample just at and just past the bound in each quarter
// (2^20 - 1 and -2^20 pass, 2^20 and -2^20 - 1 do not), and two or three
// such samples. A check that skips one input of a group, or one lane,
// takes one of these blocks, which then wraps where the transform
// saturates.
std::pair<std::string, std::uint32_t> frontend_excursion_input(VectorSet &set) {
    Rng rng(seed_of("frontend_excursion"));
    const std::int32_t large[2][3] = {{INT32_MAX, 1 << 30, (1 << 28) + 1}, {INT32_MIN, -(1 << 30), -(1 << 27) - 3}};
    Bytes b;
    const auto block = [&](std::initializer_list<std::pair<int, std::int32_t>> at) {
        std::int32_t x[512];
        for (std::int32_t &v : x) v = static_cast<std::int32_t>(rng.range(-(1 << 12) + 1, (1 << 12) - 1));
        for (const auto &[n, v] : at) x[n] = v;
        for (std::int32_t v : x) b.i32(v);
    };
    for (int q = 0; q < 4; ++q)
        for (int r = 0; r < 16; ++r)
            for (int sign = 0; sign < 2; ++sign)
                block({{128 * q + 16 * ((5 * r + q + 3 * sign) % 8) + r, large[sign][(r + q) % 3]}});
    for (int q = 0; q < 4; ++q)
        for (int n : {128 * q, 128 * q + 127})
            for (std::int32_t v : {(1 << 20) - 1, 1 << 20, -(1 << 20), -(1 << 20) - 1}) block({{n, v}});
    for (int q = 0; q < 4; ++q) {
        block({{128 * q + 3, 1 << 20}, {128 * q + 60, -(1 << 20) - 1}});
        block({{128 * q + 1, -(1 << 20) - 1}, {(128 * q + 200) % 512, 1 << 20}, {(128 * q + 330) % 512, 1 << 21}});
    }
    return {set.file("frontend/realft_excursion.in", b.data), static_cast<std::uint32_t>(b.data.size() / (512 * 4))};
}

void transforms(VectorSet &set) {
    const std::string tw = table_file(set, "AudWtwiddles", 3072, 4);
    // Q31 tables, computed by the library and checked as vectors of their own.
    const auto q31 = [&](const char *fn, std::int32_t arg, std::uint32_t elems) {
        const std::vector<std::uint8_t> out =
            set.add("fft", fn, "table_q31", 1, {arg, static_cast<std::int32_t>(elems)}, "-");
        return std::vector<std::uint8_t>(out.begin() + 8, out.end());
    };
    for (std::int32_t t : {0, -1, 1, 2, 3})
        q31("tamo_fft_twiddles_q31", t, static_cast<std::uint32_t>(std::max(3 * t, 3)));
    for (std::int32_t n : {0, 3, 4, 8, 32}) q31("tamo_fft_split_q31", n, std::max(n / 4, 2));
    const std::string tw31 =
        set.file("tables/twiddles_q31_1024.bin", q31("tamo_fft_twiddles_q31", 1024, 3072));
    const std::string split31_1024 =
        set.file("tables/split_q31_1024.bin", q31("tamo_fft_split_q31", 1024, 256));
    const std::string split31_4096 =
        set.file("tables/split_q31_4096.bin", q31("tamo_fft_split_q31", 4096, 1024));

    for (const char *f : {"sfft16x16", "fft16x16", "cmplxfft", "cmplxifft"})
        for (std::size_t n = 4; n <= 4096; n *= 2)
            set.add("fft", f, "fft", cases_for(n), {static_cast<std::int32_t>(n), 4, 4},
                    complex_input(set, n, cases_for(n), 16), tw);
    for (const char *f :
         {"fft32x16", "ifft32x16", "cmplxfft32x16_scaled", "cmplxifft32x16_scaled", "cmplxifft32x16"})
        for (std::size_t n = std::strstr(f, "fft32x16") == f || std::strstr(f, "ifft32x16") == f ? 16 : 4;
             n <= 4096; n *= 2)
            set.add("fft", f, "fft", cases_for(n), {static_cast<std::int32_t>(n), 8, 4},
                    complex_input(set, n, cases_for(n), 32), tw);
    // Ties in every twiddled stage of every size (see tie_cases).
    const std::vector<std::uint8_t> tw_bytes = set.table_bytes("AudWtwiddles", 3072, 4);
    const std::vector<std::int32_t> tw_words = to_s32(tw_bytes, 0, 3072);
    for (const char *f : {"sfft16x16", "fft16x16", "cmplxfft", "cmplxifft", "fft32x16", "ifft32x16",
                          "cmplxfft32x16_scaled", "cmplxifft32x16_scaled", "cmplxifft32x16"})
        for (std::int32_t n = 4; n <= 4096; n *= 2) {
            const TiedTransform t = tied_transform(f, n);
            if (t.stages == 0 || (t.element_bytes == 8 && n < 16 && std::strstr(f, "fft32x16") == f)) continue;
            std::uint32_t count = 0;
            const std::vector<std::uint8_t> cases = tie_cases(f, n, tw_words, count);
            if (count == 0) continue;
            set.add("fft", f, "fft", count, {n, static_cast<std::int32_t>(t.element_bytes), 4},
                    set.file("fft/ties_" + std::string(f) + "_" + std::to_string(n) + ".in", cases), tw);
        }
    for (const char *f : {"cmplxfft32x32", "cmplxifft32x32_scaled"})
        for (std::size_t n = 4; n <= 4096; n *= 2)
            set.add("fft", f, "fft", cases_for(n), {static_cast<std::int32_t>(n), 8, 8},
                    complex_input(set, n, cases_for(n), 32), tw31);

    // Butterflies on edge-heavy values.
    struct Fly {
        const char *name;
        int elems, width;
    };
    const Fly flies[] = {
        {"sButterflyRadix2_c32", 2, 4},          {"ifftButterflyRadix2_c32", 2, 4},
        {"ButterflyRadix2Scaled", 2, 4},         {"ButterflyRadix2_c32", 2, 4},
        {"ifftButterflyRadix2", 2, 4},           {"sButterflyRadix4qv3_c32", 4, 4},
        {"ButterflyRadix4Scaled", 4, 4},         {"sButterflyRadix4_c32", 4, 4},
        {"ButterflyRadix4qv3_c32", 4, 4},        {"ButterflyRadix4_c32", 4, 4},
        {"ifftButterflyRadix4qv3_c32", 4, 4},    {"ifftButterflyRadix4_c32", 4, 4},
        {"ifftButterflyRadix4", 4, 4},           {"ButterflyRadix2_32x16", 2, 8},
        {"ifftButterflyRadix2_32x16", 2, 8},     {"ButterflyRadix2_c64", 2, 8},
        {"ButterflyRadix2Scaled_32x16", 2, 8},   {"ifftButterflyRadix2Scaled_32x16", 2, 8},
        {"ifftButterflyRadix2_c64", 2, 8},       {"ButterflyRadix4_32x16", 4, 8},
        {"ButterflyRadix4_c64", 4, 8},           {"ButterflyRadix4Scaled_32x16", 4, 8},
        {"ifftButterflyRadix4_32x16", 4, 8},     {"ifftButterflyRadix4Scaled_32x16", 4, 8},
        {"ifftButterflyRadix4_c64", 4, 8},       {"butterfly_radix2_32x16", 2, 8},
        {"butterfly_radix2_scaled_32x16", 2, 8}, {"butterfly_radix4_32x16", 4, 8},
        {"butterfly_radix4_scaled_32x16", 4, 8},
    };
    // 256 cases with headroom, then 256 edge-heavy ones that saturate.
    for (const Fly &f : flies)
        set.add("butterfly", f.name, "butterfly", 512, {f.elems, f.width},
                complex_input(set, static_cast<std::size_t>(f.elems) * 256, 2, f.width == 4 ? 16 : 32));

    // Real transforms with the library's split tables.
    struct Split {
        const char *table;
        std::int32_t n;
    };
    const Split splits[] = {{"AudWt2_32", 32},   {"AudWt2_64", 64},     {"AudWt2_256", 256},
                            {"AudWt2_512", 512}, {"AudWt2_1024", 1024}, {"OstilLib_Wt2", 512}};
    for (const Split &s : splits) {
        const std::string split = table_file(set, s.table, static_cast<std::size_t>(s.n / 4), 4);
        const std::size_t n = static_cast<std::size_t>(s.n);
        // Real input: the complex input's words read as N s32 samples.
        const std::string real_in = complex_input(set, n / 2, 2, 32);
        for (const char *f : {"rfft", "ostilLib_rfft_32x16"}) {
            const std::vector<std::uint8_t> spectrum =
                set.add("real", f, "rfft", 2, {s.n}, real_in, tw, split);
            if (std::strcmp(f, "rfft") == 0)
                set.add("real", "rifft", "rifft", 2, {s.n},
                        set.file("real/rifft_" + std::string(s.table) + ".in", spectrum), tw, split);
        }
        if (std::strcmp(s.table, "OstilLib_Wt2") == 0) {
            const auto [bound, blocks] = frontend_bound_input(set);
            set.add("real", "ostilLib_rfft_32x16", "rfft", blocks, {512}, bound, tw, split);
            const auto [excursion, eblocks] = frontend_excursion_input(set);
            set.add("real", "ostilLib_rfft_32x16", "rfft", eblocks, {512}, excursion, tw, split);
        }
    }

    // The Qirvo wrappers, every N from 8 to 1024 on the 1024-point split
    // with its stride, a few on the smaller tables, the Q31 pair also at 4096.
    const std::string split1024 = table_file(set, "AudWt2_1024", 256, 4);
    struct Wrap {
        const char *fwd, *inv;
        int data, table;
    };
    const Wrap wraps[] = {{"Qirvo_rfft", "Qirvo_rifft", 4, 4},
                          {"Qirvo_rfft_32x16_scaled", "Qirvo_rifft_32x16_scaled", 8, 4},
                          {"Qirvo_rfft_32x16", "Qirvo_rifft_32x16_scaled", 8, 4},
                          {"Qirvo_rfft_32x32", "Qirvo_rifft_32x32_scaled", 8, 8}};
    for (const Wrap &w : wraps) {
        std::vector<std::pair<std::int32_t, std::string>> sizes;
        for (std::int32_t n = 8; n <= 1024; n *= 2)
            sizes.push_back({n, w.table == 4 ? split1024 : split31_1024});
        if (w.table == 8) sizes.push_back({4096, split31_4096});
        for (const auto &[n, split] : sizes) {
            const std::int32_t stride = n == 4096 ? 1 : 1024 / n;
            const std::string in =
                complex_input(set, static_cast<std::size_t>(n / 2), 2, w.data == 4 ? 16 : 32);
            const std::vector<std::uint8_t> spectrum = set.add(
                "real", w.fwd, "rwrap", 2, {n, stride, w.data, w.table}, in, w.table == 4 ? tw : tw31, split);
            set.add("real", w.inv, "rwrap_inv", 2, {n, stride, w.data, w.table},
                    set.file("real/" + std::string(w.fwd) + "_" + std::to_string(n) + ".spectrum", spectrum),
                    w.table == 4 ? tw : tw31, split);
        }
    }
    // Ties in every twiddled stage of the forward wrappers' transforms.
    for (const char *f : {"Qirvo_rfft", "Qirvo_rfft_32x16_scaled", "Qirvo_rfft_32x16"})
        for (std::int32_t n = 8; n <= 1024; n *= 2) {
            const TiedTransform t = tied_transform(f, n / 2);
            std::uint32_t count = 0;
            const std::vector<std::uint8_t> cases = tie_cases(f, n / 2, tw_words, count);
            if (count == 0) continue;
            set.add("real", f, "rwrap", count, {n, 1024 / n, static_cast<std::int32_t>(t.element_bytes), 4},
                    set.file("real/ties_" + std::string(f) + "_" + std::to_string(n) + ".in", cases), tw, split1024);
        }
    for (const char *t : {"AudWt2_512", "AudWt2_32"}) {
        const std::int32_t n = std::strcmp(t, "AudWt2_512") == 0 ? 512 : 32;
        set.add("real", "Qirvo_rfft_32x16", "rwrap", 2, {n, 1, 8, 4},
                complex_input(set, static_cast<std::size_t>(n / 2), 2, 32), tw,
                table_file(set, t, static_cast<std::size_t>(n / 4), 4));
    }
}

// ---------------------------------------------------------------- converters

std::string random_words(VectorSet &set, const std::string &name, std::size_t count, int bits) {
    // Seeded by the name of the pool, so the 8-, 16- and 32-bit pools are independent of one
    // another and of the order in which they are made.
    Rng rng(seed_of(name));
    Bytes b;
    for (std::size_t i = 0; i < count; ++i)
        b.put(static_cast<std::uint64_t>(rng.edge(bits)), static_cast<unsigned>(bits / 8));
    return set.file("format/" + name + ".in", b.data);
}

void converters(VectorSet &set) {
    const std::string w8 = random_words(set, "s8", 2048, 8), w16 = random_words(set, "s16", 2048, 16);
    const std::string w32 = random_words(set, "s32", 2048, 32);
    const auto words = [&](int bytes) { return bytes == 1 ? w8 : bytes == 2 ? w16 : w32; };
    for (int bytes : {1, 2, 4}) {
        const std::string s = std::to_string(8 * bytes);
        for (int dir = 0; dir < 2; ++dir) {
            const std::string f = (dir ? "DeInterleave_" : "Interleave_") + s;
            for (std::int32_t n : {0, 1, 7, 64})
                set.add("format", f, "interleave2", 1, {bytes, n, 0, dir}, words(bytes));
            for (std::int32_t mask : {1, 2, 4})
                set.add("format", f, "interleave2", 1, {bytes, 7, mask, dir}, words(bytes));
            const std::string m = (dir ? "DeInterleave_Multich_" : "Interleave_Multich_") + s;
            for (std::int32_t ch : {1, 2, 3, 5})
                for (std::int32_t n : {0, 1, 9})
                    set.add("format", m, "multich", 1, {bytes, ch, n, -1, dir}, words(bytes));
            for (std::int32_t nul : {-2, -3, 0, 2})
                set.add("format", m, "multich", 1, {bytes, 3, 4, nul, dir}, words(bytes));
            set.add("format", m, "multich", 1, {bytes, 0, 4, -1, dir}, words(bytes));
        }
    }
    for (const char *k :
         {"interleaver_16", "align_interleaver_16", "deinterleaver_16", "align_deinterleaver_16"})
        for (std::int32_t n : {0, 1, 2, 3, 17, 64})
            for (std::int32_t off : {0, 1})
                set.add("format", k, "kernel16", 1, {n, off, std::strstr(k, "deinter") ? 1 : 0}, w16);
    for (std::int32_t n : {0, 1, 13, 64})
        for (std::int32_t dir : {0, 1, 2}) {
            set.add("format", "byte_up_down_convertor_intlv", "updown_intlv", 1, {n, dir, 0},
                    dir == 1 ? w32 : w16);
            if (dir == 1)
                set.add("format", "byte_up_down_convertor_intlv", "updown_intlv", 1, {n, dir, 1}, w32);
        }
    for (std::int32_t dir : {1, 0})
        for (std::int32_t q : {27, 31, 15})
            for (std::int32_t ch : {1, 3})
                set.add("format", "byte_up_down_convertor_deintlv", "updown_deintlv", 1,
                        {19, ch, 23, 29, dir, dir == 1 ? q : 15, dir == 1 ? 27 : q}, dir == 1 ? w32 : w16);
    const std::int32_t formats[][2] = {{16, 15}, {24, 23}, {32, 31}, {32, 27}, {32, 23},
                                       {16, 14}, {8, 7},   {24, 15}, {0, 0}};
    for (const char *f :
         {"byte_convertor_intlv_16_out", "byte_convertor_intlv_32_out", "byte_convertor_intlv_32_out_Q31"})
        for (const auto &fmt : formats)
            for (std::int32_t inplace : {0, 1})
                for (std::int32_t n : {1, 37}) {
                    const int ow = std::strstr(f, "16_out") ? 2 : 4;
                    set.add("format", f, "convert", 1, {n, fmt[0], fmt[1], inplace, ow},
                            fmt[0] == 16 ? w16 : w32);
                }
    for (const char *f : {"byte_convertor_with_intlv_16_in", "byte_convertor_with_intlv_32_in",
                          "byte_convertor_with_intlv_32_in_Q31"}) {
        const std::int32_t iw = std::strstr(f, "16_in") ? 2 : 4;
        for (const auto &fmt : formats)
            for (std::int32_t inter : {0, 1})
                for (std::int32_t ch : {1, 3})
                    set.add("format", f, "with_intlv", 1, {11, ch, fmt[0], fmt[1], 32, inter, 17, iw},
                            iw == 2 ? w16 : w32);
        for (std::int32_t valid : {0, 1, 12, 24, 31, 40})
            set.add("format", f, "with_intlv", 1, {11, 2, 32, 31, valid, 1, 0, iw}, iw == 2 ? w16 : w32);
        // Every valid-bit mask on every 32-bit output format.
        for (std::int32_t q : {27, 23})
            for (std::int32_t valid : {1, 8, 16, 24, 30, 31, 32})
                set.add("format", f, "with_intlv", 1, {11, 2, 32, q, valid, 1, 0, iw}, iw == 2 ? w16 : w32);
        set.add("format", f, "with_intlv", 1, {11, 2, 16, 15, 32, 1, 0, iw | 16}, iw == 2 ? w16 : w32);
    }
    // Coverage rule of the width converters: every length from 1 to 65
    // samples (across every vector width) and a long run, on words at every
    // rounding boundary of every shift (k x 2^s + 2^(s-1) and its
    // neighbours, both signs) and at the saturation edges.
    {
        Rng brng(seed_of("format_bounds"));
        Bytes b16, b32;
        for (int sh = 1; sh < 32; ++sh)
            for (int d = -1; d <= 1; ++d)
                for (int sign = 0; sign < 2; ++sign) {
                    const std::int64_t k = brng.range(0, (std::int64_t{1} << (31 - sh)) - 1);
                    std::int64_t v = (k << sh) + (std::int64_t{1} << (sh - 1)) + d;
                    if (sign) v = -v;
                    b32.i32(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
                    if (sh < 16) {
                        const std::int64_t k16 = brng.range(0, (std::int64_t{1} << (15 - sh)) - 1);
                        const std::int64_t w = (k16 << sh) + (std::int64_t{1} << (sh - 1)) + d;
                        b16.i16(std::clamp<std::int64_t>(sign ? -w : w, -32768, 32767));
                    }
                }
        for (std::int64_t v : std::vector<std::int64_t>{INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1, 0x7FFF8000,
                                                        -0x7FFF8000, 0x7FFF7FFF, 0x3FFFC000, -0x40000000, 0x00FFFF80})
            b32.i32(v);
        for (std::int64_t v : {32767, -32768, 32766, -32767, 16384, -16384, 255, -256, 127, -128}) b16.i16(v);
        while (b32.data.size() < 4 * 1100) b32.i32(brng.edge(32));
        while (b16.data.size() < 2 * 1100) b16.i16(brng.edge(16));
        const std::string f16 = set.file("format/bounds16.in", b16.data), f32 = set.file("format/bounds32.in", b32.data);
        for (const char *f :
             {"byte_convertor_intlv_16_out", "byte_convertor_intlv_32_out", "byte_convertor_intlv_32_out_Q31"}) {
            const int ow = std::strstr(f, "16_out") ? 2 : 4;
            for (const auto &fmt : formats) {
                if (fmt[0] == 0) continue;
                for (std::int32_t n : {200, 1000})
                    set.add("format", f, "convert", 1, {n, fmt[0], fmt[1], 0, ow}, fmt[0] == 16 ? f16 : f32);
            }
            for (std::int32_t n = 1; n <= 65; ++n)
                set.add("format", f, "convert", 1, {n, 32, 27, 0, ow}, f32);
        }
        for (const char *f : {"byte_convertor_with_intlv_16_in", "byte_convertor_with_intlv_32_in",
                              "byte_convertor_with_intlv_32_in_Q31"}) {
            const std::int32_t iw = std::strstr(f, "16_in") ? 2 : 4;
            for (const auto &fmt : formats) {
                if (fmt[0] == 0) continue;
                set.add("format", f, "with_intlv", 1, {500, 2, fmt[0], fmt[1], 32, 1, 0, iw}, iw == 2 ? f16 : f32);
            }
            for (std::int32_t n = 1; n <= 65; ++n)
                set.add("format", f, "with_intlv", 1, {n, 1, 16, 15, 32, 1, 0, iw}, iw == 2 ? f16 : f32);
        }
    }
    for (std::int32_t bits : {16, 24, 32, 8, 0})
        for (std::int32_t n : {0, 5, 33})
            set.add("format", "endianness_convertor_with_intlv_in", "endian", 1, {n, bits}, w32);
}

// ---------------------------------------------------------------- filters

void filters(VectorSet &set) {
    constexpr std::int32_t kLong = 1000;
    // One generator serves this whole function, DC blocker included. An extra draw anywhere shifts
    // the random bytes of everything after it, so new random cases disturb least when added at the
    // end.
    Rng rng(seed_of("filters"));
    // Signals: edge-heavy noise, full-scale square wave, an impulse.
    std::vector<std::vector<std::int64_t>> signals(3);
    for (std::int32_t i = 0; i < kLong; ++i) {
        signals[0].push_back(rng.edge(16));
        // The square wave changes sign every 37 samples, starting low: samples 0 to 36 are -32768
        // and 37 to 73 are 32767.
        signals[1].push_back((i / 37) % 2 ? 32767 : -32768);
        signals[2].push_back(i == 3 ? 32767 : 0);
    }
    struct Coeffs {
        // The coefficients are written into the input file, whereas qb and qa are passed as
        // parameters.
        std::int32_t b[3], a[2];
        std::int16_t qb, qa;
        // When false the filter starts from zero state, so the output depends on the coefficients
        // and the signal alone.
        bool random_state;
    };
    std::vector<Coeffs> sets = {
        {{0x10000000, 0x20000000, 0x10000000}, {-0x50000000, 0x1C000000}, 2, 2, false},  // low-pass
        {{0x7FFFFFFF, INT32_MIN, 0x40000000}, {-0x7FF00000, 0x3FF00000}, 1, 2, false},   // resonant
    };
    // qb is pinned to the ends of the range and one small value, while qa is drawn from 0 to 31.
    // These sets also start from random state.
    for (std::int16_t qb : {0, 4, 31}) {
        Coeffs c{};
        for (auto &v : c.b) v = static_cast<std::int32_t>(rng.edge(32));
        for (auto &v : c.a) v = static_cast<std::int32_t>(rng.edge(32));
        c.qb = qb;
        c.qa = static_cast<std::int16_t>(rng.range(0, 31));
        c.random_state = true;
        sets.push_back(c);
    }
    // Numbers the coefficient sets. It keeps the file names unique and limits the run with block
    // length 0 to the first set.
    int k = 0;
    for (const Coeffs &c : sets) {
        for (std::size_t s = 0; s < signals.size(); ++s) {
            // kind indexes names and shapes below: 0 and 1 are the 16- and 32-bit sample variants,
            // 2 is iirTDF2.
            for (int kind = 0; kind < 3; ++kind) {
                Bytes in;
                for (auto v : c.b) in.i32(v);
                for (auto v : c.a) in.i32(v);
                for (int i = 0; i < 2; ++i) {
                    // Kinds 0 and 1 store each state word in 8 bytes and draw it from 48-bit
                    // edges; kind 2 stores 4 bytes. The file order is b, a, the two state words,
                    // then the samples.
                    const std::int64_t st = c.random_state ? rng.edge(kind == 2 ? 32 : 48) : 0;
                    in.put(static_cast<std::uint64_t>(st), kind == 2 ? 4 : 8);
                }
                for (std::int64_t v : signals[s]) {
                    // The sample moves to the top half of the 32-bit word. The noise signal also
                    // gets random low bits, and still fits: 32767 * 65536 + 65535 is INT32_MAX.
                    // The other two signals keep their low half at zero.
                    if (kind == 1)
                        in.i32(v * 65536 + (s == 0 ? rng.range(0, 65535) : 0));
                    else
                        in.i16(v);
                }
                const char *names[] = {"iirTDF2_16", "iirTDF2_32", "iirTDF2"};
                const char *shapes[] = {"iir16", "iir32", "iir"};
                const std::string file = set.file("filters/" + std::string(names[kind]) + "_" +
                                                      std::to_string(k) + "_" + std::to_string(s) + ".in",
                                                  in.data);
                // The same signal is run in one piece and in blocks of 7. As 1000 = 142 * 7 + 6,
                // the last block is a short one, and state has to carry over between blocks. The
                // last parameter is set with the 7-sample blocks alone.
                for (std::int32_t blk : {kLong, 7, 0})
                    if (blk != 0 || k == 0)
                        set.add("filters", names[kind], shapes[kind], 1,
                                {kLong, blk, c.qb, c.qa, blk == 7 ? 1 : 0}, file);
            }
        }
        ++k;
    }
    // DC blocker: every band of the pole, then cascades.
    Bytes rates;
    // Several rates come with a direct neighbour, such as 7999, 8000 and 8001 or 48000 and 48001,
    // so that a band limit off by one shows. Zero, negative and extreme rates are included too.
    for (std::int64_t fs : {INT32_MIN, -1,    0,     1,     7999,  8000,  8001,  11025, 16000, 16001,
                            22050,     24000, 32000, 44100, 48000, 48001, 64000, 64001, 96000, INT32_MAX})
        rates.i32(fs);
    set.add("filters", "dc_block_init", "dc_init", static_cast<std::uint32_t>(rates.data.size() / 4), {},
            set.file("filters/dc_block_init.in", rates.data));
    for (std::size_t s = 0; s < signals.size(); ++s) {
        Bytes in;
        // Eight state words precede the samples whatever the number of sections, so one file
        // serves all the cascades below. They are random for the noise signal and zero for the
        // others.
        for (int i = 0; i < 8; ++i) in.i32(s == 0 ? rng.edge(32) : 0);
        // A factor of 2^14 takes -32768 to -2^29, which leaves headroom in the 32-bit word even
        // after the small random part is added.
        for (std::int64_t v : signals[s]) in.i32(v * 16384 + (s == 0 ? rng.edge(16) : 0));
        const std::string file = set.file("filters/dc_block_" + std::to_string(s) + ".in", in.data);
        // Two sections run in blocks of 160, and 1000 = 6 * 160 + 40 ends on a short block; the
        // other counts take the signal in one piece. The last parameter is set for one section
        // alone.
        for (std::int32_t sections : {0, 1, 2, 4})
            for (std::int32_t c : {29491, 32702, 32767, -32768})
                set.add("filters", "dc_block", "dc_block", 1,
                        {kLong, sections == 2 ? 160 : kLong, sections, c, sections == 1}, file);
        // Blocks of one sample make the state carry over at each step.
        set.add("filters", "dc_block", "dc_block", 1, {kLong, 1, 2, 32702, 0}, file);
    }
}

// ---------------------------------------------------------------- front end

std::vector<std::int16_t> read_speech(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    // Thrown before the guard exists, as there is no handle to close. From the next line on, the
    // guard closes the file on each way out.
    if (f == nullptr) throw Failure(path + ": " + sf_strerror(nullptr));
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(f, sf_close);
    // The frame lengths and sample offsets used later assume this format, so another one is
    // refused rather than converted.
    if (info.samplerate != 16000 || info.channels != 1 ||
        (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
        throw Failure(path + ": not 16 kHz mono 16-bit PCM");
    std::vector<std::int16_t> s(static_cast<std::size_t>(info.frames));
    if (sf_read_short(f, s.data(), static_cast<sf_count_t>(s.size())) != static_cast<sf_count_t>(s.size()))
        throw Failure(path + ": read error");
    // frontend reads up to sample 24479 and stream up to 23199, neither with a check of its own.
    // Raise this minimum along with those offsets.
    if (s.size() < 32000) throw Failure(path + ": shorter than 2 s");
    return s;
}

// Decodes n little-endian words starting at byte off, independently of the host's byte order. The
// caller must ensure that off + 4 * n lies within b. The top byte is widened to unsigned before
// the shift, because it reaches the sign bit.
std::vector<std::int32_t> to_s32(const std::vector<std::uint8_t> &b, std::size_t off, std::size_t n) {
    std::vector<std::int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::int32_t>(b[off + 4 * i] | (b[off + 4 * i + 1] << 8) |
                                         (b[off + 4 * i + 2] << 16) |
                                         (static_cast<std::uint32_t>(b[off + 4 * i + 3]) << 24));
    return v;
}

void frontend(VectorSet &set, const std::vector<std::int16_t> &speech) {
    constexpr std::size_t L = 480;
    const std::string window = table_file(set, "aHammingTableL16Q13", 480, 2);
    Rng rng(seed_of("frontend"));
    // The frames: silence, DC, -60 dBFS noise, two of speech, a full-scale
    // square wave, a clipped sine-like wave, a single impulse.
    std::vector<std::vector<std::int16_t>> frames(8, std::vector<std::int16_t>(L));
    for (std::size_t i = 0; i < L; ++i) {
        frames[1][i] = 8000;
        frames[2][i] = static_cast<std::int16_t>(rng.range(-57, 57));
        frames[3][i] = speech[8000 + i];
        frames[4][i] = speech[24000 + i];
        frames[5][i] = (i / 20) % 2 ? 32767 : -32768;
        const std::int64_t tri = static_cast<std::int64_t>(i % 64 < 32 ? i % 64 : 64 - i % 64) * 4096 - 65536;
        frames[6][i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(tri, -32768, 32767));
        frames[7][i] = i == 240 ? 32767 : 0;
    }
    const auto count = static_cast<std::uint32_t>(frames.size());
    Bytes pre;
    for (const auto &f : frames)
        for (std::int16_t s : f) pre.i32(std::int32_t{s} * 8);
    const std::vector<std::uint8_t> windowed =
        set.add("frontend", "ostilLib_preprocess", "preprocess", count, {static_cast<std::int32_t>(L)},
                set.file("frontend/preprocess.in", pre.data), window);
    // Shorter frames and edge-heavy samples through the same stage.
    {
        Bytes edge;
        for (int i = 0; i < 4 * 320; ++i) edge.i32(rng.edge(i < 320 ? 32 : 19));
        set.add("frontend", "ostilLib_preprocess", "preprocess", 4, {320},
                set.file("frontend/preprocess_edge.in", edge.data), window);
    }
    Bytes fft_in;
    for (std::uint32_t c = 0; c < count; ++c) {
        const std::vector<std::int32_t> x = to_s32(windowed, c * L * 4, L);
        for (std::size_t i = 0; i < 512; ++i) fft_in.i32(i < L ? x[i] : 0);
    }
    const std::vector<std::uint8_t> spectra = set.add("frontend", "ostilLib_realft", "realft", count, {512},
                                                      set.file("frontend/realft.in", fft_in.data));
    {
        const auto [bound, blocks] = frontend_bound_input(set);
        set.add("frontend", "ostilLib_realft", "realft", blocks, {512}, bound);
        const auto [excursion, eblocks] = frontend_excursion_input(set);
        set.add("frontend", "ostilLib_realft", "realft", eblocks, {512}, excursion);
    }
    Bytes spec_in;  // bins 0..255 of each spectrum, then edge-heavy spectra
    for (std::uint32_t c = 0; c < count; ++c)
        spec_in.data.insert(spec_in.data.end(), spectra.begin() + c * 257 * 8,
                            spectra.begin() + c * 257 * 8 + 256 * 8);
    for (int i = 0; i < 2 * 256; ++i) spec_in.i64(pack_c64(rng.edge(32), rng.edge(32)));
    // Every octave of each part, alone and with the other part at random.
    const auto octave_value = [&](int i, int octaves_n) {
        const int k = i % octaves_n;
        const std::int64_t lo = std::int64_t{1} << k;
        const int pick = (i / octaves_n) % 3;
        return pick == 0 ? lo : pick == 1 ? 2 * lo - 1 : rng.range(lo, 2 * lo - 1);
    };
    for (int i = 0; i < 2 * 256; ++i) {
        const std::int64_t v = octave_value(i, 31) * (i % 2 ? -1 : 1);
        spec_in.i64(i < 256 ? pack_c64(v, 0) : pack_c64(rng.edge(32), v));
    }
    const std::vector<std::uint8_t> power =
        set.add("frontend", "ostilLib_get_power_spectrum", "power", static_cast<std::uint32_t>(spec_in.data.size() / (256 * 8)), {},
                set.file("frontend/power.in", spec_in.data));
    Bytes pow_in(Bytes{power});
    for (int i = 0; i < 2 * 256; ++i) {
        const std::int64_t v = rng.edge(32);
        pow_in.i32(v < 0 ? (i % 3 ? -v - 1 : v) : v);
    }
    // Powers in every octave, so every magnitude octave of the root.
    for (int i = 0; i < 3 * 256; ++i) pow_in.i32(octave_value(i, 31));
    const std::vector<std::uint8_t> bands =
        set.add("frontend", "ostilLib_get_filter_bank", "filterbank", static_cast<std::uint32_t>(pow_in.data.size() / (256 * 4)), {},
                set.file("frontend/filterbank.in", pow_in.data));
    Bytes band_in(Bytes{bands});
    for (int i = 0; i < 2 * 22; ++i) band_in.i32(rng.edge(32));
    // Band energies in every octave, both ends and inside, and about the
    // floor of 128.
    for (int i = 0; i < 6 * 22; ++i) band_in.i32(i < 124 ? octave_value(i, 31) : 124 + (i - 124));
    const std::vector<std::uint8_t> logs = set.add("frontend", "ostilLib_log_filter_bank", "logfb", static_cast<std::uint32_t>(band_in.data.size() / (22 * 4)),
                                                   {}, set.file("frontend/logfb.in", band_in.data));
    Bytes log_in(Bytes{logs});
    for (int i = 0; i < 2 * 22; ++i) log_in.i32(i < 22 ? rng.edge(32) : rng.range(-40000, 40000));
    // Log bands in every octave of both signs, up to 2^20.
    for (int i = 0; i < 4 * 22; ++i) log_in.i32(octave_value(i, 21) * (i % 2 ? -1 : 1));
    const std::string log_file = set.file("frontend/dct.in", log_in.data);
    const std::vector<std::uint8_t> ceps =
        set.add("frontend", "ostilLib_DCT", "dct", static_cast<std::uint32_t>(log_in.data.size() / (22 * 4)), {}, log_file);
    set.add("frontend", "ostilLib_get_c0", "c0", static_cast<std::uint32_t>(log_in.data.size() / (22 * 4)), {}, log_file);
    Bytes cep_in(Bytes{ceps});
    for (int i = 0; i < 2 * 12; ++i) cep_in.i16(rng.edge(16));
    for (int i = 0; i < 4 * 12; ++i) cep_in.i16(octave_value(i, 15) * (i % 2 ? -1 : 1));
    set.add("frontend", "ostilLib_weight_cepstrum", "weight", static_cast<std::uint32_t>(cep_in.data.size() / (12 * 2)), {},
            set.file("frontend/weight.in", cep_in.data));
}

void stream(VectorSet &set, const std::vector<std::int16_t> &speech) {
    const std::string window = table_file(set, "aHammingTableL16Q13", 480, 2);
    constexpr std::int32_t S = 160;
    // 20 blocks of silence, then speech: the gate opens at the onset.
    const auto blocks = [&](const std::string &name, std::uint32_t count, std::size_t silent) {
        Bytes b;
        for (std::size_t i = 0; i < count * static_cast<std::size_t>(S); ++i)
            b.i16(i < silent * S ? 0 : speech[4000 + i]);
        return set.file("stream/" + name + ".in", b.data);
    };
    const std::string speech_in = blocks("speech", 120, 0), onset_in = blocks("onset", 120, 20);
    const std::string gate = "FeatureExtraction_extract_feature",
                      dd = "FeatureExtraction_extract_feature_with_delta_delta";
    const std::string mfcc = "FeatureExtraction_extract_feature_mfcc_only";
    // (function, length, dimension, delta-delta, threshold, reinit before, values, input)
    set.add("stream", gate, "stream", 120, {S, 480, 39, 1, 0, -1, 39}, speech_in, window);
    set.add("stream", gate, "stream", 120, {S, 480, 39, 1, 2000, -1, 39}, onset_in, window);
    set.add("stream", gate, "stream", 120, {S, 480, 39, 1, 400000, -1, 39}, speech_in, window);
    {
        // Silence, speech, silence, speech: a restart in the second silence
        // must close the gate until the second onset.
        Bytes b;
        for (std::size_t i = 0; i < 120 * static_cast<std::size_t>(S); ++i) {
            const std::size_t block = i / static_cast<std::size_t>(S);
            b.i16((block < 20 || (block >= 60 && block < 80)) ? 0 : speech[4000 + i]);
        }
        const std::string twice = set.file("stream/onset_twice.in", b.data);
        set.add("stream", gate, "stream", 120, {S, 480, 39, 1, 2000, 65, 39}, twice, window);
        set.add("stream", gate, "stream", 120, {S, 320, 13, 0, 2000, 65, 13}, twice, window);
    }
    set.add("stream", gate, "stream", 40, {S, 320, 13, 0, 0, -1, 13}, speech_in, window);
    set.add("stream", gate, "stream", 4, {S, 400, 39, 1, 0, -1, 0}, speech_in, window);
    set.add("stream", dd, "stream", 120, {S, 480, 39, 1, 0, 50, 39}, speech_in, window);
    set.add("stream", dd, "stream", 2, {S, 480, 13, 1, 0, -1, 0}, speech_in, window);
    set.add("stream", mfcc, "stream", 40, {S, 480, 13, 0, 0, 20, 13}, speech_in, window);
    set.add("stream", mfcc, "stream", 12, {S, 320, 16, 0, 0, -1, 13}, onset_in, window);
    // Configurations at the limits: a frame of the whole FFT input, and
    // one longer; the shortest delta-delta frame and a 13-value slot.
    // (A 512-sample frame needs a window as long: the library's 480 words,
    // then 32 of 1.0 in Q13.)
    Bytes long_window;
    long_window.append(set.table_bytes("aHammingTableL16Q13", 480, 2));
    for (int i = 0; i < 33; ++i) long_window.i16(8192);
    const std::string window513 = set.file("stream/window513.bin", long_window.data);
    set.add("stream", mfcc, "stream", 8, {S, 512, 13, 0, 0, -1, 13}, speech_in, window513);
    set.add("stream", mfcc, "stream", 2, {S, 513, 13, 0, 0, -1, 0}, speech_in, window513);
    set.add("stream", mfcc, "stream", 2, {S, 480, 12, 0, 0, -1, 0}, speech_in, window);
    set.add("stream", dd, "stream", 8, {S, 512, 39, 1, 0, -1, 39}, speech_in, window513);
    set.add("stream", dd, "stream", 2, {S, 479, 39, 1, 0, -1, 0}, speech_in, window);
    set.add("stream", dd, "stream", 2, {S, 480, 38, 1, 0, -1, 0}, speech_in, window);
    // Coverage rule of the frame lengths: the cepstra-only stream at every
    // length modulo 32 (449 to 480, so the tails of the frame's loops of 2,
    // 4, 8, 16 and 32 samples all run) and at short lengths, each with its
    // shift (a 1-sample frame of 1-sample blocks); the delta-delta stream at
    // odd lengths up to the FFT input. An odd frame's last sample counts in
    // its mean.
    for (std::int32_t n = 449; n <= 480; ++n) set.add("stream", mfcc, "stream", 3, {S, n, 13, 0, 0, -1, 13}, speech_in, window);
    for (std::int32_t n : {1, 2, 3, 5, 7, 8, 9, 15, 17, 31, 33, 63})
        set.add("stream", mfcc, "stream", 4, {n, n, 13, 0, 0, -1, 13}, speech_in, window);
    for (std::int32_t n : {481, 483, 489, 497, 505, 511})
        set.add("stream", dd, "stream", 6, {S, n, 39, 1, 0, -1, 39}, speech_in, window513);
    // Coverage rule of the streams: every frame stage sees the energies of
    // every level, so a stage wrong in one octave of its input shows in the
    // stream as in the stage's own vectors. The speech at peak levels from
    // digital silence, -90 to -20 dBFS in steps of 10 or 20 dB to full
    // scale, and driven 8x
    // into clipping.
    std::int64_t peak = 1;
    for (std::size_t i = 0; i < 40 * static_cast<std::size_t>(S); ++i)
        peak = std::max<std::int64_t>(peak, std::abs(std::int64_t{speech[4000 + i]}));
    const struct {
        const char *name;
        std::int64_t num, den;
    } levels[] = {{"silence", 0, 1},  {"minus90", 1, peak}, {"minus80", 3, peak}, {"minus70", 10, peak},
                  {"minus60", 33, peak},   {"minus40", 328, peak},
                  {"minus20", 3277, peak}, {"full", 32767, peak}, {"clipped", 8, 1}};
    for (const auto &l : levels) {
        Bytes b;
        for (std::size_t i = 0; i < 40 * static_cast<std::size_t>(S); ++i) {
            const std::int64_t v = std::int64_t{speech[4000 + i]} * l.num;
            b.i16(std::clamp<std::int64_t>((2 * v + (v < 0 ? -l.den : l.den)) / (2 * l.den), -32768, 32767));
        }
        const std::string in = set.file("stream/level_" + std::string(l.name) + ".in", b.data);
        set.add("stream", dd, "stream", 40, {S, 480, 39, 1, 0, -1, 39}, in, window);
        set.add("stream", mfcc, "stream", 40, {S, 480, 13, 0, 0, -1, 13}, in, window);
        set.add("stream", gate, "stream", 40, {S, 320, 13, 0, 0, -1, 13}, in, window);
    }
    // White noise from just below to just above the level at which the
    // spectrum's bins start to count (their parts are cut by 8 bits): band
    // energies scattered over the low octaves, one bin's share at a time.
    Rng nrng(seed_of("stream_noise"));
    for (std::int64_t a : {3, 5, 8, 12, 20}) {
        Bytes b;
        for (std::size_t i = 0; i < 40 * static_cast<std::size_t>(S); ++i) b.i16(nrng.range(-a, a));
        const std::string in = set.file("stream/noise_" + std::to_string(a) + ".in", b.data);
        set.add("stream", dd, "stream", 40, {S, 480, 39, 1, 0, -1, 39}, in, window);
        set.add("stream", mfcc, "stream", 40, {S, 480, 13, 0, 0, -1, 13}, in, window);
    }
    // Tones of a third of a step (samples -1, 0, 1: +-1 where the sine of
    // phase 2 pi k i / 512 passes +-5/6) at bins 20, 65 and 155 in turn: a
    // low band then holds the share of a single bin, the lowest energies a
    // stream reaches (the octave [2^8, 2^9) of the log).
    {
        Bytes b;
        for (std::size_t i = 0; i < 42 * static_cast<std::size_t>(S); ++i) {
            const std::size_t block = i / static_cast<std::size_t>(S);
            const std::size_t k = block < 14 ? 20 : block < 28 ? 65 : 155, p = (k * i) % 512;
            b.i16(p >= 81 && p <= 175 ? 1 : p >= 337 && p <= 431 ? -1 : 0);
        }
        const std::string in = set.file("stream/faint_tones.in", b.data);
        set.add("stream", dd, "stream", 42, {S, 480, 39, 1, 0, -1, 39}, in, window);
        set.add("stream", mfcc, "stream", 42, {S, 480, 13, 0, 0, -1, 13}, in, window);
        set.add("stream", gate, "stream", 42, {S, 480, 39, 1, 0, -1, 39}, in, window);
    }
    for (const Params &cfg : std::vector<Params>{
             {S, 480, 39, 1, 0}, {S, 320, 13, 0, 0}, {S, 512, 32764, 1, 0}, {S, 480, 39, 1, 1}})
        set.add("stream", "FeatureExtraction_getBufferSize", "bufsize", 1, cfg, "-");
}

// ---------------------------------------------------------------- models

struct Image {
    std::vector<std::uint8_t> bytes;
};

std::string image_file(VectorSet &set, const std::string &name,
                       const std::vector<std::vector<std::uint8_t>> &images) {
    // The images differ in length, so each is preceded by its size as a 32-bit word. A truncation
    // to nothing appears as a bare zero length.
    Bytes b;
    for (const auto &im : images) {
        b.i32(static_cast<std::int64_t>(im.size()));
        b.append(im);
    }
    return set.file("model/" + name + ".in", b.data);
}

// Mutations: truncations, single bytes set to 0x00, 0xFF or a random value
// at random offsets (biased towards the headers), and two-byte fields
// grown by one. Only the _checked decoders see these.
std::vector<std::vector<std::uint8_t>> mutate(const std::vector<std::uint8_t> &valid,
                                              const std::string &seed) {
    // A separate seed string per image gives each its own mutations. valid must not be empty,
    // since offsets are taken modulo its size.
    Rng rng(seed_of(seed));
    std::vector<std::vector<std::uint8_t>> out;
    // The fixed lengths sit at and just below 12 and 32, plus 40, half the image and all but the
    // last byte. Lengths beyond the image are cut to its size.
    for (std::size_t len : {std::size_t{0}, std::size_t{11}, std::size_t{12}, std::size_t{31},
                            std::size_t{32}, std::size_t{40}, valid.size() / 2, valid.size() - 1})
        out.emplace_back(valid.begin(),
                         valid.begin() + static_cast<std::ptrdiff_t>(std::min(len, valid.size())));
    for (int i = 0; i < 64; ++i) {
        std::vector<std::uint8_t> m = valid;
        // Odd rounds aim at the first 256 bytes and even rounds at the whole image. The modulo
        // brings an offset back inside when the image is shorter than 256 bytes.
        const std::size_t at =
            static_cast<std::size_t>(i % 2 ? rng.range(0, 255)
                                           : rng.range(0, static_cast<std::int64_t>(m.size()) - 1)) %
            m.size();
        const std::uint64_t how = rng.next() % 4;
        if (how == 0)
            m[at] = 0;
        else if (how == 1)
            m[at] = 0xFF;
        else if (how == 2)
            m[at] = static_cast<std::uint8_t>(rng.next());
        else
            m[at] = static_cast<std::uint8_t>(m[at] + 1);
        out.push_back(std::move(m));
    }
    return out;
}

void models(VectorSet &set) {
    using namespace tamo::images;
    // Keyword models: the example and one with gaps between the sections.
    std::vector<std::vector<std::uint8_t>> kw;
    KeywordModelDesc desc = example_keyword_model();
    const KeywordImage example = build_keyword_image(desc);
    kw.push_back(example.bytes.data);
    desc.section_gap = 4;
    desc.user_count = 3;
    kw.push_back(build_keyword_image(desc).bytes.data);
    {
        // Three keywords, so the name check walks the table of name lengths
        // (each variant repeats the first name, then the marker).
        KeywordModelDesc three = example_keyword_model();
        KeywordDesc world = three.keywords[1];
        world.name = std::string("hello#ESB#") + '\x03' + '\x04';
        three.keywords.push_back(world);
        kw.push_back(build_keyword_image(three).bytes.data);
    }
    std::vector<std::vector<std::uint8_t>> kw_plain = kw;  // plus header faults the plain decoder meets first
    for (std::uint32_t version : {4u, 6u}) {
        auto m = kw[0];
        m[8] = static_cast<std::uint8_t>(version);
        kw_plain.push_back(m);
    }
    {
        auto m = kw[0];
        m[0] ^= 1;  // magic
        kw_plain.push_back(m);
        m = kw[0];
        m[6] = 0x10;  // model_size above the limit
        kw_plain.push_back(m);
    }
    const auto with = [](std::vector<std::uint8_t> m, std::size_t off, std::uint64_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) m[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return m;
    };
    // Coverage rule of the decoders: every field a decoder checks, on both
    // sides of its limit. The model size (read, never used) goes to the
    // plain decoders as well.
    for (std::uint32_t size : {TAMO_MODEL_MAX_SIZE - 1u, TAMO_MODEL_MAX_SIZE, TAMO_MODEL_MAX_SIZE + 1u})
        kw_plain.push_back(with(kw[0], 4, size, 4));
    std::vector<std::vector<std::uint8_t>> kw_bad = kw_plain;
    {
        const std::size_t h = example.at.body, c = example.at.configuration;
        const struct {
            std::size_t off;
            unsigned bytes;
            std::vector<std::uint64_t> values;
        } limits[] = {
            {h, 4, {0x1FFFF, 0x20000, 0x10001, 0x10002, 0x10000}},  // header word
            {c + 4, 2, {99, 101}},                                   // keyword table length
            {c + 6, 2, {99, 101}},                                   // fixed value
            {c + 8, 4, {0, 0xFFFFFFFF}},  {c + 12, 4, {0, 0xFFFFFFFF}},
            {c + 16, 4, {0, 0xFFFFFFFF}}, {c + 20, 4, {0, 0xFFFFFFFF}},
            {c + 24, 2, {0, 0xFFFF, 0x7FFF}},                        // param_4
            {c + 26, 2, {0, 3, 4}},                                  // range_low
            {c + 28, 2, {0, 3, 4}},                                  // range_high
            {c + 38, 1, {0, 1, 0xFF}},                               // name check
        };
        for (const auto &l : limits)
            for (std::uint64_t v : l.values) kw_bad.push_back(with(kw[0], l.off, v, l.bytes));
        // Two consecutive sections at one offset (an empty section).
        for (std::size_t k = 1; k < 5; ++k) {
            const std::size_t at = h + 4 + 4 * k;
            const std::uint32_t before = static_cast<std::uint32_t>(kw[0][at - 4] | kw[0][at - 3] << 8 |
                                                                    kw[0][at - 2] << 16 | kw[0][at - 1] << 24);
            kw_bad.push_back(with(kw[0], at, before, 4));
        }
        // Decoded fields at their limits: a pool_a value of 16383 and
        // 16384, a keyword entry's word equal to its byte, the names'
        // bytes followed by a byte of padding.
        KeywordModelDesc edge = example_keyword_model();
        edge.keywords[0].pool_a[0].value = 16384;
        kw_bad.push_back(build_keyword_image(edge).bytes.data);
        edge.keywords[0].pool_a[0].value = 16383;
        edge.keywords[1].entry_word = edge.keywords[1].entry_byte3;
        kw_bad.push_back(build_keyword_image(edge).bytes.data);
        edge = example_keyword_model();
        edge.names_padding = 1;
        kw_bad.push_back(build_keyword_image(edge).bytes.data);
    }
    for (const auto &m : mutate(kw[0], "kw0")) kw_bad.push_back(m);
    for (const auto &m : mutate(kw[1], "kw1")) kw_bad.push_back(m);
    const std::string kw_plain_in = image_file(set, "keyword_valid", kw_plain);
    const std::string kw_bad_in = image_file(set, "keyword_mutated", kw_bad);
    set.add("model", "tamo_model_decoder", "model_kw", static_cast<std::uint32_t>(kw_plain.size()), {0},
            kw_plain_in);
    set.add("model", "tamo_model_global_header_decoder", "model_kw",
            static_cast<std::uint32_t>(kw_plain.size()), {0}, kw_plain_in);
    set.add("model", "tamo_model_decoder_checked", "model_kw", static_cast<std::uint32_t>(kw_bad.size()), {1},
            kw_bad_in);

    std::vector<std::vector<std::uint8_t>> acd, meta;
    AcdModelDesc adesc = example_acd_model();
    for (int variant = 0; variant < 3; ++variant) {
        if (variant == 1) {
            adesc.row_length_a = 1;
            adesc.area_size = 8;
            adesc.meta = "";
        }
        if (variant == 2) adesc.meta = std::string(300, 'm') + "eta";  // a length above one byte
        const AcdImage image = build_acd_image(adesc);
        acd.push_back(image.bytes.data);
        meta.emplace_back(image.bytes.data.begin() + static_cast<std::ptrdiff_t>(image.at.metainfo),
                          image.bytes.data.end());
    }
    {
        auto m = meta[0];
        m[0] ^= 0x80;  // tag
        meta.push_back(m);
    }
    {
        // An auxiliary word the decoder stores unchecked, of two different bytes.
        const AcdImage image = build_acd_image(example_acd_model());
        auto m = acd[0];
        m[image.at.sound_model + 6] = 0x34;
        m[image.at.sound_model + 7] = 0x12;
        acd.push_back(m);
    }
    std::vector<std::vector<std::uint8_t>> acd_plain = acd;
    {
        auto m = acd[0];
        m[8] = 3;  // version
        acd_plain.push_back(m);
    }
    std::vector<std::vector<std::uint8_t>> acd_bad = acd_plain;
    {
        const AcdImage image = build_acd_image(example_acd_model());
        const std::size_t c = image.at.configuration;
        for (const auto &[off, v] : std::vector<std::pair<std::size_t, std::uint16_t>>{
                 {c + 8, 0}, {c + 8, 1}, {c + 10, 0}, {c + 10, 1}, {c + 12, 0}, {c + 12, 1}})
            acd_bad.push_back(with(acd[0], off, v, 2));
    }
    for (const auto &m : mutate(acd[0], "acd0")) acd_bad.push_back(m);
    for (const auto &m : mutate(acd[1], "acd1")) acd_bad.push_back(m);
    set.add("model", "acd_model_decoder", "model_acd", static_cast<std::uint32_t>(acd_plain.size()), {0},
            image_file(set, "acd_valid", acd_plain));
    set.add("model", "acd_model_metainfo_decoder", "model_acd", static_cast<std::uint32_t>(meta.size()), {0},
            image_file(set, "acd_metainfo", meta));
    set.add("model", "acd_model_decoder_checked", "model_acd", static_cast<std::uint32_t>(acd_bad.size()),
            {1}, image_file(set, "acd_mutated", acd_bad));
}

}  // namespace

// The recording is read first, so an unsuitable file throws before any vector has been added. The
// order of the calls sets the order in which vectors enter the set, but not the random inputs,
// since no generator is shared between these functions. Only frontend and stream depend on the
// recording.
void generate_all(VectorSet &set, const std::string &speech_path) {
    const std::vector<std::int16_t> speech = read_speech(speech_path);
    fixedpoint(set);
    tables(set);
    transforms(set);
    converters(set);
    filters(set);
    frontend(set, speech);
    stream(set, speech);
    models(set);
}

}  // namespace tamo::vectors
