// The problems and notes of a scratchblocks import told to the user: the
// console's lines, the status summary with their count and where the whole
// list is, and the list file when the console cannot hold them all.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_compat.h"
#include "zt_console.h"
#include "zt_editor_internal.h"
#include "zt_sb_catalog.h"
#include "zt_utf8.h"

namespace {

// Turns the problems and notes of one import into console lines, a summary in the caller's buffer
// and, when needed, a list file. The report first measures what the console would have to hold,
// and only past ZT_CONSOLE_MAX_TEXT does it write the file. The outcome of that step becomes the
// place text that the console head and the summary then share. The console and the summary are
// independent: a null editor skips the first, a null or zero-sized buffer the second.
constexpr const char* LIST_SUFFIX = ".avisos.txt";
constexpr const char* USER_FOLDER = "/.zentro";
constexpr const char* USER_LIST_NAME = "/importacao-avisos.txt";
constexpr const char* CONSOLE_MARK = "[AVISO] ";
constexpr const char* NOTE_MARK = "[NOTA] ";
constexpr const char* NOTE_PREFIX = "nota: ";

// Both ends of this line matter to the callers: the list file strips the leading "[AVISO] " and
// the report inserts text just before the closing newline.
std::string console_head(const char* source, size_t count) {
    char head[256];
    zt_utf8_format(head, sizeof head, "%s Importação de %s: %zu problema(s)\n", "[AVISO]",
                   source != nullptr && source[0] != '\0' ? source : "scratchblocks", count);
    return head;
}

// The bytes the console lines of the problems take.
size_t console_bytes(const char* source, const std::vector<std::string>& problems) {
    size_t total = console_head(source, problems.size()).size();
    // Must follow the line format the report builds: mark, text, newline. A problem of 20 bytes
    // counts 8 + 20 + 1 = 29.
    for (const std::string& problem : problems) total += std::strlen(CONSOLE_MARK) + problem.size() + 1;
    return total;
}

bool write_list(const std::string& path, const std::string& text) {
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    return zt_compat_replace_file(path.c_str(), text.data(), text.size(), reason, sizeof reason) == 0;
}

}  // namespace

// Returns the path written, or an empty string when neither place took the file. The place beside
// the source is tried first, then the folder under HOME, where the fixed name means each list
// replaces the one before it.
std::string zt_scratchblocks_write_problem_list(const char* source, const char* source_path,
                                                const std::vector<std::string>& problems,
                                                const std::vector<std::string>& notes) {
    std::string text = console_head(source, problems.size()).substr(std::strlen("[AVISO] "));
    for (const std::string& problem : problems) text += problem + "\n";
    for (const std::string& note : notes) text += NOTE_PREFIX + note + "\n";
    if (source_path != nullptr && source_path[0] != '\0') {
        std::string beside = std::string(source_path) + LIST_SUFFIX;
        if (write_list(beside, text)) return beside;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return "";
    std::string folder = std::string(home) + USER_FOLDER;
    // A folder left by an earlier import gives EEXIST, which is as good as having made it now.
    // Mode 0700 keeps it to its owner.
    if (zt_compat_mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    std::string path = folder + USER_LIST_NAME;
    return write_list(path, text) ? path : "";
}

void zt_scratchblocks_report_problems(zt_editor* editor, const char* source, const char* source_path,
                                      const std::vector<std::string>& problems, char* summary, size_t size,
                                      const std::vector<std::string>& notes) {
    // Cleared before the early return, so a caller with nothing to report reads an empty string
    // and not old bytes.
    if (summary != nullptr && size > 0) summary[0] = '\0';
    if (problems.empty() && notes.empty()) return;
    std::string where = ZT_SB_WHOLE_LIST_PLACE;
    size_t notes_bytes = 0;
    for (const std::string& note : notes) notes_bytes += std::strlen(NOTE_MARK) + note.size() + 1;
    if (console_bytes(source, problems) + notes_bytes > static_cast<size_t>(ZT_CONSOLE_MAX_TEXT)) {
        std::string path = zt_scratchblocks_write_problem_list(source, source_path, problems, notes);
        where = path.empty() ? ", a lista completa não pôde ser gravada; os últimos no console"
                             : ", lista completa em " + path;
    }
    if (editor != nullptr) {
        // One append: the head, then the newest lines the console holds with it.
        std::string head = problems.empty() ? std::string() : console_head(source, problems.size());
        // The place text differs from the default only after the overflow branch above, so this
        // asks whether the list was too long for the console.
        if (!problems.empty() && where != ZT_SB_WHOLE_LIST_PLACE) {
            head.insert(head.size() - 1, where + "; os últimos abaixo");
        }
        std::vector<std::string> lines;
        lines.reserve(problems.size() + notes.size());
        for (const std::string& problem : problems) lines.push_back(CONSOLE_MARK + problem + "\n");
        for (const std::string& note : notes) lines.push_back(NOTE_MARK + note + "\n");
        // The min keeps the unsigned subtraction from wrapping: a head at or over the limit leaves
        // a room of 0.
        size_t room = static_cast<size_t>(ZT_CONSOLE_MAX_TEXT) - std::min(head.size(), size_t{ZT_CONSOLE_MAX_TEXT});
        size_t first = lines.size();
        size_t used = 0;
        // Walks back from the end and stops at the first line that does not fit, so what is shown
        // is an unbroken tail. With room 100 and lines of 60, 30 and 50 bytes it takes 50 and 30,
        // and first stays at 1. Notes come last in the list, so they are kept before problems.
        while (first > 0) {
            size_t line = lines[first - 1].size();
            if (used + line > room) break;
            used += line;
            first--;
        }
        std::string text = head;
        text.reserve(head.size() + used);
        for (size_t i = first; i < lines.size(); i++) text += lines[i];
        zt_console_append(editor, text.c_str());
    }
    if (summary == nullptr || size == 0) return;
    std::string text;
    if (!problems.empty()) {
        std::string head = std::to_string(problems.size()) + " problema(s)" + where + ": ";
        // No room for even one character after the head, so it stands alone without its closing ":
        // ".
        if (head.size() + 1 >= size) {
            text = head.substr(0, head.size() - 2);
        } else {
            std::vector<char> rest(size - head.size());
            zt_scratchblocks_summarize_problems(problems, "", rest.data(), rest.size());
            text = head + rest.data();
        }
    }
    if (!notes.empty()) {
        // As many notes whole as fit after the problems, then the count of the rest.
        std::string lead = text.empty() ? "nota: " : "; nota: ";
        std::string joined;
        size_t named = 0;
        for (size_t i = 0; i < notes.size(); i++) {
            std::string next = joined.empty() ? notes[i] : joined + "; " + notes[i];
            size_t left = notes.size() - i - 1;
            std::string tail = left == 0 ? "" : "; e mais " + std::to_string(left) + " nota(s)";
            // The tail is counted before the note is accepted, so the count of the rest still
            // fits, and >= leaves a byte for the terminator. With no problems and three notes of
            // 10 bytes, the first needs 6 + 10 + 18 = 34, so size must be at least 35.
            if (text.size() + lead.size() + next.size() + tail.size() >= size) break;
            joined = std::move(next);
            named = i + 1;
        }
        if (named > 0) {
            size_t left = notes.size() - named;
            text += lead + joined + (left == 0 ? "" : "; e mais " + std::to_string(left) + " nota(s)");
        } else {
            // Not even the first note fits whole, so only their number and the place of the list
            // are given.
            text += (text.empty() ? "" : "; ") + std::to_string(notes.size()) + " nota(s)" + where;
        }
    }
    zt_utf8_copy(summary, size, text.c_str());
}
