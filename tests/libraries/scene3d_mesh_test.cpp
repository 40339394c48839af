// The built-in meshes and the building of custom meshes from their lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "zt_3d.h"

namespace {

// A scene of its own, so the program's scene is left alone.
class Scene3dMesh : public testing::Test {
  protected:
    // Runs after each test, also when no built-in mesh was made or an assert stopped the test
    // early, and gives back the lists that the helpers below allocate.
    void TearDown() override {
        zt_3d_free_builtin_meshes(&scene_);
        zt_3d_free_mesh_data(&object_);
    }

    void vertex(float x, float y, float z) {
        push3(&object_.positions, &object_.position_count, x, y, z);
    }
    // Normals have a count of their own, so a test can supply fewer normals than vertices.
    void normal(float x, float y, float z) { push3(&object_.normals, &object_.normal_count, x, y, z); }
    // Corners count from 1, as in the mesh blocks; finish turns them into indices from 0.
    void triangle(int a, int b, int c) {
        // The count is in corners, not triangles, so each call makes room for three more. The
        // first call passes a null list, which realloc treats as a new allocation.
        object_.index_list = static_cast<int32_t*>(
            std::realloc(object_.index_list, sizeof(int32_t) * static_cast<size_t>(object_.index_list_count + 3)));
        for (int i : {a, b, c}) object_.index_list[object_.index_list_count++] = i;
    }
    // Success is null from the library and becomes an empty string here. Messages come back with
    // their %s still unfilled.
    std::string finish() {
        const char* message = zt_3d_mesh_finish(&scene_, &object_);
        return message != nullptr ? message : "";
    }

    // Both records start zeroed: null lists, zero counts and no ids handed out, which the helpers
    // and TearDown rely on.
    zt_3d_scene scene_{};
    zt_3d_object object_{};

  private:
    // count is in points of three floats. With two points stored, the list grows to 9 floats and
    // the new point goes to places 6 to 8.
    static void push3(float** list, int32_t* count, float x, float y, float z) {
        *list = static_cast<float*>(std::realloc(*list, sizeof(float) * 3 * static_cast<size_t>(*count + 1)));
        float* at = *list + 3 * *count;
        at[0] = x, at[1] = y, at[2] = z;
        (*count)++;
    }
};

void expect_unit_normals_and_valid_indices(const zt_3d_mesh& mesh) {
    for (int i = 0; i < mesh.vertex_count; i++) {
        const float* n = mesh.vertices[i].normal;
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-5f) << "vertex " << i;
    }
    for (int i = 0; i < mesh.index_count; i++) {
        EXPECT_GE(mesh.indices[i], 0);
        EXPECT_LT(mesh.indices[i], mesh.vertex_count);
    }
}

TEST_F(Scene3dMesh, BuiltInMeshesHaveTheirSizesIdsAndOutwardTriangles) {
    ASSERT_TRUE(zt_3d_build_builtin_meshes(&scene_));
    const struct {
        const char* name;
        // The cube has 6 faces of 4 corners, so that each face keeps its own normals. The sphere
        // is a grid of 15 rings of 21 vertices, with 20 * 14 squares of 6 indices. The cylinder
        // has 50 side vertices and two caps of 26; 24 sides give 144 indices and the caps another
        // 144.
        int vertices, indices;
    } rows[] = {{"cube", 24, 36}, {"sphere", 315, 1680}, {"plane", 4, 6}, {"cylinder", 102, 288}};
    for (int m = 0; m < 4; m++) {
        SCOPED_TRACE(rows[m].name);
        const zt_3d_mesh& mesh = scene_.builtin[m];
        // Built-in ids start at 1, which leaves 0 for a mesh without an id.
        EXPECT_EQ(mesh.id, m + 1);
        EXPECT_EQ(mesh.version, 1);
        EXPECT_EQ(mesh.vertex_count, rows[m].vertices);
        EXPECT_EQ(mesh.index_count, rows[m].indices);
        expect_unit_normals_and_valid_indices(mesh);
        // Every non-degenerate triangle winds counter-clockwise seen from
        // outside: its face normal points along its vertices' normals.
        for (int t = 0; t + 2 < mesh.index_count; t += 3) {
            const zt_3d_vertex& a = mesh.vertices[mesh.indices[t]];
            const zt_3d_vertex& b = mesh.vertices[mesh.indices[t + 1]];
            const zt_3d_vertex& c = mesh.vertices[mesh.indices[t + 2]];
            float e1[3], e2[3];
            for (int k = 0; k < 3; k++) e1[k] = b.position[k] - a.position[k], e2[k] = c.position[k] - a.position[k];
            // The cross product of two edges. For (0.5, 0.5, -0.5), (0.5, 0.5, 0.5) and (0.5,
            // -0.5, 0.5) it is (1, 0, 0), pointing out of the +x side; swapping two corners would
            // turn it round.
            const float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                   e1[0] * e2[1] - e1[1] * e2[0]};
            const float area = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
            // At the sphere's poles a whole ring falls on one point, so some triangles have no
            // area and no direction to test.
            if (area < 1e-6f) continue;
            float along = 0.0f;
            // The sum of the three corner normals stands for the outward direction, which also
            // suits curved sides where the corners differ.
            for (int k = 0; k < 3; k++) along += face[k] * (a.normal[k] + b.normal[k] + c.normal[k]);
            EXPECT_GT(along, 0.0f) << "triangle " << t / 3;
        }
    }
    // Building again keeps the meshes it made.
    const zt_3d_vertex* cube = scene_.builtin[0].vertices;
    ASSERT_TRUE(zt_3d_build_builtin_meshes(&scene_));
    // The same address shows that nothing was allocated again, so pointers into the meshes stay
    // good.
    EXPECT_EQ(scene_.builtin[0].vertices, cube);
}

