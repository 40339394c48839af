// Images (refcounted, with pixel buffers shared between clones until one of
// them is written), the codec registry by file extension and the store of
// named images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_ref.h"

inline constexpr int ZT_CODEC_MAX = 24;
inline constexpr size_t ZT_CODEC_EXTENSION_MAX = 11;
inline constexpr int ZT_IMAGESTORE_MAX = 32;
inline constexpr size_t ZT_IMAGESTORE_NAME_MAX = 63;
// The largest pixel buffer an image may have, in bytes: every byte offset of an
// image fits an int, so code that indexes pixels with int arithmetic stays valid.
inline constexpr size_t ZT_IMAGE_BYTES_MAX = 0x7FFFFFFF;

struct zt_image : zt_refcounted {
    int width;
    int height;
    int channels;  // 1 gray, 3 RGB, 4 RGBA
    // Read freely; written only through zt_image_pixels or zt_image_set_pixel.
    // The buffer may be shared with clones of the image (zt_image_clone): those
    // two functions first give the image a buffer of its own, so a write through
    // this field itself, or through a pointer kept from before the image was
    // last cloned, would change every image sharing the buffer.
    unsigned char* pixels;
    // What the pixels were last seen as: a number no other content of any
    // image ever had, or 0 once they may have been written since (see
    // zt_image_version). Only the image functions touch it.
    uint64_t version;
};

using zt_codec_load_fn = zt_image* (*)(const char* path);
using zt_codec_save_fn = bool (*)(zt_image* image, const char* path);
// The message of the codec's last failed load or save ("" after a success).
using zt_codec_error_fn = const char* (*)(void);

struct zt_codec {
    char extension[ZT_CODEC_EXTENSION_MAX + 1];
    zt_codec_load_fn load;
    zt_codec_save_fn save;
    zt_codec_error_fn error;  // may be NULL: the codec gives no message
};

extern "C" {

// A new image (count 1) with every pixel byte 0; NULL when width or height is not
// positive, channels is not 1, 3 or 4, the pixel buffer would exceed
// ZT_IMAGE_BYTES_MAX, or memory runs out.
zt_image* zt_image_new(int width, int height, int channels);
void zt_image_retain(zt_image* image);
void zt_image_release(zt_image* image);
// A new image (count 1) with the image's size and a buffer of its own holding
// the same pixels; NULL for NULL or when memory runs out.
zt_image* zt_image_copy(const zt_image* image);
// A new image (count 1) with the image's size and pixels that shares its pixel
// buffer: no pixel is copied until either image is written, and then only that
// image gets a buffer of its own. It has the image's version. Any thread that
// holds the image; NULL for NULL or when memory runs out.
zt_image* zt_image_clone(const zt_image* image);
int zt_image_width(const zt_image* image);
int zt_image_height(const zt_image* image);
int zt_image_channels(const zt_image* image);
// The writable pixels. Asking for them counts as a change of the pixels:
// code that writes through the pointer later again (after the image was
// drawn) calls zt_image_touch after writing. Readers use the const pixels.
// When the buffer is shared with a clone the image first gets a copy of its
// own, so the pointer is the image's alone until the image is next cloned (ask
// again after that). NULL for NULL, or when that copy cannot get memory (the
// image is then left as it was).
unsigned char* zt_image_pixels(zt_image* image);
const unsigned char* zt_image_const_pixels(const zt_image* image);
// Marks the pixels as changed: the next zt_image_version answers a new number.
void zt_image_touch(zt_image* image);
// A number that changes whenever the pixels may have changed and is never
// shared by two different contents, across all images of the process: equal
// versions mean equal pixels. Main thread; 0 for NULL.
uint64_t zt_image_version(zt_image* image);
// True when (x, y) lies inside and the pixel was written (a change, as above;
// false also when a shared buffer cannot be copied). Channel values are
// clamped to 0..255; a gray image stores (299 r + 587 g + 114 b) / 1000.
bool zt_image_set_pixel(zt_image* image, int x, int y, int r, int g, int b, int a);
// True when (x, y) lies inside. Gray gives its value as r, g and b; gray and RGB
// give alpha 255. Any out pointer may be NULL.
bool zt_image_get_pixel(const zt_image* image, int x, int y, int* r, int* g, int* b, int* a);

// The extension is lower-cased and cut to 11 bytes; registering an extension
// again replaces its functions. False for a NULL or empty extension or when
// ZT_CODEC_MAX extensions are registered.
bool zt_codec_register(const char* extension, zt_codec_load_fn load, zt_codec_save_fn save,
                       zt_codec_error_fn error = nullptr);
int zt_codec_count(void);
// The codec at index 0..count-1 in registration order; NULL outside.
const zt_codec* zt_codec_at(int index);
// The codec of the text after the path's last '.', compared lower-cased; NULL
// for a path without '.' or ending in '.', or an extension nobody registered.
const zt_codec* zt_codec_find(const char* path);
zt_image* zt_codec_load(const char* path);
bool zt_codec_save(zt_image* image, const char* path);
// Empties the registry (tests and shut-down).
void zt_codec_clear(void);

// Stores the image under the name (cut to 63 bytes; NULL or empty is "imagem"),
// retaining it. A name already stored gets the new image and keeps its number.
// Answers the entry's number (1..32), or 0 for a NULL image or a full store.
int zt_imagestore_put(const char* name, zt_image* image);
// Borrowed. An exact name first; otherwise the base of the name (after the last
// '/') with or without its extension against each stored name with or without
// its own, so "gato" finds "gato.png" and "imagens/gato.png" finds "gato".
zt_image* zt_imagestore_find(const char* name);
zt_image* zt_imagestore_at(int number);
int zt_imagestore_count(void);
const char* zt_imagestore_name_at(int number);  // "" out of range
// Releases every stored image and empties the store; also run at process exit.
void zt_imagestore_clear(void);

}  // extern "C"
