// The JSON project file ("zentro-project", version 2): the JSON tree of a
// document, its printer (pretty or compact) and the reader, which tolerates
// missing keys, wrong kinds and extra keys and upgrades version-1 link slots.
//
// Everything written is valid JSON in valid UTF-8: control bytes are escaped,
// invalid byte sequences become U+FFFD, numbers take their shortest text. The
// reader keeps texts valid UTF-8 and cut at character boundaries, and takes
// only numbers that its fields can hold, so a document read from any text
// prints and reads back to itself. Links are not checked here: the editor's
// block store checks every link it loads.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "zt_json.h"
#include "zt_project.h"
#include "zt_project_json_internal.h"
#include "zt_project_text.h"
#include "zt_utf8.h"

namespace {

// Written under "format" by both output paths and compared exactly by zt_project_root_has_format.
// Another text here would make that test refuse the files written until then.
constexpr const char* FORMAT_ID = "zentro-project";
// Besides being the number written, this is the threshold in zt_project_root_is_version1: a lower
// version in a file counts as version 1. Raising it to 3 alone would send version-2 files through
// the slot upgrade, which would move slots that are already right.
constexpr int FORMAT_VERSION = 2;
// The group sizes used when a file's "w" or "h" is missing, is not a number or does not fit a
// float.
constexpr float DEFAULT_GROUP_W = 300;
constexpr float DEFAULT_GROUP_H = 200;
// Version 1 numbered mouths 1-2 and inputs from 3: slots above this move up by one.
constexpr int32_t V1_LAST_UNMOVED_SLOT = 2;

// ---------------------------------------------------------------------------
// Building the tree
// ---------------------------------------------------------------------------

// Builds nodes and remembers whether any allocation failed.
class Builder {
public:
    // Only ever goes from true to false. Callers may therefore chain many calls without testing
    // each result and look at this flag once at the end; the longer loops also look at it to stop
    // early.
    bool ok = true;

    // JSON has no text for NaN or an infinity, so either is stored as 0. DocumentPrinter makes the
    // same replacement for a variable's num, which keeps the two outputs equal.
    zt_json_node* number(double value) { return check(zt_json_new_number(std::isfinite(value) ? value : 0)); }
    // Floats take this path rather than number() so that zt_project_float_value picks the double
    // to store. DocumentPrinter::real uses the same conversion, and both must change together.
    zt_json_node* real(float value) { return check(zt_json_new_number(zt_project_float_value(value))); }
    zt_json_node* boolean(bool value) { return check(zt_json_new_bool(value)); }
    // A text of a fixed field, which may fill the field to its end.
    zt_json_node* text(const char* field, size_t size) {
        // The extra byte is for the terminator. A field of ZT_EBLOCK_LONG_TEXT_SIZE bytes with no
        // terminator of its own is still smaller than this buffer, so all its bytes are kept and
        // copy[n] lands on the last byte. A larger size is limited to sizeof copy - 1.
        char copy[ZT_EBLOCK_LONG_TEXT_SIZE + 1];
        size_t n = zt_project_field_length(field, size < sizeof copy ? size : sizeof copy - 1);
        std::memcpy(copy, field, n);
        copy[n] = '\0';
        return check(zt_json_new_string(copy));
    }
    zt_json_node* array() { return check(zt_json_new_array()); }
    zt_json_node* object() { return check(zt_json_new_object()); }
    // A text of any length.
    zt_json_node* whole(const char* value) { return check(zt_json_new_string(value)); }
    // A new reference to a value the document holds.
    zt_json_node* shared(zt_json_node* value) {
        // set() and append() release the reference they are given. Without this extra one, putting
        // a document's value into the tree would use up the document's own reference, and the
        // value could be freed while the document still points to it.
        zt_json_retain(value);
        return check(value);
    }

    // Takes over the reference to value.
    void set(zt_json_node* object, const char* key, zt_json_node* value) {
        // The value is released whether or not it was stored, so a caller never cleans up after a
        // failure. A null object or value, left by an earlier failed allocation, only clears ok.
        if (object == nullptr || value == nullptr || !zt_json_object_set(object, key, value)) ok = false;
        zt_json_release(value);
    }
    // Same ownership as set(): the item's reference is given up in every case, and callers must
    // not use the item afterwards unless the array keeps it alive.
    void append(zt_json_node* array, zt_json_node* item) {
        if (array == nullptr || item == nullptr || !zt_json_array_append(array, item)) ok = false;
        zt_json_release(item);
    }

private:
    // Every node made or shared through the Builder passes here, so a failed allocation is
    // remembered even if the caller ignores the null it gets back.
    zt_json_node* check(zt_json_node* node) {
        if (node == nullptr) ok = false;
        return node;
    }
};

// The decimal digits of an integer, as the "integer" key of a variable keeps them.
std::array<char, 24> integer_digits(int64_t value) {
    // The longest result is -9223372036854775808: 20 characters and a terminator, which fits in 24
    // bytes. Returning the array by value lets callers use data() within the same expression
    // without freeing anything.
    std::array<char, 24> digits{};
    std::snprintf(digits.data(), digits.size(), "%" PRId64, value);
    return digits;
}

// A whole text of decimal digits (a '-' first or none) that fits 64 bits.
bool read_integer_digits(const char* text, int64_t* out) {
    // strtoll would accept a leading '+' or blank, which integer_digits never writes, so both are
    // refused before the call.
    if (text == nullptr || text[0] == '\0' || text[0] == '+' || text[0] == ' ') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    // Catches what strtoll skips in silence: for "\t5" it returns 5 with end at the terminator,
    // but the tab fails this digit check. A lone "-" has already been refused, because strtoll
    // then leaves end at text.
    for (const char* p = text[0] == '-' ? text + 1 : text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return false;
    }
    *out = value;
    return true;
}

// Counts come from the document's fields and are limited before they are used as loop bounds. With
// a limit of 10, a count of -3 gives 0, 7 stays 7 and 12 gives 10.
int clamp_count(int32_t count, int limit) { return count < 0 ? 0 : count > limit ? limit : count; }

// The keys and their order must stay the same as in DocumentPrinter::block, since the tree and the
// direct text are meant to print alike. "i" records the block's slot, because parent, next, sub
// and args refer to slots and not to positions in the written array.
zt_json_node* block_object(Builder& b, const zt_project_block& block, int index) {
    zt_json_node* o = b.object();
    b.set(o, "i", b.number(index));
    b.set(o, "type", b.text(block.type, sizeof block.type));
    b.set(o, "x", b.real(block.x));
    b.set(o, "y", b.real(block.y));
    b.set(o, "parent", b.number(block.parent));
    b.set(o, "prel", b.number(block.prel));
    b.set(o, "next", b.number(block.next));
    zt_json_node* sub = b.array();
    for (int32_t s : block.sub) b.append(sub, b.number(s));
    b.set(o, "sub", sub);
    zt_json_node* args = b.array();
    for (int32_t a : block.args) b.append(args, b.number(a));
    b.set(o, "args", args);
    zt_json_node* texts = b.array();
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        // The accessor returns a bare pointer, so the size of the field has to be passed by name;
        // sizeof would give the size of the pointer.
        b.append(texts, b.text(zt_project_block_text(&block, k), ZT_EBLOCK_TEXT_SIZE));
    }
    b.set(o, "in_text", texts);
    b.set(o, "lit", b.text(zt_project_block_lit(&block), ZT_EBLOCK_LONG_TEXT_SIZE));
    return o;
}

