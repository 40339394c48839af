// Scratchblocks export: the stacks of a document tab printed as text, one
// block per line, C-blocks closed by "end", stacks ordered by y and separated
// by an empty line.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_scratchblocks_internal.h"

namespace {

// Stacks nested deeper than this are not printed further (a document that is
// not a forest must not exhaust the stack).
constexpr int MAX_PRINT_DEPTH = 512;
// The one type whose third mouth is written, after a "finalmente" line.
constexpr const char* THREE_MOUTHS = "Errors.Try";

// Escapes brackets, backslashes and the colons of a "::" with a backslash,
// and a line break as "\n".
void zt_scratchblocks_append_escaped(zt_project_buffer* buffer, const char* text);

bool live(const zt_project_tab* tab, int b) {
    return tab != nullptr && tab->blocks != nullptr && b >= 0 && b < tab->block_count && tab->blocks[b].used == 1;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void put(zt_project_buffer* buffer, const char* text) { zt_project_buffer_puts(buffer, text); }

void indent(zt_project_buffer* buffer, int depth) {
    for (int i = 0; i < depth; i++) put(buffer, "  ");
}

// A square text that would read as a dropdown ("v" alone, or ending in a
// blank and "v") gets its last blank or its "v" escaped.
void put_square_text(zt_project_buffer* buffer, const char* text) {
    size_t n = std::strlen(text);
    if (n == 1 && text[0] == 'v') {
        put(buffer, "\\v");
        return;
    }
    if (n >= 2 && text[n - 1] == 'v' && text[n - 2] == ' ') {
        std::string head(text, n - 2);
        zt_scratchblocks_append_escaped(buffer, head.c_str());
        put(buffer, "\\ v");
        return;
    }
    zt_scratchblocks_append_escaped(buffer, text);
}

// A text whose blanks at both ends the reader trims (a dropdown's, a
// variable's or a parameter's name): those are escaped.
void put_padded_text(zt_project_buffer* buffer, const char* text) {
    size_t n = std::strlen(text);
    size_t lead = 0;
    while (lead < n && (text[lead] == ' ' || text[lead] == '\t')) lead++;
    size_t tail = n;
    while (tail > lead && (text[tail - 1] == ' ' || text[tail - 1] == '\t')) tail--;
    for (size_t i = 0; i < lead; i++) {
        char blank[3] = {'\\', text[i], '\0'};
        put(buffer, blank);
    }
    std::string middle(text + lead, tail - lead);
    zt_scratchblocks_append_escaped(buffer, middle.c_str());
    for (size_t i = tail; i < n; i++) {
        char blank[3] = {'\\', text[i], '\0'};
        put(buffer, blank);
    }
}

void put_square(zt_project_buffer* buffer, const char* text) {
    put(buffer, "[");
    put_square_text(buffer, text);
    put(buffer, "]");
}

// What a literal gives: a text literal its long text (what the editor shows
// and the VM reads), the others their input 0 text.
const char* literal_value(const zt_project_block& block) {
    if (std::strcmp(block.type, "Literal.Text") == 0) return zt_project_block_lit(&block);
    return zt_project_block_text(&block, 0);
}

bool input_empty(const zt_project_tab* tab, const zt_project_block& block, int i) {
    return !live(tab, block.args[i]) && zt_project_block_text(&block, i)[0] == '\0';
}

// A fixed-table template fits a block when its list slots hold bare list
// variables and every input it does not show is empty.
bool template_fits(const zt_project_tab* tab, const zt_project_block& block, const zt_scratchblocks_template& tpl) {
    bool shown[ZT_EBLOCK_INPUTS] = {};
    for (int p = 0; p < tpl.part_count; p++) {
        int slot = tpl.slot[p];
        if (slot < 0 || slot >= ZT_EBLOCK_INPUTS) continue;
        shown[slot] = true;
        if (tpl.list[p]) {
            int v = block.args[slot];
            if (!live(tab, v) || std::strcmp(tab->blocks[v].type, "List.Var") != 0) return false;
            if (live(tab, tab->blocks[v].args[0])) return false;
        }
    }
    if (tpl.statement_input >= 0 && tpl.statement_input < ZT_EBLOCK_INPUTS) shown[tpl.statement_input] = true;
    for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
        if (!shown[i] && !input_empty(tab, block, i)) return false;
    }
    return true;
}

const zt_scratchblocks_template* choose_template(const zt_scratchblocks_template_set* set, const zt_project_tab* tab,
                                                 const zt_project_block& block) {
    if (set == nullptr || set->templates == nullptr) return nullptr;
    for (int i = 0; i < set->count; i++) {
        const zt_scratchblocks_template& tpl = set->templates[i];
        if (!tpl.builtin || tpl.alias || std::strcmp(tpl.type_id, block.type) != 0) continue;
        if (template_fits(tab, block, tpl)) return &tpl;
    }
    for (int i = 0; i < set->count; i++) {
        const zt_scratchblocks_template& tpl = set->templates[i];
        if (!tpl.builtin && std::strcmp(tpl.type_id, block.type) == 0) return &tpl;
    }
    return nullptr;
}

thread_local int print_depth = 0;

struct depth_guard {
    depth_guard() { print_depth++; }
    ~depth_guard() { print_depth--; }
    bool too_deep() const { return print_depth > MAX_PRINT_DEPTH; }
};

void zt_scratchblocks_append_escaped(zt_project_buffer* buffer, const char* text) {
    if (text == nullptr) return;
    const char* run = text;
    for (const char* p = text; *p != '\0'; p++) {
        const char* escape = nullptr;
        switch (*p) {
            case '[': escape = "\\["; break;
            case ']': escape = "\\]"; break;
            case '(': escape = "\\("; break;
            case ')': escape = "\\)"; break;
            case '<': escape = "\\<"; break;
            case '>': escape = "\\>"; break;
            case '\\': escape = "\\\\"; break;
            // A "::" would start a category.
            case ':':
                if (p[1] == ':' || (p > text && p[-1] == ':')) escape = "\\:";
                break;
            // A line break inside a text would end the block's line.
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            default: break;
        }
        if (escape == nullptr) continue;
        zt_project_buffer_append(buffer, run, static_cast<size_t>(p - run));
        put(buffer, escape);
        run = p + 1;
    }
    put(buffer, run);
}

}  // namespace

