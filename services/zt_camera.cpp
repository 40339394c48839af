// The camera interface without a device: opening stores the message that the
// receive overlay shows, and no frame ever comes. One state per process.
#include "zt_camera.h"

#include "zt_utf8.h"

namespace {

struct camera_state {
    bool open;
    char error[ZT_CAMERA_ERROR_SIZE];
};

camera_state camera;

}  // namespace

extern "C" {

bool zt_camera_open(void) {
    camera.open = false;
    zt_camera_set_error("Camera nao suportada neste sistema");
    return false;
}

const char* zt_camera_error(void) { return camera.error; }

bool zt_camera_is_open(void) { return camera.open; }

bool zt_camera_grab_gray(uint8_t*, size_t, int*, int*) { return false; }

void zt_camera_close(void) { camera.open = false; }

void zt_camera_set_error(const char* text) { zt_utf8_copy(camera.error, sizeof camera.error, text != nullptr ? text : ""); }

}  // extern "C"