zt_json_node* tab_object(Builder& b, const zt_project_tab& tab) {
    zt_json_node* o = b.object();
    b.set(o, "name", b.text(tab.name, sizeof tab.name));
    b.set(o, "composite", b.boolean(tab.composite != 0));
    b.set(o, "comp_id", b.number(tab.comp_id));
    b.set(o, "color", b.number(tab.color));
    b.set(o, "ws_sx", b.real(tab.ws_sx));
    b.set(o, "ws_sy", b.real(tab.ws_sy));
    zt_json_node* blocks = b.array();
    int count = tab.blocks != nullptr ? clamp_count(tab.block_count, tab.block_capacity) : 0;
    for (int i = 0; i < count && b.ok; i++) {
        // Unused slots leave no entry. With slots 0 and 2 in use the array holds two blocks, with
        // "i" 0 and "i" 2, and links to slot 2 still mean the same block after reading.
        if (tab.blocks[i].used) b.append(blocks, block_object(b, tab.blocks[i], i));
    }
    b.set(o, "blocks", blocks);
    zt_json_node* top = b.array();
    int tops = tab.top != nullptr ? clamp_count(tab.top_count, tab.top_capacity) : 0;
    for (int i = 0; i < tops; i++) b.append(top, b.number(tab.top[i]));
    b.set(o, "top", top);
    int groups = clamp_count(tab.group_count, ZT_CANVAS_MAX_GROUPS);
    // A tab without groups has no "groups" key at all. DocumentPrinter::tab uses the same
    // condition; if only one of them wrote an empty array, the two outputs would differ.
    if (groups > 0) {
        zt_json_node* list = b.array();
        for (int i = 0; i < groups; i++) {
            const zt_project_group& g = tab.groups[i];
            zt_json_node* group = b.object();
            b.set(group, "x", b.real(g.x));
            b.set(group, "y", b.real(g.y));
            b.set(group, "w", b.real(g.w));
            b.set(group, "h", b.real(g.h));
            b.set(group, "color", b.number(g.color));
            b.set(group, "title", b.text(g.title, sizeof g.title));
            b.append(list, group);
        }
        b.set(o, "groups", list);
    }
    return o;
}

zt_json_node* user_block_object(Builder& b, const zt_project_user_block& u) {
    zt_json_node* o = b.object();
    b.set(o, "name", b.text(u.name, sizeof u.name));
    b.set(o, "color", b.number(u.color));
    b.set(o, "tab", b.number(u.tab));
    zt_json_node* inputs = b.array();
    for (int i = 0; i < clamp_count(u.input_count, ZT_USER_BLOCK_PORTS); i++) {
        b.append(inputs, b.text(u.inputs[i], sizeof u.inputs[i]));
    }
    b.set(o, "inputs", inputs);
    zt_json_node* outputs = b.array();
    for (int i = 0; i < clamp_count(u.output_count, ZT_USER_BLOCK_PORTS); i++) {
        b.append(outputs, b.text(u.outputs[i], sizeof u.outputs[i]));
    }
    b.set(o, "outputs", outputs);
    zt_json_node* parts = b.array();
    for (int i = 0; i < clamp_count(u.part_count, ZT_USER_BLOCK_PARTS); i++) {
        zt_json_node* part = b.object();
        // The kind goes out as unsigned: -1 is written as 4294967295. read_user_block reverses
        // this, and DocumentPrinter::user_block makes the same cast.
        b.set(part, "kind", b.number(static_cast<uint32_t>(u.parts[i].kind)));
        b.set(part, "name", b.text(u.parts[i].text, sizeof u.parts[i].text));
        b.append(parts, part);
    }
    b.set(o, "parts", parts);
    return o;
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void print_indent(zt_project_buffer* buffer, int level) {
    static constexpr char SPACES[] = "                                                                ";
    // Two spaces for each level, and a negative level counts as 0. Level 3 gives a newline and 6
    // spaces. Deep levels need more than SPACES holds, so the loop below adds them in pieces.
    size_t n = static_cast<size_t>(level > 0 ? level : 0) * 2;
    zt_project_buffer_puts(buffer, "\n");
    while (n > 0) {
        size_t piece = n < sizeof SPACES - 1 ? n : sizeof SPACES - 1;
        zt_project_buffer_append(buffer, SPACES, piece);
        n -= piece;
    }
}

// A JSON string: two-character escapes for tab, newline, carriage return,
// double quote and backslash, \u00XX for the other control bytes, U+FFFD in
// place of invalid UTF-8.
void print_string(zt_project_buffer* buffer, const char* text) {
    static constexpr char HEX[] = "0123456789abcdef";
    if (text == nullptr) text = "";
    zt_project_buffer_puts(buffer, "\"");
    // run marks the first byte not yet written. Ordinary bytes gather until one needs an escape,
    // then go out together. Only ASCII bytes end a run, so a valid multi-byte character is never
    // split between two calls of zt_project_append_valid_utf8, which would see each half as
    // invalid.
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; p++) {
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        zt_project_append_valid_utf8(buffer, run, static_cast<size_t>(p - run));
        char escape[7] = {'\\', 0, 0, 0, 0, 0, 0};
        size_t n = 2;
        switch (c) {
            case '\t': escape[1] = 't'; break;
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '"': escape[1] = '"'; break;
            case '\\': escape[1] = '\\'; break;
            default:
                std::memcpy(escape + 1, "u00", 3);
                escape[4] = HEX[c >> 4];
                escape[5] = HEX[c & 0xF];
                n = 6;
        }
        zt_project_buffer_append(buffer, escape, n);
        run = p + 1;
    }
    // Writes what followed the last escape, or the whole text when nothing needed one. p stands on
    // the terminator here.
    zt_project_append_valid_utf8(buffer, run, static_cast<size_t>(p - run));
    zt_project_buffer_puts(buffer, "\"");
}

// ---------------------------------------------------------------------------
// Printing a document directly
// ---------------------------------------------------------------------------

// Prints a document as zt_project_json_print prints its tree, byte for byte,
// without making the tree: the text is all the memory a save takes.
class DocumentPrinter {
public:
    // The buffer is borrowed: the caller creates it and takes the text out. Failures are not
    // returned by any method but recorded in the buffer's failed flag, which the loops over tabs,
    // blocks, user blocks, variables and lists test to stop early.
    DocumentPrinter(zt_project_buffer* buffer, bool pretty) : out_(buffer), pretty_(pretty) {}

