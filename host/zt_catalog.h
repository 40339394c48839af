// The library catalogue: library manifests (library.toml) found on disk,
// listed and searched by the editor's library chooser, whether or not their
// libraries are loaded.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_runtime_context;

inline constexpr int ZT_CATALOG_MAX_ENTRIES = 128;
inline constexpr size_t ZT_CATALOG_STATUS_SIZE = 400;
inline constexpr size_t ZT_CATALOG_PATH_SIZE = 512;
inline constexpr size_t ZT_CATALOG_CATEGORY_SIZE = 48;
// Depth below each standard root that zt_catalog_scan_default scans.
inline constexpr int ZT_CATALOG_DEFAULT_DEPTH = 3;

// One manifest; texts are zero-terminated and cut at a character boundary.
struct zt_catalog_record {
    char name[64];
    char version[24];
    char category[ZT_CATALOG_CATEGORY_SIZE];
    char description[200];
    uint8_t color[4];
    uint8_t dark[4];
    char manifest_path[ZT_CATALOG_PATH_SIZE];
    char folder[ZT_CATALOG_PATH_SIZE];
    char shared_path[ZT_CATALOG_PATH_SIZE];
    char static_path[ZT_CATALOG_PATH_SIZE];
    char depends[160];
    char bundle[48];
    bool is_private;
};

extern "C" {

// Empties the catalogue and hands the runtime to the module loader. The loader
// is initialised only when it does not hold this runtime yet, so modules that
// were loaded before keep their paths; the libraries registered so far are
// then added to its table. Answers whether the loader has a runtime.
bool zt_catalog_init(zt_runtime_context* runtime);
void zt_catalog_shutdown(void);

// Scans the standard roots, each to ZT_CATALOG_DEFAULT_DEPTH: beside the
// program <bin>/libraries (a build's modules), <bin>/../libraries,
// <bin>/../share/zentro/libraries and <bin>/../lib/zentro/libraries (an
// installed program's), then $HOME/.zentro/libraries; never the current
// folder. A manifest whose library name is listed already is skipped, so the
// first root that holds a library wins. Answers the number of entries added.
int zt_catalog_scan_default(void);
int zt_catalog_scan(const char* folder, int depth);

int zt_catalog_count(void);
const zt_catalog_record* zt_catalog_entry(int index);
const char* zt_catalog_status(void);
void zt_catalog_clear(void);

bool zt_catalog_is_loaded(int index);
// Loads the entry's shared library; the loader's entry index or -1.
int zt_catalog_load(int index);

int zt_catalog_search_ex(const char* query, const char* category, bool include_private, int* out, int max);
int zt_catalog_search(const char* query, const char* category, int* out, int max);
int zt_catalog_categories(char (*out)[ZT_CATALOG_CATEGORY_SIZE], int max);
bool zt_catalog_contains(const char* text, const char* part);

}  // extern "C"
