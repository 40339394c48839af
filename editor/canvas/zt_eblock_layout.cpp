// Block layout: label segments, sizing, placement, slides and stack queries
// (bounds, remembered boxes, arranging).
//
// Sections: text widths; label segments; sizing; placement and slides; stack
// queries.
//
// A steady frame allocates nothing here: text widths come from a fixed cache
// filled once per distinct text, and every walk works in place on the store.
#include "zt_eblock_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "zt_canvas.h"
#include "zt_draw_list.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_palette.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

constexpr std::string_view PORT_DEFINE = "Port.Define";
constexpr std::string_view PORT_IN = "Port.In";
constexpr std::string_view USER_PREFIX = "User.";
constexpr std::string_view LITERAL_TEXT = "Literal.Text";
constexpr const char* PORT_IN_FALLBACK = "parâmetro";
constexpr const char* DEFINE_TEXT = "defina";

constexpr float SEGMENT_GAP = 5.0f;
constexpr float HAT_MIN_WIDTH = 112.0f;
constexpr float C_MIN_WIDTH = 150.0f;
constexpr float COMMAND_MIN_WIDTH = 64.0f;
constexpr float PREVIEW_MIN_WIDTH = 168.0f;
constexpr float SUBSTACK_X = 10.0f;
constexpr float SUBSTACK_EMPTY_W = 132.0f;
constexpr float SUBSTACK_EMPTY_H = 38.0f;
constexpr float SUBSTACK_EMPTY_ADVANCE = 44.0f;
constexpr float SUBSTACK_EMPTY_MIN_WIDTH = 152.0f;

// --- text widths -----------------------------------------------------------

// A fixed open-addressing cache of measured widths keyed by the text, its size
// and the measuring function (a new font table measures anew).
struct WidthEntry {
    uint64_t hash;
    float (*measure)(const char*, float);
    float size;
    float width;
    uint8_t length;
    uint8_t used;
    char text[ZT_LAYOUT_TEXT_MAX + 1];
};
constexpr int WIDTH_CACHE_SLOTS = 8192;  // a power of two
constexpr int WIDTH_CACHE_PROBES = 8;
WidthEntry g_widths[WIDTH_CACHE_SLOTS];

// Short texts compare faster in place than through a library call.
bool same_bytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

uint64_t hash_text(const char* text, size_t length, float size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < length; i++) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 1099511628211ull;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &size, sizeof bits);
    h ^= bits;
    h *= 1099511628211ull;
    return h;
}

// --- stack boxes -------------------------------------------------------------

// The bounding boxes of a store's stacks, by place in its stack list, as the
// layout with a given signature placed them: a layout only changes when its
// signature does, so a steady frame walks no block to cull or name a stack.
struct StackBoxes {
    const zt_block_store* store = nullptr;
    uint64_t signature = 0;
    uint64_t used = 0;          // when the entry was last asked for
    std::vector<int> roots;     // the stack list the boxes were taken for
    std::vector<uint64_t> stack_signatures;  // each stack's layout signature then
    std::vector<float> boxes;   // four per stack: min x, min y, max x, max y
};
constexpr int STACK_BOX_STORES = 4;
StackBoxes g_stack_boxes[STACK_BOX_STORES];
uint64_t g_stack_box_clock = 0;

// --- slot hashes -------------------------------------------------------------

// What the last full layout of a store saw, slot by slot: the hash of each
// slot's place, links, type and texts, and which slots began a stack. A full
// layout that finds the store changed compares the new hashes with these and
// lays out only the stacks that hold a changed slot or are new in the list,
// instead of computing every stack's signature again.
struct SlotHashes {
    const zt_block_store* store = nullptr;
    uint64_t used = 0;              // when the entry was last asked for
    uint64_t outside = 0;           // the outside signature the hashes were taken with
    bool filled = false;            // false: nothing to compare with yet
    int slots = 0;                  // the slots compared by the last full layout
    std::vector<uint64_t> hashes;   // per slot, 0 for a free slot
    std::vector<uint8_t> was_root;  // per slot: began a listed stack at the last full layout
    std::vector<uint8_t> marked;    // per slot, during a layout: a root to lay out
    std::vector<int> roots;         // the stack list of the last full layout
    std::vector<int> changed;       // slots whose hash changed in this layout
    std::vector<int> changed_roots; // the root of each changed slot, in the same order (-1 for a free slot)
    std::vector<int> root_of;       // per slot, during a layout: its root, valid where root_pass matches
    std::vector<uint32_t> root_pass;
    std::vector<int> path;          // the climb of one root lookup
    uint32_t pass = 0;
};
constexpr int SLOT_HASH_STORES = 4;
SlotHashes g_slot_hashes[SLOT_HASH_STORES];
uint64_t g_slot_hash_clock = 0;

SlotHashes& slot_hashes_of(const zt_block_store* store) {
    SlotHashes* oldest = &g_slot_hashes[0];
    for (SlotHashes& e : g_slot_hashes) {
        if (e.store == store) {
            e.used = ++g_slot_hash_clock;
            return e;
        }
        if (e.used < oldest->used) oldest = &e;
    }
    oldest->store = store;
    oldest->used = ++g_slot_hash_clock;
    oldest->filled = false;
    oldest->slots = 0;
    oldest->hashes.clear();
    oldest->was_root.clear();
    oldest->marked.clear();
    oldest->roots.clear();
    oldest->root_of.clear();
    oldest->root_pass.clear();
    oldest->pass = 0;
    return *oldest;
}

