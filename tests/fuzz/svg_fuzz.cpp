// The SVG parser and renderer on arbitrary text: they never crash or hang,
// embedded images are whole images within the caps, and a render is the size
// asked for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_image.h"
#include "zt_svg.h"
#include "zt_vector_drawing.h"
#include "zt_vg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zt_svg_placed_image placed[ZT_SVG_PLACED_MAX] = {};
    int count = 0;
    int width = -1;
    int height = -1;
    zt_drawing* drawing = zt_svg_parse_document(text.c_str(), &width, &height, placed, &count);
    if (drawing == nullptr || count < 0 || count > ZT_SVG_PLACED_MAX) std::abort();
    for (int k = 0; k < count; k++) {
        zt_image* image = placed[k].image;
        const int w = zt_image_width(image);
        const int h = zt_image_height(image);
        if (image == nullptr || w < 1 || h < 1 || w > ZT_VG_SIZE_MAX || h > ZT_VG_SIZE_MAX) std::abort();
        if (!zt_image_get_pixel(image, w - 1, h - 1, nullptr, nullptr, nullptr, nullptr)) std::abort();
        zt_image_release(image);
    }
    // Rendered small, so huge shapes cost little; the scale comes from the
    // declared size and may be anything.
    zt_image* image = zt_vg_rasterize(drawing, 24, 16, 1.0f);
    if (image == nullptr || zt_image_width(image) != 24) std::abort();
    zt_image_release(image);
    zt_drawing_release(drawing);
    image = zt_svg_render(text.c_str(), 17, 9);
    if (image == nullptr || zt_image_height(image) != 9) std::abort();
    zt_image_release(image);
    return 0;
}
