// Rendering the scene into an image: the camera's view and projection
// matrices, the frame and draw records, their order, and 3D.Image, which
// hands the frame to the chosen renderer and falls back to the software one.
// A large frame is drawn by the software renderer on a worker while the
// script is parked.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zt_3d.h"
#include "zt_3d_render.h"
#include "zt_block.h"
#include "zt_image.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_shader_compile.h"
#include "zt_tensor_api.h"
#include "zt_value.h"
#include "zt_work.h"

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

// The draw records, kept between frames; they grow to exactly the number of
// objects whenever that is larger.
zt_3d_draw* draws = nullptr;
int32_t draw_capacity = 0;

// out = a * b, column-major 4 x 4.
void multiply(const float a[16], const float b[16], float out[16]) {
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
}

float squared_distance(const zt_3d_draw& draw, const float eye[3]) {
    float sum = 0;
    for (int k = 0; k < 3; k++) {
        const float d = draw.model[12 + k] - eye[k];
        sum += d * d;
    }
    return sum;
}

void fill_draw(zt_3d_draw& draw, const zt_3d_scene& scene, const zt_3d_object& object, const float vp[16]) {
    draw.mesh = object.kind == ZT_3D_CUSTOM ? &object.mesh : &scene.builtin[object.kind];
    float r[9];  // row-major
    zt_3d_rotation(object.rotation, r);
    for (int j = 0; j < 3; j++) {
        for (int k = 0; k < 3; k++) {
            draw.model[j * 4 + k] = object.scale[j] * r[k * 3 + j];
            draw.normal[j * 3 + k] = std::fabs(object.scale[j]) <= 1e-6f ? 0.0f : r[k * 3 + j] / object.scale[j];
        }
        draw.model[j * 4 + 3] = 0.0f;
        draw.model[12 + j] = object.position[j];
    }
    draw.model[15] = 1.0f;
    multiply(vp, draw.model, draw.mvp);
    for (int k = 0; k < 3; k++) {
        draw.colour[k] = object.colour[k] * (object.material != nullptr ? object.material->colour[k] : 1.0f);
    }
    draw.colour[3] = object.opacity;
    draw.reserved = 0;
    draw.shader = object.shader;
    draw.albedo = object.material != nullptr ? object.material->albedo : nullptr;
    draw.normal_map = object.material != nullptr ? object.material->normal : nullptr;
}

bool drawable(const zt_3d_object& object) {
    if (!object.visible) return false;
    if (object.kind == ZT_3D_CUSTOM) return object.mesh.index_count > 0;
    return object.kind >= ZT_3D_CUBE && object.kind <= ZT_3D_CYLINDER;
}

// Opaque records first in scene order (by swaps), then the transparent ones
// from far to near; equal distances keep their order.
int32_t order_draws(zt_3d_draw* list, int32_t count, const float eye[3]) {
    int32_t opaque = 0;
    for (int32_t i = 0; i < count; i++) {
        if (list[i].colour[3] >= 0.999f) {
            if (i != opaque) {
                const zt_3d_draw swap = list[i];
                list[i] = list[opaque];
                list[opaque] = swap;
            }
            opaque++;
        }
    }
    for (int32_t i = opaque + 1; i < count; i++) {
        const zt_3d_draw moving = list[i];
        const float d = squared_distance(moving, eye);
        int32_t j = i;
        while (j > opaque && squared_distance(list[j - 1], eye) < d) {
            list[j] = list[j - 1];
            j--;
        }
        list[j] = moving;
    }
    return opaque;
}

// The tensor library's parallel loop when that library is loaded: the
// software renderer then draws bands of rows on its worker pool.
zt_raster_row_runner parallel_rows(zt_runtime_context* context) {
    zt_library* tensor = zt_runtime_find_library(context, "zentro-tensor");
    const auto* api = tensor != nullptr ? static_cast<const zt_tensor_api*>(zt_library_interface_table(tensor)) : nullptr;
    return api != nullptr && api->version == ZT_TENSOR_API_VERSION ? api->parallel_for : nullptr;
}

// Draws the frame with the software renderer and its own buffers, its rows
// handed to the runner (NULL: every row on this thread).
bool render_in_software(const zt_3d_frame* frame, uint8_t* pixels, zt_raster_row_runner runner) {
    zt_raster_set_row_runner(runner);
    const bool drawn = zt_raster_render(frame, pixels);
    zt_raster_set_row_runner(nullptr);
    return drawn;
}

