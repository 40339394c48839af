// Rendering blocks of the 3d library: 3D.Image and its frame records, the
// choice of a renderer with fallback to the software one, and the compiled
// shader blocks with their holders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "library_script_fixture.h"
#include "render3d_fake_renderer.h"
#include "temp_folder.h"
#include "zt_3d.h"
#include "zt_3d_render.h"
#include "zt_image.h"
#include "zt_png.h"
#include "zt_shader.h"
#include "zt_tensor.h"

namespace {

using tv = test_value;
// The aggregate fills test_value by position: kind, whole number, real, text. Slots that a kind
// doesn't use get zeros, and json() differs from txt() only in its kind.
tv txt(const char* s) { return {tv::kind::text, 0, 0.0, s}; }
tv num(double d) { return {tv::kind::real, 0, d}; }
tv json(const char* s) { return {tv::kind::json, 0, 0.0, s}; }

// The fake renderers' settings and counters are global, so they are reset before each test and
// again after it. TearDown resets them after the base class has finished, so the base's teardown
// still finds the fakes as the test left them.
class Render3d : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        fake_renderer::reset();
        library_ = add(zt_3d_descriptor());
    }
    void TearDown() override {
        BuiltinLibraryTest::TearDown();
        fake_renderer::reset();
    }

    // Runs a statement block and answers the runtime's message ("" for none).
    std::string s(const char* name, std::initializer_list<test_value> inputs = {}) {
        // Clearing first means the answer belongs to this block alone; a message left by an
        // earlier block would otherwise be read as this one's.
        clear_error();
        run(block(name, inputs));
        return error();
    }

    // Renders the scene with 3D.Image; the image is kept alive by the block.
    zt_image* image(int width, int height) {
        // A failed render is reported here as a test failure and gives nullptr. The pointer is
        // borrowed from the block's output, so callers must not release it.
        clear_error();
        zt_block* b = block("3D.Image", {num(width), num(height)});
        run(b);
        EXPECT_EQ(error(), "");
        return b->outputs[0].tag == ZT_TAG_IMAGE ? zt_value_as_image(&b->outputs[0]) : nullptr;
    }

    // Alpha is left out, so two pixels that differ only in opacity compare equal; tests that care
    // about alpha read it themselves.
    static std::array<int, 3> pixel(zt_image* image, int x, int y) {
        int r = 0, g = 0, b = 0;
        zt_image_get_pixel(image, x, y, &r, &g, &b, nullptr);
        return {r, g, b};
    }

    // A shader block over the stack text, evaluated; its output is the holder.
    zt_block* shader(const char* stack) {
        // The error is cleared just before the run and not checked here, so the caller can read
        // error() to learn whether the stack compiled.
        zt_block* b = block("3D.Shader", {json(stack)});
        clear_error();
        run(b);
        return b;
    }

    static std::string format(const zt_value* value) {
        char text[300] = "";
        zt_value_format(value, text, sizeof text);
        return text;
    }

    // The scene of the blocks' default texts: a floor, a red cube, a ball, a
    // coin and a glass box, seen from the default camera.
    void default_scene() {
        // The order of the rows matters: an object has to exist before a row scales, colours or
        // turns it, because later rows find it by name.
        const struct {
            const char* block;
            std::vector<test_value> inputs;
        } rows[] = {
            {"3D.Scene", {}},
            {"3D.Plane", {txt("chão"), num(0), num(0), num(0)}},
            {"3D.Scale", {txt("chão"), num(20), num(1), num(20)}},
            {"3D.Color", {txt("chão"), txt("verde")}},
            {"3D.Cube", {txt("jogador"), num(0), num(0.5), num(0)}},
            {"3D.Color", {txt("jogador"), txt("vermelho")}},
            {"3D.RotateTo", {txt("jogador"), num(0), num(45), num(0)}},
            {"3D.Sphere", {txt("bola"), num(2), num(0.5), num(0)}},
            {"3D.Color", {txt("bola"), txt("azul")}},
            {"3D.Cylinder", {txt("moeda"), num(-2), num(0.5), num(0)}},
            {"3D.Color", {txt("moeda"), txt("dourado")}},
            {"3D.Cube", {txt("vidro"), num(0), num(1), num(2.5)}},
            {"3D.Opacity", {txt("vidro"), num(0.4)}},
            {"3D.Color", {txt("vidro"), txt("ciano")}},
        };
        // The inputs are set one at a time because s() takes an initializer_list, which a vector
        // stored in a table can't become.
        for (const auto& row : rows) {
            clear_error();
            zt_block* b = block(row.block, {});
            for (size_t k = 0; k < row.inputs.size(); k++) set_input(b, static_cast<int>(k), row.inputs[k]);
            run(b);
            EXPECT_EQ(error(), "") << row.block;
        }
    }

    zt_library* library_ = nullptr;
};

