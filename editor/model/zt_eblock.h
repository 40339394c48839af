// Editor blocks and the block store: the records a script is made of in the
// editor, linked by index, and the operations that create, copy, link,
// unlink, insert, drop, delete and rebind them.
#pragma once

#include <cstdint>

#include "zt_tunables.h"

struct zt_block;
struct zt_block_type;
struct zt_engine;
struct zt_project_tab;
struct zt_project_block;

inline constexpr int ZT_STORE_FIRST_SLOTS = 64;
inline constexpr int ZT_STORE_FIRST_FREE = 64;
inline constexpr int ZT_STORE_FIRST_STACKS = 32;
inline constexpr int ZT_EBLOCK_MAX_SEGMENTS = 40;
// Mouths and inputs nested deeper than ZT_EBLOCK_MAX_NESTING (zt_tunables.h)
// in a loaded document are cut loose as top-level stacks.

// Link slots: 0 next, 1..3 the mouths, 4..19 the inputs.
inline constexpr int ZT_SLOT_NEXT = 0;
inline constexpr int ZT_SLOT_MOUTH = 1;
inline constexpr int ZT_SLOT_INPUT = 4;
inline constexpr int ZT_SLOT_COUNT = 20;

// Shape classes of a block type.
inline constexpr int ZT_SHAPE_CLASS_COMMAND = 0;
inline constexpr int ZT_SHAPE_CLASS_HAT = 1;
inline constexpr int ZT_SHAPE_CLASS_C1 = 2;
inline constexpr int ZT_SHAPE_CLASS_C2 = 3;
inline constexpr int ZT_SHAPE_CLASS_REPORTER = 4;
inline constexpr int ZT_SHAPE_CLASS_BOOLEAN = 5;
inline constexpr int ZT_SHAPE_CLASS_C3 = 6;

// One piece of a block's label: a text, an input slot or a user block's prototype.
struct zt_label_segment {
    int16_t input;  // 0..15 an input slot, -1 a label text, -2 a definition prototype
    int16_t length;
    const char* text;  // not owned
    float x;
    float width;
};

struct zt_eblock {
    uint8_t in_use;
    uint8_t dragged;
    uint64_t serial;
    zt_block_type* type;
    char type_name[ZT_EBLOCK_NAME_SIZE];
    float x, y;
    int parent;
    int parent_slot;
    int next;
    int mouths[ZT_EBLOCK_MOUTHS];
    int inputs[ZT_EBLOCK_INPUTS];
    char input_texts[ZT_EBLOCK_INPUTS][ZT_EBLOCK_TEXT_SIZE];
    char long_text[ZT_EBLOCK_LONG_TEXT_SIZE];

    // Layout.
    float layout_x, layout_y;
    float width, height;
    float label_top;
    float header_height;
    float preview_top;
    float mouth_top[ZT_EBLOCK_MOUTHS];
    float mouth_height[ZT_EBLOCK_MOUTHS];
    float input_x[ZT_EBLOCK_INPUTS];
    float input_y[ZT_EBLOCK_INPUTS];
    float input_w[ZT_EBLOCK_INPUTS];
    float input_h[ZT_EBLOCK_INPUTS];
    int segment_count;
    zt_label_segment segments[ZT_EBLOCK_MAX_SEGMENTS];
    uint64_t stack_signature;  // on a stack's first block: what the last layout of the stack saw

    // Runtime caches of the VM.
    zt_block* instance;
    void* instance_cache;
    void* compiled;

    // Animation.
    int popin_start;
    float slide_dx, slide_dy;
    int slide_start;
    uint8_t has_previous_place;
    int previous_root;
    float previous_layout_x, previous_layout_y;
    float previous_root_x, previous_root_y;
};

struct zt_block_store {
    zt_eblock* blocks;
    int slot_count;
    int used_count;
    int* free_stack;
    int free_count;
    int free_capacity;
    int* stacks;
    int stack_capacity;
    int stack_count;
    uint64_t layout_signature;  // what the last full layout saw; 0 lays out anew
    // Counts the changes to the blocks: every creation, deletion, link and
    // unlink, and every zt_eblock_store_touch (a text written). A running
    // script compares it with what it saw last to follow edits.
    uint64_t edits;
};

