// The shader compiler: statements, expressions, types and variables of a
// shader stack, checked block by block; the first error wins.
//
// Sections: 1. JSON access  2. context and nodes  3. variables
// 4. expressions  5. statements  6. interface
#include "zt_shader_compile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "zt_3d.h"
#include "zt_json.h"
#include "zt_utf8.h"

namespace {

// ---------------------------------------------------------------------------
// 1. JSON access (all borrowed)
// ---------------------------------------------------------------------------

const zt_json_node* object_field(const zt_json_node* node, const char* key) {
    // Anything but an object, including what a failed lookup returned, gives NULL, so lookups can
    // be chained without a test between them.
    if (zt_json_kind(node) != ZT_JSON_OBJECT) return nullptr;
    for (int i = 0; i < node->as.object.count; i++) {
        // A linear scan that stops at the first equal key, so with duplicate keys the earliest one
        // counts.
        if (std::strcmp(node->as.object.keys[i], key) == 0) return node->as.object.values[i];
    }
    return nullptr;
}

const zt_json_node* array_item(const zt_json_node* node, int index) {
    // An index past the end is an ordinary case: a block saved with fewer inputs or mouths than
    // its handler asks for yields NULL instead of a read outside the array.
    if (zt_json_kind(node) != ZT_JSON_ARRAY || index < 0 || index >= node->as.array.count) return nullptr;
    return node->as.array.items[index];
}

// The block id; "" for anything that is not an object with a text "type".
const char* block_id(const zt_json_node* block) {
    const zt_json_node* type = object_field(block, "type");
    return zt_json_kind(type) == ZT_JSON_STRING && type->as.string != nullptr ? type->as.string : "";
}

// Input entry i of a block; NULL when missing.
const zt_json_node* block_input(const zt_json_node* block, int index) {
    // When the block has no "inputs" field, the NULL from object_field passes through array_item
    // and comes out as NULL again.
    return array_item(object_field(block, "inputs"), index);
}

const zt_json_node* block_mouth(const zt_json_node* block, int index) {
    return array_item(object_field(block, "mouths"), index);
}

// The text of an input entry, or NULL when it is not a text.
const char* input_text(const zt_json_node* entry) {
    return zt_json_kind(entry) == ZT_JSON_STRING && entry->as.string != nullptr ? entry->as.string : nullptr;
}

// ---------------------------------------------------------------------------
// 2. Compile context and nodes
// ---------------------------------------------------------------------------

struct compile_context {
    // Borrowed from zt_shader_compile, which frees it when the compile fails. It is null only when
    // its allocation failed, and then report() is the one function called with this context.
    zt_shader_program* program;
    char* error;
    size_t error_size;
    // Set by the first report() and never cleared. Functions that return an index also give -1 on
    // failure, but compile_list gives -1 for an empty list too, so this flag is what tells the two
    // apart.
    bool failed;
};

__attribute__((format(printf, 2, 3))) void report(compile_context& context, const char* format, ...) {
    // Later errors are dropped because they are usually consequences of the first, and the first
    // is the one that names the block at fault.
    if (context.failed) return;
    context.failed = true;
    // The flag is already set at this point, so a caller that passes no buffer still gets a failed
    // compile, just without the text.
    if (context.error == nullptr || context.error_size == 0) return;
    // A cut message ends before the letter it would split.
    va_list arguments;
    va_start(arguments, format);
    zt_utf8_vformat(context.error, context.error_size, format, arguments);
    va_end(arguments);
}

constexpr const char* NO_MEMORY = "sem memória";

// A new node of op and type; -1 (with "sem memória") when the array cannot grow.
int add_node(compile_context& context, int32_t op, int32_t type) {
    if (context.failed) return -1;
    zt_shader_program& program = *context.program;
    // The array starts out null with capacity 0, where realloc acts as malloc, and then doubles
    // each time it is full. Growing may move every node, so no reference or pointer into the array
    // may be held across a call that can add one.
    if (program.node_count == program.node_capacity) {
        const int32_t capacity = program.node_capacity == 0 ? ZT_SHADER_FIRST_CAPACITY : program.node_capacity * 2;
        void* grown = std::realloc(program.nodes, static_cast<size_t>(capacity) * sizeof(zt_shader_node));
        // The old array is still valid and still owned by the program after a failed realloc, so
        // zt_shader_free releases it later.
        if (grown == nullptr) {
            report(context, "%s", NO_MEMORY);
            return -1;
        }
        program.nodes = static_cast<zt_shader_node*>(grown);
        program.node_capacity = capacity;
    }
    const int index = program.node_count++;
    // Links are indices rather than pointers, which keeps them valid when the array moves. They
    // start at -1 because 0 is a real node.
    program.nodes[index] = {op, type, -1, -1, -1, -1, {0.0f, 0.0f, 0.0f}, -1};
    return index;
}

// The index must be a valid one, since -1 is not checked here. Use the reference at once and fetch
// it again after anything that may add a node.
zt_shader_node& node_at(compile_context& context, int index) { return context.program->nodes[index]; }

int32_t type_of(compile_context& context, int index) { return node_at(context, index).type; }

// Constants always fill three channels, whatever their type, so number and colour nodes have the
// same layout.
int add_constant(compile_context& context, int32_t type, float r, float g, float b) {
    const int index = add_node(context, ZT_SOP_CONSTANT, type);
    if (index < 0) return -1;
    zt_shader_node& node = node_at(context, index);
    node.constant[0] = r;
    node.constant[1] = g;
    node.constant[2] = b;
    return index;
}

int add_number(compile_context& context, float value) {
    // The value is repeated in all three channels: 0.5 is stored as 0.5, 0.5, 0.5, the same triple
    // as a mid grey, but typed as a number.
    return add_constant(context, ZT_SHADER_NUMBER, value, value, value);
}

// Operands must already be compiled, so they have smaller indices than the node that uses them. An
// operand left at -1 is absent.
int add_operation(compile_context& context, int32_t op, int32_t type, int a, int b = -1, int c = -1) {
    const int index = add_node(context, op, type);
    if (index < 0) return -1;
    zt_shader_node& node = node_at(context, index);
    node.a = a;
    node.b = b;
    node.c = c;
    return index;
}

int add_component(compile_context& context, int32_t op, int component) {
    const int index = add_node(context, op, ZT_SHADER_NUMBER);
    // The constant slot doubles as storage for the component index, held as a float: y of the
    // position is op ZT_SOP_POSITION with constant[0] = 1.0.
    if (index >= 0) node_at(context, index).constant[0] = static_cast<float>(component);
    return index;
}

// ---------------------------------------------------------------------------
// 3. Variables
// ---------------------------------------------------------------------------

constexpr int32_t ANY_TYPE = -1;

// Two words are enough because compile_variable refuses conditions before any variable is looked
// up with a type, so a stored type is a number or a colour.
const char* type_words(int32_t type) { return type == ZT_SHADER_COLOUR ? "uma cor" : "um número"; }

// The slot of name (already cut to 31 bytes), or -1 with the message.
int lookup_variable(compile_context& context, const char* name, int32_t wanted, bool create) {
    if (context.failed) return -1;
    zt_shader_program& program = *context.program;
    for (int i = 0; i < program.variable_count; i++) {
        // The position in the name table is the slot number kept in the nodes, so entries are only
        // ever appended, never moved or removed.
        if (std::strcmp(program.variable_names[i], name) != 0) continue;
        // A variable keeps the type of its first assignment. Once x holds a number, giving it a
        // colour is an error, not a conversion; reads pass ANY_TYPE and take whatever is stored.
        if (wanted == ANY_TYPE || wanted == program.variable_types[i]) return i;
        report(context, "a variável \"%s\" guarda %s e recebeu %s", name, type_words(program.variable_types[i]),
               type_words(wanted));
        return -1;
    }
    // Statements are compiled in stack order, so a variable not found here has had no assignment
    // earlier in the stack.
    if (!create) {
        report(context, "a variável \"%s\" é usada antes de receber um valor no shader", name);
        return -1;
    }
    // The name and type tables have a fixed size inside the program, so this test must come before
    // the count is raised.
    if (program.variable_count == ZT_SHADER_MAX_VARIABLES) {
        report(context, "o shader tem variáveis demais (máximo %d)", ZT_SHADER_MAX_VARIABLES);
        return -1;
    }
    const int slot = program.variable_count++;
    std::snprintf(program.variable_names[slot], ZT_SHADER_NAME_SIZE, "%s", name);
    // The wanted type becomes the variable's type for good, so a call with create set must pass a
    // real type, not ANY_TYPE.
    program.variable_types[slot] = wanted;
    return slot;
}

// The name cut to 31 bytes into out.
void cut_name(const char* text, char (&out)[ZT_SHADER_NAME_SIZE]) {
    // A NULL text becomes the empty name, which lets compile_variable use one test for both a
    // missing and an empty name.
    std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "");
}

