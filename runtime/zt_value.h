// Values: the small tagged records that flow between block ports, sit in input
// defaults, variables and lists. Every generic operation goes through the value
// type table, one descriptor per tag.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_block;
struct zt_drawing;
struct zt_json_node;
struct zt_image;
struct zt_result;

inline constexpr int ZT_TAG_NADA = 0;     // "nada", the zero value
inline constexpr int ZT_TAG_INT = 1;      // "número inteiro"; conditions are 0 and 1
inline constexpr int ZT_TAG_REAL = 2;     // "número real"
inline constexpr int ZT_TAG_TEXT = 3;     // "texto": owned or shared UTF-8 (below), may be NULL
inline constexpr int ZT_TAG_BLOCK = 4;    // "bloco": borrowed block pointer
inline constexpr int ZT_TAG_DRAWING = 5;  // "desenho vetorial": one reference held
inline constexpr int ZT_TAG_JSON = 6;     // "JSON": one reference held; lists are arrays
inline constexpr int ZT_TAG_IMAGE = 7;    // "imagem": one reference held
inline constexpr int ZT_TAG_RESULT = 8;   // "resultado": one reference held
inline constexpr int ZT_TAG_COUNT = 9;

// Integral numbers strictly inside (-ZT_INTEGER_LIMIT, ZT_INTEGER_LIMIT) become
// integer values; everything else stays real.
inline constexpr double ZT_INTEGER_LIMIT = 1e15;

// A text value's spare field: the highest bit marks a shared text (below),
// the other bits are the stamp of the letter index of its text
// (zt_string_index.h), 0 for none.
inline constexpr uint32_t ZT_VALUE_SHARED_TEXT = 0x80000000u;
inline constexpr uint32_t ZT_VALUE_STAMP_MASK = 0x7FFFFFFFu;

struct zt_value {
    int32_t tag;
    // Copies keep it, as they keep the text's bytes; a value given another text starts
    // from zt_value{} (not shared, stamp 0), and a text is never changed in place while
    // a value holds it.
    uint32_t spare;
    union {
        int64_t i;
        double d;
        char* s;
        zt_block* block;
        zt_drawing* drawing;
        zt_json_node* json;
        zt_image* image;
        zt_result* result;
        void* p;
    } as;
};
static_assert(sizeof(zt_value) == 16, "a value is 16 bytes");

// One descriptor per tag. A NULL slot means the default behaviour.
struct zt_value_type_descriptor {
    int tag;
    const char* name;
    void (*copy)(zt_value* destination, const zt_value* source);
    void (*destroy)(zt_value* value);
    int (*format)(const zt_value* value, char* buffer, size_t size);
    bool (*to_number)(const zt_value* value, double* out);
    bool (*truthy)(const zt_value* value);
    bool (*equals)(const zt_value* a, const zt_value* b);
    const char* (*type_name)(const zt_value* value);
};

// The most kinds of note a shared text keeps (see zt_value_text_note).
inline constexpr uint32_t ZT_TEXT_NOTE_KINDS = 8;

