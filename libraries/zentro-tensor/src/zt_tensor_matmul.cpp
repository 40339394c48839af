// sgemm: B packed in panels of 16 columns (64 for the widest kernel; by
// several threads on a large product), A packed up front only when scaled (or
// transposed, for the narrower kernels), then tiles of C spread over the
// worker pool, each in blocks of 512 columns by 256 inner steps (128 or 512
// for the widest kernel). Three kernels, chosen once at first use from what
// the processor has (or from ZENTRO_TENSOR_KERNEL): AVX-512 takes up to six
// rows of C against up to four 16-column parts of a panel (64 columns, 24
// sums in registers; eight rows against fewer parts), reading A's rows in
// place (a transposed A repacked per row block) and a small B too, a last
// part narrower than 16 columns read and written through a mask; AVX2 with fused multiply-add and the portable
// product-then-sum take four rows against one panel. Every kernel gives each element of C its
// products in ascending k order, so the two fused kernels agree bit for bit,
// and the result is the same whatever the tiling and the thread count.
#include "zt_tensor_matmul.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <utility>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <atomic>

#include "zt_tensor_grad.h"
#include "zt_tensor_pool.h"
#include "zt_work.h"

namespace {

constexpr int PANEL = 16;         // columns of a packed B panel
constexpr int WIDE_PANEL = 64;    // the same for the widest kernel: its whole tile
constexpr int COLUMN_BLOCK = 512;  // 32 panels
constexpr int INNER_BLOCK = 256;
constexpr int ROW_BLOCK = 64;

// One tile: rows a[0..3] (each kc floats, ascending k) against a panel of kc ×
// 16 floats, added into c (4 rows of 16, row stride ldc).
using tile_fn = void (*)(int kc, const float* const* a, const float* panel, float* c, int ldc);

void tile_plain(int kc, const float* const* a, const float* panel, float* c, int ldc) {
    float acc[4][PANEL];
    for (int q = 0; q < 4; q++) std::memcpy(acc[q], c + static_cast<size_t>(q) * ldc, sizeof acc[q]);
    for (int k = 0; k < kc; k++) {
        const float* b = panel + static_cast<size_t>(k) * PANEL;
        for (int q = 0; q < 4; q++) {
            float x = a[q][k];
            for (int j = 0; j < PANEL; j++) {
                float product = x * b[j];
                acc[q][j] = acc[q][j] + product;
            }
        }
    }
    for (int q = 0; q < 4; q++) std::memcpy(c + static_cast<size_t>(q) * ldc, acc[q], sizeof acc[q]);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void tile_fma(int kc, const float* const* a, const float* panel, float* c,
                                                   int ldc) {
    float* c0 = c;
    float* c1 = c + ldc;
    float* c2 = c1 + ldc;
    float* c3 = c2 + ldc;
    __m256 x00 = _mm256_loadu_ps(c0), x01 = _mm256_loadu_ps(c0 + 8);
    __m256 x10 = _mm256_loadu_ps(c1), x11 = _mm256_loadu_ps(c1 + 8);
    __m256 x20 = _mm256_loadu_ps(c2), x21 = _mm256_loadu_ps(c2 + 8);
    __m256 x30 = _mm256_loadu_ps(c3), x31 = _mm256_loadu_ps(c3 + 8);
    const float* a0 = a[0];
    const float* a1 = a[1];
    const float* a2 = a[2];
    const float* a3 = a[3];
    for (int k = 0; k < kc; k++) {
        __m256 b0 = _mm256_loadu_ps(panel);
        __m256 b1 = _mm256_loadu_ps(panel + 8);
        panel += PANEL;
        __m256 v = _mm256_broadcast_ss(a0 + k);
        x00 = _mm256_fmadd_ps(v, b0, x00);
        x01 = _mm256_fmadd_ps(v, b1, x01);
        v = _mm256_broadcast_ss(a1 + k);
        x10 = _mm256_fmadd_ps(v, b0, x10);
        x11 = _mm256_fmadd_ps(v, b1, x11);
        v = _mm256_broadcast_ss(a2 + k);
        x20 = _mm256_fmadd_ps(v, b0, x20);
        x21 = _mm256_fmadd_ps(v, b1, x21);
        v = _mm256_broadcast_ss(a3 + k);
        x30 = _mm256_fmadd_ps(v, b0, x30);
        x31 = _mm256_fmadd_ps(v, b1, x31);
    }
    _mm256_storeu_ps(c0, x00), _mm256_storeu_ps(c0 + 8, x01);
    _mm256_storeu_ps(c1, x10), _mm256_storeu_ps(c1 + 8, x11);
    _mm256_storeu_ps(c2, x20), _mm256_storeu_ps(c2 + 8, x21);
    _mm256_storeu_ps(c3, x30), _mm256_storeu_ps(c3 + 8, x31);
}
#endif

#if defined(__x86_64__)
// Up to WIDE_ROWS rows (TALL_ROWS below) against up to WIDE_PANELS panels of
// 16 columns. The rows of A come either as they lie in A (a[q] is row q, ascending k) or, for a transposed A, packed
// as a micro-panel in a[0]: for each k the rows' values side by side, so every
// broadcast reads the next float of one stream.
constexpr int WIDE_ROWS = 6;
constexpr int WIDE_PANELS = 4;
// Rows of A read in place take a taller tile against a narrower sliver,
// fewer tiles each paying for its start and its stores of C (more rows would
// want more registers for their addresses than there are).
constexpr int TALL_ROWS = 8;
constexpr int tile_height(int panels) { return panels == WIDE_PANELS ? WIDE_ROWS : TALL_ROWS; }

// Panel p of a sliver of B starts at panel + p × across and moves down floats
// per inner step: within a packed panel of 64 columns they lie side by side
// and move 64 floats, in a B read in place they move a row of B.
// At the right edge of B and C (EDGE below) the last panel's columns are
// those of `last`: the others are neither read from B nor from C, nor
// written to C.
using wide_tile_fn = void (*)(int kc, const float* const* a, const float* panel, size_t across, size_t down, float* c,
                              int ldc, __mmask16 last);

// ROWS (at most WIDE_ROWS, or tile_height for rows of A in place) rows of C
// are computed: the last rows of a part of C need no copy. With AHEAD, each
// step asks for the lines of B that many steps on (B coming from the
// second-level cache). FRESH starts the sums at zero instead of reading C:
// the first inner block of a product whose beta is 0 writes C without
// reading it. EDGE goes through the mask `last` for the last panel (the mask
// would be reloaded at every step, taking a slot of a port the multiply-adds
// use, so a whole tile has none).
template <int ROWS, int PANELS, bool FRESH, bool PACKED, bool EDGE, int AHEAD = 0>
__attribute__((target("avx512f"))) void tile_avx512(int kc, const float* const* a, const float* panel, size_t across,
                                                    size_t down, float* c, int ldc, __mmask16 last) {
    constexpr int FULL = EDGE ? PANELS - 1 : PANELS;  // panels read and written whole
    __m512 acc[ROWS][PANELS];
#pragma GCC unroll 16
    for (int q = 0; q < ROWS; q++) {
        float* row = c + static_cast<size_t>(q) * ldc;
#pragma GCC unroll 4
        for (int p = 0; p < FULL; p++) acc[q][p] = FRESH ? _mm512_setzero_ps() : _mm512_loadu_ps(row + PANEL * p);
        if constexpr (EDGE)
            acc[q][FULL] = FRESH ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(last, row + PANEL * FULL);
    }
    static_assert(ROWS <= (PACKED ? WIDE_ROWS : TALL_ROWS));
    const float* packed_a = a[0];
    const float* rows[ROWS];
#pragma GCC unroll 16
    for (int q = 0; q < ROWS; q++) rows[q] = a[q];
    for (int k = 0; k < kc; k++) {
        __m512 b[PANELS];
#pragma GCC unroll 4
        for (int p = 0; p < FULL; p++) b[p] = _mm512_loadu_ps(panel + p * across);
        if constexpr (EDGE) b[FULL] = _mm512_maskz_loadu_ps(last, panel + FULL * across);
        if constexpr (AHEAD > 0) {
#pragma GCC unroll 4
            for (int p = 0; p < PANELS; p++)
                _mm_prefetch(reinterpret_cast<const char*>(panel + AHEAD * down + p * across), _MM_HINT_T0);
        }
        panel += down;
#pragma GCC unroll 16
        for (int q = 0; q < ROWS; q++) {
            __m512 v = _mm512_set1_ps(PACKED ? packed_a[q] : rows[q][k]);
#pragma GCC unroll 4
            for (int p = 0; p < PANELS; p++) acc[q][p] = _mm512_fmadd_ps(v, b[p], acc[q][p]);
        }
        packed_a += WIDE_ROWS;
    }
#pragma GCC unroll 16
    for (int q = 0; q < ROWS; q++) {
        float* row = c + static_cast<size_t>(q) * ldc;
#pragma GCC unroll 4
        for (int p = 0; p < FULL; p++) _mm512_storeu_ps(row + PANEL * p, acc[q][p]);
        if constexpr (EDGE) _mm512_mask_storeu_ps(row + PANEL * FULL, last, acc[q][FULL]);
    }
}

// The tiles of A read in place, tall_tiles[panels - 1][rows - 1][fresh][edge]
// (rows up to tile_height(panels)), and of a packed A, packed_tiles[rows -
// 1][panels - 1][fresh][edge].
using wide_tile_kinds = std::array<std::array<wide_tile_fn, 2>, 2>;

template <int ROWS, int PANELS, bool PACKED>
constexpr wide_tile_kinds wide_tile_kinds_for() {
    if constexpr (ROWS > (PACKED ? WIDE_ROWS : tile_height(PANELS))) {
        return {};
    } else {
        return {{{tile_avx512<ROWS, PANELS, false, PACKED, false>, tile_avx512<ROWS, PANELS, false, PACKED, true>},
                 {tile_avx512<ROWS, PANELS, true, PACKED, false>, tile_avx512<ROWS, PANELS, true, PACKED, true>}}};
    }
}

template <int PANELS, int... R>
constexpr std::array<wide_tile_kinds, TALL_ROWS> tall_tiles_for(std::integer_sequence<int, R...>) {
    return {wide_tile_kinds_for<R + 1, PANELS, false>()...};
}

template <int... P>
constexpr std::array<std::array<wide_tile_kinds, TALL_ROWS>, WIDE_PANELS> tall_tiles_by_panels(
    std::integer_sequence<int, P...>) {
    return {tall_tiles_for<P + 1>(std::make_integer_sequence<int, TALL_ROWS>{})...};
}

template <int ROWS, int... P>
constexpr std::array<wide_tile_kinds, WIDE_PANELS> packed_tiles_for(std::integer_sequence<int, P...>) {
    return {wide_tile_kinds_for<ROWS, P + 1, true>()...};
}

template <int... R>
constexpr std::array<std::array<wide_tile_kinds, WIDE_PANELS>, WIDE_ROWS> packed_tiles_by_rows(
    std::integer_sequence<int, R...>) {
    return {packed_tiles_for<R + 1>(std::make_integer_sequence<int, WIDE_PANELS>{})...};
}

constexpr auto tall_tiles = tall_tiles_by_panels(std::make_integer_sequence<int, WIDE_PANELS>{});
constexpr auto packed_tiles = packed_tiles_by_rows(std::make_integer_sequence<int, WIDE_ROWS>{});
#endif

struct kernel_choice {
    zt_tensor_kernel kind = zt_tensor_kernel::portable;
    kernel_choice() {
        kind = zt_tensor_kernel_best();
        const char* wanted = std::getenv("ZENTRO_TENSOR_KERNEL");
        zt_tensor_kernel forced;
        if (wanted != nullptr && zt_tensor_kernel_from_name(wanted, &forced) && zt_tensor_kernel_supported(forced))
            kind = forced;
    }
};

const kernel_choice& chosen_kernel() {
    static const kernel_choice choice;
    return choice;
}

tile_fn four_row_tile(zt_tensor_kernel kind) {
#if defined(__x86_64__)
    if (kind != zt_tensor_kernel::portable) return tile_fma;
#else
    (void)kind;
#endif
    return tile_plain;
}

// Rows [r0, r1) by columns [c0, c1) (c0 a multiple of 16) of C against the
// packed panels, blocked by columns, inner steps and rows; edge tiles (fewer
// than four rows or sixteen columns) go through a small copy of C so the same
// tile code runs on them.
void sgemm_rows(const zt_tensor_sgemm_record& r, int r0, int r1, int c0, int c1, tile_fn tile) {
    size_t panel_stride = static_cast<size_t>(r.K) * PANEL;
    for (int j0 = c0; j0 < c1; j0 += COLUMN_BLOCK) {
        int j1 = std::min(c1, j0 + COLUMN_BLOCK);
        for (int k0 = 0; k0 < r.K; k0 += INNER_BLOCK) {
            int kc = std::min(r.K - k0, INNER_BLOCK);
            for (int i0 = r0; i0 < r1; i0 += ROW_BLOCK) {
                int i1 = std::min(r1, i0 + ROW_BLOCK);
                for (int j = j0; j < j1; j += PANEL) {
                    // A stop is seen within one panel of the block: at most
                    // ROW_BLOCK x PANEL x INNER_BLOCK multiply-adds.
                    if (zt_work_should_stop(r.cancel)) return;
                    const float* panel = r.B + static_cast<size_t>(j / PANEL) * panel_stride +
                                         static_cast<size_t>(k0) * PANEL;
                    int width = std::min(PANEL, j1 - j);
                    for (int i = i0; i < i1; i += 4) {
                        int rows = std::min(4, i1 - i);
                        const float* a[4];
                        for (int q = 0; q < 4; q++) {
                            int row = q < rows ? i + q : i;
                            a[q] = r.A + static_cast<size_t>(row) * r.lda + k0;
                        }
                        float* c = r.C + static_cast<size_t>(i) * r.ldc + j;
                        if (rows == 4 && width == PANEL) {
                            tile(kc, a, panel, c, r.ldc);
                            continue;
                        }
                        float edge[4][PANEL] = {};
                        for (int q = 0; q < rows; q++)
                            std::memcpy(edge[q], c + static_cast<size_t>(q) * r.ldc, sizeof(float) * width);
                        tile(kc, a, panel, edge[0], PANEL);
                        for (int q = 0; q < rows; q++)
                            std::memcpy(c + static_cast<size_t>(q) * r.ldc, edge[q], sizeof(float) * width);
                    }
                }
            }
        }
    }
}

#if defined(__x86_64__)
constexpr int WIDE_ROW_BLOCK = 16 * WIDE_ROWS;
constexpr int WIDE_COLUMNS = WIDE_PANELS * PANEL;
static_assert(WIDE_COLUMNS == WIDE_PANEL);
// Inner steps per block: a micro-panel of A (6 × 128) and a sliver of B
// (128 × 64) fit the first-level cache together.
constexpr int WIDE_INNER_BLOCK = 128;
constexpr int WIDE_DEEP_BLOCK = 512;
constexpr int B_AHEAD = 8;  // steps of B asked for ahead in the deep blocks

// Rows [i, min(i + WIDE_ROWS, end)) of a transposed A, inner steps [k0, k0 +
// kc), into one micro-panel (k-major, WIDE_ROWS values per step; missing rows
// are zeros). The rows of op(A) are columns of A: each step's values lie side
// by side.
void pack_wide_rows(const zt_tensor_sgemm_record& r, int i, int end, int k0, int kc, float* out) {
    int have = std::min(WIDE_ROWS, end - i);
    if (!r.a_transposed) {
        for (int q = 0; q < WIDE_ROWS; q++) {
            const float* from = r.A + static_cast<size_t>(i + q) * r.lda + k0;
            for (int k = 0; k < kc; k++) out[static_cast<size_t>(k) * WIDE_ROWS + q] = q < have ? from[k] : 0.0f;
        }
        return;
    }
    for (int k = 0; k < kc; k++) {
        const float* from = r.A + static_cast<size_t>(k0 + k) * r.lda + i;
        float* to = out + static_cast<size_t>(k) * WIDE_ROWS;
        for (int q = 0; q < WIDE_ROWS; q++) to[q] = q < have ? from[q] : 0.0f;
    }
}

// The across and down steps of the record's B (see wide_tile_fn): the
// panels of a sliver lie side by side either way, in a row of B read in place
// or in a row of a packed group of 64 columns.
std::pair<size_t, size_t> wide_b_steps(const zt_tensor_sgemm_record& r) {
    return {PANEL, static_cast<size_t>(r.ldb)};
}

// The sliver of B at columns [j, j + 64) (j a multiple of 64) from inner step k0.
const float* wide_b_sliver(const zt_tensor_sgemm_record& r, int j, int k0) {
    size_t row = static_cast<size_t>(k0) * r.ldb;
    if (r.b_in_place) return r.B + row + j;
    return r.B + static_cast<size_t>(j / r.ldb) * r.K * r.ldb + row;
}

// Rows [i, i + rows) of A where they lie, from inner step k0; rows past the
// end read the first row again, and their sums are never stored.
void wide_rows_in_place(const zt_tensor_sgemm_record& r, int i, int rows, int k0, const float** a) {
    for (int q = 0; q < TALL_ROWS; q++) a[q] = r.A + static_cast<size_t>(q < rows ? i + q : i) * r.lda + k0;
}

// The mask of the last 16-column panel of a tile `width` columns wide.
__mmask16 last_panel_mask(int width) {
    int in_last = width - (width - 1) / PANEL * PANEL;
    return static_cast<__mmask16>((1u << in_last) - 1);
}

// The wide tile of C at rows [i, i + rows) by columns [j, j + width) (at most
// 64 columns, and at most six rows, or tile_height rows of A read in place);
// the columns past width are left alone, in C as in B.
void wide_tile_at(const zt_tensor_sgemm_record& r, int kc, const float* const* a, const float* panel, size_t across,
                  size_t down, int i, int rows, int j, int width, bool first, bool pack) {
    int panels = (width + PANEL - 1) / PANEL;
    bool edge = width < panels * PANEL;
    const wide_tile_kinds& kinds = pack ? packed_tiles[rows - 1][panels - 1] : tall_tiles[panels - 1][rows - 1];
    wide_tile_fn tile = kinds[first ? 1 : 0][edge ? 1 : 0];
    tile(kc, a, panel, across, down, r.C + static_cast<size_t>(i) * r.ldc + j, r.ldc, last_panel_mask(width));
}

// Asks for the lines of the tile of C at rows [i, i + rows) from column j
// (64 columns) while the tile before it is computed: a large C comes from the
// shared cache or memory, once per block of inner steps.
void prefetch_c_tile(const zt_tensor_sgemm_record& r, int i, int rows, int j) {
    for (int q = 0; q < rows; q++) {
        const char* line = reinterpret_cast<const char*>(r.C + static_cast<size_t>(i + q) * r.ldc + j);
        for (int p = 0; p < WIDE_PANELS; p++) _mm_prefetch(line + 64 * p, _MM_HINT_T0);
    }
}

// The row tiles of `rows` rows: as few as tiles of `most` rows allow, their
// heights as even as can be (64 rows are nine tiles of six and two of five),
// so that no block of rows ends in a thin tile, whose few sums each wait for
// the multiply-add before.
struct row_tiles {
    int count = 0, height = 0, taller = 0;  // the first `taller` tiles have height + 1 rows
    constexpr row_tiles() = default;
    constexpr row_tiles(int rows, int most)
        : count((rows + most - 1) / most), height(rows / count), taller(rows % count) {}
    int rows_of(int t) const { return height + (t < taller ? 1 : 0); }
};

// The splits of a block of up to WIDE_ROW_BLOCK rows into tiles of up to
// WIDE_ROWS rows or, tall, TALL_ROWS, worked out beforehand: a small product
// would spend a good part of a tile's time dividing. block_splits[tall][rows].
constexpr auto block_splits = [] {
    std::array<std::array<row_tiles, WIDE_ROW_BLOCK + 1>, 2> splits{};
    for (int rows = 1; rows <= WIDE_ROW_BLOCK; rows++) {
        splits[0][rows] = row_tiles(rows, WIDE_ROWS);
        splits[1][rows] = row_tiles(rows, TALL_ROWS);
    }
    return splits;
}();

// Rows [r0, r1) by columns [c0, c1) (c0 a multiple of 64) with the wide
// kernel, for a part of C that fits the second-level cache: each sliver of B
// (128 inner steps by 64 columns) stays in the first-level cache while the
// tiles of a block of 96 rows pass over it. The rows of A are read where they
// lie; a transposed A has each row block packed for one block of inner steps
// instead, one micro-panel per row tile. With fresh, C holds nothing yet
// (beta 0) and the first inner block writes it without reading it. The
// packing room (48 KB) is on the stack: a product makes no allocation per
// tile.
void sgemm_wide_by_slivers(const zt_tensor_sgemm_record& r, int r0, int r1, int c0, int c1, bool fresh) {
    alignas(64) float packed[WIDE_ROW_BLOCK * WIDE_INNER_BLOCK];
    const bool pack = r.a_transposed;
    const auto [across, down] = wide_b_steps(r);
    for (int j0 = c0; j0 < c1; j0 += COLUMN_BLOCK) {
        int j1 = std::min(c1, j0 + COLUMN_BLOCK);
        for (int k0 = 0; k0 < r.K; k0 += WIDE_INNER_BLOCK) {
            int kc = std::min(r.K - k0, WIDE_INNER_BLOCK);
            bool first = fresh && k0 == 0;
            for (int i0 = r0; i0 < r1; i0 += WIDE_ROW_BLOCK) {
                int i1 = std::min(r1, i0 + WIDE_ROW_BLOCK);
                if (zt_work_should_stop(r.cancel)) return;
                if (pack) {
                    const row_tiles& split = block_splits[0][i1 - i0];
                    for (int t = 0, i = i0; t < split.count; i += split.rows_of(t), t++)
                        pack_wide_rows(r, i, i + split.rows_of(t), k0, kc,
                                       packed + static_cast<size_t>(t) * WIDE_ROWS * kc);
                }
                for (int j = j0; j < j1; j += WIDE_COLUMNS) {
                    if (zt_work_should_stop(r.cancel)) return;
                    const float* panel = wide_b_sliver(r, j, k0);
                    int width = std::min(WIDE_COLUMNS, j1 - j);
                    bool tall = !pack && tile_height((width + PANEL - 1) / PANEL) == TALL_ROWS;
                    const row_tiles& split = block_splits[tall ? 1 : 0][i1 - i0];
                    for (int t = 0, i = i0; t < split.count; i += split.rows_of(t), t++) {
                        int rows = split.rows_of(t);
                        const float* a[TALL_ROWS];
                        if (pack) {
                            a[0] = packed + static_cast<size_t>(t) * WIDE_ROWS * kc;
                        } else {
                            wide_rows_in_place(r, i, rows, k0, a);
                        }
                        wide_tile_at(r, kc, a, panel, across, down, i, rows, j, width, first, pack);
                    }
                }
            }
        }
    }
}

// The same for a larger part of C, which would come from the shared cache
// once per block of inner steps: the blocks are four times as deep (fewer
// passes over C, each asking for the next tile's lines of C while it
// computes one), each tile's rows of A stay in the first-level cache and the
// slivers of B (one stream of 64 floats per step) pass over them from the
// second-level cache.
void sgemm_wide_by_rows(const zt_tensor_sgemm_record& r, int r0, int r1, int c0, int c1, bool fresh) {
    alignas(64) float packed[WIDE_ROWS * WIDE_DEEP_BLOCK];
    const bool pack = r.a_transposed;
    const auto [across, down] = wide_b_steps(r);
    const row_tiles split(r1 - r0, WIDE_ROWS);
    for (int j0 = c0; j0 < c1; j0 += COLUMN_BLOCK) {
        int j1 = std::min(c1, j0 + COLUMN_BLOCK);
        for (int k0 = 0; k0 < r.K; k0 += WIDE_DEEP_BLOCK) {
            int kc = std::min(r.K - k0, WIDE_DEEP_BLOCK);
            bool first = fresh && k0 == 0;
            for (int t = 0, i = r0; t < split.count; i += split.rows_of(t), t++) {
                if (zt_work_should_stop(r.cancel)) return;
                int rows = split.rows_of(t);
                const float* a[TALL_ROWS];
                if (pack) {
                    pack_wide_rows(r, i, i + rows, k0, kc, packed);
                    a[0] = packed;
                } else {
                    wide_rows_in_place(r, i, rows, k0, a);
                }
                for (int j = j0; j < j1; j += WIDE_COLUMNS) {
                    const float* panel = wide_b_sliver(r, j, k0);
                    int width = std::min(WIDE_COLUMNS, j1 - j);
                    if (j + WIDE_COLUMNS < j1) prefetch_c_tile(r, i, rows, j + WIDE_COLUMNS);
                    // A whole tile also asks for B's lines eight steps ahead.
                    if (rows == WIDE_ROWS && width == WIDE_COLUMNS && !pack) {
                        float* c = r.C + static_cast<size_t>(i) * r.ldc + j;
                        auto tile = first ? tile_avx512<WIDE_ROWS, WIDE_PANELS, true, false, false, B_AHEAD>
                                          : tile_avx512<WIDE_ROWS, WIDE_PANELS, false, false, false, B_AHEAD>;
                        tile(kc, a, panel, across, down, c, r.ldc, 0xFFFF);
                        continue;
                    }
                    wide_tile_at(r, kc, a, panel, across, down, i, rows, j, width, first, pack);
                }
            }
        }
    }
}

// A whole product of one block each way (at most 96 rows, 128 inner steps and
// 512 columns), A and B in place: the blocks above with their loops taken
// out, which on such a product cost a tenth of its time.
void sgemm_wide_small(const zt_tensor_sgemm_record& r, bool fresh) {
    const size_t down = static_cast<size_t>(r.ldb);
    for (int j = 0; j < r.N; j += WIDE_COLUMNS) {
        if (zt_work_should_stop(r.cancel)) return;
        int width = std::min(WIDE_COLUMNS, r.N - j);
        int panels = (width + PANEL - 1) / PANEL;
        int edge = width < panels * PANEL ? 1 : 0;
        __mmask16 last = last_panel_mask(width);
        const auto& by_rows = tall_tiles[panels - 1];
        const row_tiles& split = block_splits[tile_height(panels) == TALL_ROWS ? 1 : 0][r.M];
        const float* row = r.A;
        float* c = r.C + j;
        for (int t = 0; t < split.count; t++) {
            int rows = split.rows_of(t);
            const float* a[TALL_ROWS];
            for (int q = 0; q < TALL_ROWS; q++) a[q] = row + static_cast<size_t>(q < rows ? q : 0) * r.lda;
            by_rows[rows - 1][fresh ? 1 : 0][edge](r.K, a, r.B + j, PANEL, down, c, r.ldc, last);
            row += static_cast<size_t>(rows) * r.lda;
            c += static_cast<size_t>(rows) * r.ldc;
        }
    }
}

// Elements of C up to which a part of C is computed sliver by sliver.
constexpr double WIDE_SLIVER_AREA = 512.0 * 512.0;

void sgemm_rows_wide(const zt_tensor_sgemm_record& r, int r0, int r1, int c0, int c1, bool fresh) {
    if (r0 == 0 && r1 == r.M && c0 == 0 && c1 == r.N && r.M <= WIDE_ROW_BLOCK && r.K <= WIDE_INNER_BLOCK &&
        r.N <= COLUMN_BLOCK && r.b_in_place && !r.a_transposed) {
        sgemm_wide_small(r, fresh);
    } else if (static_cast<double>(r1 - r0) * (c1 - c0) <= WIDE_SLIVER_AREA) {
        sgemm_wide_by_slivers(r, r0, r1, c0, c1, fresh);
    } else {
        sgemm_wide_by_rows(r, r0, r1, c0, c1, fresh);
    }
}
#endif

// Panels [p0, p1) of op(B), each `wide` columns (16, or 64 for the widest
// kernel, whose tile then reads one contiguous stream): K rows of `wide`
// floats, the last panel's columns past N zero. Every panel is written
// whole, so the array needs no clearing first.
void pack_b_panels(bool transB, int N, int K, const float* B, int ldb, float* packed, int wide, int p0, int p1,
                   const std::atomic<bool>* cancel) {
    for (int p = p0; p < p1; p++) {
        if (zt_work_should_stop(cancel)) break;
        float* out = packed + static_cast<size_t>(p) * wide * K;
        int j0 = p * wide;
        int width = std::min(wide, N - j0);
        for (int k = 0; k < K; k++) {
            float* row = out + static_cast<size_t>(k) * wide;
            if (!transB) {
                std::memcpy(row, B + static_cast<size_t>(k) * ldb + j0, sizeof(float) * width);
            } else {
                for (int j = 0; j < width; j++) row[j] = B[static_cast<size_t>(j0 + j) * ldb + k];
            }
            if (width < wide) std::fill(row + width, row + wide, 0.0f);
        }
    }
}

float* pack_a(bool transA, int M, int K, float alpha, const float* A, int lda) {
    float* packed = zt_tensor_work_take(static_cast<size_t>(M) * K);
    if (packed == nullptr) return nullptr;
    for (int i = 0; i < M; i++) {
        float* row = packed + static_cast<size_t>(i) * K;
        for (int k = 0; k < K; k++) {
            float x = transA ? A[static_cast<size_t>(k) * lda + i] : A[static_cast<size_t>(i) * lda + k];
            row[k] = alpha * x;
        }
    }
    return packed;
}

bool processor_has(zt_tensor_kernel kind) {
#if defined(__x86_64__)
    // Asked on every product given a kernel by name: the processor is asked once.
    static const unsigned kinds = [] {
        __builtin_cpu_init();
        unsigned bits = 1u << static_cast<int>(zt_tensor_kernel::portable);
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            bits |= 1u << static_cast<int>(zt_tensor_kernel::avx2);
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma"))
            bits |= 1u << static_cast<int>(zt_tensor_kernel::avx512);
        return bits;
    }();
    return (kinds >> static_cast<int>(kind) & 1u) != 0;
#else
    return kind == zt_tensor_kernel::portable;
#endif
}

int rows_per_group(zt_tensor_kernel kind) {
#if defined(__x86_64__)
    if (kind == zt_tensor_kernel::avx512) return WIDE_ROWS;
#endif
    return 4;
}

// How one product is spread over threads. The work is a list of tasks taken
// in ascending order: first the packing of B, cut into pack_tasks ranges of
// panels, then tiles of C (a range of rows by a range of columns), row tile
// by row tile. A tile waits until the ranges of B it reads are packed; those
// ranges come earlier in the list, so they are always taken (and being
// packed) by then, and the first unfinished task never waits.
struct sgemm_call {
    zt_tensor_sgemm_record record{};
    zt_tensor_kernel kind = zt_tensor_kernel::portable;
    bool fresh = false;  // beta 0 and C not cleared: the wide kernel writes it whole
    float beta = 1.0f;   // C is scaled by each tile first, unless fresh or beta is 1
    bool transB = false;
    const float* B = nullptr;  // op(B) as given
    int ldb = 0;
    float* packed_b = nullptr;  // where it is packed (record.B), unless read in place
    int panels = 0;
    int panel_width = PANEL;  // columns of a packed panel (record.ldb when packed)
    int pack_tasks = 0;
    int tile_rows = 0, tile_columns = 0;  // size of a tile of C
    int row_tiles = 1, column_tiles = 1;
    std::atomic<bool> packed[ZT_TENSOR_POOL_MAX_WORKERS + 1] = {};
};

// First panel of pack task t.
int first_panel(const sgemm_call& call, int t) {
    return static_cast<int>(static_cast<int64_t>(call.panels) * t / call.pack_tasks);
}

// Waits until the packs covering panels [p0, p1) are done; false when the
// work is to stop instead.
bool wait_for_panels(sgemm_call& call, int p0, int p1) {
    for (int t = 0; t < call.pack_tasks; t++) {
        if (first_panel(call, t + 1) <= p0 || first_panel(call, t) >= p1) continue;
        // The packing thread may be waiting for a processor: after a short
        // spin this one offers its own.
        for (int spin = 0; !call.packed[t].load(std::memory_order_acquire); spin++) {
            if (zt_work_should_stop(call.record.cancel)) return false;
            if (spin >= 256) {
                std::this_thread::yield();
                continue;
            }
#if defined(__x86_64__)
            _mm_pause();
#endif
        }
    }
    return true;
}

// Rows [r0, r1) by columns [c0, c1) of C, B ready: C scaled by beta first
// (unless fresh), then the kernel's blocks.
void sgemm_part(const zt_tensor_sgemm_record& r, zt_tensor_kernel kind, bool fresh, float beta, int r0, int r1, int c0,
                int c1) {
    if (!fresh && beta != 1.0f) {
        for (int i = r0; i < r1; i++) {
            float* row = r.C + static_cast<size_t>(i) * r.ldc;
            if (beta == 0.0f) {
                std::fill(row + c0, row + c1, 0.0f);
            } else {
                for (int j = c0; j < c1; j++) row[j] *= beta;
            }
        }
    }
#if defined(__x86_64__)
    if (kind == zt_tensor_kernel::avx512) {
        sgemm_rows_wide(r, r0, r1, c0, c1, fresh);
        return;
    }
#endif
    sgemm_rows(r, r0, r1, c0, c1, four_row_tile(kind));
}

void sgemm_tile(sgemm_call& call, int tile) {
    const zt_tensor_sgemm_record& r = call.record;
    int r0 = tile / call.column_tiles * call.tile_rows;
    int r1 = std::min(r.M, r0 + call.tile_rows);
    int c0 = tile % call.column_tiles * call.tile_columns;
    int c1 = std::min(r.N, c0 + call.tile_columns);
    int wide = call.panel_width;
    if (!wait_for_panels(call, c0 / wide, (c1 + wide - 1) / wide) || zt_work_should_stop(r.cancel)) return;
    sgemm_part(r, call.kind, call.fresh, call.beta, r0, r1, c0, c1);
}

// Tasks [first, end) of the call's list.
void sgemm_tasks(void* user, int32_t first, int32_t end) {
    auto& call = *static_cast<sgemm_call*>(user);
    for (int32_t t = first; t < end; t++) {
        if (t < call.pack_tasks) {
            pack_b_panels(call.transB, call.record.N, call.record.K, call.B, call.ldb, call.packed_b, call.panel_width,
                          first_panel(call, t),
                          first_panel(call, t + 1), call.record.cancel);
            // Set even when a stop cut the packing short: nobody waits forever.
            call.packed[t].store(true, std::memory_order_release);
        } else {
            sgemm_tile(call, t - call.pack_tasks);
        }
    }
}

// Up to these sizes the widest kernel reads B in place (floats of B, rows of A).
constexpr double B_IN_PLACE_FLOATS = 16384.0;
constexpr int B_IN_PLACE_ROWS = 24;

// Multiply-adds below which one more thread does not pay for itself.
constexpr double THREAD_WORK = 1 << 20;
// Columns of the unit a tile's width is counted in: one wide tile.
constexpr int TILE_COLUMN_UNIT = 64;

// The grid of tiles for the product on that many threads. Tiles are taken
// one after another by whichever thread is free, so the product ends about
// when the work shared evenly plus one tile is done: the grid with the least
// of that wins, each tile costing its multiply-adds and the rows of A and
// columns of B it reads (weighted as a few multiply-adds each, more for a
// transposed A). Smaller tiles
// also keep the threads busy when one of them is held up by another program.
void plan_tiles(sgemm_call& call, int threads, int per) {
    const zt_tensor_sgemm_record& r = call.record;
    int row_units = (r.M + per - 1) / per;
    int column_units = (r.N + TILE_COLUMN_UNIT - 1) / TILE_COLUMN_UNIT;
    int most = 4 * threads - call.pack_tasks;
    // A transposed A is gathered column by column into each tile's packing
    // room, for every tile across its rows: it weighs more than rows read.
    const double a_weight = r.a_transposed ? 64.0 : 16.0;
    double best = -1;
    for (int nt = 1; nt <= std::min(column_units, most); nt++) {
        int columns = (column_units + nt - 1) / nt;
        int column_tiles = (column_units + columns - 1) / columns;
        for (int mt = 1; mt <= std::min(row_units, most / nt); mt++) {
            int rows = (row_units + mt - 1) / mt;
            int row_tiles = (row_units + rows - 1) / rows;
            int tiles = row_tiles * column_tiles;
            double height = static_cast<double>(rows) * per;
            double width = static_cast<double>(columns) * TILE_COLUMN_UNIT;
            double tile = r.K * (height * width + a_weight * height + 16.0 * width);
            double cost = tile * tiles / threads + tile;
            if (best < 0 || cost < best) {
                best = cost;
                call.tile_rows = rows * per;
                call.tile_columns = columns * TILE_COLUMN_UNIT;
                call.row_tiles = row_tiles;
                call.column_tiles = column_tiles;
            }
        }
    }
}
// The product on a kernel this processor runs.
bool sgemm_on(zt_tensor_kernel kind, bool transA, bool transB, int M, int N, int K, float alpha, const float* A,
              int lda, const float* B, int ldb, float beta, float* C, int ldc) {
    if (M < 1 || N < 1) return true;
    if (K < 1 || alpha == 0.0f) {
        if (beta == 1.0f) return true;
        for (int i = 0; i < M; i++) {
            float* row = C + static_cast<size_t>(i) * ldc;
            if (beta == 0.0f) {
                std::fill(row, row + N, 0.0f);
            } else {
                for (int j = 0; j < N; j++) row[j] *= beta;
            }
        }
        return true;
    }
    // The widest kernel reads B in place when packing it would cost about as
    // much as the product: a small B, or few rows of A to use each panel (a
    // last panel narrower than 16 columns is read and written through a mask).
    const bool b_in_place = kind == zt_tensor_kernel::avx512 && !transB &&
                            (static_cast<double>(K) * N <= B_IN_PLACE_FLOATS || M <= B_IN_PLACE_ROWS);
    // The widest kernel's panels are as wide as its tile.
    const int wide = kind == zt_tensor_kernel::avx512 ? WIDE_PANEL : PANEL;
    const int panels = (N + wide - 1) / wide;
    // The work arrays come first: when one cannot be made, C stays as it was.
    // They come from the calling thread's cache of buffers (zt_tensor.h), so
    // a product made again and again allocates nothing after the first.
    float* packed_a = nullptr;
    float* packed_b = nullptr;
    const size_t packed_a_floats = static_cast<size_t>(M) * K;
    const size_t packed_b_floats = static_cast<size_t>(panels) * wide * K;
    // The widest kernel reads a transposed A as it repacks it.
    if (alpha != 1.0f || (transA && kind != zt_tensor_kernel::avx512)) {
        packed_a = pack_a(transA, M, K, alpha, A, lda);
        if (packed_a == nullptr) {
            zt_tensor_set_error("sem memória");
            return false;
        }
        A = packed_a;
        lda = K;
    }
    if (!b_in_place) {
        packed_b = zt_tensor_work_take(packed_b_floats);
        if (packed_b == nullptr) {
            zt_tensor_work_give(packed_a, packed_a_floats);
            zt_tensor_set_error("sem memória");
            return false;
        }
    }
    // The wide kernel writes C whole when it starts from zero, so a product
    // whose beta is 0 clears nothing first; otherwise each tile scales its
    // part of C before adding into it.
    const bool fresh = beta == 0.0f && kind == zt_tensor_kernel::avx512;
    const zt_tensor_sgemm_record record = {M, N, K, A, lda, b_in_place ? B : packed_b, b_in_place ? ldb : wide, C, ldc,
                                           zt_work_current(), transA && packed_a == nullptr, b_in_place};
    const int per = rows_per_group(kind);
    const double work = static_cast<double>(M) * N * K;
    const int threads =
        static_cast<int>(std::min<double>(zt_tensor_pool_workers() + 1, std::max(1.0, work / THREAD_WORK)));
    if (threads == 1 || (M <= per && N <= TILE_COLUMN_UNIT)) {
        // One part, on the calling thread: no plan, no task list.
        if (packed_b != nullptr) pack_b_panels(transB, N, K, B, ldb, packed_b, wide, 0, panels, record.cancel);
        if (!zt_work_should_stop(record.cancel)) sgemm_part(record, kind, fresh, beta, 0, M, 0, N);
    } else {
        sgemm_call call;
        call.record = record;
        call.kind = kind;
        call.fresh = fresh;
        call.beta = beta;
        call.transB = transB;
        call.B = B;
        call.ldb = ldb;
        call.packed_b = packed_b;
        call.panels = panels;
        call.panel_width = wide;
        call.pack_tasks = b_in_place ? 0 : std::min(panels, threads);
        plan_tiles(call, threads, per);
        int32_t tasks = call.pack_tasks + call.row_tiles * call.column_tiles;
        if (call.row_tiles * call.column_tiles > 1) {
            zt_tensor_parallel_for(tasks, sgemm_tasks, &call);
        } else {
            sgemm_tasks(&call, 0, tasks);
        }
    }
    // The work arrays go back to this thread's cache for the next product.
    zt_tensor_work_give(packed_a, packed_a_floats);
    zt_tensor_work_give(packed_b, packed_b_floats);
    return true;
}
}  // namespace

zt_tensor_kernel zt_tensor_kernel_best(void) {
    for (auto kind : {zt_tensor_kernel::avx512, zt_tensor_kernel::avx2})
        if (processor_has(kind)) return kind;
    return zt_tensor_kernel::portable;
}

bool zt_tensor_kernel_supported(zt_tensor_kernel kind) { return processor_has(kind); }

const char* zt_tensor_kernel_name(zt_tensor_kernel kind) {
    switch (kind) {
        case zt_tensor_kernel::avx512:
            return "avx512";
        case zt_tensor_kernel::avx2:
            return "avx2";
        case zt_tensor_kernel::portable:
            break;
    }
    return "portable";
}

bool zt_tensor_kernel_from_name(const char* name, zt_tensor_kernel* out) {
    for (auto kind : {zt_tensor_kernel::avx512, zt_tensor_kernel::avx2, zt_tensor_kernel::portable}) {
        if (name != nullptr && std::strcmp(name, zt_tensor_kernel_name(kind)) == 0) {
            *out = kind;
            return true;
        }
    }
    return false;
}

zt_tensor_kernel zt_tensor_sgemm_kernel_in_use(void) { return chosen_kernel().kind; }

extern "C" {

bool zt_tensor_sgemm_uses_fma(void) { return chosen_kernel().kind != zt_tensor_kernel::portable; }

bool zt_tensor_sgemm(bool transA, bool transB, int M, int N, int K, float alpha, const float* A, int lda,
                     const float* B, int ldb, float beta, float* C, int ldc) {
    return sgemm_on(chosen_kernel().kind, transA, transB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

}  // extern "C"

bool zt_tensor_sgemm_with(zt_tensor_kernel kind, bool transA, bool transB, int M, int N, int K, float alpha,
                          const float* A, int lda, const float* B, int ldb, float beta, float* C, int ldc) {
    if (!processor_has(kind)) kind = zt_tensor_kernel::portable;
    return sgemm_on(kind, transA, transB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

extern "C" {

bool zt_tensor_matmul_make_plan(const zt_tensor* a, const zt_tensor* b, zt_tensor_matmul_plan* plan) {
    *plan = {};
    if (a->ndim < 2 || b->ndim < 2) {
        zt_tensor_set_error("produto de matrizes precisa de tensores com 2 eixos ou mais");
        return false;
    }
    int M = a->shape[a->ndim - 2];
    int K = a->shape[a->ndim - 1];
    int N = b->shape[b->ndim - 1];
    int rows_b = b->shape[b->ndim - 2];
    if (K != rows_b) {
        char ta[64];
        char tb[64];
        zt_tensor_shape_text(a, ta, sizeof ta);
        zt_tensor_shape_text(b, tb, sizeof tb);
        zt_tensor_set_error("produto %s @ %s: as colunas da primeira (%d) têm de ser as linhas da segunda (%d)", ta, tb,
                            K, rows_b);
        return false;
    }
    const zt_tensor* lead = a;
    bool fold = false;
    if (b->ndim == 2) {
        plan->b_shared = 1;
        // a's leading axes fold into its rows: one [batch × M, K] by [K, N] product.
        fold = a->ndim > 2;
    } else if (a->ndim == 2) {
        plan->a_shared = 1;
        lead = b;
    } else {
        bool same = a->ndim == b->ndim;
        for (int k = 0; same && k < a->ndim - 2; k++) same = a->shape[k] == b->shape[k];
        if (!same) {
            zt_tensor_set_error("produto de matrizes: os eixos de lote têm de ser iguais");
            return false;
        }
    }
    plan->out_ndim = lead->ndim;
    for (int k = 0; k < lead->ndim - 2; k++) plan->out_shape[k] = lead->shape[k];
    plan->out_shape[lead->ndim - 2] = M;
    plan->out_shape[lead->ndim - 1] = N;
    size_t out_count = zt_tensor_shape_count(plan->out_ndim, plan->out_shape);
    if (out_count > ZT_TENSOR_MAX_COUNT) {
        zt_tensor_set_error(ZT_TENSOR_TOO_BIG, out_count);
        return false;
    }
    plan->M = M;
    plan->N = N;
    plan->K = K;
    plan->batch = 1;
    if (out_count == 0) {
        // Nothing to compute; leading sizes may multiply past any integer.
        plan->batch = 0;
        return true;
    }
    // The output holds batch × M × N <= 2^31 elements with N >= 1, so the
    // products below fit in 64 bits and are checked against 32.
    int64_t batch = 1;
    for (int k = 0; k < lead->ndim - 2; k++) batch *= lead->shape[k];
    if (batch * M > INT32_MAX) {
        zt_tensor_set_error(ZT_TENSOR_TOO_BIG, out_count);
        return false;
    }
    if (fold) {
        plan->M = static_cast<int32_t>(batch * M);
    } else {
        plan->batch = static_cast<int32_t>(batch);
    }
    return true;
}

zt_tensor* zt_tensor_matmul(zt_tensor* a, zt_tensor* b) {
    zt_tensor_matmul_plan plan;
    if (!zt_tensor_matmul_make_plan(a, b, &plan)) return nullptr;
    zt_tensor* out = zt_tensor_new(plan.out_ndim, plan.out_shape);
    if (out == nullptr) return nullptr;
    size_t sa = plan.a_shared ? 0 : static_cast<size_t>(plan.M) * plan.K;
    size_t sb = plan.b_shared ? 0 : static_cast<size_t>(plan.K) * plan.N;
    size_t so = static_cast<size_t>(plan.M) * plan.N;
    for (int i = 0; i < plan.batch; i++) {
        // A work that is to stop (its result unused) leaves the other products.
        if (zt_work_cancelled()) {
            zt_tensor_set_error("%s", "interrompido");
            zt_tensor_release(out);
            return nullptr;
        }
        if (!zt_tensor_sgemm(false, false, plan.M, plan.N, plan.K, 1.0f, a->data + i * sa, plan.K, b->data + i * sb,
                             plan.N, 0.0f, out->data + i * so, plan.N)) {
            zt_tensor_release(out);
            return nullptr;
        }
    }
    zt_tensor* parents[2] = {a, b};
    zt_tensor_record_node(out, zt_tensor_matmul_backward, parents, 2, nullptr, nullptr);
    return out;
}

void zt_tensor_matmul_backward(zt_tensor* out) {
    zt_tensor* a = out->node.parents[0];
    zt_tensor* b = out->node.parents[1];
    zt_tensor_matmul_plan plan;
    if (a == nullptr || b == nullptr || out->grad == nullptr || !zt_tensor_matmul_make_plan(a, b, &plan)) return;
    float* ga = a->requires_grad ? zt_tensor_grad_buffer(a) : nullptr;
    float* gb = b->requires_grad ? zt_tensor_grad_buffer(b) : nullptr;
    size_t sa = plan.a_shared ? 0 : static_cast<size_t>(plan.M) * plan.K;
    size_t sb = plan.b_shared ? 0 : static_cast<size_t>(plan.K) * plan.N;
    size_t so = static_cast<size_t>(plan.M) * plan.N;
    int M = plan.M, N = plan.N, K = plan.K;
    for (int i = 0; i < plan.batch; i++) {
        const float* g = out->grad + i * so;
        if (ga != nullptr) zt_tensor_sgemm(false, true, M, K, N, 1.0f, g, N, b->data + i * sb, N, 1.0f, ga + i * sa, K);
        if (gb != nullptr) zt_tensor_sgemm(true, false, K, N, M, 1.0f, a->data + i * sa, K, g, N, 1.0f, gb + i * sb, N);
    }
}

}  // extern "C"
