// The built-in software renderer: a triangle rasteriser with a float depth
// buffer, near-plane clipping, perspective-correct attributes, sun-and-ambient
// light, bilinear textures, normal maps, linear fog and alpha blending. Both
// windings are drawn. Shader programs are interpreted per vertex or per pixel.
//
// Main thread only: the per-draw values live in module state.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt_3d_render.h"
#include "zt_shader_compile.h"

// Bilinear, repeat addressing; row 0 is the top, so v = 0 samples the top.
extern "C" void zt_raster_sample(const zt_3d_texture* texture, float u, float v, float out[3]) {
    if (texture == nullptr || texture->pixels == nullptr || texture->width <= 0 || texture->height <= 0 ||
        !std::isfinite(u) || !std::isfinite(v)) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    const int w = texture->width;
    const int h = texture->height;
    const float fx = (u - std::floor(u)) * static_cast<float>(w) - 0.5f;
    const float fy = (v - std::floor(v)) * static_cast<float>(h) - 0.5f;
    const float x0f = std::floor(fx);
    const float y0f = std::floor(fy);
    const float tx = fx - x0f;
    const float ty = fy - y0f;
    const int x0 = static_cast<int>(x0f);
    const int y0 = static_cast<int>(y0f);
    auto wrap = [](int i, int size) { return (size + i % size) % size; };
    const int xs[2] = {wrap(x0, w), wrap(x0 + 1, w)};
    const int ys[2] = {wrap(y0, h), wrap(y0 + 1, h)};
    auto texel = [&](int xi, int yi, int c) {
        const size_t at = (static_cast<size_t>(ys[yi]) * static_cast<size_t>(w) + static_cast<size_t>(xs[xi])) * 4;
        return static_cast<float>(texture->pixels[at + static_cast<size_t>(c)]) / 255.0f;
    };
    for (int c = 0; c < 3; c++) {
        out[c] = (1 - ty) * ((1 - tx) * texel(0, 0, c) + tx * texel(1, 0, c)) +
                 ty * ((1 - tx) * texel(0, 1, c) + tx * texel(1, 1, c));
    }
}

