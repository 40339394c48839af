// The built-in software renderer: a triangle rasteriser with a float depth
// buffer, near-plane clipping, perspective-correct attributes, sun-and-ambient
// light, bilinear textures, normal maps, linear fog and alpha blending. Both
// windings are drawn. Shader programs are interpreted per vertex or per pixel.
//
// A frame draws into the buffers its caller hands it (the program's shared
// ones for zt_raster_render); two frames at once need two sets. Within a
// frame the rows may be drawn
// in bands by worker threads; every pixel belongs to one band, and each band
// goes through the draw records in order, so the image is the same as when
// one thread draws it all.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "zt_3d_render.h"
#include "zt_shader_compile.h"
#include "zt_work.h"

namespace {

// Defined below.
bool zt_raster_available(void);
const char* zt_raster_device_name(void);
const char* zt_raster_last_error(void);
bool zt_raster_supports_shaders(void);

}  // namespace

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
    // (size + i mod size) mod size; i is -1..size here, so one compare does.
    auto wrap = [](int i, int size) {
        if (i >= 0 && i < size) return i;
        if (i == -1) return size - 1;
        if (i == size) return 0;
        return (size + i % size) % size;
    };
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

// A vertex after the vertex stage; clipping interpolates the first 21 floats.
// The screen row of the vertex, worked out once, lets a band pass over a
// triangle that lies outside it without clipping or setting it up.
struct zt_raster_vertex {
    float clip[4];
    float colour[3];
    float world[3];
    float world_normal[3];
    float object_normal[3];
    float object_position[3];
    float uv[2];
    float screen_y;  // not interpolated; NaN when any attribute is not finite
};
inline constexpr int PROCESSED_FLOATS = 21;
static_assert(offsetof(zt_raster_vertex, screen_y) == PROCESSED_FLOATS * sizeof(float));

// The rows each draw record can reach, [first, end), so that a band passes
// over records that lie elsewhere.
struct zt_raster_span {
    float first, end;
};

