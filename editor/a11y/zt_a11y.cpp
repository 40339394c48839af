// The accessibility tree: the nodes of one frame in pre-order, their stable
// ids, the comparison with the previous frame that yields events, queries and
// the actions an agent triggers.
//
// A frame allocates nothing once the arrays have grown. Ranks among equal
// siblings are counted per open parent: a parent's first distinct keys sit in
// a small list beside its place on the parent stack (no walk over the earlier
// siblings, no probe into a large table); a parent with many distinct keys
// moves its counters into a hash table stamped with the frame number. The
// snapshot of the previous frame is one open-addressing table probed once per
// node, and the hashes of every node's name and value are kept beside the
// nodes, so the comparison hashes no text again. A builder may keep a run of
// nodes from one frame to the next (the kept slots): the nodes stay where the
// previous frame left them and are neither built nor compared again.
#include "zt_a11y.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zt_compat.h"
#include "zt_utf8.h"

namespace {

// Defined below.
void zt_a11y_log_event(void* stream, zt_a11y_tree* tree, const zt_a11y_event* event);

constexpr uint32_t FNV_BASIS = 2166136261u;
constexpr uint32_t FNV_PRIME = 16777619u;
constexpr int FIRST_NODE_CAPACITY = 256;
constexpr int FIRST_EVENT_CAPACITY = 32;
constexpr int MIN_SNAPSHOT_SIZE = 64;
constexpr int PATH_MAX_LEVELS = 64;
constexpr int DUMP_DESCRIPTION_SIZE = 400;
// State bits whose change is an event: the named states.
constexpr int EVENT_STATES = 0x25E;

struct NamedState {
    int bit;
    const char* name;
};
constexpr NamedState NAMED_STATES[] = {
    {ZT_A11Y_SELECTED, "selecionado"}, {ZT_A11Y_CHECKED, "marcado"},  {ZT_A11Y_OPEN, "aberto"},
    {ZT_A11Y_DISABLED, "desativado"},  {ZT_A11Y_EDITING, "editando"}, {ZT_A11Y_RUNNING, "rodando"},
};

const char* const ROLE_NAMES[] = {
    "",      "aplicação", "área",  "barra de ferramentas", "botão",  "caixa de seleção", "opção",
    "campo de texto", "texto", "lista", "item", "lista de abas", "aba", "painel", "menu", "item de menu",
    "diálogo", "grupo", "tela de desenho", "aviso", "bloco", "encaixe", "divisória", "dica",
};
constexpr int ROLE_COUNT = static_cast<int>(sizeof ROLE_NAMES / sizeof ROLE_NAMES[0]);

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

// The rank counters of one open parent while it has few distinct keys.
constexpr int LEVEL_KEYS = 12;
struct LevelKey {
    int role;
    uint32_t hash;
    int count;
};
struct Level {
    int node;       // the parent at this place of the stack
    int key_count;  // keys in the list; -1: the counters are in the hash table
    LevelKey keys[LEVEL_KEYS];
};

// FNV-1a of a node's name and value, kept beside the node.
struct TextHashes {
    uint32_t name;
    uint32_t value;
};

uint32_t fnv_bytes(uint32_t h, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) {
        h ^= bytes[i];
        h *= FNV_PRIME;
    }
    return h;
}

uint32_t fnv_u32(uint32_t h, uint32_t word) {
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    return fnv_bytes(h, bytes, sizeof bytes);
}

}  // namespace