// ---------------------------------------------------------------------------
// 4. Expressions
// ---------------------------------------------------------------------------

struct maths_row {
    const char* id;
    int32_t op;
    int arity;
};

// Two ids may share one operation: Math.Div and Number.Div both become ZT_SOP_DIV. A new one- or
// two-input operation needs a row here plus support for its op in zt_shader_emit_glsl.
constexpr maths_row MATHS_TABLE[] = {
    {"Math.Add", ZT_SOP_ADD, 2},      {"Math.Sub", ZT_SOP_SUB, 2},       {"Math.Mul", ZT_SOP_MUL, 2},
    {"Math.Div", ZT_SOP_DIV, 2},      {"Number.Div", ZT_SOP_DIV, 2},     {"Math.Mod", ZT_SOP_MOD, 2},
    {"Math.Min", ZT_SOP_MIN, 2},      {"Math.Max", ZT_SOP_MAX, 2},       {"Number.Pow", ZT_SOP_POW, 2},
    {"Math.Abs", ZT_SOP_ABS, 1},      {"Number.Sqrt", ZT_SOP_SQRT, 1},   {"Number.Floor", ZT_SOP_FLOOR, 1},
    {"Number.Ceil", ZT_SOP_CEIL, 1},  {"Number.Round", ZT_SOP_ROUND, 1}, {"Number.Sin", ZT_SOP_SIN, 1},
    {"Number.Cos", ZT_SOP_COS, 1},    {"Number.Tan", ZT_SOP_TAN, 1},     {"Number.Exp", ZT_SOP_EXP, 1},
    {"Number.Ln", ZT_SOP_LN, 1},
};

