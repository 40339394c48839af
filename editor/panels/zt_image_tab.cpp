// Image tab glue: the "Imagem" row of the tab-kind table forwards the tab's
// events to the image editor hooks and keeps the decisions that belong to the
// editor: which events count as handled and the floating selection's keys.
#include "zt_image_tab.h"

#include "zt_editor_internal.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_hooks.h"
#include "zt_key_bindings.h"
#include "zt_tabs.h"
#include "zt_theme.h"
#include "zt_widgets.h"

namespace {

constexpr int IMAGE_TAB_ICON = 0xE3F4;
constexpr float IMAGE_TAB_ICON_SIZE = 20.0f;
constexpr float IMAGE_TAB_ICON_X = 21.0f;

}  // namespace

extern "C" {

void zt_image_tab_init(zt_editor* editor, zt_tab* tab) {
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    if (hooks->ensure_document != nullptr) hooks->ensure_document(editor, tab);
}

void zt_image_tab_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    if (hooks->draw != nullptr) hooks->draw(editor, list);
}

void zt_image_tab_pointer_down(zt_editor* editor, float x, float y) {
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    if (hooks->pointer_down != nullptr) hooks->pointer_down(editor, x, y);
}

// Handled only while a stroke or drag is in progress, so a block drag released
// over an image tab ends as usual.
bool zt_image_tab_pointer_up(zt_editor* editor, float x, float y) {
    const zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    if (doc == nullptr || !doc->dragging || hooks->pointer_up == nullptr) return false;
    hooks->pointer_up(editor, x, y);
    return true;
}

// Forwarded only while a stroke or drag is in progress and the pointer moved
// since the image editor last saw it.
bool zt_image_tab_pointer_move(zt_editor* editor, float x, float y) {
    const zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    if (doc == nullptr || !doc->dragging || hooks->pointer_move == nullptr) return false;
    if (x == editor->last_pointer_x && y == editor->last_pointer_y) return false;
    hooks->pointer_move(editor, x, y);
    return true;
}

// Only while a floating selection exists: Backspace and Delete drop it, Escape pastes it.
bool zt_image_tab_key(zt_editor* editor, int key, bool ctrl) {
    zt_tab* tab = zt_editor_current_tab(editor);
    zt_imgedit_document* doc = zt_imgedit_current_document(editor);
    if (doc == nullptr || !doc->selection.active) return false;
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    switch (zt_key_action_at(zt_key_where::image_tab, key, ctrl)) {
        case zt_key_action::drop_selection:
            if (hooks->discard_selection != nullptr) hooks->discard_selection(tab);
            doc->revision++;
            zt_editor_set_status(editor, true, "Selecao apagada");
            return true;
        case zt_key_action::place_selection:
            if (hooks->commit_selection != nullptr) hooks->commit_selection(tab);
            return true;
        default: return false;
    }
}

bool zt_image_tab_wheel(zt_editor* editor, float x, float y, double, double dy) {
    const zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    int direction = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    if (direction != 0 && hooks->wheel != nullptr) hooks->wheel(editor, x, y, direction);
    return true;
}

void zt_image_tab_icon(zt_editor* editor, zt_draw_list* list, float x, float y) {
    const zt_widgets_table* widgets = zt_widgets();
    if (widgets->icon == nullptr) return;
    const zt_widget_color& c = zt_theme_of(editor).ink_muted;
    widgets->icon(list, x + IMAGE_TAB_ICON_X, y, IMAGE_TAB_ICON, IMAGE_TAB_ICON_SIZE, c.r, c.g, c.b, c.a, 0);
}

}  // extern "C"
