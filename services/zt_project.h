// The project document: the flat record written to and read from project
// files, and the tabs the editor builds for scratchblocks conversion.
#pragma once

#include <cstddef>

inline constexpr int ZT_PROJECT_TABS = 8;
inline constexpr int ZT_PROJECT_USER_BLOCKS = 64;
inline constexpr int ZT_PROJECT_VARIABLES = 4096;
inline constexpr int ZT_PROJECT_GROUPS = 32;
inline constexpr int ZT_PROJECT_NAME_SIZE = 48;
inline constexpr int ZT_PROJECT_MAX_BLOCK_INDEX = 65535;
inline constexpr int ZT_PROJECT_FIRST_BLOCKS = 64;
inline constexpr int ZT_PROJECT_FIRST_TOPS = 32;

struct zt_project_block {
    int in_use;
    char type[64];
    float x, y;
    int parent;
    int parent_slot;
    int next;
    int mouths[3];
    int inputs[16];
    char input_texts[16][64];
    char long_text[512];
};

struct zt_project_group {
    float x, y, w, h;
    int color;
    char name[ZT_PROJECT_NAME_SIZE];
};

struct zt_project_tab {
    char name[ZT_PROJECT_NAME_SIZE];
    int definition;
    int definition_index;
    int color;
    float scroll_x, scroll_y;
    zt_project_block* blocks;
    int block_count;
    int block_capacity;
    int* tops;
    int top_count;
    int top_capacity;
    zt_project_group groups[ZT_PROJECT_GROUPS];
    int group_count;
};

struct zt_project_user_block {
    char name[ZT_PROJECT_NAME_SIZE];
    int input_count;
    int output_count;
    char input_names[8][32];
    char output_names[8][32];
    struct {
        int kind;
        char text[32];
    } parts[16];
    int part_count;
    int definition_tab;
    int color;
};

struct zt_project_variable {
    char name[32];
    int kind;  // 0 integer stored as a double, 1 real, 2 text
    double number;
    char text[128];
};

struct zt_project {
    zt_project_tab tabs[ZT_PROJECT_TABS];
    int tab_count;
    zt_project_user_block user_blocks[ZT_PROJECT_USER_BLOCKS];
    int user_block_count;
    zt_project_variable variables[ZT_PROJECT_VARIABLES];
    int variable_count;
    int current_tab;
};

extern "C" {

zt_project* zt_project_new(void);
void zt_project_free(zt_project* document);
int zt_project_add_tab(zt_project* document, const char* name, bool definition);
zt_project_block* zt_project_tab_block_slot(zt_project_tab* tab, int index);
void zt_project_tab_raise_top(zt_project_tab* tab, int block_index);
void zt_project_tab_clear(zt_project_tab* tab);
bool zt_project_write_file(const zt_project* document, const char* path, int format, bool pretty);
zt_project* zt_project_read_file(const char* path, char* error, size_t error_size);
const char* zt_project_format_name(int format);

}  // extern "C"
