// The xml library's element builder (into core JSON nodes), writer, path
// queries and files.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zt_compat.h"
#include "zt_json.h"
#include "zt_json_arena.h"
#include "zt_json_internal.h"
#include "zt_utf8.h"
#include "zt_xml.h"
#include "zt_xml_scan.h"

namespace {

constexpr size_t MAX_STEP = 127;
constexpr size_t MAX_TEXT = ZT_XML_QUERY_SIZE - 2;  // the concatenated text of a query: 510 bytes

constexpr const char* MSG_MEMORY = "sem memoria";
constexpr const char* MSG_OUTSIDE = "texto fora do elemento raiz";
constexpr const char* MSG_DEPTH = "XML aninhado demais";
constexpr const char* MSG_ELEMENT = "elemento esperado";
constexpr const char* MSG_MISMATCH = "tag de fechamento nao corresponde";
constexpr const char* MSG_END = "fim inesperado dentro do elemento";
constexpr const char* MSG_OPEN_FILE = "nao abriu o arquivo '";
constexpr const char* PROLOG = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Element and attribute names, and short texts, repeat throughout a
// document; string nodes never change once made, so one tree shares them: a
// direct-mapped cache of the strings met gives the node of an equal one. A
// text met again keeps its slot through one miss there, so a text that
// repeats often is not pushed out by texts met once. Every use holds its own
// reference.
constexpr size_t SHARED_TEXT_MAX = 24;
constexpr size_t CACHE_SLOTS = 512;
// Up to this many attributes, a repeated name is found by comparing pairs;
// above it, through a table of the names met.
constexpr size_t ATTRIBUTES_COMPARED = 16;
// Tags with the same attribute names share those names (a key set) when the
// names are at most this many bytes together; at most this many such lists
// are kept.
constexpr size_t SHARED_NAMES_MAX = 256;
constexpr size_t SHARED_NAME_LISTS = 64;

// The keys of every element object, in their order.
constexpr const char* ELEMENT_KEYS[] = {"tag", "attrs", "children"};
constexpr int ELEMENT_KEY_COUNT = 3;

size_t hash_text(std::string_view text) {
    size_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

class string_cache {
  public:
    explicit string_cache(zt_json_arena* arena) : arena_(arena) {}
    string_cache(const string_cache&) = delete;
    string_cache& operator=(const string_cache&) = delete;
    ~string_cache() {
        for (const slot& s : slots_) zt_json_release(s.node);
    }

    // A string node of text (a new reference), shared with an equal text met
    // before when it is short; NULL when out of memory.
    zt_json_node* string_of(std::string_view text) {
        if (text.size() > SHARED_TEXT_MAX) return zt_json_arena_string(arena_, text.data(), text.size());
        slot& s = slots_[hash_text(text) & (CACHE_SLOTS - 1)];
        if (s.node != nullptr && std::string_view(s.node->as.string) == text) {
            s.met_again = true;
            zt_json_retain(s.node);
            return s.node;
        }
        zt_json_node* node = zt_json_arena_string(arena_, text.data(), text.size());
        if (node == nullptr) return nullptr;
        if (s.node != nullptr && s.met_again) {
            s.met_again = false;  // kept this time, not the next
            return node;
        }
        zt_json_release(s.node);
        zt_json_retain(node);
        s.node = node;
        return node;
    }

  private:
    struct slot {
        zt_json_node* node = nullptr;
        bool met_again = false;
    };
    zt_json_arena* arena_;
    slot slots_[CACHE_SLOTS] = {};
};

// The key sets of the attribute name lists met, so that tags with the same
// names share them.
class name_lists {
  public:
    name_lists() = default;
    name_lists(const name_lists&) = delete;
    name_lists& operator=(const name_lists&) = delete;
    ~name_lists() {
        for (const entry& e : entries_) zt_json_release(e.key_set);
    }

    // The key set of the names (each once), or NULL when they are too long to
    // share, too many lists are kept already, or memory runs out.
    zt_json_node* key_set_of(const std::vector<std::string_view>& names) {
        joined_.clear();
        for (const std::string_view name : names) {
            if (joined_.size() + name.size() + 1 > SHARED_NAMES_MAX) return nullptr;
            joined_.append(name);
            joined_.push_back('\0');
        }
        const size_t hash = hash_text(joined_);
        for (const entry& e : entries_) {
            if (e.hash == hash && e.joined == joined_) return e.key_set;
        }
        if (entries_.size() >= SHARED_NAME_LISTS) return nullptr;
        keys_.clear();
        for (size_t at = 0; at < joined_.size(); at += std::strlen(joined_.c_str() + at) + 1) {
            keys_.push_back(joined_.c_str() + at);
        }
        zt_json_node* key_set = zt_json_new_key_set(static_cast<int>(keys_.size()), keys_.data());
        if (key_set == nullptr) return nullptr;
        entries_.push_back({hash, joined_, key_set});
        return key_set;
    }

  private:
    struct entry {
        size_t hash;
        std::string joined;  // the names, each followed by a NUL
        zt_json_node* key_set;
    };
    std::vector<entry> entries_;
    std::string joined_;
    std::vector<const char*> keys_;
};

// Builds element objects as their end tags arrive, every node in one arena
// that the tree's nodes keep alive: an open element's tag and attributes,
// then its children, wait on one stack (each holding a reference), and its
// children array and object are made once, at their final size, when it
// closes. What is left on the stack after a failure is released. One token
// serves every level, so reading allocates nothing per token once its
// buffers have grown.
struct builder {
    zt_xml_lexer lexer;
    char* error;
    size_t error_size;
    zt_xml_scan_token token;
    zt_json_arena* arena;
    zt_json_node* element_keys;  // the key set of every element object
    std::vector<zt_json_node*> pending;
    string_cache names;
    string_cache texts;
    name_lists attribute_names;
    // The attributes of one tag, each name once: where each name was met
    // first, and which attribute gives it its value (the last of that name).
    std::vector<size_t> first_of;
    std::vector<std::string_view> distinct_names;
    std::vector<const char*> key_starts;
    std::vector<size_t> key_lengths;
    std::unordered_map<std::string_view, size_t> seen;

    builder(const char* text, char* error_buffer, size_t size)
        : error(error_buffer),
          error_size(size),
          arena(zt_json_arena_new()),
          element_keys(zt_json_new_key_set(ELEMENT_KEY_COUNT, ELEMENT_KEYS)),
          names(arena),
          texts(arena) {
        zt_xml_lexer_init(&lexer, text, error_buffer, size);
    }
    builder(const builder&) = delete;
    builder& operator=(const builder&) = delete;
    ~builder() {
        for (zt_json_node* node : pending) zt_json_release(node);
        zt_json_release(element_keys);
        // The arena goes with its last node (the caches' go after this).
        zt_json_arena_release(arena);
    }

    zt_json_node* fail(const char* message) {
        if (error != nullptr && error_size > 0) zt_utf8_copy(error, error_size, message);
        return nullptr;
    }

    // Takes over the reference to node onto the stack; false when it is NULL.
    bool push(zt_json_node* node) {
        if (node == nullptr) return false;
        pending.push_back(node);
        return true;
    }

    void release_from(size_t mark) {
        for (size_t i = mark; i < pending.size(); i++) zt_json_release(pending[i]);
        pending.resize(mark);
    }

    // The attributes object of the tag in token, made in one pass (a
    // repeated name keeps its first place and its last value), or NULL when
    // out of memory.
    zt_json_node* attributes() {
        const auto& list = token.attributes;
        if (list.empty()) return zt_json_arena_object(arena, 0, nullptr, nullptr, nullptr);
        // first_of[k]: the attribute that gives the k-th distinct name its value.
        first_of.clear();
        key_starts.clear();
        key_lengths.clear();
        if (list.size() <= ATTRIBUTES_COMPARED) {
            for (size_t i = 0; i < list.size(); i++) {
                size_t k = 0;
                while (k < first_of.size() && list[first_of[k]].name != list[i].name) k++;
                if (k == first_of.size()) {
                    first_of.push_back(i);
                } else {
                    first_of[k] = i;
                }
            }
        } else {
            seen.clear();
            for (size_t i = 0; i < list.size(); i++) {
                const auto [place, added] = seen.try_emplace(list[i].name, first_of.size());
                if (added) {
                    first_of.push_back(i);
                } else {
                    first_of[place->second] = i;
                }
            }
        }
        const size_t mark = pending.size();
        distinct_names.clear();
        for (const size_t i : first_of) {
            // The name's first place, the value of its last attribute.
            distinct_names.push_back(list[i].name);
            if (!push(texts.string_of(list[i].value))) {
                release_from(mark);
                return nullptr;
            }
        }
        zt_json_node* attrs = nullptr;
        if (zt_json_node* key_set = attribute_names.key_set_of(distinct_names)) {
            attrs = zt_json_arena_object_keyed(arena, key_set, pending.data() + mark);
        } else {
            for (const std::string_view name : distinct_names) {
                key_starts.push_back(name.data());
                key_lengths.push_back(name.size());
            }
            attrs = zt_json_arena_object(arena, static_cast<int>(distinct_names.size()), key_starts.data(),
                                         key_lengths.data(), pending.data() + mark);
        }
        release_from(mark);
        return attrs;
    }

    // The element of the start or empty tag in token, at depth (the root is
    // 0); token is scanned on past it.
    zt_json_node* element(int depth) {
        if (depth > ZT_XML_MAX_DEPTH) return fail(MSG_DEPTH);
        if (token.kind != ZT_XML_START && token.kind != ZT_XML_EMPTY) return fail(MSG_ELEMENT);
        const std::string_view name = token.name;  // points into the text
        const size_t mark = pending.size();
        if (!push(names.string_of(name)) || !push(attributes())) return fail(MSG_MEMORY);
        if (token.kind == ZT_XML_START) {
            bool open = true;
            while (open) {
                if (!zt_xml_scan_next(&lexer, &token)) return fail(MSG_END);
                switch (token.kind) {
                    case ZT_XML_TEXT:
                    case ZT_XML_CDATA:
                        if (!token.text.empty() && !push(texts.string_of(token.text))) return fail(MSG_MEMORY);
                        break;
                    case ZT_XML_START:
                    case ZT_XML_EMPTY: {
                        zt_json_node* child = element(depth + 1);
                        if (child == nullptr) return nullptr;
                        if (!push(child)) return fail(MSG_MEMORY);
                        break;
                    }
                    case ZT_XML_END_TAG:
                        if (token.name != name) return fail(MSG_MISMATCH);
                        open = false;
                        break;
                    default: break;  // comments, processing instructions, doctype constructs
                }
            }
        }
        // The stack holds the tag, the attributes, then the children.
        const size_t first_child = mark + 2;
        if (pending.size() - first_child > static_cast<size_t>(INT_MAX)) return fail(MSG_MEMORY);
        zt_json_held children(zt_json_arena_array(arena, static_cast<int>(pending.size() - first_child),
                                                  pending.data() + first_child));
        if (children.node == nullptr) return fail(MSG_MEMORY);
        zt_json_node* const values[ELEMENT_KEY_COUNT] = {pending[mark], pending[mark + 1], children.node};
        zt_json_node* made = zt_json_arena_object_keyed(arena, element_keys, values);
        release_from(mark);
        return made != nullptr ? made : fail(MSG_MEMORY);
    }
};

// What a query asks for, read from its path as zt_xml_query reads it: the
// tags of the child elements to walk, then either an attribute of the element
// reached or its text. A path that leads nowhere in any document (a step over
// 127 bytes, a trailing '/') is not `usable`.
struct query_plan {
    std::vector<std::string> tags;
    bool attribute = false;
    std::string attribute_name;
    bool usable = true;
};

query_plan plan_of(const char* path) {
    query_plan plan;
    const char* p = path != nullptr ? path : "";
    while (*p != '\0') {
        const char* end = std::strchr(p, '/');
        const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n > MAX_STEP) {
            plan.usable = false;
            return plan;
        }
        if (n > 0 && p[0] == '@') {
            plan.attribute = true;
            plan.attribute_name.assign(p + 1, n - 1);
            return plan;
        }
        plan.tags.emplace_back(p, n);
        if (end == nullptr) break;
        p = end + 1;
        if (*p == '\0') {
            plan.usable = false;
            return plan;
        }
    }
    return plan;
}

bool only_blanks(std::string_view text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// --- the index of a text ------------------------------------------------------------
//
// Where each element of a document sits in its text, in document order (the
// root first, each element before its children): the offsets of its start
// tag and of the byte after its end, the number past its last descendant
// (so its first child, when it has one, is the next element and each child's
// next sibling is the number past the child's descendants) and the length of
// its name. An element of many children also gets a table that finds its
// first child of a name by the name's hash. A query walks these records and
// reads from the text only the tag or the content it ends at, skipping each
// child element whole.

struct index_element {
    uint32_t tag_at;       // its '<'
    uint32_t end_at;       // the byte after its end tag (or its empty tag)
    uint32_t past;         // the number after its last descendant
    uint32_t name_length;  // its name follows the '<'
};

// An element's table of its children's names: `size` slots from `first`,
// each 0 or the number of the first child of a name plus 1.
struct index_table {
    uint32_t element;
    uint32_t first;
    uint32_t size;
};

// Texts at least this long are not indexed.
constexpr size_t LONGEST_INDEXED = UINT32_MAX - 1;
// Elements of at least this many children get a table of their names.
constexpr uint32_t CHILDREN_HASHED = 16;

uint32_t name_hash(std::string_view name) { return static_cast<uint32_t>(hash_text(name)); }

// The records of an index, as made or as kept.
struct index_view {
    const index_element* elements;
    const index_table* tables;
    uint32_t table_count;
    const uint32_t* slots;
    const char* text;

    std::string_view name_of(uint32_t number) const {
        return std::string_view(text + elements[number].tag_at + 1, elements[number].name_length);
    }
    // The first child of the element with the name, or `past` of the element.
    uint32_t child_named(uint32_t parent, std::string_view name) const {
        const uint32_t past = elements[parent].past;
        const index_table* end = tables + table_count;
        const index_table* table = std::lower_bound(
            tables, end, parent, [](const index_table& t, uint32_t number) { return t.element < number; });
        if (table != end && table->element == parent) {
            const uint32_t* slot = slots + table->first;
            for (uint32_t at = name_hash(name) & (table->size - 1); slot[at] != 0; at = (at + 1) & (table->size - 1)) {
                if (name_of(slot[at] - 1) == name) return slot[at] - 1;
            }
            return past;
        }
        uint32_t child = parent + 1;
        while (child < past && name_of(child) != name) child = elements[child].past;
        return child;
    }
};

// Records the elements while the walker reads the text through; once the
// records would pass their budget it stops (queries then read the text).
class index_recorder {
  public:
    index_recorder(const char* base, size_t budget) : base_(base), budget_(budget), usable_(budget > 0) {}

    uint32_t open(std::string_view name) {
        const auto number = static_cast<uint32_t>(elements_.size());
        if (!usable_) return number;
        if ((elements_.size() + 1) * sizeof(index_element) > budget_) {
            give_up();
            return number;
        }
        const auto tag_at = static_cast<uint32_t>(name.data() - 1 - base_);
        elements_.push_back(index_element{tag_at, 0, 0, static_cast<uint32_t>(name.size())});
        return number;
    }
    void close(uint32_t number, const char* end) {
        if (!usable_) return;
        elements_[number].end_at = static_cast<uint32_t>(end - base_);
        elements_[number].past = static_cast<uint32_t>(elements_.size());
    }

    // The index in one malloc'ed block; NULL when out of memory.
    zt_xml_index* finish(bool parses) {
        bool indexed = parses && usable_ && !elements_.empty();
        if (indexed) indexed = make_tables();
        const size_t count = indexed ? elements_.size() : 0;
        const size_t tables = indexed ? tables_.size() : 0;
        const size_t slots = indexed ? slots_.size() : 0;
        const size_t bytes = sizeof(zt_xml_index) + count * sizeof(index_element) + tables * sizeof(index_table) +
                             slots * sizeof(uint32_t);
        auto* made = static_cast<zt_xml_index*>(std::malloc(bytes));
        if (made == nullptr) return nullptr;
        made->state = !parses ? ZT_XML_INDEX_INVALID : indexed ? ZT_XML_INDEX_KEPT : ZT_XML_INDEX_READ_THROUGH;
        made->elements = static_cast<uint32_t>(count);
        made->tables = static_cast<uint32_t>(tables);
        made->slots = static_cast<uint32_t>(slots);
        auto* place = reinterpret_cast<char*>(made + 1);
        if (count > 0) std::memcpy(place, elements_.data(), count * sizeof(index_element));
        place += count * sizeof(index_element);
        if (tables > 0) std::memcpy(place, tables_.data(), tables * sizeof(index_table));
        place += tables * sizeof(index_table);
        if (slots > 0) std::memcpy(place, slots_.data(), slots * sizeof(uint32_t));
        return made;
    }

  private:
    // The tables of the elements of many children, in element order; false
    // when they would pass the budget.
    bool make_tables() {
        const index_view view{elements_.data(), nullptr, 0, nullptr, base_};
        for (uint32_t parent = 0; parent < elements_.size(); parent++) {
            uint32_t children = 0;
            for (uint32_t c = parent + 1; c < elements_[parent].past; c = elements_[c].past) children++;
            if (children < CHILDREN_HASHED) continue;
            uint32_t size = 2 * CHILDREN_HASHED;
            while (size < 2 * children) size *= 2;
            const size_t bytes = elements_.size() * sizeof(index_element) +
                                 (tables_.size() + 1) * sizeof(index_table) + (slots_.size() + size) * sizeof(uint32_t);
            if (bytes > budget_) return false;
            const auto first = static_cast<uint32_t>(slots_.size());
            tables_.push_back(index_table{parent, first, size});
            slots_.resize(slots_.size() + size, 0);
            uint32_t* slot = slots_.data() + first;
            for (uint32_t c = parent + 1; c < elements_[parent].past; c = elements_[c].past) {
                // The first child of each name is the one a step finds.
                const std::string_view name = view.name_of(c);
                uint32_t at = name_hash(name) & (size - 1);
                while (slot[at] != 0 && view.name_of(slot[at] - 1) != name) at = (at + 1) & (size - 1);
                if (slot[at] == 0) slot[at] = c + 1;
            }
        }
        return true;
    }

    void give_up() {
        usable_ = false;
        std::vector<index_element>().swap(elements_);
    }

    const char* base_;
    size_t budget_;
    bool usable_;
    std::vector<index_element> elements_;
    std::vector<index_table> tables_;
    std::vector<uint32_t> slots_;
};

// Reads a document through as the element builder does, with the same
// answers and messages, but keeps no tree: only what a query plan asks for
// (and, when recording, where its elements sit).
struct walker {
    zt_xml_lexer lexer;
    char* error;
    size_t error_size;
    const query_plan* plan;  // NULL: only whether the document is well formed
    zt_xml_scan_token token;
    bool found = false;
    std::string answer;
    index_recorder* record = nullptr;

    bool fail(const char* message) {
        if (error != nullptr && error_size > 0) zt_utf8_copy(error, error_size, message);
        return false;
    }

    // The element of the start or empty tag in token, at depth (the root is
    // 0); on_path when the first `step` tags of the plan led to it. Token is
    // scanned on past it.
    bool element(int depth, bool on_path, size_t step) {
        if (depth > ZT_XML_MAX_DEPTH) return fail(MSG_DEPTH);
        if (token.kind != ZT_XML_START && token.kind != ZT_XML_EMPTY) return fail(MSG_ELEMENT);
        const std::string_view name = token.name;  // points into the text
        const uint32_t number = record != nullptr ? record->open(name) : 0;
        const bool target = on_path && plan != nullptr && step == plan->tags.size();
        const bool walking = on_path && plan != nullptr && step < plan->tags.size();
        if (target) {
            if (plan->attribute) {
                // A repeated attribute keeps its last value, as in the tree.
                for (const zt_xml_scan_attribute& attribute : token.attributes) {
                    if (attribute.name == plan->attribute_name) {
                        found = true;
                        answer.assign(attribute.value);
                    }
                }
            } else {
                found = true;
                answer.clear();
            }
        }
        if (token.kind == ZT_XML_EMPTY) {
            if (record != nullptr) record->close(number, lexer.cursor);
            return true;
        }
        bool child_taken = false;  // the first child with the step's tag is the one
        for (;;) {
            if (!zt_xml_scan_next(&lexer, &token)) return fail(MSG_END);
            switch (token.kind) {
                case ZT_XML_TEXT:
                case ZT_XML_CDATA:
                    // The text of the element: its text children that fit, in order.
                    if (target && !plan->attribute && answer.size() + token.text.size() <= MAX_TEXT) {
                        answer.append(token.text);
                    }
                    break;
                case ZT_XML_START:
                case ZT_XML_EMPTY: {
                    const bool next_on_path = walking && !child_taken && plan->tags[step] == token.name;
                    if (next_on_path) child_taken = true;
                    if (!element(depth + 1, next_on_path, step + 1)) return false;
                    break;
                }
                case ZT_XML_END_TAG:
                    if (token.name != name) return fail(MSG_MISMATCH);
                    if (record != nullptr) record->close(number, lexer.cursor);
                    return true;
                default: break;  // comments, processing instructions, doctype constructs
            }
        }
    }

    // Reads the document from the lexer's start: true when it parses.
    bool read() {
        while (zt_xml_scan_next(&lexer, &token)) {
            if (token.kind == ZT_XML_TEXT && !only_blanks(token.text)) return fail(MSG_OUTSIDE);
            if (token.kind == ZT_XML_START || token.kind == ZT_XML_EMPTY) return element(0, true, 0);
        }
        return false;
    }
};

// Answers queries through an index over its text, as the walker answers them.
class index_reader {
  public:
    index_reader(const zt_xml_index* index, const char* text) {
        const auto* elements = reinterpret_cast<const index_element*>(index + 1);
        const auto* tables = reinterpret_cast<const index_table*>(elements + index->elements);
        const auto* slots = reinterpret_cast<const uint32_t*>(tables + index->tables);
        view_ = index_view{elements, tables, index->tables, slots, text};
    }

    // zt_xml_read_through's answer for a usable plan into answer.
    bool query(const query_plan& plan, std::string& answer) const {
        const index_element* elements = view_.elements;
        uint32_t at = 0;  // the root
        for (const std::string& tag : plan.tags) {
            const uint32_t child = view_.child_named(at, tag);
            if (child >= elements[at].past) return false;
            at = child;
        }
        zt_xml_lexer lexer;
        zt_xml_lexer_init(&lexer, view_.text + elements[at].tag_at, nullptr, 0);
        zt_xml_scan_token token;
        if (!zt_xml_scan_next(&lexer, &token)) return false;
        answer.clear();
        if (plan.attribute) {
            // A repeated attribute keeps its last value, as in the tree.
            bool found = false;
            for (const zt_xml_scan_attribute& attribute : token.attributes) {
                if (attribute.name == plan.attribute_name) {
                    found = true;
                    answer.assign(attribute.value);
                }
            }
            return found;
        }
        if (token.kind == ZT_XML_EMPTY) return true;
        // The text children that fit, in order; each child element is skipped whole.
        uint32_t child = at + 1;
        while (zt_xml_scan_next(&lexer, &token)) {
            switch (token.kind) {
                case ZT_XML_TEXT:
                case ZT_XML_CDATA:
                    if (answer.size() + token.text.size() <= MAX_TEXT) answer.append(token.text);
                    break;
                case ZT_XML_START:
                case ZT_XML_EMPTY:
                    zt_xml_lexer_init(&lexer, view_.text + elements[child].end_at, nullptr, 0);
                    child = elements[child].past;
                    break;
                case ZT_XML_END_TAG: return true;
                default: break;
            }
        }
        return true;
    }

  private:
    index_view view_{};
};


// --- writer ----------------------------------------------------------------------

void escape(std::string& out, const char* text) {
    for (const char* p = text; *p != '\0'; p++) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *p; break;
        }
    }
}

