// The blocks that draw the figure (Plot.Image, Plot.Save): a copy of the
// figure is drawn on a worker while the script waits parked, so a figure of
// many points or pixels holds no frame.
#pragma once

#include <cstddef>

#include "zt_work_job.h"

struct zt_block;
struct zt_runtime_context;

// Series points and pixels from which the figure is drawn on a worker.
inline constexpr size_t ZT_PLOT_LONG_POINTS = 4096;
inline constexpr size_t ZT_PLOT_LONG_PIXELS = size_t{2048} * 2048;

// The state both blocks carry.
inline constexpr size_t ZT_PLOT_PARK_STATE_SIZE = sizeof(zt_work_state);

void zt_plot_eval_image(zt_block* block, zt_runtime_context* runtime);
void zt_plot_eval_save(zt_block* block, zt_runtime_context* runtime);
