// The software renderer on hand-made frame records: sky, windings, near-plane
// clipping, the strict depth test, blending, fog, textures, normal maps,
// shader programs, and frames with huge or non-finite coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shader_stack_support.h"
#include "zt_3d_render.h"
#include "zt_shader_compile.h"

namespace {

using rgb = std::array<int, 3>;

// Both matrices are symmetric, so they read the same in row or column order. With this one as the
// mvp, w stays 1 and a vertex's x, y and z are already its normalised device coordinates.
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float IDENTITY3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float SKY[3] = {0.53f, 0.78f, 0.98f};

// Rounds to nearest: 0.53 * 255 + 0.5 = 135.65 gives 135. The mask wraps instead of clamping, so c
// has to lie in 0..1; 2.0 would come out as 254.
int byte(float c) { return static_cast<int>(c * 255.0f + 0.5f) & 0xff; }

// A mesh owned by the test.
struct mesh {
    std::vector<zt_3d_vertex> vertices;
    std::vector<int32_t> indices;
    // Points into the two vectors above without owning anything. A later add or triangle can move
    // their storage, so finish has to be called again after any change.
    zt_3d_mesh record{};

    // Vertices with normal (0, 0, 1) and the given texture coordinates.
    void add(float x, float y, float z, float u = 0, float v = 0) { vertices.push_back({{x, y, z}, {0, 0, 1}, {u, v}}); }
    void triangle(int a, int b, int c) { indices.insert(indices.end(), {a, b, c}); }
    // Call it after the last add and triangle. The returned pointer goes into a draw, so the mesh
    // has to stay alive and unmoved until the frame is rendered.
    const zt_3d_mesh* finish() {
        record = {1, 1, vertices.data(), static_cast<int32_t>(vertices.size()), indices.data(),
                  static_cast<int32_t>(indices.size())};
        return &record;
    }
};

zt_3d_draw draw_of(const zt_3d_mesh* m, const float mvp[16], std::array<float, 4> colour) {
    // Zeroing the record leaves albedo, normal_map and shader null, so a plain draw has just its
    // colour; tests that need more set those fields afterwards.
    zt_3d_draw d{};
    d.mesh = m;
    // The model matrix is the identity even for perspective draws, so mesh coordinates are world
    // coordinates and the camera sits entirely in mvp.
    std::memcpy(d.model, IDENTITY, sizeof d.model);
    std::memcpy(d.mvp, mvp, sizeof d.mvp);
    std::memcpy(d.normal, IDENTITY3, sizeof d.normal);
    std::memcpy(d.colour, colour.data(), sizeof d.colour);
    return d;
}

// A frame over the draws with sun (0, 0, 1) and full ambient light, so an
// unlit colour comes out as it is.
struct frame {
    int width, height;
    std::vector<zt_3d_draw> draws;
    // The constructor fills in defaults and tests overwrite single fields such as ambient or the
    // fog range before render, which leaves those fields alone.
    zt_3d_frame record{};
    std::vector<uint8_t> pixels;

    frame(int w, int h, std::vector<zt_3d_draw> list) : width(w), height(h), draws(std::move(list)) {
        record.width = w;
        record.height = h;
        // Fog has the sky's colour, so a fully fogged surface cannot be told from the background:
        // at returns the same value and count_not_sky does not count it.
        for (int k = 0; k < 3; k++) record.sky[k] = record.fog_colour[k] = SKY[k];
        record.sky[3] = 1;
        record.sun[2] = 1;
        record.ambient = 1;
    }
    bool render() {
        // The pointer and count are taken here and not in the constructor, so they always match
        // the draws vector as it is when rendering starts.
        record.draws = draws.data();
        record.draw_count = static_cast<int32_t>(draws.size());
        // The buffer starts at zero, alpha included, so a pixel the renderer never wrote reads as
        // black and differs from the sky colour.
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        return zt_raster_render(&record, pixels.data());
    }
    // Drops alpha and does no range check: x and y must lie inside the frame, and render must have
    // run first, as pixels is empty until then.
    rgb at(int x, int y) const {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    // Compares with the sky after the same rounding to bytes, so a drawn pixel that happens to
    // have exactly the sky's colour is not counted.
    int count_not_sky() const {
        int n = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) n += at(x, y) != rgb{byte(SKY[0]), byte(SKY[1]), byte(SKY[2])};
        }
        return n;
    }
};

