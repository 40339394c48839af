// The accessibility tree: the nodes of one frame in pre-order, their stable
// ids, the comparison with the previous frame that yields events, queries and
// the actions an agent triggers.
//
// A frame allocates nothing once the arrays have grown: ranks among equal
// siblings come from a hash table stamped with the frame number (one probe per
// node instead of a walk over the earlier siblings), and the snapshot of the
// previous frame is one open-addressing table probed once per node.
#include "zt_a11y.h"

#include <cstdlib>
#include <cstring>

#include "zt_utf8.h"

namespace {

// Start value and multiplier of the 32-bit FNV-1a hash. Node ids are built from them, so changing
// either changes every id.
constexpr uint32_t FNV_BASIS = 2166136261u;
constexpr uint32_t FNV_PRIME = 16777619u;
constexpr int FIRST_NODE_CAPACITY = 256;
constexpr int FIRST_EVENT_CAPACITY = 32;
// Smallest size of both hash tables. It must be a power of two, because sizes grow by doubling and
// slots are found by masking with size - 1.
constexpr int MIN_SNAPSHOT_SIZE = 64;
constexpr int PATH_MAX_LEVELS = 64;
constexpr int DUMP_DESCRIPTION_SIZE = 400;
// State bits whose change is an event: the named states.
constexpr int EVENT_STATES = 0x25E;

struct NamedState {
    int bit;
    const char* name;
};
// The order here is the order in which a node's description lists its states.
constexpr NamedState NAMED_STATES[] = {
    {ZT_A11Y_SELECTED, "selecionado"}, {ZT_A11Y_CHECKED, "marcado"},  {ZT_A11Y_OPEN, "aberto"},
    {ZT_A11Y_DISABLED, "desativado"},  {ZT_A11Y_EDITING, "editando"}, {ZT_A11Y_RUNNING, "rodando"},
};

// Indexed by the role number, so the entries must stay in the order of the role values. Role 0 has
// an empty name.
const char* const ROLE_NAMES[] = {
    "",      "aplicação", "área",  "barra de ferramentas", "botão",  "caixa de seleção", "opção",
    "campo de texto", "texto", "lista", "item", "lista de abas", "aba", "painel", "menu", "item de menu",
    "diálogo", "grupo", "tela de desenho", "aviso", "bloco", "encaixe", "divisória", "dica",
};
constexpr int ROLE_COUNT = static_cast<int>(sizeof ROLE_NAMES / sizeof ROLE_NAMES[0]);

// What the next frame needs to know about a node. Name and value are kept as hashes, enough to
// tell that they changed but not what they were.
struct SnapshotEntry {
    uint32_t id;  // 0: free
    int states;
    uint32_t name_hash;
    uint32_t value_hash;
};

// Rank counter of one (parent, role, key) triple in the current frame.
struct RankEntry {
    uint32_t stamp;  // the frame the entry belongs to; older entries count as free
    int parent;
    int role;
    uint32_t hash;
    int count;
};

// Takes the running hash and returns the new one, so several pieces can be chained by feeding each
// result into the next call.
uint32_t fnv_bytes(uint32_t h, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) {
        h ^= bytes[i];
        h *= FNV_PRIME;
    }
    return h;
}

uint32_t fnv_u32(uint32_t h, uint32_t word) {
    // The word is split lowest byte first by shifting, so the hash is the same on machines of
    // either byte order.
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    return fnv_bytes(h, bytes, sizeof bytes);
}

}  // namespace

struct zt_a11y_tree {
    // In pre-order: a node's descendants follow it directly. Adding a node may move the array, so
    // an index stays good within the frame where a pointer may not.
    zt_a11y_node* nodes;
    int count;
    int capacity;
    // Indices of the open nodes, root first; the top one becomes the parent of the next node
    // added.
    int stack[ZT_A11Y_MAX_OPEN];
    int depth;
    int overflow;  // opens past the stack's 64 levels, matched by closes that pop nothing
    // Index of the focused node in this frame, -1 when none has been marked.
    int focus;
    SnapshotEntry* snapshot;
    int snapshot_size;
    int snapshot_capacity;
    // An id and not an index, because indices shift from frame to frame. 0 means that nothing was
    // focused.
    uint32_t previous_focus;
    // False until a first frame has ended, and again when the table could not be allocated; the
    // comparison is then skipped.
    bool snapshot_valid;
    // Filled when a frame ends and readable until the next frame ends.
    zt_a11y_event* events;
    int event_count;
    int event_capacity;
    char announcements[ZT_A11Y_MAX_ANNOUNCEMENTS][ZT_A11Y_EVENT_TEXT_SIZE];
    int announcement_count;
    zt_a11y_action_fn handler;
    // Handed back to the handler untouched; the tree does not free it.
    void* handler_user;
    zt_a11y_sink sink;
    bool sink_set;
    RankEntry* ranks;
    int rank_size;  // a power of two, at least four times the node capacity
    uint32_t frame;
};

