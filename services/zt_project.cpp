// The project document in memory: tabs, their block records and top-level lists.
#include "zt_project.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_utf8.h"

extern "C" {

zt_project* zt_project_new(void) { return static_cast<zt_project*>(std::calloc(1, sizeof(zt_project))); }

void zt_project_free(zt_project* document) {
    if (document == nullptr) return;
    for (zt_project_tab& tab : document->tabs) zt_project_tab_clear(&tab);
    std::free(document);
}

int zt_project_add_tab(zt_project* document, const char* name, bool definition) {
    if (document == nullptr || document->tab_count >= ZT_PROJECT_TABS) return -1;
    int index = document->tab_count++;
    zt_project_tab& tab = document->tabs[index];
    zt_project_tab_clear(&tab);
    std::memset(&tab, 0, sizeof tab);
    tab.definition = definition ? 1 : 0;
    if (name != nullptr && name[0] != '\0') {
        zt_utf8_copy(tab.name, sizeof tab.name, name);
    } else {
        std::snprintf(tab.name, sizeof tab.name, "Codigo %d", index + 1);
    }
    return index;
}

zt_project_block* zt_project_tab_block_slot(zt_project_tab* tab, int index) {
    if (tab == nullptr || index < 0 || index > ZT_PROJECT_MAX_BLOCK_INDEX) return nullptr;
    if (index >= tab->block_capacity) {
        int capacity = tab->block_capacity > 0 ? tab->block_capacity : ZT_PROJECT_FIRST_BLOCKS;
        while (capacity <= index) capacity *= 2;
        auto* grown = static_cast<zt_project_block*>(
            std::realloc(tab->blocks, sizeof(zt_project_block) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return nullptr;
        tab->blocks = grown;
        tab->block_capacity = capacity;
    }
    // Slots between the old count and the index are new: clear them and set their links to none.
    for (int i = tab->block_count; i <= index; i++) {
        zt_project_block& block = tab->blocks[i];
        std::memset(&block, 0, sizeof block);
        block.parent = block.parent_slot = block.next = -1;
        for (int& mouth : block.mouths) mouth = -1;
        for (int& input : block.inputs) input = -1;
    }
    if (tab->block_count < index + 1) tab->block_count = index + 1;
    return &tab->blocks[index];
}

void zt_project_tab_raise_top(zt_project_tab* tab, int block_index) {
    if (tab == nullptr) return;
    for (int i = 0; i < tab->top_count; i++) {
        if (tab->tops[i] == block_index) {
            std::memmove(&tab->tops[i], &tab->tops[i + 1], sizeof(int) * static_cast<size_t>(tab->top_count - i - 1));
            tab->top_count--;
            break;
        }
    }
    if (tab->top_count == tab->top_capacity) {
        int capacity = tab->top_capacity > 0 ? tab->top_capacity * 2 : ZT_PROJECT_FIRST_TOPS;
        auto* grown = static_cast<int*>(std::realloc(tab->tops, sizeof(int) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return;
        tab->tops = grown;
        tab->top_capacity = capacity;
    }
    tab->tops[tab->top_count++] = block_index;
}

void zt_project_tab_clear(zt_project_tab* tab) {
    if (tab == nullptr) return;
    std::free(tab->blocks);
    std::free(tab->tops);
    tab->blocks = nullptr;
    tab->tops = nullptr;
    tab->block_count = tab->block_capacity = 0;
    tab->top_count = tab->top_capacity = 0;
}

// Project files are read and written by the project file format, not built yet.
bool zt_project_write_file(const zt_project*, const char*, int, bool) { return false; }

zt_project* zt_project_read_file(const char*, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return nullptr;
}

const char* zt_project_format_name(int format) {
    switch (format) {
        case 1: return "xml";
        case 2: return "csv";
        default: return "json";
    }
}

}  // extern "C"
