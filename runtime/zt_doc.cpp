// The documentation registry (owned copies of every text) and the lookup of
// block sources on disk: locating the file, finding a function's line and
// reading lines around it.
#include "zt_doc.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "zt_compat.h"
#include "zt_utf8.h"

namespace {

// --- registry ----------------------------------------------------------------

zt_doc_entry* g_entries = nullptr;
int g_count = 0;
int g_capacity = 0;
// Counts the changes of the registry, so readers can keep what they looked up.
unsigned g_generation = 1;

struct registry_owner {
    registry_owner() = default;
    registry_owner(const registry_owner&) = delete;
    registry_owner& operator=(const registry_owner&) = delete;
    ~registry_owner() { zt_doc_clear(); }
};
registry_owner g_registry_owner;

void free_text(const char* text) { std::free(const_cast<char*>(text)); }

void free_entry(zt_doc_entry& entry) {
    free_text(entry.block_id);
    free_text(entry.function_name);
    free_text(entry.source_path);
    free_text(entry.description);
    entry = zt_doc_entry{};
}

// A malloc'ed copy of a text, or of nothing; `ok` turns false when memory runs out.
const char* copy_text(const char* text, bool& ok) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        ok = false;
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

zt_doc_entry* find_entry(const char* block_id) {
    if (block_id == nullptr) return nullptr;
    for (int i = 0; i < g_count; i++) {
        if (g_entries[i].block_id != nullptr && std::strcmp(g_entries[i].block_id, block_id) == 0) {
            return &g_entries[i];
        }
    }
    return nullptr;
}

bool reserve_entry() {
    if (g_count < g_capacity) return true;
    if (g_capacity > INT32_MAX / 2) return false;
    const int capacity = g_capacity > 0 ? g_capacity * 2 : ZT_DOC_FIRST_CAPACITY;
    auto* grown =
        static_cast<zt_doc_entry*>(std::realloc(g_entries, static_cast<size_t>(capacity) * sizeof(zt_doc_entry)));
    if (grown == nullptr) return false;
    g_entries = grown;
    g_capacity = capacity;
    return true;
}

// --- source files ------------------------------------------------------------

// The longest piece of a line handed out at once: what a ZT_DOC_LINE_SIZE
// buffer holds before its NUL.
constexpr size_t kPieceMax = ZT_DOC_LINE_SIZE - 1;
constexpr const char* kLibraryFolders[] = {"libraries", "../libraries", "../../libraries"};
// Where the install puts the documented sources, from the program's folder.
constexpr const char* kInstalledSources = "../share/zentro/src";

struct file_closer {
    void operator()(FILE* file) const { zt_compat_fclose(file); }
};

struct dir_closer {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The largest source file read for a block's lines (it is read line by line,
// and a line may be the whole file).
constexpr size_t SOURCE_FILE_MAX = size_t{16} << 20;

// The file opened for reading when it is a regular file (never a folder, pipe
// or device) of at most SOURCE_FILE_MAX bytes, else NULL.
FILE* open_readable(const char* path) {
    FILE* file = zt_compat_open_regular(path, nullptr, 0);
    if (file != nullptr && zt_compat_check_size(file, SOURCE_FILE_MAX, nullptr, 0) != 0) {
        zt_compat_fclose(file);
        return nullptr;
    }
    return file;
}

// Formats a candidate into `path` and opens it; NULL for a candidate that does
// not fit the buffer (a cut path could name another file) or does not open.
template <typename... Args>
FILE* open_candidate(char (&path)[ZT_DOC_PATH_SIZE], const char* format, Args... args) {
    const int length = std::snprintf(path, sizeof path, format, args...);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) return nullptr;
    return open_readable(path);
}

// The folder of the running program without its final '/', written into
// `folder`; false when the system does not say or it does not fit.
bool program_folder(char (&folder)[ZT_DOC_PATH_SIZE]) {
    const ssize_t n = zt_compat_readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof folder) return false;
    folder[n] = '\0';
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    return true;
}

// The first candidate of the source path that opens, with its path in `path`;
// NULL when none does. After the places relative to the working folder come
// the sources installed beside the program (<prefix>/share/zentro/src for
// <prefix>/bin/zentro) and the source tree the program was built from.
FILE* open_source(const char* source_path, char (&path)[ZT_DOC_PATH_SIZE]) {
    if (source_path == nullptr || source_path[0] == '\0') return nullptr;
    if (FILE* file = open_candidate(path, "%s", source_path)) return file;
    if (FILE* file = open_candidate(path, "../../%s", source_path)) return file;
    for (const char* folder : kLibraryFolders) {
        std::unique_ptr<DIR, dir_closer> dir(opendir(folder));
        if (dir == nullptr) continue;
        while (const dirent* entry = readdir(dir.get())) {
            if (entry->d_name[0] == '.') continue;
            if (FILE* file = open_candidate(path, "%s/%s/%s", folder, entry->d_name, source_path)) return file;
        }
    }
    // An absolute path names one file, tried above.
    if (source_path[0] == '/') return nullptr;
    char program[ZT_DOC_PATH_SIZE];
    if (program_folder(program)) {
        if (FILE* file = open_candidate(path, "%s/%s/%s", program, kInstalledSources, source_path)) return file;
    }
#ifdef ZT_SOURCE_TREE
    if (FILE* file = open_candidate(path, "%s/%s", ZT_SOURCE_TREE, source_path)) return file;
#endif
    return nullptr;
}

