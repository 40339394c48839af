// The XML and CSV exports of a project document. Neither is read back.
//
// Both are valid UTF-8 (invalid bytes become U+FFFD). The XML export is
// well-formed XML 1.0: control bytes that XML cannot hold (not even as
// character references) become U+FFFD, and tab, newline and carriage return
// are written as character references where a reader would otherwise
// normalise them away; U+FFFE and U+FFFF, which XML cannot hold either,
// become U+FFFD. What was replaced can be counted and placed
// (zt_project_xml_replacements) for the export's message.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_project.h"
#include "zt_project_text.h"
#include "zt_utf8.h"

namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Buffer::place and Replacements::first_place share this size, so count_replacement can copy one
// array whole into the other. Giving them different sizes would break that copy.
constexpr size_t PLACE_SIZE = 96;

// What the XML export replaced: how many characters, the first one's code
// point and the field it was in.
struct Replacements {
    int count = 0;
    uint32_t first_code = 0;
    char first_place[PLACE_SIZE] = "";
};

// The text being built and, when counting, the replacements and the field
// being written.
struct Buffer : zt_project_buffer {
    // Null turns counting off: place and count_replacement then return at once, and the text
    // written is the same either way.
    Replacements* replacements = nullptr;
    char place[PLACE_SIZE] = "";
};