// The root of every changed slot, into table.changed_roots. Each climb stops
// at a slot whose root this pass already knows and writes the root on every
// slot it passed, so the lookups together walk each link once: a long chain
// that changed as a whole costs its length, not its length squared.
void find_changed_roots(const zt_block_store* store, SlotHashes& table) {
    size_t slots = static_cast<size_t>(std::max(0, store->slot_count));
    if (table.root_of.size() < slots) {
        table.root_of.resize(slots, -1);
        table.root_pass.resize(slots, 0);
    }
    if (++table.pass == 0) {
        // The pass counter wrapped: no stamp of an old pass may pass for this one.
        std::fill(table.root_pass.begin(), table.root_pass.end(), 0);
        table.pass = 1;
    }
    table.changed_roots.clear();
    for (int i : table.changed) {
        if (i < 0 || static_cast<size_t>(i) >= slots || !store->blocks[i].in_use) {
            table.changed_roots.push_back(-1);
            continue;
        }
        table.path.clear();
        int at = i;
        int root = -1;
        for (size_t steps = 0; steps <= slots; steps++) {
            if (table.root_pass[at] == table.pass) {
                root = table.root_of[at];
                break;
            }
            table.path.push_back(at);
            int parent = store->blocks[at].parent;
            if (parent < 0 || static_cast<size_t>(parent) >= slots) {
                root = at;
                break;
            }
            at = parent;
        }
        if (root < 0) root = at;  // a broken chain of links: stop where the walk stopped
        for (int p : table.path) {
            table.root_of[p] = root;
            table.root_pass[p] = table.pass;
        }
        table.changed_roots.push_back(root);
    }
}

// --- helpers ---------------------------------------------------------------

bool in_range(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count;
}

bool is_live(const zt_block_store* store, int i) { return in_range(store, i) && store->blocks[i].in_use != 0; }

int input_flags(const zt_block_type* type, int k) { return type != nullptr ? zt_type_input_flags(type, k) : 0; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool has_name(const zt_eblock& block, std::string_view name) { return name == block.type_name; }

// The number of lines of a text: 1 + the count of line breaks.
int line_count(const char* text) {
    int lines = 1;
    for (const char* p = text; *p != '\0'; p++) lines += *p == '\n';
    return lines;
}

// Sum of the heights of the chain from b.
float chain_height(const zt_block_store* store, int b) {
    float height = 0.0f;
    for (int steps = 0; is_live(store, b) && steps < store->slot_count; steps++, b = store->blocks[b].next) {
        height += store->blocks[b].height;
    }
    return height;
}

// --- the layout signature ----------------------------------------------------

constexpr uint64_t MIX = 0x9E3779B97F4A7C15ull;

inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + MIX + (h << 6) + (h >> 2);
    return h;
}

uint64_t mix_text(uint64_t h, const char* text, size_t limit) {
    uint64_t word = 0;
    size_t i = 0;
    for (; i < limit && text[i] != '\0'; i++) {
        word = (word << 8) | static_cast<unsigned char>(text[i]);
        if ((i & 7) == 7) {
            h = mix(h, word);
            word = 0;
        }
    }
    return mix(mix(h, word), i);
}

// What a layout reads of one block (not its links to children).
uint64_t mix_block(uint64_t h, const zt_eblock& block) {
    h = mix(h, reinterpret_cast<uintptr_t>(block.type));
    h = mix(h, (static_cast<uint64_t>(block.dragged) << 32) ^ static_cast<uint32_t>(block.next));
    for (int m : block.mouths) h = mix(h, static_cast<uint32_t>(m));
    int n = zt_eblock_type_input_count(block.type);
    for (int k = 0; k < n; k++) {
        h = mix(h, static_cast<uint32_t>(block.inputs[k]));
        h = mix_text(h, block.input_texts[k], ZT_EBLOCK_TEXT_SIZE);
    }
    // The long text shows in a text literal's slot; for other blocks it is empty.
    h = mix_text(h, block.long_text, ZT_EBLOCK_LONG_TEXT_SIZE);
    if (block.type == nullptr) h = mix_text(h, block.type_name, ZT_EBLOCK_NAME_SIZE);
    return h;
}

// What every layout reads beside the store: the measuring function and the
// user block definitions (with the hat each has in force).
uint64_t outside_signature() {
    uint64_t h = mix(0x0D5, reinterpret_cast<uintptr_t>(zt_widgets()->text_width));
    zt_editor* editor = zt_editor_current();
    int definitions = editor != nullptr ? editor->user_block_count : 0;
    h = mix(h, static_cast<uint64_t>(definitions));
    for (int d = 0; d < definitions; d++) {
        const zt_user_block* definition = zt_userblock_at(editor, d);
        if (definition == nullptr) continue;
        h = mix_text(h, definition->name, sizeof definition->name);
        // Which hat of the name is in force changes how the others are drawn and named.
        h = mix(h, definition->in_force_serial);
        int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
        for (int p = 0; p < parts; p++) {
            h = mix(h, static_cast<uint64_t>(definition->parts[p].kind));
            h = mix_text(h, definition->parts[p].text, sizeof definition->parts[p].text);
        }
    }
    return h;
}

