// The tab record: a tab's block store, its view, its name and kind, and the
// storage of every kind (a code tab's text buffer, an image tab's document,
// the canvas groups behind its stacks). What a kind does with its tab is in
// the kind table (zt_tabs.h).
#pragma once

#include <cstdint>

#include "zt_eblock.h"
#include "zt_imgedit_doc.h"
#include "zt_tunables.h"

// A named, coloured rectangle behind stacks, in canvas units.
struct zt_canvas_group {
    float x, y, w, h;
    int color;  // 0..7
    char name[ZT_NAME_SIZE];
};

inline constexpr int ZT_TAB_BLOCKS = 0;  // "Blocos"
inline constexpr int ZT_TAB_CODE = 1;    // "Código"
inline constexpr int ZT_TAB_IMAGE = 2;   // "Imagem"
inline constexpr int ZT_TAB_KIND_COUNT = 3;
// Whether a tab of each kind holds blocks (a user block's body may be there);
// the kind table (zt_tabs.h) takes its rows' flag from here.
inline constexpr bool ZT_TAB_HOLDS_BLOCKS[ZT_TAB_KIND_COUNT] = {true, false, false};

// The text buffer of a code tab.
struct zt_code_tab {
    char* text;
    int length;
    int capacity;
    int cursor;
    int anchor;  // -1 for no selection
    int flags;
    int marked_line;  // -1 for none
    int first_line;   // first visible line, 0-based; moves with the tab
    char path[256];
    char language[16];
    void* highlight_cache[2];
    uint8_t highlight_dirty;
    // The text as last read from or written to its file (a hash of it): the
    // tab holds unsaved work only when its text differs.
    uint8_t saved_known;
    uint64_t saved_hash;
};

struct zt_tab {
    zt_block_store store;
    float scroll_x, scroll_y;
    float zoom;  // not positive counts as 1
    char name[ZT_NAME_SIZE];
    uint8_t definition;
    int definition_index;
    int color_index;
    int kind;
    zt_code_tab code;
    zt_imgedit_document image_document;  // the image editor's document, owned
    zt_canvas_group groups[ZT_CANVAS_MAX_GROUPS];
    int group_count;
};

extern "C" {

// Makes the record a fresh tab of the kind: everything cleared (it owns
// nothing afterwards: free what it held first), the name (cut to 47 bytes;
// NULL leaves it empty), the definition flag, no definition (-1) and no
// marked code line (-1). A kind's own set-up is the kind table's.
void zt_tab_reset(zt_tab* tab, const char* name, bool definition, int kind);

}  // extern "C"

// True when the tab holds blocks; a kind out of range counts as "Blocos", as
// the kind table does.
inline bool zt_tab_holds_blocks(const zt_tab* tab) {
    const int kind = tab == nullptr || tab->kind < 0 || tab->kind >= ZT_TAB_KIND_COUNT ? ZT_TAB_BLOCKS : tab->kind;
    return ZT_TAB_HOLDS_BLOCKS[kind];
}
