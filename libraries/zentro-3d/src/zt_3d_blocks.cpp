// The blocks of the 3d library's scene: the evaluators of the scene, object,
// custom-mesh, texture, material, camera and light blocks, and the type table
// the library registers (the rendering and shader blocks have their own).
//
//   1. Inputs and shared steps
//   2. Scene and primitives
//   3. Custom meshes
//   4. Textures and materials
//   5. Objects: changes and questions
//   6. Camera and lights
//   7. The type table
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>

#include "zt_3d.h"
#include "zt_3d_internal.h"
#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_image.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// ---------------------------------------------------------------------------
// 1. Inputs and shared steps
// ---------------------------------------------------------------------------

// The program's scene, which the evaluators change.
zt_3d_scene& scene() { return *zt_3d_scene_state(); }

// NO_OBJECT and NO_MESH are printf-style formats that take the name the block was given. NO_MEMORY
// has no placeholder and is passed as the argument of "%s".
constexpr const char* NO_OBJECT = "não existe o objeto 3D '%s'";
constexpr const char* NO_MESH = "não existe a malha '%s'";
constexpr const char* NO_MEMORY = "sem memória";
// The camera's angle is held between these two. A perspective projection scales by 1 / tan(fov /
// 2), which has no finite value at 0 degrees and falls to 0 at 180, so both ends stay well inside.
constexpr float MIN_FOV = 5.0f;
constexpr float MAX_FOV = 170.0f;
constexpr float FULL_TURN = 360.0f;
// Compared with the squared length, so it stands for a direction about 1e-6 long. Anything shorter
// is treated as having no direction.
constexpr float MIN_LIGHT_LENGTH_SQUARED = 1e-12f;

// Turns a NULL text into "", so callers can test name[0] and print the result with "%s" without a
// NULL check of their own.
const char* text_input(zt_block* block, zt_runtime_context* context, int input) {
    const char* text = zt_block_input_text(block, context, input);
    return text != nullptr ? text : "";
}

// Reads in double and narrows to float, the precision the scene stores. The fallback is handed on
// to zt_block_input_number; callers that leave it out get 0.
float number_input(zt_block* block, zt_runtime_context* context, int input, double fallback = 0.0) {
    return static_cast<float>(zt_block_input_number(block, context, input, fallback));
}

// Reads the inputs first, first + 1 and first + 2 into x, y, z order. Several callers pass a field
// of the scene or of an object as out, so each component is written there as soon as it is read.
void read_three(zt_block* block, zt_runtime_context* context, int first, float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = number_input(block, context, first + k);
}

// The object named by input 0; reports and answers NULL when there is none.
zt_3d_object* object_input(zt_block* block, zt_runtime_context* context, int input = 0) {
    const char* name = text_input(block, context, input);
    zt_3d_object* object = zt_3d_find_object(name);
    if (object == nullptr) zt_runtime_set_error(context, NO_OBJECT, name);
    return object;
}

// Like object_input, but the object must also be a custom mesh. The name of a cube gets the same
// message as an unknown name, so the mesh blocks can't add vertices to a primitive.
zt_3d_object* mesh_input(zt_block* block, zt_runtime_context* context) {
    const char* name = text_input(block, context, 0);
    zt_3d_object* object = zt_3d_find_object(name);
    if (object == nullptr || object->kind != ZT_3D_CUSTOM) {
        zt_runtime_set_error(context, NO_MESH, name);
        return nullptr;
    }
    return object;
}

// Clears the block's dirty flag. Nearly all evaluators call it before anything else, so the paths
// that report an error and return early leave the flag cleared too.
void done(zt_block* block) { block->dirty = 0; }

// ---------------------------------------------------------------------------
// 2. Scene and primitives
// ---------------------------------------------------------------------------

void eval_scene(zt_block* block, zt_runtime_context*) {
    // The reset frees the materials along with the objects that point at them, so no object is
    // left holding an uncounted material pointer.
    zt_3d_scene_reset();
    done(block);
}

// The shared body of the four primitive blocks. The name is checked and the position read before a
// slot is asked for, so an empty name reports its error and leaves the scene as it was.
void create_primitive(zt_block* block, zt_runtime_context* context, int kind) {
    done(block);
    const char* name = text_input(block, context, 0);
    if (name[0] == '\0') {
        zt_runtime_set_error(context, "%s", "dê um nome ao objeto 3D");
        return;
    }
    float p[3];
    read_three(block, context, 1, p);
    zt_3d_object* object = nullptr;
    // The two failures return from inside the switch. Only ok leaves it, so object is used below
    // only once a slot has been given.
    switch (zt_3d_object_slot(name, &object)) {
        case zt_3d_slot_result::too_many:
            zt_runtime_set_error(context, "a cena já tem %d objetos", ZT_3D_MAX_OBJECTS);
            return;
        case zt_3d_slot_result::no_memory: zt_runtime_set_error(context, "%s", NO_MEMORY); return;
        case zt_3d_slot_result::ok: break;
    }
    // The same call serves a new name and one already in use, which is how creating a cube under
    // an existing name replaces that object.
    zt_3d_object_reinit(object, kind, p[0], p[1], p[2]);
}

