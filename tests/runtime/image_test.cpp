// Images, the codec registry and the named-image store.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zt_image.h"

namespace {

// Owns one reference to an image for the length of a test.
struct image_ref {
    // May be null: the destructor passes it to zt_image_release, which accepts null, so a test
    // that stops at its ASSERT_NE still unwinds.
    zt_image* image;
    // Takes over the caller's reference without retaining, so a fresh image still counts 1 while
    // held here.
    explicit image_ref(zt_image* i) : image(i) {}
    ~image_ref() { zt_image_release(image); }
    // A copy would release the same single reference a second time, since construction never
    // retains.
    image_ref(const image_ref&) = delete;
    image_ref& operator=(const image_ref&) = delete;
    zt_image* get() const { return image; }
};

// Each factor is widened before multiplying, so the product is formed in size_t and not in int.
// The image is dereferenced and must not be null.
size_t byte_count(const zt_image* image) {
    return static_cast<size_t>(image->width) * static_cast<size_t>(image->height) *
           static_cast<size_t>(image->channels);
}

// Reads through the const pixels, because asking for writable ones would change the version and
// split a shared buffer.
bool all_zero(const zt_image* image) {
    const unsigned char* p = zt_image_const_pixels(image);
    for (size_t i = 0; i < byte_count(image); i++) {
        if (p[i] != 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Images

TEST(Image, NewIsZeroFilledWithOneReference) {
    image_ref image(zt_image_new(5, 3, 4));
    ASSERT_NE(image.get(), nullptr);
    EXPECT_EQ(zt_image_width(image.get()), 5);
    EXPECT_EQ(zt_image_height(image.get()), 3);
    EXPECT_EQ(zt_image_channels(image.get()), 4);
    EXPECT_EQ(zt_ref_count(image.get()), 1);
    EXPECT_STREQ(image.get()->cls->name, "imagem");
    // Covers 5 * 3 * 4 = 60 bytes, alpha included, so a new four-channel image starts fully
    // transparent.
    EXPECT_TRUE(all_zero(image.get()));
}

TEST(Image, NewRefusesInvalidAndOversizedImages) {
    struct row {
        const char* name;
        int width, height, channels;
    };
    // The last four rows need the size worked out in more than 32 bits. 46341 * 46341 is
    // 2147488281, just above INT_MAX (2147483647), while 65536 * 65536 * 4 is 2^34, which is 0
    // modulo 2^32 and would pass a plain "too large" check done after wrapping.
    const row rows[] = {
        {"zero width", 0, 4, 3},
        {"zero height", 4, 0, 3},
        {"negative width", -2, 4, 3},
        {"two channels", 4, 4, 2},
        {"five channels", 4, 4, 5},
        {"zero channels", 4, 4, 0},
        // Byte counts past what an int can index: 2^31 bytes, and products
        // that wrap around in 32-bit arithmetic.
        {"2^31 gray bytes", 65536, 32768, 1},
        {"46341 squared", 46341, 46341, 1},
        {"wraps to a small int", 65536, 65536, 4},
        {"largest ints", INT_MAX, INT_MAX, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zt_image_new(r.width, r.height, r.channels), nullptr);
    }
}

TEST(Image, SetThenGetPixelByChannelCount) {
    struct row {
        const char* name;
        int channels;
        int r, g, b, a;
        int want_r, want_g, want_b, want_a;
    };
    // A gray image stores one weighted byte, read back as red, green and blue alike. The values
    // agree with the usual weights when the fraction is dropped: 0.299 * 255 = 76.245 gives 76,
    // and 0.587 * 255 = 149.685 gives 149, where rounding would give 150. With one or three
    // channels there is no stored alpha, so 255 comes back whatever was passed in.
    const row rows[] = {
        {"gray keeps the weighted sum", 1, 255, 0, 0, 9, 76, 76, 76, 255},
        {"gray of white", 1, 255, 255, 255, 0, 255, 255, 255, 255},
        {"gray of green", 1, 0, 255, 0, 0, 149, 149, 149, 255},
        {"rgb reads alpha 255", 3, 10, 20, 30, 40, 10, 20, 30, 255},
        {"rgba keeps alpha", 4, 10, 20, 30, 40, 10, 20, 30, 40},
        {"rgba clamps each channel", 4, 300, -5, 128, 999, 255, 0, 128, 255},
        {"gray clamps before weighting", 1, 1000, 1000, 1000, 0, 255, 255, 255, 255},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        image_ref image(zt_image_new(3, 2, r.channels));
        ASSERT_NE(image.get(), nullptr);
        // (2, 1) is the last pixel of a 3 x 2 image, the largest x and y that are still accepted.
        ASSERT_TRUE(zt_image_set_pixel(image.get(), 2, 1, r.r, r.g, r.b, r.a));
        // No expected value is -1, so an output that the call leaves unwritten shows up as a
        // mismatch.
        int red = -1, green = -1, blue = -1, alpha = -1;
        ASSERT_TRUE(zt_image_get_pixel(image.get(), 2, 1, &red, &green, &blue, &alpha));
        EXPECT_EQ(red, r.want_r);
        EXPECT_EQ(green, r.want_g);
        EXPECT_EQ(blue, r.want_b);
        EXPECT_EQ(alpha, r.want_a);
    }
}

TEST(Image, PixelsAreRowsFromTheTopWithChannelsTogether) {
    image_ref image(zt_image_new(3, 2, 3));
    ASSERT_NE(image.get(), nullptr);
    ASSERT_TRUE(zt_image_set_pixel(image.get(), 1, 0, 1, 2, 3, 0));
    ASSERT_TRUE(zt_image_set_pixel(image.get(), 0, 1, 4, 5, 6, 0));
    // Pixel (x, y) starts at byte (y * 3 + x) * 3: (1, 0) lands on byte 3 and (0, 1) on byte 9.
    // There is no padding between rows, and the alpha passed to set_pixel has no byte here.
    const std::vector<unsigned char> want = {0, 0, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    const unsigned char* p = zt_image_const_pixels(image.get());
    EXPECT_EQ(std::vector<unsigned char>(p, p + want.size()), want);
}

TEST(Image, PointsOutsideAreRefusedAndChangeNothing) {
    image_ref image(zt_image_new(4, 3, 4));
    ASSERT_NE(image.get(), nullptr);
    struct row {
        const char* name;
        int x, y;
    };
    // Covers the first point past each edge and the ends of the int range. With INT_MAX or INT_MIN
    // an offset computed in int would overflow, so the bounds have to be decided before any offset
    // is formed.
    const row rows[] = {
        {"x = width", 4, 0}, {"y = height", 0, 3}, {"x = -1", -1, 0},
        {"y = -1", 0, -1},   {"x = INT_MAX", INT_MAX, 0}, {"y = INT_MIN", 0, INT_MIN},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(zt_image_set_pixel(image.get(), r.x, r.y, 255, 255, 255, 255));
        int red = 7;
        // A refused read leaves its outputs as they were, hence red stays 7. The outputs a caller
        // does not want may be null.
        EXPECT_FALSE(zt_image_get_pixel(image.get(), r.x, r.y, &red, nullptr, nullptr, nullptr));
        EXPECT_EQ(red, 7);
    }
    // Looks for refused writes that landed elsewhere: in this 4-wide RGBA image, x = 4 in row 0
    // would be byte 16, the start of row 1.
    EXPECT_TRUE(all_zero(image.get()));
}

TEST(Image, NullImageAnswersZeroAndNothing) {
    EXPECT_EQ(zt_image_width(nullptr), 0);
    EXPECT_EQ(zt_image_height(nullptr), 0);
    EXPECT_EQ(zt_image_channels(nullptr), 0);
    EXPECT_EQ(zt_image_pixels(nullptr), nullptr);
    EXPECT_EQ(zt_image_const_pixels(nullptr), nullptr);
    EXPECT_EQ(zt_image_copy(nullptr), nullptr);
    EXPECT_FALSE(zt_image_set_pixel(nullptr, 0, 0, 1, 2, 3, 4));
    EXPECT_FALSE(zt_image_get_pixel(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr));
    // There is no result to compare; the calls only have to return. image_ref depends on the null
    // release.
    zt_image_retain(nullptr);
    zt_image_release(nullptr);
}

TEST(Image, CopyIsIndependent) {
    image_ref original(zt_image_new(2, 2, 4));
    ASSERT_NE(original.get(), nullptr);
    zt_image_set_pixel(original.get(), 1, 1, 9, 8, 7, 6);
    image_ref copy(zt_image_copy(original.get()));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(zt_ref_count(copy.get()), 1);
    // 2 * 2 * 4 = 16 bytes, the whole image.
    EXPECT_EQ(std::memcmp(zt_image_const_pixels(copy.get()), zt_image_const_pixels(original.get()), 16), 0);
    // Written through the copy; the source must still read 9 below, which would fail if the two
    // shared a buffer for good.
    zt_image_set_pixel(copy.get(), 1, 1, 1, 1, 1, 1);
    int red = 0;
    zt_image_get_pixel(original.get(), 1, 1, &red, nullptr, nullptr, nullptr);
    EXPECT_EQ(red, 9);
}

// The version stands for the pixels: every way of writing them gives a new
// one, reading keeps it, and no two images ever share one.
TEST(Image, VersionChangesWithEveryWriteAndOnlyThen) {
    struct Step {
        const char* name;
        // The return value decides which check follows: a higher version after true, the same
        // version after false.
        bool (*apply)(zt_image* image);  // true: the pixels may have changed
    };
    // All steps run on one image in this order, each starting from the version the previous one
    // left behind.
    const Step steps[] = {
        {"nothing", [](zt_image*) { return false; }},
        {"read through the const pixels",
         [](zt_image* image) {
             (void)zt_image_const_pixels(image);
             return false;
         }},
        {"read one pixel",
         [](zt_image* image) {
             zt_image_get_pixel(image, 1, 1, nullptr, nullptr, nullptr, nullptr);
             return false;
         }},
        {"writable pixels",
         [](zt_image* image) {
             zt_image_pixels(image)[0] = 7;
             return true;
         }},
        {"one pixel inside", [](zt_image* image) { return zt_image_set_pixel(image, 1, 1, 9, 9, 9, 9); }},
        {"one pixel outside",
         [](zt_image* image) {
             // x = 5 lies outside the width of 3. The refused write must not count as a change, so
             // the step reports false.
             zt_image_set_pixel(image, 5, 1, 9, 9, 9, 9);
             return false;
         }},
        {"touched",
         [](zt_image* image) {
             // Announces a change without storing a byte through this call; the version has to
             // move all the same.
             zt_image_touch(image);
             return true;
         }},
    };
    zt_image* image = zt_image_new(3, 2, 4);
    ASSERT_NE(image, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // 0 is the answer for a null image, so no real image may have it.
        uint64_t before = zt_image_version(image);
        EXPECT_NE(before, 0u);
        EXPECT_EQ(zt_image_version(image), before) << "asking twice";
        bool changed = step.apply(image);
        uint64_t after = zt_image_version(image);
        // The version must grow, not merely differ, so an older number cannot come back after a
        // write.
        if (changed) EXPECT_GT(after, before);
        else EXPECT_EQ(after, before);
    }
    // The copy holds the same bytes but still gets a version of its own. A clone differs here: it
    // keeps its source's version until one of them is written.
    zt_image* copy = zt_image_copy(image);
    zt_image* other = zt_image_new(3, 2, 4);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(zt_image_version(copy), zt_image_version(image)) << "a copy is another image";
    EXPECT_NE(zt_image_version(other), zt_image_version(copy));
    EXPECT_EQ(zt_image_version(nullptr), 0u);
    zt_image_touch(nullptr);  // nothing happens
    zt_image_release(other);
    zt_image_release(copy);
    zt_image_release(image);
}

// A clone shares its source's pixels (nothing copied) until one of them is
// written; the written one gets pixels of its own and a new version, the other
// keeps its pixels and its version. Clones of clones hold the same buffer.
TEST(Image, CloneSharesPixelsUntilEitherIsWritten) {
    image_ref a(zt_image_new(4, 3, 4));
    ASSERT_NE(a.get(), nullptr);
    zt_image_set_pixel(a.get(), 2, 1, 10, 20, 30, 40);
    // Taken after the set_pixel above, because that write moved the version.
    const uint64_t version_a = zt_image_version(a.get());
    image_ref b(zt_image_clone(a.get()));
    ASSERT_NE(b.get(), nullptr);
    image_ref c(zt_image_clone(b.get()));
    ASSERT_NE(c.get(), nullptr);
    // Only the pixel buffer is shared. Each clone is an image of its own with its own reference
    // count, so releasing b does not depend on a or c.
    EXPECT_EQ(zt_ref_count(b.get()), 1);
    EXPECT_EQ(zt_image_width(c.get()), 4);
    EXPECT_EQ(zt_image_height(c.get()), 3);
    EXPECT_EQ(zt_image_channels(c.get()), 4);
    // Compares addresses, not contents: equal pointers mean both images read the very same buffer.
    EXPECT_EQ(zt_image_const_pixels(b.get()), zt_image_const_pixels(a.get())) << "no pixel copied";
    EXPECT_EQ(zt_image_const_pixels(c.get()), zt_image_const_pixels(a.get()));
    EXPECT_EQ(zt_image_version(b.get()), version_a) << "same pixels, same version";
    EXPECT_EQ(zt_image_version(c.get()), version_a);

    // The middle one written: the outer two still share, and keep pixel and version.
    ASSERT_TRUE(zt_image_set_pixel(b.get(), 2, 1, 1, 2, 3, 4));
    // Writing b gave it a new buffer, so the pointers of a and c must not have moved.
    EXPECT_NE(zt_image_const_pixels(b.get()), zt_image_const_pixels(a.get()));
    EXPECT_EQ(zt_image_const_pixels(c.get()), zt_image_const_pixels(a.get()));
    int rgba[4] = {};
    // a and c were not written, so both the old pixel and the old version must survive the split.
    for (zt_image* kept : {a.get(), c.get()}) {
        zt_image_get_pixel(kept, 2, 1, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
        EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{10, 20, 30, 40}));
        EXPECT_EQ(zt_image_version(kept), version_a);
    }
    zt_image_get_pixel(b.get(), 2, 1, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{1, 2, 3, 4}));
    const uint64_t version_b = zt_image_version(b.get());
    EXPECT_NE(version_b, version_a);
    // The rest of b's pixels came along with the write.
    for (int k = 0; k < 12; k++) {
        // Index 1 * 4 + 2 = 6 is the pixel written in b. The other eleven must equal those in c,
        // which still reads the first buffer; a split that allocated without copying would fail
        // here.
        if (k == 6) continue;  // (2, 1)
        EXPECT_EQ(std::memcmp(zt_image_const_pixels(b.get()) + 4 * k, zt_image_const_pixels(c.get()) + 4 * k, 4), 0);
    }

    // The source written next: c alone is left on the first buffer, and
    // writes it in place.
    zt_image_set_pixel(a.get(), 0, 0, 0, 0, 0, 0);
    // The bytes stored in (0, 0) were already zero, yet the write counts: a leaves the shared
    // buffer even though no value changed.
    EXPECT_NE(zt_image_const_pixels(a.get()), zt_image_const_pixels(c.get()));
    // Must be read through the const call and before the writable one, otherwise there would be no
    // earlier address to compare with.
    const unsigned char* before = zt_image_const_pixels(c.get());
    EXPECT_EQ(zt_image_pixels(c.get()), before) << "a buffer held by one image is written in place";
    // No byte was stored through the pointer. Asking for writable pixels is enough to move the
    // version, as the image cannot see what the caller does with them.
    EXPECT_NE(zt_image_version(c.get()), version_a);
    EXPECT_EQ(zt_image_version(b.get()), version_b);
    EXPECT_EQ(zt_image_clone(nullptr), nullptr);
}

// A clone let go (or read) on another thread while its source is written on
// this one: the reader sees its own pixels all along, and whichever image
// goes last frees the buffer once.
TEST(Image, CloneReadAndReleasedOnAnotherThreadWhileItsSourceIsWritten) {
    // Repeated because the interleaving varies: in some rounds the clone may be gone before the
    // source is first written, in others it is still being read.
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        image_ref source(zt_image_new(64, 64, 3));
        ASSERT_NE(source.get(), nullptr);
        // Filled before cloning, so the shared buffer holds 5 in all 12288 bytes when the threads
        // start.
        std::memset(zt_image_pixels(source.get()), 5, 64 * 64 * 3);
        zt_image* clone = zt_image_clone(source.get());
        ASSERT_NE(clone, nullptr);
        // Atomic because the reader stores to it from its own thread.
        std::atomic<bool> same{true};
        // The clone's only reference goes with the pointer into the thread, which releases it.
        // This thread must not use clone from here on.
        std::thread reader([clone, &same] {
            for (int pass = 0; pass < 50; pass++) {
                const unsigned char* p = zt_image_const_pixels(clone);
                for (size_t i = 0; i < 64 * 64 * 3; i++) {
                    if (p[i] != 5) same = false;
                }
            }
            zt_image_release(clone);
        });
        for (int pass = 0; pass < 50; pass++) {
            // Asked for anew on each pass: if the clone still shares the buffer, this call has to
            // give the source its own before anything is written.
            unsigned char* p = zt_image_pixels(source.get());
            ASSERT_NE(p, nullptr);
            // The passes write 0 to 49, so bytes reaching the clone's buffer would differ from 5
            // in every pass but one.
            std::memset(p, pass, 64 * 64 * 3);
        }
        // Must come before same is read for the result, and before it goes out of scope, since the
        // thread holds a reference to it.
        reader.join();
        EXPECT_TRUE(same.load());
    }
}

TEST(Image, ValueHoldsItsOwnReference) {
    zt_image* image = zt_image_new(1, 1, 3);
    ASSERT_NE(image, nullptr);
    zt_value value = zt_value_from_image(image);
    // One reference is the test's, the other was taken by the value.
    EXPECT_EQ(zt_ref_count(image), 2);
    // Gives up the test's reference; from here the value alone keeps the image alive, so the
    // pointer stays usable until the destroy below.
    zt_image_release(image);
    EXPECT_EQ(zt_value_as_image(&value), image);
    EXPECT_EQ(zt_image_width(zt_value_as_image(&value)), 1);
    // Drops the last reference. image must not be touched afterwards.
    zt_value_destroy(&value);
}

// ---------------------------------------------------------------------------
// Codec registry

int g_loads = 0;
// Written by load_a and save_a and emptied in SetUp, so a test can see which path reached the
// codec.
std::string g_last_path;

// Hands the caller a new reference to release. Its 1 x 1 size differs from load_b's 2 x 2.
zt_image* load_a(const char* path) {
    g_loads++;
    g_last_path = path;
    return zt_image_new(1, 1, 1);
}
// Leaves g_loads and g_last_path alone, so it never disturbs what load_a recorded.
zt_image* load_b(const char*) { return zt_image_new(2, 2, 1); }
// Reports success without looking at the image, so a false result from zt_codec_save comes from
// the registry and not from here.
bool save_a(zt_image*, const char* path) {
    g_last_path = path;
    return true;
}

// The registry outlives a single test, so it is cleared on both sides: before, to start from a
// count of 0, and after, so no function of this file stays registered. The recorded load count and
// path are reset along with it.
class Codec : public ::testing::Test {
protected:
    void SetUp() override {
        zt_codec_clear();
        g_loads = 0;
        g_last_path.clear();
    }
    void TearDown() override { zt_codec_clear(); }
};

TEST_F(Codec, PathChoosesByLastExtensionIgnoringCase) {
    ASSERT_TRUE(zt_codec_register("png", load_a, save_a));
    ASSERT_TRUE(zt_codec_register("gz", load_b, nullptr));
    struct row {
        const char* path;
        const char* want;  // nullptr: no codec
    };
    // Only the text after the last dot counts: "a.tar.gz" is gz, and "a.png.bak" is bak, which
    // nobody registered. ".png" does have an extension here, whereas the named-image store treats
    // a leading dot as part of the name.
    const row rows[] = {
        {"FOTO.PNG", "png"},  {"foto.png", "png"},   {"pasta/x.PnG", "png"}, {".png", "png"},
        {"a.tar.gz", "gz"},   {"arquivo", nullptr},  {"arquivo.", nullptr},  {"a.png.bak", nullptr},
        {"", nullptr},        {nullptr, nullptr},
    };
    for (const row& r : rows) {
        // The last row's path is null, so the trace needs text of its own.
        SCOPED_TRACE(r.path != nullptr ? r.path : "(null)");
        const zt_codec* codec = zt_codec_find(r.path);
        if (r.want == nullptr) {
            EXPECT_EQ(codec, nullptr);
        } else {
            ASSERT_NE(codec, nullptr);
            EXPECT_STREQ(codec->extension, r.want);
        }
    }
}

TEST_F(Codec, RegisteringAgainInAnyCaseReplacesTheFunctions) {
    ASSERT_TRUE(zt_codec_register("png", load_a, save_a));
    // The whole entry is replaced: the null save overwrites save_a instead of leaving the old one
    // in place.
    ASSERT_TRUE(zt_codec_register("PNG", load_b, nullptr));
    EXPECT_EQ(zt_codec_count(), 1);
    const zt_codec* codec = zt_codec_find("x.png");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->load, load_b);
    EXPECT_EQ(codec->save, nullptr);
}

TEST_F(Codec, TwentyFifthExtensionIsRefusedButReplacingStillWorks) {
    // Fills the table with e0 to e23, so "e24" below is the first to find no room.
    for (int i = 0; i < ZT_CODEC_MAX; i++) {
        const std::string extension = "e" + std::to_string(i);
        ASSERT_TRUE(zt_codec_register(extension.c_str(), load_a, nullptr)) << extension;
    }
    EXPECT_FALSE(zt_codec_register("e24", load_a, nullptr));
    EXPECT_EQ(zt_codec_count(), ZT_CODEC_MAX);
    EXPECT_EQ(zt_codec_find("x.e24"), nullptr);
    // "E3" matches the stored "e3". The search for an existing entry has to come before the check
    // for room, or a full table could not be updated.
    EXPECT_TRUE(zt_codec_register("E3", load_b, save_a));
    EXPECT_EQ(zt_codec_find("x.e3")->load, load_b);
}

TEST_F(Codec, ExtensionIsCutToElevenBytes) {
    ASSERT_TRUE(zt_codec_register("ABCDEFGHIJKLMNOP", load_a, nullptr));
    const zt_codec* codec = zt_codec_find("x.abcdefghijk");
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->extension, "abcdefghijk");
    // The path's extension is cut to the same eleven bytes before comparing, so the longer
    // "abcdefghijkXYZ" becomes "abcdefghijk" and matches.
    EXPECT_EQ(zt_codec_find("x.abcdefghijkXYZ"), codec);
    // Ten letters are not enough: after the cut the comparison covers the whole extension, not a
    // prefix.
    EXPECT_EQ(zt_codec_find("x.abcdefghij"), nullptr);
}

