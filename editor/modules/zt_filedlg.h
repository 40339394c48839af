// The file dialog: the editor's path chooser. A modal window that lists one
// folder at a time, walks the folder tree, picks or takes a typed file name and
// hands one absolute path with the purpose it was opened for to the editor.
//
// Its record lives in the editor state (`filedlg`); its open flag is the
// editor's `filedlg_open`, the one field the editor itself reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_editor;
struct zt_draw_list;

inline constexpr int ZT_FILEDLG_FOLDER_SIZE = 1024;
inline constexpr int ZT_FILEDLG_NAME_SIZE = 256;
inline constexpr int ZT_FILEDLG_FILTER_SIZE = 96;
inline constexpr int ZT_FILEDLG_TITLE_SIZE = 64;
inline constexpr int ZT_FILEDLG_VERB_SIZE = 24;
inline constexpr int ZT_FILEDLG_MESSAGE_SIZE = 192;
inline constexpr int ZT_FILEDLG_PLACES = 8;
inline constexpr int ZT_FILEDLG_PLACE_PATH_SIZE = 512;
inline constexpr int ZT_FILEDLG_PLACE_LABEL_SIZE = 40;
inline constexpr int ZT_FILEDLG_FIRST_CAPACITY = 64;
inline constexpr int ZT_FILEDLG_MAX_CRUMBS = 48;
inline constexpr float ZT_FILEDLG_ROW = 32.0f;
inline constexpr uint32_t ZT_FILEDLG_DOUBLE_CLICK_MS = 400;

// Entry kinds.
inline constexpr int ZT_FILEDLG_FILE = 0;
inline constexpr int ZT_FILEDLG_FOLDER = 1;
inline constexpr int ZT_FILEDLG_PARENT = 2;

struct zt_file_entry {
    char name[ZT_FILEDLG_NAME_SIZE];
    int kind;
    int64_t size;
    int64_t modified;  // seconds since the epoch
};

// Called with the chosen absolute path instead of the editor's own action
// (see zt_filedlg_open_with).
using zt_filedlg_done_fn = void (*)(zt_editor* editor, int purpose, const char* path, void* user);

struct zt_filedlg_state {
    int purpose;
    uint8_t save;
    uint8_t question;
    uint8_t show_all;
    uint8_t show_hidden;
    char folder[ZT_FILEDLG_FOLDER_SIZE];
    char name[ZT_FILEDLG_NAME_SIZE];
    // The whole name field is selected: typed text replaces it, Backspace
    // empties it. Set when the dialog opens with a name, when the suggested
    // name comes back and by Ctrl+A; any other change of the name clears it.
    uint8_t name_selected;
    char default_name[ZT_FILEDLG_NAME_SIZE];
    char filter[ZT_FILEDLG_FILTER_SIZE];
    char title[ZT_FILEDLG_TITLE_SIZE];
    char verb[ZT_FILEDLG_VERB_SIZE];
    char message[ZT_FILEDLG_MESSAGE_SIZE];
    zt_file_entry* entries;
    int count;
    int capacity;
    int selected;
    int scroll;
    int last_clicked;
    uint32_t last_click_time;
    char place_paths[ZT_FILEDLG_PLACES][ZT_FILEDLG_PLACE_PATH_SIZE];
    char place_labels[ZT_FILEDLG_PLACES][ZT_FILEDLG_PLACE_LABEL_SIZE];
    int place_count;
    // The receiver of this opening's path, or NULL for the editor's action.
    zt_filedlg_done_fn done;
    void* done_user;
};

// The geometry, recomputed from the screen size at every use.
struct zt_filedlg_geometry {
    float x, y, width, height;
    float up_x, path_row_y, path_bar_x, path_bar_width;
    float places_x, places_y, places_height;
    float list_x, rows_y, list_width, list_height;
    float header_y;
    int visible_rows;
    float name_x, name_y, name_width;
    float options_y, buttons_y;
    float places_width;
    float size_x, date_x, name_end;
    float show_all_x, hidden_x;
    float confirm_x, cancel_x;
    float close_x, close_y;
};

struct zt_filedlg_crumbs {
    int count;
    int first;  // the first visible crumb
    int start[ZT_FILEDLG_MAX_CRUMBS];
    int end[ZT_FILEDLG_MAX_CRUMBS];  // byte offsets of the component in the folder path
    float x[ZT_FILEDLG_MAX_CRUMBS];
    float width[ZT_FILEDLG_MAX_CRUMBS];
    uint8_t overflow;  // crumbs before the first visible one were dropped
};

extern "C" {

// The seven hook operations.
void zt_filedlg_open(zt_editor* editor, int purpose, const char* suggested_name);
void zt_filedlg_close(zt_editor* editor);
void zt_filedlg_draw(zt_editor* editor, zt_draw_list* list);
bool zt_filedlg_click(zt_editor* editor, float x, float y);
void zt_filedlg_key(zt_editor* editor, int key, bool ctrl);
void zt_filedlg_text_input(zt_editor* editor, const char* text);
void zt_filedlg_wheel(zt_editor* editor, float steps);

// Opens the dialog for a purpose (1..13, any other: a plain "Abrir arquivo");
// on a confirmation `done` receives the absolute path (once) in place of the
// editor's action for the purpose. Cancelling calls nothing. NULL `done` is
// the same as zt_filedlg_open.
void zt_filedlg_open_with(zt_editor* editor, int purpose, const char* suggested_name, zt_filedlg_done_fn done,
                          void* user);

// The model's operations.
void zt_filedlg_read_folder(zt_filedlg_state* state);
void zt_filedlg_go_to(zt_filedlg_state* state, const char* path);
void zt_filedlg_open_entry(zt_filedlg_state* state, int index);
void zt_filedlg_refresh(zt_editor* editor);
void zt_filedlg_scroll_to_selection(zt_editor* editor);
void zt_filedlg_confirm(zt_editor* editor, bool overwrite_confirmed);
void zt_filedlg_join_path(char* out, size_t size, const char* folder, const char* name);
// Normalises an absolute path in place (the buffer holds ZT_FILEDLG_FOLDER_SIZE bytes).
void zt_filedlg_normalize_path(char* path);
void zt_filedlg_format_size(char* out, size_t size, long long bytes);
// True when typed text is whole UTF-8 of printable characters (no control bytes).
bool zt_filedlg_typed_text_ok(const char* text);

// Layout and drawing.
zt_filedlg_geometry zt_filedlg_layout(const zt_editor* editor);
zt_filedlg_crumbs zt_filedlg_layout_crumbs(const zt_editor* editor, const zt_filedlg_geometry* layout);
void zt_filedlg_fit_text(char* out, size_t out_size, const char* text, float text_size, float max_width);

}  // extern "C"
