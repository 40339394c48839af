// Agent tools for stacks and scratchblocks text: list_stacks,
// get_scratchblocks, add_scratchblocks, replace_stack, delete_stack and
// move_stack. A stack is named by its first block's id (the block's serial,
// never given again); any block of it names the stack.
#include "zt_agent_stacks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zt_agent.h"
#include "zt_canvas.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_json.h"
#include "zt_sb_catalog.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Sizes the roots arrays of add_scratchblocks and replace_stack, is handed to the import as their
// capacity, and caps the report loop, so these uses must stay in step.
constexpr int MAX_REPORTED = 64;
// The problems of a text reach the agent whole up to this many bytes.
constexpr size_t WARNING_LIMIT = 64 * 1024;
// import_code searches the importer's problem texts for this exact wording and takes what follows
// as the unknown line. If the two wordings drift apart, the hint simply stays empty.
constexpr std::string_view UNKNOWN_BLOCK = "bloco desconhecido: ";
constexpr int NEAREST_LABELS = 3;
constexpr const char* MISSING_CODE = "Falta o argumento \"code\" (texto em scratchblocks)";

// Appends a text whole: the stack texts of a listing are never cut.
void append_whole(zt_agent_listing* listing, const char* text) {
    // The listing's buffer starts as NULL and is grown by the append, which updates length and
    // capacity. Whoever declared the listing frees its text with std::free.
    zt_agent_text_append(&listing->text, &listing->length, &listing->capacity, text, std::strlen(text));
}

// Writes how block b hangs from its parent, worked out from parent_slot. The tests depend on the
// numbering: ZT_SLOT_NEXT is ruled out first, and then everything below ZT_SLOT_INPUT counts as a
// mouth. Mouths are numbered from zero, so ZT_SLOT_MOUTH + 1 gives "boca 1".
void relation_of(const zt_block_store* store, int b, char* out, size_t size) {
    const zt_eblock& block = store->blocks[b];
    // A parent that is not live counts as no parent, the same test zt_mcp_list_chain uses to
    // answer parent -1, so the two fields agree.
    if (!zt_agent_block_live(store, block.parent)) {
        zt_utf8_copy(out, size, "topo");
    } else if (block.parent_slot == ZT_SLOT_NEXT) {
        zt_utf8_copy(out, size, "abaixo");
    } else if (block.parent_slot < ZT_SLOT_INPUT) {
        zt_utf8_format(out, size, "boca %d", block.parent_slot - ZT_SLOT_MOUTH);
    } else {
        // The slot indexes the parent's inputs, so the name comes from the parent's type and not
        // from the type of b.
        zt_utf8_format(out, size, "campo %s",
                       zt_agent_input_name(store->blocks[block.parent].type, block.parent_slot - ZT_SLOT_INPUT));
    }
}

// The top-level stacks in the order of their roots' y, the stack-list order between equal y.
std::vector<int> stacks_by_y(const zt_block_store* store) {
    std::vector<int> roots;
    for (int s = 0; s < store->stack_count; s++) {
        int b = store->stacks[s];
        // Entries that are not live are dropped here, so the comparator below reads y from live
        // blocks only.
        if (zt_agent_block_live(store, b)) roots.push_back(b);
    }
    // Stability keeps ties in list order: roots with y 40, 10 and 40 come out as the 10, then the
    // two 40s as they stood in the list.
    std::stable_sort(roots.begin(), roots.end(),
                     [store](int a, int b) { return store->blocks[a].y < store->blocks[b].y; });
    return roots;
}

// Turns the "stack" argument into the index of its root, climbing from whichever block was named.
// On -1 the callers just return, adding no message of their own.
int stack_root(zt_mcp_call* call, zt_tab* tab) {
    int b = zt_mcp_arg_block(call, tab, "stack");
    return b < 0 ? -1 : zt_eblock_root(&tab->store, b);
}

// Starts the vanishing animation of a chain about to be deleted. It reads the chain from the
// store, so it has to run before zt_eblock_delete_chain.
void start_vanish(zt_editor* editor, zt_tab* tab, int root) {
    // Nothing is animated when the tab is not the current one or the scripts panel is hidden; the
    // deletion itself goes ahead regardless.
    if (tab != zt_editor_current_tab(editor) || !editor->panel_visible[ZT_PANEL_SCRIPTS]) return;
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    zt_canvas_start_vanish(editor, &tab->store, root, true, scripts.x, scripts.y + ZT_PANEL_HEADER, true);
}

