// User blocks: definitions made in the editor, registered as "User.%s" types
// and run as composite calls: a nested value-mode run of the VM over the
// body below a "Port.Define" hat (or the saved body of a definition tab),
// with its own scope, at most 32 calls deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zt_tunables.h"
#include "zt_user_block_part.h"

struct zt_block_type;
struct zt_tab;

inline constexpr int ZT_USER_BLOCK_SPEC_SIZE = 256;
inline constexpr int ZT_USER_BLOCK_COLORS = 8;

// The name of a result whose "Port.Out" block leaves its name empty.
inline constexpr const char* ZT_USER_BLOCK_DEFAULT_RESULT = "resultado";

struct zt_user_block {
    char name[ZT_NAME_SIZE];
    int input_count;
    int output_count;
    char input_names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    char output_names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    zt_user_block_part parts[ZT_USER_BLOCK_PARTS];
    int part_count;
    // A copy of the definition tab's record with its own block arrays (never
    // shared with the tab), or NULL. Owned by the definition.
    zt_tab* saved_store;
    zt_block_type* type;  // the registered "User.%s" type, or NULL
    int definition_tab;   // -1 for none
    int color;            // 0..7

    // Where the body's "Port.Define" hat was last found, valid for one run
    // generation: tab, block index and the block's serial.
    int body_generation;
    int body_tab;
    int body_index;
    uint64_t body_serial;

    // The body in force: the serial of the newest "Port.Define" hat with this
    // name and its tab, as the last look over the tabs found them (0 and -1
    // for none). Every other hat of the name is drawn and named as replaced.
    uint64_t in_force_serial;
    int in_force_tab;
};

struct zt_engine;
struct zt_block;
struct zt_block_store;
struct zt_eblock;
struct zt_runtime_context;

extern "C" {

// The definition with this name (first in definition order), or NULL.
zt_user_block* zt_userblock_find(zt_engine* engine, const char* name);
// Definition `index` (0..user block count - 1), or NULL.
zt_user_block* zt_userblock_at(zt_engine* engine, int index);
// Appends a cleared definition with the name (cut to 47 bytes) and no parts;
// NULL at 8,192 definitions or out of memory. Pointers to definitions stay
// valid until the next append.
zt_user_block* zt_userblock_add(zt_engine* engine, const char* name);

// Frees every definition's saved store.
void zt_userblock_free_saved_stores(zt_engine* engine);
// Frees the saved stores and the definitions themselves (count 0). Their
// registered types stay with the runtime.
void zt_userblock_free_all(zt_engine* engine);
// Replaces the definition's saved store by a deep copy of the tab's record.
bool zt_userblock_save_store(zt_user_block* definition, const zt_tab* tab);
// Fills a tab's store with a deep copy of the saved store (running instances
// and caches cleared); false when there is none or memory runs out.
bool zt_userblock_restore_store(const zt_user_block* definition, zt_tab* tab);

// (Re)registers the definition's type "User.%s".
void zt_userblock_register(zt_engine* engine, zt_user_block* definition);
void zt_userblock_port_in_eval(zt_block* block, zt_runtime_context* context);
void zt_userblock_port_out_eval(zt_block* block, zt_runtime_context* context);
void zt_userblock_define_eval(zt_block* block, zt_runtime_context* context);

// The "Port.Define" hat of the definition among the top-level stacks of every
// tab that holds blocks, or -1; its tab goes to *tab. With several hats of the
// name, the newest one brought in (the highest serial) is the body in force.
int zt_userblock_find_define_block(zt_engine* engine, const zt_user_block* definition, int* tab);
// Finds the definition's hat in force (as above) and records it in the
// definition's in_force_serial and in_force_tab (0 and -1 when none).
int zt_userblock_note_in_force(zt_engine* engine, zt_user_block* definition, int* tab);
// True when the block is a top-level "Port.Define" hat of an editor tab whose
// name has a definition whose body in force is another hat; the name of that
// hat's tab goes to `by` (size bytes).
bool zt_userblock_define_replaced(zt_engine* engine, const zt_block_store* store, int block, char* by, size_t size);
// What a replaced hat shows and its accessibility name adds: "não roda:
// substituída pela da aba v2.sb" (`by`, the tab of the body in force).
void zt_userblock_replaced_caption(const char* by, char* out, size_t size);
// Derives the input names and count from the parts.
void zt_userblock_make_input_names(zt_user_block* definition);
// Collects "Port.Out" names along a chain, its mouths included; at most 8.
void zt_userblock_collect_outputs(const zt_block_store* store, int start,
                                  char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int* count);
// Collects the names of the live blocks of a port type in slot order; an
// empty name becomes the format with the number of names so far.
void zt_userblock_collect_port_names(const zt_block_store* store, const char* type_name,
                                     char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int* count, const char* format);
// The spec text ("%1" placeholders, or "(a)" and "<b>" in readable mode).
void zt_userblock_spec_text(const zt_user_block* definition, char* out, bool readable);
// Finds definitions from the define hats of all tabs.
void zt_userblock_scan_definitions(zt_engine* engine);

}  // extern "C"

// Appends one note per hat among the top-level stacks of `store` (every tab's
// when NULL) with a serial above `since` that is the body in force of its name
// and takes the place of another body: "defina valor: esta definição
// substitui a da aba v1.sb".
void zt_userblock_note_replacements(zt_engine* engine, const zt_block_store* store, uint64_t since,
                                    std::vector<std::string>* notes);
