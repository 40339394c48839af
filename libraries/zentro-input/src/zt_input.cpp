// The "zentro-input" block library: the mouse, the wheel, keys by name,
// touches, the motion sensors and the script timer, all read from the one
// input state record that the editor writes each frame. No block keeps state.
#include "zt_input.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_inputstate.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
int zt_input_axis(const char* text);
// Declared ahead because DESCRIPTOR takes its address, while the body needs TYPES and DOCS, which
// come further down.
bool zt_input_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-input/src/zt_input.cpp";
// Counted in bytes after trimming, not in characters: the "ç" of "espaço" takes two in UTF-8. A
// longer name added to KEY_NAMES could never be matched.
constexpr size_t KEY_NAME_MAX = 31;

// Nothing to undo: init only hands over tables with static lifetime.
void zt_input_deinit(zt_runtime_context*, zt_library*) {}

// Must outlive every caller of zt_input_descriptor, which gives out its address rather than a
// copy.
const zt_library_descriptor DESCRIPTOR = {"zentro-input", "1.0.0", zt_input_init, zt_input_deinit};

// Kept at namespace scope because init passes its address to the library.
const zt_category_record CATEGORY = zt_builtin_category("Sensores", {92, 177, 214, 255}, {46, 142, 184, 255});

// Several names may share one code, so the table serves both ways: name to code in
// zt_input_key_code, code to name in zt_input_key_name. Codes here must stay above 0, since 0
// means "no such key" and -1 means any key.
struct key_name {
    const char* name;
    int code;
};

// Searched in this order; the first row of a code names it. The English
// names are those people write in the common notation ("left arrow").
constexpr key_name KEY_NAMES[] = {
    {"espaço", 6},         {"espaco", 6},     {"space", 6},          {"seta para cima", 9}, {"cima", 9},
    {"up", 9},             {"up arrow", 9},   {"seta para baixo", 10}, {"baixo", 10},       {"down", 10},
    {"down arrow", 10},    {"seta para esquerda", 7}, {"esquerda", 7}, {"left", 7},         {"left arrow", 7},
    {"seta para direita", 8}, {"direita", 8}, {"right", 8},          {"right arrow", 8},    {"enter", 2},
    {"return", 2},         {"esc", 1},        {"escape", 1},         {"apagar", 3},         {"backspace", 3},
    {"delete", 4},         {"del", 4},        {"tab", 5},            {"home", 11},          {"end", 12},
};

// Every name the key block takes, the names of one key joined by "/":
// "a-z, 0-9, f1-f12, qualquer/any, espaço/espaco/space, ...".
std::string valid_key_names() {
    // These are the names zt_input_key_code recognises by rule instead of through the table, so
    // this text has to be changed by hand when those rules change.
    std::string out = "a-z, 0-9, f1-f12, qualquer/any";
    // No row has code 0, so the first row is set off by ", " from the fixed part.
    int last = 0;
    for (const key_name& row : KEY_NAMES) {
        // A row with the same code as the one before continues its group: 6, 6, 6, 9 gives ",
        // espaço/espaco/space, seta para cima". This relies on the rows of one key standing next
        // to each other; a row placed elsewhere would list its key a second time.
        out += row.code == last ? "/" : ", ";
        out += row.name;
        last = row.code;
    }
    return out;
}

// Negative, so it can be told apart from both 0 (unknown name) and the positive codes of real
// keys.
constexpr int ANY_KEY = -1;

// Compares whole texts byte by byte, so a prefix such as "esp" does not match "espaço".
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        // The cast matters: the bytes of "ç" may be negative as plain char, and std::tolower is
        // undefined for negative values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Rounds halves away from zero, as std::round does.
double round_to(double value, double scale) { return std::round(value * scale) / scale; }

// Writes to output 0, the one output port that the value-giving types in TYPES declare.
void set_number(zt_block* block, double value) { zt_block_set_output(block, 0, zt_value_number(value)); }
// Truth values travel as the integers 1 and 0, which is why the question ports are tagged
// ZT_TAG_INT.
void set_flag(zt_block* block, bool flag) { zt_block_set_output(block, 0, zt_value_int(flag ? 1 : 0)); }

