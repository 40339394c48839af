// What the files of the 3d library share beyond zt_3d.h: the scene's object
// slots, the custom-mesh build lists, the block table and the defaults the
// scene and its blocks agree on.
#pragma once

#include <cstdint>
#include <span>

#include "zt_3d.h"

struct zt_builtin_type;

inline constexpr float ZT_3D_DEFAULT_FOV = 60.0f;
inline constexpr float ZT_3D_DEFAULT_AMBIENT = 0.35f;
// The source path the documentation of the library's blocks names.
inline constexpr const char* ZT_3D_SOURCE = "libraries/zentro-3d/src/zt_3d_blocks.cpp";

enum class zt_3d_slot_result { ok, too_many, no_memory };

// --- zt_3d_scene.cpp ----------------------------------------------------------

// The object of that name, or a new zero-filled slot named by it (cut to 47
// bytes) appended to the scene.
zt_3d_slot_result zt_3d_object_slot(const char* name, zt_3d_object** out);
// Resets a created or reused object to kind at the position; the material stays.
void zt_3d_object_reinit(zt_3d_object* object, int kind, float x, float y, float z);
// Frees what the object owns and takes it out of the scene; later objects
// move down one place, their order kept.
void zt_3d_scene_remove_object(zt_3d_object* object);
// Frees the objects, the texture and material lists and the built-in meshes.
void zt_3d_scene_free(void);

// --- zt_3d_mesh.cpp -----------------------------------------------------------

// Appends one entry of `width` floats to a build list that starts with room
// for 64 entries and doubles when full; false when memory runs out.
bool zt_3d_mesh_append_floats(float** list, int32_t* count, int32_t* capacity, int width, const float* values);
// Appends three vertex numbers to the object's triangle list (room for 96 at
// first, doubled when full); false when memory runs out.
bool zt_3d_mesh_append_triangle(zt_3d_object* object, const int32_t values[3]);

// --- zt_3d_blocks.cpp ---------------------------------------------------------

// The rows of the library's scene, object, mesh, texture, material, camera and
// light blocks, in registration order.
std::span<const zt_builtin_type> zt_3d_block_types(void);