extern "C" {

// Type queries.
int zt_eblock_type_shape(const zt_block_type* type);
int zt_eblock_type_input_count(const zt_block_type* type);
bool zt_eblock_input_is_boolean(const zt_block_type* type, int input);
bool zt_eblock_input_is_substack(const zt_block_type* type, int input);
bool zt_eblock_type_is_cap(const zt_block_type* type);
// True for a type no palette offers, wherever it stands: one without a name,
// one whose name (or the part after a dot) starts with '_', one registered
// hidden (the editor's and the host's own types, literals of one kind).
bool zt_eblock_type_hidden(const zt_block_type* type);
// True for a hidden type that no editor block may have: imports, opened
// projects and runs treat it as an unknown block. The definition hat is the
// one hidden type with a way in of its own (the make-a-block dialog, "define"
// lines, definitions in projects). False for NULL (no type at all).
bool zt_eblock_type_refused(const zt_block_type* type);
bool zt_eblock_shape_is_reporter(int shape_class);
int zt_eblock_shape_mouths(int shape_class);

// Store and slots.
bool zt_eblock_reserve(zt_block_store* store, int i);
// Makes at least `slots` slots exist (at most 65,536), cleared, without
// handing any out: a caller that knows how many blocks are coming asks once
// instead of letting the store double its way there. False when memory fails.
bool zt_eblock_store_make_room(zt_block_store* store, int slots);
int zt_eblock_alloc(zt_block_store* store);
void zt_eblock_free_index(zt_block_store* store, int i);
void zt_eblock_stack_remove(zt_block_store* store, int i);
void zt_eblock_stack_add(zt_block_store* store, int i);
// Notes a change the link operations do not see (an input text written).
void zt_eblock_store_touch(zt_block_store* store);
// The serial the next allocated block will carry minus one (serials start at 1).
uint64_t zt_eblock_last_serial(void);

// Creation.
int zt_eblock_create_from_type(zt_block_store* store, zt_block_type* type);
// Copies the '|'-separated default texts into input texts 0..input_count-1 (63
// bytes each); an empty piece empties its input; the last piece ends the copy.
void zt_eblock_apply_defaults(zt_eblock* block, int input_count, const char* defaults);
int zt_eblock_create_named(zt_engine* engine, const char* type_id, const char* text0, const char* text1);
int zt_eblock_copy_tree(zt_block_store* source, int index, zt_block_store* target, bool chain);
// Accepts only links that are in range, name used slots and agree both ways;
// drops top-level entries that are out of range, unused or have a parent; cuts
// cycles and over-deep nesting; every parentless block ends up a top-level stack.
void zt_eblock_load_document_tab(zt_engine* engine, const zt_project_tab* document_tab, zt_block_store* store);
// The other way: one block's type, place, links and texts into slot `index`
// of a document tab (links as the store numbers them). Answers that slot, or
// NULL when the tab cannot take it.
zt_project_block* zt_eblock_save_block(const zt_eblock* block, zt_project_tab* tab, int index);

// Links.
void zt_eblock_link(zt_block_store* store, int a, int slot, int b);
void zt_eblock_unlink(zt_block_store* store, int i);
int zt_eblock_root(const zt_block_store* store, int i);
void zt_eblock_insert_chain(zt_block_store* store, int a, int slot, int b);
// Puts the chain from d above the top-level stack t, its last block linked
// to t and its first where t was; nothing when t is held by a block or the
// chain holds t.
void zt_eblock_put_above(zt_block_store* store, int d, int t);
void zt_eblock_put_input(zt_block_store* store, int a, int input, int b);
void zt_eblock_mark_dragged(zt_block_store* store, int i, uint8_t value);

// Clearing.
void zt_eblock_store_clear(zt_block_store* store);
void zt_eblock_store_free(zt_block_store* store);
const char* zt_eblock_input_text(const zt_eblock* block, int input);
bool zt_eblock_store_has_define(const zt_block_store* store);

}  // extern "C"