// Describes a block that takes no inputs and reads a value the shader is given. When component is
// 0, 1 or 2 the node is built by add_component, which always types it as a number.
struct reader_row {
    const char* id;
    int32_t op;
    int component;  // -1: no component
    int32_t type;
};

// Vector sources share one op and differ by component: Shader.NX, NY and NZ are all ZT_SOP_NORMAL
// with 0, 1 and 2.
constexpr reader_row READER_TABLE[] = {
    {"Shader.PixelColor", ZT_SOP_PIXEL_COLOUR, -1, ZT_SHADER_COLOUR},
    {"Shader.ObjectColor", ZT_SOP_OBJECT_COLOUR, -1, ZT_SHADER_COLOUR},
    {"Shader.Light", ZT_SOP_LIGHT, -1, ZT_SHADER_NUMBER},
    {"Shader.Time", ZT_SOP_TIME, -1, ZT_SHADER_NUMBER},
    {"Shader.Texture", ZT_SOP_TEXTURE, -1, ZT_SHADER_COLOUR},
    {"Shader.X", ZT_SOP_POSITION, 0, ZT_SHADER_NUMBER},
    {"Shader.Y", ZT_SOP_POSITION, 1, ZT_SHADER_NUMBER},
    {"Shader.Z", ZT_SOP_POSITION, 2, ZT_SHADER_NUMBER},
    {"Shader.NX", ZT_SOP_NORMAL, 0, ZT_SHADER_NUMBER},
    {"Shader.NY", ZT_SOP_NORMAL, 1, ZT_SHADER_NUMBER},
    {"Shader.NZ", ZT_SOP_NORMAL, 2, ZT_SHADER_NUMBER},
    {"Shader.VX", ZT_SOP_VERTEX, 0, ZT_SHADER_NUMBER},
    {"Shader.VY", ZT_SOP_VERTEX, 1, ZT_SHADER_NUMBER},
    {"Shader.VZ", ZT_SOP_VERTEX, 2, ZT_SHADER_NUMBER},
    {"Shader.U", ZT_SOP_UV, 0, ZT_SHADER_NUMBER},
    {"Shader.V", ZT_SOP_UV, 1, ZT_SHADER_NUMBER},
};

