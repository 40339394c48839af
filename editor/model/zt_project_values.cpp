// The values a project keeps: the global variables and the named lists copied
// into the document for a save, with what no file holds named item by item,
// and set again from an opened document.
#include "zt_project_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "zt_json.h"
#include "zt_project.h"
#include "zt_scope.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_vector.h"

namespace {

std::string quoted(const char* name) { return "'" + std::string(name != nullptr ? name : "") + "'"; }

// Where a list (or an object) holds items that stand for values no file holds
// (ZT_JSON_MARK_STANDS_FOR), saved as the empty text they read as: the first
// few positions with what each was, and how many there are.
struct stand_ins {
    static constexpr size_t NAMED = 8;
    std::string named;
    size_t count = 0;
};

void find_stand_ins(const zt_json_node* node, const std::string& at, stand_ins& found) {
    const int kind = zt_json_kind(node);
    if (kind == ZT_JSON_STRING) {
        const uint32_t tag = (node->marks & ZT_JSON_MARK_STANDS_FOR) >> ZT_JSON_MARK_STANDS_FOR_SHIFT;
        if (tag == 0) return;
        if (found.count++ < stand_ins::NAMED) {
            const zt_value_type_descriptor* type = zt_value_type(static_cast<int>(tag));
            found.named += (found.named.empty() ? "" : ", ") + at + " (" +
                           (type != nullptr && type->name != nullptr ? type->name : "?") + ")";
        }
    } else if (kind == ZT_JSON_ARRAY) {
        for (int i = 0; i < node->as.array.count; i++) {
            find_stand_ins(node->as.array.items[i], (at.empty() ? "item " : at + ", item ") + std::to_string(i + 1),
                           found);
        }
    } else if (kind == ZT_JSON_OBJECT) {
        for (int i = 0; i < node->as.object.count; i++) {
            find_stand_ins(node->as.object.values[i], (at.empty() ? "chave " : at + ", chave ") +
                                                          quoted(node->as.object.keys[i]), found);
        }
    }
}

// Names, under `owner` ("lista 'fotos'"), the items of a value that stand for
// values no file holds: "lista 'fotos': item 2 (imagem), item 3, item 1
// (resultado) salvos como \"\"".
void name_stand_ins(zt_project* project, const std::string& owner, const zt_json_node* value,
                    std::vector<std::string>& left_out) {
    stand_ins found;
    find_stand_ins(value, "", found);
    if (found.count == 0) return;
    zt_project_note_unsaved(project, ZT_PROJECT_UNSAVED_VALUES, static_cast<int>(std::min<size_t>(found.count, INT32_MAX)));
    std::string more = found.count > stand_ins::NAMED ? " e mais " + std::to_string(found.count - stand_ins::NAMED) : "";
    left_out.push_back(owner + ": " + found.named + more + (found.count == 1 ? " salvo" : " salvos") +
                       " como \"\" (um projeto não guarda esses valores)");
}

// Copies one global variable into the document: numbers in their fields,
// texts whole (a long one beside the field that keeps its start), JSON values
// (lists, objects) whole. A value no file holds (an image, a drawing, a block
// reference, a result) becomes the integer 0 and is named in `left_out`.
void add_variable(zt_project* project, const char* name, const zt_value* value, std::vector<std::string>& left_out) {
    if (name == nullptr || name[0] == '\0') return;
    if (project->variable_count >= ZT_PROJECT_VARIABLES) {
        zt_project_note_unsaved(project, ZT_PROJECT_UNSAVED_VARIABLES, 1);
        left_out.push_back("variável " + quoted(name) + " (além de " + std::to_string(ZT_PROJECT_VARIABLES) + ")");
        return;
    }
    if (std::strlen(name) >= sizeof(zt_project_variable::name)) {
        // The global scope makes no such name; said, never merged with another.
        left_out.push_back("variável " + quoted(name) + " (nome longo demais)");
        return;
    }
    zt_project_variable& variable = project->variables[project->variable_count++];
    std::memset(&variable, 0, sizeof variable);
    zt_utf8_copy(variable.name, sizeof variable.name, name);
    int tag = value != nullptr ? value->tag : ZT_TAG_NADA;
    if (tag == ZT_TAG_INT) {
        zt_project_variable_set_integer(&variable, value->as.i);
    } else if (tag == ZT_TAG_REAL) {
        variable.kind = ZT_PROJECT_VAR_REAL;
        variable.num = value->as.d;
    } else if (tag == ZT_TAG_TEXT) {
        variable.kind = ZT_PROJECT_VAR_TEXT;
        const char* text = value->as.s != nullptr ? value->as.s : "";
        if (!zt_project_variable_set_text(&variable, text, std::strlen(text))) {
            left_out.push_back("texto da variável " + quoted(name) + " (sem memória; cortado em " +
                               std::to_string(ZT_PROJECT_VAR_TEXT_SIZE - 1) + " bytes)");
        }
    } else if (tag == ZT_TAG_JSON && zt_json_kind(value->as.json) != ZT_JSON_NULL &&
               zt_project_json_fits(value->as.json)) {
        // The fields keep the start of its text, for readers that know only them.
        variable.kind = ZT_PROJECT_VAR_TEXT;
        zt_value_format_start(value, variable.text, sizeof variable.text);
        variable.json = value->as.json;
        zt_json_retain(variable.json);
        name_stand_ins(project, "variável " + quoted(name), variable.json, left_out);
    } else {
        variable.kind = ZT_PROJECT_VAR_INTEGER;
        variable.num = 0;
        if (tag != ZT_TAG_NADA) {
            zt_project_note_unsaved(project, ZT_PROJECT_UNSAVED_VALUES, 1);
            const char* why = tag != ZT_TAG_JSON                            ? zt_value_type_name(value)
                              : zt_json_kind(value->as.json) == ZT_JSON_NULL ? "JSON nulo"
                                                                               : "JSON aninhado demais";
            left_out.push_back("variável " + quoted(name) + " (" + why + ") salva como 0");
        }
    }
}

// Copies every named list into the document, whole.
void add_lists(zt_project* project, std::vector<std::string>& left_out) {
    for (int i = 0; i < zt_vector_list_count(); i++) {
        const char* name = zt_vector_list_name(i);
        auto* items = const_cast<zt_json_node*>(zt_vector_list_array(i));
        if (!zt_project_json_fits(items)) {
            left_out.push_back("lista " + quoted(name) + " (aninhada demais)");
        } else if (!zt_project_add_list(project, name, items)) {
            left_out.push_back("lista " + quoted(name) + " (sem memória)");
        } else {
            name_stand_ins(project, "lista " + quoted(name), items, left_out);
        }
    }
}

}  // namespace

