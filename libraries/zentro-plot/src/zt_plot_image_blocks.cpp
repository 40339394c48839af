// Plot.Image and Plot.Save: the figure copied on the blocks' thread, drawn
// parked (in place when small), the image output or saved there again.
#include "zt_plot_image_blocks.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "zt_block.h"
#include "zt_image.h"
#include "zt_park.h"
#include "zt_plot.h"
#include "zt_plot_render.h"
#include "zt_runtime.h"
#include "zt_value.h"

namespace {

constexpr const char* NOT_SAVED = "não gravou '%s' (o formato da extensão está carregado?)";

// A figure of its own: the record with every series array and bar name
// copied, so the worker reads nothing a later block changes or frees.
class figure_copy {
  public:
    figure_copy() = default;
    figure_copy(const figure_copy&) = delete;
    figure_copy& operator=(const figure_copy&) = delete;
    ~figure_copy() {
        for (int s = 0; s < record_.series_count; s++) free_series(record_.series[s]);
        std::free(record_.series);
    }

    // Copies the figure; false when memory runs out (nothing is kept then).
    bool take(const zt_plot_figure_record& figure) {
        record_ = figure;
        record_.series = nullptr;
        record_.series_count = 0;
        record_.series_capacity = 0;
        if (figure.series_count <= 0) return true;
        const size_t count = static_cast<size_t>(figure.series_count);
        record_.series = static_cast<zt_plot_series*>(std::calloc(count, sizeof(zt_plot_series)));
        if (record_.series == nullptr) return false;
        record_.series_capacity = figure.series_count;
        for (int s = 0; s < figure.series_count; s++) {
            zt_plot_series& copy = record_.series[s];
            record_.series_count = s + 1;
            if (!copy_series(figure.series[s], &copy)) return false;
            points_ += static_cast<size_t>(copy.count);
        }
        return true;
    }

    const zt_plot_figure_record& record() const { return record_; }
    size_t points() const { return points_; }
    size_t pixels() const {
        return static_cast<size_t>(record_.width > 0 ? record_.width : 0) *
               static_cast<size_t>(record_.height > 0 ? record_.height : 0);
    }

  private:
    static bool copy_series(const zt_plot_series& from, zt_plot_series* to) {
        *to = from;
        to->x = to->y = nullptr;
        to->bar_names = nullptr;
        const size_t allocated = static_cast<size_t>(from.count > 1 ? from.count : 1);
        to->x = static_cast<float*>(std::malloc(sizeof(float) * allocated));
        to->y = static_cast<float*>(std::malloc(sizeof(float) * allocated));
        if (to->x == nullptr || to->y == nullptr) return false;
        std::memcpy(to->x, from.x, sizeof(float) * allocated);
        std::memcpy(to->y, from.y, sizeof(float) * allocated);
        if (from.bar_names == nullptr) return true;
        to->bar_names = static_cast<char**>(std::calloc(allocated, sizeof(char*)));
        if (to->bar_names == nullptr) return false;
        for (int i = 0; i < from.count; i++) {
            if (from.bar_names[i] == nullptr) continue;
            to->bar_names[i] = strdup(from.bar_names[i]);
            if (to->bar_names[i] == nullptr) return false;
        }
        return true;
    }
    static void free_series(zt_plot_series& series) {
        std::free(series.x);
        std::free(series.y);
        if (series.bar_names != nullptr) {
            for (int i = 0; i < series.count; i++) std::free(series.bar_names[i]);
            std::free(series.bar_names);
        }
    }

    zt_plot_figure_record record_{};
    size_t points_ = 0;
};

struct image_release {
    void operator()(zt_image* image) const { zt_image_release(image); }
};
using image_owner = std::unique_ptr<zt_image, image_release>;

// Draws a copy of the current figure; parked from ZT_PARK_LONG_POINTS series
// points or ZT_PARK_LONG_PIXELS pixels. On the blocks' thread, the image is
// output (Plot.Image) or saved to the path of input 0 (Plot.Save, save). A
// stop (the worker's flag, or a quit while drawn in place) leaves no image.
void draw_figure(zt_block* block, zt_runtime_context* runtime, bool save) {
    zt_park(block, runtime, [&](zt_park_start& start) {
        std::optional<std::string> save_path;
        if (save) {
            const char* path = zt_block_input_text(block, runtime, 0);
            save_path.emplace(path != nullptr ? path : "");
        }
        std::unique_ptr<figure_copy> figure(new (std::nothrow) figure_copy());
        if (figure == nullptr || !figure->take(*zt_plot_current())) {
            zt_runtime_set_error(runtime, "sem memória");
            return;
        }
        const bool is_long =
            figure->points() >= ZT_PARK_LONG_POINTS || zt_park_long_pixels(static_cast<int64_t>(figure->pixels()));
        start(
            is_long,
            [figure = std::move(figure)](const zt_park_cancel&) mutable {
                image_owner image(zt_plot_render_figure(&figure->record()));
                figure.reset();
                return image;
            },
            [save_path = std::move(save_path)](image_owner& image, zt_block* block, zt_runtime_context* runtime) {
                if (save_path) {
                    if (image == nullptr || !zt_codec_save(image.get(), save_path->c_str())) {
                        zt_runtime_set_error(runtime, NOT_SAVED, save_path->c_str());
                    }
                    return;
                }
                if (image != nullptr) zt_block_set_output(block, 0, zt_value_from_image(image.get()));
            });
    });
}

}  // namespace

void zt_plot_eval_image(zt_block* block, zt_runtime_context* runtime) { draw_figure(block, runtime, false); }

void zt_plot_eval_save(zt_block* block, zt_runtime_context* runtime) { draw_figure(block, runtime, true); }
