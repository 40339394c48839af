// Toml.Get's answers: read through, or through the index of a text.
//
// The index holds what every key of a document answers, so that a key is
// found without parsing the text again: one record per table or array (where
// its slots start, how many entries it has, and for a wide table where its
// key table starts), slots that give each array item, or each table entry's
// key and value, in document order, and the texts of keys and values. A
// value is named by a reference: a record's number with REF_CONTAINER set,
// else the offset of its text. A value's text is kept as Toml.Get outputs it
// (already cut to fit), after a mark that says whether it is a value or one
// the reader could not take; the latter keeps its line, column and reason.
#include "zt_toml_index.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zt_toml.h"
#include "zt_utf8.h"

namespace {

constexpr uint32_t REF_CONTAINER = 0x80000000u;
constexpr uint32_t NOT_FOUND = UINT32_MAX;
constexpr uint32_t NO_TABLE = UINT32_MAX;
// Tables of at least this many entries get a table of their keys.
constexpr uint32_t ENTRIES_HASHED = 16;
// Marks of a value's text.
constexpr char VALUE_TAKEN = 'v';
constexpr char VALUE_INVALID = 'x';

struct index_container {
    uint32_t first;  // its first slot
    uint32_t count;  // items, or entries (two slots each: key text, value)
    uint32_t table;  // first slot of its key table, or NO_TABLE
    uint32_t is_table;
};

// FNV-1a over the bytes of a key.
uint32_t key_hash(std::string_view key) {
    uint32_t hash = 2166136261u;
    for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Slots of a key table for that many entries: a power of two at least twice it.
uint32_t table_size(uint32_t entries) {
    uint32_t size = 2 * ENTRIES_HASHED;
    while (size < 2 * entries) size *= 2;
    return size;
}

void word_failure(const char* key, int line, int column, const char* reason, char* failure, size_t failure_size) {
    zt_utf8_format(failure, failure_size, "valor inválido na chave '%.120s' (linha %d, coluna %d): %s", key, line,
                   column, reason);
}

// Lays a document's tree out as an index. Run once with no storage it only
// counts what the index takes; run again over storage of that size it fills it.
class index_writer {
  public:
    index_writer(index_container* containers, uint32_t* slots, char* texts)
        : containers_(containers), slots_(slots), texts_(texts) {}

    size_t containers() const { return container_count_; }
    size_t slots() const { return slot_count_; }
    size_t texts() const { return text_bytes_; }

    // The reference of the node, its tables and arrays laid out below it.
    uint32_t value(const zt_toml_node* node) {
        if (node->kind != ZT_TOML_TABLE && node->kind != ZT_TOML_ARRAY) return scalar(node);
        const auto number = static_cast<uint32_t>(container_count_++);
        const bool is_table = node->kind == ZT_TOML_TABLE;
        const auto count = static_cast<uint32_t>(is_table ? node->as.table.count : node->as.array.count);
        const auto first = static_cast<uint32_t>(slot_count_);
        slot_count_ += is_table ? 2 * size_t{count} : count;
        const uint32_t hashed = is_table && count >= ENTRIES_HASHED ? table_size(count) : 0;
        const uint32_t table = hashed > 0 ? static_cast<uint32_t>(slot_count_) : NO_TABLE;
        slot_count_ += hashed;
        if (containers_ != nullptr) containers_[number] = {first, count, table, is_table ? 1u : 0u};
        if (slots_ != nullptr && hashed > 0) std::memset(slots_ + table, 0, sizeof(uint32_t) * hashed);
        if (is_table) {
            uint32_t m = 0;
            for (const zt_toml_entry* e = node->as.table.first; e != nullptr && m < count; e = e->next, m++) {
                const uint32_t key = text(e->key);
                const uint32_t ref = value(e->value);
                if (slots_ == nullptr) continue;
                slots_[first + 2 * m] = key;
                slots_[first + 2 * m + 1] = ref;
                if (hashed == 0) continue;
                uint32_t at = key_hash(e->key) & (hashed - 1);
                while (slots_[table + at] != 0) at = (at + 1) & (hashed - 1);
                slots_[table + at] = m + 1;
            }
        } else {
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t ref = value(node->as.array.items[i]);
                if (slots_ != nullptr) slots_[first + i] = ref;
            }
        }
        return number | REF_CONTAINER;
    }

  private:
    uint32_t scalar(const zt_toml_node* node) {
        if (const char* reason = zt_toml_invalid_reason(node)) {
            const auto at = static_cast<uint32_t>(text_bytes_);
            const int32_t place[2] = {node->line, node->column};
            put(&VALUE_INVALID, 1);
            put(place, sizeof place);
            text(reason);
            return at;
        }
        char shown[ZT_TOML_GET_TEXT];
        zt_toml_to_text(node, shown, sizeof shown);
        const auto at = static_cast<uint32_t>(text_bytes_);
        put(&VALUE_TAKEN, 1);
        text(shown);
        return at;
    }

    // A text with its NUL; where it starts.
    uint32_t text(const char* text) {
        const auto at = static_cast<uint32_t>(text_bytes_);
        put(text, std::strlen(text) + 1);
        return at;
    }

    void put(const void* bytes, size_t size) {
        if (texts_ != nullptr) std::memcpy(texts_ + text_bytes_, bytes, size);
        text_bytes_ += size;
    }

    index_container* containers_;
    uint32_t* slots_;
    char* texts_;
    size_t container_count_ = 0;
    size_t slot_count_ = 0;
    size_t text_bytes_ = 0;
};

// Follows keys through an index, as zt_toml_find follows them through the tree.
class index_reader {
  public:
    explicit index_reader(const zt_toml_index* index)
        : containers_(reinterpret_cast<const index_container*>(index + 1)),
          slots_(reinterpret_cast<const uint32_t*>(containers_ + index->containers)),
          texts_(reinterpret_cast<const char*>(slots_ + index->slots)) {}

