// The interface's colours by role: one table that the panels, bars, dialogs,
// overlays, block drawing, code tab and editor modules all read, so a theme is
// one table. The editor record points at its current theme; drawing code reads
// it through zt_theme_of(). The default table holds the design's colours.
//
// Roles are named for what they colour. Two roles may hold the same colour when
// they colour different things (a panel's surface and the text over an accent
// fill are both white), so one can change without the other. Alphas of washes
// that a drawing lays over a role's colour (a pressed button, a divider drawn
// at half strength) stay with the drawing.
//
// Not interface colours, so not here: the block colours the libraries declare
// for their categories, the colours the syntax highlighter gives code, what a
// script draws on the stage, an image's own pixels and the image editor's
// paint swatches, and the widgets module's soft shadows. The palette copies
// the "Meus Blocos" and library-prefix category colours when it is rebuilt.
#pragma once

#include "zt_widgets.h"

struct zt_editor;

struct zt_theme {
    // Windows, panels, bars and cards.
    zt_widget_color background;         // behind panels, the settings and library screens, the path bar
    zt_widget_color window_background;  // behind a detached window's panels
    zt_widget_color moving_pane;        // the shade over a pane being moved
    zt_widget_color surface;            // panel headers, cards, menus, fields
    zt_widget_color on_accent;          // text and icons over the accent or a colour fill
    zt_widget_color accent;             // the top bar, selected controls, links, focus
    zt_widget_color text;               // titles and body text
    zt_widget_color text_muted;         // hints, secondary texts, header icons
    zt_widget_color line;               // dividers and card edges
    zt_widget_color run;                // the run button
    zt_widget_color stop;               // the stop button
    zt_widget_color danger;             // destructive buttons, error toasts
    zt_widget_color error_text;         // a console line that reports an error
    zt_widget_color chip_edge;          // a variable chip's edge on the stage
    zt_widget_color chip_fill;          // a variable chip's fill on the stage
    zt_widget_color variable;           // a variable's value chip on the stage
    zt_widget_color selected_row;       // a selected row of a list or chip
    zt_widget_color progress_track;     // the empty part of a progress bar
    zt_widget_color scrim;              // behind a modal overlay
    zt_widget_color text_selection;     // the selection of a text field
    zt_widget_color name_tip;           // a tip that names a tab, a pane being moved
    zt_widget_color name_tip_text;
    float hover_alpha;  // the ink wash under a hovered control

    // Menus, the palette and the widgets drawn in the fields' ink.
    zt_widget_color ink;             // palette and menu texts, input slot texts
    zt_widget_color ink_muted;       // secondary palette and menu texts and icons
    zt_widget_color ink_danger;      // a destructive menu entry
    zt_widget_color slot_editing;    // the edge of the input slot being edited
    zt_widget_color window_chip;     // a detached window's chip in the top bar
    zt_widget_color overlay_header;  // the bar over a full-screen overlay
    zt_widget_color rule;            // palette lines, outlined buttons
    zt_widget_color selected;        // the selected category pill, a highlighted tool
    zt_widget_color hover_wash;      // a hovered category pill
    zt_widget_color category_tip;    // the tip that shows a cut category name whole
    zt_widget_color palette_list;    // behind the palette's block list
    zt_widget_color extension;       // the "Adicionar extensão" button
    zt_widget_color press_veil;      // over a pressed palette button

    // Blocks.
    zt_widget_color user_block_fill;  // "Meus Blocos"
    zt_widget_color user_block_outline;
    zt_widget_color library_block_fill;  // a library category without colours of its own
    zt_widget_color library_block_outline;
    zt_widget_color untyped_block;         // a block without a type
    zt_widget_color slot_outline;          // an empty input slot's edge
    zt_widget_color replaced_caption;      // over a replaced define hat
    zt_widget_color variable_slot;         // a variable-name slot (shaded for its edge and inside)
    zt_widget_color bubble_tail_edge;      // the edge of a result bubble's tail
    zt_widget_color group[8];              // script groups, and user blocks on the canvas, by index
    zt_widget_color user_block_colors[8];  // a user block's colour in its dialog and toolbar, by index