    // The keys, their order and the conditions for optional ones mirror zt_project_to_json_object.
    // A field added to the format has to be added in both places, and in the reader, or it will be
    // missing from one output or lost on reading.
    void document(const zt_project& p) {
        begin('{');
        key("format");
        text_value(FORMAT_ID);
        key("version");
        number(FORMAT_VERSION);
        key("cur_tab");
        number(p.cur_tab);
        key("tabs");
        begin('[');
        for (int i = 0; i < clamp_count(p.tab_count, ZT_MAX_TABS) && !out_->failed; i++) {
            item();
            tab(p.tabs[i]);
        }
        end(']');
        key("user_blocks");
        begin('[');
        for (int i = 0; i < clamp_count(p.user_block_count, ZT_PROJECT_USER_BLOCKS) && !out_->failed; i++) {
            item();
            user_block(p.user_blocks[i]);
        }
        end(']');
        key("variables");
        begin('[');
        for (int i = 0; i < clamp_count(p.variable_count, ZT_PROJECT_VARIABLES) && !out_->failed; i++) {
            const zt_project_variable& v = p.variables[i];
            item();
            begin('{');
            key("name");
            text(v.name, sizeof v.name);
            key("kind");
            number(v.kind);
            key("num");
            // number() itself does not replace NaN or infinity, unlike Builder::number, so this
            // call does it. The other direct calls pass integers, which are always finite.
            number(std::isfinite(v.num) ? v.num : 0);
            key("text");
            text(v.text, sizeof v.text);
            if (zt_project_variable_needs_integer(&v)) {
                key("integer");
                // The digits go out as a string because a double holds integers exactly only up to
                // 2^53: 9007199254740993 would turn into 9007199254740992. The temporary array
                // lives until the end of this statement, long enough for the text to be copied
                // out.
                text_value(integer_digits(v.integer).data());
            }
            if (v.whole_text != nullptr) {
                key("whole_text");
                text_value(v.whole_text);
            }
            if (v.json != nullptr) {
                key("json");
                node(v.json);
            }
            end('}');
        }
        end(']');
        int lists = p.lists != nullptr ? clamp_count(p.list_count, p.list_capacity) : 0;
        // An empty collection of lists writes no key, as in the tree; the same holds for the
        // libraries below. The tabs, user blocks and variables are written even when empty.
        if (lists > 0) {
            key("lists");
            begin('[');
            for (int i = 0; i < lists && !out_->failed; i++) {
                const zt_project_list& list = p.lists[i];
                item();
                begin('{');
                key("name");
                text(list.name, sizeof list.name);
                key("items");
                node(list.items);
                end('}');
            }
            end(']');
        }
        int libraries = clamp_count(p.library_count, ZT_PROJECT_LIBRARIES);
        if (libraries > 0) {
            key("libraries");
            begin('[');
            for (int i = 0; i < libraries; i++) {
                item();
                text(p.libraries[i], sizeof p.libraries[i]);
            }
            end(']');
        }
        end('}');
    }

private:
    // One open array or object: its level and whether it has an entry yet.
    struct open_container {
        int level;
        bool any;
    };

    // Writes only the bracket. The comma and indentation before it must already have come from
    // item() or key(), except for the root. Each begin() needs its end(), or the levels of all
    // that follows are wrong.
    void begin(char c) {
        const int level = depth_ > 0 ? stack_[depth_ - 1].level + 1 : 0;
        // The index is not tested here, so the nesting of the printing methods has to stay within
        // MAX_NESTING. The deepest path now opens six containers, ending in a block's in_text;
        // values printed through node() do not use this stack.
        stack_[depth_++] = {level, false};
        zt_project_buffer_append(out_, &c, 1);
    }
    void end(char c) {
        const open_container top = stack_[--depth_];
        // Only a container with entries puts its closing bracket on a line of its own. An empty
        // one prints as [] or {} on the same line, as the tree printer does.
        if (pretty_ && top.any) print_indent(out_, top.level);
        zt_project_buffer_append(out_, &c, 1);
    }
    // Before an entry of the innermost container.
    void entry() {
        // The comma is written before the second and later entries rather than after each one, so
        // no trailing comma can appear and the loops need not know which entry is the last.
        open_container& top = stack_[depth_ - 1];
        if (top.any) zt_project_buffer_puts(out_, ",");
        top.any = true;
        if (pretty_) print_indent(out_, top.level + 1);
    }
    void item() { entry(); }
    // Exactly one value must follow, without item(), because entry() has already dealt with the
    // comma and the indentation for the pair.
    void key(const char* name) {
        entry();
        print_string(out_, name);
        zt_project_buffer_puts(out_, pretty_ ? ": " : ":");
    }
    void number(double value) {
        char digits[32];
        size_t n = zt_project_format_number(value, digits);
        zt_project_buffer_append(out_, digits, n);
    }
    void real(float value) { number(zt_project_float_value(value)); }
    void boolean(bool value) { zt_project_buffer_puts(out_, value ? "true" : "false"); }
    void text_value(const char* value) { print_string(out_, value); }
    // A JSON value as the tree printer prints it at this place.
    void node(const zt_json_node* value) {
        // The level passed is that of a value inside the innermost container. A variable's object
        // is at level 2, so its "json" prints at level 3: its entries are indented for level 4 and
        // its closing bracket for level 3.
        zt_project_json_print(out_, value, pretty_, depth_ > 0 ? stack_[depth_ - 1].level + 1 : 0);
    }
    // A text of a fixed field, which may fill the field to its end.
    void text(const char* field, size_t size) {
        char copy[ZT_EBLOCK_LONG_TEXT_SIZE + 1];
        size_t n = zt_project_field_length(field, size < sizeof copy ? size : sizeof copy - 1);
        std::memcpy(copy, field, n);
        copy[n] = '\0';
        print_string(out_, copy);
    }
    void number_list(const int32_t* values, int count) {
        begin('[');
        for (int i = 0; i < count; i++) {
            item();
            number(values[i]);
        }
        end(']');
    }

    void block(const zt_project_block& b, int index) {
        begin('{');
        key("i");
        number(index);
        key("type");
        text(b.type, sizeof b.type);
        key("x");
        real(b.x);
        key("y");
        real(b.y);
        key("parent");
        number(b.parent);
        key("prel");
        number(b.prel);
        key("next");
        number(b.next);
        key("sub");
        number_list(b.sub, ZT_EBLOCK_MOUTHS);
        key("args");
        number_list(b.args, ZT_EBLOCK_INPUTS);
        key("in_text");
        begin('[');
        for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
            item();
            text(zt_project_block_text(&b, k), ZT_EBLOCK_TEXT_SIZE);
        }
        end(']');
        key("lit");
        text(zt_project_block_lit(&b), ZT_EBLOCK_LONG_TEXT_SIZE);
        end('}');
    }

    void tab(const zt_project_tab& t) {
        begin('{');
        key("name");
        text(t.name, sizeof t.name);
        key("composite");
        boolean(t.composite != 0);
        key("comp_id");
        number(t.comp_id);
        key("color");
        number(t.color);
        key("ws_sx");
        real(t.ws_sx);
        key("ws_sy");
        real(t.ws_sy);
        key("blocks");
        begin('[');
        int count = t.blocks != nullptr ? clamp_count(t.block_count, t.block_capacity) : 0;
        for (int i = 0; i < count && !out_->failed; i++) {
            // The test comes before item(), so a skipped slot leaves neither a comma nor an
            // indentation behind.
            if (!t.blocks[i].used) continue;
            item();
            block(t.blocks[i], i);
        }
        end(']');
        key("top");
        // With a null top the count is 0, so number_list never reads the pointer and prints an
        // empty array.
        number_list(t.top, t.top != nullptr ? clamp_count(t.top_count, t.top_capacity) : 0);
        int groups = clamp_count(t.group_count, ZT_CANVAS_MAX_GROUPS);
        if (groups > 0) {
            key("groups");
            begin('[');
            for (int i = 0; i < groups; i++) {
                const zt_project_group& g = t.groups[i];
                item();
                begin('{');
                key("x");
                real(g.x);
                key("y");
                real(g.y);
                key("w");
                real(g.w);
                key("h");
                real(g.h);
                key("color");
                number(g.color);
                key("title");
                text(g.title, sizeof g.title);
                end('}');
            }
            end(']');
        }
        end('}');
    }

    void user_block(const zt_project_user_block& u) {
        begin('{');
        key("name");
        text(u.name, sizeof u.name);
        key("color");
        number(u.color);
        key("tab");
        number(u.tab);
        key("inputs");
        begin('[');
        for (int i = 0; i < clamp_count(u.input_count, ZT_USER_BLOCK_PORTS); i++) {
            item();
            text(u.inputs[i], sizeof u.inputs[i]);
        }
        end(']');
        key("outputs");
        begin('[');
        for (int i = 0; i < clamp_count(u.output_count, ZT_USER_BLOCK_PORTS); i++) {
            item();
            text(u.outputs[i], sizeof u.outputs[i]);
        }
        end(']');
        key("parts");
        begin('[');
        for (int i = 0; i < clamp_count(u.part_count, ZT_USER_BLOCK_PARTS); i++) {
            item();
            begin('{');
            key("kind");
            number(static_cast<uint32_t>(u.parts[i].kind));
            key("name");
            text(u.parts[i].text, sizeof u.parts[i].text);
            end('}');
        }
        end(']');
        end('}');
    }

    // Deep enough for the document's own nesting: root, tabs, tab, blocks, block, in_text.
    static constexpr int MAX_NESTING = 8;
    zt_project_buffer* out_;
    bool pretty_;
    open_container stack_[MAX_NESTING] = {};
    // The number of containers open now. It is 0 before document() and again after it, since each
    // begin() there is matched by an end(); stack_[depth_ - 1] is the innermost one.
    int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// A member of an object, borrowed (NULL when absent or not an object).
