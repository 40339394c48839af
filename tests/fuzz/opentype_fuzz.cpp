// The font loader on arbitrary bytes: a font file that FreeType opens is
// measured, outlined and rendered like a script would; nothing crashes, a
// refusal always says why, and what comes back has the promised shape.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zt_image.h"
#include "zt_json.h"
#include "zt_opentype.h"

namespace {

// FreeType opens fonts by path: every input goes through one temporary file,
// removed when the process ends.
struct font_file {
    font_file() {
        char pattern[] = "/tmp/zentro-opentype-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        path = pattern;
    }
    ~font_file() { unlink(path.c_str()); }
    std::string path;
};

void check_outline(int handle, const char* text, int size) {
    zt_json_node* outline = zt_opentype_outline(handle, text, size);
    if (outline == nullptr) {
        if (zt_opentype_last_error()[0] == '\0') std::abort();
        return;
    }
    if (zt_json_kind(outline) != ZT_JSON_ARRAY) std::abort();
    for (int c = 0; c < zt_json_array_length(outline); c++) {
        zt_json_node* ring = zt_json_array_get(outline, c);
        if (zt_json_kind(ring) != ZT_JSON_ARRAY || zt_json_array_length(ring) < 1) std::abort();
        zt_json_release(ring);
    }
    zt_json_release(outline);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static font_file file;
    FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr) return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) return 0;

    const int handle = zt_opentype_load(file.path.c_str());
    if (handle == 0) {
        if (zt_opentype_last_error()[0] == '\0') std::abort();
        return 0;
    }
    if (zt_opentype_units_per_em(handle) < 0 || zt_opentype_glyph_count(handle) < 0) std::abort();
    zt_opentype_has_char(handle, 'A');
    double ascender = 0, descender = 0, line = 0;
    zt_opentype_metrics(handle, 24, &ascender, &descender, &line);

    const double advance = zt_opentype_advance(handle, "Ag \xc3\xa7", 24);
    if (!(advance == advance)) std::abort();  // NaN
    for (const char* text : {"O", "g", "A", " ", "\xef\xbf\xbd"}) check_outline(handle, text, 64);
    check_outline(handle, "O", ZT_OPENTYPE_SIZE_MAX + 1);

    zt_image* image = zt_opentype_render(handle, "Ag\xc3\xa7", 12, 10, 20, 30);
    if (image == nullptr) {
        if (zt_opentype_last_error()[0] == '\0') std::abort();
    } else {
        const double want = std::fmax(1.0, std::ceil(zt_opentype_advance(handle, "Ag\xc3\xa7", 12)) + 2.0);
        if (zt_image_width(image) != static_cast<int>(want) || zt_image_channels(image) != 4) std::abort();
        zt_image_release(image);
    }
    zt_opentype_close(handle);
    return 0;
}
