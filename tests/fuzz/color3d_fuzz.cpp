// The 3D colour parser on arbitrary text: it never crashes, an accepted
// colour has its three channels in 0..1 and alpha 1, and a refusal leaves the
// colour as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a 0 byte by the parser
    float rgba[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    if (!zt_3d_parse_color(text.c_str(), rgba)) {
        for (float channel : rgba) {
            if (channel != -1.0f) std::abort();
        }
        return 0;
    }
    for (int k = 0; k < 3; k++) {
        if (!(rgba[k] >= 0.0f && rgba[k] <= 1.0f)) std::abort();
    }
    if (rgba[3] != 1.0f) std::abort();
    return 0;
}
