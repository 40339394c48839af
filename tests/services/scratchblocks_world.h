// Random stacks over every registered block type, and the round-trip and
// damage checks of scratchblocks text on them; shared by the suite (fixed
// seeds) and the fuzz harness (the fuzzer's bytes as the random source).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zt_3d.h"
#include "zt_ai.h"
#include "zt_appearance.h"
#include "zt_archive.h"
#include "zt_base64.h"
#include "zt_block.h"
#include "zt_blueprint.h"
#include "zt_bmp.h"
#include "zt_control.h"
#include "zt_csv.h"
#include "zt_curves.h"
#include "zt_eblock.h"
#include "zt_editor_library.h"
#include "zt_environ.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_fs.h"
#include "zt_gfx.h"
#include "zt_http.h"
#include "zt_image_library.h"
#include "zt_input.h"
#include "zt_inputstate.h"
#include "zt_jsonlib.h"
#include "zt_library.h"
#include "zt_markdown.h"
#include "zt_number.h"
#include "zt_opentype.h"
#include "zt_operators.h"
#include "zt_os.h"
#include "zt_palette.h"
#include "zt_pen.h"
#include "zt_plot.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_program_libraries.h"
#include "zt_regex.h"
#include "zt_runtime.h"
#include "zt_sb_catalog.h"
#include "zt_scope.h"
#include "zt_scratchblocks.h"
#include "scratchblocks_read.h"
#include "zt_shader.h"
#include "zt_socket.h"
#include "zt_ssl.h"
#include "zt_stage.h"
#include "zt_string.h"
#include "zt_svg.h"
#include "zt_tensor.h"
#include "zt_toml_library.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_vg.h"
#include "zt_xml.h"

struct zt_editor;

namespace sbworld {

// The libraries the program carries as modules, registered as loading them would.
inline const zt_library_descriptor* const* module_descriptors(int* count) {
    static const zt_library_descriptor* list[] = {zt_jsonlib_descriptor(),      zt_xml_descriptor(),
                                                  zt_csv_descriptor(),          zt_blueprint_descriptor(),
                                                  zt_toml_library_descriptor(), zt_environ_descriptor()};
    *count = static_cast<int>(sizeof list / sizeof list[0]);
    return list;
}

// A headless editor with the program's libraries and the module libraries.
struct world {
    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    zt_scratchblocks_catalog catalog{};
    zt_scratchblocks_row* rows = nullptr;
    zt_scratchblocks_template_set printing{};  // made once: printing needs no definitions

    // Empty on success, else what failed.
    std::string open() {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        zt_scope_clear_global();
        if (!zt_runtime_create(&context, nullptr)) return "runtime";
        // The program's libraries in the program's order, then the modules.
        for (const zt_program_library& library : ZT_PROGRAM_LIBRARIES) {
            if (zt_library_register(context, library.descriptor()) == nullptr) return "library";
        }
        int modules = 0;
        const zt_library_descriptor* const* list = module_descriptors(&modules);
        for (int i = 0; i < modules; i++) {
            if (zt_library_register(context, list[i]) == nullptr) return "module";
        }
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        if (scene == nullptr) return "scene";
        editor = static_cast<zt_editor*>(scene->state);
        if (editor == nullptr) return "editor";
        // Two user blocks: a reporter and a command with a boolean input.
        zt_scratchblocks_clear_imported_flags();
        const zt_user_block_part twice[] = {{ZT_PART_INPUT, "n"}};
        zt_scratchblocks_define_user_block("dobro", twice, 1, 1, editor);
        const zt_user_block_part jump[] = {{ZT_PART_INPUT, "altura"}, {ZT_PART_LABEL, "se"}, {ZT_PART_BOOLEAN, "pronto"}};
        zt_scratchblocks_define_user_block("pule", jump, 3, 0, editor);
        // A name, a label and an input with the notation's own characters.
        const zt_user_block_part odd[] = {{ZT_PART_INPUT, "n(1)"}, {ZT_PART_LABEL, "<ok>"}, {ZT_PART_INPUT, "a::b"}};
        zt_scratchblocks_define_user_block("conta [a] \\ b :: c", odd, 3, 1, editor);
        zt_scratchblocks_register_imported(editor);
        zt_scratchblocks_make_catalog(&catalog, editor, &rows);
        zt_scratchblocks_build_templates(&printing, &catalog, nullptr, 0);
        if (printing.templates == nullptr) return "templates";
        return "";
    }

