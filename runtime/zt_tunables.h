// Every size, limit and tunable the program is built with that more than one
// place relies on, each with what it bounds, and the message said at a limit
// that several places reach. Code elsewhere names these constants, never a
// copy of their numbers: a limit that the editor and its project files share
// is one constant here, so the two cannot drift apart.
//
// Sections: editor model (the editor and project files alike); user blocks;
// text on blocks; panels; the script VM's slice and watchdog; windows and
// input; number texts;
// texts and whole-file reads; nesting; parked work; tensors.
#pragma once

#include <cstddef>
#include <cstdint>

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
// Said when a tab holds ZT_STORE_MAX_BLOCKS blocks and one more is asked for
// (takes that limit).
inline constexpr char ZT_STORE_FULL_MESSAGE[] = "Limite de %d blocos por aba atingido";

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
inline constexpr int ZT_VM_MAX_THREADS = 32;         // scripts running at once
inline constexpr int ZT_VM_MAX_FRAMES = 64;          // loops and stacks nested in one running script
inline constexpr int ZT_VM_MAX_TEMPORARIES = 200000; // runtime blocks one run makes for its editor blocks
inline constexpr int ZT_VM_FIRST_TEMPORARIES = 256;  // the first size of that table; it doubles as it fills
// Levels of inputs below a block that a change of the block marks for
// evaluation again, and that a run's end keeps with a block it keeps.
inline constexpr int ZT_VM_MAX_DIRTY_DEPTH = 64;

// --- windows and input ---------------------------------------------------------

inline constexpr int ZT_GFX_MAX_WINDOWS = 16;          // windows open at once
// Touches a window's input record carries, and the input state that the input
// blocks read holds: one limit for both.
inline constexpr int ZT_MAX_TOUCHES = 10;
inline constexpr int ZT_INPUT_TOUCHES_MAX = ZT_MAX_TOUCHES;

// --- number texts ----------------------------------------------------------

// Room for any text zt_number_text writes, NUL included: the longest is 24
// bytes ("-1.7976931348623157e+308"); the rest lets the writer copy whole
// blocks of digits.
inline constexpr size_t ZT_NUMBER_TEXT_SIZE = 48;

// --- texts and whole-file reads ---------------------------------------------

// The longest text a block makes (joins, repeats, conversions, file reads):
// 256 MiB, lowered on a machine with little memory (zt_text_limit).
inline constexpr size_t ZT_TEXT_MAX_BYTES = size_t{256} << 20;
// The limit a whole-file read takes when its caller has none of its own
// (a text, a settings file, an image file): the longest text.
inline constexpr size_t ZT_COMPAT_READ_DEFAULT_MAX = ZT_TEXT_MAX_BYTES;
// The most bytes any whole-file read takes whatever its caller asks, on a
// machine with plenty of memory; a smaller machine lowers it (see
// zt_compat_read_ceiling).
inline constexpr size_t ZT_COMPAT_READ_CEILING_MAX = size_t{1} << 30;
// The data files the json, xml and csv libraries read whole: as long as a text.
inline constexpr size_t ZT_JSONLIB_MAX_FILE_SIZE = ZT_TEXT_MAX_BYTES;
inline constexpr size_t ZT_XML_MAX_FILE_SIZE = ZT_TEXT_MAX_BYTES;
inline constexpr size_t ZT_CSV_MAX_FILE_SIZE = ZT_TEXT_MAX_BYTES;
// The largest font file opened, by the window's text and by the opentype
// library alike (the largest collections of real fonts hold about a hundred
// megabytes).
inline constexpr size_t ZT_FONT_FILE_MAX = size_t{256} << 20;
// A scratchblocks file above this size is refused unread (64 MiB: a tab's
// 65,536 blocks with long texts take far less).
inline constexpr size_t ZT_SB_MAX_FILE_SIZE = size_t{64} << 20;
// Largest text the TOML reader takes, from a file or from a block.
inline constexpr size_t ZT_TOML_MAX_BYTES = size_t{1} << 20;