// The pattern of the evaluators here: read the input state, set output 0 if the type has one, then
// clear dirty.
void eval_mouse_x(zt_block* block, zt_runtime_context*) {
    // Reported in whole units, halves going away from zero: 12.5 gives 13 and -12.5 gives -13.
    set_number(block, std::round(zt_inputstate_mouse_x()));
    block->dirty = 0;
}

void eval_mouse_y(zt_block* block, zt_runtime_context*) {
    set_number(block, std::round(zt_inputstate_mouse_y()));
    block->dirty = 0;
}

void eval_mouse_down(zt_block* block, zt_runtime_context*) {
    set_flag(block, zt_inputstate_mouse_down());
    block->dirty = 0;
}

void eval_mouse_right(zt_block* block, zt_runtime_context*) {
    set_flag(block, zt_inputstate_mouse_right());
    block->dirty = 0;
}

void eval_mouse_over(zt_block* block, zt_runtime_context*) {
    set_flag(block, zt_inputstate_mouse_over());
    block->dirty = 0;
}

void eval_wheel(zt_block* block, zt_runtime_context*) {
    // Passed on unrounded, unlike the mouse position, so fractions of a step reach the script.
    set_number(block, zt_inputstate_wheel());
    block->dirty = 0;
}

// Resolves the typed name on each evaluation and splits on the code: -1 asks for any key, a
// positive code for that key, and 0 means the name was not resolved.
void eval_key_pressed(zt_block* block, zt_runtime_context* context) {
    const char* typed = zt_block_input_text(block, context, 0);
    const int code = zt_input_key_code(typed);
    bool held = false;
    if (code == ANY_KEY) {
        held = zt_inputstate_any_key_down();
    } else if (code > 0) {
        // Only positive codes get here, so neither -1 nor 0 is ever used to look up a key.
        held = zt_inputstate_key_down(code);
    } else if (typed != nullptr && typed[0] != '\0') {
        // An empty input quietly reads as not pressed; other unresolved text, even blanks alone,
        // raises the error. The list of names is built only on this path, and the temporary string
        // lives until the call returns.
        zt_runtime_set_error(context, "tecla desconhecida: '%s'; nomes válidos: %s", typed, valid_key_names().c_str());
    }
    // Also reached after an error, so the block still outputs 0 and its dirty mark is cleared.
    set_flag(block, held);
    block->dirty = 0;
}

void eval_last_key(zt_block* block, zt_runtime_context*) {
    // Eight bytes is the size zt_input_key_name writes against; the longest name it puts there,
    // "f12", needs four with its NUL.
    char buffer[8];
    zt_block_set_output(block, 0, zt_value_text(zt_input_key_name(zt_inputstate_last_key(), buffer)));
    block->dirty = 0;
}

void eval_touching(zt_block* block, zt_runtime_context*) {
    // Derived from the touch count, so it agrees with what eval_touch_count reads from the same
    // state.
    set_flag(block, zt_inputstate_touch_count() > 0);
    block->dirty = 0;
}

void eval_touch_count(zt_block* block, zt_runtime_context*) {
    set_number(block, zt_inputstate_touch_count());
    block->dirty = 0;
}

// Touch n counts from 1; the input state from 0. A missing touch reads 0.
int touch_index(zt_block* block, zt_runtime_context* context) {
    const int64_t n = zt_block_input_int(block, context, 0, 0);
    // The range is checked on the 64-bit value before narrowing. Cast first, 4294967297 would
    // typically wrap to 1 and pass as the first touch. With the check, 1 gives index 0, while 0
    // and anything above ZT_INPUT_TOUCHES_MAX give -1.
    return n >= 1 && n <= ZT_INPUT_TOUCHES_MAX ? static_cast<int>(n - 1) : -1;
}

void eval_touch_x(zt_block* block, zt_runtime_context* context) {
    const int index = touch_index(block, context);
    // The index is tested before the state is read, so -1 never reaches zt_inputstate_touch_x.
    set_number(block, index >= 0 ? std::round(zt_inputstate_touch_x(index)) : 0.0);
    block->dirty = 0;
}

void eval_touch_y(zt_block* block, zt_runtime_context* context) {
    const int index = touch_index(block, context);
    set_number(block, index >= 0 ? std::round(zt_inputstate_touch_y(index)) : 0.0);
    block->dirty = 0;
}

void eval_has_accel(zt_block* block, zt_runtime_context*) {
    set_flag(block, zt_inputstate_has_accel());
    block->dirty = 0;
}