// A full-screen quad (two triangles) at clip depth z under the identity.
mesh screen_quad(float z) {
    mesh m;
    m.add(-1, -1, z, 0, 1);
    m.add(1, -1, z, 1, 1);
    m.add(1, 1, z, 1, 0);
    m.add(-1, 1, z, 0, 0);
    m.triangle(0, 1, 2);
    m.triangle(0, 2, 3);
    return m;
}

// The perspective of a camera at the origin looking down -z.
std::array<float, 16> perspective() {
    std::array<float, 16> p{};
    // With a 90 degree view and a square aspect, the view at distance d reaches d to each side. A
    // point at y = -1, z = -2 therefore lands at height -0.5, which is row 24 of 32.
    zt_3d_projection_matrix(90.0f, 1.0f, p.data());
    return p;
}

TEST(SoftwareRenderer, AFrameWithoutDrawsIsSky) {
    frame f(5, 3, {});
    ASSERT_TRUE(f.render());
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            EXPECT_EQ(f.at(x, y), (rgb{135, 199, 250}));
            // Index 3 of each pixel is alpha, which at leaves out. The buffer was cleared to 0, so
            // 255 shows that the renderer wrote it.
            EXPECT_EQ(f.pixels[(static_cast<size_t>(y) * 5 + static_cast<size_t>(x)) * 4 + 3], 255);
        }
    }
    const zt_3d_renderer* software = zt_3d_software_renderer();
    EXPECT_EQ(software->version, 8);
    EXPECT_STREQ(software->name, "software");
    EXPECT_STREQ(software->device_name(), "CPU");
    EXPECT_STREQ(software->last_error(), "");
    EXPECT_TRUE(software->available() && software->supports_shaders());
    // Shader support and a null compile go together here, so code using this interface has to test
    // the pointer before calling it. The shader tests below give a draw its program directly.
    EXPECT_EQ(software->compile, nullptr);
}

TEST(SoftwareRenderer, SizesOutside1To4096AreRefused) {
    // Each pair breaks one limit and keeps the other side valid, so a check missing on either
    // width or height shows up.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-3, 4}, {4097, 1}, {1, 4097}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        zt_3d_frame record{};
        record.width = w;
        record.height = h;
        // Room for one pixel is enough because a refused size must return before anything is
        // written.
        uint8_t pixel[4] = {};
        EXPECT_FALSE(zt_raster_render(&record, pixel));
    }
    frame one(1, 1, {});
    EXPECT_TRUE(one.render());
    EXPECT_EQ(one.at(0, 0), (rgb{135, 199, 250}));
}