// A chain and everything it holds, by index, in layout order.
uint64_t mix_chain(const zt_block_store* store, int b, uint64_t h, int depth) {
    for (int steps = 0; b >= 0 && b < store->slot_count && store->blocks[b].in_use && steps < store->slot_count;
         steps++, b = store->blocks[b].next) {
        const zt_eblock& block = store->blocks[b];
        h = mix_block(mix(h, static_cast<uint64_t>(b)), block);
        if (depth >= 4 * ZT_EBLOCK_MAX_NESTING) continue;
        for (int c : block.inputs) {
            if (c >= 0) h = mix_chain(store, c, h, depth + 1);
        }
        for (int c : block.mouths) {
            if (c >= 0) h = mix_chain(store, c, h, depth + 1);
        }
    }
    return h;
}

// Everything a layout of one stack reads.
uint64_t stack_signature(const zt_block_store* store, int root, uint64_t outside) {
    const zt_eblock& first = store->blocks[root];
    uint32_t x = 0;
    uint32_t y = 0;
    std::memcpy(&x, &first.x, sizeof x);
    std::memcpy(&y, &first.y, sizeof y);
    uint64_t h = mix_chain(store, root, mix(outside, (static_cast<uint64_t>(x) << 32) | y), 0);
    return h != 0 ? h : 1;
}

// How many records ahead the signature walk asks for.
constexpr int SIGNATURE_AHEAD = 6;

// Asks for the lines of a block that the signature reads.
void prefetch_block(const zt_eblock& block) {
    __builtin_prefetch(&block.type);
    __builtin_prefetch(&block.next);
    __builtin_prefetch(&block.inputs[ZT_EBLOCK_INPUTS - 1]);
    __builtin_prefetch(&block.input_texts[0][0]);
    __builtin_prefetch(&block.input_texts[1][0]);
    __builtin_prefetch(&block.long_text[0]);
}

// Everything a layout of the store reads: the slots' links, types, stored
// positions and shown texts, the stack list, the measuring function and the
// user block definitions. Equal signatures give equal layouts.
// The hash of one slot as a layout reads it (0 for a free slot), and the
// block's serial, so that a block made anew in a slot never passes for the
// one that was there (its records have never been laid out).
uint64_t slot_hash(const zt_eblock& block) {
    if (!block.in_use) return 0;
    uint32_t x = 0;
    uint32_t y = 0;
    std::memcpy(&x, &block.x, sizeof x);
    std::memcpy(&y, &block.y, sizeof y);
    uint64_t h = mix_block(mix(mix(0x51D, block.serial), (static_cast<uint64_t>(x) << 32) | y), block);
    return h != 0 ? h : 1;
}

// Also compares each slot's hash with the table's, recording the slots that
// differ in table.changed and the new hashes in the table.
uint64_t layout_signature(const zt_block_store* store, uint64_t outside, SlotHashes& table) {
    uint64_t h = mix(outside, static_cast<uint64_t>(store->used_count));
    for (int s = 0; s < store->stack_count; s++) h = mix(h, static_cast<uint64_t>(store->stacks[s]));
    int used = std::max(0, std::min(store->used_count, store->slot_count));
    table.changed.clear();
    if (used < table.slots) {
        // The store was emptied since: nothing of what it held then is compared.
        table.filled = false;
        std::fill(table.hashes.begin(), table.hashes.end(), 0);
    }
    table.slots = used;
    if (table.hashes.size() < static_cast<size_t>(used)) {
        table.hashes.resize(static_cast<size_t>(used), 0);
        table.was_root.resize(static_cast<size_t>(used), 0);
        table.marked.resize(static_cast<size_t>(used), 0);
    }
    uint64_t* hashes = table.hashes.data();
    for (int i = 0; i < used; i++) {
        // The walk reads a few scattered lines of each large record: asking
        // for the records ahead keeps the memory busy while this one is mixed.
        if (i + SIGNATURE_AHEAD < used) prefetch_block(store->blocks[i + SIGNATURE_AHEAD]);
        uint64_t slot = slot_hash(store->blocks[i]);
        h = mix(h, slot);
        if (slot != hashes[i]) {
            hashes[i] = slot;
            table.changed.push_back(i);
        }
    }
    return h != 0 ? h : 1;
}

// Starts the slides of the blocks of the chain from b in the stack of `root`
// whose place changed within their stack, and records every block's place.
// A block that moves because something above it grew or shrank slides; a
// moved or dragged stack does not, and a change of x alone never does.
void start_slides(zt_block_store* store, int root, int b, int depth) {
    zt_editor* editor = zt_editor_current();
    bool reduced = editor == nullptr || editor->reduce_motion != 0;
    int clock = editor != nullptr ? editor->frame_clock_ms : 0;
    float rx = store->blocks[root].x;
    float ry = store->blocks[root].y;
    for (int steps = 0; b >= 0 && b < store->slot_count && store->blocks[b].in_use && steps < store->slot_count;
         steps++, b = store->blocks[b].next) {
        zt_eblock& block = store->blocks[b];
        float new_y = block.layout_y;
        if (block.has_previous_place && !reduced && !block.dragged && block.previous_root == root &&
            block.previous_root_x == rx && block.previous_root_y == ry &&
            std::fabs(new_y - block.previous_layout_y) > 0.5f) {
            float dx = 0.0f;
            float dy = 0.0f;
            zt_canvas_block_slide(editor, &block, &dx, &dy);
            block.slide_start = clock != 0 ? clock : 1;
            block.slide_dx = dx + block.previous_layout_x - block.layout_x;
            block.slide_dy = dy + block.previous_layout_y - new_y;
        }
        block.previous_root = root;
        block.previous_root_x = rx;
        block.previous_root_y = ry;
        block.previous_layout_x = block.layout_x;
        block.previous_layout_y = new_y;
        block.has_previous_place = 1;
        if (depth >= 4 * ZT_EBLOCK_MAX_NESTING) continue;
        for (int c : block.inputs) {
            if (c >= 0) start_slides(store, root, c, depth + 1);
        }
        for (int c : block.mouths) {
            if (c >= 0) start_slides(store, root, c, depth + 1);
        }
    }
}

