// SPDX-License-Identifier: Apache-2.0
// tamo-vectors coverage DIR: what the inputs of a vector set reach, per
// function, measured on the files (not taken from the generator's word):
//   octaves   scalar functions, per argument: the octaves [2^k, 2^(k+1))
//             met by positive and by negative values, out of the width's;
//             front-end stages: the octaves of every input value;
//             the front-end transform: the octaves of each block's largest
//   ties      rounded transforms, per size: the twiddled stages meeting an
//             exact tie, out of the size's stages
//   excursion the front-end transform: blocks with exactly one input at or
//             above the bound of 2^20, by its quarter of the block, its
//             position modulo 16 and its sign
//   lengths   converters: the sample counts called; streams: the frame
//             lengths of the configurations that give values
// and checks each generator's coverage rule, exiting 1 where one fails.
#include "coverage.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ties.hpp"
#include "vector_set.hpp"

namespace tamo::vectors {

namespace {

std::int64_t get_sle(const std::uint8_t *p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
    if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~std::uint64_t{0} << (8 * n);
    return static_cast<std::int64_t>(v);
}

int octave(std::int64_t v) {  // of |v| > 0
    const std::uint64_t u = v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return 63 - __builtin_clzll(u);
}

struct Octaves {
    std::set<int> pos, neg;
    void add(std::int64_t v) {
        if (v > 0) pos.insert(octave(v));
        if (v < 0 && v != INT64_MIN) neg.insert(octave(v));
    }
};

std::vector<std::uint8_t> read(const std::string &dir, const tv_entry &e, int which) {
    const char *names[] = {e.input, e.aux1, e.aux2, e.expected};
    tv_buffer b;
    char err[1024];
    if (tv_read_file(dir.c_str(), names[which], e.bytes[which], &b, err, sizeof err) != TV_OK) throw Failure(err);
    std::vector<std::uint8_t> out(b.data, b.data + b.size);
    tv_free(&b);
    return out;
}

struct Stage {
    unsigned in_width;
    std::size_t values;  // per case
    int octaves;         // the rule: octaves 0 .. octaves-1 of positive values
};

// The front-end stages whose input octaves the rule covers.
const std::map<std::string, Stage> &stages() {
    static const std::map<std::string, Stage> list = {
        {"ostilLib_get_filter_bank", {4, 256, 31}}, {"ostilLib_log_filter_bank", {4, 22, 31}},
        {"ostilLib_DCT", {4, 22, 21}},              {"ostilLib_get_c0", {4, 22, 21}},
        {"ostilLib_weight_cepstrum", {2, 12, 15}},  {"ostilLib_get_power_spectrum", {4, 512, 31}},
    };
    return list;
}

// The front-end transform's rule: blocks of 512 samples whose largest
// magnitude lies in each octave from the one under the fast kernels' bound
// of 2^20 to 2^24.
constexpr int kBoundOctaveLo = 19, kBoundOctaveHi = 24;

// The input check's rule: a block's one large input in every quarter (the
// gather's four inputs), at every position modulo 16, of both signs.
constexpr int kLanes = 16;

bool at_bound(std::int64_t v) { return (v ^ (v >> 63)) >= (1 << 20); }

// The streams whose frame may have any length up to the FFT input, and the
// residues modulo 32 of the lengths their rule asks for: every one for the
// cepstra-only stream, both parities for the delta-delta one.
const std::map<std::string, int> &stream_residues() {
    static const std::map<std::string, int> list = {{"FeatureExtraction_extract_feature_mfcc_only", 32},
                                                    {"FeatureExtraction_extract_feature_with_delta_delta", 2}};
    return list;
}

bool front_end_transform(const std::string &fn, const tv_entry &e) {
    return fn == "ostilLib_realft" || (fn == "ostilLib_rfft_32x16" && e.p[0] == 512);
}

}  // namespace

int coverage(const std::string &dir, std::FILE *out) {
    static tv_manifest m;
    char err[1024];
    if (tv_manifest_open(dir.c_str(), &m, err, sizeof err) != TV_OK) throw Failure(err);
    std::map<std::string, std::vector<Octaves>> scalar;  // function -> per argument
    std::map<std::string, int> scalar_bits0;
    std::map<std::string, Octaves> stage_in;
    std::map<std::string, std::set<int>> block_top;  // front-end transform -> octaves of block maxima
    std::map<std::string, std::set<int>> lone;       // -> (quarter, position mod 16, sign) of a lone large input
    std::map<std::string, std::set<std::int32_t>> frames;  // stream -> frame lengths giving values
    std::map<std::string, std::map<std::int32_t, std::vector<long>>> ties;  // function -> n -> per stage
    std::map<std::string, std::set<std::int32_t>> lengths;
    std::vector<std::int32_t> twiddles;
    tv_entry e;
    int st;
    while ((st = tv_manifest_next(&m, &e, err, sizeof err)) == TV_OK) {
        const std::string fn = e.function, shape = e.shape;
        if (shape.rfind("scalar:", 0) == 0) {
            std::vector<unsigned> widths;
            std::vector<bool> pointer;
            for (const char *t = std::strchr(e.shape, '<'); t != nullptr; t = std::strchr(t + 1, ',')) {
                const char *p = t[1] == '*' ? t + 2 : t + 1;
                pointer.push_back(t[1] == '*');
                widths.push_back(std::strncmp(p, "i16", 3) == 0 ? 2 : std::strncmp(p, "i64", 3) == 0 ? 8 : 4);
            }
            unsigned rec = 0;
            for (unsigned w : widths) rec += w;
            const std::vector<std::uint8_t> in = read(dir, e, 0);
            auto &args = scalar[fn];
            args.resize(widths.size());
            // Packed complex arguments count by their halves.
            const bool packed = (fn.rfind("c32_", 0) == 0 || fn.rfind("c64_", 0) == 0 ||
                                 fn.rfind("s64_complex", 0) == 0) && widths[0] >= 4;
            scalar_bits0[fn] = static_cast<int>(packed ? 4 * widths[0] : 8 * widths[0]);
            for (std::size_t c = 0; c + rec <= in.size(); c += rec) {
                unsigned off = 0;
                for (std::size_t i = 0; i < widths.size(); ++i) {
                    const std::uint8_t *p = in.data() + c + off;
                    if (packed && widths[i] >= 4) {
                        args[i].add(get_sle(p, widths[i] / 2));
                        args[i].add(get_sle(p + widths[i] / 2, widths[i] / 2));
                    } else {
                        args[i].add(get_sle(p, widths[i]));
                    }
                    off += widths[i];
                }
            }
        } else if (stages().count(fn) != 0) {
            const Stage &s = stages().at(fn);
            const std::vector<std::uint8_t> in = read(dir, e, 0);
            for (std::size_t i = 0; i + s.in_width <= in.size(); i += s.in_width)
                stage_in[fn].add(get_sle(in.data() + i, s.in_width));
        } else if (front_end_transform(fn, e)) {
            const std::vector<std::uint8_t> in = read(dir, e, 0);
            for (std::size_t c = 0; c + 512 * 4 <= in.size(); c += 512 * 4) {
                std::int64_t top = 0;
                int large = 0, where = 0;
                for (std::size_t i = 0; i < 512; ++i) {
                    const std::int64_t v = get_sle(in.data() + c + 4 * i, 4);
                    top = std::max(top, std::abs(v));
                    if (at_bound(v)) {
                        ++large;
                        where = static_cast<int>((i / 128) * 2 * kLanes + (i % kLanes) * 2) + (v < 0);
                    }
                }
                if (top > 0) block_top[fn].insert(octave(top));
                if (large == 1) lone[fn].insert(where);
            }
        } else if ((shape == "fft" && tied_transform(fn, e.p[0]).stages > 0) ||
                   (shape == "rwrap" && tied_transform(fn, e.p[0] / 2).stages > 0)) {
            const std::int32_t n = shape == "fft" ? e.p[0] : e.p[0] / 2;
            const TiedTransform t = tied_transform(fn, n);
            if (twiddles.empty()) {
                const std::vector<std::uint8_t> tw = read(dir, e, 1);
                for (std::size_t i = 0; i + 4 <= tw.size(); i += 4)
                    twiddles.push_back(static_cast<std::int32_t>(get_sle(tw.data() + i, 4)));
            }
            const std::vector<std::uint8_t> in = read(dir, e, 0);
            auto &per = ties[fn][n];
            per.resize(static_cast<std::size_t>(t.stages), 0);
            const std::size_t bytes = static_cast<std::size_t>(n) * t.element_bytes;
            for (std::size_t c = 0; c + bytes <= in.size(); c += bytes) {
                const std::vector<long> got = stage_ties(fn, n, in.data() + c, twiddles);
                for (std::size_t s = 0; s < got.size(); ++s) per[s] += got[s];
            }
        } else if (shape == "stream" && stream_residues().count(fn) != 0) {
            if (e.p[6] > 0) frames[fn].insert(e.p[1]);
        } else if (shape == "convert" || shape == "with_intlv") {
            lengths[fn].insert(e.p[0]);
        }
    }
    tv_manifest_close(&m);
    if (st == TV_ERROR) throw Failure(err);

    std::vector<std::string> failed;
    std::fprintf(out, "%-36s %-6s %s\n", "function", "kind", "covered");
    for (const auto &[fn, args] : scalar) {
        std::string line;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const int width = i == 0 ? scalar_bits0[fn] - 1 : 0;
            line += (i ? ", " : "") + std::string("arg") + std::to_string(i) + " +" +
                    std::to_string(args[i].pos.size()) + " -" + std::to_string(args[i].neg.size());
            // The rule: the first argument meets every positive octave of its width.
            if (i == 0 && static_cast<int>(args[i].pos.size()) < width)
                failed.push_back(fn + ": first argument meets " + std::to_string(args[i].pos.size()) + " of " +
                                 std::to_string(width) + " octaves");
        }
        std::fprintf(out, "%-36s %-6s %s (octaves)\n", fn.c_str(), "scalar", line.c_str());
    }
    for (const auto &[fn, oct] : stage_in) {
        const int want = stages().at(fn).octaves;
        int have = 0;
        for (int k = 0; k < want; ++k) have += oct.pos.count(k) != 0;
        std::fprintf(out, "%-36s %-6s input octaves %d of %d (positive), %zu negative\n", fn.c_str(), "stage",
                     have, want, oct.neg.size());
        if (have < want) failed.push_back(fn + ": input meets " + std::to_string(have) + " of " +
                                          std::to_string(want) + " octaves");
    }
    for (const char *name : {"ostilLib_realft", "ostilLib_rfft_32x16"}) {
        const std::string fn = name;
        const std::set<int> &tops = block_top[fn];
        int have = 0;
        for (int k = kBoundOctaveLo; k <= kBoundOctaveHi; ++k) have += tops.count(k) != 0;
        const int want = kBoundOctaveHi - kBoundOctaveLo + 1;
        std::fprintf(out, "%-36s %-6s block maxima in octaves %d..%d: %d of %d, %zu octaves in all\n", fn.c_str(),
                     "fft", kBoundOctaveLo, kBoundOctaveHi, have, want, tops.size());
        if (have < want) failed.push_back(fn + ": block maxima meet " + std::to_string(have) + " of " +
                                          std::to_string(want) + " octaves from 2^" +
                                          std::to_string(kBoundOctaveLo));
    }
    for (const char *name : {"ostilLib_realft", "ostilLib_rfft_32x16"}) {
        const std::string fn = name;
        const int have = static_cast<int>(lone[fn].size()), want = 4 * kLanes * 2;
        std::fprintf(out, "%-36s %-6s one input past 2^20 (quarter, position mod %d, sign): %d of %d\n",
                     fn.c_str(), "fft", kLanes, have, want);
        if (have < want) failed.push_back(fn + ": a lone input past the bound at " + std::to_string(have) + " of " +
                                          std::to_string(want) + " places");
    }
    for (const auto &[fn, mod] : stream_residues()) {
        const std::set<std::int32_t> &ns = frames[fn];
        std::set<int> residues;
        for (std::int32_t n : ns) residues.insert(n % mod);
        const bool short_frame = !ns.empty() && *ns.begin() < 32, full = ns.count(512) != 0;
        std::fprintf(out, "%-36s %-6s frame lengths modulo %d: %zu of %d, shortest %d, longest %d\n", fn.c_str(),
                     "stream", mod, residues.size(), mod, ns.empty() ? 0 : *ns.begin(),
                     ns.empty() ? 0 : *ns.rbegin());
        if (static_cast<int>(residues.size()) < mod || !full || (mod == 32 && !short_frame))
            failed.push_back(fn + ": frame lengths meet " + std::to_string(residues.size()) + " of " +
                             std::to_string(mod) + " residues (and the full frame" +
                             (mod == 32 ? ", one under 32)" : ")"));
    }
    for (const auto &[fn, sizes] : ties) {
        std::string line;
        int stages_total = 0, stages_tied = 0;
        long total = 0;
        for (const auto &[n, per] : sizes) {
            int tied = 0;
            for (long t : per) {
                tied += t > 0;
                total += t;
            }
            stages_total += static_cast<int>(per.size());
            stages_tied += tied;
            line += " " + std::to_string(n) + ":" + std::to_string(tied) + "/" + std::to_string(per.size());
            if (tied < static_cast<int>(per.size()))
                failed.push_back(fn + " at " + std::to_string(n) + " points: ties in " + std::to_string(tied) +
                                 " of " + std::to_string(per.size()) + " stages");
        }
        std::fprintf(out, "%-36s %-6s ties in %d of %d stages, %ld ties;%s\n", fn.c_str(), "fft", stages_tied,
                     stages_total, total, line.c_str());
    }
    for (const auto &[fn, ns] : lengths) {
        int run = 0;
        for (std::int32_t n = 1; n <= 65; ++n) run += ns.count(n) != 0;
        const bool long_run = !ns.empty() && *ns.rbegin() >= 200;
        std::fprintf(out, "%-36s %-6s lengths 1..65: %d of 65, longest %d\n", fn.c_str(), "format", run,
                     ns.empty() ? 0 : *ns.rbegin());
        if (run < 65 || !long_run) failed.push_back(fn + ": lengths 1..65 and a long run not all called");
    }
    for (const std::string &f : failed) std::fprintf(out, "not covered: %s\n", f.c_str());
    std::fprintf(out, "coverage rules: %s\n", failed.empty() ? "all met" : "NOT met");
    return failed.empty() ? 0 : 1;
}

}  // namespace tamo::vectors
