// The module loader: the loaded-library table, the module file search, loading
// and unloading modules (the shared object is closed with its library), and
// the modification-time check behind hot reload.
//
// Every module file is checked against its own headers before it is mapped
// (zt_module_file). Hot reload waits until a changed file held still between
// two looks, then opens it from a private copy in memory before the old build
// leaves: the copy is a new object even while the old one is mapped, so a
// file that cannot be loaded is found out while the old library still runs,
// and the old library stays.
//
// Every module is tried apart before it is mapped (zt_module_trial): one that
// crashes, hangs or answers garbage there is refused and never runs here. A
// module must be the library it is loaded as (the id it is searched by, the
// entry it rebuilds), and a descriptor without an id is refused.
//
// Sections: entries; opening modules; the interface.
#include "zt_api.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zt_compat.h"
#include "zt_program_folder.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

constexpr long long NANOSECONDS_PER_SECOND = 1000000000LL;
constexpr char UNNAMED_LIBRARY[] = "?";
// How many block type names of libraries that left the runtime are remembered.
constexpr size_t MAX_FORMER_TYPES = 4096;

// A block type name and the id of the library that held it.
struct former_type {
    std::string type;
    std::string library;
};

struct loader_state {
    zt_runtime_context* runtime;
    char error[ZT_API_ERROR_SIZE];
    char not_found[ZT_API_NOT_FOUND_SIZE];
    std::array<zt_api_entry, ZT_API_MAX_LIBRARIES> entries;
    int count;
    // The module file the error text names first ("" when it names none).
    char error_file[ZT_API_PATH_SIZE];
    std::vector<former_type> former;
};

loader_state g_loader{};

void set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(g_loader.error, sizeof g_loader.error, format, args);
    va_end(args);
    g_loader.error_file[0] = '\0';
}

// The error "<file>: <reason>", the file named first.
void set_file_error(const char* file, const char* reason) {
    zt_module_message(g_loader.error, sizeof g_loader.error, "", file, reason);
    zt_utf8_copy_valid(g_loader.error_file, sizeof g_loader.error_file, file, std::strlen(file));
}

// Remembers which library held each of its types, before the library goes.
void remember_types(zt_library* library) {
    if (library == nullptr) return;
    const std::string id = zt_library_name(library);
    for (int i = 0; i < zt_library_type_count(library); i++) {
        const zt_block_type* type = library->types[i];
        if (type == nullptr || type->name == nullptr) continue;
        std::erase_if(g_loader.former, [&](const former_type& old) { return old.type == type->name; });
        if (g_loader.former.size() >= MAX_FORMER_TYPES) g_loader.former.erase(g_loader.former.begin());
        g_loader.former.push_back({type->name, id});
    }
}

// Unloads a library from the runtime, remembering its types first.
void unload_library(zt_library* library) {
    remember_types(library);
    zt_library_unload(g_loader.runtime, library);
}

// The file's modification time in nanoseconds (its whole record in *out when
// asked); 0 when stat fails. Times past
// the int64 range are held at its ends.
int64_t file_mtime_ns(const char* path, struct stat* out = nullptr) {
    struct stat local{};
    struct stat& info = out != nullptr ? *out : local;
    info = {};
    if (path == nullptr || path[0] == '\0' || stat(path, &info) != 0) return 0;
    int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(info.st_mtim.tv_sec), NANOSECONDS_PER_SECOND, &ns) ||
        __builtin_add_overflow(ns, static_cast<int64_t>(info.st_mtim.tv_nsec), &ns)) {
        return info.st_mtim.tv_sec < 0 ? INT64_MIN : INT64_MAX;
    }
    return ns;
}

// Points an entry's category at its own copy; needed whenever an entry is
// filled or moved to another slot.
void repoint(zt_api_entry& entry) {
    if (entry.category == nullptr) return;
    entry.category_copy.name = entry.category_name;
    entry.category = &entry.category_copy;
}

