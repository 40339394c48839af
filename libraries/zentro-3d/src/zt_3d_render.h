// Rendering 3D scenes: the renderer interface every renderer publishes, the
// frame and draw records it receives, the compiled shader record, the
// built-in software renderer and the shader interpreter.
//
// The records are the contract with renderer libraries loaded beside the
// program, so their layout is fixed: int32 and float32 fields, 8-byte
// pointers on the 64-bit build, explicit padding where a pointer follows a
// 4-byte field. The static_asserts below hold every offset a renderer reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_3d.h"

struct zt_runtime_context;
struct zt_library;
struct zt_block;
struct zt_shader_program;
struct zt_raster_vertex;
struct zt_raster_span;

inline constexpr int32_t ZT_RENDERER_VERSION = 8;
inline constexpr int ZT_3D_SHADER_ENTRIES = 4;
inline constexpr int ZT_3D_RENDERER_NAME_SIZE = 16;  // 15 bytes and the NUL
inline constexpr int ZT_3D_CHOICE_SIZE = 16;
inline constexpr int ZT_3D_LAST_FRAME_SIZE = 64;
inline constexpr int ZT_3D_COMPILE_ERROR_SIZE = 200;
inline constexpr int ZT_3D_MIN_IMAGE_SIZE = 8;
inline constexpr int ZT_3D_MAX_IMAGE_SIZE = 4096;

struct zt_3d_frame;

// The table a renderer publishes as its library interface table.
struct zt_3d_renderer {
    int32_t version;  // ZT_RENDERER_VERSION; any other version is never used
    int32_t reserved;
    const char* name;
    bool (*available)(void);
    // Draws the whole frame into width * height * 4 bytes, rows from the top.
    bool (*render)(const zt_3d_frame* frame, uint8_t* rgba);
    const char* (*device_name)(void);
    const char* (*last_error)(void);
    bool (*supports_shaders)(void);
    // GLSL text to the renderer's own binary; the caller owns *code and frees
    // it with free(). NULL when the renderer compiles nothing.
    bool (*compile)(const char* glsl, int is_vertex, uint8_t** code, uint32_t* size, char* error,
                    size_t error_size);
};

// One renderer's binary of a compiled shader.
struct zt_3d_shader_entry {
    char renderer[ZT_3D_RENDERER_NAME_SIZE];
    uint8_t* code;  // malloc'ed, owned by the record
    uint32_t size;
    int32_t reserved;
};

// A shader compiled from blocks: the program the software renderer
// interprets, its GLSL text and the binaries of renderer libraries. Counted:
// one reference for the holder block, one per object drawn with it.
struct zt_3d_shader {
    int32_t id;
    int32_t version;
    int32_t is_vertex;
    int32_t reserved;
    const char* glsl;  // borrowed from the program
    zt_3d_shader_entry entries[ZT_3D_SHADER_ENTRIES];
    int32_t entry_count;
    int32_t reserved2;
    zt_shader_program* program;  // owned
    int32_t references;
    int32_t reserved3;
};

// What one object contributes to a frame.
struct zt_3d_draw {
    const zt_3d_mesh* mesh;
    float model[16];     // column-major
    float mvp[16];       // view-projection * model
    float normal[9];     // 3 x 3, column-major
    float colour[4];     // r, g, b, opacity
    int32_t reserved;
    const zt_3d_shader* shader;   // or NULL
    const zt_3d_texture* albedo;  // or NULL
    const zt_3d_texture* normal_map;  // or NULL
};

// Everything a renderer receives for one frame.
struct zt_3d_frame {
    int32_t width;
    int32_t height;
    float view[16];
    float projection[16];
    float view_projection[16];
    float sky[4];
    float sun[3];  // unit, towards the light
    float ambient;
    float time;  // seconds since the scene reset
    float fog_colour[3];
    float fog_start;
    float fog_end;  // fog only when end > start
    const zt_3d_draw* draws;
    int32_t draw_count;
    int32_t opaque_count;  // the opaque records come first
};

static_assert(sizeof(void*) == 8, "the record layouts are defined for 64-bit pointers");
static_assert(sizeof(zt_3d_renderer) == 64 && offsetof(zt_3d_renderer, name) == 8 &&
              offsetof(zt_3d_renderer, available) == 16 && offsetof(zt_3d_renderer, render) == 24 &&
              offsetof(zt_3d_renderer, device_name) == 32 && offsetof(zt_3d_renderer, last_error) == 40 &&
              offsetof(zt_3d_renderer, supports_shaders) == 48 && offsetof(zt_3d_renderer, compile) == 56);
static_assert(sizeof(zt_3d_frame) == 272 && offsetof(zt_3d_frame, view) == 8 &&
              offsetof(zt_3d_frame, projection) == 72 && offsetof(zt_3d_frame, view_projection) == 136 &&
              offsetof(zt_3d_frame, sky) == 200 && offsetof(zt_3d_frame, sun) == 216 &&
              offsetof(zt_3d_frame, ambient) == 228 && offsetof(zt_3d_frame, time) == 232 &&
              offsetof(zt_3d_frame, fog_colour) == 236 && offsetof(zt_3d_frame, fog_start) == 248 &&
              offsetof(zt_3d_frame, fog_end) == 252 && offsetof(zt_3d_frame, draws) == 256 &&
              offsetof(zt_3d_frame, draw_count) == 264 && offsetof(zt_3d_frame, opaque_count) == 268);
static_assert(sizeof(zt_3d_draw) == 216 && offsetof(zt_3d_draw, model) == 8 && offsetof(zt_3d_draw, mvp) == 72 &&
              offsetof(zt_3d_draw, normal) == 136 && offsetof(zt_3d_draw, colour) == 172 &&
              offsetof(zt_3d_draw, shader) == 192 && offsetof(zt_3d_draw, albedo) == 200 &&
              offsetof(zt_3d_draw, normal_map) == 208);
