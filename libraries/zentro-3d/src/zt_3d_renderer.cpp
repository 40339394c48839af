// The renderer interface of the 3d library: the choice of a renderer for
// each frame, the compiled shader records with their hidden holder blocks,
// and the blocks that choose renderers and compile and attach shaders.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "zt_3d_render.h"
#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_shader_compile.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_3d_shader_retain(zt_3d_shader* shader);

// Chooses which renderer draws a frame and manages compiled shaders as reference-counted records.
// The choice is kept as text, and each selection looks up the published renderer tables again,
// with the software renderer as fallback. Compiling turns a block stack into a record, adds a
// binary for each renderer that accepts it, and stores it in a hidden holder block whose reference
// becomes the output. Objects attach the record itself, so it can outlive its holder. Holder and
// compiling block point at each other, and whichever is torn down first clears the other's link.
constexpr const char* HOLDER_TYPE = "3D._Shader";
constexpr const char* VK_ID = "zentro-vk";
constexpr const char* GL_ID = "zentro-gl";

// Holds vulkan, opengl or software; with other content zt_3d_choose_renderer goes through the
// automatic order.
char choice[ZT_3D_CHOICE_SIZE] = "";
char last_frame[ZT_3D_LAST_FRAME_SIZE] = "";
bool frame_uses_shaders = false;
// Incremented before use, so the first shader gets id 1. zt_3d_render_fini leaves it running, so
// shaders made after a restart of the library do not reuse earlier ids.
int32_t shader_counter = 0;

// A version-8 table published by the library, or NULL.
const zt_3d_renderer* published_table(zt_runtime_context* runtime, const char* library_id) {
    zt_library* library = zt_runtime_find_library(runtime, library_id);
    if (library == nullptr) return nullptr;
    const auto* table = static_cast<const zt_3d_renderer*>(zt_library_interface_table(library));
    // The version is checked before any function pointer is read, because a table of another
    // version may be laid out differently.
    if (table == nullptr || table->version != ZT_RENDERER_VERSION) return nullptr;
    return table;
}

// ---------------------------------------------------------------------------
// Holder blocks
// ---------------------------------------------------------------------------

struct holder_state {
    // One counted reference, owned by the holder; null before the first compile is stored and
    // after holder_deinit.
    zt_3d_shader* record;
    zt_block* owner;  // the 3D.Shader instance that made the holder
};

// Link from a 3D.Shader block to the holder it made. The holder is reused by later compiles and
// destroyed with the block.
struct shader_block_state {
    zt_block* holder;
};

// The type name is what shows that state points at a holder_state, so it is compared before the
// cast. Blocks of other types give NULL.
holder_state* holder_of(zt_block* block) {
    if (block == nullptr || block->type == nullptr || block->state == nullptr || block->type->name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(block->type->name, HOLDER_TYPE) != 0) return nullptr;
    return static_cast<holder_state*>(block->state);
}

// The record held by a block-reference value to a holder, or NULL.
zt_3d_shader* record_of(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_BLOCK) return nullptr;
    holder_state* state = holder_of(value->as.block);
    return state != nullptr ? state->record : nullptr;
}

// Covers a holder destroyed before its owner: it gives up its record and removes itself from the
// owner's state and output. When the owner goes first, shader_block_deinit has already cleared the
// owner link and that part is skipped.
void holder_deinit(zt_block* holder, zt_runtime_context*) {
    holder_state* state = holder_of(holder);
    if (state == nullptr) return;
    // Drops the holder's reference only; an object that uses the shader has its own and keeps the
    // record alive.
    zt_3d_shader_release(state->record);
    state->record = nullptr;
    if (state->owner != nullptr && state->owner->state != nullptr) {
        auto* owner = static_cast<shader_block_state*>(state->owner->state);
        if (owner->holder == holder) {
            owner->holder = nullptr;
            // The owner's output would otherwise name a destroyed block.
            if (state->owner->output_count > 0 && state->owner->outputs[0].tag == ZT_TAG_BLOCK &&
                state->owner->outputs[0].as.block == holder) {
                zt_block_set_output(state->owner, 0, zt_value{});
            }
        }
    }
    state->owner = nullptr;
}

