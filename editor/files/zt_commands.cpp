// Commands: path prompts and their actions; building the project document from
// the editor and replacing the editor by an opened one; exports; code files.
#include "zt_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>
#include <new>
#include <vector>

#include "zt_api.h"
#include "zt_block.h"
#include "zt_catalog.h"
#include "zt_codetab.h"
#include "zt_compat.h"
#include "zt_console.h"
#include "zt_editor_internal.h"
#include "zt_filedlg_hooks.h"
#include "zt_imgedit_hooks.h"
#include "zt_json.h"
#include "zt_library_load.h"
#include "zt_number_text.h"
#include "zt_palette.h"
#include "zt_project.h"
#include "zt_project_values.h"
#include "zt_sb_catalog.h"
#include "zt_scratchblocks.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_stage.h"
#include "zt_syntax.h"
#include "zt_tabs.h"
#include "zt_userblock.h"
#include "zt_userblock_tab.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vm.h"

namespace {

// Prompt line icons: a library module, a file to open, a file to write.
constexpr int ICON_LIBRARY = 0xE9FC;
constexpr int ICON_OPEN = 0xE2C8;
constexpr int ICON_SAVE = 0xE161;

constexpr zt_prompt_kind_info PROMPT_KINDS[ZT_PROMPT_KIND_COUNT] = {
    {"Carregar library", "Carregar", ".so", "caminho do .so (Enter carrega, Esc cancela)", ICON_LIBRARY, false},
    {"Abrir projeto", "Abrir", ".json .txt .sb", "caminho do projeto .json (Enter abre, Esc cancela)", ICON_OPEN,
     false},
    {"Salvar projeto", "Salvar", ".json", "caminho para salvar o projeto .json", ICON_SAVE, true},
    {"Exportar como JSON", "Exportar", ".json", "caminho para exportar .json", ICON_SAVE, true},
    {"Exportar como XML", "Exportar", ".xml", "caminho para exportar .xml", ICON_SAVE, true},
    {"Exportar como CSV", "Exportar", ".csv", "caminho para exportar .csv", ICON_SAVE, true},
    {"Abrir imagem", "Abrir", ".png .jpg .jpeg .bmp .ppm .svg",
     "caminho da imagem para abrir (Enter abre, Esc cancela)", ICON_OPEN, false},
    {"Salvar imagem", "Salvar", ".png .jpg .jpeg .bmp .ppm", "caminho para salvar a imagem", ICON_SAVE, true},
    {"Adicionar camada raster", "Adicionar", ".png .jpg .jpeg .bmp .ppm .svg",
     "caminho da imagem para a camada raster", ICON_OPEN, false},
    {"Adicionar camada vetorial", "Adicionar", ".svg", "caminho do .svg para a camada vetorial", ICON_OPEN, false},
    {"Abrir código", "Abrir", "", "caminho do código para abrir (Enter abre, Esc cancela)", ICON_OPEN, false},
    {"Salvar código", "Salvar", "", "caminho para salvar o código", ICON_SAVE, true},
    {"Exportar scratchblocks", "Exportar", ".txt", "caminho para exportar scratchblocks .txt", ICON_SAVE, true},
    // Saving before quitting asks for the same path as saving the project.
    {"Salvar projeto antes de sair", "Salvar", ".json", "caminho para salvar o projeto .json", ICON_SAVE, true},
};

constexpr int OPEN_ERROR_SIZE = 200;
constexpr size_t BASE_DIR_PATH_LIMIT = 1024;
constexpr int TAB_PATH_SIZE = 256;
constexpr int TAB_LANGUAGE_SIZE = 16;
constexpr size_t SAVE_REASON_SIZE = 320;

int tab_count_of(const zt_editor* editor) { return std::clamp(editor->tab_count, 0, ZT_MAX_TABS); }

bool ends_with_nocase(const char* text, size_t length, const char* suffix) {
    size_t n = std::strlen(suffix);
    return length >= n && strcasecmp(text + length - n, suffix) == 0;
}

// Paths read as scratchblocks text: ".txt" and ".sb" after at least one more
// byte, ".scratchblocks" after at least one more byte.
bool is_scratchblocks_path(const char* path) {
    size_t n = std::strlen(path);
    return (n > 4 && ends_with_nocase(path, n, ".txt")) || (n > 3 && ends_with_nocase(path, n, ".sb")) ||
           (n >= 15 && ends_with_nocase(path, n, ".scratchblocks"));
}

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The folder part of a path, when the path is short enough and names one.
void set_base_dir_from(const char* path) {
    size_t n = std::strlen(path);
    if (n >= BASE_DIR_PATH_LIMIT) return;
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) return;
    char folder[BASE_DIR_PATH_LIMIT];
    std::memcpy(folder, path, static_cast<size_t>(slash - path));
    folder[slash - path] = '\0';
    zt_runtime_set_base_dir(folder);
}

// What a save or export left out, item by item, each in words that name it
// and say why ("variável 'foto' (imagem) salva como 0").
using left_out_list = std::vector<std::string>;

std::string quoted(const char* name) { return "'" + std::string(name != nullptr ? name : "") + "'"; }

