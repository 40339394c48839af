// The shader compiler: first-error messages, node shapes, types and variables.
#include <gtest/gtest.h>

#include <string>

#include "shader_stack_support.h"
#include "zt_json.h"
#include "zt_shader_compile.h"

namespace {

using shader_stack::b;
using shader_stack::compile;
using shader_stack::compiled;

// These helpers build the JSON text of a program. The second argument of b is pasted between the
// brackets of "inputs", so several inputs travel in one string, parted by commas, and a text input
// brings its own quotes.
std::string pixel(const std::string& value) { return b("Shader.Pixel", value); }
// The name is quoted here but the value is pasted as it is, so it may be a number, a text with its
// own quotes or a whole nested block.
std::string set(const std::string& name, const std::string& value) {
    return b("Variables.Set", "\"" + name + "\"," + value);
}
std::string get(const std::string& name) { return b("Variables.Get", "\"" + name + "\""); }
// Wraps statements into the array the compiler expects. The caller puts the commas between them.
std::string stack(const std::string& statements) { return "[" + statements + "]"; }

// One faulty program and the exact message it must give. The text is compared whole, so a change
// of wording in the compiler has to be made here too.
struct message_row {
    const char* name;
    std::string json;
    const char* message;
};

TEST(ShaderCompile, FirstErrorMessages) {
    // A ready condition, for the rows that put a boolean where a number or a colour belongs.
    const std::string lt = b("Operators.Lt", "1,2");
    // A few rules behind the rows: the kind of shader is shared with the bodies of ifs, so a
    // vertex statement inside one clashes with a pixel before it. A variable takes its type from
    // its first set, and does not exist yet while that set's own value is compiled. Operators.Lt
    // compiles its second input first, which is why B.Two is reported and not A.One.
    const message_row rows[] = {
        {"not an array", "{}", "encaixe uma pilha de blocos de shader"},
        {"empty stack", "[]",
         "o shader está vazio (use \"cor do pixel = ...\" ou \"mude a posição do vértice para ...\")"},
        {"only variables", stack(set("x", "1")),
         "o shader está vazio (use \"cor do pixel = ...\" ou \"mude a posição do vértice para ...\")"},
        {"unknown statement", stack(b("Looks.Say", "1")), "o comando \"Looks.Say\" não pode ser usado num shader"},
        {"typeless statement", stack("42"), "o comando \"\" não pode ser usado num shader"},
        {"unknown reporter", stack(pixel(b("Sensing.Mouse"))), "o bloco \"Sensing.Mouse\" não pode ser usado num shader"},
        {"pixel after vertex", stack(b("Shader.Vertex", "0,0,0") + "," + pixel("1")),
         "\"cor do pixel\" não vale num shader de vértice"},
        {"vertex after pixel inside an if",
         stack(pixel("1") + ",{\"type\":\"Control.If\",\"inputs\":[" + lt + "],\"mouths\":[[" +
               b("Shader.Vertex", "0,0,0") + "]]}"),
         "\"mude a posição do vértice\" não vale num shader de fragmento"},
        {"pixel of a condition", stack(pixel(lt)), "\"cor do pixel =\" recebe uma cor ou um número"},
        {"vertex of a colour", stack(b("Shader.Vertex", "\"azul\",0,0")),
         "\"mude a posição do vértice\" recebe três números"},
        {"if of a number", stack(pixel("1") + "," + b("Control.If", "1")), "o \"se\" do shader precisa de uma condição"},
        {"set without name", stack(b("Variables.Set", "\"\",1") + "," + pixel("1")),
         "\"mude\" sem nome de variável no shader"},
        {"change with a number name", stack(b("Variables.Change", "3,1") + "," + pixel("1")),
         "\"mude\" sem nome de variável no shader"},
        {"variable of a condition", stack(set("x", lt)), "uma variável do shader guarda número ou cor, não condição"},
        {"number then colour", stack(set("x", "1") + "," + set("x", "\"azul\"")),
         "a variável \"x\" guarda um número e recebeu uma cor"},
        {"change of another type", stack(set("c", "\"azul\"") + "," + b("Variables.Change", "\"c\",1")),
         "a variável \"c\" guarda uma cor e recebeu um número"},
        {"read before set", stack(pixel(get("y"))), "a variável \"y\" é usada antes de receber um valor no shader"},
        {"set reading itself", stack(set("x", b("Math.Add", get("x") + ",1"))),
         "a variável \"x\" é usada antes de receber um valor no shader"},
        {"change before set", stack(b("Variables.Change", "\"n\",1")),
         "a variável \"n\" é usada antes de receber um valor no shader"},
        {"literal neither number nor colour", stack(pixel("\"12abc\"")), "\"12abc\" não é número nem cor"},
        {"trailing blank", stack(pixel("\"2.5 \"")), "\"2.5 \" não é número nem cor"},
        {"unknown colour", stack(pixel(b("Shader.Color", "\"fúcsia\""))),
         "cor desconhecida \"fúcsia\" (use um nome ou #rrggbb)"},
        {"colour of a number input", stack(pixel(b("Shader.Color", "7"))),
         "cor desconhecida \"\" (use um nome ou #rrggbb)"},
        {"rgb of a colour", stack(pixel(b("Shader.Rgb", "\"azul\",0,0"))), "\"cor r g b\" recebe três números"},
        {"mix by a colour", stack(pixel(b("Shader.Mix", "1,2,\"azul\""))),
         "\"misture ... por\" recebe um número (0 a 1)"},
        {"mix of a condition", stack(pixel(b("Shader.Mix", lt + ",2,0.5"))), "uma condição não entra numa conta"},
        {"clamp by a colour", stack(pixel(b("Number.Clamp", "1,\"azul\",2"))), "os limites de \"limite\" são números"},
        {"compare colours", stack(pixel(b("Operators.Gt", "\"azul\",1"))),
         "só dá para comparar números (use \"vermelho de\", \"brilho de\"...)"},
        {"and of numbers", stack(pixel(b("Operators.And", "1," + lt))), "\"e\", \"ou\" e \"não\" juntam condições"},
        {"not of a colour", stack(pixel(b("Operators.Not", "\"azul\""))), "\"e\", \"ou\" e \"não\" juntam condições"},
        {"sum of a condition", stack(pixel(b("Math.Add", lt + ",1"))), "uma condição não entra numa conta"},
        {"sine of a condition", stack(pixel(b("Number.Sin", lt))), "uma condição não entra numa conta"},
        {"lt reports input 1 first", stack(pixel(b("Operators.Lt", b("A.One") + "," + b("B.Two")))),
         "o bloco \"B.Two\" não pode ser usado num shader"},
        // GLSL cannot take a channel of a boolean: refused instead of emitted.
        {"red of a condition", stack(pixel(b("Shader.Red", lt))),
         "\"vermelho de\", \"verde de\", \"azul de\" e \"brilho de\" recebem uma cor ou um número"},
        {"gray of a condition", stack(pixel(b("Shader.Gray", lt))),
         "\"vermelho de\", \"verde de\", \"azul de\" e \"brilho de\" recebem uma cor ou um número"},
        // A nameless read used to drop its statement and the rest without a word.
        {"nameless read", stack(set("x", "1") + "," + pixel(b("Variables.Get"))), "variável sem nome no shader"},
        {"read of a number name", stack(set("x", "1") + "," + pixel(b("Variables.Get", "5"))),
         "variável sem nome no shader"},
    };
    for (const message_row& row : rows) {
        SCOPED_TRACE(row.name);
        // compile gives back the program together with the error text. A failure has to show in
        // both: no program at all, not a partial one, and the message.
        compiled out = compile(row.json);
        EXPECT_EQ(out.program, nullptr);
        EXPECT_EQ(out.error, row.message);
    }
}

// The first statement settles the kind here, a pixel for a fragment shader and a vertex for a
// vertex shader. Both programs must carry a valid root index, or generated text, with no error
// left in the buffer.
TEST(ShaderCompile, SuccessClearsTheBufferAndSetsKindRootAndText) {
    compiled fragment = compile(stack(pixel("\"azul\"")));
    ASSERT_NE(fragment.program, nullptr) << fragment.error;
    EXPECT_EQ(fragment.error, "");
    EXPECT_EQ(zt_shader_kind(fragment.program.get()), ZT_SHADER_FRAGMENT);
    // Nodes refer to one another by index into one array, with -1 for none, so a compiled program
    // has a root of 0 or more.
    EXPECT_GE(fragment.program->root, 0);
    EXPECT_NE(std::string(zt_shader_glsl(fragment.program.get())), "");

    compiled vertex = compile(stack(b("Shader.Vertex", b("Shader.VX") + ",0,0")));
    ASSERT_NE(vertex.program, nullptr) << vertex.error;
    EXPECT_EQ(zt_shader_kind(vertex.program.get()), ZT_SHADER_VERTEX);

    // The accessors accept a null program, so the result of a failed compile can be passed on: the
    // kind is 0, the text is empty and freeing does nothing.
    EXPECT_EQ(zt_shader_kind(nullptr), 0);
    EXPECT_STREQ(zt_shader_glsl(nullptr), "");
    zt_shader_free(nullptr);
}

TEST(ShaderCompile, MessagesAreCutToTheBufferAndNeedNoBuffer) {
    // The parsed tree stays with the test: compiling does not release it, so it serves again for
    // the call without a buffer and is released at the end.
    zt_json_node* empty = zt_json_parse("[]", nullptr, 0);
    // Filled with z's, so that the check would notice a buffer left unwritten. Its 8 bytes hold 7
    // of text and the final NUL, which cuts "o shader está vazio" to "o shade".
    char small[8] = "zzzzzzz";
    EXPECT_EQ(zt_shader_compile(empty, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "o shade");
    // The cut never splits a letter: "a variável" cut at 7 bytes keeps "a vari".
    zt_json_node* unread = zt_json_parse(
        "[{\"type\":\"Shader.Pixel\",\"inputs\":[{\"type\":\"Variables.Get\",\"inputs\":[\"q\"]}]}]", nullptr, 0);
    EXPECT_EQ(zt_shader_compile(unread, small, sizeof small), nullptr);
    // "a vari" is 6 bytes and á needs two more, which makes 8 where 7 fit. The letter is dropped
    // whole and one byte of the buffer stays unused.
    EXPECT_STREQ(small, "a vari");
    zt_json_release(unread);
    // The message is optional: with a null buffer of size 0 the failure shows in the null result
    // alone. A null tree fails in the same way.
    EXPECT_EQ(zt_shader_compile(empty, nullptr, 0), nullptr);
    EXPECT_EQ(zt_shader_compile(nullptr, nullptr, 0), nullptr);
    zt_json_release(empty);
}

// The input node of the first statement, which in the tests here is the pixel statement. The
// reference points into the program's own array, so out must hold a program, hence the ASSERT
// before each use, and must outlive the reference.
const zt_shader_node& root_value(const compiled& out) {
    const zt_shader_program& p = *out.program;
    return p.nodes[p.nodes[p.root].a];
}

// Literals, named colours and pi all end as one constant node, with no call left to evaluate in
// the shader.
TEST(ShaderCompile, LiteralsAndConstants) {
    struct row {
        const char* name;
        std::string input;
        int32_t type;
        float r, g, bl;
    };
    // A number is repeated in the three channels, so 0.25 is stored as 0.25, 0.25, 0.25. A colour
    // stores its bytes divided by 255: #ff8000 gives 1, 128/255 or about 0.502, and 0. A missing
    // input counts as the number 0. A blank before a number is accepted, whereas one after it is
    // an error.
    const row rows[] = {
        {"empty input", "null", ZT_SHADER_NUMBER, 0, 0, 0},
        {"json number", "0.25", ZT_SHADER_NUMBER, 0.25f, 0.25f, 0.25f},
        {"leading blank", "\" 2.5\"", ZT_SHADER_NUMBER, 2.5f, 2.5f, 2.5f},
        {"colour name any case", "\"AZUL\"", ZT_SHADER_COLOUR, 0x1c / 255.0f, 0x7e / 255.0f, 0xd6 / 255.0f},
        {"hex colour", "\"#ff8000\"", ZT_SHADER_COLOUR, 1.0f, 0x80 / 255.0f, 0.0f},
        {"Shader.Color", b("Shader.Color", "\"dourado\""), ZT_SHADER_COLOUR, 0xf0 / 255.0f, 0xb4 / 255.0f, 0.0f},
        {"pi", b("Number.Pi"), ZT_SHADER_NUMBER, 3.1415927f, 3.1415927f, 3.1415927f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        compiled out = compile(stack(pixel(r.input)));
        ASSERT_NE(out.program, nullptr) << out.error;
        const zt_shader_node& value = root_value(out);
        EXPECT_EQ(value.op, ZT_SOP_CONSTANT);
        EXPECT_EQ(value.type, r.type);
        EXPECT_FLOAT_EQ(value.constant[0], r.r);
        EXPECT_FLOAT_EQ(value.constant[1], r.g);
        EXPECT_FLOAT_EQ(value.constant[2], r.bl);
    }
}

// Taking a channel of a number adds no node, because a number stands for the same value in the
// three channels.
TEST(ShaderCompile, ChannelsOfNumbersAreTheNumberItself) {
    compiled number = compile(stack(pixel(b("Shader.Red", "0.5"))));
    ASSERT_NE(number.program, nullptr);
    EXPECT_EQ(root_value(number).op, ZT_SOP_CONSTANT);
    // The two nodes are the pixel statement and the constant. A third would mean that a channel
    // operation had been added for nothing.
    EXPECT_EQ(number.program->node_count, 2);

    // The channel index is kept in the first constant of the node, as a float: 0 for red, 1 for
    // green and 2 for blue.
    const struct {
        const char* id;
        float channel;
    } channels[] = {{"Shader.Red", 0}, {"Shader.Green", 1}, {"Shader.Blue", 2}};
    for (const auto& row : channels) {
        SCOPED_TRACE(row.id);
        compiled colour = compile(stack(pixel(b(row.id, "\"azul\""))));
        ASSERT_NE(colour.program, nullptr);
        EXPECT_EQ(root_value(colour).op, ZT_SOP_CHANNEL);
        EXPECT_EQ(root_value(colour).type, ZT_SHADER_NUMBER);
        EXPECT_EQ(root_value(colour).constant[0], row.channel);
    }
    // Brightness is an operation of its own, not a fourth channel index. The input has to be a
    // colour, as a number would be passed through.
    compiled gray = compile(stack(pixel(b("Shader.Gray", b("Shader.Texture")))));
    ASSERT_NE(gray.program, nullptr);
    EXPECT_EQ(root_value(gray).op, ZT_SOP_GRAY);
}

// The type follows the inputs: two numbers give a number, and a colour on one side makes the
// result a colour, as in 2 * "azul". Clamp takes the type of the value it limits, although its
// limits are numbers, and Shader.Rgb builds a colour out of three numbers.
TEST(ShaderCompile, TypesOfOperations) {
    struct row {
        const char* name;
        std::string value;
        int32_t op;
        int32_t type;
    };
    const row rows[] = {
        {"number + number", b("Math.Add", "1,2"), ZT_SOP_ADD, ZT_SHADER_NUMBER},
        {"number * colour", b("Math.Mul", "2,\"azul\""), ZT_SOP_MUL, ZT_SHADER_COLOUR},
        {"Number.Div", b("Number.Div", "1,2"), ZT_SOP_DIV, ZT_SHADER_NUMBER},
        {"abs of colour", b("Math.Abs", b("Shader.ObjectColor")), ZT_SOP_ABS, ZT_SHADER_COLOUR},
        {"clamp of colour", b("Number.Clamp", b("Shader.PixelColor") + ",0,1"), ZT_SOP_CLAMP, ZT_SHADER_COLOUR},
        {"mix of colours", b("Shader.Mix", "\"azul\",\"rosa\",0.5"), ZT_SOP_MIX, ZT_SHADER_COLOUR},
        {"rgb", b("Shader.Rgb", "1,0.5,0"), ZT_SOP_RGB, ZT_SHADER_COLOUR},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        compiled out = compile(stack(pixel(r.value)));
        // ASSERT and not EXPECT, since root_value reads through the program on the next lines.
        ASSERT_NE(out.program, nullptr) << out.error;
        EXPECT_EQ(root_value(out).op, r.op);
        EXPECT_EQ(root_value(out).type, r.type);
    }
}

// Covers how an if takes part in choosing the kind, and the shape of its node when the body is
// empty.
TEST(ShaderCompile, IfStatementsAndKind) {
    const std::string lt = b("Operators.Lt", b("Shader.Y") + ",0");
    // A pixel inside the body alone decides the kind.
    compiled inside = compile(stack("{\"type\":\"Control.If\",\"inputs\":[" + lt + "],\"mouths\":[[" + pixel("1") + "]]}"));
    // The if comes first and its own node says nothing about the kind, so the kind has to come
    // from the pixel found while its body is compiled.
    ASSERT_NE(inside.program, nullptr) << inside.error;
    EXPECT_EQ(inside.program->kind, ZT_SHADER_FRAGMENT);

    // The pixel before the if is needed: a stack without a pixel or vertex statement is refused as
    // an empty shader, and this body has neither.
    compiled empty = compile(stack(pixel("1") + ",{\"type\":\"Control.If\",\"inputs\":[" + lt + "],\"mouths\":[[]]}"));
    ASSERT_NE(empty.program, nullptr) << empty.error;
    const zt_shader_program& p = *empty.program;
    // Statements form a chain through next. The root is the pixel, so one step along it leads to
    // the if, whose own next is -1 because it ends the stack.
    const zt_shader_node& statement = p.nodes[p.nodes[p.root].next];
    EXPECT_EQ(statement.op, ZT_SOP_IF);
    EXPECT_EQ(statement.b, -1);
    EXPECT_EQ(statement.c, -1);
    EXPECT_EQ(statement.next, -1);
    EXPECT_EQ(p.nodes[statement.a].op, ZT_SOP_LT);
}

TEST(ShaderCompile, Variables) {
    // The name is 40 bytes long and is stored cut to 31. Set and read are cut alike, so they meet
    // in one variable; otherwise the read would fail as used before it was set.
    const std::string long_name(40, 'v');
    compiled cut = compile(stack(set(long_name, "1") + "," + pixel(get(long_name))));
    ASSERT_NE(cut.program, nullptr) << cut.error;
    EXPECT_EQ(std::string(cut.program->variable_names[0]), long_name.substr(0, 31));
    EXPECT_EQ(cut.program->variable_count, 1);

    // A change has no operation of its own. It becomes a set whose value is an addition, and the
    // first input of that addition reads the variable, so c = c + #010203 keeps the colour type of
    // the first set.
    compiled change = compile(stack(set("c", "\"azul\"") + "," + b("Variables.Change", "\"c\",\"#010203\"") + "," + pixel(get("c"))));
    ASSERT_NE(change.program, nullptr) << change.error;
    EXPECT_EQ(change.program->variable_types[0], ZT_SHADER_COLOUR);
    const zt_shader_program& p = *change.program;
    // The root is the first set, so its next is the statement made from the change.
    const zt_shader_node& second = p.nodes[p.nodes[p.root].next];
    EXPECT_EQ(second.op, ZT_SOP_SET_VARIABLE);
    EXPECT_EQ(p.nodes[second.a].op, ZT_SOP_ADD);
    EXPECT_EQ(p.nodes[p.nodes[second.a].a].op, ZT_SOP_READ_VARIABLE);

    // v0 to v31 fill the 32 places exactly, and the set of v32 is the first to be refused. The
    // closing pixel keeps the stack from failing as empty, which would hide the limit.
    std::string many;
    for (int i = 0; i < 32; i++) many += set("v" + std::to_string(i), "1") + ",";
    compiled full = compile(stack(many + pixel("1")));
    ASSERT_NE(full.program, nullptr) << full.error;
    EXPECT_EQ(full.program->variable_count, 32);
    compiled over = compile(stack(many + set("v32", "1") + "," + pixel("1")));
    EXPECT_EQ(over.program, nullptr);
    EXPECT_EQ(over.error, "o shader tem variáveis demais (máximo 32)");
}

TEST(ShaderCompile, NodeArrayGrowsPastItsFirstCapacity) {
    std::string sum = "1";
    // Each pass wraps the sum so far as the first input of a new addition, which gives a tree
    // nested 100 deep on the left.
    for (int i = 0; i < 100; i++) sum = b("Math.Add", sum + ",1");
    compiled out = compile(stack(pixel(sum)));
    ASSERT_NE(out.program, nullptr) << out.error;
    // One pixel statement, 100 additions each with its own literal 1, and the innermost 1: 1 + 200
    // + 1 = 202 nodes.
    EXPECT_EQ(out.program->node_count, 1 + 100 * 2 + 1);
    EXPECT_GE(out.program->node_capacity, out.program->node_count);
    // The inputs of an addition must sit before it in the array. Checking this over the full
    // length also shows that the indexes stayed right while the array grew.
    for (int i = 0; i < out.program->node_count; i++) {
        const zt_shader_node& n = out.program->nodes[i];
        if (n.op == ZT_SOP_ADD) {
            EXPECT_LT(n.a, i);
            EXPECT_LT(n.b, i);
        }
    }
}

}  // namespace
