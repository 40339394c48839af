// A rich project document for the project file tests, and a field-by-field
// comparison of two documents.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_project.h"

namespace project_fixture {

// The text goes through "%s", so a percent sign in it is copied literally. A text of size bytes or
// more is cut to size - 1 bytes and still terminated, so size must be the whole field, terminator
// included.
inline void put_text(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

// Three tabs (one a user block's definition, one empty), sparse block slots
// with links in every kind of slot, texts with quotes, newlines, markup and
// accents, groups, two user blocks, one variable of each kind, a text longer
// than its field, a variable holding lists and an object, and named lists
// (one empty, one with a name as long as a list name gets).
inline zt_project* make_rich() {
    zt_project* p = zt_project_new();
    int main_tab = zt_project_add_tab(p, "Principal \"um\" <a&b>", false);
    int def_tab = zt_project_add_tab(p, "Definição", true);
    zt_project_add_tab(p, "", false);
    // A value other than 0, so a current tab that is lost and falls back to zero shows up in
    // difference().
    p->cur_tab = 1;

    // Taken after the last zt_project_add_tab call, so the pointer does not depend on adding a tab
    // leaving earlier ones in place.
    zt_project_tab* t = &p->tabs[main_tab];
    // -120.5 is exact in binary and 0.1 is not, so the scroll pair covers both a plain and a
    // rounded float.
    t->ws_sx = -120.5f;
    t->ws_sy = 0.1f;
    t->color = 3;
    auto block = [&](zt_project_tab* tab, int i, const char* type, float x, float y) {
        zt_project_block* b = zt_project_tab_block_slot(tab, i);
        b->used = 1;
        put_text(b->type, sizeof b->type, type);
        b->x = x;
        b->y = y;
        return b;
    };
    block(t, 0, "Events.WhenFlag", 40, 52.5f);
    // Slots 1, 4, 6 to 8 and 10 to 69 are never filled here. Links and difference() go by slot
    // index, so closing the gaps would change the document.
    block(t, 2, "Control.Repeat", 40, 100);
    block(t, 3, "Literal.Text", 0, 0);
    // Printed with only six significant digits, 1234567.5 would come back as 1234570, so this
    // position needs a writer that keeps more.
    block(t, 5, "Looks.Say", 1234567.5f, -0.001f);
    block(t, 9, "Operators.Add", 12.345678f, 3);
    block(t, 70, "Control.IfElse", 500, 600);
    zt_project_tab_link(t, 0, ZT_PROJECT_LINK_NEXT, 2);
    zt_project_tab_link(t, 2, ZT_PROJECT_LINK_MOUTH, 5);
    zt_project_tab_link(t, 5, ZT_PROJECT_LINK_INPUT, 3);
    zt_project_tab_link(t, 2, ZT_PROJECT_LINK_INPUT, 9);
    // LINK_MOUTH + 1 addresses the mouth after the first, and -1 is no slot index, so no block is
    // attached there.
    zt_project_tab_link(t, 70, ZT_PROJECT_LINK_MOUTH + 1, -1);
    zt_project_tab_set_text(t, 2, 0, "10");
    zt_project_tab_set_text(t, 9, 0, "1,5");
    zt_project_tab_set_text(t, 9, 1, "diz \"oi\"\ttab\\barra");
    // One bare newline and one carriage return with newline: normalising line ends would alter
    // this text.
    zt_project_tab_set_text(t, 5, 15, "l'última <linha>\nsegunda\r\n");
    // The loop below counts bytes, not characters. Each pass adds 11, so the literal ends between
    // 480 and 490 bytes.
    std::string lit = "Linha 1\nLinha 2 com acentuação: ção, ü, 日本語 e um emoji 🙂; & < > \" '";
    while (lit.size() < 480) lit += " mais texto";
    zt_project_tab_set_lit(t, 3, lit.c_str());
    // The top list is compared entry by entry, so the order of these two calls is part of the
    // document.
    zt_project_tab_raise_top(t, 70);
    zt_project_tab_raise_top(t, 0);
    // The values fill the members in declaration order: position, size, color, title. Entries are
    // written directly, so group_count has to be set by hand to match.
    t->groups[0] = {10, 20, 300, 200, 2, "Grupo A"};
    t->groups[1] = {-5.25f, 7, 640, 480.5f, 0, "B & <C>"};
    t->group_count = 2;

    zt_project_tab* d = &p->tabs[def_tab];
    // Matches the index of the user block below whose tab is def_tab; keep the two in step.
    d->comp_id = 1;
    d->color = 7;
    block(d, 0, "Port.Define", 20, 20);
    block(d, 1, "Port.Out", 20, 60);
    zt_project_tab_link(d, 0, ZT_PROJECT_LINK_NEXT, 1);
    zt_project_tab_set_text(d, 1, 0, "resultado");
    zt_project_tab_raise_top(d, 0);

    p->user_block_count = 2;
    zt_project_user_block* u = &p->user_blocks[0];
    put_text(u->name, sizeof u->name, "pular");
    u->color = 4;
    // -1 is no tab index: this user block has no definition tab.
    u->tab = -1;
    u->parts[0] = {ZT_PART_NAME, "pular"};
    u->part_count = 1;
    u = &p->user_blocks[1];
    put_text(u->name, sizeof u->name, "soma de dois");
    u->color = 1;
    u->tab = def_tab;
    u->input_count = 2;
    put_text(u->inputs[0], sizeof u->inputs[0], "a");
    put_text(u->inputs[1], sizeof u->inputs[1], "b é");
    u->output_count = 1;
    put_text(u->outputs[0], sizeof u->outputs[0], "resultado");
    // The name part is "soma" while the block's name is "soma de dois", so neither can be rebuilt
    // from the other. The input and boolean parts repeat the two input names in order.
    u->parts[0] = {ZT_PART_NAME, "soma"};
    u->parts[1] = {ZT_PART_INPUT, "a"};
    u->parts[2] = {ZT_PART_LABEL, "e"};
    u->parts[3] = {ZT_PART_BOOLEAN, "b é"};
    u->part_count = 4;

    zt_project_set_variable_text(p, "contador", "42");
    zt_project_set_variable_text(p, "pi", "3.14159265");
    zt_project_set_variable_text(p, "nome", "Zé \"da\" Silva");
    // This is -(2^53 + 1), which a double cannot hold: it would round to -9007199254740992.
    zt_project_set_variable_text(p, "grande", "-9007199254740993");
    zt_project_set_variable_text(p, "décimo", "0.1");
    std::string long_text = "Começo ";
    while (long_text.size() < 300) long_text += "ção 日本 🙂 \"aspas\" \n";
    zt_project_set_variable_text(p, "frase longa", long_text.c_str());
    zt_project_variable& table = p->variables[p->variable_count++];
    put_text(table.name, sizeof table.name, "tabela");
    table.kind = ZT_PROJECT_VAR_TEXT;
    put_text(table.text, sizeof table.text, "[[1,\"é\"],{\"a\":null}]");
    // The node is stored with no release here, so this reference stays with the document. It holds
    // more than the text above: 2.5, the "b" key and "x" appear only in it.
    table.json = zt_json_parse("[[1, \"é\", 2.5], {\"a\": null, \"b\": [true]}, \"x\"]", nullptr, 0);
    auto list = [&](const char* name, const char* items) {
        zt_json_node* array = zt_json_parse(items, nullptr, 0);
        zt_project_add_list(p, name, array);
        // Drops only the reference from the parse, once the list has been added.
        zt_json_release(array);
    };
    list("nomes", "[\"Ana\", \"Bia\", \"Zoë ✓\"]");
    list("vazia", "[]");
    // "ã" takes two bytes in UTF-8, so the name is SIZE - 3 + 2 = SIZE - 1 bytes, leaving exactly
    // one for the terminator.
    list(std::string(ZT_PROJECT_LIST_NAME_SIZE - 3, 'l').append("ã").c_str(), "[[1, 2], [3], -0.5, 1e300]");
    return p;
}

// A JSON value as the core writer prints it; "" for none.
inline std::string json_text(const zt_json_node* node) {
    if (node == nullptr) return "";
    // The printed text is a heap buffer, copied into the string and then freed. "?" marks a failed
    // print; it is not valid JSON, so it cannot match a real value.
    char* text = zt_json_to_text(node);
    std::string out = text != nullptr ? text : "?";
    std::free(text);
    return out;
}

// "" when the documents hold the same tabs, blocks, top lists, groups, user
// blocks, variables, libraries and current tab; else the first difference.
inline std::string difference(const zt_project& a, const zt_project& b) {
    // Stops at the terminator or after n bytes, so leftovers behind a terminator do not count.
    auto text = [](const char* x, const char* y, size_t n) { return std::strncmp(x, y, n) == 0; };
    // No tolerance: the bytes must match, which lets identical NaNs pass, or the values must be
    // equal, which lets 0 and -0 pass.
    auto same_float = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0 || x == y; };
    if (a.tab_count != b.tab_count) return "tab count";
    if (a.cur_tab != b.cur_tab) return "cur_tab";
    for (int t = 0; t < a.tab_count; t++) {
        const zt_project_tab& x = a.tabs[t];
        const zt_project_tab& y = b.tabs[t];
        std::string at = "tab " + std::to_string(t) + ": ";
        if (!text(x.name, y.name, sizeof x.name)) return at + "name";
        if (x.composite != y.composite || x.comp_id != y.comp_id || x.color != y.color) return at + "fields";
        if (!same_float(x.ws_sx, y.ws_sx) || !same_float(x.ws_sy, y.ws_sy)) return at + "scroll";
        if (x.top_count != y.top_count) return at + "top count";
        for (int i = 0; i < x.top_count; i++) {
            if (x.top[i] != y.top[i]) return at + "top " + std::to_string(i);
        }
        if (x.group_count != y.group_count) return at + "group count";
        for (int g = 0; g < x.group_count; g++) {
            const zt_project_group& p = x.groups[g];
            const zt_project_group& q = y.groups[g];
            if (!same_float(p.x, q.x) || !same_float(p.y, q.y) || !same_float(p.w, q.w) || !same_float(p.h, q.h) ||
                p.color != q.color || !text(p.title, q.title, sizeof p.title)) {
                return at + "group " + std::to_string(g);
            }
        }
        // Goes to the larger count and treats slots past the end as unused. Counts of 71 and 80
        // are therefore no difference when slots 71 to 79 are unused.
        int count = x.block_count > y.block_count ? x.block_count : y.block_count;
        for (int i = 0; i < count; i++) {
            bool used_x = i < x.block_count && x.blocks[i].used;
            bool used_y = i < y.block_count && y.blocks[i].used;
            std::string bi = at + "block " + std::to_string(i) + ": ";
            if (used_x != used_y) return bi + "used";
            // The flags agree by now, so this skips slots unused in both, whatever they contain,
            // and guarantees that i is in range for both arrays below.
            if (!used_x) continue;
            const zt_project_block& p = x.blocks[i];
            const zt_project_block& q = y.blocks[i];
            if (!text(p.type, q.type, sizeof p.type)) return bi + "type";
            if (!same_float(p.x, q.x) || !same_float(p.y, q.y)) return bi + "position";
            if (p.parent != q.parent || p.prel != q.prel || p.next != q.next) return bi + "parent or next";
            // The whole array is compared, including entries that hold no link.
            if (std::memcmp(p.sub, q.sub, sizeof p.sub) != 0) return bi + "sub";
            if (std::memcmp(p.args, q.args, sizeof p.args) != 0) return bi + "args";
            for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
                if (!text(zt_project_block_text(&p, k), zt_project_block_text(&q, k), ZT_EBLOCK_TEXT_SIZE)) {
                    return bi + "in_text " + std::to_string(k);
                }
            }
            if (!text(zt_project_block_lit(&p), zt_project_block_lit(&q), ZT_EBLOCK_LONG_TEXT_SIZE)) return bi + "lit";
        }
    }
    if (a.user_block_count != b.user_block_count) return "user block count";
    for (int i = 0; i < a.user_block_count; i++) {
        const zt_project_user_block& x = a.user_blocks[i];
        const zt_project_user_block& y = b.user_blocks[i];
        std::string at = "user block " + std::to_string(i) + ": ";
        if (!text(x.name, y.name, sizeof x.name) || x.color != y.color || x.tab != y.tab) return at + "fields";
        if (x.input_count != y.input_count || x.output_count != y.output_count || x.part_count != y.part_count) {
            return at + "counts";
        }
        for (int k = 0; k < x.input_count; k++) {
            if (!text(x.inputs[k], y.inputs[k], sizeof x.inputs[k])) return at + "input";
        }
        for (int k = 0; k < x.output_count; k++) {
            if (!text(x.outputs[k], y.outputs[k], sizeof x.outputs[k])) return at + "output";
        }
        for (int k = 0; k < x.part_count; k++) {
            if (x.parts[k].kind != y.parts[k].kind || !text(x.parts[k].text, y.parts[k].text, sizeof x.parts[k].text)) {
                return at + "part " + std::to_string(k);
            }
        }
    }
    if (a.variable_count != b.variable_count) return "variable count";
    for (int i = 0; i < a.variable_count; i++) {
        const zt_project_variable& x = a.variables[i];
        const zt_project_variable& y = b.variables[i];
        // The test on num accepts equal values or two NaNs, since only a NaN differs from itself.
        if (!text(x.name, y.name, sizeof x.name) || x.kind != y.kind || !text(x.text, y.text, sizeof x.text) ||
            !(x.num == y.num || (x.num != x.num && y.num != y.num))) {
            return "variable " + std::to_string(i);
        }
        // Both must be null or both set before the strings are compared; null and an empty string
        // count as different.
        if ((x.whole_text == nullptr) != (y.whole_text == nullptr) ||
            (x.whole_text != nullptr && std::strcmp(x.whole_text, y.whole_text) != 0)) {
            return "variable " + std::to_string(i) + ": whole text";
        }
        // Nodes of two documents are separate objects, so their printed forms are compared instead
        // of the pointers.
        if (json_text(x.json) != json_text(y.json)) return "variable " + std::to_string(i) + ": json";
        // Integers are also compared exactly, because neighbours beyond 2^53 can become the same
        // floating-point number.
        if (x.kind == ZT_PROJECT_VAR_INTEGER && zt_project_variable_integer(&x) != zt_project_variable_integer(&y)) {
            return "variable " + std::to_string(i) + ": integer";
        }
    }
    if (a.list_count != b.list_count) return "list count";
    // An empty list prints as "[]" and a null one as "", so the two are told apart.
    for (int i = 0; i < a.list_count; i++) {
        if (!text(a.lists[i].name, b.lists[i].name, sizeof a.lists[i].name) ||
            json_text(a.lists[i].items) != json_text(b.lists[i].items)) {
            return "list " + std::to_string(i);
        }
    }
    if (a.library_count != b.library_count) return "library count";
    // make_rich() adds no library itself, so a test of this loop has to add its own.
    for (int i = 0; i < a.library_count; i++) {
        if (!text(a.libraries[i], b.libraries[i], sizeof a.libraries[i])) return "library " + std::to_string(i);
    }
    return "";
}

}  // namespace project_fixture