TEST_F(Codec, EmptyOrNullExtensionIsRefused) {
    EXPECT_FALSE(zt_codec_register("", load_a, save_a));
    EXPECT_FALSE(zt_codec_register(nullptr, load_a, save_a));
    EXPECT_EQ(zt_codec_count(), 0);
}

TEST_F(Codec, LoadAndSaveCallTheChosenCodecWithThePath) {
    ASSERT_TRUE(zt_codec_register("ppm", load_a, save_a));
    ASSERT_TRUE(zt_codec_register("svg", load_b, nullptr));

    // Lower case is used for matching only; the load function receives the path exactly as the
    // caller wrote it.
    image_ref loaded(zt_codec_load("imagens/gato.PPM"));
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(g_last_path, "imagens/gato.PPM");

    EXPECT_TRUE(zt_codec_save(loaded.get(), "saida.ppm"));
    EXPECT_EQ(g_last_path, "saida.ppm");
    EXPECT_FALSE(zt_codec_save(loaded.get(), "saida.svg"));  // no save function
    EXPECT_FALSE(zt_codec_save(loaded.get(), "saida.bmp"));  // no codec
    // save_a would return true for any image, so the null has to be refused before the codec is
    // called.
    EXPECT_FALSE(zt_codec_save(nullptr, "saida.ppm"));
    EXPECT_EQ(zt_codec_load("gato.bmp"), nullptr);
    EXPECT_EQ(zt_codec_load("gato"), nullptr);
}

