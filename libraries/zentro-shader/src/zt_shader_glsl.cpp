// GLSL emission: one function, zt_shade or zt_vert, for a typed shader program.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_shader_compile.h"

namespace {

// Turns a node program into GLSL source by walking it from its root. The entry function allocates
// the text, writes the signature and the local declarations, then hands the root statement list to
// the emitter. The emitter writes a statement at a time and recurses through operand indices for
// expressions, so nested nodes come out as nested, parenthesised source. Every piece goes through
// the one shared growable text, in the order it must appear in the output.
constexpr size_t FIRST_SIZE = 1024;
// One append writes at most 511 bytes, so output of unbounded length, such as a nested expression,
// has to be built from several calls.
constexpr size_t PIECE_SIZE = 512;

// A growable text; a piece that does not fit after a failed growth is dropped.
struct glsl_text {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    __attribute__((format(printf, 2, 3))) void append(const char* format, ...) {
        // The first buffer and its capacity are set from outside before any append. The doubling
        // below depends on that, since a capacity of 0 would never grow.
        if (data == nullptr) return;
        char piece[PIECE_SIZE];
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(piece, sizeof piece, format, arguments);
        va_end(arguments);
        if (written <= 0) return;
        // vsnprintf returns the length the full text would have had, which can exceed the buffer,
        // so the count is held to the bytes really present in piece.
        const size_t size = static_cast<size_t>(written) < sizeof piece ? static_cast<size_t>(written) : sizeof piece - 1;
        size_t wanted = capacity;
        while (length + size + 1 > wanted) wanted *= 2;
        if (wanted != capacity) {
            char* grown = static_cast<char*>(std::realloc(data, wanted));
            // A failed realloc leaves the old block allocated, so data is replaced only after
            // success and stays valid and terminated here.
            if (grown == nullptr) return;
            data = grown;
            capacity = wanted;
        }
        // The terminator is not copied but rewritten after the new end. With length 1000 and a
        // piece of 30, 1031 bytes are needed and the capacity has gone from 1024 to 2048.
        std::memcpy(data + length, piece, size);
        length += size;
        data[length] = '\0';
    }
};

// A GLSL float literal of value. Integral values below 10,000,000 get ".0"
// unless "%.6g" already wrote an exponent ("1e+06" is a float literal, "1e+06.0"
// is not). GLSL has no literal for infinities or NaN: they are written as the
// largest float of their sign and as 0.0.
void format_float(float value, char (&out)[32]) {
    if (std::isnan(value)) {
        std::snprintf(out, sizeof out, "0.0");
        return;
    }
    double number = value;
    if (std::isinf(value)) number = value > 0 ? 3.40282e+38 : -3.40282e+38;
    std::snprintf(out, sizeof out, "%.6g", number);
    const bool integral = number == std::floor(number) && std::fabs(number) < 1e7;
    // A value of 7 prints as "7", an integer literal in GLSL, and becomes "7.0"; 0.5 already has
    // its point and is left as it is.
    if (integral && std::strpbrk(out, ".e") == nullptr) std::strncat(out, ".0", sizeof out - std::strlen(out) - 1);
}

const char AXES[] = "xyz";

// The axis index is stored as a float in the first constant and truncated: 1.0 gives 'y'. An index
// outside 0 to 2 falls back to 'x'.
char axis(const zt_shader_node& node) {
    const int index = static_cast<int>(node.constant[0]);
    return index >= 0 && index <= 2 ? AXES[index] : 'x';
}

// Holds references only, so the program and the text must outlive it.
struct emitter {
    const zt_shader_program& program;
    glsl_text& text;

    // Does no range check; expression and statements test the index before they call it.
    const zt_shader_node& node(int index) const { return program.nodes[index]; }

    // W: a number widened to vec3.
    void widened(int index) {
        if (node(index).type == ZT_SHADER_COLOUR) {
            expression(index);
            return;
        }
        text.append("vec3(");
        expression(index);
        text.append(")");
    }

    // V: widened inside a colour node, plain inside a number node.
    void operand(int index, bool colour) {
        if (colour) {
            widened(index);
        } else {
            expression(index);
        }
    }

    // The built-ins written this way lack some mixed overloads, for example pow of a vec3 and a
    // float, so both arguments get the node's type: a colour raised to the number 2 becomes
    // "pow(pix, vec3(2.0))".
    void call(const char* name, const zt_shader_node& n) {
        const bool colour = n.type == ZT_SHADER_COLOUR;
        text.append("%s(", name);
        operand(n.a, colour);
        text.append(", ");
        operand(n.b, colour);
        text.append(")");
    }

