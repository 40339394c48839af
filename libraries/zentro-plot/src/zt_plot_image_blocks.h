// The blocks that draw the figure (Plot.Image, Plot.Save): a copy of the
// figure is drawn parked (zt_park) when it has many points or pixels, so it
// holds no frame. Both carry a zt_park_state.
#pragma once

struct zt_block;
struct zt_runtime_context;

void zt_plot_eval_image(zt_block* block, zt_runtime_context* runtime);
void zt_plot_eval_save(zt_block* block, zt_runtime_context* runtime);