// --- nesting -----------------------------------------------------------------

// Every reader of outside input (JSON, TOML, XML, scratchblocks brackets,
// project files) refuses nesting deeper than this, and the trees it builds are
// walked without running out of stack.
inline constexpr int ZT_PARSE_MAX_DEPTH = 256;
// Said when a reader meets nesting deeper than that (some add the limit).
inline constexpr char ZT_PARSE_TOO_DEEP[] = "aninhamento profundo demais";
inline constexpr int ZT_JSON_MAX_DEPTH = ZT_PARSE_MAX_DEPTH;     // the core JSON codec's arrays and objects
inline constexpr int ZT_JSONLIB_MAX_DEPTH = ZT_PARSE_MAX_DEPTH;  // the json library's arrays and objects
inline constexpr int ZT_XML_MAX_DEPTH = ZT_PARSE_MAX_DEPTH;      // elements below the root
// Nodes below the root table (tables reached by dotted keys, arrays and inline
// tables all count one level).
inline constexpr int ZT_TOML_MAX_DEPTH = ZT_PARSE_MAX_DEPTH;
inline constexpr int ZT_SB_MAX_DEPTH = ZT_PARSE_MAX_DEPTH;       // brackets in one scratchblocks line
// Mouths and inputs nested deeper than this in a loaded document are cut loose
// as top-level stacks, so that no walk over a tree can exhaust the stack.
inline constexpr int ZT_EBLOCK_MAX_NESTING = ZT_PARSE_MAX_DEPTH;

// --- parked work: how long is long -------------------------------------------
// A work is parked (zt_park.h) when its input reaches one of these sizes;
// below them it ends within a frame and runs in place.

// Bytes of text parsed, split, converted or encoded.
inline constexpr size_t ZT_PARK_LONG_BYTES = size_t{128} << 10;
// Bytes of text searched with a pattern: a search may take many steps a byte.
inline constexpr size_t ZT_PARK_LONG_SEARCH_BYTES = 16384;
// Bytes read from a file: a read goes at the disk's pace, so only a big one
// is worth a worker.
inline constexpr size_t ZT_PARK_LONG_READ_BYTES = size_t{4} << 20;
// Bytes of text or of a file decoded into many values (a list, a picture):
// each byte makes more there than in a plain text work.
inline constexpr size_t ZT_PARK_LONG_DECODE_BYTES = size_t{256} << 10;
// Pixels of a picture made, cut, scaled or converted.
inline constexpr int64_t ZT_PARK_LONG_PIXELS = 262144;
// Items of a list sorted, folded or converted.
inline constexpr size_t ZT_PARK_LONG_ITEMS = 32768;
// Multiply-adds of a tensor product or a layer.
inline constexpr double ZT_PARK_LONG_PRODUCT = 33554432.0;
// Elements of a tensor filled, copied or passed over one by one.
inline constexpr uint32_t ZT_PARK_LONG_FILL = 4194304;
// Bytes of a text times the passes a tokenizer makes over it.
inline constexpr uint64_t ZT_PARK_LONG_PASSES = uint64_t{1} << 22;
// Points of a figure drawn.
inline constexpr size_t ZT_PARK_LONG_POINTS = 4096;
// Numbers drawn from the random generator, or bytes read into a tensor: each
// costs several times an element filled.
inline constexpr size_t ZT_PARK_LONG_DRAWS = size_t{1} << 20;
// Bytes of a file of tensors read whole (little work per byte).
inline constexpr int64_t ZT_PARK_LONG_FILE_BYTES = int64_t{16} << 20;

// --- tensors -------------------------------------------------------------------

// The largest element count a tensor may have (2^31). Counts are handled as
// size_t everywhere, so a count at the limit never wraps.
inline constexpr size_t ZT_TENSOR_MAX_COUNT = size_t{1} << 31;
// Said by the tensor and AI blocks when a tensor they would make passes that
// count (takes the count asked for, a size_t).
inline constexpr char ZT_TENSOR_TOO_BIG[] = "tensor grande demais (%zu elementos)";