namespace {

bool valid(const zt_a11y_tree* tree, int i) { return tree != nullptr && i >= 0 && i < tree->count; }

uint32_t rank_slot_hash(int parent, int role, uint32_t hash) {
    // Only a table slot: a cheap integer mix is enough.
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(parent)) << 32 | hash) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(role)) * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

// The counter of (parent, role, hash) in this frame, created at 0; NULL without room.
RankEntry* rank_entry(zt_a11y_tree* tree, int parent, int role, uint32_t hash) {
    if (tree->ranks == nullptr) return nullptr;
    uint32_t mask = static_cast<uint32_t>(tree->rank_size - 1);
    for (uint32_t slot = rank_slot_hash(parent, role, hash) & mask;; slot = (slot + 1) & mask) {
        RankEntry& e = tree->ranks[slot];
        if (e.stamp != tree->frame) {
            // The new counter starts at 0 and the caller raises it, so the first node of a kind
            // gets rank 0.
            e = RankEntry{tree->frame, parent, role, hash, 0};
            return &e;
        }
        if (e.parent == parent && e.role == role && e.hash == hash) return &e;
    }
}

// Grows the rank table to four times `node_capacity` entries, keeping this frame's counters.
bool grow_ranks(zt_a11y_tree* tree, int node_capacity) {
    // Doubles from 64 until there are four slots per node: 256 nodes give 1024 slots. The wide
    // margin keeps the probes short and leaves free slots to end them.
    int size = MIN_SNAPSHOT_SIZE;
    while (size < node_capacity * 4) size *= 2;
    if (size <= tree->rank_size) return true;
    auto* fresh = static_cast<RankEntry*>(std::calloc(static_cast<size_t>(size), sizeof(RankEntry)));
    // On failure the old table is still in place and its counters still hold.
    if (fresh == nullptr) return false;
    RankEntry* old = tree->ranks;
    int old_size = tree->rank_size;
    tree->ranks = fresh;
    tree->rank_size = size;
    for (int i = 0; i < old_size; i++) {
        // Slots depend on the table size, so live counters must be inserted again under the new
        // mask. Counters of older frames are dropped here.
        if (old[i].stamp != tree->frame) continue;
        RankEntry* e = rank_entry(tree, old[i].parent, old[i].role, old[i].hash);
        e->count = old[i].count;
    }
    std::free(old);
    return true;
}

// Appends a node under the innermost open one and gives it its id. Returns -1, with the node count
// unchanged, when there is no tree or no memory.
int add(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h) {
    if (tree == nullptr) return -1;
    if (tree->count == tree->capacity) {
        int capacity = tree->capacity == 0 ? FIRST_NODE_CAPACITY : tree->capacity * 2;
        // The result goes to a separate variable so that the old array is not lost when realloc
        // fails.
        auto* grown = static_cast<zt_a11y_node*>(std::realloc(tree->nodes, sizeof(zt_a11y_node) * capacity));
        if (grown == nullptr) return -1;
        tree->nodes = grown;
        tree->capacity = capacity;
    }
    // Done before the node is written, so a failed growth leaves no half-made node behind. It also
    // allocates the table for the first node.
    if (tree->rank_size < tree->capacity * 4 && !grow_ranks(tree, tree->capacity)) return -1;
    int index = tree->count;
    zt_a11y_node& node = tree->nodes[index];
    std::memset(&node, 0, sizeof node);
    // With nothing open the node has no parent, as is the case for the root.
    node.parent = tree->depth > 0 ? tree->stack[tree->depth - 1] : -1;
    node.first_child = node.last_child = node.next_sibling = -1;
    node.role = role;
    node.x = x;
    node.y = y;
    node.w = w;
    node.h = h;
    // Actions aim at the centre unless zt_a11y_set_action_point says otherwise.
    node.action_x = x + w / 2;
    node.action_y = y + h / 2;
    zt_utf8_copy(node.name, sizeof node.name, name);
    // The hash is taken from the stored name and not from the argument, so it covers exactly the
    // text the node holds.
    node.name_hash = zt_a11y_hash(node.name);
    uint32_t parent_id = 0;
    if (node.parent >= 0) {
        zt_a11y_node& parent = tree->nodes[node.parent];
        // Links the node at the end of the parent's child list; last_child makes this a single
        // step however many siblings there are.
        if (parent.last_child >= 0) tree->nodes[parent.last_child].next_sibling = index;
        else parent.first_child = index;
        parent.last_child = index;
        parent.child_count++;
        node.depth = parent.depth + 1;
        parent_id = parent.id;
    }
    RankEntry* rank = rank_entry(tree, node.parent, role, node.name_hash);
    // Two buttons both named "OK" under one parent get ranks 0 and 1, and so different ids. If the
    // first one disappears, the second takes rank 0 and its id.
    int n = rank != nullptr ? rank->count++ : 0;
    // The parent's id is mixed in, so equal nodes in different places differ, and a change of a
    // parent's id reaches all nodes added under it later.
    node.id = zt_a11y_node_id(parent_id, role, node.name_hash, n);
    tree->count++;
    return index;
}

