// Files of the image codecs: a whole file read into memory, a save that never
// destroys the file it replaces, the codecs' 200-byte error texts, their load
// and save guarded against running out of memory, and the Load and Save blocks
// every codec has.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_image.h"

inline constexpr size_t ZT_CODEC_ERROR_SIZE = 200;

// How a save ended.
enum class zt_image_write_status {
    ok,
    not_created,  // the temporary could not be made or put in the file's place
    write_failed  // a write or the close failed
};

// Formats into a codec's error text, cut at a UTF-8 boundary.
void zt_codec_error_set(char (&text)[ZT_CODEC_ERROR_SIZE], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The largest image file read: a 4096 x 4096 image written as P3 text with
// 16-bit samples fits.
inline constexpr size_t ZT_IMAGE_FILE_MAX = size_t{512} << 20;

// Resolves path by the runtime's rule, reads the whole file and decodes it.
// Without a path the error is "caminho nulo"; a file that is not read gets
// "nao abriu '<resolved path>': <why>" (not there, not a regular file, larger
// than ZT_IMAGE_FILE_MAX with its size...). The error is cleared first.
zt_image* zt_codec_load_file(const char* path, char (&error)[ZT_CODEC_ERROR_SIZE],
                             zt_image* (*decode)(const unsigned char* data, size_t size));

// Resolves path by the runtime's rule and saves the bytes there through
// zt_image_write_file; a failure gets "nao criou '<resolved path>'" or
// "erro ao gravar".
bool zt_codec_write_file(const char* path, const std::vector<unsigned char>& bytes,
                         char (&error)[ZT_CODEC_ERROR_SIZE]);

// The checks a codec's save starts with: the error cleared, then false with
// "imagem/caminho nulo" without an image or a path, or "imagem vazia" for an
// image without pixels.
bool zt_codec_save_ready(const zt_image* image, const char* path, char (&error)[ZT_CODEC_ERROR_SIZE]);

// A codec's load and save run with an allocation failure turned into the
// error "sem memoria": the image (NULL on failure) or whether it was saved.
zt_image* zt_codec_load_guarded(const char* path, char (&error)[ZT_CODEC_ERROR_SIZE],
                                zt_image* (*load)(const char* path));
bool zt_codec_save_guarded(zt_image* image, const char* path, char (&error)[ZT_CODEC_ERROR_SIZE],
                           bool (*save)(zt_image* image, const char* path));

// Why a load of the path failed, asked on the thread that loaded (the codecs'
// error texts are the calling thread's own).
using zt_codec_why_fn = std::string (*)(const char* path);
// What a load block does with the image (its reference is the callee's) or,
// when it is NULL, with why it failed; on the block's thread.
using zt_codec_done_fn = void (*)(zt_block* block, zt_runtime_context* context, const char* path, zt_image* image,
                                  const char* why);

// Evaluates a load block: load(path) runs in place for a small file, and on a
// worker while the script waits parked for a file of ZT_PARK_LONG_DECODE_BYTES
// or more (the state of the block's type is a zt_park_state); done gets the
// result either way. A stopped load is dropped on its worker.
void zt_codec_park_load(zt_block* block, zt_runtime_context* context, const char* path,
                        zt_image* (*load)(const char* path), zt_codec_why_fn why, zt_codec_done_fn done);

// A codec's Load block: input 0 is the path; a failure is the codec's error
// (`error` answers it on the thread that loaded). Parked as zt_codec_park_load.
void zt_codec_eval_load(zt_block* block, zt_runtime_context* context, zt_image* (*load)(const char* path),
                        const char* (*error)(void));

// A codec's Save block: inputs 0 and 1 are the image and the path; without an
// image the error is "imagem/caminho nulo", a failure is the codec's error.
void zt_codec_eval_save(zt_block* block, zt_runtime_context* context,
                        bool (*save)(zt_image* image, const char* path), const char* error);
