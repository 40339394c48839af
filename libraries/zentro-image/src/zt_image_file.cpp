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
#include "zt_work_job.h"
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

// The load of an image file as a work (zt_work_job.h): the image it made is
// its own until done takes it. Why a load failed is asked on the thread that
// loaded, through `why` (with the path) or else the codec's `error`.
class codec_load_work {
  public:
    static constexpr bool JOINS = false;

    codec_load_work(const char* path, bool long_work, zt_image* (*load)(const char*), zt_codec_why_fn why,
                    const char* (*error)(void), zt_codec_done_fn done)
        : path_(path), long_(long_work), load_(load), why_(why), error_(error), done_(done) {}
    codec_load_work(codec_load_work&& other) noexcept
        : path_(std::move(other.path_)), long_(other.long_), load_(other.load_), why_(other.why_),
          error_(other.error_), done_(other.done_), image_(other.image_), failure_(std::move(other.failure_)) {
        other.image_ = nullptr;
    }
    codec_load_work& operator=(codec_load_work&&) = delete;
    codec_load_work(const codec_load_work&) = delete;
    codec_load_work& operator=(const codec_load_work&) = delete;
    ~codec_load_work() { zt_image_release(image_); }

    bool long_work() const { return long_; }
    void run() {
        image_ = load_(path_.c_str());
        if (image_ != nullptr) return;
        if (why_ != nullptr) {
            failure_ = why_(path_.c_str());
        } else if (const char* text = error_ != nullptr ? error_() : nullptr) {
            failure_ = text;
        }
    }
    void finish(zt_block* block, zt_runtime_context* context) {
        zt_image* image = image_;
        image_ = nullptr;
        done_(block, context, path_.c_str(), image, failure_.c_str());
    }

  private:
    std::string path_;
    bool long_;
    zt_image* (*load_)(const char*);
    zt_codec_why_fn why_;
    const char* (*error_)(void);
    zt_codec_done_fn done_;
    zt_image* image_ = nullptr;
    std::string failure_;
};

void park_load(zt_block* block, zt_runtime_context* context, const char* path, zt_image* (*load)(const char*),
               zt_codec_why_fn why, const char* (*error)(void), zt_codec_done_fn done) {
    zt_work_park<codec_load_work>(block, context, [&]() -> std::optional<codec_load_work> {
        char resolved[PATH_SIZE];
        zt_runtime_resolve_path(path != nullptr ? path : "", resolved, sizeof resolved);
        // The size only chooses where the load runs; the reader checks it again.
        struct stat info {};
        const bool big = path != nullptr && ::stat(resolved, &info) == 0 && S_ISREG(info.st_mode) &&
                         static_cast<unsigned long long>(info.st_size) >= ZT_CODEC_LONG_LOAD_BYTES;
        return codec_load_work(path != nullptr ? path : "", big, load, why, error, done);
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
