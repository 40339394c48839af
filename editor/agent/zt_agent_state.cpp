// Agent tools for the editor's state: get_editor (tabs, palette categories,
// whether scripts run) and list_block_types (the palette's types with their
// labels as scratchblocks text reads them, shapes, inputs and descriptions).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zt_agent.h"
#include "zt_agent_stacks.h"
#include "zt_blockspec.h"
#include "zt_doc.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_json.h"
#include "zt_palette.h"
#include "zt_runtime.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"
#include "zt_type.h"

namespace {

// Bytes for a category name, terminating zero included. The category filter is compared with this
// copy, so a name has to fit whole to be matched.
constexpr int CATEGORY_SIZE = 64;

// Tries the palette row's spec first, then the type's own, and passes over empty ones. Returning
// type->name as the last resort is also the signal by which tagged_label sees that the type has no
// words. The pointer is borrowed, not a copy.
const char* label_of(const zt_block_type* type) {
    const zt_block_spec_row* row = zt_palette_spec_of(type);
    if (row != nullptr && row->spec != nullptr && row->spec[0] != '\0') return row->spec;
    if (type->spec != nullptr && type->spec[0] != '\0') return type->spec;
    return type->name;
}

// The label list_block_types gives a type: its palette label, tagged with
// " :: <type>" when text would read it as another type's, or its id with its
// inputs and " :: extension" when it has no words.
std::string tagged_label(zt_editor* editor, const zt_block_type* type) {
    std::string tagged = label_of(type);
    // Equality of text, not of pointers, decides. A wordless type "foo" with two inputs becomes
    // "foo %1 %2 :: extension"; the placeholders count from 1, although input indexes count from
    // 0.
    if (tagged == type->name) {
        for (int k = 0; k < zt_eblock_type_input_count(type); k++) tagged += " %" + std::to_string(k + 1);
        tagged += " :: extension";
    } else if (zt_scratchblocks_needs_type_tag(editor, type->name)) {
        tagged += std::string(" :: ") + type->name;
    }
    return tagged;
}

// A line or a label as the nearness measure compares them: ASCII letters in
// lower case, each bracketed input ("(...)", "[...]", "<...>", "%1") one '_'
// and runs of blanks one blank.
std::string comparable(std::string_view text) {
    // "Move (10) steps" and "move %1 steps" both come out as "move _ steps", so the values typed
    // into a line do not count as differences.
    std::string out;
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '(' || c == '[' || c == '<') {
            // Only the outermost bracket writes the mark: "say ((1) + (2))" gives "say _".
            if (depth++ == 0) out += '_';
            continue;
        }
        if (c == ')' || c == ']' || c == '>') {
            // A closing bracket with no opener is dropped and depth stays at 0; below zero, the
            // next opener would write no mark.
            if (depth > 0) depth--;
            continue;
        }
        if (depth > 0) continue;
        // All digits after the percent sign are consumed, so "%12" is one mark. A percent sign
        // without a digit is kept as ordinary text.
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            out += '_';
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') i++;
            continue;
        }
        if (c == ' ' || c == '\t') {
            // Testing for an empty result drops leading blanks too; the trailing one is removed
            // after the loop.
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        // Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact but accented
        // capitals still differ from their small letters.
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Levenshtein distance over bytes, kept in a single row of the table instead of the whole table.
// The caller lends the row so that comparing many labels reuses one allocation; its old contents
// do not matter.
size_t edit_distance(const std::string& a, const std::string& b, std::vector<size_t>& row) {
    row.resize(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        // Holds the previous row's cell to the left, which the next line is about to overwrite.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            // Saved before the overwrite because the next column needs it as its diagonal. For
            // "ab" against "ac" the row goes 0 1 2, then 1 0 1, then 2 1 1, and the distance is 1.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// Measures the line against the label of each type that list_block_types would show without
// filters, drops the far ones and sorts the rest. The result is empty when nothing is near, the
// editor is null or count is not positive.
std::string zt_agent_nearest_labels(zt_editor* editor, std::string_view line, int count) {
    struct near_label {
        size_t distance;
        std::string label;
    };
    // Labels nearer than this share of the longer text's length are offered.
    constexpr double NEAR = 0.5;
    std::vector<near_label> best;
    std::vector<size_t> row;
    // The type tag is cut off on both sides before measuring, since its length would swamp the
    // difference in words. Without a tag, find gives npos and the whole line is kept.
    const std::string wanted = comparable(line.substr(0, line.find(" :: ")));
    for (int i = 0; editor != nullptr && i < zt_runtime_type_count(editor->runtime); i++) {
        const zt_block_type* type = zt_runtime_type_at(editor->runtime, i);
        if (!zt_agent_type_offered(editor, type)) continue;
        char category[CATEGORY_SIZE];
        zt_agent_category_of(editor, type, category, sizeof category);
        if (category[0] == '\0') continue;
        std::string label = tagged_label(editor, type);
        const std::string words = comparable(std::string_view(label).substr(0, label.find(" :: ")));
        const size_t distance = edit_distance(wanted, words, row);
        // Exactly half is still accepted. "mvoe _ steps" against "move _ steps" has distance 2 and
        // a limit of 6 (half of 12), so it is offered.
        if (static_cast<double>(distance) > NEAR * static_cast<double>(std::max(wanted.size(), words.size()))) continue;
        best.push_back({distance, std::move(label)});
    }
    // Stability keeps labels of equal distance in the runtime's order, so the same line gets the
    // same answer.
    std::stable_sort(best.begin(), best.end(),
                     [](const near_label& a, const near_label& b) { return a.distance < b.distance; });
    std::string out;
    for (int k = 0; k < count && k < static_cast<int>(best.size()); k++) {
        out += k > 0 ? ", \"" : "\"";
        out += best[static_cast<size_t>(k)].label;
        out += '"';
    }
    return out;
}

extern "C" {

// Text and JSON are filled in the same loops so that they cannot disagree. The tab numbers printed
// are zero-based, as zt_mcp_arg_tab accepts them.
void zt_mcp_tool_get_editor(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    zt_json_node* overview = zt_json_new_object();
    zt_json_node* tabs = zt_json_new_array();
    zt_mcp_result_printf(call, "Abas:\n");
    for (int i = 0; i < zt_agent_tab_count(editor); i++) {
        const zt_tab& tab = editor->tabs[i];
        const zt_tab_kind* kind = zt_tab_kind_of(&tab);
        bool current = i == editor->current_tab;
        zt_mcp_result_printf(call, "  %d. %s (%s%s)%s\n", i, tab.name, kind->name, kind->holds_blocks ? "" : ", sem pilhas",
                             current ? "  <- atual" : "");
        zt_json_node* entry = zt_json_new_object();
        zt_json_object_take(entry, "index", zt_json_new_number(i));
        zt_json_object_take(entry, "name", zt_json_new_string(tab.name));
        zt_json_object_take(entry, "kind", zt_json_new_string(kind->name));
        // The store is read only for tabs that hold blocks; others report 0 stacks.
        zt_json_object_take(entry, "stacks", zt_json_new_number(kind->holds_blocks ? tab.store.stack_count : 0));
        zt_json_object_take(entry, "current", zt_json_new_bool(current));
        zt_json_array_take(tabs, entry);
    }
    zt_json_object_take(overview, "tabs", tabs);
    zt_json_object_take(overview, "current_tab", zt_json_new_number(editor->current_tab));
    zt_json_node* categories = zt_json_new_array();
    zt_mcp_result_printf(call, "Categorias:");
    bool first = true;
    // The clamp keeps the loop's index below ZT_PALETTE_MAX_CATEGORIES whatever the editor's count
    // says.
    int category_count = std::clamp(editor->palette_category_count, 0, ZT_PALETTE_MAX_CATEGORIES);
    for (int i = 0; i < category_count; i++) {
        const char* name = editor->palette_categories[i].name;
        zt_mcp_result_printf(call, "%s %s", first ? "" : ",", name);
        zt_json_array_take(categories, zt_json_new_string(name));
        first = false;
    }
    bool running = editor->vm_running != 0;
    zt_mcp_result_printf(call, "\nRodando: %s\n", zt_agent_yes_no(running));
    zt_json_object_take(overview, "categories", categories);
    zt_json_object_take(overview, "running", zt_json_new_bool(running));
    zt_mcp_result_set_structured(call, overview);
}

// The category must match exactly, while the query may be any part of the type id or of the tagged
// label. Both comparisons respect case.
void zt_mcp_tool_list_block_types(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    const char* category_filter = zt_mcp_args_string(call, "category", nullptr);
    // Null means the argument was not given. An empty query matches everything, but an empty
    // category matches nothing, because types without a category are skipped first.
    const char* query = zt_mcp_args_string(call, "query", nullptr);
    zt_json_node* types = zt_json_new_array();
    int kept = 0;
    for (int i = 0; i < zt_runtime_type_count(editor->runtime); i++) {
        const zt_block_type* type = zt_runtime_type_at(editor->runtime, i);
        if (!zt_agent_type_offered(editor, type)) continue;
        char category[CATEGORY_SIZE];
        zt_agent_category_of(editor, type, category, sizeof category);
        if (category[0] == '\0') continue;
        if (category_filter != nullptr && std::strcmp(category, category_filter) != 0) continue;
        // A label that reads as another type's carries its type id, as text accepts it.
        std::string tagged = tagged_label(editor, type);
        // Points into tagged, so it is valid only within this turn of the loop.
        const char* label = tagged.c_str();
        if (query != nullptr && std::strstr(type->name, query) == nullptr && std::strstr(label, query) == nullptr) continue;
        const char* shape = zt_agent_shape_name(type);
        const zt_doc_entry* doc = zt_doc_find(type->name);
        // An empty description counts as none: the JSON key is left out and the text line ends
        // after the inputs.
        const char* description = doc != nullptr && doc->description != nullptr && doc->description[0] != '\0'
                                      ? doc->description
                                      : nullptr;

        zt_json_node* entry = zt_json_new_object();
        zt_json_object_take(entry, "type", zt_json_new_string(type->name));
        zt_json_object_take(entry, "label", zt_json_new_string(label));
        zt_json_object_take(entry, "category", zt_json_new_string(category));
        zt_json_object_take(entry, "shape", zt_json_new_string(shape));
        zt_json_node* inputs = zt_json_new_array();
        for (int k = 0; k < zt_eblock_type_input_count(type); k++) {
            zt_json_node* input = zt_json_new_object();
            const char* name = type->input_specs[k].name;
            zt_json_object_take(input, "name", zt_json_new_string(name != nullptr ? name : ""));
            zt_json_object_take(input, "kind", zt_json_new_string(zt_agent_input_kind(type, k)));
            zt_json_array_take(inputs, input);
        }
        zt_json_object_take(entry, "inputs", inputs);
        if (description != nullptr) zt_json_object_take(entry, "description", zt_json_new_string(description));
        zt_json_array_take(types, entry);

        // Must have exactly this size, because zt_mcp_input_list takes no size and assumes it.
        char list[ZT_AGENT_INPUT_LIST_SIZE];
        zt_mcp_input_list(type, list);
        zt_mcp_result_printf(call, "%s | %s | %s | %s | campos: %s%s%s\n", category, type->name, label, shape, list,
                             description != nullptr ? " | " : "", description != nullptr ? description : "");
        kept++;
    }
    // Finding nothing is not an error: the structured result still follows, with an empty "types"
    // array.
    if (kept == 0) zt_mcp_result_printf(call, "Nenhum tipo de bloco com esses filtros (veja as categorias em get_editor).");
    zt_json_node* result = zt_json_new_object();
    zt_json_object_take(result, "types", types);
    zt_mcp_result_set_structured(call, result);
}

}  // extern "C"