struct zt_a11y_tree {
    zt_a11y_node* nodes;
    int count;
    int capacity;
    int stack[ZT_A11Y_MAX_OPEN];
    int depth;
    int overflow;  // opens past the stack's 64 levels, matched by closes that pop nothing
    int focus;
    SnapshotEntry* snapshot;
    int snapshot_size;
    int snapshot_capacity;
    uint32_t previous_focus;
    bool snapshot_valid;
    zt_a11y_event* events;
    int event_count;
    int event_capacity;
    char announcements[ZT_A11Y_MAX_ANNOUNCEMENTS][ZT_A11Y_EVENT_TEXT_SIZE];
    int announcement_count;
    zt_a11y_action_fn handler;
    void* handler_user;
    zt_a11y_sink sink;
    bool sink_set;
    RankEntry* ranks;
    int rank_size;  // a power of two, at least four times the node capacity; 0 until a parent needs it
    uint32_t frame;
    Level levels[ZT_A11Y_MAX_OPEN];  // one per place of the parent stack
    TextHashes* hashes;              // one per node, as the nodes
    zt_a11y_kept* kept;  // the kept slots, grown to the highest slot asked for
    int kept_slots;
    int* kept_runs;  // the slots kept this frame, in node order: their nodes are not compared again
    int kept_run_count;
    uint32_t keep_calls;  // every zt_a11y_keep_begin so far, to tell runs that hold others
    int kept_first, kept_count;      // the first run kept this frame
    int guard_first, guard_end;      // the span of this frame's closed kept slots
    // The snapshot of a run of kept nodes, apart from the main one so that it
    // stands while they are kept; it describes the nodes [first, first + count).
    SnapshotEntry* kept_snapshot;
    int kept_snapshot_size;
    int kept_snapshot_capacity;
    int kept_snapshot_first, kept_snapshot_count;
    bool kept_snapshot_valid;
    uint32_t kept_snapshot_frame;  // the frame whose end it describes
    int previous_count;              // the node count the previous frame ended with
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

// The counter of (parent, role, hash) in the hash table, created at 0; NULL without room.
RankEntry* rank_entry(zt_a11y_tree* tree, int parent, int role, uint32_t hash) {
    if (tree->ranks == nullptr) return nullptr;
    uint32_t mask = static_cast<uint32_t>(tree->rank_size - 1);
    for (uint32_t slot = rank_slot_hash(parent, role, hash) & mask;; slot = (slot + 1) & mask) {
        RankEntry& e = tree->ranks[slot];
        if (e.stamp != tree->frame) {
            e = RankEntry{tree->frame, parent, role, hash, 0};
            return &e;
        }
        if (e.parent == parent && e.role == role && e.hash == hash) return &e;
    }
}

// Grows the rank table to four times `node_capacity` entries, keeping this frame's counters.
bool grow_ranks(zt_a11y_tree* tree, int node_capacity) {
    int size = MIN_SNAPSHOT_SIZE;
    while (size < node_capacity * 4) size *= 2;
    if (size <= tree->rank_size) return true;
    auto* fresh = static_cast<RankEntry*>(std::calloc(static_cast<size_t>(size), sizeof(RankEntry)));
    if (fresh == nullptr) return false;
    RankEntry* old = tree->ranks;
    int old_size = tree->rank_size;
    tree->ranks = fresh;
    tree->rank_size = size;
    for (int i = 0; i < old_size; i++) {
        if (old[i].stamp != tree->frame) continue;
        RankEntry* e = rank_entry(tree, old[i].parent, old[i].role, old[i].hash);
        e->count = old[i].count;
    }
    std::free(old);
    return true;
}

// The hash table's counter, the table grown first to the node capacity.
RankEntry* table_counter(zt_a11y_tree* tree, int parent, int role, uint32_t hash) {
    if (tree->rank_size < tree->capacity * 4 && !grow_ranks(tree, tree->capacity)) return nullptr;
    return rank_entry(tree, parent, role, hash);
}

// The place of an open parent on the stack, or -1 when it is not open.
int open_level(const zt_a11y_tree* tree, int parent) {
    for (int level = tree->depth - 1; level >= 0; level--) {
        if (tree->stack[level] == parent) return level;
    }
    return -1;
}

void start_level(zt_a11y_tree* tree, int level, int node) {
    tree->levels[level].node = node;
    tree->levels[level].key_count = 0;
}

// The rank counter of (parent, role, hash) in this frame, created at 0; NULL
// without room or for a parent that is no longer open.
int* rank_counter(zt_a11y_tree* tree, int parent, int role, uint32_t hash) {
    int level = parent >= 0 ? open_level(tree, parent) : -1;
    if (level < 0 || tree->levels[level].node != parent) {
        if (parent >= 0) return nullptr;
        RankEntry* e = table_counter(tree, parent, role, hash);
        return e != nullptr ? &e->count : nullptr;
    }
    Level& l = tree->levels[level];
    if (l.key_count >= 0) {
        for (int k = 0; k < l.key_count; k++) {
            if (l.keys[k].hash == hash && l.keys[k].role == role) return &l.keys[k].count;
        }
        if (l.key_count < LEVEL_KEYS) {
            l.keys[l.key_count] = LevelKey{role, hash, 0};
            return &l.keys[l.key_count++].count;
        }
        // Many distinct keys: the list moves into the hash table.
        if (tree->rank_size < tree->capacity * 4 && !grow_ranks(tree, tree->capacity)) return nullptr;
        for (int k = 0; k < l.key_count; k++) {
            rank_entry(tree, parent, l.keys[k].role, l.keys[k].hash)->count = l.keys[k].count;
        }
        l.key_count = -1;
    }
    RankEntry* e = table_counter(tree, parent, role, hash);
    return e != nullptr ? &e->count : nullptr;
}

// The rank of a node among the earlier children of its parent with the same
// role and key, counted by walking them: for a parent no longer open.
int walked_rank(const zt_a11y_tree* tree, int node, int role, uint32_t hash) {
    int parent = tree->nodes[node].parent;
    if (parent < 0) return 0;
    int n = 0;
    for (int c = tree->nodes[parent].first_child; c >= 0 && c != node; c = tree->nodes[c].next_sibling) {
        n += tree->nodes[c].role == role && tree->nodes[c].name_hash == hash;
    }
    return n;
}

bool grow_nodes(zt_a11y_tree* tree) {
    int capacity = tree->capacity == 0 ? FIRST_NODE_CAPACITY : tree->capacity * 2;
    // A canvas of tens of thousands of blocks makes as many nodes: the array
    // is taken in huge pages where the system grants them.
    size_t old_capacity = static_cast<size_t>(tree->capacity);
    auto* grown = static_cast<zt_a11y_node*>(zt_compat_grow_large(tree->nodes, sizeof(zt_a11y_node) * old_capacity,
                                                                  sizeof(zt_a11y_node) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
    tree->nodes = grown;
    auto* hashes = static_cast<TextHashes*>(zt_compat_grow_large(tree->hashes, sizeof(TextHashes) * old_capacity,
                                                                  sizeof(TextHashes) * static_cast<size_t>(capacity)));
    if (hashes == nullptr) return false;
    tree->hashes = hashes;
    tree->capacity = capacity;
    return true;
}

// Copies a text as zt_utf8_copy does and answers the FNV-1a of what was copied,
// in one pass over a text that fits.
uint32_t copy_hashed(char* field, size_t size, const char* text) {
    if (text == nullptr) text = "";
    uint32_t h = FNV_BASIS;
    size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; i++) {
        field[i] = text[i];
        h = (h ^ static_cast<unsigned char>(text[i])) * FNV_PRIME;
    }
    if (text[i] == '\0') {
        field[i] = '\0';
        return h;
    }
    zt_utf8_copy(field, size, text);  // too long: cut at a character boundary
    return zt_a11y_hash(field);
}

// A node opened as the current parent: its place on the stack starts with no rank counters.
void push_level(zt_a11y_tree* tree, int node) {
    start_level(tree, tree->depth, node);
    tree->stack[tree->depth++] = node;
}

// Widens the span of closed kept slots that setters check.
void guard(zt_a11y_tree* tree, int first, int end) {
    if (tree->guard_end <= tree->guard_first) {
        tree->guard_first = first;
        tree->guard_end = end;
        return;
    }
    if (first < tree->guard_first) tree->guard_first = first;
    if (end > tree->guard_end) tree->guard_end = end;
}

// A node changed after its kept slot recorded it: the slot is not kept next frame.
void touch(zt_a11y_tree* tree, int node) {
    if (node < tree->guard_first || node >= tree->guard_end) return;
    for (int k = 0; k < tree->kept_slots; k++) {
        zt_a11y_kept& kept = tree->kept[k];
        if (kept.frame == tree->frame && !kept.recording && node >= kept.first && node < kept.first + kept.count) {
            kept.key = 0;
        }
    }
}

// Room for slot number `slot` and as many kept runs as slots.
bool grow_slots(zt_a11y_tree* tree, int slot) {
    if (slot < tree->kept_slots) return true;
    int slots = tree->kept_slots == 0 ? 16 : tree->kept_slots;
    while (slots <= slot) slots *= 2;
    auto* grown = static_cast<zt_a11y_kept*>(std::realloc(tree->kept, sizeof(zt_a11y_kept) * slots));
    if (grown == nullptr) return false;
    tree->kept = grown;
    auto* runs = static_cast<int*>(std::realloc(tree->kept_runs, sizeof(int) * slots));
    if (runs == nullptr) return false;
    tree->kept_runs = runs;
    for (int k = tree->kept_slots; k < slots; k++) tree->kept[k] = zt_a11y_kept{};
    tree->kept_slots = slots;
    return true;
}

// True when the nodes kept this frame are still as the previous frame left them.
bool still_kept(const zt_a11y_tree* tree) {
    if (tree->kept_count <= 0) return false;
    for (int k = 0; k < tree->kept_slots; k++) {
        const zt_a11y_kept& kept = tree->kept[k];
        if (kept.frame == tree->frame && kept.key != 0 && !kept.recording && kept.first == tree->kept_first &&
            kept.count == tree->kept_count) {
            return true;
        }
    }
    return false;
}

int add(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h) {
    if (tree == nullptr) return -1;
    if (tree->count == tree->capacity && !grow_nodes(tree)) return -1;
    int index = tree->count;
    zt_a11y_node& node = tree->nodes[index];
    // Every field is written; the texts get their NUL (what lies after it is never read).
    node.id = 0;
    node.parent = tree->depth > 0 ? tree->stack[tree->depth - 1] : -1;
    node.first_child = node.last_child = node.next_sibling = -1;
    node.child_count = 0;
    node.depth = 0;
    node.role = role;
    node.states = 0;
    node.actions = 0;
    node.x = x;
    node.y = y;
    node.w = w;
    node.h = h;
    node.action_x = x + w / 2;
    node.action_y = y + h / 2;
    node.clip_x = node.clip_y = node.clip_w = node.clip_h = 0;
    node.clipped = 0;
    node.name_hash = copy_hashed(node.name, sizeof node.name, name);
    node.description[0] = '\0';
    node.value[0] = '\0';
    tree->hashes[index] = TextHashes{node.name_hash, FNV_BASIS};
    uint32_t parent_id = 0;
    if (node.parent >= 0) {
        zt_a11y_node& parent = tree->nodes[node.parent];
        if (parent.last_child >= 0) tree->nodes[parent.last_child].next_sibling = index;
        else parent.first_child = index;
        parent.last_child = index;
        parent.child_count++;
        node.depth = parent.depth + 1;
        parent_id = parent.id;
    }
    int* rank = rank_counter(tree, node.parent, role, node.name_hash);
    int n = rank != nullptr ? (*rank)++ : 0;
    node.id = zt_a11y_node_id(parent_id, role, node.name_hash, n);
    tree->count++;
    return index;
}

void copy_text(char* field, size_t size, const char* text) { zt_utf8_copy(field, size, text); }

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

const SnapshotEntry* table_find(const SnapshotEntry* table, int size, uint32_t id) {
    uint32_t mask = static_cast<uint32_t>(size - 1);
    for (uint32_t slot = id & mask;; slot = (slot + 1) & mask) {
        const SnapshotEntry& e = table[slot];
        if (e.id == 0) return nullptr;
        if (e.id == id) return &e;
    }
}

const SnapshotEntry* snapshot_find(const zt_a11y_tree* tree, uint32_t id) {
    const SnapshotEntry* e = table_find(tree->snapshot, tree->snapshot_size, id);
    if (e == nullptr && tree->kept_snapshot_valid) e = table_find(tree->kept_snapshot, tree->kept_snapshot_size, id);
    return e;
}

// Enters the nodes [first, end) but [skip_first, skip_end) into a table sized
// for them (at least twice their count, at least 64); false when it cannot grow.
bool fill_table(const zt_a11y_tree* tree, SnapshotEntry*& table, int& size, int& capacity, int first, int end,
                int skip_first, int skip_end) {
    int count = end - first;
    if (skip_end > skip_first) count -= skip_end - skip_first;
    int wanted = MIN_SNAPSHOT_SIZE;
    while (wanted < count * 2) wanted *= 2;
    if (wanted > capacity) {
        std::free(table);
        table = static_cast<SnapshotEntry*>(std::malloc(sizeof(SnapshotEntry) * wanted));
        capacity = table != nullptr ? wanted : 0;
    }
    if (table == nullptr) {
        size = 0;
        return false;
    }
    size = wanted;
    std::memset(table, 0, sizeof(SnapshotEntry) * wanted);
    uint32_t mask = static_cast<uint32_t>(wanted - 1);
    for (int i = first; i < end; i++) {
        if (i == skip_first && skip_end > skip_first) {
            i = skip_end - 1;
            continue;
        }
        const zt_a11y_node& node = tree->nodes[i];
        uint32_t slot = node.id & mask;
        while (table[slot].id != 0 && table[slot].id != node.id) slot = (slot + 1) & mask;
        table[slot] = {node.id, node.states, tree->hashes[i].name, tree->hashes[i].value};
    }
    return true;
}

// The run of nodes that gets a snapshot of its own: the one kept this frame,
// or else one recorded this frame (it is likely kept next frame). False: none.
bool kept_run(const zt_a11y_tree* tree, bool kept_now, int* first, int* count) {
    if (kept_now) {
        *first = tree->kept_first;
        *count = tree->kept_count;
        return true;
    }
    for (int k = 0; k < tree->kept_slots; k++) {
        const zt_a11y_kept& kept = tree->kept[k];
        if (kept.frame == tree->frame && kept.key != 0 && !kept.recording && kept.count > 0) {
            *first = kept.first;
            *count = kept.count;
            return true;
        }
    }
    return false;
}

void rebuild_snapshot(zt_a11y_tree* tree, bool kept_now) {
    int first = 0;
    int count = 0;
    bool run = kept_run(tree, kept_now, &first, &count);
    if (run && !(kept_now && tree->kept_snapshot_valid && tree->kept_snapshot_frame + 1 == tree->frame &&
                 tree->kept_snapshot_first == first && tree->kept_snapshot_count == count)) {
        // Nodes kept unchanged keep their snapshot; others get a new one.
        tree->kept_snapshot_valid = fill_table(tree, tree->kept_snapshot, tree->kept_snapshot_size,
                                               tree->kept_snapshot_capacity, first, first + count, 0, 0);
        tree->kept_snapshot_first = first;
        tree->kept_snapshot_count = count;
    }
    if (!run || !tree->kept_snapshot_valid) {
        tree->kept_snapshot_valid = false;
        first = count = 0;
    }
    tree->kept_snapshot_frame = tree->frame;
    if (!fill_table(tree, tree->snapshot, tree->snapshot_size, tree->snapshot_capacity, 0, tree->count, first,
                    first + count)) {
        tree->snapshot_valid = false;
        tree->kept_snapshot_valid = false;
        return;
    }
    tree->previous_focus = valid(tree, tree->focus) ? tree->nodes[tree->focus].id : 0;
    tree->snapshot_valid = true;
}

// Appends to buffer at *used, bounded by size; keeps a NUL and whole characters.
void append(char* buffer, size_t size, size_t* used, const char* text) {
    if (*used + 1 >= size) return;
    *used += zt_utf8_copy(buffer + *used, size - *used, text);
}

bool search_match(const zt_a11y_node& node, int role, const char* text, bool containing) {
    if (role != 0 && node.role != role) return false;
    if (text == nullptr) return true;
    return containing ? std::strstr(node.name, text) != nullptr : std::strcmp(node.name, text) == 0;
}

int search(const zt_a11y_tree* tree, int start, int role, const char* text, int skip, bool containing) {
    if (tree == nullptr || tree->count == 0) return -1;
    if (start < 0) start = 0;
    if (start >= tree->count) return -1;
    int depth = tree->nodes[start].depth;
    for (int i = start + 1; i < tree->count && tree->nodes[i].depth > depth; i++) {
        if (!search_match(tree->nodes[i], role, text, containing)) continue;
        if (skip-- == 0) return i;
    }
    return -1;
}

}  // namespace

extern "C" {

uint32_t zt_a11y_hash(const char* text) {
    return text == nullptr ? FNV_BASIS : fnv_bytes(FNV_BASIS, text, std::strlen(text));
}

uint32_t zt_a11y_node_id(uint32_t parent_id, int role, uint32_t name_hash, int rank) {
    uint32_t h = parent_id != 0 ? parent_id : FNV_BASIS;
    h = fnv_u32(h, static_cast<uint32_t>(role));
    h = fnv_u32(h, name_hash);
    h = fnv_u32(h, static_cast<uint32_t>(rank));
    return h != 0 ? h : 1;
}

zt_a11y_tree* zt_a11y_tree_new(void) {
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
    std::free(tree->kept_snapshot);
    std::free(tree->kept);
    std::free(tree->kept_runs);
    std::free(tree->events);
    std::free(tree->ranks);
    std::free(tree->hashes);
    std::free(tree);
}

void zt_a11y_set_action_handler(zt_a11y_tree* tree, zt_a11y_action_fn handler, void* user) {
    if (tree == nullptr) return;
    tree->handler = handler;
    tree->handler_user = user;
}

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

}  // extern "C"

namespace {

void zt_a11y_log_event(void* user, zt_a11y_tree* tree, const zt_a11y_event* event) {
    auto* stream = static_cast<FILE*>(user);
    if (stream == nullptr || event == nullptr) return;
    char description[ZT_A11Y_DESCRIPTION_SIZE * 3];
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
    std::fflush(stream);
}

}  // namespace

extern "C" {

int zt_a11y_begin_frame(zt_a11y_tree* tree, const char* root_name, float w, float h) {
    if (tree == nullptr) return -1;
    tree->previous_count = tree->count;
    tree->count = 0;
    tree->depth = 0;
    tree->kept_count = 0;
    tree->kept_run_count = 0;
    tree->guard_first = tree->guard_end = 0;
    tree->overflow = 0;
    tree->focus = -1;
    tree->announcement_count = 0;
    tree->frame++;
    if (tree->frame == 0) {  // after a wrap old stamps could look current: forget them
        if (tree->ranks != nullptr) std::memset(tree->ranks, 0, sizeof(RankEntry) * tree->rank_size);
        tree->frame = 1;
    }
    int root = add(tree, ZT_ROLE_APPLICATION, root_name, 0, 0, w, h);
    if (root >= 0) push_level(tree, root);
    return root;
}

int zt_a11y_open_node(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h) {
    int index = add(tree, role, name, x, y, w, h);
    if (tree == nullptr) return index;
    // A node past the 64th level stays a leaf of the 64th parent; the close that
    // matches it must not pop a real level, so the excess opens are counted.
    if (index >= 0 && tree->depth < ZT_A11Y_MAX_OPEN) push_level(tree, index);
    else tree->overflow++;
    return index;
}

int zt_a11y_add_node(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h) {
    return add(tree, role, name, x, y, w, h);
}

int zt_a11y_add_control(zt_a11y_tree* tree, int role, const char* name, float x, float y, float w, float h,
                        int states, const char* value) {
    if (tree == nullptr) return -1;
    int node = zt_a11y_add_node(tree, role, name, x, y, w, h);
    if (states != 0) zt_a11y_set_states(tree, node, states);
    if (value != nullptr) zt_a11y_set_value(tree, node, value);
    if (role == ZT_ROLE_BUTTON || role == ZT_ROLE_OPTION || role == ZT_ROLE_CHECKBOX || role == ZT_ROLE_ITEM) {
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    }
    return node;
}

void zt_a11y_close_node(zt_a11y_tree* tree) {
    if (tree == nullptr) return;
    if (tree->overflow > 0) {
        tree->overflow--;
        return;
    }
    if (tree->depth > 1) tree->depth--;
}

int zt_a11y_current_parent(const zt_a11y_tree* tree) {
    return tree != nullptr && tree->depth > 0 ? tree->stack[tree->depth - 1] : -1;
}

void zt_a11y_set_states(zt_a11y_tree* tree, int node, int states) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    tree->nodes[node].states = states;
    if (states & ZT_A11Y_FOCUSED) tree->focus = node;
}

void zt_a11y_add_states(zt_a11y_tree* tree, int node, int states) {
    if (!valid(tree, node)) return;
    zt_a11y_set_states(tree, node, tree->nodes[node].states | states);
}

void zt_a11y_set_actions(zt_a11y_tree* tree, int node, int actions) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    tree->nodes[node].actions = actions;
}