// The editor whose palette store this is, or NULL.
bool is_palette_store(const zt_block_store* store) {
    zt_editor* editor = zt_editor_current();
    return editor != nullptr && store == &editor->palette_store.store;
}

// --- label segments --------------------------------------------------------

void add_text(zt_eblock& block, const char* text, size_t length) {
    zt_eblock_add_segment(&block, -1, text, static_cast<int>(std::min<size_t>(length, INT16_MAX)));
}

void add_text(zt_eblock& block, const char* text) { add_text(block, text, std::strlen(text)); }

// Width of the prototype of a "Port.Define" hat: its label's pieces as the
// user blocks lay them out, with the first piece's margin on the right too.
float prototype_width(const zt_eblock& block) {
    zt_define_hat_label label{};
    zt_userblock_define_segments(&block, &label);
    if (label.segment_count <= 0) return 16.0f;
    int last = std::min(label.segment_count, ZT_DEFINE_MAX_SEGMENTS) - 1;
    return label.x[last] + label.width[last] + label.x[0];
}

void build_segments(zt_block_store* store, int i) {
    zt_eblock& block = store->blocks[i];
    block.segment_count = 0;
    const zt_block_type* type = block.type;
    int n = zt_eblock_type_input_count(type);
    bool seen[ZT_EBLOCK_INPUTS] = {};

    if (type == nullptr) {
        add_text(block, block.type_name);
        return;
    }
    if (has_name(block, PORT_DEFINE)) {
        add_text(block, DEFINE_TEXT);
        zt_eblock_add_segment(&block, -2, "", 0);
        return;
    }
    if (has_name(block, PORT_IN)) {
        add_text(block, block.input_texts[0][0] != '\0' ? block.input_texts[0] : PORT_IN_FALLBACK);
        return;
    }

    const zt_block_spec_row* row = zt_palette_spec_of(type);
    const char* spec = row != nullptr ? row->spec : nullptr;
    std::string_view name = type->name != nullptr ? type->name : "";
    if (spec != nullptr) {
        const char* text_start = spec;
        const char* p = spec;
        while (*p != '\0') {
            if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
                add_text(block, text_start, static_cast<size_t>(p - text_start));
                int k = p[1] - '1';
                if (k < n) {
                    seen[k] = true;
                    if (!zt_eblock_input_is_substack(type, k)) zt_eblock_add_segment(&block, k, nullptr, 0);
                }
                p += 2;
                text_start = p;
            } else {
                p++;
            }
        }
        add_text(block, text_start, static_cast<size_t>(p - text_start));
    } else if (name.starts_with(USER_PREFIX)) {
        const char* user_name = type->name + USER_PREFIX.size();
        const zt_user_block* definition = zt_userblock_find(zt_editor_current(), user_name);
        if (definition == nullptr) {
            add_text(block, user_name);
        } else {
            int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
            bool has_name_part = false;
            for (int p = 0; p < parts; p++) has_name_part |= definition->parts[p].kind == ZT_PART_NAME;
            if (!has_name_part) add_text(block, definition->name, strnlen(definition->name, sizeof definition->name));
            int j = 0;
            for (int p = 0; p < parts; p++) {
                const zt_user_block_part& part = definition->parts[p];
                if (part.kind == ZT_PART_NAME) {
                    add_text(block, definition->name, strnlen(definition->name, sizeof definition->name));
                } else if (part.kind == ZT_PART_LABEL) {
                    add_text(block, part.text, strnlen(part.text, sizeof part.text));
                } else if (j < n) {
                    seen[j] = true;
                    zt_eblock_add_segment(&block, j, nullptr, 0);
                    j++;
                }
            }
        }
    } else if (!name.empty()) {
        size_t dot = name.rfind('.');
        add_text(block, dot == std::string_view::npos ? type->name : type->name + dot + 1);
    } else {
        add_text(block, "?");
    }

    for (int l = 0; l < n; l++) {
        if (seen[l] || zt_eblock_input_is_substack(type, l)) continue;
        const char* port = type->input_specs != nullptr ? type->input_specs[l].name : nullptr;
        if (port != nullptr && port[0] != '\0') add_text(block, port);
        zt_eblock_add_segment(&block, l, nullptr, 0);
    }
}

// --- JSON ------------------------------------------------------------------

// --- sizing ----------------------------------------------------------------

void layout_chain(zt_block_store* store, int b) {
    for (int steps = 0; is_live(store, b) && steps < store->slot_count; steps++, b = store->blocks[b].next) {
        zt_eblock_layout_label(store, b);
    }
}

