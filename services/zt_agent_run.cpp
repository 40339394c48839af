// Agent tools for running, the editor's state, tabs and projects: get_editor,
// list_block_types, run, stop, get_output, new_tab, select_tab, save_project
// and open_project, and the output report they share.
#include <algorithm>
#include <cstring>
#include <string>

#include "zt_agent.h"
#include "zt_doc.h"
#include "zt_eblock.h"
#include "zt_editor.h"
#include "zt_json.h"
#include "zt_blockspec.h"
#include "zt_commands.h"
#include "zt_palette.h"
#include "zt_runtime.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace {

constexpr int VALUE_TEXT_SIZE = 128;
constexpr int CATEGORY_SIZE = 64;

zt_editor* editor_of(void* user) { return static_cast<zt_editor*>(user); }
// Bounds the loop over editor->tabs: a negative count gives 0 and one above ZT_MAX_TABS gives
// ZT_MAX_TABS, so an index below the result stays within that limit.
int tab_count(const zt_editor* editor) { return std::clamp(editor->tab_count, 0, ZT_MAX_TABS); }

// Gives up the caller's reference once the value is set, so a node made in the argument list needs
// no variable. Callers fill a nested object or array first and don't touch or release it after
// this call.
void put(zt_json_node* object, const char* key, zt_json_node* value) {
    zt_json_object_set(object, key, value);
    zt_json_release(value);
}
// The array counterpart of put: the caller's reference to the value ends here too.
void append(zt_json_node* array, zt_json_node* value) {
    zt_json_array_append(array, value);
    zt_json_release(value);
}

const char* yes_no(bool value) { return value ? "sim" : "nao"; }


// Tries the palette row's spec, then the type's own, then falls back to the type name; an empty
// spec counts as missing. zt_mcp_tool_list_block_types compares the answer with the name to find
// types without words.
const char* label_of(const zt_block_type* type) {
    const zt_block_spec_row* row = zt_palette_spec_of(type);
    if (row != nullptr && row->spec != nullptr && row->spec[0] != '\0') return row->spec;
    if (type->spec != nullptr && type->spec[0] != '\0') return type->spec;
    return type->name;
}

// Appends the output report's text and answers its structured form.
zt_json_node* output_report(zt_editor* editor, zt_mcp_call* call) {
    // Read once, so the text and the structured report agree.
    bool running = editor->vm_running != 0;
    // Only the text says "(vazia)" for an empty console; the structured "console" stays an empty
    // string.
    zt_mcp_result_printf(call, "Rodando: %s\nSaida:\n%s\n", yes_no(running),
                         editor->console[0] != '\0' ? editor->console : "(vazia)");
    zt_json_node* report = zt_json_new_object();
    put(report, "running", zt_json_new_bool(running));
    put(report, "console", zt_json_new_string(editor->console));
    // Put into the report even with no globals, so "variables" is present as an empty object while
    // the text leaves out its heading.
    zt_json_node* variables = zt_json_new_object();
    int count = zt_variables_global_count();
    if (count > 0) zt_mcp_result_printf(call, "Variaveis:\n");
    for (int i = 0; i < count; i++) {
        char value[VALUE_TEXT_SIZE];
        zt_value_format(zt_variables_global_value(i), value, sizeof value);
        const char* name = zt_variables_global_name(i);
        zt_mcp_result_printf(call, "  %s = %s\n", name, value);
        put(variables, name, zt_json_new_string(value));
    }
    put(report, "variables", variables);
    return report;
}

// The path argument of the project tools; NULL after the message.
const char* project_path(zt_mcp_call* call) {
    // The empty default makes a missing path and an empty one end in the same error.
    const char* path = zt_mcp_args_string(call, "path", "");
    if (path[0] != '\0') return path;
    zt_mcp_result_error(call, "Falta \"path\" (arquivo .json)");
    return nullptr;
}

// The editor's status line as the answer: an error when the operation failed.
void answer_with_status(zt_editor* editor, zt_mcp_call* call, bool ok) {
    // The status goes through "%s" because it may contain percent signs, for example from a file
    // name, which must not be read as a format.
    if (ok) {
        zt_mcp_result_printf(call, "%s", editor->status);
    } else {
        zt_mcp_result_error(call, "%s", editor->status);
    }
}

}  // namespace