// Takes the library's name, category and type count into the entry.
void describe_entry(zt_api_entry& entry, zt_library* library) {
    const char* name = zt_library_name(library);
    zt_utf8_copy(entry.name, sizeof entry.name, name[0] != '\0' ? name : UNNAMED_LIBRARY);
    entry.library = library;
    entry.category = nullptr;
    entry.category_name[0] = '\0';
    if (const zt_category_record* category = zt_library_category(library); category != nullptr) {
        entry.category_copy = *category;
        zt_utf8_copy(entry.category_name, sizeof entry.category_name, category->name);
        entry.category = &entry.category_copy;
        entry.category_copy.name = entry.category_name;
    }
    entry.type_count = zt_library_type_count(library);
}

// Forgets what the last look at a changed file saw.
void forget_seen(zt_api_entry& entry) {
    entry.seen_size = -1;
    entry.seen_mtime_ns = 0;
}

// Fills the next slot from a library; the caller has checked that one is free.
int append_entry(zt_library* library, const char* path, const zt_module_file& module, int64_t mtime_ns) {
    zt_api_entry& entry = g_loader.entries[static_cast<size_t>(g_loader.count)];
    entry = zt_api_entry{};
    describe_entry(entry, library);
    zt_utf8_copy(entry.path, sizeof entry.path, path);
    entry.mtime_ns = mtime_ns;
    entry.module = module;
    forget_seen(entry);
    return g_loader.count++;
}

// Removes the slot; later entries move down one place.
void remove_entry(int index) {
    for (int i = index; i + 1 < g_loader.count; i++) {
        g_loader.entries[static_cast<size_t>(i)] = g_loader.entries[static_cast<size_t>(i) + 1];
        repoint(g_loader.entries[static_cast<size_t>(i)]);
    }
    g_loader.count--;
    g_loader.entries[static_cast<size_t>(g_loader.count)] = zt_api_entry{};
}

bool in_table(const zt_library* library) {
    for (int i = 0; i < g_loader.count; i++) {
        if (g_loader.entries[static_cast<size_t>(i)].library == library) return true;
    }
    return false;
}

bool in_runtime(const zt_library* library) {
    for (int i = 0; i < zt_runtime_library_count(g_loader.runtime); i++) {
        if (zt_runtime_library_at(g_loader.runtime, i) == library) return true;
    }
    return false;
}

// An opened module and its descriptor.
struct opened_module {
    zt_module_file file;
    const zt_library_descriptor* descriptor = nullptr;
};

// Opens the module at path (from a copy in memory when asked), tried apart
// first, and takes its descriptor. A descriptor without an id, one of
// another id than `expected` (when not NULL), and a library of the
// descriptor's id already in the runtime unless it is `replacing`, are
// refused. False with the error set, naming the file as `shown`; nothing
// stays open.
bool open_module(const char* path, const char* shown, bool from_copy, const zt_library* replacing,
                 const char* expected, opened_module& out) {
    out = opened_module{};
    if (!zt_module_open(path, shown, from_copy, RTLD_NOW | RTLD_LOCAL, &out.file, g_loader.error,
                        sizeof g_loader.error, ZT_MODULE_LIBRARY)) {
        zt_utf8_copy_valid(g_loader.error_file, sizeof g_loader.error_file, shown, std::strlen(shown));
        return false;
    }
    void* symbol = zt_compat_dlsym(out.file.handle, ZT_API_DESCRIPTOR_SYMBOL);
    if (symbol != nullptr) out.descriptor = reinterpret_cast<zt_api_descriptor_fn>(symbol)();
    const char* id = out.descriptor != nullptr ? out.descriptor->id : nullptr;
    bool refused = true;
    if (symbol == nullptr) {
        zt_compat_dlerror();  // the stored message is replaced by ours
        set_file_error(shown, (std::string("nao exporta '") + ZT_API_DESCRIPTOR_SYMBOL + "'").c_str());
    } else if (out.descriptor == nullptr) {
        set_file_error(shown, "nao tem descritor de library");
    } else if (id == nullptr || id[0] == '\0') {
        set_file_error(shown, id == nullptr ? "o id do descritor é NULL" : "o id do descritor está vazio");
    } else if (expected != nullptr && std::strcmp(id, expected) != 0) {
        char said[ZT_API_NAME_SIZE];
        zt_utf8_copy_valid(said, sizeof said, id, strnlen(id, ZT_API_NAME_SIZE));
        set_file_error(shown, (std::string("o módulo é '") + said + "', não '" + expected + "'").c_str());
    } else if (const zt_library* same = zt_runtime_find_library(g_loader.runtime, out.descriptor->id);
               same != nullptr && same != replacing) {
        // A second copy of a library would show its category and every block twice.
        set_error("zt_api: '%s' ja esta carregada", out.descriptor->id);
    } else {
        refused = false;
    }
    if (refused) {
        zt_module_close(&out.file);
        out = opened_module{};
        return false;
    }
    return true;
}