// Composes the text in a local buffer, then copies it to the caller's. Two entries read like
// "shader compilado (a: 1200 bytes, b: 800 bytes)". The result is snprintf's, the length the text
// needs, which can exceed size when the caller's buffer is too small.
int holder_format(zt_block* holder, char* buffer, size_t size) {
    holder_state* state = holder_of(holder);
    char text[256];
    if (state == nullptr || state->record == nullptr) {
        std::snprintf(text, sizeof text, "shader vazio");
    } else if (state->record->entry_count == 0) {
        std::snprintf(text, sizeof text, "shader compilado");
    } else {
        size_t used = static_cast<size_t>(std::snprintf(text, sizeof text, "shader compilado ("));
        bool whole = true;
        for (int i = 0; i < state->record->entry_count && whole; i++) {
            const zt_3d_shader_entry& entry = state->record->entries[i];
            const int n = std::snprintf(text + used, sizeof text - used, "%s%s: %zu bytes", i == 0 ? "" : ", ",
                                        entry.renderer, static_cast<size_t>(entry.size));
            // snprintf returns the length it wanted, not what it wrote. With used at 250 and n at
            // 12, 262 passes the 256-byte buffer, so the entry is cut, the loop stops and no
            // closing parenthesis is added.
            if (n < 0 || used + static_cast<size_t>(n) >= sizeof text) {
                whole = false;
                used = sizeof text - 1;
            } else {
                used += static_cast<size_t>(n);
            }
        }
        if (whole) std::snprintf(text + used, sizeof text - used, ")");
    }
    return std::snprintf(buffer, size, "%s", text);
}

