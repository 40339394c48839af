// Blocks: allocation and destruction, instances and constant blocks with their
// class tables, wiring, the evaluate-side helpers and pull evaluation.
#include "zt_block.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_library.h"
#include "zt_number_text.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

// Blocks made here start in zt_block_alloc, which gives them their input and output arrays and
// registers them with the context; from then on, work that differs by kind goes through the class
// table. Data is pulled: zt_block_evaluate runs the dirty direct sources, the class's evaluate
// reads inputs through the helpers and stores results with zt_block_set_output, and readers borrow
// those stored values. The dirty byte marks outputs as out of date, and visiting marks a block on
// the current evaluation path. NADA is what reading an invalid input points to, so the helpers get
// a value and not NULL.
const zt_value NADA{};

// Texts from this many bytes on that a block hands to an output by hand are
// made shared there (zt_block_set_output).
constexpr size_t SHARE_AT_OUTPUT_BYTES = 1024;

// --- instances ---------------------------------------------------------------

void instance_evaluate(zt_block* block, zt_runtime_context* context) {
    if (block->type != nullptr && block->type->evaluate != nullptr) block->type->evaluate(block, context);
    // Cleared after the type's evaluate, so a dirty mark that evaluate sets on its own block is
    // lost. A block that has to wait stays dirty through the suspension count checked in
    // zt_block_evaluate.
    block->dirty = 0;
}

// The type's deinit runs while the state is still allocated. It also runs when zt_block_create
// gives up halfway, so a deinit must cope with a NULL state and with an init that did not finish.
void instance_destroy(zt_block* block, zt_runtime_context* context) {
    if (block->type != nullptr && block->type->deinit != nullptr) block->type->deinit(block, context);
    zt_runtime_free(context, block->state);
    block->state = nullptr;
}

// With type name Add, id 12 and label sum this gives [Add#12 sum]; with a NULL or empty label the
// space goes too, giving [Add#12].
int instance_describe(zt_block* block, char* buffer, size_t size) {
    const char* type_name = block->type != nullptr && block->type->name != nullptr ? block->type->name : "Block";
    bool labelled = block->label != nullptr && block->label[0] != '\0';
    return zt_utf8_format(buffer, size, "[%s#%" PRIu64 "%s%s]", type_name, block->id, labelled ? " " : "",
                           labelled ? block->label : "");
}

// The copy gets fresh state from the type's own init; the original's state is not copied. Its
// inputs point to the same borrowed sources as the original's, while defaults and outputs are
// copies of its own.
zt_block* instance_clone(zt_block* block, zt_runtime_context* context) {
    zt_block* copy = zt_block_create(context, block->type);
    if (copy == nullptr) return nullptr;
    if (block->label != nullptr) copy->label = zt_runtime_strdup(context, block->label);
    // The copy's counts come from the type's specs, so both bounds are tested in case the
    // original's arrays have another length.
    for (int i = 0; i < copy->input_count && i < block->input_count; i++) {
        copy->inputs[i].source = block->inputs[i].source;
        copy->inputs[i].source_output = block->inputs[i].source_output;
        // The type's init may already have stored a default here, so it is released before being
        // overwritten.
        zt_value_destroy(&copy->inputs[i].default_value);
        copy->inputs[i].default_value = zt_value_copy(&block->inputs[i].default_value);
    }
    for (int i = 0; i < copy->output_count && i < block->output_count; i++) {
        zt_value_destroy(&copy->outputs[i]);
        copy->outputs[i] = zt_value_copy(&block->outputs[i]);
    }
    return copy;
}

const zt_block_class_table INSTANCE_CLASS = {instance_evaluate, instance_destroy, instance_describe, instance_clone};

// --- constants ---------------------------------------------------------------

void text_const_evaluate(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_text(static_cast<zt_text_const*>(block)->text));
    block->dirty = 0;
}

// Frees only what the constant adds to the common header; the label, the outputs and the block
// itself are left to zt_block_destroy, which calls this.
void text_const_destroy(zt_block* block, zt_runtime_context* context) {
    auto* constant = static_cast<zt_text_const*>(block);
    zt_runtime_free(context, constant->text);
    constant->text = nullptr;
}

int text_const_describe(zt_block* block, char* buffer, size_t size) {
    const char* text = static_cast<zt_text_const*>(block)->text;
    return zt_utf8_format(buffer, size, "\"%s\"", text != nullptr ? text : "");
}