constexpr const char* CONDITION_IN_SUM = "uma condição não entra numa conta";

int unary_rule(compile_context& context, int32_t op, int a) {
    // A negative operand means its error has already been reported, so -1 is passed up without a
    // second message.
    if (a < 0) return -1;
    if (type_of(context, a) == ZT_SHADER_CONDITION) {
        report(context, "%s", CONDITION_IN_SUM);
        return -1;
    }
    // The result keeps the operand's type, so the absolute value of a colour is a colour and that
    // of a number is a number.
    return add_operation(context, op, type_of(context, a), a);
}

int binary_rule(compile_context& context, int32_t op, int a, int b) {
    if (a < 0 || b < 0) return -1;
    const int32_t ta = type_of(context, a);
    const int32_t tb = type_of(context, b);
    if (ta == ZT_SHADER_CONDITION || tb == ZT_SHADER_CONDITION) {
        report(context, "%s", CONDITION_IN_SUM);
        return -1;
    }
    // A colour on either side makes the result a colour: colour times 0.5 is a colour, while 2
    // times 0.5 stays a number.
    const int32_t type = ta == ZT_SHADER_COLOUR || tb == ZT_SHADER_COLOUR ? ZT_SHADER_COLOUR : ZT_SHADER_NUMBER;
    return add_operation(context, op, type, a, b);
}

// Reads the node's type directly, so callers must rule out -1 first.
bool is_number(compile_context& context, int index) { return type_of(context, index) == ZT_SHADER_NUMBER; }

// Declared ahead because expressions recurse: a block compiles its inputs, and an input may be
// another block.
int compile_expression(compile_context& context, const zt_json_node* entry);

int compile_input(compile_context& context, const zt_json_node* block, int index) {
    return compile_expression(context, block_input(block, index));
}

// A literal typed by the user: a number, else a colour.
int compile_literal(compile_context& context, const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The whole text must be consumed to count as a number. "0.5" gives 0.5, whereas "12abc" stops
    // at the 'a' and is tried as a colour; the end != text test keeps an empty text from passing
    // as 0.
    if (end != text && *end == '\0') return add_number(context, static_cast<float>(value));
    float rgba[4];
    // The fourth component is dropped, since a constant node holds only three channels.
    if (zt_3d_parse_color(text, rgba)) return add_constant(context, ZT_SHADER_COLOUR, rgba[0], rgba[1], rgba[2]);
    report(context, "\"%s\" não é número nem cor", text);
    return -1;
}

