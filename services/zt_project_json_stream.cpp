// The streaming reader of the JSON project file: a file (or a text) is read
// in 64 KiB pieces and walked down to the tabs' blocks; every other value, and
// each block object, is copied out alone and parsed with the core parser into
// a small tree that the shared readers take (zt_project_json_internal.h). So
// the memory taken is the document, one tab's blocks as read and one piece,
// never the whole text or a tree of it, and the document is the one the tree
// reader makes of the same text.
//
// The walk checks what the core parser checks: the structure, a nesting of at
// most ZT_JSON_MAX_DEPTH containers, and nothing after the root but white
// space; a NUL byte ends the text as it ends a C string. A repeated key takes
// the later value, as in the tree.
//
// Sections: byte source; the walk; tabs and blocks; entry points.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_json.h"
#include "zt_project.h"
#include "zt_project_json_internal.h"
#include "zt_project_text.h"
#include "zt_utf8.h"

namespace {

constexpr size_t CHUNK = 64 * 1024;
// The largest single value copied out to be parsed: far above anything the
// writer makes of the editor's own records (a block object, a tab's top
// list), so only a file made by other means meets it. The values scripts made
// (variables and named lists) are read item by item without it.
constexpr size_t PIECE_LIMIT = size_t{64} << 20;

constexpr const char* MSG_END = "fim inesperado";
constexpr const char* MSG_TRAILING = "lixo após valor JSON";
constexpr const char* MSG_ARRAY_SEPARATOR = "esperado ',' ou ']'";
constexpr const char* MSG_OBJECT_SEPARATOR = "esperado ',' ou '}'";
constexpr const char* MSG_COLON = "esperado ':'";
constexpr const char* MSG_KEY_QUOTE = "esperado '\"'";
constexpr const char* MSG_DEPTH = "%s (máximo %d)";  // takes ZT_PARSE_TOO_DEEP and ZT_JSON_MAX_DEPTH
constexpr const char* MSG_PIECE = "um valor do projeto passa de %zu MiB";
constexpr const char* MSG_READ = "erro ao ler o arquivo";

// Nesting of the walk's own containers: the root object, "tabs", a tab
// object, "blocks"; pieces below them may nest the rest of the limit.
constexpr int DEPTH_ROOT = 1;
constexpr int DEPTH_TABS = 2;
constexpr int DEPTH_TAB = 3;
constexpr int DEPTH_BLOCKS = 4;

// ---------------------------------------------------------------------------
// Byte source: a FILE read in chunks, or a text in memory; a NUL ends both.
// ---------------------------------------------------------------------------

class Source {
public:
    explicit Source(FILE* file) : file_(file), buffer_(CHUNK) {}
    explicit Source(const char* text) : text_(text) {}

    // The next byte without taking it; -1 at the end.
    int peek() {
        if (text_ != nullptr) return *text_ != '\0' ? static_cast<unsigned char>(*text_) : -1;
        if (at_ == length_ && !fill()) return -1;
        return buffer_[at_] != '\0' ? static_cast<unsigned char>(buffer_[at_]) : -1;
    }
    void take() {
        if (text_ != nullptr) {
            text_++;
        } else {
            at_++;
        }
    }
    bool read_failed() const { return failed_; }

private:
    bool fill() {
        if (file_ == nullptr || ended_) return false;
        length_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        at_ = 0;
        if (length_ == 0) {
            ended_ = true;
            failed_ = std::ferror(file_) != 0;
            return false;
        }
        return true;
    }

    const char* text_ = nullptr;
    FILE* file_ = nullptr;
    std::vector<char> buffer_;
    size_t at_ = 0;
    size_t length_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Ends of a scalar: what may follow a value, or begin another token.
bool ends_scalar(int c) {
    return c < 0 || is_space(c) || c == ',' || c == ']' || c == '}' || c == ':' || c == '"' || c == '[' || c == '{';
}

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

// A JSON tree released when it goes.
struct held_node {
    zt_json_node* node = nullptr;
    held_node() = default;
    explicit held_node(zt_json_node* n) : node(n) {}
    held_node(const held_node&) = delete;
    held_node& operator=(const held_node&) = delete;
    ~held_node() { zt_json_release(node); }
};

class Walk {
public:
    Walk(Source& source, bool whole, char* error, size_t error_size)
        : in_(source), whole_(whole), error_(error), error_size_(error_size) {}