// Builds the code's stacks at (x, y); any problem in the code leaves the tab
// as it was. Answers the number of stacks (roots in roots), or -1 after the
// warning was filled with every problem, joined by "; " (possibly empty;
// past WARNING_LIMIT bytes the rest are counted, and their whole list goes to
// a file in the user's folder that the warning names). The import's notes
// follow in the warning, each as "nota: ...". `hint` gets the sentence a
// refusal ends with when a line named no block (empty otherwise).
int import_code(zt_editor* editor, zt_tab* tab, const char* code, float x, float y, int* roots, std::string* warning,
                std::string* hint) {
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    int made =
        zt_scratchblocks_import_into(editor, &tab->store, code, x, y, roots, MAX_REPORTED, &problems, true, &notes);
    // The first unknown line gets the labels nearest to it, and where the rest are.
    hint->clear();
    // Stops at the first problem that names an unknown block, so one answer carries at most one
    // set of suggestions however many lines failed.
    for (const std::string& problem : problems) {
        size_t at = problem.find(UNKNOWN_BLOCK);
        if (at == std::string::npos) continue;
        // Keeps only what follows the phrase: a problem ending in "bloco desconhecido: pule" gives
        // the line "pule", whatever text stands before the phrase.
        std::string line = problem.substr(at + UNKNOWN_BLOCK.size());
        std::string near = zt_agent_nearest_labels(editor, line, NEAREST_LABELS);
        *hint = near.empty() ? " Os rotulos aceitos estao em list_block_types."
                             : " Parecidos com \"" + line + "\": " + near + " (todos os rotulos em list_block_types).";
        break;
    }
    // Adds two bytes for "; " after each problem, the last one included, so the sum is two above
    // the joined length: three problems of 10 bytes count 36 for a text of 34. Any sum below
    // WARNING_LIMIT therefore leaves room for the terminator too.
    size_t whole = 0;
    for (const std::string& problem : problems) whole += problem.size() + 2;
    std::string where;
    // Only a list that may not fit in the buffer is written to a file. An empty path leaves
    // `where` empty, and the warning then names no file.
    if (whole >= WARNING_LIMIT) {
        std::string path = zt_scratchblocks_write_problem_list("texto do agente", nullptr, problems);
        if (!path.empty()) where = ", lista completa em " + path;
    }
    // The vector keeps 64 KB off the call stack and starts zeroed, so with nothing written to it
    // the warning is the empty string.
    std::vector<char> joined(WARNING_LIMIT);
    zt_scratchblocks_summarize_problems(problems, where.c_str(), joined.data(), joined.size());
    warning->assign(joined.data());
    // Notes never refuse the code; they ride with the answer.
    for (const std::string& note : notes) *warning += (warning->empty() ? "nota: " : "; nota: ") + note;
    // Callers test for less than 1, which treats a refusal (-1) and code that gave no stack (0)
    // alike; the warning tells them apart.
    return made;
}

// An absent "code" and an empty one get the same error. After a null return the caller only has to
// leave, since the error is already set.
const char* code_argument(zt_mcp_call* call) {
    const char* code = zt_mcp_args_string(call, "code", nullptr);
    if (code == nullptr || code[0] == '\0') {
        zt_mcp_result_error(call, "%s", MISSING_CODE);
        return nullptr;
    }
    return code;
}

