// Runtime blocks for editor blocks: the run's instance table keyed by (store,
// block index, composite level), the per-block fast entry,
// instantiation with wired inputs, reporter values, literal conversion and the
// temporaries list.
//
// The instance table grows with the run, so every editor block keeps its own
// runtime block (and its private state) for the whole run. An entry also
// records the serial of the editor block it was made for: a slot index reused
// by a new editor block during the run never receives the old block's
// runtime block.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "zt_api.h"
#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_eblock_json.h"
#include "zt_engine.h"
#include "zt_compiler.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"

namespace {

constexpr std::string_view LITERAL_TEXT = "Literal.Text";
constexpr std::string_view USER_PREFIX = "User.";
// Plugged reporters nested deeper than this are left unconnected, so that no
// hand-made tree can exhaust the machine stack.
constexpr int MAX_INSTANTIATE_NESTING = ZT_EBLOCK_MAX_NESTING;

zt_vm_instance_cache* cache_of(zt_engine* engine) {
    if (engine->instance_cache == nullptr) engine->instance_cache = new (std::nothrow) zt_vm_instance_cache();
    return engine->instance_cache;
}

// The editor block's fast entry as stored in its record: the entry number plus one.
void* entry_tag(int number) { return reinterpret_cast<void*>(static_cast<uintptr_t>(number) + 1); }

void set_serial(zt_block* block, uint64_t serial) {
    block->spare[0] = static_cast<uint32_t>(serial);
    block->spare[1] = static_cast<uint32_t>(serial >> 32);
}

// A runtime block for the editor block and, unless `alone`, for the
// reporters plugged into it (wired to its inputs).
zt_block* instantiate(zt_engine* engine, zt_block_store* store, int index, int nesting, bool alone = false) {
    if (!zt_vm_is_live(store, index)) return nullptr;
    zt_block_type* type = zt_eblock_type(engine, &store->blocks[index]);
    if (type == nullptr) {
        zt_vm_missing_type_error(engine, &store->blocks[index]);
        return nullptr;
    }
    if (zt_eblock_type_refused(type)) {
        // Never made: a runtime block of the editor's or the host's own types
        // would start a second editor, window or server.
        zt_runtime_set_error(engine->runtime, "bloco desconhecido: %s (tipo interno, fora da paleta)", type->name);
        return nullptr;
    }
    if (!alone && zt_compiler_takes_type(type)) {
        zt_block* compiled = zt_compiler_compile(engine, store, index);
        if (compiled != nullptr) return compiled;
    }
    if (engine->temporary_count >= ZT_VM_MAX_TEMPORARIES) {
        zt_vm_stop_with_message(engine, "limite de blocos em execução atingido");
        return nullptr;
    }
    zt_runtime_context* runtime = engine->runtime;
    zt_block* block = zt_block_create(runtime, type);
    if (block == nullptr) return nullptr;
    set_serial(block, store->blocks[index].serial);
    zt_vm_keep_temporary(engine, block);
    if (store == engine->running_store) store->blocks[index].instance = block;

    bool literal_text = type == zt_vm_literal_text_type(engine);
    int count = std::min(type->input_spec_count, ZT_EBLOCK_INPUTS);
    for (int i = 0; i < count; i++) {
        int flags = zt_type_input_flags(type, i);
        if (flags & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE)) {
            zt_value code{};
            zt_eblock_input_json_value(&code, engine, store, index, i);
            zt_block_set_input_default(block, i, &code);
            zt_value_destroy(&code);
            continue;
        }
        int plugged = store->blocks[index].inputs[i];
        if (plugged >= 0 && alone) continue;
        if (plugged >= 0) {
            zt_block* source = nesting < MAX_INSTANTIATE_NESTING ? instantiate(engine, store, plugged, nesting + 1)
                                                                 : nullptr;
            // A reporter of a library that is not loaded: the block is not made
            // (it stays among the temporaries), so it never runs on an empty input.
            if (source == nullptr && runtime->error[0] != '\0') return nullptr;
            if (source != nullptr && source->output_count > 0) zt_block_connect(block, i, source, 0);
            continue;
        }
        const zt_eblock& record = store->blocks[index];
        const char* text = literal_text && i == 0 ? record.long_text : record.input_texts[i];
        if (text[0] == '\0') continue;
        zt_value literal{};
        zt_eblock_literal_value(&literal, text, literal_text ? ZT_TAG_TEXT : type->input_specs[i].type);
        zt_block_set_input_default(block, i, &literal);
        zt_value_destroy(&literal);
    }
    return block;
}

