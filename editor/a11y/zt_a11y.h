// The accessibility tree of the interface: nodes rebuilt every frame, diffed
// into events, queried by the agent tools.
//
// Every operation accepts a NULL tree: adding a node then answers -1 and every
// other operation does nothing or answers its empty result, so callers pass no
// tree while accessibility is off. Node indexes are valid within one frame;
// ids stay the same across frames while a node keeps its ancestors, role, key
// and rank among equal siblings.
#pragma once

#include <cstdint>
#include <cstdio>

struct zt_a11y_tree;
struct zt_editor;

inline constexpr int ZT_A11Y_NAME_SIZE = 128;
inline constexpr int ZT_A11Y_DESCRIPTION_SIZE = 192;
inline constexpr int ZT_A11Y_VALUE_SIZE = 128;
inline constexpr int ZT_A11Y_EVENT_TEXT_SIZE = 192;
inline constexpr int ZT_A11Y_MAX_OPEN = 64;
inline constexpr int ZT_A11Y_MAX_ANNOUNCEMENTS = 8;

// Roles.
inline constexpr int ZT_ROLE_APPLICATION = 1;
inline constexpr int ZT_ROLE_AREA = 2;
inline constexpr int ZT_ROLE_TOOLBAR = 3;
inline constexpr int ZT_ROLE_BUTTON = 4;
inline constexpr int ZT_ROLE_CHECKBOX = 5;
inline constexpr int ZT_ROLE_OPTION = 6;
inline constexpr int ZT_ROLE_TEXT_FIELD = 7;
inline constexpr int ZT_ROLE_TEXT = 8;
inline constexpr int ZT_ROLE_LIST = 9;
inline constexpr int ZT_ROLE_ITEM = 10;
inline constexpr int ZT_ROLE_TAB_LIST = 11;
inline constexpr int ZT_ROLE_TAB = 12;
inline constexpr int ZT_ROLE_PANEL = 13;
inline constexpr int ZT_ROLE_MENU = 14;
inline constexpr int ZT_ROLE_MENU_ITEM = 15;
inline constexpr int ZT_ROLE_DIALOG = 16;
inline constexpr int ZT_ROLE_GROUP = 17;
inline constexpr int ZT_ROLE_CANVAS = 18;
inline constexpr int ZT_ROLE_ALERT = 19;
inline constexpr int ZT_ROLE_BLOCK = 20;
inline constexpr int ZT_ROLE_SLOT = 21;
inline constexpr int ZT_ROLE_DIVIDER = 22;
inline constexpr int ZT_ROLE_TOOLTIP = 23;

// States. Only the named ones appear in descriptions.
inline constexpr int ZT_A11Y_FOCUSED = 0x1;
inline constexpr int ZT_A11Y_SELECTED = 0x2;
inline constexpr int ZT_A11Y_CHECKED = 0x4;
inline constexpr int ZT_A11Y_OPEN = 0x8;
inline constexpr int ZT_A11Y_DISABLED = 0x10;
inline constexpr int ZT_A11Y_TEXT_INPUT = 0x20;
inline constexpr int ZT_A11Y_EDITING = 0x40;
inline constexpr int ZT_A11Y_RUNNING = 0x200;
inline constexpr int ZT_A11Y_OUT_OF_VIEW = 0x400;

// Actions.
inline constexpr int ZT_A11Y_ACTIVATE = 0x1;
inline constexpr int ZT_A11Y_MENU = 0x2;
inline constexpr int ZT_A11Y_EDIT = 0x4;
inline constexpr int ZT_A11Y_DRAG = 0x8;
inline constexpr int ZT_A11Y_DROP = 0x10;

// Event kinds.
inline constexpr int ZT_A11Y_EVENT_FOCUS = 0;
inline constexpr int ZT_A11Y_EVENT_STATES = 1;
inline constexpr int ZT_A11Y_EVENT_NAME = 2;
inline constexpr int ZT_A11Y_EVENT_VALUE = 3;
inline constexpr int ZT_A11Y_EVENT_OPENED = 4;
inline constexpr int ZT_A11Y_EVENT_ANNOUNCEMENT = 5;