// Dispatches on the block id: first the two tables, then the blocks with rules of their own.
// Returns the node holding the block's value, or -1 with the error reported. An id that matches
// nothing, including the "" of an entry that is no block, falls through to the refusal at the end.
int compile_block(compile_context& context, const zt_json_node* block) {
    const std::string_view id = block_id(block);
    for (const reader_row& row : READER_TABLE) {
        if (id != row.id) continue;
        if (row.component >= 0) return add_component(context, row.op, row.component);
        return add_node(context, row.op, row.type);
    }
    for (const maths_row& row : MATHS_TABLE) {
        if (id != row.id) continue;
        // If this input fails, the next compile_input returns -1 at once because the context has
        // failed, so the results can be tested together afterwards.
        const int a = compile_input(context, block, 0);
        if (row.arity == 1) return unary_rule(context, row.op, a);
        const int b = compile_input(context, block, 1);
        return binary_rule(context, row.op, a, b);
    }
    if (id == "Shader.Rgb") {
        // Inputs are compiled into named variables one by one, not inside the call, because the
        // order of argument evaluation is unspecified in C++ and would change the node order and
        // which error comes first.
        const int r = compile_input(context, block, 0);
        const int g = compile_input(context, block, 1);
        const int b = compile_input(context, block, 2);
        if (r < 0 || g < 0 || b < 0) return -1;
        if (!is_number(context, r) || !is_number(context, g) || !is_number(context, b)) {
            report(context, "\"cor r g b\" recebe três números");
            return -1;
        }
        return add_operation(context, ZT_SOP_RGB, ZT_SHADER_COLOUR, r, g, b);
    }
    if (id == "Shader.Color") {
        // The input is read as plain text and never compiled as an expression, so the colour is
        // settled now and becomes a constant.
        const char* text = input_text(block_input(block, 0));
        float rgba[4];
        if (!zt_3d_parse_color(text, rgba)) {
            report(context, "cor desconhecida \"%s\" (use um nome ou #rrggbb)", text != nullptr ? text : "");
            return -1;
        }
        return add_constant(context, ZT_SHADER_COLOUR, rgba[0], rgba[1], rgba[2]);
    }
    if (id == "Shader.Mix") {
        const int a = compile_input(context, block, 0);
        const int b = compile_input(context, block, 1);
        const int factor = compile_input(context, block, 2);
        if (a < 0 || b < 0 || factor < 0) return -1;
        if (!is_number(context, factor)) {
            report(context, "\"misture ... por\" recebe um número (0 a 1)");
            return -1;
        }
        // The two mixed values follow the usual typing rule, so a colour mixed with a number is a
        // colour. The factor is attached afterwards because binary_rule knows only two operands;
        // it has been checked to be a number and does not affect the result type.
        const int mix = binary_rule(context, ZT_SOP_MIX, a, b);
        if (mix >= 0) node_at(context, mix).c = factor;
        return mix;
    }
    const bool channel = id == "Shader.Red" || id == "Shader.Green" || id == "Shader.Blue";
    if (channel || id == "Shader.Gray") {
        const int a = compile_input(context, block, 0);
        if (a < 0) return -1;
        // GLSL has no channels of a boolean: a condition is refused rather
        // than written as text no GLSL compiler accepts.
        if (type_of(context, a) == ZT_SHADER_CONDITION) {
            report(context, "\"vermelho de\", \"verde de\", \"azul de\" e \"brilho de\" recebem uma cor ou um número");
            return -1;
        }
        // A number counts as a grey, whose channels and brightness all equal the number itself.
        // Red of 0.5 is therefore the node for 0.5, returned as it is with no new node.
        if (is_number(context, a)) return a;
        if (!channel) return add_operation(context, ZT_SOP_GRAY, ZT_SHADER_NUMBER, a);
        const int index = add_operation(context, ZT_SOP_CHANNEL, ZT_SHADER_NUMBER, a);
        // "Shader." is seven characters long, so id[7] is the first letter of the channel: R, G or
        // B giving 0, 1 or 2. Gray also starts with G, but it has already returned above.
        const char which = id[7];
        if (index >= 0) node_at(context, index).constant[0] = which == 'R' ? 0.0f : which == 'G' ? 1.0f : 2.0f;
        return index;
    }
    if (id == "Number.Pi") return add_number(context, 3.1415927f);
    if (id == "Number.Clamp") {
        // The value is not tested here: had it failed, the context would be failed too and both
        // limits would come back as -1.
        const int value = compile_input(context, block, 0);
        const int low = compile_input(context, block, 1);
        const int high = compile_input(context, block, 2);
        if (low < 0 || high < 0) return -1;
        if (!is_number(context, low) || !is_number(context, high)) {
            report(context, "os limites de \"limite\" são números");
            return -1;
        }
        // The result takes the type of the value, so a colour stays a colour even though both
        // limits are numbers. The limits are then written into the second and third operands of
        // the same node.
        const int index = unary_rule(context, ZT_SOP_CLAMP, value);
        if (index >= 0) {
            node_at(context, index).b = low;
            node_at(context, index).c = high;
        }
        return index;
    }
    if (id == "Operators.Lt" || id == "Operators.Eq" || id == "Operators.Gt") {
        // The right side is compiled first, so when both sides are wrong the error shown is the
        // right one's. The operands still go into the node in reading order, a then b.
        const int b = compile_input(context, block, 1);
        const int a = compile_input(context, block, 0);
        if (a < 0 || b < 0) return -1;
        if (!is_number(context, a) || !is_number(context, b)) {
            report(context, "só dá para comparar números (use \"vermelho de\", \"brilho de\"...)");
            return -1;
        }
        // Only the three ids tested above reach this point, so the last branch can only be
        // Operators.Gt.
        const int32_t op = id == "Operators.Lt" ? ZT_SOP_LT : id == "Operators.Eq" ? ZT_SOP_EQ : ZT_SOP_GT;
        // ZT_SHADER_CONDITION comes only from comparisons and from and/or/not. Arithmetic, colours
        // and variables refuse it, which leaves conditions to "se" and to the logic blocks.
        return add_operation(context, op, ZT_SHADER_CONDITION, a, b);
    }
    constexpr const char* JOIN_CONDITIONS = "\"e\", \"ou\" e \"não\" juntam condições";
    if (id == "Operators.And" || id == "Operators.Or") {
        const int b = compile_input(context, block, 1);
        const int a = compile_input(context, block, 0);
        if (a < 0 || b < 0) return -1;
        // Numbers are not taken as true or false: 1 "e" 1 is refused, and a comparison is needed
        // on each side.
        if (type_of(context, a) != ZT_SHADER_CONDITION || type_of(context, b) != ZT_SHADER_CONDITION) {
            report(context, "%s", JOIN_CONDITIONS);
            return -1;
        }
        return add_operation(context, id == "Operators.And" ? ZT_SOP_AND : ZT_SOP_OR, ZT_SHADER_CONDITION, a, b);
    }
    if (id == "Operators.Not") {
        const int a = compile_input(context, block, 0);
        if (a < 0) return -1;
        if (type_of(context, a) != ZT_SHADER_CONDITION) {
            report(context, "%s", JOIN_CONDITIONS);
            return -1;
        }
        return add_operation(context, ZT_SOP_NOT, ZT_SHADER_CONDITION, a);
    }
    if (id == "Variables.Get") {
        const char* text = input_text(block_input(block, 0));
        // A nameless read would otherwise leave its statement out in silence.
        if (text == nullptr) {
            report(context, "variável sem nome no shader");
            return -1;
        }
        // Cut in the same way as in compile_variable, so a long name resolves to the same slot
        // when read as when written.
        char name[ZT_SHADER_NAME_SIZE];
        cut_name(text, name);
        const int slot = lookup_variable(context, name, ANY_TYPE, false);
        if (slot < 0) return -1;
        // The read takes the variable's stored type, so later checks treat it like any other
        // number or colour.
        const int index = add_node(context, ZT_SOP_READ_VARIABLE, context.program->variable_types[slot]);
        if (index >= 0) node_at(context, index).variable = slot;
        return index;
    }
    report(context, "o bloco \"%s\" não pode ser usado num shader", block_id(block));
    return -1;
}

