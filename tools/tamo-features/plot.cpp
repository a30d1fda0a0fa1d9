// SPDX-License-Identifier: Apache-2.0
#include "plot.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamo_features {
namespace {

constexpr int kLeft = 28;
constexpr int kRight = 12;
constexpr int kTop = 6;
constexpr int kRowHeight = 6;
constexpr int kPanelGap = 6;
constexpr int kAxis = 24;
constexpr int kMaxColumns = 2000;
constexpr int kGlyphScale = 2;

struct Rgb {
    std::uint8_t r, g, b;
};

// 3x5 glyphs, one row of three bits per entry, top row first.
struct Glyph {
    char c;
    std::array<std::uint8_t, 5> rows;
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'-', {0, 0, 7, 0, 0}},
    {'s', {0, 3, 4, 1, 6}}, {'c', {0, 3, 4, 4, 3}}, {'d', {1, 1, 3, 5, 3}},
};
constexpr int kAdvance = 4 * kGlyphScale;

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h, Rgb{255, 255, 255}) {}
    int width() const { return w_; }
    int height() const { return h_; }
    void set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[static_cast<std::size_t>(y) * w_ + x] = c;
    }
    void fill(int x, int y, int w, int h, Rgb c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) set(i, j, c);
    }
    void text(int x, int y, const std::string &s, Rgb c) {
        for (char ch : s) {
            for (const Glyph &g : kFont) {
                if (g.c != ch) continue;
                for (int r = 0; r < 5; ++r)
                    for (int b = 0; b < 3; ++b)
                        if (g.rows[r] & (4 >> b))
                            fill(x + b * kGlyphScale, y + r * kGlyphScale, kGlyphScale, kGlyphScale, c);
            }
            x += kAdvance;
        }
    }
    const Rgb *row(int y) const { return px_.data() + static_cast<std::size_t>(y) * w_; }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

Rgb diverging(double t) {
    t = std::clamp(t, -1.0, 1.0);
    const auto fade = static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - std::abs(t))));
    return t >= 0 ? Rgb{255, fade, fade} : Rgb{fade, fade, 255};
}

std::string seconds_label(double t, double step) {
    char buf[32];
    std::snprintf(buf, sizeof buf, step < 1.0 ? "%.1fs" : "%.0fs", t);
    return buf;
}

void png_write_to_stream(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::ostream *>(png_get_io_ptr(png))
        ->write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(n));
}
void png_flush_stream(png_structp png) { static_cast<std::ostream *>(png_get_io_ptr(png))->flush(); }

// Only plain data is live between setjmp and a longjmp from libpng.
bool encode_png(const Canvas &c, std::ostream &out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, png_write_to_stream, png_flush_stream);
    // Flat colour runs compress well with one cheap filter at a low level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(c.width()), static_cast<png_uint_32>(c.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < c.height(); ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(c.row(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void write_plot_png(std::ostream &out, const FeatureMatrix &m) {
    static_assert(sizeof(Rgb) == 3);
    const int rows = static_cast<int>(m.rows());
    const int panels = m.dim / kCepstra;
    // Frames per column when the input is long, columns per frame when short.
    const int bin = std::max(1, (rows + kMaxColumns - 1) / kMaxColumns);
    const int columns = (rows + bin - 1) / bin;
    const int px = bin > 1 ? 1 : std::clamp(1000 / std::max(rows, 1), 1, 4);
    const int plot_w = std::max(columns * px, 200);
    const int panel_h = kCepstra * kRowHeight;
    Canvas c(kLeft + plot_w + kRight, kTop + panels * panel_h + (panels - 1) * kPanelGap + kAxis);
    const Rgb ink{0, 0, 0};
    const Rgb grey{200, 200, 200};

    for (int p = 0; p < panels; ++p) {
        const int top = kTop + p * (panel_h + kPanelGap);
        c.fill(kLeft, top, plot_w, panel_h, grey);
        static const char *const label[] = {"c", "d", "dd"};
        c.text(4, top + panel_h / 2 - 5, label[p], ink);
        for (int k = 0; k < kCepstra; ++k) {
            const int col = p * kCepstra + k;
            int peak = 1;
            for (int i = 0; i < rows; ++i) peak = std::max(peak, std::abs(static_cast<int>(m.row(i)[col])));
            const int y = top + (kCepstra - 1 - k) * kRowHeight;
            for (int x = 0; x < columns; ++x) {
                const int from = x * bin;
                const int to = std::min(rows, from + bin);
                double sum = 0;
                for (int i = from; i < to; ++i) sum += m.row(i)[col];
                c.fill(kLeft + x * px, y, px, kRowHeight, diverging(sum / (to - from) / peak));
            }
        }
    }

    // Time axis: the frames' start times, ticks at a round step at least 60 px apart.
    const int axis_y = c.height() - kAxis;
    c.fill(kLeft, axis_y, plot_w, 1, ink);
    const double seconds_per_px = 0.01 * bin / px;
    static const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600};
    double step = steps[std::size(steps) - 1];
    for (double s : steps)
        if (s / seconds_per_px >= 60) {
            step = s;
            break;
        }
    const double t0 = 0.01 * static_cast<double>(m.first_block);
    const double t1 = t0 + seconds_per_px * plot_w;
    for (auto k = static_cast<long>(std::ceil(t0 / step - 1e-9)); k * step <= t1 + 1e-9; ++k) {
        const double t = static_cast<double>(k) * step + 0.0;  // + 0.0 turns -0 into 0
        const int x = kLeft + static_cast<int>(std::lround((t - t0) / seconds_per_px));
        if (x >= kLeft + plot_w) break;
        c.fill(x, axis_y, 1, 5, ink);
        const std::string s = seconds_label(t, step);
        const int w = static_cast<int>(s.size()) * kAdvance;
        c.text(std::clamp(x - w / 2, 0, c.width() - w), axis_y + 8, s, ink);
    }
    if (!encode_png(c, out)) throw std::runtime_error("cannot encode the PNG image");
}

}  // namespace tamo_features