void eval_cube(zt_block* block, zt_runtime_context* context) { create_primitive(block, context, ZT_3D_CUBE); }
void eval_sphere(zt_block* block, zt_runtime_context* context) { create_primitive(block, context, ZT_3D_SPHERE); }
void eval_plane(zt_block* block, zt_runtime_context* context) { create_primitive(block, context, ZT_3D_PLANE); }
void eval_cylinder(zt_block* block, zt_runtime_context* context) { create_primitive(block, context, ZT_3D_CYLINDER); }

// ---------------------------------------------------------------------------
// 3. Custom meshes
// ---------------------------------------------------------------------------

void eval_mesh_create(zt_block* block, zt_runtime_context* context) {
    // Starts a custom mesh at the origin. The kind set here is what mesh_input asks for, so this
    // block has to run before the vertex, normal, texcoord, triangle and finish blocks of the same
    // name.
    done(block);
    const char* name = text_input(block, context, 0);
    if (name[0] == '\0') {
        zt_runtime_set_error(context, "%s", "dê um nome à malha");
        return;
    }
    zt_3d_object* object = nullptr;
    if (zt_3d_object_slot(name, &object) != zt_3d_slot_result::ok) {
        zt_runtime_set_error(context, "%s", "a cena já tem objetos demais");
        return;
    }
    zt_3d_object_reinit(object, ZT_3D_CUSTOM, 0.0f, 0.0f, 0.0f);
}

// The shared body of the vertex, normal and texcoord blocks. The list argument picks the build
// list (0 positions, 1 normals, 2 texture coordinates), and width is how many numbers follow the
// name: 3, 3 and 2. The built mesh isn't touched here; the entries take effect when the finish
// block runs.
void append_to_mesh(zt_block* block, zt_runtime_context* context, int list, int width) {
    done(block);
    zt_3d_object* object = mesh_input(block, context);
    if (object == nullptr) return;
    // Room for the widest entry. With width 2 the third float stays unset, and the
    // texture-coordinate append is told to take only 2 per entry.
    float values[3];
    for (int k = 0; k < width; k++) values[k] = number_input(block, context, 1 + k);
    // Stays false until an append succeeds. The list numbers exclude each other, so at most one of
    // the three lines below runs.
    bool stored = false;
    zt_3d_object& o = *object;
    if (list == 0) stored = zt_3d_mesh_append_floats(&o.positions, &o.position_count, &o.position_capacity, 3, values);
    if (list == 1) stored = zt_3d_mesh_append_floats(&o.normals, &o.normal_count, &o.normal_capacity, 3, values);
    if (list == 2) stored = zt_3d_mesh_append_floats(&o.uvs, &o.uv_count, &o.uv_capacity, 2, values);
    if (!stored) zt_runtime_set_error(context, "%s", NO_MEMORY);
}

void eval_mesh_vert(zt_block* block, zt_runtime_context* context) { append_to_mesh(block, context, 0, 3); }
void eval_mesh_norm(zt_block* block, zt_runtime_context* context) { append_to_mesh(block, context, 1, 3); }
// The list number and the width must agree: list 2 is appended with 2 floats per entry, so this
// call passes 2 where the other two pass 3.
void eval_mesh_uv(zt_block* block, zt_runtime_context* context) { append_to_mesh(block, context, 2, 2); }

// A number truncated towards zero into the int32 range (NaN gives 0).
int32_t truncated_int32(double number) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, where
    // converting a value int32 can't hold is undefined behaviour.
    if (std::isnan(number)) return 0;
    // Both limits are exact in a double, so whatever passes the two tests fits after truncation:
    // 2.9 gives 2, -2.9 gives -2, and 3e9 has already been answered with INT32_MAX.
    if (number >= 2147483647.0) return INT32_MAX;
    if (number <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(number);
}

