// GLSL emission: golden texts of small programs, float literals, and every
// operation validated by glslangValidator when it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shader_stack_support.h"
#include "zt_shader_compile.h"

namespace {

using shader_stack::b;

// The GLSL text of the stack, or "ERROR: message".
std::string glsl(const std::string& json) {
    // The compiled value owns the program through a unique_ptr, so the program lives until this
    // function returns.
    const shader_stack::compiled out = shader_stack::compile(json);
    // The other branch is a std::string, so the GLSL text is copied into the result before the
    // program is freed. A failed compilation comes back as text too, so a golden comparison that
    // fails shows the compiler's message.
    return out.program != nullptr ? zt_shader_glsl(out.program.get()) : "ERROR: " + out.error;
}

// A stack of one Shader.Pixel block. The value is pasted in as JSON text, so a string needs its
// own quotes: "\"azul\"" is a text, "0.5" a number, and a b(...) call a nested block.
std::string pixel(const std::string& value) { return "[" + b("Shader.Pixel", value) + "]"; }

// The expected texts are compared byte for byte, so spaces and line ends here are part of the
// check. The pixel colour starts as the lit base colour, which is what a stack that never sets it
// would return.
const std::string FRAGMENT_HEAD =
    "vec3 zt_shade(vec3 P, vec3 N, vec3 L, vec2 UV, vec3 base, vec3 tex, float light, float time) {\n"
    "    vec3 pix = base * light;\n";
// The clamp comes once, at the return, so assignments to pix in the body may go outside 0 to 1.
const std::string FRAGMENT_FOOT = "    return clamp(pix, 0.0, 1.0);\n}\n";
// The parameter list is the same as the fragment function's, which lets one argument list in the
// glslang test call either of them. The position starts as P and, unlike the colour, is returned
// without a clamp.
const std::string VERTEX_HEAD =
    "vec3 zt_vert(vec3 P, vec3 N, vec3 L, vec2 UV, vec3 base, vec3 tex, float light, float time) {\n"
    "    vec3 vpos = P;\n";
const std::string VERTEX_FOOT = "    return vpos;\n}\n";

// Whole texts are compared, so a change in indentation, parentheses or declaration order fails
// here. Named colours become channels divided by 255: azul is 28, 126, 214, giving 0.109804,
// 0.494118, 0.839216. In the variables row, "n" and "c" become l0 and l1, declared at the top with
// zeros and typed by the value they are set to, float for the number and vec3 for the colour.
// Changing "n" by 1 then reads l0 and writes it back.
TEST(ShaderGlsl, GoldenTexts) {
    // Serves as the condition of the if-else row. The integer 0 has to come out as 0.0 in "P.y <
    // 0.0", because the other side is a float.
    const std::string lt = b("Operators.Lt", b("Shader.Y") + ",0");
    const struct {
        const char* name;
        std::string json;
        std::string text;
    } rows[] = {
        {"azul", pixel("\"azul\""), FRAGMENT_HEAD + "    pix = vec3(0.109804, 0.494118, 0.839216);\n" + FRAGMENT_FOOT},
        {"number widened", pixel("0.5"), FRAGMENT_HEAD + "    pix = vec3(0.5);\n" + FRAGMENT_FOOT},
        {"min of number and colour", pixel(b("Math.Min", "2," + b("Shader.Texture"))),
         FRAGMENT_HEAD + "    pix = min(vec3(2.0), tex);\n" + FRAGMENT_FOOT},
        {"variables and change",
         "[" + b("Variables.Set", "\"n\",1") + "," + b("Variables.Set", "\"c\",\"preto\"") + "," +
             b("Variables.Change", "\"n\",1") + "," + b("Shader.Pixel", b("Variables.Get", "\"n\"")) + "]",
         FRAGMENT_HEAD + "    float l0 = 0.0;\n    vec3 l1 = vec3(0.0);\n    l0 = 1.0;\n" +
             "    l1 = vec3(0.129412, 0.145098, 0.160784);\n    l0 = (l0 + 1.0);\n    pix = vec3(l0);\n" +
             FRAGMENT_FOOT},
        {"if else", "[{\"type\":\"Control.IfElse\",\"inputs\":[" + lt + "],\"mouths\":[[" + b("Shader.Pixel", "1") +
                        "],[" + b("Shader.Pixel", "0") + "," + b("Shader.Pixel", b("Shader.Light")) + "]]}]",
         FRAGMENT_HEAD + "    if (P.y < 0.0) {\n        pix = vec3(1.0);\n    } else {\n        pix = vec3(0.0);\n" +
             "        pix = vec3(light);\n    }\n" + FRAGMENT_FOOT},
        {"vertex", "[" + b("Shader.Vertex", b("Shader.VX") + "," + b("Math.Mul", b("Shader.VY") + ",2") + ",0") + "]",
         VERTEX_HEAD + "    vpos = vec3(L.x, (L.y * 2.0), 0.0);\n" + VERTEX_FOOT},
        // The pixel colour read in a vertex shader is declared there.
        {"vertex reading the pixel colour",
         "[" + b("Shader.Vertex", b("Shader.Red", b("Shader.PixelColor")) + ",0,0") + "]",
         VERTEX_HEAD + "    vec3 pix = base * light;\n    vpos = vec3((pix).x, 0.0, 0.0);\n" + VERTEX_FOOT},
    };
    // The expectation does not stop the loop, so one run reports all rows that differ, each under
    // its name.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(glsl(row.json), row.text);
    }
}