// Registers the descriptor's library; NULL with the registry's message.
zt_library* register_library(const zt_library_descriptor* descriptor, const char* path) {
    zt_runtime_clear_error(g_loader.runtime);
    zt_library* library = zt_library_register(g_loader.runtime, descriptor);
    if (library != nullptr) return library;
    const char* message = zt_runtime_error(g_loader.runtime);
    set_file_error(path, message != nullptr && message[0] != '\0' ? message : "zt_api: registro falhou");
    return nullptr;
}

// The error text and the file it names, kept across steps that may set their own.
struct kept_error {
    std::string text = g_loader.error;
    std::string file = g_loader.error_file;
    void restore() const {
        zt_utf8_copy(g_loader.error, sizeof g_loader.error, text.c_str());
        zt_utf8_copy(g_loader.error_file, sizeof g_loader.error_file, file.c_str());
    }
};

// Reloads a changed entry in place from a copy of its file. The new build is
// opened first; when it cannot be opened the old library is not touched, and
// when its library cannot be registered the old build registers again from
// its module, still open. Either failure leaves its message in the error text
// and takes the file's time, so the same file is not tried again.
bool reload_in_place(zt_api_entry& entry) {
    const int64_t mtime_ns = file_mtime_ns(entry.path);
    // The status line that shows a failure is short: the file goes by its name.
    const char* slash = std::strrchr(entry.path, '/');
    const char* shown = slash != nullptr ? slash + 1 : entry.path;
    forget_seen(entry);
    opened_module fresh;
    // A new build must be the same library: another id would replace it silently.
    const std::string id = entry.name;
    if (!open_module(entry.path, shown, true, entry.library, id == UNNAMED_LIBRARY ? nullptr : id.c_str(), fresh)) {
        entry.mtime_ns = mtime_ns;
        return false;
    }
    if (entry.library != nullptr && in_runtime(entry.library)) unload_library(entry.library);
    entry.library = nullptr;
    if (zt_library* library = register_library(fresh.descriptor, shown); library != nullptr) {
        zt_module_close(&entry.module);
        describe_entry(entry, library);
        entry.module = fresh.file;
        entry.mtime_ns = mtime_ns;
        return true;
    }
    const kept_error failure;
    zt_module_close(&fresh.file);
    entry.mtime_ns = mtime_ns;
    void* symbol = entry.module.handle != nullptr ? zt_compat_dlsym(entry.module.handle, ZT_API_DESCRIPTOR_SYMBOL)
                                                  : nullptr;
    zt_library* old = symbol != nullptr ? register_library(reinterpret_cast<zt_api_descriptor_fn>(symbol)(), entry.path)
                                        : nullptr;
    if (old != nullptr) describe_entry(entry, old);
    failure.restore();
    return false;
}

// Unloads the entry's library and closes its module; the entry stays in place
// with neither. A library that has left the runtime by other means is not
// touched again.
void release_entry(zt_api_entry& entry) {
    if (entry.library != nullptr && g_loader.runtime != nullptr && in_runtime(entry.library)) {
        unload_library(entry.library);
    }
    entry.library = nullptr;
    zt_module_close(&entry.module);
}

// Whether the entry's file differs from the build it runs (a time that is
// not 0 and not the one taken at load) and held still since the last look:
// the size and time this look sees are the ones the last look saw. Notes
// what it saw for the next look.
bool entry_changed(zt_api_entry& entry) {
    if (entry.path[0] == '\0') return false;
    struct stat info{};
    const int64_t now = file_mtime_ns(entry.path, &info);
    if (now == 0 || now == entry.mtime_ns) {
        forget_seen(entry);
        return false;
    }
    const bool still = info.st_size == entry.seen_size && now == entry.seen_mtime_ns;
    entry.seen_size = info.st_size;
    entry.seen_mtime_ns = now;
    return still;
}

bool valid_index(int index) { return index >= 0 && index < g_loader.count; }

