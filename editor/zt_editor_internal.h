// The editor state: the private state of the one "Editor.Scene" instance,
// its engine part (zt_engine.h: tabs, stores, user-block definitions, the
// console and the VM) followed by the interface state. The functions that
// make, find and report through it are in zt_editor.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zt_console.h"
#include "zt_editor.h"
#include "zt_engine.h"
#include "zt_filedlg.h"
#include "zt_imgedit_save.h"
#include "zt_palette.h"
#include "zt_project_stamp.h"
#include "zt_panel.h"
#include "zt_pointer_state.h"
#include "zt_qr_overlays.h"
#include "zt_quit_dialog.h"
#include "zt_rect.h"
#include "zt_tab_close_dialog.h"
#include "zt_tabs.h"
#include "zt_textfield.h"
#include "zt_toasts.h"
#include "zt_tunables.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"
#include "zt_vm.h"

struct zt_module_trial_job;
struct zt_theme;
// Changed library files tried apart at once by hot reload; any more are tried
// when they are opened.
inline constexpr int ZT_HOT_RELOAD_TRIALS = 16;

struct zt_editor;

struct zt_runtime_context;
struct zt_block;
struct zt_json_node;
struct zt_image;
struct zt_a11y_tree;
struct zt_mcp_server;
struct zt_scratchblocks_cache;
struct zt_codetab_cache;

inline constexpr int ZT_STATUS_SIZE = 256;
inline constexpr int ZT_PROMPT_SIZE = 512;
inline constexpr int ZT_SETTINGS_PATH_SIZE = 256;
inline constexpr int ZT_MAX_STARTUP_PATHS = 16;
inline constexpr int ZT_STARTUP_PATH_SIZE = 512;
inline constexpr int ZT_PANEL_WINDOWS = 4;
inline constexpr int ZT_TAB_WINDOWS = 6;
inline constexpr int ZT_BUNDLE_LIBRARIES = 3;
inline constexpr int ZT_BUNDLE_DESCRIPTION_SIZE = 160;
inline constexpr int ZT_WANTED_LIBRARIES = 64;       // libraries an opened project named but lacked
inline constexpr int ZT_WANTED_LIBRARY_ID_SIZE = 64;
inline constexpr int ZT_PANELS = 4;
inline constexpr int ZT_PANEL_PALETTE = 0;
inline constexpr int ZT_PANEL_SCRIPTS = 1;
inline constexpr int ZT_PANEL_STAGE = 2;
inline constexpr int ZT_PANEL_OUTPUT = 3;

// An eased value: from, to and the start time in ms of the frame clock (0: not started).
struct zt_tween {
    int active;
    float from;
    float to;
    int start;
};

// The settings panel overlay; the path it shows and saves to is the editor's
// settings_path. selected_key remembers the selected pair's name, so an edit
// never lands on another key when the table changed underneath.
struct zt_settings_panel {
    uint8_t open;
    int selected_row;  // -1 none
    uint8_t path_editing;
    uint8_t detect_env;  // survives closing the panel
    uint8_t value_editing;
    uint8_t new_key_editing;
    char value[256];
    char new_key[64];
    char selected_key[512];
    int scroll;  // pixels, >= 0
    zt_tween scroll_tween;
};

// The library chooser overlay; its categories are taken from the catalogue
// when it opens.
inline constexpr int ZT_LIBCHOOSER_SEARCH_SIZE = 128;
inline constexpr int ZT_LIBCHOOSER_MAX_CATEGORIES = 64;
struct zt_libchooser_state {
    uint8_t open;
    char search[ZT_LIBCHOOSER_SEARCH_SIZE];
    uint8_t search_focused;
    int category;  // index into categories, -1 for "Tudo"
    char categories[ZT_LIBCHOOSER_MAX_CATEGORIES][48];
    int category_count;
    int scroll;  // pixels, >= 0
    zt_tween scroll_tween;
};

// The scratchblocks export preview: the text shown (malloc'ed, owned here).
struct zt_sbpreview_state {
    uint8_t open;
    char* text;
    int scroll;  // first shown line, 0-based
    uint8_t follows;     // the text is a tab's, made again when the tab changes
    int tab;             // the tab whose text is shown
    uint64_t signature;  // its store's layout signature when the text was made
};

// A detached window of the editor: its window, input and area runtime blocks.
struct zt_editor_window {
    zt_block* window;
    zt_block* input;
    zt_block* area;
    int tab;  // tab windows: the tab shown, -1 for none
    uint8_t close_request;
    uint8_t redock_request;
    int x, y, w, h;
    float chip_x, chip_w;  // the window's chip in the top bar; width 0 when not shown
    uint32_t a11y_id;      // the id of the area node its last drawing opened; 0 before
};