void zt_a11y_set_value(zt_a11y_tree* tree, int node, const char* text) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    copy_text(tree->nodes[node].value, ZT_A11Y_VALUE_SIZE, text);
    tree->hashes[node].value = zt_a11y_hash(tree->nodes[node].value);
}

void zt_a11y_set_description(zt_a11y_tree* tree, int node, const char* text) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    copy_text(tree->nodes[node].description, ZT_A11Y_DESCRIPTION_SIZE, text);
}

void zt_a11y_set_name(zt_a11y_tree* tree, int node, const char* text) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    copy_text(tree->nodes[node].name, ZT_A11Y_NAME_SIZE, text);
    tree->hashes[node].name = zt_a11y_hash(tree->nodes[node].name);
}

void zt_a11y_set_action_point(zt_a11y_tree* tree, int node, float x, float y) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    tree->nodes[node].action_x = x;
    tree->nodes[node].action_y = y;
}

void zt_a11y_set_clip(zt_a11y_tree* tree, int node, float x, float y, float w, float h) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    zt_a11y_node& n = tree->nodes[node];
    n.clip_x = x;
    n.clip_y = y;
    n.clip_w = w;
    n.clip_h = h;
    n.clipped = 1;
}

void zt_a11y_set_key(zt_a11y_tree* tree, int node, const char* key) {
    if (!valid(tree, node)) return;
    touch(tree, node);
    zt_a11y_node& n = tree->nodes[node];
    uint32_t hash = zt_a11y_hash(key);
    if (n.child_count == 0 && hash != n.name_hash) {
        int rank_n = 0;
        int* old_rank = rank_counter(tree, n.parent, n.role, n.name_hash);
        if (old_rank != nullptr) {
            if (*old_rank > 0) (*old_rank)--;
            int* rank = rank_counter(tree, n.parent, n.role, hash);
            rank_n = rank != nullptr ? (*rank)++ : 0;
        } else if (n.parent >= 0) {
            rank_n = walked_rank(tree, node, n.role, hash);  // the parent was closed already
        }
        uint32_t parent_id = n.parent >= 0 ? tree->nodes[n.parent].id : 0;
        n.id = zt_a11y_node_id(parent_id, n.role, hash, rank_n);
    }
    n.name_hash = hash;
}

