// The JSON form of blocks, chains and the code attached to an input.
#pragma once

struct zt_block_store;
struct zt_engine;
struct zt_json_node;
struct zt_value;

extern "C" {

// The chain that starts at block i as an array of blocks, each
// {"type", "inputs", "mouths"}; a new node (NULL when out of memory).
zt_json_node* zt_eblock_chain_to_json(zt_engine* engine, zt_block_store* blocks, int i);
// The code attached to input k of block i as a JSON value; nada when none.
void zt_eblock_input_json_value(zt_value* out, zt_engine* engine, zt_block_store* blocks, int i, int k);

}  // extern "C"
