// 3D meshes: the four built-in shapes, the build lists the mesh blocks fill
// and the building of custom meshes from them.
//
//   1. Built-in meshes
//   2. Custom meshes
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "zt_3d.h"
#include "zt_3d_internal.h"

namespace {

// ---------------------------------------------------------------------------
// 1. Built-in meshes
// ---------------------------------------------------------------------------

constexpr float PI = std::numbers::pi_v<float>;

// These counts fix the buffer sizes written out in SIZES in zt_3d_build_builtin_meshes, so a
// change here needs the same change there, or the builders write past their arrays or leave zeroed
// entries.
constexpr int SPHERE_RINGS = 14;
constexpr int SPHERE_COLUMNS = 20;
constexpr int CYLINDER_SEGMENTS = 24;

// Gives an empty mesh zeroed buffers and sets id, version and counts only when both allocations
// succeed. On failure one buffer may stay attached; the caller frees it through
// zt_3d_free_builtin_meshes. Old pointers are overwritten without being freed, so the slot must
// hold none.
bool allocate(zt_3d_mesh* mesh, int id, int vertex_count, int index_count) {
    mesh->vertices = static_cast<zt_3d_vertex*>(std::calloc(static_cast<size_t>(vertex_count), sizeof(zt_3d_vertex)));
    mesh->indices = static_cast<int32_t*>(std::calloc(static_cast<size_t>(index_count), sizeof(int32_t)));
    if (mesh->vertices == nullptr || mesh->indices == nullptr) return false;
    mesh->id = id;
    mesh->version = 1;
    mesh->vertex_count = vertex_count;
    mesh->index_count = index_count;
    return true;
}

void set_vertex(zt_3d_vertex* v, float px, float py, float pz, float nx, float ny, float nz, float u, float t) {
    *v = {{px, py, pz}, {nx, ny, nz}, {u, t}};
}

// Builds each face from its normal alone: four corners of its own, since corners shared between
// faces could not carry three different flat normals. That makes 6 * 4 = 24 vertices and 6 * 6 =
// 36 indices.
void build_cube(zt_3d_mesh* mesh) {
    static constexpr float NORMALS[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static constexpr float ST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int vi = 0;
    int ii = 0;
    for (const auto& n : NORMALS) {
        float r[3] = {0, 1, 0};
        // The helper axis must not be parallel to the normal, or the cross product below would be
        // zero. The top and bottom faces therefore use x instead of y.
        if (std::fabs(n[1]) > 0.5f) r[0] = 1, r[1] = 0;
        const float u[3] = {n[1] * r[2] - n[2] * r[1], n[2] * r[0] - n[0] * r[2], n[0] * r[1] - n[1] * r[0]};
        // With v = n x u, u x v points along n again, so corners taken in the order of ST wind
        // counter-clockwise seen from outside. For n = (1, 0, 0), u is (0, 0, 1) and v is (0, -1,
        // 0).
        const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const int f = vi;
        for (const auto& st : ST) {
            float p[3];
            for (int k = 0; k < 3; k++) p[k] = n[k] / 2 + (st[0] - 0.5f) * u[k] + (st[1] - 0.5f) * v[k];
            set_vertex(&mesh->vertices[vi++], p[0], p[1], p[2], n[0], n[1], n[2], st[0], st[1]);
        }
        for (int i : {f, f + 1, f + 2, f, f + 2, f + 3}) mesh->indices[ii++] = i;
    }
}

// A grid of latitude rows from the top pole (j = 0) to the bottom one, radius 0.5. Both loops
// include their end value: the last column repeats the positions of the first with u = 1, so the
// texture does not run backwards across the seam. That gives 15 * 21 = 315 vertices.
void build_sphere(zt_3d_mesh* mesh) {
    for (int j = 0; j <= SPHERE_RINGS; j++) {
        const float phi = static_cast<float>(j) * PI / SPHERE_RINGS;
        for (int k = 0; k <= SPHERE_COLUMNS; k++) {
            const float theta = static_cast<float>(k) * 2 * PI / SPHERE_COLUMNS;
            const float n[3] = {std::cos(theta) * std::sin(phi), std::cos(phi), std::sin(theta) * std::sin(phi)};
            set_vertex(&mesh->vertices[j * (SPHERE_COLUMNS + 1) + k], n[0] / 2, n[1] / 2, n[2] / 2, n[0], n[1], n[2],
                       static_cast<float>(k) / SPHERE_COLUMNS, 1.0f - static_cast<float>(j) / SPHERE_RINGS);
        }
    }
    int ii = 0;
    for (int j = 0; j < SPHERE_RINGS; j++) {
        for (int k = 0; k < SPHERE_COLUMNS; k++) {
            const int i = j * (SPHERE_COLUMNS + 1) + k;
            const int row = SPHERE_COLUMNS + 1;
            // Two triangles per grid cell, 14 * 20 * 6 = 1680 indices. In the pole rows one of the
            // two has no area, because all vertices of a pole row coincide.
            for (int index : {i, i + 1, i + row, i + 1, i + row + 1, i + row}) mesh->indices[ii++] = index;
        }
    }
}

// A unit square in the xz plane facing up; the index order winds counter-clockwise seen from
// above, matching the normal.
void build_plane(zt_3d_mesh* mesh) {
    set_vertex(&mesh->vertices[0], -0.5f, 0, -0.5f, 0, 1, 0, 0, 0);
    set_vertex(&mesh->vertices[1], -0.5f, 0, 0.5f, 0, 1, 0, 0, 1);
    set_vertex(&mesh->vertices[2], 0.5f, 0, 0.5f, 0, 1, 0, 1, 1);
    set_vertex(&mesh->vertices[3], 0.5f, 0, -0.5f, 0, 1, 0, 1, 0);
    const int32_t indices[] = {0, 1, 2, 0, 2, 3};
    std::memcpy(mesh->indices, indices, sizeof indices);
}

// Wall and caps have separate vertices because their normals differ at the rim. The wall takes 25
// * 2 = 50 vertices and each cap 1 + 25, together 102; the indices are 24 * 6 for the wall and 2 *
// 24 * 3 for the caps, together 288.
void build_cylinder(zt_3d_mesh* mesh) {
    int vi = 0;
    int ii = 0;
    for (int k = 0; k <= CYLINDER_SEGMENTS; k++) {
        const float theta = static_cast<float>(k) * 2 * PI / CYLINDER_SEGMENTS;
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        const float u = static_cast<float>(k) / CYLINDER_SEGMENTS;
        set_vertex(&mesh->vertices[vi++], 0.5f * c, -0.5f, 0.5f * s, c, 0, s, u, 0);
        set_vertex(&mesh->vertices[vi++], 0.5f * c, 0.5f, 0.5f * s, c, 0, s, u, 1);
    }
    // Wall vertices alternate bottom, top, so l steps by 2: l and l + 1 are one edge of the
    // segment, l + 2 and l + 3 the next.
    for (int l = 0; l < 2 * CYLINDER_SEGMENTS; l += 2) {
        for (int index : {l, l + 1, l + 2, l + 1, l + 3, l + 2}) mesh->indices[ii++] = index;
    }
    for (const float y : {-0.5f, 0.5f}) {
        const float ny = y < 0 ? -1.0f : 1.0f;
        const int c = vi;
        set_vertex(&mesh->vertices[vi++], 0, y, 0, 0, ny, 0, 0.5f, 0.5f);
        for (int k = 0; k <= CYLINDER_SEGMENTS; k++) {
            const float theta = static_cast<float>(k) * 2 * PI / CYLINDER_SEGMENTS;
            const float cs = std::cos(theta);
            const float sn = std::sin(theta);
            set_vertex(&mesh->vertices[vi++], 0.5f * cs, y, 0.5f * sn, 0, ny, 0, 0.5f * cs + 0.5f, 0.5f * sn + 0.5f);
        }
        // The rim vertices are c + 1 to c + 25, and m is the later one of each neighbouring pair,
        // starting at c + 2. The two caps face opposite ways, so their triangles need opposite
        // winding.
        for (int m = c + 2; m <= c + CYLINDER_SEGMENTS + 1; m++) {
            if (y < 0) {
                for (int index : {c, m - 1, m}) mesh->indices[ii++] = index;
            } else {
                for (int index : {c, m, m - 1}) mesh->indices[ii++] = index;
            }
        }
    }
}

// Resets the whole record, id and version included, so a second call is harmless and a custom mesh
// built afterwards takes a new id.
void free_mesh(zt_3d_mesh* mesh) {
    std::free(mesh->vertices);
    std::free(mesh->indices);
    *mesh = {};
}

// ---------------------------------------------------------------------------
// 2. Custom meshes
// ---------------------------------------------------------------------------

constexpr float NO_BOUND = 1e30f;
constexpr float MIN_NORMAL_LENGTH = 1e-6f;
constexpr int FIRST_VERTEX_CAPACITY = 64;
constexpr int FIRST_INDEX_CAPACITY = 96;

// Adds the cross product of two triangle edges without normalising it. Its length is twice the
// triangle's area, so larger triangles weigh more in a vertex's summed normal.
void cross_into(const float* p1, const float* p2, const float* p3, float* accumulator) {
    const float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    accumulator[0] += a[1] * b[2] - a[2] * b[1];
    accumulator[1] += a[2] * b[0] - a[0] * b[2];
    accumulator[2] += a[0] * b[1] - a[1] * b[0];
}

// The 0-based triple at k when all three are vertices of the mesh.
bool triple_at(const zt_3d_object* object, int k, int n, int out[3]) {
    for (int i = 0; i < 3; i++) {
        // Stored numbers count from 1. Widening to 64 bits before subtracting keeps the smallest
        // int32 from overflowing; a stored 0 becomes -1 and is refused.
        const int64_t index = static_cast<int64_t>(object->index_list[k + i]) - 1;
        if (index < 0 || index >= n) return false;
        out[i] = static_cast<int>(index);
    }
    return true;
}

}  // namespace

// Count and capacity are in entries, not floats: with width 3, the 65th entry grows the block to
// 128 * 3 floats. When realloc fails the old block, count and capacity stay valid. The values must
// not point into the list itself, as realloc may move it.
bool zt_3d_mesh_append_floats(float** list, int32_t* count, int32_t* capacity, int width, const float* values) {
    if (*count == *capacity) {
        const int grown = *capacity == 0 ? FIRST_VERTEX_CAPACITY : *capacity * 2;
        void* memory = std::realloc(*list, static_cast<size_t>(grown) * static_cast<size_t>(width) * sizeof(float));
        if (memory == nullptr) return false;
        *list = static_cast<float*>(memory);
        *capacity = grown;
    }
    std::memcpy(*list + static_cast<ptrdiff_t>(*count) * width, values, static_cast<size_t>(width) * sizeof(float));
    (*count)++;
    return true;
}

bool zt_3d_mesh_append_triangle(zt_3d_object* object, const int32_t values[3]) {
    // Count and capacity are in single numbers here, so 96 holds 32 triangles and the 33rd grows
    // the list to 192. Capacities stay multiples of 3, so one doubling makes enough room.
    if (object->index_list_capacity - object->index_list_count < 3) {
        const int grown = object->index_list_capacity == 0 ? FIRST_INDEX_CAPACITY : object->index_list_capacity * 2;
        void* memory = std::realloc(object->index_list, static_cast<size_t>(grown) * sizeof(int32_t));
        if (memory == nullptr) return false;
        object->index_list = static_cast<int32_t*>(memory);
        object->index_list_capacity = grown;
    }
    for (int i = 0; i < 3; i++) object->index_list[object->index_list_count++] = values[i];
    return true;
}

extern "C" {

// Runs the builders once per scene; later calls return at the flag. Ids are the slot number plus
// one, 1 to 4. If an allocation fails, the meshes already built are freed too and the flag stays
// false, so a later call starts afresh.
bool zt_3d_build_builtin_meshes(zt_3d_scene* scene) {
    if (scene->builtin_built) return true;
    static constexpr int SIZES[4][2] = {{24, 36}, {315, 1680}, {4, 6}, {102, 288}};
    static void (*const BUILDERS[4])(zt_3d_mesh*) = {build_cube, build_sphere, build_plane, build_cylinder};
    for (int i = 0; i < 4; i++) {
        if (!allocate(&scene->builtin[i], i + 1, SIZES[i][0], SIZES[i][1])) {
            zt_3d_free_builtin_meshes(scene);
            return false;
        }
        BUILDERS[i](&scene->builtin[i]);
    }
    scene->builtin_built = true;
    return true;
}

void zt_3d_free_builtin_meshes(zt_3d_scene* scene) {
    for (zt_3d_mesh& mesh : scene->builtin) free_mesh(&mesh);
    scene->builtin_built = false;
}

// Empties the build lists and the finished mesh together. Pointers, counts and capacities must be
// cleared as a set: a capacity left above zero would let the append functions write through a null
// pointer.
void zt_3d_free_mesh_data(zt_3d_object* object) {
    std::free(object->positions);
    std::free(object->normals);
    std::free(object->uvs);
    std::free(object->index_list);
    object->positions = object->normals = object->uvs = nullptr;
    object->index_list = nullptr;
    object->position_count = object->position_capacity = 0;
    object->normal_count = object->normal_capacity = 0;
    object->uv_count = object->uv_capacity = 0;
    object->index_list_count = object->index_list_capacity = 0;
    free_mesh(&object->mesh);
    for (int k = 0; k < 3; k++) object->bounds_min[k] = object->bounds_max[k] = 0.0f;
}

// Turns the build lists into the object's drawable mesh and leaves the lists as they are. Returns
// NULL on success, otherwise a message in which any %s is still unfilled. The old mesh survives
// the no-vertices and first out-of-memory returns, since it is replaced only after the new buffers
// are complete.
const char* zt_3d_mesh_finish(zt_3d_scene* scene, zt_3d_object* object) {
    const int n = object->position_count;
    const int m = object->index_list_count;
    if (n <= 0) return "a malha '%s' não tem vértices";
    // Normals are all given or all computed: with 10 positions and 9 normals, the 9 are ignored.
    const bool compute_normals = object->normal_count < n;
    auto* vertices = static_cast<zt_3d_vertex*>(std::malloc(static_cast<size_t>(n) * sizeof(zt_3d_vertex)));
    // At least one element is requested, because malloc(0) may return NULL and would pass for lack
    // of memory.
    auto* indices = static_cast<int32_t*>(std::malloc(static_cast<size_t>(m > 0 ? m : 1) * sizeof(int32_t)));
    float* accumulator =
        compute_normals ? static_cast<float*>(std::calloc(static_cast<size_t>(n) * 3, sizeof(float))) : nullptr;
    if (vertices == nullptr || indices == nullptr || (compute_normals && accumulator == nullptr)) {
        std::free(vertices);
        std::free(indices);
        std::free(accumulator);
        return "sem memória";
    }
    int t[3];
    if (compute_normals) {
        for (int k = 0; k + 2 < m; k += 3) {
            if (!triple_at(object, k, n, t)) continue;
            const float* p = object->positions;
            for (int corner : t) cross_into(&p[3 * t[0]], &p[3 * t[1]], &p[3 * t[2]], &accumulator[3 * corner]);
        }
    }
    // Starts the box inside out, so the first vertex sets both ends.
    for (int k = 0; k < 3; k++) {
        object->bounds_min[k] = NO_BOUND;
        object->bounds_max[k] = -NO_BOUND;
    }
    for (int i = 0; i < n; i++) {
        zt_3d_vertex& v = vertices[i];
        const float* normal = compute_normals ? &accumulator[3 * i] : &object->normals[3 * i];
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (int k = 0; k < 3; k++) {
            v.position[k] = object->positions[3 * i + k];
            // A vertex used by no valid triangle, or whose summed normals cancel out, has no
            // direction to normalise; it gets (0, 1, 0) instead of a division by zero.
            v.normal[k] = length > MIN_NORMAL_LENGTH ? normal[k] / length : (k == 1 ? 1.0f : 0.0f);
            object->bounds_min[k] = std::fmin(object->bounds_min[k], v.position[k]);
            object->bounds_max[k] = std::fmax(object->bounds_max[k], v.position[k]);
        }
        v.uv[0] = i < object->uv_count ? object->uvs[2 * i] : 0.0f;
        v.uv[1] = i < object->uv_count ? object->uvs[2 * i + 1] : 0.0f;
    }
    std::free(accumulator);
    int kept = 0;
    // Applies the same test as the normal pass: a triple with one bad number is dropped whole, and
    // one or two numbers left over at the end are ignored. At most m indices are kept, so the
    // buffer suffices.
    for (int k = 0; k + 2 < m; k += 3) {
        if (!triple_at(object, k, n, t)) continue;
        for (int index : t) indices[kept++] = index;
    }
    // Frees only the arrays rather than calling free_mesh, because the id and version must survive
    // a rebuild.
    std::free(object->mesh.vertices);
    std::free(object->mesh.indices);
    object->mesh.vertices = nullptr;
    object->mesh.indices = nullptr;
    object->mesh.vertex_count = object->mesh.index_count = 0;
    // The id is taken on the first build and kept after that; the version rises with each rebuild,
    // so the pair tells changed contents apart. At the limit the new buffers are freed and the
    // mesh stays empty.
    if (object->mesh.id == 0) {
        if (scene->next_mesh_id >= ZT_3D_MESH_ID_LIMIT) {
            std::free(vertices);
            std::free(indices);
            return "malhas demais na cena";
        }
        object->mesh.id = scene->next_mesh_id++;
    }
    object->mesh.version++;
    object->mesh.vertices = vertices;
    object->mesh.indices = indices;
    object->mesh.vertex_count = n;
    object->mesh.index_count = kept;
    // The mesh is already stored at this point, with its vertices and no indices, even though a
    // message is returned.
    if (kept == 0) return "a malha '%s' não tem triângulos";
    return nullptr;
}

}  // extern "C"
