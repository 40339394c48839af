// Scratchblocks import: text read line by line into the stacks of a document
// tab. Definitions ("define" lines) are read first and handed to the editor,
// then every paragraph becomes a top-level stack; a line that gives no block
// is skipped alone and every problem is reported with its line number.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

#include "zt_scratchblocks_internal.h"
#include "zt_utf8.h"

namespace {

constexpr float STACK_X = 40.0f;
constexpr float FIRST_Y = 40.0f;
constexpr float STACK_STEP = 120.0f;
constexpr int TEXT_LIMIT = ZT_EBLOCK_TEXT_SIZE - 1;

// The one type whose third mouth the text writes, after a "finalmente" line.
constexpr const char* THREE_MOUTHS = "Errors.Try";
constexpr const char* TWO_MOUTH_TRY = "Errors.TryCatch";
// Its input 0 reads its long text.
constexpr const char* LITERAL_TEXT = "Literal.Text";
// Sets a result of the user block whose body it is in, by name.
constexpr const char* PORT_OUT = "Port.Out";
constexpr const char* DEFAULT_RESULT = "resultado";

struct context {
    zt_scratchblocks_template_set* set;
    zt_project_tab* tab;
    int line;
    const zt_scratchblocks_definition* current;
    int depth;  // reporter nesting
    // Every problem, one per line at most, in line order.
    std::vector<zt_scratchblocks_problem> problems;
    int problem_line = 0;
    // The tab took all the blocks it holds: the lines after say so once.
    bool full = false;
    // What the reader should know but that imported as written (a label two
    // libraries share), in line order; never a reason to refuse the text.
    std::vector<zt_scratchblocks_problem> notes;
};

struct entry {
    int owner;  // -1 at the top level
    int slot;   // link slot in the owner
    int last;
    int indent;  // of the line that opened it; -1 at the top level
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void report(context& ctx, const char* message, const char* text) {
    if (ctx.problem_line == ctx.line && !ctx.problems.empty()) return;  // the first problem of a line says it
    ctx.problem_line = ctx.line;
    char cut[121];
    zt_utf8_copy(cut, sizeof cut, text != nullptr ? text : "");
    char problem[ZT_SB_PROBLEM_SIZE];
    zt_utf8_format(problem, sizeof problem, "%s: %s", message, cut);
    ctx.problems.push_back({ctx.line, problem});
}

// Reports a part whose text was cut to what a part holds.
void report_cut_part(context& ctx, const zt_scratchblocks_part& part) {
    if (!part.cut) return;
    char message[64];
    zt_utf8_format(message, sizeof message, "texto longo demais, cortado em %d bytes", ZT_SB_PART_TEXT_SIZE - 1);
    report(ctx, message, part.text.c_str());
}

// A result block in a definition's body: its name is one of the results the
// block gives, at most ZT_USER_BLOCK_PORTS of them, each at most 31 bytes; a
// name past either limit would give no result, and the line says so.
void check_output(context& ctx, const zt_project_block& block, std::vector<std::string>& outputs, const char* line) {
    if (block.args[0] >= 0) return;  // named by a reporter: known only when it runs
    std::string name = zt_project_block_text(&block, 0);
    if (name.empty()) name = DEFAULT_RESULT;
    char message[96];
    if (name.size() >= static_cast<size_t>(ZT_USER_BLOCK_PORT_NAME_SIZE)) {
        zt_utf8_format(message, sizeof message, "nome de saída com %zu bytes; o limite é %d", name.size(),
                       ZT_USER_BLOCK_PORT_NAME_SIZE - 1);
        report(ctx, message, line);
        return;
    }
    if (std::find(outputs.begin(), outputs.end(), name) != outputs.end()) return;
    if (outputs.size() >= static_cast<size_t>(ZT_USER_BLOCK_PORTS)) {
        zt_utf8_format(message, sizeof message, "saída além de %d: um bloco comporta %d saídas", ZT_USER_BLOCK_PORTS,
                       ZT_USER_BLOCK_PORTS);
        report(ctx, message, line);
        return;
    }
    outputs.push_back(std::move(name));
}

bool starts_with_nocase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

int new_block(context& ctx, const char* type_id) {
    int b = ctx.full ? -1 : zt_project_tab_new_block(ctx.tab);
    if (b < 0) {
        if (!ctx.full) {
            // Said once: the lines from here on are not imported.
            char message[96];
            zt_utf8_format(message, sizeof message,
                           "limite de blocos: a aba comporta %d blocos; as linhas daqui em diante não foram importadas",
                           ZT_PROJECT_MAX_BLOCK_INDEX + 1);
            report(ctx, message, type_id);
        }
        ctx.full = true;
        return -1;
    }
    zt_utf8_copy(ctx.tab->blocks[b].type, ZT_EBLOCK_NAME_SIZE, type_id);
    return b;
}

// Reports a text cut to what an input holds.
void report_cut_text(context& ctx, const char* text) {
    size_t length = std::strlen(text);
    if (length <= static_cast<size_t>(TEXT_LIMIT)) return;
    char message[80];
    zt_utf8_format(message, sizeof message, "texto de %zu bytes cortado em %d (o que uma entrada guarda)", length,
                   TEXT_LIMIT);
    report(ctx, message, text);
}

void set_text(context& ctx, int b, int input, const char* text) {
    report_cut_text(ctx, text);
    if (!zt_project_tab_set_text(ctx.tab, b, input, text)) report(ctx, "sem memória para o texto", text);
}

// The words of a text with their escapes undone (a name written by the printer).
std::string unescaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; p++) {
        char stands = *p == '\\' && p[1] != '\0' ? zt_scratchblocks_unescaped_byte(p[1]) : 0;
        if (stands != 0) {
            p++;
            out += stands;
        } else {
            out += *p;
        }
    }
    return out;
}

// Whether the byte at `at` is escaped: an odd run of backslashes before it.
bool escaped_at(const std::string& text, size_t at) {
    size_t run = 0;
    while (run < at && text[at - run - 1] == '\\') run++;
    return run % 2 == 1;
}