// Names the field written next, while no replacement was counted yet.
void place(Buffer* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Must be called before the field's text is escaped, because count_replacement copies whatever
// place was set last. After the first replacement the place is already stored, so later calls skip
// the formatting.
void place(Buffer* b, const char* format, ...) {
    if (b->replacements == nullptr || b->replacements->count > 0) return;
    va_list args;
    va_start(args, format);
    char text[PLACE_SIZE];
    zt_utf8_vformat(text, sizeof text, format, args);
    va_end(args);
    // Names may hold the very characters counted: the place is said plainly.
    zt_utf8_copy_valid(b->place, sizeof b->place, text, std::strlen(text));
}

void count_replacement(Buffer* b, uint32_t code) {
    Replacements* r = b->replacements;
    if (r == nullptr) return;
    // The test sees the count before the increment, so each replacement is counted but only the
    // first stores its code and place. Bytes 0x01 and then 0x02 leave count 2 and first_code 1.
    if (r->count++ == 0) {
        r->first_code = code;
        std::memcpy(r->first_place, b->place, sizeof r->first_place);
    }
}

void put(Buffer* b, const char* text) { zt_project_buffer_puts(b, text); }

void put_int(Buffer* b, long long value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and a NUL, so the text
    // is never cut and n is the length actually held.
    char text[24];
    int n = std::snprintf(text, sizeof text, "%lld", value);
    zt_project_buffer_append(b, text, static_cast<size_t>(n));
}

void put_number(Buffer* b, double value) {
    char text[32];
    size_t n = zt_project_format_number(value, text);
    zt_project_buffer_append(b, text, n);
}

void put_real(Buffer* b, float value) { put_number(b, zt_project_float_value(value)); }

void put_indent(Buffer* b, int spaces) {
    // The spaces are copied from this literal with no check here, so a caller must not ask for
    // more than it holds. The deepest indent in use is 10; lengthen the literal before nesting
    // much further.
    static constexpr char SPACES[] = "            ";
    zt_project_buffer_append(b, SPACES, static_cast<size_t>(spaces));
}

// An escaped XML text of a fixed field: &, <, >, " as entities; in attribute
// values also tab, newline and carriage return as references, in element text
// carriage return; U+FFFD for what XML cannot hold.
void put_escaped(Buffer* b, const char* field, size_t size, bool attribute) {
    size_t length = zt_project_field_length(field, size);
    const char* run = field;
    const char* end = field + length;
    for (const char* p = field; p < end; p++) {
        // Without the unsigned cast, bytes of 0x80 and above could be negative where char is
        // signed. They would pass the c < 0x20 test below and be replaced as control bytes.
        auto c = static_cast<unsigned char>(*p);
        const char* replacement = nullptr;
        switch (c) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            // Having their own cases keeps tab, newline and carriage return out of the control
            // byte test in the default branch. A tab or newline in element text leaves replacement
            // null and simply stays in the run.
            case '\t': replacement = attribute ? "&#9;" : nullptr; break;
            case '\n': replacement = attribute ? "&#10;" : nullptr; break;
            case '\r': replacement = "&#13;"; break;
            default:
                if (c < 0x20) {
                    replacement = REPLACEMENT;
                    count_replacement(b, c);
                }
        }
        // U+FFFE and U+FFFF are valid UTF-8 but no XML character.
        size_t skip = 1;
        // The two characters are the bytes EF BF BE and EF BF BF. Masking with 0xFE clears the
        // lowest bit, so one comparison matches both. The length test comes first so that p[1] and
        // p[2] are not read past the end of the text.
        if (c == 0xEF && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
            (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE) {
            replacement = REPLACEMENT;
            skip = 3;
            count_replacement(b, static_cast<unsigned char>(p[2]) == 0xBE ? 0xFFFE : 0xFFFF);
        }
        if (replacement == nullptr) continue;
        // The run ends before an ASCII byte or a whole three-byte character, so no valid UTF-8
        // sequence is split between two appends. Invalid bytes are handled by this append and do
        // not go through count_replacement, so they are not in the count.
        zt_project_append_valid_utf8(b, run, static_cast<size_t>(p - run));
        put(b, replacement);
        // The loop's own p++ adds the last step. For a three-byte character at offset 0, p moves
        // to 2, run to 3, and the next pass starts at 3.
        p += skip - 1;
        run = p + 1;
    }
    zt_project_append_valid_utf8(b, run, static_cast<size_t>(end - run));
}

// N is deduced from the array type, so the size bound always matches the field. A plain pointer
// does not compile here; such text needs put_escaped with an explicit size.
template <size_t N>
void put_attribute(Buffer* b, const char* name, const char (&field)[N]) {
    put(b, " ");
    put(b, name);
    put(b, "=\"");
    put_escaped(b, field, N, true);
    put(b, "\"");
}

void put_attribute_int(Buffer* b, const char* name, long long value) {
    put(b, " ");
    put(b, name);
    put(b, "=\"");
    put_int(b, value);
    put(b, "\"");
}

void put_attribute_real(Buffer* b, const char* name, double value) {
    put(b, " ");
    put(b, name);
    put(b, "=\"");
    put_number(b, value);
    put(b, "\"");
}

template <size_t N>
void put_s(Buffer* b, const char (&field)[N]) {
    put(b, "<s>");
    put_escaped(b, field, N, false);
    put(b, "</s>");
}

// Counts come from the document and are used as loop bounds, so they are forced into 0 to limit.
// With limit 8, -3 gives 0, 5 stays 5 and 12 gives 8.
int clamp_count(int32_t count, int limit) { return count < 0 ? 0 : count > limit ? limit : count; }

void xml_block(Buffer* b, const zt_project_block& block, int index, const char* tab_name) {
    // This one place serves the type, the input texts and the literal, so a message names the
    // block but not which of its texts was changed.
    place(b, "bloco %d da aba '%s'", index, tab_name);
    put_indent(b, 8);
    put(b, "<block");
    put_attribute_int(b, "i", index);
    put_attribute(b, "type", block.type);
    put_attribute_real(b, "x", zt_project_float_value(block.x));
    put_attribute_real(b, "y", zt_project_float_value(block.y));
    put_attribute_int(b, "parent", block.parent);
    put_attribute_int(b, "prel", block.prel);
    put_attribute_int(b, "next", block.next);
    put(b, ">\n");
    put_indent(b, 10);
    put(b, "<sub>");
    for (int32_t s : block.sub) {
        put(b, "<i>");
        put_int(b, s);
        put(b, "</i>");
    }
    put(b, "</sub>\n");
    put_indent(b, 10);
    put(b, "<args>");
    for (int32_t a : block.args) {
        put(b, "<i>");
        put_int(b, a);
        put(b, "</i>");
    }
    put(b, "</args>\n");
    put_indent(b, 10);
    put(b, "<in_text>");
    // An empty input still gets its <s> element, so the position in the list tells which input a
    // text belongs to.
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        put(b, "<s>");
        put_escaped(b, zt_project_block_text(&block, k), ZT_EBLOCK_TEXT_SIZE, false);
        put(b, "</s>");
    }
    put(b, "</in_text>\n");
    put_indent(b, 10);
    put(b, "<lit>");
    put_escaped(b, zt_project_block_lit(&block), ZT_EBLOCK_LONG_TEXT_SIZE, false);
    put(b, "</lit>\n");
    put_indent(b, 8);
    put(b, "</block>\n");
}

