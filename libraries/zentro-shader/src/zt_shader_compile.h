// The shader compiler: a stack of shader blocks (its JSON form) into a typed
// node program and its GLSL text. The software renderer interprets the nodes;
// renderer libraries compile the text.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_json_node;

inline constexpr int ZT_SHADER_MAX_VARIABLES = 32;
inline constexpr int ZT_SHADER_NAME_SIZE = 32;  // 31 bytes and the NUL
inline constexpr int ZT_SHADER_FIRST_CAPACITY = 64;

// Result types of nodes; statements have ZT_SHADER_STATEMENT.
inline constexpr int32_t ZT_SHADER_NUMBER = 0;
inline constexpr int32_t ZT_SHADER_COLOUR = 1;
inline constexpr int32_t ZT_SHADER_CONDITION = 2;
inline constexpr int32_t ZT_SHADER_STATEMENT = -1;

// Kinds of program.
inline constexpr int32_t ZT_SHADER_UNDECIDED = 0;
inline constexpr int32_t ZT_SHADER_FRAGMENT = 1;
inline constexpr int32_t ZT_SHADER_VERTEX = 2;

// Opcodes 0..43.
enum zt_shader_op : int32_t {
    ZT_SOP_CONSTANT = 0,
    ZT_SOP_READ_VARIABLE = 1,
    ZT_SOP_PIXEL_COLOUR = 2,
    ZT_SOP_OBJECT_COLOUR = 3,
    ZT_SOP_LIGHT = 4,
    ZT_SOP_TIME = 5,
    ZT_SOP_POSITION = 6,
    ZT_SOP_NORMAL = 7,
    ZT_SOP_VERTEX = 8,
    ZT_SOP_UV = 9,
    ZT_SOP_TEXTURE = 10,
    ZT_SOP_RGB = 11,
    ZT_SOP_ADD = 12,
    ZT_SOP_SUB = 13,
    ZT_SOP_MUL = 14,
    ZT_SOP_DIV = 15,
    ZT_SOP_MOD = 16,
    ZT_SOP_MIN = 17,
    ZT_SOP_MAX = 18,
    ZT_SOP_POW = 19,
    ZT_SOP_MIX = 20,
    ZT_SOP_CLAMP = 21,
    ZT_SOP_ABS = 22,
    ZT_SOP_SQRT = 23,
    ZT_SOP_FLOOR = 24,
    ZT_SOP_CEIL = 25,
    ZT_SOP_ROUND = 26,
    ZT_SOP_SIN = 27,
    ZT_SOP_COS = 28,
    ZT_SOP_TAN = 29,
    ZT_SOP_EXP = 30,
    ZT_SOP_LN = 31,
    ZT_SOP_CHANNEL = 32,
    ZT_SOP_GRAY = 33,
    ZT_SOP_LT = 34,
    ZT_SOP_EQ = 35,
    ZT_SOP_GT = 36,
    ZT_SOP_AND = 37,
    ZT_SOP_OR = 38,
    ZT_SOP_NOT = 39,
    ZT_SOP_SET_PIXEL = 40,
    ZT_SOP_SET_VERTEX = 41,
    ZT_SOP_SET_VARIABLE = 42,
    ZT_SOP_IF = 43,
};
inline constexpr int ZT_SHADER_OP_COUNT = 44;

// One node; operands precede their user, statement lists link forward by next.
struct zt_shader_node {
    int32_t op;
    int32_t type;
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t variable;
    float constant[3];
    int32_t next;
};

// Owned by the caller of zt_shader_compile, freed by zt_shader_free.
struct zt_shader_program {
    zt_shader_node* nodes;
    int32_t node_capacity;
    int32_t node_count;
    int32_t root;
    int32_t kind;
    char variable_names[ZT_SHADER_MAX_VARIABLES][ZT_SHADER_NAME_SIZE];
    int32_t variable_types[ZT_SHADER_MAX_VARIABLES];
    int32_t variable_count;
    char* glsl;  // malloc'ed
};

extern "C" {

// Compiles the stack (a JSON array of block objects). The error buffer, when
// given with a size above 0, is set to "" first and on failure holds the first
// error message, cut to the size. NULL on failure; on success the program has
// kind 1 or 2 and its GLSL text.
zt_shader_program* zt_shader_compile(const zt_json_node* stack, char* error, size_t error_size);
void zt_shader_free(zt_shader_program* program);            // NULL is ignored
const char* zt_shader_glsl(const zt_shader_program* program);  // borrowed; "" for NULL
int zt_shader_kind(const zt_shader_program* program);          // 0 for NULL

// The GLSL function of a typed program (zt_shade or zt_vert), malloc'ed; NULL
// only when no text could be allocated at all.
char* zt_shader_emit_glsl(const zt_shader_program* program);

}  // extern "C"