// The text without its unescaped blanks at both ends.
std::string trimmed_raw(const char* text) {
    std::string out(text);
    size_t a = 0;
    while (a < out.size() && is_blank(out[a])) a++;
    out.erase(0, a);
    while (!out.empty() && is_blank(out.back()) && !escaped_at(out, out.size() - 1)) out.pop_back();
    return out;
}

// The text after the first "::" outside brackets, blanks trimmed; the text
// itself is cut there.
std::string take_category(std::string& text) {
    size_t before = text.size();
    std::string original(text);
    zt_scratchblocks_strip_category(text.data());
    text.resize(std::strlen(text.c_str()));
    if (text.size() == before) return {};
    size_t at = original.find("::", text.size());
    if (at == std::string::npos) return {};
    std::string category = original.substr(at + 2);
    size_t a = category.find_first_not_of(" \t");
    size_t b = category.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : category.substr(a, b - a + 1);
}

// The library of a type id: the words before its first dot.
std::string library_of(const char* type_id) {
    const char* dot = std::strchr(type_id, '.');
    return dot != nullptr ? std::string(type_id, static_cast<size_t>(dot - type_id)) : std::string(type_id);
}

// Says which of the types sharing a label the text `text` became and how to
// ask for each of the others: their type id after "::". Nothing for a
// template of the fixed table (the notation's own words) or for a block
// written with the category word the printer writes after it.
void note_shared_label(context& ctx, const zt_scratchblocks_template& tpl, const std::string& category,
                       const char* text) {
    if (!tpl.shares_label || tpl.builtin || tpl.type_id == nullptr) return;
    const zt_scratchblocks_catalog* catalog = ctx.set->catalog;
    const char* own = catalog != nullptr && catalog->category_of != nullptr
                          ? catalog->category_of(tpl.type_id, catalog->user)
                          : nullptr;
    if (own == nullptr || own[0] == '\0') own = "extension";
    if (!category.empty() && category == own) return;
    std::vector<std::string> others;
    for (int i = 0; i < ctx.set->count; i++) {
        const zt_scratchblocks_template& other = ctx.set->templates[i];
        if (&other == &tpl || other.alias || other.type_id == nullptr || std::strcmp(other.type_id, tpl.type_id) == 0) {
            continue;
        }
        // Types of one library that read alike are one block in two forms
        // (a try block gets its third mouth from its "finalmente" line).
        if (library_of(other.type_id) == library_of(tpl.type_id)) continue;
        if (!zt_scratchblocks_templates_collide(tpl, other)) continue;
        if (std::find(others.begin(), others.end(), other.type_id) == others.end()) others.emplace_back(other.type_id);
    }
    if (others.empty()) return;
    std::string message = "rótulo de " + library_of(tpl.type_id);
    for (const std::string& other : others) message += " e de " + library_of(other.c_str());
    message += ", lido como " + std::string(tpl.type_id) + " (" + library_of(tpl.type_id) + ")";
    for (const std::string& other : others) {
        message += "; para o de " + library_of(other.c_str()) + " termine o bloco com \" :: " + other + "\"";
    }
    char cut[121];
    zt_utf8_copy(cut, sizeof cut, text != nullptr ? text : "");
    message += ": ";
    message += cut;
    for (auto it = ctx.notes.rbegin(); it != ctx.notes.rend() && it->line == ctx.line; ++it) {
        if (it->text == message) return;  // said once a line
    }
    ctx.notes.push_back({ctx.line, std::move(message)});
}

// A category that names a type picks that type's template among those that
// read the same; otherwise the usual match, with a note when the label is
// one that types of other libraries share. `text` is the block's text.
const zt_scratchblocks_template* match(context& ctx, zt_scratchblocks_part* parts, int* count, char shape_class,
                                       const std::string& category, const char* text) {
    if (!category.empty()) {
        for (int i = 0; i < ctx.set->count; i++) {
            zt_scratchblocks_template& tpl = ctx.set->templates[i];
            if (tpl.type_id == nullptr || category != tpl.type_id) continue;
            zt_scratchblocks_template_set one{&tpl, 1, ctx.set->catalog};
            const zt_scratchblocks_template* found = zt_scratchblocks_match_flattened(&one, parts, count, shape_class);
            if (found != nullptr) return found;
        }
    }
    const zt_scratchblocks_template* found = zt_scratchblocks_match_flattened(ctx.set, parts, count, shape_class);
    if (found != nullptr) note_shared_label(ctx, *found, category, text);
    return found;
}

int parse_reporter(context& ctx, const char* text, char shape_class);

void link(context& ctx, int parent, int slot, int child) {
    if (parent >= 0 && child >= 0) zt_project_tab_link(ctx.tab, parent, slot, child);
}

bool is_literal_text(const context& ctx, int b) { return std::strcmp(ctx.tab->blocks[b].type, LITERAL_TEXT) == 0; }

// A text literal's value: its input 0 text and, whole, its long text, which
// is what the editor shows and the VM reads.
void set_literal_text(context& ctx, int b, const char* text) {
    // Input 0 keeps the start; the long text keeps it whole.
    bool kept = zt_project_tab_set_text(ctx.tab, b, 0, text) && zt_project_tab_set_lit(ctx.tab, b, text);
    if (!kept) report(ctx, "sem memória para o texto", text);
}