void copy_text(char* field, size_t size, const char* text) { zt_utf8_copy(field, size, text); }

// Appends one event, doubling the array when full. Announcements belong to no node and pass -1 as
// node and 0 as id.
void push_event(zt_a11y_tree* tree, int kind, int node, uint32_t id, int old_states, const char* text) {
    if (tree->event_count == tree->event_capacity) {
        int capacity = tree->event_capacity == 0 ? FIRST_EVENT_CAPACITY : tree->event_capacity * 2;
        auto* grown = static_cast<zt_a11y_event*>(std::realloc(tree->events, sizeof(zt_a11y_event) * capacity));
        if (grown == nullptr) return;  // the event is lost
        tree->events = grown;
        tree->event_capacity = capacity;
    }
    zt_a11y_event& e = tree->events[tree->event_count++];
    e.kind = kind;
    e.node = node;
    e.id = id;
    e.old_states = old_states;
    copy_text(e.text, sizeof e.text, text);
}

// Needs a valid snapshot: with no table there would be no slots to probe. The table has at least
// twice as many slots as nodes, so a free one always ends the search.
const SnapshotEntry* snapshot_find(const zt_a11y_tree* tree, uint32_t id) {
    uint32_t mask = static_cast<uint32_t>(tree->snapshot_size - 1);
    for (uint32_t slot = id & mask;; slot = (slot + 1) & mask) {
        const SnapshotEntry& e = tree->snapshot[slot];
        if (e.id == 0) return nullptr;
        if (e.id == id) return &e;
    }
}

// Stores this frame's nodes for the next comparison, so it must run after the events have been
// worked out. 100 nodes need 200 slots and get 256.
void rebuild_snapshot(zt_a11y_tree* tree) {
    int size = MIN_SNAPSHOT_SIZE;
    while (size < tree->count * 2) size *= 2;
    // The old contents are not needed, so the table is freed and allocated anew rather than
    // resized. A smaller frame uses just the first part of a larger table.
    if (size > tree->snapshot_capacity) {
        std::free(tree->snapshot);
        tree->snapshot = static_cast<SnapshotEntry*>(std::malloc(sizeof(SnapshotEntry) * size));
        tree->snapshot_capacity = tree->snapshot != nullptr ? size : 0;
    }
    // Without memory the next frame is compared with nothing and reports announcements alone; its
    // end tries to allocate again.
    if (tree->snapshot == nullptr) {
        tree->snapshot_valid = false;
        tree->snapshot_size = 0;
        return;
    }
    tree->snapshot_size = size;
    // Zero ids mark the free slots, which is why zt_a11y_node_id never answers 0.
    std::memset(tree->snapshot, 0, sizeof(SnapshotEntry) * size);
    uint32_t mask = static_cast<uint32_t>(size - 1);
    for (int i = 0; i < tree->count; i++) {
        const zt_a11y_node& node = tree->nodes[i];
        uint32_t slot = node.id & mask;
        while (tree->snapshot[slot].id != 0 && tree->snapshot[slot].id != node.id) slot = (slot + 1) & mask;
        // If two nodes share an id, the later one replaces the earlier. The name is hashed again
        // here because node.name_hash may hold a key instead.
        tree->snapshot[slot] = {node.id, node.states, zt_a11y_hash(node.name), zt_a11y_hash(node.value)};
    }
    tree->previous_focus = valid(tree, tree->focus) ? tree->nodes[tree->focus].id : 0;
    tree->snapshot_valid = true;
}