namespace {

// A vertex after the vertex stage; clipping interpolates all 21 floats.
struct processed {
    float clip[4];
    float colour[3];
    float world[3];
    float world_normal[3];
    float object_normal[3];
    float object_position[3];
    float uv[2];
};
constexpr int PROCESSED_FLOATS = 21;
static_assert(sizeof(processed) == PROCESSED_FLOATS * sizeof(float));

constexpr float OPAQUE = 0.999f;
constexpr float TINY = 1e-12f;

float* depth = nullptr;
size_t depth_capacity = 0;  // floats

// Per-draw values.
const zt_3d_frame* frame = nullptr;
const zt_3d_draw* draw = nullptr;
uint8_t* target = nullptr;
const zt_shader_program* fragment_program = nullptr;

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalise(float v[3]) {
    const float length = std::sqrt(dot3(v, v));
    if (length > TINY) {
        for (int i = 0; i < 3; i++) v[i] /= length;
    }
}

// m (column-major 4 x 4) times (p, 1).
void transform(const float m[16], const float p[3], float out[4]) {
    for (int r = 0; r < 4; r++) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// m (column-major 3 x 3) times v.
void transform3(const float m[9], const float v[3], float out[3]) {
    for (int r = 0; r < 3; r++) out[r] = m[r] * v[0] + m[3 + r] * v[1] + m[6 + r] * v[2];
}

uint8_t to_byte(float channel) { return static_cast<uint8_t>(static_cast<int>(channel * 255.0f + 0.5f) & 0xff); }

void sample(const zt_3d_texture* texture, float u, float v, float out[3]) { zt_raster_sample(texture, u, v, out); }

bool finite_vertex(const processed& p) {
    const float* f = &p.clip[0];
    for (int i = 0; i < PROCESSED_FLOATS; i++) {
        if (!std::isfinite(f[i])) return false;
    }
    return true;
}

void lerp_vertex(const processed& a, const processed& b, float t, processed& out) {
    const float* pa = &a.clip[0];
    const float* pb = &b.clip[0];
    float* po = &out.clip[0];
    for (int i = 0; i < PROCESSED_FLOATS; i++) po[i] = pa[i] + (pb[i] - pa[i]) * t;
}

// Pixel range [lo, hi) of screen coordinates, clamped in floating point before
// any conversion so huge values cannot overflow an int.
void pixel_range(float lo, float hi, int size, int* first, int* end) {
    const float l = std::fmax(0.0f, std::floor(lo));
    const float h = std::fmin(static_cast<float>(size), std::ceil(hi));
    *first = static_cast<int>(l);
    *end = h > l ? static_cast<int>(h) : *first;
}

void draw_triangle(const processed& A, const processed& B, const processed& C) {
    const processed* v[3] = {&A, &B, &C};
    const int width = frame->width;
    const int height = frame->height;
    float sx[3], sy[3], sz[3];
    for (int i = 0; i < 3; i++) {
        const float w = v[i]->clip[3];
        sx[i] = static_cast<float>(width) * (v[i]->clip[0] / w * 0.5f + 0.5f);
        sy[i] = static_cast<float>(height) * (0.5f - v[i]->clip[1] / w * 0.5f);
        sz[i] = v[i]->clip[2] / w;
        // A vertex on the camera plane (w = 0) or beyond float range has no
        // place on screen.
        if (!std::isfinite(sx[i]) || !std::isfinite(sy[i]) || !std::isfinite(sz[i])) return;
    }
    const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
    if (!(std::fabs(area) >= 1e-8f) || !std::isfinite(area)) return;
    int x_first, x_end, y_first, y_end;
    pixel_range(std::fmin(sx[0], std::fmin(sx[1], sx[2])), std::fmax(sx[0], std::fmax(sx[1], sx[2])), width, &x_first,
                &x_end);
    pixel_range(std::fmin(sy[0], std::fmin(sy[1], sy[2])), std::fmax(sy[0], std::fmax(sy[1], sy[2])), height, &y_first,
                &y_end);
    if (x_first >= x_end || y_first >= y_end) return;

    // Tangent frame for the normal map.
    bool tangent_frame = false;
    float T[3] = {0, 0, 0}, Bt[3] = {0, 0, 0};
    if (draw->normal_map != nullptr) {
        float e1[3], e2[3];
        for (int i = 0; i < 3; i++) {
            e1[i] = B.object_position[i] - A.object_position[i];
            e2[i] = C.object_position[i] - A.object_position[i];
        }
        const float du1 = B.uv[0] - A.uv[0], dv1 = B.uv[1] - A.uv[1];
        const float du2 = C.uv[0] - A.uv[0], dv2 = C.uv[1] - A.uv[1];
        const float det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) > TINY) {
            for (int i = 0; i < 3; i++) {
                T[i] = (dv2 * e1[i] - dv1 * e2[i]) / det;
                Bt[i] = (du1 * e2[i] - du2 * e1[i]) / det;
            }
            normalise(T);
            normalise(Bt);
            tangent_frame = true;
        }
    }

    const float inv_w[3] = {1.0f / A.clip[3], 1.0f / B.clip[3], 1.0f / C.clip[3]};
    const float opacity = draw->colour[3];
    const bool opaque = opacity >= OPAQUE;
    const float alpha = opacity < 0.0f ? 0.0f : opacity;
    const bool fog = frame->fog_end > frame->fog_start;
    const float ambient = frame->ambient;