// Fills input `slot` of block b from one part of a line.
void fill_input(context& ctx, int b, int slot, const zt_scratchblocks_part& part, int unwrap = 0) {
    report_cut_part(ctx, part);
    if (slot == 0 && is_literal_text(ctx, b) &&
        (part.kind == ZT_SB_SQUARE || (part.kind == ZT_SB_ROUND && (part.text.empty() ||
                                                                    zt_scratchblocks_is_number(part.text.c_str()))))) {
        set_literal_text(ctx, b, part.text.c_str());
        return;
    }
    if (part.kind == ZT_SB_SQUARE) {
        if (part.text.size() > static_cast<size_t>(TEXT_LIMIT)) {
            // A text longer than an input holds travels in a text literal, as the editor keeps it.
            int literal = new_block(ctx, LITERAL_TEXT);
            if (literal >= 0) {
                set_literal_text(ctx, literal, part.text.c_str());
                link(ctx, b, ZT_PROJECT_LINK_INPUT + slot, literal);
                return;
            }
        }
        set_text(ctx, b, slot, part.text.c_str());
    } else if (part.kind == ZT_SB_ROUND) {
        if (part.text.empty() || zt_scratchblocks_is_number(part.text.c_str())) {
            set_text(ctx, b, slot, part.text.c_str());
            return;
        }
        // A bracket inside round ones, as a label written like a call
        // ("Ok( %1 )") reads with "Ok( [7] )": the inner bracket is the input.
        std::vector<zt_scratchblocks_part> inner(ZT_SB_MAX_PARTS);
        int k = unwrap < 8 ? zt_scratchblocks_split_parts(part.text.c_str(), inner.data()) : 0;
        if (k == 1 && inner[0].kind != ZT_SB_WORD) {
            fill_input(ctx, b, slot, inner[0], unwrap + 1);
            return;
        }
        link(ctx, b, ZT_PROJECT_LINK_INPUT + slot, parse_reporter(ctx, part.text.c_str(), 'r'));
    } else if (part.kind == ZT_SB_ANGLE && !part.text.empty()) {
        link(ctx, b, ZT_PROJECT_LINK_INPUT + slot, parse_reporter(ctx, part.text.c_str(), 'b'));
    }
}

// A round part written as a menu's choice, "(right arrow v)": plain words
// ending in " v", with no brackets inside.
bool is_round_dropdown(const zt_scratchblocks_part& part) {
    const std::string& t = part.text;
    if (part.kind != ZT_SB_ROUND || t.size() < 3 || t.compare(t.size() - 2, 2, " v") != 0) return false;
    return t.find_first_of("()[]<>") == std::string::npos;
}

// Whether part p of the template is a condition slot: written in angle
// brackets, or an input the catalogue knows as a condition.
bool condition_slot(const context& ctx, const zt_scratchblocks_template* tpl, int p, int slot) {
    if (tpl->parts[p].kind == ZT_SB_ANGLE) return true;
    const zt_scratchblocks_catalog* catalog = ctx.set->catalog;
    if (tpl->parts[p].kind != ZT_SB_WORD || tpl->type_id == nullptr || catalog == nullptr ||
        catalog->input_kind == nullptr) {
        return false;
    }
    return catalog->input_kind(tpl->type_id, slot, catalog->user) == ZT_SB_INPUT_BOOLEAN;
}

// A value written where a condition goes ("<not [FALSO]>", "<not (0)>"): only
// a condition block fills such a slot (the editor shows nothing else there),
// so the value is not taken and the line says so instead of leaving an
// empty condition unsaid.
bool literal_in_condition(context& ctx, const zt_scratchblocks_part& part) {
    bool literal = (part.kind == ZT_SB_SQUARE && !part.dropdown) ||
                   (part.kind == ZT_SB_ROUND && zt_scratchblocks_is_number(part.text.c_str()));
    if (!literal || part.text.empty()) return false;
    std::string written = part.kind == ZT_SB_SQUARE ? "[" + part.text + "]" : "(" + part.text + ")";
    report(ctx, "valor numa entrada de condição, não importado (ali só cabe uma condição <...>)", written.c_str());
    return true;
}

int build_block(context& ctx, const zt_scratchblocks_template* tpl, const zt_scratchblocks_part* parts, int count) {
    int b = new_block(ctx, tpl->type_id);
    if (b < 0) return -1;
    for (int p = 0; p < count && p < tpl->part_count; p++) {
        int slot = tpl->slot[p];
        if (slot < 0 || slot >= ZT_EBLOCK_INPUTS) continue;
        const zt_scratchblocks_part& part = parts[p];
        if (condition_slot(ctx, tpl, p, slot) && literal_in_condition(ctx, part)) continue;
        if (tpl->list[p]) {
            report_cut_part(ctx, part);
            int v = new_block(ctx, "List.Var");
            if (v < 0) continue;
            set_text(ctx, v, 0, part.text.c_str());
            link(ctx, b, ZT_PROJECT_LINK_INPUT + slot, v);
        } else if (tpl->parts[p].dropdown && is_round_dropdown(part)) {
            // "(right arrow v)" in a menu slot: what was meant is the menu's
            // choice, not a variable of that name; said once, so the text is mended.
            zt_scratchblocks_part choice;
            choice.kind = ZT_SB_SQUARE;
            choice.dropdown = true;
            choice.text = part.text.substr(0, part.text.size() - 2);
            while (!choice.text.empty() && is_blank(choice.text.back())) choice.text.pop_back();
            std::string message = "menu entre parênteses, lido como [" + choice.text + " v] (um menu se escreve entre colchetes)";
            report(ctx, message.c_str(), ("(" + part.text + ")").c_str());
            fill_input(ctx, b, slot, choice);
        } else {
            fill_input(ctx, b, slot, part);
        }
    }
    return b;
}

// Whether a text names the type `type_id` that no editor block may have (the
// editor's and the host's own, hidden ones): then the line says so, as of an
// unknown block, and nothing is made.
bool refused(context& ctx, const char* type_id) {
    const zt_scratchblocks_catalog* catalog = ctx.set->catalog;
    if (type_id[0] == '\0' || catalog == nullptr || catalog->refuses == nullptr ||
        !catalog->refuses(type_id, catalog->user)) {
        return false;
    }
    report(ctx, "bloco desconhecido (tipo interno, fora da paleta)", type_id);
    return true;
}

