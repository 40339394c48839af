// The editor's actions table and what each action does: on the context
// menu's target block, group and point, or on the whole editor for the main
// menu's six.
#include "zt_actions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "zt_canvas.h"
#include "zt_codetab.h"
#include "zt_commands.h"
#include "zt_context_menu.h"
#include "zt_doc.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_libchooser.h"
#include "zt_pointer_state.h"
#include "zt_qr_overlays.h"
#include "zt_scratchblocks_preview.h"
#include "zt_settings_panel.h"
#include "zt_topbar.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"

namespace {

// Keeps one constant table with a row for each action id: its label, its icon, its top-bar entry
// if it has one, and the function that does the work. A caller passes an id to zt_action_run,
// which finds the row and calls its function. Functions that act on a block or group read the
// target afresh from the pointer state and the current tab, as the menu stored only indices. The
// top bar's map from entry to action is derived from the same table at compile time, and an
// assertion there stops the build when the two disagree.
constexpr int GROUP_COLORS = 8;

// What the context menu was opened on: its tab, the block and the group under
// the point when they still exist (-1 otherwise).
struct menu_target {
    zt_tab* tab = nullptr;
    zt_block_store* store = nullptr;
    int block = -1;
    int group = -1;
};

// Callers test only block or group: either one being 0 or more implies that tab and store are set,
// since both stay at -1 when there is no current tab.
menu_target target_of(zt_editor* editor) {
    menu_target t;
    t.tab = zt_editor_current_tab(editor);
    if (t.tab == nullptr) return t;
    t.store = &t.tab->store;
    const zt_pointer_state* in = zt_pointer(editor);
    int b = in->menu_block;
    // The index was stored when the menu opened and the slot may have been freed since, so both
    // the range and in_use are checked.
    if (b >= 0 && b < t.store->slot_count && t.store->blocks[b].in_use) t.block = b;
    // Groups need only a range check, because delete_group keeps their array packed.
    if (in->menu_group >= 0 && in->menu_group < t.tab->group_count) t.group = in->menu_group;
    return t;
}

// --- block actions ---------------------------------------------------------------

void duplicate(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.block < 0) return;
    zt_block_store* store = t.store;
    // A negative result is told to the user as a full store, and nothing is added to the stack
    // list.
    int copy = zt_eblock_copy_tree(store, t.block, store, true);
    if (copy < 0) {
        zt_editor_set_status(editor, false, ZT_STORE_FULL_MESSAGE, ZT_STORE_MAX_BLOCKS);
        return;
    }
    // The offset starts from the laid-out position of the block, so the copy of a block deep in a
    // stack still lands beside it: one laid out at 100, 60 gives a copy at 124, 84.
    store->blocks[copy].x = store->blocks[t.block].layout_x + 24;
    store->blocks[copy].y = store->blocks[t.block].layout_y + 24;
    // The copy is a root of its own, so it has to be listed as a stack, which is done once its
    // position is set.
    zt_eblock_stack_add(store, copy);
}

void delete_block(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.block >= 0) zt_canvas_delete_block(editor, t.store, t.block);
}

// The definition behind a define hat: the make-a-block dialog for the block it
// defines. A hat placed by hand becomes a definition first, as the next run
// would make it.
void edit_hat_definition(zt_editor* editor, const zt_eblock& hat) {
    char name[ZT_NAME_SIZE];
    zt_utf8_copy(name, sizeof name, hat.input_texts[0]);
    if (name[0] == '\0') {
        zt_editor_set_status(editor, false, "Dê um nome ao \"defina\" antes de editar o bloco.");
        return;
    }
    // Looked up twice: when the name is unknown, the scan gets a chance to register the hat, and
    // only a second miss is an error. The number of user blocks then decides which message is
    // shown.
    zt_user_block* definition = zt_userblock_find(editor, name);
    if (definition == nullptr) {
        zt_userblock_scan_definitions(editor);
        definition = zt_userblock_find(editor, name);
    }
    if (definition == nullptr) {
        if (editor->user_block_count >= ZT_MAX_USER_BLOCKS) {
            zt_editor_set_status(editor, false, "Limite de blocos compostos atingido.");
        } else {
            zt_editor_set_status(editor, false, "Não foi possível abrir o bloco \"%s\"", name);
        }
        return;
    }
    // The dialog takes an index, got by pointer subtraction, so definition must point into
    // editor->user_blocks.
    zt_userblock_open_dialog(editor, static_cast<int>(definition - editor->user_blocks));
}

