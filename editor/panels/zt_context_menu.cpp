// The canvas context menu: contents by what lies under the pointer, the rows'
// actions, the export submenu and overflow list it also serves, and its drawing.
#include "zt_context_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_canvas.h"
#include "zt_codetab.h"
#include "zt_commands.h"
#include "zt_doc.h"
#include "zt_eblock_hit.h"
#include "zt_eblock_layout.h"
#include "zt_pointer_state.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_menu.h"
#include "zt_on_top.h"
#include "zt_overlays.h"
#include "zt_qr_overlays.h"
#include "zt_scratchblocks_preview.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"
#include "zt_widgets.h"
#include "zt_theme.h"

static_assert(ZT_CONTEXT_SETTINGS - ZT_CONTEXT_OPEN_PROJECT == ZT_MAIN_SETTINGS &&
                  ZT_CONTEXT_EXPORT - ZT_CONTEXT_OPEN_PROJECT == ZT_MAIN_EXPORT &&
                  ZT_CONTEXT_SETTINGS + 1 - ZT_CONTEXT_OPEN_PROJECT == ZT_MAIN_ACTIONS,
              "the context menu's main-menu rows follow the main menu's actions");

namespace {

constexpr zt_context_action ACTIONS[ZT_CONTEXT_ACTIONS] = {
    {"Duplicar", 0xE14D},
    {"Apagar bloco", 0xE92E},
    {"Editar definição", 0xF097},
    {"Organizar blocos", 0xE9B0},
    {"Criar um bloco", 0xE145},
    {"Exportar JSON", 0xEAD3},
    {"Exportar XML", 0xE86F},
    {"Exportar CSV", 0xF191},
    {"Exportar scratchblocks", 0xE6B8},
    {"Colar scratchblocks", 0xE14F},
    {"Novo grupo aqui", 0xE146},
    {"Agrupar esta pilha", 0xF74D},
    {"Renomear grupo", 0xE262},
    {"Trocar a cor do grupo", 0xE40A},
    {"Apagar grupo (mantém os blocos)", 0xE92E},
    {"Abrir projeto...", 0xE2C8},
    {"Salvar projeto...", 0xE161},
    {"Exportar", 0xE6B8},
    {"Bibliotecas", 0xE02F},
    {"Carregar library...", 0xE9FC},
    {"Configurações", 0xE8B8},
    {"Ver código-fonte", 0xF1C8},
    {"Compartilhar pilha (QR)", 0xE80D},
    {"Compartilhar blueprint (QR)", 0xE00A},
    {"Receber blocos (QR)", 0xF206},
};

constexpr int GROUP_COLORS = 8;

bool live(const zt_block_store* store, int i) {
    return store != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

void add(zt_pointer_state* in, int action) {
    if (in->menu_count < ZT_CONTEXT_MAX_ITEMS) in->menu_items[in->menu_count++] = action;
}

const zt_doc_entry* source_entry(zt_editor* editor, zt_eblock* block) {
    (void)editor;
    const zt_doc_entry* entry = zt_doc_find(block->type_name);
    return entry != nullptr && entry->source_path != nullptr && entry->source_path[0] != '\0' ? entry : nullptr;
}

// ZT_CONTEXT_EDIT_DEFINITION on a define hat: the make-a-block dialog for the block it defines.
// A hat placed by hand becomes a definition first, as the next run would make it.
void edit_hat_definition(zt_editor* editor, const zt_eblock& hat) {
    char name[ZT_NAME_SIZE];
    zt_utf8_copy(name, sizeof name, hat.input_texts[0]);
    if (name[0] == '\0') {
        zt_editor_set_status(editor, false, "Dê um nome ao \"defina\" antes de editar o bloco.");
        return;
    }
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
    zt_userblock_open_dialog(editor, static_cast<int>(definition - editor->user_blocks));
}

// Action 2: the definition of a user block.
void edit_definition(zt_editor* editor, zt_tab* tab, int b) {
    zt_eblock& block = tab->store.blocks[b];
    if (std::strcmp(block.type_name, "Port.Define") == 0) {
        edit_hat_definition(editor, block);
        return;
    }
    if (std::strncmp(block.type_name, "User.", 5) != 0) return;
    zt_user_block* definition = zt_userblock_find(editor, block.type_name + 5);
    if (definition == nullptr) return;
    int found_tab = -1;
    int hat = zt_userblock_find_define_block(editor, definition, &found_tab);
    if (hat >= 0 && found_tab >= 0 && found_tab < editor->tab_count) {
        zt_tab_select(editor, found_tab);
        zt_tab& shown = editor->tabs[found_tab];
        shown.scroll_x = shown.store.blocks[hat].x - 40;
        shown.scroll_y = shown.store.blocks[hat].y - 60;
        return;
    }
    if (definition->definition_tab >= 0 && definition->definition_tab < editor->tab_count) {
        zt_tab_select(editor, definition->definition_tab);
        return;
    }
    if (definition->saved_store == nullptr) return;
    // A new tab is needed: the tab limit is checked first so no index is made up.
    if (editor->tab_count >= ZT_MAX_TABS) {
        zt_editor_set_status(editor, false, "Limite de abas atingido");
        return;
    }
    char name[ZT_NAME_SIZE];
    zt_utf8_copy(name, sizeof name, definition->name);
    if (!zt_tab_add(editor, name, true, ZT_TAB_BLOCKS)) return;
    int index = editor->tab_count - 1;
    zt_tab& added = editor->tabs[index];
    if (zt_userblock_restore_store(definition, &added)) {
        for (int i = 0; i < added.store.slot_count; i++) {
            added.store.blocks[i].instance = nullptr;
            added.store.blocks[i].instance_cache = nullptr;
            added.store.blocks[i].compiled = nullptr;
        }
    }
    added.definition = 1;
    added.definition_index = static_cast<int>(definition - editor->user_blocks);
    definition->definition_tab = index;
    zt_tab_select(editor, index);
}

// Action 9: the clipboard's scratchblocks text becomes a new block tab, its
// blocks popping in one after another as after opening a file.
void paste_scratchblocks(zt_editor* editor) {
    char* text = zt_gfx_get_clipboard();
    if (text == nullptr || text[0] == '\0') {
        std::free(text);
        zt_editor_set_status(editor, false, "A área de transferência está vazia");
        return;
    }
    const uint8_t animation = editor->import_animation;
    editor->import_animation = 1;
    editor->popin_counter = 0;
    zt_scratchblocks_import_tab(editor, text, "Colado");
    editor->import_animation = animation;
    std::free(text);
}

void group_stack(zt_editor* editor, zt_tab* tab, int b) {
    int root = zt_eblock_root(&tab->store, b);
    zt_eblock_relayout_all(&tab->store);
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    zt_eblock_stack_bounds(&tab->store, root, &x0, &y0, &x1, &y1);
    if (x1 < x0) return;
    int g = zt_canvas_group_add(editor, x0 - 16, y0 - 42, x1 - x0 + 32, y1 - y0 + 62);
    if (g >= 0) editor->editing_group = g;
}

}  // namespace

extern "C" {

const zt_context_action* zt_menu_context_action(int id) {
    return id >= 0 && id < ZT_CONTEXT_ACTIONS ? &ACTIONS[id] : nullptr;
}

void zt_menu_open_items(zt_editor* editor, float x, float y, const int* items, int count) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    in->menu_open = 1;
    in->menu_export = 0;
    in->menu_count = 0;
    for (int i = 0; i < count; i++) add(in, items[i]);
    in->menu_x = static_cast<int>(x);
    in->menu_y = static_cast<int>(y);
    in->menu_block = -1;
    in->menu_group = -1;
    in->context_row = -1;
}

void zt_menu_close_context(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    in->menu_open = 0;
    in->menu_export = 0;
}

void zt_menu_open_context(zt_editor* editor, float x, float y) {
    if (editor == nullptr || zt_overlay_first_open(editor) != nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    if (in->menu_open) {
        zt_menu_close_context(editor);
        return;
    }
    // Only the canvas drawn on top at the point has a menu: never a block
    // hidden under the palette, a popup, a toast or another window.
    if (editor->drag_mode != ZT_DRAG_NONE || zt_editor_on_top(editor, x, y) != zt_on_top::canvas) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || !zt_tab_kind_of(tab)->holds_blocks) return;
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    float cx = tab->scroll_x + (x - s.x) / z;
    float cy = tab->scroll_y + (y - (s.y + ZT_PANEL_HEADER)) / z;
    zt_menu_open_items(editor, x, y, nullptr, 0);
    in->menu_cx = cx;
    in->menu_cy = cy;
    int b = zt_eblock_hit_test(&tab->store, cx, cy);
    if (b >= 0) {
        zt_eblock& block = tab->store.blocks[b];
        in->menu_block = b;
        zt_block_type* type = zt_eblock_type(editor, &block);
        if (std::strcmp(block.type_name, "Port.Define") == 0) {
            add(in, ZT_CONTEXT_DELETE_BLOCK);
            add(in, ZT_CONTEXT_EDIT_DEFINITION);
        } else {
            add(in, ZT_CONTEXT_DUPLICATE);
            add(in, ZT_CONTEXT_DELETE_BLOCK);
            if (type != nullptr && std::strncmp(block.type_name, "User.", 5) == 0) add(in, ZT_CONTEXT_EDIT_DEFINITION);
        }
        add(in, ZT_CONTEXT_GROUP_STACK);
        if (source_entry(editor, &block) != nullptr) add(in, ZT_CONTEXT_VIEW_SOURCE);
        add(in, ZT_CONTEXT_SHARE_STACK);
        return;
    }
    int g = zt_canvas_group_at(tab, false, cx, cy);
    if (g >= 0) {
        in->menu_group = g;
        for (int action : {ZT_CONTEXT_RENAME_GROUP, ZT_CONTEXT_GROUP_COLOR, ZT_CONTEXT_DELETE_GROUP, ZT_CONTEXT_NEW_GROUP}) {
            add(in, action);
        }
        return;
    }
    add(in, ZT_CONTEXT_ARRANGE_STACKS);
    add(in, ZT_CONTEXT_MAKE_BLOCK);
    add(in, ZT_CONTEXT_NEW_GROUP);
    if (tab->store.stack_count > 0) add(in, ZT_CONTEXT_SHARE_TAB);
    add(in, ZT_CONTEXT_RECEIVE_QR);
}

void zt_menu_context_rect(zt_editor* editor, float* out_x, float* out_y) {
    zt_pointer_state* in = zt_pointer(editor);
    float x = static_cast<float>(in->menu_x);
    float y = static_cast<float>(in->menu_y);
    float h = static_cast<float>(in->menu_count) * ZT_CONTEXT_ROW + 16;
    float ww = static_cast<float>(editor->window_w);
    float wh = static_cast<float>(editor->window_h);
    if (x + ZT_CONTEXT_W > ww) x = ww - ZT_CONTEXT_W;
    if (y + h > wh) y = wh - h;
    *out_x = x;
    *out_y = y;
}

int zt_menu_context_row_at(zt_editor* editor, float px, float py) {
    if (editor == nullptr) return -1;
    zt_pointer_state* in = zt_pointer(editor);
    if (!in->menu_open || in->menu_count <= 0) return -1;
    for (int i = 0; i < in->menu_count; i++) {
        const zt_rect r = zt_menu_context_row_rect(editor, i);
        if (r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h) return i;
    }
    return -1;
}

zt_rect zt_menu_context_row_rect(zt_editor* editor, int row) {
    float x = 0;
    float y = 0;
    zt_menu_context_rect(editor, &x, &y);
    return zt_rect{x, y + 8 + ZT_CONTEXT_ROW * static_cast<float>(row), ZT_CONTEXT_W, ZT_CONTEXT_ROW};
}

void zt_menu_context_action_run(zt_editor* editor, int action) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    zt_block_store* store = &tab->store;
    int b = in->menu_block;
    int g = in->menu_group;
    bool block_ok = live(store, b);
    bool group_ok = g >= 0 && g < tab->group_count;
    switch (action) {
        case ZT_CONTEXT_DUPLICATE:
            if (block_ok) {
                int copy = zt_eblock_copy_tree(store, b, store, true);
                if (copy < 0) {
                    zt_editor_set_status(editor, false, "Limite de %d blocos por aba atingido", ZT_STORE_MAX_BLOCKS);
                    break;
                }
                store->blocks[copy].x = store->blocks[b].layout_x + 24;
                store->blocks[copy].y = store->blocks[b].layout_y + 24;
                zt_eblock_stack_add(store, copy);
            }
            break;
        case ZT_CONTEXT_DELETE_BLOCK:
            if (block_ok) {
                zt_canvas_delete_block(editor, store, b);
            }
            break;
        case ZT_CONTEXT_EDIT_DEFINITION:
            if (block_ok) edit_definition(editor, tab, b);
            break;
        case ZT_CONTEXT_ARRANGE_STACKS: zt_tab_arrange_stacks(editor); break;
        case ZT_CONTEXT_MAKE_BLOCK: zt_userblock_open_dialog_over_tab(editor); break;
        case ZT_CONTEXT_EXPORT_JSON: zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_JSON, "projeto.json"); break;
        case ZT_CONTEXT_EXPORT_XML: zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_XML, "projeto.xml"); break;
        case ZT_CONTEXT_EXPORT_CSV: zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_CSV, "projeto.csv"); break;
        case ZT_CONTEXT_EXPORT_SCRATCHBLOCKS: zt_scratchblocks_open_preview(editor); break;
        case ZT_CONTEXT_PASTE_SCRATCHBLOCKS: paste_scratchblocks(editor); break;
        case ZT_CONTEXT_NEW_GROUP: {
            int added = zt_canvas_group_add(editor, in->menu_cx - 20, in->menu_cy - 14, 360, 240);
            if (added >= 0) editor->editing_group = added;
            break;
        }
        case ZT_CONTEXT_GROUP_STACK:
            if (block_ok) group_stack(editor, tab, b);
            break;
        case ZT_CONTEXT_RENAME_GROUP:
            if (group_ok) editor->editing_group = g;
            break;
        case ZT_CONTEXT_GROUP_COLOR:
            if (group_ok) tab->groups[g].color = (tab->groups[g].color + 1) % GROUP_COLORS;
            break;
        case ZT_CONTEXT_DELETE_GROUP:
            if (group_ok) {
                for (int k = g; k + 1 < tab->group_count; k++) tab->groups[k] = tab->groups[k + 1];
                tab->group_count--;
                editor->editing_group = -1;
            }
            break;
        case ZT_CONTEXT_OPEN_PROJECT:
        case ZT_CONTEXT_SAVE_PROJECT:
        case ZT_CONTEXT_EXPORT:
        case ZT_CONTEXT_LIBRARIES:
        case ZT_CONTEXT_LOAD_LIBRARY:
        case ZT_CONTEXT_SETTINGS: zt_menu_main_action(editor, action - ZT_CONTEXT_OPEN_PROJECT); break;
        case ZT_CONTEXT_VIEW_SOURCE:
            if (block_ok) {
                const zt_doc_entry* entry = source_entry(editor, &store->blocks[b]);
                if (entry != nullptr) zt_codetab_open_source(editor, entry->source_path, std::max(zt_doc_find_line(entry), 1));
            }
            break;
        case ZT_CONTEXT_SHARE_STACK:
            if (block_ok) zt_qr_share_start_stack(editor, b);
            break;
        case ZT_CONTEXT_SHARE_TAB: zt_qr_share_start_current_tab(editor); break;
        case ZT_CONTEXT_RECEIVE_QR: zt_qr_receive_open(editor, in->menu_cx, in->menu_cy); break;
        default: break;
    }
}