void xml_tab(Buffer* b, const zt_project_tab& tab, int index) {
    // Tabs are numbered from 1 in the message, while blocks keep their zero-based slot, the same
    // number as their "i" attribute. The name is the only text escaped under this place, since
    // each block sets its own.
    place(b, "nome da aba %d", index + 1);
    put_indent(b, 4);
    put(b, "<tab");
    put_attribute(b, "name", tab.name);
    put(b, tab.composite ? " composite=\"true\"" : " composite=\"false\"");
    put_attribute_int(b, "comp_id", tab.comp_id);
    put_attribute_int(b, "color", tab.color);
    put_attribute_real(b, "ws_sx", zt_project_float_value(tab.ws_sx));
    put_attribute_real(b, "ws_sy", zt_project_float_value(tab.ws_sy));
    put(b, ">\n");
    put_indent(b, 6);
    put(b, "<top>");
    // A missing array gives an empty <top> whatever the count says. The limit is the tab's own
    // capacity, not a constant, because the array is reached through a pointer.
    int tops = tab.top != nullptr ? clamp_count(tab.top_count, tab.top_capacity) : 0;
    for (int i = 0; i < tops; i++) {
        put(b, "<i>");
        put_int(b, tab.top[i]);
        put(b, "</i>");
    }
    put(b, "</top>\n");
    put_indent(b, 6);
    put(b, "<blocks>\n");
    int count = tab.blocks != nullptr ? clamp_count(tab.block_count, tab.block_capacity) : 0;
    // Once the buffer has failed, the remaining slots are not visited.
    for (int i = 0; i < count && !b->failed; i++) {
        // Skipped slots leave gaps in the numbering: with slots 0 and 2 in use, the blocks are
        // written with i="0" and i="2".
        if (tab.blocks[i].used) xml_block(b, tab.blocks[i], i, tab.name);
    }
    put_indent(b, 6);
    put(b, "</blocks>\n");
    put_indent(b, 4);
    put(b, "</tab>\n");
}

void xml_user_block(Buffer* b, const zt_project_user_block& u) {
    place(b, "bloco '%s'", u.name);
    put_indent(b, 4);
    put(b, "<user_block");
    put_attribute(b, "name", u.name);
    put_attribute_int(b, "color", u.color);
    put_attribute_int(b, "tab", u.tab);
    put(b, ">\n");
    put_indent(b, 6);
    put(b, "<inputs>");
    for (int i = 0; i < clamp_count(u.input_count, ZT_USER_BLOCK_PORTS); i++) put_s(b, u.inputs[i]);
    put(b, "</inputs>\n");
    put_indent(b, 6);
    put(b, "<outputs>");
    for (int i = 0; i < clamp_count(u.output_count, ZT_USER_BLOCK_PORTS); i++) put_s(b, u.outputs[i]);
    put(b, "</outputs>\n");
    put_indent(b, 6);
    put(b, "<parts>\n");
    for (int i = 0; i < clamp_count(u.part_count, ZT_USER_BLOCK_PARTS); i++) {
        put_indent(b, 8);
        put(b, "<part");
        put_attribute_int(b, "kind", u.parts[i].kind);
        // The part's text goes into an attribute, so a newline in it is written as &#10;.
        put_attribute(b, "name", u.parts[i].text);
        put(b, "/>\n");
    }
    put_indent(b, 6);
    put(b, "</parts>\n");
    put_indent(b, 4);
    put(b, "</user_block>\n");
}

// One CSV cell: quoted, with quotes doubled, when it holds a comma, a double
// quote, a carriage return or a newline.
void csv_cell(Buffer* b, const char* text, size_t length) {
    bool quote = false;
    for (size_t i = 0; i < length && !quote; i++) {
        quote = text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    }
    if (!quote) {
        zt_project_append_valid_utf8(b, text, length);
        return;
    }
    put(b, "\"");
    const char* run = text;
    for (size_t i = 0; i < length; i++) {
        if (text[i] != '"') continue;
        // The piece written includes the quote just found, and the put after it adds the second
        // one. For a"b the output is the opening quote, a", another quote, b and the closing
        // quote: "a""b".
        zt_project_append_valid_utf8(b, run, static_cast<size_t>(text + i + 1 - run));
        put(b, "\"");
        run = text + i + 1;
    }
    zt_project_append_valid_utf8(b, run, static_cast<size_t>(text + length - run));
    put(b, "\"");
}

