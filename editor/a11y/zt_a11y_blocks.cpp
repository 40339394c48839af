// Accessibility of editor blocks: one node per block named by a readable
// description, nodes for its inputs, slots and mouths. The tree's action
// handler, which replays each action as the pointer gesture it stands for,
// is in input/zt_a11y_actions.cpp.
//
// Rebuilding the nodes of a large tab is kept cheap: each block's description
// is remembered while the layout signature of its stack stays the same (the
// description reads nothing that signature does not cover), and the
// documentation text of each block type is remembered while the registry
// does not change.
#include "zt_a11y_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zt_doc.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_editor_words.h"
#include "zt_libchooser.h"
#include "zt_settings_panel.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"

namespace {

constexpr int MAX_DEPTH = 3;
constexpr size_t PIECE_SIZE = 192;  // a piece is at most 191 bytes
constexpr size_t CHILD_SIZE = 160;  // a plugged block's description, 159 bytes

bool live(const zt_block_store* store, int i) {
    return store != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

// At most `bytes` bytes of a text, cut at a character boundary.
void cut(char* out, size_t bytes, const char* text) { zt_utf8_copy(out, bytes + 1, text); }

const char* input_text(const zt_eblock& block, int k) {
    if (k == 0 && std::strcmp(block.type_name, "Literal.Text") == 0) return block.long_text;
    return block.input_texts[k];
}

const char* port_name(const zt_eblock& block, int k) {
    const zt_block_type* type = block.type;
    if (type == nullptr || k >= type->input_spec_count || type->input_specs == nullptr) return "";
    const char* name = type->input_specs[k].name;
    return name != nullptr ? name : "";
}

bool accepts_chain_below(const zt_eblock& block) {
    int shape = zt_eblock_type_shape(block.type);
    if (zt_eblock_shape_is_reporter(shape)) return false;
    return !(block.type != nullptr && block.type->cblock != nullptr && block.type->cblock->flags != 0);
}

// --- remembered documentation texts ------------------------------------------

struct DocSlot {
    unsigned generation;  // the registry's; 0: empty
    char type_name[ZT_EBLOCK_NAME_SIZE];
    const char* description;  // the registry's text, valid while the generation stays
};
constexpr int DOC_SLOTS = 1024;  // a power of two
DocSlot g_doc_slots[DOC_SLOTS];

// The documentation description of a block type, or NULL.
const char* doc_description(const char* type_name) {
    uint32_t hash = zt_a11y_hash(type_name);
    DocSlot& slot = g_doc_slots[hash & (DOC_SLOTS - 1)];
    unsigned generation = zt_doc_generation();
    if (slot.generation == generation && std::strncmp(slot.type_name, type_name, sizeof slot.type_name) == 0) {
        return slot.description;
    }
    const zt_doc_entry* doc = zt_doc_find(type_name);
    slot.generation = generation;
    zt_utf8_copy(slot.type_name, sizeof slot.type_name, type_name);
    // A name too long for the slot is never found in it again.
    if (std::strlen(type_name) >= sizeof slot.type_name) slot.generation = 0;
    slot.description = doc != nullptr ? doc->description : nullptr;
    return slot.description;
}

// --- remembered block descriptions ---------------------------------------------

// The descriptions of one store's blocks by index, each with the layout
// signature of its stack when it was made.
struct Descriptions {
    const zt_block_store* store = nullptr;
    uint64_t used = 0;
    std::vector<uint64_t> signatures;
    std::vector<char> texts;  // ZT_A11Y_NAME_SIZE bytes per block
};
constexpr int DESCRIPTION_STORES = 4;
Descriptions g_descriptions[DESCRIPTION_STORES];
uint64_t g_description_clock = 0;

Descriptions* descriptions_of(const zt_block_store* store) {
    Descriptions* oldest = &g_descriptions[0];
    for (Descriptions& d : g_descriptions) {
        if (d.store == store) {
            d.used = ++g_description_clock;
            return &d;
        }
        if (d.used < oldest->used) oldest = &d;
    }
    oldest->store = store;
    oldest->used = ++g_description_clock;
    std::fill(oldest->signatures.begin(), oldest->signatures.end(), 0);
    return oldest;
}

// The description of block i (depth 0) into out (ZT_A11Y_NAME_SIZE bytes);
// `signature` is its stack's layout signature (0: made afresh, not kept).
void block_description(const zt_block_store* store, int i, uint64_t signature, char* out) {
    if (signature == 0) {
        zt_a11y_describe_block(store, i, out, ZT_A11Y_NAME_SIZE, 0);
        return;
    }
    Descriptions* d = descriptions_of(store);
    size_t slots = static_cast<size_t>(store->slot_count);
    if (d->signatures.size() < slots) {
        d->signatures.resize(slots, 0);
        d->texts.resize(slots * ZT_A11Y_NAME_SIZE);
    }
    char* text = &d->texts[static_cast<size_t>(i) * ZT_A11Y_NAME_SIZE];
    if (d->signatures[i] != signature) {
        zt_a11y_describe_block(store, i, text, ZT_A11Y_NAME_SIZE, 0);
        d->signatures[i] = signature;
    }
    std::memcpy(out, text, std::strlen(text) + 1);
}

void add_block_nodes(zt_editor* editor, zt_block_store* store, int i, float ox, float oy, int actions,
                     uint64_t signature);


}  // namespace

extern "C" {

zt_a11y_list_scroll_fn zt_a11y_list_scroller(const char* name) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "Libraries") == 0) return zt_libchooser_scroll_by;
    if (std::strcmp(name, "Configurações") == 0) return zt_settingspanel_scroll_by;
    return nullptr;
}