extern "C" {

int zt_scratchblocks_find_stmt_input(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int b,
                                     const zt_scratchblocks_template** out_template) {
    depth_guard guard;
    if (!live(tab, b) || guard.too_deep()) return -1;
    const zt_project_block& block = tab->blocks[b];
    if (set != nullptr && set->templates != nullptr) {
        for (int i = 0; i < set->count; i++) {
            const zt_scratchblocks_template& tpl = set->templates[i];
            if (tpl.statement_input >= 0 && std::strcmp(tpl.type_id, block.type) == 0) {
                if (out_template != nullptr) *out_template = &tpl;
                return b;
            }
        }
    }
    for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
        int found = zt_scratchblocks_find_stmt_input(set, tab, block.args[i], out_template);
        if (found >= 0) return found;
    }
    return -1;
}

}  // extern "C"

void zt_scratchblocks_find_stmt_inputs(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int b,
                                       std::vector<zt_scratchblocks_holder>* out) {
    depth_guard guard;
    if (out == nullptr || !live(tab, b) || guard.too_deep()) return;
    const zt_project_block& block = tab->blocks[b];
    int statement = -1;
    if (set != nullptr && set->templates != nullptr) {
        for (int i = 0; i < set->count; i++) {
            const zt_scratchblocks_template& tpl = set->templates[i];
            if (tpl.statement_input >= 0 && std::strcmp(tpl.type_id, block.type) == 0) {
                out->push_back({b, &tpl});
                statement = tpl.statement_input;
                break;
            }
        }
    }
    for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
        // A statement input holds statements, written on the lines below.
        if (i != statement) zt_scratchblocks_find_stmt_inputs(set, tab, block.args[i], out);
    }
}

