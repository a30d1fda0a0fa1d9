// SPDX-License-Identifier: Apache-2.0
// The feature stream: onset gate, frame buffer, the ring's slot sequence and
// the difference arithmetic, and the configurations it refuses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "features/features.hpp"
#include "features/harness.hpp"
#include "support/guarded.hpp"
#include "support/wide.hpp"
#include "tamo/features.h"
#include "tamo/fixedpoint.h"

namespace {

using tamo::test::GuardedStream;
using tamo::test::i128;
using tamo::test::stream_config;

// Selects the public function a table case goes through, so that one list of cases can cover all
// three.
enum Entry { kExtract, kMfccOnly, kDeltaDelta };

uint32_t call_entry(Entry entry, FeatureExtractionContext *context, const int16_t *samples,
                    int16_t **vector) {
    switch (entry) {
        case kExtract:
            return FeatureExtraction_extract_feature(context, samples, vector);
        case kMfccOnly:
            return FeatureExtraction_extract_feature_mfcc_only(context, samples, vector);
        default:
            return FeatureExtraction_extract_feature_with_delta_delta(context, samples, vector);
    }
}

// ---------------------------------------------------------------- differences

// Cepstra handed to the delta-delta stream in place of the frame stages:
// frame n (the counter at entry) gets g_cepstra[n].
std::vector<std::vector<int16_t>> g_cepstra;

// Takes the place of the frame computation inside delta_delta_stream, which calls it once the
// counter has reached 0. It fills only the 13 cepstra at the start of the current slot and leaves
// the differences to the stream. A counter outside the script makes at() throw instead of reading
// stray memory.
void scripted_frame(tamo::Path, FeatureExtractionContext &context) {
    int16_t *slot = context.featureRing + context.ringIndex * context.featureStride;
    const auto &values = g_cepstra.at(static_cast<std::size_t>(context.frameCounter));
    std::memcpy(slot, values.data(), 13 * sizeof(int16_t));
}

// trunc(wrap16(v[t+1] - v[t-1] + 2 (v[t+2] - v[t-2])) / 10), the two frames
// before the first taken equal to it.
std::vector<std::vector<int16_t>> differences(const std::vector<std::vector<int16_t>> &v) {
    // Clamps only at the front. The result is two frames shorter than the input, so t + 2 always
    // exists; v must hold at least two frames.
    const auto at = [&](long t, int k) { return int32_t{v[static_cast<std::size_t>(std::max(t, 0L))][k]}; };
    std::vector<std::vector<int16_t>> d(v.size() - 2, std::vector<int16_t>(13));
    for (long t = 0; t < static_cast<long>(d.size()); ++t)
        for (int k = 0; k < 13; ++k) {
            // The sum is exact in 32 bits and then wraps to 16 before the division. Differences of
            // 20000 and 10000 give 40000, which wraps to -25536 and yields -2553.
            const auto sum =
                static_cast<int16_t>(at(t + 1, k) - at(t - 1, k) + 2 * (at(t + 2, k) - at(t - 2, k)));
            // Integer division truncates toward zero, so -15 gives -1 and not -2.
            d[t][k] = static_cast<int16_t>(sum / 10);
        }
    return d;
}

// Runs the stream over the scripted cepstra; returns the vectors it yields.
std::vector<std::vector<int16_t>> run_scripted(const std::vector<std::vector<int16_t>> &cepstra) {
    // The frame callback receives only the path and the context, so the script has to reach it
    // through this global, set before the first call.
    g_cepstra = cepstra;
    GuardedStream stream(stream_config(480, 39, 1), 0x3C);  // garbage in the ring must not matter
    const std::vector<int16_t> block(160, 0);
    std::vector<std::vector<int16_t>> out;
    // The first two calls only collect samples and compute no frame, so n scripted frames take n +
    // 2 calls.
    for (std::size_t call = 0; call < cepstra.size() + 2; ++call) {
        int16_t *vector = nullptr;
        const uint32_t result = tamo::features::delta_delta_stream(tamo::Path::scalar, stream.context,
                                                                   block.data(), &vector, scripted_frame);
        // The vector points into the ring, whose slots are reused after seven frames, so its 39
        // values are copied at once: 13 cepstra, 13 deltas and 13 delta-deltas.
        if (result == 0) out.emplace_back(vector, vector + 39);
    }
    EXPECT_TRUE(stream.guards_intact());
    return out;
}

TEST(FeatureStream, DifferencesMatchTheirDefinition) {
    struct Case {
        const char *name;
        std::vector<std::vector<int16_t>> cepstra;
    };
    std::vector<Case> cases;
    std::mt19937 gen(99);
    for (const int range : {100, 4000, 32768}) {
        std::vector<std::vector<int16_t>> c(40, std::vector<int16_t>(13));
        // With range 32768 the values span all of int16_t, and the difference sums exceed 16 bits
        // often enough to test the wrap.
        for (auto &frame : c)
            for (auto &v : frame)
                v = static_cast<int16_t>(std::uniform_int_distribution<int>(-range, range - 1)(gen));
        cases.push_back({range == 32768 ? "full range, sums wrap" : "random", c});
    }
    std::vector<std::vector<int16_t>> ramp(30, std::vector<int16_t>(13, 0)),
        constant(30, std::vector<int16_t>(13));
    for (int t = 0; t < 30; ++t) {
        ramp[t][0] = static_cast<int16_t>(t);
        for (int k = 0; k < 13; ++k) constant[t][k] = static_cast<int16_t>(1000 * k - 5000);
    }
    cases.push_back({"ramp", ramp});
    cases.push_back({"constant", constant});

    for (const Case &c : cases) {
        // A delta-delta looks two deltas ahead, and each delta two cepstra ahead, so frame t is
        // complete only when frame t + 4 has arrived. Forty scripted frames give 36 vectors.
        const std::size_t frames = c.cepstra.size() - 4;  // the ones the stream completes
        const auto d = differences(c.cepstra);
        // Applying the same function to the deltas also repeats the first delta for the two before
        // it. Each pass drops two frames, so dd has exactly as many entries as the stream returns
        // vectors.
        const auto dd = differences(d);
        const auto out = run_scripted(c.cepstra);
        ASSERT_EQ(out.size(), frames) << c.name;
        for (std::size_t t = 0; t < frames; ++t)
            for (int k = 0; k < 13; ++k) {
                ASSERT_EQ(out[t][k], c.cepstra[t][k]) << c.name << " frame " << t;
                ASSERT_EQ(out[t][13 + k], d[t][k]) << c.name << " frame " << t << " delta " << k;
                ASSERT_EQ(out[t][26 + k], dd[t][k]) << c.name << " frame " << t << " delta-delta " << k;
            }
    }
}

TEST(FeatureStream, RampAndTruncationExamples) {
    std::vector<std::vector<int16_t>> v(16, std::vector<int16_t>(13, 0));
    for (int t = 0; t < 16; ++t) v[t][0] = static_cast<int16_t>(t);
    v[1][1] = -15;  // frame 0: v1 - v0 + 2 (v2 - v0) = -15
    v[1][2] = 15;
    const auto out = run_scripted(v);
    ASSERT_GE(out.size(), 6u);
    // Frame 0 sums to 1 + 2 * 2 = 5 and frame 1 to 2 + 2 * 3 = 8, and both truncate to 0. From
    // frame 2 on the sum is 2 + 2 * 4 = 10, which gives 1.
    const int16_t ramp_delta[] = {0, 0, 1, 1, 1, 1};
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(out[t][13], ramp_delta[t]) << "frame " << t;
        // The step in the deltas sums to 3 at most, for example (1 - 0) + 2 * (1 - 0) at frame 2,
        // so the division leaves 0.
        EXPECT_EQ(out[t][26], 0) << "frame " << t;
    }
    EXPECT_EQ(out[0][14], -1);
    EXPECT_EQ(out[0][15], 1);
}