// Takes a NULL copy and hands it back, so the clone functions can pass a constructor's result
// straight in. If the label cannot be duplicated, the copy is still returned, without one.
zt_block* copy_label(zt_block* copy, const zt_block* block, zt_runtime_context* context) {
    if (copy != nullptr && block->label != nullptr) copy->label = zt_runtime_strdup(context, block->label);
    return copy;
}

zt_block* text_const_clone(zt_block* block, zt_runtime_context* context) {
    return copy_label(zt_text_const_new(context, static_cast<zt_text_const*>(block)->text), block, context);
}

void int_const_evaluate(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(static_cast<zt_int_const*>(block)->number));
    block->dirty = 0;
}

int int_const_describe(zt_block* block, char* buffer, size_t size) {
    return zt_utf8_format(buffer, size, "%" PRId64, static_cast<zt_int_const*>(block)->number);
}

zt_block* int_const_clone(zt_block* block, zt_runtime_context* context) {
    return copy_label(zt_int_const_new(context, static_cast<zt_int_const*>(block)->number), block, context);
}

void real_const_evaluate(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_real(static_cast<zt_real_const*>(block)->number));
    block->dirty = 0;
}

int real_const_describe(zt_block* block, char* buffer, size_t size) {
    return zt_number_text(static_cast<zt_real_const*>(block)->number, ZT_NUMBER_GENERAL, buffer, size);
}

zt_block* real_const_clone(zt_block* block, zt_runtime_context* context) {
    return copy_label(zt_real_const_new(context, static_cast<zt_real_const*>(block)->number), block, context);
}

const zt_block_class_table TEXT_CONST_CLASS = {text_const_evaluate, text_const_destroy, text_const_describe,
                                               text_const_clone};
// No destroy slot: the number lives inside the block, so zt_block_destroy has nothing extra to
// free. The same holds for the real constants below.
const zt_block_class_table INT_CONST_CLASS = {int_const_evaluate, nullptr, int_const_describe, int_const_clone};
const zt_block_class_table REAL_CONST_CLASS = {real_const_evaluate, nullptr, real_const_describe,
                                               real_const_clone};

bool valid_input(const zt_block* block, int input) {
    return block != nullptr && input >= 0 && input < block->input_count;
}

}  // namespace

