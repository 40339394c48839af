// The editor's per-frame update: motion, windows, pointer, wheel, pinch,
// dropped files, presses, keys and text routed to the interface, the input
// state of scripts, the agent server, the VM slice and hot reload.
#pragma once

struct zt_block;
struct zt_runtime_context;
struct zt_editor;

// Outputs of the input block read by the update.
inline constexpr int ZT_IN_MOUSE_X = 0;
inline constexpr int ZT_IN_MOUSE_Y = 1;
inline constexpr int ZT_IN_L_HELD = 2;
inline constexpr int ZT_IN_R_HELD = 3;
inline constexpr int ZT_IN_L_DOWN = 4;
inline constexpr int ZT_IN_L_UP = 5;
inline constexpr int ZT_IN_R_DOWN = 6;
inline constexpr int ZT_IN_SCROLL_DX = 8;
inline constexpr int ZT_IN_SCROLL_DY = 9;
inline constexpr int ZT_IN_KEY = 10;
inline constexpr int ZT_IN_KEY_MOD = 11;
inline constexpr int ZT_IN_KEY_REPEAT = 12;
inline constexpr int ZT_IN_TEXT = 13;
inline constexpr int ZT_IN_CLOSE = 14;
inline constexpr int ZT_IN_WIN_W = 15;
inline constexpr int ZT_IN_WIN_H = 16;
inline constexpr int ZT_IN_DROP_FILE = 17;
inline constexpr int ZT_IN_MOD_STATE = 18;
inline constexpr int ZT_IN_KEYS_HELD = 19;
inline constexpr int ZT_IN_TOUCHES = 20;
inline constexpr int ZT_IN_ACCEL = 21;
inline constexpr int ZT_IN_GYRO = 22;
inline constexpr int ZT_IN_WIN_X = 23;
inline constexpr int ZT_IN_WIN_Y = 24;
inline constexpr int ZT_IN_MOUSE_IN = 25;
inline constexpr int ZT_IN_GMOUSE_X = 26;
inline constexpr int ZT_IN_GMOUSE_Y = 27;
inline constexpr int ZT_IN_ZOOM = 28;

extern "C" {

void zt_editor_scene_run(zt_block* block, zt_runtime_context* runtime);
void zt_editor_area_run(zt_block* block, zt_runtime_context* runtime);
// snapshot: the input block whose outputs hold this frame's input; area -1 for the main window.
void zt_editor_frame(zt_editor* editor, zt_block* snapshot, int area);

}  // extern "C"
