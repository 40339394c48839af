// The 3d library's scene: the one retained scene of the program, its objects
// in creation order (slots, lookup by name, removal), the camera, sun,
// ambient light, sky and fog a reset restores, and the rotation matrix of an
// object.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "zt_3d.h"
#include "zt_3d_internal.h"
#include "zt_3d_render.h"

namespace {

// Keeps the program's single scene in a static and manages its objects by value in one growing
// array. Lookup scans by name, new slots are appended and removal closes the gap, so creation
// order is kept. Object pointers are therefore good only until the array grows or an earlier entry
// is removed. A new slot starts zeroed and gets its usable defaults from zt_3d_object_reinit.
// Reset restores the default scene but keeps the object array, while free gives the arrays back.
constexpr int FIRST_OBJECT_CAPACITY = 64;

zt_3d_scene scene{};

// The monotonic clock is unaffected when the system time is set. 5 s and 250000000 ns give 5.25.
double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Frees what an object owns: its mesh data and its shader reference (the
// record lives in the renderer file).
void free_object_data(zt_3d_object* object) {
    zt_3d_free_mesh_data(object);
    zt_3d_shader_release(object->shader);
    // Cleared so that a later reinit or free of the same slot does not release the reference
    // twice.
    object->shader = nullptr;
}

// Frees every object's data; the array stays for reuse.
void clear_objects() {
    for (int i = 0; i < scene.object_count; i++) free_object_data(&scene.objects[i]);
    scene.object_count = 0;
}

}  // namespace

// An existing name returns its slot with its data untouched, even when the scene is full; the
// object limit applies only to new names.
zt_3d_slot_result zt_3d_object_slot(const char* name, zt_3d_object** out) {
    if (zt_3d_object* found = zt_3d_find_object(name)) {
        *out = found;
        return zt_3d_slot_result::ok;
    }
    if (scene.object_count >= ZT_3D_MAX_OBJECTS) return zt_3d_slot_result::too_many;
    if (scene.object_count == scene.object_capacity) {
        // Capacity goes from 0 to 64, then 128, 256 and so on.
        const int capacity = scene.object_capacity == 0 ? FIRST_OBJECT_CAPACITY : scene.object_capacity * 2;
        void* grown = std::realloc(scene.objects, static_cast<size_t>(capacity) * sizeof(zt_3d_object));
        // A failed realloc leaves the old array intact, and the scene still points at it.
        if (grown == nullptr) return zt_3d_slot_result::no_memory;
        scene.objects = static_cast<zt_3d_object*>(grown);
        scene.object_capacity = capacity;
    }
    zt_3d_object* object = &scene.objects[scene.object_count++];
    // Fresh or reused memory may hold stale pointers, including those left behind by a removal.
    // zt_3d_object_reinit frees what the slot owns, so these must be null first.
    std::memset(object, 0, sizeof *object);
    std::snprintf(object->name, sizeof object->name, "%s", name);
    *out = object;
    return zt_3d_slot_result::ok;
}

void zt_3d_object_reinit(zt_3d_object* object, int kind, float x, float y, float z) {
    free_object_data(object);
    object->kind = kind;
    const float position[3] = {x, y, z};
    for (int k = 0; k < 3; k++) {
        object->position[k] = position[k];
        object->rotation[k] = 0.0f;
        object->scale[k] = 1.0f;
        object->colour[k] = 0.8f;
    }
    // A plane starts 10 times larger along x and z; its y scale stays 1.
    if (kind == ZT_3D_PLANE) object->scale[0] = object->scale[2] = 10.0f;
    object->opacity = 1.0f;
    object->visible = 1;
}

// The pointer must refer to an entry of scene.objects. Removing index 1 of 5 moves 3 entries down,
// and their owned pointers move with them, so the leftover last slot must not be freed.
void zt_3d_scene_remove_object(zt_3d_object* object) {
    free_object_data(object);
    const ptrdiff_t index = object - scene.objects;
    std::memmove(object, object + 1, static_cast<size_t>(scene.object_count - 1 - index) * sizeof(zt_3d_object));
    scene.object_count--;
}

void zt_3d_scene_free(void) {
    clear_objects();
    std::free(scene.objects);
    scene.objects = nullptr;
    scene.object_capacity = 0;
    // Textures and materials go too: nothing may still point at them, and a
    // later init starts with empty lists anyway.
    zt_3d_clear_textures_and_materials(&scene);
    // The arrays are freed only after their contents were cleared through the scene.
    std::free(scene.textures);
    std::free(scene.materials);
    scene.textures = nullptr;
    scene.materials = nullptr;
    scene.texture_capacity = scene.material_capacity = 0;
    zt_3d_free_builtin_meshes(&scene);
}

extern "C" {

zt_3d_scene* zt_3d_scene_state(void) { return &scene; }

double zt_3d_scene_seconds(void) { return monotonic_seconds() - scene.start_time; }

void zt_3d_scene_reset(void) {
    clear_objects();
    zt_3d_clear_textures_and_materials(&scene);
    const float camera[3] = {0.0f, 6.0f, 10.0f};
    // A unit vector along (2, 5, 3).
    const float sun[3] = {0.32444286f, 0.81110716f, 0.4866643f};
    const float sky[4] = {0.53f, 0.78f, 0.98f, 1.0f};
    for (int k = 0; k < 3; k++) {
        scene.camera_position[k] = camera[k];
        scene.camera_target[k] = 0.0f;
        scene.sun[k] = sun[k];
    }
    for (int k = 0; k < 4; k++) scene.sky[k] = sky[k];
    scene.fov = ZT_3D_DEFAULT_FOV;
    scene.ambient = ZT_3D_DEFAULT_AMBIENT;
    scene.fog_start = 0.0f;
    scene.fog_end = 0.0f;
    // Restarts the time that zt_3d_scene_seconds reports.
    scene.start_time = monotonic_seconds();
}

// The match is exact and case-sensitive; a null or unknown name gives NULL.
zt_3d_object* zt_3d_find_object(const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < scene.object_count; i++) {
        if (std::strcmp(scene.objects[i].name, name) == 0) return &scene.objects[i];
    }
    return nullptr;
}

// Fills a row-major matrix equal to Ry * Rx * Rz, so a column vector turns about z first, then x,
// then y. With only y at 90 degrees, (0, 0, 1) goes to (1, 0, 0), apart from rounding.
void zt_3d_rotation(const float degrees[3], float r[9]) {
    constexpr float TO_RADIANS = std::numbers::pi_v<float> / 180.0f;
    const float sx = std::sin(degrees[0] * TO_RADIANS), cx = std::cos(degrees[0] * TO_RADIANS);
    const float sy = std::sin(degrees[1] * TO_RADIANS), cy = std::cos(degrees[1] * TO_RADIANS);
    const float sz = std::sin(degrees[2] * TO_RADIANS), cz = std::cos(degrees[2] * TO_RADIANS);
    const float rows[9] = {cz * cy + sx * sy * sz, sx * sy * cz - sz * cy, sy * cx,
                           sz * cx,                cz * cx,                -sx,
                           sx * sz * cy - sy * cz, sy * sz + sx * cy * cz, cy * cx};
    std::memcpy(r, rows, sizeof rows);
}

}  // extern "C"
