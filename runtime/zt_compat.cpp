// The platform layer over POSIX.
#include "zt_compat.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "zt_utf8.h"

namespace {

// An open memory stream: the system stream writes into buffer and length, which
// reach the caller's pointers only when the stream is closed.
struct memstream_slot {
    // Non-null marks the slot as taken: opening looks for a null one, closing finds its slot by
    // this pointer.
    FILE* stream;
    // The system stream holds the addresses of this field and of length, so the slot must not move
    // while the stream is open.
    char* buffer;
    size_t length;
    // Kept from open to close and written only then, so the caller's two variables must outlive
    // the stream.
    char** text_out;
    size_t* length_out;
};

// Static storage gives the slots fixed addresses and starts them zeroed, which means free.
memstream_slot g_memstreams[ZT_COMPAT_MEMSTREAM_MAX];

char g_loader_message[ZT_COMPAT_LOADER_MESSAGE_SIZE];
bool g_loader_message_set = false;
// The answer has a buffer of its own, so a failure stored later does not change the text a caller
// is still reading.
char g_loader_message_answer[ZT_COMPAT_LOADER_MESSAGE_SIZE];

// Each zt_compat_getpwuid call overwrites this one record, so a caller that needs two accounts
// must copy the first.
zt_compat_passwd g_passwd;
constexpr size_t PASSWD_SCRATCH_MAX = size_t{1} << 20;

void store_loader_message(const char* message) {
    // dlerror answers NULL when nothing failed; an earlier message still waiting is then kept.
    if (message == nullptr) return;
    zt_utf8_copy(g_loader_message, sizeof g_loader_message, message);
    g_loader_message_set = true;
}

const char* env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

extern "C" {

long zt_compat_sysconf(int name) {
    // Callers pass this layer's own numbers, translated here, so they need not match the system's
    // _SC values.
    switch (name) {
        case ZT_COMPAT_SC_NPROCESSORS_ONLN: return sysconf(_SC_NPROCESSORS_ONLN);
        case ZT_COMPAT_SC_PAGESIZE: return sysconf(_SC_PAGESIZE);
        case ZT_COMPAT_SC_PHYS_PAGES: return sysconf(_SC_PHYS_PAGES);
        default: return -1;
    }
}

int zt_compat_setenv(const char* name, const char* value, int overwrite) {
    if (name == nullptr || value == nullptr) return -1;
    // With overwrite 0 and the variable already set, setenv leaves the old value and still answers
    // 0.
    return setenv(name, value, overwrite) == 0 ? 0 : -1;
}

int zt_compat_unsetenv(const char* name) {
    if (name == nullptr) return -1;
    return unsetenv(name) == 0 ? 0 : -1;
}

ssize_t zt_compat_readlink(const char* path, char* buffer, size_t size) {
    if (path == nullptr || buffer == nullptr || size == 0) return -1;
    if (std::strcmp(path, "/proc/self/exe") != 0) return -1;
    // Read into room larger than any path, so a cut answer is told from a whole one.
    char whole[PATH_MAX + 1];
    const ssize_t n = readlink(path, whole, sizeof whole);
    // A length equal to size is accepted: a 20-byte path fills a 20-byte buffer, with no room for
    // a NUL.
    if (n < 0 || static_cast<size_t>(n) >= sizeof whole || static_cast<size_t>(n) > size) return -1;
    std::memcpy(buffer, whole, static_cast<size_t>(n));
    return n;
}

char* zt_compat_strndup(const char* text, size_t n) {
    if (text == nullptr) return nullptr;
    // The copy ends at the first NUL or after n bytes: "abcdef" with 3 gives "abc".
    return strndup(text, n);
}

ssize_t zt_compat_getline(char** buffer, size_t* capacity, FILE* stream) {
    if (buffer == nullptr || capacity == nullptr || stream == nullptr) return -1;
    // getline may reallocate *buffer, so it must be NULL or come from malloc, and the caller frees
    // it even after -1.
    return getline(buffer, capacity, stream);
}

FILE* zt_compat_open_memstream(char** text, size_t* length) {
    if (text == nullptr || length == nullptr) return nullptr;
    for (memstream_slot& slot : g_memstreams) {
        if (slot.stream != nullptr) continue;
        slot.buffer = nullptr;
        slot.length = 0;
        slot.stream = open_memstream(&slot.buffer, &slot.length);
        // Clearing the slot makes it free again for the next open.
        if (slot.stream == nullptr) {
            std::free(slot.buffer);
            slot = memstream_slot{};
            return nullptr;
        }
        slot.text_out = text;
        slot.length_out = length;
        return slot.stream;
    }
    return nullptr;
}

int zt_compat_fclose(FILE* stream) {
    if (stream == nullptr) return EOF;
    // Closing a memory stream with plain fclose would skip this search, leaving the slot taken and
    // the caller's pointers unset.
    for (memstream_slot& slot : g_memstreams) {
        if (slot.stream != stream) continue;
        // Closing comes before the slot is read, because the close flushes the last writes and
        // settles buffer and length.
        const int result = fclose(stream);
        // The system hands over a NUL-terminated buffer at close; when it could
        // not, the caller still gets an empty text it may free.
        char* content = slot.buffer;
        size_t length = slot.length;
        if (content == nullptr) {
            content = static_cast<char*>(std::calloc(1, 1));
            length = 0;
        }
        *slot.text_out = content;
        *slot.length_out = length;
        // The buffer now belongs to the caller, so the slot only forgets it and frees nothing.
        slot = memstream_slot{};
        // The content was handed over even when this is EOF, so the caller frees it in both cases.
        return result == 0 ? 0 : EOF;
    }
    return fclose(stream) == 0 ? 0 : EOF;
}

FILE* zt_compat_tmpfile(void) { return tmpfile(); }

int zt_compat_gethostname(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return -1;
    if (gethostname(buffer, size) != 0) return -1;
    // A host name cut to fit may come back without a terminator.
    buffer[size - 1] = '\0';
    return 0;
}

void* zt_compat_dlopen(const char* path, int flags) {
    // A path with a folder names one file: anything but a regular file there
    // (a pipe would hold the loader) is refused with a message of its own.
    if (path != nullptr && std::strchr(path, '/') != nullptr) {
        // A missing file gives an empty reason as well and goes on to dlopen, whose own message
        // then explains the failure.
        const char* refused = zt_compat_not_regular_reason(path);
        if (refused[0] != '\0') {
            char message[ZT_COMPAT_LOADER_MESSAGE_SIZE];
            zt_utf8_format(message, sizeof message, "%s: %s", path, refused);
            store_loader_message(message);
            return nullptr;
        }
    }
    void* handle = dlopen(path, flags);
    if (handle == nullptr) store_loader_message(dlerror());
    return handle;
}

void* zt_compat_dlsym(void* handle, const char* name) {
    if (name == nullptr) return nullptr;
    dlerror();  // a symbol whose value is NULL is told from a failure by a fresh message
    void* symbol = dlsym(handle, name);
    // For a symbol whose value really is NULL, dlerror has nothing to tell and no message is
    // stored.
    if (symbol == nullptr) store_loader_message(dlerror());
    return symbol;
}

int zt_compat_dlclose(void* handle) {
    if (handle == nullptr) return -1;
    if (dlclose(handle) != 0) {
        store_loader_message(dlerror());
        return -1;
    }
    return 0;
}

const char* zt_compat_dlerror(void) {
    if (!g_loader_message_set) return nullptr;
    // Copied before the pending text is cleared; the flag then makes the next call answer NULL.
    std::memcpy(g_loader_message_answer, g_loader_message, sizeof g_loader_message_answer);
    g_loader_message[0] = '\0';
    g_loader_message_set = false;
    return g_loader_message_answer;
}

uid_t zt_compat_getuid(void) { return getuid(); }

const zt_compat_passwd* zt_compat_getpwuid(uid_t uid) {
    // The environment is only the starting value: the account record below replaces name and home
    // separately, so one can come from each source.
    const char* name = env_or_empty("USER");
    const char* home = env_or_empty("HOME");
    passwd entry{};
    passwd* found = nullptr;
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may answer -1 for no fixed size; 4096 is then the first try.
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 4096;
    std::unique_ptr<char[]> scratch;
    // ERANGE means the record did not fit, so the room doubles: from 4096 the last try is 1048576
    // bytes, the limit itself.
    for (; size <= PASSWD_SCRATCH_MAX; size *= 2) {
        scratch.reset(new (std::nothrow) char[size]);
        // Success, an unknown uid and other errors all end the loop; found stays null unless a
        // record was read.
        if (scratch == nullptr || getpwuid_r(uid, &entry, scratch.get(), size, &found) != ERANGE) break;
    }
    if (found != nullptr) {
        if (found->pw_name != nullptr) name = found->pw_name;
        if (found->pw_dir != nullptr) home = found->pw_dir;
    }
    // The names may point into scratch, so they are copied to the static record before scratch is
    // released on return.
    zt_utf8_copy(g_passwd.pw_name, sizeof g_passwd.pw_name, name);
    zt_utf8_copy(g_passwd.pw_dir, sizeof g_passwd.pw_dir, home);
    return &g_passwd;
}

int zt_compat_uname(zt_compat_utsname* record) {
    if (record == nullptr) return -1;
    utsname system{};
    // A failure leaves five empty texts rather than whatever the caller's record held.
    if (uname(&system) != 0) {
        *record = zt_compat_utsname{};
        return -1;
    }
    zt_utf8_copy(record->sysname, sizeof record->sysname, system.sysname);
    zt_utf8_copy(record->nodename, sizeof record->nodename, system.nodename);
    zt_utf8_copy(record->release, sizeof record->release, system.release);
    zt_utf8_copy(record->version, sizeof record->version, system.version);
    zt_utf8_copy(record->machine, sizeof record->machine, system.machine);
    return 0;
}

int zt_compat_mkdir(const char* path, int mode) {
    if (path == nullptr) return -1;
    // The umask still applies: 0777 under a umask of 022 makes a folder with 0755. An existing
    // folder answers -1.
    return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

}  // extern "C"
