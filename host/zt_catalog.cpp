// The library catalogue: scans folders for library.toml manifests, keeps one
// record per manifest, answers the chooser's searches and loads an entry's
// shared library through the module loader.
#include "zt_catalog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zt_api.h"
#include "zt_program_folder.h"
#include "zt_toml.h"
#include "zt_utf8.h"

namespace {

// Defined below.
int zt_catalog_scan_dir(const char* folder, int depth);

constexpr const char* MANIFEST_NAME = "library.toml";
constexpr int COLOUR_CHANNELS = 4;
constexpr int64_t MISSING_CHANNEL = 255;

struct Catalogue {
    zt_catalog_record entries[ZT_CATALOG_MAX_ENTRIES];
    int count = 0;
    char status[ZT_CATALOG_STATUS_SIZE] = "";
};

Catalogue g_catalogue;

template <size_t N>
void copy(char (&field)[N], const char* text) {
    zt_utf8_copy(field, N, text != nullptr ? text : "");
}

void read_colour(zt_toml_document* doc, const char* key, uint8_t (&out)[COLOUR_CHANNELS]) {
    int64_t channels[COLOUR_CHANNELS];
    zt_toml_get_int_array(doc, key, channels, COLOUR_CHANNELS, MISSING_CHANNEL);
    for (int i = 0; i < COLOUR_CHANNELS; i++) out[i] = static_cast<uint8_t>(channels[i] & 0xFF);
}

// build.shared / build.static: empty stays empty, an absolute path is kept,
// anything else is joined to the manifest's folder. A joined path to a file
// that exists is written as its real path, without the "x/../" steps a
// manifest uses to reach the module beside the program.
void read_build_path(zt_toml_document* doc, const char* key, const char* folder, char (&out)[ZT_CATALOG_PATH_SIZE]) {
    const char* value = zt_toml_get_string(doc, key, "");
    if (value[0] == '\0' || value[0] == '/') {
        copy(out, value);
        return;
    }
    zt_utf8_format(out, sizeof out, "%s/%s", folder, value);
    char real[PATH_MAX];
    if (realpath(out, real) != nullptr && std::strlen(real) < sizeof out) copy(out, real);
}

bool listed(const char* manifest) {
    for (int i = 0; i < g_catalogue.count; i++)
        if (std::strcmp(g_catalogue.entries[i].manifest_path, manifest) == 0) return true;
    return false;
}

bool name_listed(const char* name) {
    for (int i = 0; i < g_catalogue.count; i++)
        if (std::strcmp(g_catalogue.entries[i].name, name) == 0) return true;
    return false;
}

// Reads one manifest into the next record; true when it was listed.
bool add_manifest(const char* manifest, const char* folder) {
    if (g_catalogue.count >= ZT_CATALOG_MAX_ENTRIES || listed(manifest)) return false;
    zt_toml_error error{};
    zt_toml_document* doc = zt_toml_parse_file(manifest, &error);
    if (doc == nullptr) {
        // The reader's reason follows, so the manifest's author can mend it.
        if (error.message[0] == '\0') {
            zt_utf8_format(g_catalogue.status, sizeof g_catalogue.status, "toml: falha ao abrir %s", manifest);
        } else if (error.line > 0) {
            zt_utf8_format(g_catalogue.status, sizeof g_catalogue.status, "toml: falha ao abrir %s: %s (linha %d, coluna %d)",
                           manifest, error.message, error.line, error.column);
        } else {
            zt_utf8_format(g_catalogue.status, sizeof g_catalogue.status, "toml: falha ao abrir %s: %s", manifest,
                           error.message);
        }
        return false;
    }
    zt_catalog_record& e = g_catalogue.entries[g_catalogue.count];
    e = zt_catalog_record{};
    copy(e.name, zt_toml_get_string(doc, "library.name", ""));
    // A library is listed once: the first manifest of a name wins, so the
    // program's own manifests come before copies elsewhere.
    if (e.name[0] == '\0' || name_listed(e.name)) {
        zt_toml_close(doc);
        return false;
    }
    copy(e.version, zt_toml_get_string(doc, "library.version", ""));
    copy(e.category, zt_toml_get_string(doc, "library.category", ""));
    copy(e.description, zt_toml_get_string(doc, "library.description", ""));
    read_colour(doc, "library.color", e.color);
    read_colour(doc, "library.dark", e.dark);
    copy(e.manifest_path, manifest);
    copy(e.folder, folder);
    read_build_path(doc, "build.shared", folder, e.shared_path);
    read_build_path(doc, "build.static", folder, e.static_path);
    copy(e.depends, zt_toml_get_string(doc, "build.depends", ""));
    copy(e.bundle, zt_toml_get_string(doc, "library.bundle", ""));
    e.is_private = zt_toml_get_int(doc, "library.private", 0) != 0 ||
                   std::strcmp(zt_toml_get_string(doc, "library.private", ""), "true") == 0;
    zt_toml_close(doc);
    g_catalogue.count++;
    return true;
}

}  // namespace

