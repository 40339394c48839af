// The 3D scene the engine tests draw: a floor, a cube and a sphere, made anew.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "zt_3d.h"
#include "zt_3d_internal.h"

inline void vm_floor_cube_and_sphere() {
    zt_3d_scene_reset();
    for (const auto& [name, kind] : {std::pair{"chão", ZT_3D_PLANE}, {"cubo", ZT_3D_CUBE}, {"bola", ZT_3D_SPHERE}}) {
        zt_3d_object* object = nullptr;
        EXPECT_EQ(zt_3d_object_slot(name, &object), zt_3d_slot_result::ok);
        if (object == nullptr) continue;
        zt_3d_object_reinit(object, kind, kind == ZT_3D_SPHERE ? 2.0f : 0.0f, kind == ZT_3D_PLANE ? 0.0f : 0.5f, 0.0f);
        if (kind == ZT_3D_PLANE) object->scale[0] = object->scale[2] = 20.0f;
    }
}