// ---------------------------------------------------------------- slots

TEST(FeatureStream, SlotSequenceOfTheDeltaDeltaStream) {
    GuardedStream stream(stream_config(480, 39, 1));
    FeatureExtractionContext &ctx = stream.context;
    const auto audio = tamo::test::noise(160 * 20, 2000.0, 5);
    for (int call = 1; call <= 20; ++call) {
        // Reset for each call, so that a pointer left by an earlier call cannot pass for a new
        // one.
        int16_t *vector = nullptr;
        const uint32_t result =
            FeatureExtraction_extract_feature(&ctx, audio.data() + 160 * (call - 1), &vector);
        // Zero is the positive answer here. It appears only after the third call, the one that
        // writes the first cepstrum, and goes back to 1 on the fourth.
        EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(&ctx), call == 3 ? 0u : 1u) << "call " << call;
        if (call < 7) {
            EXPECT_EQ(result, 2u) << "call " << call;
            // The third call hands out slot 0 although it still returns 2: its cepstra are there,
            // but its differences are not. The other warm-up calls leave the pointer alone.
            EXPECT_EQ(vector, call == 3 ? ctx.featureRing : nullptr) << "call " << call;
        } else {
            EXPECT_EQ(result, 0u) << "call " << call;
            // Call 7 completes frame 0 in slot 0, and call 14 completes frame 7 in the same slot.
            // Slots are 40 values apart because the dimension 39 is rounded up.
            EXPECT_EQ(vector, ctx.featureRing + ((call - 7) % 7) * 40) << "call " << call;
        }
        EXPECT_EQ(ctx.frameCounter, call - 2);
        // Frame n lands in slot n mod 7; the ninth call fills slot 6.
        EXPECT_EQ(ctx.ringIndex, call <= 2 ? call : (call - 2) % 7) << "call " << call;
    }
    EXPECT_TRUE(stream.guards_intact());
}

