// What the VM reads of the stacks of a document tab, as one text, so that
// the tab before and after a trip through scratchblocks text compare with
// one equality (the suite's round trips and the fuzz harnesses).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "zt_project.h"

namespace sbworld {

// What the VM reads of the blocks from b on (types, the value of every input,
// mouths and next blocks) as one text. An input reads its plugged block, else
// its own text; a plugged literal gives its value as an input text does (the
// text writes both alike); a text literal's value is its long text.
inline void describe_read(const zt_project_tab& tab, int b, std::string& out, int depth = 0) {
    auto live = [&](int k) { return k >= 0 && k < tab.block_count && tab.blocks[k].used; };
    auto value_of = [](const zt_project_block& block) -> std::string {
        return std::strcmp(block.type, "Literal.Text") == 0 ? zt_project_block_lit(&block) : zt_project_block_text(&block, 0);
    };
    for (int steps = 0; live(b) && depth < 512 && steps <= tab.block_count; b = tab.blocks[b].next, steps++) {
        const zt_project_block& block = tab.blocks[b];
        out += "{";
        out += block.type;
        if (std::strncmp(block.type, "Literal.", 8) == 0) out += " =" + value_of(block);
        for (int i = 0; i < ZT_EBLOCK_INPUTS; i++) {
            if (std::strncmp(block.type, "Literal.", 8) == 0 && i == 0) continue;
            if (live(block.args[i]) && std::strncmp(tab.blocks[block.args[i]].type, "Literal.", 8) == 0) {
                out += " " + std::to_string(i) + "=" + value_of(tab.blocks[block.args[i]]);
            } else if (live(block.args[i])) {
                out += " " + std::to_string(i) + ":";
                describe_read(tab, block.args[i], out, depth + 1);
            } else if (zt_project_block_text(&block, i)[0] != '\0') {
                out += " " + std::to_string(i) + "=" + zt_project_block_text(&block, i);
            }
        }
        for (int m = 0; m < ZT_EBLOCK_MOUTHS; m++) {
            if (!live(block.sub[m])) continue;
            out += " m" + std::to_string(m) + ":";
            describe_read(tab, block.sub[m], out, depth + 1);
        }
        out += "}";
    }
}

// The stacks of a tab as the VM reads them, in the order the text writes them (by y).
inline std::string describe_read_tab(const zt_project_tab& tab) {
    std::vector<int> roots;
    for (int i = 0; i < tab.top_count; i++) {
        int b = tab.top[i];
        if (b < 0 || b >= tab.block_count || !tab.blocks[b].used) continue;
        size_t at = roots.size();
        while (at > 0 && tab.blocks[roots[at - 1]].y > tab.blocks[b].y) at--;
        roots.insert(roots.begin() + static_cast<long>(at), b);
    }
    std::string out;
    for (int b : roots) {
        describe_read(tab, b, out);
        out += "\n";
    }
    return out;
}

}  // namespace sbworld
