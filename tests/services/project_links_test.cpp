// Links read from a project file are checked once, where the editor loads a
// tab into its block store: files with links out of range, cycles, links the
// child does not agree with and nesting past the limit open into sound stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zt_eblock.h"
#include "zt_project.h"

namespace {

// Maps a flat slot number to the link it stands for. ZT_SLOT_NEXT is tested first, then numbers
// below ZT_SLOT_INPUT index the mouths and the rest index the inputs, so one loop over
// ZT_SLOT_COUNT visits every link of a block.
int slot_of(const zt_eblock& b, int k) {
    return k == ZT_SLOT_NEXT ? b.next : k < ZT_SLOT_INPUT ? b.mouths[k - ZT_SLOT_MOUTH] : b.inputs[k - ZT_SLOT_INPUT];
}

// "" when every link agrees both ways and every live block is reached exactly
// once from the top-level stacks.
std::string soundness(const zt_block_store& s) {
    // The range test comes first because links under test may hold any number, and it keeps them
    // from indexing the array.
    auto live = [&](int i) { return i >= 0 && i < s.slot_count && s.blocks[i].in_use; };
    for (int a = 0; a < s.used_count; a++) {
        if (!s.blocks[a].in_use) continue;
        for (int k = 0; k < ZT_SLOT_COUNT; k++) {
            int b = slot_of(s.blocks[a], k);
            // Only -1 means an empty slot. Another negative number, such as a -7 kept from the
            // file, goes on to fail as a bad link.
            if (b == -1) continue;
            // A block stores one parent and one slot, so a child held from two slots can agree
            // with only one of them and the other is reported.
            if (!live(b) || s.blocks[b].parent != a || s.blocks[b].parent_slot != k) {
                return "link " + std::to_string(a) + ":" + std::to_string(k);
            }
        }
    }
    std::vector<int> seen(static_cast<size_t>(s.slot_count), 0);
    std::vector<int> pending(s.stacks, s.stacks + s.stack_count);
    while (!pending.empty()) {
        int b = pending.back();
        pending.pop_back();
        // The live test must run before the count, which indexes by b. Returning on the second
        // visit also ends the walk when links form a cycle.
        if (!live(b) || ++seen[b] > 1) return "block " + std::to_string(b) + " reached twice or dead";
        for (int k = 0; k < ZT_SLOT_COUNT; k++) {
            if (slot_of(s.blocks[b], k) >= 0) pending.push_back(slot_of(s.blocks[b], k));
        }
    }
    // Catches what the link check accepts: two blocks, each the next and the parent of the other,
    // agree both ways, yet no top-level stack leads to them.
    for (int i = 0; i < s.used_count; i++) {
        if (s.blocks[i].in_use && seen[i] != 1) return "block " + std::to_string(i) + " not reached";
    }
    return "";
}

// The links are pasted in as ready JSON members. With none, the comma is left out too: block(1,
// "") gives {"i":1,"type":"T"}.
std::string block(int i, const std::string& links) {
    return "{\"i\":" + std::to_string(i) + ",\"type\":\"T\"" + (links.empty() ? "" : "," + links) + "}";
}

std::string file(const std::string& blocks, const std::string& top) {
    return "{\"format\":\"zentro-project\",\"version\":2,\"tabs\":[{\"name\":\"t\",\"blocks\":[" + blocks +
           "],\"top\":[" + top + "]}]}";
}

// Nests each block in the first argument of the one before. A count of 3 gives args [1], [2] and
// [-1], with blocks 1 and 2 naming parents 0 and 1.
std::string deep_chain(int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        std::string links = "\"args\":[" + std::to_string(i + 1 < count ? i + 1 : -1) + "]";
        if (i > 0) links += ",\"parent\":" + std::to_string(i - 1) + ",\"prel\":4";
        out += (i > 0 ? "," : "") + block(i, links);
    }
    return out;
}

TEST(ProjectLinks, BadLinksFromAFileOpenIntoSoundStacks) {
    struct Row {
        const char* name;
        std::string text;
        int live;  // blocks expected in the store
    };
    const Row rows[] = {
        {"links out of range",
         file(block(0, "\"next\":99999,\"sub\":[-7,70000,1],\"args\":[5]") + "," + block(1, "\"parent\":0,\"prel\":3"),
              "0,-4,123456"),
         2},
        {"two blocks below each other",
         file(block(0, "\"next\":1,\"parent\":1,\"prel\":0") + "," + block(1, "\"next\":0,\"parent\":0,\"prel\":0"), "0,1"),
         2},
        {"a block in its own mouth", file(block(0, "\"sub\":[0],\"parent\":0,\"prel\":1"), "0"), 1},
        {"a child that names another parent",
         file(block(0, "\"next\":2") + "," + block(1, "") + "," + block(2, "\"parent\":1,\"prel\":0"), "0,1"), 3},
        {"a child held twice",
         file(block(0, "\"next\":2") + "," + block(1, "\"sub\":[2]") + "," + block(2, "\"parent\":0,\"prel\":0"), "0,1"),
         3},
        {"a link to a free slot", file(block(0, "\"next\":5"), "0,5"), 1},
        {"nesting 300 blocks deep", file(deep_chain(300), "0"), 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char error[160];
        zt_project* document = zt_project_from_json(row.text.c_str(), error, sizeof error);
        ASSERT_NE(document, nullptr) << error;
        zt_block_store store{};
        zt_eblock_load_document_tab(nullptr, &document->tabs[0], &store);
        EXPECT_EQ(soundness(store), "");
        int live = 0;
        for (int i = 0; i < store.used_count; i++) live += store.blocks[i].in_use;
        // Soundness alone would also hold for an emptied store, so the count shows that bad links
        // cost no blocks.
        EXPECT_EQ(live, row.live);
        zt_eblock_store_free(&store);
        zt_project_free(document);
    }
}

}  // namespace
