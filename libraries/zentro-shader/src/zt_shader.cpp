// The "zentro-shader" block library: the Shader.* blocks that scripts snap into
// the stack of a compiled shader. The shader compiler gives them their meaning;
// evaluated anywhere else they only say where they belong.
#include "zt_shader.h"

#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Defined below.
void zt_shader_fini(zt_runtime_context* runtime, zt_library* library);
// Declared ahead because DESCRIPTOR takes its address before the body appears; the definition near
// the end reopens the unnamed namespace, which is the same one throughout this source.
bool zt_shader_init(zt_runtime_context* runtime, zt_library* library);

// Ties the library's name and version to its init and fini functions. It has static storage, so
// the pointer zt_shader_descriptor() hands out stays valid for the whole run.
const zt_library_descriptor DESCRIPTOR = {"zentro-shader", "1.0.0", zt_shader_init, zt_shader_fini};

const zt_category_record CATEGORY = {"Shader", 0.06f, 0.64f, 0.64f, 1.0f, 0.04f, 0.48f, 0.48f, 1.0f};

// Path passed along when the blocks' documentation is registered, so it has to follow this source
// if it moves.
constexpr const char* SOURCE = "libraries/zentro-shader/src/zt_shader.cpp";

// Shared evaluator of every row in TYPES. It computes nothing and sets no output: it only records
// an error naming the block by its spec text. The block, its type and the spec may each be null,
// in which case the message falls back to "de shader".
void eval_outside(zt_block* block, zt_runtime_context* context) {
    const zt_block_type* type = block != nullptr ? block->type : nullptr;
    const char* spec = type != nullptr && type->spec != nullptr ? type->spec : "de shader";
    zt_runtime_set_error(context, "o bloco \"%s\" só funciona dentro de \"compile o shader\"", spec);
}

// Port lists shared by the rows below. The order matters: entry 0 is the input the shader compiler
// reads as index 0, and so on.
const zt_port_spec ONE_INPUT[] = {{"a", 0}};
const zt_port_spec THREE_INPUTS[] = {{"a", 0}, {"b", 0}, {"c", 0}};
const zt_port_spec VALUE_OUTPUT[] = {{"valor", 0}};

// Builds the row of a block that produces no value. No output ports are set here, which is what
// separates a statement from a reporter.
constexpr zt_builtin_type statement(const char* name, const zt_port_spec* inputs, int count, const char* spec,
                                    const char* defaults, const char* description) {
    zt_builtin_type row;
    row.name = name;
    row.inputs = inputs;
    row.input_count = count;
    row.evaluate = eval_outside;
    row.spec = spec;
    row.defaults = defaults;
    row.documented_name = "eval_outside";
    row.description = description;
    return row;
}

// Starts from a statement row and adds the single "valor" output, so both kinds share the same
// evaluator and documentation fields.
constexpr zt_builtin_type reporter(const char* name, const zt_port_spec* inputs, int count, const char* spec,
                                   const char* defaults, const char* description) {
    zt_builtin_type row = statement(name, inputs, count, spec, defaults, description);
    row.outputs = VALUE_OUTPUT;
    row.output_count = 1;
    return row;
}