void eval_accel(zt_block* block, zt_runtime_context* context) {
    const int axis = zt_input_axis(zt_block_input_text(block, context, 0));
    // Kept to two decimals: 9.80665 becomes 980.665, rounds to 981 and reads 9.81. An unknown axis
    // gives 0 without an error, unlike an unknown key name.
    set_number(block, axis >= 0 ? round_to(zt_inputstate_accel(axis), 100.0) : 0.0);
    block->dirty = 0;
}

void eval_has_gyro(zt_block* block, zt_runtime_context*) {
    set_flag(block, zt_inputstate_has_gyro());
    block->dirty = 0;
}

void eval_gyro(zt_block* block, zt_runtime_context* context) {
    const int axis = zt_input_axis(zt_block_input_text(block, context, 0));
    // Same axis names, two decimals and silent 0 as in eval_accel.
    set_number(block, axis >= 0 ? round_to(zt_inputstate_gyro(axis), 100.0) : 0.0);
    block->dirty = 0;
}

void eval_timer(zt_block* block, zt_runtime_context*) {
    // Kept to thousandths of a second: 3.14159 reads 3.142.
    set_number(block, round_to(zt_inputstate_timer(), 1000.0));
    block->dirty = 0;
}

// Sets no output because its row in TYPES declares no ports; it is the only evaluator here that
// changes the input state.
void eval_reset_timer(zt_block* block, zt_runtime_context*) {
    zt_inputstate_reset_timer();
    block->dirty = 0;
}

