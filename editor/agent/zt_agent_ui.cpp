// Agent tools for the interface: ui_tree prints the accessibility tree the
// editor rebuilds every frame, ui_action performs an accessible action on a
// component found by role and name, ui_type types and presses keys.
#include "zt_agent_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_a11y_actions.h"
#include "zt_a11y_blocks.h"
#include "zt_agent.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_main_window.h"
#include "zt_mcp.h"

namespace {

constexpr int ROLE_COUNT = 23;
constexpr size_t DESCRIPTION_SIZE = 300;
constexpr size_t ARG_SIZE = 48;
// Components of one name compared when choosing the one meant; a name that
// fits more is one the agent narrows with `within`.
constexpr int RANKED = 32;
// Places of a component (place_of): 0 open over the rest, 1 a tab's content, 2 elsewhere.
constexpr int PLACES = 3;

struct KeyName {
    const char* name;
    int code;
};
constexpr KeyName KEYS[] = {{"enter", 2}, {"escape", 1}, {"backspace", 3}, {"delete", 4}, {"tab", 5}};

zt_a11y_tree* live_tree(zt_editor* editor) {
    if (editor == nullptr || !editor->a11y_enabled) return nullptr;
    zt_a11y_tree* tree = editor->a11y;
    return tree != nullptr && zt_a11y_node_count(tree) > 0 ? tree : nullptr;
}

const char* arg(zt_mcp_call* call, const char* prefix, const char* key, char* name) {
    std::snprintf(name, ARG_SIZE, "%s%s", prefix, key);
    return zt_mcp_args_string(call, name, nullptr);
}

bool has_text(const char* text) { return text != nullptr && text[0] != '\0'; }

// Where a node lies, for choosing among nodes of the same name: what is open
// over the rest (a dialog, a menu) first, then a tab's content (the canvas,
// an image), then everything else (the palette, the panels' chrome).
int place_of(const zt_a11y_tree* tree, int node) {
    int place = 2;
    for (int a = node, steps = 0; a >= 0 && steps <= ZT_A11Y_MAX_OPEN; steps++) {
        const zt_a11y_node* n = zt_a11y_node_at(tree, a);
        if (n == nullptr) break;
        if (n->role == ZT_ROLE_DIALOG || n->role == ZT_ROLE_MENU) return 0;
        if (n->role == ZT_ROLE_PANEL) place = 1;
        a = n->parent;
    }
    return place;
}

bool name_matches(const zt_a11y_node* n, int role, const char* wanted, bool containing) {
    if (role != 0 && n->role != role) return false;
    if (wanted == nullptr) return true;
    return containing ? std::strstr(n->name, wanted) != nullptr : std::strcmp(n->name, wanted) == 0;
}

// The node the agent means among those of the scope's subtree that match
// (exactly, else by containing the name): one that takes the action before
// one that does not, one a press reaches now before one a scroll must bring
// into view before one nothing reaches, then by place, then in tree order.
// -1 when none matches; `matches` tells how many did.
int choose(zt_editor* editor, zt_a11y_tree* tree, int scope, int role, const char* wanted, int actions, int* matches) {
    *matches = 0;
    const zt_a11y_node* top = zt_a11y_node_at(tree, scope);
    if (top == nullptr) return -1;
    int end = scope + 1;
    while (end < zt_a11y_node_count(tree) && zt_a11y_node_at(tree, end)->depth > top->depth) end++;
    const bool ways[] = {false, true};
    for (bool containing : ways) {
        if (containing && wanted == nullptr) break;
        int first = -1;
        for (int i = scope + 1; i < end; i++) {
            if (!name_matches(zt_a11y_node_at(tree, i), role, wanted, containing)) continue;
            if (first < 0) first = i;
            ++*matches;
        }
        // Without a name, or with one name alone, the first is the one.
        if (*matches <= 1 || wanted == nullptr) {
            if (first >= 0) return first;
            continue;
        }
        // A choice. Those that take the action come first, if any do; among
        // them the ranks of at most RANKED are worked out, nearest place first.
        bool any_accepts = false;
        for (int i = first; i < end && !any_accepts; i++) {
            const zt_a11y_node* n = zt_a11y_node_at(tree, i);
            any_accepts = name_matches(n, role, wanted, containing) && (n->actions & actions) != 0;
        }
        int best = -1;
        int best_rank = 0;
        int ranked = 0;
        for (int place = 0; place < PLACES; place++) {
            for (int i = first; i < end && ranked < RANKED; i++) {
                const zt_a11y_node* n = zt_a11y_node_at(tree, i);
                if (!name_matches(n, role, wanted, containing) || (any_accepts && (n->actions & actions) == 0) ||
                    place_of(tree, i) != place) {
                    continue;
                }
                ranked++;
                const int reach = zt_a11y_reach(editor, tree, i);
                const int rank = (reach < 0 ? 2 : reach) * PLACES + place;
                if (best < 0 || rank < best_rank) {
                    best = i;
                    best_rank = rank;
                }
            }
        }
        return best;
    }
    return -1;
}

// The component named by the arguments prefix + "role", prefix + "name" and
// prefix + "within" (prefix "" or "target_"), for an action that uses the
// given action bits; or -1 after writing the error. `matches` tells how many
// components the name fitted.
int zt_mcp_ui_find_arg(zt_editor* editor, zt_mcp_call* call, const char* prefix, int actions, int* matches) {
    *matches = 0;
    zt_a11y_tree* tree = live_tree(editor);
    if (tree == nullptr) {
        zt_mcp_result_error(call, "A arvore acessivel esta desligada");
        return -1;
    }
    char key[ARG_SIZE];
    const char* role_text = arg(call, prefix, "role", key);
    const char* name = arg(call, prefix, "name", key);
    const char* within = arg(call, prefix, "within", key);
    int role = 0;
    if (has_text(role_text)) {
        for (int r = 1; r <= ROLE_COUNT && role == 0; r++) {
            if (std::strcmp(zt_a11y_role_name(r), role_text) == 0) role = r;
        }
        if (role == 0) {
            zt_mcp_result_error(call, "Papel \"%s\" desconhecido (ex.: botão, aba, bloco)", role_text);
            return -1;
        }
    }
    int scope = zt_a11y_root(tree);
    if (has_text(within)) {
        scope = zt_a11y_find_named(tree, zt_a11y_root(tree), 0, within, 0);
        if (scope < 0) {
            zt_mcp_result_error(call, "Nao achei \"%s\" na interface (veja ui_tree)", within);
            return -1;
        }
    }
    const char* wanted = has_text(name) ? name : nullptr;
    int found = choose(editor, tree, scope, role, wanted, actions, matches);
    if (found < 0) {
        zt_mcp_result_error(call, "Nao achei %s \"%s\" na interface (veja ui_tree)",
                            has_text(role_text) ? role_text : "componente", name != nullptr ? name : "");
    }
    return found;
}

}  // namespace

