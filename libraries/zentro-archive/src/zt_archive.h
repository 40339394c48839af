// The "zentro-archive" block library: tar archives, plain or gzip-compressed,
// listed and extracted below a folder that nothing leaves.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_json_node;
struct gzFile_s;

// The longest entry name taken, in bytes; an archive with a longer one is
// refused rather than having the name cut.
inline constexpr size_t ZT_ARCHIVE_NAME_MAX = 4095;
// The most an archive may unpack to: headers and data of every entry
// together, as the headers declare it, checked before any data is read.
inline constexpr uint64_t ZT_ARCHIVE_TOTAL_LIMIT = uint64_t{4} << 30;
// The largest pax extended header ('x') read into memory.
inline constexpr uint64_t ZT_ARCHIVE_PAX_LIMIT = uint64_t{1} << 20;
// The library's error text, in bytes with its NUL.
inline constexpr size_t ZT_ARCHIVE_ERROR_SIZE = 256;

// One entry as the walker hands it to a callback. The callback reads at most
// `size` data bytes from `archive` (with gzread) and stores how many it read
// in *consumed; the walker skips the rest.
struct zt_archive_entry {
    const char* name;  // at most ZT_ARCHIVE_NAME_MAX bytes
    int64_t size;
    char type;  // the header's type byte
    gzFile_s* archive;
    int64_t* consumed;
    void* user;
};

// True to go on, false to stop the walk (after writing the error text with
// zt_archive_set_error).
using zt_archive_callback = bool (*)(const zt_archive_entry* entry);

extern "C" {

const zt_library_descriptor* zt_archive_descriptor(void);

// zt_archive_walk with another limit on what the archive unpacks to.
int64_t zt_archive_walk_limited(const char* path, zt_archive_callback callback, void* user, uint64_t limit);

// What Archive.Extract does: both paths go through the runtime's path rule,
// the folder and its parents are made, and the regular files and folders of
// the archive are written below it. False with the error text written.
bool zt_archive_extract(const char* archive, const char* folder);
// What Archive.List does: a new JSON array (one reference, the caller's) of
// the names of the archive's regular files, or NULL with the error text.
zt_json_node* zt_archive_list(const char* archive);

// The library's error text of the calling thread: its last failure's
// message, "" after a success.
const char* zt_archive_error(void);

}  // extern "C"