    zt_project* read();

private:
    bool fail(const char* message) {
        if (!failed_) zt_utf8_copy(error_, error_size_, message);
        failed_ = true;
        return false;
    }
    bool fail_depth() {
        if (!failed_) zt_utf8_format(error_, error_size_, MSG_DEPTH, ZT_PARSE_TOO_DEEP, ZT_JSON_MAX_DEPTH);
        failed_ = true;
        return false;
    }
    bool fail_piece() {
        if (!failed_) zt_utf8_format(error_, error_size_, MSG_PIECE, PIECE_LIMIT >> 20);
        failed_ = true;
        return false;
    }
    // A read error of the file outranks what the walk made of its cut text.
    bool fail_at_end() { return fail(in_.read_failed() ? MSG_READ : MSG_END); }

    void skip_space() {
        while (is_space(in_.peek())) in_.take();
    }

    // Copies the value at the source into piece (white space before it
    // skipped), nested at most `room` containers deep; its syntax is left to
    // the parser, only its end is found here.
    bool copy_value(std::string& piece, int room);
    bool copy_string(std::string& piece);
    // The value copied out and parsed; `depth` containers hold it.
    bool parse_value(int depth, held_node& out);
    // The key of an object member, decoded, and the ':' after it.
    bool read_key(std::string& key);
    // After a member or item: true with *more set for ',', false at the end
    // of the container (its closing byte taken) or on a fault.
    bool next_item(char close, bool* more);

    bool read_tabs();
    bool read_value_items(held_node& out);
    bool read_tab(bool keep);
    bool read_blocks(std::vector<zt_project_pending_block>& blocks, bool keep, int* count);
    void clear_tabs();