    void close() {
        std::free(printing.templates);
        printing.templates = nullptr;
        std::free(rows);
        rows = nullptr;
        if (scene != nullptr) zt_block_destroy(scene, context);
        scene = nullptr;
        zt_runtime_destroy(&context);
        zt_scope_clear_global();
        zt_stage_reset();
        zt_inputstate_reset();
        unsetenv("ZENTRO_MCP_PORT");
    }
};

// The types a stack can hold, by shape, with the inputs each shows.
struct type_info {
    std::string id;
    int shape = 0;
    int inputs = 0;
};

struct catalogue_types {
    std::vector<type_info> statements, caps, c_blocks, hats, reporters, booleans;

    explicit catalogue_types(const world& w) {
        for (int i = 0; i < zt_runtime_type_count(w.context); i++) {
            const zt_block_type* type = zt_runtime_type_at(w.context, i);
            if (type == nullptr || type->name == nullptr || zt_palette_hides_type(w.editor, type)) continue;
            std::string id = type->name;
            if (id.starts_with("Literal.") || id.starts_with("Port.") || id == "Variables.Get" || id == "List.Var") {
                continue;
            }
            int shape = zt_scratchblocks_shape_of(type->name, w.editor);
            type_info info{id, shape, std::min(zt_eblock_type_input_count(type), ZT_EBLOCK_INPUTS)};
            switch (shape) {
                case ZT_SB_SHAPE_HAT: hats.push_back(info); break;
                case ZT_SB_SHAPE_C:
                case ZT_SB_SHAPE_C_ELSE: c_blocks.push_back(info); break;
                case ZT_SB_SHAPE_CAP: caps.push_back(info); break;
                case ZT_SB_SHAPE_REPORTER: reporters.push_back(info); break;
                case ZT_SB_SHAPE_BOOLEAN: booleans.push_back(info); break;
                case ZT_SB_SHAPE_STACK: statements.push_back(info); break;
                default: break;
            }
        }
    }
    size_t size() const {
        return statements.size() + caps.size() + c_blocks.size() + hats.size() + reporters.size() + booleans.size();
    }
};

// A reporter type no library registers: its blocks travel through text as written.
inline constexpr const char* UNLOADED_REPORTER = "Ausente.Valor";
// How deep the random stacks nest at most, with room left below the VM's 64
// for the blocks they sit in.
inline constexpr int DEEP_NEST = 56;

// Builds random stacks into a document tab; `next(n)` answers 0..n-1.
class generator {
public:
    generator(const world& w, const catalogue_types& types, std::function<uint32_t(uint32_t)> next)
        : w_(w), types_(types), next_(std::move(next)) {}

    void stacks(zt_project_tab* tab, int count) {
        tab_ = tab;
        for (int s = 0; s < count; s++) {
            int first = -1;
            if (roll(3) == 0 && !types_.hats.empty()) {
                first = block(pick(types_.hats), 0);
                link(first, ZT_PROJECT_LINK_NEXT, chain(0, 1 + static_cast<int>(roll(4))));
            } else if (roll(6) == 0) {
                first = reporter(0, roll(2) == 0 ? 'r' : 'b');
            } else {
                first = chain(0, 1 + static_cast<int>(roll(4)));
            }
            if (first < 0) continue;
            tab_->blocks[first].x = 40;
            tab_->blocks[first].y = 40.0f + 200.0f * static_cast<float>(s);
            zt_project_tab_raise_top(tab_, first);
        }
    }

private:
    uint32_t roll(uint32_t n) { return n == 0 ? 0 : next_(n); }
    const type_info& pick(const std::vector<type_info>& list) {
        return list[roll(static_cast<uint32_t>(list.size()))];
    }
    void link(int parent, int slot, int child) {
        if (parent >= 0 && child >= 0) zt_project_tab_link(tab_, parent, slot, child);
    }
    int make(const std::string& type) {
        int b = zt_project_tab_new_block(tab_);
        if (b >= 0) std::strncpy(tab_->blocks[b].type, type.c_str(), ZT_EBLOCK_NAME_SIZE - 1);
        return b;
    }

    // A text an input holds: words, numbers, brackets, escapes, line breaks, accents.
    std::string text() {
        static const char* const pool[] = {"",         "oi",       "a b",        "12",     "-3.5",    "x(y)",
                                           "[z]",      "<w>",      "menu v",     "v",      "a\\b",    "linha\nnova",
                                           "olá mundo", "  antes",  "depois  ",   "// nada", ":: tag", "end",
                                           "1e3",      "(",        "quando a bandeira for clicado"};
        return pool[roll(sizeof pool / sizeof pool[0])];
    }
    std::string variable_name() {
        static const char* const pool[] = {"x",      "pontos", "nome completo", "vidas_2", "ação", " antes",
                                           "depois ", "a :: b", "x[1]",          "a\\b",   "(p)",  "c::"};
        return pool[roll(sizeof pool / sizeof pool[0])];
    }