TEST(FeatureStream, CounterStopsAtItsLimit) {
    GuardedStream stream(stream_config(480, 39, 1));
    FeatureExtractionContext &ctx = stream.context;
    const std::vector<int16_t> block(160, 0);
    int16_t *vector = nullptr;
    // Four calls take the counter from -2 to 2, past the special handling of the first frames. The
    // callback clears the 13 cepstra (26 bytes) of each slot so that the differences have defined
    // input.
    for (int call = 0; call < 4; ++call)  // the first frames, then jump ahead
        tamo::features::delta_delta_stream(
            tamo::Path::scalar, ctx, block.data(), &vector, [](tamo::Path, FeatureExtractionContext &c) {
                std::memset(c.featureRing + c.ringIndex * c.featureStride, 0, 26);
            });
    // The first call below reaches INT32_MAX and the next two must stay there. Another increment
    // would overflow a signed integer, and a negative counter would look like the start of the
    // stream.
    ctx.frameCounter = INT32_MAX - 1;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(tamo::features::delta_delta_stream(tamo::Path::scalar, ctx, block.data(), &vector,
                                                     [](tamo::Path, FeatureExtractionContext &) {}),
                  0u);
        EXPECT_EQ(ctx.frameCounter, INT32_MAX);
    }
}

// ---------------------------------------------------------------- frame buffer

TEST(FeatureStream, ShiftInSamples) {
    struct Case {
        int16_t length, shift;
    };
    // The cases cover a partial shift with and without overlap, a block that replaces the whole
    // frame, a block longer than the frame, which leaves the buffer unchanged, and an empty block.
    for (const Case c : {Case{480, 160}, {320, 160}, {160, 160}, {100, 160}, {480, 0}}) {
        std::vector<int16_t> frame(512), before(512), block(std::max<int>(c.shift, 1));
        // Old samples are positive and new ones negative, each distinct, so a wrong value shows
        // where it was taken from.
        for (int i = 0; i < 512; ++i) frame[i] = before[i] = static_cast<int16_t>(i + 1);
        for (int i = 0; i < c.shift; ++i) block[i] = static_cast<int16_t>(-1 - i);
        // Only the three fields set below have real values; the remaining pointers stay null.
        FeatureExtractionContext ctx{};
        ctx.frameLength = c.length;
        ctx.frameShift = c.shift;
        ctx.frameBuffer = frame.data();
        tamo::features::shift_in_samples(ctx, block.data());
        // For length 480 and shift 160, position 0 must hold old sample 160 (value 161) and
        // position 320 the first new one (-1). The loop runs to 512 so that writes past the frame
        // length show.
        for (int i = 0; i < 512; ++i) {
            int16_t expected = before[i];
            if (c.length >= c.shift && i < c.length)
                expected = i < c.length - c.shift ? before[i + c.shift] : block[i - (c.length - c.shift)];
            ASSERT_EQ(frame[i], expected) << "L " << c.length << " S " << c.shift << " i " << i;
        }
    }
}

// ---------------------------------------------------------------- frames

TEST(FeatureStream, ZeroAndConstantFramesGiveZeroCepstra) {
    for (const int16_t level : {0, 1, -7, 12345, -32768, 32767}) {
        // The shift equals the frame length, so a single block fills the whole frame and nothing
        // remains of what the buffer held before.
        GuardedStream stream(stream_config(480, 13, 0, 480));
        const std::vector<int16_t> block(480, level);
        int16_t *vector = nullptr;
        ASSERT_EQ(FeatureExtraction_extract_feature_mfcc_only(&stream.context, block.data(), &vector), 0u);
        for (int n = 0; n < 13; ++n) EXPECT_EQ(vector[n], 0) << "level " << level << " n " << n;
        // Checked as well as the cepstra because the log stage turns small energies into 0, which
        // would hide a residue left by mean removal.
        for (int k = 0; k < 256; ++k) ASSERT_EQ(stream.context.powerSpectrum[k], 0) << "level " << level;
    }
}