    for (int y = y_first; y < y_end; y++) {
        const float py = static_cast<float>(y) + 0.5f;
        float* depth_row = depth + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* row = target + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = x_first; x < x_end; x++) {
            const float px = static_cast<float>(x) + 0.5f;
            const float a = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
            const float b = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
            const float c = 1.0f - a - b;
            if (a < 0.0f || b < 0.0f || c < 0.0f) continue;
            const float z = a * sz[0] + b * sz[1] + c * sz[2];
            if (z < -1.0f || z > 1.0f) continue;
            if (!(z < depth_row[x])) continue;
            if (opaque) depth_row[x] = z;

            const float pa = a * inv_w[0], pb = b * inv_w[1], pc = c * inv_w[2];
            const float W = 1.0f / (pa + pb + pc);
            auto interpolate = [&](const float* fa, const float* fb, const float* fc, int n, float* out) {
                for (int i = 0; i < n; i++) out[i] = W * (pa * fa[i] + pb * fb[i] + pc * fc[i]);
            };
            float uv[2];
            interpolate(A.uv, B.uv, C.uv, 2, uv);
            float albedo[3];
            sample(draw->albedo, uv[0], uv[1], albedo);

            float N[3];
            interpolate(A.world_normal, B.world_normal, C.world_normal, 3, N);
            normalise(N);
            if (tangent_frame) {
                float No[3];
                interpolate(A.object_normal, B.object_normal, C.object_normal, 3, No);
                normalise(No);
                float m[3];
                sample(draw->normal_map, uv[0], uv[1], m);
                float n[3];
                for (int i = 0; i < 3; i++) {
                    n[i] = (2 * m[0] - 1) * T[i] + (2 * m[1] - 1) * Bt[i] + (2 * m[2] - 1) * No[i];
                }
                normalise(n);
                transform3(draw->normal, n, N);
                normalise(N);
            }
            const float light = ambient + std::fmax(dot3(N, frame->sun), 0.0f) * (1.0f - ambient);

            float colour[3];
            if (fragment_program != nullptr) {
                zt_shader_inputs in;
                interpolate(A.world, B.world, C.world, 3, in.P);
                std::memcpy(in.N, N, sizeof N);
                interpolate(A.object_position, B.object_position, C.object_position, 3, in.L);
                std::memcpy(in.UV, uv, sizeof uv);
                std::memcpy(in.base, draw->colour, sizeof in.base);
                std::memcpy(in.tex, albedo, sizeof albedo);
                in.light = light;
                in.time = frame->time;
                zt_shader_run_fragment(fragment_program, &in, colour);
            } else {
                for (int i = 0; i < 3; i++) colour[i] = draw->colour[i] * light * albedo[i];
            }
            for (float& channel : colour) channel = std::fmin(channel, 1.0f);

            if (fog) {
                float f = (W - frame->fog_start) / (frame->fog_end - frame->fog_start);
                f = std::fmin(std::fmax(f, 0.0f), 1.0f);
                for (int i = 0; i < 3; i++) colour[i] += f * (frame->fog_colour[i] - colour[i]);
            }
            uint8_t* pixel = row + static_cast<size_t>(x) * 4;
            if (!opaque) {
                for (int i = 0; i < 3; i++) {
                    colour[i] = (1.0f - alpha) * (static_cast<float>(pixel[i]) / 255.0f) + alpha * colour[i];
                }
            }
            for (int i = 0; i < 3; i++) pixel[i] = to_byte(colour[i]);
            pixel[3] = 255;
        }
    }
}

// Cuts the triangle by the near plane z + w >= 0 and draws the fan.
void draw_clipped(const processed& p0, const processed& p1, const processed& p2) {
    const processed* in[3] = {&p0, &p1, &p2};
    // Non-finite attributes (a vertex program's NaN, overflowing transforms)
    // would reach the float-to-int conversions of the pixel box.
    for (const processed* p : in) {
        if (!finite_vertex(*p)) return;
    }
    if (p0.clip[2] < -p0.clip[3] && p1.clip[2] < -p1.clip[3] && p2.clip[2] < -p2.clip[3]) return;
    processed out[4];
    int count = 0;
    for (int e = 0; e < 3; e++) {
        const processed& s = *in[e];
        const processed& t = *in[(e + 1) % 3];
        const float d = s.clip[2] + s.clip[3];
        const float d2 = t.clip[2] + t.clip[3];
        if (d >= 0.0f) out[count++] = s;
        if ((d >= 0.0f) != (d2 >= 0.0f) && count < 4) lerp_vertex(s, t, d / (d - d2), out[count++]);
    }
    for (int k = 1; k + 1 < count; k++) draw_triangle(out[0], out[k], out[k + 1]);
}

processed* scratch = nullptr;
int32_t scratch_capacity = 0;