static_assert(sizeof(zt_3d_vertex) == 32 && offsetof(zt_3d_vertex, normal) == 12 && offsetof(zt_3d_vertex, uv) == 24);
static_assert(sizeof(zt_3d_mesh) == 40 && offsetof(zt_3d_mesh, version) == 4 && offsetof(zt_3d_mesh, vertices) == 8 &&
              offsetof(zt_3d_mesh, vertex_count) == 16 && offsetof(zt_3d_mesh, indices) == 24 &&
              offsetof(zt_3d_mesh, index_count) == 32);
static_assert(offsetof(zt_3d_texture, version) == 4 && offsetof(zt_3d_texture, pixels) == 8 &&
              offsetof(zt_3d_texture, width) == 16 && offsetof(zt_3d_texture, height) == 20);
static_assert(sizeof(zt_3d_shader_entry) == 32 && offsetof(zt_3d_shader_entry, code) == 16 &&
              offsetof(zt_3d_shader_entry, size) == 24);
static_assert(sizeof(zt_3d_shader) == 176 && offsetof(zt_3d_shader, is_vertex) == 8 &&
              offsetof(zt_3d_shader, glsl) == 16 && offsetof(zt_3d_shader, entries) == 24 &&
              offsetof(zt_3d_shader, entry_count) == 152 && offsetof(zt_3d_shader, program) == 160 &&
              offsetof(zt_3d_shader, references) == 168);

// The 19 inputs of a shader run, in the order of the GLSL parameters.
struct zt_shader_inputs {
    float P[3];
    float N[3];
    float L[3];
    float UV[2];
    float base[3];
    float tex[3];
    float light;
    float time;
};
static_assert(sizeof(zt_shader_inputs) == 19 * sizeof(float));

extern "C" {

// The built-in renderer's table: {8, "software", ..., "CPU", ""}.
const zt_3d_renderer* zt_3d_software_renderer(void);
// The renderer for the next frame by the stored choice, never NULL.
const zt_3d_renderer* zt_3d_choose_renderer(zt_runtime_context* runtime);
// The stored choice: "software", "vulkan", "opengl" or "" (automatic).
const char* zt_3d_renderer_choice(void);
// Records "%s (%s)" of the renderer that drew the last frame.
void zt_3d_set_last_frame_renderer(const char* name, const char* device);
void zt_3d_set_frame_uses_shaders(bool uses);

// Drops one reference; the last frees the program, the binaries and the record.
void zt_3d_shader_release(zt_3d_shader* shader);

// Fills the frame record of the scene for width x height pixels: camera
// matrices, lights, fog, and the kept draw records in drawing order. False
// when memory runs out.
bool zt_3d_build_frame(zt_3d_frame* frame, int32_t width, int32_t height);

// Registers the rendering blocks and the holder type in the 3d library and
// publishes the software renderer as the library's interface table.
bool zt_3d_render_register(zt_runtime_context* runtime, zt_library* library);
// Frees the buffers kept between frames (draw records, depth buffer) and
// forgets the renderer choice and the last frame's renderer with the library.
void zt_3d_render_fini(void);
void zt_3d_free_frame_records(void);

// The software renderer. Answers false when a buffer cannot grow, the frame
// is not 1..4096 pixels wide and high, or the stop request of the calling
// thread's work (zt_work_cancelled) came while it drew; the rows not drawn
// then are left as they were.
bool zt_raster_render(const zt_3d_frame* frame, uint8_t* rgba);
void zt_raster_free(void);
// Rows are drawn in bands that share nothing they write; a runner may hand
// the bands of [0, n) to other threads and return when all are drawn (the
// tensor library's parallel loop). NULL draws every row on the caller.
using zt_raster_row_runner = void (*)(int32_t n, void (*fn)(void* user, int32_t begin, int32_t end), void* user);
void zt_raster_set_row_runner(zt_raster_row_runner runner);
// The software renderer's working buffers: the depth buffer and the row spans
// grow and stay, the processed vertices live for one frame. Zero-filled is
// empty; zt_raster_free_buffers gives everything back.
struct zt_raster_buffers {
    float* depth;
    size_t depth_capacity;  // floats
    zt_raster_vertex* scratch;
    size_t scratch_capacity;  // vertices
    zt_raster_span* spans;
    int32_t span_capacity;
};
// zt_raster_render into the caller's buffers with that row runner (NULL: every
// row on the calling thread); safe beside another frame with other buffers.
bool zt_raster_render_with(const zt_3d_frame* frame, uint8_t* rgba, zt_raster_buffers* buffers,
                           zt_raster_row_runner runner);
void zt_raster_free_buffers(zt_raster_buffers* buffers);
// Bilinear texture sample with repeat addressing, r, g, b in 0..1; (1, 1, 1)
// for no texture, no pixels or an empty size.
void zt_raster_sample(const zt_3d_texture* texture, float u, float v, float rgb[3]);

// The shader interpreter: the colour of a fragment program (each channel
// clamped to 0..1) and the object-space position of a vertex program.
void zt_shader_run_fragment(const zt_shader_program* program, const zt_shader_inputs* inputs, float rgb[3]);
void zt_shader_run_vertex(const zt_shader_program* program, const zt_shader_inputs* inputs, float position[3]);

}  // extern "C"

namespace zt_3d_blocks {
// 3D.Image: renders the scene into a new image through the chosen renderer;
// the software renderer draws a large frame on a worker while the script is
// parked (state zt_park_state).
void eval_image(zt_block* block, zt_runtime_context* context);
}  // namespace zt_3d_blocks
