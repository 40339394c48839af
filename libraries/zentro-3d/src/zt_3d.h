// The "zentro-3d" block library: the one retained 3D scene of the program,
// its objects, camera and lights, and the meshes objects are drawn from.
#pragma once

#include <cstdint>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_3d_shader;
struct zt_image;
struct zt_3d_material;

inline constexpr int ZT_3D_NAME_SIZE = 48;         // names hold at most 47 bytes
inline constexpr int ZT_3D_MAX_OBJECTS = 4096;     // objects in the scene
inline constexpr int ZT_3D_MESH_ID_LIMIT = 256;    // custom mesh ids run 5..255
inline constexpr int ZT_3D_FIRST_CUSTOM_MESH = 5;  // the first custom mesh id

// Object kinds; kind k of 0..3 is drawn with built-in mesh id k + 1.
inline constexpr int ZT_3D_CUBE = 0;
inline constexpr int ZT_3D_SPHERE = 1;
inline constexpr int ZT_3D_PLANE = 2;
inline constexpr int ZT_3D_CYLINDER = 3;
inline constexpr int ZT_3D_CUSTOM = 5;

// Position, unit normal, texture coordinate.
struct zt_3d_vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// An indexed triangle list: three 0-based vertex indices per triangle. The id
// and version let a renderer keep an uploaded copy until the version changes.
struct zt_3d_mesh {
    int32_t id;  // 1 cube, 2 sphere, 3 plane, 4 cylinder, 5..255 custom, 0 never finished
    int32_t version;
    zt_3d_vertex* vertices;
    int32_t vertex_count;
    int32_t* indices;
    int32_t index_count;
};

// One named object of the scene. Only custom meshes (kind 5) use the build
// lists, the mesh record and the bounds.
struct zt_3d_object {
    char name[ZT_3D_NAME_SIZE];
    int32_t kind;
    float position[3];
    float rotation[3];  // Euler angles in degrees about x, y, z
    float scale[3];
    float colour[3];
    float opacity;
    uint8_t visible;
    zt_3d_shader* shader;      // one reference held, or NULL
    zt_3d_material* material;  // not counted; lives until the next reset

    // Custom-mesh build lists as the mesh blocks give them.
    float* positions;  // 3 floats per entry
    int32_t position_count, position_capacity;
    float* normals;  // 3 floats per entry
    int32_t normal_count, normal_capacity;
    float* uvs;  // 2 floats per entry
    int32_t uv_count, uv_capacity;
    int32_t* index_list;  // 1-based vertex numbers as typed
    int32_t index_list_count, index_list_capacity;
    zt_3d_mesh mesh;
    float bounds_min[3];
    float bounds_max[3];
};

// A named RGBA copy of an image, rows from the top (v = 0 is the top row).
// Counted: one reference for the scene's list, one per material slot holding
// it; the last release frees it.
struct zt_3d_texture {
    int32_t id;       // 1 for the first texture ever made; never reused
    int32_t version;  // 1 when made, plus 1 every time pixels are stored
    uint8_t* pixels;  // width * height * 4 bytes, or NULL while empty
    int32_t width;
    int32_t height;
    char name[ZT_3D_NAME_SIZE];
    zt_image* source;  // retained while the pixels come from it
    int32_t references;
};

// An albedo texture, a normal-map texture and a colour that multiplies the
// object's; freed by the scene reset.
struct zt_3d_material {
    char name[ZT_3D_NAME_SIZE];
    zt_3d_texture* albedo;  // one reference held, or NULL
    zt_3d_texture* normal;  // one reference held, or NULL
    float colour[3];
};

