// SPDX-License-Identifier: Apache-2.0
// The drawing of the plot with cairo, in a module of its own that
// tamo-features loads only when a plot is asked for: a run without --plot
// loads neither cairo nor the font and X libraries behind it.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plot.hpp"

namespace tamo_features {
namespace {

using namespace plot_layout;

struct Rgb {
    double r, g, b;
};
using Stops = std::array<Rgb, 5>;
// Blue through near-white to red, for signed values.
constexpr Stops kDiverging = {
    {{0.13, 0.40, 0.67}, {0.57, 0.77, 0.87}, {0.97, 0.97, 0.97}, {0.96, 0.65, 0.51}, {0.70, 0.09, 0.17}}};
// Dark violet through teal to yellow, for c0 (a log energy: its level matters).
constexpr Stops kSequential = {
    {{0.27, 0.00, 0.33}, {0.23, 0.32, 0.55}, {0.13, 0.57, 0.55}, {0.37, 0.79, 0.38}, {0.99, 0.91, 0.15}}};

// T in 0..1 along the stops.
Rgb colour(const Stops &s, double t) {
    t = std::clamp(t, 0.0, 1.0) * (s.size() - 1);
    const auto i = std::min(static_cast<std::size_t>(t), s.size() - 2);
    const double f = t - static_cast<double>(i);
    return {s[i].r + f * (s[i + 1].r - s[i].r), s[i].g + f * (s[i + 1].g - s[i].g),
            s[i].b + f * (s[i + 1].b - s[i].b)};
}

// The colour range of a set of column means: symmetric about 0 for signed
// values, else from low to high. A high quantile rather than the extreme,
// so that one loud frame does not wash the rest out; means of long columns
// are small (differences average out), and the range follows them.
struct Scale {
    double low, high;
    double at(double v) const { return (v - low) / (high - low); }
};
Scale scale_of(std::vector<double> v, bool symmetric) {
    if (v.empty()) return {-1, 1};
    auto quantile = [&](double q) {
        auto it = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), it, v.end());
        return *it;
    };
    if (symmetric) {
        for (double &x : v) x = std::abs(x);
        const double m = std::max(quantile(0.99), 1e-6);
        return {-m, m};
    }
    const double lo = quantile(0.01), hi = quantile(0.99);
    return hi > lo ? Scale{lo, hi} : Scale{lo - 1, lo + 1};
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", std::abs(v) < 5e-4 ? 0.0 : v);
    return buf;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

cairo_status_t write_to(void *closure, const unsigned char *data, unsigned int n) {
    auto &out = *static_cast<std::ostream *>(closure);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(n));
    return out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

void check(cairo_status_t s) {
    if (s != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot draw the plot: ") + cairo_status_to_string(s));
}

enum class Align { left, centre, right };
void text(cairo_t *cr, double x, double y, const std::string &s, Align a = Align::left) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    const double dx = a == Align::left ? 0 : a == Align::centre ? e.x_advance / 2 : e.x_advance;
    cairo_move_to(cr, x - dx, y);
    cairo_show_text(cr, s.c_str());
}

// A vertical colour bar at (x, y), h high, labelled at both ends (and at 0
// when signed).
void legend(cairo_t *cr, double x, double y, double h, const Stops &stops, Scale s, bool signed_values) {
    cairo_pattern_t *g = cairo_pattern_create_linear(0, y + h, 0, y);
    for (int i = 0; i <= 16; ++i) {
        const Rgb c = colour(stops, i / 16.0);
        cairo_pattern_add_color_stop_rgb(g, i / 16.0, c.r, c.g, c.b);
    }
    cairo_rectangle(cr, x, y, 10, h);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, x + 14, y + 7, number(s.high));
    text(cr, x + 14, y + h, number(s.low));
    if (signed_values && h > 40) text(cr, x + 14, y + h / 2 + 3.5, "0");
}

// Seconds as a person reads a length: 4.87 s, 58.7 min, 10.0 h.
std::string duration(double seconds) {
    char buf[32];
    if (seconds < 120)
        std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    else if (seconds < 7200)
        std::snprintf(buf, sizeof buf, "%.1f min", seconds / 60);
    else
        std::snprintf(buf, sizeof buf, "%.1f h", seconds / 3600);
    return buf;
}