// Each id here must match, letter for letter, one handled in zt_shader_compile.cpp; a row renamed
// on one side only is refused there as unusable in a shader. In a spec %1 stands for the first
// input, %2 for the second. Defaults go by position between bars: "|0|0" leaves x empty and gives
// y and z a 0, while "1|0.5|0" fills all three.
const zt_builtin_type TYPES[] = {
    statement("Shader.Pixel", ONE_INPUT, 1, "cor do pixel = %1", nullptr,
              "Muda a cor do pixel (uma cor, ou um número para cinza). Faz o shader ser de FRAGMENTO"),
    statement("Shader.Vertex", THREE_INPUTS, 3, "mude a posição do vértice para x %1 y %2 z %3", "|0|0",
              "A posição do vértice no espaço do objeto (a câmera e o mova/gire aplicam por cima). Faz o shader "
              "ser de VÉRTICE"),
    reporter("Shader.PixelColor", nullptr, 0, "cor do pixel", nullptr,
             "A cor do pixel até aqui (começa com a cor do objeto já iluminada)"),
    reporter("Shader.ObjectColor", nullptr, 0, "cor do objeto", nullptr,
             "A cor dada ao objeto (\"mude a cor de\"), sem luz"),
    reporter("Shader.Light", nullptr, 0, "luz", nullptr, "Claridade do ponto (luz ambiente + sol), de 0 a 1"),
    reporter("Shader.Time", nullptr, 0, "tempo", nullptr, "Segundos desde a \"nova cena 3D\""),
    reporter("Shader.X", nullptr, 0, "x do ponto", nullptr, "Posição x do ponto no mundo"),
    reporter("Shader.Y", nullptr, 0, "y do ponto", nullptr, "Posição y do ponto no mundo"),
    reporter("Shader.Z", nullptr, 0, "z do ponto", nullptr, "Posição z do ponto no mundo"),
    reporter("Shader.NX", nullptr, 0, "x da normal", nullptr, "Para onde a superfície aponta (x, de -1 a 1)"),
    reporter("Shader.NY", nullptr, 0, "y da normal", nullptr, "Para onde a superfície aponta (y: 1 = para cima)"),
    reporter("Shader.NZ", nullptr, 0, "z da normal", nullptr, "Para onde a superfície aponta (z)"),
    reporter("Shader.VX", nullptr, 0, "x do vértice", nullptr,
             "Posição x do vértice antes de mover o objeto (espaço do objeto)"),
    reporter("Shader.VY", nullptr, 0, "y do vértice", nullptr, "Posição y do vértice antes de mover o objeto"),
    reporter("Shader.VZ", nullptr, 0, "z do vértice", nullptr, "Posição z do vértice antes de mover o objeto"),
    reporter("Shader.U", nullptr, 0, "u do uv", nullptr, "Coordenada de textura u do ponto (0 a 1)"),
    reporter("Shader.V", nullptr, 0, "v do uv", nullptr, "Coordenada de textura v do ponto (0 a 1)"),
    reporter("Shader.Texture", nullptr, 0, "textura do pixel", nullptr,
             "A cor da textura de albedo do material neste ponto (branco se o objeto não tem textura)"),
    reporter("Shader.Rgb", THREE_INPUTS, 3, "cor r %1 g %2 b %3", "1|0.5|0", "Uma cor pelos canais, de 0 a 1"),
    reporter("Shader.Color", ONE_INPUT, 1, "cor %1", "azul", "Uma cor pelo nome (azul, dourado...) ou #rrggbb"),
    reporter("Shader.Mix", THREE_INPUTS, 3, "misture %1 com %2 por %3", "||0.5",
             "Mistura duas cores (ou números): 0 = a primeira, 1 = a segunda"),
    reporter("Shader.Red", ONE_INPUT, 1, "vermelho de %1", nullptr, "O canal vermelho de uma cor"),
    reporter("Shader.Green", ONE_INPUT, 1, "verde de %1", nullptr, "O canal verde de uma cor"),
    reporter("Shader.Blue", ONE_INPUT, 1, "azul de %1", nullptr, "O canal azul de uma cor"),
    reporter("Shader.Gray", ONE_INPUT, 1, "brilho de %1", nullptr, "Quão clara é a cor (0 = preto, 1 = branco)"),
};

// Two statements plus 23 reporters. The build stops when a row is added or dropped, a reminder to
// bring the compiler's own tables into line.
static_assert(std::size(TYPES) == 25);

}  // namespace

extern "C" {

// The descriptor is a constant owned by this library, so the caller must not free it.
const zt_library_descriptor* zt_shader_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// Success depends on zt_builtin_add_types alone; the category and documentation steps report
// nothing back here. Everything passed in is static data, so nothing needs to be kept alive or
// released by this function.
bool zt_shader_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

// Nothing to undo: init allocates nothing of its own and the tables are constants.
void zt_shader_fini(zt_runtime_context*, zt_library*) {}

}  // namespace