    Source& in_;
    bool whole_;
    char* error_;
    size_t error_size_;
    bool failed_ = false;
    // The largest piece copied out: PIECE_LIMIT, lifted while the values a
    // script made are read (a 10 MB text, a long list), which the file's own
    // size bounds.
    size_t piece_limit_ = PIECE_LIMIT;
    zt_project* project_ = nullptr;
    int tab_items_ = 0;          // items of the last "tabs" array
    int crowded_tab_ = -1;       // the first tab of it with more blocks than a tab holds
    int crowded_blocks_ = 0;     // and how many it has
    char crowded_name_[ZT_NAME_SIZE] = "";
};

bool Walk::copy_string(std::string& piece) {
    piece.push_back('"');
    in_.take();
    for (;;) {
        int c = in_.peek();
        if (c < 0) return fail_at_end();
        in_.take();
        piece.push_back(static_cast<char>(c));
        if (c == '"') return true;
        if (c == '\\') {
            int escaped = in_.peek();
            if (escaped < 0) return fail_at_end();
            in_.take();
            piece.push_back(static_cast<char>(escaped));
        }
        if (piece.size() > piece_limit_) return fail_piece();
    }
}

bool Walk::copy_value(std::string& piece, int room) {
    skip_space();
    int nesting = 0;
    for (;;) {
        int c = in_.peek();
        if (c < 0) return fail_at_end();
        if (c == '"') {
            if (!copy_string(piece)) return false;
        } else if (c == '[' || c == '{') {
            if (++nesting > room) return fail_depth();
            piece.push_back(static_cast<char>(c));
            in_.take();
        } else if (c == ']' || c == '}') {
            // A close with nothing open is the parser's to refuse.
            piece.push_back(static_cast<char>(c));
            in_.take();
            if (nesting > 0) nesting--;
        } else if (ends_scalar(c)) {
            piece.push_back(static_cast<char>(c));
            in_.take();
        } else {
            while (!ends_scalar(in_.peek()) && piece.size() <= piece_limit_) {
                piece.push_back(static_cast<char>(in_.peek()));
                in_.take();
            }
        }
        if (piece.size() > piece_limit_) return fail_piece();
        if (nesting == 0) {
            // A scalar or a whole container; white space inside containers is kept.
            if (piece.empty()) continue;
            const char first = piece[0];
            if (first != '[' && first != '{') return true;
            const char last = piece.back();
            if (last == ']' || last == '}') return true;
        }
    }
}

bool Walk::parse_value(int depth, held_node& out) {
    std::string piece;
    if (!copy_value(piece, ZT_JSON_MAX_DEPTH - depth)) return false;
    char message[160] = "";
    out.node = zt_json_parse(piece.c_str(), message, sizeof message);
    if (out.node == nullptr) return fail(message[0] != '\0' ? message : MSG_END);
    return true;
}

bool Walk::read_key(std::string& key) {
    skip_space();
    int c = in_.peek();
    if (c < 0) return fail_at_end();
    if (c != '"') return fail(MSG_KEY_QUOTE);
    std::string raw;
    if (!copy_string(raw)) return false;
    char message[160] = "";
    held_node text(zt_json_parse(raw.c_str(), message, sizeof message));
    if (text.node == nullptr) return fail(message[0] != '\0' ? message : MSG_END);
    key = zt_json_as_string(text.node) != nullptr ? zt_json_as_string(text.node) : "";
    skip_space();
    c = in_.peek();
    if (c < 0) return fail_at_end();
    if (c != ':') return fail(MSG_COLON);
    in_.take();
    return true;
}

bool Walk::next_item(char close, bool* more) {
    skip_space();
    int c = in_.peek();
    if (c < 0) return fail_at_end();
    in_.take();
    if (c == ',') {
        *more = true;
        return true;
    }
    if (c == close) {
        *more = false;
        return true;
    }
    return fail(close == ']' ? MSG_ARRAY_SEPARATOR : MSG_OBJECT_SEPARATOR);
}

// ---------------------------------------------------------------------------
// Tabs and blocks
// ---------------------------------------------------------------------------

void Walk::clear_tabs() {
    for (int t = 0; t < ZT_MAX_TABS; t++) {
        zt_project_tab_clear(&project_->tabs[t]);
        std::memset(&project_->tabs[t], 0, sizeof project_->tabs[t]);
        project_->tabs[t].comp_id = -1;
    }
    project_->tab_count = 0;
    project_->unsaved.tabs = 0;
    tab_items_ = 0;
    crowded_tab_ = -1;
}

// The items of a "blocks" array (the '[' is next), each read when kept;
// *count is how many items it had.
bool Walk::read_blocks(std::vector<zt_project_pending_block>& blocks, bool keep, int* count) {
    in_.take();
    skip_space();
    *count = 0;
    if (in_.peek() == ']') {
        in_.take();
        return true;
    }
    for (bool more = true; more;) {
        held_node item;
        if (!parse_value(DEPTH_BLOCKS, item)) return false;
        (*count)++;
        // Past what a tab holds, a whole read only counts.
        if (keep && (!whole_ || *count <= ZT_PROJECT_MAX_BLOCK_INDEX + 1)) {
            blocks.emplace_back();
            zt_project_read_block_item(item.node, &blocks.back());
        }
        if (!next_item(']', &more)) return false;
    }
    return true;
}

// One item of "tabs". An object is walked member by member, its blocks read
// one at a time; any other value reads as a tab without keys.
bool Walk::read_tab(bool keep) {
    const int position = tab_items_++;
    skip_space();
    int c = in_.peek();
    if (c < 0) return fail_at_end();
    std::vector<zt_project_pending_block> blocks;
    held_node members(zt_json_new_object());
    if (members.node == nullptr) return fail(MSG_END);
    int block_items = 0;
    if (c != '{') {
        held_node ignored;
        if (!parse_value(DEPTH_TABS, ignored)) return false;
    } else {
        in_.take();
        skip_space();
        if (in_.peek() == '}') {
            in_.take();
        } else {
            for (bool more = true; more;) {
                std::string key;
                if (!read_key(key)) return false;
                skip_space();
                if (key == "blocks") {
                    // A repeated key takes the later value.
                    blocks.clear();
                    block_items = 0;
                    if (in_.peek() == '[') {
                        if (!read_blocks(blocks, keep, &block_items)) return false;
                    } else {
                        held_node ignored;
                        if (!parse_value(DEPTH_TAB, ignored)) return false;
                    }
                } else {
                    held_node value;
                    if (!parse_value(DEPTH_TAB, value)) return false;
                    zt_json_object_set(members.node, key.c_str(), value.node);
                }
                if (!next_item('}', &more)) return false;
            }
        }
    }
    if (whole_ && crowded_tab_ < 0 && position < ZT_MAX_TABS && block_items > ZT_PROJECT_MAX_BLOCK_INDEX + 1) {
        crowded_tab_ = position;
        crowded_blocks_ = block_items;
        held_node name(zt_json_object_get(members.node, "name"));
        const char* text = zt_json_as_string(name.node);
        zt_project_copy_text(crowded_name_, sizeof crowded_name_, text != nullptr ? text : "Codigo");
    }
    if (keep && project_->tab_count < ZT_MAX_TABS) zt_project_finish_tab(project_, members.node, blocks);
    return true;
}

// The "tabs" member's value: an array walked tab by tab, anything else no tabs.
bool Walk::read_tabs() {
    clear_tabs();
    skip_space();
    if (in_.peek() != '[') {
        held_node ignored;
        return parse_value(DEPTH_ROOT, ignored);
    }
    in_.take();
    skip_space();
    if (in_.peek() == ']') {
        in_.take();
        return true;
    }
    for (bool more = true; more;) {
        // A whole read keeps no tab past the eighth: it is refused anyway.
        if (!read_tab(!whole_ || tab_items_ < ZT_MAX_TABS)) return false;
        if (!next_item(']', &more)) return false;
    }
    return true;
}

// The value of a root member that holds what scripts made ("variables",
// "lists"): an array is read item by item, each item parsed alone, nested as
// deep as the rest of the file allows and as long as the file, so any value
// the editor saves comes back; anything else is one value as usual.
bool Walk::read_value_items(held_node& out) {
    skip_space();
    if (in_.peek() != '[') return parse_value(DEPTH_ROOT, out);
    in_.take();
    out.node = zt_json_new_array();
    if (out.node == nullptr) return fail(MSG_END);
    skip_space();
    if (in_.peek() == ']') {
        in_.take();
        return true;
    }
    for (bool more = true; more;) {
        held_node item;
        piece_limit_ = ZT_PROJECT_MAX_FILE_SIZE;
        const bool parsed = parse_value(DEPTH_ROOT + 1, item);
        piece_limit_ = PIECE_LIMIT;
        if (!parsed) return false;
        if (!zt_json_array_append(out.node, item.node)) return fail(MSG_END);
        if (!next_item(']', &more)) return false;
    }
    return true;
}

zt_project* Walk::read() {
    if (error_ != nullptr && error_size_ > 0) error_[0] = '\0';
    project_ = zt_project_new();
    if (project_ == nullptr) return nullptr;
    held_node root(zt_json_new_object());
    if (root.node == nullptr) {
        zt_project_free(project_);
        return nullptr;
    }
    bool ok = true;
    bool object = false;
    skip_space();
    int c = in_.peek();
    if (c == '{') {
        object = true;
        in_.take();
        skip_space();
        if (in_.peek() == '}') {
            in_.take();
        } else {
            for (bool more = true; ok && more;) {
                std::string key;
                ok = read_key(key);
                if (!ok) break;
                if (key == "tabs") {
                    ok = read_tabs();
                } else if (key == "variables" || key == "lists") {
                    held_node value;
                    ok = read_value_items(value);
                    if (ok) zt_json_object_set(root.node, key.c_str(), value.node);
                } else {
                    held_node value;
                    ok = parse_value(DEPTH_ROOT, value);
                    if (ok) zt_json_object_set(root.node, key.c_str(), value.node);
                }
                ok = ok && next_item('}', &more);
            }
        }
    } else {
        // Not an object: parsed whole for the parser's own message, else refused by its format.
        held_node value;
        ok = parse_value(0, value);
    }
    if (ok) {
        skip_space();
        if (in_.peek() >= 0) ok = fail(MSG_TRAILING);
    }
    if (ok && in_.read_failed()) ok = fail(MSG_READ);
    if (ok && (!object || !zt_project_root_has_format(root.node))) {
        ok = fail(ZT_PROJECT_MSG_UNKNOWN_FORMAT);
    }
    if (ok && whole_) {
        // A version that is not a number says nothing of how the file numbers
        // its links: read as version 1, every input would move.
        char shown[64];
        if (zt_project_root_version_is_not_number(root.node, shown, sizeof shown)) {
            zt_utf8_format(error_, error_size_, "a versão do projeto não é um número: %s", shown);
            ok = false;
        }
    }
    if (ok && whole_ && tab_items_ > ZT_MAX_TABS) {
        zt_utf8_format(error_, error_size_, "o projeto tem %d abas; o editor comporta %d", tab_items_,
                       ZT_MAX_TABS);
        ok = false;
    }
    if (ok && whole_ && crowded_tab_ >= 0) {
        zt_utf8_format(error_, error_size_, "a aba %d (\"%s\") tem %d blocos; uma aba comporta %d", crowded_tab_ + 1,
                       crowded_name_, crowded_blocks_, ZT_PROJECT_MAX_BLOCK_INDEX + 1);
        ok = false;
    }
    if (!ok) {
        zt_project_free(project_);
        return nullptr;
    }
    if (zt_project_root_is_version1(root.node)) {
        for (int t = 0; t < project_->tab_count; t++) zt_project_upgrade_version1(&project_->tabs[t]);
    }
    zt_project_read_root_rest(project_, root.node);
    return project_;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

extern "C" {

zt_project* zt_project_from_json(const char* text, char* error, size_t error_size) {
    if (text == nullptr) {
        if (error != nullptr && error_size > 0) zt_utf8_copy(error, error_size, "texto nulo");
        return nullptr;
    }
    Source source(text);
    return Walk(source, false, error, error_size).read();
}

zt_project* zt_project_from_json_whole(const char* text, char* error, size_t error_size) {
    if (text == nullptr) {
        if (error != nullptr && error_size > 0) zt_utf8_copy(error, error_size, "texto nulo");
        return nullptr;
    }
    Source source(text);
    return Walk(source, true, error, error_size).read();
}

zt_project* zt_project_read_json_stream(FILE* file, char* error, size_t error_size) {
    if (file == nullptr) return nullptr;
    Source source(file);
    return Walk(source, true, error, error_size).read();
}

}  // extern "C"
