// The verdict cache of module trials: reading, writing and looking up the
// cache file. A line is
//     kind TAB size TAB mtime_ns TAB inode TAB device TAB ok|recusado|recusado-entrada TAB text TAB path
// ("recusado-entrada": the module mapped and its entry was refused)
// after a first line "zentro-modulos-testados 1 TAB <program identity>".
#include "zt_module_verdicts.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "zt_compat.h"

namespace {

// Turns verdicts into lines of text and back, with the cache file as the only state: nothing stays
// in memory between calls. A lookup goes through read_cache, which finds the path, reads the text
// and has zt_module_verdicts_parse build the entries. A store takes the same route, edits the list
// and writes what zt_module_verdicts_format makes of it over the old file. Parse and format must
// agree on the header and on the order of the fields. A cache that cannot be read counts as an
// empty one.
constexpr char PASSED[] = "ok";
constexpr char REFUSED[] = "recusado";
constexpr char ENTRY_REFUSED[] = "recusado-entrada";
constexpr char FOLDER[] = "/zentro";
constexpr char FILE_NAME[] = "/modulos-testados.txt";
constexpr int FOLDER_MODE = 0700;
constexpr size_t FIELDS = 8;

// The whole field must be the number: from_chars skips no blanks, and "12x" fails because end
// stops before the x. A value too large for the target type, or a minus sign on an unsigned one,
// fails too.
template <typename Number>
bool read_number(std::string_view text, Number* out) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return error == std::errc() && end == text.data() + text.size();
}

