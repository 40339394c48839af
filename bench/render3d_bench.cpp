// Rendering a 3D scene with 3D.Image through the software renderer: an empty
// scene, the default scene (floor, cube, ball, coin, a glass box), 200
// spheres, a scene textured and normal-mapped with 1024 x 1024 textures, and
// the default scene painted by a 20-node fragment shader; each at 512 x 512
// and 1024 x 1024. Time per frame is the whole block: frame records, the
// new image and the rasteriser.
//
// The third argument is 0 for one thread and 1 with the tensor library
// loaded, whose worker pool then draws bands of rows. Times are milliseconds
// per frame; the CPU column counts every thread of the process, as a frame
// from 512 x 512 on is drawn on a worker while the block waits. Set ZENTRO_RENDER3D_PNG=folder to write one PNG of each scene
// and size there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zt_3d.h"
#include "zt_3d_render.h"
#include "zt_block.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_png.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

enum scene_kind { EMPTY, DEFAULT, SPHERES, TEXTURED, SHADED };
const char* const SCENE_NAMES[] = {"empty", "default", "spheres200", "textured1024", "shader20"};

struct session {
    zt_runtime_context* runtime = nullptr;
    std::vector<zt_block*> blocks;

    explicit session(bool pool) {
        zt_runtime_create(&runtime, nullptr);
        if (pool) zt_library_register(runtime, zt_tensor_descriptor());
        zt_library_register(runtime, zt_3d_descriptor());
    }
    ~session() { zt_runtime_destroy(&runtime); }

    zt_block* make(const char* type) {
        zt_block* b = zt_block_create(runtime, zt_runtime_find_type(runtime, type));
        blocks.push_back(b);
        return b;
    }
    void set(zt_block* b, int input, zt_value v) {
        zt_block_set_input_default(b, input, &v);
        zt_value_destroy(&v);
    }
    // Runs a statement block over texts and numbers given as texts.
    void run(const char* type, std::vector<std::string> inputs) {
        zt_block* b = make(type);
        for (size_t i = 0; i < inputs.size(); i++) set(b, static_cast<int>(i), zt_value_text(inputs[i].c_str()));
        zt_block_evaluate(b, runtime);
        if (zt_runtime_error(runtime)[0] != '\0') {
            std::fprintf(stderr, "%s: %s\n", type, zt_runtime_error(runtime));
            zt_runtime_clear_error(runtime);
        }
    }
    void run_image_input(const char* type, const std::string& name, zt_image* image) {
        zt_block* b = make(type);
        set(b, 0, zt_value_text(name.c_str()));
        set(b, 1, zt_value_from_image(image));
        zt_block_evaluate(b, runtime);
    }
};

std::string n(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void default_objects(session& s) {
    s.run("3D.Plane", {"chão", "0", "0", "0"});
    s.run("3D.Scale", {"chão", "20", "1", "20"});
    s.run("3D.Color", {"chão", "verde"});
    s.run("3D.Cube", {"jogador", "0", "0.5", "0"});
    s.run("3D.Color", {"jogador", "vermelho"});
    s.run("3D.RotateTo", {"jogador", "0", "45", "0"});
    s.run("3D.Sphere", {"bola", "2", "0.5", "0"});
    s.run("3D.Color", {"bola", "azul"});
    s.run("3D.Cylinder", {"moeda", "-2", "0.5", "0"});
    s.run("3D.Color", {"moeda", "dourado"});
    s.run("3D.Cube", {"vidro", "0", "1", "2.5"});
    s.run("3D.Opacity", {"vidro", "0.4"});
    s.run("3D.Color", {"vidro", "ciano"});
}

// A 1024 x 1024 checker albedo and a normal map of round bumps.
void textures(session& s) {
    constexpr int SIZE = 1024;
    zt_image* albedo = zt_image_new(SIZE, SIZE, 4);
    zt_image* bumps = zt_image_new(SIZE, SIZE, 4);
    uint8_t* a = zt_image_pixels(albedo);
    uint8_t* b = zt_image_pixels(bumps);
    for (int y = 0; y < SIZE; y++) {
        for (int x = 0; x < SIZE; x++) {
            const size_t i = (static_cast<size_t>(y) * SIZE + static_cast<size_t>(x)) * 4;
            const bool dark = ((x / 64) + (y / 64)) % 2 == 1;
            a[i] = dark ? 120 : 230, a[i + 1] = dark ? 90 : 210, a[i + 2] = dark ? 60 : 170, a[i + 3] = 255;
            const float u = static_cast<float>(x % 64) / 32.0f - 1.0f, v = static_cast<float>(y % 64) / 32.0f - 1.0f;
            const float r2 = u * u + v * v;
            float nx = 0, ny = 0, nz = 1;
            if (r2 < 0.8f) nx = u * 0.8f, ny = -v * 0.8f, nz = std::sqrt(std::fmax(1 - nx * nx - ny * ny, 0.0f));
            b[i] = static_cast<uint8_t>((nx * 0.5f + 0.5f) * 255), b[i + 1] = static_cast<uint8_t>((ny * 0.5f + 0.5f) * 255);
            b[i + 2] = static_cast<uint8_t>((nz * 0.5f + 0.5f) * 255), b[i + 3] = 255;
        }
    }
    s.run_image_input("3D.Texture", "tijolo", albedo);
    s.run_image_input("3D.Texture", "relevo", bumps);
    zt_image_release(albedo);
    zt_image_release(bumps);
    s.run("3D.Material", {"pedra"});
    s.run("3D.MaterialAlbedo", {"pedra", "tijolo"});
    s.run("3D.MaterialNormal", {"pedra", "relevo"});
    for (const char* object : {"chão", "jogador", "bola", "moeda"}) s.run("3D.MaterialUse", {"pedra", object});
}

// About 20 nodes: stripes of the object colour and a light-tinted mix, with
// a ripple over time.
constexpr const char* SHADER_20 = R"([
 {"type":"Variables.Set","inputs":["s",{"type":"Number.Sin","inputs":[{"type":"Math.Mul","inputs":[
   {"type":"Math.Add","inputs":[{"type":"Shader.X"},{"type":"Shader.Z"}]},90]}]}]},
 {"type":"Shader.Pixel","inputs":[{"type":"Shader.Mix","inputs":[
   {"type":"Math.Mul","inputs":[{"type":"Shader.ObjectColor"},{"type":"Shader.Light"}]},
   {"type":"Shader.Rgb","inputs":[{"type":"Math.Abs","inputs":[{"type":"Variables.Get","inputs":["s"]}]},
     {"type":"Math.Mul","inputs":[{"type":"Shader.Light"},0.8]},
     {"type":"Number.Cos","inputs":[{"type":"Math.Mul","inputs":[{"type":"Shader.Time"},30]}]}]},
   {"type":"Math.Mul","inputs":[0.5,{"type":"Math.Max","inputs":[{"type":"Variables.Get","inputs":["s"]},0]}]}]}]}
])";