void zt_menu_draw_context(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    if (!in->menu_open) return;
    const zt_widgets_table* w = zt_widgets();
    float x = 0;
    float y = 0;
    zt_menu_context_rect(editor, &x, &y);
    float h = static_cast<float>(in->menu_count) * ZT_CONTEXT_ROW + 16;
    if (w->shadow != nullptr) w->shadow(list, x, y, ZT_CONTEXT_W, h, 4, 2);
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& surface = theme.surface;
    if (w->round_rect != nullptr)
        w->round_rect(list, x, y, ZT_CONTEXT_W, h, 4, surface.r, surface.g, surface.b, surface.a);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_open_node(tree, ZT_ROLE_MENU, "Menu de contexto", x, y, ZT_CONTEXT_W, h);
    for (int i = 0; i < in->menu_count; i++) {
        const zt_context_action* action = zt_menu_context_action(in->menu_items[i]);
        if (action == nullptr) continue;
        const zt_rect row = zt_menu_context_row_rect(editor, i);
        float ry = row.y;
        if (i == in->context_row && w->fill_rect != nullptr) {
            w->fill_rect(list, x, ry, ZT_CONTEXT_W, ZT_CONTEXT_ROW, theme.ink.r, theme.ink.g, theme.ink.b,
                         theme.hover_alpha);
        }
        if (w->ripple_draw != nullptr)
            w->ripple_draw(list, x, ry, ZT_CONTEXT_W, ZT_CONTEXT_ROW, 0, theme.ink.r, theme.ink.g, theme.ink.b, 1);
        float text_x = x + 12;
        if (action->icon != 0 && w->icon != nullptr) {
            w->icon(list, x + 22, ry + 20, action->icon, 20, theme.ink_muted.r, theme.ink_muted.g, theme.ink_muted.b, 1,
                    0);
            text_x = x + 44;
        }
        bool red = in->menu_items[i] == ZT_CONTEXT_DELETE_BLOCK || in->menu_items[i] == ZT_CONTEXT_DELETE_GROUP;
        const zt_widget_color& ink = red ? theme.ink_danger : theme.ink;
        if (w->text != nullptr) w->text(list, text_x, ry + 20, action->label, ink.r, ink.g, ink.b, 1, 14);
        if (in->menu_items[i] == ZT_CONTEXT_EXPORT && w->icon != nullptr) {
            w->icon(list, x + 226, ry + 20, 0xE5DF, 20, theme.ink_muted.r, theme.ink_muted.g, theme.ink_muted.b, 1, 0);
        }
        int node = zt_a11y_add_node(tree, ZT_ROLE_MENU_ITEM, action->label, row.x, row.y, row.w, row.h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    }
    zt_a11y_close_node(tree);
}

}  // extern "C"