// Puts the typed inputs of the editor block into its runtime block again, as
// instantiate sets them, and those of its plugged reporters into their
// runtime blocks: an input typed while the script runs is read at the next
// evaluation. A compiled reporter is compiled again into the same runtime
// block (its tree as it is now). False when the runtime block no longer has
// the editor block's shape (a reporter plugged, taken away or swapped, the
// type changed, a tree that no longer compiles): the caller makes a new one.
bool refresh_typed_inputs(zt_engine* engine, zt_block_store* store, int index, zt_block* block, int nesting) {
    if (block == nullptr || !zt_vm_is_live(store, index)) return false;
    if (zt_compiler_is_compiled(block)) return zt_compiler_recompile(engine, store, index, block);
    const zt_block_type* type = block->type;
    if (type == nullptr || type != zt_vm_type_of(engine, store, index)) return false;
    const bool literal_text = type == zt_vm_literal_text_type(engine);
    const int count = std::min({type->input_spec_count, ZT_EBLOCK_INPUTS, block->input_count});
    for (int i = 0; i < count; i++) {
        const zt_eblock& record = store->blocks[index];
        if (zt_type_input_flags(type, i) & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE)) {
            // The attached code as it is now.
            zt_value code{};
            zt_eblock_input_json_value(&code, engine, store, index, i);
            zt_block_set_input_default(block, i, &code);
            zt_value_destroy(&code);
            continue;
        }
        zt_block* source = block->inputs[i].source;
        const int plugged = record.inputs[i];
        if (plugged >= 0) {
            if (source == nullptr || nesting >= MAX_INSTANTIATE_NESTING) return false;
            // A source made for another editor block (the reporter was swapped).
            const uint64_t made_for = zt_vm_block_serial(source);
            if (made_for != 0 && made_for != store->blocks[plugged].serial) return false;
            if (!refresh_typed_inputs(engine, store, plugged, source, nesting + 1)) return false;
            continue;
        }
        if (source != nullptr) return false;  // the reporter was taken away
        const char* text = literal_text && i == 0 ? record.long_text : record.input_texts[i];
        zt_value literal{};
        if (text[0] != '\0') {
            zt_eblock_literal_value(&literal, text, literal_text ? ZT_TAG_TEXT : type->input_specs[i].type);
        }
        zt_block_set_input_default(block, i, &literal);
        zt_value_destroy(&literal);
    }
    return true;
}

bool whole_text_read(const char* text, const char* end) { return end != text && *end == '\0'; }

int64_t round_to_int(double number) {
    if (std::isnan(number)) return 0;
    double rounded = std::round(number);  // half away from zero
    if (rounded >= 9223372036854775807.0) return INT64_MAX;
    if (rounded <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(rounded);
}

}  // namespace

