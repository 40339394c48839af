// Vector rendering: a small icon set of SVG texts parsed and rasterised at two
// sizes, a 4096 x 4096 drawing of large shapes, and single strokes whose cost
// must follow their length (the pixels they paint), not their bounding box:
// the diagonal and the horizontal stroke of the same length should take about
// the same time, and both should grow linearly with the length.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "zt_image.h"
#include "zt_svg.h"
#include "zt_vector_drawing.h"
#include "zt_vg.h"

namespace {

// Icons of the kind the library reads: paths with curves, polygons, circles,
// ellipses, strokes and rectangles on a 24-unit grid.
const std::vector<std::string>& icon_set() {
    static const std::vector<std::string> icons = [] {
        std::vector<std::string> out = {
            "<svg width=\"24\" height=\"24\"><path d=\"M12 21 C 4 15 2 10 5 6 C 8 3 11 4 12 7 C 13 4 16 3 19 6 "
            "C 22 10 20 15 12 21 Z\" fill=\"#e53935\" stroke=\"black\"/></svg>",
            "<svg width=\"24\" height=\"24\"><polygon points=\"12,2 15,9 22,9 16,14 18,21 12,17 6,21 8,14 2,9 9,9\" "
            "fill=\"gold\" stroke=\"orange\" stroke-width=\"1.5\"/></svg>",
            "<svg width=\"24\" height=\"24\"><circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"#1e88e5\"/>"
            "<circle cx=\"12\" cy=\"12\" r=\"6\" fill=\"white\"/><circle cx=\"12\" cy=\"12\" r=\"2\" fill=\"navy\"/>"
            "</svg>",
            "<svg width=\"24\" height=\"24\"><rect x=\"3\" y=\"5\" width=\"18\" height=\"14\" fill=\"#43a047\" "
            "stroke=\"black\" stroke-width=\"2\"/><line x1=\"3\" y1=\"5\" x2=\"21\" y2=\"19\" stroke=\"white\"/>"
            "</svg>",
            "<svg width=\"24\" height=\"24\"><ellipse cx=\"12\" cy=\"12\" rx=\"10\" ry=\"6\" fill=\"teal\"/>"
            "<ellipse cx=\"12\" cy=\"12\" rx=\"3\" ry=\"3\" fill=\"black\"/></svg>",
            "<svg width=\"24\" height=\"24\"><path d=\"M4 12 Q 12 2 20 12 Q 12 22 4 12 Z\" fill=\"purple\"/>"
            "<polyline points=\"2,22 8,16 12,19 22,8\" stroke=\"#fb8c00\" stroke-width=\"2\"/></svg>",
        };
        // One icon with a long path of short relative segments, as real icons have.
        std::string d = "M2 12";
        for (int k = 0; k < 120; k++) d += k % 2 == 0 ? " l0.15 -0.4" : " l0.15 0.4";
        out.push_back("<svg width=\"24\" height=\"24\"><path d=\"" + d + " V 22 H 2 Z\" fill=\"#6d4c41\" "
                      "stroke=\"black\"/></svg>");
        return out;
    }();
    return icons;
}

void BM_SvgIconSet(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const std::vector<std::string>& icons = icon_set();
    for (auto _ : state) {
        for (const std::string& icon : icons) {
            zt_image* image = zt_svg_render(icon.c_str(), size, size);
            benchmark::DoNotOptimize(image);
            zt_image_release(image);
        }
    }
    state.counters["icons/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * icons.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SvgIconSet)->Arg(48)->Arg(256)->Unit(benchmark::kMicrosecond);

// A 4096 x 4096 render of shapes that cover most of the image: the image's
// own allocation and zeroing are part of it.
void BM_Render4096(benchmark::State& state) {
    zt_drawing* d = zt_vg_new_drawing();
    zt_vg_add_rect(d, 0, 0, 4096, 4096, 0.9f, 0.9f, 0.9f, 1);
    zt_vg_add_circle(d, 2048, 2048, 1800, 0.2f, 0.4f, 0.8f, 0.8f);
    std::vector<double> star;
    for (int k = 0; k < 10; k++) {
        const double r = k % 2 == 0 ? 2000.0 : 800.0;
        star.push_back(2048 + r * std::sin(k * 3.14159265358979 / 5));
        star.push_back(2048 - r * std::cos(k * 3.14159265358979 / 5));
    }
    zt_vg_add_polygon(d, star.data(), 10, true, 1, 0.8f, 0, 1);
    for (int k = 0; k < 16; k++) zt_vg_add_line(d, 0, k * 256.0f, 4096, 4096 - k * 256.0f, 0, 0, 0, 1, 8);
    for (auto _ : state) {
        zt_image* image = zt_vg_rasterize(d, 4096, 4096, 1);
        benchmark::DoNotOptimize(image);
        zt_image_release(image);
    }
    zt_drawing_release(d);
}
BENCHMARK(BM_Render4096)->Unit(benchmark::kMillisecond);

// One stroke of width 2 and the given length on a 4096 x 4096 image made once.
void stroke(benchmark::State& state, bool diagonal) {
    zt_image* image = zt_image_new(4096, 4096, 4);
    const double n = static_cast<double>(state.range(0));
    for (auto _ : state) {
        if (diagonal) {
            zt_vg_draw_capsule(image, 0.5, 0.5, 0.5 + n / 1.41421356, 0.5 + n / 1.41421356, 2, 1, 0, 0, 1);
        } else {
            zt_vg_draw_capsule(image, 0.5, 100.5, 0.5 + n, 100.5, 2, 1, 0, 0, 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(state.range(0));
    zt_image_release(image);
}

void BM_StrokeDiagonal(benchmark::State& state) { stroke(state, true); }
void BM_StrokeHorizontal(benchmark::State& state) { stroke(state, false); }
BENCHMARK(BM_StrokeDiagonal)->RangeMultiplier(4)->Range(256, 4096)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeHorizontal)->RangeMultiplier(4)->Range(256, 4096)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
