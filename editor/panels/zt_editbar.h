// The edit bar: four text actions ("Recortar", "Copiar", "Colar",
// "Selecionar tudo") shown with two selection handles over the active text
// field or the current code tab; its drawing and its press.
#pragma once

struct zt_editor;
struct zt_draw_list;
struct zt_a11y_tree;

inline constexpr float ZT_EDIT_BAR_HEIGHT = 38.0f;

extern "C" {

// Draws the open bar and its selection handles, and adds its toolbar node.
// The bar sits over the active text field when that field was bound in this
// frame (kind 1), else over the current code tab while the scripts panel is
// visible and no overlay is open (kind 2); with neither it closes. Stores the
// bar's and the handles' positions and the drawn-this-frame flag.
void zt_editbar_draw(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree);
// Whether the bar's last placed rectangle holds the point.
bool zt_editbar_holds(const zt_editor* editor, float x, float y);
// A primary press: when the bar is open, was drawn this frame and holds the
// point, the entry under it acts on the selection and the answer is true.
// "Recortar" and "Colar" close the bar, "Copiar" and "Selecionar tudo" keep it.
bool zt_editbar_press(zt_editor* editor, float x, float y);

}  // extern "C"
