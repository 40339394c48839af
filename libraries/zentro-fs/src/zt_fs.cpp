// The "zentro-fs" block library. Every path a block is given goes through the
// runtime's path resolver (relative paths land in the project's folder when
// one is open). Handles are slots of a process-wide table that outlives
// script runs: FS.Open opens a file for reading and writing where it may be
// written, else for reading only; FS.OpenWrite ("abra [arquivo] para
// escrever") creates or empties a file for writing; FS.Write on a handle
// that cannot write takes nothing and says nothing.
//
// Files are opened only through the platform layer's regular-file open, so a
// pipe, a device or a folder is refused with its reason instead of holding
// the script.
//
//   1. Handle table
//   2. Handle blocks
//   3. Whole files
//   4. Folders and tests
//   5. Types
#include "zt_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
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

namespace {

// Defined below.
bool zt_fs_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-fs/src/zt_fs.cpp";
constexpr size_t PATH_SIZE = 1100;
constexpr size_t READ_CHUNK = 64 * 1024;
// The most bytes FS.ReadText and FS.Read take into one text.
// A file read as a text has the bound of every text a block makes.
constexpr size_t ZT_FS_READ_TEXT_MAX = ZT_TEXT_MAX_BYTES;
// A parked read through a handle asks whether to stop after each piece of
// this many bytes.
constexpr size_t HANDLE_READ_PIECE = size_t{4} << 20;
// Reals beyond this magnitude are no handle or count (they would not fit 64 bits).
constexpr double HANDLE_NUMBER_LIMIT = 9.2e18;

const zt_library_descriptor DESCRIPTOR = {"zentro-fs", "1.0.0", zt_fs_init, zt_fs_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Arquivos", {0, 188, 212, 255}, {0, 151, 167, 255});

// ---------------------------------------------------------------------------
// 1. Handle table
// ---------------------------------------------------------------------------

struct fs_handle {
    FILE* stream;
    bool writable;
    char path[PATH_SIZE];  // as resolved, for messages
    uint64_t closes;       // how many times the slot was closed: a read that
                           // outlived its file's handle leaves the slot alone
};

fs_handle g_handles[ZT_FS_HANDLES];

// A number input as handles and counts read it: an integer unchanged, a real
// truncated toward zero, anything else 0.
int64_t handle_number(const zt_value* value) {
    if (value->tag == ZT_TAG_INT) return value->as.i;
    if (value->tag == ZT_TAG_REAL) {
        const double d = value->as.d;
        if (!(d > -HANDLE_NUMBER_LIMIT && d < HANDLE_NUMBER_LIMIT)) return 0;
        return static_cast<int64_t>(d);
    }
    return 0;
}

// The open handle of input i, or NULL.
fs_handle* handle_input(zt_block* block, zt_runtime_context* context, int input) {
    const int64_t n = handle_number(zt_block_get_input(block, context, input));
    if (n < 1 || n > ZT_FS_HANDLES) return nullptr;
    fs_handle* handle = &g_handles[n - 1];
    return handle->stream != nullptr ? handle : nullptr;
}

// Reads up to `limit` bytes from the stream's position (fewer at the end)
// into bytes. False when memory runs out.
bool read_bytes(FILE* stream, size_t limit, std::string* bytes) {
    bytes->clear();
    try {
        while (bytes->size() < limit) {
            const size_t want = std::min(READ_CHUNK, limit - bytes->size());
            const size_t used = bytes->size();
            bytes->resize(used + want);
            const size_t got = std::fread(bytes->data() + used, 1, want, stream);
            bytes->resize(used + got);
            if (got < want) break;
        }
    } catch (const std::bad_alloc&) {
        bytes->clear();
        return false;
    }
    return true;
}

// A text value of the bytes up to the first NUL.
zt_value text_of(const std::string& bytes) { return zt_value_text(bytes.c_str()); }

// ---------------------------------------------------------------------------
// 2. Handle blocks
// ---------------------------------------------------------------------------

void eval_open(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* name = zt_block_input_text(block, context, 0);
    int64_t result = 0;
    fs_handle* slot = std::find_if(std::begin(g_handles), std::end(g_handles),
                                   [](const fs_handle& h) { return h.stream == nullptr; });
    if (name[0] != '\0' && slot != std::end(g_handles)) {
        zt_runtime_resolve_path(name, slot->path, sizeof slot->path);
        // Only a regular file: a pipe or a device would hold the script.
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        slot->stream = zt_compat_open_regular_mode(slot->path, "r+b", reason, sizeof reason);
        slot->writable = slot->stream != nullptr;
        if (slot->stream == nullptr && reason[0] == '\0') {
            slot->stream = zt_compat_open_regular_mode(slot->path, "rb", reason, sizeof reason);
        }
        if (reason[0] != '\0') zt_runtime_set_error(context, "não abriu '%s': %s", slot->path, reason);
        if (slot->stream != nullptr) result = slot - g_handles + 1;
    }
    zt_block_set_output(block, 0, zt_value_int(result));
}

// A handle to the file emptied (created when missing) for writing from its
// start, so a script that writes a file again replaces its text; 0, with the
// reason, when it cannot be opened or every handle is taken.
void eval_openwrite(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* name = zt_block_input_text(block, context, 0);
    int64_t result = 0;
    fs_handle* slot = std::find_if(std::begin(g_handles), std::end(g_handles),
                                   [](const fs_handle& h) { return h.stream == nullptr; });
    if (name[0] != '\0' && slot == std::end(g_handles)) {
        zt_runtime_set_error(context, "não abriu '%s' para escrever: %d arquivos já abertos", name, ZT_FS_HANDLES);
    } else if (name[0] != '\0') {
        zt_runtime_resolve_path(name, slot->path, sizeof slot->path);
        // Only a regular file is emptied: a pipe, a device or a folder is refused.
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        slot->stream = zt_compat_open_regular_mode(slot->path, "wb", reason, sizeof reason);
        const int cause = errno;
        slot->writable = slot->stream != nullptr;
        if (slot->stream != nullptr) {
            result = slot - g_handles + 1;
        } else {
            zt_runtime_set_error(context, "não abriu '%s' para escrever: %s", slot->path,
                                 reason[0] != '\0' ? reason : zt_compat_errno_text(cause));
        }
    }
    zt_block_set_output(block, 0, zt_value_int(result));
}

// Outputs a text value that takes over `text` (malloc'ed, NUL-terminated):
// a read's room becomes the value with no copy.
void output_taken_text(zt_block* block, char* text) {
    zt_value value{};
    value.tag = ZT_TAG_TEXT;
    value.as.s = text;
    zt_block_set_output(block, 0, value);
}

// A descriptor a parked read owns: closed with the work, wherever that ends.
class owned_descriptor {
  public:
    explicit owned_descriptor(int descriptor) : descriptor_(descriptor) {}
    owned_descriptor(owned_descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    owned_descriptor& operator=(owned_descriptor&&) = delete;
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    ~owned_descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

// What a parked read through a handle read: the text (NULL when memory ran
// out) and how many of its bytes the position moves past.
struct handle_read {
    std::unique_ptr<char, decltype(&std::free)> text{nullptr, &std::free};
    size_t taken = 0;
};

// Reads `count` bytes of the handle from `position` on a worker while the
// script waits parked: through a descriptor of its own (pread, which moves no
// position the handle shares), piece by piece so that a stop ends it.
// Finished, the text is output and the handle's position moves past it,
// unless the handle was closed meanwhile; a stopped read moves nothing. False,
// with nothing done, when the handle's descriptor cannot be had (the read
// then runs in place).
bool park_handle_read(zt_block* block, zt_runtime_context* context, fs_handle* handle, long position, size_t count,
                      bool cut) {
    const int descriptor = ::fcntl(::fileno(handle->stream), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return false;
    zt_park(block, context, [&](zt_park_start& start) {
        auto read = [own = owned_descriptor(descriptor), position, count, cut](const zt_park_cancel& cancel) {
            handle_read done;
            // One byte past a cut tells whether a character crosses it.
            const size_t want = cut ? count + 1 : count;
            done.text.reset(zt_value_text_buffer(want));
            if (done.text == nullptr) return done;
            char* text = done.text.get();
            size_t got = 0;
            while (got < want && !cancel.stopped()) {
                const size_t piece = std::min(HANDLE_READ_PIECE, want - got);
                const ssize_t part =
                    ::pread(own.get(), text + got, piece, static_cast<off_t>(position) + static_cast<off_t>(got));
                if (part < 0 && errno == EINTR) continue;
                if (part <= 0) break;
                got += static_cast<size_t>(part);
            }
            done.taken = std::min(got, count);
            if (cut && got > count) {
                const size_t whole = zt_utf8_fit(text, got, count);
                if (whole > 0) done.taken = whole;
            }
            text[done.taken] = '\0';
            return done;
        };
        auto finish = [handle, closes = handle->closes, position](handle_read& done, zt_block* block,
                                                                  zt_runtime_context* context) {
            if (done.text == nullptr) {
                zt_runtime_set_error(context, "sem memória");
                zt_block_set_output(block, 0, zt_value_text(""));
                return;
            }
            if (handle->stream != nullptr && handle->closes == closes) {
                std::fseek(handle->stream, position + static_cast<long>(done.taken), SEEK_SET);
            }
            output_taken_text(block, done.text.release());
        };
        start(true, std::move(read), std::move(finish));
    });
    return true;
}

// Bytes from the position: all that is left, or at most the count (input 1)
// when it is above 0, cut back to a UTF-8 character boundary; the position
// moves past what was taken. Many bytes are read on a worker while the script
// waits parked.
void eval_read(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    auto* state = static_cast<zt_park_state*>(block->state);
    if (state != nullptr && state->job != nullptr && zt_runtime_resuming(context)) {
        // Parked on a read: only the work is looked at.
        zt_park(block, context, [](zt_park_start&) {});
        return;
    }
    fs_handle* handle = handle_input(block, context, 0);
    const int64_t count = handle_number(zt_block_get_input(block, context, 1));
    if (handle == nullptr) {
        zt_block_set_output(block, 0, zt_value_text(""));
        return;
    }
    FILE* stream = handle->stream;
    const long position = std::ftell(stream);
    long end = position;
    if (position >= 0 && std::fseek(stream, 0, SEEK_END) == 0) end = std::ftell(stream);
    std::fseek(stream, position < 0 ? 0 : position, SEEK_SET);
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(end) - position);
    const bool cut = count > 0 && count < left;
    const auto n = static_cast<size_t>(cut ? count : left);
    // What is asked is checked before a buffer is taken for it.
    if (n > ZT_FS_READ_TEXT_MAX) {
        char reason[ZT_COMPAT_REASON_SIZE];
        zt_compat_too_big_reason(n, ZT_FS_READ_TEXT_MAX, reason, sizeof reason);
        char after[ZT_COMPAT_REASON_SIZE + 4];
        zt_utf8_format(after, sizeof after, "': %s", reason);
        char message[ZT_ERROR_TEXT_SIZE];
        zt_compat_file_message(message, sizeof message, "não leu '", handle->path, after);
        zt_runtime_set_error(context, "%s", message);
        zt_block_set_output(block, 0, zt_value_text(""));
        return;
    }
    if (zt_park_long_read(n) && park_handle_read(block, context, handle, position, n, cut)) return;
    // One byte past a cut tells whether a character crosses it.
    std::string bytes;
    read_bytes(stream, cut ? n + 1 : n, &bytes);
    size_t taken = std::min(bytes.size(), n);
    if (cut && bytes.size() > n) {
        const size_t whole = zt_utf8_fit(bytes.data(), bytes.size(), n);
        if (whole > 0) taken = whole;
    }
    bytes.resize(taken);
    std::fseek(stream, position + static_cast<long>(taken), SEEK_SET);
    zt_block_set_output(block, 0, text_of(bytes));
}

// Writes the text at the handle's position. A handle that is not open, or one
// opened only for reading, takes nothing and reports nothing; a write that
// fails on a writable handle says so.
void eval_write(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    fs_handle* handle = handle_input(block, context, 0);
    const char* text = zt_block_input_text(block, context, 1);
    if (handle == nullptr || !handle->writable) return;
    // A write after a read needs a seek in between.
    std::fseek(handle->stream, 0, SEEK_CUR);
    const size_t length = std::strlen(text);
    if (std::fwrite(text, 1, length, handle->stream) != length || std::fflush(handle->stream) != 0) {
        zt_runtime_set_error(context, "erro ao gravar");
    }
}

void eval_append(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* name = zt_block_input_text(block, context, 0);
    const char* text = zt_block_input_text(block, context, 1);
    if (name[0] == '\0') return;
    char path[PATH_SIZE];
    zt_runtime_resolve_path(name, path, sizeof path);
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* stream = zt_compat_open_regular_mode(path, "ab", reason, sizeof reason);
    if (stream == nullptr) {
        if (reason[0] != '\0') {
            zt_runtime_set_error(context, "não abriu '%s': %s", path, reason);
        } else {
            zt_runtime_set_error(context, "não abriu '%s'", path);
        }
        return;
    }
    const size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, stream) == length;
    if (zt_compat_fclose(stream) != 0 || !written) zt_runtime_set_error(context, "erro ao gravar");
}

void eval_tell(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    fs_handle* handle = handle_input(block, context, 0);
    const int64_t position = handle != nullptr ? std::ftell(handle->stream) : -1;
    zt_block_set_output(block, 0, zt_value_int(position));
}

void eval_close(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    fs_handle* handle = handle_input(block, context, 0);
    if (handle == nullptr) return;
    zt_compat_fclose(handle->stream);
    handle->stream = nullptr;
    handle->writable = false;
    handle->closes++;
}

// ---------------------------------------------------------------------------
// 3. Whole files
// ---------------------------------------------------------------------------

// A whole-file read straight into a shared text's room.
char* make_text_room(size_t bytes) { return zt_text_room(bytes); }
char* grow_text_room(char* room, size_t, size_t bytes) { return zt_text_room_resize(room, bytes); }
constexpr zt_compat_read_room TEXT_ROOM = {make_text_room, grow_text_room, zt_text_room_free};

// FS.ReadText: the whole file as a text value that takes over the room the
// read made (no copy), or why it could not be read. A file that is not there
// reads as the empty text without a word; any other failure says why. A big
// file is read on a worker while the script waits parked, piece by piece so
// that a stop ends it soon (what it read is then freed on the worker); a
// small one is read in place, where parking would cost more than the read.
void eval_readtext(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const char* name = zt_block_input_text(block, context, 0);
        if (name[0] == '\0') return zt_block_set_output(block, 0, zt_value_text(""));
        std::string path(PATH_SIZE, '\0');
        zt_runtime_resolve_path(name, path.data(), path.size());
        path.resize(std::strlen(path.c_str()));
        // The size only chooses where the read runs; the read checks it again.
        struct stat info {};
        const bool sized = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
        const bool is_long = zt_park_long_read(sized ? static_cast<size_t>(info.st_size) : 0);
        start(is_long, [path = std::move(path), is_long](const zt_park_cancel&) {
            // Only a regular file: a pipe or a device would hold the script,
            // and a file above the limit is refused before anything is read.
            char reason[ZT_COMPAT_REASON_SIZE] = "";
            size_t length = 0;
            char* read = zt_compat_read_regular_into(path.c_str(), ZT_FS_READ_TEXT_MAX, &length, reason, sizeof reason,
                                                     is_long ? zt_work_cancelled : nullptr, TEXT_ROOM);
            if (read == nullptr) {
                const int error = errno;
                zt_park_result failed(zt_value_text(""));
                if (error != ENOENT && reason[0] != '\0') {
                    char after[ZT_COMPAT_REASON_SIZE + 4];
                    zt_utf8_format(after, sizeof after, "': %s", reason);
                    char message[ZT_ERROR_TEXT_SIZE];
                    zt_compat_file_message(message, sizeof message, "não abriu '", path.c_str(), after);
                    failed.set_error(message);
                }
                return failed;
            }
            // The read landed in a shared text's room: the value takes it over
            // (a text ends at its first 0 byte).
            zt_value text = zt_value_from_text_room(read, strnlen(read, length));
            return zt_park_result(text);
        });
    });
}

// ---------------------------------------------------------------------------
// 4. Folders and tests
// ---------------------------------------------------------------------------

// The names in the folder (the current one when empty), without "." and "..",
// in ASCII case-insensitive order (ties in byte order); empty when the folder
// does not open.
std::vector<std::string> folder_names(const char* folder) {
    std::vector<std::string> names;
    char path[PATH_SIZE];
    zt_runtime_resolve_path(folder[0] != '\0' ? folder : ".", path, sizeof path);
    DIR* dir = opendir(path);
    if (dir == nullptr) return names;
    names.reserve(32);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = strcasecmp(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

void eval_listdir(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_json_node* list = zt_json_new_array();
    for (const std::string& name : folder_names(zt_block_input_text(block, context, 0))) {
        zt_json_node* item = zt_json_new_string(name.c_str());
        zt_json_array_append(list, item);
        zt_json_release(item);
    }
    zt_block_set_output(block, 0, zt_value_from_json(list));
    zt_json_release(list);
}

void eval_listcount(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const size_t count = folder_names(zt_block_input_text(block, context, 0)).size();
    zt_block_set_output(block, 0, zt_value_int(static_cast<int64_t>(count)));
}

void eval_listitem(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const std::vector<std::string> names = folder_names(zt_block_input_text(block, context, 0));
    const int64_t number = handle_number(zt_block_get_input(block, context, 1));
    const bool inside = number >= 1 && static_cast<uint64_t>(number) <= names.size();
    zt_block_set_output(block, 0, zt_value_text(inside ? names[static_cast<size_t>(number - 1)].c_str() : ""));
}

// stat of the resolved path; false for an empty path.
bool path_stat(zt_block* block, zt_runtime_context* context, struct stat* info) {
    const char* name = zt_block_input_text(block, context, 0);
    if (name[0] == '\0') return false;
    char path[PATH_SIZE];
    zt_runtime_resolve_path(name, path, sizeof path);
    return stat(path, info) == 0;
}

void eval_isfile(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    struct stat info {};
    const bool yes = path_stat(block, context, &info) && S_ISREG(info.st_mode);
    zt_block_set_output(block, 0, zt_value_int(yes ? 1 : 0));
}

void eval_isdir(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    struct stat info {};
    const bool yes = path_stat(block, context, &info) && S_ISDIR(info.st_mode);
    zt_block_set_output(block, 0, zt_value_int(yes ? 1 : 0));
}

void eval_exists(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    struct stat info {};
    zt_block_set_output(block, 0, zt_value_int(path_stat(block, context, &info) ? 1 : 0));
}

// ---------------------------------------------------------------------------
// 5. Types
// ---------------------------------------------------------------------------

const zt_port_spec NAME_INPUTS[] = {{"nome", ZT_TAG_TEXT}};
const zt_port_spec READ_INPUTS[] = {{"arquivo", ZT_TAG_INT}, {"bytes", ZT_TAG_INT}};
const zt_port_spec PATH_INPUTS[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec WRITE_INPUTS[] = {{"arquivo", ZT_TAG_INT}, {"texto", ZT_TAG_TEXT}};
const zt_port_spec APPEND_INPUTS[] = {{"nome", ZT_TAG_TEXT}, {"texto", ZT_TAG_TEXT}};
const zt_port_spec HANDLE_INPUTS[] = {{"arquivo", ZT_TAG_INT}};
const zt_port_spec FOLDER_INPUTS[] = {{"pasta", ZT_TAG_TEXT}};
const zt_port_spec ITEM_INPUTS[] = {{"pasta", ZT_TAG_TEXT}, {"numero", ZT_TAG_INT}};
const zt_port_spec HANDLE_OUTPUTS[] = {{"handle", ZT_TAG_INT}};
const zt_port_spec TEXT_OUTPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec POSITION_OUTPUTS[] = {{"posicao", ZT_TAG_INT}};
const zt_port_spec LIST_OUTPUTS[] = {{"lista", ZT_TAG_JSON}};
const zt_port_spec COUNT_OUTPUTS[] = {{"quantidade", ZT_TAG_INT}};
const zt_port_spec NAME_OUTPUTS[] = {{"nome", ZT_TAG_TEXT}};
const zt_port_spec IS_FILE_OUTPUTS[] = {{"é arquivo?", ZT_TAG_INT}};
const zt_port_spec IS_DIR_OUTPUTS[] = {{"é pasta?", ZT_TAG_INT}};
const zt_port_spec EXISTS_OUTPUTS[] = {{"existe?", ZT_TAG_INT}};

const zt_builtin_type TYPES[] = {
    {.name = "FS.Open", .inputs = NAME_INPUTS, .input_count = 1, .outputs = HANDLE_OUTPUTS, .output_count = 1,
     .evaluate = eval_open},
    {.name = "FS.Read", .inputs = READ_INPUTS, .input_count = 2, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_read, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "FS.ReadText", .inputs = PATH_INPUTS, .input_count = 1, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_readtext, .spec = "leia o arquivo %1", .defaults = "projeto.json",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_readtext",
     .description = "Le o arquivo inteiro de uma vez e devolve o texto (vazio se nao abrir)"},
    {.name = "FS.Write", .inputs = WRITE_INPUTS, .input_count = 2, .evaluate = eval_write},
    {.name = "FS.Append", .inputs = APPEND_INPUTS, .input_count = 2, .evaluate = eval_append},
    {.name = "FS.Tell", .inputs = HANDLE_INPUTS, .input_count = 1, .outputs = POSITION_OUTPUTS, .output_count = 1,
     .evaluate = eval_tell},
    {.name = "FS.Close", .inputs = HANDLE_INPUTS, .input_count = 1, .evaluate = eval_close},
    {.name = "FS.ListDir", .inputs = FOLDER_INPUTS, .input_count = 1, .outputs = LIST_OUTPUTS, .output_count = 1,
     .evaluate = eval_listdir, .spec = "itens da pasta %1", .defaults = ".|", .documented_name = "eval_listdir",
     .description = "Lista com os nomes dos itens da pasta (ordem alfabetica)"},
    {.name = "FS.ListCount", .inputs = FOLDER_INPUTS, .input_count = 1, .outputs = COUNT_OUTPUTS,
     .output_count = 1, .evaluate = eval_listcount, .spec = "quantidade de itens na pasta %1", .defaults = ".|",
     .documented_name = "eval_listcount", .description = "Quantos itens (arquivos e pastas) a pasta tem"},
    {.name = "FS.ListItem", .inputs = ITEM_INPUTS, .input_count = 2, .outputs = NAME_OUTPUTS, .output_count = 1,
     .evaluate = eval_listitem, .spec = "item %2 da pasta %1", .defaults = ".|1", .documented_name = "eval_listitem",
     .description = "Nome do item N da pasta (1 = primeiro, ordem alfabetica)"},
    {.name = "FS.IsFile", .inputs = PATH_INPUTS, .input_count = 1, .outputs = IS_FILE_OUTPUTS, .output_count = 1,
     .evaluate = eval_isfile, .spec = "%1 é arquivo?", .defaults = "projeto.json", .documented_name = "eval_isfile",
     .description = "Verdadeiro se o caminho for um arquivo"},
    {.name = "FS.IsDir", .inputs = PATH_INPUTS, .input_count = 1, .outputs = IS_DIR_OUTPUTS, .output_count = 1,
     .evaluate = eval_isdir, .spec = "%1 é pasta?", .defaults = ".", .documented_name = "eval_isdir",
     .description = "Verdadeiro se o caminho for uma pasta"},
    {.name = "FS.Exists", .inputs = PATH_INPUTS, .input_count = 1, .outputs = EXISTS_OUTPUTS, .output_count = 1,
     .evaluate = eval_exists, .spec = "%1 existe?", .defaults = "projeto.json", .documented_name = "eval_exists",
     .description = "Verdadeiro se o caminho existir (arquivo ou pasta)"},
    {.name = "FS.OpenWrite", .inputs = NAME_INPUTS, .input_count = 1, .outputs = HANDLE_OUTPUTS, .output_count = 1,
     .evaluate = eval_openwrite, .spec = "abra %1 para escrever", .defaults = "saida.txt",
     .documented_name = "eval_openwrite",
     .description = "Abre o arquivo para escrever do comeco (cria ou esvazia) e devolve o numero para \"escreva\""},
};

}  // namespace

std::span<const zt_builtin_type> zt_fs_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_fs_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_fs_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace

extern "C" {

void zt_fs_deinit(zt_runtime_context*, zt_library*) {
    for (fs_handle& handle : g_handles) {
        if (handle.stream != nullptr) zt_compat_fclose(handle.stream);
        handle.stream = nullptr;
        handle.writable = false;
        handle.closes++;
    }
}

}  // extern "C"
