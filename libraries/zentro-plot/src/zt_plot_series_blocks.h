// The blocks that add to the figure or to a named series from a list of
// numbers (Plot.Line, Plot.LineXY, Plot.Scatter, Plot.Bar, Plot.Hist,
// Plot.Push): a long list or text is read (and a histogram counted) parked
// (zt_park); the figure and the named series change only when the work is
// done, on the blocks' thread, so a stopped block leaves them as they were.
// The six carry a zt_park_state.
#pragma once

struct zt_block;
struct zt_runtime_context;

// Plot.Line: the numbers of input 0 against 1, 2, 3...; colour 1, label 2.
void zt_plot_eval_line(zt_block* block, zt_runtime_context* runtime);
// Plot.LineXY (kind ZT_PLOT_LINE) and Plot.Scatter (ZT_PLOT_SCATTER): y
// (input 1) against x (input 0), equal counts; colour 2, label 3.
void zt_plot_eval_xy(zt_block* block, zt_runtime_context* runtime, int kind);
// Plot.Bar: bars of input 0, named by input 1, colour 2.
void zt_plot_eval_bar(zt_block* block, zt_runtime_context* runtime);
// Plot.Hist: the finite numbers of input 0 counted in input 1 bins (1..1000),
// colour 2.
void zt_plot_eval_hist(zt_block* block, zt_runtime_context* runtime);
// Plot.Push: the numbers of input 0 appended to the named series of input 1.
void zt_plot_eval_push(zt_block* block, zt_runtime_context* runtime);
