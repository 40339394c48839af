// The tensor text readers on arbitrary bytes: matrix texts, JSON lists and
// shape texts. Every text gives a tensor that keeps the object's invariants or
// a message; a tensor read from a list reads back from its own JSON.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_tensor.h"
#include "zt_tensor_value.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_tensor(const zt_tensor* t) {
    check(t->ndim >= 0 && t->ndim <= ZT_TENSOR_MAX_DIMS);
    check(zt_tensor_shape_count(t->ndim, t->shape) == t->count);
    check(t->data != nullptr);
    char text[ZT_TENSOR_DISPLAY_SIZE];
    int length = zt_tensor_format(t, text, sizeof text);
    check(length >= 0 && std::strlen(text) == static_cast<size_t>(length < 256 ? length : 255));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the readers see C texts
    zt_tensor* t = zt_tensor_from_text(text.c_str());
    if (t == nullptr) {
        check(zt_tensor_last_error()[0] != '\0');
    } else {
        check_tensor(t);
        if (t->count <= 4096) {
            zt_json_node* json = zt_tensor_to_json(t);
            zt_tensor* back = zt_json_kind(json) == ZT_JSON_ARRAY ? zt_tensor_from_list(json) : nullptr;
            if (back != nullptr) {
                check(back->count == t->count && back->ndim == t->ndim);
                check(std::memcmp(back->shape, t->shape, sizeof t->shape) == 0);
            }
            zt_tensor_release(back);
            zt_json_release(json);
        }
        zt_tensor_release(t);
    }
    int ndim = -1;
    int sizes[ZT_TENSOR_MAX_DIMS] = {};
    if (zt_tensor_parse_shape(text.c_str(), &ndim, sizes)) {
        check(ndim >= 0 && ndim <= ZT_TENSOR_MAX_DIMS);
        for (int k = 0; k < ndim; k++) check(sizes[k] >= -1);
    }
    return 0;
}
