// The define hat's label: the pieces of a "defina" block's label (the
// definition's name, labels and parameters) and where each lies, measured
// with the widgets' text metric.
#include <algorithm>

#include "zt_editor_internal.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"
#include "zt_widgets.h"

namespace {

// Lays out the label of a define hat as a row of text pieces, each with its x, width, text and an
// input mark. The pieces come from the definition the hat names, or are just the name when no
// definition is found. The x values are relative to the label's start, and
// zt_userblock_define_piece_x turns one into a place on the hat.
constexpr float DEFINE_TEXT_SIZE = 12.0f;
constexpr float DEFINE_FIRST_X = 8.0f;
constexpr float DEFINE_GAP = 5.0f;
constexpr float DEFINE_INPUT_PAD = 20.0f;

}  // namespace

extern "C" {

// The label starts at the first hat segment whose input is -2, or at 0 when there is none. k is
// used as it comes, so it must be below the label's segment_count.
float zt_userblock_define_piece_x(const zt_eblock* hat, const zt_define_hat_label* label, int k) {
    float start = 0;
    for (int s = 0; s < hat->segment_count && s < ZT_EBLOCK_MAX_SEGMENTS; s++) {
        if (hat->segments[s].input == -2) {
            start = hat->segments[s].x;
            break;
        }
    }
    return start + label->x[k];
}

void zt_userblock_define_segments(const zt_eblock* hat, zt_define_hat_label* out) {
    if (out == nullptr) return;
    out->segment_count = 0;
    if (hat == nullptr) return;
    const char* name = hat->input_texts[0][0] != '\0' ? hat->input_texts[0] : "bloco";
    zt_widgets_table* widgets = zt_widgets();
    float x = DEFINE_FIRST_X;
    auto add = [&](const char* text, bool input) {
        // Pieces beyond ZT_DEFINE_MAX_SEGMENTS are dropped. A first piece 30 wide starts at 8 and
        // puts the next at 8 + 30 + 5 = 43.
        if (out->segment_count >= ZT_DEFINE_MAX_SEGMENTS) return;
        float width = widgets->text_width != nullptr ? widgets->text_width(text, DEFINE_TEXT_SIZE) : 0.0f;
        if (input) width += DEFINE_INPUT_PAD;
        int s = out->segment_count++;
        out->x[s] = x;
        out->width[s] = width;
        out->text[s] = text;
        out->input[s] = input ? 1 : 0;
        x += width + DEFINE_GAP;
    };
    const zt_user_block* definition = zt_userblock_find(zt_editor_current(), hat->input_texts[0]);
    if (definition == nullptr) {
        add(name, false);
        return;
    }
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    bool named = false;
    for (int p = 0; p < parts; p++) named = named || definition->parts[p].kind == ZT_PART_NAME;
    // A definition saved with its name in front holds no name part, so the name is put first here.
    if (!named) add(name, false);
    for (int p = 0; p < parts; p++) {
        const zt_user_block_part& part = definition->parts[p];
        if (part.kind == ZT_PART_NAME) {
            if (name[0] != '\0') add(name, false);
        } else if (part.kind == ZT_PART_INPUT || part.kind == ZT_PART_BOOLEAN) {
            add(part.text[0] != '\0' ? part.text : "entrada", true);
        } else if (part.kind == ZT_PART_LABEL && part.text[0] != '\0') {
            add(part.text, false);
        }
    }
}

}  // extern "C"