// ---------------------------------------------------------------------------
// Named-image store

class ImageStore : public ::testing::Test {
protected:
    // The store holds references and is shared by the tests. Clearing it before and after gives
    // each test numbering from 1 and lets go of images that a previous test put in.
    void SetUp() override { zt_imagestore_clear(); }
    void TearDown() override { zt_imagestore_clear(); }
};

TEST_F(ImageStore, PutNumbersEntriesInInsertionOrder) {
    image_ref a(zt_image_new(1, 1, 1));
    image_ref b(zt_image_new(2, 2, 1));
    EXPECT_EQ(zt_imagestore_put("a.png", a.get()), 1);
    EXPECT_EQ(zt_imagestore_put("b", b.get()), 2);
    EXPECT_EQ(zt_imagestore_count(), 2);
    EXPECT_EQ(zt_imagestore_at(1), a.get());
    EXPECT_EQ(zt_imagestore_at(2), b.get());
    EXPECT_STREQ(zt_imagestore_name_at(1), "a.png");
    EXPECT_STREQ(zt_imagestore_name_at(2), "b");
    // Numbers start at 1, so 0 is out of range and 3 is the first past the two entries.
    for (int out_of_range : {0, 3, -1}) {
        SCOPED_TRACE(out_of_range);
        EXPECT_EQ(zt_imagestore_at(out_of_range), nullptr);
        // A missing name is an empty string and not null, unlike the missing image.
        EXPECT_STREQ(zt_imagestore_name_at(out_of_range), "");
    }
    // The store takes a reference of its own and leaves the caller's alone, so image_ref still has
    // one to release.
    EXPECT_EQ(zt_ref_count(a.get()), 2);
}