void eval_mesh_tri(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* object = mesh_input(block, context);
    if (object == nullptr) return;
    int32_t values[3];
    // The numbers are read as doubles and truncated by truncated_int32 rather than cast directly.
    // They stay 1-based, as typed, and aren't compared with the vertex count here, so a triangle
    // block may come before the vertex blocks it refers to.
    for (int k = 0; k < 3; k++) values[k] = truncated_int32(zt_block_input_number(block, context, 1 + k, 0.0));
    if (!zt_3d_mesh_append_triangle(object, values)) zt_runtime_set_error(context, "%s", NO_MEMORY);
}

void eval_mesh_finish(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* object = mesh_input(block, context);
    if (object == nullptr) return;
    // The answer is itself the format string, with the object's name as its argument. A message
    // doesn't always mean that nothing was stored: a mesh without triangles is kept and still
    // reported.
    if (const char* message = zt_3d_mesh_finish(&scene(), object)) zt_runtime_set_error(context, message, object->name);
}

// ---------------------------------------------------------------------------
// 4. Textures and materials
// ---------------------------------------------------------------------------

void eval_texture(zt_block* block, zt_runtime_context* context) {
    done(block);
    const char* name = text_input(block, context, 0);
    if (name[0] == '\0') {
        zt_runtime_set_error(context, "%s", "dê um nome à textura");
        return;
    }
    // The tag is tested before the value is read as an image. A text or a number therefore ends up
    // as NULL and gets the same message as an absent image.
    const zt_value* value = zt_block_get_input(block, context, 1);
    zt_image* image = value->tag == ZT_TAG_IMAGE ? zt_value_as_image(value) : nullptr;
    if (image == nullptr) {
        zt_runtime_set_error(context, "%s", "a textura precisa de uma imagem (\"carregue imagem ...\")");
        return;
    }
    // Both inputs are checked by now, so a bad image never leaves an empty texture behind under
    // the new name.
    zt_3d_texture* texture = zt_3d_texture_make(&scene(), name);
    if (texture == nullptr) {
        zt_runtime_set_error(context, "%s", NO_MEMORY);
        return;
    }
    // An existing name gives back the same texture record, and only its pixels are replaced.
    // Materials hold a pointer to that record, so those already using the texture pick up the new
    // image without being set again.
    zt_3d_texture_store(texture, image);
}

void eval_material(zt_block* block, zt_runtime_context* context) {
    done(block);
    const char* name = text_input(block, context, 0);
    if (name[0] == '\0') {
        zt_runtime_set_error(context, "%s", "dê um nome ao material");
        return;
    }
    // A name already in use answers the existing material with its colour and textures intact, so
    // running this block twice doesn't reset the material. The result matters here only as a sign
    // of failure.
    if (zt_3d_material_make(&scene(), name) == nullptr) zt_runtime_set_error(context, "%s", NO_MEMORY);
}

// The material named by input 0; reports and answers NULL when there is none.
zt_3d_material* material_input(zt_block* block, zt_runtime_context* context) {
    const char* name = text_input(block, context, 0);
    zt_3d_material* material = zt_3d_find_material(&scene(), name);
    if (material == nullptr) zt_runtime_set_error(context, "não existe o material '%s'", name);
    return material;
}

// Puts the texture named by input 1 into a slot of the material, holding one
// reference for the slot.
void set_material_texture(zt_block* block, zt_runtime_context* context, bool albedo) {
    done(block);
    zt_3d_material* material = material_input(block, context);
    if (material == nullptr) return;
    const char* name = text_input(block, context, 1);
    zt_3d_texture* texture = zt_3d_find_texture(&scene(), name);
    if (texture == nullptr) {
        zt_runtime_set_error(context, "não existe a textura '%s'", name);
        return;
    }
    // Both slots follow the same reference rule, so one pointer to the chosen slot serves the
    // albedo and the normal block alike.
    zt_3d_texture** slot = albedo ? &material->albedo : &material->normal;
    // Retain comes before release. If the slot already holds this very texture, its count goes up
    // and then down and can't touch zero in between, which would free the texture about to be
    // stored.
    zt_3d_texture_retain(texture);
    zt_3d_texture_release(*slot);
    *slot = texture;
}

void eval_material_albedo(zt_block* block, zt_runtime_context* context) { set_material_texture(block, context, true); }
void eval_material_normal(zt_block* block, zt_runtime_context* context) { set_material_texture(block, context, false); }

void eval_material_color(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_material* material = material_input(block, context);
    if (material == nullptr) return;
    const char* text = text_input(block, context, 1);
    float rgba[4];
    // On an unknown colour rgba is left unset, so the return below is what keeps uninitialised
    // floats out of the material.
    if (!zt_3d_parse_color(text, rgba)) {
        zt_runtime_set_error(context, "cor desconhecida '%s'", text);
        return;
    }
    // Only red, green and blue are copied, because a material has no alpha; transparency is the
    // object's opacity.
    for (int k = 0; k < 3; k++) material->colour[k] = rgba[k];
}