template <size_t N>
void csv_text(Buffer* b, const char (&field)[N]) {
    csv_cell(b, field, zt_project_field_length(field, N));
}

// The XML export; the replacements counted when given.
char* project_xml(const zt_project* project, Replacements* replacements) {
    Buffer b{};
    b.replacements = replacements;
    put(&b, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    put(&b, "<zentro format=\"zentro-project\" version=\"2\">\n");
    put(&b, "  <tabs>\n");
    if (project != nullptr) {
        for (int i = 0; i < clamp_count(project->tab_count, ZT_MAX_TABS); i++) xml_tab(&b, project->tabs[i], i);
    }
    put(&b, "  </tabs>\n");
    put(&b, "  <user_blocks>\n");
    if (project != nullptr) {
        for (int i = 0; i < clamp_count(project->user_block_count, ZT_PROJECT_USER_BLOCKS); i++) {
            xml_user_block(&b, project->user_blocks[i]);
        }
    }
    put(&b, "  </user_blocks>\n");
    put(&b, "  <variables>\n");
    if (project != nullptr) {
        for (int i = 0; i < clamp_count(project->variable_count, ZT_PROJECT_VARIABLES); i++) {
            const zt_project_variable& v = project->variables[i];
            place(&b, "variável '%s'", v.name);
            put_indent(&b, 4);
            put(&b, "<var");
            put_attribute(&b, "name", v.name);
            put_attribute_int(&b, "kind", v.kind);
            put_attribute_real(&b, "num", v.num);
            put_attribute(&b, "text", v.text);
            put(&b, "/>\n");
        }
    }
    put(&b, "  </variables>\n");
    put(&b, "</zentro>\n");
    return zt_project_buffer_take(&b);
}

}  // namespace

extern "C" {

char* zt_project_to_xml(const zt_project* project) { return project_xml(project, nullptr); }

// Runs a whole export and discards its text, so it costs as much as exporting. The count is
// returned even when out is null or size is 0; with no replacements, a usable out is left as an
// empty string.
int zt_project_xml_replacements(const zt_project* project, char* out, size_t size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    Replacements replaced;
    // The text can be freed at once, because the count and the first place live in replaced and
    // not in the buffer.
    std::free(project_xml(project, &replaced));
    if (replaced.count == 0 || out == nullptr || size == 0) return replaced.count;
    if (replaced.count == 1) {
        zt_utf8_format(out, size, "1 caractere que o XML não aceita virou U+FFFD: U+%04X em %s",
                       static_cast<unsigned>(replaced.first_code), replaced.first_place);
    } else {
        zt_utf8_format(out, size, "%d caracteres que o XML não aceita viraram U+FFFD, o primeiro U+%04X em %s",
                       replaced.count, static_cast<unsigned>(replaced.first_code), replaced.first_place);
    }
    return replaced.count;
}

char* zt_project_to_csv(const zt_project* project) {
    Buffer b{};
    // The header waits for the first block in use, so a null project, or one without such blocks,
    // adds no text at all, not even the column names.
    bool header = false;
    for (int t = 0; project != nullptr && t < clamp_count(project->tab_count, ZT_MAX_TABS); t++) {
        const zt_project_tab& tab = project->tabs[t];
        int count = tab.blocks != nullptr ? clamp_count(tab.block_count, tab.block_capacity) : 0;
        for (int i = 0; i < count && !b.failed; i++) {
            const zt_project_block& block = tab.blocks[i];
            if (!block.used) continue;
            if (!header) {
                put(&b, "aba,tipo,x,y,texto\n");
                header = true;
            }
            csv_text(&b, tab.name);
            put(&b, ",");
            csv_text(&b, block.type);
            put(&b, ",");
            put_real(&b, block.x);
            put(&b, ",");
            put_real(&b, block.y);
            put(&b, ",");
            // Only input 0 reaches the texto column. Its newlines are kept inside the quoted cell,
            // so one record can span several lines of the output.
            const char* text = zt_project_block_text(&block, 0);
            csv_cell(&b, text, std::strlen(text));
            put(&b, "\n");
        }
    }
    return zt_project_buffer_take(&b);
}

}  // extern "C"