void zt_a11y_scale_nodes(zt_a11y_tree* tree, int first, float ox, float oy, float scale) {
    if (tree == nullptr) return;
    if (tree->guard_end > first) {
        for (int k = 0; k < tree->kept_slots; k++) {
            zt_a11y_kept& kept = tree->kept[k];
            if (kept.frame == tree->frame && !kept.recording && kept.first + kept.count > first) kept.key = 0;
        }
    }
    for (int i = first < 0 ? 0 : first; i < tree->count; i++) {
        zt_a11y_node& n = tree->nodes[i];
        n.x = ox + scale * (n.x - ox);
        n.y = oy + scale * (n.y - oy);
        n.action_x = ox + scale * (n.action_x - ox);
        n.action_y = oy + scale * (n.action_y - oy);
        n.w *= scale;
        n.h *= scale;
        n.clip_x = ox + scale * (n.clip_x - ox);
        n.clip_y = oy + scale * (n.clip_y - oy);
        n.clip_w *= scale;
        n.clip_h *= scale;
    }
}

void zt_a11y_announce(zt_a11y_tree* tree, const char* text) {
    if (tree == nullptr || text == nullptr || text[0] == '\0') return;
    if (tree->announcement_count >= ZT_A11Y_MAX_ANNOUNCEMENTS) return;
    copy_text(tree->announcements[tree->announcement_count++], ZT_A11Y_EVENT_TEXT_SIZE, text);
}