zt_json_node* member(const zt_json_node* object, const char* key) {
    zt_json_node* value = zt_json_object_get(object, key);
    zt_json_release(value);  // the object keeps its own reference
    return value;
}

void write_node(std::string& out, const zt_json_node* node) {
    switch (zt_json_kind(node)) {
        case ZT_JSON_STRING: escape(out, node->as.string); return;
        case ZT_JSON_ARRAY:
            for (int i = 0; i < node->as.array.count; i++) write_node(out, node->as.array.items[i]);
            return;
        case ZT_JSON_OBJECT: break;
        default: return;
    }
    const zt_json_node* tag_node = member(node, "tag");
    const char* tag = zt_json_kind(tag_node) == ZT_JSON_STRING ? tag_node->as.string : "item";
    out += '<';
    out += tag;
    const zt_json_node* attrs = member(node, "attrs");
    if (zt_json_kind(attrs) == ZT_JSON_OBJECT) {
        for (int i = 0; i < attrs->as.object.count; i++) {
            out += ' ';
            out += attrs->as.object.keys[i];
            out += "=\"";
            const zt_json_node* value = attrs->as.object.values[i];
            if (zt_json_kind(value) == ZT_JSON_STRING) escape(out, value->as.string);
            out += '"';
        }
    }
    const zt_json_node* children = member(node, "children");
    if (zt_json_kind(children) == ZT_JSON_ARRAY && children->as.array.count > 0) {
        out += '>';
        write_node(out, children);
        out += "</";
        out += tag;
        out += '>';
    } else {
        out += "/>";
    }
}

