// Files of the image codecs: whole reads, safe saves, error texts and the
// Load and Save blocks.
#include "zt_image_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zt_compat.h"
#include "zt_image_input.h"
#include "zt_runtime.h"
#include "zt_utf8.h"

namespace {

constexpr size_t PATH_SIZE = 1100;

// Reads the whole file at path (used as given) into out. False when it does
// not open or a read fails; errno then tells why.
bool zt_image_read_file(const char* path, std::vector<unsigned char>* out) {
    out->clear();
    if (path == nullptr) return false;
    // Only a regular file: a pipe or a device would hold the reader.
    size_t length = 0;
    char* data = zt_compat_read_regular(path, SIZE_MAX, &length, nullptr, 0);
    if (data == nullptr) return false;
    out->assign(data, data + length);
    std::free(data);
    return true;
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
                             zt_image* (*decode)(const unsigned char* data, size_t size),
                             void (*open_failed)(char (&error)[ZT_CODEC_ERROR_SIZE])) {
    error[0] = '\0';
    if (path == nullptr) {
        zt_codec_error_set(error, "caminho nulo");
        return nullptr;
    }
    char resolved[PATH_SIZE];
    zt_runtime_resolve_path(path, resolved, sizeof resolved);
    std::vector<unsigned char> bytes;
    if (!zt_image_read_file(resolved, &bytes)) {
        if (open_failed != nullptr) {
            open_failed(error);
        } else {
            zt_codec_error_set(error, "nao abriu '%s'", resolved);
        }
        return nullptr;
    }
    return decode(bytes.data(), bytes.size());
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

void zt_codec_eval_load(zt_block* block, zt_runtime_context* context, zt_image* (*load)(const char* path),
                        const char* error) {
    zt_image* image = load(zt_block_input_text(block, context, 0));
    if (image == nullptr) {
        zt_runtime_set_error(context, "%s", error);
    } else {
        zt_image_output(block, 0, image);
    }
    block->dirty = 0;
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