struct zt_a11y_node {
    uint32_t id;         // stable across frames, never 0
    uint32_t name_hash;  // FNV-1a of the key (the name unless re-keyed)
    int parent;          // -1 for the root
    int first_child, last_child, next_sibling;
    int child_count;
    int depth;  // root 0
    int role;
    int states;
    int actions;
    float x, y, w, h;  // window pixels
    float action_x, action_y;
    // The part of the node, and of everything under it, that its drawing
    // shows (a view that clips what it holds); meaningful when `clipped`.
    float clip_x, clip_y, clip_w, clip_h;
    uint8_t clipped;
    char name[ZT_A11Y_NAME_SIZE];
    char description[ZT_A11Y_DESCRIPTION_SIZE];
    char value[ZT_A11Y_VALUE_SIZE];
};

struct zt_a11y_event {
    int kind;
    int node;      // -1 for an announcement
    uint32_t id;   // 0 when no node
    int old_states;  // for state events
    char text[ZT_A11Y_EVENT_TEXT_SIZE];
};

inline constexpr int ZT_A11Y_MAX_KEPT_SLOTS = 1 << 20;

// What a kept slot remembers of the nodes it recorded (see zt_a11y_keep_begin).
struct zt_a11y_kept {
    uint64_t key;    // the builder's summary of what the nodes show; 0: none
    uint32_t frame;  // the frame that recorded or kept them
    bool recording;
    int first, count;
    int parent;  // the parent they hang under, its id and depth
    uint32_t parent_id;
    int parent_depth;
    int depth;                 // the parent stack's depth around them
    int children_before;       // the parent's children before them
    int children, last_child;  // the parent's children among them
    int top_role, top_rank;    // of the first of them, under its parent
    uint32_t top_hash;
    int focus;  // the focused node among them, -1 none
    uint32_t keeps_before;  // the tree's keep calls when it began recording
    bool encloses;          // other runs were recorded or kept inside it
};

struct zt_a11y_action {
    int action;
    int target;  // node index, -1 none
    int has_point;
    float x, y;
};

using zt_a11y_action_fn = bool (*)(void* user, zt_a11y_tree* tree, int node, const zt_a11y_action* action);

struct zt_a11y_sink {
    const char* name;
    void (*event)(void* user, zt_a11y_tree* tree, const zt_a11y_event* event);
    void (*end_frame)(void* user, zt_a11y_tree* tree);
    void* user;
};

