// Tensor files (".ztt"): "ZTT1", a count, then each tensor's axis count, sizes
// and row-major single-precision data, all little-endian, no padding. Bytes
// after the last tensor are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zt_tensor.h"

inline constexpr uint32_t ZT_TENSOR_FILE_MAX_COUNT = 1048576;

extern "C" {

// Writes n tensors through a temporary file renamed over the path, so a failed
// save leaves any old file as it was. True, or false with the error text set.
bool zt_tensor_file_write(const char* path, zt_tensor* const* tensors, int n);
// A new malloc'ed array of *n new tensor references (the caller releases them
// and frees the array); NULL with the error text set, nothing left allocated.
zt_tensor** zt_tensor_file_read(const char* path, int* n);
// The reader on an open stream holding size bytes from its current position;
// path only fills the messages.
zt_tensor** zt_tensor_file_read_stream(FILE* file, size_t size, const char* path, int* n);
// Every parameter in creation order; true or false with the error text set.
bool zt_tensor_params_save(const char* path);
// Reads a file into the parameters by position; every count is checked before
// any value is copied, so a refused file changes nothing. Tensors beyond the
// parameter count wait for the parameters created later.
bool zt_tensor_params_load(const char* path);

}  // extern "C"