namespace {

void zt_scratchblocks_print_block(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int b,
                                  zt_project_buffer* buffer, bool wrap);

void zt_scratchblocks_print_input(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int b, int input,
                                  int slot_kind, bool dropdown, zt_project_buffer* buffer) {
    const zt_project_block& block = tab->blocks[b];
    const char* own = input >= 0 && input < ZT_EBLOCK_INPUTS ? zt_project_block_text(&block, input) : "";
    int plugged = input >= 0 && input < ZT_EBLOCK_INPUTS ? block.args[input] : -1;
    if (live(tab, plugged)) {
        const zt_project_block& child = tab->blocks[plugged];
        if (!starts_with(child.type, "Literal.")) {
            int shape = zt_scratchblocks_template_shape(set, child.type);
            if (slot_kind == ZT_SB_ANGLE && std::strcmp(child.type, "Port.In") == 0) {
                put(buffer, "<");
                zt_scratchblocks_print_block(set, tab, plugged, buffer, false);
                put(buffer, ">");
            } else if (shape != ZT_SB_SHAPE_REPORTER && shape != ZT_SB_SHAPE_BOOLEAN) {
                // A block in an input is a value, whatever its type is known as
                // (a library that is not loaded): its brackets say so.
                put(buffer, "(");
                zt_scratchblocks_print_block(set, tab, plugged, buffer, false);
                put(buffer, ")");
            } else {
                zt_scratchblocks_print_block(set, tab, plugged, buffer, true);
            }
            return;
        }
        const char* value = literal_value(child);
        if (dropdown) {
            // A menu's choice, as the import reads the slot back (its own text).
            put(buffer, slot_kind == ZT_SB_ROUND ? "(" : "[");
            put_padded_text(buffer, value);
            put(buffer, slot_kind == ZT_SB_ROUND ? " v)" : " v]");
            return;
        }
        if (slot_kind == ZT_SB_ROUND && (value[0] == '\0' || zt_scratchblocks_is_number(value))) {
            put(buffer, "(");
            zt_scratchblocks_append_escaped(buffer, value);
            put(buffer, ")");
        } else {
            put_square(buffer, value);
        }
        return;
    }
    if (slot_kind == ZT_SB_ANGLE && own[0] == '\0') {
        put(buffer, "<>");
        return;
    }
    if (slot_kind == ZT_SB_ANGLE) {
        // A value kept in a condition input (a file from before the import
        // named such values) is written as it is, never as an empty condition.
        slot_kind = zt_scratchblocks_is_number(own) ? ZT_SB_ROUND : ZT_SB_SQUARE;
    }
    if (dropdown) {
        put(buffer, slot_kind == ZT_SB_ROUND ? "(" : "[");
        put_padded_text(buffer, own);
        put(buffer, slot_kind == ZT_SB_ROUND ? " v)" : " v]");
        return;
    }
    if (slot_kind == ZT_SB_ROUND && (own[0] == '\0' || zt_scratchblocks_is_number(own))) {
        put(buffer, "(");
        zt_scratchblocks_append_escaped(buffer, own);
        put(buffer, ")");
        return;
    }
    put_square(buffer, own);
}

void zt_scratchblocks_print_block(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int b,
                                  zt_project_buffer* buffer, bool wrap) {
    depth_guard guard;
    if (!live(tab, b) || guard.too_deep()) return;
    const zt_project_block& block = tab->blocks[b];
    const zt_scratchblocks_catalog* catalog = set != nullptr ? set->catalog : nullptr;
    int shape = zt_scratchblocks_template_shape(set, block.type);
    const char* close = nullptr;
    if (wrap && shape == ZT_SB_SHAPE_REPORTER) {
        put(buffer, "(");
        close = ")";
    } else if (wrap && shape == ZT_SB_SHAPE_BOOLEAN) {
        put(buffer, "<");
        close = ">";
    }

    if (std::strcmp(block.type, "Variables.Get") == 0) {
        put_padded_text(buffer, zt_project_block_text(&block, 0));
    } else if (std::strcmp(block.type, "Port.Define") == 0) {
        put(buffer, "define ");
        const char* spec = catalog != nullptr && catalog->user_block_spec != nullptr
                               ? catalog->user_block_spec(zt_project_block_text(&block, 0), catalog->user)
                               : nullptr;
        if (spec != nullptr) {
            put(buffer, spec);
        } else {
            zt_scratchblocks_append_escaped(buffer, zt_project_block_text(&block, 0));
        }
    } else if (std::strcmp(block.type, "Port.In") == 0) {
        put_padded_text(buffer, zt_project_block_text(&block, 0));
        put(buffer, " :: custom-arg");
    } else if (starts_with(block.type, "Literal.")) {
        if (close != nullptr) {
            // A literal standing alone: its value in square brackets, so that
            // it does not read as a variable, and its type when not a text.
            put_square(buffer, literal_value(block));
            if (std::strcmp(block.type, "Literal.Text") != 0) {
                put(buffer, " :: ");
                put(buffer, block.type);
            }
        } else {
            zt_scratchblocks_append_escaped(buffer, literal_value(block));
        }
    } else if (const zt_scratchblocks_template* tpl = choose_template(set, tab, block)) {
        for (int p = 0; p < tpl->part_count; p++) {
            if (p > 0) put(buffer, " ");
            const zt_scratchblocks_tpart& part = tpl->parts[p];
            int slot = tpl->slot[p];
            if (slot < 0) {
                switch (part.kind) {
                    case ZT_SB_ROUND:
                        put(buffer, "(");
                        zt_scratchblocks_append_escaped(buffer, part.text);
                        put(buffer, ")");
                        break;
                    case ZT_SB_SQUARE:
                        put(buffer, "[");
                        zt_scratchblocks_append_escaped(buffer, part.text);
                        put(buffer, part.dropdown ? " v]" : "]");
                        break;
                    case ZT_SB_ANGLE:
                        put(buffer, "<");
                        put(buffer, part.text);
                        put(buffer, ">");
                        break;
                    default: put(buffer, part.text); break;
                }
                continue;
            }
            if (tpl->list[p]) {
                int v = slot < ZT_EBLOCK_INPUTS ? block.args[slot] : -1;
                put(buffer, "[");
                if (live(tab, v)) put_padded_text(buffer, zt_project_block_text(&tab->blocks[v], 0));
                put(buffer, " v]");
                continue;
            }
            int kind = part.kind;
            if (kind == ZT_SB_WORD) {
                int answer = catalog != nullptr && catalog->input_kind != nullptr
                                 ? catalog->input_kind(block.type, slot, catalog->user)
                                 : ZT_SB_INPUT_ANY;
                kind = answer == ZT_SB_INPUT_NUMBER    ? ZT_SB_ROUND
                       : answer == ZT_SB_INPUT_BOOLEAN ? ZT_SB_ANGLE
                                                       : ZT_SB_SQUARE;
            }
            zt_scratchblocks_print_input(set, tab, b, slot >= ZT_EBLOCK_INPUTS ? 99 : slot, kind, part.dropdown,
                                         buffer);
        }
        if (tpl->shadowed) {
            // Another type reads the same words: the type id tells them apart.
            put(buffer, " :: ");
            put(buffer, tpl->type_id);
        } else if (tpl->builtin) {
            if (tpl->category[0] != '\0') {
                put(buffer, " :: ");
                put(buffer, tpl->category);
            }
        } else {
            const char* category = catalog != nullptr && catalog->category_of != nullptr
                                       ? catalog->category_of(block.type, catalog->user)
                                       : nullptr;
            put(buffer, " :: ");
            put(buffer, category != nullptr && category[0] != '\0' ? category : "extension");
        }
    } else {
        // The type id and its inputs in order up to the last one used, an
        // empty one as "[]", so that each comes back to its own place.
        put(buffer, block.type);
        int used = 0;
        for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
            if (!input_empty(tab, block, i)) used = i + 1;
        }
        for (int i = 0; i < used; i++) {
            put(buffer, " ");
            zt_scratchblocks_print_input(set, tab, b, i, ZT_SB_SQUARE, false, buffer);
        }
        put(buffer, " :: extension");
    }
    if (close != nullptr) put(buffer, close);
}