extern "C" {

zt_block_type* zt_eblock_type(zt_engine* engine, zt_eblock* block) {
    if (block == nullptr) return nullptr;
    if (block->type != nullptr) return block->type;
    if (block->type_name[0] == '\0' || engine == nullptr) return nullptr;
    block->type = zt_type_find(engine->runtime, block->type_name);
    return block->type;
}

uint64_t zt_vm_block_serial(const zt_block* block) {
    if (block == nullptr) return 0;
    return static_cast<uint64_t>(block->spare[0]) | (static_cast<uint64_t>(block->spare[1]) << 32);
}

void zt_vm_mark_dirty(zt_block* block, int depth) {
    if (block != nullptr) zt_vm_mark_dirty_inline(block, depth);
}

zt_block* zt_vm_instance_for(zt_engine* engine, zt_block_store* store, int index) {
    if (engine == nullptr || !zt_vm_is_live(store, index)) return nullptr;
    int depth = zt_vm_instance_level(engine);
    int generation = engine->run_generation;
    zt_vm_instance_cache* cache = cache_of(engine);

    // A step run again after a wait keeps what already gave its value.
    const bool resuming = engine->runtime != nullptr && engine->runtime->resuming;
    if (zt_block* cached = zt_vm_cached_instance(engine, store, index)) {
        if (!resuming) zt_vm_mark_dirty_inline(cached, 0);
        return cached;
    }
    uint64_t serial = store->blocks[index].serial;
    if (cache == nullptr) return zt_vm_instantiate(engine, store, index);
    if (cache->slots.empty() && !cache->grow()) return zt_vm_instantiate(engine, store, index);

    int32_t held = cache->slots[cache->probe(store, index, depth)];
    if (held >= 0) {
        zt_vm_cache_entry& entry = cache->entries[static_cast<size_t>(held)];
        // Found again after a stop of the run's caches or an edit (either moves the generation).
        if (entry.serial == serial && entry.block != nullptr &&
            (entry.generation == generation || refresh_typed_inputs(engine, store, index, entry.block, 0))) {
            entry.generation = generation;
            store->blocks[index].instance_cache = entry_tag(held);
            if (!resuming) zt_vm_mark_dirty(entry.block, 0);
            return entry.block;
        }
        // The slot was freed and handed to another editor block, or the block
        // changed shape since its runtime block was made: it gets a new one.
        zt_block* block = zt_vm_instantiate(engine, store, index);
        if (block == nullptr) return nullptr;
        zt_vm_cache_entry& reused = cache->entries[static_cast<size_t>(held)];
        reused.block = block;
        reused.serial = serial;
        reused.generation = generation;
        reused.missing_type = false;
        store->blocks[index].instance_cache = entry_tag(held);
        return block;
    }
    zt_block* block = zt_vm_instantiate(engine, store, index);
    if (block == nullptr) return nullptr;
    int number = cache->add({block, store, index, depth, serial, generation, false});
    if (number >= 0) {
        engine->instance_cache_count = static_cast<int>(cache->entries.size());
        store->blocks[index].instance_cache = entry_tag(number);
    }
    return block;
}

zt_block* zt_vm_instantiate(zt_engine* engine, zt_block_store* store, int index) {
    if (engine == nullptr) return nullptr;
    return instantiate(engine, store, index, 0);
}

zt_block* zt_vm_instantiate_alone(zt_engine* engine, zt_block_store* store, int index) {
    if (engine == nullptr) return nullptr;
    return instantiate(engine, store, index, 0, true);
}

void zt_vm_eval_reporter(zt_value* out, zt_engine* engine, zt_block_store* store, int index) {
    if (out == nullptr) return;
    *out = zt_value{};
    zt_block* block = zt_vm_instance_for(engine, store, index);
    if (block == nullptr) return;
    if (zt_compiler_is_compiled(block)) {
        zt_compiler_eval_compiled(out, block);
        return;
    }
    if (!engine->runtime->resuming || block->dirty) zt_block_evaluate(block, engine->runtime);
    if (block->output_count > 0) *out = zt_value_copy(&block->outputs[0]);
}

void zt_vm_keep_temporary(zt_engine* engine, zt_block* block) {
    if (engine == nullptr || block == nullptr) return;
    if (engine->temporary_count >= engine->temporary_capacity) {
        int capacity = engine->temporary_capacity > 0 ? engine->temporary_capacity * 2 : ZT_VM_FIRST_TEMPORARIES;
        auto* grown = static_cast<zt_block**>(
            std::realloc(engine->temporaries, sizeof(zt_block*) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return;
        engine->temporaries = grown;
        engine->temporary_capacity = capacity;
    }
    engine->temporaries[engine->temporary_count++] = block;
}

void zt_eblock_literal_value(zt_value* out, const char* text, int type_code) {
    if (out == nullptr) return;
    *out = zt_value{};
    if (text == nullptr) text = "";
    switch (type_code) {
        case 0: {
            char* end = nullptr;
            errno = 0;
            long long integer = std::strtoll(text, &end, 10);
            if (whole_text_read(text, end) && errno != ERANGE) {
                *out = zt_value_int(integer);
                return;
            }
            errno = 0;
            double real = std::strtod(text, &end);
            if (whole_text_read(text, end) && std::isfinite(real)) {
                *out = zt_value_real(real);
                return;
            }
            *out = zt_value_text(text);
            return;
        }
        case ZT_TAG_INT: {
            char* end = nullptr;
            errno = 0;
            long long integer = std::strtoll(text, &end, 10);
            if (*end == '.' || *end == 'e' || *end == 'E') {
                *out = zt_value_int(round_to_int(std::strtod(text, nullptr)));
            } else {
                *out = zt_value_int(integer);
            }
            return;
        }
        case ZT_TAG_REAL: {
            double real = std::strtod(text, nullptr);
            *out = zt_value_real(std::isfinite(real) ? real : 0.0);
            return;
        }
        case ZT_TAG_TEXT:
            *out = zt_value_text(text);
            return;
        case ZT_TAG_JSON: {
            // A literal that parses is the JSON value it writes (a list, an
            // object, a number...); any other text stays a text.
            zt_json_node* node = zt_json_parse(text, nullptr, 0);
            if (node == nullptr) {
                *out = zt_value_text(text);
                return;
            }
            *out = zt_value_from_json(node);
            zt_json_release(node);
            return;
        }
        default:
            return;
    }
}

}  // extern "C"

void zt_vm_missing_type_error(zt_engine* engine, const zt_eblock* block) {
    if (engine == nullptr || engine->runtime == nullptr || block == nullptr || block->type_name[0] == '\0') return;
    std::string_view name(block->type_name);
    if (name.substr(0, USER_PREFIX.size()) == USER_PREFIX) {
        zt_runtime_set_error(engine->runtime, "o bloco \"%s\" não está definido em Meus Blocos",
                             block->type_name + USER_PREFIX.size());
        return;
    }
    // The library that held the type before it left (unloaded, or rebuilt without it).
    if (const char* former = zt_api_former_library(block->type_name); former != nullptr) {
        if (zt_runtime_find_library(engine->runtime, former) != nullptr) {
            zt_runtime_set_error(engine->runtime, "o bloco %s não existe mais na biblioteca \"%s\"", block->type_name,
                                 former);
        } else {
            zt_runtime_set_error(engine->runtime, "bloco %s sem biblioteca: carregue \"%s\" em Bibliotecas",
                                 block->type_name, former);
        }
        return;
    }
    // A loaded library whose blocks go by the same name before the dot.
    if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
        const std::string_view prefix = name.substr(0, dot + 1);
        for (int i = 0; i < zt_runtime_library_count(engine->runtime); i++) {
            zt_library* library = zt_runtime_library_at(engine->runtime, i);
            for (int t = 0; library != nullptr && t < library->type_count; t++) {
                const zt_block_type* type = library->types[t];
                if (type == nullptr || type->name == nullptr || std::string_view(type->name).substr(0, prefix.size()) != prefix) {
                    continue;
                }
                zt_runtime_set_error(engine->runtime, "o bloco %s não existe na biblioteca \"%s\"", block->type_name,
                                     zt_library_name(library));
                return;
            }
        }
    }
    // The library is named as scratchblocks import names it: the id's part before the dot.
    std::string_view library = name.substr(0, name.find('.'));
    zt_runtime_set_error(engine->runtime, "bloco %s sem biblioteca: carregue \"%.*s\" em Bibliotecas", block->type_name,
                         static_cast<int>(library.size()), library.data());
}

// The table lives in this file; the editor state only holds its pointer.
zt_block_type* zt_vm_literal_text_type(zt_engine* engine) {
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache == nullptr) return zt_type_find(engine->runtime, LITERAL_TEXT.data());
    if (!cache->literal_text_known) {
        cache->literal_text = zt_type_find(engine->runtime, LITERAL_TEXT.data());
        cache->literal_text_known = true;
    }
    return cache->literal_text;
}

