// User blocks: the scan that turns hand-placed "Port.Define" hats into
// definitions and keeps each definition's results in line with its hat, and
// which hat is in force for a name. The engine asks it before a run and when
// a call looks for its body.
#include <cstdint>
#include <cstring>

#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_userblock.h"
#include "zt_userblock_internal.h"
#include "zt_utf8.h"
#include "zt_vm_internal.h"

namespace {

// The index of the tab whose store this is, or -1.
int tab_of_store(const zt_engine* engine, const zt_block_store* store) {
    // Compares addresses, not contents: a deep copy of a tab's store, such as a definition's saved
    // one, gives -1.
    int tabs = zt_userblock_tab_count(engine);
    for (int t = 0; t < tabs; t++) {
        if (&engine->tabs[t].store == store) return t;
    }
    return -1;
}

}  // namespace

// Both bounds are strict: with hats of serials 5, 9 and 12, a `below` of UINT64_MAX finds 12 and a
// `below` of 12 finds 9.
int zt_userblock_newest_hat(zt_engine* engine, const char* name, uint64_t below, int* tab) {
    int found = -1;
    uint64_t serial = 0;
    int tabs = zt_userblock_tab_count(engine);
    for (int t = 0; t < tabs; t++) {
        const zt_tab& candidate = engine->tabs[t];
        if (!zt_tab_holds_blocks(&candidate)) continue;
        const zt_block_store& store = candidate.store;
        for (int k = 0; k < store.stack_count; k++) {
            int first = store.stacks[k];
            if (!zt_vm_is_live(&store, first)) continue;
            const zt_eblock& block = store.blocks[first];
            if (ZT_USERBLOCK_PORT_DEFINE != block.type_name || !zt_userblock_same_text(block.input_texts[0], name)) {
                continue;
            }
            // The test on `found` lets a hat of serial 0 count as the first match. On equal
            // serials the hat met first stays.
            if (block.serial >= below || (found >= 0 && block.serial <= serial)) continue;
            found = first;
            serial = block.serial;
            // Written on a match, so a caller's starting value survives a result of -1.
            if (tab != nullptr) *tab = t;
        }
    }
    return found;
}

// The tab and hat must be valid indexes, as the newest-hat search gives them; they are not checked
// here.
bool zt_userblock_take_changed_outputs(zt_engine* engine, zt_user_block* definition, int tab, int hat) {
    // Zeroed because the whole array is copied into the definition: going from three results to
    // one leaves the other two names empty instead of stale.
    char names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE] = {};
    int found = 0;
    const zt_block_store* store = &engine->tabs[tab].store;
    zt_userblock_collect_outputs(store, store->blocks[hat].next, names, &found);
    // A definition without a type counts as changed even with no results, which is what gets it
    // registered by the scan.
    bool same = definition->type != nullptr && found == definition->output_count;
    // Names are compared by position, so swapping two results is a change too.
    for (int j = 0; same && j < found; j++) same = zt_userblock_same_text(names[j], definition->output_names[j]);
    if (same) return false;
    std::memcpy(definition->output_names, names, sizeof names);
    definition->output_count = found;
    return true;
}

extern "C" {

int zt_userblock_find_define_block(zt_engine* engine, const zt_user_block* definition, int* tab) {
    if (engine == nullptr || definition == nullptr) return -1;
    return zt_userblock_newest_hat(engine, definition->name, UINT64_MAX, tab);
}

// Does not search the tabs: it compares with the serial recorded by the last
// zt_userblock_note_in_force, so the answer is as fresh as that record.
bool zt_userblock_define_replaced(zt_engine* engine, const zt_block_store* store, int block, char* by, size_t size) {
    if (by != nullptr && size > 0) by[0] = '\0';
    if (engine == nullptr || !zt_vm_is_live(store, block)) return false;
    const zt_eblock& hat = store->blocks[block];
    if (hat.parent >= 0 || ZT_USERBLOCK_PORT_DEFINE != hat.type_name) return false;
    if (tab_of_store(engine, store) < 0) return false;
    const zt_user_block* definition = zt_userblock_find(engine, hat.input_texts[0]);
    // Serial 0 means that no hat was recorded, so nothing can have replaced this one.
    if (definition == nullptr || definition->in_force_serial == 0 || definition->in_force_serial == hat.serial) {
        return false;
    }
    // The recorded index may be out of range by now. Then `by` stays empty, the answer is still
    // true, and the caption falls back to its wording without a tab name.
    int t = definition->in_force_tab;
    if (by != nullptr && size > 0 && t >= 0 && t < zt_userblock_tab_count(engine)) {
        zt_utf8_copy(by, size, engine->tabs[t].name);
    }
    return true;
}

void zt_userblock_replaced_caption(const char* by, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    if (by != nullptr && by[0] != '\0') {
        zt_utf8_format(out, size, "não roda: substituída pela da aba %s", by);
    } else {
        zt_utf8_copy(out, size, "não roda: substituída por outra definição");
    }
}

// The definition and `tab` must not be NULL. `*tab` is read after a hat was found, when the search
// has written it.
int zt_userblock_note_in_force(zt_engine* engine, zt_user_block* definition, int* tab) {
    int hat = zt_userblock_find_define_block(engine, definition, tab);
    definition->in_force_serial = hat >= 0 ? engine->tabs[*tab].store.blocks[hat].serial : 0;
    definition->in_force_tab = hat >= 0 ? *tab : -1;
    return hat;
}

// Works in two passes: first every unknown hat name gets a definition, then each definition, new
// ones included, is matched with its newest hat.
void zt_userblock_scan_definitions(zt_engine* engine) {
    if (engine == nullptr) return;
    int tabs = zt_userblock_tab_count(engine);
    for (int t = 0; t < tabs; t++) {
        const zt_tab& tab = engine->tabs[t];
        if (!zt_tab_holds_blocks(&tab)) continue;
        const zt_block_store& store = tab.store;
        for (int k = 0; k < store.stack_count; k++) {
            int first = store.stacks[k];
            if (!zt_vm_is_live(&store, first)) continue;
            const zt_eblock& block = store.blocks[first];
            if (ZT_USERBLOCK_PORT_DEFINE != block.type_name || block.input_texts[0][0] == '\0') continue;
            // Several hats may share a name; the first one met creates the definition and the rest
            // stop here.
            if (zt_userblock_find(engine, block.input_texts[0]) != nullptr) continue;
            char name[ZT_NAME_SIZE];
            zt_utf8_format(name, sizeof name, "%.47s", block.input_texts[0]);
            zt_userblock_add(engine, name);
        }
    }
    int count = zt_userblock_definition_count(engine);
    for (int u = 0; u < count; u++) {
        // Taken after all the appends, since an append can invalidate pointers to definitions.
        zt_user_block* definition = &engine->user_blocks[u];
        int tab = -1;
        int hat = zt_userblock_note_in_force(engine, definition, &tab);
        // A definition without a hat keeps its results and its type.
        if (hat < 0) continue;
        // Registers again only when the results changed or there was no type yet, so a repeated
        // scan of unchanged tabs registers nothing.
        if (zt_userblock_take_changed_outputs(engine, definition, tab, hat)) zt_userblock_register(engine, definition);
    }
}

}  // extern "C"