extern "C" {

// The descriptor of a tag; tags outside 0..8 answer the nada descriptor.
const zt_value_type_descriptor* zt_value_type(int tag);

// Constructors.
zt_value zt_value_int(int64_t number);
zt_value zt_value_real(double number);
zt_value zt_value_text(const char* text);  // a shared copy; NULL stays NULL
// Room for a text of `length` bytes and its NUL, to be freed with free() (or
// handed to a text value, which then owns it); NULL when memory runs out or
// the length does not fit. Large texts take memory that faults in huge pages
// where the system grants them, so making and copying them costs what their
// bytes cost.
char* zt_value_text_buffer(size_t length);

// Shared texts. The texts the runtime makes (zt_value_text, zt_value_copy,
// the rooms below, large texts handed to block outputs) are shared: bytes
// that never change, with a count of the values that hold them, so that a
// copy adds to the count instead of copying the bytes and the last destroy
// frees them. Their value has ZT_VALUE_SHARED_TEXT in its spare field and its
// as.s points at the bytes (not at the start of an allocation). A text value
// made by hand (tag 3, as.s a malloc'ed text, spare 0) owns its text alone as
// before; its first copy is shared. So nobody frees, reallocates or writes
// into the as.s of a value: a value is let go with zt_value_destroy, and a
// changed text is a new value. Counts are atomic: a work on a worker may hold
// a copy of a text and let it go there.
//
// Room for a shared text of `length` bytes (and its NUL), to be written and
// then handed to zt_value_from_text_room, or freed with zt_text_room_free;
// NULL when memory runs out or the length does not fit.
char* zt_text_room(size_t length);
// A text value that takes over a room, its text the first `length` bytes
// (a NUL is put after them; `length` is at most the room's). A NULL room
// gives the empty text, or nada when even that cannot be had.
zt_value zt_value_from_text_room(char* room, size_t length);
void zt_text_room_free(char* room);
// The room made to hold `length` bytes (and a NUL), its first bytes kept; a
// NULL room makes a new one. NULL when memory runs out, the old room then
// left as it was.
char* zt_text_room_resize(char* room, size_t length);
// The shared text of a value that is its only holder, taken back as a room
// to write into (its note let go; the value left nada); NULL, with the
// value untouched, for any other value.
char* zt_value_take_text_room(zt_value* value);
// Appends `count` pieces (`lengths[k]` bytes at `pieces[k]`) to the text of a
// value that is the only holder of its shared text, in place: the text's room
// grows to about twice what it needs whenever it must grow, so that a text
// grown piece by piece costs time in proportion to its length. What was noted
// of the old bytes (notes, letter count, the value's letter index stamp) goes.
// A piece may lie in the text itself. False, with nothing changed, for any
// other value (a text that others hold too is never changed) or when memory
// runs out; all the pieces or none.
bool zt_value_text_append(zt_value* value, const char* const* pieces, const size_t* lengths, int count);
// Makes a text value made by hand a shared one in place (its as.s then
// points elsewhere); other values are left as they are. False only when
// memory runs out (the value is then unchanged).
bool zt_value_share_text(zt_value* value);
// The byte length of a value's text (0 for a value that is not a text),
// without reading the bytes when the text is shared.
size_t zt_value_text_length(const zt_value* value);
// How many values hold a value's shared text; 0 when the value holds no
// shared text.
long zt_value_text_holders(const zt_value* value);
// A note kept with a shared text for as long as the text lives: something a
// block derived from the text (an index of its lines, say) found again
// whoever holds the text next. `kind` names what it is; a text keeps one note
// of each kind, up to ZT_TEXT_NOTE_KINDS kinds (a note of one kind more lets
// the one set longest ago go), so that reads of one text as JSON, CSV and
// letters in turn each find their own. The note is malloc'ed memory the text
// frees with free(). Setting a note replaces the one of its kind; false (and
// the note freed) when the value holds no shared text or memory runs out. A
// note is read and set on the blocks' thread only.
void* zt_value_text_note(const zt_value* value, uint32_t kind);
bool zt_value_text_set_note(const zt_value* value, uint32_t kind, void* note);
zt_value zt_value_block(zt_block* block);
// Integer when integral and strictly between -1e15 and 1e15, real otherwise;
// NaN and the infinities become the real 0.
zt_value zt_value_number(double number);
zt_value zt_value_from_drawing(zt_drawing* drawing);
zt_value zt_value_from_json(zt_json_node* node);
zt_value zt_value_from_image(zt_image* image);
zt_value zt_value_from_result(zt_result* result);  // NULL gives nada
zt_drawing* zt_value_as_drawing(const zt_value* value);
zt_json_node* zt_value_as_json(const zt_value* value);
zt_image* zt_value_as_image(const zt_value* value);
zt_result* zt_value_as_result(const zt_value* value);
void zt_value_clear(zt_value* value);  // zeroes without destroying

// Generic operations. A NULL value pointer reads as nada.
// A copy the caller owns and destroys; a text is shared (its count goes up).
zt_value zt_value_copy(const zt_value* value);
void zt_value_destroy(zt_value* value);
// snprintf-style: the length of the whole text; the buffer gets at most size-1 bytes.
int zt_value_format(const zt_value* value, char* buffer, size_t size);
char* zt_value_to_text(const zt_value* value);  // malloc'ed; NULL only when out of memory
// The start of the text for a preview: the whole text (true) or its first
// size-1 bytes at most, cut at a character boundary (false). A text or a JSON
// tree is read only as far as the buffer reaches, so a list of millions of
// items costs what the buffer holds.
bool zt_value_format_start(const zt_value* value, char* buffer, size_t size);
bool zt_value_to_number(const zt_value* value, double* out);
double zt_value_number_or(const zt_value* value, double fallback);
int64_t zt_value_to_int(const zt_value* value, int64_t fallback);
bool zt_value_truthy(const zt_value* value);
bool zt_value_equals(const zt_value* a, const zt_value* b);
const char* zt_value_type_name(const zt_value* value);
bool zt_value_parse_number(const char* text, double* out);

}  // extern "C"