// A block written by its type id, its inputs in order and " :: extension"
// (how blocks without a template print): the type when the catalogue knows
// it. false with nothing made when the line is not of that form; true with -1
// in *made after a problem was reported.
bool build_by_id(context& ctx, const zt_scratchblocks_part* parts, int n, char shape_class, const std::string& category,
                 int* made) {
    *made = -1;
    if (category != "extension" || n < 1 || n > ZT_EBLOCK_INPUTS + 1 || parts[0].kind != ZT_SB_WORD) return false;
    const char* id = parts[0].text.c_str();
    const char* dot = std::strchr(id, '.');
    if (dot == nullptr || dot == id || dot[1] == '\0') return false;
    for (int i = 1; i < n; i++) {
        if (parts[i].kind == ZT_SB_WORD) return false;
    }
    if (parts[0].text.size() >= static_cast<size_t>(ZT_EBLOCK_NAME_SIZE)) {
        // No type id is this long; a cut one would name another type.
        report(ctx, "nome de tipo longo demais", id);
        return true;
    }
    if (refused(ctx, id)) return true;
    const zt_scratchblocks_catalog* catalog = ctx.set->catalog;
    int shape = catalog != nullptr && catalog->shape_of != nullptr ? catalog->shape_of(id, catalog->user) : -1;
    if (shape < 0) {
        // Kept as written, as an opened project keeps it; a script that
        // reaches it stops until the library is loaded.
        std::string library(id, static_cast<size_t>(dot - id));
        std::string message = "bloco de uma library que não está carregada (carregue \"" + library + "\" em Bibliotecas)";
        report(ctx, message.c_str(), id);
    } else {
        bool value = shape == ZT_SB_SHAPE_REPORTER || shape == ZT_SB_SHAPE_BOOLEAN;
        if (value != (shape_class != 's')) return false;
    }
    std::vector<zt_scratchblocks_template> one(1);
    zt_scratchblocks_template& tpl = one[0];
    tpl.type_id = id;
    tpl.statement_input = -1;
    tpl.part_count = n;
    tpl.slot[0] = -1;
    for (int i = 1; i < n; i++) {
        tpl.slot[i] = i - 1;
        // Every input is written in square brackets, as the printer writes it.
        tpl.parts[i].kind = ZT_SB_SQUARE;
    }
    *made = build_block(ctx, &tpl, parts, n);
    return true;
}

int parse_reporter_inner(context& ctx, const char* text, char shape_class) {
    std::string copy(text);
    std::string category = take_category(copy);
    std::vector<zt_scratchblocks_part> parts(ZT_SB_MAX_PARTS);
    int n = zt_scratchblocks_split_parts(copy.c_str(), parts.data());
    if (n < 0) {
        report(ctx, "parenteses nao fecham", text);
        return -1;
    }
    if (n == 0) {
        report(ctx, "repórter desconhecido", text);
        return -1;
    }
    if (const zt_scratchblocks_template* tpl = match(ctx, parts.data(), &n, shape_class, category, text)) {
        return build_block(ctx, tpl, parts.data(), n);
    }
    int by_id = -1;
    if (build_by_id(ctx, parts.data(), n, shape_class, category, &by_id)) return by_id;
    if (n == 1 && parts[0].kind == ZT_SB_SQUARE && !parts[0].dropdown && shape_class == 'r' &&
        (category.empty() || category.starts_with("Literal."))) {
        if (refused(ctx, category.c_str())) return -1;
        // A literal standing alone, "([text])", of its type when named.
        int literal = new_block(ctx, category.empty() ? LITERAL_TEXT : category.c_str());
        if (literal >= 0) {
            report_cut_part(ctx, parts[0]);
            if (is_literal_text(ctx, literal)) {
                set_literal_text(ctx, literal, parts[0].text.c_str());
            } else {
                set_text(ctx, literal, 0, parts[0].text.c_str());
            }
        }
        return literal;
    }
    if (n == 1 && parts[0].kind == ZT_SB_ROUND) {
        std::vector<zt_scratchblocks_part> inner(ZT_SB_MAX_PARTS);
        int k = zt_scratchblocks_split_parts(parts[0].text.c_str(), inner.data());
        if (k > 1 || (k == 1 && inner[0].kind != ZT_SB_WORD)) {
            return parse_reporter(ctx, parts[0].text.c_str(), shape_class);
        }
    }
    bool words = true;
    for (int i = 0; i < n; i++) words = words && parts[i].kind == ZT_SB_WORD;
    if (words) {
        // Blanks at the ends belong to the name only when escaped.
        std::string name = unescaped(trimmed_raw(copy.c_str()).c_str());
        if (name.size() > static_cast<size_t>(TEXT_LIMIT)) {
            report_cut_text(ctx, name.c_str());
            // Cut to what an input holds, then without the blanks the cut left at its end.
            name.resize(zt_utf8_fit(name.c_str(), name.size(), TEXT_LIMIT));
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        }
        if (name.empty()) words = false;  // nothing of the name was left at the cut
        const char* type = nullptr;
        if (words && shape_class != 's' && ctx.current != nullptr) {
            for (int i = 0; i < ctx.current->part_count; i++) {
                const zt_user_block_part& part = ctx.current->parts[i];
                if ((part.kind == ZT_PART_INPUT || part.kind == ZT_PART_BOOLEAN) && name == part.text) type = "Port.In";
            }
        }
        // The printer marks every parameter so, inside its definition's stack or not.
        if (words && type == nullptr && category == "custom-arg") type = "Port.In";
        if (words && type == nullptr && shape_class == 'r') type = "Variables.Get";
        if (type != nullptr) {
            int b = new_block(ctx, type);
            if (b >= 0) set_text(ctx, b, 0, name.c_str());
            return b;
        }
    }
    report(ctx, "repórter desconhecido", text);
    return -1;
}

int parse_reporter(context& ctx, const char* text, char shape_class) {
    if (ctx.depth >= ZT_SB_MAX_DEPTH) {
        report(ctx, "aninhamento fundo demais", text);
        return -1;
    }
    ctx.depth++;
    int b = parse_reporter_inner(ctx, text, shape_class);
    ctx.depth--;
    return b;
}

