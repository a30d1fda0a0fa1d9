// SPDX-License-Identifier: Apache-2.0
// The plot: the accumulator's columns (bounded count, exact means) and the
// drawing read back as PNG, SVG and PDF, from the class and from the tool.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "plot.hpp"
#include "support.hpp"

namespace {

using namespace tool_test;
using tamo_features::PlotAccumulator;
using tamo_features::PlotFormat;
using tamo_features::PlotSize;

// Value k of frame i: distinct, signed, and not a multiple of any run.
std::int16_t value(std::int64_t i, int k) {
    // For i and k from 0 up the result lies in -1000..1000: value(1, 2) is (37 + 202) % 2001 -
    // 1000 = -761.
    return static_cast<std::int16_t>((i * 37 + k * 101) % 2001 - 1000);
}

// Adds the frames from FROM up to but not including TO. Their positions start two lower, so
// negative ones are covered too. The row buffer is overwritten for the next frame, so add() must
// be done with it when it returns.
void add_frames(PlotAccumulator &p, int dim, std::int64_t from, std::int64_t to) {
    std::vector<std::int16_t> row(dim);
    for (std::int64_t i = from; i < to; ++i) {
        for (int k = 0; k < dim; ++k) row[k] = value(i, k);
        p.add(row.data(), i - 2);
    }
}

// The integer after KEY, searched from the first FROM in BYTES; -1 if none.
int number_after(const std::string &bytes, const std::string &from, const std::string &key) {
    const std::size_t start = bytes.find(from);
    // When FROM is missing its npos is passed on, so KEY is never searched from a meaningless
    // offset.
    const std::size_t at = start == std::string::npos ? start : bytes.find(key, start);
    if (at == std::string::npos) return -1;
    // atoi stops at the first character that is not a digit, so a unit or a closing quote after
    // the number does no harm.
    return std::atoi(bytes.c_str() + at + key.size());
}

// The size a drawing declares, read back with cairo (PNG) or from its header.
PlotSize read_size(const std::string &bytes, PlotFormat format) {
    if (format == PlotFormat::svg) {
        EXPECT_NE(bytes.find("</svg>"), std::string::npos);
        // Starting at the root element keeps a width or height mentioned before it from being
        // taken for the drawing's.
        return {number_after(bytes, "<svg ", "width=\""), number_after(bytes, "<svg ", "height=\"")};
    }
    if (format == PlotFormat::pdf) {
        EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
        // The end marker has to start within the last 8 bytes, which leaves room for a line ending
        // but not for a file cut short or followed by other data.
        EXPECT_NE(bytes.find("%%EOF", bytes.size() - 8), std::string::npos);
        const std::size_t box = bytes.find("/MediaBox [ 0 0 ");
        // These values stay if no page box is found or its numbers cannot be read, and then match
        // no real size.
        PlotSize size{-1, -1};
        if (box != std::string::npos)
            std::sscanf(bytes.c_str() + box + 16, "%d %d", &size.width, &size.height);
        return size;
    }
    // The read position handed to cairo through its closure pointer. It refers to the caller's
    // bytes without copying them, so it must not outlive them.
    struct Reader {
        const std::string &s;
        std::size_t at = 0;
    } r{bytes};
    // The lambda captures nothing, since cairo takes a plain function pointer; all its state comes
    // in through closure.
    auto read = [](void *closure, unsigned char *data, unsigned n) {
        auto &rd = *static_cast<Reader *>(closure);
        // cairo asks for exactly n bytes, so a short remainder is an error and not a partial read.
        // at never passes the size, so the subtraction cannot wrap.
        if (rd.s.size() - rd.at < n) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, rd.s.data() + rd.at, n);
        rd.at += n;
        return CAIRO_STATUS_SUCCESS;
    };
    // On failure cairo returns a surface in an error state, not null, so asking for its status and
    // size and destroying it remain valid.
    cairo_surface_t *img = cairo_image_surface_create_from_png_stream(read, &r);
    EXPECT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
    const PlotSize size{cairo_image_surface_get_width(img), cairo_image_surface_get_height(img)};
    cairo_surface_destroy(img);
    return size;
}