TEST_F(Scene3dMesh, CubeFacesAndSphereSeamFollowTheLayout) {
    ASSERT_TRUE(zt_3d_build_builtin_meshes(&scene_));
    // The +x face comes first in the cube, with its corners in this order.
    const float plus_x[4][3] = {{0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, -0.5f}};
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(scene_.builtin[0].vertices[i].position[k], plus_x[i][k]);
    }
    const zt_3d_mesh& sphere = scene_.builtin[1];
    // The last vertex of the first ring lies where vertex 0 does but has u = 1, so a texture can
    // run to its edge instead of jumping back to 0.
    EXPECT_FLOAT_EQ(sphere.vertices[20].uv[0], 1.0f);
    EXPECT_NEAR(sphere.vertices[20].position[0], sphere.vertices[0].position[0], 1e-6f);
    EXPECT_FLOAT_EQ(sphere.vertices[0].position[1], 0.5f);  // the top pole, v = 1
    EXPECT_FLOAT_EQ(sphere.vertices[0].uv[1], 1.0f);
    const zt_3d_mesh& cylinder = scene_.builtin[3];
    EXPECT_FLOAT_EQ(cylinder.vertices[50].position[1], -0.5f);  // the bottom cap's centre
    EXPECT_FLOAT_EQ(cylinder.vertices[50].normal[1], -1.0f);
    // The top cap starts at 76, after the bottom cap's centre and its 25 rim vertices.
    EXPECT_FLOAT_EQ(cylinder.vertices[76].normal[1], 1.0f);
}

TEST_F(Scene3dMesh, MissingNormalsComeFromTheFacesAndBadTrianglesAreDropped) {
    // A quad in the x-z plane, wound so its faces point down.
    vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 0, 1), vertex(0, 0, 1);
    normal(1, 0, 0), normal(1, 0, 0), normal(1, 0, 0);  // three for four: all ignored
    // The first two triangles are good. 9 is beyond the four vertices and 0 is below the first
    // corner number, so the last two are dropped without an error.
    triangle(1, 2, 3), triangle(1, 3, 4), triangle(1, 2, 9), triangle(0, 1, 2);
    EXPECT_EQ(finish(), "");
    EXPECT_EQ(object_.mesh.id, ZT_3D_FIRST_CUSTOM_MESH);
    EXPECT_EQ(object_.mesh.version, 1);
    ASSERT_EQ(object_.mesh.index_count, 6);
    // One less than the corners given: 1, 3, 4 becomes 0, 2, 3.
    const int expected[] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(object_.mesh.indices[i], expected[i]);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        // The edges (1, 0, 0) and (1, 0, 1) have the cross product (0, -1, 0). A normal of (1, 0,
        // 0) here would mean that the short list had been used.
        EXPECT_FLOAT_EQ(object_.mesh.vertices[i].normal[1], -1.0f);
        EXPECT_FLOAT_EQ(object_.mesh.vertices[i].uv[0], 0.0f);
    }
    EXPECT_FLOAT_EQ(object_.bounds_max[0], 1.0f);
    EXPECT_FLOAT_EQ(object_.bounds_min[1], 0.0f);

    // Finishing again keeps the id and counts the version.
    EXPECT_EQ(finish(), "");
    EXPECT_EQ(object_.mesh.id, ZT_3D_FIRST_CUSTOM_MESH);
    EXPECT_EQ(object_.mesh.version, 2);
    // The counter moved on once for two calls, so finishing a mesh again uses up no id.
    EXPECT_EQ(scene_.next_mesh_id, ZT_3D_FIRST_CUSTOM_MESH + 1);
}

TEST_F(Scene3dMesh, FailuresName) {
    EXPECT_EQ(finish(), "a malha '%s' não tem vértices");
    vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0);
    // Corner 4 of three vertices: the single triangle is dropped, which leaves none.
    triangle(1, 2, 4);
    EXPECT_EQ(finish(), "a malha '%s' não tem triângulos");
    EXPECT_EQ(object_.mesh.vertex_count, 3);  // stored, with no triangle
    EXPECT_EQ(object_.mesh.index_count, 0);
    EXPECT_EQ(object_.mesh.vertices[0].normal[1], 1.0f);  // no face: (0, 1, 0)

    // A fresh object has no id yet, so finishing it has to ask the scene for one.
    zt_3d_object other{};
    other.positions = static_cast<float*>(std::calloc(3, sizeof(float)));
    other.position_count = 1;
    scene_.next_mesh_id = ZT_3D_MESH_ID_LIMIT;
    // This object has no triangles either, so the message shows that the id limit is tested before
    // that.
    EXPECT_STREQ(zt_3d_mesh_finish(&scene_, &other), "malhas demais na cena");
    EXPECT_EQ(other.mesh.vertices, nullptr);
    EXPECT_EQ(other.mesh.id, 0);
    // TearDown knows only object_, so this one has to be freed here.
    zt_3d_free_mesh_data(&other);
}

}  // namespace
