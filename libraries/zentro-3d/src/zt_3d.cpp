// The "zentro-3d" block library's entry point: its descriptor, category,
// registration and shutdown. The scene is in zt_3d_scene.cpp, the scene's
// blocks in zt_3d_blocks.cpp, rendering in zt_3d_renderer.cpp and
// zt_3d_image.cpp.
#include "zt_3d.h"

#include <span>

#include "zt_3d_internal.h"
#include "zt_3d_render.h"
#include "zt_builtin.h"
#include "zt_library.h"

namespace {

// Defined below.
void zt_3d_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_3d_init(zt_runtime_context* runtime, zt_library* library);

const zt_library_descriptor DESCRIPTOR = {"zentro-3d", "1.0.0", zt_3d_init, zt_3d_fini};

const zt_category_record CATEGORY = {"3D", 0.36f, 0.42f, 0.86f, 1.0f, 0.25f, 0.3f, 0.66f, 1.0f};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_3d_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_3d_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    if (!zt_3d_build_builtin_meshes(zt_3d_scene_state())) return false;
    zt_3d_scene_reset();
    const std::span<const zt_builtin_type> types = zt_3d_block_types();
    zt_builtin_register_type_docs(types.data(), types.size(), ZT_3D_SOURCE);
    if (!zt_builtin_add_types(runtime, library, types.data(), types.size())) return false;
    // Rendering: 3D.Image, the renderer and shader blocks, and the software
    // renderer published as the library's interface table.
    return zt_3d_render_register(runtime, library);
}

void zt_3d_fini(zt_runtime_context*, zt_library*) {
    zt_3d_scene_free();
    zt_3d_render_fini();
}

}  // namespace