// Each value is sent through a pixel assignment, so the literal is read back from inside
// vec3(...), where a lone number is widened to a colour.
TEST(ShaderGlsl, FloatLiterals) {
    const struct {
        // JSON text of the value. Infinity and not-a-number have no JSON number, so those rows
        // pass quoted strings that the compiler turns into numbers, while 1e300 is a valid JSON
        // number that is too large for a float.
        const char* input;
        // Six significant digits are kept, so 123456789 becomes 1.23457e+08 and -9999999 rounds to
        // -1e+07. A result with neither point nor exponent gets ".0": 100000 has six digits and
        // becomes 100000.0, while 1000000 has seven and already comes out as 1e+06.
        const char* literal;
    } rows[] = {
        {"1", "1.0"},
        {"0.5", "0.5"},
        {"-3", "-3.0"},
        {"1e-05", "1e-05"},
        {"123456789", "1.23457e+08"},
        {"100000", "100000.0"},
        // "%.6g" writes these with an exponent; ".0" after it is no float literal.
        {"1000000", "1e+06"},
        {"2500000", "2.5e+06"},
        {"-9999999", "-1e+07"},
        // No GLSL literal for these: the largest float of the sign, and zero.
        {"\"inf\"", "3.40282e+38"},
        {"\"-inf\"", "-3.40282e+38"},
        {"\"nan\"", "0.0"},
        {"1e300", "3.40282e+38"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(glsl(pixel(row.input)), FRAGMENT_HEAD + "    pix = vec3(" + row.literal + ");\n" + FRAGMENT_FOOT);
    }
}

// Every operation, in programs of both kinds, compiled by glslangValidator
// inside a #version 450 stub.
TEST(ShaderGlsl, EveryOperationCompilesWithGlslang) {
    // The shell's "command -v" exits with a non-zero status when the tool is not on the path; the
    // test is then skipped, not failed.
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
    }
    const std::string c = b("Shader.ObjectColor");
    const std::string n = b("Shader.Time");
    const std::string lt = b("Operators.Lt", b("Shader.X") + "," + b("Shader.NX"));
    const std::string eq = b("Operators.Eq", b("Shader.Z") + "," + b("Shader.NZ"));
    const std::string gt = b("Operators.Gt", b("Shader.U") + "," + b("Shader.V"));
    // Reads as (X < NX and Z == NZ) or not (U > V), which puts the three comparisons and the three
    // logical operators into one condition used by both programs.
    const std::string cond = b("Operators.Or", b("Operators.And", lt + "," + eq) + "," + b("Operators.Not", gt));
    // Both expressions grow by wrapping: each pass of the loops below makes the previous text an
    // input of the next block. The result is one deep expression that holds each listed operation,
    // built only to be compiled and never evaluated for a value.
    std::string colour_sum = b("Shader.PixelColor");
    std::string number_sum = b("Shader.Light");
    // Two-input operations. The colour expression is wrapped twice per pass, with the number on
    // the right and then on the left, because GLSL treats mixed vec3 and float arguments
    // differently depending on the function and the side.
    for (const char* id : {"Math.Add", "Math.Sub", "Math.Mul", "Math.Div", "Math.Mod", "Math.Min", "Math.Max",
                           "Number.Pow"}) {
        colour_sum = b(id, colour_sum + "," + n);  // colour op number
        colour_sum = b(id, n + "," + colour_sum);  // number op colour
        number_sum = b(id, number_sum + "," + b("Shader.NY"));
    }
    // One-input functions, applied once to a vec3 and once to a float expression.
    for (const char* id : {"Math.Abs", "Number.Sqrt", "Number.Floor", "Number.Ceil", "Number.Round", "Number.Sin",
                           "Number.Cos", "Number.Tan", "Number.Exp", "Number.Ln"}) {
        colour_sum = b(id, colour_sum);
        number_sum = b(id, number_sum);
    }
    const std::string mixed = b("Shader.Mix", colour_sum + "," + b("Shader.Texture") + ",0.5");
    const std::string clamped = b("Number.Clamp", mixed + ",0,1");
    // Takes the deep colour expression apart through its red channel and builds a new colour with
    // channels from two other sources, one of them a hexadecimal colour text.
    const std::string channels = b("Shader.Rgb", b("Shader.Red", clamped) + "," + b("Shader.Green", c) + "," +
                                                     b("Shader.Blue", b("Shader.Color", "\"#10ff20\"")));
    // The variable "k" holds a colour and "g" a number, so Set, Change and Get are compiled for
    // both types. The change of "k" carries 1000000 and -3, which puts an exponent literal and a
    // negative one in front of the real GLSL parser. The last block mixes two plain numbers, which
    // must be widened before they can be a pixel colour.
    const std::string fragment =
        "[" + b("Variables.Set", "\"k\"," + channels) + "," + b("Variables.Set", "\"g\"," + b("Shader.Gray", c)) +
        "," + b("Variables.Change", "\"g\"," + b("Number.Pi")) + "," + b("Variables.Change", "\"k\"," + b("Shader.Rgb", "1000000,0.5,-3")) +
        ",{\"type\":\"Control.IfElse\",\"inputs\":[" + cond + "],\"mouths\":[[" +
        b("Shader.Pixel", b("Variables.Get", "\"k\"")) + "],[" + b("Shader.Pixel", number_sum) + "]]}," +
        b("Shader.Pixel", b("Shader.Mix", "1,2," + b("Variables.Get", "\"g\""))) + "]";
    // Reading the pixel colour here makes the compiler declare pix inside the vertex function. The
    // assignment sits in an if without an else, so the starting position is what remains when the
    // condition is false.
    const std::string vertex =
        "[{\"type\":\"Control.If\",\"inputs\":[" + cond + "],\"mouths\":[[" +
        b("Shader.Vertex", b("Shader.VX") + "," + b("Shader.Gray", b("Shader.PixelColor")) + "," + b("Shader.VZ")) +
        "]]}]";

    const struct {
        const char* name;
        const std::string& json;
        const char* call;
    } rows[] = {
        {"fragment", fragment, "zt_shade"},
        {"vertex", vertex, "zt_vert"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = glsl(row.json);
        // Finding "ERROR" at position 0 is a prefix test. It must end the test, since an error
        // message is no shader to hand to the validator.
        ASSERT_EQ(text.rfind("ERROR", 0), std::string::npos) << text;
        // mkstemps replaces the X's in place, so this is a writable array and not a string
        // literal. The 5 below is the length of ".frag", the suffix from which glslangValidator
        // takes the shader stage; the vertex function is also compiled as a plain function in that
        // stage.
        char path[] = "/tmp/zt_shader_XXXXXX.frag";
        const int fd = mkstemps(path, 5);
        ASSERT_GE(fd, 0);
        // Only the unique file name is needed; the stream below opens the file again by path.
        close(fd);
        {
            // The block around the stream closes it, and so flushes the text to disk, before the
            // validator reads the file.
            std::ofstream out(path);
            // GLSL wants the #version line first, so the generated text follows it. The arguments
            // in main keep the order P, N, L, UV, base, tex, light, time.
            out << "#version 450\n" << text << "layout(location = 0) out vec4 zt_out;\nvoid main() {\n"
                << "    zt_out = vec4(" << row.call
                << "(vec3(0.0), vec3(0.0, 1.0, 0.0), vec3(0.0), vec2(0.0), vec3(1.0), vec3(1.0), 1.0, 0.0), 1.0);\n}\n";
        }
        const std::string command = std::string("glslangValidator ") + path + " >/dev/null 2>&1";
        // The tool's output is discarded, so the shader text is printed on failure to be compiled
        // by hand.
        EXPECT_EQ(std::system(command.c_str()), 0) << text;
        std::remove(path);
    }
}

}  // namespace