// Lists in the document, in the runtime's order, every library that registers
// a block type its tabs use, so that opening it can load them.
void record_libraries(const zt_editor* editor, zt_project* project) {
    zt_runtime_context* runtime = editor->runtime;
    if (runtime == nullptr) return;
    std::unordered_set<std::string_view> names;
    for (int t = 0; t < std::clamp(project->tab_count, 0, ZT_MAX_TABS); t++) {
        const zt_project_tab& tab = project->tabs[t];
        for (int i = 0; tab.blocks != nullptr && i < tab.block_count; i++) {
            if (tab.blocks[i].used && tab.blocks[i].type[0] != '\0') names.insert(tab.blocks[i].type);
        }
    }
    std::unordered_set<const zt_block_type*> used;
    bool unknown = false;
    for (std::string_view name : names) {
        if (const zt_block_type* type = zt_type_find(runtime, std::string(name).c_str())) {
            used.insert(type);
        } else {
            unknown = true;
        }
    }
    for (int l = 0; !used.empty() && l < zt_runtime_library_count(runtime); l++) {
        zt_library* library = zt_runtime_library_at(runtime, l);
        if (library == nullptr) continue;
        zt_block_type** types = zt_library_types(library);
        int count = zt_library_type_count(library);
        for (int k = 0; types != nullptr && k < count; k++) {
            if (used.count(types[k]) == 0) continue;
            zt_project_add_library(project, zt_library_name(library));
            break;
        }
    }
    // Blocks whose library is still missing keep that library in the file.
    if (unknown) {
        for (int i = 0; i < std::clamp(editor->wanted_library_count, 0, ZT_WANTED_LIBRARIES); i++) {
            if (!zt_api_is_loaded(editor->wanted_libraries[i])) zt_project_add_library(project, editor->wanted_libraries[i]);
        }
    }
}

// Loads the libraries the document names that are not loaded yet, each from
// its catalogue entry the way a click on the entry's card does. What could
// not be loaded is worded into `problems` ("faltam as bibliotecas: a, b").
void load_libraries(zt_editor* editor, const zt_project* project, std::string& problems) {
    std::string missing;
    std::string failed;
    editor->wanted_library_count = 0;
    for (int i = 0; i < std::clamp(project->library_count, 0, ZT_PROJECT_LIBRARIES); i++) {
        const char* id = project->libraries[i];
        if (id[0] == '\0' || zt_api_is_loaded(id)) continue;
        if (editor->wanted_library_count < ZT_WANTED_LIBRARIES) {
            zt_utf8_copy(editor->wanted_libraries[editor->wanted_library_count++], ZT_WANTED_LIBRARY_ID_SIZE, id);
        }
        int entry = -1;
        for (int c = 0; c < zt_catalog_count() && entry < 0; c++) {
            if (std::strcmp(zt_catalog_entry(c)->name, id) == 0) entry = c;
        }
        const zt_catalog_record* record = zt_catalog_entry(entry);
        if (record == nullptr || record->shared_path[0] == '\0') {
            missing += (missing.empty() ? "" : ", ") + std::string(id);
        } else if (!zt_library_load_path(editor, record->shared_path, id)) {
            failed += (failed.empty() ? "" : ", ") + std::string(id) + " (" + editor->status + ")";
        }
    }
    if (!missing.empty()) problems = "faltam as bibliotecas: " + missing;
    if (!failed.empty()) problems += (problems.empty() ? "" : "; ") + ("não carregaram: " + failed);
}

// Tells what a save or export left out: every item on a console line of its
// own under a head ("[AVISO] Projeto salvo sem 3 item(ns): <path>"), and in
// `out` as many items as fit ("não salvos: variável 'foto' (imagem) salva
// como 0, ...") with the count of the rest and where they are. "" when nothing was.
// The words of one such report: the save's and the open's.
struct report_words {
    const char* counted;  // after the head: " sem %zu item(ns)"
    const char* lead;     // before the items in `out`: "não salvos: "
};
constexpr report_words SAVE_WORDS = {" sem %zu item(ns)", "não salvos: "};
constexpr report_words OPEN_WORDS = {" com %zu corte(s)", "cortados ao abrir: "};

// `total` counts the items, of which `left_out` holds the first ones.
void describe_items(zt_editor* editor, const char* head, const report_words& words, const char* path,
                    const left_out_list& left_out, size_t total, char* out, size_t size) {
    if (size > 0) out[0] = '\0';
    if (total == 0) return;
    char counted[64];
    std::snprintf(counted, sizeof counted, words.counted, total);
    std::string console = "[AVISO] " + std::string(head) + counted + ": " + path + "\n";
    for (const std::string& item : left_out) console += "[AVISO] " + item + "\n";
    if (total > left_out.size()) console += "[AVISO] e mais " + std::to_string(total - left_out.size()) + "\n";
    if (console.size() > static_cast<size_t>(ZT_CONSOLE_MAX_TEXT)) {
        // The newest lines are the ones the console keeps; the head says how many there were.
        console.erase(0, console.size() - static_cast<size_t>(ZT_CONSOLE_MAX_TEXT));
        console.erase(0, console.find('\n') + 1);
    }
    zt_console_append(editor, console.c_str());
    std::string text = words.lead;
    size_t named = 0;
    for (const std::string& item : left_out) {
        size_t left = total - named - 1;
        std::string tail = left == 0 ? "" : " e mais " + std::to_string(left) + " no console";
        std::string next = text + (named > 0 ? ", " : "") + item;
        if (next.size() + tail.size() >= size) break;
        text = std::move(next);
        named++;
    }
    if (named < total) {
        text += (named > 0 ? " e mais " : "") + std::to_string(total - named) +
                (named > 0 ? " no console" : " itens (lista no console)");
    }
    zt_utf8_copy(out, size, text.c_str());
}