// Turns one input entry into a node. Literals become constants here and every other kind is taken
// to be a nested block.
int compile_expression(compile_context& context, const zt_json_node* entry) {
    if (context.failed) return -1;
    switch (zt_json_kind(entry)) {
        case ZT_JSON_NULL:
            // A null entry reads as the number 0, so an input left empty does not stop the
            // compile.
            return add_number(context, 0.0f);
        case ZT_JSON_NUMBER:
            return add_number(context, static_cast<float>(entry->as.number));
        case ZT_JSON_STRING:
            return compile_literal(context, entry->as.string != nullptr ? entry->as.string : "");
        default:
            return compile_block(context, entry);
    }
}

// ---------------------------------------------------------------------------
// 5. Statements
// ---------------------------------------------------------------------------

int compile_list(compile_context& context, const zt_json_node* list);

// The first pixel or vertex statement settles what the whole program is, wherever it sits, even
// inside an "se". After that the other sort of statement is an error.
int compile_pixel(compile_context& context, const zt_json_node* block) {
    zt_shader_program& program = *context.program;
    if (program.kind == ZT_SHADER_VERTEX) {
        report(context, "\"cor do pixel\" não vale num shader de vértice");
        return -1;
    }
    // Settled before the value is compiled. A failure afterwards does no harm, because the whole
    // program is discarded.
    program.kind = ZT_SHADER_FRAGMENT;
    const int value = compile_input(context, block, 0);
    if (value < 0) return -1;
    if (type_of(context, value) == ZT_SHADER_CONDITION) {
        report(context, "\"cor do pixel =\" recebe uma cor ou um número");
        return -1;
    }
    // A number is accepted as it stands and keeps its type in the operand; turning it into a grey
    // is left to whoever reads the node.
    return add_operation(context, ZT_SOP_SET_PIXEL, ZT_SHADER_STATEMENT, value);
}

