// Rendering the scene into an image: the camera's view and projection
// matrices, the frame and draw records, their order, and 3D.Image, which
// hands the frame to the chosen renderer and falls back to the software one.
// The software renderer draws on a worker while the script is parked.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "zt_3d.h"
#include "zt_3d_render.h"
#include "zt_3d_render_job.h"
#include "zt_block.h"
#include "zt_image.h"
#include "zt_library.h"
#include "zt_runtime.h"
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

// Draws the frame with the software renderer, its rows on the worker pool.
bool render_in_software(zt_runtime_context* context, const zt_3d_frame* frame, uint8_t* pixels) {
    zt_raster_set_row_runner(parallel_rows(context));
    const bool drawn = zt_raster_render(frame, pixels);
    zt_raster_set_row_runner(nullptr);
    return drawn;
}

// A render that ends within this long is taken at once; a longer one leaves
// its script parked until it is done.
constexpr auto RENDER_GRACE = std::chrono::milliseconds(4);

// The image of a finished job as the block's output, or the error.
void finish_job(zt_block* block, zt_runtime_context* context, const zt_3d_render_job& job) {
    if (!job.drawn()) {
        zt_runtime_set_error(context, "%s", zt_runtime_interrupted() ? ZT_JOB_INTERRUPTED : "sem memória");
        return;
    }
    const zt_3d_renderer* software = zt_3d_software_renderer();
    zt_3d_set_last_frame_renderer(software->name, software->device_name());
    zt_block_set_output(block, 0, zt_value_from_image(job.image()));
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
    block->dirty = 0;
    auto* state = static_cast<zt_3d_image_state*>(block->state);
    if (state != nullptr && state->job != nullptr) {
        zt_3d_render_job* job = state->job;
        if (zt_runtime_resuming(context)) {
            if (!job->done()) {
                zt_runtime_suspend(context);
                return;
            }
            state->job = nullptr;
            finish_job(block, context, *job);
            job->abandon();
            return;
        }
        // A fresh evaluation: the older render is let go.
        state->job = nullptr;
        job->abandon();
    }
    const double w = zt_block_input_number(block, context, 0, 480.0);
    const double h = zt_block_input_number(block, context, 1, 360.0);
    // Compared as doubles so NaN and huge numbers never reach an int.
    if (!(w >= ZT_3D_MIN_IMAGE_SIZE && w <= ZT_3D_MAX_IMAGE_SIZE && h >= ZT_3D_MIN_IMAGE_SIZE &&
          h <= ZT_3D_MAX_IMAGE_SIZE)) {
        zt_runtime_set_error(context, "tamanho da imagem fora de %d..%d", ZT_3D_MIN_IMAGE_SIZE, ZT_3D_MAX_IMAGE_SIZE);
        return;
    }
    const auto width = static_cast<int32_t>(w);
    const auto height = static_cast<int32_t>(h);
    zt_3d_frame frame;
    if (!zt_3d_build_frame(&frame, width, height)) {
        zt_runtime_set_error(context, "%s", "sem memória");
        return;
    }
    zt_image* image = zt_image_new(width, height, 4);
    if (image == nullptr) {
        zt_runtime_set_error(context, "%s", "sem memória");
        return;
    }
    bool shaders = false;
    for (int32_t i = 0; i < frame.draw_count; i++) shaders = shaders || frame.draws[i].shader != nullptr;
    zt_3d_set_frame_uses_shaders(shaders);
    const zt_3d_renderer* renderer = zt_3d_choose_renderer(context);
    const zt_3d_renderer* software = zt_3d_software_renderer();
    if (renderer == software && state != nullptr && zt_runtime_can_suspend(context)) {
        zt_3d_render_job* job = zt_3d_render_job::make(frame, image, parallel_rows(context));
        if (job == nullptr) {
            zt_runtime_set_error(context, "%s", "sem memória");
            return;
        }
        if (!job->start()) {
            job->run_here();
        } else {
            const auto until = std::chrono::steady_clock::now() + RENDER_GRACE;
            while (!job->done() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (!job->done()) {
                state->job = job;
                zt_runtime_suspend(context);
                return;
            }
        }
        finish_job(block, context, *job);
        job->abandon();
        return;
    }
    // Where the script cannot be parked the frame is drawn here; the
    // renderer still stops between bands on the interrupt.
    uint8_t* pixels = zt_image_pixels(image);
    const bool drawn = renderer == software ? render_in_software(context, &frame, pixels) : renderer->render(&frame, pixels);
    if (drawn) {
        zt_3d_set_last_frame_renderer(renderer->name, renderer->device_name());
    } else if (zt_work_cancelled()) {
        zt_image_release(image);
        zt_runtime_set_error(context, "%s", "interrompido");
        return;
    } else {
        // The failing renderer's message goes nowhere: the frame is drawn
        // again by the software renderer and the script never sees it.
        if (renderer->last_error != nullptr) (void)renderer->last_error();
        if (!render_in_software(context, &frame, pixels)) {
            zt_image_release(image);
            zt_runtime_set_error(context, "%s", "sem memória");
            return;
        }
        zt_3d_set_last_frame_renderer(software->name, software->device_name());
    }
    zt_block_set_output(block, 0, zt_value_from_image(image));
    zt_image_release(image);  // the output's reference remains
}

void image_deinit(zt_block* block, zt_runtime_context*) {
    auto* state = block != nullptr ? static_cast<zt_3d_image_state*>(block->state) : nullptr;
    if (state == nullptr || state->job == nullptr) return;
    zt_3d_render_job* job = state->job;
    state->job = nullptr;
    job->abandon();
}

}  // namespace zt_3d_blocks
