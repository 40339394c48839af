// The tensor library's block types: one static row per type, turned into a
// runtime type with its ports, palette spec, holder state and documentation.
#pragma once

struct zt_library;
struct zt_runtime_context;

extern "C" {

// Creates the hidden holder type and every block type of the library and adds
// them to it. False at the first creation or addition that fails.
bool zt_tensor_register_blocks(zt_runtime_context* ctx, zt_library* library);

}  // extern "C"
