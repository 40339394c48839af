// The tensor interface table, filled in slot order.
#include "zt_tensor_api.h"

#include "zt_tensor_grad.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_matmul.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"
#include "zt_tensor_shape.h"
#include "zt_value.h"

namespace {

// Adapts the pointer-taking lookup to the by-value signature of slot 10. The address passed on is
// that of the parameter, so it holds only for the duration of the call.
zt_tensor* of_value(zt_value value) { return zt_tensor_of_value(&value); }

// The initialisers are positional and must follow the field order of zt_tensor_api. The compiler
// rejects a swap only when the signatures differ: exchanging add and sub would still build.
const zt_tensor_api TABLE = {
    ZT_TENSOR_API_VERSION,
    zt_tensor_new,
    zt_tensor_new_like,
    zt_tensor_retain,
    zt_tensor_release,
    zt_tensor_grad_buffer,
    zt_tensor_scalar,
    zt_tensor_from_input,
    zt_tensor_set_output,
    zt_tensor_free_holder,
    of_value,
    zt_tensor_last_error,
    zt_tensor_set_error,
    zt_tensor_record_node,
    zt_tensor_grad_enabled,
    zt_tensor_set_grad_enabled,
    zt_tensor_param,
    zt_tensor_drop_params,
    zt_tensor_param_count,
    zt_tensor_param_at,
    zt_tensor_param_group_at,
    zt_tensor_add,
    zt_tensor_sub,
    zt_tensor_mul,
    zt_tensor_div,
    zt_tensor_scale,
    zt_tensor_matmul,
    zt_tensor_reshape,
    zt_tensor_transpose,
    zt_tensor_slice,
    zt_tensor_concat,
    zt_tensor_sum,
    zt_tensor_mean,
    zt_tensor_sgemm,
    zt_tensor_parallel_for,
    zt_tensor_randn,
    zt_tensor_rand,
    zt_tensor_shape_text,
    zt_tensor_random_turn,
};

// With 8-byte pointers this is 8 * 39 = 312 bytes. It checks the struct, not the initialisers
// above.
static_assert(sizeof(zt_tensor_api) == sizeof(void*) * (ZT_TENSOR_API_SLOTS + 1),
              "a version word (padded to a pointer) and 38 function pointers");

}  // namespace

extern "C" {

// Each call returns the same address.
const zt_tensor_api* zt_tensor_api_table(void) { return &TABLE; }

}  // extern "C"
