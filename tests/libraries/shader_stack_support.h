// Shader stacks in tests: block objects written as JSON text, and their
// compilation with a 200-byte message buffer, as 3D.Shader compiles them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zt_json.h"
#include "zt_shader_compile.h"

namespace shader_stack {

struct program_deleter {
    void operator()(zt_shader_program* program) const { zt_shader_free(program); }
};
using program_ptr = std::unique_ptr<zt_shader_program, program_deleter>;

struct compiled {
    program_ptr program;
    std::string error;
};

// A block object text: {"type":id,"inputs":[inputs]}.
inline std::string b(const std::string& id, const std::string& inputs = "") {
    return "{\"type\":\"" + id + "\",\"inputs\":[" + inputs + "]}";
}

// Compiles the JSON text of a stack. The buffer starts as "x", so a success
// shows that the compiler cleared it.
inline compiled compile(const std::string& json) {
    char parse_error[256] = "";
    zt_json_node* stack = zt_json_parse(json.c_str(), parse_error, sizeof parse_error);
    EXPECT_NE(stack, nullptr) << parse_error << " in " << json;
    char error[200] = "x";
    compiled out{program_ptr(zt_shader_compile(stack, error, sizeof error)), error};
    zt_json_release(stack);
    return out;
}

}  // namespace shader_stack