    // Operands are not widened, because GLSL arithmetic operators accept a vec3 with a float. The
    // parentheses preserve the tree's grouping whatever the precedence, and the spaces keep a
    // negative constant apart from a minus: "(l0 - -2.0)", not "--".
    void infix(const char* symbol, const zt_shader_node& n) {
        text.append("(");
        expression(n.a);
        text.append(" %s ", symbol);
        expression(n.b);
        text.append(")");
    }

    void wrap(const char* before, int index, const char* after) {
        text.append("%s", before);
        expression(index);
        text.append("%s", after);
    }

    void expression(int index) {
        // An operand index outside the program writes nothing.
        if (index < 0 || index >= program.node_count) return;
        const zt_shader_node& n = node(index);
        char number[3][32];
        switch (n.op) {
            case ZT_SOP_CONSTANT:
                if (n.type == ZT_SHADER_COLOUR) {
                    for (int i = 0; i < 3; i++) format_float(n.constant[i], number[i]);
                    text.append("vec3(%s, %s, %s)", number[0], number[1], number[2]);
                } else {
                    format_float(n.constant[0], number[0]);
                    text.append("%s", number[0]);
                }
                return;
            case ZT_SOP_READ_VARIABLE: text.append("l%d", n.variable); return;
            case ZT_SOP_PIXEL_COLOUR: text.append("pix"); return;
            case ZT_SOP_OBJECT_COLOUR: text.append("base"); return;
            case ZT_SOP_LIGHT: text.append("light"); return;
            case ZT_SOP_TIME: text.append("time"); return;
            case ZT_SOP_POSITION: text.append("P.%c", axis(n)); return;
            case ZT_SOP_NORMAL: text.append("N.%c", axis(n)); return;
            case ZT_SOP_VERTEX: text.append("L.%c", axis(n)); return;
            case ZT_SOP_UV: text.append("UV.%c", axis(n)); return;
            case ZT_SOP_TEXTURE: text.append("tex"); return;
            case ZT_SOP_RGB:
                wrap("vec3(", n.a, ", ");
                expression(n.b);
                text.append(", ");
                expression(n.c);
                text.append(")");
                return;
            case ZT_SOP_ADD: infix("+", n); return;
            case ZT_SOP_SUB: infix("-", n); return;
            case ZT_SOP_MUL: infix("*", n); return;
            case ZT_SOP_DIV: infix("/", n); return;
            case ZT_SOP_MOD: call("mod", n); return;
            case ZT_SOP_MIN: call("min", n); return;
            case ZT_SOP_MAX: call("max", n); return;
            case ZT_SOP_POW: call("pow", n); return;
            case ZT_SOP_MIX: {
                const bool colour = n.type == ZT_SHADER_COLOUR;
                text.append("mix(");
                operand(n.a, colour);
                text.append(", ");
                operand(n.b, colour);
                // The blend factor stays a plain expression, since mix takes two vec3 values with
                // a float factor.
                wrap(", ", n.c, ")");
                return;
            }
            case ZT_SOP_CLAMP:
                wrap("clamp(", n.a, ", ");
                expression(n.b);
                wrap(", ", n.c, ")");
                return;
            case ZT_SOP_ABS: wrap("abs(", n.a, ")"); return;
            // GLSL leaves sqrt of a negative number undefined, so the operand is raised to at
            // least 0.
            case ZT_SOP_SQRT: wrap("sqrt(max(", n.a, ", 0.0))"); return;
            case ZT_SOP_FLOOR: wrap("floor(", n.a, ")"); return;
            case ZT_SOP_CEIL: wrap("ceil(", n.a, ")"); return;
            // Halves go upwards: 2.5 gives 3 and -2.5 gives -2. The built-in round leaves the
            // direction of halves to the implementation.
            case ZT_SOP_ROUND: wrap("floor(", n.a, " + 0.5)"); return;
            // Angles in the node program are degrees, while GLSL works in radians; the same holds
            // for cos and tan.
            case ZT_SOP_SIN: wrap("sin(radians(", n.a, "))"); return;
            case ZT_SOP_COS: wrap("cos(radians(", n.a, "))"); return;
            case ZT_SOP_TAN: wrap("tan(radians(", n.a, "))"); return;
            case ZT_SOP_EXP: wrap("exp(", n.a, ")"); return;
            // The logarithm is undefined at 0 and below, so the operand is held to at least 1e-30.
            case ZT_SOP_LN: wrap("log(max(", n.a, ", 1e-30))"); return;
            case ZT_SOP_CHANNEL:
                // The parentheses let a component be taken from any expression, as in "(pix).y".
                wrap("(", n.a, ").");
                text.append("%c", axis(n));
                return;
            // The weights add up to 1, so a grey colour keeps its value.
            case ZT_SOP_GRAY: wrap("dot(", n.a, ", vec3(0.299, 0.587, 0.114))"); return;
            case ZT_SOP_LT: infix("<", n); return;
            case ZT_SOP_EQ: infix("==", n); return;
            case ZT_SOP_GT: infix(">", n); return;
            case ZT_SOP_AND: infix("&&", n); return;
            case ZT_SOP_OR: infix("||", n); return;
            case ZT_SOP_NOT: wrap("(!", n.a, ")"); return;
            default: return;
        }
    }

