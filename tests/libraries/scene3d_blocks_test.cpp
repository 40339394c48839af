// The 3D scene blocks run in flag scripts, the colour parser, the rotation
// matrix and the object boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "library_script_fixture.h"
#include "zt_3d.h"

namespace {

using libscript::script_row;

// Runs the 3D blocks inside flag scripts, then checks what the script reports and what state it
// leaves. The fixture adds the 3D library to the base registrations. Tests chain statements
// through s or statement, end with a reporter block, and compare its value or the error message.
// Several then read zt_3d_scene_state directly, so the asserts depend on the script that ran last.
// Scripts that need an empty scene call fresh first, because the state is shared between runs. The
// colour and rotation tests at the end call the library without a script.
class Scene3dScripts : public libscript::LibraryScripts {
  protected:
    void register_libraries() override {
        LibraryScripts::register_libraries();
        // ASSERT_NE leaves this method alone, not the calling code, so a failed registration is
        // recorded as a test failure here.
        ASSERT_NE(zt_library_register(context, zt_3d_descriptor()), nullptr);
    }

    // A statement block run before r is set, after a fresh scene.
    void s(const char* type, std::initializer_list<libscript::arg> inputs = {}) { then(r(type, inputs)); }
    // Leaves no objects behind, so names such as "a" can be used again from one row to the next
    // without picking up an old position or scale.
    void fresh() { s("3D.Scene"); }

    // Gives the live state, not a copy: what it shows changes with the next script, so read it
    // after the check whose result you want.
    static zt_3d_scene& scene() { return *zt_3d_scene_state(); }

