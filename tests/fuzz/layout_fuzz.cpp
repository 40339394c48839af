// The layout text parser on arbitrary bytes: parsing never crashes or recurses
// without bound; an accepted text writes back to a text that parses to the
// same tree, and its rectangles stay finite and inside the window.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_editor_internal.h"
#include "zt_panel.h"

namespace {

bool parse(zt_editor* editor, const char* text) {
    editor->layout.count = 0;
    const char* cursor = text;
    int seen = 0;
    int root = zt_panel_parse_layout(editor, &cursor, &seen);
    if (root < 0 || *cursor != '\0' || seen != 15) return false;
    editor->layout.root = root;
    return true;
}

std::string text_of(zt_editor* editor) {
    char text[ZT_LAYOUT_TEXT_SIZE] = "";
    zt_panel_layout_to_text(editor, editor->layout.root, text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
    std::memset(editor, 0, sizeof(zt_editor));
    editor->processing_window = -1;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!parse(editor, text.c_str())) return 0;
    std::string written = text_of(editor);
    if (!parse(editor, written.c_str()) || text_of(editor) != written) std::abort();
    const int sizes[][2] = {{1280, 800}, {1099, 700}, {320, 200}, {4000, 3000}};
    for (const auto& s : sizes) {
        editor->window_w = s[0];
        editor->window_h = s[1];
        zt_panel_relayout(editor);
        for (int panel = 0; panel < ZT_PANELS; panel++) {
            const zt_rect& r = editor->panel_rects[panel];
            if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) std::abort();
            if (!editor->panel_visible[panel]) continue;
            if (r.x < -1 || r.y < 55 || r.x + r.w > s[0] + 1 || r.y + r.h > s[1] + 1) std::abort();
        }
        zt_panel_border_at(editor, 300, 300);
    }
    return 0;
}
