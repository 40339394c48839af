// The "zentro-archive" block library. One streaming walker reads a tar archive
// through zlib's gz file functions (plain and gzip files alike), checks every
// header, and hands each entry to a callback: the list callback collects the
// names of regular files, the extract callback writes files and folders below
// a target folder.
//
// Nothing an archive holds can make the extraction write outside that folder:
// names that are absolute or hold a ".." part are skipped, links are never
// made, every folder on the way is opened relative to the one before it
// without following symbolic links, and a file is only ever created anew
// (O_EXCL, O_NOFOLLOW) after an older regular file of the same name is
// removed. An archive whose headers declare more than the total limit is
// refused before any of that data is read.
//
// The blocks run the walk as a job on a worker while their script waits
// parked (or, where it cannot park, while the block's thread waits); the job
// owns copies of the resolved paths and hands back the names or the message,
// which the block then gives its script.
//
//   1. Error text
//   2. Header fields
//   3. The walker
//   4. Extracting
//   5. Listing
//   6. Blocks and types
#include "zt_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_work.h"

namespace {

// Defined below.
bool zt_archive_init(zt_runtime_context* runtime, zt_library* library);
void zt_archive_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int64_t zt_archive_walk(const char* path, zt_archive_callback callback, void* user);

constexpr const char* SOURCE = "libraries/zentro-archive/src/zt_archive.cpp";

constexpr unsigned BLOCK = 512;
constexpr unsigned GZ_BUFFER = 128 * 1024;
constexpr unsigned CHUNK = 64 * 1024;
// A folder and an entry name joined, with the NUL.
constexpr size_t PATH_SIZE = 4200;
// Limits above this are taken as this, so that sizes rounded up never overflow.
constexpr uint64_t LIMIT_CEILING = uint64_t{1} << 62;

const zt_library_descriptor DESCRIPTOR = {"zentro-archive", "1.0.0", zt_archive_init, nullptr};

const zt_category_record CATEGORY = {"Arquivos compactados", 0.62f, 0.45f, 0.25f, 1.0f, 0.48f, 0.34f, 0.17f, 1.0f};

// ---------------------------------------------------------------------------
// 1. Error text
// ---------------------------------------------------------------------------

// One per thread: a walk on a worker never writes the text another thread reads.
thread_local char g_error[ZT_ARCHIVE_ERROR_SIZE];

constexpr const char* INTERRUPTED = "interrompido";
// Said for an entry whose path the walk cannot hold (takes the path).
constexpr const char* NAME_TOO_LONG = "'%s' tem um nome longo demais";

// ---------------------------------------------------------------------------
// 2. Header fields
// ---------------------------------------------------------------------------

// Offsets and lengths of the ustar header fields read.
constexpr size_t NAME_AT = 0, NAME_LENGTH = 100;
constexpr size_t SIZE_AT = 124, SIZE_LENGTH = 12;
constexpr size_t CHECKSUM_AT = 148, CHECKSUM_LENGTH = 8;
constexpr size_t TYPE_AT = 156;
constexpr size_t MAGIC_AT = 257;
constexpr size_t PREFIX_AT = 345, PREFIX_LENGTH = 155;

using header_block = unsigned char[BLOCK];

bool is_octal(unsigned char c) { return c >= '0' && c <= '7'; }

// An octal field: leading spaces skipped, digits up to the first other byte.
uint64_t octal_field(const unsigned char* field, size_t length) {
    size_t i = 0;
    while (i < length && field[i] == ' ') i++;
    uint64_t value = 0;
    for (; i < length && is_octal(field[i]); i++) value = value * 8 + (field[i] - '0');
    return value;
}

bool is_zero_block(const header_block block) {
    return std::all_of(block, block + BLOCK, [](unsigned char c) { return c == 0; });
}

// The sum of the header's bytes, with the checksum field counted as spaces,
// against the octal checksum field.
bool checksum_matches(const header_block block) {
    uint64_t sum = 0;
    for (size_t i = 0; i < BLOCK; i++) {
        const bool in_field = i >= CHECKSUM_AT && i < CHECKSUM_AT + CHECKSUM_LENGTH;
        sum += in_field ? ' ' : block[i];
    }
    return octal_field(block + CHECKSUM_AT, CHECKSUM_LENGTH) == sum;
}

// The size field, octal or in the base-256 form (high bit of the first byte
// set), saturated at UINT64_MAX. False for a negative base-256 size.
bool size_field(const header_block block, uint64_t* size) {
    const unsigned char* field = block + SIZE_AT;
    if ((field[0] & 0x80) == 0) {
        *size = octal_field(field, SIZE_LENGTH);
        return true;
    }
    if ((field[0] & 0x40) != 0) return false;
    uint64_t value = field[0] & 0x3F;
    for (size_t i = 1; i < SIZE_LENGTH; i++) {
        if (value > (UINT64_MAX >> 8)) {
            *size = UINT64_MAX;
            return true;
        }
        value = value << 8 | field[i];
    }
    *size = value;
    return true;
}

// A text field up to its first NUL.
std::string_view text_field(const header_block block, size_t at, size_t length) {
    const char* field = reinterpret_cast<const char*>(block + at);
    return {field, strnlen(field, length)};
}

// The prefix field holds a name's leading folders only in POSIX ustar
// headers; old GNU headers keep other fields there.
bool has_prefix_field(const header_block block) { return std::memcmp(block + MAGIC_AT, "ustar\0", 6) == 0; }

bool is_regular_type(char type) { return type == '0' || type == '7' || type == '\0'; }

// The value of the first "path" record of pax extended header data; none
// when there is no such record or a malformed record comes before it.
std::optional<std::string_view> pax_path(std::string_view data) {
    while (!data.empty()) {
        const size_t space = data.find(' ');
        if (space == 0 || space == std::string_view::npos) return std::nullopt;
        uint64_t length = 0;
        for (size_t i = 0; i < space; i++) {
            if (data[i] < '0' || data[i] > '9') return std::nullopt;
            length = length * 10 + static_cast<uint64_t>(data[i] - '0');
            if (length > data.size()) return std::nullopt;
        }
        if (length < space + 2 || data[length - 1] != '\n') return std::nullopt;
        const std::string_view record = data.substr(space + 1, length - space - 2);
        const size_t equals = record.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        if (record.substr(0, equals) == "path") return record.substr(equals + 1);
        data.remove_prefix(length);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// 3. The walker
// ---------------------------------------------------------------------------

struct gz_closer {
    void operator()(gzFile_s* file) const { gzclose(file); }
};
using gz_owner = std::unique_ptr<gzFile_s, gz_closer>;

// Reads exactly length bytes; false on a short read or a read error.
bool read_exactly(gzFile file, void* into, unsigned length) {
    return length == 0 || gzread(file, into, length) == static_cast<int>(length);
}

// Reads and drops length bytes in pieces through chunk; false when the
// archive ends first or the work is cancelled.
bool skip_bytes(gzFile file, uint64_t length, std::unique_ptr<char[]>& chunk) {
    if (length > 0 && chunk == nullptr) chunk = std::make_unique<char[]>(CHUNK);
    while (length > 0) {
        if (zt_work_cancelled()) return false;
        const auto piece = static_cast<unsigned>(std::min<uint64_t>(length, CHUNK));
        if (!read_exactly(file, chunk.get(), piece)) return false;
        length -= piece;
    }
    return true;
}

uint64_t padded(uint64_t size) { return (size + BLOCK - 1) / BLOCK * BLOCK; }

// One walk's state between headers.
class walker {
  public:
    walker(const char* path, gzFile file, uint64_t limit) : path_(path), file_(file), limit_(limit) {}

    int64_t run(zt_archive_callback callback, void* user) {
        header_block header;
        bool after_zero = false;
        int64_t count = 0;
        for (;;) {
            if (zt_work_cancelled()) return fail("%s", INTERRUPTED);
            if (BLOCK > limit_ - unpacked_) return over_limit();
            const int got = gzread(file_, header, BLOCK);
            if (got != static_cast<int>(BLOCK)) {
                // The archive must end with its end block.
                if (got == 0 && after_zero) return count;
                return fail("'%s' não é um tar (ou está cortado)", path_);
            }
            unpacked_ += BLOCK;
            if (is_zero_block(header)) {
                if (after_zero) return count;
                after_zero = true;
                continue;
            }
            after_zero = false;
            uint64_t size = 0;
            if (!checksum_matches(header) || !size_field(header, &size)) return fail("'%s' não é um tar", path_);
            // Declared sizes are held to the limit before any data is read.
            if (size > limit_ - unpacked_ || padded(size) > limit_ - unpacked_) return over_limit();
            unpacked_ += padded(size);
            const auto type = static_cast<char>(header[TYPE_AT]);
            if (type == 'L') {
                if (!read_long_name(size)) return -1;
            } else if (type == 'x') {
                if (!read_pax(size)) return -1;
            } else if (type == 'g') {
                if (!skip_bytes(file_, padded(size), chunk_)) {
                    return zt_work_cancelled() ? fail("%s", INTERRUPTED) : fail("'%s' cortado", path_);
                }
            } else {
                if (!visit(header, size, type, callback, user)) return -1;
                if (is_regular_type(type)) count++;
            }
        }
    }

  private:
    int64_t fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        zt_utf8_vformat(g_error, sizeof g_error, format, args);
        va_end(args);
        return -1;
    }

    int64_t over_limit() {
        return fail("'%s' passa do limite de %llu MiB descompactados", path_,
                    static_cast<unsigned long long>(limit_ >> 20));
    }

    // The entry's data, padding included, into data_; its first size bytes
    // are the content.
    bool read_data(uint64_t size) {
        data_.resize(padded(size));
        if (!read_exactly(file_, data_.data(), static_cast<unsigned>(data_.size()))) {
            fail("'%s' cortado", path_);
            return false;
        }
        return true;
    }

    bool take_long_name(std::string_view name) {
        name = name.substr(0, name.find('\0'));
        if (name.size() > ZT_ARCHIVE_NAME_MAX) {
            fail(NAME_TOO_LONG, path_);
            return false;
        }
        pending_.assign(name);
        has_pending_ = true;
        return true;
    }

    // A GNU long name: the data up to its size (and first NUL) names the next entry.
    bool read_long_name(uint64_t size) {
        if (size > ZT_ARCHIVE_NAME_MAX + 1) {
            fail(NAME_TOO_LONG, path_);
            return false;
        }
        return read_data(size) && take_long_name(std::string_view(data_).substr(0, size));
    }

    // A pax extended header: its path record names the next entry.
    bool read_pax(uint64_t size) {
        if (size > ZT_ARCHIVE_PAX_LIMIT) {
            fail("'%s' tem um cabeçalho estendido grande demais", path_);
            return false;
        }
        if (!read_data(size)) return false;
        const std::optional<std::string_view> path = pax_path(std::string_view(data_).substr(0, size));
        return !path.has_value() || take_long_name(*path);
    }

    // Hands the entry to the callback, then skips what it left of the data.
    bool visit(const header_block header, uint64_t size, char type, zt_archive_callback callback, void* user) {
        if (has_pending_) {
            name_.swap(pending_);
            has_pending_ = false;
        } else {
            name_.clear();
            const std::string_view prefix = text_field(header, PREFIX_AT, PREFIX_LENGTH);
            if (has_prefix_field(header) && !prefix.empty()) name_.append(prefix).append("/");
            name_.append(text_field(header, NAME_AT, NAME_LENGTH));
        }
        int64_t consumed = 0;
        const zt_archive_entry entry = {name_.c_str(), static_cast<int64_t>(size), type, file_, &consumed, user};
        if (!callback(&entry)) return false;
        const uint64_t used = static_cast<uint64_t>(std::clamp<int64_t>(consumed, 0, entry.size));
        if (!skip_bytes(file_, padded(size) - used, chunk_)) {
            if (zt_work_cancelled()) {
                fail("%s", INTERRUPTED);
            } else {
                fail("'%s' cortado em '%s'", path_, name_.c_str());
            }
            return false;
        }
        return true;
    }

    const char* path_;
    gzFile file_;
    uint64_t limit_;
    uint64_t unpacked_ = 0;  // header and data bytes declared so far
    std::string pending_;    // the next entry's name from a long-name or pax header
    bool has_pending_ = false;
    std::string name_;
    std::string data_;
    std::unique_ptr<char[]> chunk_;
};

// ---------------------------------------------------------------------------
// 4. Extracting
// ---------------------------------------------------------------------------

// A file descriptor closed when it goes.
class fd_owner {
  public:
    explicit fd_owner(int fd = -1) : fd_(fd) {}
    ~fd_owner() {
        if (fd_ >= 0) close(fd_);
    }
    fd_owner(fd_owner&& other) noexcept : fd_(other.release()) {}
    fd_owner& operator=(fd_owner&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

struct extract_target {
    const char* folder;  // as resolved, for messages
    int fd;              // the folder, or -1 when it did not open
    std::unique_ptr<char[]> chunk;
};

// Names that would leave the folder: absolute ones and any with a ".." part.
bool is_unsafe_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The folder `part` inside dir, made when missing; never through a symbolic
// link. -1 when it is not a folder or cannot be made.
fd_owner open_folder_at(int dir, const char* part) {
    constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dir, part, FLAGS);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(dir, part, 0755) == 0 || errno == EEXIST) fd = openat(dir, part, FLAGS);
    }
    return fd_owner(fd);
}

// Opens the folders of `folders` ('/'-separated parts) one inside the other
// from root, making missing ones. -1 when one is in the way.
fd_owner open_folders(int root, std::string_view folders) {
    fd_owner current(fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::string part;
    size_t start = 0;
    while (current.get() >= 0 && start < folders.size()) {
        size_t end = folders.find('/', start);
        if (end == std::string_view::npos) end = folders.size();
        part.assign(folders.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        current = open_folder_at(current.get(), part.c_str());
    }
    return current;
}

// Whether `leaf` in dir may be replaced by an extracted file: nothing is
// there, or a regular file is. Any other kind of thing (a symbolic link, a
// folder, a device) stays and the file is not made.
bool may_replace_at(int dir, const char* leaf) {
    struct stat info {};
    if (fstatat(dir, leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// A new file in dir, under a name of its own ("name" gets it), where an
// entry is written before it takes its real name. -1 when none can be made.
fd_owner create_part_file_at(int dir, std::string* name) {
    constexpr int ATTEMPTS = 64;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
        char text[64];
        std::snprintf(text, sizeof text, ".zentro-extraindo-%ld-%d", static_cast<long>(getpid()), attempt);
        int fd = openat(dir, text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *name = text;
            return fd_owner(fd);
        }
        if (errno != EEXIST) break;
    }
    return fd_owner();
}

bool write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool extract_file(const zt_archive_entry* entry, extract_target* target) {
    const std::string_view name = entry->name;
    const size_t slash = name.rfind('/');
    const std::string leaf(slash == std::string_view::npos ? name : name.substr(slash + 1));
    // A file name ending in a slash or "." names no file.
    if (leaf.empty() || leaf == ".") return true;

    // The entry is written under a name of its own and takes its real name
    // only when whole, so a cut archive, a full disk or a stop never leaves a
    // part of it under the real name (an older file there stays until then;
    // a hard link to it elsewhere keeps its content).
    fd_owner folder;
    if (target->fd >= 0) folder = open_folders(target->fd, slash == std::string_view::npos ? "" : name.substr(0, slash));
    std::string part;
    fd_owner file;
    if (folder.get() >= 0 && may_replace_at(folder.get(), leaf.c_str())) file = create_part_file_at(folder.get(), &part);
    if (file.get() < 0) {
        char path[PATH_SIZE];
        zt_utf8_format(path, sizeof path, "%s/%s", target->folder, entry->name);
        zt_archive_set_error("não abriu '%.300s' para gravar", path);
        return false;
    }
    auto fail = [&](const char* format, const char* text) {
        file = fd_owner();
        unlinkat(folder.get(), part.c_str(), 0);
        zt_archive_set_error(format, text);
        return false;
    };
    if (target->chunk == nullptr) target->chunk = std::make_unique<char[]>(CHUNK);
    for (int64_t left = entry->size; left > 0;) {
        if (zt_work_cancelled()) return fail("%s", INTERRUPTED);
        const auto piece = static_cast<unsigned>(std::min<int64_t>(left, CHUNK));
        if (!read_exactly(entry->archive, target->chunk.get(), piece) ||
            !write_all(file.get(), target->chunk.get(), piece)) {
            return fail("falha ao extrair '%.300s'", entry->name);
        }
        left -= piece;
    }
    *entry->consumed = entry->size;
    if (close(file.release()) != 0) return fail("falha ao extrair '%.300s'", entry->name);
    // A symbolic link or a folder that took the name meanwhile is not replaced.
    if (!may_replace_at(folder.get(), leaf.c_str()) ||
        renameat(folder.get(), part.c_str(), folder.get(), leaf.c_str()) != 0) {
        char path[PATH_SIZE];
        zt_utf8_format(path, sizeof path, "%s/%s", target->folder, entry->name);
        return fail("não abriu '%.300s' para gravar", path);
    }
    return true;
}

bool extract_entry(const zt_archive_entry* entry) {
    auto* target = static_cast<extract_target*>(entry->user);
    if (is_unsafe_name(entry->name)) return true;
    if (entry->type == '5') {
        // Folders are made where they can be; one that cannot is no failure.
        if (target->fd >= 0) open_folders(target->fd, entry->name);
        return true;
    }
    if (!is_regular_type(entry->type)) return true;
    return extract_file(entry, target);
}

// Makes every folder of path that ends before a '/' (from the second
// character on), then the path itself, ignoring failures.
void make_folders(const char* path) {
    std::string prefix(path);
    for (size_t i = 1; i < prefix.size(); i++) {
        if (prefix[i] != '/') continue;
        prefix[i] = '\0';
        mkdir(prefix.c_str(), 0755);
        prefix[i] = '/';
    }
    mkdir(path, 0755);
}

// ---------------------------------------------------------------------------
// 5. Listing
// ---------------------------------------------------------------------------

// Collects names only: JSON values are made on the thread that hands them out.
bool list_entry(const zt_archive_entry* entry) {
    if (!is_regular_type(entry->type)) return true;
    static_cast<std::vector<std::string>*>(entry->user)->emplace_back(entry->name);
    return true;
}

// What Archive.Extract does with paths already resolved.
bool extract_resolved(const char* archive_path, const char* folder) {
    char folder_path[PATH_SIZE];
    // An empty folder is the current one, never the root.
    zt_utf8_copy(folder_path, sizeof folder_path, folder[0] != '\0' ? folder : ".");
    make_folders(folder_path);
    fd_owner root(open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    extract_target target = {folder_path, root.get(), nullptr};
    return zt_archive_walk(archive_path, extract_entry, &target) >= 0;
}

// The names of the regular files of the archive at a resolved path; false
// with the error text written.
bool list_resolved(const char* archive_path, std::vector<std::string>* names) {
    return zt_archive_walk(archive_path, list_entry, names) >= 0;
}

// A new JSON array (the caller's reference) of the names.
zt_json_node* json_of(const std::vector<std::string>& names) {
    zt_json_node* list = zt_json_new_array();
    for (const std::string& text : names) {
        zt_json_node* name = zt_json_new_string(text.c_str());
        zt_json_array_append(list, name);
        zt_json_release(name);
    }
    return list;
}

// ---------------------------------------------------------------------------
// 6. Blocks and types
// ---------------------------------------------------------------------------

// One listing (folder empty) or extraction on a worker, always: even a
// small archive may sit on a slow disk. It owns its resolved paths and its
// results (the names listed, or the message of a failure) and touches nothing
// else, so it frees itself when its block lets it go unfinished. Paths are
// resolved on the block's thread.
void run_archive(zt_block* block, zt_runtime_context* context, bool extract) {
    zt_park(block, context, [&](zt_park_start& start) {
        char archive_path[PATH_SIZE];
        char folder_path[PATH_SIZE] = "";
        zt_runtime_resolve_path(zt_block_input_text(block, context, 0), archive_path, sizeof archive_path);
        if (extract) zt_runtime_resolve_path(zt_block_input_text(block, context, 1), folder_path, sizeof folder_path);
        start(true, [archive = std::string(archive_path), folder = std::string(folder_path),
                     extract](const zt_park_cancel&) {
            std::vector<std::string> names;
            const bool ok = extract ? extract_resolved(archive.c_str(), folder.c_str())
                                    : list_resolved(archive.c_str(), &names);
            if (!ok) return zt_park_result::failed(g_error[0] != '\0' ? g_error : INTERRUPTED);
            if (extract) return zt_park_result();
            zt_json_node* list = json_of(names);
            zt_park_result listed(zt_value_from_json(list));
            zt_json_release(list);
            return listed;
        });
    });
}

void eval_extract(zt_block* block, zt_runtime_context* context) { run_archive(block, context, true); }

void eval_list(zt_block* block, zt_runtime_context* context) { run_archive(block, context, false); }

const zt_port_spec EXTRACT_INPUTS[] = {{"arquivo", ZT_TAG_TEXT}, {"pasta", ZT_TAG_TEXT}};
const zt_port_spec LIST_INPUTS[] = {{"arquivo", ZT_TAG_TEXT}};
const zt_port_spec LIST_OUTPUTS[] = {{"lista", ZT_TAG_JSON}};

const zt_builtin_type TYPES[] = {
    {.name = "Archive.Extract", .inputs = EXTRACT_INPUTS, .input_count = 2, .evaluate = eval_extract,
     .spec = "extraia %1 para a pasta %2", .defaults = "dados.tar.gz|dados", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit, .documented_name = "eval_extract",
     .description = "Extrai um .tar ou .tar.gz (nada sai da pasta)"},
    {.name = "Archive.List", .inputs = LIST_INPUTS, .input_count = 1, .outputs = LIST_OUTPUTS, .output_count = 1,
     .evaluate = eval_list, .spec = "arquivos dentro de %1", .defaults = "dados.tar.gz",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_list", .description = "Lista os arquivos de um .tar ou .tar.gz"},
};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_archive_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_archive_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

// Walks the archive at path (no path resolution) and hands every entry but
// the long-name and pax headers to the callback. Answers the number of
// regular files, or -1 with the error text written. Every header is
// checksummed, the end block is required, and the archive may unpack to at
// most ZT_ARCHIVE_TOTAL_LIMIT bytes.
int64_t zt_archive_walk(const char* path, zt_archive_callback callback, void* user) {
    return zt_archive_walk_limited(path, callback, user, ZT_ARCHIVE_TOTAL_LIMIT);
}

}  // namespace

extern "C" {

int64_t zt_archive_walk_limited(const char* path, zt_archive_callback callback, void* user, uint64_t limit) {
    g_error[0] = '\0';
    if (path == nullptr) path = "";
    // Only a regular file: a pipe would hold the walk in its first read.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* opened = zt_compat_open_regular(path, reason, sizeof reason);
    if (opened == nullptr && reason[0] == '\0') {
        zt_utf8_format(reason, sizeof reason, "%s", zt_compat_read_errno_text(errno));
    }
    const int fd = opened != nullptr ? fcntl(fileno(opened), F_DUPFD_CLOEXEC, 0) : -1;
    if (opened != nullptr) zt_compat_fclose(opened);
    gz_owner file(fd >= 0 ? gzdopen(fd, "rb") : nullptr);
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        if (reason[0] != '\0') {
            zt_archive_set_error("não abriu '%s': %s", path, reason);
        } else {
            zt_archive_set_error("não abriu '%s'", path);
        }
        return -1;
    }
    gzbuffer(file.get(), GZ_BUFFER);
    walker walk(path, file.get(), std::min(limit, LIMIT_CEILING));
    return walk.run(callback, user);
}

bool zt_archive_extract(const char* archive, const char* folder) {
    char archive_path[PATH_SIZE];
    char folder_path[PATH_SIZE];
    zt_runtime_resolve_path(archive, archive_path, sizeof archive_path);
    zt_runtime_resolve_path(folder, folder_path, sizeof folder_path);
    return extract_resolved(archive_path, folder_path);
}

zt_json_node* zt_archive_list(const char* archive) {
    char archive_path[PATH_SIZE];
    zt_runtime_resolve_path(archive, archive_path, sizeof archive_path);
    std::vector<std::string> names;
    return list_resolved(archive_path, &names) ? json_of(names) : nullptr;
}

const char* zt_archive_error(void) { return g_error; }

}  // extern "C"

namespace {

void zt_archive_set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(g_error, sizeof g_error, format, args);
    va_end(args);
}

}  // namespace