    int reporter(int depth, char shape_class) {
        if (depth > 2) return -1;
        if (shape_class == 'b') {
            return types_.booleans.empty() ? -1 : block(pick(types_.booleans), depth + 1);
        }
        switch (roll(7)) {
            case 0: {
                int v = make("Variables.Get");
                if (v >= 0) zt_project_tab_set_text(tab_, v, 0, variable_name().c_str());
                return v;
            }
            case 2: {
                // A reporter of a library that is not loaded.
                int v = make(UNLOADED_REPORTER);
                if (v >= 0) zt_project_tab_set_text(tab_, v, 0, text().c_str());
                return v;
            }
            case 1: {
                int literal = make("Literal.Text");
                if (literal < 0) return -1;
                std::string long_text(64 + roll(120), 'a' + static_cast<char>(roll(26)));
                zt_project_tab_set_lit(tab_, literal, long_text.c_str());
                zt_project_tab_set_text(tab_, literal, 0, long_text.c_str());
                return literal;
            }
            default: return types_.reporters.empty() ? -1 : block(pick(types_.reporters), depth + 1);
        }
    }

    int chain(int depth, int length) {
        if (depth == 0 && roll(12) == 0) return nest(DEEP_NEST);
        int first = -1, last = -1;
        for (int i = 0; i < length && depth <= 3; i++) {
            int b = -1;
            uint32_t r = roll(10);
            if (r < 6 && !types_.statements.empty()) {
                b = block(pick(types_.statements), depth);
            } else if (r < 9 && !types_.c_blocks.empty()) {
                b = block(pick(types_.c_blocks), depth);
            } else if (!types_.caps.empty()) {
                b = block(pick(types_.caps), depth);
            }
            if (b < 0) continue;
            if (first < 0) first = b;
            link(last, ZT_PROJECT_LINK_NEXT, b);
            last = b;
            if (zt_scratchblocks_shape_of(tab_->blocks[b].type, w_.editor) == ZT_SB_SHAPE_CAP) break;
        }
        return first;
    }

