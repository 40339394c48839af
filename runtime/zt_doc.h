// The documentation registry: per block type, a one-line description, the name
// of its evaluate function and the path of its library's source file; and the
// lookup of that source on disk, of the function's line and of lines around it.
#pragma once

#include <cstddef>

inline constexpr int ZT_DOC_FIRST_CAPACITY = 64;
// Candidate source paths are built in buffers of this size.
inline constexpr size_t ZT_DOC_PATH_SIZE = 1200;
// Source files are read in lines of at most ZT_DOC_LINE_SIZE - 1 bytes; a
// longer line counts as several.
inline constexpr size_t ZT_DOC_LINE_SIZE = 2048;

// Every text is owned by the registry (a copy of what was registered), so an
// entry outlives the module that registered it. A field may be NULL.
struct zt_doc_entry {
    const char* block_id;       // the type name, such as "Control.Repeat"
    const char* function_name;  // the evaluate or continuation function
    const char* source_path;    // libraries/<library id>/src/<file>
    const char* description;
};

extern "C" {

// Records the texts (copied) under the block id. An id already registered gets
// each non-NULL field replaced and keeps the others; a new id is appended.
// False for a NULL block id or when memory runs out (the registry is unchanged).
bool zt_doc_register(const char* block_id, const char* function_name, const char* source_path,
                     const char* description);
// Entries are borrowed and valid until the next register or clear.
const zt_doc_entry* zt_doc_find(const char* block_id);
int zt_doc_count(void);
// Changes whenever an entry is registered, replaced or cleared, so a caller
// may keep what it looked up while the generation stays the same.
unsigned zt_doc_generation(void);
int zt_doc_capacity(void);
const zt_doc_entry* zt_doc_at(int index);  // 0-based; NULL out of range
// Forgets every entry and frees its texts; also run at process exit.
void zt_doc_clear(void);

// True with the first candidate path that opens as a readable file written
// into the buffer: the path itself, "../../<path>", then "<folder>/<entry>/<path>"
// for each entry (not starting with '.') of "libraries", "../libraries" and
// "../../libraries", in directory order; then, for a relative path, the
// sources installed beside the program ("<program folder>/../share/zentro/src/
// <path>") and the source tree the program was built from. False (buffer
// emptied) for a NULL or empty path, no readable candidate, or a winner that
// does not fit the buffer.
bool zt_doc_locate_source(const char* source_path, char* buffer, size_t size);
// The 1-based line of the first occurrence of the function name that stands
// alone as an identifier and is followed, after optional blanks and tabs, by
// '('; -1 when there is none, the entry lacks a path or function name, or the
// source cannot be located.
int zt_doc_find_line(const zt_doc_entry* entry);
// Copies lines first..first+count-1 of the entry's source, line ends removed,
// joined with one line feed; a line is copied only when it fits whole with its
// separator and the NUL, and the first that does not fit ends the reading.
// Answers the number of lines copied (0 for no path, a first line or count
// that is not positive, or a source that cannot be located). The buffer is
// emptied first.
int zt_doc_read_lines(const zt_doc_entry* entry, int first_line, int line_count, char* buffer, size_t size);

}  // extern "C"