// A stack is a JSON list of blocks; these hold one pixel block that paints a single named colour.
// In the tests below "vermelho" comes out as exactly (0xe0, 0x31, 0x31).
constexpr const char* RED_PIXELS = R"([{"type":"Shader.Pixel","inputs":["vermelho"]}])";
constexpr const char* GREEN_PIXELS = R"([{"type":"Shader.Pixel","inputs":["verde"]}])";

TEST_F(Render3d, TableOfBlocks) {
    // Each row gives name, inputs, outputs, label and default texts. The defaults are joined by
    // "|", one per input, so "|chão" leaves the first input empty and fills the second.
    expect_types({
        {"3D.Image", 2, 1, "imagem da cena de %1 por %2", "480|360"},
        {"3D.Use", 1, 0, "use o renderizador %1", "automático"},
        {"3D.Renderer", 0, 1, "renderizador da cena", nullptr},
        {"3D.Shader", 1, 1, "compile o shader %1", nullptr},
        {"3D.ShaderUse", 2, 0, "use o shader %1 no objeto %2", "|chão"},
        {"3D.ShaderGlsl", 1, 1, "GLSL do shader %1", nullptr},
    });
    zt_block_type* holder = type("3D._Shader");
    ASSERT_NE(holder, nullptr);
    // The holder type is registered so that values can point to its blocks, but it is flagged
    // hidden and is not one of the rows above.
    EXPECT_NE(holder->flags & ZT_TYPE_HIDDEN, 0);
    // The library's interface table is the software renderer itself, the same pointer, which is
    // why a scene can be drawn with no other library loaded.
    EXPECT_EQ(zt_library_interface_table(library_), zt_3d_software_renderer());
}

