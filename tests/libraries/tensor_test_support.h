// Helpers shared by the tensor tests: an owning pointer, tensors from literal
// shapes and data, and element access.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "zt_tensor.h"

namespace tensor_test {

// Gives back one reference when a tensor_ptr goes away; unique_ptr doesn't call it for null.
struct releaser {
    void operator()(zt_tensor* t) const { zt_tensor_release(t); }
};
using tensor_ptr = std::unique_ptr<zt_tensor, releaser>;

// Surplus values are ignored, and elements without a value stay as zt_tensor_new left them. The
// result is null if the tensor couldn't be made.
inline tensor_ptr make(std::vector<int> shape, std::vector<float> data = {}) {
    tensor_ptr t(zt_tensor_new(static_cast<int>(shape.size()), shape.data()));
    if (t) {
        for (size_t i = 0; i < data.size() && i < t->count; i++) t->data[i] = data[i];
    }
    return t;
}

inline tensor_ptr param(std::vector<int> shape, std::vector<float> data = {}) {
    // The flag is set before the tensor enters any operation.
    tensor_ptr t = make(std::move(shape), std::move(data));
    if (t) t->requires_grad = 1;
    return t;
}

inline std::vector<int> shape_of(const zt_tensor* t) { return std::vector<int>(t->shape, t->shape + t->ndim); }
inline std::vector<float> data_of(const zt_tensor* t) { return std::vector<float>(t->data, t->data + t->count); }
// A missing gradient gives an empty vector, so a comparison fails instead of reading through null.
inline std::vector<float> grad_of(const zt_tensor* t) {
    if (t->grad == nullptr) return {};
    return std::vector<float>(t->grad, t->grad + t->count);
}

}  // namespace tensor_test