// The cepstra-only stream against the frame pipeline composed by hand from
// the exported stages: the frame is the last L samples of what the block
// held (init does not clear it) followed by every block handed in.
TEST(FeatureStream, CepstraOnlyStreamRunsThePipelineOnTheLastFrame) {
    struct Case {
        Entry entry;
        int16_t length, shift;
        bool hamming;
    };
    // The three-argument stream function and the cepstra-only one are mixed on purpose: with
    // differences off they must give the same result. Lengths other than 320 and 480 go through
    // the cepstra-only function.
    const Case cases[] = {
        {kExtract, 480, 160, true},   {kExtract, 320, 160, false},  {kMfccOnly, 480, 100, true},
        {kMfccOnly, 256, 256, false}, {kMfccOnly, 512, 160, false},
    };
    std::vector<int16_t> sine(512);  // a window of another shape, 512 coefficients
    for (int i = 0; i < 512; ++i)
        sine[i] = static_cast<int16_t>(std::lround(8191.0 * std::sin(std::numbers::pi * (i + 0.5) / 512.0)));
    const auto audio = tamo::test::speech_like(16000, 31);
    alignas(2048) static int32_t frame[512];
    static c64 spectrum[257];
    for (const Case &c : cases) {
        FeatureExtractionConfig config = stream_config(c.length, 13, 0, c.shift);
        config.window = c.hamming ? aHammingTableL16Q13 : sine.data();
        // The fill byte 0x11 makes every old sample in the frame buffer read 0x1111, and the
        // history below starts with the same value. The first calls can then be checked even
        // though part of their frame predates the signal.
        GuardedStream stream(config, 0x11);
        std::vector<int16_t> history(c.length, 0x1111);
        for (int call = 0; call < 12; ++call) {
            const int16_t *block = audio.data() + 4000 + c.shift * call;
            int16_t *vector = nullptr;
            ASSERT_EQ(call_entry(c.entry, &stream.context, block, &vector), 0u);
            history.insert(history.end(), block, block + c.shift);

            std::fill(std::begin(frame), std::end(frame), 0);
            // Samples enter the pipeline multiplied by 8. The frame is cleared first because the
            // transform takes 512 values and shorter frames must be followed by zeros.
            for (int i = 0; i < c.length; ++i) frame[i] = 8 * history[history.size() - c.length + i];
            // The stages run in the stream's order, and most feed the next directly. The window
            // pointer is the one given to the stream, so both sides use the same coefficients.
            ostilLib_preprocess(frame, c.length, config.window);
            ostilLib_realft(frame, spectrum);
            int32_t power[256], bands[22];
            ostilLib_get_power_spectrum(spectrum, power);
            ostilLib_get_filter_bank(power, bands);
            ostilLib_log_filter_bank(bands);
            int16_t expected[13];
            ostilLib_DCT(bands, expected);
            ostilLib_weight_cepstrum(expected);
            // The energy term is computed from the log bands, not from the cepstra, and goes in
            // after the weighting, which covers only the first twelve values.
            expected[12] = ostilLib_get_c0(bands);
            // This stream keeps no history of vectors, so each call returns slot 0 and overwrites
            // the result before it.
            ASSERT_EQ(vector, stream.context.featureRing);
            for (int n = 0; n < 13; ++n)
                ASSERT_EQ(vector[n], expected[n])
                    << "L " << c.length << " S " << c.shift << " call " << call << " n " << n;
        }
        EXPECT_TRUE(stream.guards_intact());
    }
}

