// Shape, reduction and index operations: reshape, flatten, transpose, slice,
// concatenation, flip, row picking, sum and mean, maximum, argmax, positions of
// a value and random permutations. Axes count from 0. Inputs are borrowed;
// results are new references, or NULL with the error text set. All but argmax,
// where and perm record a graph node.
#pragma once

#include "zt_tensor.h"

extern "C" {

zt_tensor* zt_tensor_reshape(zt_tensor* t, int ndim, const int* shape);
zt_tensor* zt_tensor_flatten(zt_tensor* t);
zt_tensor* zt_tensor_transpose(zt_tensor* t, int i, int j);
zt_tensor* zt_tensor_slice(zt_tensor* t, int axis, int from, int to);
zt_tensor* zt_tensor_concat(zt_tensor* a, zt_tensor* b, int axis);
zt_tensor* zt_tensor_flip(zt_tensor* t, int axis);
// Rows by their 1-based numbers, the elements of rows rounded half away from zero.
zt_tensor* zt_tensor_gather_rows(zt_tensor* t, const zt_tensor* rows);
// Axis below 0 reduces every axis; keep leaves reduced axes with size 1.
zt_tensor* zt_tensor_sum(zt_tensor* t, int axis, bool keep);
zt_tensor* zt_tensor_mean(zt_tensor* t, int axis, bool keep);
zt_tensor* zt_tensor_max_axis(zt_tensor* t, int axis, bool keep);
// 1-based positions of the maximum as floats.
zt_tensor* zt_tensor_argmax(const zt_tensor* t, int axis);
// 1-based flat positions of the elements equal to x, as a 1-D tensor.
zt_tensor* zt_tensor_where(const zt_tensor* t, float x);
// 1..n in random order.
zt_tensor* zt_tensor_perm(int n);

}  // extern "C"
