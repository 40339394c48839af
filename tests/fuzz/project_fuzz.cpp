// The project file reader on arbitrary bytes: reading never crashes, leaks or
// hangs; the streaming reader gives the document the tree reader makes of the
// parsed text, and refuses what the parser refuses; the whole reader accepts
// the same document or says why not; every document it accepts prints (pretty
// and compact, the same text as its JSON tree prints) and reads back to the
// same document and the same text; the exports of such a document are made,
// and the editor's block store loads each of its tabs into sound links.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/project_fixture.h"
#include "zt_eblock.h"
#include "zt_json.h"
#include "zt_project.h"
#include "zt_project_json_internal.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Every link of the loaded store names a live block that names it back.
void check_store(const zt_block_store& store) {
    auto live = [&](int i) { return i >= 0 && i < store.slot_count && store.blocks[i].in_use; };
    for (int a = 0; a < store.used_count; a++) {
        const zt_eblock& block = store.blocks[a];
        if (!block.in_use) continue;
        for (int k = 0; k < ZT_SLOT_COUNT; k++) {
            int b = k == ZT_SLOT_NEXT ? block.next : k < ZT_SLOT_INPUT ? block.mouths[k - ZT_SLOT_MOUTH]
                                                                         : block.inputs[k - ZT_SLOT_INPUT];
            if (b == -1) continue;
            check(live(b) && store.blocks[b].parent == a && store.blocks[b].parent_slot == k);
        }
    }
}

// The document's text is the text of its JSON tree.
void same_as_tree(const zt_project* document, const char* text, bool pretty) {
    zt_json_node* tree = zt_project_to_json_object(document);
    check(tree != nullptr);
    zt_project_buffer buffer{};
    zt_project_json_print(&buffer, tree, pretty, 0);
    zt_project_buffer_puts(&buffer, "\n");
    zt_json_release(tree);
    char* printed = zt_project_buffer_take(&buffer);
    check(printed != nullptr && std::strcmp(printed, text) == 0);
    std::free(printed);
}

void round_trip(const zt_project* document, bool pretty) {
    char* first = zt_project_to_json(document, pretty);
    check(first != nullptr);
    same_as_tree(document, first, pretty);
    char error[160];
    zt_project* again = zt_project_from_json(first, error, sizeof error);
    check(again != nullptr);
    check(project_fixture::difference(*document, *again).empty());
    char* second = zt_project_to_json(again, pretty);
    check(second != nullptr && std::strcmp(first, second) == 0);
    std::free(first);
    std::free(second);
    zt_project_free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    char error[160];
    zt_project* document = zt_project_from_json(text.c_str(), error, sizeof error);
    // The tree reader on the parsed text reads the same document.
    zt_json_node* root = zt_json_parse(text.c_str(), nullptr, 0);
    if (root != nullptr && zt_project_root_has_format(root)) {
        zt_project* from_tree = zt_project_from_json_object(root);
        check(document != nullptr && from_tree != nullptr && project_fixture::difference(*document, *from_tree).empty());
        zt_project_free(from_tree);
    } else {
        check(document == nullptr);
    }
    zt_json_release(root);
    // The whole reader takes the same text or refuses it with its reason.
    zt_project* whole = zt_project_from_json_whole(text.c_str(), error, sizeof error);
    if (whole != nullptr) {
        check(document != nullptr && project_fixture::difference(*document, *whole).empty());
    } else {
        check(error[0] != '\0');
    }
    zt_project_free(whole);
    if (document == nullptr) {
        check(error[0] != '\0');  // a refusal always says why
        return 0;
    }
    round_trip(document, true);
    round_trip(document, false);
    // The XML holds no character XML 1.0 cannot (raw tab and newline only
    // among the controls), and what it replaced is said exactly when it did.
    char* xml = zt_project_to_xml(document);
    check(xml != nullptr);
    for (const char* p = xml; *p != '\0'; p++) {
        const auto c = static_cast<unsigned char>(*p);
        check(c >= 0x20 || c == '\t' || c == '\n');
    }
    std::free(xml);
    char replaced[256];
    const int count = zt_project_xml_replacements(document, replaced, sizeof replaced);
    check(count >= 0 && (count > 0) == (replaced[0] != '\0'));
    std::free(zt_project_to_csv(document));
    for (int t = 0; t < document->tab_count; t++) {
        zt_block_store store{};
        zt_eblock_load_document_tab(nullptr, &document->tabs[t], &store);
        check_store(store);
        zt_eblock_store_free(&store);
    }
    zt_project_free(document);
    return 0;
}