void zt_project_values_save(zt_project* project, std::vector<std::string>& left_out) {
    int globals = zt_variables_global_count();
    for (int v = 0; v < globals; v++) {
        add_variable(project, zt_variables_global_name(v), zt_variables_global_value(v), left_out);
    }
    add_lists(project, left_out);
}

void zt_project_values_open(const zt_project* project, std::string& problems) {
    int variables = std::clamp(project->variable_count, 0, ZT_PROJECT_VARIABLES);
    std::unordered_set<std::string_view> seen;
    std::string repeated;
    for (int v = 0; v < variables; v++) {
        const zt_project_variable& variable = project->variables[v];
        // Two items of one name (a file made elsewhere, or names cut to the
        // field) stay two: the first is opened, the others are named.
        if (variable.name[0] != '\0' && !seen.insert(variable.name).second) {
            repeated += (repeated.empty() ? "" : ", ") + quoted(variable.name);
            continue;
        }
        if (variable.json != nullptr) {
            zt_value value = zt_value_from_json(variable.json);
            zt_scope_set_global(variable.name, &value);
            zt_value_destroy(&value);
            continue;
        }
        // Each kind opens as the value it was saved from: a text stays a text
        // however much it reads like a number ("007", "1e3"), an integer keeps
        // all of its 64 bits, a real stays real.
        zt_value value{};
        if (variable.kind == ZT_PROJECT_VAR_INTEGER) {
            value = zt_value_int(zt_project_variable_integer(&variable));
        } else if (variable.kind == ZT_PROJECT_VAR_REAL) {
            value = zt_value_real(std::isfinite(variable.num) ? variable.num : 0.0);
        } else {
            value = zt_value_text(variable.whole_text != nullptr ? variable.whole_text : variable.text);
        }
        zt_scope_set_global(variable.name, &value);
        zt_value_destroy(&value);
    }
    if (!repeated.empty()) {
        problems += (problems.empty() ? "" : "; ") + ("variáveis repetidas no arquivo, abertas uma vez: " + repeated);
    }
    std::string refused;
    for (int i = 0; project->lists != nullptr && i < project->list_count; i++) {
        const zt_project_list& list = project->lists[i];
        if (!zt_vector_put_list(list.name, list.items)) refused += (refused.empty() ? "" : ", ") + quoted(list.name);
    }
    if (!refused.empty()) problems += (problems.empty() ? "" : "; ") + ("listas não abertas: " + refused);
}

// What an XML or CSV export does not write of a document a save keeps whole:
// the named lists and the values beside the variables' fields.
void zt_project_values_export_left_out(const zt_project* project, std::vector<std::string>& left_out) {
    for (int i = 0; project->lists != nullptr && i < project->list_count; i++) {
        left_out.push_back("lista " + quoted(project->lists[i].name));
    }
    for (int v = 0; v < std::clamp(project->variable_count, 0, ZT_PROJECT_VARIABLES); v++) {
        const zt_project_variable& variable = project->variables[v];
        if (variable.json != nullptr) {
            left_out.push_back("valor da variável " + quoted(variable.name) + " (" +
                               zt_json_kind_name(variable.json) + ")");
        } else if (variable.whole_text != nullptr) {
            left_out.push_back("texto da variável " + quoted(variable.name) + " (cortado em " +
                               std::to_string(ZT_PROJECT_VAR_TEXT_SIZE - 1) + " bytes)");
        }
    }
}