// A private copy of a frame and of all the software renderer reads through it
// (meshes, textures, shader programs), with buffers of its own, so that
// scripts and frames may change the scene while a worker draws it.
class frame_copy {
  public:
    frame_copy() = default;
    frame_copy(const frame_copy&) = delete;
    frame_copy& operator=(const frame_copy&) = delete;
    ~frame_copy() { zt_raster_free_buffers(&buffers_); }

    // The copy of the frame; NULL when memory runs out.
    static std::unique_ptr<frame_copy> make(const zt_3d_frame& frame) {
        std::unique_ptr<frame_copy> copy(new (std::nothrow) frame_copy);
        if (copy == nullptr) return nullptr;
        try {
            copy->copy(frame);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return copy;
    }
    const zt_3d_frame& frame() const { return frame_; }
    zt_raster_buffers* buffers() { return &buffers_; }

  private:
    struct mesh_copy {
        zt_3d_mesh record;
        std::vector<zt_3d_vertex> vertices;
        std::vector<int32_t> indices;
    };
    struct texture_copy {
        zt_3d_texture record;
        std::vector<uint8_t> pixels;
    };
    struct shader_copy {
        zt_3d_shader record;
        zt_shader_program program;
        std::vector<zt_shader_node> nodes;
    };

    void copy(const zt_3d_frame& frame);

    zt_3d_frame frame_{};
    std::vector<zt_3d_draw> draws_;
    std::vector<std::unique_ptr<mesh_copy>> meshes_;
    std::vector<std::unique_ptr<texture_copy>> textures_;
    std::vector<std::unique_ptr<shader_copy>> shaders_;
    zt_raster_buffers buffers_{};
};

void frame_copy::copy(const zt_3d_frame& frame) {
    frame_ = frame;
    draws_.assign(frame.draws, frame.draws + frame.draw_count);
    std::unordered_map<const void*, const void*> copies;
    auto copy_mesh = [&](const zt_3d_mesh* mesh) -> const zt_3d_mesh* {
        if (mesh == nullptr) return nullptr;
        if (auto found = copies.find(mesh); found != copies.end()) return static_cast<const zt_3d_mesh*>(found->second);
        auto out = std::make_unique<mesh_copy>();
        out->record = *mesh;
        if (mesh->vertices != nullptr && mesh->vertex_count > 0) {
            out->vertices.assign(mesh->vertices, mesh->vertices + mesh->vertex_count);
        }
        if (mesh->indices != nullptr && mesh->index_count > 0) {
            out->indices.assign(mesh->indices, mesh->indices + mesh->index_count);
        }
        out->record.vertices = out->vertices.empty() ? nullptr : out->vertices.data();
        out->record.indices = out->indices.empty() ? nullptr : out->indices.data();
        const zt_3d_mesh* record = &out->record;
        meshes_.push_back(std::move(out));
        copies.emplace(mesh, record);
        return record;
    };
    auto copy_texture = [&](const zt_3d_texture* texture) -> const zt_3d_texture* {
        if (texture == nullptr) return nullptr;
        if (auto found = copies.find(texture); found != copies.end()) {
            return static_cast<const zt_3d_texture*>(found->second);
        }
        auto out = std::make_unique<texture_copy>();
        out->record = *texture;
        out->record.source = nullptr;
        out->record.references = 1;
        if (texture->pixels != nullptr && texture->width > 0 && texture->height > 0) {
            out->pixels.assign(texture->pixels, texture->pixels + static_cast<size_t>(texture->width) *
                                                                      static_cast<size_t>(texture->height) * 4);
        }
        out->record.pixels = out->pixels.empty() ? nullptr : out->pixels.data();
        const zt_3d_texture* record = &out->record;
        textures_.push_back(std::move(out));
        copies.emplace(texture, record);
        return record;
    };
    // Only the program is read by the software renderer; the GLSL text and
    // the other renderers' binaries stay behind.
    auto copy_shader = [&](const zt_3d_shader* shader) -> const zt_3d_shader* {
        if (shader == nullptr) return nullptr;
        if (auto found = copies.find(shader); found != copies.end()) {
            return static_cast<const zt_3d_shader*>(found->second);
        }
        auto out = std::make_unique<shader_copy>();
        out->record = *shader;
        out->record.glsl = nullptr;
        out->record.entry_count = 0;
        for (zt_3d_shader_entry& entry : out->record.entries) entry = zt_3d_shader_entry{};
        out->record.references = 1;
        out->record.program = nullptr;
        if (const zt_shader_program* program = shader->program) {
            out->program = *program;
            out->program.glsl = nullptr;
            if (program->nodes != nullptr && program->node_count > 0) {
                out->nodes.assign(program->nodes, program->nodes + program->node_count);
            }
            out->program.nodes = out->nodes.empty() ? nullptr : out->nodes.data();
            out->program.node_capacity = static_cast<int32_t>(out->nodes.size());
            out->record.program = &out->program;
        }
        const zt_3d_shader* record = &out->record;
        shaders_.push_back(std::move(out));
        copies.emplace(shader, record);
        return record;
    };
    for (zt_3d_draw& draw : draws_) {
        draw.mesh = copy_mesh(draw.mesh);
        draw.albedo = copy_texture(draw.albedo);
        draw.normal_map = copy_texture(draw.normal_map);
        draw.shader = copy_shader(draw.shader);
    }
    frame_.draws = draws_.empty() ? nullptr : draws_.data();
}

// The software renderer's work: a new image of the frame. A work that runs in
// place draws the scene's own records with the shared buffers; a parked one
// draws its private copy.
class software_render {
  public:
    // The work for the frame, a copy of it when `owned`; nullopt when memory
    // runs out.
    static std::optional<software_render> make(const zt_3d_frame& frame, bool owned, zt_raster_row_runner runner) {
        software_render work(frame, runner);
        if (owned) {
            work.copy_ = frame_copy::make(frame);
            if (work.copy_ == nullptr) return std::nullopt;
        }
        return work;
    }