// The first child element of element whose tag is name.
const zt_json_node* child_element(const zt_json_node* element, const std::string& name) {
    const zt_json_node* children = member(element, "children");
    if (zt_json_kind(children) != ZT_JSON_ARRAY) return nullptr;
    for (int i = 0; i < children->as.array.count; i++) {
        const zt_json_node* child = children->as.array.items[i];
        if (zt_json_kind(child) != ZT_JSON_OBJECT) continue;
        const char* tag = zt_json_as_string(member(child, "tag"));
        if (tag != nullptr && name == tag) return child;
    }
    return nullptr;
}

}  // namespace

extern "C" {

zt_json_node* zt_xml_parse(const char* text, char* error, size_t error_size) {
    builder b(text, error, error_size);
    if (b.arena == nullptr || b.element_keys == nullptr) return b.fail(MSG_MEMORY);
    while (zt_xml_scan_next(&b.lexer, &b.token)) {
        if (b.token.kind == ZT_XML_TEXT && !only_blanks(b.token.text)) return b.fail(MSG_OUTSIDE);
        if (b.token.kind == ZT_XML_START || b.token.kind == ZT_XML_EMPTY) return b.element(0);
    }
    return nullptr;
}

zt_json_node* zt_xml_parse_file(const char* path, char* error, size_t error_size) {
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    char* buffer = zt_compat_read_regular(path, ZT_XML_MAX_FILE_SIZE, nullptr, reason, sizeof reason);
    if (buffer == nullptr) {
        if (error != nullptr && error_size > 0) {
            // The file first, then what is wrong with it; a long path gives way.
            char after[ZT_COMPAT_REASON_SIZE + 4];
            zt_utf8_format(after, sizeof after, "'%s%s", reason[0] != '\0' ? ": " : "", reason);
            zt_compat_file_message(error, error_size, zt_compat_is_too_big(reason) ? "'" : MSG_OPEN_FILE, path, after);
        }
        return nullptr;
    }
    zt_json_node* root = zt_xml_parse(buffer, error, error_size);
    std::free(buffer);
    return root;
}

char* zt_xml_to_text(const zt_json_node* node, bool prolog) {
    std::string out;
    if (prolog) out = PROLOG;
    write_node(out, node);
    return zt_compat_strndup(out.c_str(), out.size());
}

bool zt_xml_write_file(const zt_json_node* node, const char* path, bool prolog) {
    if (path == nullptr) return false;
    char* text = zt_xml_to_text(node, prolog);
    const bool written = text != nullptr && zt_compat_write_file_replacing(path, text, std::strlen(text)) == 0;
    std::free(text);
    return written;
}

const char* zt_xml_query(const zt_json_node* root, const char* path, char* output, const char* fallback) {
    if (output == nullptr) return fallback;
    if (zt_json_kind(root) != ZT_JSON_OBJECT) return fallback;
    const zt_json_node* current = root;
    const char* p = path != nullptr ? path : "";
    // Each step moves to a child; an empty step (a leading, doubled or
    // trailing '/') matches none, as no tag is empty.
    while (*p != '\0') {
        const char* end = std::strchr(p, '/');
        const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n > MAX_STEP) return fallback;
        const std::string step(p, n);
        if (!step.empty() && step[0] == '@') {
            const char* value = zt_json_as_string(member(member(current, "attrs"), step.c_str() + 1));
            if (value == nullptr) return fallback;
            zt_utf8_copy(output, ZT_XML_QUERY_SIZE, value);
            return output;
        }
        current = child_element(current, step);
        if (current == nullptr) return fallback;
        if (end == nullptr) break;
        p = end + 1;
        if (*p == '\0') return fallback;
    }
    size_t length = 0;
    output[0] = '\0';
    const zt_json_node* children = member(current, "children");
    for (int i = 0; i < zt_json_array_length(children); i++) {
        const zt_json_node* child = children->as.array.items[i];
        if (zt_json_kind(child) != ZT_JSON_STRING) continue;
        const size_t n = std::strlen(child->as.string);
        if (length + n > MAX_TEXT) continue;
        std::memcpy(output + length, child->as.string, n + 1);
        length += n;
    }
    return output;
}

