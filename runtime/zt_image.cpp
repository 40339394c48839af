// Images (refcounted, over pixel buffers shared by clones until written), the
// codec registry by file extension and the process-wide store of named images.
//
//   1. Images
//   2. Codec registry
//   3. Named-image store
#include "zt_image.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "zt_compat.h"
#include "zt_utf8.h"

// ---------------------------------------------------------------------------
// 1. Images
// ---------------------------------------------------------------------------

namespace {

// A pixel buffer is one allocation: this header, then the pixels. The count
// is of the images whose `pixels` point into it. Why no two threads ever race
// on pixels, with images handed to parked works on workers:
//   - an image record (its fields, `pixels` among them) is used by one thread
//     at a time: the block's thread, or the worker of a work that owns it
//     (handed over when the job starts and back when it is done);
//   - a buffer whose count is above 1 is only read: every writer goes through
//     detach, which copies it for the writing image and drops that image's
//     hold (acq_rel);
//   - the count grows only on a thread that holds an image of the buffer, so
//     an acquire load that sees 1 means no other image reaches the buffer any
//     more, and every read through the images that let it go happened before
//     their release: the writer may write in place.
// The count is atomic because the images sharing a buffer may be let go on
// different threads (a work's clone on its worker, its source on the block's).
struct pixel_buffer {
    std::atomic<int> images;
};
// The pixels start a cache line after the allocation, which keeps them as
// aligned as malloc's memory and the count off their first line.
constexpr size_t PIXEL_HEADER = 64;
static_assert(sizeof(pixel_buffer) <= PIXEL_HEADER && PIXEL_HEADER % alignof(std::max_align_t) == 0);

pixel_buffer* buffer_of(const unsigned char* pixels) {
    return reinterpret_cast<pixel_buffer*>(const_cast<unsigned char*>(pixels) - PIXEL_HEADER);
}

// A buffer of `bytes` zero pixels held by one image; NULL when memory runs out.
unsigned char* buffer_new(size_t bytes) {
    void* block = std::calloc(1, PIXEL_HEADER + bytes);
    if (block == nullptr) return nullptr;
    new (block) pixel_buffer{1};
    auto* pixels = static_cast<unsigned char*>(block) + PIXEL_HEADER;
    // A large picture is written whole (filled, copied, drawn): a fault per
    // 2 MiB rather than per 4 KiB.
    zt_compat_offer_huge_pages(pixels, bytes);
    return pixels;
}

void buffer_retain(const unsigned char* pixels) { buffer_of(pixels)->images.fetch_add(1, std::memory_order_relaxed); }

// Drops one image's hold; the last one frees the buffer.
void buffer_release(unsigned char* pixels) {
    if (pixels == nullptr) return;
    pixel_buffer* buffer = buffer_of(pixels);
    if (buffer->images.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    buffer->~pixel_buffer();
    std::free(buffer);
}

bool buffer_shared(const unsigned char* pixels) {
    return buffer_of(pixels)->images.load(std::memory_order_acquire) > 1;
}

void image_destroy(void* object) {
    auto* image = static_cast<zt_image*>(object);
    buffer_release(image->pixels);
    std::free(image);
}

const zt_object_class_record IMAGE_CLASS = {"imagem", image_destroy};

// The pixel byte count of a valid size, or 0 when the size is invalid or the
// buffer would pass ZT_IMAGE_BYTES_MAX. Computed in size_t with overflow checks.
size_t image_byte_count(int width, int height, int channels) {
    if (width <= 0 || height <= 0) return 0;
    if (channels != 1 && channels != 3 && channels != 4) return 0;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto c = static_cast<size_t>(channels);
    if (w > ZT_IMAGE_BYTES_MAX / h) return 0;
    if (w * h > ZT_IMAGE_BYTES_MAX / c) return 0;
    return w * h * c;
}

// The offset of pixel (x, y), or false when it lies outside.
bool pixel_offset(const zt_image* image, int x, int y, size_t* offset) {
    if (image == nullptr || image->pixels == nullptr) return false;
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return false;
    *offset = (static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x)) *
              static_cast<size_t>(image->channels);
    return true;
}

unsigned char channel_byte(int value) { return static_cast<unsigned char>(std::clamp(value, 0, 255)); }

// An image record of the size holding `pixels` (whose hold it takes over);
// NULL when memory runs out.
zt_image* image_record(int width, int height, int channels, unsigned char* pixels) {
    auto* image = static_cast<zt_image*>(std::calloc(1, sizeof(zt_image)));
    if (image == nullptr) return nullptr;
    zt_ref_init(image, &IMAGE_CLASS);
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels = pixels;
    return image;
}

zt_image* image_allocate(int width, int height, int channels) {
    const size_t bytes = image_byte_count(width, height, channels);
    if (bytes == 0) return nullptr;
    unsigned char* pixels = buffer_new(bytes);
    if (pixels == nullptr) return nullptr;
    zt_image* image = image_record(width, height, channels, pixels);
    if (image == nullptr) buffer_release(pixels);
    return image;
}

// Gives the image a buffer of its own when it shares one, holding the same
// pixels; false (the image left as it was) when memory runs out.
bool detach(zt_image* image) {
    if (image->pixels == nullptr || !buffer_shared(image->pixels)) return true;
    const size_t bytes = image_byte_count(image->width, image->height, image->channels);
    unsigned char* own = buffer_new(bytes);
    if (own == nullptr) return false;
    std::memcpy(own, image->pixels, bytes);
    buffer_release(image->pixels);
    image->pixels = own;
    return true;
}

}  // namespace