void zt_a11y_end_frame(zt_a11y_tree* tree) {
    if (tree == nullptr) return;
    tree->event_count = 0;
    bool kept_now = still_kept(tree);
    if (tree->snapshot_valid) {
        if (valid(tree, tree->focus)) {
            uint32_t id = tree->nodes[tree->focus].id;
            if (id != 0 && id != tree->previous_focus) push_event(tree, ZT_A11Y_EVENT_FOCUS, tree->focus, id, 0, "");
        }
        int run = 0;
        for (int i = 0; i < tree->count; i++) {
            while (run < tree->kept_run_count && tree->kept[tree->kept_runs[run]].first < i) run++;
            if (run < tree->kept_run_count) {
                const zt_a11y_kept& kept = tree->kept[tree->kept_runs[run]];
                if (kept.first == i && kept.key != 0 && kept.frame == tree->frame && !kept.recording) {
                    // Kept unchanged from the previous frame: nothing to tell.
                    i += kept.count - 1;
                    run++;
                    continue;
                }
            }
            const zt_a11y_node& node = tree->nodes[i];
            const SnapshotEntry* old = snapshot_find(tree, node.id);
            if (old == nullptr) {
                if (node.role == ZT_ROLE_MENU || node.role == ZT_ROLE_DIALOG || node.role == ZT_ROLE_ALERT) {
                    push_event(tree, ZT_A11Y_EVENT_OPENED, i, node.id, 0, node.name);
                }
                continue;
            }
            if (((old->states ^ node.states) & EVENT_STATES) != 0) {
                push_event(tree, ZT_A11Y_EVENT_STATES, i, node.id, old->states, "");
            }
            if (tree->hashes[i].name != old->name_hash) push_event(tree, ZT_A11Y_EVENT_NAME, i, node.id, 0, node.name);
            if (tree->hashes[i].value != old->value_hash) {
                push_event(tree, ZT_A11Y_EVENT_VALUE, i, node.id, 0, node.value);
            }
        }
    }
    for (int i = 0; i < tree->announcement_count; i++) {
        push_event(tree, ZT_A11Y_EVENT_ANNOUNCEMENT, -1, 0, 0, tree->announcements[i]);
    }
    rebuild_snapshot(tree, kept_now);
    if (!tree->sink_set) return;
    if (tree->sink.end_frame != nullptr) tree->sink.end_frame(tree->sink.user, tree);
    if (tree->sink.event == nullptr) return;
    for (int i = 0; i < tree->event_count; i++) tree->sink.event(tree->sink.user, tree, &tree->events[i]);
}

