// The settings table and its CSV file.
//
// File: an optional "# key,value" header line, the line "chave,valor", then one
// "name,value" line per pair. A field holding a comma, a double quote, a CR or
// an LF (and a name starting with '#', which would read as a comment) is
// written between double quotes with its quotes doubled. The reader takes a
// quoted field across line breaks, so every value that was saved reads back
// whole, however long its line.
//
// A file is never rewritten with less than it held. A record the table cannot
// hold as it stands in the file (a value or a name above its size, a NUL byte,
// fields after the value, a comment, bytes that name nothing, a pair beyond
// the 256th) is kept as the file had it and written back in its place: inside
// the pair while the pair keeps the value it was loaded with, or held aside
// after the table's pairs. The first line of a file, when it starts with "# ",
// is the file's own header, written anew by every save; blank lines and the
// "chave,valor" line are not kept either.
#include "zt_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zt_compat.h"
#include "zt_utf8.h"

namespace {

constexpr size_t PATH_COPY_MAX = 1023;
constexpr const char* HEADER_LINE = "chave,valor";

struct Pair {
    std::string name;
    std::string value;
    // The record as the file held it, LF included, written instead of name
    // and value; emptied when the value changes.
    std::string kept;
    // For a record that names nothing: the file it came from, whose next
    // reading brings it back instead of adding it twice.
    std::string origin;
};

// The table, in insertion order; it lives for the whole process.
std::vector<Pair>& table() {
    static std::vector<Pair> pairs;
    return pairs;
}

// What the table cannot hold, in the order it came: pairs put or loaded while
// the table was full, and records that name nothing (an empty name). Not
// counted or listed; their environment variables are set all the same.
std::vector<Pair>& held_aside() {
    static std::vector<Pair> pairs;
    return pairs;
}

char g_error[ZT_SETTINGS_ERROR_SIZE];

void set_error(const char* format, const char* path) {
    zt_utf8_format(g_error, sizeof g_error, format, path);
}

Pair* find(const char* name) {
    if (name == nullptr) return nullptr;
    for (Pair& pair : table()) {
        if (pair.name == name) return &pair;
    }
    return nullptr;
}

// A named pair held aside (the records that name nothing never match).
Pair* find_aside(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (Pair& pair : held_aside()) {
        if (pair.name == name) return &pair;
    }
    return nullptr;
}

// The pair of that name, in the table or held aside.
Pair* stored(const char* name) {
    Pair* pair = find(name);
    return pair != nullptr ? pair : find_aside(name);
}

void remove_from(std::vector<Pair>& pairs, const Pair* pair) { pairs.erase(pairs.begin() + (pair - pairs.data())); }

void replace_value(Pair& pair, const char* value) {
    if (pair.value == value) return;
    pair.value = value;
    pair.kept.clear();
}

bool needs_quotes(std::string_view text, bool is_name) {
    if (is_name && !text.empty() && text[0] == '#') return true;
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

void encode_field(std::string& out, const char* text, bool is_name) {
    if (text == nullptr) return;
    std::string_view view(text);
    if (!needs_quotes(view, is_name)) {
        out += view;
        return;
    }
    out += '"';
    for (char c : view) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Keeps at most limit bytes of the field, cut at a character boundary.
void keep(std::string& field, size_t limit) {
    if (field.size() > limit) field.resize(zt_utf8_fit(field.data(), field.size(), limit));
}

// Reads one field at p; answers the position after it (and after one comma).
// `open` tells a quoted field that the text ended before its closing quote.
size_t read_field(std::string_view text, size_t p, std::string& out, bool* open = nullptr) {
    out.clear();
    if (open != nullptr) *open = false;
    if (p < text.size() && text[p] == '"') {
        p++;
        if (open != nullptr) *open = true;
        while (p < text.size()) {
            size_t quote = std::min(text.find('"', p), text.size());
            out.append(text.substr(p, quote - p));
            p = quote;
            if (p == text.size()) break;
            if (p + 1 < text.size() && text[p + 1] == '"') {
                out += '"';
                p += 2;
                continue;
            }
            p++;
            if (open != nullptr) *open = false;
            break;
        }
    } else {
        size_t end = std::min(text.find_first_of(",\r\n", p), text.size());
        out.append(text.substr(p, end - p));
        p = end;
    }
    if (p < text.size() && text[p] == ',') p++;
    return p;
}

void write_pair(std::string& text, const Pair& pair) {
    if (!pair.kept.empty()) {
        text += pair.kept;
        return;
    }
    encode_field(text, pair.name.c_str(), true);
    text += ',';
    encode_field(text, pair.value.c_str(), false);
    text += '\n';
}

// A record as the file held it, made safe to write back at a line start: a
// quoted field the file ended inside is closed, and the record ends with LF.
std::string kept_record(std::string_view record, bool open_quote) {
    std::string kept(record);
    if (open_quote) kept += '"';
    if (kept.empty() || kept.back() != '\n') kept += '\n';
    return kept;
}

// True when the file at path holds what a load could not read (above the
// reader's size limit): such a file is never replaced by the table.
bool unreadable_file(const char* path, char* reason, size_t reason_size) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    auto size = static_cast<unsigned long long>(info.st_size);
    if (size <= ZT_COMPAT_READ_DEFAULT_MAX) return false;
    zt_compat_too_big_reason(size, ZT_COMPAT_READ_DEFAULT_MAX, reason, reason_size);
    return true;
}

void make_parent_folders(const char* path) {
    std::string copy(path, std::min(std::strlen(path), PATH_COPY_MAX));
    for (size_t i = 1; i < copy.size(); i++) {
        if (copy[i] != '/') continue;
        std::string folder = copy.substr(0, i);
        zt_compat_mkdir(folder.c_str(), 0755);
    }
}

}  // namespace

extern "C" {

void zt_settings_put(const char* name, const char* value) {
    if (name == nullptr) return;
    if (value == nullptr) value = "";
    Pair* pair = find(name);
    Pair* aside = pair == nullptr ? find_aside(name) : nullptr;
    if (pair != nullptr) {
        replace_value(*pair, value);
    } else if (table().size() < ZT_SETTINGS_MAX) {
        // A pair held aside while the table was full comes into it.
        table().push_back(Pair{name, value, {}, {}});
        if (aside != nullptr) {
            if (aside->value == value) table().back().kept = std::move(aside->kept);
            remove_from(held_aside(), aside);
        }
    } else if (aside != nullptr) {
        replace_value(*aside, value);
    } else if (name[0] != '\0') {
        held_aside().push_back(Pair{name, value, {}, {}});
    }
    zt_compat_setenv(name, value, 1);
}

void zt_settings_set(const char* name, const char* value) {
    if (name == nullptr || name[0] == '\0') return;
    zt_settings_put(name, value);
}

const char* zt_settings_get(const char* name) {
    if (name == nullptr) return "";
    const Pair* pair = find(name);
    if (pair != nullptr) return pair->value.c_str();
    const char* env = std::getenv(name);
    return env != nullptr ? env : "";
}

bool zt_settings_has(const char* name) { return find(name) != nullptr; }

void zt_settings_unset(const char* name) {
    Pair* pair = find(name);
    if (pair != nullptr) {
        remove_from(table(), pair);
    } else if (Pair* aside = find_aside(name); aside != nullptr) {
        remove_from(held_aside(), aside);
    } else {
        return;
    }
    zt_compat_unsetenv(name);
}

void zt_settings_clear(void) {
    for (const Pair& pair : table()) zt_compat_unsetenv(pair.name.c_str());
    for (const Pair& pair : held_aside()) {
        if (!pair.name.empty()) zt_compat_unsetenv(pair.name.c_str());
    }
    table().clear();
    held_aside().clear();
}

int zt_settings_count(void) { return static_cast<int>(table().size()); }

const char* zt_settings_key(int i) {
    return i >= 0 && i < zt_settings_count() ? table()[static_cast<size_t>(i)].name.c_str() : nullptr;
}

const char* zt_settings_value(int i) {
    return i >= 0 && i < zt_settings_count() ? table()[static_cast<size_t>(i)].value.c_str() : nullptr;
}

const char* zt_settings_error(void) { return g_error; }

int zt_settings_save(const char* path, const char* header_key, const char* header_value) {
    g_error[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        set_error("%s", "caminho vazio");
        return 0;
    }
    // A file the reader could not take whole was never loaded: replacing it
    // would lose all it holds.
    if (char reason[ZT_COMPAT_REASON_SIZE] = ""; unreadable_file(path, reason, sizeof reason)) {
        zt_utf8_format(g_error, sizeof g_error, "nao foi possivel gravar %s: %s", path, reason);
        return 0;
    }
    make_parent_folders(path);

    std::string text;
    if (header_key != nullptr && header_key[0] != '\0') {
        text += "# ";
        encode_field(text, header_key, false);
        text += ',';
        encode_field(text, header_value != nullptr ? header_value : "", false);
        text += '\n';
    }
    text += HEADER_LINE;
    text += '\n';
    for (const Pair& pair : table()) write_pair(text, pair);
    for (const Pair& pair : held_aside()) write_pair(text, pair);

    // The new text goes to a temporary file beside the old one, which is
    // replaced only once every byte was written and the file closed. Only a
    // regular file is replaced: a device, a pipe or a folder stays as it is.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    switch (zt_compat_replace_file(path, text.data(), text.size(), reason, sizeof reason)) {
        case ZT_COMPAT_REPLACED: return 1;
        case ZT_COMPAT_REPLACE_REFUSED:
            if (reason[0] != '\0') {
                zt_utf8_format(g_error, sizeof g_error, "nao foi possivel gravar %s: %s", path, reason);
                return 0;
            }
            [[fallthrough]];
        case ZT_COMPAT_REPLACE_NO_TEMPORARY: set_error("nao foi possivel abrir %s", path); return 0;
        default: set_error("nao foi possivel gravar %s", path); return 0;
    }
}

int zt_settings_load(const char* path) {
    g_error[0] = '\0';
    if (path == nullptr) {
        set_error("nao foi possivel abrir %s", "(nulo)");
        return 0;
    }
    // A pipe, a device or a folder is refused before anything waits on it.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    char* data = zt_compat_read_regular(path, ZT_COMPAT_READ_DEFAULT_MAX, &length, reason, sizeof reason);
    if (data == nullptr) {
        char after[ZT_COMPAT_REASON_SIZE + 2];
        zt_utf8_format(after, sizeof after, "%s%s", reason[0] != '\0' ? ": " : "", reason);
        zt_compat_file_message(g_error, sizeof g_error, "nao foi possivel abrir ", path, after);
        return 0;
    }
    std::string text(data, length);
    std::free(data);

    std::erase_if(held_aside(), [&](const Pair& pair) { return pair.name.empty() && pair.origin == path; });
    std::string_view view(text);
    std::string name;
    std::string value;
    bool header_seen = false;
    size_t p = 0;
    while (p < view.size()) {
        const size_t start = p;
        char first = view[p];
        bool blank = first == '\n' || view.substr(p).starts_with("\r\n");
        bool skip = blank || first == '\0' || first == '\r' || first == '#';
        bool dropped = blank || (start == 0 && view.starts_with("# "));
        if (!skip && !header_seen && view.substr(p).starts_with(HEADER_LINE)) {
            header_seen = true;
            skip = dropped = true;
        }
        bool open_quote = false;
        bool faithful = false;
        if (!skip) {
            p = read_field(view, p, name, &open_quote);
            bool value_read = p < view.size() && view[p] != '\n';
            if (value_read) p = read_field(view, p, value, &open_quote);
            else value.clear();
            // Held as the file has it: nothing after the value but the line's
            // end, and no byte the table's texts cannot carry or keep.
            std::string_view rest = view.substr(p, view.find('\n', p) - p);
            faithful = (rest.empty() || rest == "\r") && !(value_read && view[p - 1] == ',') &&
                       name.size() < ZT_SETTINGS_NAME_SIZE && value.size() < ZT_SETTINGS_VALUE_SIZE &&
                       name.find('\0') == std::string::npos && value.find('\0') == std::string::npos;
        }
        size_t end = view.find('\n', p);
        p = end == std::string_view::npos ? view.size() : end + 1;
        if (dropped) continue;
        std::string_view record = view.substr(start, p - start);
        if (skip) {
            held_aside().push_back(Pair{{}, {}, kept_record(record, false), path});
            continue;
        }
        keep(name, ZT_SETTINGS_NAME_SIZE - 1);
        keep(value, ZT_SETTINGS_VALUE_SIZE - 1);
        const char* key = name.c_str();  // a NUL inside ends the name here
        if (key[0] == '\0') {
            held_aside().push_back(Pair{{}, {}, kept_record(record, open_quote), path});
            continue;
        }
        zt_settings_put(key, value.c_str());
        if (Pair* pair = stored(key); pair != nullptr) {
            pair->kept = faithful ? std::string() : kept_record(record, open_quote);
        }
    }
    return 1;
}

int zt_settings_default_path(char* buffer, size_t size) {
    char empty[1];
    if (buffer == nullptr || size == 0) {
        buffer = empty;
        size = 0;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] != '\0') return zt_utf8_format(buffer, size, "%s/zentro/settings.csv", xdg);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return zt_utf8_format(buffer, size, "%s/.config/zentro/settings.csv", home);
    return zt_utf8_format(buffer, size, "%s", "zentro-settings.csv");
}

const char* zt_settings_env_path(void) {
    const char* path = std::getenv("ZENTRO_SETTINGS");
    return path != nullptr ? path : "";
}

}  // extern "C"
