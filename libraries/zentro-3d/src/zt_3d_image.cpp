// Rendering the scene into an image: the camera's view and projection
// matrices of a frame.
#include <cmath>

#include "zt_3d.h"

namespace {

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Divides by the length when it is not vanishingly small.
void normalise(float v[3]) {
    float length = std::sqrt(dot(v, v));
    if (length > 1e-12f) {
        for (int i = 0; i < 3; i++) v[i] /= length;
    }
}

}  // namespace

extern "C" {

void zt_3d_view_matrix(const float eye[3], const float target[3], float m[16]) {
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    normalise(f);
    const float up[3] = {0, 1, 0};
    float s[3];
    cross(f, up, s);
    if (dot(s, s) < 1e-10f) {
        // Looking straight up or down: the depth axis stands in for up.
        const float depth[3] = {0, 0, 1};
        cross(f, depth, s);
    }
    normalise(s);
    float u[3];
    cross(s, f, u);
    // Column-major: entry (row r, column c) is m[c * 4 + r].
    const float* rows[3] = {s, u, f};
    const float sign[3] = {1, 1, -1};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[c * 4 + r] = sign[r] * rows[r][c];
        m[12 + r] = -sign[r] * dot(rows[r], eye);
        m[r * 4 + 3] = 0;
    }
    m[15] = 1;
}

void zt_3d_projection_matrix(float fov_degrees, float aspect, float m[16]) {
    const float t = 1.0f / std::tan(fov_degrees * 3.14159265358979f / 360.0f);
    for (int i = 0; i < 16; i++) m[i] = 0;
    m[0] = t / aspect;
    m[5] = t;
    m[10] = -1.0004001f;
    m[11] = -1;
    m[14] = -0.20004001f;
}

}  // extern "C"