void describe_left_out(zt_editor* editor, const char* head, const char* path, const left_out_list& left_out,
                       char* out, size_t size) {
    describe_items(editor, head, SAVE_WORDS, path, left_out, left_out.size(), out, size);
}

// The document, with what it could not take named in `left_out`.
zt_project* build_document(zt_editor* editor, left_out_list& left_out) {
    zt_project* project = zt_project_new();
    if (project == nullptr) return nullptr;
    project->cur_tab = editor->current_tab;

    int tabs = tab_count_of(editor);
    for (int t = 0; t < tabs; t++) {
        const zt_tab& tab = editor->tabs[t];
        int index = zt_project_add_tab(project, tab.name, tab.definition != 0);
        if (index < 0) {
            zt_project_note_unsaved(project, ZT_PROJECT_UNSAVED_TABS, tabs - t - 1);
            break;
        }
        zt_project_tab& document_tab = project->tabs[index];
        document_tab.comp_id = tab.definition_index;
        zt_project_fill_tab(&tab, &document_tab);
        // The file keeps every tab as a block tab: a code text or an image is not in it.
        const zt_tab_kind* kind = zt_tab_kind_of(&tab);
        if (kind->project_leaves_out != nullptr && kind->project_leaves_out(&tab)) {
            zt_project_note_unsaved(project, kind->left_out_key, 1);
            left_out.push_back(std::string(kind->left_out_words) + " " + quoted(tab.name));
        }
    }

    int definitions = std::clamp(editor->user_block_count, 0, ZT_MAX_USER_BLOCKS);
    for (int u = 0; u < definitions; u++) {
        if (project->user_block_count >= ZT_PROJECT_USER_BLOCKS) {
            zt_project_note_unsaved(project, ZT_PROJECT_UNSAVED_USER_BLOCKS, definitions - u);
            for (int rest = u; rest < definitions; rest++) {
                left_out.push_back("bloco do usuário " + quoted(editor->user_blocks[rest].name) + " (além de " +
                                   std::to_string(ZT_PROJECT_USER_BLOCKS) + ")");
            }
            break;
        }
        const zt_user_block& source = editor->user_blocks[u];
        zt_project_user_block& target = project->user_blocks[project->user_block_count++];
        std::memset(&target, 0, sizeof target);
        zt_utf8_copy(target.name, sizeof target.name, source.name);
        target.input_count = std::clamp(source.input_count, 0, ZT_USER_BLOCK_PORTS);
        target.output_count = std::clamp(source.output_count, 0, ZT_USER_BLOCK_PORTS);
        for (int i = 0; i < ZT_USER_BLOCK_PORTS; i++) {
            zt_utf8_copy(target.inputs[i], sizeof target.inputs[i], source.input_names[i]);
            zt_utf8_copy(target.outputs[i], sizeof target.outputs[i], source.output_names[i]);
        }
        target.part_count = std::clamp(source.part_count, 0, ZT_USER_BLOCK_PARTS);
        for (int p = 0; p < target.part_count; p++) {
            target.parts[p].kind = source.parts[p].kind;
            zt_utf8_copy(target.parts[p].text, sizeof target.parts[p].text, source.parts[p].text);
        }
        target.tab = source.definition_tab;
        target.color = source.color;
    }

    zt_project_values_save(project, left_out);
    record_libraries(editor, project);
    return project;
}

// Empties the editor before an opened project takes its place.
void clear_editor(zt_editor* editor) {
    for (int slot = 0; slot < ZT_TAB_WINDOWS; slot++) zt_tab_close_window(editor, slot);
    zt_vm_stop(editor);
    zt_vm_reset_types(editor);
    editor->editing_block = -1;
    zt_editor_close_bubble(editor);
    int definitions = std::clamp(editor->user_block_count, 0, ZT_MAX_USER_BLOCKS);
    for (int u = 0; u < definitions; u++) {
        zt_user_block& definition = editor->user_blocks[u];
        if (definition.type != nullptr) {
            zt_block_destroy(definition.type, editor->runtime);
            definition.type = nullptr;
        }
    }
    zt_userblock_free_saved_stores(editor);
    editor->user_block_count = 0;
    for (zt_tab& tab : editor->tabs) {
        // Clearing first lets every block go with what it owns (trained weights).
        zt_eblock_store_clear(&tab.store);
        zt_tab_free_buffers(&tab);
        std::memset(&tab, 0, sizeof tab);
    }
    editor->tab_count = 0;
    editor->current_tab = 0;
    zt_variables_clear_globals();
    zt_vector_clear_lists();
    // The stage starts blank (white, no pen trails or stamps, the first pen),
    // still shown at the size of its view.
    const zt_stage_state* stage = zt_stage_get();
    float view_width = stage->view_width;
    float view_height = stage->view_height;
    zt_stage_reset();
    zt_stage_set_view_size(view_width, view_height);
}

// Fills the emptied editor from the document. What it holds but the editor
// cannot take (a variable named twice, a list that cannot be made) is worded
// into `problems`.
// Leaves out of the tab every block of a type no editor block may have (the
// editor's and the host's own): the holders' links to it are cut as it loads,
// and what it held becomes stacks of their own. Each type is named once in
// `refused`.
void refuse_hidden_blocks(zt_editor* editor, zt_project_tab& tab, std::vector<std::string>& refused) {
    for (int i = 0; tab.blocks != nullptr && i < tab.block_count; i++) {
        zt_project_block& block = tab.blocks[i];
        if (!block.used || block.type[0] == '\0') continue;
        const std::string name(block.type, strnlen(block.type, sizeof block.type));
        if (!zt_eblock_type_refused(zt_type_find(editor->runtime, name.c_str()))) continue;
        block.used = 0;
        if (std::find(refused.begin(), refused.end(), name) == refused.end()) refused.push_back(name);
    }
}