// Reads a source file in numbered lines: each line of the file, or each piece
// of at most kPieceMax bytes of a longer one (cut at a UTF-8 boundary), line
// feed included when it is part of the piece.
class source_lines {
public:
    explicit source_lines(FILE* file) : file_(file) {}
    ~source_lines() { std::free(buffer_); }
    source_lines(const source_lines&) = delete;
    source_lines& operator=(const source_lines&) = delete;

    // The next line, valid until the next call; false at the end of the file.
    bool next(std::string_view& line) {
        if (rest_.empty()) {
            const ssize_t length = zt_compat_getline(&buffer_, &capacity_, file_.get());
            if (length <= 0) return false;
            rest_ = std::string_view(buffer_, static_cast<size_t>(length));
        }
        size_t take = zt_utf8_fit(rest_.data(), rest_.size(), kPieceMax);
        if (take == 0) take = std::min(rest_.size(), kPieceMax);  // no boundary in reach: not UTF-8
        line = rest_.substr(0, take);
        rest_.remove_prefix(take);
        return true;
    }

private:
    std::unique_ptr<FILE, file_closer> file_;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    std::string_view rest_;
};

bool is_identifier_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_';
}

// Whether the line holds the name as a whole identifier followed, after
// optional blanks and tabs, by '('.
bool defines_or_calls(std::string_view line, std::string_view name) {
    for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        if (at > 0 && is_identifier_char(line[at - 1])) continue;
        size_t after = at + name.size();
        if (after < line.size() && is_identifier_char(line[after])) continue;
        while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) after++;
        if (after < line.size() && line[after] == '(') return true;
    }
    return false;
}

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

extern "C" {

bool zt_doc_register(const char* block_id, const char* function_name, const char* source_path,
                     const char* description) {
    if (block_id == nullptr) return false;
    bool ok = true;
    // Copies are made before anything changes, so a field may be replaced by
    // the text the entry already holds and a failure leaves the entry whole.
    const char* function_copy = copy_text(function_name, ok);
    const char* path_copy = copy_text(source_path, ok);
    const char* description_copy = copy_text(description, ok);
    zt_doc_entry* entry = find_entry(block_id);
    const char* id_copy = entry == nullptr ? copy_text(block_id, ok) : nullptr;
    if (!ok || (entry == nullptr && !reserve_entry())) {
        free_text(function_copy);
        free_text(path_copy);
        free_text(description_copy);
        free_text(id_copy);
        return false;
    }
    g_generation++;
    if (entry == nullptr) {
        g_entries[g_count++] = zt_doc_entry{id_copy, function_copy, path_copy, description_copy};
        return true;
    }
    if (function_copy != nullptr) {
        free_text(entry->function_name);
        entry->function_name = function_copy;
    }
    if (path_copy != nullptr) {
        free_text(entry->source_path);
        entry->source_path = path_copy;
    }
    if (description_copy != nullptr) {
        free_text(entry->description);
        entry->description = description_copy;
    }
    return true;
}

const zt_doc_entry* zt_doc_find(const char* block_id) { return find_entry(block_id); }

int zt_doc_count(void) { return g_count; }

unsigned zt_doc_generation(void) { return g_generation; }

int zt_doc_capacity(void) { return g_capacity; }

const zt_doc_entry* zt_doc_at(int index) { return index >= 0 && index < g_count ? &g_entries[index] : nullptr; }

void zt_doc_clear(void) {
    for (int i = 0; i < g_count; i++) free_entry(g_entries[i]);
    std::free(g_entries);
    g_entries = nullptr;
    g_count = 0;
    g_capacity = 0;
    g_generation++;
}

bool zt_doc_locate_source(const char* source_path, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    char path[ZT_DOC_PATH_SIZE];
    FILE* file = open_source(source_path, path);
    if (file == nullptr) return false;
    zt_compat_fclose(file);
    const size_t length = std::strlen(path);
    if (buffer == nullptr || length >= size) return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

int zt_doc_find_line(const zt_doc_entry* entry) {
    if (entry == nullptr || entry->source_path == nullptr || entry->function_name == nullptr ||
        entry->function_name[0] == '\0') {
        return -1;
    }
    char path[ZT_DOC_PATH_SIZE];
    FILE* file = open_source(entry->source_path, path);
    if (file == nullptr) return -1;
    source_lines lines(file);
    const std::string_view name(entry->function_name);
    std::string_view line;
    for (int number = 1; lines.next(line); number++) {
        if (defines_or_calls(line, name)) return number;
        if (number == INT32_MAX) break;
    }
    return -1;
}

int zt_doc_read_lines(const zt_doc_entry* entry, int first_line, int line_count, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (entry == nullptr || entry->source_path == nullptr || first_line <= 0 || line_count <= 0) return 0;
    char path[ZT_DOC_PATH_SIZE];
    FILE* file = open_source(entry->source_path, path);
    if (file == nullptr) return 0;
    source_lines lines(file);
    const int64_t last_line = static_cast<int64_t>(first_line) + line_count - 1;
    size_t used = 0;
    int copied = 0;
    std::string_view line;
    for (int64_t number = 1; number <= last_line && lines.next(line); number++) {
        if (number < first_line) continue;
        const std::string_view text = without_line_end(line);
        const size_t separator = copied > 0 ? 1 : 0;
        // Room for the separator, the line and the closing NUL.
        if (size - used < separator + text.size() + 1) break;
        if (separator != 0) buffer[used++] = '\n';
        std::memcpy(buffer + used, text.data(), text.size());
        used += text.size();
        buffer[used] = '\0';
        copied++;
    }
    return copied;
}

}  // extern "C"