int zt_a11y_node_count(const zt_a11y_tree* tree) { return tree != nullptr ? tree->count : 0; }

const zt_a11y_node* zt_a11y_node_at(const zt_a11y_tree* tree, int i) {
    return valid(tree, i) ? &tree->nodes[i] : nullptr;
}

int zt_a11y_root(const zt_a11y_tree* tree) { return tree != nullptr && tree->count > 0 ? 0 : -1; }

int zt_a11y_focus(const zt_a11y_tree* tree) {
    return tree != nullptr && valid(tree, tree->focus) ? tree->focus : -1;
}

int zt_a11y_find_id(const zt_a11y_tree* tree, uint32_t id) {
    if (tree == nullptr) return -1;
    for (int i = 0; i < tree->count; i++) {
        if (tree->nodes[i].id == id) return i;
    }
    return -1;
}

int zt_a11y_find_named(const zt_a11y_tree* tree, int start, int role, const char* text, int skip) {
    return search(tree, start, role, text, skip, false);
}

int zt_a11y_find_containing(const zt_a11y_tree* tree, int start, int role, const char* text, int skip) {
    return search(tree, start, role, text, skip, true);
}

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

bool zt_a11y_node_shown(const zt_a11y_tree* tree, int i, float* x, float* y, float* w, float* h) {
    if (!valid(tree, i)) return false;
    const zt_a11y_node& node = tree->nodes[i];
    float x0 = node.x;
    float y0 = node.y;
    float x1 = node.x + node.w;
    float y1 = node.y + node.h;
    for (int a = i, steps = 0; valid(tree, a) && steps <= ZT_A11Y_MAX_OPEN; a = tree->nodes[a].parent, steps++) {
        const zt_a11y_node& n = tree->nodes[a];
        if (!n.clipped) continue;
        x0 = std::max(x0, n.clip_x);
        y0 = std::max(y0, n.clip_y);
        x1 = std::min(x1, n.clip_x + n.clip_w);
        y1 = std::min(y1, n.clip_y + n.clip_h);
    }
    if (x != nullptr) *x = x0;
    if (y != nullptr) *y = y0;
    if (w != nullptr) *w = std::max(x1 - x0, 0.0f);
    if (h != nullptr) *h = std::max(y1 - y0, 0.0f);
    return x1 > x0 && y1 > y0;
}