void shader(session& s) {
    zt_json_node* stack = zt_json_parse(SHADER_20, nullptr, 0);
    zt_block* compiled = s.make("3D.Shader");
    s.set(compiled, 0, zt_value_from_json(stack));
    zt_json_release(stack);
    zt_block_evaluate(compiled, s.runtime);
    if (zt_runtime_error(s.runtime)[0] != '\0') std::fprintf(stderr, "%s\n", zt_runtime_error(s.runtime));
    for (const char* object : {"chão", "jogador", "bola", "moeda"}) {
        zt_block* use = s.make("3D.ShaderUse");
        zt_block_connect(use, 0, compiled, 0);
        s.set(use, 1, zt_value_text(object));
        zt_block_evaluate(use, s.runtime);
    }
}

void build(session& s, scene_kind kind) {
    s.run("3D.Scene", {});
    if (kind == EMPTY) return;
    if (kind == SPHERES) {
        s.run("3D.Plane", {"chão", "0", "0", "0"});
        s.run("3D.Scale", {"chão", "20", "1", "20"});
        for (int i = 0; i < 200; i++) {
            const std::string name = "b" + std::to_string(i);
            s.run("3D.Sphere", {name, n((i % 20) * 0.5 - 4.75), n(0.3 + (i / 20) * 0.05), n((i / 20) * 0.6 - 4)});
            s.run("3D.Scale", {name, "0.45", "0.45", "0.45"});
            s.run("3D.Color", {name, (i % 3) == 0 ? "azul" : (i % 3) == 1 ? "rosa" : "amarelo"});
        }
        return;
    }
    default_objects(s);
    if (kind == TEXTURED) textures(s);
    if (kind == SHADED) shader(s);
}

void BM_Render3d(benchmark::State& state) {
    const auto kind = static_cast<scene_kind>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    session s(state.range(2) != 0);
    build(s, kind);
    zt_block* image = s.make("3D.Image");
    s.set(image, 0, zt_value_int(size));
    s.set(image, 1, zt_value_int(size));
    for (auto _ : state) {
        image->dirty = 1;
        zt_block_evaluate(image, s.runtime);
        benchmark::DoNotOptimize(image->outputs[0].as.image);
    }
    state.SetLabel(SCENE_NAMES[kind]);
    if (const char* folder = std::getenv("ZENTRO_RENDER3D_PNG"); folder != nullptr && state.range(2) == 0) {
        const std::string path = std::string(folder) + "/" + SCENE_NAMES[kind] + "-" + std::to_string(size) + ".png";
        zt_png_save(zt_value_as_image(&image->outputs[0]), path.c_str());
    }
}
BENCHMARK(BM_Render3d)
    ->ArgsProduct({{EMPTY, DEFAULT, SPHERES, TEXTURED, SHADED}, {512, 1024}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
