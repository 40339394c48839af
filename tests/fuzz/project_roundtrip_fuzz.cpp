// The project round trip on generated editor states: the fuzzer's bytes build
// tabs, blocks, user blocks, global variables and named lists (texts that read
// like numbers, 64-bit integers, long and unicode texts, nested lists, values
// no file holds); the editor saves them, opens the file with nothing else left
// in it and saves again. The two files are equal byte for byte and every value
// comes back as the same kind with the same text, or the save or the open
// named the difference (the variable or the list, on the console).
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/scratchblocks_world.h"
#include "zt_commands.h"
#include "zt_console.h"
#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_ref.h"
#include "zt_scope.h"
#include "zt_tabs.h"
#include "zt_value.h"
#include "zt_vector.h"
#include "zt_vector_drawing.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "project round trip: %s\n", why.c_str());
    std::abort();
}

// One editor for the whole run and a folder for its files, removed at exit.
struct shared_world {
    sbworld::world w;
    std::string dir;
    bool ready = false;
    shared_world() {
        // The named-list table is made first, so that it is gone only after
        // this world's runtime let go of its lists at exit.
        zt_vector_clear_lists();
        std::string failed = w.open();
        char pattern[] = "/tmp/zt-roundtrip-fuzz-XXXXXX";
        ready = failed.empty() && mkdtemp(pattern) != nullptr;
        if (!ready) std::fprintf(stderr, "round trip world: %s\n", failed.c_str());
        dir = pattern;
    }
    ~shared_world() {
        for (const char* name : {"/vazio.json", "/a.json", "/b.json"}) std::remove((dir + name).c_str());
        rmdir(dir.c_str());
        w.close();
    }
};

shared_world& shared() {
    static shared_world world;
    return world;
}

std::string read_all(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The fuzzer's bytes, taken as choices.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t below(uint32_t n) {
        uint32_t value = 0;
        for (int k = 0; k < 2; k++) value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
        return n == 0 ? 0 : value % n;
    }
    uint64_t word() {
        uint64_t value = 0;
        for (int k = 0; k < 8; k++) value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
        return value;
    }
    bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Texts that read like numbers, or like nothing, or are long: the values a
// file must keep as texts.
const char* const TEXTS[] = {"007", "1e3", "0012345", "-0", "+5", " 42", "42 ", "0x10", "1,5", "inf", "nan",
                             "9007199254740993", "-9223372036854775809", "", "ção", "Zoë ✓ 日本 🙂", "\"aspas\"",
                             "linha\nnova\ttab", "\\", "[1,2]", "{\"a\":1}", "null", "true", "0.1", ".5", "5."};

// A text from the table, a long text of a repeated piece (some cut mid
// character would be invalid: pieces are whole characters), or a few bytes of
// the input made into valid characters.
std::string make_text(Bytes& in) {
    switch (in.below(4)) {
        case 0:
        case 1: return TEXTS[in.below(sizeof TEXTS / sizeof TEXTS[0])];
        case 2: {
            static const char* const PIECES[] = {"a", "7", "ç", "✓", "🙂", "0"};
            std::string text;
            const char* piece = PIECES[in.below(6)];
            const uint32_t count = 1 + in.below(3000);
            for (uint32_t i = 0; i < count; i++) text += piece;
            return text;
        }
        default: {
            std::string text;
            const uint32_t count = in.below(12);
            for (uint32_t i = 0; i < count; i++) {
                const uint32_t c = 1 + in.below(0x7F);  // ASCII, NUL left out
                text += static_cast<char>(c);
            }
            return text;
        }
    }
}

// A JSON item for a list: texts, numbers, lists in lists, and the empty texts
// a list block stores in place of a value no list holds (marked with its tag).
zt_json_node* make_item(Bytes& in, int depth) {
    switch (in.below(depth < 3 ? 6 : 4)) {
        case 0:
        case 1: return zt_json_new_string(make_text(in).c_str());
        case 2: {
            double x = 0;
            uint64_t bits = in.word();
            std::memcpy(&x, &bits, sizeof x);
            if (!std::isfinite(x) || in.below(2) == 0) x = static_cast<double>(static_cast<int64_t>(bits) >> 11);
            return zt_json_new_number(x);
        }
        case 3: {
            zt_json_node* stand_in = zt_json_new_string("");
            static const int TAGS[] = {ZT_TAG_IMAGE, ZT_TAG_DRAWING, ZT_TAG_RESULT, ZT_TAG_BLOCK};
            if (stand_in != nullptr) {
                stand_in->marks |= static_cast<uint32_t>(TAGS[in.below(4)]) << ZT_JSON_MARK_STANDS_FOR_SHIFT;
            }
            return stand_in;
        }
        default: {
            zt_json_node* list = zt_json_new_array();
            const uint32_t count = in.below(5);
            for (uint32_t i = 0; i < count && list != nullptr; i++) {
                zt_json_node* item = make_item(in, depth + 1);
                if (item != nullptr) zt_json_array_append(list, item);
                zt_json_release(item);
            }
            return list;
        }
    }
}