// The delta-delta stream's warm-up copies and the cepstra-only stream's
// shifts build the same frames: frame t's cepstra agree in both.
TEST(FeatureStream, BothStreamsComputeTheSameFrames) {
    const auto audio = tamo::test::speech_like(160 * 40, 21);
    // Different shifts of garbage would show here: the second block is filled with 0x5C, so
    // agreement cannot come from equal leftovers in the buffers.
    GuardedStream deltas(stream_config(480, 39, 1)), cepstra(stream_config(480, 13, 0), 0x5C);
    std::vector<std::vector<int16_t>> from_deltas, from_cepstra;
    for (int call = 0; call < 40; ++call) {
        int16_t *vector = nullptr;
        if (FeatureExtraction_extract_feature(&deltas.context, audio.data() + 160 * call, &vector) == 0)
            from_deltas.emplace_back(vector, vector + 13);
        ASSERT_EQ(FeatureExtraction_extract_feature(&cepstra.context, audio.data() + 160 * call, &vector),
                  0u);
        // A 480-sample frame spans three blocks of 160, so the first two calls still see old
        // buffer contents. The third call's frame holds blocks 0 to 2, the same as frame 0 of the
        // other stream.
        if (call >= 2) from_cepstra.emplace_back(vector, vector + 13);  // frames of signal only
    }
    // Forty calls less the six of the warm-up. The other list has 38 entries, and its last four
    // have no partner.
    ASSERT_EQ(from_deltas.size(), 34u);
    for (std::size_t t = 0; t < from_deltas.size(); ++t)
        EXPECT_EQ(from_deltas[t], from_cepstra[t]) << "frame " << t;
}

// ---------------------------------------------------------------- onset gate

// The exact energy reduced to the 64-bit accumulator (two's complement).
int32_t onset_level(const int16_t *x, int count, const int16_t *w) {
    i128 energy = 0;
    for (int i = 0; i < count; ++i) {
        // The window is read at every third coefficient from the second on, so 160 samples use
        // entries 1 to 478 of a 480-entry window. A window for count samples needs 3 * count - 1
        // entries at least.
        const i128 p = i128{x[i]} * w[3 * i + 1];
        energy += p * p;
    }
    const auto accumulator = static_cast<int64_t>(static_cast<uint64_t>(energy));
    // The wrapped sum is shifted down and saturated before the division by the count, so beyond a
    // certain loudness the level no longer rises.
    const int32_t e = tamo::test::sat32_ref(tamo::test::floor_div_pow2(accumulator, 13));
    return sqrt_compute(divide_int32(e, count), 18, 18);
}

TEST(FeatureStream, GateOpensAtItsThreshold) {
    const auto loud = tamo::test::noise(160, 3000.0, 11);
    std::vector<int16_t> full(160);
    for (int i = 0; i < 160; ++i) full[i] = i % 2 ? 32767 : -32768;
    const std::vector<int16_t> silent(160, 0);
    const int32_t loud_level = onset_level(loud.data(), 160, aHammingTableL16Q13);
    const int32_t full_level = onset_level(full.data(), 160, aHammingTableL16Q13);
    // Makes sure the noise has a level well above zero, so that the cases around its threshold say
    // something.
    ASSERT_GT(loud_level, 1000);
    // The level saturates: nothing reaches a threshold above this.
    EXPECT_GT(full_level, 330000);
    // The saturated energy divided by 160 is about 13421772, and the level of that value lies
    // between these two bounds.
    EXPECT_LT(full_level, 332000);

    struct Case {
        const std::vector<int16_t> *block;
        int32_t threshold;
        bool opens;
    };
    // The gate opens when the level equals or exceeds the threshold, so each level is tried
    // exactly and one above. Silence has level 0 and opens at zero or a negative threshold but not
    // at 1.
    const Case cases[] = {
        {&loud, loud_level, true},
        {&loud, loud_level + 1, false},
        {&silent, 0, true},
        {&silent, -5, true},
        {&silent, 1, false},
        {&full, full_level, true},
        {&full, full_level + 1, false},
        {&full, INT32_MAX, false},
    };
    for (const Case &c : cases) {
        // The gate comes before the choice of stream, so both kinds must open and refuse alike.
        for (const uint8_t delta_delta : {0, 1}) {
            GuardedStream stream(stream_config(480, 39, delta_delta, 160, c.threshold), 0x11);
            const FeatureExtractionContext before = stream.context;
            // A copy of the whole block, so that a refused call can be shown to have changed no
            // byte of it, the sample buffer included.
            const std::vector<uint8_t> block_before(stream.block(), stream.block() + stream.size());
            int16_t *vector = nullptr;
            const uint32_t result =
                FeatureExtraction_extract_feature(&stream.context, c.block->data(), &vector);
            if (c.opens) {
                EXPECT_EQ(stream.context.awaitingOnset, 0) << "threshold " << c.threshold;
                // An open delta-delta stream also returns 2 on its first call, because it is still
                // warming up. The return value alone cannot tell the two states apart;
                // awaitingOnset can.
                EXPECT_EQ(result, delta_delta ? 2u : 0u);
            } else {
                EXPECT_EQ(result, 2u) << "threshold " << c.threshold;
                EXPECT_EQ(vector, nullptr);
                EXPECT_EQ(stream.context.awaitingOnset, 1);
                EXPECT_EQ(stream.context.frameCounter, before.frameCounter);
                EXPECT_EQ(stream.context.ringIndex, before.ringIndex);
                EXPECT_TRUE(std::equal(block_before.begin(), block_before.end(), stream.block()));
            }
        }
    }
}

