// Clones and the writers of pixels across the libraries: after a clone, each
// way of writing an image (the core's writable pixels and single pixels, the
// vector library's blending, the image editor's layer tools) changes only the
// image it writes, whichever of the two that is, and leaves the other's
// pixels and version as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zt_image.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_tools.h"
#include "zt_vg.h"

namespace {

constexpr int SIDE = 8;

struct image_ref {
    zt_image* image;
    explicit image_ref(zt_image* i) : image(i) {}
    ~image_ref() { zt_image_release(image); }
    image_ref(const image_ref&) = delete;
    image_ref& operator=(const image_ref&) = delete;
    zt_image* get() const { return image; }
};

std::vector<unsigned char> bytes_of(const zt_image* image) {
    const unsigned char* p = zt_image_const_pixels(image);
    return {p, p + static_cast<size_t>(SIDE) * SIDE * 4};
}

// An RGBA picture whose every byte differs from its neighbours'.
zt_image* pattern() {
    zt_image* image = zt_image_new(SIDE, SIDE, 4);
    if (image == nullptr) return nullptr;
    unsigned char* p = zt_image_pixels(image);
    for (int i = 0; i < SIDE * SIDE * 4; i++) p[i] = static_cast<unsigned char>(i * 7 + 1);
    return image;
}

// The image editor's tools over one layer that holds `image`.
struct layer_doc {
    std::unique_ptr<zt_imgedit_document> doc = std::make_unique<zt_imgedit_document>();
    explicit layer_doc(zt_image* image) {
        zt_imgedit_document_defaults(doc.get());
        zt_image_retain(image);
        doc->layers[0] = zt_imgedit_layer{image, nullptr, 0, "", 0, 1};
        doc->layer_count = 1;
        doc->active_layer = 0;
        doc->width = SIDE;
        doc->height = SIDE;
    }
    ~layer_doc() { zt_imgedit_free_document(doc.get()); }
    layer_doc(const layer_doc&) = delete;
    layer_doc& operator=(const layer_doc&) = delete;
};

struct writer {
    const char* name;
    void (*write)(zt_image* image);
};

const writer WRITERS[] = {
    {"writable pixels", [](zt_image* image) { std::memset(zt_image_pixels(image), 0xAB, SIDE * SIDE * 4); }},
    {"writable pixels asked again after the clone, then touched",
     [](zt_image* image) {
         unsigned char* p = zt_image_pixels(image);
         p[5] = static_cast<unsigned char>(p[5] + 1);
         zt_image_touch(image);
     }},
    {"one pixel", [](zt_image* image) { zt_image_set_pixel(image, 3, 4, 250, 0, 0, 255); }},
    {"a pixel blended by the vector library", [](zt_image* image) { zt_vg_blend_pixel(image, 1, 1, 0, 1, 0, 0.5f); }},
    {"a layer pixel set in the image editor",
     [](zt_image* image) {
         layer_doc layer(image);
         zt_imgedit_set_pixel(layer.doc.get(), 2, 2, 9, 9, 9, 255);
     }},
    {"a layer cleared in the image editor",
     [](zt_image* image) {
         layer_doc layer(image);
         zt_imgedit_clear_layer(layer.doc.get());
     }},
};

TEST(ImageClone, EachWriterChangesOnlyTheImageItWrites) {
    for (const writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        for (const bool write_clone : {false, true}) {
            SCOPED_TRACE(write_clone ? "the clone written" : "the source written");
            image_ref source(pattern());
            ASSERT_NE(source.get(), nullptr);
            const std::vector<unsigned char> first = bytes_of(source.get());
            const uint64_t first_version = zt_image_version(source.get());
            image_ref clone(zt_image_clone(source.get()));
            ASSERT_NE(clone.get(), nullptr);
            zt_image* written = write_clone ? clone.get() : source.get();
            zt_image* kept = write_clone ? source.get() : clone.get();
            w.write(written);
            EXPECT_EQ(bytes_of(kept), first);
            EXPECT_EQ(zt_image_version(kept), first_version);
            EXPECT_NE(bytes_of(written), first);
            EXPECT_NE(zt_image_version(written), first_version);
            EXPECT_NE(zt_image_const_pixels(written), zt_image_const_pixels(kept));
        }
    }
}

// A write to an image that shares nothing stays in its buffer (no copy).
TEST(ImageClone, AnImageOfItsOwnIsWrittenInPlace) {
    for (const writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        image_ref image(pattern());
        ASSERT_NE(image.get(), nullptr);
        // A clone made and let go: the buffer is the image's alone again.
        zt_image_release(zt_image_clone(image.get()));
        const unsigned char* before = zt_image_const_pixels(image.get());
        w.write(image.get());
        EXPECT_EQ(zt_image_const_pixels(image.get()), before);
    }
}

}  // namespace