    int block(const type_info& info, int depth) {
        int b = make(info.id);
        if (b < 0) return -1;
        for (int i = 0; i < info.inputs; i++) {
            int kind = zt_scratchblocks_input_kind(info.id.c_str(), i, w_.editor);
            if (kind == ZT_SB_INPUT_SUBSTACK) {
                if (roll(2) == 0) link(b, ZT_PROJECT_LINK_INPUT + i, chain(depth + 1, 1 + static_cast<int>(roll(2))));
            } else if (kind == ZT_SB_INPUT_BOOLEAN) {
                if (roll(2) == 0) link(b, ZT_PROJECT_LINK_INPUT + i, reporter(depth, 'b'));
            } else if (roll(4) == 0) {
                link(b, ZT_PROJECT_LINK_INPUT + i, reporter(depth, 'r'));
            } else {
                std::string t = kind == ZT_SB_INPUT_NUMBER && roll(2) == 0 ? std::to_string(roll(1000)) : text();
                zt_project_tab_set_text(tab_, b, i, t.c_str());
            }
        }
        if (info.shape == ZT_SB_SHAPE_C || info.shape == ZT_SB_SHAPE_C_ELSE || info.shape == ZT_SB_SHAPE_CAP) {
            int mouths = info.shape == ZT_SB_SHAPE_C_ELSE ? (info.id == "Errors.Try" ? 3 : 2) : 1;
            for (int m = 0; m < mouths; m++) {
                if (roll(3) != 0) link(b, ZT_PROJECT_LINK_MOUTH + m, chain(depth + 1, 1 + static_cast<int>(roll(2))));
            }
        }
        return b;
    }

public:
    // The tab nest() builds into.
    void use(zt_project_tab* tab) { tab_ = tab; }
    // `levels` repeat blocks one in the other's mouth, a say block in the last.
    int nest(int levels) {
        int say = make("IO.Print");
        if (say >= 0) zt_project_tab_set_text(tab_, say, 0, "fundo");
        int inner = say;
        for (int i = 0; i < levels; i++) {
            int repeat = make("Control.Repeat");
            if (repeat < 0) break;
            zt_project_tab_set_text(tab_, repeat, 0, std::to_string(i + 1).c_str());
            link(repeat, ZT_PROJECT_LINK_MOUTH, inner);
            inner = repeat;
        }
        return inner;
    }

private:
    const world& w_;
    const catalogue_types& types_;
    std::function<uint32_t(uint32_t)> next_;
    zt_project_tab* tab_ = nullptr;
};

inline std::string print(const world& w, const zt_project_tab& tab) {
    char* text = zt_scratchblocks_export_with(&tab, &w.printing);
    std::string out = text != nullptr ? text : "(null)";
    std::free(text);
    return out;
}

inline int used_blocks(const zt_project_tab& tab) {
    int n = 0;
    for (int i = 0; i < tab.block_count; i++) n += tab.blocks[i].used ? 1 : 0;
    return n;
}

// Imports a text into a fresh tab: the blocks made and the problems.
inline int import_count(const world& w, const std::string& text, std::string* problems, std::string* printed = nullptr) {
    zt_project_tab tab{};
    char error[4096] = "";
    zt_scratchblocks_import(text.c_str(), &tab, &w.catalog, error, sizeof error);
    int n = used_blocks(tab);
    if (problems != nullptr) *problems = error;
    if (printed != nullptr) *printed = print(w, tab);
    zt_project_tab_clear(&tab);
    return n;
}

// Imports a text into a fresh tab: what the VM reads of it, and its problems.
inline std::string import_read(const world& w, const std::string& text, std::string* problems) {
    zt_project_tab tab{};
    char error[4096] = "";
    zt_scratchblocks_import(text.c_str(), &tab, &w.catalog, error, sizeof error);
    if (problems != nullptr) *problems = error;
    std::string out = describe_read_tab(tab);
    zt_project_tab_clear(&tab);
    return out;
}

// The round trip of the text of a tab: empty when its import reads as the
// tab does (every type, input text and literal) and prints the same, else
// what went wrong.
inline std::string round_trip(const world& w, const zt_project_tab& tab) {
    std::string printed = print(w, tab);
    std::string problems, again;
    import_count(w, printed, &problems, &again);
    // Whatever the export writes reads back whole: no line, text or nesting is
    // cut. Only blocks of a library that is not loaded are named (and kept).
    std::string left = problems;
    for (size_t at; (at = left.find("bloco de uma library que não está carregada")) != std::string::npos;) {
        size_t end = left.find("; linha", at);
        size_t start = left.rfind("linha ", at);
        left.erase(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    }
    if (!left.empty()) return "problems: " + problems + "\n--- text:\n" + printed;
    if (again != printed) return "printed differently:\n" + printed + "--- again:\n" + again;
    std::string read = describe_read_tab(tab);
    std::string read_again = import_read(w, printed, nullptr);
    if (read_again != read) return "read differently:\n" + read + "--- after the import:\n" + read_again + "--- text:\n" + printed;
    return "";
}

inline bool is_structure_line(const std::string& line) {
    size_t a = line.find_first_not_of(' ');
    std::string t = a == std::string::npos ? std::string() : line.substr(a);
    return t.empty() || t == "end" || t == "else" || t.starts_with("finalmente") || t.starts_with("define ");
}

// Damages line `line` (0-based) of a printed text: every other line still
// imports, and the problems name that line alone. Empty when so.
inline std::string damage(const world& w, const std::string& printed, size_t line, int how) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < printed.size();) {
        size_t end = printed.find('\n', start);
        if (end == std::string::npos) end = printed.size();
        lines.push_back(printed.substr(start, end - start));
        start = end + 1;
    }
    if (line >= lines.size() || is_structure_line(lines[line])) return "";
    std::string original = lines[line];
    size_t indent = original.find_first_not_of(' ');
    std::string body = original.substr(indent);
    // The blocks of that line alone.
    std::string alone_problems;
    int own = import_count(w, body + "\n", &alone_problems);
    if (!alone_problems.empty()) return "";  // a line that needs its context (none in printed text)
    std::string problems;
    int whole = import_count(w, printed, &problems);
    if (!problems.empty()) return "";  // a text at the notation's limits, which its import says (round_trip)
    std::string broken = how == 0 ? "zz" + body : how == 1 ? "(" + body : "walk around [" + std::to_string(line) + "]";
    lines[line] = original.substr(0, indent) + broken;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    int left = import_count(w, text, &problems);
    std::string expected = "linha " + std::to_string(line + 1) + ": ";
    if (problems.rfind(expected, 0) != 0 || problems.find("; linha") != std::string::npos) {
        return "problems: " + problems + "\n--- damaged text:\n" + text;
    }
    // A line written by type id still reads as a block when its damage makes
    // another type id: one of a library that is not loaded, kept and named.
    bool kept = problems.find("bloco de uma library que não está carregada") != std::string::npos && left == whole;
    if (left != whole - own && !kept) {
        return "blocks " + std::to_string(left) + " instead of " + std::to_string(whole - own) +
               "\n--- damaged text:\n" + text;
    }
    return "";
}

}  // namespace sbworld