void eval_material_use(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_material* material = material_input(block, context);
    if (material == nullptr) return;
    // The object stores a plain pointer without counting it. Later changes to the material
    // therefore show on every object using it, and the pointer is good only until the scene reset
    // frees the materials. The material is looked up first, so if both names are wrong only the
    // material is reported.
    if (zt_3d_object* object = object_input(block, context, 1)) object->material = material;
}

// ---------------------------------------------------------------------------
// 5. Objects: changes and questions
// ---------------------------------------------------------------------------

void eval_move_to(zt_block* block, zt_runtime_context* context) {
    done(block);
    // The coordinates go straight into the object, replacing the old position. The block is
    // absolute, so running it again with the same inputs changes nothing.
    if (zt_3d_object* object = object_input(block, context)) read_three(block, context, 1, object->position);
}

void eval_move_by(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* object = object_input(block, context);
    if (object == nullptr) return;
    // The step is read into a local array first, because it has to be added to the position rather
    // than written over it.
    float d[3];
    read_three(block, context, 1, d);
    for (int k = 0; k < 3; k++) object->position[k] += d[k];
}

void eval_rot_to(zt_block* block, zt_runtime_context* context) {
    done(block);
    if (zt_3d_object* object = object_input(block, context)) read_three(block, context, 1, object->rotation);
}

void eval_rot_by(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* object = object_input(block, context);
    if (object == nullptr) return;
    float d[3];
    read_three(block, context, 1, d);
    // fmod keeps the accumulated angle within one turn, so a block that runs every frame doesn't
    // lose float precision as the angle grows. The sign is kept: 350 + 20 gives 10, and -350 - 20
    // gives -10. The rotate-to block stores its angles without this wrap.
    for (int k = 0; k < 3; k++) object->rotation[k] = std::fmod(object->rotation[k] + d[k], FULL_TURN);
}

void eval_scale(zt_block* block, zt_runtime_context* context) {
    done(block);
    // Replaces the three factors rather than multiplying them, so setting 2 twice still leaves a
    // scale of 2.
    if (zt_3d_object* object = object_input(block, context)) read_three(block, context, 1, object->scale);
}

void eval_color(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* object = object_input(block, context);
    if (object == nullptr) return;
    const char* text = text_input(block, context, 1);
    float rgba[4];
    // The text is parsed before the object is changed, so an unknown colour keeps the previous
    // one.
    if (!zt_3d_parse_color(text, rgba)) {
        zt_runtime_set_error(context, "cor desconhecida '%s' (use um nome ou #rrggbb)", text);
        return;
    }
    for (int k = 0; k < 3; k++) object->colour[k] = rgba[k];
}

void eval_opacity(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* object = object_input(block, context);
    if (object == nullptr) return;
    // Clamps to 0..1, so 1.7 becomes 1 and -0.2 becomes 0. The order matters for NaN: fmax answers
    // its other argument, so NaN turns into 0 before fmin sees it.
    object->opacity = std::fmin(std::fmax(number_input(block, context, 1, 1.0), 0.0f), 1.0f);
}

void eval_show(zt_block* block, zt_runtime_context* context) {
    done(block);
    if (zt_3d_object* object = object_input(block, context)) object->visible = 1;
}

void eval_hide(zt_block* block, zt_runtime_context* context) {
    done(block);
    // Only the flag changes. The object keeps its place in the scene and still answers the
    // position, distance, exists and count blocks, while the touching block skips it.
    if (zt_3d_object* object = object_input(block, context)) object->visible = 0;
}

void eval_delete(zt_block* block, zt_runtime_context* context) {
    done(block);
    // Looks the name up directly instead of through object_input, so deleting an object that isn't
    // there does nothing and reports no error.
    zt_3d_object* object = zt_3d_find_object(text_input(block, context, 0));
    if (object == nullptr) return;
    zt_3d_scene_remove_object(object);
}

// The shared body of the x, y and z blocks. When the object is missing the error is reported and
// the output is still set, to 0, so the block doesn't keep the value of an earlier run.
void output_position(zt_block* block, zt_runtime_context* context, int axis) {
    done(block);
    zt_3d_object* object = object_input(block, context);
    zt_block_set_output(block, 0, zt_value_real(object != nullptr ? object->position[axis] : 0.0));
}

void eval_x(zt_block* block, zt_runtime_context* context) { output_position(block, context, 0); }
void eval_y(zt_block* block, zt_runtime_context* context) { output_position(block, context, 1); }
void eval_z(zt_block* block, zt_runtime_context* context) { output_position(block, context, 2); }