int zt_a11y_add_text_field(zt_editor* editor, const char* name, const char* value, bool editing, float x, float y,
                           float w, float h) {
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT_FIELD, name, x, y, w, h);
    zt_a11y_set_value(tree, node, value);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE | ZT_A11Y_EDIT);
    zt_a11y_set_states(tree, node,
                       editing ? ZT_A11Y_FOCUSED | ZT_A11Y_TEXT_INPUT | ZT_A11Y_EDITING : ZT_A11Y_TEXT_INPUT);
    return node;
}

void zt_a11y_describe_block(const zt_block_store* store, int i, char* out, size_t capacity, int depth) {
    if (out == nullptr || capacity == 0) return;
    out[0] = '\0';
    if (!live(store, i)) return;
    const zt_eblock& block = store->blocks[i];
    size_t position = 0;
    char piece[PIECE_SIZE + 4];  // room for the brackets around a part
    char part[PIECE_SIZE];
    for (int s = 0; s < block.segment_count && s < ZT_EBLOCK_MAX_SEGMENTS; s++) {
        const zt_label_segment& segment = block.segments[s];
        if (segment.input == -1) {
            int length = 0;
            const char* text = zt_eblock_segment_text(&block, s, &length);
            if (text == nullptr) continue;
            size_t n = std::min<size_t>(static_cast<size_t>(std::max(length, 0)), ZT_LAYOUT_TEXT_MAX);
            n = std::min(n, sizeof part - 1);
            std::memcpy(part, text, n);
            part[n] = '\0';
            cut(piece, ZT_LAYOUT_TEXT_MAX, part);
            zt_editor_append_word(out, capacity, &position, piece);
        } else if (segment.input == -2) {
            zt_define_hat_label label{};
            zt_userblock_define_segments(&block, &label);
            for (int k = 0; k < label.segment_count && k < ZT_DEFINE_MAX_SEGMENTS; k++) {
                cut(part, 60, label.text[k] != nullptr ? label.text[k] : "");
                if (label.input[k]) std::snprintf(piece, sizeof piece, "(%s)", part);
                else std::snprintf(piece, sizeof piece, "%s", part);
                zt_editor_append_word(out, capacity, &position, piece);
            }
        } else if (segment.input >= 0 && segment.input < ZT_EBLOCK_INPUTS) {
            int k = segment.input;
            bool condition = zt_eblock_input_is_boolean(block.type, k);
            int plugged = block.inputs[k];
            if (!live(store, plugged) || depth > MAX_DEPTH) {
                if (condition) {
                    std::snprintf(piece, sizeof piece, "<>");
                } else {
                    cut(part, 150, input_text(block, k));
                    std::snprintf(piece, sizeof piece, "(%s)", part);
                }
            } else {
                char child[CHILD_SIZE];
                zt_a11y_describe_block(store, plugged, child, sizeof child, depth + 1);
                cut(part, 150, child);
                std::snprintf(piece, sizeof piece, condition ? "<%s>" : "(%s)", part);
            }
            zt_editor_append_word(out, capacity, &position, piece);
        }
    }
}