// The scene: objects in creation order, camera, lights, sky and fog, plus the
// built-in meshes and the custom mesh id counter, which a reset leaves alone.
struct zt_3d_scene {
    zt_3d_object* objects;
    int32_t object_count;
    int32_t object_capacity;
    float camera_position[3];
    float camera_target[3];
    float fov;  // vertical, degrees, 5..170
    float sun[3];  // unit length, towards the light
    float ambient;
    float sky[4];
    float fog_start;
    float fog_end;  // fog only when end > start
    double start_time;  // monotonic seconds of the last reset
    zt_3d_texture** textures;  // in creation order
    int32_t texture_count;
    int32_t texture_capacity;
    zt_3d_material** materials;  // in creation order
    int32_t material_count;
    int32_t material_capacity;
    int32_t texture_counter;  // ids made so far; never reset
    zt_3d_mesh builtin[4];  // cube, sphere, plane, cylinder
    bool builtin_built;
    int32_t next_mesh_id = ZT_3D_FIRST_CUSTOM_MESH;
};

extern "C" {

const zt_library_descriptor* zt_3d_descriptor(void);

// The program's scene (borrowed).
zt_3d_scene* zt_3d_scene_state(void);
// Empties the scene and restores camera, lights, sky and fog.
void zt_3d_scene_reset(void);
// Seconds on the monotonic clock since the last scene reset.
double zt_3d_scene_seconds(void);
// The first object of that name, or NULL.
zt_3d_object* zt_3d_find_object(const char* name);

// A colour name (one of 13, any case) or '#' with at least six more bytes read
// as hex; leading blanks are skipped. False (rgba untouched) when unknown.
bool zt_3d_parse_color(const char* text, float rgba[4]);
// R = Ry * Rx * Rz for the angles in degrees, row-major.
void zt_3d_rotation(const float degrees[3], float r[9]);
// The world-space axis-aligned box of the object.
void zt_3d_object_box(const zt_3d_object* object, float min[3], float max[3]);

// The camera matrices of a rendered frame, column-major (entry (row r,
// column c) at c * 4 + r): the look-at view from eye to target with up
// (0, 1, 0), and the perspective projection for a vertical field of view in
// degrees, near 0.1 and far 500.
void zt_3d_view_matrix(const float eye[3], const float target[3], float m[16]);
void zt_3d_projection_matrix(float fov_degrees, float aspect, float m[16]);

// Builds the four built-in meshes once; false when memory runs out (nothing
// is kept then).
bool zt_3d_build_builtin_meshes(zt_3d_scene* scene);
void zt_3d_free_builtin_meshes(zt_3d_scene* scene);
// Frees the build lists and the built arrays and zeroes counts, id, version
// and bounds.
void zt_3d_free_mesh_data(zt_3d_object* object);
// Builds the object's mesh from its lists. Answers NULL on success, else the
// message format to report (with the object's name where it has "%s"); a
// mesh with no triangle is stored and still answers its message.
const char* zt_3d_mesh_finish(zt_3d_scene* scene, zt_3d_object* object);

// The first texture or material of that name, or NULL.
zt_3d_texture* zt_3d_find_texture(const zt_3d_scene* scene, const char* name);
zt_3d_material* zt_3d_find_material(const zt_3d_scene* scene, const char* name);
// The texture of that name, made empty (id from the counter, version 1) and
// appended when absent; NULL when memory runs out (nothing is left behind).
zt_3d_texture* zt_3d_texture_make(zt_3d_scene* scene, const char* name);
// Drops the texture's pixels and source, then copies the image as RGBA when
// it has pixels, retaining it and counting the version. A failed copy leaves
// the texture empty.
void zt_3d_texture_store(zt_3d_texture* texture, zt_image* image);
void zt_3d_texture_retain(zt_3d_texture* texture);
void zt_3d_texture_release(zt_3d_texture* texture);
// The material of that name, or a new one (no textures, colour white)
// appended; NULL when memory runs out.
zt_3d_material* zt_3d_material_make(zt_3d_scene* scene, const char* name);
// Releases the list's textures and frees the materials; both lists empty.
void zt_3d_clear_textures_and_materials(zt_3d_scene* scene);

}  // extern "C"