    // The script area.
    zt_widget_color scripts_background;
    zt_widget_color grid_dot;
    zt_widget_color drop_shadow;  // under a dragged stack
    zt_widget_color drop_ghost;   // where a dragged stack would land
    zt_widget_color plot_line;    // a value plot's line
    zt_widget_color plot_first;   // its first point
    zt_widget_color plot_last;    // its last point

    // Tooltips and the source popover.
    zt_widget_color tooltip;
    zt_widget_color tooltip_text;
    zt_widget_color tooltip_link;
    zt_widget_color tooltip_box;  // the code box inside the popover

    // Toasts and the text edit bar.
    zt_widget_color toast;
    zt_widget_color toast_text;
    zt_widget_color toast_progress;
    zt_widget_color edit_bar;
    zt_widget_color edit_bar_text;
    zt_widget_color edit_bar_shadow;
    zt_widget_color edit_handle;  // the selection handles

    // The code tab and the scratchblocks preview's code.
    zt_widget_color code_background;
    zt_widget_color code_strip;  // the tab's tool strip
    zt_widget_color code_rule;
    zt_widget_color code_muted;  // line numbers, hints
    zt_widget_color code_text;
    zt_widget_color code_accent;
    zt_widget_color code_caret;
    zt_widget_color code_wash;        // under a hovered button of the strip
    zt_widget_color code_caret_line;  // the line that holds the caret
    zt_widget_color code_marked;      // words like the one under the caret
    zt_widget_color code_selection;
    zt_widget_color preview_text;     // the scratchblocks preview's lines
    zt_widget_color preview_closing;  // "end" and "else" in the preview
    zt_widget_color preview_suffix;   // a block's shape suffix in the preview

    // The new-tab menu's kinds.
    zt_widget_color tab_blocks;
    zt_widget_color tab_user_block;
    zt_widget_color tab_image;
    zt_widget_color tab_code;

    // The library chooser.
    zt_widget_color installed;  // the "instalada" pill's text
    zt_widget_color installed_fill;

    // The QR overlays.
    zt_widget_color qr_module;    // a dark module of the code
    zt_widget_color qr_part;      // the dot of a part not on show
    zt_widget_color camera_view;  // behind the camera picture
    zt_widget_color camera_mark;  // the aiming marks over the picture

    // The file dialog.
    zt_widget_color file_link;  // a path part that can be opened
    zt_widget_color file_error;
    zt_widget_color folder;       // a folder's icon
    zt_widget_color file_data;    // the icon of a .json, .xml or .csv file
    zt_widget_color file_image;   // of an image
    zt_widget_color file_module;  // of a library module
    zt_widget_color file_code;    // of source code
    zt_widget_color file_other;   // of any other file

    // The image editor.
    zt_widget_color image_accent;    // its buttons, selected tool and marks
    zt_widget_color image_backdrop;  // around the image
    zt_widget_color image_frame;
    zt_widget_color image_border;
    zt_widget_color image_danger;
    zt_widget_color image_raster_badge;
    zt_widget_color image_vector_badge;

    // The dialog that makes a block.
    zt_widget_color dialog_text;
    zt_widget_color dialog_hint;
    zt_widget_color dialog_card;   // the edge of a part card and a round tool
    zt_widget_color dialog_scrim;  // behind the dialog
};

// A role's colour as the RGBA array that the block drawing helpers take.
struct zt_theme_rgba {
    float v[4];
};
constexpr zt_theme_rgba zt_theme_rgba_of(const zt_widget_color& c) { return {{c.r, c.g, c.b, c.a}}; }

// The design's colours.
const zt_theme& zt_theme_default(void);

// The editor's current theme; the default one when the editor has none (or is
// NULL).
const zt_theme& zt_theme_of(const zt_editor* editor);