TEST_F(Render3d, ImageSizesAreChecked) {
    // Each side is tried one step outside its range while the other is valid. NAN compares false
    // with both bounds, so a plain "too small or too big" test would let it through, and 1e300
    // doesn't fit an int, so the range has to be checked on the real number before converting it.
    for (auto [w, h] : {std::pair{7.0, 8.0}, {8.0, 7.0}, {4097.0, 8.0}, {8.0, 4097.0}, {NAN, 8.0}, {1e300, 8.0}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        zt_block* b = block("3D.Image", {num(w), num(h)});
        clear_error();
        run(b);
        EXPECT_EQ(error(), "tamanho da imagem fora de 8..4096");
        EXPECT_EQ(b->outputs[0].tag, ZT_TAG_NADA);
    }
    // Both bounds are themselves accepted. The largest image, 4096 by 4096 with 4 one-byte
    // channels, takes 64 MiB of pixels.
    for (auto [w, h] : {std::pair{8, 8}, {4096, 8}, {8, 4096}, {4096, 4096}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        zt_image* i = image(w, h);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(zt_image_width(i), w);
        EXPECT_EQ(zt_image_height(i), h);
        EXPECT_EQ(zt_image_channels(i), 4);
    }
}

TEST_F(Render3d, AnEmptySceneIsSkyAndTheSoftwareRendererDrewIt) {
    // The block already names the software renderer before any image has been made.
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");
    s("3D.Scene");
    zt_image* i = image(16, 12);
    ASSERT_NE(i, nullptr);
    for (auto [x, y] : {std::pair{0, 0}, {15, 11}, {7, 5}}) EXPECT_EQ(pixel(i, x, y), (std::array<int, 3>{135, 199, 250}));
    zt_3d_frame frame;
    // Building the frame directly shows that it holds no draws, so the sky colour is the
    // background and not an object.
    ASSERT_TRUE(zt_3d_build_frame(&frame, 16, 12));
    EXPECT_EQ(frame.draw_count, 0);
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");
}

TEST_F(Render3d, UseStoresTheChoice) {
    // Short and long names are matched without regard to case. The empty text stands for the
    // automatic choice, and an unknown name becomes that too, with no error.
    const struct {
        const char* typed;
        const char* stored;
    } rows[] = {{"GL", "opengl"},     {"opengl", "opengl"}, {"Vk", "vulkan"},  {"VULKAN", "vulkan"},
                {"software", "software"}, {"automático", ""}, {"xyz", ""}, {"", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(s("3D.Use", {txt(row.typed)}), "");
        EXPECT_STREQ(zt_3d_renderer_choice(), row.stored);
    }
}

TEST_F(Render3d, ChoiceAndFallback) {
    s("3D.Scene");
    // The colour of a pixel tells which renderer made the image: the software one draws the empty
    // scene as sky, while the fakes fill it with their paint colour.
    const std::array<int, 3> sky{135, 199, 250}, painted{10, 20, 30};
    // Without renderer libraries every choice ends at the software renderer.
    for (const char* choice : {"vulkan", "opengl", "software", "automático"}) {
        SCOPED_TRACE(choice);
        s("3D.Use", {txt(choice)});
        EXPECT_EQ(zt_3d_choose_renderer(runtime_), zt_3d_software_renderer());
    }
    // The flag picks the fake: false registers the one behind gl(), true the one behind vk().
    ASSERT_NE(fake_renderer::add(runtime_, false), nullptr);  // only "zentro-gl"
    s("3D.Use", {txt("vulkan")});
    // A named renderer that isn't loaded falls to the software one, not to another library; the
    // render count of 0 shows that the loaded one wasn't even tried.
    EXPECT_EQ(pixel(image(8, 8), 3, 3), sky);
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");
    EXPECT_EQ(fake_renderer::gl().renders, 0);

    s("3D.Use", {txt("automático")});
    // Under the automatic choice a loaded renderer library goes before the software renderer.
    EXPECT_EQ(pixel(image(8, 8), 3, 3), painted);
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"fake-gl (FakeGPU)\"");

    s("3D.Use", {txt("software")});
    EXPECT_EQ(pixel(image(8, 8), 3, 3), sky);
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");

    ASSERT_NE(fake_renderer::add(runtime_, true), nullptr);  // "zentro-vk" too
    // Changing one channel tells the two fakes apart: (99, 20, 30) is from vk() and (10, 20, 30)
    // from gl().
    fake_renderer::vk().on.paint[0] = 99;
    s("3D.Use", {txt("")});
    // The automatic choice prefers vk() although gl() was registered first, so the order of
    // registration doesn't decide.
    EXPECT_EQ(pixel(image(8, 8), 3, 3), (std::array<int, 3>{99, 20, 30}));
    s("3D.Use", {txt("gl")});
    EXPECT_EQ(pixel(image(8, 8), 3, 3), painted);

    // Passed over: unavailable, another version.
    s("3D.Use", {txt("")});
    // With vk() unavailable the automatic choice moves on to gl(). It stays unavailable for the
    // rest of this test, so the later steps are about gl() and the software renderer only.
    fake_renderer::vk().on.available = false;
    EXPECT_EQ(pixel(image(8, 8), 3, 3), painted);
    // A renderer is accepted only with the expected interface version, 8 here; with 7 it is passed
    // over and the software renderer is left. These tests call refresh() after changing the
    // version or has_compile, while the other switches are changed without it.
    fake_renderer::gl().on.version = 7;
    fake_renderer::refresh();
    EXPECT_EQ(pixel(image(8, 8), 3, 3), sky);
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");
    fake_renderer::gl().on.version = 8;
    fake_renderer::refresh();

    // A failing render is drawn again by the software renderer.
    fake_renderer::gl().on.render_fails = true;
    // The count is taken first because gl() has already drawn images in this test; one more render
    // proves that it was tried before the software renderer took over.
    const int before = fake_renderer::gl().renders;
    EXPECT_EQ(pixel(image(8, 8), 3, 3), sky);
    EXPECT_EQ(fake_renderer::gl().renders, before + 1);
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");
    // The fallback is silent: the user gets an image and no error message.
    EXPECT_EQ(error(), "");
    fake_renderer::gl().on.render_fails = false;

    // A frame with a shader passes over renderers without shader support.
    fake_renderer::gl().on.shaders = false;
    // Lacking shader support alone doesn't rule a renderer out: this scene has no shader yet, so
    // gl() still paints it.
    EXPECT_EQ(pixel(image(8, 8), 3, 3), painted);
    s("3D.Cube", {txt("c"), num(0), num(0), num(0)});
    zt_block* compiled = shader(RED_PIXELS);
    zt_block* use = block("3D.ShaderUse", {txt(""), txt("c")});
    // The connection supplies the shader to input 0, for which the empty text above was only a
    // placeholder.
    zt_block_connect(use, 0, compiled, 0);
    run(use);
    ASSERT_EQ(error(), "");
    zt_image* shaded = image(64, 64);
    // The exact colour at the centre shows that the software renderer ran the shader on the cube.
    EXPECT_EQ(pixel(shaded, 32, 32), (std::array<int, 3>{0xe0, 0x31, 0x31}));
    EXPECT_EQ(eval("3D.Renderer", {}), "text \"software (CPU)\"");
}

TEST_F(Render3d, ShaderBlocksKeepOneHolderAndCountIds) {
    s("3D.Cube", {txt("c"), num(0), num(0), num(0)});
    zt_block* compiled = shader(RED_PIXELS);
    ASSERT_EQ(error(), "");
    ASSERT_EQ(compiled->outputs[0].tag, ZT_TAG_BLOCK);
    // The compiled shader travels between blocks as a reference to this holder block, which in
    // turn keeps the shader record.
    zt_block* holder = compiled->outputs[0].as.block;
    EXPECT_STREQ(holder->type->name, "3D._Shader");
    EXPECT_EQ(format(&compiled->outputs[0]), "shader compilado");

    zt_block* use = block("3D.ShaderUse", {txt(""), txt("c")});
    zt_block_connect(use, 0, compiled, 0);
    run(use);
    zt_3d_shader* first = zt_3d_find_object("c")->shader;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->version, 1);
    EXPECT_EQ(first->is_vertex, 0);
    EXPECT_EQ(first->references, 2);  // the holder and the object
    s("3D.Delete", {txt("c")});
    // Deleting the object gives up its reference only, so the record lives on through the holder
    // and can still be read here.
    EXPECT_EQ(first->references, 1);
    s("3D.Cube", {txt("c"), num(0), num(0), num(0)});
    // Nothing connected to this block has changed, so it is marked dirty by hand to attach the
    // shader to the new cube.
    use->dirty = 1;
    run(use);
    ASSERT_EQ(zt_3d_find_object("c")->shader, first);
    const int32_t first_id = first->id;  // freed once the object takes the next record

    compiled->dirty = 1;
    run(compiled);
    // Compiling again keeps the same holder, so connections and values that point to it stay good;
    // only the record inside is replaced.
    EXPECT_EQ(compiled->outputs[0].as.block, holder);
    use->dirty = 1;
    run(use);
    zt_3d_shader* second = zt_3d_find_object("c")->shader;
    ASSERT_NE(second, nullptr);
    // The new record takes the next id, which lets a renderer tell it from the old one even if the
    // memory address were reused.
    EXPECT_EQ(second->id, first_id + 1);

    zt_block* glsl = block("3D.ShaderGlsl", {});
    zt_block_connect(glsl, 0, compiled, 0);
    EXPECT_NE(run(glsl).find("zt_shade"), std::string::npos);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(eval("3D.ShaderGlsl", {txt("abc")}), "nada");
    EXPECT_EQ(error(), "encaixe um shader compilado");

    // The object keeps its record when the block and its holder go.
    zt_block_destroy(glsl, runtime_);
    zt_block_destroy(use, runtime_);
    zt_block_destroy(compiled, runtime_);
    // The object's own reference keeps the record alive, and the render below shows that it can
    // still be used and not just compared.
    EXPECT_EQ(zt_3d_find_object("c")->shader, second);
    EXPECT_EQ(pixel(image(32, 32), 16, 16), (std::array<int, 3>{0xe0, 0x31, 0x31}));

    // The order of the rows matters: a text that isn't a shader reports an error and leaves the
    // attached one in place, which can be seen only before "NENHUM" takes it off.
    const struct {
        const char* typed;
        const char* message;
        bool kept;
    } rows[] = {
        {"abc", "encaixe um shader compilado (\"compile o shader\" ou uma variável com ele)", true},
        {"NENHUM", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(s("3D.ShaderUse", {txt(row.typed), txt("c")}), row.message);
        EXPECT_EQ(zt_3d_find_object("c")->shader != nullptr, row.kept);
    }
    EXPECT_EQ(s("3D.ShaderUse", {txt(""), txt("ninguém")}), "não existe o objeto 3D 'ninguém'");
    // rfind with position 0 tests for a prefix, so whatever follows in the message is left open.
    EXPECT_EQ(s("3D.Shader", {json("[]")}).rfind("shader: o shader está vazio", 0), 0u);
}

TEST_F(Render3d, RendererLibrariesCompileShaders) {
    fake_renderer::add(runtime_, true);
    fake_renderer::add(runtime_, false);
    zt_block* both = shader(GREEN_PIXELS);
    // The text lists each renderer library that compiled the shader, with the size of its result.
    EXPECT_EQ(format(&both->outputs[0]), "shader compilado (fake-vk: 4 bytes, fake-gl: 4 bytes)");
    EXPECT_EQ(fake_renderer::vk().last_compile_is_vertex, 0);

    fake_renderer::vk().on.compile_fails = true;
    fake_renderer::gl().on.shaders = false;
    zt_block* none = shader(GREEN_PIXELS);
    // No library compiled it, one by failing and one for lack of support, yet the block reports no
    // error, because the software renderer can still draw the shader.
    EXPECT_EQ(error(), "");
    EXPECT_EQ(format(&none->outputs[0]), "shader compilado");

    fake_renderer::vk().on.compile_fails = false;
    fake_renderer::vk().on.has_compile = false;
    fake_renderer::gl().on.shaders = true;
    fake_renderer::refresh();
    // A block can be nested as an input of another. The stack's kind reaches the library as a
    // flag, which is checked below.
    zt_block* vertex = shader(R"([{"type":"Shader.Vertex","inputs":[{"type":"Shader.VX"},1,0]}])");
    EXPECT_EQ(format(&vertex->outputs[0]), "shader compilado (fake-gl: 4 bytes)");
    EXPECT_EQ(fake_renderer::gl().last_compile_is_vertex, 1);
}

TEST_F(Render3d, DrawRecordsAndTheirOrder) {
    s("3D.Scene");
    // The camera sits at the origin and looks along negative z, so an object's distance is its z
    // without the sign.
    s("3D.Camera", {num(0), num(0), num(0), num(0), num(0), num(-1)});
    s("3D.Cube", {txt("opaque"), num(0), num(0), num(-3)});
    s("3D.Cylinder", {txt("flat"), num(0), num(0), num(-4)});
    // The depths are created out of order, 5, 10, 7, so that a frame which merely kept the order
    // of creation would fail.
    const struct {
        const char* name;
        double z;
    } transparent[] = {{"t5", -5}, {"t10", -10}, {"t7", -7}};
    for (const auto& t : transparent) {
        s("3D.Sphere", {txt(t.name), num(0), num(0), num(t.z)});
        s("3D.Opacity", {txt(t.name), num(0.5)});
    }
    s("3D.Cube", {txt("hidden"), num(1), num(1), num(1)});
    s("3D.Hide", {txt("hidden")});
    s("3D.MeshCreate", {txt("unfinished")});
    // A scale of 0 flattens the cylinder and makes its matrix impossible to invert, the hard case
    // for the normals checked below.
    s("3D.Scale", {txt("flat"), num(2), num(0), num(1)});
    s("3D.Material", {txt("m")});
    s("3D.MaterialColor", {txt("m"), txt("#808080")});
    s("3D.MaterialUse", {txt("m"), txt("flat")});

    zt_3d_frame frame;
    ASSERT_TRUE(zt_3d_build_frame(&frame, 32, 32));
    // Seven objects were made, but the hidden one and the mesh that was never finished give no
    // draw.
    ASSERT_EQ(frame.draw_count, 5);
    EXPECT_EQ(frame.opaque_count, 2);
    // Opaque objects come first, then the transparent ones from farthest to nearest, since
    // blending needs whatever lies behind to be drawn already.
    const float expected_z[] = {-3, -4, -10, -7, -5};
    // Matrices are stored by columns, so element 14 is the z of the translation.
    for (int i = 0; i < 5; i++) EXPECT_EQ(frame.draws[i].model[14], expected_z[i]) << i;
    const zt_3d_draw& flat = frame.draws[1];
    // The draw points to the scene's shared cylinder mesh and not to a copy.
    EXPECT_EQ(flat.mesh, &zt_3d_scene_state()->builtin[ZT_3D_CYLINDER]);
    // Normals scale by the reciprocal: x scaled by 2 gives 1/2 and z scaled by 1 gives 1. For y,
    // 1/0 would be infinite, so that column must be zeros.
    EXPECT_EQ(flat.normal[0], 0.5f);
    for (int k = 3; k < 6; k++) EXPECT_EQ(flat.normal[k], 0.0f) << k;
    EXPECT_EQ(flat.normal[8], 1.0f);
    EXPECT_EQ(flat.model[0], 2.0f);
    // The hexadecimal 80 is 128, so each channel of the material is 128/255; a further factor of
    // 0.8 makes it about 0.4016.
    EXPECT_NEAR(flat.colour[0], 0.8f * 128 / 255, 1e-6);
    EXPECT_EQ(flat.colour[3], 1.0f);
    // view-projection x model, against the frame's own matrices
    for (int r = 0; r < 4; r++) {
        // This multiplies the view-projection by the model's last column, elements 12 to 15, and
        // so checks where the object's origin lands on screen.
        float sum = 0;
        for (int k = 0; k < 4; k++) sum += frame.view_projection[k * 4 + r] * flat.model[12 + k];
        EXPECT_NEAR(flat.mvp[12 + r], sum, 1e-5) << r;
    }
    EXPECT_EQ(frame.draws[2].colour[3], 0.5f);
}

TEST_F(Render3d, TheDefaultSceneLooksRight) {
    default_scene();
    s("3D.Fog", {num(12), num(30)});
    zt_image* i = image(480, 360);
    ASSERT_NE(i, nullptr);
    temp_folder folder;
    EXPECT_TRUE(zt_png_save(i, (folder / "default.png").c_str()));
    // The sky keeps its exact colour although fog is on.
    EXPECT_EQ(pixel(i, 240, 5), (std::array<int, 3>{135, 199, 250}));  // sky above the horizon
    const std::array<int, 3> floor = pixel(i, 20, 340);
    // Light and fog change the exact shades, so the floor and the cube are checked by which
    // channel is stronger.
    EXPECT_GT(floor[1], floor[0]);  // green floor in front
    const std::array<int, 3> cube = pixel(i, 240, 170);
    EXPECT_GT(cube[0], 2 * cube[1]);  // the red cube in the middle
    // The hidden side of the cube and the glass: each pixel is opaque.
    for (int y = 0; y < 360; y += 7) {
        // A step of 7 samples 69 columns by 52 rows, 3,588 pixels, and the assertion stops at the
        // first bad one.
        for (int x = 0; x < 480; x += 7) {
            int a = 0;
            zt_image_get_pixel(i, x, y, nullptr, nullptr, nullptr, &a);
            ASSERT_EQ(a, 255);
        }
    }
}

}  // namespace

namespace {

// With the tensor library loaded, the software renderer draws bands of rows
// on its worker pool; the image is the one a single thread draws.
TEST_F(Render3d, RowsOnTheWorkerPoolGiveTheSameImage) {
    default_scene();
    s("3D.Fog", {num(8), num(20)});
    // This image has to be drawn before the tensor library is added, or there would be no
    // single-threaded picture to compare with.
    zt_image* alone = image(200, 150);
    ASSERT_NE(alone, nullptr);
    // The 120,000 bytes are copied out, so the comparison doesn't depend on the first block's
    // image staying as it was.
    const std::vector<uint8_t> expected(zt_image_pixels(alone), zt_image_pixels(alone) + 200 * 150 * 4);
    ASSERT_NE(add(zt_tensor_descriptor()), nullptr);
    zt_image* pooled = image(200, 150);
    ASSERT_NE(pooled, nullptr);
    // The match is byte for byte, so a pixel must not depend on the band that it falls in or on
    // the order in which bands finish.
    EXPECT_EQ(std::vector<uint8_t>(zt_image_pixels(pooled), zt_image_pixels(pooled) + 200 * 150 * 4), expected);
}

}  // namespace

namespace {

// In a flag script the stack attached to "compile o shader" reaches the
// compiler, and the scene it paints renders into an image.
class Render3dScripts : public libscript::LibraryScripts {
  protected:
    // The shader library is registered too because scripts use its blocks directly, whereas the
    // tests above hand the stack over as JSON text.
    void register_libraries() override {
        LibraryScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_3d_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_shader_descriptor()), nullptr);
    }
};