extern "C" {

// The kind and byte_size must agree, since the zt_block_as_ casts trust the kind alone. Fields not
// set here, such as label, type, state and visiting, have to come zeroed from zt_runtime_alloc,
// because destruction and evaluation read them.
zt_block* zt_block_alloc(zt_runtime_context* context, int kind, size_t byte_size, int input_count,
                         int output_count, const zt_block_class_table* cls) {
    if (context == nullptr || input_count < 0 || output_count < 0) return nullptr;
    // Callers may ask for more than the header, as the constants do, but a smaller size is raised
    // so that the common fields fit.
    if (byte_size < sizeof(zt_block)) byte_size = sizeof(zt_block);
    auto* block = static_cast<zt_block*>(zt_runtime_alloc(context, byte_size));
    if (block == nullptr) return nullptr;
    if (input_count > 0) {
        block->inputs = static_cast<zt_input_record*>(
            zt_runtime_alloc(context, sizeof(zt_input_record) * static_cast<size_t>(input_count)));
    }
    if (output_count > 0) {
        block->outputs =
            static_cast<zt_value*>(zt_runtime_alloc(context, sizeof(zt_value) * static_cast<size_t>(output_count)));
    }
    // Registration is tried last, once both arrays exist, so the failure path only has memory to
    // free and no block to take off the context's list.
    if ((input_count > 0 && block->inputs == nullptr) || (output_count > 0 && block->outputs == nullptr) ||
        !zt_runtime_add_block(context, block)) {
        zt_runtime_free(context, block->inputs);
        zt_runtime_free(context, block->outputs);
        zt_runtime_free(context, block);
        return nullptr;
    }
    block->kind = kind;
    block->cls = cls;
    // The id is taken only after registration succeeded, so a failed allocation does not use one
    // up.
    block->id = zt_runtime_next_id(context);
    block->input_count = input_count;
    block->output_count = output_count;
    // Starts dirty, so the first reader that pulls from this block runs it.
    block->dirty = 1;
    return block;
}

zt_block* zt_block_create(zt_runtime_context* context, zt_block_type* type) {
    if (type == nullptr) {
        zt_runtime_set_error(context, "zt_block_create: type is NULL");
        return nullptr;
    }
    zt_block* block = zt_block_alloc(context, ZT_KIND_INSTANCE, sizeof(zt_block), type->input_spec_count,
                                     type->output_spec_count, &INSTANCE_CLASS);
    if (block == nullptr) return nullptr;
    // Set before the state and init steps, because from here on a failure goes through
    // zt_block_destroy, which finds deinit through the type.
    block->type = type;
    if (type->state_size > 0) {
        block->state = zt_runtime_alloc(context, type->state_size);
        if (block->state == nullptr) {
            zt_block_destroy(block, context);
            return nullptr;
        }
    }
    // Init sees the block with its arrays, type and state in place; returning false destroys the
    // block and makes creation return NULL.
    if (type->init != nullptr && !type->init(block, context)) {
        zt_block_destroy(block, context);
        return nullptr;
    }
    return block;
}

// The block leaves the context first, then the class's destroy runs while label, inputs and
// outputs are still valid, and the shared parts go last. Sources are borrowed, so they are not
// destroyed with it.
void zt_block_destroy(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    zt_runtime_remove_block(context, block);
    if (block->cls != nullptr && block->cls->destroy != nullptr) block->cls->destroy(block, context);
    zt_runtime_free(context, block->label);
    for (int i = 0; i < block->input_count; i++) {
        zt_value_destroy(&block->inputs[i].default_value);
        // This text came from zt_value_to_text and belongs to malloc, unlike the label and the
        // arrays, which must go back through the context's hooks.
        std::free(block->inputs[i].cached_text);
    }
    zt_runtime_free(context, block->inputs);
    for (int i = 0; i < block->output_count; i++) zt_value_destroy(&block->outputs[i]);
    zt_runtime_free(context, block->outputs);
    zt_runtime_free(context, block);
}

zt_block* zt_block_clone(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr || block->cls == nullptr || block->cls->clone == nullptr) return nullptr;
    return block->cls->clone(block, context);
}

int zt_block_describe(zt_block* block, char* buffer, size_t size) {
    if (block == nullptr || buffer == nullptr || size == 0) return 0;
    if (block->cls != nullptr && block->cls->describe != nullptr) return block->cls->describe(block, buffer, size);
    return zt_utf8_format(buffer, size, "[Block#%" PRIu64 "]", block->id);
}

// Replaces an earlier connection of that input and keeps its default value for a later disconnect.
// Only the destination is marked dirty here, not the blocks that read from it.
bool zt_block_connect(zt_block* destination, int input, zt_block* source, int output) {
    if (!valid_input(destination, input) || source == nullptr || output < 0 || output >= source->output_count) {
        return false;
    }
    destination->inputs[input].source = source;
    destination->inputs[input].source_output = output;
    destination->dirty = 1;
    return true;
}

// Reads of this input fall back to its stored default value from now on.
void zt_block_disconnect(zt_block* block, int input) {
    if (!valid_input(block, input)) return;
    block->inputs[input].source = nullptr;
    block->inputs[input].source_output = 0;
    block->dirty = 1;
}

bool zt_block_set_input_default(zt_block* block, int input, const zt_value* value) {
    if (!valid_input(block, input)) return false;
    // Copied before the old default is destroyed, so passing a pointer to the current default
    // itself works.
    zt_value copy = zt_value_copy(value);
    zt_value_destroy(&block->inputs[input].default_value);
    block->inputs[input].default_value = copy;
    return true;
}