zt_json_node* make_list(Bytes& in) {
    zt_json_node* list = zt_json_new_array();
    const uint32_t count = in.below(8);
    for (uint32_t i = 0; i < count && list != nullptr; i++) {
        zt_json_node* item = make_item(in, 1);
        if (item != nullptr) zt_json_array_append(list, item);
        zt_json_release(item);
    }
    return list;
}

// A value of any kind a variable holds; `held` is false for what no file holds.
zt_value make_value(Bytes& in, zt_block* scene, bool* held) {
    *held = true;
    switch (in.below(9)) {
        case 0:
        case 1: return zt_value_text(make_text(in).c_str());
        case 2: {
            static const int64_t EDGES[] = {INT64_MAX, INT64_MIN, 9007199254740993LL, -9007199254740993LL,
                                            (1LL << 53), 0, -1};
            return in.below(2) == 0 ? zt_value_int(EDGES[in.below(7)]) : zt_value_int(static_cast<int64_t>(in.word()));
        }
        case 3: {
            double x = 0;
            uint64_t bits = in.word();
            std::memcpy(&x, &bits, sizeof x);
            return zt_value_real(std::isfinite(x) ? x : 0.1);
        }
        case 4: {
            zt_json_node* list = make_list(in);
            zt_value value = zt_value_from_json(list);
            zt_json_release(list);
            return value;
        }
        default: {
            *held = false;
            switch (in.below(4)) {
                // The values hold references of their own.
                case 0: {
                    zt_image* image = zt_image_new(1 + static_cast<int>(in.below(4)), 1 + static_cast<int>(in.below(4)), 4);
                    zt_value value = zt_value_from_image(image);
                    zt_image_release(image);
                    return value;
                }
                case 1: {
                    zt_drawing* drawing = zt_drawing_new();
                    zt_value value = zt_value_from_drawing(drawing);
                    zt_drawing_release(drawing);
                    return value;
                }
                case 2: {
                    zt_value seven = zt_value_int(7);
                    zt_result* result = zt_result_ok(&seven);
                    zt_value value = zt_value_from_result(result);
                    zt_result_release(result);
                    return value;
                }
                default: return zt_value_block(scene);
            }
        }
    }
}

// Whether a tree holds an item that stands for a value no file holds.
bool holds_stand_in(const zt_json_node* node) {
    switch (zt_json_kind(node)) {
        case ZT_JSON_STRING: return (node->marks & ZT_JSON_MARK_STANDS_FOR) != 0;
        case ZT_JSON_ARRAY:
            for (int i = 0; i < node->as.array.count; i++) {
                if (holds_stand_in(node->as.array.items[i])) return true;
            }
            return false;
        default: return false;
    }
}

// What a value is, for comparing: its type and its text.
std::string shown(const zt_value* value) {
    if (value == nullptr) return "(none)";
    std::string text = zt_value_type_name(value);
    if (value->tag == ZT_TAG_JSON) {
        char* json = zt_json_to_text(value->as.json);
        text += std::string(": ") + (json != nullptr ? json : "?");
        std::free(json);
    } else {
        char* whole = zt_value_to_text(value);
        text += std::string(": ") + (whole != nullptr ? whole : "?");
        std::free(whole);
    }
    return text;
}

const char* const BLOCK_TYPES[] = {"Variables.Set", "IO.Print", "Control.Repeat", "Text.Concat", "List.Push",
                                   "Operators.Lt"};