// Shared by the left and right button types, so a change of label shows on both. The port tables
// must stay static, since TYPES points to them.
const zt_port_spec PRESSED_OUT[] = {{"pressionado?", ZT_TAG_INT}};
const zt_port_spec OVER_OUT[] = {{"sobre o palco?", ZT_TAG_INT}};
const zt_port_spec KEY_IN[] = {{"tecla", ZT_TAG_TEXT}};
// Separate from PRESSED_OUT because the label is feminine, agreeing with "tecla".
const zt_port_spec KEY_OUT[] = {{"pressionada?", ZT_TAG_INT}};
const zt_port_spec TEXT_OUT[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec TOUCHING_OUT[] = {{"tocando?", ZT_TAG_INT}};
const zt_port_spec TOUCH_IN[] = {{"n", ZT_TAG_INT}};
const zt_port_spec HAS_OUT[] = {{"tem?", ZT_TAG_INT}};
// Text rather than a number, so that zt_input_axis can take both "x" and "1".
const zt_port_spec AXIS_IN[] = {{"eixo", ZT_TAG_TEXT}};

// Number outputs follow the number output rule (integer or real).
const zt_port_spec NUMBER_ANY_OUT[] = {{"numero", 0}};

// Each count must match its port array, which is passed as a bare pointer. The five types with an
// input also carry %1 in the label and a default text for it; "espaço" must therefore stay a name
// zt_input_key_code knows. Fields left out are value-initialised, so types without inputs have a
// count of 0. Names are repeated in DOCS and have to be changed in both.
const zt_builtin_type TYPES[] = {
    {.name = "Input.MouseX", .outputs = NUMBER_ANY_OUT, .output_count = 1, .evaluate = eval_mouse_x,
     .spec = "posição x do mouse"},
    {.name = "Input.MouseY", .outputs = NUMBER_ANY_OUT, .output_count = 1, .evaluate = eval_mouse_y,
     .spec = "posição y do mouse"},
    {.name = "Input.MouseDown", .outputs = PRESSED_OUT, .output_count = 1, .evaluate = eval_mouse_down,
     .spec = "mouse pressionado?"},
    {.name = "Input.MouseRight", .outputs = PRESSED_OUT, .output_count = 1, .evaluate = eval_mouse_right,
     .spec = "botão direito pressionado?"},
    {.name = "Input.MouseOver", .outputs = OVER_OUT, .output_count = 1, .evaluate = eval_mouse_over,
     .spec = "mouse sobre o palco?"},
    {.name = "Input.Wheel", .outputs = NUMBER_ANY_OUT, .output_count = 1, .evaluate = eval_wheel,
     .spec = "rolagem do mouse"},
    {.name = "Input.KeyPressed", .inputs = KEY_IN, .input_count = 1, .outputs = KEY_OUT, .output_count = 1,
     .evaluate = eval_key_pressed, .spec = "tecla %1 pressionada?", .defaults = "espaço"},
    {.name = "Input.LastKey", .outputs = TEXT_OUT, .output_count = 1, .evaluate = eval_last_key,
     .spec = "última tecla"},
    {.name = "Input.Touching", .outputs = TOUCHING_OUT, .output_count = 1, .evaluate = eval_touching,
     .spec = "tocando a tela?"},
    {.name = "Input.TouchCount", .outputs = NUMBER_ANY_OUT, .output_count = 1, .evaluate = eval_touch_count,
     .spec = "número de toques"},
    {.name = "Input.TouchX", .inputs = TOUCH_IN, .input_count = 1, .outputs = NUMBER_ANY_OUT, .output_count = 1,
     .evaluate = eval_touch_x, .spec = "x do toque %1", .defaults = "1"},
    {.name = "Input.TouchY", .inputs = TOUCH_IN, .input_count = 1, .outputs = NUMBER_ANY_OUT, .output_count = 1,
     .evaluate = eval_touch_y, .spec = "y do toque %1", .defaults = "1"},
    {.name = "Input.HasAccel", .outputs = HAS_OUT, .output_count = 1, .evaluate = eval_has_accel,
     .spec = "tem acelerômetro?"},
    {.name = "Input.Accel", .inputs = AXIS_IN, .input_count = 1, .outputs = NUMBER_ANY_OUT, .output_count = 1,
     .evaluate = eval_accel, .spec = "aceleração em %1", .defaults = "x"},
    {.name = "Input.HasGyro", .outputs = HAS_OUT, .output_count = 1, .evaluate = eval_has_gyro,
     .spec = "tem giroscópio?"},
    {.name = "Input.Gyro", .inputs = AXIS_IN, .input_count = 1, .outputs = NUMBER_ANY_OUT, .output_count = 1,
     .evaluate = eval_gyro, .spec = "giro em %1 (graus/s)", .defaults = "x"},
    {.name = "Input.Timer", .outputs = NUMBER_ANY_OUT, .output_count = 1, .evaluate = eval_timer,
     .spec = "cronômetro"},
    {.name = "Input.ResetTimer", .evaluate = eval_reset_timer, .spec = "zere o cronômetro"},
};

// Registered in this order (touch count before touching).
const zt_builtin_doc DOCS[] = {
    {"Input.MouseX", "eval_mouse_x", "Posicao x do mouse no palco (-240 a 240)"},
    {"Input.MouseY", "eval_mouse_y", "Posicao y do mouse no palco (-180 a 180)"},
    {"Input.MouseDown", "eval_mouse_down", "Verdadeiro enquanto o botao do mouse estiver apertado"},
    {"Input.MouseRight", "eval_mouse_right", "Verdadeiro enquanto o botao direito estiver apertado"},
    {"Input.MouseOver", "eval_mouse_over", "Verdadeiro se o mouse estiver sobre o palco"},
    {"Input.Wheel", "eval_wheel", "Quanto a roda do mouse girou neste quadro"},
    {"Input.KeyPressed", "eval_key_pressed", "Verdadeiro enquanto a tecla estiver apertada"},
    {"Input.LastKey", "eval_last_key", "Nome da ultima tecla apertada"},
    {"Input.TouchCount", "eval_touch_count", "Quantos dedos estao na tela"},
    {"Input.Touching", "eval_touching", "Verdadeiro se algum dedo estiver na tela"},
    {"Input.TouchX", "eval_touch_x", "Posicao x do toque N no palco"},
    {"Input.TouchY", "eval_touch_y", "Posicao y do toque N no palco"},
    {"Input.HasAccel", "eval_has_accel", "Verdadeiro se o aparelho tiver acelerometro"},
    {"Input.Accel", "eval_accel", "Aceleracao no eixo x, y ou z (m/s², inclui a gravidade)"},
    {"Input.HasGyro", "eval_has_gyro", "Verdadeiro se o aparelho tiver giroscopio"},
    {"Input.Gyro", "eval_gyro", "Velocidade de giro no eixo x, y ou z (graus por segundo)"},
    {"Input.Timer", "eval_timer", "Segundos desde a bandeira verde (ou do ultimo zerar)"},
    {"Input.ResetTimer", "eval_reset_timer", "Zera o cronometro"},
};

}  // namespace