// Appends the objects and lines of a chain and everything nested in it.
void zt_mcp_list_chain(zt_tab* tab, int first, int depth, zt_json_node* blocks, zt_agent_listing* listing) {
    zt_block_store* store = &tab->store;
    // The step count bounds the walk by the store's slot count, so next links that formed a ring
    // would still end the loop.
    for (int b = first, steps = 0; zt_agent_block_live(store, b) && steps <= store->slot_count; steps++) {
        const zt_eblock& block = store->blocks[b];
        char label[ZT_AGENT_LABEL_SIZE];
        zt_agent_describe_block(store, b, label, sizeof label);
        char relation[96];
        relation_of(store, b, relation, sizeof relation);

        zt_json_node* object = zt_json_new_object();
        zt_json_object_take(object, "id", zt_json_new_number(static_cast<double>(zt_agent_block_id(store, b))));
        zt_json_object_take(object, "type", zt_json_new_string(block.type_name));
        zt_json_object_take(object, "label", zt_json_new_string(label));
        // A block may have no type; it is then listed with its stored type_name and the shape
        // "desconhecido".
        const char* shape_name = block.type != nullptr ? zt_agent_shape_name(block.type) : "desconhecido";
        zt_json_object_take(object, "shape", zt_json_new_string(shape_name));
        double parent = zt_agent_block_live(store, block.parent)
                            ? static_cast<double>(zt_agent_block_id(store, block.parent))
                            : -1.0;
        zt_json_object_take(object, "parent", zt_json_new_number(parent));
        zt_json_object_take(object, "relation", zt_json_new_string(relation));
        zt_json_node* inputs = zt_json_new_object();
        int count = zt_eblock_type_input_count(block.type);
        for (int k = 0; k < count; k++) {
            // The JSON kind tells the two cases apart: a number is the id of a block plugged into
            // the input, a string is the text typed there. So 12 means block 12, and "12" means
            // the characters.
            if (zt_agent_block_live(store, block.inputs[k])) {
                zt_json_object_take(inputs, zt_agent_input_name(block.type, k),
                                    zt_json_new_number(static_cast<double>(zt_agent_block_id(store, block.inputs[k]))));
            } else {
                const char* text = zt_eblock_input_text(&block, k);
                zt_json_object_take(inputs, zt_agent_input_name(block.type, k), zt_json_new_string(text));
            }
        }
        zt_json_object_take(object, "inputs", inputs);
        // Added before the recursion below, so the array is flat and in preorder: a block comes
        // ahead of what is nested in it, and "parent" and "relation" carry the structure.
        zt_json_array_take(blocks, object);

        char line[512];
        // The width 2 * depth applied to an empty string makes the indent: depth 3 gives six
        // spaces before the id.
        zt_utf8_format(line, sizeof line, "%*s[%llu] %s  (%s, %s)\n", 2 * depth, "", zt_agent_block_id(store, b), label,
                       block.type_name, relation);
        append_whole(listing, line);

        // Goes over all the input slots and not just the count of the type, so a live block in a
        // slot beyond that count is still listed.
        for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
            if (zt_agent_block_live(store, store->blocks[b].inputs[k])) {
                zt_mcp_list_chain(tab, store->blocks[b].inputs[k], depth + 1, blocks, listing);
            }
        }
        int shape = zt_eblock_type_shape(store->blocks[b].type);
        // Bounded both by the mouths the shape has and by the size of the mouths array.
        for (int m = 0; m < zt_eblock_shape_mouths(shape) && m < ZT_EBLOCK_MOUTHS; m++) {
            if (zt_agent_block_live(store, store->blocks[b].mouths[m])) {
                zt_mcp_list_chain(tab, store->blocks[b].mouths[m], depth + 1, blocks, listing);
            }
        }
        // A reporter is a value inside an input, not a step in a sequence, so its next link is not
        // followed.
        if (zt_eblock_shape_is_reporter(shape)) break;
        b = store->blocks[b].next;
    }
}

// The entry object of the stack at root (id, x, y, scratchblocks, blocks);
// appends the stack's text block to the listing. The stack's text is never cut.
zt_json_node* zt_mcp_stack_entry(zt_editor* editor, zt_tab* tab, int root, zt_agent_listing* listing) {
    const zt_eblock& block = tab->store.blocks[root];
    // The text is freed in this function, after both the listing and the entry have used it. NULL
    // is shown as an empty text in both.
    char* text = zt_scratchblocks_tab_to_text(editor, &tab->store, root);
    char head[128];
    const zt_agent_id id = zt_agent_block_id(&tab->store, root);
    // The text rounds the position while the entry keeps it: an x of 12.75 prints as 13 but stays
    // 12.75 in the structured form.
    zt_utf8_format(head, sizeof head, "== pilha %llu em (%.0f, %.0f)\n", id, block.x, block.y);
    append_whole(listing, head);
    append_whole(listing, text != nullptr ? text : "");
    append_whole(listing, "\n");

    zt_json_node* entry = zt_json_new_object();
    zt_json_object_take(entry, "id", zt_json_new_number(static_cast<double>(id)));
    zt_json_object_take(entry, "x", zt_json_new_number(block.x));
    zt_json_object_take(entry, "y", zt_json_new_number(block.y));
    zt_json_object_take(entry, "scratchblocks", zt_json_new_string(text != nullptr ? text : ""));
    std::free(text);
    zt_json_node* blocks = zt_json_new_array();
    zt_mcp_list_chain(tab, root, 0, blocks, listing);
    append_whole(listing, "\n");
    zt_json_object_take(entry, "blocks", blocks);
    return entry;
}

