// The tensor library's arithmetic, shape and reduction blocks: 25 rows of the
// block table, all with a tensor output, registered between the rows that make
// and read tensors and the rows that train.
#pragma once

#include <span>

#include "zt_tensor_blocks.h"

inline constexpr int ZT_TENSOR_MATH_ROW_COUNT = 25;

// The rows in table order, from "Tensor.Add" to "Tensor.ArgMax".
std::span<const zt_tensor_block_row> zt_tensor_math_rows();