namespace {

using processed = zt_raster_vertex;
using row_span = zt_raster_span;

constexpr int BAND_ROWS = 16;

constexpr float OPAQUE = 0.999f;
constexpr float TINY = 1e-12f;

// The buffers of zt_raster_render, kept between frames.
zt_raster_buffers shared_buffers{};

zt_raster_row_runner row_runner = nullptr;

// One frame being drawn. Rows are drawn in bands, each band through every
// draw record in order, so bands share nothing they write.
struct frame_job {
    const zt_3d_frame* frame;
    uint8_t* target;
    zt_raster_buffers* buffers;
    // The stop request of the work that asked for the frame: bands not begun
    // when it comes are left undrawn.
    const std::atomic<bool>* stop;
};

// The draw record being drawn within one band.
struct band {
    const zt_3d_frame* frame;
    uint8_t* target;
    float* depth;
    const zt_3d_draw* draw;
    const zt_shader_program* fragment_program;
    int y_begin, y_end;
};

// min and max with the answers of fmin and fmax (a NaN operand gives the
// other), written out so they stay inline.
inline float at_most(float x, float limit) { return x < limit ? x : limit; }
inline float at_least(float x, float limit) { return x > limit ? x : limit; }

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void normalise(float v[3]) {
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
inline void transform3(const float m[9], const float v[3], float out[3]) {
    for (int r = 0; r < 3; r++) out[r] = m[r] * v[0] + m[3 + r] * v[1] + m[6 + r] * v[2];
}

uint8_t to_byte(float channel) { return static_cast<uint8_t>(static_cast<int>(channel * 255.0f + 0.5f) & 0xff); }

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

// Pixel range [lo, hi) of screen coordinates within [low, high), clamped in
// floating point before any conversion so huge values cannot overflow an int.
void pixel_range(float lo, float hi, int low, int high, int* first, int* end) {
    const float l = at_least(std::floor(lo), static_cast<float>(low));
    const float h = at_most(std::ceil(hi), static_cast<float>(high));
    *first = static_cast<int>(l);
    *end = h > l ? static_cast<int>(h) : *first;
}

void draw_triangle(const band& job, const processed& A, const processed& B, const processed& C) {
    const zt_3d_frame* frame = job.frame;
    const zt_3d_draw* draw = job.draw;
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
    pixel_range(std::fmin(sy[0], std::fmin(sy[1], sy[2])), std::fmax(sy[0], std::fmax(sy[1], sy[2])), job.y_begin,
                job.y_end, &y_first, &y_end);
    if (y_first >= y_end) return;
    pixel_range(std::fmin(sx[0], std::fmin(sx[1], sx[2])), std::fmax(sx[0], std::fmax(sx[1], sx[2])), 0, width, &x_first,
                &x_end);
    if (x_first >= x_end) return;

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
        float* depth_row = job.depth + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* row = job.target + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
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
            zt_raster_sample(draw->albedo, uv[0], uv[1], albedo);

            float N[3];
            interpolate(A.world_normal, B.world_normal, C.world_normal, 3, N);
            normalise(N);
            if (tangent_frame) {
                float No[3];
                interpolate(A.object_normal, B.object_normal, C.object_normal, 3, No);
                normalise(No);
                float m[3];
                zt_raster_sample(draw->normal_map, uv[0], uv[1], m);
                float n[3];
                for (int i = 0; i < 3; i++) {
                    n[i] = (2 * m[0] - 1) * T[i] + (2 * m[1] - 1) * Bt[i] + (2 * m[2] - 1) * No[i];
                }
                normalise(n);
                transform3(draw->normal, n, N);
                normalise(N);
            }
            const float light = ambient + at_least(dot3(N, frame->sun), 0.0f) * (1.0f - ambient);

            float colour[3];
            if (job.fragment_program != nullptr) {
                zt_shader_inputs in;
                interpolate(A.world, B.world, C.world, 3, in.P);
                std::memcpy(in.N, N, sizeof N);
                interpolate(A.object_position, B.object_position, C.object_position, 3, in.L);
                std::memcpy(in.UV, uv, sizeof uv);
                std::memcpy(in.base, draw->colour, sizeof in.base);
                std::memcpy(in.tex, albedo, sizeof albedo);
                in.light = light;
                in.time = frame->time;
                zt_shader_run_fragment(job.fragment_program, &in, colour);
            } else {
                for (int i = 0; i < 3; i++) colour[i] = draw->colour[i] * light * albedo[i];
            }
            for (float& channel : colour) channel = at_most(channel, 1.0f);

            if (fog) {
                const float f = at_most(at_least((W - frame->fog_start) / (frame->fog_end - frame->fog_start), 0.0f), 1.0f);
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
void draw_clipped(const band& job, const processed& p0, const processed& p1, const processed& p2) {
    // Most triangles lie wholly in front of the near plane and are drawn as
    // they are.
    if (std::isfinite(p0.screen_y) && std::isfinite(p1.screen_y) && std::isfinite(p2.screen_y) &&
        p0.clip[2] + p0.clip[3] >= 0.0f && p1.clip[2] + p1.clip[3] >= 0.0f && p2.clip[2] + p2.clip[3] >= 0.0f) {
        draw_triangle(job, p0, p1, p2);
        return;
    }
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
    for (int k = 1; k + 1 < count; k++) draw_triangle(job, out[0], out[k], out[k + 1]);
}

bool has_mesh(const zt_3d_draw& record) {
    const zt_3d_mesh* mesh = record.mesh;
    return mesh != nullptr && mesh->vertices != nullptr && mesh->indices != nullptr && mesh->vertex_count > 0;
}

const zt_shader_program* program_of(const zt_3d_draw& record, int32_t kind) {
    const zt_shader_program* program = record.shader != nullptr ? record.shader->program : nullptr;
    return program != nullptr && program->nodes != nullptr && program->kind == kind ? program : nullptr;
}

// The vertex stage of one record into its run of the scratch array; answers
// the rows the record can reach (all rows when some vertex must be clipped).
row_span process_vertices(const zt_3d_frame& frame, const zt_3d_draw& record, processed* out_vertices) {
    const zt_3d_mesh* mesh = record.mesh;
    float low = INFINITY, high = -INFINITY;
    bool clipped = false;
    const zt_shader_program* vertex_program = program_of(record, ZT_SHADER_VERTEX);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const zt_3d_vertex& vertex = mesh->vertices[i];
        processed& out = out_vertices[i];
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
            in.time = frame.time;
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
        out.screen_y = static_cast<float>(frame.height) * (0.5f - out.clip[1] / out.clip[3] * 0.5f);
        if (!finite_vertex(out)) out.screen_y = NAN;
        if (!(out.clip[2] + out.clip[3] >= 0.0f) || !std::isfinite(out.screen_y)) {
            clipped = true;
        } else {
            low = std::fmin(low, out.screen_y);
            high = std::fmax(high, out.screen_y);
        }
    }
    if (clipped) return {-INFINITY, INFINITY};
    return {std::floor(low), std::ceil(high)};
}

// True when the triangle needs no clipping and its rows, as the rasteriser
// will find them, all lie outside [begin, end).
bool outside_rows(const processed& a, const processed& b, const processed& c, int begin, int end) {
    if (!(a.clip[2] + a.clip[3] >= 0.0f && b.clip[2] + b.clip[3] >= 0.0f && c.clip[2] + c.clip[3] >= 0.0f)) {
        return false;
    }
    const float low = std::fmin(a.screen_y, std::fmin(b.screen_y, c.screen_y));
    const float high = std::fmax(a.screen_y, std::fmax(b.screen_y, c.screen_y));
    if (!std::isfinite(low) || !std::isfinite(high)) return false;
    return std::ceil(high) <= static_cast<float>(begin) || std::floor(low) >= static_cast<float>(end);
}

// Clears the bands [first_band, end_band) of rows and draws every record's
// part of them, in order.
void draw_rows(void* user, int32_t first_band, int32_t end_band) {
    const frame_job& job = *static_cast<const frame_job*>(user);
    if (zt_work_should_stop(job.stop)) return;
    const zt_raster_buffers& buffers = *job.buffers;
    const row_span* spans = buffers.spans;
    const zt_3d_frame* f = job.frame;
    const int32_t begin = first_band * BAND_ROWS;
    const int32_t end = end_band * BAND_ROWS < f->height ? end_band * BAND_ROWS : f->height;
    const size_t width = static_cast<size_t>(f->width);
    const uint8_t sky[4] = {to_byte(f->sky[0]), to_byte(f->sky[1]), to_byte(f->sky[2]), 255};
    for (size_t i = static_cast<size_t>(begin) * width; i < static_cast<size_t>(end) * width; i++) {
        std::memcpy(job.target + i * 4, sky, 4);
        buffers.depth[i] = 1.0f;
    }
    band b{f, job.target, buffers.depth, nullptr, nullptr, begin, end};
    const processed* run = buffers.scratch;
    for (int32_t r = 0; r < f->draw_count; r++) {
        const zt_3d_draw& record = f->draws[r];
        if (!has_mesh(record)) continue;
        if (zt_work_should_stop(job.stop)) return;
        if (spans[r].end <= static_cast<float>(begin) || spans[r].first >= static_cast<float>(end)) {
            run += record.mesh->vertex_count;
            continue;
        }
        b.draw = &record;
        b.fragment_program = program_of(record, ZT_SHADER_FRAGMENT);
        const zt_3d_mesh* mesh = record.mesh;
        const int32_t n = mesh->vertex_count;
        for (int32_t i = 0; i + 2 < mesh->index_count; i += 3) {
            const int32_t i0 = mesh->indices[i], i1 = mesh->indices[i + 1], i2 = mesh->indices[i + 2];
            if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) continue;
            if (outside_rows(run[i0], run[i1], run[i2], begin, end)) continue;
            draw_clipped(b, run[i0], run[i1], run[i2]);
        }
        run += n;
    }
}

void free_scratch(zt_raster_buffers& b) {
    std::free(b.scratch);
    b.scratch = nullptr;
    b.scratch_capacity = 0;
}

const zt_3d_renderer SOFTWARE = {
    ZT_RENDERER_VERSION, 0, "software", zt_raster_available, zt_raster_render, zt_raster_device_name,
    zt_raster_last_error, zt_raster_supports_shaders, nullptr,
};

}  // namespace

extern "C" {

const zt_3d_renderer* zt_3d_software_renderer(void) { return &SOFTWARE; }

bool zt_raster_render(const zt_3d_frame* f, uint8_t* rgba) {
    return zt_raster_render_with(f, rgba, &shared_buffers, row_runner);
}

bool zt_raster_render_with(const zt_3d_frame* f, uint8_t* rgba, zt_raster_buffers* buffers,
                           zt_raster_row_runner runner) {
    if (buffers == nullptr) return false;
    zt_raster_buffers& b = *buffers;
    if (f == nullptr || rgba == nullptr) return false;
    if (f->width < 1 || f->height < 1 || f->width > ZT_3D_MAX_IMAGE_SIZE || f->height > ZT_3D_MAX_IMAGE_SIZE) {
        return false;
    }
    if (f->draw_count > 0 && f->draws == nullptr) return false;
    const size_t pixels = static_cast<size_t>(f->width) * static_cast<size_t>(f->height);
    if (pixels > b.depth_capacity) {
        void* grown = std::realloc(b.depth, pixels * sizeof(float));
        if (grown == nullptr) return false;
        b.depth = static_cast<float*>(grown);
        b.depth_capacity = pixels;
    }
    size_t vertices = 0;
    for (int32_t i = 0; i < f->draw_count; i++) {
        if (has_mesh(f->draws[i])) vertices += static_cast<size_t>(f->draws[i].mesh->vertex_count);
    }
    if (vertices > b.scratch_capacity) {
        if (vertices > SIZE_MAX / sizeof(processed)) return false;
        void* grown = std::realloc(b.scratch, vertices * sizeof(processed));
        if (grown == nullptr) {
            free_scratch(b);
            return false;
        }
        b.scratch = static_cast<processed*>(grown);
        b.scratch_capacity = vertices;
    }
    if (f->draw_count > b.span_capacity) {
        void* grown = std::realloc(b.spans, static_cast<size_t>(f->draw_count) * sizeof(row_span));
        if (grown == nullptr) {
            free_scratch(b);
            return false;
        }
        b.spans = static_cast<row_span*>(grown);
        b.span_capacity = f->draw_count;
    }
    processed* run = b.scratch;
    for (int32_t i = 0; i < f->draw_count; i++) {
        if (!has_mesh(f->draws[i])) continue;
        b.spans[i] = process_vertices(*f, f->draws[i], run);
        run += f->draws[i].mesh->vertex_count;
    }
    frame_job job{f, rgba, buffers, zt_work_current()};
    const int32_t bands = (f->height + BAND_ROWS - 1) / BAND_ROWS;
    if (runner != nullptr) {
        runner(bands, draw_rows, &job);
    } else {
        draw_rows(&job, 0, bands);
    }
    free_scratch(b);
    return !zt_work_should_stop(job.stop);
}

void zt_raster_set_row_runner(zt_raster_row_runner runner) { row_runner = runner; }

}  // extern "C"

namespace {

bool zt_raster_available(void) { return true; }

const char* zt_raster_device_name(void) { return "CPU"; }

const char* zt_raster_last_error(void) { return ""; }

bool zt_raster_supports_shaders(void) { return true; }

}  // namespace

extern "C" {

void zt_raster_free(void) { zt_raster_free_buffers(&shared_buffers); }

void zt_raster_free_buffers(zt_raster_buffers* b) {
    if (b == nullptr) return;
    std::free(b->spans);
    b->spans = nullptr;
    b->span_capacity = 0;
    std::free(b->depth);
    b->depth = nullptr;
    b->depth_capacity = 0;
    free_scratch(*b);
}

}  // extern "C"
