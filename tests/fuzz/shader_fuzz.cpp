// The shader compiler on arbitrary stack texts: it never crashes, a failure
// always carries a message, a success has a kind, a text, and operands that
// precede the nodes using them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_shader_compile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_json_node* stack = zt_json_parse(text.c_str(), nullptr, 0);
    if (stack == nullptr) return 0;
    char error[200];
    zt_shader_program* program = zt_shader_compile(stack, error, sizeof error);
    if (program == nullptr) {
        if (error[0] == '\0') std::abort();
    } else {
        if (error[0] != '\0' || (program->kind != 1 && program->kind != 2)) std::abort();
        if (std::strlen(zt_shader_glsl(program)) == 0) std::abort();
        for (int i = 0; i < program->node_count; i++) {
            const zt_shader_node& n = program->nodes[i];
            if (n.type == -1) continue;  // statements link forward
            if (n.a >= i || n.b >= i || n.c >= i) std::abort();
        }
    }
    zt_shader_free(program);
    zt_json_release(stack);
    return 0;
}