const zt_json_node* member(const zt_json_node* object, const char* key) {
    // The borrowed result is good only while the object holds it, and callers must not release it.
    // Code that keeps a value beyond the life of the tree takes its own reference, as the reader
    // does for a variable's json.
    zt_json_node* value = zt_json_object_get(object, key);
    // The object keeps its own reference, so the value outlives this one.
    zt_json_release(value);
    return value;
}

// Positions past the end and values that are not arrays both give null, which the number and text
// readers turn into their fallbacks. This lets callers loop over a fixed number of entries however
// short the file's array is.
const zt_json_node* item(const zt_json_node* array, int i) {
    return zt_json_kind(array) == ZT_JSON_ARRAY && i >= 0 && i < array->as.array.count ? array->as.array.items[i]
                                                                                        : nullptr;
}

int item_count(const zt_json_node* array) { return zt_json_array_length(array); }

// Bools pass as numbers throughout the reader. A number written as a string does not: "parent":
// "4" gives the fallback.
bool is_number(const zt_json_node* node) {
    int kind = zt_json_kind(node);
    return kind == ZT_JSON_NUMBER || kind == ZT_JSON_BOOL;
}

// A number or bool truncated toward zero into an int32; the fallback for other
// kinds and for numbers the field cannot hold.
int32_t node_int(const zt_json_node* node, int32_t fallback) {
    if (!is_number(node)) return fallback;
    // Cutting the fraction comes before the range test, so 2147483647.9 becomes 2147483647 and is
    // accepted, while 2147483648 gives the fallback.
    double d = std::trunc(zt_json_as_number(node, 0));
    // Written as a negated "in range" test so that NaN, for which every comparison is false, also
    // takes the fallback. Converting a value outside the range to int32_t would be undefined.
    if (!(d >= INT32_MIN && d <= INT32_MAX)) return fallback;
    return static_cast<int32_t>(d);
}

int32_t get_int(const zt_json_node* object, const char* key, int32_t fallback) {
    return node_int(member(object, key), fallback);
}

float get_float(const zt_json_node* object, const char* key, float fallback) {
    const zt_json_node* node = member(object, key);
    if (!is_number(node)) return fallback;
    double d = zt_json_as_number(node, 0);
    // The largest float is written as its shortest text, 3.4028235e+38, a
    // little above it: what rounds to it reads as it.
    constexpr double LARGEST = std::numeric_limits<float>::max();
    constexpr double HALF_STEP = 0x1p103;  // half the distance from the largest float to the next power of two
    // Below this bound a double rounds to a finite float; at the bound or above it would round to
    // infinity. So 3.4028235e38 passes, while 3.41e38 gives the fallback. The negated test also
    // refuses NaN.
    if (!(std::fabs(d) < LARGEST + HALF_STEP)) return fallback;
    // Values between the largest float and the bound are set to the largest float explicitly,
    // keeping their sign, so the cast below only sees values in range.
    if (std::fabs(d) > LARGEST) return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(d);
}

double get_double(const zt_json_node* object, const char* key, double fallback) {
    const zt_json_node* node = member(object, key);
    if (!is_number(node)) return fallback;
    double d = zt_json_as_number(node, 0);
    return std::isfinite(d) ? d : fallback;
}

// Copies a text into a field; answers its length when the field cut it, else 0.
size_t copy_cut(char* field, size_t size, const char* text) {
    if (text == nullptr) text = "";
    zt_project_copy_text(field, size, text);
    const size_t length = std::strlen(text);
    // The terminator takes one byte, so a field of 32 bytes holds a text of 31 and the result is
    // 0; a text of 32 is cut and the result is 32. The cut falls at a character boundary and may
    // keep fewer than 31 bytes, which is why callers report strlen of the field.
    return length >= size ? length : 0;
}

// A string copied into a field; the fallback text for other kinds. Answers
// the string's length when the field cut it, else 0.
size_t get_text(const zt_json_node* object, const char* key, char* field, size_t size, const char* fallback = "") {
    // The fallback replaces a missing key or a value that is not a string. An empty string in the
    // file is a text like any other and stays empty.
    const char* text = zt_json_as_string(member(object, key));
    return copy_cut(field, size, text != nullptr ? text : fallback);
}

// The quoted name of a record for a cut's item: 'Jogo'.
std::string quoted(const char* name) { return "'" + std::string(name != nullptr ? name : "") + "'"; }

void read_names(zt_project* project, const std::string& owner, const char* what, const zt_json_node* list,
                char (*names)[ZT_USER_BLOCK_PORT_NAME_SIZE], int32_t* count) {
    const int all = item_count(list);
    const int n = std::min(all, ZT_USER_BLOCK_PORTS);
    if (all > n) {
        zt_project_note_cut(project, "%s: %d %s, abertas %d", owner.c_str(), all, what, ZT_USER_BLOCK_PORTS);
    }
    for (int i = 0; i < n; i++) {
        // An entry that is not a string becomes an empty name but keeps its place, so the names
        // after it still belong to the same ports.
        if (size_t bytes = copy_cut(names[i], sizeof names[i], zt_json_as_string(item(list, i))); bytes > 0) {
            zt_project_note_cut(project, "%s: nome %d de %s (%zu bytes) cortado em %zu bytes", owner.c_str(), i + 1,
                                what, bytes, std::strlen(names[i]));
        }
    }
    *count = n;
}

