// What Toml.Get answers for a key of a TOML text: read through (the text
// parsed for this one key) or through the index a shared text keeps, so that
// many keys of one large text each cost the steps of their path.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a value's text, its NUL included: a longer value is cut.
inline constexpr size_t ZT_TOML_GET_TEXT = 512;

// What a text's index says of it (zt_toml_index::state).
inline constexpr uint32_t ZT_TOML_INDEX_INVALID = 0;       // it does not parse
inline constexpr uint32_t ZT_TOML_INDEX_KEPT = 1;          // it parses; its values follow
inline constexpr uint32_t ZT_TOML_INDEX_READ_THROUGH = 2;  // it parses; keys read it through
// Bytes of index a text may take: its length times this, plus the next.
inline constexpr size_t ZT_TOML_INDEX_PER_BYTE = 8;
inline constexpr size_t ZT_TOML_INDEX_SPARE = 4096;

// The index of one text, made by zt_toml_index_text: one malloc'ed block
// (freed with free()) of this header followed by the records of the
// document's tables and arrays, their slots (items; keys and values; key
// tables of wide tables) and the texts of their keys and values.
struct zt_toml_index {
    uint32_t state;       // ZT_TOML_INDEX_*
    uint32_t containers;  // records of tables and arrays; the first is the root
    uint32_t slots;       // after them
    uint32_t texts;       // bytes of keys and values after the slots
};

// The text of the key's value (zt_toml_to_text of zt_toml_find from the root,
// cut to fit ZT_TOML_GET_TEXT) into value; the empty text when the text does
// not parse or the key is missing. When the key holds a value the reader
// could not take, failure says which key, where and why; else it is empty.
void zt_toml_get(const char* text, const char* key, char* value, char* failure, size_t failure_size);

// The index of the text's `length` bytes (the text ends there with a NUL):
// it parses or not and, when its index stays within the budget above, the
// answer of every key. NULL when out of memory.
zt_toml_index* zt_toml_index_text(const char* text, size_t length);

// zt_toml_get over the text the index was made of, with the same answers.
void zt_toml_index_get(const zt_toml_index* index, const char* text, const char* key, char* value, char* failure,
                       size_t failure_size);
