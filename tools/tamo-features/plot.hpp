// SPDX-License-Identifier: Apache-2.0
// Heat map of the features over time, drawn with cairo as PNG, SVG or PDF
// by a module loaded at the first plot (plot_draw.cpp).
//
// Rows are added as the stream returns them and kept in at most a fixed
// number of time columns: each column holds the sums of a run of
// consecutive frames, and when the columns are full, neighbours are merged
// pairwise and the run doubles. Memory is therefore the same for a minute
// and for ten hours of audio, and each column shows the exact mean of its
// frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <vector>

namespace tamo_features {

enum class PlotFormat { png, svg, pdf };

// The drawing's layout, in pixels for PNG and points for SVG and PDF.
namespace plot_layout {
constexpr int kCoefficients = 13;  // c1..c12, c0 in each panel
constexpr int kPlotWidth = 1000;
constexpr int kLeft = 44;   // row labels
constexpr int kRight = 86;  // colour legends
constexpr int kTop = 26;    // caption
constexpr int kTitle = 16;  // panel title
constexpr int kRow = 12;    // c1..c12
constexpr int kC0Row = 24;  // c0, on its own scale
constexpr int kC0Gap = 4;   // between c12 and c0
constexpr int kPanelGap = 8;
constexpr int kAxis = 40;
constexpr int kPanel = kTitle + kC0Row + kC0Gap + 12 * kRow;
constexpr double kFont = 10;

}  // namespace plot_layout

// By the name's extension: .svg and .pdf (any case) are vector drawings,
// every other name is a PNG image.
PlotFormat plot_format(const std::filesystem::path &name);

struct PlotSize {
    int width, height;  // pixels for PNG, points for SVG and PDF
};

class PlotAccumulator {
public:
    static constexpr int kColumns = 1024;

    // DIM values a row: 13 cepstra (c1..c12, c0), optionally followed by
    // their first and second differences. MAX_COLUMNS is even, at least 2.
    explicit PlotAccumulator(int dim, int max_columns = kColumns);

    // One row of DIM Q8 values. BLOCK is its frame start in 10 ms blocks;
    // only the first row's is kept, the rows being consecutive frames.
    void add(const std::int16_t *row, std::int64_t block);

    std::int64_t frames() const { return frames_; }
    std::int64_t frames_per_column() const { return run_; }
    int columns() const { return static_cast<int>((frames_ + run_ - 1) / run_); }
    int dim() const { return dim_; }
    std::int64_t first_block() const { return first_block_; }
    // Mean of value K over the frames of column X, in Q8 units.
    double mean(int x, int k) const {
        const std::int64_t count = std::min(run_, frames_ - x * run_);
        return static_cast<double>(sums_[static_cast<std::size_t>(x) * dim_ + k]) /
               static_cast<double>(count);
    }

    // Draws the plot with the drawing module (loaded at the first plot);
    // throws std::runtime_error when the module, cairo or OUT fails.
    void write(std::ostream &out, PlotFormat format) const;
    // The drawing's size for rows of DIM values, whatever the input's length.
    static PlotSize size(int dim) {
        using namespace plot_layout;
        const int panels = dim / kCoefficients;
        return {kLeft + kPlotWidth + kRight, kTop + panels * kPanel + (panels - 1) * kPanelGap + kAxis};
    }

private:
    int dim_;
    int max_columns_;
    std::int64_t run_ = 1;  // frames a column
    std::int64_t frames_ = 0;
    std::int64_t first_block_ = 0;
    std::vector<std::int64_t> sums_;  // max_columns_ x dim_
};

}  // namespace tamo_features
