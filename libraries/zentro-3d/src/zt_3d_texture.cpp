// 3D textures and materials: the scene's two named lists and the RGBA copies
// of images that renderers sample.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_3d.h"
#include "zt_image.h"

namespace {

// Keeps a scene's textures and materials in two growing pointer arrays, where asking to make a
// name that is already listed returns the existing entry. A texture is reference counted: the list
// holds the first reference, and the texture is freed when the last one is released. Storing an
// image fills a texture with a tightly packed RGBA copy, the layout zt_raster_sample indexes.
// Materials have no count and are freed when the scene's lists are cleared.
constexpr int FIRST_LIST_CAPACITY = 8;
constexpr size_t RGBA = 4;

// Makes room for one more pointer in a list that starts with 8 and doubles.
template <typename T>
bool room_for_one(T*** list, int32_t count, int32_t* capacity) {
    if (count < *capacity) return true;
    const int32_t grown = *capacity == 0 ? FIRST_LIST_CAPACITY : *capacity * 2;
    void* memory = std::realloc(*list, static_cast<size_t>(grown) * sizeof(T*));
    if (memory == nullptr) return false;
    *list = static_cast<T**>(memory);
    *capacity = grown;
    return true;
}

void drop_pixels(zt_3d_texture* texture) {
    if (texture->source != nullptr) zt_image_release(texture->source);
    texture->source = nullptr;
    std::free(texture->pixels);
    texture->pixels = nullptr;
    texture->width = 0;
    texture->height = 0;
}

}  // namespace

extern "C" {

zt_3d_texture* zt_3d_find_texture(const zt_3d_scene* scene, const char* name) {
    for (int i = 0; i < scene->texture_count; i++) {
        if (std::strcmp(scene->textures[i]->name, name) == 0) return scene->textures[i];
    }
    return nullptr;
}

zt_3d_material* zt_3d_find_material(const zt_3d_scene* scene, const char* name) {
    for (int i = 0; i < scene->material_count; i++) {
        if (std::strcmp(scene->materials[i]->name, name) == 0) return scene->materials[i];
    }
    return nullptr;
}

zt_3d_texture* zt_3d_texture_make(zt_3d_scene* scene, const char* name) {
    if (zt_3d_texture* found = zt_3d_find_texture(scene, name)) return found;
    auto* texture = static_cast<zt_3d_texture*>(std::calloc(1, sizeof(zt_3d_texture)));
    // Room is secured before the texture is filled in, so a failure only has to free the new
    // block; free accepts the null left by a failed calloc.
    if (texture == nullptr || !room_for_one(&scene->textures, scene->texture_count, &scene->texture_capacity)) {
        std::free(texture);
        return nullptr;
    }
    texture->references = 1;
    texture->version = 1;
    // The counter is raised first and is not reset by clearing, so a later texture does not take
    // the id of one that outlived the list.
    texture->id = ++scene->texture_counter;
    std::snprintf(texture->name, sizeof texture->name, "%s", name);
    scene->textures[scene->texture_count++] = texture;
    return texture;
}

// Old pixels go first, so an image without area or a failed allocation leaves the texture empty,
// which zt_raster_sample reads as white. The version rises only when new pixels are in place.
void zt_3d_texture_store(zt_3d_texture* texture, zt_image* image) {
    drop_pixels(texture);
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    if (width <= 0 || height <= 0) return;
    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * RGBA));
    if (pixels == nullptr) return;
    // Rows are written top to bottom without padding: in a 2 x 2 image, pixel (1, 1) starts at
    // byte (1 * 2 + 1) * 4 = 12.
    uint8_t* at = pixels;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
            *at++ = static_cast<uint8_t>(r);
            *at++ = static_cast<uint8_t>(g);
            *at++ = static_cast<uint8_t>(b);
            *at++ = static_cast<uint8_t>(a);
        }
    }
    zt_image_retain(image);
    texture->source = image;
    texture->version++;
    texture->pixels = pixels;
    texture->width = width;
    texture->height = height;
}

void zt_3d_texture_retain(zt_3d_texture* texture) {
    if (texture != nullptr) texture->references++;
}

void zt_3d_texture_release(zt_3d_texture* texture) {
    if (texture == nullptr || --texture->references > 0) return;
    drop_pixels(texture);
    std::free(texture);
}

zt_3d_material* zt_3d_material_make(zt_3d_scene* scene, const char* name) {
    if (zt_3d_material* found = zt_3d_find_material(scene, name)) return found;
    auto* material = static_cast<zt_3d_material*>(std::calloc(1, sizeof(zt_3d_material)));
    if (material == nullptr || !room_for_one(&scene->materials, scene->material_count, &scene->material_capacity)) {
        std::free(material);
        return nullptr;
    }
    std::snprintf(material->name, sizeof material->name, "%s", name);
    for (float& channel : material->colour) channel = 1.0f;
    scene->materials[scene->material_count++] = material;
    return material;
}

// Drops the list's own references, so a texture held elsewhere survives. The arrays and their
// capacities stay for reuse.
void zt_3d_clear_textures_and_materials(zt_3d_scene* scene) {
    for (int i = 0; i < scene->texture_count; i++) zt_3d_texture_release(scene->textures[i]);
    scene->texture_count = 0;
    for (int i = 0; i < scene->material_count; i++) {
        // Either slot may be null, as calloc leaves it; release ignores that.
        zt_3d_texture_release(scene->materials[i]->albedo);
        zt_3d_texture_release(scene->materials[i]->normal);
        std::free(scene->materials[i]);
    }
    scene->material_count = 0;
}

}  // extern "C"