// Time axis units and a round tick step giving ticks at least 70 px apart.
struct Ticks {
    double unit;  // seconds
    const char *name;
    double step;  // in units
};
Ticks ticks_for(double seconds) {
    Ticks t = seconds < 120 ? Ticks{1, "s", 0} : seconds < 7200 ? Ticks{60, "min", 0} : Ticks{3600, "h", 0};
    const double span = seconds / t.unit;
    for (double decade = 1e-2;; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade * kPlotWidth / span >= 70) {
                t.step = m * decade;
                return t;
            }
}

void draw(const PlotAccumulator &plot, std::ostream &out, PlotFormat format) {
    const int dim_ = plot.dim();
    const std::int64_t frames_ = plot.frames(), run_ = plot.frames_per_column(),
                       first_block_ = plot.first_block();
    const auto columns = [&] { return plot.columns(); };
    const auto mean = [&](int x, int k) { return plot.mean(x, k); };
    const PlotSize size = PlotAccumulator::size(dim_);
    Surface surface(format == PlotFormat::svg
                        ? cairo_svg_surface_create_for_stream(write_to, &out, size.width, size.height)
                    : format == PlotFormat::pdf
                        ? cairo_pdf_surface_create_for_stream(write_to, &out, size.width, size.height)
                        : cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height),
                    cairo_surface_destroy);
    check(cairo_surface_status(surface.get()));
    Context ctx(cairo_create(surface.get()), cairo_destroy);
    cairo_t *cr = ctx.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFont);

    const int cols = columns();
    const double seconds = 0.01 * static_cast<double>(std::max<std::int64_t>(frames_, 1));
    // Pixels a column: the last one may hold fewer frames and is cut short.
    const double col_w =
        kPlotWidth * static_cast<double>(run_) / static_cast<double>(std::max<std::int64_t>(frames_, 1));
    std::string caption = "MFCC features: no frames";
    if (frames_ > 0) {
        caption =
            "MFCC features: " + std::to_string(frames_) + " frames of 10 ms (" + duration(seconds) + "), ";
        caption += run_ == 1 ? "one column a frame"
                             : "each column the mean of " + std::to_string(run_) + " frames (" +
                                   duration(0.01 * static_cast<double>(run_)) + ")";
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, kLeft, 16, caption);

    static const char *const kTitles[] = {"cepstra c1..c12 and c0", "first differences (d_)",
                                          "second differences (dd_)"};
    for (int p = 0; p < dim_ / kCoefficients; ++p) {
        const double top = kTop + p * (kPanel + kPanelGap);
        const double c0_y = top + kTitle, rows_y = c0_y + kC0Row + kC0Gap;
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, kLeft, top + kTitle - 4, kTitles[std::min(p, 2)]);

        // c1..c12 share one scale, c0 has its own.
        std::vector<double> values, c0;
        for (int x = 0; x < cols; ++x) {
            for (int k = 0; k < 12; ++k) values.push_back(mean(x, p * kCoefficients + k) / 256);
            c0.push_back(mean(x, p * kCoefficients + 12) / 256);
        }
        const Scale s = scale_of(values, true);
        const Scale s0 = scale_of(c0, p > 0);
        const Stops &c0_stops = p > 0 ? kDiverging : kSequential;

        // One pixel per column and coefficient, stretched without smoothing.
        Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(cols, 1), 13),
                      cairo_surface_destroy);
        check(cairo_surface_status(image.get()));
        cairo_surface_flush(image.get());
        unsigned char *data = cairo_image_surface_get_data(image.get());
        const int stride = cairo_image_surface_get_stride(image.get());
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < 13; ++y) {
                // Image row 0 is c0, rows 1..12 are c12 down to c1.
                const int k = y == 0 ? 12 : 12 - y;
                const double v = mean(x, p * kCoefficients + k) / 256;
                const Rgb c = y == 0 ? colour(c0_stops, s0.at(v)) : colour(kDiverging, s.at(v));
                auto *px = reinterpret_cast<std::uint32_t *>(data + y * stride) + x;
                *px = static_cast<std::uint32_t>(std::lround(c.r * 255)) << 16 |
                      static_cast<std::uint32_t>(std::lround(c.g * 255)) << 8 |
                      static_cast<std::uint32_t>(std::lround(c.b * 255));
            }
        cairo_surface_mark_dirty(image.get());
        // The cells are stretched here, without smoothing, into an image of
        // the strip's own size (twice it for SVG and PDF, for zooming), so
        // that no viewer blends neighbouring coefficients when it scales.
        const int sharp = format == PlotFormat::png ? 1 : 2;
        auto strip = [&](double y, int h, int image_row, int image_rows) {
            Surface cells(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth * sharp, h * sharp),
                          cairo_surface_destroy);
            Context c(cairo_create(cells.get()), cairo_destroy);
            cairo_set_source_rgb(c.get(), 0.85, 0.85, 0.85);
            cairo_paint(c.get());
            if (cols > 0) {
                cairo_scale(c.get(), col_w * sharp, static_cast<double>(h * sharp) / image_rows);
                cairo_set_source_surface(c.get(), image.get(), 0, -image_row);
                cairo_pattern_set_filter(cairo_get_source(c.get()), CAIRO_FILTER_NEAREST);
                cairo_paint(c.get());
            }
            check(cairo_status(c.get()));
            cairo_save(cr);
            cairo_translate(cr, kLeft, y);
            cairo_scale(cr, 1.0 / sharp, 1.0 / sharp);
            cairo_set_source_surface(cr, cells.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        };
        strip(c0_y, kC0Row, 0, 1);
        strip(rows_y, 12 * kRow, 1, 12);

        // Coefficient labels: c0 above, then c12 down to c1.
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, kLeft - 5, c0_y + kC0Row / 2.0 + 3.5, "c0", Align::right);
        for (int k = 0; k < 12; ++k)
            text(cr, kLeft - 5, rows_y + (11 - k + 0.5) * kRow + 3.5, "c" + std::to_string(k + 1),
                 Align::right);
        if (cols == 0) continue;
        legend(cr, kLeft + kPlotWidth + 8, c0_y, kC0Row, c0_stops, s0, p > 0);
        legend(cr, kLeft + kPlotWidth + 8, rows_y, 12 * kRow, kDiverging, s, true);
    }

    // Time axis: frame start times in s, min or h, whichever fits the length.
    const double axis_y = size.height - kAxis + 4;
    const double t0 = 0.01 * static_cast<double>(first_block_);
    const Ticks t = ticks_for(seconds);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, kLeft, axis_y + 0.5);
    cairo_line_to(cr, kLeft + kPlotWidth, axis_y + 0.5);
    cairo_stroke(cr);
    const double first = std::ceil(t0 / t.unit / t.step - 1e-9);
    for (double k = first;; ++k) {
        const double v = k * t.step;
        const double x = kLeft + (v * t.unit - t0) / seconds * kPlotWidth;
        if (x > kLeft + kPlotWidth + 0.5) break;
        cairo_move_to(cr, std::round(x) + 0.5, axis_y);
        cairo_line_to(cr, std::round(x) + 0.5, axis_y + 5);
        cairo_stroke(cr);
        char label[32];
        std::snprintf(label, sizeof label, "%.*f", t.step < 1 ? (t.step < 0.1 ? 2 : 1) : 0, v + 0.0);
        text(cr, x, axis_y + 17, label, Align::centre);
    }
    text(cr, kLeft + kPlotWidth / 2.0, axis_y + 32, std::string("time (") + t.name + ")", Align::centre);

    check(cairo_status(cr));
    ctx.reset();
    if (format == PlotFormat::png) check(cairo_surface_write_to_png_stream(surface.get(), write_to, &out));
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write the plot");
}

}  // namespace
}  // namespace tamo_features

// The module's one entry: draws PLOT to OUT; false with ERROR set when cairo
// or OUT fails.
extern "C" __attribute__((visibility("default"))) bool tamo_features_draw_plot(
    const tamo_features::PlotAccumulator *plot, std::ostream *out, tamo_features::PlotFormat format,
    std::string *error) {
    try {
        tamo_features::draw(*plot, *out, format);
        return true;
    } catch (const std::exception &e) {
        *error = e.what();
    }
    return false;
}
