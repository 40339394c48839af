// User blocks: definitions made in the editor, registered as "User.%s" types
// and run as composite calls.
#pragma once

#include <cstdint>

struct zt_block_type;
struct zt_tab;

inline constexpr int ZT_MAX_USER_BLOCKS = 8192;
inline constexpr int ZT_USER_BLOCK_NAME_SIZE = 48;
inline constexpr int ZT_USER_BLOCK_PORTS = 8;
inline constexpr int ZT_USER_BLOCK_PORT_NAME_SIZE = 32;
inline constexpr int ZT_USER_BLOCK_PARTS = 16;
inline constexpr int ZT_USER_BLOCK_PART_TEXT_SIZE = 32;

inline constexpr int ZT_PART_INPUT = 0;    // number-or-text input
inline constexpr int ZT_PART_BOOLEAN = 1;  // boolean input
inline constexpr int ZT_PART_LABEL = 2;
inline constexpr int ZT_PART_NAME = 3;     // the block's name

struct zt_user_block_part {
    int kind;
    char text[ZT_USER_BLOCK_PART_TEXT_SIZE];
};

struct zt_user_block {
    char name[ZT_USER_BLOCK_NAME_SIZE];
    int input_count;
    int output_count;
    char input_names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    char output_names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    zt_user_block_part parts[ZT_USER_BLOCK_PARTS];
    int part_count;
    zt_tab* saved_store;  // a copy of the definition tab's record, or NULL
    zt_block_type* type;  // the registered "User.%s" type, or NULL
    int definition_tab;   // -1 for none
    int color;            // 0..7
};

struct zt_editor;
struct zt_block;
struct zt_runtime_context;

extern "C" {

// The definition with this name, or NULL.
zt_user_block* zt_userblock_find(zt_editor* editor, const char* name);
// Definition `index` (0..user block count - 1), or NULL.
zt_user_block* zt_userblock_at(zt_editor* editor, int index);
void zt_userblock_free_saved_stores(zt_editor* editor);
// Finds definitions from the define hats of all tabs.
void zt_userblock_scan_definitions(zt_editor* editor);
void zt_userblock_open_dialog_sample(zt_editor* editor);
void zt_userblock_port_in_eval(zt_block* block, zt_runtime_context* context);
void zt_userblock_port_out_eval(zt_block* block, zt_runtime_context* context);
void zt_userblock_define_eval(zt_block* block, zt_runtime_context* context);

}  // extern "C"