void zt_a11y_add_block_nodes(zt_editor* editor, zt_block_store* store, int i, float ox, float oy, int actions) {
    if (editor == nullptr || !editor->a11y_enabled || editor->a11y == nullptr || !live(store, i)) return;
    zt_a11y_add_stack_block_nodes(editor, store, zt_eblock_root(store, i), i, ox, oy, actions);
}

void zt_a11y_add_stack_block_nodes(zt_editor* editor, zt_block_store* store, int root, int i, float ox, float oy,
                                   int actions) {
    if (editor == nullptr || !editor->a11y_enabled || editor->a11y == nullptr || !live(store, i)) return;
    // Only the current tab's store is laid out every frame, so only its stack
    // signatures are sure to follow its blocks.
    zt_tab* tab = zt_editor_current_tab(editor);
    uint64_t signature = tab != nullptr && store == &tab->store && live(store, root) && store->blocks[root].parent < 0
                             ? store->blocks[root].stack_signature
                             : 0;
    add_block_nodes(editor, store, i, ox, oy, actions, signature);
}

}  // extern "C"

namespace {

// Asks for the lines of a block that its nodes read: the walk goes from
// record to record of a large store, so the next one is asked for early.
void prefetch_block(const zt_eblock& block) {
    __builtin_prefetch(&block.type);
    __builtin_prefetch(&block.inputs[0]);
    __builtin_prefetch(&block.input_texts[0][0]);
    __builtin_prefetch(&block.layout_x);
    __builtin_prefetch(&block.input_x[0]);
    __builtin_prefetch(&block.input_y[0]);
    __builtin_prefetch(&block.input_w[0]);
    __builtin_prefetch(&block.input_h[0]);
    __builtin_prefetch(&block.segments[0]);
    __builtin_prefetch(&block.segments[2]);
}

void add_block_nodes(zt_editor* editor, zt_block_store* store, int i, float ox, float oy, int actions,
                     uint64_t signature) {
    if (!live(store, i)) return;
    zt_a11y_tree* tree = editor->a11y;
    zt_eblock& block = store->blocks[i];
    if (live(store, block.next)) prefetch_block(store->blocks[block.next]);
    for (int k = 0; k < 2; k++) {
        if (live(store, block.inputs[k])) prefetch_block(store->blocks[block.inputs[k]]);
    }
    // Resolves the cached type by name; a type found only now changes what the
    // description reads, so it is made afresh.
    const zt_block_type* before = block.type;
    zt_eblock_type(editor, &block);
    if (block.type != before) signature = 0;
    char description[ZT_A11Y_NAME_SIZE];
    block_description(store, i, signature, description);
    char replaced_by[ZT_NAME_SIZE];
    if (zt_userblock_define_replaced(editor, store, i, replaced_by, sizeof replaced_by)) {
        // The name says the hat no longer runs, whole, after as much of the
        // hat's own label as leaves room for it.
        char caption[ZT_A11Y_NAME_SIZE];
        zt_userblock_replaced_caption(replaced_by, caption, sizeof caption);
        char label[ZT_A11Y_NAME_SIZE];
        size_t room = sizeof label - std::min(sizeof label - 1, std::strlen(caption) + 3);
        zt_utf8_copy(label, room, description);
        zt_utf8_format(description, sizeof description, "%s (%s)", label, caption);
    }
    float x = ox + block.layout_x;
    float y = oy + block.layout_y;
    int node = zt_a11y_open_node(tree, ZT_ROLE_BLOCK, description, x, y, block.width, block.height);
    zt_a11y_set_key(tree, node, block.type_name);
    zt_a11y_set_action_point(tree, node, x + std::min(block.width / 2, 8.0f),
                             y + block.label_top + block.header_height / 2);
    zt_tab* tab = zt_editor_current_tab(editor);
    bool current = tab != nullptr && store == &tab->store;
    int own = actions;
    bool drops = (actions & ZT_A11Y_MENU) != 0 && current && accepts_chain_below(block);
    if (drops) own |= ZT_A11Y_DROP;
    zt_a11y_set_actions(tree, node, own);
    if (current) {
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        float z = tab->zoom > 0 ? tab->zoom : 1.0f;
        float bx0 = block.layout_x - tab->scroll_x;
        float by0 = block.layout_y - tab->scroll_y;
        float view_w = s.w / z;
        float view_h = (s.h - ZT_PANEL_HEADER) / z;
        if (bx0 + block.width < 0 || bx0 > view_w || by0 + block.height < 0 || by0 > view_h) {
            zt_a11y_add_states(tree, node, ZT_A11Y_OUT_OF_VIEW);
        }
    }
    const char* doc = doc_description(block.type_name);
    if (doc != nullptr) zt_a11y_set_description(tree, node, doc);

    for (int s = 0; s < block.segment_count && s < ZT_EBLOCK_MAX_SEGMENTS; s++) {
        const zt_label_segment& segment = block.segments[s];
        if (segment.input == -2) {
            zt_define_hat_label label{};
            zt_userblock_define_segments(&block, &label);
            float row = y + block.label_top + block.header_height / 2;
            for (int k = 0; k < label.segment_count && k < ZT_DEFINE_MAX_SEGMENTS; k++) {
                if (!label.input[k]) continue;
                int pill = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, label.text[k] != nullptr ? label.text[k] : "",
                                            x + zt_userblock_define_piece_x(&block, &label, k), row - 11,
                                            label.width[k], 22);
                zt_a11y_set_description(tree, pill, "parâmetro: arraste para usar no corpo");
                zt_a11y_set_actions(tree, pill, ZT_A11Y_DRAG);
            }
            continue;
        }
        if (segment.input < 0 || segment.input >= ZT_EBLOCK_INPUTS) continue;
        int k = segment.input;
        float sx = x + block.input_x[k];
        float sy = y + block.input_y[k];
        int plugged = block.inputs[k];
        if (live(store, plugged)) {
            for (int b = plugged, steps = 0; live(store, b) && steps < store->slot_count; steps++) {
                add_block_nodes(editor, store, b, ox, oy, actions, signature);
                if (!zt_eblock_input_is_substack(block.type, k)) break;
                b = store->blocks[b].next;
            }
            continue;
        }
        const zt_block_type* type = block.type;
        bool code = type != nullptr && k < type->input_spec_count && type->input_flags != nullptr &&
                    (type->input_flags[k] & (4 | 8)) != 0;
        if (code) {
            int slot = zt_a11y_add_node(tree, ZT_ROLE_SLOT, port_name(block, k), sx, sy, block.input_w[k],
                                        block.input_h[k]);
            zt_a11y_set_description(tree, slot, "encaixe de bloco: o bloco encaixado vai como código");
            zt_a11y_set_actions(tree, slot, ZT_A11Y_DROP);
        } else if (zt_eblock_input_is_boolean(type, k)) {
            int slot = zt_a11y_add_node(tree, ZT_ROLE_SLOT, port_name(block, k), sx, sy, block.input_w[k],
                                        block.input_h[k]);
            zt_a11y_set_actions(tree, slot, ZT_A11Y_DROP);
        } else {
            bool editing = current && editor->editing_block == i && editor->editing_input == k;
            int field = zt_a11y_add_text_field(editor, port_name(block, k), input_text(block, k), editing, sx, sy,
                                               block.input_w[k], block.input_h[k]);
            // Only a block one can work on (not a palette sample) has inputs to edit and drop into.
            const bool workable = (actions & ZT_A11Y_MENU) != 0;
            zt_a11y_set_actions(tree, field, workable ? ZT_A11Y_ACTIVATE | ZT_A11Y_EDIT | ZT_A11Y_DROP : ZT_A11Y_ACTIVATE);
        }
    }

    int mouths = zt_eblock_shape_mouths(zt_eblock_type_shape(block.type));
    for (int m = 0; m < mouths && m < ZT_EBLOCK_MOUTHS; m++) {
        const char* name = "dentro";
        if (m > 0) {
            const zt_cblock_descriptor* d = block.type != nullptr ? block.type->cblock : nullptr;
            const char* label = d == nullptr ? nullptr : (m == 1 ? d->second_mouth_label : d->third_mouth_label);
            name = label != nullptr ? label : "";
        }
        int mouth = zt_a11y_open_node(tree, ZT_ROLE_GROUP, name, x + ZT_LAYOUT_C_INSET, y + block.mouth_top[m],
                                      block.width - ZT_LAYOUT_C_INSET, block.mouth_height[m]);
        if (drops) zt_a11y_set_actions(tree, mouth, ZT_A11Y_DROP);
        for (int b = block.mouths[m], steps = 0; live(store, b) && steps < store->slot_count;
             b = store->blocks[b].next, steps++) {
            add_block_nodes(editor, store, b, ox, oy, actions, signature);
        }
        zt_a11y_close_node(tree);
    }
    zt_a11y_close_node(tree);
}

}  // namespace