// The widest block of the chain from b.
float chain_width(const zt_block_store* store, int b) {
    float width = 0.0f;
    for (int steps = 0; is_live(store, b) && steps < store->slot_count; steps++, b = store->blocks[b].next) {
        width = std::max(width, store->blocks[b].width);
    }
    return width;
}

// Width and height of an empty text slot showing `text`.
void text_slot_size(const char* text, float* w, float* h) {
    int lines = line_count(text);
    float widest = 0.0f;
    char line[ZT_TEXT_LINE_SIZE];
    for (int n = 0; n < lines; n++) {
        line[0] = '\0';
        zt_eblock_text_line(text, n, line);
        widest = std::max(widest, zt_layout_text_width(line, static_cast<int>(std::strlen(line)), ZT_BLOCK_TEXT_SIZE));
    }
    *w = std::max(widest + 16.0f, 28.0f);
    *h = text[0] == '\0' ? 21.0f : std::max(ZT_BLOCK_LINE_HEIGHT * static_cast<float>(lines) + 6.0f, 20.0f);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Text widths
// ---------------------------------------------------------------------------

float zt_layout_text_width(const char* text, int length, float size) {
    if (text == nullptr || length <= 0) return 0.0f;
    size_t n = zt_utf8_fit(text, strnlen(text, static_cast<size_t>(length)), ZT_LAYOUT_TEXT_MAX);
    char buffer[ZT_LAYOUT_TEXT_MAX + 1];
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    float (*measure)(const char*, float) = zt_widgets()->text_width;
    if (measure == nullptr) measure = zt_draw_text_width;

    uint64_t h = hash_text(buffer, n, size);
    for (int probe = 0; probe < WIDTH_CACHE_PROBES; probe++) {
        WidthEntry& entry = g_widths[(h + static_cast<uint64_t>(probe)) & (WIDTH_CACHE_SLOTS - 1)];
        if (!entry.used) {
            entry.used = 1;
            entry.hash = h;
            entry.measure = measure;
            entry.size = size;
            entry.length = static_cast<uint8_t>(n);
            std::memcpy(entry.text, buffer, n + 1);
            entry.width = measure(buffer, size);
            return entry.width;
        }
        if (entry.hash == h && entry.measure == measure && entry.size == size && entry.length == n &&
            same_bytes(entry.text, buffer, n)) {
            return entry.width;
        }
    }
    // A crowded neighbourhood: the first slot is taken over.
    WidthEntry& entry = g_widths[h & (WIDTH_CACHE_SLOTS - 1)];
    entry.hash = h;
    entry.measure = measure;
    entry.size = size;
    entry.length = static_cast<uint8_t>(n);
    std::memcpy(entry.text, buffer, n + 1);
    entry.width = measure(buffer, size);
    return entry.width;
}

const char* zt_eblock_segment_text(const zt_eblock* block, int segment, int* length) {
    if (length != nullptr) *length = 0;
    if (block == nullptr || segment < 0 || segment >= block->segment_count || segment >= ZT_EBLOCK_MAX_SEGMENTS) {
        return "";
    }
    const zt_label_segment& s = block->segments[segment];
    if (s.input != -1) return "";
    const char* text = s.text;
    if (block->type == nullptr) {
        text = block->type_name;
    } else if (PORT_IN == block->type_name) {
        text = block->input_texts[0][0] != '\0' ? block->input_texts[0] : PORT_IN_FALLBACK;
    } else if (text == nullptr) {
        return "";
    } else {
        if (length != nullptr) *length = s.length;
        return text;
    }
    // The block's own text, trimmed as the layout trimmed it.
    size_t n = strnlen(text, ZT_EBLOCK_NAME_SIZE);
    while (n > 0 && is_blank(*text)) {
        text++;
        n--;
    }
    while (n > 0 && is_blank(text[n - 1])) n--;
    if (length != nullptr) *length = static_cast<int>(n);
    return text;
}

// ---------------------------------------------------------------------------
// Label segments
// ---------------------------------------------------------------------------

void zt_eblock_add_segment(zt_eblock* block, int input, const char* text, int length) {
    if (block == nullptr || block->segment_count >= ZT_EBLOCK_MAX_SEGMENTS) return;
    if (input == -1) {
        if (text == nullptr) return;
        while (length > 0 && is_blank(*text)) {
            text++;
            length--;
        }
        while (length > 0 && is_blank(text[length - 1])) length--;
        if (length <= 0) return;
    }
    zt_label_segment& s = block->segments[block->segment_count++];
    s.input = static_cast<int16_t>(input);
    s.length = static_cast<int16_t>(std::max(length, 0));
    s.text = text;
    s.x = 0.0f;
    s.width = 0.0f;
}

// ---------------------------------------------------------------------------
// Sizing
// ---------------------------------------------------------------------------

void zt_eblock_layout_label(zt_block_store* store, int i) {
    if (!is_live(store, i)) return;
    build_segments(store, i);

    // The record is read again after every nested layout: nothing below moves
    // the store, but the reference style keeps each step local.
    const zt_block_type* type = store->blocks[i].type;
    int shape = zt_eblock_type_shape(type);
    bool hat = shape == ZT_SHAPE_CLASS_HAT;
    float pad = shape == ZT_SHAPE_CLASS_BOOLEAN ? 12.0f : 10.0f;
    float header = (shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN) ? 24.0f : 36.0f;
    float x = pad;

    int segment_count = store->blocks[i].segment_count;
    bool literal = has_name(store->blocks[i], LITERAL_TEXT);
    for (int s = 0; s < segment_count; s++) {
        zt_label_segment& segment = store->blocks[i].segments[s];
        segment.x = x;
        if (segment.input == -1) {
            segment.width = zt_layout_text_width(segment.text, segment.length, ZT_BLOCK_TEXT_SIZE);
            x += segment.width + SEGMENT_GAP;
            continue;
        }
        if (segment.input == -2) {
            segment.width = prototype_width(store->blocks[i]) + 8.0f;
            x += segment.width + SEGMENT_GAP;
            header = std::max(header, 38.0f);
            continue;
        }
        int k = segment.input;
        int flags = input_flags(type, k);
        int child = store->blocks[i].inputs[k];
        bool plugged = is_live(store, child);
        float w = 0.0f;
        float h = 0.0f;
        if (plugged) zt_eblock_layout_label(store, child);
        if ((flags & ZT_INPUT_BLOCK_CODE) != 0) {
            if (plugged) {
                w = store->blocks[child].width + 8.0f;
                h = store->blocks[child].height + 6.0f;
            } else {
                w = (flags & ZT_INPUT_BOOLEAN) != 0 ? 44.0f : 40.0f;
                h = 24.0f;
            }
        } else if (plugged) {
            w = store->blocks[child].width;
            h = store->blocks[child].height;
        } else if ((flags & ZT_INPUT_BOOLEAN) != 0) {
            w = 40.0f;
            h = 20.0f;
        } else {
            const zt_eblock& self = store->blocks[i];
            text_slot_size(k == 0 && literal ? self.long_text : self.input_texts[k], &w, &h);
        }
        zt_eblock& block = store->blocks[i];
        zt_label_segment& slot = block.segments[s];
        slot.width = w;
        block.input_x[k] = x;
        block.input_w[k] = w;
        block.input_h[k] = h;
        header = std::max(header, h + 8.0f);
        x += w + SEGMENT_GAP;
    }

    zt_eblock& block = store->blocks[i];
    float y = 0.0f;
    float width = 0.0f;
    if (segment_count > 0) {
        width = x - SEGMENT_GAP + pad;
        block.label_top = hat ? ZT_LAYOUT_HAT_TOP : 0.0f;
        block.header_height = header;
        for (int s = 0; s < segment_count; s++) {
            int k = block.segments[s].input;
            if (k >= 0) block.input_y[k] = block.label_top + (header - block.input_h[k]) / 2;
        }
        y = header + block.label_top;
    } else {
        width = 2 * pad;
        block.header_height = header;
        if (hat) {
            block.label_top = ZT_LAYOUT_HAT_TOP;
            y = header + ZT_LAYOUT_HAT_TOP;
            if (type == nullptr) width = std::max(width, HAT_MIN_WIDTH);
        } else {
            block.label_top = 0.0f;
            y = header;
        }
    }

    // Substack inputs below the header.
    int n = zt_eblock_type_input_count(type);
    for (int k = 0; k < n; k++) {
        if (!zt_eblock_input_is_substack(type, k)) continue;
        int child = store->blocks[i].inputs[k];
        store->blocks[i].input_x[k] = SUBSTACK_X;
        store->blocks[i].input_y[k] = y;
        if (!is_live(store, child)) {
            store->blocks[i].input_w[k] = SUBSTACK_EMPTY_W;
            store->blocks[i].input_h[k] = SUBSTACK_EMPTY_H;
            y += SUBSTACK_EMPTY_ADVANCE;
            width = std::max(width, SUBSTACK_EMPTY_MIN_WIDTH);
            continue;
        }
        layout_chain(store, child);
        float h = chain_height(store, child) + 12.0f;
        float w = chain_width(store, child) + 12.0f;
        store->blocks[i].input_h[k] = h;
        store->blocks[i].input_w[k] = w;
        y += h + 6.0f;
        width = std::max(width, w + 20.0f);
    }

    // By shape class.
    int mouths = zt_eblock_shape_mouths(shape);
    if (hat) width = std::max(width, HAT_MIN_WIDTH);
    if (mouths > 0) {
        float m = store->blocks[i].header_height;
        for (int j = 0; j < mouths; j++) {
            int first = store->blocks[i].mouths[j];
            layout_chain(store, first);
            float h = is_live(store, first) ? std::max(chain_height(store, first), ZT_LAYOUT_C_ARM) : ZT_LAYOUT_C_ARM;
            store->blocks[i].mouth_top[j] = m;
            store->blocks[i].mouth_height[j] = h;
            m += h;
            if (j + 1 < mouths) m += ZT_LAYOUT_C_MIDDLE_ARM;
        }
        for (int j = mouths; j < ZT_EBLOCK_MOUTHS; j++) store->blocks[i].mouth_top[j] = store->blocks[i].mouth_height[j] = 0.0f;
        y = m + ZT_LAYOUT_C_ARM;
        width = std::max(width, C_MIN_WIDTH);
    } else if (shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN) {
        width = std::max(width, store->blocks[i].header_height);
    } else if (!hat) {
        width = std::max(width, COMMAND_MIN_WIDTH);
    }

    zt_eblock& done = store->blocks[i];
    if (type != nullptr && type->draw != nullptr) {
        done.preview_top = y;
        y += ZT_LAYOUT_PREVIEW;
        width = std::max(width, PREVIEW_MIN_WIDTH);
    } else {
        done.preview_top = 0.0f;
    }
    done.width = width;
    done.height = y;
}

// ---------------------------------------------------------------------------
// Placement and slides
// ---------------------------------------------------------------------------

void zt_eblock_place(zt_block_store* store, int i, float x, float y) {
    if (!is_live(store, i)) return;
    zt_eblock& block = store->blocks[i];
    block.layout_x = x;
    block.layout_y = y;
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        int child = store->blocks[i].inputs[k];
        if (!is_live(store, child)) continue;
        const zt_eblock& holder = store->blocks[i];
        int flags = input_flags(holder.type, k);
        if ((flags & ZT_INPUT_STACK_CODE) != 0) {
            float cy = y + holder.input_y[k] + 6.0f;
            float cx = x + holder.input_x[k] + 6.0f;
            for (int b = child, steps = 0; is_live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
                zt_eblock_place(store, b, cx, cy);
                cy += store->blocks[b].height;
            }
        } else if ((flags & ZT_INPUT_BLOCK_CODE) != 0) {
            zt_eblock_place(store, child, x + holder.input_x[k] + 4.0f, y + holder.input_y[k] + 3.0f);
        } else {
            zt_eblock_place(store, child, x + holder.input_x[k], y + holder.input_y[k]);
        }
    }
    for (int j = 0; j < ZT_EBLOCK_MOUTHS; j++) {
        int first = store->blocks[i].mouths[j];
        float cy = y + store->blocks[i].mouth_top[j];
        for (int b = first, steps = 0; is_live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
            zt_eblock_place(store, b, x + ZT_LAYOUT_C_INSET, cy);
            cy += store->blocks[b].height;
        }
    }
}

}  // extern "C"

