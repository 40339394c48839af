// Scratchblocks templates: the fixed English table, the tokenizer, compiled
// templates, the template set of one conversion and the matching of a parsed
// line against it.
#include "zt_scratchblocks_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "zt_utf8.h"

namespace {

// Reads a line of block text by comparing it with templates. A line and a template pattern go
// through the same splitter, which cuts them into words and round, square or angle groups; a
// template also marks which of its parts are input slots. Building a set compiles the fixed rows,
// then the catalogue rows, then the definitions, and marks labels that read alike. Matching takes
// the first template that fits, so the order within the set is the priority, and a set has to be
// built before it is searched.
struct fixed_row {
    const char* type_id;
    const char* pattern;
    char shape;
    bool alias;
};

constexpr fixed_row FIXED_ROWS[ZT_SB_TEMPLATE_ROWS] = {
    {"Events.WhenRun", "when flag clicked", 'h', false},
    {"Events.WhenRun", "when green flag clicked", 'h', true},
    {"Control.Repeat", "repeat (%1)", 'c', false},
    {"Control.RepeatUntil", "repeat until <%1>", 'c', false},
    {"Control.Forever", "forever", 'e', false},
    {"Control.If", "if <%1> then", 'c', false},
    {"Control.IfElse", "if <%1> then", 'C', false},
    {"Variables.Set", "set [%1 v] to (%2)", 's', false},
    {"Variables.Change", "change [%1 v] by (%2)", 's', false},
    {"IO.Print", "say [%1]", 's', false},
    {"Stage.Clear", "erase all", 's', false},
    {"Stage.PenSize", "set pen size to (%1)", 's', false},
    {"Input.ResetTimer", "reset timer", 's', false},
    {"List.Push", "add [%1] to [%2 v]", 's', false},
    {"List.DeleteAt", "delete (%1) of [%2 v]", 's', false},
    {"List.Clear", "delete all of [%1 v]", 's', false},
    {"List.InsertAt", "insert [%1] at (%2) of [%3 v]", 's', false},
    {"List.SetAt", "replace item (%1) of [%2 v] with [%3]", 's', false},
    {"Operators.Lt", "(%1) < (%2)", 'b', false},
    {"Operators.Eq", "(%1) = (%2)", 'b', false},
    {"Operators.Gt", "(%1) > (%2)", 'b', false},
    {"Operators.And", "<%1> and <%2>", 'b', false},
    {"Operators.Or", "<%1> or <%2>", 'b', false},
    {"Operators.Not", "not <%1>", 'b', false},
    {"List.Contains", "[%L1 v] contains [%2]?", 'b', false},
    {"String.Contains", "[%1] contains [%2]?", 'b', false},
    {"Input.MouseDown", "mouse down?", 'b', false},
    {"Input.KeyPressed", "key [%1 v] pressed?", 'b', false},
    {"Operators.Random", "pick random (%1) to (%2)", 'r', false},
    {"Math.Add", "(%1) + (%2)", 'r', false},
    {"Math.Sub", "(%1) - (%2)", 'r', false},
    {"Math.Mul", "(%1) * (%2)", 'r', false},
    {"Number.Div", "(%1) / (%2)", 'r', false},
    {"Math.Div", "(%1) / (%2)", 'r', false},
    {"Math.Mod", "(%1) mod (%2)", 'r', false},
    {"Number.Round", "round (%1)", 'r', false},
    {"Math.Abs", "[abs v] of (%1)", 'r', false},
    {"Number.Floor", "[floor v] of (%1)", 'r', false},
    {"Number.Ceil", "[ceiling v] of (%1)", 'r', false},
    {"Number.Sqrt", "[sqrt v] of (%1)", 'r', false},
    {"Number.Sin", "[sin v] of (%1)", 'r', false},
    {"Number.Cos", "[cos v] of (%1)", 'r', false},
    {"Number.Tan", "[tan v] of (%1)", 'r', false},
    {"Number.Asin", "[asin v] of (%1)", 'r', false},
    {"Number.Acos", "[acos v] of (%1)", 'r', false},
    {"Number.Atan", "[atan v] of (%1)", 'r', false},
    {"Number.Ln", "[ln v] of (%1)", 'r', false},
    {"Number.Log10", "[log v] of (%1)", 'r', false},
    {"Number.Exp", "[e ^ v] of (%1)", 'r', false},
    {"Text.Concat", "join [%1] [%2]", 'r', false},
    {"List.Length", "length of [%L1 v]", 'r', false},
    {"Text.Length", "length of [%1]", 'r', false},
    {"String.Letter", "letter (%2) of [%1]", 'r', false},
    {"List.Item", "item (%2) of [%L1 v]", 'r', false},
    {"List.IndexOf", "item # of [%2] in [%L1 v]", 'r', false},
    {"List.Var", "[%1 v] :: list", 'r', false},
    {"Input.MouseX", "mouse x", 'r', false},
    {"Input.MouseY", "mouse y", 'r', false},
    {"Input.Timer", "timer", 'r', false},
};

// Types that pick their way of working from their inputs (the image codec
// by the file's extension): a label they share with a narrower type reads
// as them.
constexpr const char* GENERAL_TYPES[] = {"Image.Save", "Image.Load"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the byte at `at` (past `start`) is escaped: an odd run of backslashes before it.
bool escaped_at(const char* text, int start, int at) {
    int run = 0;
    while (at - run - 1 >= start && text[at - run - 1] == '\\') run++;
    return run % 2 == 1;
}

bool is_bracket(int kind) { return kind == ZT_SB_ROUND || kind == ZT_SB_SQUARE || kind == ZT_SB_ANGLE; }

// A '<' opens an angle group only when a non-blank byte follows it.
bool angle_opens(const char* text, int position) {
    char next = text[position + 1];
    return next != '\0' && !is_blank(next);
}

char shape_letter_of(int code) {
    switch (code) {
        case ZT_SB_SHAPE_HAT: return 'h';
        case ZT_SB_SHAPE_C: return 'c';
        case ZT_SB_SHAPE_C_ELSE: return 'C';
        case ZT_SB_SHAPE_CAP: return 'e';
        case ZT_SB_SHAPE_REPORTER: return 'r';
        case ZT_SB_SHAPE_BOOLEAN: return 'b';
        default: return 's';
    }
}

int shape_code_of(char letter) {
    switch (letter) {
        case 'h': return ZT_SB_SHAPE_HAT;
        case 'c': return ZT_SB_SHAPE_C;
        case 'C': return ZT_SB_SHAPE_C_ELSE;
        case 'e': return ZT_SB_SHAPE_CAP;
        case 'r': return ZT_SB_SHAPE_REPORTER;
        case 'b': return ZT_SB_SHAPE_BOOLEAN;
        default: return ZT_SB_SHAPE_STACK;
    }
}

bool is_statement_letter(char letter) {
    return letter == 'C' || letter == 'c' || letter == 'e' || letter == 'h' || letter == 's';
}

// Class 's' takes all statement letters at once, as the words alone decide between them. For a
// reporter or boolean the first pass wants the exact letter; the second lets either stand in for
// the other, so a boolean in round brackets is still found once no reporter fits.
bool qualifies(char letter, char shape_class, bool second_pass) {
    if (shape_class == 's') return is_statement_letter(letter);
    if (second_pass) return letter == 'r' || letter == 'b';
    return letter == shape_class;
}

bool parts_match(const zt_scratchblocks_template& tpl, const zt_scratchblocks_part* parts, int count,
                 bool bracketed_words) {
    if (tpl.part_count != count) return false;
    for (int i = 0; i < count; i++) {
        const zt_scratchblocks_tpart& t = tpl.parts[i];
        const zt_scratchblocks_part& p = parts[i];
        if (tpl.slot[i] < 0) {
            // Bracket kinds are interchangeable for fixed parts, so "(sqrt) of (9)" still fits
            // "[sqrt v] of (%1)". With bracketed_words a template word also accepts the same word
            // in round brackets.
            bool kinds = t.kind == p.kind || (is_bracket(t.kind) && is_bracket(p.kind)) ||
                         (bracketed_words && t.kind == ZT_SB_WORD && p.kind == ZT_SB_ROUND);
            if (!kinds || strcasecmp(t.text, p.text.c_str()) != 0) return false;
            continue;
        }
        if (!is_bracket(p.kind)) return false;
        // A template that is one lone slot, such as "[%1 v] :: list", has no words to tell it
        // apart and would fit any group. Kind and dropdown therefore have to agree exactly.
        if (tpl.part_count == 1 && (t.kind != p.kind || t.dropdown != p.dropdown)) return false;
        // A list slot wants a dropdown: "length of [abc]" passes over List.Length and reaches
        // Text.Length.
        if (tpl.list[i] && !(p.kind == ZT_SB_SQUARE && p.dropdown)) return false;
    }
    return true;
}

}  // namespace

// Two templates that read the same line: equal part counts, fixed parts with
// equal texts, slots against slots of a kind a line could fill alike.
bool zt_scratchblocks_templates_collide(const zt_scratchblocks_template& a, const zt_scratchblocks_template& b) {
    if (a.part_count != b.part_count) return false;
    // Statements and values are searched under different classes, so equal words do not clash
    // across that border. Reporters and booleans can stand in for each other and are compared.
    if (is_statement_letter(a.shape) != is_statement_letter(b.shape)) return false;
    for (int i = 0; i < a.part_count; i++) {
        bool slot_a = a.slot[i] >= 0, slot_b = b.slot[i] >= 0;
        if (slot_a != slot_b) return false;
        // Slots count as alike whatever their brackets or list flag, so "length of [%L1 v]" and
        // "length of [%1]" collide.
        if (slot_a) continue;
        bool kinds = a.parts[i].kind == b.parts[i].kind || (is_bracket(a.parts[i].kind) && is_bracket(b.parts[i].kind));
        if (!kinds || strcasecmp(a.parts[i].text, b.parts[i].text) != 0) return false;
    }
    return true;
}

namespace {

// Answers a pointer into the set's own array, good only while that array is neither freed nor
// reordered.
const zt_scratchblocks_template* find_template_in(const zt_scratchblocks_template_set* set,
                                                  const zt_scratchblocks_part* parts, int count, char shape_class,
                                                  bool bracketed_words) {
    if (set == nullptr || set->templates == nullptr || parts == nullptr || count <= 0) return nullptr;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1 && shape_class == 's') break;
        for (int i = 0; i < set->count; i++) {
            const zt_scratchblocks_template& tpl = set->templates[i];
            if (!qualifies(tpl.shape, shape_class, pass == 1)) continue;
            if (parts_match(tpl, parts, count, bracketed_words)) return &tpl;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Answers the index of the bracket that closes the group opening at position, or -1 when the byte
// there opens none or no close is found. Backslash pairs are stepped over, so an escaped bracket
// does not count. It calls itself for groups nested in another kind, and position has to lie
// within the text.
int zt_scratchblocks_match_close(const char* text, int position) {
    if (text == nullptr || position < 0) return -1;
    char open = text[position];
    if (open == '[') {
        // Brackets written by hand inside a text ("[a[1]]", "[{"a":[1]}]")
        // nest when they are balanced; an unbalanced text ends at its first
        // "]" as it always did. Exported texts escape every bracket.
        int depth = 0;
        // In "[a[1]]" the "]" at 4 leaves depth 1 and the one at 5 brings it to 0, so 5 is
        // answered. In "[a[b]" depth ends at 1, so the remembered first close, 4, is answered.
        int first = -1;
        for (int i = position; text[i] != '\0'; i++) {
            if (text[i] == '\\') {
                if (text[i + 1] == '\0') break;
                i++;
                continue;
            }
            if (text[i] == '[') {
                depth++;
            } else if (text[i] == ']') {
                if (first < 0) first = i;
                if (--depth == 0) return i;
            }
        }
        return first;
    }
    if (open == '(') {
        int depth = 0;
        for (int i = position; text[i] != '\0'; i++) {
            char c = text[i];
            if (c == '\\') {
                if (text[i + 1] == '\0') return -1;
                i++;
            } else if (c == '[') {
                // A square group is jumped over whole, so a ")" typed inside a text, as in
                // "([:)])", does not close the round one.
                int close = zt_scratchblocks_match_close(text, i);
                if (close < 0) return -1;
                i = close;
            } else if (c == '(') {
                depth++;
            } else if (c == ')') {
                if (--depth == 0) return i;
            }
        }
        return -1;
    }
    if (open == '<') {
        int depth = 0;
        for (int i = position; text[i] != '\0'; i++) {
            char c = text[i];
            if (c == '\\') {
                if (text[i + 1] == '\0') return -1;
                i++;
            } else if (c == '[' || c == '(') {
                int close = zt_scratchblocks_match_close(text, i);
                if (close < 0) return -1;
                i = close;
            } else if (c == '<') {
                if (angle_opens(text, i)) depth++;
            } else if (c == '>') {
                // A ">" with blanks on both sides is the greater-than sign. In "<(1) > (2)>" the
                // one at 5 is passed over and the one at 10 closes the group.
                bool operator_sign = i > 0 && is_blank(text[i - 1]) && is_blank(text[i + 1]);
                if (!operator_sign && --depth == 0) return i;
            }
        }
        return -1;
    }
    return -1;
}

// Answers where reading goes on: after the group, at the end of the text for an unclosed one, or
// one byte on. position has to be before the final NUL, or the result would pass the end.
int zt_scratchblocks_skip_group(const char* text, int position) {
    int length = static_cast<int>(std::strlen(text));
    char c = text[position];
    if (c == '[' || c == '(' || (c == '<' && angle_opens(text, position))) {
        int close = zt_scratchblocks_match_close(text, position);
        return close < 0 ? length : close + 1;
    }
    return position + 1;
}

}  // extern "C"

namespace {

// Copies text[start..end) into destination, at most `limit` bytes (cut at a
// character boundary); with unescape the escapes the export writes give what
// they stand for (zt_scratchblocks_unescaped_byte, and "\v" alone the text
// "v") and any other backslash stays. Answers whether the text was cut.
bool zt_scratchblocks_copy_part(std::string& destination, const char* text, int start, int end, bool unescape,
                                bool trim, size_t limit) {
    // Trimming comes before the escapes are resolved, while a backslash still shows which blank at
    // the end belongs to the text.
    if (trim) {
        while (start < end && is_blank(text[start])) start++;
        // A blank after a backslash is part of the text.
        while (end > start && is_blank(text[end - 1]) && !escaped_at(text, start, end - 1)) end--;
    }
    destination.clear();
    if (!unescape) {
        // Round and angle contents stay raw, because they may be split into parts again and their
        // escapes still have to guard brackets then.
        destination.assign(text + start, static_cast<size_t>(end - start));
    } else if (end - start == 2 && text[start] == '\\' && text[start + 1] == 'v') {
        // The text "v" alone, escaped so that it does not read as a menu.
        destination = "v";
    } else {
        destination.reserve(static_cast<size_t>(end - start));
        for (int i = start; i < end; i++) {
            char c = text[i];
            if (c == '\\' && i + 1 < end) {
                char stands = zt_scratchblocks_unescaped_byte(text[i + 1]);
                if (stands != 0) {
                    i++;
                    c = stands;
                }
            }
            destination.push_back(c);
        }
    }
    if (destination.size() <= limit) return false;
    // A cut never leaves half a character.
    destination.resize(zt_utf8_fit(destination.c_str(), destination.size(), limit));
    return true;
}

}  // namespace

extern "C" {

// Cuts the text in place at the first "::" outside a group, together with the blanks before it:
// "reset timer :: sensing" becomes "reset timer".
void zt_scratchblocks_strip_category(char* text) {
    if (text == nullptr) return;
    for (int i = 0; text[i] != '\0';) {
        char c = text[i];
        if (c == '\\') {
            // A lone backslash at the end steps one byte, since two would jump over the NUL.
            i += text[i + 1] != '\0' ? 2 : 1;
            continue;
        }
        if (c == ':' && text[i + 1] == ':') {
            int end = i;
            while (end > 0 && is_blank(text[end - 1]) && !escaped_at(text, 0, end - 1)) end--;
            text[end] = '\0';
            return;
        }
        if (c == '[' || c == '(' || c == '<') {
            // Groups are jumped over, so "say [a::b]" keeps its text; an unclosed group runs to
            // the end and stops the search.
            i = zt_scratchblocks_skip_group(text, i);
            continue;
        }
        i++;
    }
}

// 0 tells the caller to keep the backslash. "v" has no case here, because "\v" stands for
// something only when it is the whole part, which zt_scratchblocks_copy_part handles.
char zt_scratchblocks_unescaped_byte(char next) {
    switch (next) {
        case '[':
        case ']':
        case '(':
        case ')':
        case '<':
        case '>':
        case '\\':
        case ':':
        case ' ':
        case '\t': return next;
        case 'n': return '\n';
        case 'r': return '\r';
        default: return 0;
    }
}

// strtod decides, so "1e3", " 5" and "0x10" count as numbers; "5px" fails on the rest, and a blank
// text because nothing was read. text must not be NULL.
bool zt_scratchblocks_is_number(const char* text) {
    if (text[0] == '\0') return false;
    char* end = nullptr;
    std::strtod(text, &end);
    if (end == text) return false;
    while (*end == ' ' || *end == '\t') end++;
    return *end == '\0';
}

// parts needs room for ZT_SB_MAX_PARTS entries. Answers the count, 0 for a NULL or blank text and
// -1 for an unclosed group; after -1 the first entries may already be overwritten.
int zt_scratchblocks_split_parts(const char* text, zt_scratchblocks_part* parts) {
    if (text == nullptr) return 0;
    int count = 0;
    int i = 0;
    while (count < ZT_SB_MAX_PARTS) {
        while (is_blank(text[i])) i++;
        if (text[i] == '\0') break;
        zt_scratchblocks_part& part = parts[count];
        part.dropdown = false;
        part.cut = false;
        char c = text[i];
        if (c == '(') {
            int close = zt_scratchblocks_match_close(text, i);
            if (close < 0) return -1;
            part.kind = ZT_SB_ROUND;
            zt_scratchblocks_copy_part(part.text, text, i + 1, close, false, true, std::string::npos);
            i = close + 1;
        } else if (c == '[') {
            int close = zt_scratchblocks_match_close(text, i);
            if (close < 0) return -1;
            part.kind = ZT_SB_SQUARE;
            int start = i + 1, end = close;
            // A dropdown ends in an unescaped blank and "v"; a "v" alone is a text.
            if (end - start >= 2 && text[end - 1] == 'v' && text[end - 2] == ' ' &&
                !escaped_at(text, start, end - 2)) {
                part.dropdown = true;
                end -= 2;
            }
            part.cut = zt_scratchblocks_copy_part(part.text, text, start, end, true, part.dropdown,
                                                  ZT_SB_PART_TEXT_SIZE - 1);
            i = close + 1;
        } else if (c == '<' && angle_opens(text, i)) {
            int close = zt_scratchblocks_match_close(text, i);
            if (close < 0) return -1;
            part.kind = ZT_SB_ANGLE;
            zt_scratchblocks_copy_part(part.text, text, i + 1, close, false, true, std::string::npos);
            i = close + 1;
        } else {
            int start = i;
            // The first byte is taken whatever it is, so a "<" before a blank becomes a word of
            // its own and the scan moves on.
            i++;
            if (c == '\\' && text[i] != '\0') i++;
            // An opening bracket ends a word without a blank, so "x(1)" gives two parts. After a
            // group the next byte starts a new word: "(1)?" gives the group and "?".
            while (text[i] != '\0' && !is_blank(text[i]) && text[i] != '(' && text[i] != '[' && text[i] != '<') {
                if (text[i] == '\\' && text[i + 1] != '\0') i++;
                i++;
            }
            part.kind = ZT_SB_WORD;
            // Words keep their backslashes, in patterns and lines alike, so both sides still
            // compare equal.
            part.cut = zt_scratchblocks_copy_part(part.text, text, start, i, false, false, ZT_SB_WORD_SIZE);
        }
        count++;
    }
    return count;
}

// Answers false for a pattern that is empty or has an unclosed group; the entry is then not to be
// used. type_id is kept as a pointer, so its text has to outlive the template.
bool zt_scratchblocks_compile_template(zt_scratchblocks_template* tpl, const char* type_id, const char* pattern,
                                       char shape, bool from_catalog) {
    if (tpl == nullptr || pattern == nullptr) return false;
    std::memset(tpl, 0, sizeof *tpl);
    tpl->statement_input = -1;
    tpl->type_id = type_id;
    tpl->shape = shape;

    char copy[1600];
    size_t n = 0;
    for (const char* p = pattern; *p != '\0' && n < 511; p++) {
        if (*p == '\\' && p[1] != '\0') {
            // An escaped byte is text, whatever it is.
            copy[n++] = *p++;
            copy[n++] = *p;
        } else if (from_catalog && (*p == '(' || *p == ')')) {
            // Brackets in a catalogue label are plain wording, not slots, so "(graus/s)" becomes
            // the word "graus/s". The last attempt of zt_scratchblocks_match_flattened finds it
            // when a line writes the brackets.
            copy[n++] = ' ';
        } else if (from_catalog && *p == ',') {
            // A line such as "(1), (2)" splits the comma off as its own word, so the pattern has
            // to do the same.
            copy[n++] = ' ';
            copy[n++] = ',';
            copy[n++] = ' ';
        } else if (from_catalog && *p == '%' && p[1] >= '0' && p[1] <= '9') {
            // A placeholder glued to a word ("%1?") stands apart from it.
            copy[n++] = *p++;
            while (*p >= '0' && *p <= '9' && n < 511) copy[n++] = *p++;
            // "%1?" becomes "%1 ?", which agrees with "(x)?" splitting into a group and a word.
            if (*p != '\0' && !is_blank(*p)) copy[n++] = ' ';
            // p already stands on the first byte after the digits, and the loop's own step has to
            // land there, not beyond it.
            p--;
        } else {
            copy[n++] = *p;
        }
    }
    copy[n] = '\0';

    const char* category = std::strstr(copy, "::");
    if (category != nullptr) {
        category += 2;
        while (is_blank(*category)) category++;
        zt_utf8_copy(tpl->category, sizeof tpl->category, category);
    }
    zt_scratchblocks_strip_category(copy);

    zt_scratchblocks_part parts[ZT_SB_MAX_PARTS];
    int count = zt_scratchblocks_split_parts(copy, parts);
    if (count <= 0) return false;
    tpl->part_count = count;
    for (int i = 0; i < count; i++) {
        tpl->parts[i].kind = parts[i].kind;
        tpl->parts[i].dropdown = parts[i].dropdown;
        zt_utf8_copy(tpl->parts[i].text, sizeof tpl->parts[i].text, parts[i].text.c_str());
        tpl->slot[i] = -1;
        const char* t = parts[i].text.c_str();
        // Brackets are gone from the part text by now, so "%1", "(%1)" and "[%1 v]" are recognised
        // alike. Parts that fail a check below stay fixed wording with slot -1.
        if (t[0] != '%') continue;
        t++;
        bool list = false;
        if (*t == 'L') {
            list = true;
            t++;
        }
        if (*t == '\0') continue;
        int number = 0;
        bool digits = true;
        for (const char* d = t; *d != '\0'; d++) {
            // The bound is tested before the next digit is added, so a long run of digits cannot
            // overflow the int.
            if (*d < '0' || *d > '9' || number > 1000) {
                digits = false;
                break;
            }
            number = number * 10 + (*d - '0');
        }
        if (!digits || number < 1) continue;
        // Numbers in patterns start at 1 and slots at 0: "[%L1 v]" gives slot 0 with the list
        // flag.
        tpl->slot[i] = number - 1;
        tpl->list[i] = list;
    }
    return true;
}

// The set is filled from scratch and its old contents are not read. It keeps the catalogue pointer
// and the type ids of rows and definitions, so these have to live as long as the set.
void zt_scratchblocks_build_templates(zt_scratchblocks_template_set* set, const zt_scratchblocks_catalog* catalog,
                                      const zt_scratchblocks_definition* definitions, int definition_count) {
    if (set == nullptr) return;
    set->count = 0;
    set->catalog = catalog;
    int rows = catalog != nullptr && catalog->rows != nullptr ? catalog->row_count : 0;
    if (rows < 0) rows = 0;
    if (definitions == nullptr || definition_count < 0) definition_count = 0;
    size_t room = static_cast<size_t>(ZT_SB_TEMPLATE_ROWS) + static_cast<size_t>(rows) +
                  static_cast<size_t>(definition_count);
    // Room for one entry per source row means the array need not grow later. If this fails the set
    // stays empty, and a search in it finds nothing.
    set->templates = static_cast<zt_scratchblocks_template*>(std::calloc(room, sizeof(zt_scratchblocks_template)));
    if (set->templates == nullptr) return;

    for (const fixed_row& row : FIXED_ROWS) {
        zt_scratchblocks_template& tpl = set->templates[set->count];
        // count moves only after a success, so a failed pattern leaves its entry to be cleared and
        // reused by the next row.
        if (!zt_scratchblocks_compile_template(&tpl, row.type_id, row.pattern, row.shape, false)) continue;
        tpl.builtin = true;
        tpl.alias = row.alias;
        set->count++;
    }

    for (int r = 0; r < rows; r++) {
        const zt_scratchblocks_row& row = catalog->rows[r];
        if (row.type_id == nullptr || row.spec == nullptr) continue;
        int code = catalog->shape_of != nullptr ? catalog->shape_of(row.type_id, catalog->user) : -1;
        zt_scratchblocks_template& tpl = set->templates[set->count];
        if (!zt_scratchblocks_compile_template(&tpl, row.type_id, row.spec, shape_letter_of(code), true)) continue;
        if (catalog->input_kind != nullptr) {
            int kept = 0;
            for (int i = 0; i < tpl.part_count; i++) {
                int slot = tpl.slot[i];
                if (slot >= 0 && catalog->input_kind(row.type_id, slot, catalog->user) == ZT_SB_INPUT_SUBSTACK) {
                    // The label keeps no part for a substack, so its slot is removed and the first
                    // one remembered. With input 2 of "repeat %1 %2" a substack, statement_input
                    // is 1 and two parts are left.
                    if (tpl.statement_input < 0) tpl.statement_input = slot;
                    continue;
                }
                tpl.parts[kept] = tpl.parts[i];
                tpl.slot[kept] = tpl.slot[i];
                tpl.list[kept] = tpl.list[i];
                kept++;
            }
            tpl.part_count = kept;
        }
        // With no words left, such a label could not be told from other groups, so the row is
        // dropped. The lone slot of List.Var comes from the fixed table and does not pass here.
        if (tpl.part_count == 0 || (tpl.part_count == 1 && tpl.slot[0] >= 0)) continue;
        set->count++;
    }

    for (int d = 0; d < definition_count; d++) {
        const zt_scratchblocks_definition& definition = definitions[d];
        zt_scratchblocks_template& tpl = set->templates[set->count];
        if (!zt_scratchblocks_compile_template(&tpl, definition.type_id, definition.spec,
                                               definition.reporter ? 'r' : 's', false)) {
            continue;
        }
        set->count++;
    }

    // A label shared by two types reads as the general one: each of these
    // goes before the first template of another type that reads the same,
    // which then needs its type id to come back.
    for (const char* general : GENERAL_TYPES) {
        // This has to come before the shadow marks below, which depend on the final order.
        for (int i = 0; i < set->count; i++) {
            const zt_scratchblocks_template& tpl = set->templates[i];
            if (tpl.type_id == nullptr || std::strcmp(tpl.type_id, general) != 0) continue;
            for (int j = 0; j < i; j++) {
                const zt_scratchblocks_template& earlier = set->templates[j];
                // Fixed rows keep their place, so a general type does not move in front of them.
                if (earlier.builtin || earlier.type_id == nullptr || std::strcmp(earlier.type_id, general) == 0) continue;
                if (!zt_scratchblocks_templates_collide(earlier, tpl)) continue;
                // The rotation puts entry i at j and shifts those between up by one, with their
                // order kept. tpl and earlier then refer to other entries, so the inner loop is
                // left at once.
                std::rotate(set->templates + j, set->templates + i, set->templates + i + 1);
                break;
            }
        }
    }

    // A template that an earlier one of another type reads the same way would
    // never come back from text by its words alone.
    // Only templates with equal part counts can collide: each is compared
    // with the earlier ones of its own count.
    std::vector<std::vector<int>> by_count(ZT_SB_MAX_PARTS + 1);
    for (int i = 0; i < set->count; i++) {
        zt_scratchblocks_template& tpl = set->templates[i];
        std::vector<int>& same = by_count[static_cast<size_t>(std::clamp(tpl.part_count, 0, ZT_SB_MAX_PARTS))];
        // Indexes go in ascending, aliases too, so an alias can shadow a later template though it
        // is not marked itself.
        same.push_back(i);
        if (tpl.alias) continue;
        for (int j : same) {
            if (j == i) break;
            const zt_scratchblocks_template& earlier = set->templates[j];
            if (earlier.type_id == nullptr || tpl.type_id == nullptr) continue;
            if (!zt_scratchblocks_templates_collide(earlier, tpl)) continue;
            // Two labels of one type lead back to the same block, so this pair needs no mark.
            if (std::strcmp(earlier.type_id, tpl.type_id) == 0) continue;
            // An if turns into an if-else at its "else" line.
            if (std::strcmp(earlier.type_id, "Control.If") == 0 && std::strcmp(tpl.type_id, "Control.IfElse") == 0) {
                continue;
            }
            // Both share a label, but only the later one is shadowed: for "(%1) / (%2)" that is
            // Math.Div, while Number.Div still comes back from its words.
            tpl.shadowed = true;
            tpl.shares_label = true;
            set->templates[j].shares_label = true;
            break;
        }
    }
}

}  // extern "C"

namespace {

const zt_scratchblocks_template* zt_scratchblocks_find_template(const zt_scratchblocks_template_set* set,
                                                                const zt_scratchblocks_part* parts, int count,
                                                                char shape_class) {
    return find_template_in(set, parts, count, shape_class, false);
}

}  // namespace

extern "C" {

// Tries the parts as given, then with round groups opened up, then with words allowed in round
// brackets. Only a match on the second try changes parts and *count, and it can lengthen them, so
// parts needs room for ZT_SB_MAX_PARTS entries.
const zt_scratchblocks_template* zt_scratchblocks_match_flattened(const zt_scratchblocks_template_set* set,
                                                                  zt_scratchblocks_part* parts, int* count,
                                                                  char shape_class) {
    if (count == nullptr) return nullptr;
    const zt_scratchblocks_template* found = zt_scratchblocks_find_template(set, parts, *count, shape_class);
    if (found != nullptr) return found;
    std::vector<zt_scratchblocks_part> flat;
    flat.reserve(ZT_SB_MAX_PARTS);
    std::vector<zt_scratchblocks_part> inner(ZT_SB_MAX_PARTS);
    bool replaced = false;
    for (int i = 0; i < *count && static_cast<int>(flat.size()) < ZT_SB_MAX_PARTS; i++) {
        int k = parts[i].kind == ZT_SB_ROUND ? zt_scratchblocks_split_parts(parts[i].text.c_str(), inner.data()) : 0;
        // A group with one part, such as "(5)", is a value and stays closed, as do empty and
        // unclosed ones. "((1) + (2))" is one part that opens into three and then fits Math.Add.
        if (k > 1) {
            for (int j = 0; j < k && static_cast<int>(flat.size()) < ZT_SB_MAX_PARTS; j++) flat.push_back(inner[j]);
            replaced = true;
        } else {
            flat.push_back(parts[i]);
        }
    }
    if (replaced) {
        int n = static_cast<int>(flat.size());
        found = zt_scratchblocks_find_template(set, flat.data(), n, shape_class);
        if (found != nullptr) {
            std::move(flat.begin(), flat.end(), parts);
            *count = n;
        }
    }
    // Last, a fixed word of a template also matches that word in round
    // brackets, as a label written with words in brackets shows it
    // ("giro em %1 (graus/s)").
    if (found == nullptr) found = find_template_in(set, parts, *count, shape_class, true);
    return found;
}

// The catalogue's answer goes first, then the types known to be reporters, then the first template
// of that type. A type found nowhere counts as a stack block.
int zt_scratchblocks_template_shape(const zt_scratchblocks_template_set* set, const char* type_id) {
    if (type_id == nullptr) return ZT_SB_SHAPE_STACK;
    const zt_scratchblocks_catalog* catalog = set != nullptr ? set->catalog : nullptr;
    if (catalog != nullptr && catalog->shape_of != nullptr) {
        int code = catalog->shape_of(type_id, catalog->user);
        // A negative code means the catalogue does not know the type, and the search goes on.
        if (code >= 0) return code;
    }
    // A parameter is a reporter, too, whether or not the catalogue knows it.
    if (std::strcmp(type_id, "Variables.Get") == 0 || std::strncmp(type_id, "Literal.", 8) == 0 ||
        std::strcmp(type_id, "Port.In") == 0) {
        return ZT_SB_SHAPE_REPORTER;
    }
    if (set != nullptr && set->templates != nullptr) {
        for (int i = 0; i < set->count; i++) {
            const zt_scratchblocks_template& tpl = set->templates[i];
            if (tpl.type_id != nullptr && std::strcmp(tpl.type_id, type_id) == 0) return shape_code_of(tpl.shape);
        }
    }
    return ZT_SB_SHAPE_STACK;
}

}  // extern "C"
