// The default theme: the design's colours, role by role.
#include "zt_theme.h"

#include "zt_editor_internal.h"

namespace {

// A colour from 0..255 channels, as the design gives most of them.
constexpr zt_widget_color rgb(int r, int g, int b, float a = 1.0f) {
    // The channels become fractions by dividing by 255.0f, a float: with an int divisor the
    // results below 255 would all be 0. rgb(76, 151, 255) gives about 0.298, 0.592, 1.0. The alpha
    // is already a 0..1 fraction and passes through undivided. Nothing is clamped, so a channel
    // above 255 ends up above 1.
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
}

constexpr zt_widget_color WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

// The lambda runs once, at compile time, so the table is constant data that is ready before other
// code runs. zt_theme t{} zeroes it first: a role added to the struct but not set here compiles
// without complaint and comes out as black with alpha 0. Assigning by member name keeps this list
// independent of the struct's order.
constexpr zt_theme DEFAULT_THEME = [] {
    zt_theme t{};
    t.background = rgb(229, 240, 255);
    t.window_background = {0.898f, 0.941f, 1.0f, 1.0f};
    t.moving_pane = {0.0f, 0.0f, 0.0f, 1.0f};
    t.surface = WHITE;
    t.on_accent = WHITE;
    t.accent = rgb(76, 151, 255);
    t.text = rgb(87, 94, 117);
    t.text_muted = rgb(150, 155, 175);
    t.line = rgb(217, 217, 217);
    t.run = rgb(76, 191, 86);
    t.stop = rgb(236, 89, 89);
    t.danger = rgb(236, 89, 89);
    t.error_text = rgb(204, 60, 60);
    t.chip_edge = rgb(195, 204, 217);
    t.chip_fill = rgb(230, 240, 255);
    t.variable = rgb(255, 140, 26);
    t.selected_row = rgb(217, 227, 242);
    t.progress_track = rgb(217, 227, 242);
    t.scrim = {0.0f, 0.0f, 0.0f, 0.32f};
    t.text_selection = {0.2f, 0.565f, 1.0f, 0.431f};
    t.name_tip = rgb(87, 94, 117);
    t.name_tip_text = WHITE;
    // A bare strength, not a colour: zt_toast_draw multiplies it by the toast's fade for the disc
    // under its close icon, so at half fade the alpha is 0.04.
    t.hover_alpha = 0.08f;

    // The same colour as text, 87, 94, 117, written as rounded fractions. The two are separate
    // values: changing one leaves the other, and their floats need not compare equal.
    t.ink = {0.341f, 0.369f, 0.459f, 1.0f};
    t.ink_muted = {0.588f, 0.608f, 0.686f, 1.0f};
    t.ink_danger = {0.8f, 0.235f, 0.235f, 1.0f};
    t.slot_editing = {0.298f, 0.592f, 1.0f, 1.0f};
    t.window_chip = {0.298f, 0.592f, 1.0f, 1.0f};
    t.overlay_header = {0.298f, 0.592f, 1.0f, 1.0f};
    t.rule = {0.851f, 0.851f, 0.851f, 1.0f};
    t.selected = {0.851f, 0.890f, 0.949f, 1.0f};
    t.category_tip = {0.341f, 0.369f, 0.459f, 1.0f};
    // The ink colour with its strength built in; changing hover_alpha does not reach it.
    t.hover_wash = {0.341f, 0.369f, 0.459f, 0.08f};
    t.palette_list = {0.976f, 0.976f, 0.976f, 1.0f};
    t.extension = {1.0f, 0.298f, 0.298f, 1.0f};
    t.press_veil = {1.0f, 1.0f, 1.0f, 0.08f};

    t.user_block_fill = {1.0f, 0.4f, 0.502f, 1.0f};
    t.user_block_outline = {1.0f, 0.2f, 0.333f, 1.0f};
    t.library_block_fill = rgb(15, 189, 140);
    t.library_block_outline = rgb(11, 142, 105);
    t.untyped_block = {0.667f, 0.667f, 0.667f, 1.0f};
    t.slot_outline = {0.0f, 0.0f, 0.0f, 0.157f};
    t.replaced_caption = {0.30f, 0.32f, 0.38f, 1.0f};
    t.variable_slot = {1.0f, 0.549f, 0.102f, 1.0f};
    t.bubble_tail_edge = {0.878f, 0.878f, 0.878f, 1.0f};
    // All eight entries need a value, since one left out would stay at alpha 0.
    t.group[0] = rgb(255, 102, 128);
    t.group[1] = rgb(76, 151, 255);
    t.group[2] = rgb(153, 102, 255);
    t.group[3] = rgb(207, 99, 207);
    t.group[4] = rgb(255, 191, 0);
    t.group[5] = rgb(255, 171, 25);
    t.group[6] = rgb(89, 192, 89);
    t.group[7] = rgb(15, 189, 140);
    // The same eight colours as group, in the same order, as rounded fractions: 0.5922 is 151 /
    // 255. Change both lists together, or a user block differs between the canvas and its dialog.
    t.user_block_colors[0] = {1.0f, 0.4f, 0.502f, 1.0f};
    t.user_block_colors[1] = {0.298f, 0.5922f, 1.0f, 1.0f};
    t.user_block_colors[2] = {0.6f, 0.4f, 1.0f, 1.0f};
    t.user_block_colors[3] = {0.8118f, 0.3882f, 0.8118f, 1.0f};
    t.user_block_colors[4] = {1.0f, 0.749f, 0.0f, 1.0f};
    t.user_block_colors[5] = {1.0f, 0.6706f, 0.098f, 1.0f};
    t.user_block_colors[6] = {0.349f, 0.7529f, 0.349f, 1.0f};
    t.user_block_colors[7] = {0.0588f, 0.7412f, 0.549f, 1.0f};

    t.scripts_background = rgb(249, 249, 249);
    t.grid_dot = rgb(221, 221, 221);
    // The float divisor matters here too: 60 / 255 in ints would be 0 and the shadow invisible,
    // while this gives about 0.235.
    t.drop_shadow = {0.0f, 0.0f, 0.0f, 60 / 255.0f};
    t.drop_ghost = {0.0f, 0.0f, 0.0f, 45 / 255.0f};
    t.plot_line = rgb(233, 30, 99);
    t.plot_first = rgb(76, 175, 80);
    t.plot_last = rgb(229, 57, 53);

    t.tooltip = {0.145f, 0.145f, 0.149f, 1.0f};
    t.tooltip_text = {0.831f, 0.831f, 0.831f, 1.0f};
    t.tooltip_link = {0.29f, 0.62f, 1.0f, 1.0f};
    t.tooltip_box = {0.0f, 0.0f, 0.0f, 0.176f};

    // zt_toast_draw takes only the red, green and blue of the toast roles; the alpha it draws with
    // comes from the toast's fade.
    t.toast = rgb(37, 37, 38);
    t.toast_text = rgb(212, 212, 212);
    // The bar of a success; an error's bar and icon use danger instead.
    t.toast_progress = rgb(74, 158, 255);
    t.edit_bar = rgb(48, 48, 52);
    t.edit_bar_text = WHITE;
    t.edit_bar_shadow = {0.0f, 0.0f, 0.0f, 1.0f};
    t.edit_handle = rgb(66, 133, 244);

    t.code_background = rgb(0x28, 0x2C, 0x34);
    t.code_strip = rgb(0x21, 0x25, 0x2B);
    t.code_rule = rgb(0x45, 0x45, 0x45);
    t.code_muted = rgb(0x96, 0x9B, 0xAF);
    t.code_text = rgb(0xD4, 0xD4, 0xD4);
    t.code_accent = rgb(0x4A, 0x9E, 0xFF);
    t.code_caret = WHITE;
    t.code_wash = WHITE;
    t.code_caret_line = rgb(0x33, 0x39, 0x43);
    t.code_marked = rgb(0x3E, 0x4A, 0x35);
    t.code_selection = rgb(0x26, 0x4F, 0x78);
    t.preview_text = rgb(0xE6, 0xE6, 0xE6);
    t.preview_closing = rgb(0x96, 0xA0, 0xB4);
    t.preview_suffix = rgb(0x78, 0x82, 0x96);

    t.tab_blocks = {0.3f, 0.62f, 1.0f, 1.0f};
    t.tab_user_block = {1.0f, 0.4f, 0.5f, 1.0f};
    t.tab_image = {0.98f, 0.62f, 0.25f, 1.0f};
    t.tab_code = {0.42f, 0.72f, 0.35f, 1.0f};

    t.installed = rgb(0x45, 0x99, 0x3D);
    t.installed_fill = rgb(0xE2, 0xF5, 0xE4);

    t.qr_module = rgb(0x14, 0x16, 0x1E);
    t.qr_part = rgb(0xD9, 0xD9, 0xD9);
    t.camera_view = rgb(0x25, 0x25, 0x26);
    t.camera_mark = WHITE;

    t.file_link = rgb(61, 121, 204);
    t.file_error = rgb(220, 60, 60);
    t.folder = rgb(255, 191, 38);
    t.file_data = rgb(255, 140, 26);
    t.file_image = rgb(15, 189, 140);
    t.file_module = rgb(153, 102, 255);
    t.file_code = rgb(76, 151, 255);
    t.file_other = rgb(150, 155, 175);

    t.image_accent = {0.298f, 0.592f, 1.0f, 1.0f};
    t.image_backdrop = {0.914f, 0.933f, 0.949f, 1.0f};
    t.image_frame = {0.831f, 0.863f, 0.894f, 1.0f};
    t.image_border = {0.769f, 0.804f, 0.839f, 1.0f};
    t.image_danger = {0.925f, 0.349f, 0.349f, 1.0f};
    t.image_raster_badge = {1.0f, 0.596f, 0.0f, 1.0f};
    t.image_vector_badge = {0.0f, 0.592f, 0.655f, 1.0f};

    t.dialog_text = {0.114f, 0.122f, 0.141f, 1.0f};
    t.dialog_hint = {0.45f, 0.46f, 0.48f, 1.0f};
    t.dialog_card = {0.878f, 0.878f, 0.878f, 1.0f};
    t.dialog_scrim = {0.0f, 0.0f, 0.0f, 0.3216f};
    return t;
}();

}  // namespace

const zt_theme& zt_theme_default(void) { return DEFAULT_THEME; }

// The null test on the editor comes first, so zt_toast_draw can call this before its own check.
// The result refers to the table itself, not a copy, so an editor's theme must outlive the
// reference.
const zt_theme& zt_theme_of(const zt_editor* editor) {
    return editor != nullptr && editor->theme != nullptr ? *editor->theme : DEFAULT_THEME;
}