// The definition of a user block: its define hat shown, else its definition
// tab, else a new tab made from the body it keeps.
void edit_definition(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.block < 0) return;
    zt_tab* tab = t.tab;
    zt_eblock& block = tab->store.blocks[t.block];
    // The hat has to be handled before the prefix test below, which would turn it away because its
    // type does not start with "User.".
    if (std::strcmp(block.type_name, "Port.Define") == 0) {
        edit_hat_definition(editor, block);
        return;
    }
    if (std::strncmp(block.type_name, "User.", 5) != 0) return;
    // Skips the 5 bytes of "User.", so "User.salto" is looked up as "salto".
    zt_user_block* definition = zt_userblock_find(editor, block.type_name + 5);
    if (definition == nullptr) return;
    int found_tab = -1;
    int hat = zt_userblock_find_define_block(editor, definition, &found_tab);
    // The hat is a block index inside the store of found_tab, so neither number is of use without
    // the other.
    if (hat >= 0 && found_tab >= 0 && found_tab < editor->tab_count) {
        zt_tab_select(editor, found_tab);
        zt_tab& shown = editor->tabs[found_tab];
        // Scroll is in canvas units, and this leaves the hat 40 right of and 60 below the corner
        // of the view: a hat at 500, 300 gives a scroll of 460, 240.
        shown.scroll_x = shown.store.blocks[hat].x - 40;
        shown.scroll_y = shown.store.blocks[hat].y - 60;
        return;
    }
    if (definition->definition_tab >= 0 && definition->definition_tab < editor->tab_count) {
        zt_tab_select(editor, definition->definition_tab);
        return;
    }
    // Without a saved body there is nothing to fill a new tab with, so the action ends quietly.
    if (definition->saved_store == nullptr) return;
    // A new tab is needed: the tab limit is checked first so no index is made up.
    if (editor->tab_count >= ZT_MAX_TABS) {
        zt_editor_set_status(editor, false, "Limite de abas atingido");
        return;
    }
    char name[ZT_NAME_SIZE];
    zt_utf8_copy(name, sizeof name, definition->name);
    if (!zt_tab_add(editor, name, true, ZT_TAB_BLOCKS)) return;
    // The new tab is taken to be the last one, so the index must be read after the add has
    // succeeded.
    int index = editor->tab_count - 1;
    zt_tab& added = editor->tabs[index];
    if (zt_userblock_restore_store(definition, &added)) {
        // Goes over every slot, in use or not, so that the new tab starts with no instance, cache
        // or compiled pointer. The pointers are only dropped here, not freed.
        for (int i = 0; i < added.store.slot_count; i++) {
            added.store.blocks[i].instance = nullptr;
            added.store.blocks[i].instance_cache = nullptr;
            added.store.blocks[i].compiled = nullptr;
        }
    }
    // Links the two both ways: the tab knows its user block and the user block its tab. The second
    // link is what lets the next call select this tab instead of adding another.
    added.definition = 1;
    added.definition_index = static_cast<int>(definition - editor->user_blocks);
    definition->definition_tab = index;
    zt_tab_select(editor, index);
}