// The state of an "Editor.Area" block: the editor and the area it draws.
struct zt_editor_area_state {
    zt_editor* editor;
    int area;
};

struct zt_bundle_library {
    const char* id;
    const char* file;
    uint8_t embedded;
};

// The record holds the script engine's part first (zt_engine.h): the engine
// and the model see that part alone; the rest is the interface's.
struct zt_editor : zt_engine {
    // 2. The palette (its store is the engine part's).
    int palette_category_count;
    int palette_user_category;
    float palette_content_height;

    // 4. The make-a-block dialog (the definitions are the engine part's).
    zt_block_dialog block_dialog;
    zt_tab_close_dialog close_dialog;  // the question before a tab with work is closed
    zt_quit_dialog quit;               // the question before quitting with unsaved changes
    zt_file_stamp project_stamp;       // the project file as last opened or saved here
    char definition_name[ZT_NAME_SIZE];
    int definition_name_cursor;
    // What the tabs' blocks were when the definitions were last brought in
    // line with their bodies (zt_userblock_follow_bodies); 0 before.
    uint64_t userblock_bodies_seen;

    // 5. Drag and drop, block-input editing, the result bubble (what it
    // shows is the engine part's).
    int drag_mode;
    int drag_block;
    float grab_x, grab_y;
    int drop_action;
    int drop_target;
    int drop_slot;
    int editing_block;  // -1 when no input is being edited
    int editing_input;
    uint8_t bubble_flags[2];

    // 7. The stage instance and the editor bundle.
    zt_block* stage;
    zt_bundle_library bundle[ZT_BUNDLE_LIBRARIES];
    int bundle_count;
    uint8_t bundle_loaded;
    char bundle_description[ZT_BUNDLE_DESCRIPTION_SIZE];
    // The libraries the opened project named that could not be loaded: a save
    // names them again while blocks of unknown types remain, so the file does
    // not forget what it needs.
    char wanted_libraries[ZT_WANTED_LIBRARIES][ZT_WANTED_LIBRARY_ID_SIZE];
    int wanted_library_count;

    // 8. The status line.
    char status[ZT_STATUS_SIZE];
    uint8_t status_ok;

    // 9. The path prompt.
    uint8_t prompt_open;
    int prompt_kind;
    char prompt_text[ZT_PROMPT_SIZE];
    int prompt_cursor;

    // 10. Overlays.
    char settings_path[ZT_SETTINGS_PATH_SIZE];
    zt_settings_panel settings_panel;
    zt_qr_share_state qr_share;
    zt_qr_receive_state qr_receive;
    zt_libchooser_state libchooser;
    zt_sbpreview_state sbpreview;

    // 11. Windows and layout.
    int window_w, window_h;
    int window_x, window_y;
    zt_editor_window panel_windows[ZT_PANEL_WINDOWS];
    zt_editor_window tab_windows[ZT_TAB_WINDOWS];
    int focused_window;  // -1 none
    int pointer_owner;   // -2 none
    int processing_window;  // the tab window slot being processed, -1 for the main window
    int pending_swap[2];  // -1 when no swap is pending
    zt_rect panel_rects[ZT_PANELS];
    uint8_t panel_visible[ZT_PANELS];
    uint8_t ui_clip_set;  // the editor modules' clip (widgets clip push and pop)
    zt_rect ui_clip;
    const zt_theme* theme;  // the interface's colours (zt_theme_of); NULL reads the default

    // 12. Accessibility.
    zt_a11y_tree* a11y;
    uint8_t a11y_enabled;
    // The main canvas's view when its stacks' nodes were last placed: origin
    // (ox, oy), zoom, and the point the zoom scales about; valid when set.
    uint8_t a11y_canvas_view_set;
    float a11y_canvas_view[5];
    int a11y_outcome;  // how the action handler's last action went (ZT_A11Y_OUTCOME_*)

    // 13. Motion.
    uint8_t reduce_motion;
    uint8_t import_animation;
    int frame_clock_ms;
    int popin_counter;
    int transitions_tab;  // the tab whose scroll and zoom are eased, -1 none
    zt_tween scroll_x_tween;
    zt_tween scroll_y_tween;
    zt_tween zoom_tween;
    float zoom_point_x, zoom_point_y;