// The answer of add_scratchblocks and replace_stack.
void zt_mcp_report_stacks(zt_editor* editor, zt_mcp_call* call, zt_tab* tab, const int* roots, int count,
                          const char* warning) {
    bool warned = warning != nullptr && warning[0] != '\0';
    // The roots array holds MAX_REPORTED entries, so the clamp keeps the index inside it: a count
    // of 70 would show 64.
    int shown = std::min(count, MAX_REPORTED);
    zt_agent_listing listing{};
    zt_json_node* stacks = zt_json_new_array();
    for (int i = 0; i < shown; i++) {
        if (!zt_agent_block_live(&tab->store, roots[i])) continue;
        zt_json_node* entry = zt_mcp_stack_entry(editor, tab, roots[i], &listing);
        zt_json_array_take(stacks, entry);
    }
    zt_mcp_result_printf(call, "%d pilha(s) na aba \"%s\"%s%s\n\n", shown, tab->name, warned ? ". Aviso: " : "",
                         warned ? warning : "");
    // Passed as an argument and not as the format, so a percent sign in a block's text is printed
    // as it is. The text is still NULL if nothing was appended.
    zt_mcp_result_printf(call, "%s", listing.text != nullptr ? listing.text : "");
    std::free(listing.text);
    zt_json_node* result = zt_json_new_object();
    zt_json_object_take(result, "stacks", stacks);
    if (warned) zt_json_object_take(result, "warning", zt_json_new_string(warning));
    zt_mcp_result_set_structured(call, result);
}

}  // namespace