void zt_scratchblocks_print_stack(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int b, int depth,
                                  zt_project_buffer* buffer) {
    depth_guard guard;
    if (guard.too_deep()) return;
    int steps = 0;
    for (; live(tab, b) && steps <= tab->block_count; b = tab->blocks[b].next, steps++) {
        const zt_project_block& block = tab->blocks[b];
        indent(buffer, depth);
        zt_scratchblocks_print_block(set, tab, b, buffer, true);
        put(buffer, "\n");
        // Every statement input of the line, in the order the line shows
        // them, each stack closed by its "end".
        std::vector<zt_scratchblocks_holder> holders;
        zt_scratchblocks_find_stmt_inputs(set, tab, b, &holders);
        for (const zt_scratchblocks_holder& holder : holders) {
            int input = holder.tpl->statement_input;
            if (input >= ZT_EBLOCK_INPUTS) continue;
            zt_scratchblocks_print_stack(set, tab, tab->blocks[holder.block].args[input], depth + 1, buffer);
            indent(buffer, depth);
            put(buffer, "end\n");
        }
        int shape = zt_scratchblocks_template_shape(set, block.type);
        if (shape == ZT_SB_SHAPE_C || shape == ZT_SB_SHAPE_C_ELSE || shape == ZT_SB_SHAPE_CAP) {
            zt_scratchblocks_print_stack(set, tab, block.sub[0], depth + 1, buffer);
            if (shape == ZT_SB_SHAPE_C_ELSE) {
                indent(buffer, depth);
                put(buffer, "else\n");
                zt_scratchblocks_print_stack(set, tab, block.sub[1], depth + 1, buffer);
                if (std::strcmp(block.type, THREE_MOUTHS) == 0) {
                    // The try block's third mouth, marked as its own like a library block.
                    indent(buffer, depth);
                    put(buffer, "finalmente :: ");
                    put(buffer, THREE_MOUTHS);
                    put(buffer, "\n");
                    zt_scratchblocks_print_stack(set, tab, block.sub[2], depth + 1, buffer);
                }
            }
            indent(buffer, depth);
            put(buffer, "end\n");
        }
    }
}

}  // namespace

