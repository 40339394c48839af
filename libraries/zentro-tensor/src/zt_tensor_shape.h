// Shape, reduction and index operations: reshape, flatten, transpose, slice,
// concatenation, flip, row picking, sum and mean, maximum, argmax, positions of
// a value and random permutations. Axes count from 0. Inputs are borrowed;
// results are new references, or NULL with the error text set. All but argmax,
// where and perm record a graph node.
#pragma once

#include <cstdint>

#include "zt_tensor.h"
#include "zt_tensor_random.h"

extern "C" {

zt_tensor* zt_tensor_reshape(zt_tensor* t, int ndim, const int* shape);
zt_tensor* zt_tensor_flatten(zt_tensor* t);
zt_tensor* zt_tensor_transpose(zt_tensor* t, int i, int j);
zt_tensor* zt_tensor_slice(zt_tensor* t, int axis, int from, int to);
zt_tensor* zt_tensor_concat(zt_tensor* a, zt_tensor* b, int axis);
zt_tensor* zt_tensor_flip(zt_tensor* t, int axis);
// Rows by their 1-based numbers, the elements of rows rounded half away from zero.
zt_tensor* zt_tensor_gather_rows(zt_tensor* t, const zt_tensor* rows);

// The copying operations in three steps, so that the copy can run on a worker
// while the output is made and its graph node recorded on the blocks' thread.
enum zt_tensor_copy_kind {
    ZT_TENSOR_COPY_WHOLE,  // a plain copy, no graph node
    ZT_TENSOR_COPY_TRANSPOSE,
    ZT_TENSOR_COPY_SLICE,
    ZT_TENSOR_COPY_CONCAT,
    ZT_TENSOR_COPY_FLIP,
    ZT_TENSOR_COPY_GATHER,
};
struct zt_tensor_copy_plan {
    int kind;
    int first;   // transpose: one axis; slice, concatenation, flip: the axis
    int second;  // transpose: the other axis; slice: the first position kept
    void* rows;  // row picking: the rows, owned by the plan until recorded
};
// The empty output of the copy of a (and b: the second tensor joined, or the
// row numbers; to: the end of a slice), the plan's axes resolved in place.
// NULL with the error set.
zt_tensor* zt_tensor_copy_new(zt_tensor_copy_plan* plan, const zt_tensor* a, const zt_tensor* b, int to);
// Fills out. With stoppable, asks zt_work_cancelled() as it goes and answers
// false (error "interrompido") when told to stop.
bool zt_tensor_copy_compute(const zt_tensor_copy_plan* plan, const zt_tensor* a, const zt_tensor* b, zt_tensor* out,
                            bool stoppable);
// Records out's graph node (taking the plan's rows) and answers out.
zt_tensor* zt_tensor_copy_record(zt_tensor_copy_plan* plan, zt_tensor* out, zt_tensor* a, zt_tensor* b);
// Frees what the plan still owns.
void zt_tensor_copy_plan_free(zt_tensor_copy_plan* plan);
// Axis below 0 reduces every axis; keep leaves reduced axes with size 1.
zt_tensor* zt_tensor_sum(zt_tensor* t, int axis, bool keep);
zt_tensor* zt_tensor_mean(zt_tensor* t, int axis, bool keep);
zt_tensor* zt_tensor_max_axis(zt_tensor* t, int axis, bool keep);

// The same reductions in three steps, so that the computation can run on a
// worker while the output is made and its graph node recorded on the blocks'
// thread. The empty output of a sum or mean (max false: an axis below 0
// reduces every axis and becomes -1) or of a maximum (max true: a negative
// axis counts from the end); the axis is resolved in place. NULL with the
// error set.
zt_tensor* zt_tensor_reduced_new(const zt_tensor* t, int* axis, bool keep, bool max);
// Fills out (zeroed, from zt_tensor_reduced_new) and gives the factor the
// record needs. With stoppable, asks zt_work_cancelled() as it goes and
// answers false when told to stop.
bool zt_tensor_reduce_compute(const zt_tensor* t, int axis, bool mean, zt_tensor* out, float* factor, bool stoppable);
void zt_tensor_reduce_record(zt_tensor* out, zt_tensor* t, int axis, float factor);
// Fills out and gives the winners (malloc'ed) that the record takes; false
// with the error set.
bool zt_tensor_max_axis_compute(const zt_tensor* t, int axis, zt_tensor* out, int32_t** winners, bool stoppable);
// Records the node (taking winners) and answers out.
zt_tensor* zt_tensor_max_axis_record(zt_tensor* out, zt_tensor* t, int32_t* winners);
// 1-based positions of the maximum as floats.
zt_tensor* zt_tensor_argmax(const zt_tensor* t, int axis);
// The same in two steps, so that the pass can run on a worker: the output is
// zt_tensor_reduced_new(t, &axis, false, true); the pass fills it. With
// stoppable, asks zt_work_cancelled() as it goes and answers false (error
// "interrompido") when told to stop.
bool zt_tensor_argmax_compute(const zt_tensor* t, int axis, zt_tensor* out, bool stoppable);
// 1-based flat positions of the elements equal to x, as a 1-D tensor.
zt_tensor* zt_tensor_where(const zt_tensor* t, float x);
// The same, asking zt_work_cancelled() as it goes with stoppable: NULL with
// the error "interrompido" when told to stop.
zt_tensor* zt_tensor_where_compute(const zt_tensor* t, float x, bool stoppable);
// 1..n in random order.
zt_tensor* zt_tensor_perm(int n);
// The same in two steps, so that the shuffle can run on a worker from a
// borrowed generator state (NULL: the generator's own): the output of n
// elements (NULL with the error set), then the shuffle. With stoppable, asks
// zt_work_cancelled() as it goes and answers false (error "interrompido")
// when told to stop.
zt_tensor* zt_tensor_perm_new(int n);
bool zt_tensor_perm_compute(zt_tensor* out, zt_tensor_random_state* state, bool stoppable);

}  // extern "C"