// The mirror of compile_pixel, with three inputs that must all be numbers.
int compile_vertex(compile_context& context, const zt_json_node* block) {
    zt_shader_program& program = *context.program;
    if (program.kind == ZT_SHADER_FRAGMENT) {
        report(context, "\"mude a posição do vértice\" não vale num shader de fragmento");
        return -1;
    }
    program.kind = ZT_SHADER_VERTEX;
    const int x = compile_input(context, block, 0);
    const int y = compile_input(context, block, 1);
    const int z = compile_input(context, block, 2);
    if (x < 0 || y < 0 || z < 0) return -1;
    if (!is_number(context, x) || !is_number(context, y) || !is_number(context, z)) {
        report(context, "\"mude a posição do vértice\" recebe três números");
        return -1;
    }
    // There is no separate type for vectors, so the three coordinates travel as a colour node: x,
    // y and z take the places of r, g and b.
    const int position = add_operation(context, ZT_SOP_RGB, ZT_SHADER_COLOUR, x, y, z);
    if (position < 0) return -1;
    return add_operation(context, ZT_SOP_SET_VERTEX, ZT_SHADER_STATEMENT, position);
}

// Handles both assignment and "change by". The latter is rewritten as variable = variable + value,
// so code reading the nodes sees only ZT_SOP_SET_VARIABLE.
int compile_variable(compile_context& context, const zt_json_node* block, bool change) {
    char name[ZT_SHADER_NAME_SIZE];
    cut_name(input_text(block_input(block, 0)), name);
    if (name[0] == '\0') {
        report(context, "\"mude\" sem nome de variável no shader");
        return -1;
    }
    // Compiled before the variable is created, so setting x to x + 1 as its first use fails as a
    // read before any value, rather than finding a slot that was just made.
    int value = compile_input(context, block, 1);
    if (value < 0) return -1;
    const int32_t type = type_of(context, value);
    if (type == ZT_SHADER_CONDITION) {
        report(context, "uma variável do shader guarda número ou cor, não condição");
        return -1;
    }
    if (change) {
        // Changing never creates a variable, and the types must be equal: adding a number to a
        // colour variable is refused here, although binary_rule would allow that sum in an
        // expression.
        const int slot = lookup_variable(context, name, type, false);
        if (slot < 0) return -1;
        const int read = add_node(context, ZT_SOP_READ_VARIABLE, type);
        if (read < 0) return -1;
        node_at(context, read).variable = slot;
        // From here on value is the sum, with the old value as left operand, and the code shared
        // with a plain assignment stores it.
        value = add_operation(context, ZT_SOP_ADD, type, read, value);
        if (value < 0) return -1;
    }
    // After a change this finds the same slot again, with the same type; only a plain assignment
    // can create one here.
    const int slot = lookup_variable(context, name, type, true);
    if (slot < 0) return -1;
    const int index = add_operation(context, ZT_SOP_SET_VARIABLE, ZT_SHADER_STATEMENT, value);
    if (index >= 0) node_at(context, index).variable = slot;
    return index;
}

int compile_if(compile_context& context, const zt_json_node* block) {
    const int condition = compile_input(context, block, 0);
    if (condition < 0) return -1;
    if (type_of(context, condition) != ZT_SHADER_CONDITION) {
        report(context, "o \"se\" do shader precisa de uma condição");
        return -1;
    }
    // A -1 from either list may just mean an empty mouth, which is valid, so the results are not
    // tested; the context's failed flag is checked below instead.
    const int then_list = compile_list(context, block_mouth(block, 0));
    const zt_json_node* else_mouth = block_mouth(block, 1);
    // The presence of a second mouth, not the block id, decides whether there is an else part.
    // Control.If and Control.IfElse therefore share this code.
    const int else_list = else_mouth != nullptr ? compile_list(context, else_mouth) : -1;
    if (context.failed) return -1;
    return add_operation(context, ZT_SOP_IF, ZT_SHADER_STATEMENT, condition, then_list, else_list);
}