    // A statement from its type and inputs: typed texts, or with a leading
    // quote a text literal plugged in (a value that is not a number).
    int statement(const std::vector<const char*>& line) {
        const int block = r(line[0]);
        // Entry 0 is the block type, so entry i fills input i - 1. For {"3D.Fov", "'abc"} the loop
        // runs once and plugs a text block holding abc into input 0.
        for (size_t i = 1; i < line.size(); i++) {
            const int input = static_cast<int>(i) - 1;
            // An empty entry is fine here: its first character is the terminator, so it goes on as
            // typed text.
            if (line[i][0] == '\'') {
                plug(block, input, text(line[i] + 1));
            } else {
                // sizeof works because each input text is a char array inside the block; a longer
                // text is cut to fit and still ends in a terminator.
                std::snprintf(at(block).input_texts[input], sizeof at(block).input_texts[input], "%s", line[i]);
            }
        }
        // The block is not yet part of the script: the caller has to pass it to then.
        return block;
    }
};

TEST_F(Scene3dScripts, ReportersAnswerFromTheScene) {
    // A row holds its name, the script, the expected value and, for failures, the expected
    // message. Rows that expect a message give null as the value.
    check_all({
        {"count after creating one name twice",
         [this] {
             fresh();
             s("3D.Cube", {"jogador", "1", "2", "3"});
             // Creating a sphere under the cube's name takes over that object instead of adding a
             // second, hence a count of 1.
             s("3D.Sphere", {"jogador", "4", "5", "6"});
             return r("3D.Count");
         },
         "int 1"},
        {"y of a moved object",
         [this] {
             fresh();
             s("3D.Cube", {"a", "1", "2", "3"});
             // 2 + -4 gives the -2 expected below.
             s("3D.MoveBy", {"a", "0.5", "-4", "0"});
             return r("3D.Y", {"a"});
         },
         "real -2"},
        {"distance in single precision",
         [this] {
             fresh();
             s("3D.Cube", {"a", "0", "0", "0"});
             // A 3-4-5 triangle: sqrt(9 + 16) is exactly 5, so the printed value needs no
             // tolerance even in floats.
             s("3D.Cube", {"b", "3", "4", "0"});
             return r("3D.Distance", {"a", "b"});
         },
         "real 5"},
        {"a cut name is not found by its full text",
         [this] {
             fresh();
             // These 52 letters do not fit the stored name. The lookup compares the whole text
             // with the cut one, so the answer is 0 although the cube was created.
             s("3D.Cube", {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "0", "0", "0"});
             return r("3D.Exists", {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"});
         },
         "int 0"},
        {"the object array grows past its first 64",
         [this] {
             fresh();
             // 70 objects force the array past 64, so the names and positions of the earlier ones
             // must survive the growth.
             for (int i = 0; i < 70; i++) {
                 const std::string name = "obj" + std::to_string(i);
                 s("3D.Sphere", {name.c_str(), std::to_string(i).c_str(), "0", "0"});
             }
             // Removing the first object shifts the array under the others; obj69 must still be
             // found by name with its own x of 69.
             s("3D.Delete", {"obj0"});
             return r("3D.X", {"obj69"});
         },
         "real 69"},
        {"an unknown object reports", [this] { return r("3D.X", {"ninguém"}); }, nullptr,
         "não existe o objeto 3D 'ninguém'"},
        {"an empty name reports",
         [this] {
             s("3D.Cube", {"", "0", "0", "0"});
             return r("3D.Count");
         },
         nullptr, "dê um nome ao objeto 3D"},
        {"a bad colour reports",
         [this] {
             fresh();
             s("3D.Cube", {"a", "0", "0", "0"});
             // Leading spaces are skipped by the colour parser but trailing ones are not, so this
             // is an unknown name, and the message quotes it with its space.
             s("3D.Color", {"a", "azul "});
             return r("3D.Count");
         },
         nullptr, "cor desconhecida 'azul ' (use um nome ou #rrggbb)"},
        {"a bad sky colour reports",
         [this] {
             s("3D.Sky", {"#abc"});
             return r("3D.Count");
         },
         nullptr, "cor desconhecida '#abc'"},
        {"a zero light direction reports",
         [this] {
             // A zero vector has no length to divide by, so it cannot become a unit direction.
             s("3D.Light", {"0", "0", "0"});
             return r("3D.Count");
         },
         nullptr, "a direção da luz não pode ser (0, 0, 0)"},
    });
}

// Boxes overlap on all three axes, touching faces included; hidden objects
// and an object with itself never touch.
TEST_F(Scene3dScripts, TouchingComparesTheBoxes) {
    // Each row builds a scene from its setup lines and then asks whether first touches second. A
    // unit cube reaches 0.5 from its centre: cubes 1 apart share a face and touch, cubes 1.25
    // apart leave a gap of 0.25.
    struct touch_row {
        const char* name;
        std::vector<std::vector<const char*>> setup;  // block type, then inputs
        const char* first;
        const char* second;
        const char* value;
    };
    // Turning a cube by 45 degrees widens its half size to about 0.707, and 0.5 + 0.707 exceeds
    // 1.1875. A cube at y 0.53125 has its bottom 0.03125 above the plane, already too far. The
    // custom mesh spans x 0 to 2, so at x 3 it covers 3 to 5 and misses the cube at 1 to 2; a box
    // centred on its position would have touched. Scaled by -1 it covers 1 to 3 and overlaps. The
    // positions are exact in binary, so rounding cannot decide a row.
    const std::vector<touch_row> rows = {
        {"faces meet", {{"3D.Cube", "a", "0", "0", "0"}, {"3D.Cube", "b", "1", "0", "0"}}, "a", "b", "int 1"},
        {"apart", {{"3D.Cube", "a", "0", "0", "0"}, {"3D.Cube", "b", "1.25", "0", "0"}}, "a", "b", "int 0"},
        {"a turned cube reaches further",
         {{"3D.Cube", "a", "0", "0", "0"}, {"3D.Cube", "b", "1.1875", "0", "0"}, {"3D.RotateTo", "b", "0", "45", "0"}},
         "a", "b", "int 1"},
        {"hidden",
         {{"3D.Cube", "a", "0", "0", "0"}, {"3D.Cube", "b", "1", "0", "0"}, {"3D.Hide", "b"}},
         "a", "b", "int 0"},
        {"itself", {{"3D.Cube", "a", "0", "0", "0"}}, "a", "a", "int 0"},
        {"a plane is thin", {{"3D.Plane", "p", "0", "0", "0"}, {"3D.Cube", "c", "0", "0.5", "0"}}, "p", "c", "int 1"},
        {"just above a plane",
         {{"3D.Plane", "p", "0", "0", "0"}, {"3D.Cube", "c", "0", "0.53125", "0"}},
         "p", "c", "int 0"},
        {"a custom mesh from its bounds",
         {{"3D.MeshCreate", "m"},
          {"3D.MeshVertex", "m", "0", "0", "0"},
          {"3D.MeshVertex", "m", "2", "0", "0"},
          {"3D.MeshVertex", "m", "0", "2", "0"},
          {"3D.MeshTri", "m", "1", "2", "3"},
          {"3D.MeshFinish", "m"},
          {"3D.MoveTo", "m", "3", "0", "0"},
          {"3D.Cube", "c", "1.5", "0.5", "0"}},
         "m", "c", "int 0"},
        {"a mirrored custom mesh",
         {{"3D.MeshCreate", "m"},
          {"3D.MeshVertex", "m", "0", "0", "0"},
          {"3D.MeshVertex", "m", "2", "0", "0"},
          {"3D.MeshVertex", "m", "0", "2", "0"},
          {"3D.MeshTri", "m", "1", "2", "3"},
          {"3D.MeshFinish", "m"},
          {"3D.MoveTo", "m", "3", "0", "0"},
          {"3D.Scale", "m", "-1", "1", "1"},
          {"3D.Cube", "c", "1.5", "0.5", "0"}},
         "m", "c", "int 1"},
    };
    for (const touch_row& row : rows) {
        check({row.name,
               [this, &row] {
                   // Starting anew matters in this loop, since the rows reuse the names a, b, c, m
                   // and p.
                   fresh();
                   for (const auto& line : row.setup) then(statement(line));
                   return r("3D.Touching", {row.first, row.second});
               },
               row.value});
    }
}

TEST_F(Scene3dScripts, ObjectBlocksChangeTheObject) {
    check({"recreate, rotate, colour, delete",
           [this] {
               fresh();
               s("3D.Cube", {"jogador", "1", "2", "3"});
               // The scale, hiding and opacity set here must all be gone after the cube is created
               // again below.
               s("3D.Scale", {"jogador", "2", "2", "2"});
               s("3D.Hide", {"jogador"});
               s("3D.Opacity", {"jogador", "0.25"});
               s("3D.Cube", {"jogador", "0", "0.5", "0"});  // resets the slot
               s("3D.RotateBy", {"jogador", "-370", "370", "90"});
               s("3D.Color", {"jogador", "  AZUL"});
               s("3D.Plane", {"chão", "0", "0", "0"});
               // Out of range on purpose: the opacity is expected to be held at 1.
               s("3D.Opacity", {"chão", "7"});
               s("3D.Sphere", {"bola", "0", "0", "0"});
               s("3D.Cylinder", {"moeda", "0", "0", "0"});
               s("3D.Delete", {"bola"});
               // Deleting an unknown name does nothing and lets the script go on, unlike reading
               // its position, which reports an error.
               s("3D.Delete", {"ninguém"});
               // Four names were created and bola was deleted, which leaves jogador, chão and
               // moeda.
               return r("3D.Count");
           },
           "int 3"});
    zt_3d_scene& sc = scene();
    // Stops the test on a wrong count, before the indexes below could read past the objects.
    ASSERT_EQ(sc.object_count, 3);
    EXPECT_STREQ(sc.objects[0].name, "jogador");
    EXPECT_STREQ(sc.objects[1].name, "chão");
    // moeda was created fourth and moves into the place that bola left.
    EXPECT_STREQ(sc.objects[2].name, "moeda");
    const zt_3d_object& player = sc.objects[0];
    EXPECT_EQ(player.visible, 1);
    EXPECT_FLOAT_EQ(player.opacity, 1.0f);
    EXPECT_FLOAT_EQ(player.scale[0], 1.0f);
    // Angles are brought back by whole turns: -370 + 360 is -10 and 370 - 360 is 10, while 90
    // stays.
    EXPECT_FLOAT_EQ(player.rotation[0], -10.0f);
    EXPECT_FLOAT_EQ(player.rotation[1], 10.0f);
    EXPECT_FLOAT_EQ(player.rotation[2], 90.0f);
    // The text "  AZUL" matches azul, 0x1c7ed6, in spite of its spaces and capitals; each byte is
    // divided by 255, so red is 28 / 255.
    EXPECT_FLOAT_EQ(player.colour[0], 0x1c / 255.0f);
    EXPECT_FLOAT_EQ(player.colour[2], 0xd6 / 255.0f);
    EXPECT_EQ(sc.objects[1].kind, ZT_3D_PLANE);
    // A new plane starts 10 wide, with its y scale left at 1.
    EXPECT_FLOAT_EQ(sc.objects[1].scale[0], 10.0f);
    EXPECT_FLOAT_EQ(sc.objects[1].scale[1], 1.0f);
    EXPECT_FLOAT_EQ(sc.objects[1].opacity, 1.0f);
    EXPECT_EQ(sc.objects[2].kind, ZT_3D_CYLINDER);
}

TEST_F(Scene3dScripts, CameraAndLightsAreClampedAndKept) {
    struct camera_row {
        const char* name;
        std::vector<std::vector<const char*>> setup;
        float fov, fog_start, fog_end, sun_y, ambient;
        const char* message;
    };
    // The field of view is held within 5 to 170, and a negative fog start or ambient becomes 0.
    // The light is stored at unit length, so (0, 2, 0) gives a y of 1. Inputs that are not numbers
    // give the block's own defaults: fog from 20 to 60, where an untouched scene has 0 and 0.
    const std::vector<camera_row> rows = {
        {"defaults", {}, 60, 0, 0, 0.81110716f, 0.35f, ""},
        {"narrow field and negative fog", {{"3D.Fov", "2"}, {"3D.Fog", "-5", "10"}}, 5, 0, 10, 0.81110716f, 0.35f, ""},
        {"wide field, straight light, dark",
         {{"3D.Fov", "500"}, {"3D.Light", "0", "2", "0"}, {"3D.Ambient", "-1"}},
         170, 0, 0, 1, 0, ""},
        {"not numbers take the defaults",
         {{"3D.Fov", "'abc"}, {"3D.Fog", "'x", "'y"}, {"3D.Ambient", "'z"}},
         60, 20, 60, 0.81110716f, 0.35f, ""},
        {"a zero light keeps the old one",
         {{"3D.Light", "0", "0", "-3"}, {"3D.Light", "0", "0", "0"}},
         60, 0, 0, 0, 0.35f, "a direção da luz não pode ser (0, 0, 0)"},
    };
    for (const camera_row& row : rows) {
        check({row.name,
               [this, &row] {
                   fresh();
                   for (const auto& line : row.setup) then(statement(line));
                   return r("3D.Count");
               },
               nullptr, row.message});
        SCOPED_TRACE(row.name);
        // The state is also read after the row that ends in an error, which shows that the failing
        // light block left the earlier direction in place.
        EXPECT_FLOAT_EQ(scene().fov, row.fov);
        EXPECT_FLOAT_EQ(scene().fog_start, row.fog_start);
        EXPECT_FLOAT_EQ(scene().fog_end, row.fog_end);
        EXPECT_FLOAT_EQ(scene().sun[1], row.sun_y);
        EXPECT_FLOAT_EQ(scene().ambient, row.ambient);
    }
    // Depends on the last row staying last: its first light (0, 0, -3) was stored as (0, 0, -1),
    // and the zero light did not replace it.
    EXPECT_FLOAT_EQ(scene().sun[2], -1.0f);
}

TEST_F(Scene3dScripts, MeshBlocksFillTheListsOfCustomMeshesOnly) {
    check({"a mesh built by blocks",
           [this] {
               fresh();
               s("3D.Cube", {"jogador", "0", "0", "0"});
               s("3D.MeshCreate", {"m"});
               s("3D.MeshVertex", {"m", "0", "0", "0"});
               s("3D.MeshVertex", {"m", "1", "0", "0"});
               s("3D.MeshVertex", {"m", "1", "0", "1"});
               // Texture coordinates go into a list of their own, so this first entry belongs to
               // the first vertex, and the vertices without an entry get 0.
               s("3D.MeshUV", {"m", "0.5", "0.25"});
               // Corners are cut to whole numbers, not rounded: 2.9 becomes 2.
               s("3D.MeshTri", {"m", "1", r("Number.Div", {"29", "10"}), "3"});
               // -0.5 is cut towards zero and becomes 0. Corners count from 1, so 0 names no
               // vertex.
               s("3D.MeshTri", {"m", r("Number.Div", {"-1", "2"}), "1", "2"});
               s("3D.MeshFinish", {"m"});
               // A cube exists under this name but is no custom mesh, so the block reports the
               // mesh as missing. The finished mesh m stays readable afterwards.
               s("3D.MeshVertex", {"jogador", "0", "0", "0"});
               return r("3D.Count");
           },
           nullptr, "não existe a malha 'jogador'"});
    const zt_3d_object* mesh = zt_3d_find_object("m");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->kind, ZT_3D_CUSTOM);
    // Both triangles stay in the raw list, three corners each and still counted from 1; bad ones
    // are dropped from the finished mesh.
    ASSERT_EQ(mesh->index_list_count, 6);
    EXPECT_EQ(mesh->index_list[1], 2);
    EXPECT_EQ(mesh->index_list[3], 0);
    EXPECT_EQ(mesh->mesh.index_count, 3);  // the triangle with 0 is dropped
    EXPECT_EQ(mesh->mesh.version, 1);
    EXPECT_FLOAT_EQ(mesh->mesh.vertices[0].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(mesh->mesh.vertices[1].uv[0], 0.0f);

    check({"finishing a mesh with no vertices",
           [this] {
               fresh();
               s("3D.MeshCreate", {"vazia"});
               s("3D.MeshFinish", {"vazia"});
               return r("3D.Count");
           },
           nullptr, "a malha 'vazia' não tem vértices"});
    check({"an empty mesh name",
           [this] {
               s("3D.MeshCreate", {""});
               return r("3D.Count");
           },
           nullptr, "dê um nome à malha"});
    // A reset frees the mesh data with the objects.
    check({"reset", [this] { fresh(); return r("3D.Count"); }, "int 0"});
}

TEST(Scene3dColour, ParserTakesNamesAndHexCodes) {
    const struct {
        // A row with known false has no colour, and its rgb is not looked at.
        const char* text;
        bool known;
        unsigned rgb;
    } rows[] = {
        {"azul", true, 0x1c7ed6},     {"  azul", true, 0x1c7ed6},   {"AzUl", true, 0x1c7ed6},
        {"#1c7ed6", true, 0x1c7ed6},  {"#1C7ED6", true, 0x1c7ed6},  {"\t#f0b400", true, 0xf0b400},
        {"dourado", true, 0xf0b400},  {"preto", true, 0x212529},    {"vermelho", true, 0xe03131},
        {"#12345zz", true, 0x012345}, {"azul ", false, 0},          {"#abc", false, 0},
        {"", false, 0},               {"   ", false, 0},            {"azulado", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // -1 lies outside the range of a colour channel, so a write by a failed parse would show.
        float rgba[4] = {-1, -1, -1, -1};
        ASSERT_EQ(zt_3d_parse_color(row.text, rgba), row.known);
        if (!row.known) {
            EXPECT_EQ(rgba[0], -1.0f);
            continue;
        }
        // For 0x1c7ed6 the shifts pick out 0x1c, 0x7e and 0xd6, which are red, green and blue.
        EXPECT_FLOAT_EQ(rgba[0], static_cast<float>((row.rgb >> 16) & 0xff) / 255.0f);
        EXPECT_FLOAT_EQ(rgba[1], static_cast<float>((row.rgb >> 8) & 0xff) / 255.0f);
        EXPECT_FLOAT_EQ(rgba[2], static_cast<float>(row.rgb & 0xff) / 255.0f);
        // Neither names nor hex codes carry an alpha, so a known colour comes out opaque.
        EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    }
}

// The closed form equals the product Ry * Rx * Rz of the axis rotations.
TEST(Scene3dRotation, EqualsTheProductOfAxisRotations) {
    // Degrees about x, y and z. The single-axis rows test each factor alone; the mixed rows would
    // fail if the factors were multiplied in another order.
    const float angles[][3] = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, -45, 60}, {-170, 200, 15}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        const double rad = M_PI / 180.0;
        const double cx = std::cos(a[0] * rad), sx = std::sin(a[0] * rad);
        const double cy = std::cos(a[1] * rad), sy = std::sin(a[1] * rad);
        const double cz = std::cos(a[2] * rad), sz = std::sin(a[2] * rad);
        const double rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
        const double ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
        const double rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
        // Multiplies row-major 3x3 matrices, with entry (i, j) at 3 * i + j. out must not be p or
        // q, because entries are written while the inputs are still being read.
        auto mul = [](const double* p, const double* q, double* out) {
            for (int i = 0; i < 3; i++) {
                for (int j = 0; j < 3; j++) {
                    out[3 * i + j] = p[3 * i] * q[j] + p[3 * i + 1] * q[3 + j] + p[3 * i + 2] * q[6 + j];
                }
            }
        };
        double yx[9], expected[9];
        // On a column vector the product turns about z first, then x, then y. For {0, 0, 90} both
        // other factors are the identity, and (1, 0, 0) goes to (0, 1, 0).
        mul(ry, rx, yx);
        mul(yx, rz, expected);
        float r[9];
        zt_3d_rotation(a, r);
        // The result is compared entry by entry, so it must be row-major as well; the tolerance
        // covers float rounding against the doubles.
        for (int i = 0; i < 9; i++) EXPECT_NEAR(r[i], expected[i], 1e-6) << "entry " << i;
    }
}

}  // namespace