TEST_F(Render3dScripts, ACompiledStackPaintsAnObject) {
    check_all({
        {"the GLSL of an attached stack",
         [this] {
             const int compiled = r("3D.Shader");
             // plug() attaches the pixel block to input 0, in place of the JSON text used by the
             // other fixture.
             plug(compiled, 0, r("Shader.Pixel", {"vermelho"}));
             return r("3D.ShaderGlsl", {compiled});
         },
         nullptr},
    });
    // The row gives no expected value, as the GLSL is long; the result is searched for the
    // function's name instead.
    EXPECT_NE(r_value().find("zt_shade"), std::string::npos) << r_value();
    check_all({
        {"a red cube",
         [this] {
             // The statements run in the order they are added: the cube must exist before the
             // shader is put on it, and the image comes last.
             then(r("3D.Scene"));
             then(r("3D.Cube", {"c", "0", "0", "0"}));
             const int compiled = r("3D.Shader");
             plug(compiled, 0, r("Shader.Pixel", {"vermelho"}));
             then(r("3D.ShaderUse", {compiled, "c"}));
             return r("3D.Image", {"64", "48"});
         },
         nullptr},
    });
    // The script's result is left in the variable "r"; the image is borrowed from that value.
    const zt_value* value = zt_scope_lookup("r");
    ASSERT_NE(value, nullptr);
    zt_image* image = zt_value_as_image(value);
    ASSERT_NE(image, nullptr);
    int rgb[3] = {};
    zt_image_get_pixel(image, 32, 24, &rgb[0], &rgb[1], &rgb[2], nullptr);
    EXPECT_EQ((std::array<int, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<int, 3>{0xe0, 0x31, 0x31}));
    // A pixel near the corner is still sky, so the shader painted the cube and not the whole
    // image.
    zt_image_get_pixel(image, 2, 2, &rgb[0], &rgb[1], &rgb[2], nullptr);
    EXPECT_EQ((std::array<int, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<int, 3>{135, 199, 250}));
}

}  // namespace