extern "C" {

zt_image* zt_image_new(int width, int height, int channels) { return image_allocate(width, height, channels); }

void zt_image_retain(zt_image* image) { zt_ref_retain(image); }

void zt_image_release(zt_image* image) { zt_ref_release(image); }

zt_image* zt_image_copy(const zt_image* image) {
    if (image == nullptr || image->pixels == nullptr) return nullptr;
    zt_image* copy = image_allocate(image->width, image->height, image->channels);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->pixels, image->pixels, image_byte_count(image->width, image->height, image->channels));
    return copy;
}

zt_image* zt_image_clone(const zt_image* image) {
    if (image == nullptr || image->pixels == nullptr) return nullptr;
    buffer_retain(image->pixels);
    zt_image* clone = image_record(image->width, image->height, image->channels, image->pixels);
    if (clone == nullptr) {
        buffer_release(image->pixels);
        return nullptr;
    }
    clone->version = image->version;
    return clone;
}

int zt_image_width(const zt_image* image) { return image != nullptr ? image->width : 0; }

int zt_image_height(const zt_image* image) { return image != nullptr ? image->height : 0; }

int zt_image_channels(const zt_image* image) { return image != nullptr ? image->channels : 0; }

unsigned char* zt_image_pixels(zt_image* image) {
    if (image == nullptr || !detach(image)) return nullptr;
    image->version = 0;
    return image->pixels;
}

void zt_image_touch(zt_image* image) {
    if (image != nullptr) image->version = 0;
}

uint64_t zt_image_version(zt_image* image) {
    // Versions are handed out when asked for, so a run of writes costs one.
    static std::atomic<uint64_t> last_version{0};
    if (image == nullptr) return 0;
    if (image->version == 0) image->version = last_version.fetch_add(1, std::memory_order_relaxed) + 1;
    return image->version;
}

const unsigned char* zt_image_const_pixels(const zt_image* image) {
    return image != nullptr ? image->pixels : nullptr;
}

bool zt_image_set_pixel(zt_image* image, int x, int y, int r, int g, int b, int a) {
    size_t offset = 0;
    if (!pixel_offset(image, x, y, &offset) || !detach(image)) return false;
    image->version = 0;
    unsigned char* pixel = image->pixels + offset;
    const unsigned char red = channel_byte(r);
    const unsigned char green = channel_byte(g);
    const unsigned char blue = channel_byte(b);
    switch (image->channels) {
        case 1:
            pixel[0] = static_cast<unsigned char>((299 * red + 587 * green + 114 * blue) / 1000);
            return true;
        case 3:
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
            return true;
        case 4:
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
            pixel[3] = channel_byte(a);
            return true;
        default:
            return false;
    }
}

