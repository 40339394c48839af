// Files of the image codecs: whole reads, safe saves, error texts, load and save
// guarded against running out of memory, and the Load and Save blocks.
#include "zt_image_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "zt_compat.h"
#include "zt_image_input.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_utf8.h"

namespace {

constexpr size_t PATH_SIZE = 1100;

// Why a file could not be read, for a failure without a reason of its own.
const char* read_failure_text(int error) {
    return error == ENOMEM ? "sem memoria" : zt_compat_read_errno_text(error);
}

// Writes the bytes as the file at path (used as given): first into a new
// temporary file beside it, every write and the close checked, then renamed
// over the old file. A failure removes the temporary and leaves an old file
// as it was.
zt_image_write_status zt_image_write_file(const char* path, const unsigned char* data, size_t size) {
    if (path == nullptr || path[0] == '\0') return zt_image_write_status::not_created;
    // Only a regular file is replaced: a device, a pipe or a folder stays as it is.
    switch (zt_compat_replace_file(path, data, size, nullptr, 0)) {
        case ZT_COMPAT_REPLACED: return zt_image_write_status::ok;
        case ZT_COMPAT_REPLACE_WRITE_FAILED:
        case ZT_COMPAT_REPLACE_CLOSE_FAILED: return zt_image_write_status::write_failed;
        default: return zt_image_write_status::not_created;
    }
}

}  // namespace

void zt_codec_error_set(char (&text)[ZT_CODEC_ERROR_SIZE], const char* format, ...) {
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(text, sizeof text, format, args);
    va_end(args);
}

zt_image* zt_codec_load_file(const char* path, char (&error)[ZT_CODEC_ERROR_SIZE],
                             zt_image* (*decode)(const unsigned char* data, size_t size)) {
    error[0] = '\0';
    if (path == nullptr) {
        zt_codec_error_set(error, "caminho nulo");
        return nullptr;
    }
    char resolved[PATH_SIZE];
    zt_runtime_resolve_path(path, resolved, sizeof resolved);
    // Only a regular file (a pipe or a device would hold the reader), and one
    // no larger than an image file can be, is read; the bytes are decoded
    // where they were read.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    errno = 0;
    char* data = zt_compat_read_regular(resolved, ZT_IMAGE_FILE_MAX, &length, reason, sizeof reason);
    if (data == nullptr) {
        if (reason[0] == '\0') zt_utf8_copy(reason, sizeof reason, read_failure_text(errno));
        char after[ZT_COMPAT_REASON_SIZE + 4];
        zt_utf8_format(after, sizeof after, "': %s", reason);
        zt_compat_file_message(error, sizeof error, "nao abriu '", resolved, after);
        return nullptr;
    }
    zt_image* image = decode(reinterpret_cast<const unsigned char*>(data), length);
    std::free(data);
    return image;
}

bool zt_codec_write_file(const char* path, const std::vector<unsigned char>& bytes,
                         char (&error)[ZT_CODEC_ERROR_SIZE]) {
    char resolved[PATH_SIZE];
    zt_runtime_resolve_path(path, resolved, sizeof resolved);
    switch (zt_image_write_file(resolved, bytes.data(), bytes.size())) {
        case zt_image_write_status::ok: return true;
        case zt_image_write_status::not_created: zt_codec_error_set(error, "nao criou '%s'", resolved); break;
        case zt_image_write_status::write_failed: zt_codec_error_set(error, "erro ao gravar"); break;
    }
    return false;
}

bool zt_codec_save_ready(const zt_image* image, const char* path, char (&error)[ZT_CODEC_ERROR_SIZE]) {
    error[0] = '\0';
    if (image == nullptr || path == nullptr) {
        zt_codec_error_set(error, "imagem/caminho nulo");
        return false;
    }
    if (zt_image_width(image) <= 0 || zt_image_height(image) <= 0) {
        zt_codec_error_set(error, "imagem vazia");
        return false;
    }
    return true;
}