void load_document(zt_editor* editor, zt_project* project, std::string& problems) {
    int definitions = std::clamp(project->user_block_count, 0, ZT_PROJECT_USER_BLOCKS);
    // A name the file lists twice is one definition, the later record's: two
    // would register one "User." type twice. Where each record went, for the
    // definition tabs that name them.
    std::vector<int> placed;
    try {
        placed.assign(static_cast<size_t>(definitions), -1);
    } catch (const std::bad_alloc&) {
        definitions = 0;
    }
    for (int u = 0; u < definitions; u++) {
        const zt_project_user_block& source = project->user_blocks[u];
        char name[ZT_NAME_SIZE];
        zt_utf8_copy(name, sizeof name, source.name);
        zt_user_block* target = zt_userblock_find(editor, name);
        if (target == nullptr) target = zt_userblock_add(editor, name);
        if (target == nullptr) break;
        placed[static_cast<size_t>(u)] = static_cast<int>(target - editor->user_blocks);
        target->input_count = std::clamp(source.input_count, 0, ZT_USER_BLOCK_PORTS);
        target->output_count = std::clamp(source.output_count, 0, ZT_USER_BLOCK_PORTS);
        for (int i = 0; i < ZT_USER_BLOCK_PORTS; i++) {
            zt_utf8_copy(target->input_names[i], sizeof target->input_names[i], source.inputs[i]);
            zt_utf8_copy(target->output_names[i], sizeof target->output_names[i], source.outputs[i]);
        }
        target->part_count = std::clamp(source.part_count, 0, ZT_USER_BLOCK_PARTS);
        for (int p = 0; p < target->part_count; p++) {
            target->parts[p].kind = source.parts[p].kind;
            zt_utf8_copy(target->parts[p].text, sizeof target->parts[p].text, source.parts[p].text);
        }
        target->color = std::clamp(source.color, 0, ZT_USER_BLOCK_COLORS - 1);
        target->definition_tab = source.tab;
    }

    int tabs = std::clamp(project->tab_count, 0, ZT_MAX_TABS);
    std::vector<std::string> hidden_types;
    for (int t = 0; t < tabs; t++) {
        refuse_hidden_blocks(editor, project->tabs[t], hidden_types);
        const zt_project_tab& source = project->tabs[t];
        zt_tab& tab = editor->tabs[t];
        zt_tab_reset(&tab, source.name, source.composite, ZT_TAB_BLOCKS);
        tab.definition_index = source.comp_id >= 0 && source.comp_id < definitions
                                   ? placed[static_cast<size_t>(source.comp_id)]
                                   : source.comp_id;
        tab.color_index = source.color;
        tab.scroll_x = source.ws_sx;
        tab.scroll_y = source.ws_sy;
        tab.code.anchor = -1;
        zt_eblock_load_document_tab(editor, &source, &tab.store);
        int groups = std::clamp(source.group_count, 0, std::min(ZT_CANVAS_MAX_GROUPS, ZT_CANVAS_MAX_GROUPS));
        for (int g = 0; g < groups; g++) {
            const zt_project_group& from = source.groups[g];
            zt_canvas_group& to = tab.groups[g];
            to.x = from.x;
            to.y = from.y;
            to.w = from.w;
            to.h = from.h;
            to.color = from.color;
            zt_utf8_copy(to.name, sizeof to.name, from.title);
        }
        tab.group_count = groups;
        editor->tab_count = t + 1;
    }
    if (editor->tab_count == 0) {
        // An editor always has a tab to show.
        zt_tab_reset(&editor->tabs[0], "Código", false, ZT_TAB_BLOCKS);
        editor->tab_count = 1;
    }
    if (!hidden_types.empty()) {
        std::string names;
        for (const std::string& name : hidden_types) names += (names.empty() ? "" : ", ") + name;
        problems += (problems.empty() ? "" : "; ") + ("blocos desconhecidos (tipo interno, fora da paleta), não abertos: " + names);
    }

    int count = std::clamp(editor->user_block_count, 0, ZT_MAX_USER_BLOCKS);
    for (int u = 0; u < count; u++) {
        zt_user_block* definition = &editor->user_blocks[u];
        int definition_tab = -1;
        for (int t = 0; t < editor->tab_count; t++) {
            if (editor->tabs[t].definition && editor->tabs[t].definition_index == u) {
                definition_tab = t;
                break;
            }
        }
        if (definition_tab >= 0) {
            zt_userblock_sync_definition_tab(editor, definition, definition_tab);
            continue;
        }
        int found_tab = -1;
        int hat = zt_userblock_find_define_block(editor, definition, &found_tab);
        if (hat < 0 || found_tab < 0) continue;
        definition->output_count = 0;
        zt_userblock_collect_outputs(&editor->tabs[found_tab].store, hat, definition->output_names,
                                     &definition->output_count);
        definition->definition_tab = -1;
        zt_userblock_register(editor, definition);
    }

    zt_project_values_open(project, problems);

    int current = project->cur_tab >= 0 && project->cur_tab < editor->tab_count ? project->cur_tab : 0;
    editor->current_tab = current;
    zt_palette_rebuild(editor);
    zt_tab_select(editor, current);
    zt_console_clear(editor);
}