// Under a flat window the energy of a loud block passes 2^63 and the 64-bit
// sum wraps: 256 samples of -32768 under 1.0 sum to exactly 2^64, level 0.
TEST(FeatureStream, GateEnergyWrapsAt64Bits) {
    // The gate steps through the window three entries per sample, so 256 samples need 3 * 256
    // coefficients.
    const std::vector<int16_t> flat(3 * 256, 8192), steep(3 * 256, 30000);
    const std::vector<int16_t> floor(256, -32768);
    const auto loud = tamo::test::noise(256, 20000.0, 13);
    struct Case {
        const char *name;
        const std::vector<int16_t> *block, *window;
    };
    const Case cases[] = {{"full scale, flat", &floor, &flat},
                          {"noise, flat", &loud, &flat},
                          {"noise, steep", &loud, &steep},
                          {"full scale, steep", &floor, &steep}};
    // Each product is -2^28 and its square 2^56; 256 of them make 2^64, which leaves nothing in 64
    // bits. Full-scale input thus counts as silence under this window.
    EXPECT_EQ(onset_level(floor.data(), 256, flat.data()), 0);
    for (const Case &c : cases) {
        const int32_t level = onset_level(c.block->data(), 256, c.window->data());
        // The expected level is used as the threshold itself and then raised by one, which pins
        // the level computed inside the stream to exactly this value.
        for (const int32_t threshold : {level, level + 1}) {
            if (level == INT32_MAX && threshold != level) continue;
            FeatureExtractionConfig config = stream_config(480, 13, 0, 256, threshold);
            config.window = c.window->data();
            GuardedStream stream(config);
            int16_t *vector = nullptr;
            const uint32_t result =
                FeatureExtraction_extract_feature(&stream.context, c.block->data(), &vector);
            EXPECT_EQ(result, threshold == level ? 0u : 2u) << c.name << ", level " << level;
            EXPECT_EQ(stream.context.awaitingOnset, threshold == level ? 0 : 1) << c.name;
        }
    }
}

TEST(FeatureStream, GateOpensOnceUntilRestart) {
    GuardedStream stream(stream_config(480, 39, 1, 160, 500));
    const std::vector<int16_t> silent(160, 0);
    const auto loud = tamo::test::noise(160, 3000.0, 3);
    int16_t *vector = nullptr;
    // The refused block leaves the counter at its starting value of -2, so the stream begins with
    // the loud block and not with the silence before it.
    EXPECT_EQ(FeatureExtraction_extract_feature(&stream.context, silent.data(), &vector), 2u);
    EXPECT_EQ(stream.context.frameCounter, -2);
    EXPECT_EQ(FeatureExtraction_extract_feature(&stream.context, loud.data(), &vector), 2u);
    EXPECT_EQ(stream.context.frameCounter, -1);
    EXPECT_EQ(FeatureExtraction_extract_feature(&stream.context, silent.data(), &vector), 2u);
    EXPECT_EQ(stream.context.frameCounter, 0);  // silence is accepted once open
    // Restarting closes the gate again and sets the counter back, so the same silent block that
    // was just accepted is refused.
    ASSERT_EQ(FeatureExtraction_reinit(&stream.context), 0u);
    EXPECT_EQ(FeatureExtraction_extract_feature(&stream.context, silent.data(), &vector), 2u);
    EXPECT_EQ(stream.context.frameCounter, -2);
}

// ---------------------------------------------------------------- configurations

TEST(FeatureStream, FrameLengthCheckAfterTheGate) {
    const auto audio = tamo::test::noise(160, 1000.0, 8);
    {
        // The result is 5 although the gate has opened: the level is judged first and the frame
        // length afterwards.
        GuardedStream stream(stream_config(400, 13, 0));
        int16_t *vector = nullptr;
        EXPECT_EQ(FeatureExtraction_extract_feature(&stream.context, audio.data(), &vector), 5u);
        EXPECT_EQ(stream.context.awaitingOnset, 0);
    }
    {
        GuardedStream stream(stream_config(320, 13, 0));
        int16_t *vector = nullptr;
        EXPECT_EQ(FeatureExtraction_extract_feature(&stream.context, audio.data(), &vector), 0u);
        EXPECT_EQ(vector, stream.context.featureRing);
        EXPECT_TRUE(stream.guards_intact());
    }
}

