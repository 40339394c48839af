// The "zentro-pen" block library: stage commands that clear the stage, set
// its background and pen, and add lines, rectangles, circles, texts, images and
// point lists to it. Every type ends the VM's slice so the editor redraws.
#include "zt_pen.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <span>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_number_text.h"
#include "zt_runtime.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
bool zt_pen_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-pen/src/zt_pen.cpp";
// Used directly as the format of zt_runtime_set_error, with the image name as its argument, so it
// must keep exactly one %s. The two messages below are passed through a "%s" format and appear as
// they stand.
constexpr const char* NOT_FOUND = "imagem '%s' nao encontrada";
constexpr const char* BAD_POINTS = "desenhe: a lista precisa ter pontos [x, y]";
constexpr const char* NOTHING_TO_DRAW = "desenhe: encaixe uma imagem ou uma lista de pontos";

// Empty because this library keeps no mutable data of its own: the evaluators write straight to
// the stage and the tables here are constant.
void zt_pen_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-pen", "1.0.0", zt_pen_init, zt_pen_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Caneta", {15, 189, 140, 255}, {11, 142, 105, 255});

// Numeric input i as a float; 0 when the value is not numeric.
float number(zt_block* block, zt_runtime_context* context, int input, double fallback = 0.0) {
    // eval_draw is the one caller that passes its own fallback, 1.0 for the scale, where 0 would
    // not be a neutral value.
    return static_cast<float>(zt_block_input_number(block, context, input, fallback));
}

void eval_clear(zt_block* block, zt_runtime_context*) {
    zt_stage_clear();
    block->dirty = 0;
}

void eval_background(zt_block* block, zt_runtime_context* context) {
    // Inputs 0, 1 and 2 are r, g and b as in RGB_INPUTS, and reach the stage with no range check
    // here. C++ leaves open the order in which the arguments are evaluated, so nothing may count
    // on r being read before b.
    zt_stage_set_background(number(block, context, 0), number(block, context, 1), number(block, context, 2));
    block->dirty = 0;
}

void eval_pen_color(zt_block* block, zt_runtime_context* context) {
    zt_stage_set_pen_color(number(block, context, 0), number(block, context, 1), number(block, context, 2));
    block->dirty = 0;
}

void eval_pen_size(zt_block* block, zt_runtime_context* context) {
    zt_stage_set_pen_size(number(block, context, 0));
    block->dirty = 0;
}

void eval_line(zt_block* block, zt_runtime_context* context) {
    zt_stage_line(number(block, context, 0), number(block, context, 1), number(block, context, 2),
                  number(block, context, 3));
    block->dirty = 0;
}

void eval_rect(zt_block* block, zt_runtime_context* context) {
    zt_stage_rect(number(block, context, 0), number(block, context, 1), number(block, context, 2),
                  number(block, context, 3));
    block->dirty = 0;
}

void eval_circle(zt_block* block, zt_runtime_context* context) {
    zt_stage_circle(number(block, context, 0), number(block, context, 1), number(block, context, 2));
    block->dirty = 0;
}

// Texts unchanged, integers as "%lld", reals as "%g", anything else empty; the
// stage cuts the text to 95 bytes at a character boundary.
void eval_text(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    char buffer[ZT_STAGE_TEXT_SIZE] = "";
    // Points either at the value's own characters or at the local buffer, so a text is passed on
    // without a copy here and the buffer size does not limit it.
    const char* text = buffer;
    if (value->tag == ZT_TAG_TEXT) {
        text = value->as.s != nullptr ? value->as.s : "";
    } else if (value->tag == ZT_TAG_INT) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value->as.i));
    } else if (value->tag == ZT_TAG_REAL) {
        zt_number_text(value->as.d, ZT_NUMBER_GENERAL, buffer, sizeof buffer);
    }
    zt_stage_text(text, number(block, context, 1), number(block, context, 2));
    block->dirty = 0;
}

// The named image centred on (x, y); an unknown name is an error. A full shape
// list drops the shape silently.
void draw_named(zt_runtime_context* context, const char* name, float x, float y) {
    // The lookup is an existence test: its result is dropped and the stage is given the name, so
    // an unknown name is reported here and adds no shape.
    if (zt_imagestore_find(name) == nullptr) {
        zt_runtime_set_error(context, NOT_FOUND, name);
        return;
    }
    zt_stage_named_image(name, x, y);
}

