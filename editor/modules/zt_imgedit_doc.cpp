// The image document: layers, canvas growth, undo, previews, open and save.
#include "zt_imgedit_doc.h"

#include <cstring>

#include "zt_image.h"

extern "C" {

void zt_imgedit_document_defaults(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    std::memset(doc, 0, sizeof *doc);
    doc->tool = 1;
    doc->color_r = 230;
    doc->color_g = 38;
    doc->color_b = 38;
    doc->palette_index = 2;
    doc->zoom = 1.0f;
    doc->active_layer = -1;
}

void zt_imgedit_free_document(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    std::memset(doc, 0, sizeof *doc);
}

zt_imgedit_document* zt_imgedit_current_document(zt_editor*) { return nullptr; }
void zt_imgedit_ensure_document(zt_editor*, zt_tab*) {}
bool zt_imgedit_ensure_document_sized(zt_imgedit_document*, float, float) { return false; }
void zt_imgedit_reset_document(zt_imgedit_document*, int, int) {}
zt_image* zt_imgedit_new_filled_image(int, int, int, int, int, int) { return nullptr; }
void zt_imgedit_grow_canvas(zt_imgedit_document*, int*, int*) {}
bool zt_imgedit_set_pixel(zt_imgedit_document*, int, int, int, int, int, int) { return false; }
bool zt_imgedit_push_undo(zt_imgedit_document*) { return false; }
void zt_imgedit_undo(zt_imgedit_document*) {}
void zt_imgedit_select_layer(zt_imgedit_document*, int) {}
void zt_imgedit_toggle_layer_visibility(zt_imgedit_document*, int) {}
void zt_imgedit_delete_layer(zt_editor*, zt_imgedit_document*) {}
zt_image* zt_imgedit_layer_preview(zt_imgedit_document*, int) { return nullptr; }
void zt_imgedit_load_file(zt_editor*, const char*, int) {}
bool zt_imgedit_load_into(zt_editor*, zt_imgedit_document*, char*, const char*, int) { return false; }
void zt_imgedit_save_file(zt_editor*, const char*) {}
bool zt_imgedit_save_document(zt_editor*, zt_imgedit_document*, const char*) { return false; }
zt_image* zt_imgedit_flatten(const zt_imgedit_document*) { return nullptr; }

}  // extern "C"