extern "C" {

void zt_mcp_tool_list_stacks(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    int index = -1;
    zt_tab* tab = zt_agent_block_tab(editor, call, &index);
    if (tab == nullptr) return;
    // Runs before any y is read, so the sort and the reported positions both see the store as the
    // relayout leaves it.
    zt_eblock_relayout_all(&tab->store);
    std::vector<int> roots = stacks_by_y(&tab->store);
    zt_agent_listing listing{};
    zt_json_node* stacks = zt_json_new_array();
    // The text and the JSON array are filled in the same pass, which gives both the same
    // top-to-bottom order.
    for (int root : roots) {
        zt_json_node* entry = zt_mcp_stack_entry(editor, tab, root, &listing);
        zt_json_array_take(stacks, entry);
    }
    zt_mcp_result_printf(call, "Aba %d \"%s\": %d pilha(s)\n\n", index, tab->name, static_cast<int>(roots.size()));
    zt_mcp_result_printf(call, "%s", listing.text != nullptr ? listing.text : "");
    std::free(listing.text);
    zt_json_node* result = zt_json_new_object();
    zt_json_object_take(result, "tab", zt_json_new_number(index));
    zt_json_object_take(result, "stacks", stacks);
    zt_mcp_result_set_structured(call, result);
}

void zt_mcp_tool_get_scratchblocks(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    // -1 asks for the text of the whole tab. A "stack" that is given but names no block ends the
    // call instead of falling back to that.
    int root = -1;
    if (zt_mcp_args_has(call, "stack")) {
        root = stack_root(call, tab);
        if (root < 0) return;
    }
    char* text = zt_scratchblocks_tab_to_text(editor, &tab->store, root);
    zt_mcp_result_printf(call, "%s", text != nullptr && text[0] != '\0' ? text : "(aba vazia)");
    std::free(text);
}

// Tab, code and position are all checked before the import, so a bad argument leaves the tab
// unchanged.
void zt_mcp_tool_add_scratchblocks(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    const char* code = code_argument(call);
    if (code == nullptr) return;
    float x0 = 0, y0 = 0;
    // The free spot is the fallback for each axis on its own: with a spot at (20, 300) and only x
    // = 100 given, the stacks start at (100, 300).
    zt_mcp_free_spot(tab, &x0, &y0);
    float x = x0, y = y0;
    if (!zt_agent_arg_position(call, "x", x0, &x) || !zt_agent_arg_position(call, "y", y0, &y)) return;
    int roots[MAX_REPORTED];
    std::string warning;
    std::string hint;
    int count = import_code(editor, tab, code, x, y, roots, &warning, &hint);
    if (count < 1) {
        if (!warning.empty()) {
            // Code with a problem is not applied half-way: nothing was made.
            zt_mcp_result_error(call, "Nada foi criado: %s. Corrija o codigo e envie de novo.%s", warning.c_str(),
                                hint.c_str());
        } else {
            // With no problem to quote, the answer explains the accepted notation instead.
            zt_mcp_result_error(call,
                                "Nenhuma pilha reconhecida%s%s. Use a notacao do forum do Scratch, com os rotulos de "
                                "list_block_types (ex.: \"quando a bandeira for clicado\" / \"escreva [oi] []\").",
                                "", "");
        }
        return;
    }
    zt_eblock_relayout_all(&tab->store);
    zt_mcp_report_stacks(editor, call, tab, roots, count, warning.c_str());
}

// Builds the new stacks where the old one stands and deletes the old one only once the import has
// succeeded, so refused code costs the agent nothing.
void zt_mcp_tool_replace_stack(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    int root = stack_root(call, tab);
    if (root < 0) return;
    const char* code = code_argument(call);
    if (code == nullptr) return;
    int roots[MAX_REPORTED];
    std::string warning;
    std::string hint;
    // Copied by value before the import adds blocks to the same store.
    float x = tab->store.blocks[root].x, y = tab->store.blocks[root].y;
    int count = import_code(editor, tab, code, x, y, roots, &warning, &hint);
    if (count < 1) {
        // The pieces appear only when filled: ": " precedes a warning, and "." closes the sentence
        // when a hint follows, because the hint brings its own leading space.
        zt_mcp_result_error(call, "O codigo novo nao virou nenhuma pilha%s%s; a pilha %llu ficou como estava%s%s",
                            warning.empty() ? "" : ": ", warning.c_str(), zt_agent_block_id(&tab->store, root),
                            hint.empty() ? "" : ".", hint.c_str());
        return;
    }
    // The new stacks exist before the old one goes, so they never take its ids.
    start_vanish(editor, tab, root);
    // `root` is still the old stack's index; the report below goes by `roots`, which holds the new
    // ones.
    zt_eblock_delete_chain(editor, &tab->store, root);
    zt_eblock_relayout_all(&tab->store);
    zt_mcp_report_stacks(editor, call, tab, roots, count, warning.c_str());
}

void zt_mcp_tool_delete_stack(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    int root = stack_root(call, tab);
    if (root < 0) return;
    char label[ZT_AGENT_LABEL_SIZE];
    // The label and id are taken while the block still exists, because the answer is written after
    // the deletion.
    zt_agent_describe_block(&tab->store, root, label, sizeof label);
    const zt_agent_id id = zt_agent_block_id(&tab->store, root);
    start_vanish(editor, tab, root);
    zt_eblock_delete_chain(editor, &tab->store, root);
    zt_eblock_relayout_all(&tab->store);
    zt_mcp_result_printf(call, "Pilha %llu (\"%s\") apagada", id, label);
}

void zt_mcp_tool_move_stack(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    int root = stack_root(call, tab);
    if (root < 0) return;
    zt_json_node* x_node = zt_mcp_args_get(call, "x");
    zt_json_node* y_node = zt_mcp_args_get(call, "y");
    // An explicit null counts as missing. Both axes are required because the fallback passed below
    // is 0, which would send a stack with one axis left out to that edge.
    if (x_node == nullptr || y_node == nullptr || zt_json_kind(x_node) == ZT_JSON_NULL ||
        zt_json_kind(y_node) == ZT_JSON_NULL) {
        zt_mcp_result_error(call, "Faltam x e y");
        return;
    }
    float x = 0, y = 0;
    // Both values are read before the store is touched, so a bad y does not leave the stack moved
    // in x alone.
    if (!zt_agent_arg_position(call, "x", 0, &x) || !zt_agent_arg_position(call, "y", 0, &y)) return;
    zt_block_store* store = &tab->store;
    store->blocks[root].x = x;
    store->blocks[root].y = y;
    zt_eblock_stack_add(store, root);
    zt_eblock_relayout_all(store);
    // The position is read back from the store after the relayout, so the answer tells where the
    // stack ended up and not just what was asked.
    zt_mcp_result_printf(call, "Pilha %llu em (%.0f, %.0f)", zt_agent_block_id(store, root), store->blocks[root].x,
                         store->blocks[root].y);
}

}  // extern "C"
