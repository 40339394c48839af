// The world-space axis-aligned boxes of 3D objects, which 3D.Touching
// compares: primitives from their scale, custom meshes from their bounds.
#include <cmath>

#include "zt_3d.h"

extern "C" {

// Builds the box from a centre and three half extents: the object's own box is scaled and rotated,
// and the result is the world-aligned box that encloses it.
void zt_3d_object_box(const zt_3d_object* object, float min[3], float max[3]) {
    constexpr float PLANE_HALF_THICKNESS = 0.01f;
    float r[9];
    zt_3d_rotation(object->rotation, r);
    float centre[3];
    float half[3];
    if (object->kind == ZT_3D_CUSTOM) {
        float c[3];
        float e[3];
        for (int j = 0; j < 3; j++) {
            // Bounds need not surround the origin, so their centre is scaled here and rotated
            // below: 0..2 at scale 3 gives c = 3, e = 1.
            c[j] = (object->bounds_min[j] + object->bounds_max[j]) / 2 * object->scale[j];
            e[j] = (object->bounds_max[j] - object->bounds_min[j]) / 2;
        }
        for (int k = 0; k < 3; k++) {
            centre[k] = object->position[k];
            half[k] = 0.0f;
            for (int j = 0; j < 3; j++) {
                centre[k] += r[3 * k + j] * c[j];
                // The absolute value keeps half extents from shrinking under negative scales or
                // rotation terms.
                half[k] += std::fabs(r[3 * k + j] * object->scale[j]) * e[j];
            }
        }
    } else {
        float h[3];
        for (int j = 0; j < 3; j++) h[j] = std::fabs(object->scale[j]) / 2;
        if (object->kind == ZT_3D_PLANE) h[1] = PLANE_HALF_THICKNESS;
        for (int k = 0; k < 3; k++) {
            centre[k] = object->position[k];
            half[k] = 0.0f;
            // A unit cube turned 45 degrees about y gets 0.707 * 0.5 * 2 = 0.707 along x.
            for (int j = 0; j < 3; j++) half[k] += std::fabs(r[3 * k + j]) * h[j];
        }
    }
    for (int k = 0; k < 3; k++) {
        min[k] = centre[k] - half[k];
        max[k] = centre[k] + half[k];
    }
}

}  // extern "C"
