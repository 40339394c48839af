// The platform layer: the operating-system operations the program relies on,
// each with a fixed contract. On this POSIX system each is the system function
// of the same name; the memory streams, the loader messages and the user and
// system records add the bookkeeping their contracts ask for.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include "zt_tunables.h"

// The sysconf names callers pass (the POSIX numbering).
inline constexpr int ZT_COMPAT_SC_NPROCESSORS_ONLN = 84;
inline constexpr int ZT_COMPAT_SC_PAGESIZE = 30;
inline constexpr int ZT_COMPAT_SC_PHYS_PAGES = 85;

inline constexpr int ZT_COMPAT_MEMSTREAM_MAX = 8;
inline constexpr size_t ZT_COMPAT_LOADER_MESSAGE_SIZE = 256;
inline constexpr size_t ZT_COMPAT_UTS_FIELD_SIZE = 65;

// The user record of zt_compat_getpwuid.
struct zt_compat_passwd {
    char pw_name[256];  // account name, at most 255 bytes
    char pw_dir[512];   // home folder, at most 511 bytes
};

// The system record of zt_compat_uname.
struct zt_compat_utsname {
    char sysname[ZT_COMPAT_UTS_FIELD_SIZE];
    char nodename[ZT_COMPAT_UTS_FIELD_SIZE];
    char release[ZT_COMPAT_UTS_FIELD_SIZE];
    char version[ZT_COMPAT_UTS_FIELD_SIZE];
    char machine[ZT_COMPAT_UTS_FIELD_SIZE];
};