namespace {

// Lays out and places the stack from `first` when its signature changed;
// true when it did.
bool relayout_stack(zt_block_store* store, int first, uint64_t outside, bool slides) {
    uint64_t stack = stack_signature(store, first, outside);
    if (stack == store->blocks[first].stack_signature) return false;
    store->blocks[first].stack_signature = stack;
    layout_chain(store, first);
    float x = store->blocks[first].x;
    float y = store->blocks[first].y;
    for (int b = first, steps = 0; is_live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
        zt_eblock_place(store, b, x, y);
        y += store->blocks[b].height;
    }
    if (slides) start_slides(store, first, first, 0);
    return true;
}

}  // namespace

extern "C" {

void zt_eblock_relayout_all(zt_block_store* store) {
    if (store == nullptr || store->blocks == nullptr) return;
    // Nothing a layout reads has changed since the last one: its result stands.
    uint64_t outside = outside_signature();
    SlotHashes& table = slot_hashes_of(store);
    uint64_t signature = layout_signature(store, outside, table);
    uint64_t previous = store->layout_signature;
    if (signature == previous && table.filled) return;
    store->layout_signature = signature;

    // Only the stacks that changed are laid out and placed again. With the
    // slot hashes of the last full layout at hand, those are the stacks that
    // hold a changed slot and the stacks new in the list; otherwise (and
    // when the store's signature was set to 0 to lay it out anew) every
    // stack's own signature tells.
    bool slides = !is_palette_store(store);
    bool compare = table.filled && table.outside == outside && previous != 0;
    find_changed_roots(store, table);
    if (compare) {
        for (int root : table.changed_roots) {
            if (root >= 0 && static_cast<size_t>(root) < table.marked.size()) table.marked[root] = 1;
        }
    }
    for (int s = 0; s < store->stack_count; s++) {
        int first = store->stacks[s];
        if (!is_live(store, first)) continue;
        size_t k = static_cast<size_t>(first);
        if (compare && k < table.marked.size() && table.was_root[k] && !table.marked[k]) continue;
        relayout_stack(store, first, outside, slides);
    }
    // What this layout saw, for the next one.
    for (int root : table.changed_roots) {
        if (root >= 0 && static_cast<size_t>(root) < table.marked.size()) table.marked[root] = 0;
    }
    for (int root : table.roots) {
        if (root >= 0 && static_cast<size_t>(root) < table.was_root.size()) table.was_root[root] = 0;
    }
    table.roots.assign(store->stacks, store->stacks + std::max(store->stack_count, 0));
    for (int root : table.roots) {
        if (root >= 0 && static_cast<size_t>(root) < table.was_root.size()) table.was_root[root] = 1;
    }
    table.outside = outside;
    table.filled = true;
}

void zt_eblock_relayout_stack_of(zt_block_store* store, int block) {
    if (store == nullptr || store->blocks == nullptr || !is_live(store, block)) return;
    int first = zt_eblock_root(store, block);
    if (!is_live(store, first)) return;
    if (!relayout_stack(store, first, outside_signature(), !is_palette_store(store))) return;
    // The store's signature no longer tells what its last full layout saw:
    // it takes a new value that names this change, so that everything kept
    // under the old one (stack boxes, accessibility nodes) is made again,
    // and the next full layout looks at every stack's own signature.
    store->layout_signature = mix(store->layout_signature, store->blocks[first].stack_signature);
    if (store->layout_signature == 0) store->layout_signature = 1;
}

void zt_eblock_text_line(const char* text, int n, char* out) {
    if (text == nullptr || out == nullptr) return;
    const char* start = text;
    for (int skipped = 0; skipped < n; skipped++) {
        const char* brk = std::strchr(start, '\n');
        if (brk == nullptr) return;
        start = brk + 1;
    }
    const char* end = std::strchr(start, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length <= ZT_TEXT_LINE_MAX) {
        std::memcpy(out, start, length);
        out[length] = '\0';
        return;
    }
    // Cut at the last character start at or before byte 48.
    size_t cut = ZT_TEXT_LINE_MAX;
    while (cut > 0 && (static_cast<unsigned char>(start[cut]) & 0xC0) == 0x80) cut--;
    std::memcpy(out, start, cut);
    out[cut] = '=';
    out[cut + 1] = '\0';
}

// ---------------------------------------------------------------------------
// Stack queries
// ---------------------------------------------------------------------------

void zt_eblock_stack_bounds(const zt_block_store* store, int root, float* min_x, float* min_y, float* max_x,
                            float* max_y) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    // The blocks whose root is `root` are exactly those reached from it through
    // its links: every link of the store agrees both ways. An explicit stack of
    // pending chains keeps the walk iterative.
    constexpr int PENDING = 512;
    int pending[PENDING];
    int count = 0;
    if (is_live(store, root) && store->blocks[root].parent == -1) pending[count++] = root;
    int visited = 0;
    while (count > 0 && visited <= store->slot_count) {
        int b = pending[--count];
        for (; is_live(store, b) && visited <= store->slot_count; b = store->blocks[b].next, visited++) {
            const zt_eblock& block = store->blocks[b];
            x0 = std::min(x0, block.layout_x);
            y0 = std::min(y0, block.layout_y);
            x1 = std::max(x1, block.layout_x + block.width);
            y1 = std::max(y1, block.layout_y + block.height);
            for (int c : block.inputs) {
                if (c >= 0 && count < PENDING) pending[count++] = c;
            }
            for (int c : block.mouths) {
                if (c >= 0 && count < PENDING) pending[count++] = c;
            }
        }
    }
    if (min_x != nullptr) *min_x = x0;
    if (min_y != nullptr) *min_y = y0;
    if (max_x != nullptr) *max_x = x1;
    if (max_y != nullptr) *max_y = y1;
}