void read_user_block(zt_project* project, const zt_json_node* o, zt_project_user_block& u) {
    // Clears the whole record first, so names and parts past the counts read from the file are
    // zero and not leftovers.
    std::memset(&u, 0, sizeof u);
    const size_t name_bytes = get_text(o, "name", u.name, sizeof u.name);
    // Built from the name as stored, after any cut, so the notes name the block by the text the
    // document holds.
    const std::string owner = "bloco do usuário " + quoted(u.name);
    if (name_bytes > 0) {
        zt_project_note_cut(project, "%s: nome de %zu bytes cortado em %zu", owner.c_str(), name_bytes,
                            std::strlen(u.name));
    }
    u.color = get_int(o, "color", 0);
    u.tab = get_int(o, "tab", -1);
    read_names(project, owner, "entradas", member(o, "inputs"), u.inputs, &u.input_count);
    read_names(project, owner, "saídas", member(o, "outputs"), u.outputs, &u.output_count);
    const zt_json_node* parts = member(o, "parts");
    int n = item_count(parts);
    if (n > ZT_USER_BLOCK_PARTS) {
        zt_project_note_cut(project, "%s: %d partes, abertas %d", owner.c_str(), n, ZT_USER_BLOCK_PARTS);
        n = ZT_USER_BLOCK_PARTS;
    }
    for (int i = 0; i < n; i++) {
        const zt_json_node* part = item(parts, i);
        // The kind is written as an unsigned 32-bit number: 4294967295 reads back as -1.
        const zt_json_node* kind = member(part, "kind");
        double d = is_number(kind) ? std::trunc(zt_json_as_number(kind, 0)) : 0;
        // The steps through int64_t and uint32_t undo the unsigned writing: 4294967295 becomes -1,
        // a plain -1 also stays -1, and 5 stays 5. Casting a negative double straight to uint32_t
        // would be undefined. Numbers outside both ranges give 0.
        u.parts[i].kind = d >= INT32_MIN && d <= UINT32_MAX
                              ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)))
                              : 0;
        if (size_t bytes = get_text(part, "name", u.parts[i].text, sizeof u.parts[i].text); bytes > 0) {
            zt_project_note_cut(project, "%s: parte %d de %zu bytes cortada em %zu", owner.c_str(), i + 1, bytes,
                                std::strlen(u.parts[i].text));
        }
    }
    u.part_count = n;
}

// Where the blocks of a tab land in the document. A file's own indices are
// kept while they are dense (the highest below twice the block count plus the
// first array's size), so a saved document reads back as it was. A file that
// names a few blocks at high indices is renumbered compactly in index order,
// its links following, so that memory and time follow the blocks it holds and
// not the largest index it names; a link to an index the file does not hold
// then becomes -1 (the editor's store drops such links anyway).
class IndexMap {
public:
    explicit IndexMap(const std::vector<zt_project_pending_block>& blocks) {
        used_.reserve(blocks.size());
        for (const zt_project_pending_block& b : blocks) {
            // Indices that no slot can have are left out, so they neither raise the dense limit
            // nor pass for the highest index. Repeated indices are removed below and count once.
            if (b.index >= 0 && b.index <= ZT_PROJECT_MAX_BLOCK_INDEX) used_.push_back(b.index);
        }
        std::sort(used_.begin(), used_.end());
        used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
        size_t dense_limit = 2 * used_.size() + ZT_PROJECT_FIRST_BLOCKS;
        // Compares the slots needed, the highest index plus one, with the limit. Three distinct
        // indices allow 6 slots plus ZT_PROJECT_FIRST_BLOCKS. Past that, indices 10, 700 and 9000
        // would become 0, 1 and 2.
        compact_ = !used_.empty() && static_cast<size_t>(used_.back()) + 1 > dense_limit;
        if (!compact_) used_.clear();
    }

    // The document slot of a file index, or of a link's value.
    int32_t operator()(int32_t index) const {
        // Without renumbering the value passes unchanged, even when it is negative or names no
        // block in the file.
        if (!compact_) return index;
        // The place in the sorted list is the new slot: with 10, 700 and 9000 in use, 700 gives 1
        // and 50 gives -1. Negative numbers are never in the list, so a link of -1 stays -1.
        auto found = std::lower_bound(used_.begin(), used_.end(), index);
        return found != used_.end() && *found == index ? static_cast<int32_t>(found - used_.begin()) : -1;
    }

private:
    std::vector<int32_t> used_;  // the file's indices in use, sorted, while compacting
    bool compact_ = false;
};

// Puts a block read from the file into its slot, its links mapped. A later
// block of the same index writes over the earlier one, except the input texts
// it does not give.
bool place_block(zt_project_tab& tab, const zt_project_pending_block& from, const IndexMap& slot_of) {
    const int32_t slot = slot_of(from.index);
    // A null here means that the tab could not give a slot for this index. The false result makes
    // zt_project_finish_tab count the block as dropped.
    zt_project_block* block = zt_project_tab_block_slot(&tab, slot);
    if (block == nullptr) return false;
    const zt_project_block& b = from.block;
    block->used = 1;
    std::memcpy(block->type, b.type, sizeof block->type);
    block->x = b.x;
    block->y = b.y;
    block->parent = slot_of(b.parent);
    // Copied without the map, unlike its neighbours: prel is a slot number within the parent and
    // not the index of a block, so renumbering must not touch it.
    block->prel = b.prel;
    block->next = slot_of(b.next);
    for (int k = 0; k < ZT_EBLOCK_MOUTHS; k++) block->sub[k] = slot_of(b.sub[k]);
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) block->args[k] = slot_of(b.args[k]);
    const char* texts[ZT_EBLOCK_INPUTS];
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        // zt_project_tab_set_texts takes the texts of all the inputs at once, so an input the file
        // left out passes the block's present text to keep it. With texts_given at binary 101,
        // inputs 0 and 2 come from the file and the others stay.
        texts[k] = (from.texts_given >> k) & 1u ? from.in_text[k].c_str() : zt_project_block_text(block, k);
    }
    return zt_project_tab_set_texts(&tab, slot, texts, from.lit.c_str());
}

// Names what the fields of one block cut, under the tab's own words.
void note_block_cuts(zt_project* project, const std::string& at, const zt_project_pending_block& from) {
    if (from.type_bytes > 0) {
        zt_project_note_cut(project, "%s, bloco %d: tipo de %zu bytes cortado em %zu", at.c_str(), from.index,
                            from.type_bytes, std::strlen(from.block.type));
    }
    // Holds a pair only for inputs that were cut. Inputs are shown counting from 1, while the
    // block keeps the index that the file gave it, so that it can be found there.
    for (const auto& [input, bytes] : from.in_text_bytes) {
        zt_project_note_cut(project, "%s, bloco %d: texto da entrada %d (%zu bytes) cortado em %zu bytes", at.c_str(),
                            from.index, input + 1, bytes, from.in_text[input].size());
    }
    if (from.lit_bytes > 0) {
        zt_project_note_cut(project, "%s, bloco %d: texto literal de %zu bytes cortado em %zu", at.c_str(), from.index,
                            from.lit_bytes, from.lit.size());
    }
}

