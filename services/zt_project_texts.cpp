// The texts of a document tab's blocks: a store of chunks that never move,
// where each block's texts take only the bytes they hold.
//
// A block's texts are one run of bytes: the count n of inputs kept (those up
// to the last non-empty one), then the texts of inputs 0..n-1 and the long
// text, each followed by a NUL byte. A write stores a new run and leaves the
// old one in place (a tab is built, read and cleared, not edited for long),
// so a text handed out stays valid until the tab is cleared.
#include <cstdlib>
#include <cstring>

#include "zt_project.h"
#include "zt_utf8.h"

struct zt_project_text_chunk {
    zt_project_text_chunk* next;  // the chunk filled before this one
    size_t size;                  // bytes after the header
    size_t used;
};

namespace {

constexpr size_t FIRST_CHUNK = 4096;
constexpr size_t LARGEST_CHUNK = size_t{1} << 20;
constexpr size_t INPUT_LIMIT = ZT_EBLOCK_TEXT_SIZE - 1;
constexpr size_t LIT_LIMIT = ZT_EBLOCK_LONG_TEXT_SIZE - 1;

char* bytes_of(zt_project_text_chunk* chunk) { return reinterpret_cast<char*>(chunk + 1); }

// Room for n bytes in the tab's store, or NULL when memory runs out.
char* take(zt_project_tab* tab, size_t n) {
    zt_project_text_chunk* chunk = tab->text_chunks;
    if (chunk == nullptr || chunk->size - chunk->used < n) {
        size_t size = chunk == nullptr ? FIRST_CHUNK : chunk->size * 2;
        if (size > LARGEST_CHUNK) size = LARGEST_CHUNK;
        if (size < n) size = n;
        auto* grown = static_cast<zt_project_text_chunk*>(std::malloc(sizeof(zt_project_text_chunk) + size));
        if (grown == nullptr) return nullptr;
        grown->next = chunk;
        grown->size = size;
        grown->used = 0;
        tab->text_chunks = grown;
        chunk = grown;
    }
    char* at = bytes_of(chunk) + chunk->used;
    chunk->used += n;
    return at;
}

const char* skip_texts(const char* at, int count) {
    for (int i = 0; i < count; i++) at += std::strlen(at) + 1;
    return at;
}

zt_project_block* slot_of(zt_project_tab* tab, int b) {
    if (tab == nullptr || tab->blocks == nullptr || b < 0 || b >= tab->block_count || b >= tab->block_capacity) {
        return nullptr;
    }
    return &tab->blocks[b];
}

// Stores the block's texts as one new run (every entry of inputs non-NULL).
bool store(zt_project_tab* tab, zt_project_block* block, const char* const* inputs, const char* lit) {
    size_t lengths[ZT_EBLOCK_INPUTS];
    int kept = 0;
    size_t total = 1;
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        lengths[k] = zt_utf8_fit(inputs[k], std::strlen(inputs[k]), INPUT_LIMIT);
        if (lengths[k] > 0) kept = k + 1;
    }
    size_t lit_length = zt_utf8_fit(lit, std::strlen(lit), LIT_LIMIT);
    if (kept == 0 && lit_length == 0) {
        block->texts = nullptr;
        return true;
    }
    for (int k = 0; k < kept; k++) total += lengths[k] + 1;
    total += lit_length + 1;
    char* run = take(tab, total);
    if (run == nullptr) return false;
    char* at = run;
    *at++ = static_cast<char>(kept);
    for (int k = 0; k < kept; k++) {
        std::memcpy(at, inputs[k], lengths[k]);
        at += lengths[k];
        *at++ = '\0';
    }
    std::memcpy(at, lit, lit_length);
    at[lit_length] = '\0';
    block->texts = run;
    return true;
}

// The block's texts now, to change one of them.
void current(const zt_project_block* block, const char* inputs[ZT_EBLOCK_INPUTS], const char** lit) {
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) inputs[k] = zt_project_block_text(block, k);
    *lit = zt_project_block_lit(block);
}

}  // namespace

extern "C" {

const char* zt_project_block_text(const zt_project_block* block, int input) {
    if (block == nullptr || block->texts == nullptr || input < 0) return "";
    int kept = static_cast<unsigned char>(block->texts[0]);
    if (input >= kept) return "";
    return skip_texts(block->texts + 1, input);
}

const char* zt_project_block_lit(const zt_project_block* block) {
    if (block == nullptr || block->texts == nullptr) return "";
    return skip_texts(block->texts + 1, static_cast<unsigned char>(block->texts[0]));
}

bool zt_project_tab_set_text(zt_project_tab* tab, int b, int input, const char* text) {
    zt_project_block* block = slot_of(tab, b);
    if (block == nullptr || input < 0 || input >= ZT_EBLOCK_INPUTS) return false;
    const char* inputs[ZT_EBLOCK_INPUTS];
    const char* lit = "";
    current(block, inputs, &lit);
    inputs[input] = text != nullptr ? text : "";
    return store(tab, block, inputs, lit);
}

bool zt_project_tab_set_lit(zt_project_tab* tab, int b, const char* text) {
    zt_project_block* block = slot_of(tab, b);
    if (block == nullptr) return false;
    const char* inputs[ZT_EBLOCK_INPUTS];
    const char* lit = "";
    current(block, inputs, &lit);
    return store(tab, block, inputs, text != nullptr ? text : "");
}

bool zt_project_tab_set_texts(zt_project_tab* tab, int b, const char* const* inputs, const char* lit) {
    zt_project_block* block = slot_of(tab, b);
    if (block == nullptr) return false;
    const char* given[ZT_EBLOCK_INPUTS];
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        given[k] = inputs != nullptr && inputs[k] != nullptr ? inputs[k] : "";
    }
    return store(tab, block, given, lit != nullptr ? lit : "");
}

void zt_project_texts_free(zt_project_tab* tab) {
    if (tab == nullptr) return;
    for (zt_project_text_chunk* chunk = tab->text_chunks; chunk != nullptr;) {
        zt_project_text_chunk* next = chunk->next;
        std::free(chunk);
        chunk = next;
    }
    tab->text_chunks = nullptr;
}

}  // extern "C"