// Scratchblocks bytes into a new block tab named `name`; `path` names the
// file they came from (NULL for other text), where the whole list of
// problems goes when the console cannot hold it.
bool import_bytes_tab(zt_editor* editor, const char* bytes, size_t length, const char* name, const char* path) {
    if (editor == nullptr || bytes == nullptr) return false;
    if (name == nullptr) name = "";
    zt_scratchblocks_catalog catalog;
    zt_scratchblocks_row* rows = nullptr;
    zt_scratchblocks_make_catalog(&catalog, editor, &rows);
    zt_project_tab document{};
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    zt_scratchblocks_clear_imported_flags();
    int made = zt_scratchblocks_import_bytes(bytes, length, &document, &catalog, &problems, &notes);
    std::free(rows);
    if (made <= 0) {
        zt_project_tab_clear(&document);
        char head[ZT_STATUS_SIZE];
        zt_utf8_format(head, sizeof head, "Nenhum script em %.120s", name);
        char summary[ZT_STATUS_SIZE];
        zt_scratchblocks_report_problems(editor, name, path, problems, summary, sizeof summary - std::strlen(head) - 2);
        zt_editor_set_status(editor, false, "%s%s%s", head, summary[0] != '\0' ? ": " : "", summary);
        return false;
    }
    if (!zt_tab_add(editor, name, false, ZT_TAB_BLOCKS)) {
        zt_project_tab_clear(&document);
        zt_editor_set_status(editor, false, "Limite de abas atingido");
        return false;
    }
    zt_tab* tab = &editor->tabs[tab_count_of(editor) - 1];
    // The user blocks the text defines exist before their uses are loaded and laid out.
    zt_scratchblocks_register_imported(editor);
    const uint64_t before = zt_eblock_last_serial();
    zt_eblock_load_document_tab(editor, &document, &tab->store);
    zt_project_tab_clear(&document);
    if (!editor->vm_running) zt_userblock_scan_definitions(editor);
    // A definition whose name was in use runs from now on, and says so.
    zt_userblock_follow_bodies(editor, true);
    zt_userblock_note_replacements(editor, &tab->store, before, &notes);
    zt_palette_rebuild(editor);
    zt_scratchblocks_place_column(&tab->store, tab->scroll_x + ZT_SB_STACK_GAP, tab->scroll_y + ZT_SB_STACK_GAP);
    if (!problems.empty()) {
        constexpr const char* prefix = "Importado com avisos: ";
        char summary[ZT_STATUS_SIZE];
        zt_scratchblocks_report_problems(editor, name, path, problems, summary, sizeof summary - std::strlen(prefix),
                                         notes);
        zt_editor_set_status(editor, false, "%s%s", prefix, summary);
    } else if (!notes.empty()) {
        char head[ZT_STATUS_SIZE];
        zt_utf8_format(head, sizeof head, "Importado: %d script(s) de %.120s; ", made, name);
        char summary[ZT_STATUS_SIZE];
        zt_scratchblocks_report_problems(editor, name, path, problems, summary, sizeof summary - std::strlen(head),
                                         notes);
        zt_editor_set_status(editor, true, "%s%s", head, summary);
    } else {
        zt_editor_set_status(editor, true, "Importado: %d script(s) de %.160s", made, name);
    }
    return true;
}

}  // namespace