TEST(Plot, ColumnsAreExactMeansOfRunsThatDoubleWhenFull) {
    struct Case {
        int max_columns;
        std::int64_t frames, run;
        int columns;
    };
    // The run is the smallest power of two that fits the frames into max_columns. With 4 columns,
    // the fifth frame doubles the run to 2 and leaves columns of 2, 2 and 1 frames; 360000 frames
    // need runs of 512, and 360000 / 512 = 703.1 gives 704 columns.
    const Case cases[] = {
        {4, 1, 1, 1},  {4, 4, 1, 4},  {4, 5, 2, 3},      {4, 8, 2, 4},        {4, 9, 4, 3},
        {4, 17, 8, 3}, {6, 13, 4, 4}, {2, 1000, 512, 2}, {1024, 487, 1, 487}, {1024, 360000, 512, 704},
    };
    for (const Case &c : cases) {
        PlotAccumulator p(39, c.max_columns);
        add_frames(p, 39, 0, c.frames);
        ASSERT_EQ(p.frames(), c.frames);
        EXPECT_EQ(p.frames_per_column(), c.run) << c.frames;
        ASSERT_EQ(p.columns(), c.columns) << c.frames;
        EXPECT_LE(p.columns(), c.max_columns);
        for (int x = 0; x < p.columns(); ++x)
            for (int k = 0; k < 39; ++k) {
                // The mean of the frames of the column, summed here exactly.
                std::int64_t sum = 0, n = 0;
                // The last column may be partly filled, so the end is capped and n counts what was
                // summed: for 5 frames in runs of 2, column 2 holds frame 4 alone.
                for (std::int64_t i = x * c.run; i < std::min(c.frames, (x + 1) * c.run); ++i, ++n)
                    sum += value(i, k);
                // Compared for equality, not nearness: an integer sum divided once is
                // reproducible, while averaging averages at each doubling could differ in the last
                // digits.
                ASSERT_EQ(p.mean(x, k), static_cast<double>(sum) / static_cast<double>(n))
                    << c.frames << " " << x;
            }
    }
}

TEST(Plot, DrawingsAreValidFilesOfTheStatedSizeAtAnyLength) {
    EXPECT_EQ(PlotAccumulator::size(13).width, PlotAccumulator::size(39).width);
    EXPECT_LT(PlotAccumulator::size(13).height, PlotAccumulator::size(39).height);
    for (const int dim : {13, 39})
        for (const std::int64_t frames : {0, 1, 487, 1'000'000})
            for (const PlotFormat f : {PlotFormat::png, PlotFormat::svg, PlotFormat::pdf}) {
                PlotAccumulator p(dim);
                add_frames(p, dim, 0, frames);
                std::ostringstream out;
                p.write(out, f);
                const PlotSize got = read_size(out.str(), f), want = PlotAccumulator::size(dim);
                EXPECT_EQ(got.width, want.width) << dim << " " << frames << " " << static_cast<int>(f);
                EXPECT_EQ(got.height, want.height) << dim << " " << frames << " " << static_cast<int>(f);
            }
    EXPECT_EQ(tamo_features::plot_format("a/b.SVG"), PlotFormat::svg);
    EXPECT_EQ(tamo_features::plot_format("b.pdf"), PlotFormat::pdf);
    EXPECT_EQ(tamo_features::plot_format("b.png"), PlotFormat::png);
    // A name without a known extension falls back to PNG.
    EXPECT_EQ(tamo_features::plot_format("/dev/stdout"), PlotFormat::png);
}

TEST(Plot, AFailingStreamIsReported) {
    PlotAccumulator p(39);
    add_frames(p, 39, 0, 100);
    std::ostringstream out;
    // The stream is bad before the first byte, so each write to it fails without the need for a
    // full disk.
    out.setstate(std::ios::badbit);
    EXPECT_THROW(p.write(out, PlotFormat::png), std::runtime_error);
}

#ifdef TAMO_FEATURES_EXE
// As a user types it: the format follows the extension.
TEST(Plot, ToolDrawsPngSvgAndPdfByTheExtension) {
    Scratch s;
    const fs::path sample = fs::path(TAMO_SOURCE_DIR) / "data" / "speech16k.wav";
    for (const char *name : {"f.png", "f.svg", "f.pdf"}) {
        // The quotes keep paths with spaces in one piece for the shell.
        const std::string cmd = std::string("'") + TAMO_FEATURES_EXE + "' -q '" + sample.string() + "' -o '" +
                                (s / "f.csv").string() + "' --plot '" + (s / name).string() + "' 2>&1";
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code; WIFEXITED tells a tool that ended
        // by itself from one killed by a signal.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        const PlotFormat f = tamo_features::plot_format(name);
        const PlotSize got = read_size(read_file(s / name), f);
        // No option selects a dimension, so the tool is expected to draw all 39 coefficients.
        EXPECT_EQ(got.width, PlotAccumulator::size(39).width) << name;
        EXPECT_EQ(got.height, PlotAccumulator::size(39).height) << name;
    }
}
#endif

}  // namespace