void zt_layout_stack_box(const zt_block_store* store, int s, float* min_x, float* min_y, float* max_x,
                         float* max_y) {
    if (store == nullptr || s < 0 || s >= store->stack_count) {
        zt_eblock_stack_bounds(store, -1, min_x, min_y, max_x, max_y);
        return;
    }
    int root = store->stacks[s];
    StackBoxes* entry = nullptr;
    for (StackBoxes& e : g_stack_boxes) {
        if (e.store == store) entry = &e;
    }
    // The signature covers the stack list, so its length and this root are checked only as a guard.
    bool fresh = entry != nullptr && store->layout_signature != 0 && entry->signature == store->layout_signature &&
                 static_cast<int>(entry->roots.size()) == store->stack_count && entry->roots[s] == root;
    if (!fresh && store->layout_signature != 0) {
        if (entry == nullptr) {
            entry = &g_stack_boxes[0];
            for (StackBoxes& e : g_stack_boxes) {
                if (e.used < entry->used) entry = &e;
            }
        }
        // A stack whose own layout signature stayed at the same place keeps its box.
        bool same_store = entry->store == store;
        entry->store = store;
        entry->signature = store->layout_signature;
        size_t stacks = static_cast<size_t>(store->stack_count);
        entry->roots.resize(stacks, -1);
        entry->stack_signatures.resize(stacks, 0);
        entry->boxes.resize(stacks * 4);
        for (int k = 0; k < store->stack_count; k++) {
            int first = store->stacks[k];
            uint64_t stack = is_live(store, first) ? store->blocks[first].stack_signature : 0;
            float* box = &entry->boxes[static_cast<size_t>(k) * 4];
            if (same_store && stack != 0 && entry->roots[k] == first && entry->stack_signatures[k] == stack) continue;
            zt_eblock_stack_bounds(store, first, &box[0], &box[1], &box[2], &box[3]);
            entry->roots[k] = first;
            entry->stack_signatures[k] = stack;
        }
        fresh = true;
    }
    if (!fresh) {
        zt_eblock_stack_bounds(store, root, min_x, min_y, max_x, max_y);
        return;
    }
    entry->used = ++g_stack_box_clock;
    const float* box = &entry->boxes[static_cast<size_t>(s) * 4];
    if (min_x != nullptr) *min_x = box[0];
    if (min_y != nullptr) *min_y = box[1];
    if (max_x != nullptr) *max_x = box[2];
    if (max_y != nullptr) *max_y = box[3];
}

void zt_tab_arrange_stacks(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    zt_block_store* store = &tab->store;
    zt_eblock_relayout_all(store);
    float y = tab->scroll_y + 24.0f;
    for (int s = 0; s < store->stack_count; s++) {
        int first = store->stacks[s];
        if (!is_live(store, first)) continue;
        store->blocks[first].x = tab->scroll_x + 24.0f;
        store->blocks[first].y = y;
        y += chain_height(store, first) + 28.0f;
    }
}

}  // extern "C"