// Reads the whole line starting at pos into line, its comment cut off;
// answers the position after it and its indentation.
size_t read_line(const char* text, size_t pos, std::string& line, int* indent) {
    const char* start = text + pos;
    const char* end = std::strchr(start, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    line.assign(start, length);
    int n = 0;
    while (n < static_cast<int>(length) && is_blank(start[n])) n++;
    *indent = n;
    zt_scratchblocks_strip_comment(line.data());
    line.resize(std::strlen(line.c_str()));
    return pos + length + (end != nullptr ? 1 : 0);
}

// The indentation of the next line with something on it, or -1.
int next_indent(const char* text, size_t pos) {
    while (text[pos] != '\0') {
        size_t n = 0;
        while (is_blank(text[pos + n])) n++;
        char c = text[pos + n];
        if (c != '\n' && c != '\r' && c != '\0') return static_cast<int>(n);
        const char* end = std::strchr(text + pos, '\n');
        if (end == nullptr) return -1;
        pos = static_cast<size_t>(end - text) + 1;
    }
    return -1;
}

bool is_keyword(const char* line, const char* a, const char* b, const char* c = nullptr) {
    return strcasecmp(line, a) == 0 || strcasecmp(line, b) == 0 || (c != nullptr && strcasecmp(line, c) == 0);
}

// Whether the next line with something on it is "end", "else" or a "finalmente".
bool next_closes(const char* text, size_t pos) {
    std::string line;
    int indent = 0;
    while (text[pos] != '\0') {
        pos = read_line(text, pos, line, &indent);
        const char* l = line.c_str();
        if (l[0] == '\0') continue;
        return is_keyword(l, "end", "fim") || is_keyword(l, "else", "senão", "senao") ||
               starts_with_nocase(l, "finalmente") || starts_with_nocase(l, "finally");
    }
    return false;
}

bool is_define(const char* line) { return starts_with_nocase(line, "define ") || starts_with_nocase(line, "defina "); }

// The line that opens the third mouth of a try block: "finalmente" marked as
// that block's own (" :: Errors.Try", as the printer writes it), or bare when
// the innermost open block is a try.
bool is_finally_line(const char* line, int owner, const zt_project_tab* tab) {
    std::string text(line);
    std::string tag;
    size_t at = text.find("::");
    if (at != std::string::npos) {
        tag = text.substr(at + 2);
        text.resize(at);
        tag.erase(0, tag.find_first_not_of(" \t"));
        tag.erase(tag.find_last_not_of(" \t") + 1);
        text.erase(text.find_last_not_of(" \t") + 1);
    }
    if (strcasecmp(text.c_str(), "finalmente") != 0 && strcasecmp(text.c_str(), "finally") != 0) return false;
    if (tag == THREE_MOUTHS) return true;
    if (!tag.empty() || owner < 0) return false;
    const char* type = tab->blocks[owner].type;
    return std::strcmp(type, THREE_MOUTHS) == 0 || std::strcmp(type, TWO_MOUTH_TRY) == 0;
}

// Why a definition cannot be kept whole: the message of what it holds more
// than a user block does ("definição com 9 entradas; um bloco comporta 8"),
// or "" when it fits. Parts are counted as read, words of the name aside.
std::string over_limit(const std::string& name, const zt_scratchblocks_part* parts, int from, int n) {
    char message[128];
    if (name.size() >= sizeof(zt_scratchblocks_definition::name)) {
        zt_utf8_format(message, sizeof message, "nome de bloco com %zu bytes; o limite é %zu", name.size(),
                       sizeof(zt_scratchblocks_definition::name) - 1);
        return message;
    }
    int inputs = 0;
    for (int i = from; i < n; i++) {
        bool input = parts[i].kind != ZT_SB_WORD;
        inputs += input ? 1 : 0;
        std::string text = parts[i].kind == ZT_SB_SQUARE ? parts[i].text : unescaped(parts[i].text.c_str());
        if (text.size() >= static_cast<size_t>(ZT_USER_BLOCK_PART_TEXT_SIZE)) {
            zt_utf8_format(message, sizeof message, "%s com %zu bytes; o limite é %d",
                           input ? "nome de entrada" : "rótulo", text.size(), ZT_USER_BLOCK_PART_TEXT_SIZE - 1);
            return message;
        }
    }
    if (inputs > ZT_USER_BLOCK_PORTS) {
        zt_utf8_format(message, sizeof message, "definição com %d entradas; um bloco comporta %d", inputs,
                       ZT_USER_BLOCK_PORTS);
        return message;
    }
    if (n - from > ZT_USER_BLOCK_PARTS) {
        zt_utf8_format(message, sizeof message, "definição com %d partes além do nome; um bloco comporta %d",
                       n - from, ZT_USER_BLOCK_PARTS);
        return message;
    }
    return "";
}

// Reads a "define" line's text into a definition; false when it is not one,
// or when it holds more than a user block keeps: then *why (when given) says
// what, and nothing of it is defined.
bool read_definition(const char* line, zt_scratchblocks_definition* out, std::string* why = nullptr) {
    if (why != nullptr) why->clear();
    std::vector<char> text(std::strlen(line + 7) + 1);
    std::memcpy(text.data(), line + 7, text.size());
    zt_scratchblocks_strip_category(text.data());
    if (size_t length = std::strlen(text.data()); length > static_cast<size_t>(ZT_SB_DEFINE_TEXT)) {
        if (why != nullptr) {
            char message[96];
            zt_utf8_format(message, sizeof message, "definição com %zu bytes; o limite é %d", length,
                           ZT_SB_DEFINE_TEXT);
            *why = message;
        }
        return false;
    }
    std::vector<zt_scratchblocks_part> parts(ZT_SB_MAX_PARTS);
    int n = zt_scratchblocks_split_parts(text.data(), parts.data());
    if (n < 1 || parts[0].kind != ZT_SB_WORD) return false;
    std::memset(out, 0, sizeof *out);
    std::string name;
    int i = 0;
    // The name and the labels as they read, with their escapes undone; the
    // spec keeps the words as written, so that it reads as the line does.
    std::string written;
    for (; i < n && parts[i].kind == ZT_SB_WORD; i++) {
        // A name is one line: line breaks in its words are dropped.
        std::string word = unescaped(parts[i].text.c_str());
        std::erase_if(word, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
        if (word.empty()) continue;
        if (!name.empty()) name += ' ';
        name += word;
        if (!written.empty()) written += ' ';
        written += parts[i].text;
    }
    if (std::string refused = over_limit(name, parts.data(), i, n); !refused.empty()) {
        if (why != nullptr) *why = refused;
        return false;
    }
    zt_utf8_copy(out->name, sizeof out->name, name.c_str());
    // A name cut at its limit does not end in the blank between two words.
    for (size_t n = std::strlen(out->name); n > 0 && out->name[n - 1] == ' '; n--) out->name[n - 1] = '\0';
    if (out->name[0] == '\0') return false;
    zt_utf8_format(out->type_id, sizeof out->type_id, "User.%s", out->name);
    // A name cut at its limit is written as it reads.
    std::string spec = std::strlen(out->name) == name.size() ? written : out->name;
    int parameters = 0;
    for (; i < n && out->part_count < ZT_USER_BLOCK_PARTS; i++) {
        zt_user_block_part& part = out->parts[out->part_count++];
        // A square text had its escapes undone as it was read; the others keep theirs.
        std::string text = parts[i].kind == ZT_SB_SQUARE ? parts[i].text : unescaped(parts[i].text.c_str());
        // A name is one line: line breaks and tabs in it are dropped.
        std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
        size_t lead = text.find_first_not_of(' ');
        text.erase(0, lead == std::string::npos ? text.size() : lead);
        zt_utf8_copy(part.text, sizeof part.text, text.c_str());
        for (size_t n = std::strlen(part.text); n > 0 && part.text[n - 1] == ' '; n--) part.text[n - 1] = '\0';
        if (parts[i].kind == ZT_SB_WORD) {
            if (part.text[0] == '\0') {
                out->part_count--;  // nothing of the word was left at the cut
                continue;
            }
            part.kind = ZT_PART_LABEL;
            spec += ' ';
            spec += parts[i].text;
        } else {
            part.kind = parts[i].kind == ZT_SB_ANGLE ? ZT_PART_BOOLEAN : ZT_PART_INPUT;
            spec += " %" + std::to_string(++parameters);
        }
    }
    zt_utf8_copy(out->spec, sizeof out->spec, spec.c_str());
    return true;
}

}  // namespace

extern "C" {

void zt_scratchblocks_strip_comment(char* line) {
    if (line == nullptr) return;
    for (int i = 0; line[i] != '\0';) {
        char c = line[i];
        if (c == '\\') {
            i += line[i + 1] != '\0' ? 2 : 1;
            continue;
        }
        if (c == '/' && line[i + 1] == '/') {
            line[i] = '\0';
            break;
        }
        if (c == '[' || c == '(' || c == '<') {
            i = zt_scratchblocks_skip_group(line, i);
            continue;
        }
        i++;
    }
    size_t start = 0;
    while (is_blank(line[start])) start++;
    size_t length = std::strlen(line + start);
    std::memmove(line, line + start, length + 1);
    while (length > 0 && (is_blank(line[length - 1]) || line[length - 1] == '\r')) line[--length] = '\0';
}

int zt_scratchblocks_import(const char* text, zt_project_tab* tab, const zt_scratchblocks_catalog* catalog,
                            char* error, size_t error_size) {
    std::vector<std::string> problems;
    int stacks = zt_scratchblocks_import_all(text, tab, catalog, &problems);
    zt_scratchblocks_summarize_problems(problems, "", error, error_size);
    return stacks;
}

}  // extern "C"

void zt_scratchblocks_summarize_problems(const std::vector<std::string>& problems, const char* where, char* out,
                                         size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    if (problems.empty()) return;
    if (where == nullptr) where = "";
    // The tail that counts the problems left out, after `named` of them.
    auto tail = [&](size_t named) {
        size_t left = problems.size() - named;
        if (left == 0) return std::string();
        std::string count = std::to_string(left) + " problema(s)" + where;
        return named == 0 ? count : "; e mais " + count;
    };
    // The most problems that fit whole together with the count of the rest.
    std::string joined;
    size_t named = 0;
    for (size_t i = 0; i < problems.size(); i++) {
        std::string next = joined.empty() ? problems[i] : joined + "; " + problems[i];
        if (next.size() + tail(i + 1).size() >= size) break;
        joined = std::move(next);
        named = i + 1;
    }
    std::string text = joined + tail(named);
    if (text.size() >= size) {
        // Not even the count fits: as much of it as the buffer holds, cut before a word.
        size_t keep = zt_utf8_fit(text.c_str(), text.size(), size - 1);
        size_t blank = text.rfind(' ', keep);
        text.resize(blank != std::string::npos && blank > 0 ? blank : keep);
    }
    zt_utf8_copy(out, size, text.c_str());
}

namespace {

// The parser on a UTF-8 text without NUL bytes; its problems appended with their lines.
int import_text(const char* text, zt_project_tab* tab, const zt_scratchblocks_catalog* catalog,
                std::vector<zt_scratchblocks_problem>* problems, std::vector<zt_scratchblocks_problem>* notes) {
    std::string line;
    int indent = 0;

    // Pass 1: the definitions.
    std::vector<zt_scratchblocks_definition> definitions;
    definitions.reserve(ZT_SB_MAX_DEFINITIONS);
    // A "devolva" line marks the definition it follows, when that one was kept.
    bool last_kept = false;
    for (size_t pos = 0; text[pos] != '\0';) {
        pos = read_line(text, pos, line, &indent);
        const char* l = line.c_str();
        if (is_define(l)) {
            zt_scratchblocks_definition definition;
            last_kept = definitions.size() < ZT_SB_MAX_DEFINITIONS && read_definition(l, &definition);
            if (last_kept) definitions.push_back(definition);
        } else if (l[0] != '\0' && (starts_with_nocase(l, "devolva") || starts_with_nocase(l, "report")) &&
                   last_kept) {
            definitions.back().reporter = true;
        }
    }
    if (catalog != nullptr && catalog->define_user_block != nullptr) {
        for (const zt_scratchblocks_definition& d : definitions) {
            catalog->define_user_block(d.name, d.parts, d.part_count, d.reporter ? 1 : 0, catalog->user);
        }
    }

    zt_scratchblocks_template_set set{};
    zt_scratchblocks_build_templates(&set, catalog, definitions.data(), static_cast<int>(definitions.size()));
    if (set.templates == nullptr) return -1;

    // Pass 2: the blocks.
    context ctx{&set, tab, 0, nullptr, 0, {}, 0, false, {}};
    // Entry 0 is the top level; each open mouth or statement input one more.
    std::vector<entry> entries(ZT_SB_NESTING + 1);
    entries[0] = {-1, 0, -1, -1};
    int depth = 0;
    // Blocks that opened no entry for want of room, still open: their "end"
    // lines close nothing, and their bodies stay in the deepest entry.
    std::vector<int> unopened;
    // The indentations of lines that gave no block but had deeper lines
    // below them: their "end" (and "else") lines are theirs, and the lines
    // between import in their place.
    std::vector<int> skipped;
    float next_y = FIRST_Y;
    int stacks = 0;
    size_t next_definition = 0;
    // The result names the current definition's body gives so far.
    std::vector<std::string> outputs;
    std::vector<zt_scratchblocks_part> parts(ZT_SB_MAX_PARTS);
    std::string copy;
    std::vector<zt_scratchblocks_holder> holders;

    auto place_stack = [&](int w) {
        tab->blocks[w].x = STACK_X;
        tab->blocks[w].y = next_y;
        next_y += STACK_STEP;
        zt_project_tab_raise_top(tab, w);
        stacks++;
    };
    auto start_stack = [&](int w) {
        place_stack(w);
        depth = 0;
        unopened.clear();
        entries[0].last = w;
    };

    for (size_t pos = 0; text[pos] != '\0';) {
        ctx.line++;
        pos = read_line(text, pos, line, &indent);
        const char* l = line.c_str();
        if (ctx.full) continue;  // said once, at the line that found the tab full
        if (starts_with_nocase(l, "[scratchblocks]") || starts_with_nocase(l, "[/scratchblocks]")) continue;
        if (l[0] == '\0') {
            if (depth == 0) {
                entries[0].last = -1;
                ctx.current = nullptr;
            }
            continue;
        }
        bool is_end = is_keyword(l, "end", "fim");
        bool is_else = is_keyword(l, "else", "senão", "senao");
        bool is_finally = is_finally_line(l, depth > 0 ? entries[depth].owner : -1, tab);
        if (is_end || is_else || is_finally) {
            while (!skipped.empty() && skipped.back() > indent) skipped.pop_back();
            if (!skipped.empty() && skipped.back() == indent) {
                // Deeper lines after its "end" are the next of its statement
                // inputs or its mouth: still its own.
                if (is_end && next_indent(text, pos) <= indent) skipped.pop_back();
                continue;
            }
        } else {
            while (!skipped.empty() && skipped.back() >= indent) skipped.pop_back();
        }
        if (is_define(l)) {
            zt_scratchblocks_definition probe;
            std::string why;
            bool read = read_definition(l, &probe, &why);
            if (!read || next_definition >= definitions.size()) {
                if (!why.empty()) {
                    report(ctx, why.c_str(), l);
                } else if (read) {
                    char message[64];
                    zt_utf8_format(message, sizeof message, "definições demais: um texto define até %d blocos",
                                   ZT_SB_MAX_DEFINITIONS);
                    report(ctx, message, l);
                } else {
                    report(ctx, "define inválido", l);
                }
                // Its body is a stack of its own, never the end of the one above.
                depth = 0;
                unopened.clear();
                entries[0].last = -1;
                ctx.current = nullptr;
                outputs.clear();
                continue;
            }
            const zt_scratchblocks_definition& definition = definitions[next_definition++];
            int w = new_block(ctx, "Port.Define");
            if (w < 0) continue;
            set_text(ctx, w, 0, definition.name);
            start_stack(w);
            ctx.current = &definition;
            outputs.clear();
            continue;
        }
        if (is_end) {
            if (!unopened.empty() && unopened.back() >= indent) {
                unopened.pop_back();
            } else if (depth > 0) {
                depth--;
            }
            continue;
        }
        // The "else" of a block that opened nothing opens nothing either.
        if ((is_else || is_finally) && !unopened.empty() && unopened.back() >= indent) continue;
        if (is_else) {
            entry& e = entries[depth];
            if (depth > 0 && e.owner >= 0 && std::strcmp(tab->blocks[e.owner].type, "Control.If") == 0) {
                zt_utf8_copy(tab->blocks[e.owner].type, ZT_EBLOCK_NAME_SIZE, "Control.IfElse");
                e.slot = ZT_PROJECT_LINK_MOUTH + 1;
                e.last = -1;
            } else if (depth > 0 && e.owner >= 0 && e.slot == ZT_PROJECT_LINK_MOUTH &&
                       zt_scratchblocks_template_shape(&set, tab->blocks[e.owner].type) == ZT_SB_SHAPE_C_ELSE) {
                e.slot = ZT_PROJECT_LINK_MOUTH + 1;
                e.last = -1;
            } else {
                // Only an if has a second mouth to open.
                report(ctx, "senão fora de um se", l);
            }
            continue;
        }
        if (is_finally) {
            entry& e = entries[depth];
            if (depth > 0 && e.owner >= 0 && e.slot != ZT_PROJECT_LINK_MOUTH + 2 &&
                (std::strcmp(tab->blocks[e.owner].type, THREE_MOUTHS) == 0 ||
                 std::strcmp(tab->blocks[e.owner].type, TWO_MOUTH_TRY) == 0)) {
                zt_utf8_copy(tab->blocks[e.owner].type, ZT_EBLOCK_NAME_SIZE, THREE_MOUTHS);
                e.slot = ZT_PROJECT_LINK_MOUTH + 2;
                e.last = -1;
            } else {
                report(ctx, "finalmente fora de um tente", l);
            }
            continue;
        }

        // A block line.
        size_t length = std::strlen(l);
        bool reporter_line = false;
        int w = -1;
        if (length >= 2 && (l[0] == '(' || l[0] == '<') &&
            zt_scratchblocks_match_close(l, 0) == static_cast<int>(length) - 1) {
            reporter_line = true;
            std::string inner(l + 1, length - 2);
            w = parse_reporter(ctx, inner.c_str(), l[0] == '(' ? 'r' : 'b');
        } else {
            copy.assign(l);
            std::string category = take_category(copy);
            int n = zt_scratchblocks_split_parts(copy.c_str(), parts.data());
            if (n < 0) {
                report(ctx, "parenteses nao fecham", l);
            } else {
                const zt_scratchblocks_template* tpl = n > 0 ? match(ctx, parts.data(), &n, 's', category, l) : nullptr;
                if (tpl != nullptr) {
                    w = build_block(ctx, tpl, parts.data(), n);
                } else if (!build_by_id(ctx, parts.data(), n, 's', category, &w)) {
                    report(ctx, "bloco desconhecido", l);
                }
            }
        }
        if (w < 0) {
            // A line that gave no block but whose next line is indented deeper
            // opened a C-block: its "end" goes with it. So does an "end" right
            // below it when the line stands indented inside its own block
            // (a C-block with an empty mouth).
            int next = next_indent(text, pos);
            if (next > indent || (next == indent && indent > entries[depth].indent && next_closes(text, pos))) {
                skipped.push_back(indent);
            }
            continue;
        }

        if (ctx.current != nullptr && std::strcmp(tab->blocks[w].type, PORT_OUT) == 0) {
            check_output(ctx, tab->blocks[w], outputs, l);
        }
        int shape = zt_scratchblocks_template_shape(&set, tab->blocks[w].type);
        if (shape == ZT_SB_SHAPE_HAT || reporter_line) {
            start_stack(w);
            if (shape == ZT_SB_SHAPE_HAT) ctx.current = nullptr;
            if (reporter_line) entries[0].last = -1;
        } else {
            entry& e = entries[depth];
            if (e.last < 0) {
                if (depth == 0) {
                    start_stack(w);
                } else {
                    link(ctx, e.owner, e.slot, w);
                    e.last = w;
                }
            } else if (zt_scratchblocks_template_shape(&set, tab->blocks[e.last].type) == ZT_SB_SHAPE_CAP) {
                // Nothing goes below a cap: the block starts a stack of its
                // own, and the lines after it follow it there. The blocks
                // around keep their nesting, so a later "else" or "end"
                // still finds its block (a damaged line can leave a cap and
                // the next mouth's blocks in one mouth).
                place_stack(w);
                e.last = w;
            } else {
                link(ctx, e.last, ZT_PROJECT_LINK_NEXT, w);
                e.last = w;
            }
        }
        // A reporter line opens only statement inputs, those the printer
        // writes below it, each up to its "end", in the line's order. A
        // C-block whose inputs hold such blocks has both, the statement
        // inputs' lines first (so on top).
        holders.clear();
        zt_scratchblocks_find_stmt_inputs(&set, tab, w, &holders);
        std::erase_if(holders, [](const zt_scratchblocks_holder& h) {
            return h.tpl == nullptr || h.tpl->statement_input >= ZT_EBLOCK_INPUTS;
        });
        bool mouth = !reporter_line && (shape == ZT_SB_SHAPE_C || shape == ZT_SB_SHAPE_C_ELSE || shape == ZT_SB_SHAPE_CAP);
        int wanted = static_cast<int>(holders.size()) + (mouth ? 1 : 0);
        if (wanted == 0) continue;
        if (!unopened.empty() || depth + wanted > ZT_SB_NESTING) {
            // Deeper than the VM runs: the block stays, its body goes below it, and the text says so.
            char message[96];
            zt_utf8_format(message, sizeof message, "aninhamento fundo demais (o limite é %d), conteúdo posto abaixo",
                           ZT_SB_NESTING);
            report(ctx, message, l);
            for (int k = 0; k < wanted; k++) unopened.push_back(indent);
            continue;
        }
        if (mouth) entries[++depth] = {w, ZT_PROJECT_LINK_MOUTH, -1, indent};
        for (auto h = holders.rbegin(); h != holders.rend(); ++h) {
            entries[++depth] = {h->block, ZT_PROJECT_LINK_INPUT + h->tpl->statement_input, -1, indent};
        }
    }
    std::free(set.templates);
    problems->insert(problems->end(), std::make_move_iterator(ctx.problems.begin()),
                     std::make_move_iterator(ctx.problems.end()));
    *notes = std::move(ctx.notes);
    return stacks;
}

}  // namespace

int zt_scratchblocks_import_bytes(const char* bytes, size_t length, zt_project_tab* tab,
                                  const zt_scratchblocks_catalog* catalog, std::vector<std::string>* problems,
                                  std::vector<std::string>* notes) {
    if (problems != nullptr) problems->clear();
    if (notes != nullptr) notes->clear();
    if (bytes == nullptr || tab == nullptr) return -1;
    std::vector<zt_scratchblocks_problem> read_problems;
    std::vector<zt_scratchblocks_problem> read_notes;
    std::string decoded;
    bool changed = zt_scratchblocks_decode(std::string_view(bytes, length), &decoded, &read_problems);
    size_t reading = read_problems.size();
    int stacks = import_text(changed ? decoded.c_str() : bytes, tab, catalog, &read_problems, &read_notes);
    decoded = std::string();
    if (notes != nullptr) {
        notes->reserve(read_notes.size());
        for (const zt_scratchblocks_problem& note : read_notes) {
            notes->push_back("linha " + std::to_string(note.line) + ": " + note.text);
        }
    }
    if (problems == nullptr) return stacks;
    // The reading's problems and the parser's, each in line order, merged by
    // line (the reading's first on a line they share).
    std::inplace_merge(read_problems.begin(), read_problems.begin() + static_cast<long>(reading), read_problems.end(),
                       [](const zt_scratchblocks_problem& a, const zt_scratchblocks_problem& b) {
                           return a.line < b.line;
                       });
    problems->reserve(read_problems.size());
    for (zt_scratchblocks_problem& problem : read_problems) {
        if (problem.line <= 0) {
            problems->push_back(std::move(problem.text));
        } else {
            problems->push_back("linha " + std::to_string(problem.line) + ": " + problem.text);
        }
    }
    return stacks;
}

int zt_scratchblocks_import_all(const char* text, zt_project_tab* tab, const zt_scratchblocks_catalog* catalog,
                                std::vector<std::string>* problems, std::vector<std::string>* notes) {
    if (problems != nullptr) problems->clear();
    if (notes != nullptr) notes->clear();
    if (text == nullptr || tab == nullptr) return -1;
    return zt_scratchblocks_import_bytes(text, std::strlen(text), tab, catalog, problems, notes);
}