bool zt_xml_read_through(const char* text, const char* path, char* output, char* error, size_t error_size) {
    if (output != nullptr) output[0] = '\0';
    const query_plan plan = plan_of(path);
    walker w{};
    w.error = error;
    w.error_size = error_size;
    w.plan = path != nullptr && plan.usable ? &plan : nullptr;
    zt_xml_lexer_init(&w.lexer, text, error, error_size);
    const bool parsed = w.read();
    if (!parsed || path == nullptr) return parsed;
    if (!w.found || output == nullptr) return false;
    zt_utf8_copy(output, ZT_XML_QUERY_SIZE, w.answer.c_str());
    return true;
}

zt_xml_index* zt_xml_index_text(const char* text, size_t length) {
    const char* source = text != nullptr ? text : "";
    const size_t budget = length <= LONGEST_INDEXED ? length * ZT_XML_INDEX_PER_BYTE + ZT_XML_INDEX_SPARE : 0;
    index_recorder recorder(source, budget);
    walker w{};
    w.record = &recorder;
    zt_xml_lexer_init(&w.lexer, source, nullptr, 0);
    return recorder.finish(w.read());
}

bool zt_xml_index_query(const zt_xml_index* index, const char* text, const char* path, char* output) {
    if (index == nullptr || index->state == ZT_XML_INDEX_READ_THROUGH) {
        return zt_xml_read_through(text, path != nullptr ? path : "", output, nullptr, 0);
    }
    if (output != nullptr) output[0] = '\0';
    if (index->state != ZT_XML_INDEX_KEPT || text == nullptr || index->elements == 0) return false;
    const query_plan plan = plan_of(path);
    std::string answer;
    if (!plan.usable || !index_reader(index, text).query(plan, answer) || output == nullptr) return false;
    zt_utf8_copy(output, ZT_XML_QUERY_SIZE, answer.c_str());
    return true;
}

const char* zt_xml_get(const char* text, const char* path, const char* fallback) {
    static char output[ZT_XML_QUERY_SIZE];
    return zt_xml_read_through(text, path != nullptr ? path : "", output, nullptr, 0) ? output : fallback;
}

}  // extern "C"