// Unlinks both sides before destroying the holder, so holder_deinit finds no owner and does not
// reach back into a block that is itself being torn down.
void shader_block_deinit(zt_block* block, zt_runtime_context* context) {
    auto* state = static_cast<shader_block_state*>(block->state);
    if (state == nullptr || state->holder == nullptr) return;
    zt_block* holder = state->holder;
    state->holder = nullptr;
    if (holder_state* h = holder_of(holder)) h->owner = nullptr;
    // The output is cleared only if it still names this holder, and before the holder is
    // destroyed, so it is not left pointing at a freed block.
    if (block->output_count > 0 && block->outputs[0].tag == ZT_TAG_BLOCK && block->outputs[0].as.block == holder) {
        zt_block_set_output(block, 0, zt_value{});
    }
    zt_block_destroy(holder, context);
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

constexpr const char* NO_MEMORY = "sem memória";

// The evaluators here call it first, so a return on an error also leaves the flag cleared.
void done(zt_block* block) { block->dirty = 0; }

// Turns a missing text into an empty one, so callers can compare and print the result without a
// null test.
const char* text_input(zt_block* block, zt_runtime_context* context, int input) {
    const char* text = zt_block_input_text(block, context, input);
    return text != nullptr ? text : "";
}

// Matches without regard to case and stores one canonical word, so "VK" becomes "vulkan".
// Unrecognised text, such as the default "automático", selects the automatic order and raises no
// error.
void eval_use(zt_block* block, zt_runtime_context* context) {
    done(block);
    const char* text = text_input(block, context, 0);
    const char* stored = "";
    if (strcasecmp(text, "vulkan") == 0 || strcasecmp(text, "vk") == 0) stored = "vulkan";
    if (strcasecmp(text, "opengl") == 0 || strcasecmp(text, "gl") == 0) stored = "opengl";
    if (strcasecmp(text, "software") == 0) stored = "software";
    std::snprintf(choice, sizeof choice, "%s", stored);
}

void eval_renderer(zt_block* block, zt_runtime_context* context) {
    done(block);
    // With no frame recorded yet, the answer is the renderer that would be chosen now. It is
    // stored as well, so later reads repeat it until a frame or zt_3d_render_fini replaces it.
    if (last_frame[0] == '\0') {
        const zt_3d_renderer* renderer = zt_3d_choose_renderer(context);
        zt_3d_set_last_frame_renderer(renderer->name, renderer->device_name());
    }
    zt_block_set_output(block, 0, zt_value_text(last_frame));
}

// Compiles the stack to a node program, wraps it in a record, asks the hardware renderers for
// binaries and finally swaps the record into the holder. A stack that fails to compile returns
// early and leaves the earlier shader and output in place.
void eval_shader(zt_block* block, zt_runtime_context* context) {
    done(block);
    const zt_value* input = zt_block_get_input(block, context, 0);
    const zt_json_node* stack = input != nullptr && input->tag == ZT_TAG_JSON ? zt_value_as_json(input) : nullptr;
    char message[ZT_3D_COMPILE_ERROR_SIZE];
    zt_shader_program* program = zt_shader_compile(stack, message, sizeof message);
    if (program == nullptr) {
        zt_runtime_set_error(context, "shader: %s", message);
        return;
    }
    // Zeroed memory matters: zt_3d_shader_release walks entry_count entries, so the count must
    // start at zero.
    auto* record = static_cast<zt_3d_shader*>(std::calloc(1, sizeof(zt_3d_shader)));
    if (record == nullptr) {
        // The program does not belong to a record yet, so it is freed directly. Once
        // record->program is set, releasing the record frees it.
        zt_shader_free(program);
        zt_runtime_set_error(context, "%s", NO_MEMORY);
        return;
    }
    record->id = ++shader_counter;
    record->version = 1;
    record->is_vertex = zt_shader_kind(program) == ZT_SHADER_VERTEX ? 1 : 0;
    // Borrowed from the program. zt_3d_shader_release frees the program and leaves this pointer
    // alone, so the text must not be used after the record is gone.
    record->glsl = zt_shader_glsl(program);
    record->program = program;
    // This first reference belongs to the function until the holder takes it over; the early
    // returns below must release it.
    record->references = 1;
    for (const char* id : {VK_ID, GL_ID}) {
        if (record->entry_count >= ZT_3D_SHADER_ENTRIES) break;
        const zt_3d_renderer* table = published_table(context, id);
        // The pointers are tested before the calls, and availability before shader support; the
        // short circuit makes this order matter.
        if (table == nullptr || table->compile == nullptr || table->available == nullptr ||
            table->supports_shaders == nullptr || !table->available() || !table->supports_shaders()) {
            continue;
        }
        zt_3d_shader_entry& entry = record->entries[record->entry_count];
        char error[ZT_3D_COMPILE_ERROR_SIZE] = "";
        uint8_t* code = nullptr;
        uint32_t size = 0;
        // A renderer that rejects the GLSL is skipped without an error, because the record still
        // carries the node program. Since code starts as null, the free is harmless when nothing
        // was allocated.
        if (!table->compile(record->glsl, record->is_vertex, &code, &size, error, sizeof error)) {
            std::free(code);
            continue;
        }
        std::snprintf(entry.renderer, sizeof entry.renderer, "%s", table->name != nullptr ? table->name : "");
        entry.code = code;
        entry.size = size;
        // Counted only after success, so a failed compile leaves its slot for the next renderer:
        // if the first is rejected, the second fills entry 0.
        record->entry_count++;
    }
    auto* state = static_cast<shader_block_state*>(block->state);
    if (state == nullptr) {
        zt_3d_shader_release(record);
        return;
    }
    // The holder is made once and then reused. Values that already refer to it therefore reach the
    // new record after a recompile.
    if (state->holder == nullptr) {
        zt_block_type* type = zt_runtime_find_type(context, HOLDER_TYPE);
        zt_block* holder = type != nullptr ? zt_block_create(context, type) : nullptr;
        holder_state* h = holder_of(holder);
        // Reached when the hidden type is not found, the block cannot be created or it has no
        // usable state. Both the holder, if any, and the new record are given up.
        if (h == nullptr) {
            if (holder != nullptr) zt_block_destroy(holder, context);
            zt_3d_shader_release(record);
            return;
        }
        h->owner = block;
        state->holder = holder;
    }
    holder_state* h = holder_of(state->holder);
    // The old record goes only now that its replacement is complete. Objects that attached it keep
    // it through their own reference, so they show the new shader only after 3D.ShaderUse runs
    // again.
    zt_3d_shader_release(h->record);
    h->record = record;
    zt_block_set_output(block, 0, zt_value_block(state->holder));
}

// Input 0 has three outcomes: a holder reference attaches its record, empty text or "nenhum"
// detaches the current shader, and other text is an error that leaves the object unchanged.
void eval_shader_use(zt_block* block, zt_runtime_context* context) {
    done(block);
    const char* name = text_input(block, context, 1);
    zt_3d_object* object = zt_3d_find_object(name);
    if (object == nullptr) {
        zt_runtime_set_error(context, "não existe o objeto 3D '%s'", name);
        return;
    }
    if (zt_3d_shader* record = record_of(zt_block_get_input(block, context, 0))) {
        // Retaining before releasing keeps the count above zero even when the object already uses
        // this record: 2 goes to 3 and back to 2.
        zt_3d_shader_retain(record);
        zt_3d_shader_release(object->shader);
        object->shader = record;
        return;
    }
    const char* text = text_input(block, context, 0);
    if (text[0] != '\0' && strcasecmp(text, "nenhum") != 0) {
        zt_runtime_set_error(context, "%s", "encaixe um shader compilado (\"compile o shader\" ou uma variável com ele)");
        return;
    }
    zt_3d_shader_release(object->shader);
    object->shader = nullptr;
}

// Reads through the holder, so the text is that of the last successful compile. An input without a
// record sets an error and leaves the output as it was.
void eval_shader_glsl(zt_block* block, zt_runtime_context* context) {
    done(block);
    zt_3d_shader* record = record_of(zt_block_get_input(block, context, 0));
    if (record == nullptr) {
        zt_runtime_set_error(context, "%s", "encaixe um shader compilado");
        return;
    }
    zt_block_set_output(block, 0, zt_value_text(record->glsl));
}

const zt_port_spec TEXT_IN[] = {{"a", ZT_TAG_TEXT}};
const zt_port_spec JSON_IN[] = {{"a", ZT_TAG_JSON}};
const zt_port_spec ANY_IN[] = {{"a", ZT_TAG_NADA}};
// The first port has to take a shader block as well as a word such as "nenhum"; eval_shader_use
// tells them apart.
const zt_port_spec ANY_TEXT_IN[] = {{"a", ZT_TAG_NADA}, {"b", ZT_TAG_TEXT}};
const zt_port_spec SIZE_IN[] = {{"a", ZT_TAG_INT}, {"b", ZT_TAG_INT}};
const zt_port_spec TEXT_OUT[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec SHADER_OUT[] = {{"shader", ZT_TAG_BLOCK}};
const zt_port_spec IMAGE_OUT[] = {{"imagem", ZT_TAG_IMAGE}};

constexpr const char* SOURCE = "libraries/zentro-3d/src/zt_3d_renderer.cpp";
constexpr const char* IMAGE_SOURCE = "libraries/zentro-3d/src/zt_3d_image.cpp";

// state_size and state_deinit must agree with the struct that the evaluator casts the state to.
// Defaults are separated by a bar in input order, so "480|360" gives 480 for %1 and 360 for %2.
// The last type has no evaluator: its blocks are created by eval_shader.
const zt_builtin_type TYPES[] = {
    {.name = "3D.Image", .inputs = SIZE_IN, .input_count = 2, .outputs = IMAGE_OUT, .output_count = 1,
     .evaluate = zt_3d_blocks::eval_image, .spec = "imagem da cena de %1 por %2", .defaults = "480|360",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_image", .description = "Desenha a cena numa imagem (use com \"desenhe\")",
     .source_path = IMAGE_SOURCE},
    {.name = "3D.Use", .inputs = TEXT_IN, .input_count = 1, .evaluate = eval_use, .spec = "use o renderizador %1",
     .defaults = "automático", .documented_name = "eval_use",
     .description = "vulkan, opengl, software ou automático", .source_path = SOURCE},
    {.name = "3D.Renderer", .outputs = TEXT_OUT, .output_count = 1, .evaluate = eval_renderer,
     .spec = "renderizador da cena", .documented_name = "eval_renderer",
     .description = "Quem desenhou o último quadro (e em qual placa)", .source_path = SOURCE},
    {.name = "3D.Shader", .inputs = JSON_IN, .input_count = 1, .outputs = SHADER_OUT, .output_count = 1,
     .evaluate = eval_shader, .spec = "compile o shader %1", .input_flags = {ZT_INPUT_STACK_CODE},
     .state_size = sizeof(shader_block_state), .state_deinit = shader_block_deinit, .documented_name = "eval_shader",
     .description = "Compila a pilha de blocos de Shader encaixada (não a executa) e devolve o shader compilado, com "
                    "o binário de cada renderizador",
     .source_path = SOURCE},
    {.name = "3D.ShaderUse", .inputs = ANY_TEXT_IN, .input_count = 2, .evaluate = eval_shader_use,
     .spec = "use o shader %1 no objeto %2", .defaults = "|chão", .documented_name = "eval_shader_use",
     .description = "O objeto passa a ser pintado pelo shader (vazio ou \"nenhum\" volta ao normal)",
     .source_path = SOURCE},
    {.name = "3D.ShaderGlsl", .inputs = ANY_IN, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_shader_glsl, .spec = "GLSL do shader %1", .documented_name = "eval_shader_glsl",
     .description = "O código GLSL que o shader virou (para ver ou estudar)", .source_path = SOURCE},
    {.name = HOLDER_TYPE, .type_flags = ZT_TYPE_HIDDEN, .state_size = sizeof(holder_state),
     .state_deinit = holder_deinit, .formatter = holder_format},
};

// The renderer library of that id when it publishes a version-8 table that is
// available (and supports shaders when the frame uses them); else NULL.
const zt_3d_renderer* zt_3d_find_renderer(zt_runtime_context* runtime, const char* library_id) {
    const zt_3d_renderer* table = published_table(runtime, library_id);
    if (table == nullptr || table->available == nullptr || table->render == nullptr || !table->available()) {
        return nullptr;
    }
    // A frame with shaders passes over a renderer that cannot run them, even if it is otherwise
    // available.
    if (frame_uses_shaders && (table->supports_shaders == nullptr || !table->supports_shaders())) return nullptr;
    return table;
}

}  // namespace

extern "C" {

// A named choice does not cross over to the other hardware renderer: with "vulkan" chosen but
// unusable, the software renderer is returned without trying OpenGL. The automatic order tries
// Vulkan, then OpenGL, then software.
const zt_3d_renderer* zt_3d_choose_renderer(zt_runtime_context* runtime) {
    const zt_3d_renderer* chosen = nullptr;
    if (std::strcmp(choice, "software") == 0) return zt_3d_software_renderer();
    if (std::strcmp(choice, "vulkan") == 0) {
        chosen = zt_3d_find_renderer(runtime, VK_ID);
    } else if (std::strcmp(choice, "opengl") == 0) {
        chosen = zt_3d_find_renderer(runtime, GL_ID);
    } else {
        chosen = zt_3d_find_renderer(runtime, VK_ID);
        if (chosen == nullptr) chosen = zt_3d_find_renderer(runtime, GL_ID);
    }
    return chosen != nullptr ? chosen : zt_3d_software_renderer();
}

const char* zt_3d_renderer_choice(void) { return choice; }

// Stores "name (device)", cut to the buffer's size; a null part is written as empty text.
void zt_3d_set_last_frame_renderer(const char* name, const char* device) {
    std::snprintf(last_frame, sizeof last_frame, "%s (%s)", name != nullptr ? name : "", device != nullptr ? device : "");
}

// Has to be set before zt_3d_choose_renderer is called for the frame, since the search reads this
// flag.
void zt_3d_set_frame_uses_shaders(bool uses) { frame_uses_shaders = uses; }

}  // extern "C"

namespace {

void zt_3d_shader_retain(zt_3d_shader* shader) {
    if (shader != nullptr) shader->references++;
}

}  // namespace

extern "C" {

// Gives up one reference and accepts null. A count of 2 drops to 1 and returns; a count of 1
// reaches 0 and frees the program, the renderer binaries and the record, after which the pointer
// is dead.
void zt_3d_shader_release(zt_3d_shader* shader) {
    if (shader == nullptr || --shader->references > 0) return;
    zt_shader_free(shader->program);
    for (int i = 0; i < shader->entry_count && i < ZT_3D_SHADER_ENTRIES; i++) std::free(shader->entries[i].code);
    std::free(shader);
}

// Frees the software renderer's working memory and resets the selection state. Shader records are
// not touched here; they go when their holders and objects release them.
void zt_3d_render_fini(void) {
    zt_3d_free_frame_records();
    zt_raster_free();
    choice[0] = '\0';
    last_frame[0] = '\0';
    frame_uses_shaders = false;
}

// Publishes the software renderer as this library's own interface table and registers the
// documentation before the types. The result reports only whether the types were added.
bool zt_3d_render_register(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_interface(library, zt_3d_software_renderer());
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // extern "C"