void zt_a11y_node_action_point(const zt_a11y_tree* tree, int i, float* x, float* y) {
    if (x != nullptr) *x = valid(tree, i) ? tree->nodes[i].action_x : 0;
    if (y != nullptr) *y = valid(tree, i) ? tree->nodes[i].action_y : 0;
}

char* zt_a11y_node_path(const zt_a11y_tree* tree, int i, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    if (!valid(tree, i)) return buffer;
    int chain[PATH_MAX_LEVELS];
    int levels = 0;
    for (int n = i; n >= 0 && tree->nodes[n].parent >= 0 && levels < PATH_MAX_LEVELS; n = tree->nodes[n].parent) {
        chain[levels++] = n;
    }
    size_t used = 0;
    for (int k = levels - 1; k >= 0; k--) {
        const zt_a11y_node& node = tree->nodes[chain[k]];
        append(buffer, size, &used, node.name[0] != '\0' ? node.name : zt_a11y_role_name(node.role));
        if (k > 0) append(buffer, size, &used, " > ");
    }
    return buffer;
}

const char* zt_a11y_role_name(int role) { return role > 0 && role < ROLE_COUNT ? ROLE_NAMES[role] : ""; }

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
    for (int i = start; i < tree->count && (i == start || tree->nodes[i].depth > base); i++) {
        const zt_a11y_node& node = tree->nodes[i];
        zt_a11y_describe_node(tree, i, description, sizeof description);
        std::fprintf(stream, "%*s%s  [%.0f,%.0f %.0fx%.0f]\n", 2 * (node.depth - base), "", description,
                     static_cast<double>(node.x), static_cast<double>(node.y), static_cast<double>(node.w),
                     static_cast<double>(node.h));
    }
}

int zt_a11y_event_count(const zt_a11y_tree* tree) { return tree != nullptr ? tree->event_count : 0; }

const zt_a11y_event* zt_a11y_event_at(const zt_a11y_tree* tree, int i) {
    return tree != nullptr && i >= 0 && i < tree->event_count ? &tree->events[i] : nullptr;
}

bool zt_a11y_trigger_action(zt_a11y_tree* tree, int i, int action) {
    if (!valid(tree, i) || tree->handler == nullptr || (tree->nodes[i].actions & action) == 0) return false;
    zt_a11y_action record{action, -1, 0, 0, 0};
    return tree->handler(tree->handler_user, tree, i, &record);
}

bool zt_a11y_drop(zt_a11y_tree* tree, int source, int target) {
    if (!valid(tree, source) || !valid(tree, target) || tree->handler == nullptr) return false;
    if ((tree->nodes[source].actions & ZT_A11Y_DRAG) == 0 || (tree->nodes[target].actions & ZT_A11Y_DROP) == 0) {
        return false;
    }
    zt_a11y_action record{ZT_A11Y_DRAG, target, 0, 0, 0};
    return tree->handler(tree->handler_user, tree, source, &record);
}