void eval_exists(zt_block* block, zt_runtime_context* context) {
    done(block);
    // A missing object is a valid answer here, not an error, so the lookup doesn't go through
    // object_input.
    zt_block_set_output(block, 0, zt_value_int(zt_3d_find_object(text_input(block, context, 0)) != nullptr ? 1 : 0));
}

void eval_count(zt_block* block, zt_runtime_context*) {
    done(block);
    // Counts the whole scene, including hidden objects and custom meshes that haven't been
    // finished yet.
    zt_block_set_output(block, 0, zt_value_int(scene().object_count));
}

// Both named objects, or false after reporting the first one missing.
bool two_objects(zt_block* block, zt_runtime_context* context, zt_3d_object** a, zt_3d_object** b) {
    *a = object_input(block, context, 0);
    // Stops at the first missing name, so one run reports at most one of the two.
    if (*a == nullptr) return false;
    // The first pointer stays valid: lookups do not move objects.
    *b = object_input(block, context, 1);
    return *b != nullptr;
}

void eval_distance(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* a = nullptr;
    zt_3d_object* b = nullptr;
    // Remains 0 when either object is missing, and that 0 is then the block's output.
    float distance = 0.0f;
    if (two_objects(block, context, &a, &b)) {
        const float dx = a->position[0] - b->position[0];
        const float dy = a->position[1] - b->position[1];
        const float dz = a->position[2] - b->position[2];
        // Measured between the two positions, so scale and shape play no part: objects at (0, 0,
        // 0) and (3, 4, 0) are 5 apart whatever their size.
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    zt_block_set_output(block, 0, zt_value_real(distance));
}

void eval_touching(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_object* a = nullptr;
    zt_3d_object* b = nullptr;
    int touching = 0;
    // An object doesn't touch itself, and a hidden one touches nothing. The names are resolved
    // first, so a missing object is reported before the visibility of either is looked at.
    if (two_objects(block, context, &a, &b) && a != b && a->visible && b->visible) {
        float amin[3], amax[3], bmin[3], bmax[3];
        // Boxes are aligned with the world axes, so a rotated object is tested by the box around
        // it and can count as touching before its surfaces meet.
        zt_3d_object_box(a, amin, amax);
        zt_3d_object_box(b, bmin, bmax);
        touching = 1;
        for (int k = 0; k < 3; k++) {
            // The boxes meet only if their ranges overlap on all three axes, so one separated axis
            // is enough to clear the answer. Equality counts: -0.5..0.5 and 0.5..1.5 share the
            // face at 0.5 and touch. Written as a negated "overlaps", the test also makes a NaN
            // bound count as apart.
            if (!(amax[k] >= bmin[k] && bmax[k] >= amin[k])) touching = 0;
        }
    }
    zt_block_set_output(block, 0, zt_value_int(touching));
}

// ---------------------------------------------------------------------------
// 6. Camera and lights
// ---------------------------------------------------------------------------

void eval_camera(zt_block* block, zt_runtime_context* context) {
    done(block);
    // Inputs 0 to 2 are the eye and 3 to 5 the point looked at. Both are written straight into the
    // scene.
    read_three(block, context, 0, scene().camera_position);
    read_three(block, context, 3, scene().camera_target);
}

void eval_fov(zt_block* block, zt_runtime_context* context) {
    done(block);
    // Clamped to 5..170 degrees: 200 becomes 170, and NaN becomes 5, because fmax drops it in
    // favour of the lower limit.
    scene().fov = std::fmin(std::fmax(number_input(block, context, 0, ZT_3D_DEFAULT_FOV), MIN_FOV), MAX_FOV);
}

void eval_light(zt_block* block, zt_runtime_context* context) {
    done(block);
    float d[3];
    read_three(block, context, 0, d);
    const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Written as a negated >= so that a NaN length is refused as well; a plain < would let it
    // through. On refusal the previous light direction stays.
    if (!(squared >= MIN_LIGHT_LENGTH_SQUARED)) {
        zt_runtime_set_error(context, "%s", "a direção da luz não pode ser (0, 0, 0)");
        return;
    }
    const float length = std::sqrt(squared);
    // The scene keeps the direction towards the light at unit length, so only the ratio of the
    // inputs counts: (0, 2, 0) and (0, 5, 0) both give (0, 1, 0).
    for (int k = 0; k < 3; k++) scene().sun[k] = d[k] / length;
}

void eval_ambient(zt_block* block, zt_runtime_context* context) {
    done(block);
    scene().ambient = std::fmin(std::fmax(number_input(block, context, 0, ZT_3D_DEFAULT_AMBIENT), 0.0f), 1.0f);
}

void eval_sky(zt_block* block, zt_runtime_context* context) {
    done(block);
    const char* text = text_input(block, context, 0);
    float rgba[4];
    if (!zt_3d_parse_color(text, rgba)) {
        zt_runtime_set_error(context, "cor desconhecida '%s'", text);
        return;
    }
    // Reached only with a parsed colour, so an unknown name leaves the old sky in place.
    for (int k = 0; k < 3; k++) scene().sky[k] = rgba[k];
    // The sky is the background and is kept opaque, whatever alpha the colour was parsed with.
    scene().sky[3] = 1.0f;
}

void eval_fog(zt_block* block, zt_runtime_context* context) {
    done(block);
    // A start below 0 is raised to 0, since the distance from the camera can't be negative. The
    // end is stored as read: fog is drawn only when the end lies beyond the start, so 0 and 0
    // switches it off.
    scene().fog_start = std::fmax(number_input(block, context, 0, 20.0), 0.0f);
    scene().fog_end = number_input(block, context, 1, 60.0);
}

// ---------------------------------------------------------------------------
// 7. The type table
// ---------------------------------------------------------------------------

constexpr int TEXT = ZT_TAG_TEXT;
// Short names for the value tags, which keep the port lists below readable.
constexpr int REAL = ZT_TAG_REAL;
constexpr int INT = ZT_TAG_INT;

// Input lists, shared by the blocks with the same signature. The order is what binds them: entry k
// is the input an evaluator reads as number k, and it fills placeholder %(k + 1) of the block's
// text.
const zt_port_spec NAME[] = {{"a", TEXT}};
const zt_port_spec NAME_XYZ[] = {{"a", TEXT}, {"b", REAL}, {"c", REAL}, {"d", REAL}};
const zt_port_spec NAME_UV[] = {{"a", TEXT}, {"b", REAL}, {"c", REAL}};
const zt_port_spec NAME_TRIANGLE[] = {{"a", TEXT}, {"b", INT}, {"c", INT}, {"d", INT}};
const zt_port_spec NAME_IMAGE[] = {{"a", TEXT}, {"b", ZT_TAG_IMAGE}};
const zt_port_spec TWO_NAMES[] = {{"a", TEXT}, {"b", TEXT}};
const zt_port_spec NAME_REAL[] = {{"a", TEXT}, {"b", REAL}};
const zt_port_spec SIX_REALS[] = {{"a", REAL}, {"b", REAL}, {"c", REAL}, {"d", REAL}, {"e", REAL}, {"f", REAL}};
const zt_port_spec ONE_REAL[] = {{"a", REAL}};
const zt_port_spec THREE_REALS[] = {{"a", REAL}, {"b", REAL}, {"c", REAL}};
const zt_port_spec TWO_REALS[] = {{"a", REAL}, {"b", REAL}};
const zt_port_spec REAL_VALUE[] = {{"valor", REAL}};
// An INT rather than a type of its own: the evaluators behind it answer 1 for yes and 0 for no.
const zt_port_spec YES[] = {{"sim?", INT}};
const zt_port_spec INT_VALUE[] = {{"valor", INT}};

// One row of the table; NONE stands for no output.
#define ZT_3D_ROW(id, ins, outs, fn, spec_text, defaults_text, what)                                            \
    {.name = id, .inputs = ins, .input_count = static_cast<int>(std::size(ins)), .outputs = outs##_PORT,         \
     .output_count = outs##_COUNT, .evaluate = fn, .spec = spec_text, .defaults = defaults_text,                 \
     .documented_name = #fn, .description = what, .source_path = ZT_3D_SOURCE}

// The row macro pastes _PORT and _COUNT onto its output argument, so each output list named in a
// row needs a pair of constants like these. NONE gives a null list with count 0.
const zt_port_spec* const NONE_PORT = nullptr;
constexpr int NONE_COUNT = 0;
const zt_port_spec* const REAL_VALUE_PORT = REAL_VALUE;
// Must match the number of entries in REAL_VALUE; the macro takes the count from here and not from
// the array.
constexpr int REAL_VALUE_COUNT = 1;
const zt_port_spec* const YES_PORT = YES;
constexpr int YES_COUNT = 1;

// One entry per block. In a row, the defaults text holds one value per input, separated by '|';
// "telha|" leaves the second empty, because that input is an image. The first and last entries are
// written out in full: they have no inputs, and std::size in the macro needs a real array. A new
// block needs its evaluator above and a row whose input list matches the indices the evaluator
// reads.
const zt_builtin_type TYPES[] = {
    {.name = "3D.Scene", .inputs = nullptr, .input_count = 0, .evaluate = eval_scene, .spec = "nova cena 3D",
     .documented_name = "eval_scene", .description = "Apaga os objetos e volta câmera, luz e céu ao padrão",
     .source_path = ZT_3D_SOURCE},
    ZT_3D_ROW("3D.Cube", NAME_XYZ, NONE, eval_cube, "crie cubo %1 em x %2 y %3 z %4", "jogador|0|0.5|0",
              "Cubo de lado 1 com esse nome (troca se já existir)"),
    ZT_3D_ROW("3D.Sphere", NAME_XYZ, NONE, eval_sphere, "crie esfera %1 em x %2 y %3 z %4", "bola|0|0.5|0",
              "Esfera de diâmetro 1"),
    ZT_3D_ROW("3D.Plane", NAME_XYZ, NONE, eval_plane, "crie plano %1 em x %2 y %3 z %4", "chão|0|0|0",
              "Plano deitado de 10 por 10"),
    ZT_3D_ROW("3D.Cylinder", NAME_XYZ, NONE, eval_cylinder, "crie cilindro %1 em x %2 y %3 z %4", "moeda|0|0.5|0",
              "Cilindro em pé, diâmetro 1 e altura 1"),
    ZT_3D_ROW("3D.MeshCreate", NAME, NONE, eval_mesh_create, "crie a malha %1", "minha malha",
              "Começa uma malha personalizada (os vértices e triângulos vêm nos blocos seguintes)"),
    ZT_3D_ROW("3D.MeshVertex", NAME_XYZ, NONE, eval_mesh_vert, "na malha %1 adicione o vértice x %2 y %3 z %4",
              "minha malha|0|0|0", "Empilha um vértice (posição) na malha"),
    ZT_3D_ROW("3D.MeshNormal", NAME_XYZ, NONE, eval_mesh_norm, "na malha %1 adicione a normal x %2 y %3 z %4",
              "minha malha|0|1|0", "Empilha a normal de um vértice (sem nenhuma, a malha calcula das faces)"),
    ZT_3D_ROW("3D.MeshUV", NAME_UV, NONE, eval_mesh_uv, "na malha %1 adicione a texcoord u %2 v %3",
              "minha malha|0|0", "Empilha a coordenada de textura (0 a 1) de um vértice"),
    ZT_3D_ROW("3D.MeshTri", NAME_TRIANGLE, NONE, eval_mesh_tri, "na malha %1 adicione o triângulo %2 %3 %4",
              "minha malha|1|2|3", "Um triângulo pelos números dos vértices (1 = o primeiro)"),
    ZT_3D_ROW("3D.MeshFinish", NAME, NONE, eval_mesh_finish, "finalize a malha %1", "minha malha",
              "Monta a malha (com as normais que faltam) e a deixa pronta para desenhar"),
    ZT_3D_ROW("3D.Texture", NAME_IMAGE, NONE, eval_texture, "crie a textura %1 da imagem %2", "telha|",
              "Guarda uma textura com esse nome a partir de uma imagem"),
    ZT_3D_ROW("3D.Material", NAME, NONE, eval_material, "crie o material %1", "meu material",
              "Começa um material (cor + texturas)"),
    ZT_3D_ROW("3D.MaterialAlbedo", TWO_NAMES, NONE, eval_material_albedo, "no material %1 use a textura %2 como albedo",
              "meu material|telha", "A textura que dá a cor do material"),
    ZT_3D_ROW("3D.MaterialNormal", TWO_NAMES, NONE, eval_material_normal, "no material %1 use a textura %2 como normal",
              "meu material|relevo", "A textura de relevo (normal map) do material"),
    ZT_3D_ROW("3D.MaterialColor", TWO_NAMES, NONE, eval_material_color, "no material %1 use a cor %2",
              "meu material|branco", "A cor que multiplica a textura (padrão branco)"),
    ZT_3D_ROW("3D.MaterialUse", TWO_NAMES, NONE, eval_material_use, "use o material %1 no objeto %2",
              "meu material|jogador", "O objeto passa a usar o material (textura e cor)"),
    ZT_3D_ROW("3D.MoveTo", NAME_XYZ, NONE, eval_move_to, "mova %1 para x %2 y %3 z %4", "jogador|0|0.5|0",
              "Põe o objeto nessa posição"),
    ZT_3D_ROW("3D.MoveBy", NAME_XYZ, NONE, eval_move_by, "mova %1 por x %2 y %3 z %4", "jogador|0|0|0.1",
              "Soma à posição do objeto"),
    ZT_3D_ROW("3D.RotateTo", NAME_XYZ, NONE, eval_rot_to, "gire %1 para x %2 y %3 z %4 graus", "jogador|0|45|0",
              "Rotação nos eixos x, y e z (em graus)"),
    ZT_3D_ROW("3D.RotateBy", NAME_XYZ, NONE, eval_rot_by, "gire %1 por x %2 y %3 z %4 graus", "jogador|0|5|0",
              "Soma à rotação do objeto"),
    ZT_3D_ROW("3D.Scale", NAME_XYZ, NONE, eval_scale, "mude o tamanho de %1 para x %2 y %3 z %4", "chão|20|1|20",
              "Escala do objeto em cada eixo"),
    ZT_3D_ROW("3D.Color", TWO_NAMES, NONE, eval_color, "mude a cor de %1 para %2", "jogador|vermelho",
              "Cor por nome (vermelho, azul, dourado...) ou #rrggbb"),
    ZT_3D_ROW("3D.Opacity", NAME_REAL, NONE, eval_opacity, "mude a opacidade de %1 para %2", "água|0.6",
              "0 = invisível, 1 = sólido (água, vidro, fantasmas)"),
    ZT_3D_ROW("3D.Show", NAME, NONE, eval_show, "mostre o objeto %1", "jogador", "Volta a desenhar o objeto"),
    ZT_3D_ROW("3D.Hide", NAME, NONE, eval_hide, "esconda o objeto %1", "jogador",
              "Deixa de desenhar o objeto (e ele não encosta)"),
    ZT_3D_ROW("3D.Delete", NAME, NONE, eval_delete, "apague o objeto %1", "jogador", "Tira o objeto da cena"),
    ZT_3D_ROW("3D.X", NAME, REAL_VALUE, eval_x, "x do objeto %1", "jogador", "Posição x"),
    ZT_3D_ROW("3D.Y", NAME, REAL_VALUE, eval_y, "y do objeto %1", "jogador", "Posição y"),
    ZT_3D_ROW("3D.Z", NAME, REAL_VALUE, eval_z, "z do objeto %1", "jogador", "Posição z"),
    ZT_3D_ROW("3D.Exists", NAME, YES, eval_exists, "existe o objeto %1?", "jogador",
              "Verdadeiro se há um objeto com esse nome"),
    ZT_3D_ROW("3D.Touching", TWO_NAMES, YES, eval_touching, "objeto %1 encosta em %2", "jogador|moeda",
              "As caixas dos dois objetos se cruzam?"),
    ZT_3D_ROW("3D.Distance", TWO_NAMES, REAL_VALUE, eval_distance, "distância entre %1 e %2", "jogador|moeda",
              "Distância entre os centros"),
    ZT_3D_ROW("3D.Camera", SIX_REALS, NONE, eval_camera, "câmera em x %1 y %2 z %3 olhando para x %4 y %5 z %6",
              "0|6|10|0|0|0", "Posição da câmera e o ponto para onde ela olha"),
    ZT_3D_ROW("3D.Fov", ONE_REAL, NONE, eval_fov, "campo de visão da câmera %1 graus", "60",
              "Ângulo vertical que a câmera enxerga"),
    ZT_3D_ROW("3D.Light", THREE_REALS, NONE, eval_light, "luz vindo de x %1 y %2 z %3", "0.4|1|0.6",
              "Direção de onde vem a luz do sol"),
    ZT_3D_ROW("3D.Ambient", ONE_REAL, NONE, eval_ambient, "luz ambiente %1", "0.35",
              "Claridade das partes na sombra (0 a 1)"),
    ZT_3D_ROW("3D.Sky", NAME, NONE, eval_sky, "cor do céu %1", "#87c7fa", "Cor do fundo"),
    ZT_3D_ROW("3D.Fog", TWO_REALS, NONE, eval_fog, "névoa de %1 até %2", "20|60",
              "Longe da câmera tudo some na cor do céu: começa na 1a distância e cobre tudo na 2a (0 e 0 = sem "
              "névoa)"),
    {.name = "3D.Count", .inputs = nullptr, .input_count = 0, .outputs = INT_VALUE, .output_count = 1,
     .evaluate = eval_count, .spec = "número de objetos 3D", .documented_name = "eval_count",
     .description = "Quantos objetos a cena tem", .source_path = ZT_3D_SOURCE},
};

#undef ZT_3D_ROW

}  // namespace

// A view of the static table, not a copy, so it stays valid for the whole run. Library start-up
// takes it once and uses it both to register the documentation and to add the types.
std::span<const zt_builtin_type> zt_3d_block_types(void) { return TYPES; }