// Writes the candidate into the output when it fits and is readable.
bool try_candidate(const std::string& candidate, char* path, size_t size) {
    if (candidate.size() >= size || access(candidate.c_str(), R_OK) != 0) return false;
    std::memcpy(path, candidate.c_str(), candidate.size() + 1);
    return true;
}

}  // namespace

extern "C" {

bool zt_api_init(zt_runtime_context* runtime) {
    g_loader.runtime = runtime;
    g_loader.error[0] = '\0';
    // Forgotten entries leave their modules open: their libraries stay in the runtime.
    while (g_loader.count > 0) g_loader.entries[static_cast<size_t>(--g_loader.count)] = zt_api_entry{};
    return runtime != nullptr;
}

void zt_api_shutdown(void) {
    while (g_loader.count > 0) g_loader.entries[static_cast<size_t>(--g_loader.count)] = zt_api_entry{};
    g_loader.runtime = nullptr;
}

const char* zt_api_error(void) { return g_loader.error; }

const char* zt_api_error_fit(char* out, size_t size, const char* prefix) {
    if (out == nullptr || size == 0) return out;
    const size_t named = std::strlen(g_loader.error_file);
    if (named > 0 && std::strncmp(g_loader.error, g_loader.error_file, named) == 0 &&
        std::strncmp(g_loader.error + named, ": ", 2) == 0) {
        zt_module_message(out, size, prefix, g_loader.error_file, g_loader.error + named + 2);
    } else if (named > 0 && std::strncmp(g_loader.error, "\xE2\x80\xA6", 3) == 0) {
        // The message had to shorten the name already: its reason is after the first ": ".
        const char* rest = std::strstr(g_loader.error, ": ");
        zt_module_message(out, size, prefix, g_loader.error_file, rest != nullptr ? rest + 2 : g_loader.error);
    } else {
        zt_module_message(out, size, prefix, "", g_loader.error);
    }
    return out;
}

const char* zt_api_former_library(const char* type_name) {
    if (type_name == nullptr) return nullptr;
    for (auto it = g_loader.former.rbegin(); it != g_loader.former.rend(); ++it) {
        if (it->type == type_name) return it->library.c_str();
    }
    return nullptr;
}

int zt_api_import_registered(void) {
    if (g_loader.runtime == nullptr) return 0;
    for (int i = 0; i < zt_runtime_library_count(g_loader.runtime); i++) {
        if (g_loader.count >= ZT_API_MAX_LIBRARIES) break;
        zt_library* library = zt_runtime_library_at(g_loader.runtime, i);
        if (library == nullptr || in_table(library)) continue;
        append_entry(library, "", zt_module_file{}, 0);
    }
    return g_loader.count;
}

bool zt_api_find_library_file(const char* name, char* path, size_t size) {
    if (path == nullptr || size == 0) return false;
    path[0] = '\0';
    if (name == nullptr || name[0] == '\0') return false;
    const std::string file = std::string("lib") + name + ".so";
    if (file.size() >= ZT_API_FILE_NAME_SIZE) return false;

    const std::string& folder = zt_program_folder();  // ends in '/'
    if (!folder.empty() && (try_candidate(folder + "../libraries/" + name + "/build/" + file, path, size) ||
                            try_candidate(folder + "../lib/zentro/" + file, path, size) ||
                            try_candidate(folder + file, path, size))) {
        return true;
    }

    const char* libs = std::getenv(ZT_API_LIBS_VARIABLE);
    if (libs != nullptr && libs[0] != '\0' && try_candidate(std::string(libs) + "/" + file, path, size)) return true;

    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] != '\0' && try_candidate(std::string(home) + "/.zentro/" + file, path, size);
}

int zt_api_load_library(const char* path) { return zt_api_load_library_as(path, nullptr); }