void eval_image_name(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    const char* name = value->tag == ZT_TAG_TEXT && value->as.s != nullptr ? value->as.s : "";
    draw_named(context, name, number(block, context, 1), number(block, context, 2));
    block->dirty = 0;
}

// A point item is an array of at least two items, read as numbers.
bool read_point(const zt_json_node* item, float* px, float* py) {
    // The kind is tested before the count because as.array belongs to array nodes. Items past the
    // second are ignored, so [3, 4, 9] reads as (3, 4).
    if (item == nullptr || item->kind != ZT_JSON_ARRAY || item->as.array.count < 2) return false;
    // A coordinate that is neither a number nor a boolean counts as 0 and does not reject the
    // point: ["a", true] reads as (0, 1).
    auto coordinate = [](const zt_json_node* node) -> float {
        if (node == nullptr) return 0.0f;
        if (node->kind == ZT_JSON_NUMBER) return static_cast<float>(node->as.number);
        if (node->kind == ZT_JSON_BOOL) return node->as.boolean != 0 ? 1.0f : 0.0f;
        return 0.0f;
    };
    *px = coordinate(item->as.array.items[0]);
    *py = coordinate(item->as.array.items[1]);
    return true;
}

// A polyline through the points offset by (x, y); one point is a dot.
void draw_points(zt_runtime_context* context, const zt_json_node* list, float x, float y) {
    const int count = list->as.array.count;
    float last_x = 0.0f;
    float last_y = 0.0f;
    // With the offset (100, 20), the list [[0, 0], [10, 0], [10, 5]] gives the lines (100,
    // 20)-(110, 20) and (110, 20)-(110, 25). An empty list draws nothing and sets no error.
    for (int i = 0; i < count; i++) {
        float px = 0.0f;
        float py = 0.0f;
        if (!read_point(list->as.array.items[i], &px, &py)) {
            // Drawing stops at the first bad item; the lines already requested for the points
            // before it are not taken back.
            zt_runtime_set_error(context, "%s", BAD_POINTS);
            return;
        }
        px += x;
        py += y;
        // A lone point has no partner for a line, so it becomes a circle of radius 1. The first of
        // several points draws nothing and is just remembered as the start.
        if (count == 1) zt_stage_circle(px, py, 1.0f);
        else if (i > 0) zt_stage_line(last_x, last_y, px, py);
        last_x = px;
        last_y = py;
    }
}

// Chooses by the tag of input 0: an image value is drawn scaled, a text is taken as an image name,
// a JSON array as a list of points. The scale is read in the image branch alone, so it has no
// effect on named images and points.
void eval_draw(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    const float x = number(block, context, 1);
    const float y = number(block, context, 2);
    const zt_json_node* json = value->tag == ZT_TAG_JSON ? value->as.json : nullptr;
    if (value->tag == ZT_TAG_NADA) {
        // Nothing plugged in: nothing to draw, no error.
    } else if (value->tag == ZT_TAG_IMAGE && value->as.image != nullptr) {
        zt_stage_image_scaled(value->as.image, x, y, number(block, context, 3, 1.0));
    } else if (value->tag == ZT_TAG_TEXT && value->as.s != nullptr && value->as.s[0] != '\0') {
        // An empty text fails the test above and ends in the last branch, so it gives the
        // NOTHING_TO_DRAW message and not a lookup of an empty name.
        draw_named(context, value->as.s, x, y);
    } else if (json != nullptr && json->kind == ZT_JSON_ARRAY) {
        draw_points(context, json, x, y);
    } else {
        // Also reached by an image value with a null pointer and by JSON that is not an array.
        zt_runtime_set_error(context, "%s", NOTHING_TO_DRAW);
    }
    block->dirty = 0;
}

