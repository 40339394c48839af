// Rendering the scene on a worker while the block's script is parked: the job
// owns a private copy of everything the software renderer reads, so scripts
// and frames may change the scene while it draws.
#pragma once

#include <memory>
#include <vector>

#include "zt_3d_render.h"
#include "zt_job.h"

struct zt_image;

class zt_3d_render_job final : public zt_job {
  public:
    // Copies the frame and what it reaches (meshes, textures, shader
    // programs) on the blocks' thread and takes over the image's reference;
    // NULL (the image released) when memory runs out.
    static zt_3d_render_job* make(const zt_3d_frame& frame, zt_image* image, zt_raster_row_runner runner);
    // Once done: true when every row was drawn.
    bool drawn() const { return drawn_; }
    zt_image* image() const { return image_; }

  private:
    struct mesh_copy;
    struct texture_copy;
    struct shader_copy;

    zt_3d_render_job(zt_image* image, zt_raster_row_runner runner);
    // A joining job: freed on the blocks' thread, where the image is released.
    ~zt_3d_render_job() override;
    void run() override;
    bool copy(const zt_3d_frame& frame);

    zt_image* image_;
    zt_raster_row_runner runner_;
    zt_3d_frame frame_{};
    std::vector<zt_3d_draw> draws_;
    std::vector<std::unique_ptr<mesh_copy>> meshes_;
    std::vector<std::unique_ptr<texture_copy>> textures_;
    std::vector<std::unique_ptr<shader_copy>> shaders_;
    zt_raster_buffers buffers_{};
    bool drawn_ = false;
};