void group_stack(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.block < 0) return;
    // The block clicked may be anywhere in the stack; going to the root makes the group enclose
    // all of it.
    int root = zt_eblock_root(t.store, t.block);
    // The bounds are read from the layout, so it is brought up to date first.
    zt_eblock_relayout_all(t.store);
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    zt_eblock_stack_bounds(t.store, root, &x0, &y0, &x1, &y1);
    // A right edge left of the left edge means that the stack gave no bounds, and no group is
    // made.
    if (x1 < x0) return;
    // Margins of 16 at each side, 42 above and 20 below. Bounds from 100, 100 to 300, 200 give a
    // group at 84, 58 that is 232 wide and 162 high.
    int g = zt_canvas_group_add(editor, x0 - 16, y0 - 42, x1 - x0 + 32, y1 - y0 + 62);
    if (g >= 0) editor->editing_group = g;
}

void view_source(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.block < 0) return;
    const zt_doc_entry* entry = zt_menu_source_entry(&t.store->blocks[t.block]);
    if (entry != nullptr) zt_codetab_open_source(editor, entry->source_path, std::max(zt_doc_find_line(entry), 1));
}

void share_stack(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.block >= 0) zt_qr_share_start_stack(editor, t.block);
}

// --- canvas and export actions ------------------------------------------------------

void arrange_stacks(zt_editor* editor) { zt_tab_arrange_stacks(editor); }
void make_block(zt_editor* editor) { zt_userblock_open_dialog_over_tab(editor); }
void export_json(zt_editor* editor) { zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_JSON, "projeto.json"); }
void export_xml(zt_editor* editor) { zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_XML, "projeto.xml"); }
void export_csv(zt_editor* editor) { zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_CSV, "projeto.csv"); }
void export_scratchblocks(zt_editor* editor) { zt_scratchblocks_open_preview(editor); }

// The clipboard's scratchblocks text becomes a new block tab, its blocks
// popping in one after another as after opening a file.
void paste_scratchblocks(zt_editor* editor) {
    char* text = zt_gfx_get_clipboard();
    if (text == nullptr || text[0] == '\0') {
        // Null and empty text share this branch, as free does nothing on a null pointer. The
        // clipboard text belongs to this function and is freed on both paths.
        std::free(text);
        zt_editor_set_status(editor, false, "A área de transferência está vazia");
        return;
    }
    // The flag is forced on for this import alone and put back afterwards, so the editor's own
    // value survives. The counter restarts at 0 so that the first pasted block is the first to pop
    // in.
    const uint8_t animation = editor->import_animation;
    editor->import_animation = 1;
    editor->popin_counter = 0;
    zt_scratchblocks_import_tab(editor, text, "Colado");
    editor->import_animation = animation;
    std::free(text);
}

void share_tab(zt_editor* editor) { zt_qr_share_start_current_tab(editor); }

void receive_qr(zt_editor* editor) {
    // Uses the canvas point saved when the menu opened, as the pointer has since moved to a row of
    // the menu.
    const zt_pointer_state* in = zt_pointer(editor);
    zt_qr_receive_open(editor, in->menu_cx, in->menu_cy);
}

// --- group actions -----------------------------------------------------------------

void new_group(zt_editor* editor) {
    const zt_pointer_state* in = zt_pointer(editor);
    // The corner goes a little up and left so that the clicked point falls inside the group: a
    // click at 200, 100 gives a group from 180, 86 to 540, 326.
    int added = zt_canvas_group_add(editor, in->menu_cx - 20, in->menu_cy - 14, 360, 240);
    if (added >= 0) editor->editing_group = added;
}

void rename_group(zt_editor* editor) {
    menu_target t = target_of(editor);
    // Only marks the group as the one being edited; its name is not changed here.
    if (t.group >= 0) editor->editing_group = t.group;
}

void group_color(zt_editor* editor) {
    menu_target t = target_of(editor);
    // Steps through 0 to GROUP_COLORS - 1 and wraps, so 7 is followed by 0.
    if (t.group >= 0) t.tab->groups[t.group].color = (t.tab->groups[t.group].color + 1) % GROUP_COLORS;
}