// Appends to buffer at *used, bounded by size; keeps a NUL and whole characters.
void append(char* buffer, size_t size, size_t* used, const char* text) {
    // Once only the NUL would fit, further text is dropped, so callers can keep appending without
    // checking.
    if (*used + 1 >= size) return;
    *used += zt_utf8_copy(buffer + *used, size - *used, text);
}

bool search_match(const zt_a11y_node& node, int role, const char* text, bool containing) {
    // Role 0 accepts every role, and a null text every name.
    if (role != 0 && node.role != role) return false;
    if (text == nullptr) return true;
    return containing ? std::strstr(node.name, text) != nullptr : std::strcmp(node.name, text) == 0;
}

// Looks through the descendants of start, not start itself. They are contiguous in pre-order, so
// the first node that is no deeper than start ends the search.
int search(const zt_a11y_tree* tree, int start, int role, const char* text, int skip, bool containing) {
    if (tree == nullptr || tree->count == 0) return -1;
    if (start < 0) start = 0;
    if (start >= tree->count) return -1;
    int depth = tree->nodes[start].depth;
    for (int i = start + 1; i < tree->count && tree->nodes[i].depth > depth; i++) {
        if (!search_match(tree->nodes[i], role, text, containing)) continue;
        // Passes over the first skip matches: 0 answers the first match, 2 the third.
        if (skip-- == 0) return i;
    }
    return -1;
}

}  // namespace