TEST(SoftwareRenderer, BothWindingsGiveTheSamePixels) {
    mesh ccw, cw;
    for (mesh* m : {&ccw, &cw}) {
        m->add(-0.8f, -0.7f, 0);
        m->add(0.9f, -0.2f, 0);
        m->add(0.1f, 0.85f, 0);
    }
    // The same three corners in opposite order: the first list runs counter-clockwise with y up,
    // the second clockwise. Neither may be culled, and edge pixels must not depend on the order.
    ccw.triangle(0, 1, 2);
    cw.triangle(0, 2, 1);
    frame a(32, 32, {draw_of(ccw.finish(), IDENTITY, {0.9f, 0.2f, 0.1f, 1})});
    frame b(32, 32, {draw_of(cw.finish(), IDENTITY, {0.9f, 0.2f, 0.1f, 1})});
    ASSERT_TRUE(a.render());
    ASSERT_TRUE(b.render());
    // Keeps two blank images from passing as equal. The triangle covers about 1.09 square units,
    // and at 16 pixels a unit that is roughly 280 pixels.
    EXPECT_GT(a.count_not_sky(), 200);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(SoftwareRenderer, TheNearPlaneCutsTrianglesThatCrossIt) {
    const auto p = perspective();
    mesh crossing;  // a floor: two corners 2 in front of the camera, one 1 behind it
    crossing.add(-1, -1, -2);
    crossing.add(1, -1, -2);
    crossing.add(0, -1, 1);
    crossing.triangle(0, 1, 2);
    // Its corners project to at most 0.2 from the centre of the view, so without the near cut it
    // would be plainly visible; zero drawn pixels can then come from nothing but clipping.
    mesh too_near;  // nearer than the near plane (0.1)
    too_near.add(-0.01f, -0.01f, -0.05f);
    too_near.add(0.01f, -0.01f, -0.05f);
    too_near.add(0, 0.01f, -0.05f);
    too_near.triangle(0, 1, 2);
    frame cut(32, 32, {draw_of(crossing.finish(), p.data(), {1, 0, 0, 1})});
    ASSERT_TRUE(cut.render());
    // The far edge lies on row 24; the cut floor runs from it down to the
    // bottom of the view.
    EXPECT_EQ(cut.at(16, 26), (rgb{255, 0, 0}));
    // On this floor the bottom row sees a point about 1.03 in front of the camera and row 26 one
    // about 1.52 away, both inside the triangle. Row 20 would need 3.5, beyond the far edge at 2,
    // so it stays sky.
    EXPECT_EQ(cut.at(16, 31), (rgb{255, 0, 0}));
    EXPECT_EQ(cut.at(16, 20), (rgb{135, 199, 250}));
    frame none(32, 32, {draw_of(too_near.finish(), p.data(), {1, 0, 0, 1})});
    ASSERT_TRUE(none.render());
    EXPECT_EQ(none.count_not_sky(), 0);
}

TEST(SoftwareRenderer, DepthTestIsStrictAndTransparentDrawsWriteNoDepth) {
    // Smaller z is nearer. All three quads cover the whole frame, so depth, opacity and draw order
    // alone decide the result.
    mesh same = screen_quad(0.25f);
    mesh near = screen_quad(-0.5f);
    mesh far = screen_quad(0.5f);
    const std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // In the transparent-then-far row, red blends first but leaves the depth untouched, so the
    // opaque green behind it passes the test and replaces the blend. In the half white row the red
    // channel is 0.5 * 135 + 0.5 * 255 = 195.
    const struct {
        const char* name;
        std::vector<zt_3d_draw> draws;
        rgb expected;
    } rows[] = {
        {"equal depth: the first keeps the pixel", {draw_of(same.finish(), IDENTITY, red), draw_of(same.finish(), IDENTITY, green)},
         {255, 0, 0}},
        {"equal depth, other order", {draw_of(same.finish(), IDENTITY, green), draw_of(same.finish(), IDENTITY, red)},
         {0, 255, 0}},
        {"an opaque near quad hides a later far one",
         {draw_of(near.finish(), IDENTITY, red), draw_of(far.finish(), IDENTITY, green)},
         {255, 0, 0}},
        {"a transparent near quad does not hide a later far one",
         {draw_of(near.finish(), IDENTITY, {1, 0, 0, 0.5f}), draw_of(far.finish(), IDENTITY, green)},
         {0, 255, 0}},
        {"half white over the sky",
         {draw_of(near.finish(), IDENTITY, {1, 1, 1, 0.5f})},
         {byte(0.5f * 135 / 255.0f + 0.5f), byte(0.5f * 199 / 255.0f + 0.5f), byte(0.5f * 250 / 255.0f + 0.5f)}},
        {"negative opacity counts as 0", {draw_of(near.finish(), IDENTITY, {1, 0, 0, -2})}, {135, 199, 250}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        frame f(8, 8, row.draws);
        ASSERT_TRUE(f.render());
        // On an 8 by 8 frame the diagonal runs through the pixels where x + y is 7. A transparent
        // quad writes no depth, so it would blend twice there.
        EXPECT_EQ(f.at(2, 2), row.expected);  // off the quad's diagonal, which both halves draw
    }
}

TEST(SoftwareRenderer, FogIsLinearInEyeDepth) {
    const auto p = perspective();
    // The wall faces the camera, so its eye depth is 15 at every pixel. At that depth the view
    // reaches 15 to each side, well inside the 40 of the wall.
    mesh wall;  // a black wall 15 in front of the camera, wider than the view
    for (auto [x, y] : {std::pair{-40.0f, -40.0f}, {40.0f, -40.0f}, {40.0f, 40.0f}, {-40.0f, 40.0f}}) wall.add(x, y, -15);
    wall.triangle(0, 1, 2);
    wall.triangle(0, 2, 3);
    // The share of fog is (15 - start) / (end - start), held to 0..1. For 10..20 it is 0.5, half
    // the sky colour over black; for 0..15 it is 1, pure sky; for 16..30 it is negative and counts
    // as 0.
    const struct {
        float start, end;
        rgb expected;
    } rows[] = {
        {10, 20, {byte(SKY[0] / 2), byte(SKY[1] / 2), byte(SKY[2] / 2)}},
        {0, 0, {0, 0, 0}},     // no fog
        {20, 10, {0, 0, 0}},   // end before start: no fog
        {0, 15, {135, 199, 250}},
        {16, 30, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << ".." << row.end);
        frame f(16, 16, {draw_of(wall.finish(), p.data(), {0, 0, 0, 1})});
        f.record.fog_start = row.start;
        f.record.fog_end = row.end;
        ASSERT_TRUE(f.render());
        const rgb got = f.at(8, 8);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], row.expected[k], 1) << k;
    }
}