extern "C" {

char* zt_scratchblocks_export(const zt_project_tab* tab, const zt_scratchblocks_catalog* catalog) {
    if (tab == nullptr) return nullptr;
    zt_scratchblocks_template_set set{};
    zt_scratchblocks_build_templates(&set, catalog, nullptr, 0);
    char* text = zt_scratchblocks_export_with(tab, &set);
    std::free(set.templates);
    return text;
}

char* zt_scratchblocks_export_with(const zt_project_tab* tab, const zt_scratchblocks_template_set* set_in) {
    if (tab == nullptr || set_in == nullptr || set_in->templates == nullptr) return nullptr;
    const zt_scratchblocks_template_set& set = *set_in;

    std::vector<int> roots;
    if (tab->top != nullptr) {
        for (int i = 0; i < tab->top_count; i++) {
            int b = tab->top[i];
            if (!live(tab, b)) continue;
            // Stable insertion by y.
            size_t at = roots.size();
            while (at > 0 && tab->blocks[roots[at - 1]].y > tab->blocks[b].y) at--;
            roots.insert(roots.begin() + static_cast<long>(at), b);
        }
    }

    zt_project_buffer buffer{};
    put(&buffer, "");
    for (size_t i = 0; i < roots.size(); i++) {
        if (i > 0) put(&buffer, "\n");
        zt_scratchblocks_print_stack(&set, tab, roots[i], 0, &buffer);
    }
    return zt_project_buffer_take(&buffer);
}

}  // extern "C"
