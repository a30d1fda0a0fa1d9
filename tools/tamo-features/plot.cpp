// SPDX-License-Identifier: Apache-2.0
#include "plot.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "install_paths.hpp"

namespace tamo_features {

using namespace plot_layout;

// Gathers feature rows into a bounded table of time columns and has a drawing function from a
// separately loaded module turn it into an image. Rows go in through add(), the one method here
// that changes the sums; write() only passes the accumulator on, so it belongs after the last row.
// The image format comes from the file name's extension, compared in lower case.
PlotFormat plot_format(const std::filesystem::path &name) {
    std::string ext = name.extension().string();
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".svg" ? PlotFormat::svg : ext == ".pdf" ? PlotFormat::pdf : PlotFormat::png;
}

PlotAccumulator::PlotAccumulator(int dim, int max_columns)
    : dim_(dim), max_columns_(max_columns), sums_(static_cast<std::size_t>(dim) * max_columns) {
    if (dim < kCoefficients || dim % kCoefficients || max_columns < 2 || max_columns % 2)
        throw std::invalid_argument("plot: unsupported shape");
}

void PlotAccumulator::add(const std::int16_t *row, std::int64_t block) {
    if (frames_ == 0) first_block_ = block;
    // With max_columns_ 4 and a run of 1, the fifth row finds frames_ at 4: columns 0+1 and 2+3
    // move to 0 and 1, the run becomes 2, and the row lands in column 4 / 2 = 2.
    if (frames_ == run_ * max_columns_) {
        // Full: merge neighbours into the first half, twice the run a column.
        for (int x = 0; x < max_columns_ / 2; ++x)
            for (int k = 0; k < dim_; ++k)
                sums_[x * dim_ + k] = sums_[2 * x * dim_ + k] + sums_[(2 * x + 1) * dim_ + k];
        std::fill(sums_.begin() + max_columns_ / 2 * dim_, sums_.end(), 0);
        run_ *= 2;
    }
    std::int64_t *sum = &sums_[static_cast<std::size_t>(frames_ / run_ * dim_)];
    for (int k = 0; k < dim_; ++k) sum[k] += row[k];
    ++frames_;
}

namespace {

using Draw = bool (*)(const PlotAccumulator *, std::ostream *, PlotFormat, std::string *);

// The drawing module, loaded at the first plot; throws when it cannot be.
Draw draw_function() {
    // Initialised once per process, so a failed load is remembered and later plots report the same
    // message without another attempt. The module stays open because the pointer is kept.
    static const std::pair<Draw, std::string> loaded = []() -> std::pair<Draw, std::string> {
        const std::string file = tamo::tool::plot_module_file();
        void *module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return {nullptr, std::string("cannot load the plotting module: ") + ::dlerror()};
        const auto draw = reinterpret_cast<Draw>(::dlsym(module, "tamo_features_draw_plot"));
        if (!draw) return {nullptr, "cannot load the plotting module: " + file + " has no drawing function"};
        return {draw, ""};
    }();
    if (!loaded.first) throw std::runtime_error(loaded.second);
    return loaded.first;
}

}  // namespace

void PlotAccumulator::write(std::ostream &out, PlotFormat format) const {
    std::string error;
    if (!draw_function()(this, &out, format, &error)) throw std::runtime_error(error);
}

}  // namespace tamo_features
