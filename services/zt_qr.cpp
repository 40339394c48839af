// QR codes through two libraries: qrcodegen makes them, ZBar reads them from
// grayscale ("Y800") frames. Nothing here prints; failures are 0 results.
//
// ZBar's QR reader tries the mirrored grid of a code by itself when the
// straight one fails its error correction, so a mirrored code (a camera that
// shows the screen flipped) is decoded in the same pass and counted once.
#include "zt_qr.h"

#include <qrcodegen/qrcodegen.h>
#include <zbar.h>

#include <cstdlib>
#include <new>

namespace {

constexpr unsigned long Y800 = zbar_fourcc('Y', '8', '0', '0');

}  // namespace

struct zt_qr_scanner {
    zbar::zbar_image_scanner_t* decoder;
    zbar::zbar_image_t* image;
    int width;
    int height;
};

extern "C" {

int zt_qr_encode_text(const char* text, uint8_t* grid, size_t capacity) {
    if (text == nullptr || grid == nullptr) return 0;
    // Work buffers of the generator's largest size; the encoder needs both.
    static_assert(qrcodegen_BUFFER_LEN_MAX == 3918);
    uint8_t code[qrcodegen_BUFFER_LEN_MAX];
    uint8_t work[qrcodegen_BUFFER_LEN_MAX];
    if (!qrcodegen_encodeText(text, work, code, qrcodegen_Ecc_MEDIUM, qrcodegen_VERSION_MIN, qrcodegen_VERSION_MAX,
                              qrcodegen_Mask_AUTO, true)) {
        return 0;
    }
    const int n = qrcodegen_getSize(code);
    if (n <= 0 || static_cast<size_t>(n) * static_cast<size_t>(n) > capacity) return 0;
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            grid[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)] =
                qrcodegen_getModule(code, x, y) ? 1 : 0;
        }
    }
    return n;
}

zt_qr_scanner* zt_qr_scanner_new(void) {
    auto* scanner = new (std::nothrow) zt_qr_scanner{};
    if (scanner == nullptr) return nullptr;
    scanner->decoder = zbar::zbar_image_scanner_create();
    scanner->image = zbar::zbar_image_create();
    if (scanner->decoder == nullptr || scanner->image == nullptr) {
        zt_qr_scanner_free(scanner);
        return nullptr;
    }
    // QR codes only, their bytes as they are (no guess at a character set).
    zbar::zbar_image_scanner_set_config(scanner->decoder, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner->decoder, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_scanner_set_config(scanner->decoder, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_set_format(scanner->image, Y800);
    return scanner;
}

int zt_qr_scanner_scan(zt_qr_scanner* scanner, const uint8_t* gray, int width, int height, zt_qr_decoded callback,
                       void* user) {
    if (scanner == nullptr || gray == nullptr || width < 1 || height < 1) return 0;
    if (width != scanner->width || height != scanner->height) {
        zbar::zbar_image_set_size(scanner->image, static_cast<unsigned>(width), static_cast<unsigned>(height));
        scanner->width = width;
        scanner->height = height;
    }
    // The results of the previous frame go back to the decoder first.
    zbar::zbar_image_scanner_recycle_image(scanner->decoder, scanner->image);
    zbar::zbar_image_set_data(scanner->image, gray, static_cast<unsigned long>(width) * static_cast<unsigned long>(height),
                              nullptr);
    int count = 0;
    if (zbar::zbar_scan_image(scanner->decoder, scanner->image) > 0) {
        for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(scanner->image); symbol != nullptr;
             symbol = zbar::zbar_symbol_next(symbol)) {
            if (zbar::zbar_symbol_get_type(symbol) != zbar::ZBAR_QRCODE) continue;
            count++;
            if (callback != nullptr) {
                callback(reinterpret_cast<const uint8_t*>(zbar::zbar_symbol_get_data(symbol)),
                         zbar::zbar_symbol_get_data_length(symbol), user);
            }
        }
    }
    // The frame belongs to the caller: the image must not keep pointing at it.
    zbar::zbar_image_scanner_recycle_image(scanner->decoder, scanner->image);
    zbar::zbar_image_set_data(scanner->image, nullptr, 0, nullptr);
    return count;
}

void zt_qr_scanner_size(const zt_qr_scanner* scanner, int* width, int* height) {
    if (width != nullptr) *width = scanner != nullptr ? scanner->width : 0;
    if (height != nullptr) *height = scanner != nullptr ? scanner->height : 0;
}

void zt_qr_scanner_free(zt_qr_scanner* scanner) {
    if (scanner == nullptr) return;
    if (scanner->image != nullptr) {
        zbar::zbar_image_set_data(scanner->image, nullptr, 0, nullptr);
        zbar::zbar_image_destroy(scanner->image);
    }
    if (scanner->decoder != nullptr) zbar::zbar_image_scanner_destroy(scanner->decoder);
    delete scanner;
}

}  // extern "C"