// Blocks in the current tab: a few stacks of a few blocks, their inputs texts.
void make_blocks(Bytes& in, zt_editor* editor) {
    zt_block_store& store = editor->tabs[editor->current_tab].store;
    const uint32_t stacks = in.below(4);
    for (uint32_t s = 0; s < stacks; s++) {
        int previous = -1;
        const uint32_t length = 1 + in.below(4);
        for (uint32_t b = 0; b < length; b++) {
            const char* type = BLOCK_TYPES[in.below(sizeof BLOCK_TYPES / sizeof BLOCK_TYPES[0])];
            const std::string first = make_text(in);
            const std::string second = make_text(in);
            int block = zt_eblock_create_named(editor, type, first.c_str(), second.c_str());
            if (block < 0) continue;
            store.blocks[block].x = static_cast<float>(in.below(2000));
            store.blocks[block].y = static_cast<float>(in.below(2000)) / 4;
            if (previous < 0) {
                zt_eblock_stack_add(&store, block);
            } else {
                zt_eblock_link(&store, previous, ZT_SLOT_NEXT, block);
            }
            previous = block;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    shared_world& s = shared();
    if (!s.ready) std::abort();
    zt_editor* editor = s.w.editor;
    Bytes in(data, size);

    // An empty project first: no tab, user block, variable or list of the last input stays.
    const std::string empty = s.dir + "/vazio.json";
    static const bool written = [&] {
        FILE* file = std::fopen(empty.c_str(), "wb");
        if (file == nullptr) return false;
        std::fputs("{\"format\": \"zentro-project\", \"version\": 2}\n", file);
        return std::fclose(file) == 0;
    }();
    if (!written || !zt_project_open_path(editor, empty.c_str())) fail("the empty project did not open");

    // Tabs and their blocks.
    const uint32_t tabs = in.below(4);
    for (uint32_t t = 0; t < tabs; t++) {
        if (t > 0 && !zt_tab_add(editor, make_text(in).c_str(), false, ZT_TAB_BLOCKS)) break;
        editor->current_tab = editor->tab_count - 1;
        make_blocks(in, editor);
    }
    // User blocks.
    zt_scratchblocks_clear_imported_flags();
    const uint32_t definitions = in.below(3);
    for (uint32_t u = 0; u < definitions; u++) {
        const std::string name = "bloco " + std::to_string(u) + " " + make_text(in).substr(0, 20);
        const zt_user_block_part parts[] = {{ZT_PART_INPUT, "n"}, {ZT_PART_LABEL, "e"}, {ZT_PART_BOOLEAN, "ok"}};
        zt_scratchblocks_define_user_block(name.c_str(), parts, 1 + static_cast<int>(in.below(3)),
                                           static_cast<unsigned char>(in.below(2)), editor);
    }
    zt_scratchblocks_register_imported(editor);
    // Global variables and named lists.
    std::vector<std::pair<std::string, bool>> variables;  // name, whether a file holds its value
    const uint32_t globals = in.below(8);
    for (uint32_t v = 0; v < globals; v++) {
        const std::string name = "v" + std::to_string(v) + (in.below(2) ? " ção" : "");
        bool held = true;
        zt_value value = make_value(in, s.w.scene, &held);
        if (zt_scope_set_global(name.c_str(), &value)) variables.emplace_back(name, held);
        zt_value_destroy(&value);
    }
    const uint32_t lists = in.below(4);
    for (uint32_t l = 0; l < lists; l++) {
        zt_json_node* items = make_list(in);
        zt_vector_put_list(("lista " + std::to_string(l)).c_str(), items);
        zt_json_release(items);
    }
    std::vector<std::string> before;
    std::vector<std::string> to_name;  // what the save must name
    for (auto& [name, held] : variables) {
        const zt_value* value = zt_scope_lookup(name.c_str());
        before.push_back(shown(value));
        if (!held || (value != nullptr && value->tag == ZT_TAG_JSON && holds_stand_in(value->as.json))) {
            to_name.push_back("variável '" + name + "'");
        }
    }
    std::vector<std::pair<std::string, std::string>> lists_before;
    for (int i = 0; i < zt_vector_list_count(); i++) {
        if (holds_stand_in(zt_vector_list_array(i))) to_name.push_back(std::string("lista '") + zt_vector_list_name(i) + "'");
        char* json = zt_json_to_text(zt_vector_list_array(i));
        lists_before.emplace_back(zt_vector_list_name(i), json != nullptr ? json : "?");
        std::free(json);
    }

    // Save, open with nothing else in the editor, save again.
    const std::string a = s.dir + "/a.json";
    const std::string b = s.dir + "/b.json";
    zt_console_clear(editor);
    if (!zt_project_save_path(editor, a.c_str())) fail(std::string("the first save failed: ") + editor->status);
    const std::string saved_words = editor->console;
    for (const std::string& named : to_name) {
        if (saved_words.find("[AVISO] " + named) == std::string::npos) fail(named + " is not named by the save:\n" + saved_words);
    }
    zt_scope_clear_global();
    zt_vector_clear_lists();
    if (!zt_project_open_path(editor, a.c_str())) fail(std::string("the open failed: ") + editor->status);
    const std::string opened_words = editor->console;
    const bool open_named = std::string(editor->status).find("cortados ao abrir") != std::string::npos;
    for (size_t i = 0; i < variables.size(); i++) {
        const std::string& name = variables[i].first;
        const std::string after = shown(zt_scope_lookup(name.c_str()));
        if (after == before[i]) continue;
        // A value no file holds is named by the save.
        if (saved_words.find("variável '" + name + "'") == std::string::npos) {
            fail("variable '" + name + "' came back changed and unnamed:\n" + before[i] + "\n" + after);
        }
    }
    if (static_cast<size_t>(zt_vector_list_count()) != lists_before.size()) fail("a named list is missing");
    for (int i = 0; i < zt_vector_list_count(); i++) {
        char* json = zt_json_to_text(zt_vector_list_array(i));
        const std::string after = json != nullptr ? json : "?";
        std::free(json);
        const auto& [name, text] = lists_before[static_cast<size_t>(i)];
        if (name != zt_vector_list_name(i)) fail("list " + name + " came back as " + zt_vector_list_name(i));
        if (after != text) fail("list '" + name + "' came back changed:\n" + text + "\n" + after);
    }
    if (!zt_project_save_path(editor, b.c_str())) fail(std::string("the second save failed: ") + editor->status);
    const std::string first = read_all(a);
    const std::string second = read_all(b);
    if (first.empty()) fail("the first file is empty");
    if (first != second && !open_named) {
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at]) at++;
        fail("the files differ at byte " + std::to_string(at) + " and the open named nothing:\n" +
             first.substr(at > 200 ? at - 200 : 0, 400) + "\n---\n" + second.substr(at > 200 ? at - 200 : 0, 400) +
             "\nopen said: " + opened_words);
    }
    return 0;
}