extern "C" {

// Life.
zt_a11y_tree* zt_a11y_tree_new(void);
void zt_a11y_tree_free(zt_a11y_tree* tree);
void zt_a11y_set_action_handler(zt_a11y_tree* tree, zt_a11y_action_fn handler, void* user);
// Copies the sink and enables it; NULL disables it.
void zt_a11y_set_event_sink(zt_a11y_tree* tree, const zt_a11y_sink* sink);
// A sink named "texto" that prints every event as one line on the stream.
void zt_a11y_log_sink_init(zt_a11y_sink* sink, FILE* stream);

// Building a frame. Adds answer the node index, or -1 without a tree or memory.
int zt_a11y_begin_frame(zt_a11y_tree* tree, const char* root_name, float w, float h);
int zt_a11y_open_node(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h);
int zt_a11y_add_node(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h);
// A leaf node of a panel's control: its states and value set where given
// (states 0 and a NULL value leave them unset); a button, option, check box or
// list item can be activated.
int zt_a11y_add_control(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h,
                        int states, const char* value);
// Closes the node opened last; the root is never closed.
void zt_a11y_close_node(zt_a11y_tree* tree);
int zt_a11y_current_parent(const zt_a11y_tree* tree);
void zt_a11y_set_states(zt_a11y_tree* tree, int node, int states);
void zt_a11y_add_states(zt_a11y_tree* tree, int node, int states);
void zt_a11y_set_actions(zt_a11y_tree* tree, int node, int actions);
void zt_a11y_set_value(zt_a11y_tree* tree, int node, const char* text);
void zt_a11y_set_description(zt_a11y_tree* tree, int node, const char* text);
// Replaces the shown name; hash and id stay.
void zt_a11y_set_name(zt_a11y_tree* tree, int node, const char* text);
void zt_a11y_set_action_point(zt_a11y_tree* tree, int node, float x, float y);
// Only the part (x, y, w, h) of the node and of everything under it is drawn:
// a press cannot reach the rest, and the rest covers nothing.
void zt_a11y_set_clip(zt_a11y_tree* tree, int node, float x, float y, float w, float h);
// The part of node i that its drawing shows: its rect cut by its own clip and
// its ancestors'; false when nothing of it shows.
bool zt_a11y_node_shown(const zt_a11y_tree* tree, int i, float* x, float* y, float* w, float* h);
// The key replaces the name in the hash; a node without children gets a new id from it.
void zt_a11y_set_key(zt_a11y_tree* tree, int node, const char* key);
// Scales the nodes from `first` to the end about (ox, oy).
void zt_a11y_scale_nodes(zt_a11y_tree* tree, int first, float ox, float oy, float scale);
void zt_a11y_announce(zt_a11y_tree* tree, const char* text);
// Produces the frame's events, keeps a snapshot for the next frame, calls the sink.
void zt_a11y_end_frame(zt_a11y_tree* tree);

// The id of a node from its parent's id (0: no parent), role, key hash and rank
// among the earlier siblings with the same role and key.
uint32_t zt_a11y_node_id(uint32_t parent_id, int role, uint32_t name_hash, int rank);
// 32-bit FNV-1a of a NUL-terminated text (NULL hashes as empty).
uint32_t zt_a11y_hash(const char* text);

// Kept nodes, for a builder of many nodes that change seldom. The builder sums
// up everything its nodes show in a key and calls zt_a11y_keep_begin under the
// parent they belong to. When the slot (0 .. ZT_A11Y_MAX_KEPT_SLOTS - 1)
// recorded nodes under the same key in the previous frame at this very place
// (the same first index, under the same parent with the same id, and with the
// same ranks: the parent had no children before them, or they are a single
// node whose rank among its equal siblings is the same), those nodes are still
// in the tree's array: they are taken over unchanged, are not compared again
// at the end of the frame, and the answer is true (the builder adds nothing
// and skips zt_a11y_keep_end). Otherwise the answer is false: the builder adds
// its nodes, closes every node it opened and calls zt_a11y_keep_end, which
// records them. A key of 0 is never kept, and a node changed through a setter
// after its slot recorded it keeps it no more.
bool zt_a11y_keep_begin(zt_a11y_tree* tree, int slot, uint64_t key);
void zt_a11y_keep_end(zt_a11y_tree* tree, int slot);
// zt_a11y_keep_begin for nodes whose place follows a view that may have moved
// or zoomed since they were recorded: when they are taken over, every one of
// them is moved to x' = scale * x + dx, y' = scale * y + dy (its size and
// action point alike) and they stay kept for the next frame.
bool zt_a11y_keep_begin_moved(zt_a11y_tree* tree, int slot, uint64_t key, float scale, float dx, float dy);

// Queries.
int zt_a11y_node_count(const zt_a11y_tree* tree);
const zt_a11y_node* zt_a11y_node_at(const zt_a11y_tree* tree, int i);
int zt_a11y_root(const zt_a11y_tree* tree);
int zt_a11y_focus(const zt_a11y_tree* tree);
int zt_a11y_find_id(const zt_a11y_tree* tree, uint32_t id);
// The subtree of start (root when negative), role 0 for any, text NULL for any;
// `skip` matches are passed over.
int zt_a11y_find_named(const zt_a11y_tree* tree, int start, int role, const char* text, int skip);
int zt_a11y_find_containing(const zt_a11y_tree* tree, int start, int role, const char* text, int skip);
void zt_a11y_node_center(const zt_a11y_tree* tree, int i, float* x, float* y);
void zt_a11y_node_action_point(const zt_a11y_tree* tree, int i, float* x, float* y);
char* zt_a11y_node_path(const zt_a11y_tree* tree, int i, char* buffer, size_t size);
const char* zt_a11y_role_name(int role);
char* zt_a11y_describe_node(const zt_a11y_tree* tree, int i, char* buffer, size_t size);
void zt_a11y_dump(const zt_a11y_tree* tree, int start, FILE* stream);
int zt_a11y_event_count(const zt_a11y_tree* tree);
const zt_a11y_event* zt_a11y_event_at(const zt_a11y_tree* tree, int i);

// Actions, carried out by the installed handler.
bool zt_a11y_trigger_action(zt_a11y_tree* tree, int i, int action);
bool zt_a11y_drop(zt_a11y_tree* tree, int source, int target);
bool zt_a11y_drop_at(zt_a11y_tree* tree, int source, int target, float x, float y);

// The editor's accessibility tree while accessibility is on, else NULL (kept by
// the main window, which rebuilds it as it draws).
zt_a11y_tree* zt_editor_a11y(zt_editor* editor);

}  // extern "C"