    // 14. Per-frame input.
    uint8_t shift;
    uint8_t ctrl;
    int frame_counter;
    int hot_reload_counter;
    int hot_reload_ms;  // frame clock of the last library check, 0 before it
    // Trials of changed library files running apart; the reload waits for them.
    zt_module_trial_job* reload_trials[ZT_HOT_RELOAD_TRIALS];
    int reload_trial_count;
    float pointer_x, pointer_y;
    int pointer_window;
    uint8_t pressed;
    int press_time_ms;
    int touch_count;
    float press_x, press_y;
    int long_press;  // 0 none, 1 text field word, 2 code tab word
    // A selection drag: its kind (0 none, 1 the active text field, 2 the
    // current code tab), the handle that moves (0 start, 1 end, -1 the caret
    // follows the pointer), the pointer's offset from the moving end's text
    // point, and the last point followed.
    int selection_drag;
    int selection_handle;
    float selection_grab_x, selection_grab_y;
    float selection_last_x, selection_last_y;
    uint8_t overlay_touch_drag;
    uint8_t overlay_drag_moved;
    float overlay_drag_last_y;
    uint8_t pinching;
    float pinch_distance;
    float pinch_zoom;
    float pinch_anchor_x, pinch_anchor_y;
    uint8_t long_press_menu;
    int last_main_frame_ms;

    // 15. The agent server.
    zt_mcp_server* mcp;
    uint8_t in_agent_call;
    // The scratchblocks catalogue and templates kept between conversions.
    zt_scratchblocks_cache* scratchblocks_cache;

    // 16. The frame on screen: split layout and top bar, toasts, the active
    // text field and the main window drawing.
    zt_panel_tree layout;
    uint8_t panel_detached[ZT_PANELS];
    uint8_t one_column;
    int one_column_view;  // 0 the code view, 1 the stage view
    uint8_t palette_expanded;
    zt_rect main_scripts_rect;  // the main window's scripts rect, for tab drops
    uint8_t main_scripts_visible;
    zt_topbar_layout topbar;
    int moving_panel;  // the panel being moved, -1 none
    int held_border;   // the split node whose border is dragged, -1 none
    zt_toast toasts[ZT_TOAST_MAX];
    int toast_count;
    zt_text_field field;
    uint8_t edit_bar_open;
    uint8_t edit_bar_drawn;  // drawn in this frame
    int edit_bar_kind;       // 1 over the active text field, 2 over the code tab
    float edit_bar_x, edit_bar_y, edit_bar_w;
    float edit_handle_x[2], edit_handle_y[2];  // centres of the selection handles
    uint8_t filedlg_open;
    zt_filedlg_state filedlg;  // the file dialog's record; filedlg_open is its open flag
    int draw_counter;  // one more every drawing of the main window
    uint8_t text_input_on;
    zt_rect text_input_rect;

    // 17. The palette's categories, rows and scrolls; canvas drawing and effects.
    zt_palette_category palette_categories[ZT_PALETTE_MAX_CATEGORIES];
    zt_palette_row* palette_rows;
    int palette_row_count;
    int palette_row_capacity;
    float palette_scroll;
    float palette_column_scroll;
    zt_tween palette_scroll_tween;
    zt_tween palette_column_tween;
    int palette_column_selected;  // the selected category the column last followed
    float variables_scroll;       // pixels scrolled in the output panel's variables
    uint8_t canvas_drawing;  // set while the canvas content is drawn
    uint8_t culling;         // block drawing skips blocks far outside cull_rect
    zt_rect cull_rect;
    uint8_t simple_blocks;  // blocks drawn as plain silhouettes (a far zoom)
    int draw_limit;         // block drawing leaves the list's commands from here on free; 0 none
    int editing_group;  // the group whose name is being edited, -1 none
    zt_vanish_effect vanish[ZT_VANISH_MAX];
    int vanish_count;
    zt_source_popover popover;

    // 18. The code tab: the pointer selection, the last press (for double
    // clicks) and the highlighted lines.
    uint8_t code_selecting;
    int code_click_ms;
    float code_click_x, code_click_y;
    zt_codetab_cache* code_cache;

    // 19. Pointer press and drag state, click memory, hover flags, the new-tab menu.
    zt_pointer_state pointer_state;

    // 20. The image tab: the pointer position the image editor handled last
    // (written on every press it handles and every drag step; a move is
    // forwarded only when the pointer differs from it) and the colour popover
    // of the narrow image layout, shared by all image tabs.
    float last_pointer_x, last_pointer_y;
    uint8_t image_colors_open;
    zt_imgedit_saves image_saves;  // large saves under way on workers
};

// The editor state whose engine part this is: the engine and the model hand
// back what the editor gave them, and every engine part lives in an editor
// state record.
inline zt_editor* zt_editor_of(zt_engine* engine) { return static_cast<zt_editor*>(engine); }