extern "C" {

// Writes the text and sets the structured form in one step, for tools with nothing to add.
// zt_mcp_tool_run calls output_report itself because it puts more keys into the object first.
void zt_mcp_output_report(zt_editor* editor, zt_mcp_call* call) {
    zt_mcp_result_set_structured(call, output_report(editor, call));
}

void zt_mcp_tool_get_editor(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    zt_json_node* overview = zt_json_new_object();
    zt_json_node* tabs = zt_json_new_array();
    zt_mcp_result_printf(call, "Abas:\n");
    for (int i = 0; i < tab_count(editor); i++) {
        const zt_tab& tab = editor->tabs[i];
        const zt_tab_kind* kind = zt_tab_kind_of(&tab);
        bool current = i == editor->current_tab;
        // Indexes start at 0, as in current_tab. A selected first tab that holds no blocks prints
        // as "  0. name (kind, sem pilhas)  <- atual".
        zt_mcp_result_printf(call, "  %d. %s (%s%s)%s\n", i, tab.name, kind->name, kind->holds_blocks ? "" : ", sem pilhas",
                             current ? "  <- atual" : "");
        zt_json_node* entry = zt_json_new_object();
        put(entry, "index", zt_json_new_number(i));
        put(entry, "name", zt_json_new_string(tab.name));
        put(entry, "kind", zt_json_new_string(kind->name));
        // A kind that holds no blocks reports 0 whatever its store's count says.
        put(entry, "stacks", zt_json_new_number(kind->holds_blocks ? tab.store.stack_count : 0));
        put(entry, "current", zt_json_new_bool(current));
        append(tabs, entry);
    }
    put(overview, "tabs", tabs);
    put(overview, "current_tab", zt_json_new_number(editor->current_tab));
    zt_json_node* categories = zt_json_new_array();
    zt_mcp_result_printf(call, "Categorias:");
    // Puts the comma before each name but the first: A and B print as "Categorias: A, B".
    bool first = true;
    int category_count = std::clamp(editor->palette_category_count, 0, ZT_PALETTE_MAX_CATEGORIES);
    for (int i = 0; i < category_count; i++) {
        const char* name = editor->palette_categories[i].name;
        zt_mcp_result_printf(call, "%s %s", first ? "" : ",", name);
        append(categories, zt_json_new_string(name));
        first = false;
    }
    bool running = editor->vm_running != 0;
    zt_mcp_result_printf(call, "\nRodando: %s\n", yes_no(running));
    put(overview, "categories", categories);
    put(overview, "running", zt_json_new_bool(running));
    zt_mcp_result_set_structured(call, overview);
}

void zt_mcp_tool_list_block_types(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    // A null default means no filter. The two filters treat an empty string differently: an empty
    // category matches nothing, since types without a category are skipped before the comparison,
    // while an empty query is found in every name.
    const char* category_filter = zt_mcp_args_string(call, "category", nullptr);
    const char* query = zt_mcp_args_string(call, "query", nullptr);
    zt_json_node* types = zt_json_new_array();
    int kept = 0;
    for (int i = 0; i < zt_runtime_type_count(editor->runtime); i++) {
        const zt_block_type* type = zt_runtime_type_at(editor->runtime, i);
        if (!zt_agent_type_offered(editor, type)) continue;
        char category[CATEGORY_SIZE];
        zt_agent_category_of(editor, type, category, sizeof category);
        // A type without a category is left out even when no filter was given.
        if (category[0] == '\0') continue;
        if (category_filter != nullptr && std::strcmp(category, category_filter) != 0) continue;
        // A label that reads as another type's carries its type id, as text accepts it.
        std::string tagged = label_of(type);
        // Compares characters, not pointers, so a spec spelled exactly like the type name is also
        // handled as having no words. A type "foo" with two inputs becomes "foo %1 %2 ::
        // extension".
        if (tagged == type->name) {
            // A type without words is written by its id, its inputs and " :: extension".
            for (int k = 0; k < zt_eblock_type_input_count(type); k++) tagged += " %" + std::to_string(k + 1);
            tagged += " :: extension";
        } else if (zt_scratchblocks_needs_type_tag(editor, type->name)) {
            tagged += std::string(" :: ") + type->name;
        }
        // Points into tagged, which must not change from here to the end of this pass.
        const char* label = tagged.c_str();
        // The search is case-sensitive and runs on the finished label, suffix included, so the
        // query "extension" also finds the types without words.
        if (query != nullptr && std::strstr(type->name, query) == nullptr && std::strstr(label, query) == nullptr) continue;
        const char* shape = zt_agent_shape_name(type);
        const zt_doc_entry* doc = zt_doc_find(type->name);
        // Null when there is no doc entry or its description is null or empty. The entry then has
        // no "description" key and the text line ends after its inputs, without a last separator.
        const char* description = doc != nullptr && doc->description != nullptr && doc->description[0] != '\0'
                                      ? doc->description
                                      : nullptr;

        zt_json_node* entry = zt_json_new_object();
        put(entry, "type", zt_json_new_string(type->name));
        put(entry, "label", zt_json_new_string(label));
        put(entry, "category", zt_json_new_string(category));
        put(entry, "shape", zt_json_new_string(shape));
        zt_json_node* inputs = zt_json_new_array();
        for (int k = 0; k < zt_eblock_type_input_count(type); k++) {
            zt_json_node* input = zt_json_new_object();
            // An unnamed input keeps its place in the array with an empty name, so positions still
            // match the type's input order.
            const char* name = type->input_specs[k].name;
            put(input, "name", zt_json_new_string(name != nullptr ? name : ""));
            put(input, "kind", zt_json_new_string(zt_agent_input_kind(type, k)));
            append(inputs, input);
        }
        put(entry, "inputs", inputs);
        if (description != nullptr) put(entry, "description", zt_json_new_string(description));
        append(types, entry);

        char list[ZT_AGENT_INPUT_LIST_SIZE];
        zt_mcp_input_list(type, list);
        zt_mcp_result_printf(call, "%s | %s | %s | %s | campos: %s%s%s\n", category, type->name, label, shape, list,
                             description != nullptr ? " | " : "", description != nullptr ? description : "");
        kept++;
    }
    // Finding nothing is not an error: the structured result still carries an empty "types" array.
    if (kept == 0) zt_mcp_result_printf(call, "Nenhum tipo de bloco com esses filtros (veja as categorias em get_editor).");
    zt_json_node* result = zt_json_new_object();
    put(result, "types", types);
    zt_mcp_result_set_structured(call, result);
}

// Resolves the tab, then the optional stack, and only then changes the editor and starts the
// scripts. The report is taken straight after the start, so it may show output that is still
// incomplete.
void zt_mcp_tool_run(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    int index = -1;
    zt_tab* tab = zt_agent_block_tab(editor, call, &index);
    if (tab == nullptr) return;
    // Stays -1 when no stack was named, which selects the green flag below. A stack that was named
    // but not resolved returns instead, so a bad argument doesn't start the whole tab.
    int block = -1;
    if (zt_mcp_args_has(call, "stack")) {
        block = zt_mcp_arg_block(call, tab, "stack");
        if (block < 0) return;
    }
    // The green flag and clicked stacks work on the current tab.
    if (index != editor->current_tab) zt_tab_select(editor, index);
    bool reporter = false;
    if (block >= 0) {
        // The named block may sit anywhere in its stack, so the root's shape decides whether a
        // value is reported. The VM is still given the block that was named.
        int root = zt_eblock_root(&tab->store, block);
        reporter = zt_eblock_shape_is_reporter(zt_eblock_type_shape(tab->store.blocks[root].type));
        zt_vm_run_clicked(editor, block);
    } else {
        zt_vm_green_flag(editor);
    }
    zt_mcp_result_printf(call,
                         "Iniciado. Os scripts rodam a cada quadro do editor: chame get_output para ver a saida (e stop "
                         "para parar um \"sempre\").\n");
    if (reporter) {
        // A reporter's value is shown in a bubble on screen; the agent gets it here.
        zt_mcp_result_printf(call, "Valor: %s (%s)\n", editor->bubble_value, editor->bubble_type);
    }
    // Appends its text at once, so it must follow the lines above to keep the answer in order. The
    // value keys are added before the object is handed to the call.
    zt_json_node* report = output_report(editor, call);
    if (reporter) {
        put(report, "value", zt_json_new_string(editor->bubble_value));
        put(report, "value_type", zt_json_new_string(editor->bubble_type));
    }
    zt_mcp_result_set_structured(call, report);
}

void zt_mcp_tool_stop(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    // Stops before reporting, so "running" is read after the stop request.
    zt_vm_stop_run(editor);
    zt_mcp_result_printf(call, "Parado.\n");
    zt_mcp_output_report(editor, call);
}

void zt_mcp_tool_get_output(void* user, zt_mcp_call* call) { zt_mcp_output_report(editor_of(user), call); }

void zt_mcp_tool_new_tab(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    const char* name = zt_mcp_args_string(call, "name", "");
    // On failure the reason is taken from the editor's status line. On success the answer reads
    // the name back from the selected tab, since the argument may have been left out.
    if (!zt_tab_add(editor, name, false, ZT_TAB_BLOCKS)) {
        zt_mcp_result_error(call, "%s", editor->status);
        return;
    }
    zt_mcp_result_printf(call, "Aba %d \"%s\" criada e selecionada", editor->current_tab,
                         editor->tabs[editor->current_tab].name);
}

void zt_mcp_tool_select_tab(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    // Checked first so that a missing argument gets its own message; a tab that can't be resolved
    // returns below without changing the selection.
    if (!zt_mcp_args_has(call, "tab")) {
        zt_mcp_result_error(call, "Falta \"tab\" (nome ou numero)");
        return;
    }
    int index = zt_mcp_arg_tab(editor, call);
    if (index < 0) return;
    zt_tab_select(editor, index);
    zt_mcp_result_printf(call, "Aba %d \"%s\" selecionada", editor->current_tab, editor->tabs[editor->current_tab].name);
}

void zt_mcp_tool_save_project(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    const char* path = project_path(call);
    // When the path is missing, project_path has already set the error, so nothing is saved and
    // the status line isn't used.
    if (path != nullptr) answer_with_status(editor, call, zt_project_save_path(editor, path));
}

void zt_mcp_tool_open_project(void* user, zt_mcp_call* call) {
    zt_editor* editor = editor_of(user);
    const char* path = project_path(call);
    // Evaluated before answer_with_status runs, so the status it prints is the one left after the
    // attempt to open.
    if (path != nullptr) answer_with_status(editor, call, zt_project_open_path(editor, path));
}

}  // extern "C"