TEST_F(ImageStore, NullImageIsRefusedAndMissingNameIsImagem) {
    image_ref a(zt_image_new(1, 1, 1));
    // 0 means refused; it can never be an entry's number, since those begin at 1.
    EXPECT_EQ(zt_imagestore_put("x", nullptr), 0);
    EXPECT_EQ(zt_imagestore_put(nullptr, a.get()), 1);
    EXPECT_EQ(zt_imagestore_put("", a.get()), 1);  // the same name "imagem"
    EXPECT_EQ(zt_imagestore_count(), 1);
    EXPECT_STREQ(zt_imagestore_name_at(1), "imagem");
}

TEST_F(ImageStore, ReplacingKeepsTheNumberAndMovesTheReference) {
    image_ref first(zt_image_new(1, 1, 1));
    image_ref second(zt_image_new(1, 1, 3));
    ASSERT_EQ(zt_imagestore_put("x", first.get()), 1);
    // One image may stand under several names, each entry with its own reference: first is now at
    // 3, and replacing "x" below brings it back to 2.
    ASSERT_EQ(zt_imagestore_put("y", first.get()), 2);
    EXPECT_EQ(zt_imagestore_put("x", second.get()), 1);
    EXPECT_EQ(zt_imagestore_count(), 2);
    EXPECT_EQ(zt_imagestore_at(1), second.get());
    EXPECT_EQ(zt_ref_count(first.get()), 2);  // the test's and "y"'s
    EXPECT_EQ(zt_ref_count(second.get()), 2);
}