TEST(FeatureStream, CepstraOnlyIgnoresTheGateAndTheCounters) {
    // No level from this noise reaches INT32_MAX, so the gated function would refuse every block.
    // The cepstra-only one must return a vector each time and leave the gate as it was.
    GuardedStream stream(stream_config(480, 13, 0, 160, INT32_MAX));
    const auto audio = tamo::test::noise(160 * 5, 1000.0, 9);
    for (int call = 0; call < 5; ++call) {
        int16_t *vector = nullptr;
        EXPECT_EQ(
            FeatureExtraction_extract_feature_mfcc_only(&stream.context, audio.data() + 160 * call, &vector),
            0u);
        EXPECT_EQ(vector, stream.context.featureRing);
        EXPECT_EQ(stream.context.awaitingOnset, 1);
        EXPECT_EQ(stream.context.frameCounter, -2);
        EXPECT_EQ(stream.context.ringIndex, 0);
        // The value stays 1 here even though cepstra are returned, because it follows the counter
        // and this stream never moves it.
        EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(&stream.context), 1u);
    }
    EXPECT_TRUE(stream.guards_intact());
}

TEST(FeatureStream, NullContext) {
    const std::vector<int16_t> block(160, 0);
    int16_t *vector = nullptr;
    // A null context gives its own code, 4, and the caller's pointer is not written.
    EXPECT_EQ(FeatureExtraction_extract_feature(nullptr, block.data(), &vector), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_mfcc_only(nullptr, block.data(), &vector), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_with_delta_delta(nullptr, block.data(), &vector), 4u);
    EXPECT_EQ(vector, nullptr);
}

// Configurations whose stream would write past the ring, the frame buffer or
// the FFT input are refused before anything is written.
TEST(FeatureStream, RefusesConfigurationsThatDoNotFit) {
    struct Case {
        Entry entry;
        int16_t length, dimension, shift;
        uint8_t delta_delta;
    };
    // Differences need 39 values per slot, a frame of 480 to 512 samples and a shift of exactly
    // 160; cepstra alone need 13 values and at most 512 samples. The cases step just outside these
    // limits, such as 38, 479, 513 and 161, and add zero, negative and very large values.
    const Case cases[] = {
        {kExtract, 480, 13, 160, 1},    {kExtract, 480, 38, 160, 1},    {kExtract, 320, 39, 160, 1},
        {kExtract, 480, 39, 80, 1},     {kExtract, 480, 12, 160, 0},    {kExtract, 480, 0, 160, 0},
        {kDeltaDelta, 479, 39, 160, 0}, {kDeltaDelta, 513, 39, 160, 0}, {kDeltaDelta, 480, 39, 161, 0},
        {kDeltaDelta, 480, -4, 160, 1}, {kMfccOnly, 513, 13, 160, 0},   {kMfccOnly, 480, 12, 160, 0},
        {kMfccOnly, 480, -1, 160, 0},   {kMfccOnly, 480, 13, -1, 0},    {kMfccOnly, 32767, 39, 1, 0},
        {kMfccOnly, -8, 13, 0, 0},
    };
    std::vector<int16_t> window(3 * 1024, 8192);
    const std::vector<int16_t> audio(1024, 1234);
    for (const Case &c : cases) {
        FeatureExtractionConfig config = stream_config(c.length, c.dimension, c.delta_delta, c.shift);
        config.window = window.data();
        GuardedStream stream(config, 0x77);
        const FeatureExtractionContext before = stream.context;
        int16_t *vector = nullptr;
        // A delta-delta stream returns its first full vector on the seventh call, so eight calls
        // would also reveal a refusal that wears off during the warm-up.
        for (int call = 0; call < 8; ++call) {
            const uint32_t result = call_entry(c.entry, &stream.context, audio.data(), &vector);
            EXPECT_EQ(result, 5u) << "L " << c.length << " D " << c.dimension << " S " << c.shift;
        }
        EXPECT_EQ(vector, nullptr);
        EXPECT_EQ(stream.context.frameCounter, before.frameCounter);
        EXPECT_EQ(stream.context.ringIndex, before.ringIndex);
        // The fill byte must survive in every position, which shows that the check comes before
        // the samples are shifted in.
        for (std::size_t i = 0; i < stream.size(); ++i) ASSERT_EQ(stream.block()[i], 0x77) << "byte " << i;
        EXPECT_TRUE(stream.guards_intact());
    }
}

