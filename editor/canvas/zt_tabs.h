// Tabs and tab kinds: block tabs with their own store and view, code tabs and
// image tabs, and the table that routes what a kind does differently. Every
// room asks the current tab's kind and opens, selects or closes tabs, so this
// header sits low; the table itself, whose rows call into each kind's own
// room, and these operations are in panels/zt_tabs.cpp.
#pragma once

#include <cstdint>

#include "zt_canvas.h"
#include "zt_tab.h"

struct zt_editor;
struct zt_draw_list;
struct zt_image;

// What of a tab's own content a project file does not hold, as the check for
// unsaved changes compares it: its bytes and a count of its edits.
struct zt_tab_own_content {
    const char* bytes;
    int length;
    int edits;
};

// One row of the tab-kind table: the kind's name, whether it holds blocks, ten
// handlers the drawing and the input handling call instead of the block
// canvas (a NULL one counts as not handled), then the kind's life cycle.
struct zt_tab_kind {
    const char* name;
    uint8_t holds_blocks;
    void (*init)(zt_editor* editor, zt_tab* tab);
    void (*draw)(zt_editor* editor, zt_draw_list* list);
    void (*pointer_down)(zt_editor* editor, float x, float y);
    bool (*pointer_up)(zt_editor* editor, float x, float y);
    bool (*pointer_move)(zt_editor* editor, float x, float y);
    bool (*key)(zt_editor* editor, int key, bool ctrl);
    bool (*text)(zt_editor* editor, const char* text);
    bool (*wheel)(zt_editor* editor, float x, float y, double dx, double dy);
    void (*icon)(zt_editor* editor, zt_draw_list* list, float x, float y);
    int (*accessibility)(zt_editor* editor);

    // Life cycle. A record carries every kind's storage (only its own kind's
    // is ever filled) and each row frees its own part, so `zt_tab_free_buffers`
    // leaves nothing whatever a record holds. Every row has free and holds_work.
    void (*free)(zt_tab* tab);
    // True when closing the tab would lose something: the close asks first.
    bool (*holds_work)(const zt_tab* tab);
    // The content beyond the tab's blocks that a change since the last save
    // shows in; NULL for none.
    zt_tab_own_content (*own_content)(const zt_tab* tab);
    // A project file keeps every tab as a block tab: true when it would leave
    // some of this tab out, which the save then names as `left_out_words` and
    // the tab's name, counted under `left_out_key` (a ZT_PROJECT_UNSAVED_* key);
    // NULL when it never does.
    bool (*project_leaves_out)(const zt_tab* tab);
    const char* left_out_words;
    int left_out_key;
};

extern "C" {

const zt_tab_kind* zt_tab_kind_of(const zt_tab* tab);
bool zt_tab_add(zt_editor* editor, const char* name, bool definition, int kind);
// The palette rebuild's result, or -1 (nothing changes) for an index out of range.
int zt_tab_select(zt_editor* editor, int index);
// Fills out_indexes (room for ZT_MAX_TABS) with the tabs of the window being processed.
int zt_tab_list_visible(zt_editor* editor, int* out_indexes);
void zt_tab_close_window(zt_editor* editor, int slot);
void zt_tab_free_buffers(zt_tab* tab);
// Closes tab t (the editor keeps at least one): later tabs move down one place
// and every stored tab index follows.
void zt_tab_close(zt_editor* editor, int t);
// Moves tab `from` to place `to`; tabs between shift by one and every stored
// tab index, VM frame and the running store follow their tab.
void zt_tab_move(zt_editor* editor, int from, int to);

}  // extern "C"