TEST_F(ImageStore, ReplacingAnImageWithItselfKeepsItAlive) {
    zt_image* image = zt_image_new(2, 1, 1);
    ASSERT_EQ(zt_imagestore_put("só", image), 1);
    zt_image_release(image);  // the store now holds the only reference
    // The incoming image is the one being replaced, and the store has its only reference. The new
    // reference must be taken before the old one is dropped; in the other order the count would
    // reach 0 and the image would be freed while being stored.
    EXPECT_EQ(zt_imagestore_put("só", image), 1);
    EXPECT_EQ(zt_ref_count(zt_imagestore_at(1)), 1);
    EXPECT_EQ(zt_image_width(zt_imagestore_find("só")), 2);
}

TEST_F(ImageStore, ThirtyThirdNameIsRefusedWhileReplacingStillWorks) {
    image_ref image(zt_image_new(1, 1, 1));
    image_ref other(zt_image_new(1, 1, 1));
    for (int i = 1; i <= ZT_IMAGESTORE_MAX; i++) {
        // The number returned equals i, as the entries are filled from 1 without gaps.
        ASSERT_EQ(zt_imagestore_put(("n" + std::to_string(i)).c_str(), image.get()), i);
    }
    EXPECT_EQ(zt_imagestore_put("n33", image.get()), 0);
    EXPECT_EQ(zt_imagestore_count(), ZT_IMAGESTORE_MAX);
    // The name already exists, so a full store still accepts it and keeps number 7.
    EXPECT_EQ(zt_imagestore_put("n7", other.get()), 7);
    EXPECT_EQ(zt_imagestore_at(7), other.get());
    // The test's own reference plus one for each entry except "n7", which now holds other.
    EXPECT_EQ(zt_ref_count(image.get()), 1 + ZT_IMAGESTORE_MAX - 1);
}