// A dimension of 32765 or more rounds to a ring stride of -32768 (16-bit):
// slots 1 to 6 would lie up to 384 KiB before the block. The delta-delta
// stream refuses it; the cepstra-only stream only writes slot 0 and runs.
// The block is given a lead guard wider than that span, so a stray slot
// write shows as a damaged guard rather than a crash.
TEST(FeatureStream, RingStrideThatWrapsIsRefused) {
    const auto audio = tamo::test::noise(160, 1000.0, 12);
    for (const int16_t dimension : {32765, 32766, 32767}) {
        const FeatureExtractionConfig config = stream_config(480, dimension, 1);
        // The farthest slot would start 6 * 32768 values, or 393216 bytes, before the ring, and
        // the lead guard is 458752 bytes. The 40 * 14 bytes in the size are seven slots of 40
        // values.
        tamo::test::Guarded block(10280 + 40 * 14, 7 * 65536);
        FeatureExtractionContext ctx{};
        // Initialisation accepts such a dimension and stores the wrapped stride, so the refusal
        // has to come from the stream functions.
        ASSERT_EQ(FeatureExtraction_init(&ctx, &config, block.data()), 0u);
        ASSERT_EQ(ctx.featureStride, -32768);
        for (int call = 0; call < 8; ++call) {
            int16_t *vector = nullptr;
            EXPECT_EQ(FeatureExtraction_extract_feature(&ctx, audio.data(), &vector), 5u)
                << "D " << dimension;
            EXPECT_EQ(FeatureExtraction_extract_feature_with_delta_delta(&ctx, audio.data(), &vector), 5u);
            EXPECT_EQ(vector, nullptr);
        }
        EXPECT_EQ(ctx.frameCounter, -2);
        EXPECT_EQ(ctx.ringIndex, 0);
        // Has to be checked before the cepstra-only call below, which writes to the block; after
        // that only the guards can be compared.
        EXPECT_TRUE(block.untouched()) << "D " << dimension;
        EXPECT_TRUE(block.guards_intact()) << "D " << dimension;

        int16_t *vector = nullptr;
        // Slot 0 lies at offset zero whatever the stride, so this call stays inside the block.
        EXPECT_EQ(FeatureExtraction_extract_feature_mfcc_only(&ctx, audio.data(), &vector), 0u);
        EXPECT_EQ(vector, ctx.featureRing);
        EXPECT_TRUE(block.guards_intact()) << "D " << dimension;
    }
}

TEST(FeatureStream, SupportedConfigurationsStayInsideTheBlock) {
    struct Case {
        Entry entry;
        int16_t length, dimension, shift;
        uint8_t delta_delta;
    };
    // These sit on the accepted side of the limits: 512 samples, a dimension above 39, a shift
    // equal to the frame and one longer than it.
    const Case cases[] = {
        {kExtract, 480, 39, 160, 1},  {kExtract, 480, 13, 160, 0},    {kExtract, 320, 13, 160, 0},
        {kExtract, 480, 40, 160, 1},  {kDeltaDelta, 512, 39, 160, 1}, {kMfccOnly, 512, 13, 100, 0},
        {kMfccOnly, 480, 13, 480, 0}, {kMfccOnly, 100, 13, 160, 0},
    };
    std::vector<int16_t> window(3 * 512, 8000);
    const auto audio = tamo::test::noise(512 * 12, 2000.0, 4);
    for (const Case &c : cases) {
        FeatureExtractionConfig config = stream_config(c.length, c.dimension, c.delta_delta, c.shift);
        config.window = window.data();
        GuardedStream stream(config, 0x77);
        int returned = 0;
        for (int call = 0; call < 12; ++call) {
            int16_t *vector = nullptr;
            const uint32_t result = call_entry(c.entry, &stream.context, audio.data() + 512 * call, &vector);
            ASSERT_TRUE(result == 0 || result == 2) << "L " << c.length << " D " << c.dimension;
            returned += result == 0;
        }
        // Of twelve calls the delta-delta stream spends six on its warm-up and returns a vector
        // from each of the rest; the cepstra-only stream returns one every time.
        EXPECT_EQ(returned, c.delta_delta ? 6 : 12) << "L " << c.length << " D " << c.dimension;
        EXPECT_TRUE(stream.guards_intact()) << "L " << c.length << " D " << c.dimension;
    }
}

}  // namespace