extern "C" {

const zt_prompt_kind_info* zt_prompt_kind_of(int kind) {
    if (kind < 1 || kind > ZT_PROMPT_KIND_COUNT) kind = ZT_PROMPT_LOAD_LIBRARY;
    return &PROMPT_KINDS[kind - 1];
}

void zt_project_prompt_path(zt_editor* editor, int kind, const char* default_text) {
    if (editor == nullptr) return;
    if (default_text == nullptr) default_text = "";
    const zt_filedlg_hooks* dialog = zt_filedlg_hooks_table();
    if (dialog != nullptr && dialog->open != nullptr) {
        editor->prompt_open = 0;
        editor->prompt_kind = 0;
        dialog->open(editor, kind, default_text);
        return;
    }
    editor->prompt_open = 1;
    editor->prompt_kind = kind;
    size_t length = zt_utf8_copy(editor->prompt_text, sizeof editor->prompt_text, default_text);
    editor->prompt_cursor = static_cast<int>(length);
}

bool zt_project_open_path(zt_editor* editor, const char* path) {
    if (editor == nullptr || path == nullptr || path[0] == '\0') return false;

    if (is_scratchblocks_path(path)) {
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        size_t length = 0;
        char* text = zt_compat_read_regular(path, ZT_SB_MAX_FILE_SIZE, &length, reason, sizeof reason);
        if (text == nullptr) {
            // A file over the limit is named with its size and the limit by the reader's reason.
            if (reason[0] != '\0') {
                zt_editor_set_status(editor, false, "Não consegui ler %.200s: %s", path, reason);
            } else {
                zt_editor_set_status(editor, false, "Não consegui ler %.200s", path);
            }
            return false;
        }
        uint8_t animation = editor->import_animation;
        if (!animation) {
            editor->import_animation = 1;
            editor->popin_counter = 0;
        }
        bool ok = zt_scratchblocks_import_file_tab(editor, text, length, path);
        editor->import_animation = animation;
        std::free(text);
        if (ok) set_base_dir_from(path);
        return ok;
    }

    char error[OPEN_ERROR_SIZE] = "";
    zt_project* project = zt_project_read_file(path, error, sizeof error);
    if (project == nullptr) {
        zt_editor_set_status(editor, false, "Falha ao abrir: %.200s", error[0] != '\0' ? error : path);
        return false;
    }
    // The base folder moves only once the project is read, so a failed open leaves it.
    set_base_dir_from(path);
    clear_editor(editor);
    // Its libraries come first, so that its blocks find their types.
    std::string problems;
    load_libraries(editor, project, problems);
    load_document(editor, project, problems);
    zt_editor_mark_saved(editor, path);
    // Two bodies of one name in the file: the one brought in last runs, and the status says so.
    zt_userblock_follow_bodies(editor, true);
    std::vector<std::string> replaced;
    zt_userblock_note_replacements(editor, nullptr, 0, &replaced);
    std::string notes;
    for (const std::string& note : replaced) notes += "; " + note;
    // What the file held that the editor could not take, item by item, as a save names what it leaves out.
    left_out_list cuts;
    for (std::string_view rest = zt_project_cuts(project); !rest.empty();) {
        const size_t end = rest.find('\n');
        cuts.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    const size_t cut_total = std::max<size_t>(cuts.size(), static_cast<size_t>(std::max(project->cut_count, 0)));
    zt_project_free(project);
    if (cut_total > 0) {
        char head[ZT_STATUS_SIZE];
        zt_utf8_format(head, sizeof head, "Projeto aberto: %.120s; %s%s", path, problems.c_str(),
                       problems.empty() ? "" : "; ");
        char named[ZT_STATUS_SIZE];
        describe_items(editor, "Projeto aberto", OPEN_WORDS, path, cuts, cut_total, named,
                       sizeof named > std::strlen(head) + 2 ? sizeof named - std::strlen(head) - 2 : 1);
        // The console keeps the list; opening cleared it before.
        zt_editor_set_status(editor, false, "%s%s%s", head, named, notes.c_str());
    } else if (!problems.empty()) {
        // Open, but its blocks of those libraries stop a script that reaches them.
        zt_editor_set_status(editor, false, "Projeto aberto: %.120s; %s%s", path, problems.c_str(), notes.c_str());
    } else {
        zt_editor_set_status(editor, true, "Projeto aberto: %.200s%s", path, notes.c_str());
    }
    return true;
}

zt_project* zt_project_build(zt_editor* editor) {
    if (editor == nullptr) return nullptr;
    left_out_list left_out;
    return build_document(editor, left_out);
}

void zt_project_fill_tab(const zt_tab* tab, zt_project_tab* document_tab) {
    if (tab == nullptr || document_tab == nullptr) return;
    document_tab->ws_sx = tab->scroll_x;
    document_tab->ws_sy = tab->scroll_y;
    document_tab->comp_id = tab->definition_index;
    document_tab->color = tab->color_index;
    const zt_block_store& store = tab->store;
    for (int k = 0; k < store.stack_count; k++) {
        int top = store.stacks[k];
        if (top >= 0 && top < store.slot_count && store.blocks[top].in_use) zt_project_tab_raise_top(document_tab, top);
    }
    int groups = std::clamp(tab->group_count, 0, std::min(ZT_CANVAS_MAX_GROUPS, ZT_CANVAS_MAX_GROUPS));
    for (int g = 0; g < groups; g++) {
        const zt_canvas_group& from = tab->groups[g];
        zt_project_group& to = document_tab->groups[g];
        to.x = from.x;
        to.y = from.y;
        to.w = from.w;
        to.h = from.h;
        to.color = from.color;
        zt_utf8_copy(to.title, sizeof to.title, from.name);
    }
    document_tab->group_count = groups;
    for (int i = 0; i < store.slot_count; i++) {
        const zt_eblock& block = store.blocks[i];
        if (!block.in_use) continue;
        if (zt_eblock_save_block(&block, document_tab, i) == nullptr) break;
    }
}

bool zt_project_save_path(zt_editor* editor, const char* path) {
    if (editor == nullptr) return false;
    if (path == nullptr || path[0] == '\0') {
        zt_editor_set_status(editor, false, "Falha ao salvar: %.200s", "");
        return false;
    }
    // Only a regular file is replaced; the message says what is there instead.
    char reason[ZT_COMPAT_REASON_SIZE];
    if (zt_compat_check_replaceable(path, reason, sizeof reason) != 0) {
        zt_editor_set_status(editor, false, "Falha ao salvar: %.200s: %s", path, reason);
        return false;
    }
    if (zt_project_changed_on_disk(editor, path)) {
        // Someone else wrote the file since: nothing is replaced unseen. The
        // change is taken as seen, so the same save asked again writes.
        zt_project_stamp_record(editor, path);
        zt_editor_set_status(editor, false,
                             "Não salvei: %.200s mudou no disco desde que foi aberto ou salvo aqui (outro programa "
                             "gravou nele); salve de novo para substituir",
                             path);
        return false;
    }
    left_out_list left_out;
    zt_project* project = build_document(editor, left_out);
    char why[SAVE_REASON_SIZE] = "";
    bool ok = project != nullptr && zt_project_save_file(project, path, ZT_PROJECT_FORMAT_JSON, true, why, sizeof why);
    if (!ok) {
        zt_project_free(project);
        if (why[0] != '\0') {
            zt_editor_set_status(editor, false, "Falha ao salvar: %.200s: %s", path, why);
        } else {
            zt_editor_set_status(editor, false, "Falha ao salvar: %.200s", path);
        }
        return false;
    }
    zt_project_free(project);
    zt_editor_mark_saved(editor, path);
    char head[ZT_STATUS_SIZE];
    zt_utf8_format(head, sizeof head, "Projeto salvo: %.120s; ", path);
    char unsaved[ZT_STATUS_SIZE];
    describe_left_out(editor, "Projeto salvo", path, left_out, unsaved, sizeof unsaved - std::strlen(head));
    if (unsaved[0] != '\0') {
        // Saved, but not whole: an error toast says what the file does not hold.
        zt_editor_set_status(editor, false, "%s%s", head, unsaved);
    } else {
        zt_editor_set_status(editor, true, "Projeto salvo: %.200s", path);
    }
    return true;
}

bool zt_project_export_path(zt_editor* editor, const char* path, int format) {
    if (editor == nullptr) return false;
    const char* name = zt_project_format_name(format);
    char reason[ZT_COMPAT_REASON_SIZE];
    if (path != nullptr && zt_compat_check_replaceable(path, reason, sizeof reason) != 0) {
        zt_editor_set_status(editor, false, "Falha ao exportar %s: %.200s: %s", name, path, reason);
        return false;
    }
    left_out_list left_out;
    zt_project* project = path != nullptr && path[0] != '\0' ? build_document(editor, left_out) : nullptr;
    bool ok = project != nullptr && zt_project_write_file(project, path, format, true);
    if (!ok) {
        zt_project_free(project);
        zt_editor_set_status(editor, false, "Falha ao exportar %s: %.200s", name, path != nullptr ? path : "");
        return false;
    }
    if (format != ZT_PROJECT_FORMAT_JSON) zt_project_values_export_left_out(project, left_out);
    // What XML cannot carry is said first, beside what the file does not keep.
    char replaced[ZT_STATUS_SIZE] = "";
    if (format == ZT_PROJECT_FORMAT_XML) zt_project_xml_replacements(project, replaced, sizeof replaced);
    zt_project_free(project);
    char head[ZT_STATUS_SIZE];
    zt_utf8_format(head, sizeof head, "Exportado %s: %.120s; ", name, path);
    if (replaced[0] != '\0') {
        const size_t used = std::strlen(head);
        zt_utf8_format(head + used, sizeof head - used, "%s; ", replaced);
    }
    char unsaved[ZT_STATUS_SIZE];
    std::string what = std::string("Exportado ") + name;
    describe_left_out(editor, what.c_str(), path, left_out, unsaved, sizeof unsaved - std::strlen(head));
    if (replaced[0] != '\0' && unsaved[0] == '\0') {
        // Only the replaced characters to say: the head without its last "; ".
        const size_t used = std::strlen(head);
        if (used >= 2 && std::strcmp(head + used - 2, "; ") == 0) head[used - 2] = '\0';
        zt_editor_set_status(editor, false, "%s", head);
    } else if (unsaved[0] != '\0') {
        zt_editor_set_status(editor, false, "%s%s", head, unsaved);
    } else {
        zt_editor_set_status(editor, true, "Exportado %s: %.200s", name, path);
    }
    return true;
}

void zt_project_path_action(zt_editor* editor, int kind, const char* path) {
    if (editor == nullptr || path == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    int tab_kind = tab != nullptr ? tab->kind : -1;
    zt_imgedit_hooks* image = zt_imgedit_hooks_table();
    switch (kind) {
        case ZT_PROMPT_OPEN_PROJECT: zt_project_open_path(editor, path); return;
        case ZT_PROMPT_SAVE_PROJECT:
            if (!zt_question_save_over_changed(editor, kind, path)) zt_project_save_path(editor, path);
            return;
        case ZT_PROMPT_SAVE_PROJECT_AND_QUIT: zt_editor_save_and_quit(editor, path); return;
        case ZT_PROMPT_EXPORT_JSON: zt_project_export_path(editor, path, ZT_PROJECT_FORMAT_JSON); return;
        case ZT_PROMPT_EXPORT_XML: zt_project_export_path(editor, path, ZT_PROJECT_FORMAT_XML); return;
        case ZT_PROMPT_EXPORT_CSV: zt_project_export_path(editor, path, ZT_PROJECT_FORMAT_CSV); return;
        case ZT_PROMPT_OPEN_IMAGE:
        case ZT_PROMPT_OPEN_CODE:
            if (tab_kind != (kind == ZT_PROMPT_OPEN_CODE ? ZT_TAB_CODE : ZT_TAB_IMAGE)) return;
            // The file replaces what the tab holds: work not saved is asked about first.
            if (!zt_question_open_into_tab(editor, kind, path)) zt_project_open_into_tab(editor, kind, path);
            return;
        case ZT_PROMPT_ADD_RASTER_LAYER:
        case ZT_PROMPT_ADD_VECTOR_LAYER: {
            if (tab_kind != ZT_TAB_IMAGE || image->load_file == nullptr) return;
            int mode = kind == ZT_PROMPT_OPEN_IMAGE ? -1 : kind == ZT_PROMPT_ADD_RASTER_LAYER ? 0 : 1;
            image->load_file(editor, path, mode);
            return;
        }
        case ZT_PROMPT_SAVE_IMAGE:
            if (tab_kind == ZT_TAB_IMAGE && image->save_file != nullptr) image->save_file(editor, path);
            return;
        case ZT_PROMPT_SAVE_CODE:
            if (tab_kind != ZT_TAB_CODE) return;
            if (const char* refused = zt_compat_not_regular_reason(path); refused[0] != '\0') {
                zt_editor_set_status(editor, false, "Falha ao salvar: %.200s: %s", path, refused);
            } else if (zt_codetab_save_file(&tab->code, path)) {
                zt_codetab_mark_saved(&tab->code);
                // The file written is the tab's file from now on: the next
                // save offers it, never the one the text came from. A path
                // the tab cannot hold whole leaves it with none.
                if (std::strcmp(tab->code.path, path) != 0) {
                    bool fits = std::strlen(path) < TAB_PATH_SIZE;
                    zt_utf8_copy(tab->code.path, TAB_PATH_SIZE, fits ? path : "");
                    zt_utf8_copy(tab->name, sizeof tab->name, last_component(path));
                }
                zt_editor_set_status(editor, true, "Salvo: %.200s", path);
            } else {
                zt_editor_set_status(editor, false, "Falha ao salvar: %.200s", path);
            }
            return;
        case ZT_PROMPT_EXPORT_SCRATCHBLOCKS:
            if (tab == nullptr || !zt_tab_kind_of(tab)->holds_blocks) {
                zt_editor_set_status(editor, false, "Só abas de blocos viram scratchblocks");
                return;
            }
            {
                char reason[ZT_COMPAT_REASON_SIZE] = "";
                char* text = zt_scratchblocks_tab_to_text(editor, &tab->store, -1);
                bool ok = text != nullptr && text[0] != '\0' &&
                          zt_compat_replace_file(path, text, std::strlen(text), reason, sizeof reason) == 0;
                std::free(text);
                if (ok) {
                    zt_editor_set_status(editor, true, "Exportado (scratchblocks): %.200s", path);
                } else if (reason[0] != '\0') {
                    zt_editor_set_status(editor, false, "Falha ao exportar: %.200s: %s", path, reason);
                } else {
                    zt_editor_set_status(editor, false, "Falha ao exportar: %.200s", path);
                }
            }
            return;
        default: zt_library_load_path(editor, path); return;
    }
}

void zt_project_open_into_tab(zt_editor* editor, int kind, const char* path) {
    if (editor == nullptr || path == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    if (kind == ZT_PROMPT_OPEN_IMAGE) {
        zt_imgedit_hooks* image = zt_imgedit_hooks_table();
        if (tab->kind == ZT_TAB_IMAGE && image->load_file != nullptr) image->load_file(editor, path, -1);
        return;
    }
    if (kind != ZT_PROMPT_OPEN_CODE || tab->kind != ZT_TAB_CODE) return;
    // Path, name and language change only once the file is read: a failed
    // open keeps the tab tied to its own file.
    const char* refused = zt_compat_not_regular_reason(path);
    char why[ZT_COMPAT_REASON_SIZE] = "";
    if (refused[0] != '\0') {
        zt_editor_set_status(editor, false, "Nao consegui abrir %.200s: %s", path, refused);
    } else if (!zt_codetab_load_file(&tab->code, path, why, sizeof why)) {
        // The reason (a size above the limit, say) stays whole; a long path gives way.
        char after[ZT_COMPAT_REASON_SIZE + 2];
        zt_utf8_format(after, sizeof after, ": %s", why);
        char message[ZT_STATUS_SIZE];
        zt_compat_file_message(message, sizeof message, "Nao consegui abrir ", path, after);
        zt_editor_set_status(editor, false, "%s", message);
    } else {
        // A path the tab cannot hold whole leaves it with none, so a
        // save never offers a cut path that names another file.
        bool fits = std::strlen(path) < TAB_PATH_SIZE;
        zt_utf8_copy(tab->code.path, TAB_PATH_SIZE, fits ? path : "");
        zt_utf8_copy(tab->name, sizeof tab->name, last_component(path));
        zt_utf8_copy(tab->code.language, TAB_LANGUAGE_SIZE, zt_syntax_language_for(path));
    }
    tab->code.highlight_dirty = 1;
}

void zt_project_save_over(zt_editor* editor, int kind, const char* path) {
    if (editor == nullptr || path == nullptr) return;
    // What is on disk now was shown to the user, who chose to replace it.
    zt_project_stamp_record(editor, path);
    if (kind == ZT_PROMPT_SAVE_PROJECT_AND_QUIT) {
        zt_editor_save_and_quit(editor, path);
    } else {
        zt_project_save_path(editor, path);
    }
}

bool zt_scratchblocks_import_tab(zt_editor* editor, const char* text, const char* name) {
    if (text == nullptr) return false;
    return import_bytes_tab(editor, text, std::strlen(text), name, nullptr);
}

bool zt_scratchblocks_import_file_tab(zt_editor* editor, const char* bytes, size_t length, const char* path) {
    if (path == nullptr) return false;
    return import_bytes_tab(editor, bytes, length, last_component(path), path);
}

int zt_scratchblocks_import_at(zt_editor* editor, zt_block_store* store, const char* text, float x, float y,
                               int* out_stacks, int max, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    if (editor == nullptr || store == nullptr || text == nullptr) return -1;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    int made = zt_scratchblocks_import_into(editor, store, text, x, y, out_stacks, max, &problems, false, &notes);
    zt_scratchblocks_report_problems(editor, "scratchblocks", nullptr, problems, error, error_size, notes);
    return made > 0 ? made : -1;
}

}  // extern "C"
