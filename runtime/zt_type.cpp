// Block types: creation with copied port specs, the setters (which keep
// copies of the texts and descriptors they are handed), flags per port, the
// derived shape and the argument helpers of C-block continuations.
#include "zt_type.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_utf8.h"

namespace {

// A type block computes nothing when evaluated; clearing the dirty mark is the whole of its
// evaluation.
void type_evaluate(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

// Specs and their names come from the context's allocator (copy_specs), so they go back through
// zt_runtime_free, unlike the icon, spec, defaults and C-block texts, which are plain malloc
// memory. The two kinds must not be mixed.
void free_specs(zt_runtime_context* context, zt_port_spec* specs, int count) {
    if (specs == nullptr) return;
    for (int i = 0; i < count; i++) zt_runtime_free(context, const_cast<char*>(specs[i].name));
    zt_runtime_free(context, specs);
}

// A copy of a text the type keeps (plain memory: the setters have no
// context); NULL for NULL, and when memory runs out.
char* own_text(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

void free_text(const char* text) { std::free(const_cast<char*>(text)); }

// Frees only the two labels and the struct, the parts zt_type_set_cblock allocates; whatever else
// the descriptor points at was copied as a bare pointer and is not owned here.
void free_cblock(const zt_cblock_descriptor* cblock) {
    if (cblock == nullptr) return;
    free_text(cblock->second_mouth_label);
    free_text(cblock->third_mouth_label);
    std::free(const_cast<zt_cblock_descriptor*>(cblock));
}

// The texts and the C-block descriptor the type keeps.
void free_owned(zt_block_type* type) {
    free_text(type->icon);
    free_text(type->spec);
    free_text(type->defaults);
    free_cblock(type->cblock);
    // Cleared so that a second pass over the same type frees nothing twice.
    type->icon = type->spec = type->defaults = nullptr;
    type->cblock = nullptr;
}

void type_destroy(zt_block* block, zt_runtime_context* context) {
    auto* type = static_cast<zt_block_type*>(block);
    // Comes first: detaching calls the type's deinit and finds instances by comparing their type
    // pointer, so the type must still be whole.
    zt_type_detach_instances(context, type);
    zt_runtime_remove_type(context, type);
    // A type destroyed on its own leaves its library's list too.
    if (type->library != nullptr) {
        zt_library* library = type->library;
        for (int i = 0; i < library->type_count; i++) {
            if (library->types[i] == type) {
                // The loop ends right after the removal, since the list it walks has just changed.
                zt_library_remove_type_at(library, i);
                break;
            }
        }
    }
    zt_runtime_free(context, type->name);
    free_specs(context, type->input_specs, type->input_spec_count);
    free_specs(context, type->output_specs, type->output_spec_count);
    zt_runtime_free(context, type->input_flags);
    zt_runtime_free(context, type->output_flags);
    free_owned(type);
    type->name = nullptr;
    type->input_specs = type->output_specs = nullptr;
    type->input_flags = type->output_flags = nullptr;
}

// A type named "Math.Add" reads "[Type:Math.Add]"; one whose name is NULL, as type_destroy leaves
// it, reads "[Type:]".
int type_describe(zt_block* block, char* buffer, size_t size) {
    const char* name = static_cast<zt_block_type*>(block)->name;
    return zt_utf8_format(buffer, size, "[Type:%s]", name != nullptr ? name : "");
}

// Rebuilds the type through zt_type_create and the setters, so the copy owns its own specs, texts
// and descriptor and can outlive the source.
zt_block* type_clone(zt_block* block, zt_runtime_context* context) {
    auto* type = static_cast<zt_block_type*>(block);
    zt_block_type* copy = zt_type_create(context, type->name, type->input_specs, type->input_spec_count,
                                         type->output_specs, type->output_spec_count, type->evaluate);
    if (copy == nullptr) return nullptr;
    zt_type_set_cblock(copy, type->cblock);
    zt_type_set_icon(copy, type->icon);
    zt_type_set_spec(copy, type->spec, type->defaults);
    // Must follow zt_type_set_icon, which turns the shape into a hat whenever there is an icon;
    // the source may have been given another shape after its icon.
    copy->shape = type->shape;
    copy->flags = type->flags;
    copy->lazy_inputs = type->lazy_inputs;
    copy->formatter = type->formatter;
    // Overwrites the flags zt_type_create derived from the port names, so flags changed by hand on
    // the source carry over. The copy has the same port counts, which keeps the indices in range.
    for (int i = 0; i < type->input_spec_count; i++) copy->input_flags[i] = type->input_flags[i];
    for (int i = 0; i < type->output_spec_count; i++) copy->output_flags[i] = type->output_flags[i];
    return copy;
}

const zt_block_class_table TYPE_CLASS = {type_evaluate, type_destroy, type_describe, type_clone};

// Fills *out and *flags with one entry per port. With no ports it succeeds and leaves both
// untouched. On failure the arrays made so far stay with the caller to free. A NULL source gives
// ports with empty names and type 0.
bool copy_specs(zt_runtime_context* context, const zt_port_spec* source, int count, zt_port_spec** out,
                int** flags) {
    if (count <= 0) return true;
    *out = static_cast<zt_port_spec*>(zt_runtime_alloc(context, sizeof(zt_port_spec) * static_cast<size_t>(count)));
    *flags = static_cast<int*>(zt_runtime_alloc(context, sizeof(int) * static_cast<size_t>(count)));
    if (*out == nullptr || *flags == nullptr) return false;
    for (int i = 0; i < count; i++) {
        const char* name = source != nullptr && source[i].name != nullptr ? source[i].name : "";
        (*out)[i].name = zt_runtime_strdup(context, name);
        (*out)[i].type = source != nullptr ? source[i].type : 0;
        if ((*out)[i].name == nullptr) return false;
    }
    return true;
}

bool ends_with_question_mark(const char* name) {
    size_t length = name != nullptr ? std::strlen(name) : 0;
    // The length test comes first because an empty name would otherwise index before its first
    // byte.
    return length > 0 && name[length - 1] == '?';
}

}  // namespace

extern "C" {

zt_block_type* zt_type_create(zt_runtime_context* context, const char* name, const zt_port_spec* inputs,
                              int input_count, const zt_port_spec* outputs, int output_count,
                              zt_evaluate_fn evaluate) {
    if (input_count < 0) input_count = 0;
    if (output_count < 0) output_count = 0;
    zt_block* block = zt_block_alloc(context, ZT_KIND_TYPE, sizeof(zt_block_type), 0, 0, &TYPE_CLASS);
    if (block == nullptr) return nullptr;
    auto* type = static_cast<zt_block_type*>(block);
    type->evaluate = evaluate;
    // The counts are set before the arrays are copied because type_destroy uses them to free the
    // specs.
    type->input_spec_count = input_count;
    type->output_spec_count = output_count;
    type->name = zt_runtime_strdup(context, name != nullptr ? name : "");
    // Each step runs only if the one before succeeded, and registration is last, so the runtime
    // never lists a type whose name or ports are incomplete.
    bool made = type->name != nullptr &&
                copy_specs(context, inputs, input_count, &type->input_specs, &type->input_flags) &&
                copy_specs(context, outputs, output_count, &type->output_specs, &type->output_flags) &&
                zt_runtime_add_type(context, type);
    if (!made) {
        zt_block_destroy(type, context);
        return nullptr;
    }
    for (int i = 0; i < output_count; i++) {
        // A port named "igual?" is marked as a condition, which lets zt_type_effective_shape
        // derive a boolean block from a single such output.
        if (ends_with_question_mark(type->output_specs[i].name)) type->output_flags[i] |= ZT_OUTPUT_CONDITION;
    }
    return type;
}

// Call it after zt_type_set_icon when both are used: a non-NULL icon replaces the shape with the
// hat.
zt_block_type* zt_type_set_shape(zt_block_type* type, int shape) {
    if (type != nullptr) type->shape = shape;
    return type;
}

// Bits accumulate over calls; this setter cannot clear one.
zt_block_type* zt_type_add_flags(zt_block_type* type, int bits) {
    if (type != nullptr) type->flags |= bits;
    return type;
}

// NULL removes the icon but leaves the shape as it is.
zt_block_type* zt_type_set_icon(zt_block_type* type, const char* icon) {
    if (type == nullptr) return nullptr;
    // Copied before the old text goes: the new one may be the old one.
    const char* copy = own_text(icon);
    free_text(type->icon);
    type->icon = copy;
    if (icon != nullptr) type->shape = ZT_SHAPE_HAT;
    return type;
}

// Replaces both texts together, so passing NULL for one drops it. Both copies are made before
// either old text is freed, as the arguments may be the type's own texts.
zt_block_type* zt_type_set_spec(zt_block_type* type, const char* spec, const char* defaults) {
    if (type == nullptr) return nullptr;
    const char* spec_copy = own_text(spec);
    const char* defaults_copy = own_text(defaults);
    free_text(type->spec);
    free_text(type->defaults);
    type->spec = spec_copy;
    type->defaults = defaults_copy;
    return type;
}

// NULL removes the descriptor. The old one is freed only after the copy is complete, so a type may
// be handed its own descriptor.
zt_block_type* zt_type_set_cblock(zt_block_type* type, const zt_cblock_descriptor* descriptor) {
    if (type == nullptr) return nullptr;
    zt_cblock_descriptor* copy = nullptr;
    if (descriptor != nullptr) {
        copy = static_cast<zt_cblock_descriptor*>(std::malloc(sizeof *copy));
        if (copy != nullptr) {
            *copy = *descriptor;
            // The struct copy left both labels pointing at the caller's texts; they are replaced
            // with owned copies because free_cblock will free them.
            copy->second_mouth_label = own_text(descriptor->second_mouth_label);
            copy->third_mouth_label = own_text(descriptor->third_mouth_label);
        }
    }
    free_cblock(type->cblock);
    type->cblock = copy;
    return type;
}

zt_block_type* zt_type_set_native(zt_block_type* type, int kind, zt_native_function function, int arity) {
    if (type != nullptr) type->native = {kind, function, arity};
    return type;
}

zt_block_type* zt_type_set_formatter(zt_block_type* type, zt_formatter_fn formatter) {
    if (type != nullptr) type->formatter = formatter;
    return type;
}

zt_block_type* zt_type_set_state(zt_block_type* type, size_t state_size, zt_init_fn init, zt_deinit_fn deinit) {
    if (type == nullptr) return nullptr;
    type->state_size = state_size;
    type->init = init;
    type->deinit = deinit;
    return type;
}

void zt_type_set_input_flags(zt_block_type* type, int input, int flags) {
    if (type != nullptr && input >= 0 && input < type->input_spec_count) type->input_flags[input] = flags;
}

// Replaces the whole set of bits, including the ZT_OUTPUT_CONDITION that a trailing "?" gave at
// creation; pass it again to keep it. An index out of range is ignored.
void zt_type_set_output_flags(zt_block_type* type, int output, int flags) {
    if (type != nullptr && output >= 0 && output < type->output_spec_count) type->output_flags[output] = flags;
}

int zt_type_input_flags(const zt_block_type* type, int input) {
    return type != nullptr && input >= 0 && input < type->input_spec_count ? type->input_flags[input] : 0;
}

int zt_type_output_flags(const zt_block_type* type, int output) {
    return type != nullptr && output >= 0 && output < type->output_spec_count ? type->output_flags[output] : 0;
}

// A shape set explicitly wins. Otherwise no outputs give a command, one condition output a
// boolean, and anything else a reporter: two outputs are a reporter even when the first is a
// condition.
int zt_type_effective_shape(const zt_block_type* type) {
    if (type == nullptr) return ZT_SHAPE_COMMAND;
    if (type->shape != ZT_SHAPE_DERIVED) return type->shape;
    if (type->output_spec_count == 0) return ZT_SHAPE_COMMAND;
    if (type->output_spec_count == 1 && (type->output_flags[0] & ZT_OUTPUT_CONDITION) != 0) return ZT_SHAPE_BOOLEAN;
    return ZT_SHAPE_REPORTER;
}

void zt_type_detach_instances(zt_runtime_context* context, zt_block_type* type) {
    if (context == nullptr || type == nullptr) return;
    for (int i = 0; i < context->block_count; i++) {
        zt_block* block = context->blocks[i];
        if (block->kind != ZT_KIND_INSTANCE || block->type != type) continue;
        // deinit runs while the state still exists and the block still names its type; only then
        // is the state freed.
        if (type->deinit != nullptr) type->deinit(block, context);
        zt_runtime_free(context, block->state);
        block->state = nullptr;
        // The instance stays in the context without a type, so it keeps no pointer to memory about
        // to be freed.
        block->type = nullptr;
    }
}

// Asks the frame's argument callback for the input and reduces it to a truth value; false when
// there is no frame or no callback.
bool zt_cblock_arg_bool(zt_control_frame_state* state, int input) {
    if (state == nullptr || state->argument == nullptr) return false;
    zt_value value{};
    state->argument(&value, state, input);
    bool truth = zt_value_truthy(&value);
    // The value belongs to this call, so it is destroyed once the answer has been read from it.
    zt_value_destroy(&value);
    return truth;
}

// Works as zt_cblock_arg_bool does, with 0 as the answer when no argument can be asked for.
int64_t zt_cblock_arg_int(zt_control_frame_state* state, int input) {
    if (state == nullptr || state->argument == nullptr) return 0;
    zt_value value{};
    state->argument(&value, state, input);
    int64_t number = zt_value_to_int(&value, 0);
    zt_value_destroy(&value);
    return number;
}

}  // extern "C"