// Runs the block even if it is clean; the dirty test is made by whoever pulls from it. A clean
// source is reused as it stands, without looking at what lies behind it.
void zt_block_evaluate(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr || block->cls == nullptr || block->cls->evaluate == nullptr) return;
    // Returns before anything changes, so a dirty block stays dirty while the runtime is halted.
    if (zt_runtime_halted()) return;
    // If A reads B and B reads A, both dirty, evaluating A runs B, which pulls A again and lands
    // here. The error set here then makes B and A give up in turn, provided no error was pending
    // before.
    if (block->visiting) {
        const char* name = block->type != nullptr && block->type->name != nullptr ? block->type->name : "?";
        zt_runtime_set_error(context, "ciclo detectado em '%s' - conexão ignorada", name);
        return;
    }
    block->visiting = 1;
    // Notes whether an error was already pending, so that only one raised by the sources stops
    // this block; an older error does not keep it from running.
    bool was_clear = context == nullptr || context->error[0] == '\0';
    // The context's count is compared later with this value: a difference means that something run
    // in between has suspended.
    uint32_t suspensions = context != nullptr ? context->suspensions : 0;
    // A type with lazy inputs gets none of its sources run ahead; its evaluate pulls just the ones
    // it asks for through zt_block_get_input. Constants have no type and no inputs, so the loop
    // does nothing for them.
    if (block->type == nullptr || !block->type->lazy_inputs) {
        for (int i = 0; i < block->input_count; i++) {
            zt_block* source = block->inputs[i].source;
            if (source != nullptr && source->dirty) zt_block_evaluate(source, context);
        }
        if ((was_clear && context != nullptr && context->error[0] != '\0') || zt_runtime_halted()) {
            // Each way out after the mark is set must clear it, or the next evaluation would
            // report a cycle that is not there.
            block->visiting = 0;
            return;
        }
        // A source waits: this block runs when its statement runs again.
        if (context != nullptr && context->suspensions != suspensions) {
            block->dirty = 1;
            block->visiting = 0;
            return;
        }
    }
    block->cls->evaluate(block, context);
    // It waits, or something it pulled does: evaluated again next time.
    if (context != nullptr && context->suspensions != suspensions) block->dirty = 1;
    block->visiting = 0;
}

// The pointer leads into the source's output or this input's default, so it holds only until that
// value is replaced or its block destroyed. If the source could not run, because of a halt or a
// cycle, its last stored output is returned.
const zt_value* zt_block_get_input(zt_block* block, zt_runtime_context* context, int input) {
    if (!valid_input(block, input)) return &NADA;
    zt_input_record& record = block->inputs[input];
    zt_block* source = record.source;
    if (source == nullptr) return &record.default_value;
    // Needed for lazy types, whose sources were not run ahead; for the others the source is
    // normally clean by now.
    if (source->dirty) zt_block_evaluate(source, context);
    if (record.source_output >= 0 && record.source_output < source->output_count) {
        return &source->outputs[record.source_output];
    }
    return &record.default_value;
}

// A text value is returned in place, without a copy. Other values are converted and kept in the
// input's record, so that pointer holds until the next conversion on the same input or the block's
// destruction.
const char* zt_block_input_text(zt_block* block, zt_runtime_context* context, int input) {
    if (!valid_input(block, input)) return "";
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value->tag == ZT_TAG_TEXT) return value->as.s != nullptr ? value->as.s : "";
    char* text = zt_value_to_text(value);
    if (text == nullptr) return "";
    // The earlier text is freed only once the new one exists; when the conversion fails, the old
    // one stays in the record.
    std::free(block->inputs[input].cached_text);
    block->inputs[input].cached_text = text;
    return text;
}

double zt_block_input_number(zt_block* block, zt_runtime_context* context, int input, double fallback) {
    return zt_value_number_or(zt_block_get_input(block, context, input), fallback);
}

int64_t zt_block_input_int(zt_block* block, zt_runtime_context* context, int input, int64_t fallback) {
    return zt_value_to_int(zt_block_get_input(block, context, input), fallback);
}

bool zt_block_input_bool(zt_block* block, zt_runtime_context* context, int input) {
    return zt_value_truthy(zt_block_get_input(block, context, input));
}

// Does not touch the dirty byte; the class's evaluate clears it once its outputs are stored. The
// previous output is destroyed, so pointers borrowed from it end here.
void zt_block_set_output(zt_block* block, int output, zt_value value) {
    if (block == nullptr || output < 0 || output >= block->output_count) return;
    // A long text a block made by hand is shared here, once, so that whoever
    // reads the output (a variable, a list, a user block) shares it too; a
    // short one is copied when it is first shared. Out of memory it stays as
    // it was, which every reader takes as well.
    if (value.tag == ZT_TAG_TEXT && value.as.s != nullptr && (value.spare & ZT_VALUE_SHARED_TEXT) == 0 &&
        strnlen(value.as.s, SHARE_AT_OUTPUT_BYTES) >= SHARE_AT_OUTPUT_BYTES) {
        zt_value_share_text(&value);
    }
    zt_value_destroy(&block->outputs[output]);
    block->outputs[output] = value;
}