// Only these ids may stand as a statement; a reporter placed directly in the stack is refused like
// any unknown block.
int compile_statement(compile_context& context, const zt_json_node* block) {
    const std::string_view id = block_id(block);
    if (id == "Shader.Pixel") return compile_pixel(context, block);
    if (id == "Shader.Vertex") return compile_vertex(context, block);
    if (id == "Variables.Set") return compile_variable(context, block, false);
    if (id == "Variables.Change") return compile_variable(context, block, true);
    if (id == "Control.If" || id == "Control.IfElse") return compile_if(context, block);
    report(context, "o comando \"%s\" não pode ser usado num shader", block_id(block));
    return -1;
}

// The first statement of the list, -1 for an empty list (or anything that is
// not an array); statements built before an error stay linked.
int compile_list(compile_context& context, const zt_json_node* list) {
    int first = -1;
    int last = -1;
    const int count = zt_json_kind(list) == ZT_JSON_ARRAY ? list->as.array.count : 0;
    for (int i = 0; i < count && !context.failed; i++) {
        const int statement = compile_statement(context, list->as.array.items[i]);
        // In a statement -1 always means failure, unlike in a list, so the loop can stop here.
        if (statement < 0) break;
        if (last >= 0) {
            // Statements are chained through next, with last marking the tail, so order is kept
            // without walking the chain. For three statements at nodes 4, 7 and 9 the links are 4
            // to 7 and 7 to 9, and 4 is returned.
            node_at(context, last).next = statement;
        } else {
            first = statement;
        }
        last = statement;
    }
    return first;
}

}  // namespace

// ---------------------------------------------------------------------------
// 6. Interface
// ---------------------------------------------------------------------------

extern "C" {

// Returns a program the caller must release with zt_shader_free, or NULL with the reason in error.
// The buffer is optional and is left as an empty text on success.
zt_shader_program* zt_shader_compile(const zt_json_node* stack, char* error, size_t error_size) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    // Zeroed memory gives empty node and variable tables and null pointers, the starting state
    // add_node and lookup_variable expect, and lets zt_shader_free run at any stage.
    auto* program = static_cast<zt_shader_program*>(std::calloc(1, sizeof(zt_shader_program)));
    compile_context context{program, error, error_size, false};
    if (program == nullptr) {
        report(context, "%s", NO_MEMORY);
        return nullptr;
    }
    // Zero would name the first node, so an empty program needs an explicit -1.
    program->root = -1;
    if (zt_json_kind(stack) == ZT_JSON_ARRAY) {
        program->root = compile_list(context, stack);
    } else {
        report(context, "encaixe uma pilha de blocos de shader");
    }
    // The kind is set only by a pixel or vertex statement, so a stack that merely assigns
    // variables is refused here just like an empty one.
    if (!context.failed && program->kind == ZT_SHADER_UNDECIDED) {
        report(context,
               "o shader está vazio (use \"cor do pixel = ...\" ou \"mude a posição do vértice para ...\")");
    }
    if (!context.failed) {
        // Runs last because it needs the finished nodes, variables and kind. Its only failure seen
        // here is a null text, which is reported as lack of memory.
        program->glsl = zt_shader_emit_glsl(program);
        if (program->glsl == nullptr) report(context, "%s", NO_MEMORY);
    }
    if (context.failed) {
        // Frees the partly built program too, so the caller never receives one without its GLSL
        // text.
        zt_shader_free(program);
        return nullptr;
    }
    return program;
}

void zt_shader_free(zt_shader_program* program) {
    // Accepts NULL. Nodes, text and program are separate allocations, and the program goes last
    // because the other two pointers are read from it.
    if (program == nullptr) return;
    std::free(program->nodes);
    std::free(program->glsl);
    std::free(program);
}

const char* zt_shader_glsl(const zt_shader_program* program) {
    // Never NULL: without a program or text it gives an empty text. The pointer belongs to the
    // program and is dead once that is freed.
    return program != nullptr && program->glsl != nullptr ? program->glsl : "";
}

int zt_shader_kind(const zt_shader_program* program) { return program != nullptr ? program->kind : 0; }

}  // extern "C"
