// The scratchblocks parser and printer on arbitrary bytes, with a small
// catalogue of its own: reading never crashes, and the printed text of what
// was read reads back to stacks that print the same again and that the VM
// reads the same (types, input texts, literals).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "services/scratchblocks_read.h"
#include "zt_scratchblocks.h"

namespace {

int shape_of(const char* type_id, void*) {
    if (std::strcmp(type_id, "T.Loop") == 0) return ZT_SB_SHAPE_C;
    if (std::strcmp(type_id, "T.Choice") == 0) return ZT_SB_SHAPE_C_ELSE;
    if (std::strcmp(type_id, "T.Value") == 0) return ZT_SB_SHAPE_REPORTER;
    if (std::strcmp(type_id, "T.Code") == 0) return ZT_SB_SHAPE_REPORTER;
    return -1;
}

int input_kind(const char* type_id, int input, void*) {
    if (std::strcmp(type_id, "T.Code") == 0 && input == 0) return ZT_SB_INPUT_SUBSTACK;
    if (std::strcmp(type_id, "T.Choice") == 0 && input == 0) return ZT_SB_INPUT_BOOLEAN;
    return input == 1 ? ZT_SB_INPUT_NUMBER : ZT_SB_INPUT_ANY;
}

const char* category_of(const char*, void*) { return "extension"; }

// The user blocks defined by the text, with their readable specs.
std::map<std::string, std::string>& user_blocks() {
    static std::map<std::string, std::string> blocks;
    return blocks;
}

// A name, label or input as the editor writes it: its brackets, backslashes
// and the colons of a "::" escaped.
std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; p++) {
        bool colons = *p == ':' && (p[1] == ':' || (p > text && p[-1] == ':'));
        if (std::strchr("[]()<>\\", *p) != nullptr || colons) out += '\\';
        out += *p;
    }
    return out;
}

void define_user_block(const char* name, const zt_user_block_part* parts, int count, unsigned char, void*) {
    std::string spec = escaped(name);
    for (int i = 0; i < count; i++) {
        spec += ' ';
        if (parts[i].kind == ZT_PART_LABEL) spec += escaped(parts[i].text);
        if (parts[i].kind == ZT_PART_INPUT) spec += "(" + escaped(parts[i].text) + ")";
        if (parts[i].kind == ZT_PART_BOOLEAN) spec += "<" + escaped(parts[i].text) + ">";
    }
    user_blocks()[name] = spec;
}

const char* user_block_spec(const char* name, void*) {
    auto found = user_blocks().find(name);
    return found != user_blocks().end() ? found->second.c_str() : nullptr;
}

zt_scratchblocks_row ROWS[] = {
    {"T.Loop", "laço %1 vezes"},
    {"T.Choice", "escolha %1"},
    {"T.Value", "valor de %1 e %2"},
    {"T.Code", "código %1"},
};

std::string print(const zt_project_tab& tab, const zt_scratchblocks_catalog& catalog) {
    char* text = zt_scratchblocks_export(&tab, &catalog);
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    // The bytes as a file holds them, NUL bytes and any encoding included.
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_scratchblocks_catalog catalog{};
    catalog.rows = ROWS;
    catalog.row_count = 4;
    catalog.shape_of = shape_of;
    catalog.input_kind = input_kind;
    catalog.category_of = category_of;
    catalog.define_user_block = define_user_block;
    catalog.user_block_spec = user_block_spec;
    user_blocks().clear();

    zt_project_tab first{};
    char error[200];
    std::vector<std::string> problems;
    zt_scratchblocks_import_bytes(text.data(), text.size(), &first, &catalog, &problems);
    zt_scratchblocks_summarize_problems(problems, "", error, sizeof error);
    std::string printed = print(first, catalog);
    std::string read = sbworld::describe_read_tab(first);
    zt_project_tab_clear(&first);

    zt_project_tab second{};
    zt_scratchblocks_import(printed.c_str(), &second, &catalog, error, sizeof error);
    std::string again = print(second, catalog);
    std::string read_again = sbworld::describe_read_tab(second);
    zt_project_tab_clear(&second);
    // Uses of the text's own custom blocks print by type id (this catalogue
    // lists no user blocks) and are not read back; everything else is, to
    // the same text and to blocks the VM reads the same. A text cut at what
    // a text literal holds reads back as cut.
    bool cut = std::string(error).find("cortad") != std::string::npos;
    if (printed.find("User.") == std::string::npos) {
        if (again != printed) {
            std::fprintf(stderr, "printed:\n%s--- again:\n%s", printed.c_str(), again.c_str());
            std::abort();
        }
        if (!cut && read_again != read) {
            std::fprintf(stderr, "read:\n%s--- again:\n%s--- text:\n%s", read.c_str(), read_again.c_str(),
                         printed.c_str());
            std::abort();
        }
    }
    return 0;
}