zt_block* zt_text_const_new(zt_runtime_context* context, const char* text) {
    zt_block* block = zt_block_alloc(context, ZT_KIND_TEXT_CONST, sizeof(zt_text_const), 0, 1, &TEXT_CONST_CLASS);
    if (block == nullptr) return nullptr;
    auto* constant = static_cast<zt_text_const*>(block);
    // NULL is stored as an empty text, so a NULL result here can only mean that the allocation
    // failed.
    constant->text = zt_runtime_strdup(context, text != nullptr ? text : "");
    if (constant->text == nullptr) {
        zt_block_destroy(block, context);
        return nullptr;
    }
    return block;
}

void zt_text_const_set(zt_block* block, zt_runtime_context* context, const char* text) {
    zt_text_const* constant = zt_block_as_text_const(block);
    if (constant == nullptr) return;
    // Duplicated before the old text is freed, so the new text may point into the old one, and a
    // failed allocation leaves the constant unchanged and not marked dirty.
    char* copy = zt_runtime_strdup(context, text != nullptr ? text : "");
    if (copy == nullptr) return;
    zt_runtime_free(context, constant->text);
    constant->text = copy;
    block->dirty = 1;
}

// Joins into a new buffer and then swaps it in, so each call copies the whole text held so far. A
// failed allocation keeps the old text.
void zt_text_const_append(zt_block* block, zt_runtime_context* context, const char* text) {
    zt_text_const* constant = zt_block_as_text_const(block);
    if (constant == nullptr || text == nullptr) return;
    size_t held = constant->text != nullptr ? std::strlen(constant->text) : 0;
    size_t extra = std::strlen(text);
    auto* joined = static_cast<char*>(zt_runtime_alloc(context, held + extra + 1));
    if (joined == nullptr) return;
    if (held > 0) std::memcpy(joined, constant->text, held);
    // The extra byte brings the terminator along: with "abc" held and "de" added, 6 bytes are
    // allocated, 3 are copied first, then 3 more including the final zero.
    std::memcpy(joined + held, text, extra + 1);
    zt_runtime_free(context, constant->text);
    constant->text = joined;
    block->dirty = 1;
}

zt_block* zt_int_const_new(zt_runtime_context* context, int64_t number) {
    zt_block* block = zt_block_alloc(context, ZT_KIND_INT_CONST, sizeof(zt_int_const), 0, 1, &INT_CONST_CLASS);
    if (block != nullptr) static_cast<zt_int_const*>(block)->number = number;
    return block;
}

zt_block* zt_real_const_new(zt_runtime_context* context, double number) {
    zt_block* block = zt_block_alloc(context, ZT_KIND_REAL_CONST, sizeof(zt_real_const), 0, 1, &REAL_CONST_CLASS);
    if (block != nullptr) static_cast<zt_real_const*>(block)->number = number;
    return block;
}

// Changes the number only; the stored output keeps the old one until the block is evaluated again,
// which the dirty mark brings about on the next pull.
void zt_real_const_set(zt_block* block, double number) {
    zt_real_const* constant = zt_block_as_real_const(block);
    if (constant == nullptr) return;
    constant->number = number;
    block->dirty = 1;
}

// This and the casts below check only the kind tag and accept NULL, so callers can pass in
// whatever block they hold and test the result once.
zt_block_type* zt_block_as_type(zt_block* block) {
    return block != nullptr && block->kind == ZT_KIND_TYPE ? static_cast<zt_block_type*>(block) : nullptr;
}

zt_library* zt_block_as_library(zt_block* block) {
    return block != nullptr && block->kind == ZT_KIND_LIBRARY ? static_cast<zt_library*>(block) : nullptr;
}

zt_text_const* zt_block_as_text_const(zt_block* block) {
    return block != nullptr && block->kind == ZT_KIND_TEXT_CONST ? static_cast<zt_text_const*>(block) : nullptr;
}

zt_int_const* zt_block_as_int_const(zt_block* block) {
    return block != nullptr && block->kind == ZT_KIND_INT_CONST ? static_cast<zt_int_const*>(block) : nullptr;
}

zt_real_const* zt_block_as_real_const(zt_block* block) {
    return block != nullptr && block->kind == ZT_KIND_REAL_CONST ? static_cast<zt_real_const*>(block) : nullptr;
}

}  // extern "C"