extern "C" {

uint32_t zt_a11y_hash(const char* text) {
    // A null text hashes like an empty one, so neither can be told from the other by hash.
    return text == nullptr ? FNV_BASIS : fnv_bytes(FNV_BASIS, text, std::strlen(text));
}

// Chains parent, role, name and rank into one hash. The same four inputs give the same id in every
// frame, which is what lets end_frame recognise a node.
uint32_t zt_a11y_node_id(uint32_t parent_id, int role, uint32_t name_hash, int rank) {
    uint32_t h = parent_id != 0 ? parent_id : FNV_BASIS;
    h = fnv_u32(h, static_cast<uint32_t>(role));
    h = fnv_u32(h, name_hash);
    h = fnv_u32(h, static_cast<uint32_t>(rank));
    return h != 0 ? h : 1;
}

zt_a11y_tree* zt_a11y_tree_new(void) {
    // Zeroed memory gives null arrays with capacity 0, so each of them is allocated on first use.
    auto* tree = static_cast<zt_a11y_tree*>(std::calloc(1, sizeof(zt_a11y_tree)));
    if (tree == nullptr) return nullptr;
    tree->focus = -1;
    tree->frame = 1;  // stamp 0 marks a free rank entry, also before the first frame begins
    return tree;
}

void zt_a11y_tree_free(zt_a11y_tree* tree) {
    if (tree == nullptr) return;
    std::free(tree->nodes);
    std::free(tree->snapshot);
    std::free(tree->events);
    std::free(tree->ranks);
    std::free(tree);
}

void zt_a11y_set_action_handler(zt_a11y_tree* tree, zt_a11y_action_fn handler, void* user) {
    if (tree == nullptr) return;
    tree->handler = handler;
    tree->handler_user = user;
}

// The sink is copied, so the caller's record may go away afterwards, but what its user pointer
// refers to must outlive its use. Null removes the sink.
void zt_a11y_set_event_sink(zt_a11y_tree* tree, const zt_a11y_sink* sink) {
    if (tree == nullptr) return;
    tree->sink_set = sink != nullptr;
    tree->sink = sink != nullptr ? *sink : zt_a11y_sink{};
}

void zt_a11y_log_sink_init(zt_a11y_sink* sink, FILE* stream) {
    if (sink == nullptr) return;
    *sink = zt_a11y_sink{};
    sink->name = "texto";
    sink->event = zt_a11y_log_event;
    sink->user = stream;
}

void zt_a11y_log_event(void* user, zt_a11y_tree* tree, const zt_a11y_event* event) {
    auto* stream = static_cast<FILE*>(user);
    if (stream == nullptr || event == nullptr) return;
    char description[ZT_A11Y_DESCRIPTION_SIZE * 3];
    // An announcement has node -1, for which the description comes out empty; that case prints the
    // event text instead.
    zt_a11y_describe_node(tree, event->node, description, sizeof description);
    switch (event->kind) {
        case ZT_A11Y_EVENT_FOCUS: std::fprintf(stream, "[a11y] foco: %s\n", description); break;
        case ZT_A11Y_EVENT_STATES: std::fprintf(stream, "[a11y] estado: %s\n", description); break;
        case ZT_A11Y_EVENT_NAME: std::fprintf(stream, "[a11y] nome: %s\n", event->text); break;
        case ZT_A11Y_EVENT_VALUE: std::fprintf(stream, "[a11y] valor: %s\n", description); break;
        case ZT_A11Y_EVENT_OPENED: std::fprintf(stream, "[a11y] abriu: %s\n", description); break;
        case ZT_A11Y_EVENT_ANNOUNCEMENT: std::fprintf(stream, "[a11y] aviso: %s\n", event->text); break;
        default: return;
    }
    // Flushed after each event so that the line can be read at once, even through a pipe.
    std::fflush(stream);
}

// Starts a frame by emptying the tree while keeping the arrays, the snapshot and the last frame's
// events. Nodes are then opened, added and closed, and zt_a11y_end_frame compares the result.
int zt_a11y_begin_frame(zt_a11y_tree* tree, const char* root_name, float w, float h) {
    if (tree == nullptr) return -1;
    tree->count = 0;
    tree->depth = 0;
    tree->overflow = 0;
    // Focus does not carry over: a node has to be marked as focused again in each frame.
    tree->focus = -1;
    tree->announcement_count = 0;
    // Raising the number makes all rank counters stale at once.
    tree->frame++;
    if (tree->frame == 0) {  // after a wrap old stamps could look current: forget them
        if (tree->ranks != nullptr) std::memset(tree->ranks, 0, sizeof(RankEntry) * tree->rank_size);
        tree->frame = 1;
    }
    int root = add(tree, ZT_ROLE_APPLICATION, root_name, 0, 0, w, h);
    // The root stays open for the whole frame. If it could not be added, later nodes have no
    // parent.
    if (root >= 0) tree->stack[tree->depth++] = root;
    return root;
}

// Adds a node and makes it the parent of what follows until it is closed. An open that fails for
// lack of memory is counted as an excess one, so it still takes its close.
int zt_a11y_open_node(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h) {
    int index = add(tree, role, name, x, y, w, h);
    if (tree == nullptr) return index;
    // A node past the 64th level stays a leaf of the 64th parent; the close that
    // matches it must not pop a real level, so the excess opens are counted.
    if (index >= 0 && tree->depth < ZT_A11Y_MAX_OPEN) tree->stack[tree->depth++] = index;
    else tree->overflow++;
    return index;
}

int zt_a11y_add_node(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h) {
    return add(tree, role, name, x, y, w, h);
}

void zt_a11y_close_node(zt_a11y_tree* tree) {
    if (tree == nullptr) return;
    // Excess opens are used up first, before any real level is popped.
    if (tree->overflow > 0) {
        tree->overflow--;
        return;
    }
    // The root is never popped, so a surplus close does no harm to the nesting.
    if (tree->depth > 1) tree->depth--;
}

int zt_a11y_current_parent(const zt_a11y_tree* tree) {
    return tree != nullptr && tree->depth > 0 ? tree->stack[tree->depth - 1] : -1;
}

// Replaces all state bits. The last node marked as focused wins, and dropping the bit later does
// not reset the tree's focus.
void zt_a11y_set_states(zt_a11y_tree* tree, int node, int states) {
    if (!valid(tree, node)) return;
    tree->nodes[node].states = states;
    if (states & ZT_A11Y_FOCUSED) tree->focus = node;
}

void zt_a11y_add_states(zt_a11y_tree* tree, int node, int states) {
    if (!valid(tree, node)) return;
    // Goes through zt_a11y_set_states so that an added focus bit is noticed as well.
    zt_a11y_set_states(tree, node, tree->nodes[node].states | states);
}

void zt_a11y_set_actions(zt_a11y_tree* tree, int node, int actions) {
    // These bits decide what zt_a11y_trigger_action and the drop functions let through to the
    // handler.
    if (valid(tree, node)) tree->nodes[node].actions = actions;
}

void zt_a11y_set_value(zt_a11y_tree* tree, int node, const char* text) {
    // The stored text is compared by hash at the end of the frame, so a change since the last
    // frame becomes a value event.
    if (valid(tree, node)) copy_text(tree->nodes[node].value, ZT_A11Y_VALUE_SIZE, text);
}

void zt_a11y_set_description(zt_a11y_tree* tree, int node, const char* text) {
    if (valid(tree, node)) copy_text(tree->nodes[node].description, ZT_A11Y_DESCRIPTION_SIZE, text);
}

void zt_a11y_set_name(zt_a11y_tree* tree, int node, const char* text) {
    // The id and name_hash keep their old values, so the node is still recognised in the next
    // comparison and the new text is reported as a name change, not as another node.
    if (valid(tree, node)) copy_text(tree->nodes[node].name, ZT_A11Y_NAME_SIZE, text);
}

void zt_a11y_set_action_point(zt_a11y_tree* tree, int node, float x, float y) {
    if (!valid(tree, node)) return;
    tree->nodes[node].action_x = x;
    tree->nodes[node].action_y = y;
}

// Makes the id depend on key instead of the name, so the id survives a changing label. The key
// must be the same in each frame, and must be set before children are added.
void zt_a11y_set_key(zt_a11y_tree* tree, int node, const char* key) {
    if (!valid(tree, node)) return;
    zt_a11y_node& n = tree->nodes[node];
    uint32_t hash = zt_a11y_hash(key);
    // The children's ids were derived from this node's id, so with children present the id is left
    // as it is.
    if (n.child_count == 0 && hash != n.name_hash) {
        RankEntry* old_rank = rank_entry(tree, n.parent, n.role, n.name_hash);
        // Gives back the rank counted under the name, so the next sibling with that name is not
        // numbered as if this node still used it.
        if (old_rank != nullptr && old_rank->count > 0) old_rank->count--;
        RankEntry* rank = rank_entry(tree, n.parent, n.role, hash);
        int rank_n = rank != nullptr ? rank->count++ : 0;
        uint32_t parent_id = n.parent >= 0 ? tree->nodes[n.parent].id : 0;
        n.id = zt_a11y_node_id(parent_id, n.role, hash, rank_n);
    }
    n.name_hash = hash;
}

// Scales nodes about the point (ox, oy), from index first to the end of the array. With ox = 100
// and scale 0.5, x = 140 becomes 120 and a width of 40 becomes 20. Nodes added afterwards are
// untouched, and a second call scales again.
void zt_a11y_scale_nodes(zt_a11y_tree* tree, int first, float ox, float oy, float scale) {
    if (tree == nullptr) return;
    for (int i = first < 0 ? 0 : first; i < tree->count; i++) {
        zt_a11y_node& n = tree->nodes[i];
        n.x = ox + scale * (n.x - ox);
        n.y = oy + scale * (n.y - oy);
        n.action_x = ox + scale * (n.action_x - ox);
        n.action_y = oy + scale * (n.action_y - oy);
        n.w *= scale;
        n.h *= scale;
    }
}

void zt_a11y_announce(zt_a11y_tree* tree, const char* text) {
    if (tree == nullptr || text == nullptr || text[0] == '\0') return;
    // Announcements beyond the limit are dropped; the list is emptied when the next frame begins.
    if (tree->announcement_count >= ZT_A11Y_MAX_ANNOUNCEMENTS) return;
    copy_text(tree->announcements[tree->announcement_count++], ZT_A11Y_EVENT_TEXT_SIZE, text);
}

// Compares the finished frame with the previous one and then delivers the events: focus first,
// node changes in tree order, announcements last. The snapshot is replaced only after the
// comparison.
void zt_a11y_end_frame(zt_a11y_tree* tree) {
    if (tree == nullptr) return;
    tree->event_count = 0;
    if (tree->snapshot_valid) {
        // Losing focus altogether raises no event; only a newly focused node does.
        if (valid(tree, tree->focus)) {
            uint32_t id = tree->nodes[tree->focus].id;
            if (id != 0 && id != tree->previous_focus) push_event(tree, ZT_A11Y_EVENT_FOCUS, tree->focus, id, 0, "");
        }
        for (int i = 0; i < tree->count; i++) {
            const zt_a11y_node& node = tree->nodes[i];
            const SnapshotEntry* old = snapshot_find(tree, node.id);
            // An unknown id means a new node. Menus, dialogs and alerts are reported as opened and
            // other roles appear silently. Nodes that vanished are not reported.
            if (old == nullptr) {
                if (node.role == ZT_ROLE_MENU || node.role == ZT_ROLE_DIALOG || node.role == ZT_ROLE_ALERT) {
                    push_event(tree, ZT_A11Y_EVENT_OPENED, i, node.id, 0, node.name);
                }
                continue;
            }
            // The XOR leaves the bits that differ and the mask keeps the named ones. The old
            // states travel with the event so that a reader can tell which bit turned.
            if (((old->states ^ node.states) & EVENT_STATES) != 0) {
                push_event(tree, ZT_A11Y_EVENT_STATES, i, node.id, old->states, "");
            }
            // Hashes the name itself, because node.name_hash may come from a key and would hide a
            // changed label.
            if (zt_a11y_hash(node.name) != old->name_hash) push_event(tree, ZT_A11Y_EVENT_NAME, i, node.id, 0, node.name);
            if (zt_a11y_hash(node.value) != old->value_hash) {
                push_event(tree, ZT_A11Y_EVENT_VALUE, i, node.id, 0, node.value);
            }
        }
    }
    for (int i = 0; i < tree->announcement_count; i++) {
        push_event(tree, ZT_A11Y_EVENT_ANNOUNCEMENT, -1, 0, 0, tree->announcements[i]);
    }
    rebuild_snapshot(tree);
    // Without a sink the events are still there for zt_a11y_event_count and zt_a11y_event_at.
    if (!tree->sink_set) return;
    if (tree->sink.end_frame != nullptr) tree->sink.end_frame(tree->sink.user, tree);
    if (tree->sink.event == nullptr) return;
    // The sink gets a pointer into the event array, whose entries are overwritten when the next
    // frame ends.
    for (int i = 0; i < tree->event_count; i++) tree->sink.event(tree->sink.user, tree, &tree->events[i]);
}

int zt_a11y_node_count(const zt_a11y_tree* tree) { return tree != nullptr ? tree->count : 0; }

// The pointer is good only until another node is added, which may move the array, or the next
// frame begins.
const zt_a11y_node* zt_a11y_node_at(const zt_a11y_tree* tree, int i) {
    return valid(tree, i) ? &tree->nodes[i] : nullptr;
}

// The root is the first node added in a frame, so its index is 0.
int zt_a11y_root(const zt_a11y_tree* tree) { return tree != nullptr && tree->count > 0 ? 0 : -1; }

int zt_a11y_focus(const zt_a11y_tree* tree) {
    return tree != nullptr && valid(tree, tree->focus) ? tree->focus : -1;
}

// A walk over all nodes. The snapshot can't serve here, since it stores no indices.
int zt_a11y_find_id(const zt_a11y_tree* tree, uint32_t id) {
    if (tree == nullptr) return -1;
    for (int i = 0; i < tree->count; i++) {
        if (tree->nodes[i].id == id) return i;
    }
    return -1;
}

// The name must match byte for byte, including case; zt_a11y_find_containing accepts it as a part
// of the name.
int zt_a11y_find_named(const zt_a11y_tree* tree, int start, int role, const char* text, int skip) {
    return search(tree, start, role, text, skip, false);
}

int zt_a11y_find_containing(const zt_a11y_tree* tree, int start, int role, const char* text, int skip) {
    return search(tree, start, role, text, skip, true);
}

// Either output may be null. An invalid index gives (0, 0), which can't be told from a real centre
// there.
void zt_a11y_node_center(const zt_a11y_tree* tree, int i, float* x, float* y) {
    float cx = 0;
    float cy = 0;
    if (valid(tree, i)) {
        cx = tree->nodes[i].x + tree->nodes[i].w / 2;
        cy = tree->nodes[i].y + tree->nodes[i].h / 2;
    }
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
}

void zt_a11y_node_action_point(const zt_a11y_tree* tree, int i, float* x, float* y) {
    if (x != nullptr) *x = valid(tree, i) ? tree->nodes[i].action_x : 0;
    if (y != nullptr) *y = valid(tree, i) ? tree->nodes[i].action_y : 0;
}

// Writes the names from the top down, joined by " > ", leaving out the root. Text that does not
// fit is cut off.
char* zt_a11y_node_path(const zt_a11y_tree* tree, int i, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    if (!valid(tree, i)) return buffer;
    int chain[PATH_MAX_LEVELS];
    int levels = 0;
    // Collected from the node upwards and printed in reverse. The root is left out because it has
    // no parent; past the level limit, the levels nearest the node are kept.
    for (int n = i; n >= 0 && tree->nodes[n].parent >= 0 && levels < PATH_MAX_LEVELS; n = tree->nodes[n].parent) {
        chain[levels++] = n;
    }
    size_t used = 0;
    for (int k = levels - 1; k >= 0; k--) {
        const zt_a11y_node& node = tree->nodes[chain[k]];
        // A node without a name appears under its role's name, so no step of the path is blank.
        append(buffer, size, &used, node.name[0] != '\0' ? node.name : zt_a11y_role_name(node.role));
        if (k > 0) append(buffer, size, &used, " > ");
    }
    return buffer;
}

const char* zt_a11y_role_name(int role) { return role > 0 && role < ROLE_COUNT ? ROLE_NAMES[role] : ""; }

// Builds "name, role, value, states. description", leaving out empty parts. A disabled button
// named "Salvar" gives "Salvar, botão, desativado".
char* zt_a11y_describe_node(const zt_a11y_tree* tree, int i, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    if (!valid(tree, i)) return buffer;
    const zt_a11y_node& node = tree->nodes[i];
    size_t used = 0;
    if (node.name[0] != '\0') {
        append(buffer, size, &used, node.name);
        append(buffer, size, &used, ", ");
    }
    append(buffer, size, &used, zt_a11y_role_name(node.role));
    if (node.value[0] != '\0') {
        append(buffer, size, &used, ", ");
        append(buffer, size, &used, node.value);
    }
    for (const NamedState& state : NAMED_STATES) {
        if ((node.states & state.bit) == 0) continue;
        append(buffer, size, &used, ", ");
        append(buffer, size, &used, state.name);
    }
    if (node.description[0] != '\0') {
        append(buffer, size, &used, ". ");
        append(buffer, size, &used, node.description);
    }
    return buffer;
}

void zt_a11y_dump(const zt_a11y_tree* tree, int start, FILE* stream) {
    if (tree == nullptr || stream == nullptr || tree->count == 0) return;
    if (start < 0) start = 0;
    if (start >= tree->count) return;
    int base = tree->nodes[start].depth;
    char description[DUMP_DESCRIPTION_SIZE];
    // Prints start and its descendants, relying on the same contiguous pre-order as the search.
    for (int i = start; i < tree->count && (i == start || tree->nodes[i].depth > base); i++) {
        const zt_a11y_node& node = tree->nodes[i];
        zt_a11y_describe_node(tree, i, description, sizeof description);
        // The width argument pads an empty string, which indents each line by two spaces per level
        // below start.
        std::fprintf(stream, "%*s%s  [%.0f,%.0f %.0fx%.0f]\n", 2 * (node.depth - base), "", description,
                     static_cast<double>(node.x), static_cast<double>(node.y), static_cast<double>(node.w),
                     static_cast<double>(node.h));
    }
}

int zt_a11y_event_count(const zt_a11y_tree* tree) { return tree != nullptr ? tree->event_count : 0; }

const zt_a11y_event* zt_a11y_event_at(const zt_a11y_tree* tree, int i) {
    return tree != nullptr && i >= 0 && i < tree->event_count ? &tree->events[i] : nullptr;
}

// Passes an action to the handler if the node offers it; false means it was refused here or by the
// handler. The handler gets the node's index, so it must be one from the current frame.
bool zt_a11y_trigger_action(zt_a11y_tree* tree, int i, int action) {
    if (!valid(tree, i) || tree->handler == nullptr || (tree->nodes[i].actions & action) == 0) return false;
    // Target -1 and a zero point flag: a plain action has neither a drop target nor a position.
    zt_a11y_action record{action, -1, 0, 0, 0};
    return tree->handler(tree->handler_user, tree, i, &record);
}

bool zt_a11y_drop(zt_a11y_tree* tree, int source, int target) {
    if (!valid(tree, source) || !valid(tree, target) || tree->handler == nullptr) return false;
    // Both ends must agree: the source has to offer dragging and the target dropping.
    if ((tree->nodes[source].actions & ZT_A11Y_DRAG) == 0 || (tree->nodes[target].actions & ZT_A11Y_DROP) == 0) {
        return false;
    }
    // The handler is called for the source node and finds the target in the record. The 0 after
    // the target says that no point was given.
    zt_a11y_action record{ZT_A11Y_DRAG, target, 0, 0, 0};
    return tree->handler(tree->handler_user, tree, source, &record);
}

bool zt_a11y_drop_at(zt_a11y_tree* tree, int source, int target, float x, float y) {
    if (!valid(tree, source) || !valid(tree, target) || tree->handler == nullptr) return false;
    if ((tree->nodes[source].actions & ZT_A11Y_DRAG) == 0 || (tree->nodes[target].actions & ZT_A11Y_DROP) == 0) {
        return false;
    }
    // Same as zt_a11y_drop except that the flag is 1, which tells the handler that x and y hold a
    // chosen position, even when it is (0, 0).
    zt_a11y_action record{ZT_A11Y_DRAG, target, 1, x, y};
    return tree->handler(tree->handler_user, tree, source, &record);
}

}  // extern "C"
