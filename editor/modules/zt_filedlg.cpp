// The file dialog's model: the purpose of an opening, folder listing, path
// handling, the places, confirming and the hand-off of the chosen path.
#include "zt_filedlg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_commands.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_utf8.h"

namespace {

// Defined below.
void zt_filedlg_add_home_place(zt_filedlg_state* state, const char* home, const char* label, const char* folder,
                               const char* other);
void zt_filedlg_add_place(zt_filedlg_state* state, const char* label, const char* path);
int zt_filedlg_compare_entries(const zt_file_entry* a, const zt_file_entry* b);

// Room for the home folder joined with a standard folder name; a longer path is left out of the
// places.
constexpr size_t PLACE_JOIN_SIZE = 512;
constexpr size_t CWD_SIZE = 1024;
// A working directory that does not fit makes getcwd fail, and its place is then left out.
constexpr size_t PLACE_CWD_SIZE = 512;
// The most bytes of the filter's first extension that confirming adds to a name to save.
constexpr size_t FIRST_TOKEN_LIMIT = 23;

// stat follows symbolic links, so a link to a folder counts as a folder. NULL, empty text and any
// stat failure answer false.
bool is_directory(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

// The text cut to at most `limit` bytes at a character boundary, for a
// message's "%.Ns": the precision alone could split a character.
struct Clipped {
    // Caps a clipped text at 255 bytes, whatever limit is asked for.
    char text[256];
};
Clipped clip(const char* text, size_t limit) {
    // The copy's size counts the terminator, hence limit + 1: a limit of 120 passes 121.
    Clipped out{};
    zt_utf8_copy(out.text, std::min(limit + 1, sizeof out.text), text);
    return out;
}

// The format must hold one "%s" for the argument. The clipped copy is a temporary that lives until
// the end of the statement, long enough for the formatting call to read it.
void set_message(zt_filedlg_state* state, const char* format, const char* argument, size_t limit) {
    zt_utf8_format(state->message, sizeof state->message, format, clip(argument, limit).text);
}

// The capacity goes back to 0 along with the pointer, so the next push allocates from nothing,
// realloc of NULL acting as malloc.
void free_entries(zt_filedlg_state* state) {
    std::free(state->entries);
    state->entries = nullptr;
    state->count = 0;
    state->capacity = 0;
}

// Copies at most size - 1 bytes of text and answers whether it fitted whole.
bool copy_whole(char* out, size_t size, const char* text) {
    size_t length = std::strlen(text);
    // On false the output is left untouched; confirming relies on this when a path does not fit
    // the name field.
    if (length >= size) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

// The extension of a file name: the text from its last '.', or NULL when it
// has none (no '.', or its only '.' is its first character).
const char* extension_of(const char* name) {
    // The dot is part of the result, as in the filter's tokens: "a.tar.gz" gives ".gz", while
    // ".config" gives NULL.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && dot != name ? dot : nullptr;
}

// The folder part of an absolute path: the text before its last '/', "/" for the root.
void folder_of(char* out, size_t size, const char* path) {
    // "/a/b.sb" gives "/a" and "/b.sb" gives "/".
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) {
        std::snprintf(out, size, "/");
        return;
    }
    std::snprintf(out, size, "%.*s", static_cast<int>(slash - path), path);
}

// Points into the path given and is valid as long as that text is; a path ending in '/' gives an
// empty name.
const char* final_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Falls back to the root when getcwd fails, for instance because the path is longer than the
// buffer.
void working_directory(char* out, size_t size) {
    if (getcwd(out, size) == nullptr) std::snprintf(out, size, "/");
}

int compare_for_sort(const void* a, const void* b) {
    return zt_filedlg_compare_entries(static_cast<const zt_file_entry*>(a), static_cast<const zt_file_entry*>(b));
}

// Clears the selection mark, so a caller that wants the name selected must set the mark
// afterwards.
void set_name(zt_filedlg_state* state, const char* text) {
    zt_utf8_copy(state->name, sizeof state->name, text);
    state->name_selected = 0;
}

// The suggested name back in the field, selected so that typing replaces it.
void restore_default_name(zt_filedlg_state* state) {
    set_name(state, state->default_name);
    state->name_selected = state->name[0] != '\0' ? 1 : 0;
}

// Both ways of opening end here. The name must be set before the folder is read, because the
// reading selects the entry with that name, and scrolling comes last because it needs that
// selection.
void open_dialog(zt_editor* editor, int purpose, const char* suggested, zt_filedlg_done_fn done, void* user) {
    if (editor == nullptr) return;
    zt_filedlg_state* state = &editor->filedlg;
    free_entries(state);

    // The row is used without a NULL test, so the range is checked first; any other purpose gets a
    // plain open dialog without a filter.
    if (purpose >= 1 && purpose <= ZT_PROMPT_KIND_COUNT) {
        const zt_prompt_kind_info* row = zt_prompt_kind_of(purpose);
        zt_utf8_copy(state->title, sizeof state->title, row->title);
        zt_utf8_copy(state->verb, sizeof state->verb, row->verb);
        zt_utf8_copy(state->filter, sizeof state->filter, row->filter);
        state->save = row->saves ? 1 : 0;
    } else {
        zt_utf8_copy(state->title, sizeof state->title, "Abrir arquivo");
        zt_utf8_copy(state->verb, sizeof state->verb, "Abrir");
        state->filter[0] = '\0';
        state->save = 0;
    }

    editor->filedlg_open = 1;
    state->question = 0;
    state->show_all = 0;
    // Cleared before the folder is read, so an error from that reading stays visible.
    state->message[0] = '\0';
    state->purpose = purpose;
    state->done = done;
    state->done_user = user;

    char cwd[CWD_SIZE];
    working_directory(cwd, sizeof cwd);
    // The folder survives closing, so the dialog reopens where it was last used unless that folder
    // is gone.
    if (state->folder[0] == '\0' || !is_directory(state->folder)) zt_utf8_copy(state->folder, sizeof state->folder, cwd);

    state->name[0] = '\0';
    state->default_name[0] = '\0';
    // With "/home/u" as working directory, "sub/notas.sb" opens "/home/u/sub" with the name
    // "notas.sb".
    if (suggested != nullptr && suggested[0] != '\0') {
        const char* slash = std::strrchr(suggested, '/');
        if (slash != nullptr) {
            // The directory part, taken as is when absolute, else below the working directory.
            char folder[ZT_FILEDLG_FOLDER_SIZE];
            size_t part = static_cast<size_t>(slash - suggested);
            size_t used = 0;
            if (suggested[0] != '/') {
                // Leaves room for the '/' and the terminator. With a 1,024-byte buffer at most
                // 1,022 bytes are taken, the slash is the 1,023rd, and the part after it is cut to
                // nothing.
                used = std::min(std::strlen(cwd), sizeof folder - 2);
                std::memcpy(folder, cwd, used);
                folder[used++] = '/';
            }
            size_t n = std::min(part, sizeof folder - 1 - used);
            std::memcpy(folder + used, suggested, n);
            folder[used + n] = '\0';
            zt_filedlg_normalize_path(folder);
            // When the suggested folder does not exist the current one stays, but the file name is
            // still suggested.
            if (is_directory(folder)) std::memcpy(state->folder, folder, sizeof folder);
        }
        const char* base = slash != nullptr ? slash + 1 : suggested;
        // Kept apart from the field, so that confirming a folder name while saving can bring the
        // suggestion back.
        zt_utf8_copy(state->default_name, sizeof state->default_name, base);
        zt_utf8_copy(state->name, sizeof state->name, base);
    }

    // The order decides the labels: a path already listed is refused, so a working directory equal
    // to the home folder appears just as "Pasta pessoal".
    state->place_count = 0;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        zt_filedlg_add_place(state, "Pasta pessoal", home);
        zt_filedlg_add_home_place(state, home, "Área de Trabalho", "Área de Trabalho", "Desktop");
        zt_filedlg_add_home_place(state, home, "Documentos", "Documentos", "Documents");
        zt_filedlg_add_home_place(state, home, "Downloads", "Downloads", nullptr);
        zt_filedlg_add_home_place(state, home, "Imagens", "Imagens", "Pictures");
    }
    char place_cwd[PLACE_CWD_SIZE];
    if (getcwd(place_cwd, sizeof place_cwd) != nullptr) zt_filedlg_add_place(state, "Pasta de trabalho", place_cwd);
    zt_filedlg_add_place(state, "Raiz do sistema", "/");

    zt_filedlg_read_folder(state);
    // When opening, a suggestion that is not in the listing is dropped; when saving it stays,
    // since the file may be new.
    if (!state->save && state->selected < 0) state->name[0] = '\0';
    // The suggestion opens selected: a typed name or path replaces it.
    state->name_selected = state->name[0] != '\0' ? 1 : 0;
    zt_filedlg_scroll_to_selection(editor);
}

}  // namespace