bool zt_vm_is_counting_loop(zt_engine* engine, const zt_block_type* type) {
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache == nullptr || type == nullptr) return false;
    if (!cache->counting_loops_known) {
        cache->counting_loops[0] = zt_type_find(engine->runtime, "Control.Repeat");
        cache->counting_loops[1] = zt_type_find(engine->runtime, "Control.Forever");
        cache->counting_loops_known = true;
    }
    return type == cache->counting_loops[0] || type == cache->counting_loops[1];
}

zt_vm_thread* zt_vm_take_thread(zt_engine* engine) {
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache != nullptr && !cache->spare_threads.empty()) {
        zt_vm_thread* thread = cache->spare_threads.back();
        cache->spare_threads.pop_back();
        return thread;
    }
    return static_cast<zt_vm_thread*>(std::malloc(sizeof(zt_vm_thread)));
}

void zt_vm_give_thread(zt_engine* engine, zt_vm_thread* thread) {
    if (thread == nullptr) return;
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache != nullptr && cache->spare_threads.size() < ZT_USER_BLOCK_CALL_DEPTH + 1) {
        try {
            cache->spare_threads.push_back(thread);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    std::free(thread);
}

zt_scope* zt_vm_take_scope(zt_engine* engine) {
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache != nullptr && !cache->spare_scopes.empty()) {
        zt_scope* scope = cache->spare_scopes.back();
        cache->spare_scopes.pop_back();
        return scope;
    }
    return zt_scope_create(nullptr);
}