TEST_F(ImageStore, LongNamesAreCutAtACharacterBoundaryAndStillMatch) {
    image_ref image(zt_image_new(1, 1, 1));
    const std::string name = std::string(62, 'a') + "é" + "resto.png";  // "é" spans bytes 63 and 64
    ASSERT_EQ(zt_imagestore_put(name.c_str(), image.get()), 1);
    // A cut after byte 63 would keep half of the two-byte "é", so the name stops before it, at 62
    // bytes.
    EXPECT_EQ(std::string(zt_imagestore_name_at(1)), std::string(62, 'a'));
    // Matches only because the name passed in is cut in the same way before it is compared with
    // the stored one.
    EXPECT_EQ(zt_imagestore_put(name.c_str(), image.get()), 1);  // same name, same entry
    EXPECT_EQ(zt_imagestore_count(), 1);
    EXPECT_EQ(zt_imagestore_find(name.c_str()), image.get());
}

TEST_F(ImageStore, FindMatchesWithAndWithoutExtensionBothWays) {
    image_ref gato(zt_image_new(1, 1, 1));
    image_ref cachorro(zt_image_new(1, 1, 1));
    image_ref oculto(zt_image_new(1, 1, 1));
    image_ref arquivo(zt_image_new(1, 1, 1));
    zt_imagestore_put("gato.png", gato.get());
    zt_imagestore_put("cachorro", cachorro.get());
    zt_imagestore_put(".oculto", oculto.get());
    zt_imagestore_put("foto.tar.gz", arquivo.get());
    struct row {
        const char* name;
        zt_image* want;
    };
    // Folders are dropped from the requested name and one extension may be ignored on either side,
    // so "gato.bmp" reaches "gato.png" through "gato". Only the last extension goes: "foto.tar"
    // finds "foto.tar.gz", but "foto" does not. Case matters here, unlike in the codec registry,
    // and a name that is empty after its folder finds nothing.
    const row rows[] = {
        {"gato.png", gato.get()},
        {"gato", gato.get()},
        {"imagens/gato.png", gato.get()},
        {"imagens/gato", gato.get()},
        {"gato.bmp", gato.get()},
        {"cachorro", cachorro.get()},
        {"cachorro.jpg", cachorro.get()},
        {"fotos/2024/cachorro.png", cachorro.get()},
        {".oculto", oculto.get()},
        {"dir/.oculto", oculto.get()},
        {"foto.tar", arquivo.get()},
        {"oculto", nullptr},  // a leading '.' is not an extension
        {"foto", nullptr},
        {"GATO", nullptr},
        {"imagens/", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name != nullptr ? r.name : "(null)");
        EXPECT_EQ(zt_imagestore_find(r.name), r.want);
    }
}

