// The program's own key numbering, shared by the window input record, the
// input state, the input library and every key handler of the editor.
#pragma once

inline constexpr int ZT_KEY_NONE = 0;
inline constexpr int ZT_KEY_ESCAPE = 1;
inline constexpr int ZT_KEY_ENTER = 2;
inline constexpr int ZT_KEY_BACKSPACE = 3;
inline constexpr int ZT_KEY_DELETE = 4;
inline constexpr int ZT_KEY_TAB = 5;
inline constexpr int ZT_KEY_SPACE = 6;
inline constexpr int ZT_KEY_LEFT = 7;
inline constexpr int ZT_KEY_RIGHT = 8;
inline constexpr int ZT_KEY_UP = 9;
inline constexpr int ZT_KEY_DOWN = 10;
inline constexpr int ZT_KEY_HOME = 11;
inline constexpr int ZT_KEY_END = 12;
inline constexpr int ZT_KEY_F1 = 13;   // F1..F12 are 13..24
inline constexpr int ZT_KEY_F5 = ZT_KEY_F1 + 4;
inline constexpr int ZT_KEY_F12 = 24;
inline constexpr int ZT_KEY_A = 64;    // A..Z are 64..89
// The letters the editor's own key handlers take with Ctrl.
inline constexpr int ZT_KEY_C = ZT_KEY_A + ('C' - 'A');
inline constexpr int ZT_KEY_H = ZT_KEY_A + ('H' - 'A');
inline constexpr int ZT_KEY_L = ZT_KEY_A + ('L' - 'A');
inline constexpr int ZT_KEY_O = ZT_KEY_A + ('O' - 'A');
inline constexpr int ZT_KEY_S = ZT_KEY_A + ('S' - 'A');
inline constexpr int ZT_KEY_V = ZT_KEY_A + ('V' - 'A');
inline constexpr int ZT_KEY_X = ZT_KEY_A + ('X' - 'A');
inline constexpr int ZT_KEY_Z = 89;
inline constexpr int ZT_KEY_0 = 90;    // 0..9 are 90..99
inline constexpr int ZT_KEY_9 = 99;
inline constexpr int ZT_KEY_OTHER = 127;
inline constexpr int ZT_KEY_COUNT = 128;