bool zt_a11y_keep_begin(zt_a11y_tree* tree, int slot, uint64_t key) {
    if (tree == nullptr || slot < 0 || slot >= ZT_A11Y_MAX_KEPT_SLOTS || !grow_slots(tree, slot)) return false;
    tree->keep_calls++;
    zt_a11y_kept& kept = tree->kept[slot];
    int parent = zt_a11y_current_parent(tree);
    zt_a11y_node* p = valid(tree, parent) ? &tree->nodes[parent] : nullptr;
    bool same_place = p != nullptr && kept.parent == parent && kept.parent_id == p->id && kept.parent_depth == p->depth &&
                      kept.first == tree->count && tree->overflow == 0 && kept.count > 0 &&
                      kept.first + kept.count <= tree->previous_count && kept.first + kept.count <= tree->capacity;
    // A single node keeps its id when its rank among its equal siblings is the
    // one it had; several keep theirs when the parent had no children before
    // them, then and now.
    if (same_place && kept.children == 1) {
        int* rank = rank_counter(tree, parent, kept.top_role, kept.top_hash);
        same_place = rank != nullptr && *rank == kept.top_rank;
    } else if (same_place) {
        same_place = p->child_count == 0 && kept.children_before == 0;
    }
    if (key != 0 && kept.key == key && kept.frame + 1 == tree->frame && same_place) {
        // The nodes are still where the previous frame left them: hang them under the parent again.
        if (p->last_child >= 0) tree->nodes[p->last_child].next_sibling = kept.first;
        else p->first_child = kept.first;
        p->last_child = kept.last_child;
        p->child_count += kept.children;
        tree->nodes[kept.last_child].next_sibling = -1;
        for (int c = kept.first; c >= 0; c = tree->nodes[c].next_sibling) {
            int* rank = rank_counter(tree, parent, tree->nodes[c].role, tree->nodes[c].name_hash);
            if (rank != nullptr) (*rank)++;
        }
        tree->count = kept.first + kept.count;
        if (kept.focus >= 0) tree->focus = kept.focus;
        kept.frame = tree->frame;
        kept.recording = false;
        // Runs kept inside this one stand unchanged at their places too: they
        // stay kept, so that the frame after this one can take them over
        // one by one when only some of them change. Only a run that holds
        // others looks for them.
        for (int k = 0; kept.encloses && k < tree->kept_slots; k++) {
            zt_a11y_kept& inner = tree->kept[k];
            if (k != slot && inner.key != 0 && !inner.recording && inner.frame + 1 == tree->frame &&
                inner.first >= kept.first && inner.first + inner.count <= kept.first + kept.count) {
                inner.frame = tree->frame;
            }
        }
        if (tree->kept_count == 0) {
            tree->kept_first = kept.first;
            tree->kept_count = kept.count;
        }
        if (tree->kept_run_count < tree->kept_slots) tree->kept_runs[tree->kept_run_count++] = slot;
        guard(tree, kept.first, tree->count);
        return true;
    }
    kept = zt_a11y_kept{};
    if (p == nullptr || tree->overflow != 0) return false;  // nothing can be recorded here
    kept.key = key;
    kept.frame = tree->frame;
    kept.recording = true;
    kept.first = tree->count;
    kept.parent = parent;
    kept.parent_id = p->id;
    kept.parent_depth = p->depth;
    kept.depth = tree->depth;
    kept.children_before = p->child_count;
    kept.focus = -1;
    kept.keeps_before = tree->keep_calls;
    return false;
}

bool zt_a11y_keep_begin_moved(zt_a11y_tree* tree, int slot, uint64_t key, float scale, float dx, float dy) {
    if (!zt_a11y_keep_begin(tree, slot, key)) return false;
    if (scale == 1.0f && dx == 0.0f && dy == 0.0f) return true;
    const zt_a11y_kept& kept = tree->kept[slot];
    for (int i = kept.first; i < kept.first + kept.count; i++) {
        zt_a11y_node& n = tree->nodes[i];
        n.x = scale * n.x + dx;
        n.y = scale * n.y + dy;
        n.action_x = scale * n.action_x + dx;
        n.action_y = scale * n.action_y + dy;
        n.w *= scale;
        n.h *= scale;
        n.clip_x = scale * n.clip_x + dx;
        n.clip_y = scale * n.clip_y + dy;
        n.clip_w *= scale;
        n.clip_h *= scale;
    }
    return true;
}

void zt_a11y_keep_end(zt_a11y_tree* tree, int slot) {
    if (tree == nullptr || slot < 0 || slot >= tree->kept_slots) return;
    zt_a11y_kept& kept = tree->kept[slot];
    if (!kept.recording || kept.frame != tree->frame) return;
    kept.recording = false;
    kept.count = tree->count - kept.first;
    kept.encloses = tree->keep_calls != kept.keeps_before;
    const zt_a11y_node* p = valid(tree, kept.parent) ? &tree->nodes[kept.parent] : nullptr;
    // Only whole subtrees under the recorded parent, every open node closed, can be kept.
    bool whole = kept.count > 0 && tree->depth == kept.depth && tree->overflow == 0 &&
                 zt_a11y_current_parent(tree) == kept.parent && p != nullptr;
    kept.children = whole ? p->child_count - kept.children_before : 0;
    // After other children only a single node can be kept, by its rank.
    if (!whole || kept.children <= 0 || (kept.children_before > 0 && kept.children != 1) ||
        tree->nodes[kept.first].parent != kept.parent) {
        kept.key = 0;
        return;
    }
    kept.last_child = p->last_child;
    const zt_a11y_node& top = tree->nodes[kept.first];
    kept.top_role = top.role;
    kept.top_hash = top.name_hash;
    int* rank = kept.children == 1 ? rank_counter(tree, kept.parent, top.role, top.name_hash) : nullptr;
    kept.top_rank = rank != nullptr ? *rank - 1 : -1;
    if (tree->focus >= kept.first && tree->focus < tree->count) kept.focus = tree->focus;
    guard(tree, kept.first, tree->count);
}

bool zt_a11y_drop_at(zt_a11y_tree* tree, int source, int target, float x, float y) {
    if (!valid(tree, source) || !valid(tree, target) || tree->handler == nullptr) return false;
    if ((tree->nodes[source].actions & ZT_A11Y_DRAG) == 0 || (tree->nodes[target].actions & ZT_A11Y_DROP) == 0) {
        return false;
    }
    zt_a11y_action record{ZT_A11Y_DRAG, target, 1, x, y};
    return tree->handler(tree->handler_user, tree, source, &record);
}

}  // extern "C"