    zt_park_result operator()(const zt_park_cancel& cancel) {
        const zt_3d_frame& frame = copy_ != nullptr ? copy_->frame() : frame_;
        zt_image* image = zt_image_new(frame.width, frame.height, 4);
        if (image == nullptr) return zt_park_result::failed("sem memória");
        uint8_t* pixels = zt_image_pixels(image);
        const bool drawn = copy_ != nullptr ? zt_raster_render_with(&frame, pixels, copy_->buffers(), runner_)
                                            : render_in_software(&frame, pixels, runner_);
        if (!drawn) {
            zt_image_release(image);
            return zt_park_result::failed(cancel.stopped() ? ZT_JOB_INTERRUPTED : "sem memória");
        }
        zt_park_result result(zt_value_from_image(image));
        zt_image_release(image);  // the output's reference remains
        return result;
    }

  private:
    software_render(const zt_3d_frame& frame, zt_raster_row_runner runner) : frame_(frame), runner_(runner) {}

    zt_3d_frame frame_;
    std::unique_ptr<frame_copy> copy_;  // NULL: drawn in place from frame_
    zt_raster_row_runner runner_;
};

// On the block's thread once the software renderer is done: the image is
// output and the frame counted as that renderer's, or the error set.
void finish_software_render(zt_park_result& result, zt_block* block, zt_runtime_context* context) {
    if (!result.has_error() && result.output(0) != nullptr) {
        const zt_3d_renderer* software = zt_3d_software_renderer();
        zt_3d_set_last_frame_renderer(software->name, software->device_name());
    }
    result.finish(block, context);
}

// Draws the frame with another renderer; when that one fails, the software
// renderer draws it here instead.
void render_elsewhere(zt_block* block, zt_runtime_context* context, const zt_3d_renderer* renderer,
                      const zt_3d_frame& frame) {
    zt_image* image = zt_image_new(frame.width, frame.height, 4);
    if (image == nullptr) {
        zt_runtime_set_error(context, "%s", "sem memória");
        return;
    }
    uint8_t* pixels = zt_image_pixels(image);
    if (renderer->render(&frame, pixels)) {
        zt_3d_set_last_frame_renderer(renderer->name, renderer->device_name());
    } else if (zt_work_cancelled()) {
        zt_image_release(image);
        zt_runtime_set_error(context, "%s", "interrompido");
        return;
    } else {
        // The failing renderer's message goes nowhere: the frame is drawn
        // again by the software renderer and the script never sees it.
        if (renderer->last_error != nullptr) (void)renderer->last_error();
        if (!render_in_software(&frame, pixels, parallel_rows(context))) {
            zt_image_release(image);
            zt_runtime_set_error(context, "%s", "sem memória");
            return;
        }
        const zt_3d_renderer* software = zt_3d_software_renderer();
        zt_3d_set_last_frame_renderer(software->name, software->device_name());
    }
    zt_block_set_output(block, 0, zt_value_from_image(image));
    zt_image_release(image);  // the output's reference remains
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

bool zt_3d_build_frame(zt_3d_frame* frame, int32_t width, int32_t height) {
    zt_3d_scene& scene = *zt_3d_scene_state();
    if (!zt_3d_build_builtin_meshes(&scene)) return false;
    std::memset(frame, 0, sizeof *frame);
    frame->width = width;
    frame->height = height;
    zt_3d_view_matrix(scene.camera_position, scene.camera_target, frame->view);
    zt_3d_projection_matrix(scene.fov, static_cast<float>(width) / static_cast<float>(height), frame->projection);
    multiply(frame->projection, frame->view, frame->view_projection);
    for (int k = 0; k < 4; k++) frame->sky[k] = scene.sky[k];
    for (int k = 0; k < 3; k++) {
        frame->sun[k] = scene.sun[k];
        frame->fog_colour[k] = scene.sky[k];
    }
    frame->ambient = scene.ambient;
    frame->fog_start = scene.fog_start;
    frame->fog_end = scene.fog_end;
    frame->time = static_cast<float>(zt_3d_scene_seconds());
    if (scene.object_count > draw_capacity) {
        void* grown = std::realloc(draws, static_cast<size_t>(scene.object_count) * sizeof(zt_3d_draw));
        if (grown == nullptr) return false;
        draws = static_cast<zt_3d_draw*>(grown);
        draw_capacity = scene.object_count;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < scene.object_count; i++) {
        if (drawable(scene.objects[i])) fill_draw(draws[count++], scene, scene.objects[i], frame->view_projection);
    }
    frame->draws = draws;
    frame->draw_count = count;
    frame->opaque_count = order_draws(draws, count, scene.camera_position);
    return true;
}

void zt_3d_free_frame_records(void) {
    std::free(draws);
    draws = nullptr;
    draw_capacity = 0;
}

}  // extern "C"

namespace zt_3d_blocks {

void eval_image(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const double w = zt_block_input_number(block, context, 0, 480.0);
        const double h = zt_block_input_number(block, context, 1, 360.0);
        // Compared as doubles so NaN and huge numbers never reach an int.
        if (!(w >= ZT_3D_MIN_IMAGE_SIZE && w <= ZT_3D_MAX_IMAGE_SIZE && h >= ZT_3D_MIN_IMAGE_SIZE &&
              h <= ZT_3D_MAX_IMAGE_SIZE)) {
            zt_runtime_set_error(context, "tamanho da imagem fora de %d..%d", ZT_3D_MIN_IMAGE_SIZE,
                                 ZT_3D_MAX_IMAGE_SIZE);
            return;
        }
        const auto width = static_cast<int32_t>(w);
        const auto height = static_cast<int32_t>(h);
        zt_3d_frame frame;
        if (!zt_3d_build_frame(&frame, width, height)) {
            zt_runtime_set_error(context, "%s", "sem memória");
            return;
        }
        bool shaders = false;
        for (int32_t i = 0; i < frame.draw_count; i++) shaders = shaders || frame.draws[i].shader != nullptr;
        zt_3d_set_frame_uses_shaders(shaders);
        const zt_3d_renderer* renderer = zt_3d_choose_renderer(context);
        if (renderer != zt_3d_software_renderer()) {
            render_elsewhere(block, context, renderer, frame);
            return;
        }
        const bool is_long = zt_park_long_pixels(int64_t{width} * height);
        std::optional<software_render> work = software_render::make(frame, is_long, parallel_rows(context));
        if (!work) {
            zt_runtime_set_error(context, "%s", "sem memória");
            return;
        }
        // A stop cuts a parked render short (between bands of rows) and waits
        // for it, so that no render outlives its run on the tensor pool.
        start(is_long, std::move(*work), finish_software_render, zt_job_release::joined);
    });
}

}  // namespace zt_3d_blocks