extern "C" {

// 84: processors online; 30: page size in bytes; 85: physical memory pages;
// any other name: -1.
long zt_compat_sysconf(int name);
// Sets the variable when overwrite is non-zero or it is not set: 0, or -1.
int zt_compat_setenv(const char* name, const char* value, int overwrite);
int zt_compat_unsetenv(const char* name);  // 0 or -1
// Only "/proc/self/exe" is answered: the program's own path, not NUL-terminated,
// answering its length; -1 for any other path, size 0, or a path that does not fit.
ssize_t zt_compat_readlink(const char* path, char* buffer, size_t size);
// A malloc'ed, NUL-terminated copy of at most n bytes; NULL for a NULL text or
// when memory runs out.
char* zt_compat_strndup(const char* text, size_t n);
// Reads up to and including a line feed into *buffer (malloc'ed, grown as
// needed, *capacity updated), NUL-terminated; answers the byte count, or -1 at
// the end of the input with nothing read or for NULL arguments.
ssize_t zt_compat_getline(char** buffer, size_t* capacity, FILE* stream);
// A writable stream whose whole content is handed over through *text (malloc'ed,
// NUL-terminated, the caller frees it) and *length when it is closed with
// zt_compat_fclose, not earlier. At most 8 are open at once: NULL when none is
// free, for NULL pointers, or when the stream cannot be made.
FILE* zt_compat_open_memstream(char** text, size_t* length);
// Closes any stream; a memory stream first hands its content over. 0, or EOF
// (a NULL stream, or the system's close failed).
int zt_compat_fclose(FILE* stream);
// A temporary read-write binary file that disappears when closed; NULL on failure.
FILE* zt_compat_tmpfile(void);
int zt_compat_gethostname(char* buffer, size_t size);  // 0 or -1
// Grows a large array of records from old_bytes (its content kept) to
// new_bytes, like realloc; memory of 2 MiB and more is aligned to 2 MiB and
// offered huge pages where the system grants them on request, so that taking
// hundreds of megabytes does not cost a fault per 4 KiB page. The result is
// freed with free(). NULL (the old array untouched) when memory runs out.
void* zt_compat_grow_large(void* old, size_t old_bytes, size_t new_bytes);
// Offers huge pages for the whole 2 MiB spans inside an allocation of `bytes`
// bytes (one of 4 MiB or more from malloc or calloc), so that touching it
// first costs a fault per 2 MiB rather than per 4 KiB. Content and zeroing are
// kept; a refusal only leaves small pages.
void zt_compat_offer_huge_pages(void* memory, size_t bytes);
// Hands the memory the allocator holds free (in every arena, whatever thread
// freed it) back to the system, so that what a stopped run held leaves the
// process's resident size. Costs a walk over the free lists: call it after
// large frees (a stop, works let go), not in a steady frame. Any thread.
void zt_compat_give_back_memory(void);

// Dynamic loading. A failure stores the system's message for zt_compat_dlerror.
void* zt_compat_dlopen(const char* path, int flags);  // NULL path: the program itself
void* zt_compat_dlsym(void* handle, const char* name);
int zt_compat_dlclose(void* handle);  // 0 or -1
// The last stored message, answered once (the next call answers NULL until a
// new failure); NULL when there is none. Valid until the next call.
const char* zt_compat_dlerror(void);

uid_t zt_compat_getuid(void);
// A static record, never NULL: the account of the uid from the system (falling
// back to USER and HOME, else empty texts).
const zt_compat_passwd* zt_compat_getpwuid(uid_t uid);
// Fills the five texts from the system: 0, or -1 (record NULL or the system failed).
int zt_compat_uname(zt_compat_utsname* record);
int zt_compat_mkdir(const char* path, int mode);  // 0 or -1
// ---------------------------------------------------------------------------
// Files a user or an agent names
// ---------------------------------------------------------------------------
//
// Only regular files are read or replaced: a folder, a pipe, a device or a
// socket is refused before anything waits on it or writes over it. The reason
// texts below name the kind ("é uma pasta, não um arquivo"); callers put them
// after their own message. A reason buffer of ZT_COMPAT_REASON_SIZE bytes holds
// any of them.

// The reason texts of what is refused.
inline constexpr size_t ZT_COMPAT_REASON_SIZE = 96;
// How the reason zt_compat_read_regular gives for a file above its size limit
// begins; the whole reason goes on with the file's size and the limit:
// "arquivo grande demais (64 GiB; o limite é 256 MiB)".
inline constexpr char ZT_COMPAT_TOO_BIG[] = "arquivo grande demais";
// The default and the ceiling of a whole-file read's limit are
// ZT_COMPAT_READ_DEFAULT_MAX and ZT_COMPAT_READ_CEILING_MAX (zt_tunables.h).

// True when a reason of zt_compat_read_regular is the one for a file above
// its size limit.
inline bool zt_compat_is_too_big(const char* reason) {
    return reason != nullptr && __builtin_strncmp(reason, ZT_COMPAT_TOO_BIG, sizeof ZT_COMPAT_TOO_BIG - 1) == 0;
}

// "" when path names a regular file (a link is followed) or nothing at all;
// otherwise the reason it is not one, for example "é um pipe, não um arquivo".
// Never opens the path. NULL and "" paths answer "".
const char* zt_compat_not_regular_reason(const char* path);
// Opens an existing regular file for reading ("rb"). The path is checked
// before it is opened and the open descriptor again (opened without waiting),
// so a pipe without a writer, a device or a folder never holds the caller.
// NULL on failure, with errno set; when the path is not a regular file the
// reason goes to `reason` (when not NULL and size not 0), which is "" for
// every other failure.
FILE* zt_compat_open_regular(const char* path, char* reason, size_t reason_size);
// The same with a stdio mode: "r", "r+", "w", "w+", "a" or "a+", each with or
// without "b". The modes that write create a missing file (0666 under the
// umask); "w" empties the file only once it is known to be a regular file.
// Nothing that is not a regular file is opened for writing, emptied or
// waited on. An unknown mode fails with EINVAL and an empty reason.
FILE* zt_compat_open_regular_mode(const char* path, const char* mode, char* reason, size_t reason_size);
// The most bytes a whole-file read takes, whatever limit its caller asks: a
// quarter of the machine's memory, at most ZT_COMPAT_READ_CEILING_MAX (and at
// least 64 MiB).
size_t zt_compat_read_ceiling(void);
// The whole regular file as a malloc'ed NUL-terminated text and its length
// (through *length when not NULL), read in one pass. The limit is max_size
// bytes, never above zt_compat_read_ceiling(): a file that says it holds more
// is refused before a byte is read or a buffer is taken (a sparse file of any
// size costs nothing). NULL when it cannot be opened or read, or when it holds
// more than the limit, with errno set (EFBIG for the size). The reason is never
// empty on a failure: as for zt_compat_open_regular for what is not a regular
// file, for the size "arquivo grande demais (<size>; o limite é <limit>)" (see
// zt_compat_is_too_big), otherwise the system's error in words ("o arquivo não
// existe", "permissão negada"..., valid UTF-8).
char* zt_compat_read_regular(const char* path, size_t max_size, size_t* length, char* reason, size_t reason_size);
// The reason zt_compat_read_regular_until gives for a read it was told to stop.
inline constexpr char ZT_COMPAT_READ_STOPPED[] = "leitura interrompida";
// zt_compat_read_regular for a read that can be cut short: between pieces of
// a few MiB it asks `stop` (when not NULL); once that answers true, what was
// read is freed and NULL is answered, with errno ECANCELED and the reason
// ZT_COMPAT_READ_STOPPED. The text is room that a text value may own.
char* zt_compat_read_regular_until(const char* path, size_t max_size, size_t* length, char* reason,
                                   size_t reason_size, bool (*stop)(void));
// Where zt_compat_read_regular_into reads: make(bytes) gives room for
// `bytes` bytes and a NUL (NULL when memory runs out); grow(room, used, bytes)
// the same room made bigger with its first `used` bytes kept (NULL, the old
// room left as it was, when memory runs out); free lets a room go.
struct zt_compat_read_room {
    char* (*make)(size_t bytes);
    char* (*grow)(char* room, size_t used, size_t bytes);
    void (*free)(char* room);
};
// zt_compat_read_regular_until into room the caller's functions make, so that
// what is read lands where its reader keeps it: NULL, with the room let go,
// on every failure.
char* zt_compat_read_regular_into(const char* path, size_t max_size, size_t* length, char* reason,
                                  size_t reason_size, bool (*stop)(void), const zt_compat_read_room& room);
// For readers that take an open file piece by piece: 0 when the file holds
// at most `limit` bytes (never above zt_compat_read_ceiling()); -1 otherwise,
// with the reason as zt_compat_read_regular gives it and errno EFBIG.
int zt_compat_check_size(FILE* file, size_t limit, char* reason, size_t reason_size);
// The reason for a file of `size` bytes above a limit of `limit` bytes, as
// zt_compat_read_regular gives it, for readers that check a size themselves.
void zt_compat_too_big_reason(unsigned long long size, unsigned long long limit, char* reason, size_t reason_size);
// A byte count for people: "812 bytes", "3,4 KiB", "16 MiB", "64 GiB" (one
// decimal below 10 of a unit, none when it is whole).
void zt_compat_format_size(unsigned long long bytes, char* text, size_t size);
// A message about a file: `before`, the path, then `after`, written whole
// into text (size bytes with the NUL). When the three do not fit, the path
// is shortened in its middle ("/home/…/fotos/x.png") so that `before` and
// `after` (the reason) stay whole; a path's bytes that are not valid UTF-8
// are written as U+FFFD. Answers the bytes written.
size_t zt_compat_file_message(char* text, size_t size, const char* before, const char* path, const char* after);
// 0 when a save may put a file at path: nothing is there, or a regular file
// (a link is followed); -1 with the reason otherwise ("é um dispositivo, não
// um arquivo"). Used by every writer before its temporary file is made.
int zt_compat_check_replaceable(const char* path, char* reason, size_t reason_size);
// What zt_compat_replace_file answers: 0, or the step that failed; in every
// failure the old file stays as it was, no temporary file is left and errno
// holds the system's reason (except for a refusal).
enum zt_compat_replace_status : int {
    ZT_COMPAT_REPLACED = 0,
    ZT_COMPAT_REPLACE_REFUSED = -1,        // no path, or not a regular file (the reason says which)
    ZT_COMPAT_REPLACE_NO_TEMPORARY = -2,   // no temporary file could be made beside it
    ZT_COMPAT_REPLACE_WRITE_FAILED = -3,   // a write or the flush to the disk failed
    ZT_COMPAT_REPLACE_CLOSE_FAILED = -4,   // the close failed
    ZT_COMPAT_REPLACE_RENAME_FAILED = -5,  // the temporary file could not take the path
};
// Replaces the file at path with the bytes: they go to a temporary file in the
// same folder (".zentro-salvando-<file name>-XXXXXX"; those that earlier
// saves of the same file left behind when cut short, regular files of this
// user that no save holds, are removed first), every write, the flush to the disk (fsync) and the close are
// checked, then the temporary file is renamed over the path, so a failed write
// leaves the old file as it was. A link to a file is followed: the file it
// names is replaced and the link stays (a link to nothing is replaced). The new file keeps the old one's mode (else the
// mode a new file gets under the process's umask). Anything but a regular file
// at path is left alone. 0, or -1 with nothing changed.
int zt_compat_write_file_replacing(const char* path, const void* bytes, size_t size);
// The same, answering a zt_compat_replace_status, with the reason of a refusal
// (see zt_compat_check_replaceable) in `reason`, "" for other failures.
int zt_compat_replace_file(const char* path, const void* bytes, size_t size, char* reason, size_t reason_size);
// Why a file operation failed, in words, for an errno value: "sem espaço no
// disco", "permissão negada", "o disco é somente leitura"... (the system's own
// text for the uncommon ones).
const char* zt_compat_errno_text(int error);
// The same for a file that was to be read: a missing path is a missing file.
const char* zt_compat_read_errno_text(int error);

}  // extern "C"
