// Plot data texts on arbitrary bytes: the first byte picks a series block (line,
// x-y line, scatter, bars with names, histogram) and the figure's options, the
// rest is split at the first '|' into the block's two data texts. Every input
// must add at most one series and render a whole opaque image of the figure's
// size, whatever numbers (huge, infinite, NaN) the texts hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_block.h"
#include "zt_image.h"
#include "zt_library.h"
#include "zt_plot.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

zt_runtime_context* plot_runtime() {
    static zt_runtime_context* runtime = [] {
        zt_runtime_context* made = nullptr;
        if (!zt_runtime_create(&made, nullptr) || zt_library_register(made, zt_plot_descriptor()) == nullptr) {
            std::abort();
        }
        return made;
    }();
    return runtime;
}

void set_text(zt_block* block, int input, const std::string& text) {
    zt_value value = zt_value_text(text.c_str());
    zt_block_set_input_default(block, input, &value);
    zt_value_destroy(&value);
}

void run(zt_runtime_context* runtime, const char* type, const std::string& a, const std::string& b) {
    zt_block* block = zt_block_create(runtime, zt_type_find(runtime, type));
    if (block == nullptr) std::abort();
    set_text(block, 0, a);
    set_text(block, 1, b);
    zt_block_evaluate(block, runtime);
    zt_runtime_clear_error(runtime);
    zt_block_destroy(block, runtime);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    zt_runtime_context* runtime = plot_runtime();
    const uint8_t options = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t bar = text.find('|');
    const std::string first = text.substr(0, bar);
    const std::string second = bar == std::string::npos ? "" : text.substr(bar + 1);

    const int width = 64 + (options & 0x3) * 48;
    const int height = 64 + (options >> 2 & 0x3) * 32;
    zt_plot_reset(width, height);
    static const char* const SERIES[] = {"Plot.Line", "Plot.LineXY", "Plot.Scatter", "Plot.Bar", "Plot.Hist"};
    const char* type = SERIES[(options >> 4) % 5];
    if (std::string(type) == "Plot.Hist") run(runtime, type, first, std::to_string(options % 40));
    else run(runtime, type, first, second);
    if (options & 0x80) {
        // The second text as limits of both axes.
        run(runtime, "Plot.XLim", first, second);
        run(runtime, "Plot.YLim", second, first);
        zt_plot_set_title(first.c_str());
        zt_block* legend = zt_block_create(runtime, zt_type_find(runtime, "Plot.Legend"));
        zt_block_evaluate(legend, runtime);
        zt_block_destroy(legend, runtime);
    }
    if (zt_plot_current()->series_count > 1) std::abort();

    zt_image* image = zt_plot_render();
    if (image == nullptr || zt_image_width(image) != width || zt_image_height(image) != height) std::abort();
    const unsigned char* pixels = zt_image_const_pixels(image);
    for (size_t i = 3; i < static_cast<size_t>(width) * static_cast<size_t>(height) * 4; i += 4) {
        if (pixels[i] != 255) std::abort();
    }
    zt_image_release(image);
    return 0;
}