bool draw_record(const zt_3d_draw& record) {
    const zt_3d_mesh* mesh = record.mesh;
    if (mesh == nullptr || mesh->vertices == nullptr || mesh->indices == nullptr || mesh->vertex_count <= 0) return true;
    if (mesh->vertex_count > scratch_capacity) {
        void* grown = std::realloc(scratch, static_cast<size_t>(mesh->vertex_count) * sizeof(processed));
        if (grown == nullptr) return false;
        scratch = static_cast<processed*>(grown);
        scratch_capacity = mesh->vertex_count;
    }
    draw = &record;
    const zt_shader_program* program = record.shader != nullptr ? record.shader->program : nullptr;
    const zt_shader_program* vertex_program = nullptr;
    fragment_program = nullptr;
    if (program != nullptr && program->nodes != nullptr) {
        if (program->kind == ZT_SHADER_VERTEX) vertex_program = program;
        if (program->kind == ZT_SHADER_FRAGMENT) fragment_program = program;
    }
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const zt_3d_vertex& vertex = mesh->vertices[i];
        processed& out = scratch[i];
        float p[3] = {vertex.position[0], vertex.position[1], vertex.position[2]};
        if (vertex_program != nullptr) {
            zt_shader_inputs in;
            std::memcpy(in.P, p, sizeof p);
            std::memcpy(in.N, vertex.normal, sizeof in.N);
            std::memcpy(in.L, p, sizeof p);
            std::memcpy(in.UV, vertex.uv, sizeof in.UV);
            std::memcpy(in.base, record.colour, sizeof in.base);
            in.tex[0] = in.tex[1] = in.tex[2] = 1.0f;
            in.light = 1.0f;
            in.time = frame->time;
            zt_shader_run_vertex(vertex_program, &in, p);
        }
        transform(record.mvp, p, out.clip);
        std::memcpy(out.colour, record.colour, sizeof out.colour);
        float world[4];
        transform(record.model, p, world);
        std::memcpy(out.world, world, sizeof out.world);
        transform3(record.normal, vertex.normal, out.world_normal);
        normalise(out.world_normal);
        std::memcpy(out.object_normal, vertex.normal, sizeof out.object_normal);
        normalise(out.object_normal);
        std::memcpy(out.object_position, p, sizeof p);
        std::memcpy(out.uv, vertex.uv, sizeof out.uv);
    }
    const int32_t n = mesh->vertex_count;
    for (int32_t i = 0; i + 2 < mesh->index_count; i += 3) {
        const int32_t i0 = mesh->indices[i], i1 = mesh->indices[i + 1], i2 = mesh->indices[i + 2];
        if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) continue;
        draw_clipped(scratch[i0], scratch[i1], scratch[i2]);
    }
    return true;
}

void free_scratch() {
    std::free(scratch);
    scratch = nullptr;
    scratch_capacity = 0;
}

const zt_3d_renderer SOFTWARE = {
    ZT_RENDERER_VERSION, 0, "software", zt_raster_available, zt_raster_render, zt_raster_device_name,
    zt_raster_last_error, zt_raster_supports_shaders, nullptr,
};

}  // namespace

extern "C" {

const zt_3d_renderer* zt_3d_software_renderer(void) { return &SOFTWARE; }

bool zt_raster_render(const zt_3d_frame* f, uint8_t* rgba) {
    if (f == nullptr || rgba == nullptr) return false;
    if (f->width < 1 || f->height < 1 || f->width > ZT_3D_MAX_IMAGE_SIZE || f->height > ZT_3D_MAX_IMAGE_SIZE) {
        return false;
    }
    const size_t pixels = static_cast<size_t>(f->width) * static_cast<size_t>(f->height);
    if (pixels > depth_capacity) {
        void* grown = std::realloc(depth, pixels * sizeof(float));
        if (grown == nullptr) return false;
        depth = static_cast<float*>(grown);
        depth_capacity = pixels;
    }
    const uint8_t sky[4] = {to_byte(f->sky[0]), to_byte(f->sky[1]), to_byte(f->sky[2]), 255};
    for (size_t i = 0; i < pixels; i++) {
        std::memcpy(rgba + i * 4, sky, 4);
        depth[i] = 1.0f;
    }
    frame = f;
    target = rgba;
    bool ok = true;
    for (int32_t i = 0; i < f->draw_count && f->draws != nullptr; i++) {
        if (!draw_record(f->draws[i])) {
            ok = false;
            break;
        }
    }
    free_scratch();
    frame = nullptr;
    draw = nullptr;
    target = nullptr;
    fragment_program = nullptr;
    return ok;
}

bool zt_raster_available(void) { return true; }
const char* zt_raster_device_name(void) { return "CPU"; }
const char* zt_raster_last_error(void) { return ""; }
bool zt_raster_supports_shaders(void) { return true; }

void zt_raster_free(void) {
    std::free(depth);
    depth = nullptr;
    depth_capacity = 0;
    free_scratch();
}

}  // extern "C"