// A view of the static table, not a copy: it stays valid for the whole run and takes its length
// from the array.
std::span<const zt_builtin_type> zt_input_type_rows(void) { return TYPES; }

extern "C" {

// Borrowed by the caller, who must not free it.
const zt_library_descriptor* zt_input_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// Sets the category and registers the docs before adding the types. The result is that of adding
// the types alone.
bool zt_input_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_docs(DOCS, std::size(DOCS), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace

extern "C" {

// Tries the cheapest rules first: any key, single letters and digits, function keys, then the
// table. A name that fits no rule falls through to the next step and ends at 0.
int zt_input_key_code(const char* name) {
    if (name == nullptr) return 0;
    // A view into the caller's text, so trimming only moves its ends and leaves the text itself
    // unchanged.
    std::string_view text(name);
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // Tested after trimming, so blanks around a name do not count towards the limit.
    if (text.empty() || text.size() > KEY_NAME_MAX) return 0;
    if (same_ignoring_case(text, "qualquer") || same_ignoring_case(text, "any")) return ANY_KEY;
    if (text.size() == 1) {
        // Lowering the case first lets one range test serve both: "C" and "c" give ZT_KEY_A + 2.
        const int c = std::tolower(static_cast<unsigned char>(text[0]));
        if (c >= 'a' && c <= 'z') return ZT_KEY_A + (c - 'a');
        if (c >= '0' && c <= '9') return ZT_KEY_0 + (c - '0');
    }
    // A lone "f" has already been answered as a letter. At most two digits can follow, so number
    // stays at 99 or below and cannot overflow.
    if ((text.size() == 2 || text.size() == 3) && (text[0] == 'f' || text[0] == 'F')) {
        int number = 0;
        bool digits = true;
        for (char c : text.substr(1)) {
            if (c < '0' || c > '9') digits = false;
            else number = number * 10 + (c - '0');
        }
        // "f12" gives ZT_KEY_F1 + 11, and "f01" counts as f1. "f0", "f13" and "fx" go on to the
        // table, match no row and answer 0.
        if (digits && number >= 1 && number <= 12) return ZT_KEY_F1 - 1 + number;
    }
    for (const key_name& row : KEY_NAMES) {
        if (same_ignoring_case(text, row.name)) return row.code;
    }
    return 0;
}

// The reverse of zt_input_key_code. The result points either into buffer or at a static text, so
// the caller must keep buffer alive while using it and must never free it.
const char* zt_input_key_name(int code, char* buffer) {
    // The letter, digit and function key ranges must mirror those of zt_input_key_code, or a name
    // given here would not resolve back to its code.
    if (code >= ZT_KEY_A && code < ZT_KEY_A + 26) {
        std::snprintf(buffer, 8, "%c", 'a' + (code - ZT_KEY_A));
        return buffer;
    }
    if (code >= ZT_KEY_0 && code < ZT_KEY_0 + 10) {
        std::snprintf(buffer, 8, "%c", '0' + (code - ZT_KEY_0));
        return buffer;
    }
    if (code >= ZT_KEY_F1 && code < ZT_KEY_F1 + 12) {
        // Turns the offset back into a number from 1: ZT_KEY_F1 + 11 is written as "f12".
        std::snprintf(buffer, 8, "f%d", code - ZT_KEY_F1 + 1);
        return buffer;
    }
    if (code == 0) return "";
    // Row order decides the name shown: code 6 answers "espaço", not "space", and code 4 answers
    // "delete", not "del".
    for (const key_name& row : KEY_NAMES) {
        if (row.code == code) return row.name;
    }
    return "";
}

}  // extern "C"

namespace {

// The axis 0, 1, 2 chosen by the first non-blank character ("x"/"1", "y"/"2",
// "z"/"3", case ignored); -1 otherwise.
int zt_input_axis(const char* text) {
    if (text == nullptr) return -1;
    while (*text != '\0' && is_blank(*text)) text++;
    // Whatever follows the first character is ignored, so "x" and "xyz" both choose axis 0. An
    // empty or blank text stops at its NUL and takes the default branch.
    switch (std::tolower(static_cast<unsigned char>(*text))) {
        case 'x':
        case '1': return 0;
        case 'y':
        case '2': return 1;
        case 'z':
        case '3': return 2;
        default: return -1;
    }
}

}  // namespace