extern "C" {

void zt_mcp_tool_ui_tree(void* user, zt_mcp_call* call) {
    zt_a11y_tree* tree = live_tree(zt_agent_editor(user));
    if (tree == nullptr) {
        zt_mcp_result_error(call, "A arvore acessivel esta desligada");
        return;
    }
    int start = zt_a11y_root(tree);
    const char* within = zt_mcp_args_string(call, "within", nullptr);
    if (has_text(within)) {
        start = zt_a11y_find_named(tree, start, 0, within, 0);
        if (start < 0) {
            zt_mcp_result_error(call, "Nao achei \"%s\" na interface", within);
            return;
        }
    }
    char* text = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&text, &length);
    if (stream == nullptr) {
        zt_mcp_result_error(call, "sem memoria");
        return;
    }
    zt_a11y_dump(tree, start, stream);
    bool ok = std::fclose(stream) == 0 && text != nullptr;
    if (!ok) zt_mcp_result_error(call, "sem memoria");
    else zt_mcp_result_printf(call, "%s", text);
    std::free(text);
}

void zt_mcp_tool_ui_action(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    const char* action = zt_mcp_args_string(call, "action", "activate");
    if (action == nullptr || action[0] == '\0') action = "activate";
    const bool drop = std::strcmp(action, "drop") == 0;
    int wanted = 0;
    if (drop) wanted = ZT_A11Y_DRAG;
    else if (std::strcmp(action, "activate") == 0) wanted = ZT_A11Y_ACTIVATE;
    else if (std::strcmp(action, "menu") == 0) wanted = ZT_A11Y_MENU;
    else if (std::strcmp(action, "edit") == 0) wanted = ZT_A11Y_EDIT;
    if (wanted == 0) {
        zt_mcp_result_error(call, "Acao \"%s\" desconhecida (activate, menu, edit ou drop); nada foi feito", action);
        return;
    }
    int matches = 0;
    int node = zt_mcp_ui_find_arg(editor, call, "", wanted, &matches);
    if (node < 0) return;
    zt_a11y_tree* tree = editor->a11y;
    char description[DESCRIPTION_SIZE];
    zt_a11y_describe_node(tree, node, description, sizeof description);
    bool accepted = false;
    editor->a11y_outcome = ZT_A11Y_OUTCOME_REFUSED;
    if (drop) {
        // A drop names where it goes: without a target it would land on
        // whatever node happens to come first.
        char key[ARG_SIZE];
        if (!has_text(arg(call, "target_", "role", key)) && !has_text(arg(call, "target_", "name", key)) &&
            !has_text(arg(call, "target_", "within", key))) {
            zt_mcp_result_error(call, "Diga onde soltar \"%s\" (target_role, target_name ou target_within)", description);
            return;
        }
        int target_matches = 0;
        int target = zt_mcp_ui_find_arg(editor, call, "target_", ZT_A11Y_DROP, &target_matches);
        if (target < 0) return;
        accepted = zt_a11y_drop(tree, node, target);
    } else {
        accepted = zt_a11y_trigger_action(tree, node, wanted);
    }
    // Several components of that name: the answer says which way to name another.
    const char* many = matches > 1 ? " (outros componentes tem esse nome: use within para escolher)" : "";
    if (accepted) {
        zt_mcp_result_printf(call, "Feito: %s em \"%s\". A interface muda no proximo quadro (ui_tree).", action,
                             description);
    } else if (editor->a11y_outcome == ZT_A11Y_OUTCOME_UNCHANGED) {
        // The gesture was made where the node shows, and nothing came of it.
        zt_mcp_result_error(call, "%s em \"%s\" nao mudou nada na interface: nada foi feito%s", action, description,
                            many);
    } else if (const zt_a11y_node* n = zt_a11y_node_at(tree, node);
               n != nullptr && (n->actions & wanted) != 0 && editor->a11y_outcome == ZT_A11Y_OUTCOME_UNREACHABLE) {
        // It takes the action, but no point of it can be pressed: presses go
        // only where the node shows, never onto what is drawn over it.
        zt_mcp_result_error(call, "\"%s\" esta coberto ou fora da janela: nada foi pressionado%s", description, many);
    } else {
        zt_mcp_result_error(call, "\"%s\" nao aceita a acao %s", description, action);
    }
}

void zt_mcp_tool_ui_type(void* user, zt_mcp_call* call) {
    zt_editor* editor = zt_agent_editor(user);
    const char* text = zt_mcp_args_string(call, "text", "");
    const char* key = zt_mcp_args_string(call, "key", nullptr);
    // Both are checked before either reaches the interface.
    int code = 0;
    if (has_text(key)) {
        for (const KeyName& row : KEYS) {
            if (std::strcmp(row.name, key) == 0) code = row.code;
        }
        if (code == 0) {
            zt_mcp_result_error(call, "Tecla \"%s\" desconhecida (enter, escape, backspace, delete, tab)", key);
            return;
        }
    }
    if (!has_text(text) && code == 0) {
        zt_mcp_result_error(call, "Diga o que digitar (text) ou que tecla apertar (key)");
        return;
    }
    if (has_text(text) && !zt_editor_type_text(editor, text)) {
        zt_mcp_result_error(call,
                            "Nada na interface recebe texto agora: abra um campo antes (ui_action com edit); nada foi "
                            "digitado");
        return;
    }
    if (code != 0) zt_editor_press_key(editor, code);
    zt_mcp_result_printf(call, "Digitado no componente com o foco.");
}

}  // extern "C"