    void statements(int index, int depth) {
        // next always points forward, so the walk ends; the count bounds it anyway.
        for (int steps = 0; index >= 0 && index < program.node_count && steps < program.node_count; steps++) {
            const zt_shader_node& n = node(index);
            // Pads an empty string to four spaces per level of depth.
            text.append("%*s", depth * 4, "");
            switch (n.op) {
                case ZT_SOP_SET_PIXEL:
                    text.append("pix = ");
                    widened(n.a);
                    text.append(";\n");
                    break;
                case ZT_SOP_SET_VERTEX:
                    text.append("vpos = ");
                    widened(n.a);
                    text.append(";\n");
                    break;
                case ZT_SOP_SET_VARIABLE:
                    text.append("l%d = ", n.variable);
                    expression(n.a);
                    text.append(";\n");
                    break;
                case ZT_SOP_IF:
                    // The parentheses GLSL requires after "if" come from the condition itself:
                    // comparisons, "&&", "||" and "!" each write their own pair.
                    wrap("if ", n.a, " {\n");
                    statements(n.b, depth + 1);
                    text.append("%*s}", depth * 4, "");
                    // A negative index means there is no else branch.
                    if (n.c >= 0) {
                        text.append(" else {\n");
                        statements(n.c, depth + 1);
                        text.append("%*s}", depth * 4, "");
                    }
                    text.append("\n");
                    break;
                default:
                    break;
            }
            index = n.next;
        }
    }
};

// Scans the whole node array rather than following the statements, so a read nested anywhere in an
// expression or branch is found.
bool reads_pixel_colour(const zt_shader_program& program) {
    for (int i = 0; i < program.node_count; i++) {
        if (program.nodes[i].op == ZT_SOP_PIXEL_COLOUR) return true;
    }
    return false;
}

// Both kinds of function take the same list, so expression can use these names without knowing the
// kind.
constexpr const char* PARAMETERS = "(vec3 P, vec3 N, vec3 L, vec2 UV, vec3 base, vec3 tex, float light, float time) {\n";

}  // namespace

extern "C" char* zt_shader_emit_glsl(const zt_shader_program* program) {
    if (program == nullptr) return nullptr;
    glsl_text text;
    text.data = static_cast<char*>(std::malloc(FIRST_SIZE));
    if (text.data == nullptr) return nullptr;
    text.data[0] = '\0';
    text.capacity = FIRST_SIZE;
    const bool vertex = program->kind == ZT_SHADER_VERTEX;
    if (vertex) {
        text.append("vec3 zt_vert%s", PARAMETERS);
        text.append("    vec3 vpos = P;\n");
        // The pixel colour can be read in a vertex shader too; it starts where
        // a fragment run starts it.
        if (reads_pixel_colour(*program)) text.append("    vec3 pix = base * light;\n");
    } else {
        text.append("vec3 zt_shade%s", PARAMETERS);
        text.append("    vec3 pix = base * light;\n");
    }
    // Locals are declared at the top of the function because one first set inside an if block must
    // still be visible after it. They are named by index, so l0 is the first variable, and a read
    // before any set gives zero.
    for (int i = 0; i < program->variable_count; i++) {
        if (program->variable_types[i] == ZT_SHADER_COLOUR) {
            text.append("    vec3 l%d = vec3(0.0);\n", i);
        } else {
            text.append("    float l%d = 0.0;\n", i);
        }
    }
    emitter{*program, text}.statements(program->root, 1);
    // A fragment colour is limited to 0 to 1 per channel; a vertex position may lie outside that
    // range and is returned unchanged.
    text.append(vertex ? "    return vpos;\n}\n" : "    return clamp(pix, 0.0, 1.0);\n}\n");
    // glsl_text has no destructor, so the buffer passes to the caller here.
    return text.data;
}