// The position in these arrays is the input index the evaluators use, so reordering ports means
// changing the evaluator, the %n marks and the defaults with them.
const zt_port_spec RGB_INPUTS[] = {{"r", ZT_TAG_REAL}, {"g", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
const zt_port_spec SIZE_INPUTS[] = {{"tamanho", ZT_TAG_REAL}};
const zt_port_spec LINE_INPUTS[] = {{"x1", ZT_TAG_REAL}, {"y1", ZT_TAG_REAL}, {"x2", ZT_TAG_REAL}, {"y2", ZT_TAG_REAL}};
const zt_port_spec RECT_INPUTS[] = {
    {"x", ZT_TAG_REAL}, {"y", ZT_TAG_REAL}, {"largura", ZT_TAG_REAL}, {"altura", ZT_TAG_REAL}};
const zt_port_spec CIRCLE_INPUTS[] = {{"x", ZT_TAG_REAL}, {"y", ZT_TAG_REAL}, {"raio", ZT_TAG_REAL}};
const zt_port_spec TEXT_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"x", ZT_TAG_REAL}, {"y", ZT_TAG_REAL}};
const zt_port_spec DRAW_INPUTS[] = {{"imagem", 0}, {"x", ZT_TAG_REAL}, {"y", ZT_TAG_REAL}, {"escala", ZT_TAG_REAL}};
const zt_port_spec NAME_INPUTS[] = {{"nome", ZT_TAG_TEXT}, {"x", ZT_TAG_REAL}, {"y", ZT_TAG_REAL}};

// input_count has to equal the length of the inputs array. The defaults hold one field per input,
// split by |: "|0|0|1" leaves the image empty, sets x and y to 0 and the scale to 1. Designated
// initialisers must keep the member order of zt_builtin_type.
const zt_builtin_type TYPES[] = {
    {.name = "Stage.Clear", .evaluate = eval_clear, .spec = "apague tudo", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_clear", .description = "Limpa o palco"},
    {.name = "Stage.Background", .inputs = RGB_INPUTS, .input_count = 3, .evaluate = eval_background,
     .spec = "mude o fundo para r %1 g %2 b %3", .defaults = "255|255|255", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_background", .description = "Define a cor de fundo do palco"},
    {.name = "Stage.PenColor", .inputs = RGB_INPUTS, .input_count = 3, .evaluate = eval_pen_color,
     .spec = "mude a cor da caneta para r %1 g %2 b %3", .defaults = "76|151|255", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_pen_color", .description = "Define a cor da caneta"},
    {.name = "Stage.PenSize", .inputs = SIZE_INPUTS, .input_count = 1, .evaluate = eval_pen_size,
     .spec = "mude o tamanho da caneta para %1", .defaults = "4", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_pen_size", .description = "Define a espessura da caneta"},
    {.name = "Stage.Line", .inputs = LINE_INPUTS, .input_count = 4, .evaluate = eval_line,
     .spec = "desenhe linha de x %1 y %2 até x %3 y %4", .defaults = "-100|0|100|0",
     .type_flags = ZT_TYPE_ENDS_SLICE, .documented_name = "eval_line",
     .description = "Desenha uma linha entre dois pontos"},
    {.name = "Stage.Rect", .inputs = RECT_INPUTS, .input_count = 4, .evaluate = eval_rect,
     .spec = "desenhe retângulo em x %1 y %2 largura %3 altura %4", .defaults = "0|0|120|80",
     .type_flags = ZT_TYPE_ENDS_SLICE, .documented_name = "eval_rect", .description = "Desenha um retangulo"},
    {.name = "Stage.Circle", .inputs = CIRCLE_INPUTS, .input_count = 3, .evaluate = eval_circle,
     .spec = "desenhe círculo em x %1 y %2 raio %3", .defaults = "0|0|50", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_circle", .description = "Desenha um circulo"},
    {.name = "Stage.Text", .inputs = TEXT_INPUTS, .input_count = 3, .evaluate = eval_text,
     .spec = "escreva %1 no palco em x %2 y %3", .defaults = "Olá!|-40|0", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_text", .description = "Escreve um texto no palco"},
    {.name = "Stage.Draw", .inputs = DRAW_INPUTS, .input_count = 4, .evaluate = eval_draw,
     .spec = "desenhe %1 em x %2 y %3 escala %4", .defaults = "|0|0|1", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_draw",
     .description = "Desenha a imagem (com zoom opcional) ou a lista de pontos que vier de outro bloco"},
    {.name = "Stage.ImageByName", .inputs = NAME_INPUTS, .input_count = 3, .evaluate = eval_image_name,
     .spec = "desenhe imagem nome %1 em x %2 y %3", .defaults = "|0|0", .type_flags = ZT_TYPE_ENDS_SLICE,
     .documented_name = "eval_image_name", .description = "Desenha no palco a imagem com esse nome"},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const zt_builtin_type> zt_pen_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_pen_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_pen_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    // The result is that of adding the types alone; the category and the docs are set before it
    // and do not affect it.
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
