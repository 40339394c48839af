// The stage and output panels: the stage with its run and stop buttons, the
// variables and the console.
#pragma once

#include "zt_rect.h"

struct zt_draw_list;
struct zt_editor;

// Bytes of one console line or of the last output shown; longer lines are cut
// at a character boundary.
inline constexpr int ZT_CONSOLE_LINE_SHOWN = 127;
// Out-of-view console lines kept in the accessibility tree above the first shown.
inline constexpr int ZT_CONSOLE_HIDDEN_NODES = 200;
// Bytes of a variable's value text in its chip.
inline constexpr int ZT_CHIP_VALUE_SIZE = 64;

extern "C" {

// Draw functions of the panel table.
void zt_panel_draw_stage(zt_editor* editor, zt_draw_list* list);
void zt_panel_draw_output(zt_editor* editor, zt_draw_list* list);

// The stage panel's header buttons, in window pixels: "Executar" and "Parar"
// at its left, the detach/redock button at its right. Each rectangle is where
// the button is drawn, hovered, pressed and named to the accessibility tree.
struct zt_stage_header_buttons {
    zt_rect run;
    zt_rect stop;
    zt_rect detach;
    bool detach_shown;  // the stage block exists and one-column mode is off
};
void zt_stage_header_layout(const zt_editor* editor, zt_stage_header_buttons* out);

// True when the point lies on the stage's detach/redock button: only while the
// stage block exists, the stage panel is visible and one-column mode is off.
bool zt_stage_header_button_hit(zt_editor* editor, float x, float y);

// A wheel step (dy in steps, positive upwards) at (x, y): over the output
// panel's variables it scrolls them, one chip row a step.
void zt_output_wheel(zt_editor* editor, float x, float y, float dy);

// The last non-empty line of a console text (trailing line feeds dropped), cut
// to 127 bytes at a character boundary, into buffer (at least 128 bytes).
void zt_console_last_line(const char* console, int length, char* buffer);

}  // extern "C"