// Appends to the top list without removing repeats; false when it cannot grow.
bool append_top(zt_project_tab& tab, int32_t index) {
    if (tab.top_count >= tab.top_capacity) {
        int capacity = tab.top_capacity > 0 ? tab.top_capacity * 2 : ZT_PROJECT_FIRST_TOPS;
        if (tab.top_capacity > INT32_MAX / 2) return false;
        // The result goes into a separate pointer because a failed realloc leaves the old array in
        // place; tab.top must still point to it so that the entries read so far are kept and can
        // be freed.
        auto* grown = static_cast<int32_t*>(std::realloc(tab.top, sizeof(int32_t) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return false;
        tab.top = grown;
        tab.top_capacity = capacity;
    }
    tab.top[tab.top_count++] = index;
    return true;
}

void read_tab(zt_project* project, const zt_json_node* o, bool version1) {
    std::vector<zt_project_pending_block> pending;
    const zt_json_node* blocks = member(o, "blocks");
    const int n = item_count(blocks);
    pending.resize(static_cast<size_t>(n));
    // All the blocks are read before any is placed, because IndexMap has to know every index to
    // decide whether to renumber, and a block may link to one that comes later in the file.
    for (int i = 0; i < n; i++) zt_project_read_block_item(item(blocks, i), &pending[static_cast<size_t>(i)]);
    const int before = project->tab_count;
    zt_project_finish_tab(project, o, pending);
    // zt_project_finish_tab may return without adding a tab. Comparing the counts keeps the
    // upgrade from then running on the previous tab a second time, which would move its slot 3 to
    // 4 and then to 5.
    if (version1 && project->tab_count > before) zt_project_upgrade_version1(&project->tabs[project->tab_count - 1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The pieces both readers share
// ---------------------------------------------------------------------------

void zt_project_read_block_item(const zt_json_node* o, zt_project_pending_block* out) {
    *out = zt_project_pending_block{};
    zt_project_block* block = &out->block;
    // The fallback of -1 is not a valid index, so a block without a usable "i" is not placed but
    // counted among the dropped ones.
    out->index = get_int(o, "i", -1);
    out->type_bytes = get_text(o, "type", block->type, sizeof block->type);
    block->x = get_float(o, "x", 0);
    block->y = get_float(o, "y", 0);
    block->parent = get_int(o, "parent", -1);
    block->prel = get_int(o, "prel", -1);
    block->next = get_int(o, "next", -1);
    const zt_json_node* sub = member(o, "sub");
    // The loop follows the document's number of mouths and not the length of the file's array:
    // missing entries become -1 and extra ones are ignored. The args below are read the same way.
    for (int k = 0; k < ZT_EBLOCK_MOUTHS; k++) block->sub[k] = node_int(item(sub, k), -1);
    const zt_json_node* args = member(o, "args");
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) block->args[k] = node_int(item(args, k), -1);
    const zt_json_node* texts = member(o, "in_text");
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
        const char* text = zt_json_as_string(item(texts, k));
        // A missing or non-string entry leaves its bit in texts_given clear, so place_block keeps
        // the text the slot has. An empty string does set the bit and replaces that text with an
        // empty one.
        if (text == nullptr) continue;
        char field[ZT_EBLOCK_TEXT_SIZE];
        if (size_t bytes = copy_cut(field, sizeof field, text); bytes > 0) out->in_text_bytes.emplace_back(k, bytes);
        out->in_text[k] = field;
        // One bit for each input: input 3 sets the value 8. place_block tests the same bits.
        out->texts_given = static_cast<uint16_t>(out->texts_given | (1u << k));
    }
    char lit[ZT_EBLOCK_LONG_TEXT_SIZE];
    // There is no "given" mark for the literal: a missing "lit" reads as empty, and place_block
    // writes it over the text of an earlier block with the same index.
    out->lit_bytes = get_text(o, "lit", lit, sizeof lit);
    out->lit = lit;
}

void zt_project_finish_tab(zt_project* project, const zt_json_node* o,
                           const std::vector<zt_project_pending_block>& blocks) {
    // Only a missing or non-string name becomes "Codigo"; an empty name in the file stays empty.
    const zt_json_node* name = member(o, "name");
    char name_text[ZT_NAME_SIZE];
    const size_t name_bytes = copy_cut(name_text, sizeof name_text,
                                       zt_json_kind(name) == ZT_JSON_STRING ? zt_json_as_string(name) : "Codigo");
    int index = zt_project_add_tab(project, name_text, zt_json_as_bool(member(o, "composite"), false));
    if (index < 0) return;
    zt_project_tab& tab = project->tabs[index];
    const std::string at = "aba " + std::to_string(index + 1) + " " + quoted(tab.name);
    if (name_bytes > 0) {
        zt_project_note_cut(project, "%s: nome de %zu bytes cortado em %zu", at.c_str(), name_bytes,
                            std::strlen(tab.name));
    }
    tab.comp_id = get_int(o, "comp_id", -1);
    tab.color = get_int(o, "color", 0);
    tab.ws_sx = get_float(o, "ws_sx", 0);
    tab.ws_sy = get_float(o, "ws_sy", 0);

    // The map is built from the complete set of blocks and then used for their slots, their links
    // and the top list alike. Using it for only some of these would leave links pointing to the
    // wrong blocks after a renumbering.
    const IndexMap slot_of(blocks);
    int dropped = 0;
    for (const zt_project_pending_block& block : blocks) {
        if (!place_block(tab, block, slot_of)) {
            dropped++;
            continue;
        }
        note_block_cuts(project, at, block);
    }
    if (dropped > 0) {
        zt_project_note_cut(project, "%s: %d bloco(s) sem índice válido (\"i\" de 0 a %d) não abertos", at.c_str(),
                            dropped, ZT_PROJECT_MAX_BLOCK_INDEX);
    }

    const zt_json_node* top = member(o, "top");
    for (int i = 0, n = item_count(top); i < n; i++) {
        // With indices 10 and 700 renumbered to 0 and 1, an entry of 700 is stored as 1 and an
        // entry of 50 is left out. A negative entry passes the test below and is stored as a
        // negative number.
        int32_t raw = node_int(item(top, i), 0);
        int32_t slot = slot_of(raw);
        if (slot < 0 && raw >= 0) continue;  // a renumbered file holds no such block
        if (!append_top(tab, slot)) break;
    }

    const zt_json_node* groups = member(o, "groups");
    int n = item_count(groups);
    if (n > ZT_CANVAS_MAX_GROUPS) {
        zt_project_note_cut(project, "%s: %d grupos, abertos %d", at.c_str(), n, ZT_CANVAS_MAX_GROUPS);
        n = ZT_CANVAS_MAX_GROUPS;
    }
    for (int i = 0; i < n; i++) {
        const zt_json_node* g = item(groups, i);
        zt_project_group& group = tab.groups[i];
        group.x = get_float(g, "x", 0);
        group.y = get_float(g, "y", 0);
        group.w = get_float(g, "w", DEFAULT_GROUP_W);
        group.h = get_float(g, "h", DEFAULT_GROUP_H);
        group.color = get_int(g, "color", 0);
        if (size_t bytes = get_text(g, "title", group.title, sizeof group.title); bytes > 0) {
            zt_project_note_cut(project, "%s: título do grupo %d (%zu bytes) cortado em %zu", at.c_str(), i + 1, bytes,
                                std::strlen(group.title));
        }
    }
    tab.group_count = n;
}

// Must run once for each version-1 tab and only after its blocks are placed, since nothing in the
// tab records that it was done. Slots 1 and 2 and negative values stay; 3 becomes 4.
void zt_project_upgrade_version1(zt_project_tab* tab) {
    if (tab == nullptr || tab->blocks == nullptr) return;
    for (int i = 0; i < std::min(tab->block_count, tab->block_capacity); i++) {
        zt_project_block& block = tab->blocks[i];
        // The upper test keeps prel++ from overflowing when a file gives the largest int32.
        if (block.used && block.prel > V1_LAST_UNMOVED_SLOT && block.prel < INT32_MAX) block.prel++;
    }
}

bool zt_project_root_version_is_not_number(const zt_json_node* root, char* shown, size_t size) {
    const zt_json_node* version = member(root, "version");
    // A missing version is not reported, because it is read as version 1. A bool is reported here,
    // although zt_project_root_is_version1 would take it as a number.
    if (version == nullptr || zt_json_kind(version) == ZT_JSON_NUMBER) return false;
    char* text = zt_json_to_text(version);
    // shown is written only when the result is true; callers must not read it otherwise unless
    // they filled it themselves.
    zt_utf8_copy(shown, size, text != nullptr ? text : "?");
    std::free(text);
    return true;
}

bool zt_project_root_is_version1(const zt_json_node* root) {
    const zt_json_node* version = member(root, "version");
    // A missing version is version 1; versions above 2 read like 2.
    double v = is_number(version) ? std::trunc(zt_json_as_number(version, 1)) : 1;
    // 2.9 is cut to 2 and counts as current, 1.5 is cut to 1 and counts as version 1. The string
    // "2" is not a number, so it also counts as version 1.
    return !(v >= FORMAT_VERSION);
}

bool zt_project_root_has_format(const zt_json_node* root) {
    const char* format = zt_json_as_string(member(root, "format"));
    return zt_json_kind(root) == ZT_JSON_OBJECT && format != nullptr && std::strcmp(format, FORMAT_ID) == 0;
}

// Reads everything of the root except the tabs, and appends after the counts the project already
// has, so it is meant for a new project and a single call. A missing section has no items and its
// loop does not run.
void zt_project_read_root_rest(zt_project* project, const zt_json_node* root) {
    const zt_json_node* users = member(root, "user_blocks");
    for (int i = 0, n = item_count(users); i < n; i++) {
        if (project->user_block_count >= ZT_PROJECT_USER_BLOCKS) {
            const char* name = zt_json_as_string(member(item(users, i), "name"));
            zt_project_note_cut(project, "bloco do usuário %s (além de %d) não aberto", quoted(name).c_str(),
                                ZT_PROJECT_USER_BLOCKS);
            // Goes on instead of stopping, so each user block beyond the limit gets a note with
            // its own name. The variables and libraries below follow the same pattern.
            continue;
        }
        read_user_block(project, item(users, i), project->user_blocks[project->user_block_count++]);
    }

    const zt_json_node* variables = member(root, "variables");
    for (int i = 0, n = item_count(variables); i < n; i++) {
        const zt_json_node* o = item(variables, i);
        if (project->variable_count >= ZT_PROJECT_VARIABLES) {
            const char* name = zt_json_as_string(member(o, "name"));
            zt_project_note_cut(project, "variável %s (além de %d) não aberta", quoted(name).c_str(),
                                ZT_PROJECT_VARIABLES);
            continue;
        }
        zt_project_variable& var = project->variables[project->variable_count++];
        // Clearing the record also makes whole_text and json null. The writers take a non-null
        // pointer there as a value to write, so the two must be null when the file lacks those
        // keys.
        std::memset(&var, 0, sizeof var);
        if (size_t bytes = get_text(o, "name", var.name, sizeof var.name); bytes > 0) {
            zt_project_note_cut(project, "variável %s: nome de %zu bytes cortado em %zu", quoted(var.name).c_str(),
                                bytes, std::strlen(var.name));
        }
        var.kind = get_int(o, "kind", ZT_PROJECT_VAR_TEXT);
        if (var.kind != ZT_PROJECT_VAR_INTEGER && var.kind != ZT_PROJECT_VAR_REAL && var.kind != ZT_PROJECT_VAR_TEXT) {
            // Kept as the file says; the editor opens it as its text.
            const zt_json_node* kind = member(o, "kind");
            char shown[40];
            zt_project_format_number(is_number(kind) ? zt_json_as_number(kind, 0) : 0, shown);
            zt_project_note_cut(project, "variável %s: tipo desconhecido (%s), aberta como o texto que guarda",
                                quoted(var.name).c_str(), is_number(kind) ? shown : "não é um número");
        }
        // Read before the integer, because the check below compares the exact digits with this
        // number.
        var.num = get_double(o, "num", 0);
        if (var.kind == ZT_PROJECT_VAR_INTEGER) {
            // The exact integer, where the file keeps it beside its nearest double.
            int64_t exact = 0;
            // The digits count only when they agree with "num". For "9007199254740993" and a num
            // of 9007199254740992 the cast gives the same double, so the exact value is kept. If
            // another program changed num to 5 and left the old digits, they no longer match and
            // num decides.
            if (read_integer_digits(zt_json_as_string(member(o, "integer")), &exact) &&
                static_cast<double>(exact) == var.num) {
                var.integer = exact;
            } else {
                var.integer = zt_project_variable_integer(&var);
            }
        }
        const size_t text_bytes = get_text(o, "text", var.text, sizeof var.text);
        // The whole value beside the fields, when the file has it; a text
        // longer than the field, written by another program, is kept whole too.
        const char* whole = zt_json_as_string(member(o, "whole_text"));
        // text_bytes is above 0 only when the field cut the text, so a text that fits is held
        // once, in the field, and whole_text stays null.
        if (whole == nullptr && text_bytes > 0) whole = zt_json_as_string(member(o, "text"));
        if (whole != nullptr) {
            zt_project_buffer mended{};
            zt_project_append_valid_utf8(&mended, whole, std::strlen(whole));
            var.whole_text = zt_project_buffer_take(&mended);
        }
        // A JSON null is treated like a missing key, so the pointer stays null and the key is not
        // written again on saving.
        if (const zt_json_node* json = member(o, "json"); json != nullptr && zt_json_kind(json) != ZT_JSON_NULL) {
            var.json = const_cast<zt_json_node*>(json);
            // member() returned a borrowed value that would go when the tree is released, so the
            // variable takes its own reference. The value is shared with the tree and not copied.
            zt_json_retain(var.json);
        }
    }

    const zt_json_node* lists = member(root, "lists");
    for (int i = 0, n = item_count(lists); i < n; i++) {
        const zt_json_node* o = item(lists, i);
        const char* name = zt_json_as_string(member(o, "name"));
        const zt_json_node* items = member(o, "items");
        // A list needs a name that is not empty and an array of items. One that fails gets a note
        // with its position, counting from 1, since it may have no name to show, and the lists
        // after it are still read.
        if (name == nullptr || name[0] == '\0' || zt_json_kind(items) != ZT_JSON_ARRAY) {
            zt_project_note_cut(project, "lista %d %s não aberta: %s", i + 1, quoted(name).c_str(),
                                name == nullptr || name[0] == '\0' ? "sem nome" : "seus itens não são uma lista");
            continue;
        }
        char cut[ZT_PROJECT_LIST_NAME_SIZE];
        if (size_t bytes = copy_cut(cut, sizeof cut, name); bytes > 0) {
            zt_project_note_cut(project, "lista %s: nome de %zu bytes cortado em %zu", quoted(cut).c_str(), bytes,
                                std::strlen(cut));
        }
        zt_project_add_list(project, cut, const_cast<zt_json_node*>(items));
    }

    const zt_json_node* libraries = member(root, "libraries");
    for (int i = 0, n = item_count(libraries); i < n; i++) {
        const char* id = zt_json_as_string(item(libraries, i));
        if (id == nullptr || id[0] == '\0') continue;
        if (project->library_count >= ZT_PROJECT_LIBRARIES) {
            zt_project_note_cut(project, "biblioteca %s (além de %d) não carregada", quoted(id).c_str(),
                                ZT_PROJECT_LIBRARIES);
            continue;
        }
        char copy[ZT_PROJECT_LIBRARY_ID_SIZE];
        zt_project_copy_text(copy, sizeof copy, id);
        zt_project_add_library(project, copy);
    }

    project->cur_tab = get_int(root, "cur_tab", 0);
}

extern "C" {

// Builds the same content as DocumentPrinter, but as a tree that belongs to the caller. The result
// is null for a null project or when any allocation failed.
zt_json_node* zt_project_to_json_object(const zt_project* project) {
    if (project == nullptr) return nullptr;
    Builder b;
    // Holds the root so that the early parts of the tree are not lost when a later step fails;
    // take() at the end passes the root to the caller.
    zt_json_held root(b.object());
    b.set(root.node, "format", zt_json_new_string(FORMAT_ID));
    b.set(root.node, "version", b.number(FORMAT_VERSION));
    b.set(root.node, "cur_tab", b.number(project->cur_tab));
    zt_json_node* tabs = b.array();
    for (int i = 0; i < clamp_count(project->tab_count, ZT_MAX_TABS) && b.ok; i++) {
        b.append(tabs, tab_object(b, project->tabs[i]));
    }
    b.set(root.node, "tabs", tabs);
    zt_json_node* users = b.array();
    for (int i = 0; i < clamp_count(project->user_block_count, ZT_PROJECT_USER_BLOCKS) && b.ok; i++) {
        b.append(users, user_block_object(b, project->user_blocks[i]));
    }
    b.set(root.node, "user_blocks", users);
    zt_json_node* variables = b.array();
    for (int i = 0; i < clamp_count(project->variable_count, ZT_PROJECT_VARIABLES) && b.ok; i++) {
        const zt_project_variable& v = project->variables[i];
        zt_json_node* o = b.object();
        b.set(o, "name", b.text(v.name, sizeof v.name));
        b.set(o, "kind", b.number(v.kind));
        b.set(o, "num", b.number(v.num));
        b.set(o, "text", b.text(v.text, sizeof v.text));
        if (zt_project_variable_needs_integer(&v)) b.set(o, "integer", b.whole(integer_digits(v.integer).data()));
        if (v.whole_text != nullptr) b.set(o, "whole_text", b.whole(v.whole_text));
        if (v.json != nullptr) b.set(o, "json", b.shared(v.json));
        b.append(variables, o);
    }
    b.set(root.node, "variables", variables);
    int lists = project->lists != nullptr ? clamp_count(project->list_count, project->list_capacity) : 0;
    if (lists > 0) {
        zt_json_node* array = b.array();
        for (int i = 0; i < lists && b.ok; i++) {
            const zt_project_list& list = project->lists[i];
            zt_json_node* o = b.object();
            b.set(o, "name", b.text(list.name, sizeof list.name));
            // The items are shared with the document and not copied, so a change made to the list
            // through either one would show in both.
            b.set(o, "items", b.shared(list.items));
            b.append(array, o);
        }
        b.set(root.node, "lists", array);
    }
    int libraries = clamp_count(project->library_count, ZT_PROJECT_LIBRARIES);
    if (libraries > 0) {
        zt_json_node* list = b.array();
        for (int i = 0; i < libraries; i++) {
            b.append(list, b.text(project->libraries[i], sizeof project->libraries[i]));
        }
        b.set(root.node, "libraries", list);
    }
    // A single failed allocation discards the whole tree, so a caller never gets a document with
    // parts left out.
    return b.ok ? root.take() : nullptr;
}

// level is the depth of the value itself and matters only for its entries, at level + 1, and its
// closing bracket. No newline or indentation is written before the value: that is up to the
// caller, which lets DocumentPrinter::node print a value after a key.
void zt_project_json_print(zt_project_buffer* buffer, const zt_json_node* node, bool pretty, int level) {
    if (buffer == nullptr || buffer->failed) return;
    switch (zt_json_kind(node)) {
        case ZT_JSON_BOOL:
            zt_project_buffer_puts(buffer, zt_json_as_bool(node, false) ? "true" : "false");
            return;
        case ZT_JSON_NUMBER: {
            char text[32];
            size_t n = zt_project_format_number(zt_json_as_number(node, 0), text);
            zt_project_buffer_append(buffer, text, n);
            return;
        }
        case ZT_JSON_STRING:
            print_string(buffer, zt_json_as_string(node));
            return;
        case ZT_JSON_ARRAY: {
            int count = node->as.array.count;
            zt_project_buffer_puts(buffer, "[");
            for (int i = 0; i < count && !buffer->failed; i++) {
                if (i > 0) zt_project_buffer_puts(buffer, ",");
                if (pretty) print_indent(buffer, level + 1);
                zt_project_json_print(buffer, node->as.array.items[i], pretty, level + 1);
            }
            if (pretty && count > 0) print_indent(buffer, level);
            zt_project_buffer_puts(buffer, "]");
            return;
        }
        case ZT_JSON_OBJECT: {
            int count = node->as.object.count;
            zt_project_buffer_puts(buffer, "{");
            for (int i = 0; i < count && !buffer->failed; i++) {
                if (i > 0) zt_project_buffer_puts(buffer, ",");
                if (pretty) print_indent(buffer, level + 1);
                // Keys go through print_string like values, because the keys inside a variable's
                // json or a list come from outside the format and may need escapes.
                print_string(buffer, node->as.object.keys[i]);
                zt_project_buffer_puts(buffer, pretty ? ": " : ":");
                zt_project_json_print(buffer, node->as.object.values[i], pretty, level + 1);
            }
            if (pretty && count > 0) print_indent(buffer, level);
            zt_project_buffer_puts(buffer, "}");
            return;
        }
        default:
            zt_project_buffer_puts(buffer, "null");
    }
}

char* zt_project_to_json(const zt_project* project, bool pretty) {
    zt_project_buffer buffer{};
    if (project == nullptr) {
        zt_project_buffer_puts(&buffer, "null\n");
        return zt_project_buffer_take(&buffer);
    }
    DocumentPrinter(&buffer, pretty).document(*project);
    zt_project_buffer_puts(&buffer, "\n");
    // The text passes to the caller, who releases it with free, as zt_project_save_file does.
    return zt_project_buffer_take(&buffer);
}

zt_project* zt_project_from_json_object(const zt_json_node* root) {
    if (root == nullptr) return nullptr;
    zt_project* project = zt_project_new();
    if (project == nullptr) return nullptr;
    // Decided once, before the tabs, because each tab is upgraded as soon as it has been added.
    // The format name is not tested here; zt_project_root_has_format does that separately.
    const bool version1 = zt_project_root_is_version1(root);
    const zt_json_node* tabs = member(root, "tabs");
    // The limit is tested on the tabs really added and not on i, so an entry that produced no tab
    // does not use up a place.
    for (int i = 0, n = item_count(tabs); i < n && project->tab_count < ZT_MAX_TABS; i++) {
        read_tab(project, item(tabs, i), version1);
    }
    zt_project_read_root_rest(project, root);
    return project;
}

}  // extern "C"