void delete_group(zt_editor* editor) {
    menu_target t = target_of(editor);
    if (t.group < 0) return;
    zt_tab* tab = t.tab;
    // Closes the gap and keeps the order of the rest: with five groups, deleting 1 moves 2, 3 and
    // 4 down by one and leaves a count of 4. No block is touched.
    for (int k = t.group; k + 1 < tab->group_count; k++) tab->groups[k] = tab->groups[k + 1];
    tab->group_count--;
    // Indices after the removed group have shifted, so an edit in progress could now point at
    // another group and is ended.
    editor->editing_group = -1;
}

// --- the main menu ------------------------------------------------------------------

void open_project(zt_editor* editor) { zt_project_prompt_path(editor, ZT_PROMPT_OPEN_PROJECT, "projeto.json"); }
void save_project(zt_editor* editor) { zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT, "projeto.json"); }

// The export submenu, below the top bar's "Exportar" where it is shown, else
// below the overflow button.
void export_menu(zt_editor* editor) {
    static constexpr int EXPORTS[] = {ZT_CONTEXT_EXPORT_JSON, ZT_CONTEXT_EXPORT_XML, ZT_CONTEXT_EXPORT_CSV,
                                      ZT_CONTEXT_EXPORT_SCRATCHBLOCKS, ZT_CONTEXT_PASTE_SCRATCHBLOCKS};
    const zt_topbar_entry& shown = editor->topbar.entries[ZT_TOPBAR_EXPORT];
    float x = shown.shown ? shown.x : editor->topbar.menu_x;
    zt_menu_open_items(editor, x, ZT_TOP_BAR_HEIGHT, EXPORTS, static_cast<int>(std::size(EXPORTS)));
    zt_pointer_state* in = zt_pointer(editor);
    // Has to come after zt_menu_open_items, which resets this flag to 0 for each menu it opens.
    in->menu_export = 1;
    in->overflow_active = 0;
}

void libraries(zt_editor* editor) {
    zt_libchooser_open(editor);
    zt_menu_close_context(editor);
}

void load_library(zt_editor* editor) { zt_project_prompt_path(editor, ZT_PROMPT_LOAD_LIBRARY, ""); }
void settings(zt_editor* editor) { zt_settingspanel_open(editor); }

// Negative, so it can't be mistaken for a real entry, which counts from 0.
constexpr int NO_ENTRY = -1;

