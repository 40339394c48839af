// Every size, limit and tunable the program is built with that more than one
// place relies on, each with what it bounds. Code elsewhere names these
// constants, never a copy of their numbers: a limit that the editor and its
// project files share is one constant here, so the two cannot drift apart.
//
// Sections: editor model (the editor and project files alike); user blocks;
// text on blocks; panels; the script VM's slice and watchdog; number texts.
#pragma once

#include <cstddef>

// --- editor model: one limit for the editor and for project files ----------

inline constexpr int ZT_MAX_TABS = 8;                  // tabs open at once, and tabs a project holds
inline constexpr int ZT_STORE_MAX_BLOCKS = 65536;      // block slots of one tab (indices 0..65535)
inline constexpr int ZT_EBLOCK_INPUTS = 16;            // inputs of one block
inline constexpr int ZT_EBLOCK_MOUTHS = 3;             // mouths of one C-block
inline constexpr int ZT_EBLOCK_NAME_SIZE = 64;         // a block's type id (63 bytes of text)
inline constexpr int ZT_EBLOCK_TEXT_SIZE = 64;         // one input's literal text
inline constexpr int ZT_EBLOCK_LONG_TEXT_SIZE = 512;   // the long text of a "Literal.Text" block
inline constexpr int ZT_NAME_SIZE = 48;                // the name of a tab, a group or a user block
inline constexpr int ZT_CANVAS_MAX_GROUPS = 32;        // groups of one tab

// --- user blocks -----------------------------------------------------------

inline constexpr int ZT_USER_BLOCK_PORTS = 8;          // inputs, and outputs, of one user block
inline constexpr int ZT_USER_BLOCK_PORT_NAME_SIZE = 32;
inline constexpr int ZT_USER_BLOCK_PARTS = 16;         // parts of its label
// User-block calls nested at once (a body that calls user blocks, each call
// one level); the call past it stops the scripts with the limit's message.
inline constexpr int ZT_USER_BLOCK_CALL_DEPTH = 32;
// Definitions: the editor holds up to 8,192, a project file up to 64. They
// differ on purpose: a project document is one flat record with a fixed slot
// array per kind (its worst-case file size is computed from them), while the
// editor's table also takes what imports and libraries bring. A save that
// holds more names the definitions it leaves out.
inline constexpr int ZT_MAX_USER_BLOCKS = 8192;
inline constexpr int ZT_PROJECT_USER_BLOCKS = 64;

// --- text on blocks --------------------------------------------------------

inline constexpr float ZT_BLOCK_TEXT_SIZE = 12.0f;     // labels and input texts, measured and drawn
inline constexpr float ZT_BLOCK_LINE_HEIGHT = 15.0f;   // one line of a multi-line input

// --- panels ----------------------------------------------------------------

inline constexpr float ZT_PANEL_HEADER = 40.0f;        // every panel's header, and the tab strip in it
inline constexpr float ZT_PALETTE_COLUMN = 68.0f;      // the palette's category column; the whole palette in one column
inline constexpr float ZT_PALETTE_EXPANDED = 318.0f;   // the palette opened over the scripts in one column
inline constexpr int ZT_ONE_COLUMN_BELOW = 1000;       // window width below which panels stack in one column
inline constexpr float ZT_PANEL_MIN_EXTENT = 80.0f;    // the smallest a panel is split down to
inline constexpr int ZT_NARROW_SPLIT_WIDTH = 1100;     // below this window width a side-by-side split
inline constexpr float ZT_NARROW_SPLIT_SHARE = 0.4f;   //   gives its first side at most this share
inline constexpr float ZT_PANEL_BORDER_REACH = 4.0f;   // how far from a border a press still grabs it

// --- the script VM ---------------------------------------------------------

inline constexpr int ZT_VM_DEFAULT_BUDGET_MS = 12;     // a frame's slice of script time (ZENTRO_VM_MS)
inline constexpr int ZT_VM_WATCHDOG_MS = 3000;         // one slice held longer than this stops the scripts
inline constexpr int ZT_VM_WATCHDOG_STRIDE = 1024;     // steps between the watchdog's clock reads, at most
// A slice that runs longer than this looks at the window's waiting presses
// for a stop this often (on the watchdog's clock reads).
inline constexpr int ZT_VM_STOP_PEEK_MS = 20;

// --- number texts ----------------------------------------------------------

// Room for any text zt_number_text writes, NUL included: the longest is 24
// bytes ("-1.7976931348623157e+308"); the rest lets the writer copy whole
// blocks of digits.
inline constexpr size_t ZT_NUMBER_TEXT_SIZE = 48;