extern "C" {

bool zt_catalog_init(zt_runtime_context* runtime) {
    g_catalogue.status[0] = '\0';
    zt_catalog_clear();
    bool ready = zt_api_runtime() == runtime && runtime != nullptr ? true : zt_api_init(runtime);
    if (ready) zt_api_import_registered();
    return ready;
}

void zt_catalog_shutdown(void) {
    zt_catalog_clear();
    zt_api_shutdown();
}

// The current folder is not a root: a card loads the module its manifest
// names, and the folder the program happens to start in is not trusted, as
// the module search never looks there either. The program's own libraries
// folder takes its place: in a build the manifests of the modules built
// beside the program lie in <bin>/libraries.
int zt_catalog_scan_default(void) {
    int added = 0;
    const std::string& program = zt_program_folder();  // ends in '/'
    if (!program.empty()) {
        added += zt_catalog_scan((program + "libraries").c_str(), ZT_CATALOG_DEFAULT_DEPTH);
        added += zt_catalog_scan((program + "../libraries").c_str(), ZT_CATALOG_DEFAULT_DEPTH);
        added += zt_catalog_scan((program + "../share/zentro/libraries").c_str(), ZT_CATALOG_DEFAULT_DEPTH);
        added += zt_catalog_scan((program + "../lib/zentro/libraries").c_str(), ZT_CATALOG_DEFAULT_DEPTH);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        added += zt_catalog_scan((std::string(home) + "/.zentro/libraries").c_str(), ZT_CATALOG_DEFAULT_DEPTH);
    }
    return added;
}

int zt_catalog_scan(const char* folder, int depth) {
    return folder != nullptr && folder[0] != '\0' ? zt_catalog_scan_dir(folder, depth) : 0;
}

}  // extern "C"

namespace {

int zt_catalog_scan_dir(const char* folder, int depth) {
    if (folder == nullptr) return 0;
    DIR* dir = opendir(folder);
    if (dir == nullptr) return 0;
    int added = 0;
    while (const dirent* item = readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' || std::strcmp(name, "build") == 0) continue;
        char path[ZT_CATALOG_PATH_SIZE];
        int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;  // a cut path names another file
        struct stat info {};
        if (stat(path, &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth > 0) added += zt_catalog_scan_dir(path, depth - 1);
        } else if (std::strcmp(name, MANIFEST_NAME) == 0 && add_manifest(path, folder)) {
            added++;
        }
    }
    closedir(dir);
    return added;
}

}  // namespace

extern "C" {

int zt_catalog_count(void) { return g_catalogue.count; }

const zt_catalog_record* zt_catalog_entry(int index) {
    return index >= 0 && index < g_catalogue.count ? &g_catalogue.entries[index] : nullptr;
}

const char* zt_catalog_status(void) { return g_catalogue.status; }

void zt_catalog_clear(void) { g_catalogue.count = 0; }

bool zt_catalog_is_loaded(int index) {
    const zt_catalog_record* e = zt_catalog_entry(index);
    return e != nullptr && zt_api_is_loaded(e->name);
}

int zt_catalog_load(int index) {
    const zt_catalog_record* e = zt_catalog_entry(index);
    if (e == nullptr) return -1;
    int loaded = zt_api_load_library_as(e->shared_path, e->name);
    char message[sizeof g_catalogue.status];
    copy(g_catalogue.status, loaded < 0 ? zt_api_error_fit(message, sizeof message, "") : "");
    return loaded;
}

int zt_catalog_search_ex(const char* query, const char* category, bool include_private, int* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    bool any_category = category == nullptr || category[0] == '\0' || std::strcmp(category, "Tudo") == 0;
    bool any_text = query == nullptr || query[0] == '\0';
    int found = 0;
    for (int i = 0; i < g_catalogue.count && found < max; i++) {
        const zt_catalog_record& e = g_catalogue.entries[i];
        if (!any_category && std::strcmp(e.category, category) != 0) continue;
        if (e.is_private && !include_private) continue;
        if (!any_text && !zt_catalog_contains(e.name, query) && !zt_catalog_contains(e.category, query) &&
            !zt_catalog_contains(e.description, query)) {
            continue;
        }
        out[found++] = i;
    }
    return found;
}

int zt_catalog_search(const char* query, const char* category, int* out, int max) {
    return zt_catalog_search_ex(query, category, false, out, max);
}

int zt_catalog_categories(char (*out)[ZT_CATALOG_CATEGORY_SIZE], int max) {
    if (out == nullptr || max <= 0) return 0;
    int count = 0;
    for (int i = 0; i < g_catalogue.count && count < max; i++) {
        const char* category = g_catalogue.entries[i].category;
        if (category[0] == '\0') continue;
        bool seen = false;
        for (int k = 0; k < count && !seen; k++) seen = std::strcmp(out[k], category) == 0;
        if (!seen) zt_utf8_copy(out[count++], ZT_CATALOG_CATEGORY_SIZE, category);
    }
    return count;
}

bool zt_catalog_contains(const char* text, const char* part) {
    if (text == nullptr || part == nullptr || text[0] == '\0') return false;
    auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::string_view t(text);
    std::string_view p(part);
    if (p.size() > t.size()) return false;
    for (size_t i = 0; i + p.size() <= t.size(); i++) {
        size_t k = 0;
        while (k < p.size() && fold(t[i + k]) == fold(p[k])) k++;
        if (k == p.size()) return true;
    }
    return false;
}

}  // extern "C"