zt_image* zt_codec_load_guarded(const char* path, char (&error)[ZT_CODEC_ERROR_SIZE],
                                zt_image* (*load)(const char* path)) {
    try {
        return load(path);
    } catch (const std::bad_alloc&) {
        zt_codec_error_set(error, "sem memoria");
        return nullptr;
    }
}

bool zt_codec_save_guarded(zt_image* image, const char* path, char (&error)[ZT_CODEC_ERROR_SIZE],
                           bool (*save)(zt_image* image, const char* path)) {
    try {
        return save(image, path);
    } catch (const std::bad_alloc&) {
        zt_codec_error_set(error, "sem memoria");
        return false;
    }
}

namespace {

// What a load made: the image (its own until done takes it), or why it failed.
struct codec_loaded {
    zt_image* image = nullptr;
    std::string failure;

    codec_loaded() = default;
    codec_loaded(codec_loaded&& other) noexcept
        : image(std::exchange(other.image, nullptr)), failure(std::move(other.failure)) {}
    codec_loaded& operator=(codec_loaded&&) = delete;
    ~codec_loaded() { zt_image_release(image); }
};

// The load of an image file, parked for a big file. Why a load failed is
// asked on the thread that loaded, through `why` (with the path) or else the
// codec's `error`; `done` ends the block on the block's thread.
void park_load(zt_block* block, zt_runtime_context* context, const char* path, zt_image* (*load)(const char*),
               zt_codec_why_fn why, const char* (*error)(void), zt_codec_done_fn done) {
    zt_park(block, context, [&](zt_park_start& start) {
        char resolved[PATH_SIZE];
        zt_runtime_resolve_path(path != nullptr ? path : "", resolved, sizeof resolved);
        // The size only chooses where the load runs; the reader checks it again.
        struct stat info {};
        const bool big = path != nullptr && ::stat(resolved, &info) == 0 && S_ISREG(info.st_mode) &&
                         zt_park_long_decode(static_cast<size_t>(info.st_size));
        const std::string named = path != nullptr ? path : "";
        auto read = [named, load, why, error](const zt_park_cancel&) {
            codec_loaded loaded;
            loaded.image = load(named.c_str());
            if (loaded.image != nullptr) return loaded;
            if (why != nullptr) {
                loaded.failure = why(named.c_str());
            } else if (const char* text = error != nullptr ? error() : nullptr) {
                loaded.failure = text;
            }
            return loaded;
        };
        auto finish = [named, done](codec_loaded& loaded, zt_block* block, zt_runtime_context* context) {
            done(block, context, named.c_str(), std::exchange(loaded.image, nullptr), loaded.failure.c_str());
        };
        start(big, std::move(read), std::move(finish));
    });
}

// The codec Load block's end: the image output, or the codec's error.
void output_or_fail(zt_block* block, zt_runtime_context* context, const char*, zt_image* image, const char* why) {
    if (image == nullptr) {
        zt_runtime_set_error(context, "%s", why);
    } else {
        zt_image_output(block, 0, image);
    }
}

}  // namespace

void zt_codec_park_load(zt_block* block, zt_runtime_context* context, const char* path,
                        zt_image* (*load)(const char* path), zt_codec_why_fn why, zt_codec_done_fn done) {
    park_load(block, context, path, load, why, nullptr, done);
}

void zt_codec_eval_load(zt_block* block, zt_runtime_context* context, zt_image* (*load)(const char* path),
                        const char* (*error)(void)) {
    park_load(block, context, zt_block_input_text(block, context, 0), load, nullptr, error, output_or_fail);
}

void zt_codec_eval_save(zt_block* block, zt_runtime_context* context,
                        bool (*save)(zt_image* image, const char* path), const char* error) {
    zt_image* image = zt_value_as_image(zt_block_get_input(block, context, 0));
    const char* path = zt_block_input_text(block, context, 1);
    if (image == nullptr) {
        zt_runtime_set_error(context, "imagem/caminho nulo");
    } else if (!save(image, path)) {
        zt_runtime_set_error(context, "%s", error);
    }
    block->dirty = 0;
}