// A row's position is its id, so rows must stay in the order of the ZT_CONTEXT_ constants. The
// compile-time check below reads only the top-bar columns, so that order is kept by hand. A row
// with a top-bar entry also needs a bar label.
constexpr zt_context_action ACTIONS[ZT_CONTEXT_ACTIONS] = {
    {"Duplicar", 0xE14D, NO_ENTRY, nullptr, duplicate},
    {"Apagar bloco", 0xE92E, NO_ENTRY, nullptr, delete_block},
    {"Editar definição", 0xF097, NO_ENTRY, nullptr, edit_definition},
    {"Organizar blocos", 0xE9B0, NO_ENTRY, nullptr, arrange_stacks},
    {"Criar um bloco", 0xE145, NO_ENTRY, nullptr, make_block},
    {"Exportar JSON", 0xEAD3, NO_ENTRY, nullptr, export_json},
    {"Exportar XML", 0xE86F, NO_ENTRY, nullptr, export_xml},
    {"Exportar CSV", 0xF191, NO_ENTRY, nullptr, export_csv},
    {"Exportar scratchblocks", 0xE6B8, NO_ENTRY, nullptr, export_scratchblocks},
    {"Colar scratchblocks", 0xE14F, NO_ENTRY, nullptr, paste_scratchblocks},
    {"Novo grupo aqui", 0xE146, NO_ENTRY, nullptr, new_group},
    {"Agrupar esta pilha", 0xF74D, NO_ENTRY, nullptr, group_stack},
    {"Renomear grupo", 0xE262, NO_ENTRY, nullptr, rename_group},
    {"Trocar a cor do grupo", 0xE40A, NO_ENTRY, nullptr, group_color},
    {"Apagar grupo (mantém os blocos)", 0xE92E, NO_ENTRY, nullptr, delete_group},
    {"Abrir projeto...", 0xE2C8, ZT_TOPBAR_OPEN, "Abrir", open_project},
    {"Salvar projeto...", 0xE161, ZT_TOPBAR_SAVE, "Salvar", save_project},
    {"Exportar", 0xE6B8, ZT_TOPBAR_EXPORT, "Exportar", export_menu},
    {"Bibliotecas", 0xE02F, ZT_TOPBAR_LIBRARIES, "Bibliotecas", libraries},
    {"Carregar library...", 0xE9FC, ZT_TOPBAR_LOAD_LIBRARY, "Carregar library...", load_library},
    {"Configurações", 0xE8B8, ZT_TOPBAR_CONFIG, "Config", settings},
    {"Ver código-fonte", 0xF1C8, NO_ENTRY, nullptr, view_source},
    {"Compartilhar pilha (QR)", 0xE80D, NO_ENTRY, nullptr, share_stack},
    {"Compartilhar blueprint (QR)", 0xE00A, NO_ENTRY, nullptr, share_tab},
    {"Receber blocos (QR)", 0xF206, NO_ENTRY, nullptr, receive_qr},
};

// The action of each top-bar entry, read from the table at compile time.
struct bar_actions {
    // Indexed by top-bar entry; each element is an id into ACTIONS, or -1 while none has been
    // found.
    int of[ZT_TOPBAR_ENTRIES];
};

constexpr bar_actions find_bar_actions() {
    bar_actions found{};
    for (int& a : found.of) a = -1;
    for (int id = 0; id < ZT_CONTEXT_ACTIONS; id++) {
        int entry = ACTIONS[id].bar_entry;
        // The first row to name an entry keeps it. A second one is not noticed here but by the row
        // count in each_entry_once.
        if (entry >= 0 && entry < ZT_TOPBAR_ENTRIES && found.of[entry] == -1) found.of[entry] = id;
    }
    return found;
}

// Every row's entry is a real one, offered by that row alone, and every entry has its row.
constexpr bool each_entry_once() {
    int rows = 0;
    for (const zt_context_action& action : ACTIONS) {
        if (action.bar_entry == NO_ENTRY) continue;
        if (action.bar_entry < 0 || action.bar_entry >= ZT_TOPBAR_ENTRIES || action.bar_label == nullptr) return false;
        rows++;
    }
    for (int id : find_bar_actions().of) {
        if (id == -1) return false;
    }
    // Each entry is known to have a row by now, so equal counts rule out sharing: six entries with
    // two rows on one of them would make 7 rows and fail.
    return rows == ZT_TOPBAR_ENTRIES;
}
static_assert(each_entry_once(), "each top-bar entry is offered by exactly one action");

constexpr bar_actions BAR_ACTIONS = find_bar_actions();

}  // namespace

extern "C" {

// Null for an id outside the table. The pointer is to constant static data, so callers may keep it
// and must not free it.
const zt_context_action* zt_action_of(int id) { return id >= 0 && id < ZT_CONTEXT_ACTIONS ? &ACTIONS[id] : nullptr; }

int zt_action_of_bar_entry(int entry) {
    return entry >= 0 && entry < ZT_TOPBAR_ENTRIES ? BAR_ACTIONS.of[entry] : -1;
}

// An unknown id or a null editor does nothing, so callers need not check the id first.
void zt_action_run(zt_editor* editor, int id) {
    const zt_context_action* action = zt_action_of(id);
    if (editor != nullptr && action != nullptr) action->run(editor);
}

}  // extern "C"