    // The reference of the value the key leads to from the root, or NOT_FOUND.
    uint32_t follow(const char* key) const {
        return zt_toml_follow<uint32_t>(REF_CONTAINER, NOT_FOUND, key,
                                        [this](uint32_t at, std::string_view segment) { return step(at, segment); });
    }

    const char* text(uint32_t ref) const { return texts_ + ref; }

  private:
    uint32_t step(uint32_t ref, std::string_view segment) const {
        if ((ref & REF_CONTAINER) == 0) return NOT_FOUND;
        const index_container& c = containers_[ref & ~REF_CONTAINER];
        const uint32_t* slots = slots_ + c.first;
        if (c.is_table == 0) {
            const int64_t item = zt_toml_item_of(segment, c.count);
            return item >= 0 ? slots[item] : NOT_FOUND;
        }
        if (c.table == NO_TABLE) {
            for (uint32_t m = 0; m < c.count; m++) {
                if (segment == texts_ + slots[2 * m]) return slots[2 * m + 1];
            }
            return NOT_FOUND;
        }
        // The first entry with the key, as the tree's walk finds it.
        const uint32_t size = table_size(c.count);
        const uint32_t* table = slots_ + c.table;
        uint32_t best = 0;
        for (uint32_t at = key_hash(segment) & (size - 1); table[at] != 0; at = (at + 1) & (size - 1)) {
            const uint32_t m = table[at];
            if ((best == 0 || m < best) && segment == texts_ + slots[2 * (m - 1)]) best = m;
        }
        return best != 0 ? slots[2 * (best - 1) + 1] : NOT_FOUND;
    }

    const index_container* containers_;
    const uint32_t* slots_;
    const char* texts_;
};

}  // namespace

void zt_toml_get(const char* text, const char* key, char* value, char* failure, size_t failure_size) {
    value[0] = '\0';
    if (failure_size > 0) failure[0] = '\0';
    zt_toml_document* document = zt_toml_parse(text, nullptr);
    if (document == nullptr) return;
    const zt_toml_node* node = zt_toml_find(document->root, key);
    if (const char* reason = zt_toml_invalid_reason(node)) {
        word_failure(key, node->line, node->column, reason, failure, failure_size);
    }
    zt_toml_to_text(node, value, ZT_TOML_GET_TEXT);
    zt_toml_free(document);
}

zt_toml_index* zt_toml_index_text(const char* text, size_t length) {
    zt_toml_document* document = zt_toml_parse(text != nullptr ? text : "", nullptr);
    size_t containers = 0;
    size_t slots = 0;
    size_t texts = 0;
    if (document != nullptr) {
        index_writer counter(nullptr, nullptr, nullptr);
        counter.value(document->root);
        containers = counter.containers();
        slots = counter.slots();
        texts = counter.texts();
    }
    // A parsed text is at most ZT_TOML_MAX_BYTES long, so its index fits the
    // references; the budget keeps it near the text's size.
    const size_t bytes = containers * sizeof(index_container) + slots * sizeof(uint32_t) + texts;
    const bool kept = document != nullptr && bytes <= length * ZT_TOML_INDEX_PER_BYTE + ZT_TOML_INDEX_SPARE;
    auto* made = static_cast<zt_toml_index*>(std::malloc(sizeof(zt_toml_index) + (kept ? bytes : 0)));
    if (made != nullptr) {
        made->state = document == nullptr ? ZT_TOML_INDEX_INVALID
                      : kept              ? ZT_TOML_INDEX_KEPT
                                          : ZT_TOML_INDEX_READ_THROUGH;
        made->containers = kept ? static_cast<uint32_t>(containers) : 0;
        made->slots = kept ? static_cast<uint32_t>(slots) : 0;
        made->texts = kept ? static_cast<uint32_t>(texts) : 0;
        if (kept) {
            auto* place = reinterpret_cast<index_container*>(made + 1);
            auto* slot_place = reinterpret_cast<uint32_t*>(place + containers);
            index_writer writer(place, slot_place, reinterpret_cast<char*>(slot_place + slots));
            writer.value(document->root);
        }
    }
    zt_toml_free(document);
    return made;
}

void zt_toml_index_get(const zt_toml_index* index, const char* text, const char* key, char* value, char* failure,
                       size_t failure_size) {
    if (index == nullptr || index->state == ZT_TOML_INDEX_READ_THROUGH) {
        zt_toml_get(text, key, value, failure, failure_size);
        return;
    }
    value[0] = '\0';
    if (failure_size > 0) failure[0] = '\0';
    if (index->state != ZT_TOML_INDEX_KEPT || key == nullptr) return;
    const index_reader reader(index);
    const uint32_t found = reader.follow(key);
    if (found == NOT_FOUND || (found & REF_CONTAINER) != 0) return;
    const char* shown = reader.text(found);
    if (shown[0] == VALUE_TAKEN) {
        std::memcpy(value, shown + 1, std::strlen(shown + 1) + 1);
        return;
    }
    int32_t place[2];
    std::memcpy(place, shown + 1, sizeof place);
    word_failure(key, place[0], place[1], shown + 1 + sizeof place, failure, failure_size);
}