void zt_vm_give_scope(zt_engine* engine, zt_scope* scope) {
    if (scope == nullptr) return;
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache != nullptr && cache->spare_scopes.size() < ZT_USER_BLOCK_CALL_DEPTH + 1) {
        try {
            cache->spare_scopes.push_back(scope);
            // Emptied (its values may hold what a stop must let go of); it keeps no parent.
            zt_scope_clear(scope);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    zt_scope_free(scope);
}

bool zt_vm_known_missing_type(const zt_engine* engine, const zt_block_store* store, int index) {
    const zt_vm_instance_cache* cache = engine->instance_cache;
    const zt_eblock& block = store->blocks[index];
    auto tag = reinterpret_cast<uintptr_t>(block.instance_cache);
    if (cache == nullptr || tag == 0 || tag > cache->entries.size()) return false;
    const zt_vm_cache_entry& entry = cache->entries[tag - 1];
    return entry.missing_type && entry.generation == engine->run_generation && entry.store == store &&
           entry.index == index && entry.serial == block.serial;
}

void zt_vm_note_missing_type(zt_engine* engine, zt_block_store* store, int index) {
    zt_vm_instance_cache* cache = cache_of(engine);
    if (cache == nullptr || store->blocks[index].type_name[0] == '\0') return;
    if (cache->slots.empty() && !cache->grow()) return;
    zt_eblock& block = store->blocks[index];
    int depth = zt_vm_instance_level(engine);
    int32_t held = cache->slots[cache->probe(store, index, depth)];
    int number = held;
    if (held >= 0) {
        zt_vm_cache_entry& entry = cache->entries[static_cast<size_t>(held)];
        // A runtime block of a type that has gone stays where it is.
        if (entry.block != nullptr) return;
        entry.serial = block.serial;
        entry.generation = engine->run_generation;
        entry.missing_type = true;
    } else {
        number = cache->add({nullptr, store, index, depth, block.serial, engine->run_generation, true});
        if (number < 0) return;
        engine->instance_cache_count = static_cast<int>(cache->entries.size());
    }
    block.instance_cache = entry_tag(number);
}

void zt_vm_cache_clear(zt_engine* engine) {
    if (engine->instance_cache != nullptr) engine->instance_cache->clear();
    engine->instance_cache_count = 0;
}

void zt_vm_cache_free(zt_engine* engine) {
    delete engine->instance_cache;
    engine->instance_cache = nullptr;
    engine->instance_cache_count = 0;
}
