// The 3D scene's data paths: building a custom mesh with face normals, and
// the object boxes that every touching test computes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "zt_3d.h"

namespace {

// A grid of side x side vertices in the x-z plane, two triangles per cell.
void fill_grid(zt_3d_object* object, int side) {
    const int n = side * side;
    const int triangles = 2 * (side - 1) * (side - 1);
    object->positions = static_cast<float*>(std::malloc(sizeof(float) * 3 * static_cast<size_t>(n)));
    object->index_list = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 3 * static_cast<size_t>(triangles)));
    for (int z = 0; z < side; z++) {
        for (int x = 0; x < side; x++) {
            float* p = &object->positions[3 * (z * side + x)];
            p[0] = static_cast<float>(x), p[1] = static_cast<float>((x * z) % 7) * 0.1f, p[2] = static_cast<float>(z);
        }
    }
    int k = 0;
    for (int z = 0; z + 1 < side; z++) {
        for (int x = 0; x + 1 < side; x++) {
            const int i = z * side + x + 1;  // 1-based as the blocks give them
            const int triangle[6] = {i, i + side, i + 1, i + 1, i + side, i + side + 1};
            for (int v : triangle) object->index_list[k++] = v;
        }
    }
    object->position_count = n;
    object->index_list_count = k;
}

void BM_MeshFinishGrid(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    zt_3d_scene scene{};
    zt_3d_object object{};
    fill_grid(&object, side);
    for (auto _ : state) {
        object.mesh.id = 0;  // the id counter would run out otherwise
        scene.next_mesh_id = ZT_3D_FIRST_CUSTOM_MESH;
        benchmark::DoNotOptimize(zt_3d_mesh_finish(&scene, &object));
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    zt_3d_free_mesh_data(&object);
}
BENCHMARK(BM_MeshFinishGrid)->Arg(16)->Arg(128);

void BM_ObjectBox(benchmark::State& state) {
    zt_3d_object object{};
    object.kind = ZT_3D_CUBE;
    const float rotation[3] = {10, 20, 30};
    for (int k = 0; k < 3; k++) object.rotation[k] = rotation[k], object.scale[k] = 1.5f;
    float min[3], max[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(object.rotation);
        benchmark::ClobberMemory();
        zt_3d_object_box(&object, min, max);
        benchmark::DoNotOptimize(min);
        benchmark::DoNotOptimize(max);
    }
}
BENCHMARK(BM_ObjectBox);

}  // namespace

BENCHMARK_MAIN();