extern "C" {

// Without a callback, the confirmed path goes to zt_editor_path_chosen.
void zt_filedlg_open(zt_editor* editor, int purpose, const char* suggested_name) {
    open_dialog(editor, purpose, suggested_name, nullptr, nullptr);
}

void zt_filedlg_open_with(zt_editor* editor, int purpose, const char* suggested_name, zt_filedlg_done_fn done,
                          void* user) {
    open_dialog(editor, purpose, suggested_name, done, user);
}

// Frees the listing and forgets the callback without calling it. The folder and the name are left
// as they are.
void zt_filedlg_close(zt_editor* editor) {
    if (editor == nullptr) return;
    editor->filedlg_open = 0;
    editor->filedlg.question = 0;
    editor->filedlg.done = nullptr;
    editor->filedlg.done_user = nullptr;
    free_entries(&editor->filedlg);
}

// "/" with "a" gives "/a" and "/x" with "a" gives "/x/a". An empty folder also gives "/a". A
// result that does not fit is cut.
void zt_filedlg_join_path(char* out, size_t size, const char* folder, const char* name) {
    if (out == nullptr || size == 0) return;
    if (folder == nullptr) folder = "";
    if (name == nullptr) name = "";
    size_t length = std::strlen(folder);
    bool slash = length > 0 && folder[length - 1] == '/';
    std::snprintf(out, size, slash ? "%s%s" : "%s/%s", folder, name);
}

// Works on the text alone, part by part: "/a/./b/../c//" becomes "/a/c", and ".." drops the part
// before it even when that is a link. The result starts with '/' even for a relative path, so it
// can be one byte longer than the input; callers here pass buffers of ZT_FILEDLG_FOLDER_SIZE.
void zt_filedlg_normalize_path(char* path) {
    if (path == nullptr) return;
    char result[ZT_FILEDLG_FOLDER_SIZE] = "/";
    size_t length = 1;
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/') p++;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != '/') p++;
        size_t n = static_cast<size_t>(p - start);
        if (n == 1 && start[0] == '.') continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            // At the root ".." has nothing to remove and is ignored.
            if (length > 1) {
                while (length > 1 && result[length - 1] != '/') length--;
                // For "/a/b" the loop above stops at length 3, "/a/", and this step leaves "/a".
                // For "/a" it stops at length 1 and the root stays.
                if (length > 1) length--;  // the separator before it, unless it is the root
                result[length] = '\0';
            }
            continue;
        }
        // The root already ends in '/', so a separator is counted only past it: "home" adds 4 to
        // "/", then "x" adds 2 to give "/home/x".
        size_t add = (length > 1 ? 1 : 0) + n;
        if (length + add > ZT_FILEDLG_FOLDER_SIZE - 1) continue;  // would pass 1023 bytes: dropped
        if (length > 1) result[length++] = '/';
        std::memcpy(result + length, start, n);
        length += n;
        result[length] = '\0';
    }
    std::memcpy(path, result, length + 1);
}

