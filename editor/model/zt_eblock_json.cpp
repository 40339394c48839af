// The JSON form of blocks: a block as {"type", "inputs", "mouths"}, a chain as an
// array of blocks, an input as the code plugged into it or its literal text
// (numbers as numbers, an empty text as null).
#include "zt_eblock_json.h"

#include "zt_eblock.h"
#include "zt_json.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_vm.h"

namespace {

// A link of -1, an index past the slots and a slot no longer in use all fail this test, so each of
// them ends a chain or reads as nothing plugged in.
bool is_live(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count &&
           store->blocks[i].in_use != 0;
}

// Declared ahead because the two functions call each other: a block writes its inputs, and an
// input writes the block plugged into it.
zt_json_node* zt_eblock_input_to_json(zt_engine* engine, zt_block_store* blocks, int i, int k);

zt_json_node* zt_eblock_to_json(zt_engine* engine, zt_block_store* blocks, int i) {
    if (!is_live(blocks, i)) return nullptr;
    zt_block_type* type = zt_eblock_type(engine, &blocks->blocks[i]);
    zt_json_node* object = zt_json_new_object();
    zt_json_node* inputs = zt_json_new_array();
    // One of the two may exist when the other could not be made, so both are released before
    // giving up.
    if (object == nullptr || inputs == nullptr) {
        zt_json_release(object);
        zt_json_release(inputs);
        return nullptr;
    }
    zt_json_object_take(object, "type", zt_json_new_string(blocks->blocks[i].type_name));
    int n = zt_eblock_type_input_count(type);
    for (int k = 0; k < n; k++) {
        zt_json_node* item = zt_eblock_input_to_json(engine, blocks, i, k);
        // An input that gives no node still takes its place as null, so item k of the array stays
        // input k.
        zt_json_array_take(inputs, item != nullptr ? item : zt_json_new_null());
    }
    zt_json_object_take(object, "inputs", inputs);
    int mouths = zt_eblock_shape_mouths(zt_eblock_type_shape(type));
    // The key appears only for shapes that have mouths. An empty mouth is still written, as an
    // empty array, so positions match the block's mouths.
    if (type != nullptr && mouths > 0) {
        zt_json_node* list = zt_json_new_array();
        for (int j = 0; j < mouths && list != nullptr; j++) {
            zt_json_array_take(list, zt_eblock_chain_to_json(engine, blocks, blocks->blocks[i].mouths[j]));
        }
        if (list != nullptr) zt_json_object_take(object, "mouths", list);
    }
    return object;
}

}  // namespace

extern "C" {

zt_json_node* zt_eblock_chain_to_json(zt_engine* engine, zt_block_store* blocks, int i) {
    zt_json_node* array = zt_json_new_array();
    if (array == nullptr) return nullptr;
    // The step count ends a chain that links back on itself: with 8 slots and links 3, 5, 3, the
    // walk stops after 8 items.
    for (int b = i, steps = 0; is_live(blocks, b) && steps < blocks->slot_count; b = blocks->blocks[b].next, steps++) {
        zt_json_array_take(array, zt_eblock_to_json(engine, blocks, b));
    }
    return array;
}

}  // extern "C"

namespace {

zt_json_node* zt_eblock_input_to_json(zt_engine* engine, zt_block_store* blocks, int i, int k) {
    if (!is_live(blocks, i) || k < 0 || k >= ZT_EBLOCK_INPUTS) return nullptr;
    const zt_eblock& block = blocks->blocks[i];
    const zt_block_type* type = block.type;
    int child = block.inputs[k];
    // Tested before the single-block case: a substack is an array even when it is empty or holds
    // one block, while another input gives the bare block object.
    if (zt_eblock_input_is_substack(type, k)) return zt_eblock_chain_to_json(engine, blocks, child);
    if (is_live(blocks, child)) return zt_eblock_to_json(engine, blocks, child);
    const char* text = zt_eblock_input_text(&block, k);
    if (text[0] == '\0') return zt_json_new_null();
    int code = type != nullptr && k < type->input_spec_count && type->input_specs != nullptr ? type->input_specs[k].type : 0;
    zt_value literal{};
    zt_eblock_literal_value(&literal, text, code);
    zt_json_node* node = nullptr;
    // The literal only decides between number and text; a text is written from the block's own
    // characters, not from the converted value.
    if (literal.tag == ZT_TAG_INT) {
        node = zt_json_new_number(static_cast<double>(literal.as.i));
    } else if (literal.tag == ZT_TAG_REAL) {
        node = zt_json_new_number(literal.as.d);
    } else {
        node = zt_json_new_string(text);
    }
    zt_value_destroy(&literal);
    return node;
}

}  // namespace

extern "C" {

// The old content of `out` is overwritten without being destroyed, so the caller passes a value
// that owns nothing.
void zt_eblock_input_json_value(zt_value* out, zt_engine* engine, zt_block_store* blocks, int i, int k) {
    if (out == nullptr) return;
    zt_json_node* node = zt_eblock_input_to_json(engine, blocks, i, k);
    *out = node != nullptr ? zt_value_from_json(node) : zt_value{};
    zt_json_release(node);
}

}  // extern "C"