TEST_F(ImageStore, ExactNameWinsOverAnEarlierLooseMatch) {
    image_ref png(zt_image_new(1, 1, 1));
    image_ref bare(zt_image_new(1, 1, 1));
    zt_imagestore_put("gato.png", png.get());
    zt_imagestore_put("gato", bare.get());
    // "gato.png" comes first and would match loosely, so the exact comparison must go through all
    // entries before a loose one is accepted.
    EXPECT_EQ(zt_imagestore_find("gato"), bare.get());
    EXPECT_EQ(zt_imagestore_find("gato.jpg"), png.get());  // first loose match in order
}

TEST_F(ImageStore, ClearReleasesEveryImage) {
    image_ref image(zt_image_new(1, 1, 1));
    zt_imagestore_put("a", image.get());
    zt_imagestore_put("b", image.get());
    // The test's reference and one for each of the two names.
    ASSERT_EQ(zt_ref_count(image.get()), 3);
    zt_imagestore_clear();
    EXPECT_EQ(zt_ref_count(image.get()), 1);
    EXPECT_EQ(zt_imagestore_count(), 0);
    EXPECT_EQ(zt_imagestore_find("a"), nullptr);
    // Numbering starts over after a clear, so numbers kept from before it no longer identify the
    // same images.
    EXPECT_EQ(zt_imagestore_put("c", image.get()), 1);
}

}  // namespace