// 1023 gives "1023 B", 1024 gives "1.0 KB" and 1536 gives "1.5 KB"; each unit is 1,024 of the one
// before.
void zt_filedlg_format_size(char* out, size_t size, long long bytes) {
    if (out == nullptr || size == 0) return;
    double n = static_cast<double>(bytes);
    if (bytes <= 1023) std::snprintf(out, size, "%lld B", bytes);
    else if (bytes <= 1048575) std::snprintf(out, size, "%.1f KB", n / 1024.0);
    else if (bytes <= 1073741823) std::snprintf(out, size, "%.1f MB", n / 1048576.0);
    else std::snprintf(out, size, "%.1f GB", n / 1073741824.0);
}

}  // extern "C"

namespace {

// Sorts the parent entry first, then folders, then files, each group by name with ASCII letters
// compared without case.
int zt_filedlg_compare_entries(const zt_file_entry* a, const zt_file_entry* b) {
    bool pa = a->kind == ZT_FILEDLG_PARENT;
    bool pb = b->kind == ZT_FILEDLG_PARENT;
    if (pa != pb) return pa ? -1 : 1;
    bool fa = a->kind == ZT_FILEDLG_FOLDER;
    bool fb = b->kind == ZT_FILEDLG_FOLDER;
    if (fa != fb) return fa ? -1 : 1;
    for (size_t i = 0;; i++) {
        // Unsigned bytes put names that start with an accented UTF-8 letter after 'z'; as signed
        // values they would come before 'a'.
        auto ca = static_cast<unsigned char>(a->name[i]);
        auto cb = static_cast<unsigned char>(b->name[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        // Covers the end of a name too: the terminator is 0, so "nota" sorts before "notas".
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) break;
    }
    // Names equal but for case: a fixed order all the same.
    return std::strcmp(a->name, b->name);
}

// Doubles the array when it is full. The entry must not lie in the array itself, since growing can
// move it. On false the entries already listed remain.
bool zt_filedlg_push_entry(zt_filedlg_state* state, const zt_file_entry* entry) {
    if (state->count >= state->capacity) {
        int capacity = state->capacity > 0 ? state->capacity * 2 : ZT_FILEDLG_FIRST_CAPACITY;
        if (capacity <= state->capacity) return false;
        // Held in its own variable because a failed realloc leaves the old block allocated, and
        // the state must keep owning it.
        void* grown = std::realloc(state->entries, static_cast<size_t>(capacity) * sizeof(zt_file_entry));
        if (grown == nullptr) return false;
        state->entries = static_cast<zt_file_entry*>(grown);
        state->capacity = capacity;
    }
    state->entries[state->count++] = *entry;
    return true;
}

}  // namespace

extern "C" {

// Empty text passes; tabs and line breaks are refused as controls. The text must not be NULL.
bool zt_filedlg_typed_text_ok(const char* text) {
    auto p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + std::strlen(text);
    while (p < end) {
        uint32_t cp = 0;
        const size_t n = zt_utf8_decode(p, end, &cp);
        if (n == 0) return false;  // not UTF-8 text
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;  // C0 and C1 controls
        p += n;
    }
    return true;
}

}  // extern "C"

namespace {

// True when the file name passes the state's filter (show all files off).
bool zt_filedlg_filter_accepts(const zt_filedlg_state* state, const char* name) {
    // An empty filter, as in the plain open dialog, accepts every name.
    if (state->show_all || state->filter[0] == '\0') return true;
    const char* extension = extension_of(name);
    if (extension == nullptr) return false;
    size_t length = std::strlen(extension);
    // Goes through the extensions separated by spaces. For "Notas.TXT" and the filter ".sb .txt",
    // ".sb" fails on length and ".txt" matches without regard to ASCII case.
    const char* p = state->filter;
    while (*p != '\0') {
        while (*p == ' ') p++;
        const char* start = p;
        while (*p != '\0' && *p != ' ') p++;
        size_t n = static_cast<size_t>(p - start);
        // A length of 0 comes from trailing spaces; the outer loop then ends.
        if (n == 0 || n != length) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; i++) {
            auto a = static_cast<unsigned char>(start[i]);
            auto b = static_cast<unsigned char>(extension[i]);
            if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Fills the listing from the current folder, sorts it and selects the entry that equals the name
// field. The array is reused, so only the count is reset. If the folder cannot be opened, the
// listing stays empty and the message tells why.
void zt_filedlg_read_folder(zt_filedlg_state* state) {
    if (state == nullptr) return;
    state->count = 0;
    state->selected = -1;
    state->scroll = 0;
    state->last_clicked = -1;
    DIR* dir = opendir(state->folder);
    if (dir == nullptr) {
        set_message(state, "Nao foi possivel abrir a pasta: %s", std::strerror(errno), 120);
        return;
    }
    bool room = true;
    // The root has no parent to go to, so it gets no ".." entry.
    if (std::strcmp(state->folder, "/") != 0) {
        zt_file_entry parent{};
        std::memcpy(parent.name, "..", 3);
        parent.kind = ZT_FILEDLG_PARENT;
        room = zt_filedlg_push_entry(state, &parent);
    }
    // This descriptor belongs to the directory stream: closedir closes it, and closing it
    // separately would be wrong.
    int fd = dirfd(dir);
    // When the array cannot grow, the reading ends here and the entries gathered so far are still
    // sorted and shown.
    while (room) {
        const dirent* item = readdir(dir);
        if (item == nullptr) break;
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (name[0] == '.' && !state->show_hidden) continue;
        // A regular file that the filter refuses needs no stat.
        if (item->d_type == DT_REG && !zt_filedlg_filter_accepts(state, name)) continue;
        // The entry's own folder descriptor stands for the joined path: the same
        // file, without building 1,300-byte paths for every entry.
        struct stat info {};
        // Without flags fstatat follows links, so a link to a folder is listed as a folder.
        // Entries that cannot be examined, such as links to nothing, are left out.
        if (fstatat(fd, name, &info, 0) != 0) continue;
        bool folder = S_ISDIR(info.st_mode);
        // Needed again for files whose entry type was not DT_REG, such as links to files or file
        // systems that do not report the type.
        if (!folder && !zt_filedlg_filter_accepts(state, name)) continue;
        zt_file_entry entry{};
        zt_utf8_copy(entry.name, sizeof entry.name, name);
        entry.kind = folder ? ZT_FILEDLG_FOLDER : ZT_FILEDLG_FILE;
        entry.size = static_cast<int64_t>(info.st_size);
        entry.modified = static_cast<int64_t>(info.st_mtime);
        room = zt_filedlg_push_entry(state, &entry);
    }
    closedir(dir);
    if (state->count > 1) {
        std::qsort(state->entries, static_cast<size_t>(state->count), sizeof(zt_file_entry), compare_for_sort);
    }
    // Done after sorting, because the selection is an index into the final order. The match is
    // exact, case included.
    if (state->name[0] != '\0') {
        for (int i = 0; i < state->count; i++) {
            if (std::strcmp(state->entries[i].name, state->name) == 0) {
                state->selected = i;
                break;
            }
        }
    }
}

// Changes folder only when the target is a directory; otherwise the folder and the listing stay
// and a message is set. The name field is left to the caller.
void zt_filedlg_go_to(zt_filedlg_state* state, const char* path) {
    if (state == nullptr || path == nullptr) return;
    char target[ZT_FILEDLG_FOLDER_SIZE];
    zt_utf8_copy(target, sizeof target, path);
    zt_filedlg_normalize_path(target);
    if (!is_directory(target)) {
        set_message(state, "Pasta nao encontrada: %s", target, 150);
        return;
    }
    std::memcpy(state->folder, target, sizeof target);
    // Cleared before the reading, which may set a message of its own.
    state->message[0] = '\0';
    state->question = 0;
    zt_filedlg_read_folder(state);
}

// Files are ignored here; only folders and the parent entry are entered.
void zt_filedlg_open_entry(zt_filedlg_state* state, int index) {
    if (state == nullptr || index < 0 || index >= state->count) return;
    const zt_file_entry& entry = state->entries[index];
    if (entry.kind == ZT_FILEDLG_FILE) return;
    char path[ZT_FILEDLG_FOLDER_SIZE];
    // The path is built before moving, since the new reading overwrites the entry. For the parent,
    // "/a/b" becomes "/a/b/..", which normalizing turns into "/a".
    zt_filedlg_join_path(path, sizeof path, state->folder, entry.kind == ZT_FILEDLG_PARENT ? ".." : entry.name);
    zt_filedlg_go_to(state, path);
}

// Reading sets the scroll back to 0, so the selection has to be brought into view again.
void zt_filedlg_refresh(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_filedlg_read_folder(&editor->filedlg);
    zt_filedlg_scroll_to_selection(editor);
}

// Moves the list as little as needed: with 10 visible rows, scroll 0 and entry 12 selected, the
// scroll becomes 12 - 10 + 1 = 3, which shows entries 3 to 12.
void zt_filedlg_scroll_to_selection(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_filedlg_state* state = &editor->filedlg;
    if (state->selected < 0) return;
    int rows = zt_filedlg_layout(editor).visible_rows;
    if (state->selected < state->scroll) state->scroll = state->selected;
    else if (state->selected >= state->scroll + rows) state->scroll = state->selected - rows + 1;
    if (state->scroll < 0) state->scroll = 0;
}

}  // extern "C"

namespace {

void zt_filedlg_add_place(zt_filedlg_state* state, const char* label, const char* path) {
    if (state == nullptr || label == nullptr || path == nullptr) return;
    // With the list full, or a folder that does not exist, the place is skipped without a message.
    if (state->place_count >= ZT_FILEDLG_PLACES || path[0] == '\0' || !is_directory(path)) return;
    // A path longer than the field would name another folder once cut: left out.
    if (std::strlen(path) >= ZT_FILEDLG_PLACE_PATH_SIZE) return;
    // Compares the text of the paths, so one folder reached by two spellings can appear twice.
    for (int i = 0; i < state->place_count; i++) {
        if (std::strcmp(state->place_paths[i], path) == 0) return;
    }
    int i = state->place_count++;
    zt_utf8_copy(state->place_labels[i], sizeof state->place_labels[i], label);
    // Fits whole: the length was checked above.
    copy_whole(state->place_paths[i], sizeof state->place_paths[i], path);
}

// Tries the first folder name, then the other one if given, under the same label. When neither
// exists, adding the place refuses the path.
void zt_filedlg_add_home_place(zt_filedlg_state* state, const char* home, const char* label, const char* folder,
                               const char* other) {
    if (state == nullptr || home == nullptr || folder == nullptr) return;
    char path[PLACE_JOIN_SIZE];
    int n = std::snprintf(path, sizeof path, "%s/%s", home, folder);
    // A cut path could name a different folder, so only a join that fitted whole is used.
    bool whole = n >= 0 && static_cast<size_t>(n) < sizeof path;
    if ((!whole || !is_directory(path)) && other != nullptr) {
        n = std::snprintf(path, sizeof path, "%s/%s", home, other);
        whole = n >= 0 && static_cast<size_t>(n) < sizeof path;
    }
    if (whole) zt_filedlg_add_place(state, label, path);
}

}  // namespace

extern "C" {

// Turns the name field into an absolute path and then enters a folder, asks about an existing
// file, or hands the path over. The question is answered by a second call with overwrite_confirmed
// set, which works the path out again from the field.
void zt_filedlg_confirm(zt_editor* editor, bool overwrite_confirmed) {
    if (editor == nullptr || !editor->filedlg_open) return;
    zt_filedlg_state* state = &editor->filedlg;
    state->message[0] = '\0';

    // With no name typed, a selected folder or parent entry is entered; otherwise nothing happens.
    if (state->name[0] == '\0') {
        if (state->selected >= 0 && state->selected < state->count &&
            state->entries[state->selected].kind != ZT_FILEDLG_FILE) {
            zt_filedlg_open_entry(state, state->selected);
        }
        return;
    }

    // The name field as a path.
    char path[ZT_FILEDLG_FOLDER_SIZE];
    const char* home = std::getenv("HOME");
    // "~" and "~/x" stand for the home folder; "~abc/x" does not and is taken as a name in the
    // current folder.
    bool tilde = state->name[0] == '~' && (state->name[1] == '\0' || state->name[1] == '/');
    if (state->name[0] == '/') {
        zt_utf8_copy(path, sizeof path, state->name);
    } else if (tilde && home != nullptr) {
        // Skips the '~' but keeps the slash: with "/home/u" as home, "~/x.sb" becomes
        // "/home/u/x.sb".
        std::snprintf(path, sizeof path, "%s%s", home, state->name + 1);
    } else {
        zt_filedlg_join_path(path, sizeof path, state->folder, state->name);
    }
    zt_filedlg_normalize_path(path);

    // A name that leads to a folder is entered in either mode, so typing ".." goes up one level.
    if (is_directory(path)) {
        zt_filedlg_go_to(state, path);
        // Comes after moving because the typed text named the folder, not the file: saving gets
        // its suggestion back and opening gets an empty field.
        if (state->save) restore_default_name(state);
        else set_name(state, "");
        return;
    }

    if (state->save) {
        const char* last = final_component(path);
        // With the filter ".sb .txt", "notas" becomes "notas.sb", while "notas.txt" keeps its own
        // extension. With all files shown, nothing is added.
        if (extension_of(last) == nullptr && state->filter[0] != '\0' && !state->show_all) {
            char token[FIRST_TOKEN_LIMIT + 1];
            size_t n = std::strcspn(state->filter, " ");
            if (n > FIRST_TOKEN_LIMIT) n = FIRST_TOKEN_LIMIT;
            std::memcpy(token, state->filter, n);
            token[n] = '\0';
            size_t length = std::strlen(path);
            // Copies the terminator too. A path without room for the extension stays as typed.
            if (length + n <= ZT_FILEDLG_FOLDER_SIZE - 1) std::memcpy(path + length, token, n + 1);
            // "notas" may name a folder only once its extension is added: go into it,
            // never hand a folder over as the file to write.
            if (is_directory(path)) {
                zt_filedlg_go_to(state, path);
                restore_default_name(state);
                return;
            }
        }
        char folder[ZT_FILEDLG_FOLDER_SIZE];
        folder_of(folder, sizeof folder, path);
        if (!is_directory(folder)) {
            set_message(state, "A pasta nao existe: %s", folder, 150);
            return;
        }
        // Tested after the extension was added, so the question is about the file that would
        // really be written.
        if (exists(path) && !overwrite_confirmed) {
            // A plain name lies in the current folder, so its last part is enough in the field; a
            // typed path is replaced by the full path. Either way the second confirmation should
            // reach the same file.
            bool plain = std::strchr(state->name, '/') == nullptr && state->name[0] != '~';
            if (plain) {
                set_name(state, final_component(path));
            } else if (!copy_whole(state->name, sizeof state->name, path)) {
                // The whole path does not fit the name field: cut, it would name
                // another file. Its folder becomes current, the name its last part.
                set_name(state, final_component(path));
                // The field now holds just the last part, so the current folder must change for
                // the name to resolve to the same path.
                zt_filedlg_go_to(state, folder);
                zt_filedlg_scroll_to_selection(editor);
            }
            // Set last, because moving to another folder clears the question.
            state->question = 1;
            return;
        }
    } else if (!exists(path)) {
        set_message(state, "Arquivo nao encontrado: %s", state->name, 150);
        return;
    }

    // Remembers the file's folder for the next opening, even when the name was typed as a path
    // elsewhere.
    folder_of(state->folder, sizeof state->folder, path);
    // Taken before closing, which clears the callback and its argument. The path is a local array
    // and is not affected.
    zt_filedlg_done_fn done = state->done;
    void* user = state->done_user;
    int purpose = state->purpose;
    // Closed before the hand-off, so a callback that opens the dialog again does not have it
    // closed behind it.
    zt_filedlg_close(editor);
    if (done != nullptr) done(editor, purpose, path, user);
    else zt_editor_path_chosen(editor, purpose, path);
}

}  // extern "C"