// Splits one line into its fields; false when it has not exactly FIELDS.
bool split(std::string_view line, std::string_view (&fields)[FIELDS]) {
    size_t count = 0;
    // Seven tabs make eight fields: the loop cuts off the first seven, and what remains is the
    // last. A further tab in that remainder means a ninth field, so the line is refused.
    while (count + 1 < FIELDS) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return false;
        fields[count++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    fields[count] = line;
    return line.find('\t') == std::string_view::npos;
}

// Tabs and line feeds are the format's separators and nothing escapes them, so a text holding one
// would shift the fields or split the entry.
bool fits_a_line(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

std::vector<zt_module_cached_verdict> read_cache(const std::string& program) {
    const std::string path = zt_module_verdicts_path();
    if (path.empty()) return {};
    size_t length = 0;
    char* text = zt_compat_read_regular(path.c_str(), ZT_MODULE_VERDICTS_MAX_BYTES, &length, nullptr, 0);
    if (text == nullptr) return {};
    std::vector<zt_module_cached_verdict> entries = zt_module_verdicts_parse(text, length, program);
    // The entries own copies of their text and path, so the buffer can go before they are
    // returned.
    std::free(text);
    return entries;
}

}  // namespace

std::vector<zt_module_cached_verdict> zt_module_verdicts_parse(const char* text, size_t length,
                                                               const std::string& program) {
    std::vector<zt_module_cached_verdict> entries;
    if (text == nullptr) return entries;
    std::string_view rest(text, length);
    // The line feed is part of the comparison, so a program identity that merely begins with this
    // one does not match.
    const std::string header = std::string(ZT_MODULE_VERDICTS_HEADER) + "\t" + program + "\n";
    if (rest.substr(0, header.size()) != header) return entries;
    rest.remove_prefix(header.size());
    // Skipped lines do not count towards the limit, only entries that were kept.
    while (!rest.empty() && entries.size() < ZT_MODULE_VERDICTS_MAX) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;  // a last line cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        std::string_view fields[FIELDS];
        // A fresh entry for each line: one left half filled by a bad number is dropped by the
        // continue. The split has to come first, since the other tests read its fields. The text
        // may be empty, the path may not.
        zt_module_cached_verdict entry;
        if (!split(line, fields) || !read_number(fields[0], &entry.module.kind) ||
            !read_number(fields[1], &entry.module.size) || !read_number(fields[2], &entry.module.mtime_ns) ||
            !read_number(fields[3], &entry.module.inode) || !read_number(fields[4], &entry.module.device) ||
            (fields[5] != PASSED && fields[5] != REFUSED && fields[5] != ENTRY_REFUSED) || fields[7].empty()) {
            continue;
        }
        entry.passed = fields[5] == PASSED;
        entry.entry_refused = fields[5] == ENTRY_REFUSED;
        entry.text = fields[6];
        entry.module.path = fields[7];
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string zt_module_verdicts_format(const std::vector<zt_module_cached_verdict>& entries,
                                      const std::string& program) {
    std::string text = std::string(ZT_MODULE_VERDICTS_HEADER) + "\t" + program + "\n";
    for (const zt_module_cached_verdict& entry : entries) {
        const zt_module_identity& m = entry.module;
        // passed wins over entry_refused, so an entry with both set is written as passed. Text and
        // path are written unchecked; zt_module_verdicts_store tests the new ones before it gets
        // here.
        const char* verdict = entry.passed ? PASSED : entry.entry_refused ? ENTRY_REFUSED : REFUSED;
        text += std::to_string(m.kind) + "\t" + std::to_string(m.size) + "\t" + std::to_string(m.mtime_ns) + "\t" +
                std::to_string(m.inode) + "\t" + std::to_string(m.device) + "\t" + verdict + "\t" + entry.text +
                "\t" + m.path + "\n";
    }
    return text;
}

bool zt_module_verdicts_find(const zt_module_identity& module, const std::string& program,
                             zt_module_cached_verdict* out) {
    if (!fits_a_line(module.path) || !fits_a_line(program)) return false;
    for (zt_module_cached_verdict& entry : read_cache(program)) {
        // Kind, size, time, inode, device and path must all be equal, so a module rebuilt at the
        // same path is not found and its old verdict does not count.
        if (entry.module == module) {
            if (out != nullptr) *out = std::move(entry);
            return true;
        }
    }
    return false;
}

void zt_module_verdicts_store(const zt_module_cached_verdict& verdict, const std::string& program) {
    const std::string path = zt_module_verdicts_path();
    if (path.empty() || verdict.module.path.empty() || !fits_a_line(verdict.module.path) ||
        !fits_a_line(verdict.text) || !fits_a_line(program)) {
        return;
    }
    std::vector<zt_module_cached_verdict> entries = read_cache(program);
    // Matches by path and kind alone, not by the whole identity, so the verdict on a changed file
    // takes the place of the one on its former contents.
    std::erase_if(entries, [&](const zt_module_cached_verdict& old) {
        return old.module.path == verdict.module.path && old.module.kind == verdict.module.kind;
    });
    // New entries go to the end, so the first is the oldest. With 256 read, one leaves and the new
    // one brings the list back to 256.
    if (entries.size() >= ZT_MODULE_VERDICTS_MAX) entries.erase(entries.begin());  // the oldest goes
    entries.push_back(verdict);
    // The folders of the cache file, one by one; those that exist stay as they are.
    const size_t file_slash = path.rfind('/');
    // The search starts at 1 to pass over the root's slash. For
    // /home/u/.cache/zentro/modulos-testados.txt it makes /home, /home/u, /home/u/.cache and
    // /home/u/.cache/zentro, stopping at the slash before the file name.
    for (size_t slash = path.find('/', 1); slash != std::string::npos && slash <= file_slash;
         slash = path.find('/', slash + 1)) {
        zt_compat_mkdir(path.substr(0, slash).c_str(), FOLDER_MODE);
    }
    const std::string text = zt_module_verdicts_format(entries, program);
    zt_compat_write_file_replacing(path.c_str(), text.data(), text.size());
}

std::string zt_module_verdicts_path() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is passed over in favour of HOME, as it would name a different
    // folder for each working directory.
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + FOLDER + FILE_NAME;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache" + FOLDER + FILE_NAME;
    return "";
}