// A texture record over test-owned pixels.
struct texture {
    std::vector<uint8_t> pixels;
    zt_3d_texture record{};
    texture(int w, int h, std::vector<uint8_t> rgba) : pixels(std::move(rgba)) {
        // Points at the moved-in vector's storage. A copy of this struct would still point at the
        // original's pixels, so tests keep the object in place and pass the address of its record.
        record.pixels = pixels.data();
        record.width = w;
        record.height = h;
    }
};

std::array<float, 3> sample(const zt_3d_texture* t, float u, float v) {
    std::array<float, 3> out{};
    zt_raster_sample(t, u, v, out.data());
    return out;
}

TEST(SoftwareRenderer, TexturesRepeatAndRowZeroIsTheTop) {
    // Texels are red, green, blue and white, with centres at u = 0.125, 0.375, 0.625 and 0.875.
    // The repeat checks can ask for exact equality because these u values have exact float forms.
    texture strip(4, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    EXPECT_EQ(sample(&strip.record, 1.25f, 0.5f), sample(&strip.record, 0.25f, 0.5f));
    EXPECT_EQ(sample(&strip.record, -0.25f, 0.5f), sample(&strip.record, 0.75f, 0.5f));
    // u = 0.375 is the centre of texel 1.
    EXPECT_EQ(sample(&strip.record, 0.375f, 0.5f), (std::array<float, 3>{0, 1, 0}));
    // u = 0 lies between the last and the first texel.
    EXPECT_EQ(sample(&strip.record, 0.0f, 0.5f), (std::array<float, 3>{1, 0.5f, 0.5f}));
    // With two rows, v = 0.25 and 0.75 are the row centres, so neither sample mixes the colours
    // and the order of the rows shows clearly.
    texture column(1, 2, {255, 0, 0, 255, 0, 0, 255, 255});
    EXPECT_EQ(sample(&column.record, 0.5f, 0.25f), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(sample(&column.record, 0.5f, 0.75f), (std::array<float, 3>{0, 0, 1}));
    texture empty(0, 0, {});
    // data() of an empty vector may or may not be null, so the null case is set by hand. White is
    // the neutral answer: multiplied into a draw's colour it changes nothing.
    empty.record.pixels = nullptr;
    EXPECT_EQ(sample(&empty.record, 0.3f, 0.3f), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(sample(nullptr, 0.3f, 0.3f), (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(sample(&strip.record, NAN, 0.3f), (std::array<float, 3>{1, 1, 1}));
}

TEST(SoftwareRenderer, AlbedoAndNormalMapsShadeTheQuad) {
    mesh quad = screen_quad(0);
    texture albedo(1, 1, {255, 128, 0, 255});
    // A map byte c stands for c / 255 * 2 - 1, so 255 is 1 and 128 is about 0.004. The flat texel
    // points along (0, 0, 1), straight at the sun, while the sideways one is almost at right
    // angles to it.
    texture flat(1, 1, {128, 128, 255, 255});
    texture sideways(1, 1, {255, 128, 128, 255});  // the normal turns to the tangent (+x)
    const struct {
        const char* name;
        const zt_3d_texture* albedo;
        const zt_3d_texture* normal_map;
        rgb expected;
    } rows[] = {
        {"albedo times colour", &albedo.record, nullptr, {255, 128, 0}},
        {"flat normal map: full sun", nullptr, &flat.record, {255, 255, 255}},
        {"sideways normal map: no sun", nullptr, &sideways.record, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_3d_draw d = draw_of(quad.finish(), IDENTITY, {1, 1, 1, 1});
        d.albedo = row.albedo;
        d.normal_map = row.normal_map;
        frame f(8, 8, {d});
        // With the frame's default full ambient the sideways row could not come out black; at 0
        // the sun is the sole light.
        f.record.ambient = 0;
        ASSERT_TRUE(f.render());
        const rgb got = f.at(4, 4);
        // The tolerance covers byte 128 not being an exact zero: a leftover of 0.004 still gives
        // about 1 of 255.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], row.expected[k], 2) << k;
    }
}

using shader_stack::b;
using shader_stack::program_ptr;

// The program of a stack that must compile.
program_ptr compile(const std::string& stack) {
    shader_stack::compiled out = shader_stack::compile(stack);
    // A failed EXPECT does not stop the test, and ASSERT cannot be used in a function that returns
    // a value. A null program can therefore be returned, and callers assert on it before use.
    EXPECT_NE(out.program, nullptr) << out.error << " in " << stack;
    return std::move(out.program);
}

TEST(ShaderInterpreter, FragmentResultsAreClampedAndOperationsFollowTheTable) {
    zt_shader_inputs in{};
    for (float& c : in.base) c = 0.5f;
    in.light = 0.8f;
    in.P[1] = 7;
    in.UV[0] = 0.25f;
    // A single value fills all three channels. The modulo takes the divisor's sign: -1 - floor(-1
    // / 0.75) * 0.75 = -1 + 1.5 = 0.5, where C's fmod would give -0.25 and clamp to 0. Object
    // colour times light is 0.5 * 0.8 = 0.4.
    const struct {
        const char* name;
        std::string value;
        std::array<float, 3> expected;
    } rows[] = {
        {"set to (2, -1, 0.5)", b("Shader.Rgb", "2,-1,0.5"), {1, 0, 0.5f}},
        {"modulo by zero", b("Math.Mod", "5,0"), {0, 0, 0}},
        {"modulo of a negative", b("Math.Mod", "-1,0.75"), {0.5f, 0.5f, 0.5f}},
        {"object colour times light", b("Shader.PixelColor"), {0.4f, 0.4f, 0.4f}},
        {"y of the position", b("Math.Div", b("Shader.Y") + ",10"), {0.7f, 0.7f, 0.7f}},
        {"u of the texture coordinate", b("Shader.U"), {0.25f, 0.25f, 0.25f}},
        {"sine in degrees", b("Number.Sin", "30"), {0.5f, 0.5f, 0.5f}},
        {"ln of 0 stays finite and clamps to 0", b("Number.Ln", "0"), {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        program_ptr program = compile("[" + b("Shader.Pixel", row.value) + "]");
        ASSERT_NE(program, nullptr);
        float out[3];
        zt_shader_run_fragment(program.get(), &in, out);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], row.expected[k], 1e-6f) << k;
    }
}

TEST(ShaderInterpreter, AVertexProgramMovesTheWholeObject) {
    // The program adds 0.5 to y and passes x and z through. It is checked first by running it on
    // one point, then through the renderer.
    program_ptr up = compile("[" + b("Shader.Vertex", b("Shader.VX") + "," + b("Math.Add", b("Shader.VY") + ",0.5") +
                                                          "," + b("Shader.VZ")) +
                             "]");
    ASSERT_NE(up, nullptr);
    ASSERT_EQ(up->kind, ZT_SHADER_VERTEX);
    zt_shader_inputs in{};
    const float p[3] = {1, 2, 3};
    std::memcpy(in.P, p, sizeof p);
    std::memcpy(in.L, p, sizeof p);  // the renderer passes the position as L too
    float moved[3];
    zt_shader_run_vertex(up.get(), &in, moved);
    EXPECT_EQ((std::array<float, 3>{moved[0], moved[1], moved[2]}), (std::array<float, 3>{1, 2.5f, 3}));

    // high is low raised by 0.5, the shift the program makes. The coordinates and the shift are
    // exact in binary, so the two images can be compared byte for byte.
    mesh low, high;
    low.add(-0.5f, -0.75f, 0);
    low.add(0.5f, -0.75f, 0);
    low.add(0, -0.25f, 0);
    low.triangle(0, 1, 2);
    high.add(-0.5f, -0.25f, 0);
    high.add(0.5f, -0.25f, 0);
    high.add(0, 0.25f, 0);
    high.triangle(0, 1, 2);
    zt_3d_shader record{};
    // A borrowed pointer: the program, this record and the mesh all have to outlive the render
    // call.
    record.program = up.get();
    zt_3d_draw shaded = draw_of(low.finish(), IDENTITY, {1, 0, 0, 1});
    shaded.shader = &record;
    frame a(24, 24, {shaded});
    frame b2(24, 24, {draw_of(high.finish(), IDENTITY, {1, 0, 0, 1})});
    ASSERT_TRUE(a.render());
    ASSERT_TRUE(b2.render());
    // The triangle covers 0.25 square units, about 36 pixels at 12 a unit, so 20 rules out two
    // empty frames.
    EXPECT_GT(a.count_not_sky(), 20);
    EXPECT_EQ(a.pixels, b2.pixels);
}

TEST(ShaderInterpreter, AFragmentProgramPaintsThePixels) {
    program_ptr green = compile("[" + b("Shader.Pixel", "\"verde\"") + "]");
    ASSERT_NE(green, nullptr);
    zt_3d_shader record{};
    record.program = green.get();
    mesh quad = screen_quad(0);
    // The draw is red, so the expected green shows that the program's colour replaced the draw's
    // own.
    zt_3d_draw d = draw_of(quad.finish(), IDENTITY, {1, 0, 0, 1});
    d.shader = &record;
    frame f(4, 4, {d});
    ASSERT_TRUE(f.render());
    EXPECT_EQ(f.at(1, 1), (rgb{0x2f, 0x9e, 0x44}));
}

// Reported fault: a vertex far outside float-to-int range made the pixel box
// conversion overflow, and the covered pixels went missing; non-finite
// vertices reached the same conversions.
TEST(SoftwareRenderer, HugeAndNonFiniteCoordinatesAreSafe) {
    // 1e30 is finite, so this triangle must be drawn, unlike the ones below that reach infinity or
    // NaN. Both a right-hand and a left-hand pixel are checked.
    mesh huge;  // a triangle whose right corner lies 1e30 away covers the whole view
    huge.add(-1, -1, 0);
    huge.add(1e30f, 0, 0);
    huge.add(-1, 1, 0);
    huge.triangle(0, 1, 2);
    frame f(16, 16, {draw_of(huge.finish(), IDENTITY, {1, 0, 0, 1})});
    ASSERT_TRUE(f.render());
    EXPECT_EQ(f.at(15, 8), (rgb{255, 0, 0}));
    EXPECT_EQ(f.at(1, 8), (rgb{255, 0, 0}));

    for (float bad : {NAN, INFINITY, -INFINITY, 3e38f}) {
        SCOPED_TRACE(bad);
        // The bad triangle comes first, so the good one also shows that skipping one triangle does
        // not end the draw.
        mesh m;  // one bad triangle, one good one
        m.add(-1, -1, 0);
        m.add(bad, 0, 0);
        m.add(-1, 1, 0);
        m.add(0.02f, 0.2f, 0);
        m.add(0.09f, 0.2f, 0);
        m.add(0.09f, 0.9f, 0);
        m.triangle(0, 1, 2);
        m.triangle(3, 4, 5);
        // The tenfold x puts the good triangle at (0.2, 0.2), (0.9, 0.2) and (0.9, 0.9). Pixel
        // (14, 2) has its centre at about (0.81, 0.69), inside it.
        const float scale[16] = {10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 3e38 overflows to inf
        frame g(16, 16, {draw_of(m.finish(), scale, {1, 0, 0, 1})});
        ASSERT_TRUE(g.render());
        EXPECT_EQ(g.at(2, 8), (rgb{135, 199, 250}));  // inside the bad triangle
        EXPECT_EQ(g.at(14, 2), (rgb{255, 0, 0}));
    }

    mesh bad_indices;  // indices outside the vertex list are skipped
    bad_indices.add(-1, -1, 0);
    bad_indices.add(1, -1, 0);
    bad_indices.add(0, 1, 0);
    // One index is past the three vertices and one is negative, so both ends of the range are
    // tried; each triangle is dropped whole.
    bad_indices.triangle(0, 1, 7);
    bad_indices.triangle(-1, 1, 2);
    frame h(8, 8, {draw_of(bad_indices.finish(), IDENTITY, {1, 0, 0, 1})});
    ASSERT_TRUE(h.render());
    EXPECT_EQ(h.count_not_sky(), 0);
}

// Bands of rows drawn in any order, or on other threads, give the image of
// one thread drawing them all in order.
void backwards(int32_t n, void (*fn)(void*, int32_t, int32_t), void* user) {
    // A runner must cover 0..n exactly once, in half-open ranges. This one hands out single bands,
    // last first.
    for (int32_t i = n - 1; i >= 0; i--) fn(user, i, i + 1);
}

void on_threads(int32_t n, void (*fn)(void*, int32_t, int32_t), void* user) {
    std::vector<std::thread> threads;
    // Three bands a thread, the last group cut at n: for n = 7 the ranges are 0..3, 3..6 and 6..7.
    for (int32_t i = 0; i < n; i += 3) threads.emplace_back(fn, user, i, std::min(n, i + 3));
    // All threads have to finish before the runner returns, since they work through user and the
    // frame's pixels, which the caller goes on to use.
    for (std::thread& t : threads) t.join();
}

TEST(SoftwareRenderer, BandsOfRowsGiveTheSameImageInAnyOrder) {
    const auto p = perspective();
    mesh floor;  // crosses the near plane, so it is clipped in every band
    floor.add(-5, -1, -20, 0, 0);
    floor.add(5, -1, -20, 1, 0);
    floor.add(5, -1, 2, 1, 1);
    floor.add(-5, -1, 2, 0, 1);
    floor.triangle(0, 1, 2);
    floor.triangle(0, 2, 3);
    mesh blob;  // overlapping triangles, some transparent on top
    blob.add(-0.5f, -0.5f, -3);
    blob.add(0.7f, -0.2f, -4);
    blob.add(0, 0.9f, -2.5f);
    blob.add(-0.9f, 0.1f, -5);
    blob.triangle(0, 1, 2);
    blob.triangle(1, 2, 3);
    texture checker(2, 2, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255});
    zt_3d_draw ground = draw_of(floor.finish(), p.data(), {0.3f, 0.8f, 0.3f, 1});
    ground.albedo = &checker.record;
    const std::vector<zt_3d_draw> draws = {ground, draw_of(blob.finish(), p.data(), {0.9f, 0.1f, 0.1f, 1}),
                                           draw_of(blob.finish(), p.data(), {0.1f, 0.1f, 0.9f, 0.5f})};
    frame serial(70, 53, draws);
    serial.record.fog_start = 3;
    serial.record.fog_end = 15;
    ASSERT_TRUE(serial.render());
    EXPECT_GT(serial.count_not_sky(), 1000);
    for (zt_raster_row_runner runner : {backwards, on_threads}) {
        frame banded(70, 53, draws);
        banded.record.fog_start = 3;
        banded.record.fog_end = 15;
        // The runner is global to the renderer, not part of the frame. It is put back to null
        // before the assertion, because a failing ASSERT leaves the test at once and later tests
        // would inherit the runner.
        zt_raster_set_row_runner(runner);
        const bool drawn = banded.render();
        zt_raster_set_row_runner(nullptr);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(banded.pixels, serial.pixels);
    }
}

TEST(SoftwareRenderer, AVertexProgramThatGivesNaNDrawsNothing) {
    program_ptr broken = compile("[" + b("Shader.Vertex", b("Number.Ln", "-1") + "," + b("Math.Div", "0,0") + ",0") +
                                 "]");
    ASSERT_NE(broken, nullptr);
    zt_3d_shader record{};
    record.program = broken.get();
    mesh quad = screen_quad(0);
    zt_3d_draw d = draw_of(quad.finish(), IDENTITY, {1, 0, 0, 1});
    d.shader = &record;
    frame f(8, 8, {d});
    // Unusable vertices are not an error: render still reports success and the draw simply leaves
    // no pixels.
    ASSERT_TRUE(f.render());
    EXPECT_EQ(f.count_not_sky(), 0);
}

}  // namespace
