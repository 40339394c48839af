// The PNG decoder on arbitrary bytes: it never crashes, and whatever it
// accepts is a whole image within the size cap.
#include <cstdint>
#include <cstdlib>

#include "zt_png.h"
#include "zt_image.h"
#include "zt_image_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt_image* image = zt_png_decode(data, size);
    if (image == nullptr) {
        if (zt_png_error()[0] == '\0') std::abort();  // a refusal always says why
        return 0;
    }
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    if (!zt_image_size_allowed(width, height) || zt_image_pixels(image) == nullptr) std::abort();
    // Touch the last pixel: the buffer must hold every row.
    int r = 0;
    if (!zt_image_get_pixel(image, width - 1, height - 1, &r, nullptr, nullptr, nullptr)) std::abort();
    zt_image_release(image);
    return 0;
}
