// The colours the editor interface shares across its panels, bars, strips and
// blocks, and the alpha of the ink wash under a hovered control.
#pragma once

#include "zt_widgets.h"

constexpr zt_widget_color zt_ui_rgb(int r, int g, int b, float a = 1.0f) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
}

inline constexpr zt_widget_color ZT_UI_BACKGROUND = zt_ui_rgb(229, 240, 255);  // windows and panels
inline constexpr zt_widget_color ZT_UI_ACCENT = zt_ui_rgb(76, 151, 255);       // accent blue
inline constexpr zt_widget_color ZT_UI_HEADER_GREY = zt_ui_rgb(150, 155, 175);
inline constexpr zt_widget_color ZT_UI_INK = zt_ui_rgb(87, 94, 117);
inline constexpr zt_widget_color ZT_UI_RUN_GREEN = zt_ui_rgb(76, 191, 86);
inline constexpr zt_widget_color ZT_UI_STOP_RED = zt_ui_rgb(236, 89, 89);
inline constexpr zt_widget_color ZT_UI_LINE_GREY = zt_ui_rgb(217, 217, 217);
inline constexpr zt_widget_color ZT_UI_WHITE = {1, 1, 1, 1};
inline constexpr float ZT_UI_HOVER = 0.08f;

// Colours as RGBA arrays, as the block drawing, the palette, the script area
// and the source popover pass them to the widgets.
inline constexpr float ZT_UI_WHITE_RGBA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float ZT_UI_DARK_INK_RGBA[4] = {0.341f, 0.369f, 0.459f, 1.0f};  // palette texts, input slot texts
inline constexpr float ZT_UI_MUTED_RGBA[4] = {0.588f, 0.608f, 0.686f, 1.0f};     // secondary texts

// Blocks.
inline constexpr float ZT_UI_USER_BLOCK_FILL[4] = {1.0f, 0.4f, 0.502f, 1.0f};  // "Meus Blocos"
inline constexpr float ZT_UI_USER_BLOCK_OUTLINE[4] = {1.0f, 0.2f, 0.333f, 1.0f};
inline constexpr float ZT_UI_PREFIX_FILL[4] = {15 / 255.0f, 189 / 255.0f, 140 / 255.0f, 1.0f};  // library categories
inline constexpr float ZT_UI_PREFIX_OUTLINE[4] = {11 / 255.0f, 142 / 255.0f, 105 / 255.0f, 1.0f};
inline constexpr float ZT_UI_NO_TYPE_FILL[4] = {0.667f, 0.667f, 0.667f, 1.0f};  // a block without a type
inline constexpr float ZT_UI_SLOT_OUTLINE[4] = {0.0f, 0.0f, 0.0f, 0.157f};      // an empty input slot's edge
inline constexpr float ZT_UI_SLOT_ACCENT[4] = {0.298f, 0.592f, 1.0f, 1.0f};     // the edge of the slot being edited
inline constexpr float ZT_UI_VARIABLE_SLOT[4] = {1.0f, 0.549f, 0.102f, 1.0f};   // a variable-name slot
inline constexpr float ZT_UI_REPLACED_CAPTION[4] = {0.30f, 0.32f, 0.38f, 1.0f}; // over a replaced define hat

// The palette.
inline constexpr float ZT_UI_PALETTE_LINES[4] = {0.851f, 0.851f, 0.851f, 1.0f};
inline constexpr float ZT_UI_PALETTE_LIST_BACK[4] = {0.976f, 0.976f, 0.976f, 1.0f};
inline constexpr float ZT_UI_SELECTED_PILL[4] = {0.851f, 0.890f, 0.949f, 1.0f};
inline constexpr float ZT_UI_HOVER_PILL[4] = {0.341f, 0.369f, 0.459f, 0.08f};
inline constexpr float ZT_UI_EXTENSION_RED[4] = {1.0f, 0.298f, 0.298f, 1.0f};  // "Adicionar extensão"
inline constexpr float ZT_UI_PALETTE_ACCENT[4] = {76 / 255.0f, 151 / 255.0f, 1.0f, 1.0f};

// The script area.
inline constexpr float ZT_UI_SCRIPTS_BACKGROUND[4] = {249 / 255.0f, 249 / 255.0f, 249 / 255.0f, 1.0f};
inline constexpr float ZT_UI_GRID_DOT[4] = {221 / 255.0f, 221 / 255.0f, 221 / 255.0f, 1.0f};
inline constexpr float ZT_UI_SCRIPTS_HEADER_GREY[4] = {150 / 255.0f, 155 / 255.0f, 175 / 255.0f, 1.0f};
inline constexpr float ZT_UI_SCRIPTS_LINE_GREY[4] = {217 / 255.0f, 217 / 255.0f, 217 / 255.0f, 1.0f};
inline constexpr float ZT_UI_SCRIPTS_INK[4] = {87 / 255.0f, 94 / 255.0f, 117 / 255.0f, 1.0f};
inline constexpr float ZT_UI_PLOT_LINE[4] = {233 / 255.0f, 30 / 255.0f, 99 / 255.0f, 1.0f};  // a value plot's line
inline constexpr float ZT_UI_PLOT_FIRST[4] = {76 / 255.0f, 175 / 255.0f, 80 / 255.0f, 1.0f};
inline constexpr float ZT_UI_PLOT_LAST[4] = {229 / 255.0f, 57 / 255.0f, 53 / 255.0f, 1.0f};

// The source popover.
inline constexpr float ZT_UI_POPOVER_PANEL[4] = {0.145f, 0.145f, 0.149f, 1.0f};
inline constexpr float ZT_UI_POPOVER_LIGHT[4] = {0.831f, 0.831f, 0.831f, 1.0f};
inline constexpr float ZT_UI_POPOVER_LINK[4] = {0.29f, 0.62f, 1.0f, 1.0f};
inline constexpr float ZT_UI_POPOVER_BOX[4] = {0.0f, 0.0f, 0.0f, 0.176f};
