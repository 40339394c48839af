// The scene rendered on a worker: the private copy of a frame and all it
// reaches, and the job that draws it with the software renderer.
#include "zt_3d_render_job.h"

#include <new>
#include <unordered_map>

#include "zt_image.h"
#include "zt_shader_compile.h"

// Builds a self-contained snapshot of a frame, then draws from it. make() copies the frame before
// run() is called, and run() renders into the image with raster buffers that belong to the job.
// Each copied record sits beside the vectors that back its pointers, and a unique_ptr holds the
// pair so the record's address stays fixed while the lists grow. The copied draw entries are then
// repointed at those records, with draws that share a source sharing its copy.
struct zt_3d_render_job::mesh_copy {
    zt_3d_mesh record;
    std::vector<zt_3d_vertex> vertices;
    std::vector<int32_t> indices;
};

struct zt_3d_render_job::texture_copy {
    zt_3d_texture record;
    std::vector<uint8_t> pixels;
};

struct zt_3d_render_job::shader_copy {
    zt_3d_shader record;
    zt_shader_program program;
    std::vector<zt_shader_node> nodes;
};

// Stores the image without retaining it: the caller's reference becomes the job's, and the release
// in the destructor balances it.
zt_3d_render_job::zt_3d_render_job(zt_image* image, zt_raster_row_runner runner)
    : zt_job(true), image_(image), runner_(runner) {}

zt_3d_render_job::~zt_3d_render_job() {
    zt_raster_free_buffers(&buffers_);
    zt_image_release(image_);
}

zt_3d_render_job* zt_3d_render_job::make(const zt_3d_frame& frame, zt_image* image, zt_raster_row_runner runner) {
    auto* job = new (std::nothrow) zt_3d_render_job(image, runner);
    if (job == nullptr) {
        // No job exists whose destructor could give the reference back, so it is released here.
        zt_image_release(image);
        return nullptr;
    }
    bool copied = false;
    // Vector growth, make_unique and map inserts report exhausted memory by throwing; catching it
    // here turns that into the NULL result.
    try {
        copied = job->copy(frame);
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    if (!copied) {
        // The destructor releases the image, so a second release here would drop one reference too
        // many.
        delete job;
        return nullptr;
    }
    return job;
}

bool zt_3d_render_job::copy(const zt_3d_frame& frame) {
    // A shallow copy: frame_.draws still points at the caller's array until the end of this
    // function.
    frame_ = frame;
    draws_.assign(frame.draws, frame.draws + frame.draw_count);
    // Maps a source address to its copy, so ten draws of one mesh produce one mesh_copy and ten
    // pointers to it.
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
        // Until this point the record still points at the source's arrays. The vectors are not
        // resized afterwards, so data() stays valid for the job's life.
        out->record.vertices = out->vertices.empty() ? nullptr : out->vertices.data();
        out->record.indices = out->indices.empty() ? nullptr : out->indices.data();
        // Moving the unique_ptr into the list does not move the record, so this address can be
        // taken first and handed out later.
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
            // Four bytes per pixel: 64 by 32 needs 8192 bytes. Widening before multiplying keeps
            // the product out of int range limits.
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
        // Clears the copied code pointers, which zt_3d_shader_release frees through the original
        // record.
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
            // The vector holds exactly the copied nodes, so the source's larger capacity must not
            // be carried over.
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
    // Set after the loop has repointed the entries in draws_, which is not resized again.
    frame_.draws = draws_.empty() ? nullptr : draws_.data();
    return true;
}

void zt_3d_render_job::run() { drawn_ = zt_raster_render_with(&frame_, zt_image_pixels(image_), &buffers_, runner_); }