bool zt_image_get_pixel(const zt_image* image, int x, int y, int* r, int* g, int* b, int* a) {
    size_t offset = 0;
    if (!pixel_offset(image, x, y, &offset)) return false;
    const unsigned char* pixel = image->pixels + offset;
    int red = pixel[0], green = pixel[0], blue = pixel[0], alpha = 255;
    if (image->channels >= 3) {
        green = pixel[1];
        blue = pixel[2];
    }
    if (image->channels == 4) alpha = pixel[3];
    if (r != nullptr) *r = red;
    if (g != nullptr) *g = green;
    if (b != nullptr) *b = blue;
    if (a != nullptr) *a = alpha;
    return true;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// 2. Codec registry
// ---------------------------------------------------------------------------

namespace {

zt_codec g_codecs[ZT_CODEC_MAX];
int g_codec_count = 0;

// Writes the extension lower-cased and cut to ZT_CODEC_EXTENSION_MAX bytes.
void normalize_extension(std::string_view extension, char (&out)[ZT_CODEC_EXTENSION_MAX + 1]) {
    const size_t n = zt_utf8_fit(extension.data(), extension.size(), ZT_CODEC_EXTENSION_MAX);
    for (size_t i = 0; i < n; i++) {
        const char c = extension[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[n] = '\0';
}

zt_codec* codec_with_extension(const char* extension) {
    for (int i = 0; i < g_codec_count; i++) {
        if (std::strcmp(g_codecs[i].extension, extension) == 0) return &g_codecs[i];
    }
    return nullptr;
}

}  // namespace

extern "C" {

bool zt_codec_register(const char* extension, zt_codec_load_fn load, zt_codec_save_fn save,
                       zt_codec_error_fn error) {
    if (extension == nullptr || extension[0] == '\0') return false;
    char key[ZT_CODEC_EXTENSION_MAX + 1];
    normalize_extension(extension, key);
    zt_codec* codec = codec_with_extension(key);
    if (codec == nullptr) {
        if (g_codec_count >= ZT_CODEC_MAX) return false;
        codec = &g_codecs[g_codec_count++];
        std::memcpy(codec->extension, key, sizeof key);
    }
    codec->load = load;
    codec->save = save;
    codec->error = error;
    return true;
}

int zt_codec_count(void) { return g_codec_count; }

const zt_codec* zt_codec_at(int index) { return index >= 0 && index < g_codec_count ? &g_codecs[index] : nullptr; }

const zt_codec* zt_codec_find(const char* path) {
    if (path == nullptr) return nullptr;
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr || dot[1] == '\0') return nullptr;
    char key[ZT_CODEC_EXTENSION_MAX + 1];
    normalize_extension(dot + 1, key);
    return codec_with_extension(key);
}

zt_image* zt_codec_load(const char* path) {
    const zt_codec* codec = zt_codec_find(path);
    if (codec == nullptr || codec->load == nullptr) return nullptr;
    return codec->load(path);
}

bool zt_codec_save(zt_image* image, const char* path) {
    if (image == nullptr) return false;
    const zt_codec* codec = zt_codec_find(path);
    if (codec == nullptr || codec->save == nullptr) return false;
    return codec->save(image, path);
}

void zt_codec_clear(void) {
    std::memset(g_codecs, 0, sizeof g_codecs);
    g_codec_count = 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// 3. Named-image store
// ---------------------------------------------------------------------------

namespace {

struct named_image {
    char name[ZT_IMAGESTORE_NAME_MAX + 1];
    zt_image* image;  // one reference held
};

named_image g_store[ZT_IMAGESTORE_MAX];
int g_store_count = 0;

// Releases the store's images when the process ends, so no reference outlives it.
struct store_releaser {
    ~store_releaser() { zt_imagestore_clear(); }
} g_store_releaser;

// The name without its extension: cut at its last '.', unless that '.' is the
// first character.
std::string_view without_extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace

extern "C" {

int zt_imagestore_put(const char* name, zt_image* image) {
    if (image == nullptr) return 0;
    char key[ZT_IMAGESTORE_NAME_MAX + 1];
    zt_utf8_copy(key, sizeof key, name != nullptr && name[0] != '\0' ? name : "imagem");
    for (int i = 0; i < g_store_count; i++) {
        if (std::strcmp(g_store[i].name, key) == 0) {
            zt_image_retain(image);
            zt_image_release(g_store[i].image);
            g_store[i].image = image;
            return i + 1;
        }
    }
    if (g_store_count >= ZT_IMAGESTORE_MAX) return 0;
    named_image& entry = g_store[g_store_count++];
    std::memcpy(entry.name, key, sizeof key);
    zt_image_retain(image);
    entry.image = image;
    return g_store_count;
}

zt_image* zt_imagestore_find(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    char key[ZT_IMAGESTORE_NAME_MAX + 1];
    zt_utf8_copy(key, sizeof key, name);
    for (int i = 0; i < g_store_count; i++) {
        if (std::strcmp(g_store[i].name, key) == 0) return g_store[i].image;
    }
    std::string_view base = name;
    const size_t slash = base.rfind('/');
    if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
    if (base.empty()) return nullptr;
    const std::string_view base_bare = without_extension(base);
    for (int i = 0; i < g_store_count; i++) {
        const std::string_view stored = g_store[i].name;
        const std::string_view stored_bare = without_extension(stored);
        if (stored == base || stored == base_bare || stored_bare == base || stored_bare == base_bare) {
            return g_store[i].image;
        }
    }
    return nullptr;
}

zt_image* zt_imagestore_at(int number) {
    if (number < 1 || number > g_store_count) return nullptr;
    return g_store[number - 1].image;
}

int zt_imagestore_count(void) { return g_store_count; }

const char* zt_imagestore_name_at(int number) {
    if (number < 1 || number > g_store_count) return "";
    return g_store[number - 1].name;
}

void zt_imagestore_clear(void) {
    // Entries leave the store before their image is released, so a destroy that
    // looks into the store never sees a dangling pointer.
    while (g_store_count > 0) {
        named_image& entry = g_store[--g_store_count];
        zt_image* image = entry.image;
        entry = named_image{};
        zt_image_release(image);
    }
}

}  // extern "C"