int zt_api_load_library_as(const char* path, const char* id) {
    if (g_loader.runtime == nullptr) {
        set_error("zt_api: runtime nao inicializado");
        return -1;
    }
    if (path == nullptr || path[0] == '\0') {
        set_error("zt_api: caminho vazio");
        return -1;
    }
    if (g_loader.count >= ZT_API_MAX_LIBRARIES) {
        set_error("zt_api: limite de modulos atingido");
        return -1;
    }
    if (std::strlen(path) >= ZT_API_PATH_SIZE) {
        set_error("zt_api: caminho longo demais");
        return -1;
    }

    // The time is read before opening: a file replaced in between then reads
    // as changed, never the other way round.
    const int64_t mtime_ns = file_mtime_ns(path);
    opened_module module;
    if (!open_module(path, path, false, nullptr, id, module)) return -1;
    zt_library* library = register_library(module.descriptor, path);
    if (library == nullptr) {
        zt_module_close(&module.file);
        return -1;
    }
    return append_entry(library, path, module.file, mtime_ns);
}

int zt_api_load_library_by_name(const char* name) {
    char path[ZT_API_PATH_SIZE];
    if (!zt_api_find_library_file(name, path, sizeof path)) {
        const char* shown = name != nullptr ? name : "";
        zt_utf8_format(g_loader.not_found, sizeof g_loader.not_found, "'%s' nao encontrado (lib%s.so)", shown,
                       shown);
        zt_utf8_copy(g_loader.error, sizeof g_loader.error, g_loader.not_found);
        g_loader.error_file[0] = '\0';
        return -1;
    }
    return zt_api_load_library_as(path, name);
}

void zt_api_unload_at(int index) {
    if (!valid_index(index)) return;
    release_entry(g_loader.entries[static_cast<size_t>(index)]);
    remove_entry(index);
}

bool zt_api_unload_library(int index) {
    if (!valid_index(index)) return false;
    zt_api_unload_at(index);
    return true;
}

bool zt_api_reload_library(int index) {
    if (!valid_index(index) || g_loader.entries[static_cast<size_t>(index)].path[0] == '\0') return false;
    char path[ZT_API_PATH_SIZE];
    zt_utf8_copy(path, sizeof path, g_loader.entries[static_cast<size_t>(index)].path);
    const std::string id = g_loader.entries[static_cast<size_t>(index)].name;
    zt_api_unload_at(index);
    return zt_api_load_library_as(path, id == UNNAMED_LIBRARY ? nullptr : id.c_str()) >= 0;
}

bool zt_api_is_loaded(const char* name) { return zt_api_find_library_entry(name) != nullptr; }

bool zt_api_libraries_changed(void) {
    // Every entry is looked at, so that each notes what this look saw.
    bool changed = false;
    for (int i = 0; i < g_loader.count; i++) changed = entry_changed(g_loader.entries[static_cast<size_t>(i)]) || changed;
    return changed;
}

int zt_api_reload_changed(void) {
    g_loader.error[0] = '\0';
    int loaded = 0;
    for (int i = 0; i < g_loader.count; i++) {
        zt_api_entry& entry = g_loader.entries[static_cast<size_t>(i)];
        if (!entry_changed(entry)) continue;
        if (reload_in_place(entry)) {
            loaded++;
        } else if (entry.library == nullptr) {
            // Neither build could be registered: the entry goes.
            const kept_error failure;
            zt_api_unload_at(i--);
            failure.restore();
        }
    }
    return loaded;
}

zt_runtime_context* zt_api_runtime(void) { return g_loader.runtime; }

int zt_api_library_count(void) { return g_loader.count; }

const zt_api_entry* zt_api_library_entry(int index) {
    return valid_index(index) ? &g_loader.entries[static_cast<size_t>(index)] : nullptr;
}

const zt_api_entry* zt_api_find_library_entry(const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < g_loader.count; i++) {
        if (std::strcmp(g_loader.entries[static_cast<size_t>(i)].name, name) == 0) {
            return &g_loader.entries[static_cast<size_t>(i)];
        }
    }
    return nullptr;
}

int zt_api_type_count(void) { return g_loader.runtime != nullptr ? zt_runtime_type_count(g_loader.runtime) : 0; }

zt_block_type* zt_api_type_at(int index) {
    if (g_loader.runtime == nullptr || index < 0 || index >= zt_runtime_type_count(g_loader.runtime)) return nullptr;
    return zt_runtime_type_at(g_loader.runtime, index);
}

zt_block_type* zt_api_find_type(const char* name) {
    if (g_loader.runtime == nullptr || name == nullptr) return nullptr;
    return zt_type_find(g_loader.runtime, name);
}

}  // extern "C"
