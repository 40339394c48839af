// Values and the value type table: copy, destroy, format, numbers, truthiness,
// equality and type names, one descriptor per tag.
#include "zt_value.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <strings.h>

#include "zt_block.h"
#include "zt_compat.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_json_internal.h"
#include "zt_number_text.h"
#include "zt_ref.h"
#include "zt_text_letters.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_vector_drawing.h"

namespace {

// Handles tagged values by looking the tag up in VALUE_TYPES and calling that row's functions; a
// null value pointer is read as nada. Shared texts keep a text_head in front of their bytes in one
// allocation, so copying one raises a holder count, while drawings, JSON, images and results are
// counted through zt_ref. The room functions build such a text before it becomes a value, and
// taking or appending changes it in place only while it has a single holder. Both of those drop
// the notes and the letter count kept in the head, because they describe the old bytes.
constexpr size_t RESULT_INNER_SIZE = 256;
// Longest trimmed text tried as a number; the parse buffer adds one byte for the NUL.
constexpr size_t NUMBER_TEXT_MAX = 127;
// Lies a little below 2^63 (about 9.223e18), so a double between the two edges can be rounded and
// cast to int64_t without overflow.
constexpr double INT64_EDGE = 9.2e18;

// Writes `text` (length `length`) snprintf-style and answers the full length.
int put_text(char* buffer, size_t size, const char* text, size_t length) {
    // A NULL buffer or size 0 only measures.
    if (buffer != nullptr && size > 0) {
        // A five-letter ASCII text in a buffer of size 4 keeps three letters and still answers 5,
        // which tells the caller it was cut.
        size_t n = zt_utf8_fit(text, length, size - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return static_cast<int>(length);
}

// A text value may hold NULL, for example after a failed allocation; it reads as the empty text.
const char* text_of(const zt_value* v) { return v->as.s != nullptr ? v->as.s : ""; }

// --- copy / destroy -------------------------------------------------------

void copy_plain(zt_value* d, const zt_value* s) { *d = *s; }

// --- shared texts --------------------------------------------------------------

// One note kept with a shared text: its kind and the malloc'ed note.
struct text_note {
    text_note* next;
    // Owned by the text and released with std::free, so it must come from malloc.
    void* note;
    uint32_t kind;
};

// What a shared text keeps before its bytes: the count of the values that
// hold it, its length, its notes (newest set first, at most
// ZT_TEXT_NOTE_KINDS, one of each kind), and its letter count once asked for
// (one more than the count, 0 while not counted or too large to keep). 32
// bytes, so the bytes stay aligned as malloc aligns.
struct text_head {
    // Also counts holds without a value, such as a room being filled or a zt_text_hold; the hold
    // that brings it to 0 frees the block.
    std::atomic<long> holders;
    // Bytes without the NUL that follows them.
    size_t length;
    text_note* notes;
    uint32_t note_count;
    std::atomic<uint32_t> letters_plus_one;
};
static_assert(sizeof(text_head) == 32, "the head keeps the bytes 16-byte aligned");

// Valid only for the first byte of a shared text: any other pointer would be read as if a head
// stood before it.
text_head* head_of(const char* bytes) {
    return reinterpret_cast<text_head*>(const_cast<char*>(bytes) - sizeof(text_head));
}

// The flag in spare is the only sign that a head exists. A text without it is a plain malloc
// block, which must not reach head_of.
bool is_shared(const zt_value* v) {
    return v->tag == ZT_TAG_TEXT && v->as.s != nullptr && (v->spare & ZT_VALUE_SHARED_TEXT) != 0;
}

// Needs sizeof(text_head) + length + 1 bytes at head. Writes the head and the closing NUL but
// leaves the bytes between alone, which zt_value_share_text relies on, and starts with one hold
// that belongs to the caller.
char* room_of(text_head* head, size_t length) {
    new (head) text_head{};
    head->holders.store(1, std::memory_order_relaxed);
    head->length = length;
    char* bytes = reinterpret_cast<char*>(head) + sizeof(text_head);
    bytes[length] = '\0';
    return bytes;
}

// Frees every note kept with the text.
void free_notes(text_head* head) {
    for (text_note* at = head->notes; at != nullptr;) {
        // Read before the entry is freed.
        text_note* next = at->next;
        std::free(at->note);
        std::free(at);
        at = next;
    }
    head->notes = nullptr;
    head->note_count = 0;
}

void release_head(text_head* head) {
    // fetch_sub answers the count before the drop, so 1 means this was the last hold. The
    // acquire-release order makes the other holders' earlier work visible before the memory is
    // freed.
    if (head->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    free_notes(head);
    head->~text_head();
    std::free(head);
}

// Takes over a hold that already exists; it does not raise the count.
zt_value shared_value(char* bytes) {
    zt_value v{};
    v.tag = ZT_TAG_TEXT;
    v.spare = ZT_VALUE_SHARED_TEXT;
    v.as.s = bytes;
    return v;
}

// A shared copy of `length` bytes of text; NULL when memory runs out.
char* duplicate_text(const char* text, size_t length) {
    char* copy = zt_text_room(length);
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

// Copying never leaves two values owning one plain block: a shared text gains a holder, and a
// plain one is duplicated into a new shared text.
void copy_text(zt_value* d, const zt_value* s) {
    *d = *s;
    if (s->as.s == nullptr) return;
    if (is_shared(s)) {
        // Relaxed is enough, since the source value keeps the text alive during the call.
        head_of(s->as.s)->holders.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    d->as.s = duplicate_text(s->as.s, std::strlen(s->as.s));
    // When memory ran out the copy is a text with NULL bytes, and clearing the flag makes
    // destroy_text take the plain path, where freeing NULL does nothing.
    d->spare = d->as.s != nullptr ? ZT_VALUE_SHARED_TEXT : 0;
}

void copy_object(zt_value* d, const zt_value* s) {
    *d = *s;
    // Both values now point to the same object, and each owes one release through destroy_object.
    zt_ref_retain(static_cast<zt_refcounted*>(s->as.p));
}

void destroy_text(zt_value* v) {
    if (is_shared(v)) {
        release_head(head_of(v->as.s));
    } else {
        // Plain texts come from malloc-style allocations without a head, such as those
        // zt_value_share_text accepts.
        std::free(v->as.s);
    }
}

void destroy_object(zt_value* v) { zt_ref_release(static_cast<zt_refcounted*>(v->as.p)); }

// --- format ------------------------------------------------------------------

int format_nada(const zt_value*, char* buffer, size_t size) { return put_text(buffer, size, "", 0); }

int format_int(const zt_value* v, char* buffer, size_t size) {
    // A number that does not fit is left out rather than shortened: 12345 in a buffer of size 4
    // gives an empty text and the answer 5.
    return zt_utf8_format(buffer, size, "%" PRId64, v->as.i);
}

int format_real(const zt_value* v, char* buffer, size_t size) {
    return zt_number_text(v->as.d, ZT_NUMBER_VALUE, buffer, size);
}

int format_text(const zt_value* v, char* buffer, size_t size) {
    const char* t = text_of(v);
    return put_text(buffer, size, t, std::strlen(t));
}

int format_block(const zt_value* v, char* buffer, size_t size) {
    zt_block* block = v->as.block;
    zt_block_type* type = block != nullptr ? block->type : nullptr;
    if (type != nullptr && type->formatter != nullptr) {
        if (buffer != nullptr && size > 0) {
            int n = type->formatter(block, buffer, size);
            // The type's formatter may have cut its text inside a character; the part it wrote is
            // trimmed back to a whole one, using its answer as the full length.
            if (n > 0) zt_utf8_mend_cut(buffer, std::strlen(buffer), static_cast<size_t>(n));
            // A negative answer counts as an empty length, so that callers can add 1 and allocate.
            return n < 0 ? 0 : n;
        }
        // For measuring, the formatter still receives a real one-byte buffer, so formatters need
        // not handle NULL.
        char probe[1];
        int n = type->formatter(block, probe, 1);
        return n < 0 ? 0 : n;
    }
    return zt_utf8_format(buffer, size, "[bloco %s]", type != nullptr && type->name != nullptr ? type->name : "?");
}

int format_drawing(const zt_value* v, char* buffer, size_t size) {
    unsigned count = v->as.drawing != nullptr ? static_cast<unsigned>(v->as.drawing->count) : 0u;
    return zt_utf8_format(buffer, size, "[desenho com %u comandos]", count);
}

int format_json(const zt_value* v, char* buffer, size_t size) {
    const zt_json_node* node = v->as.json;
    if (node == nullptr) return put_text(buffer, size, "", 0);
    // A JSON string shows its bare characters, without the quotes and escapes of JSON text; the
    // other kinds are serialized below.
    if (node->kind == ZT_JSON_STRING) {
        const char* t = node->as.string != nullptr ? node->as.string : "";
        return put_text(buffer, size, t, std::strlen(t));
    }
    // The serialized text is a separate allocation, freed here after the copy.
    char* text = zt_json_to_text(node);
    if (text == nullptr) return put_text(buffer, size, "", 0);
    int n = put_text(buffer, size, text, std::strlen(text));
    std::free(text);
    return n;
}

int format_image(const zt_value* v, char* buffer, size_t size) {
    const zt_image* image = v->as.image;
    return zt_utf8_format(buffer, size, "[imagem %dx%d]", image != nullptr ? image->width : 0,
                      image != nullptr ? image->height : 0);
}

int format_result(const zt_value* v, char* buffer, size_t size) {
    const zt_result* r = v->as.result;
    if (r == nullptr) return put_text(buffer, size, "", 0);
    // The inner value is cut to 255 bytes before it is wrapped, and the answered length counts the
    // cut form: a successful 300-letter ASCII text gives "Ok(", 255 letters and ")", 259 in all.
    char inner[RESULT_INNER_SIZE];
    // Goes back through the table, so a result inside a result nests, as in "Ok(Erro(x))".
    zt_value_format(&r->value, inner, sizeof inner);
    return zt_utf8_format(buffer, size, "%s(%s)", r->is_error ? "Erro" : "Ok", inner);
}

// --- numbers ---------------------------------------------------------------

bool number_int(const zt_value* v, double* out) {
    *out = static_cast<double>(v->as.i);
    return true;
}

bool number_real(const zt_value* v, double* out) {
    *out = v->as.d;
    return true;
}

bool number_text(const zt_value* v, double* out) { return zt_value_parse_number(v->as.s, out); }

// JSON null, arrays and objects have no number and answer false, while a JSON string is parsed by
// the same rules as a text value.
bool number_json(const zt_value* v, double* out) {
    const zt_json_node* node = v->as.json;
    if (node == nullptr) return false;
    switch (node->kind) {
        case ZT_JSON_NUMBER: *out = node->as.number; return true;
        case ZT_JSON_BOOL: *out = node->as.boolean ? 1.0 : 0.0; return true;
        case ZT_JSON_STRING: return zt_value_parse_number(node->as.string, out);
        default: return false;
    }
}

// --- truthiness ------------------------------------------------------------

bool truthy_int(const zt_value* v) { return v->as.i != 0; }
// Both zeros are false; NaN differs from 0.0 and so counts as true.
bool truthy_real(const zt_value* v) { return v->as.d != 0.0; }

// False for empty, "0", and "false" or "falso" in any letter case. The match is on the exact text,
// so "0.0" and a single blank are true.
bool truthy_text(const zt_value* v) {
    const char* t = v->as.s;
    if (t == nullptr || t[0] == '\0') return false;
    if (std::strcmp(t, "0") == 0) return false;
    return strcasecmp(t, "false") != 0 && strcasecmp(t, "falso") != 0;
}

// Serves blocks and images, where having an object at all is what counts.
bool truthy_pointer(const zt_value* v) { return v->as.p != nullptr; }

bool truthy_drawing(const zt_value* v) { return v->as.drawing != nullptr && v->as.drawing->count > 0; }

bool truthy_json(const zt_value* v) {
    const zt_json_node* node = v->as.json;
    if (node == nullptr) return false;
    switch (node->kind) {
        case ZT_JSON_BOOL: return node->as.boolean != 0;
        case ZT_JSON_NUMBER: return node->as.number != 0.0;
        // Only emptiness matters here: the JSON strings "0" and "false" are true, unlike the same
        // words in a text value.
        case ZT_JSON_STRING: return node->as.string != nullptr && node->as.string[0] != '\0';
        case ZT_JSON_ARRAY: return node->as.array.count > 0;
        case ZT_JSON_OBJECT: return node->as.object.count > 0;
        default: return false;
    }
}

// Asks whether the result succeeded, not what it contains: Ok(0) is true and an error is false.
bool truthy_result(const zt_value* v) { return v->as.result != nullptr && !v->as.result->is_error; }

// --- equality --------------------------------------------------------------

bool equals_int(const zt_value* a, const zt_value* b) { return a->as.i == b->as.i; }
// Reached only when both values are real; an integer against a real is compared as numbers in
// zt_value_equals. NaN equals nothing, itself included.
bool equals_real(const zt_value* a, const zt_value* b) { return a->as.d == b->as.d; }
// A NULL text equals an empty one, because text_of maps both to "".
bool equals_text(const zt_value* a, const zt_value* b) { return std::strcmp(text_of(a), text_of(b)) == 0; }
// Two separate objects with the same contents are unequal; only the same pointer matches.
bool equals_identity(const zt_value* a, const zt_value* b) { return a->as.p == b->as.p; }

bool equals_json(const zt_value* a, const zt_value* b) {
    // The same node, or NULL on both sides, needs no serializing.
    if (a->as.json == b->as.json) return true;
    if (a->as.json == nullptr || b->as.json == nullptr) return false;
    char* ta = zt_json_to_text(a->as.json);
    char* tb = zt_json_to_text(b->as.json);
    // If either text could not be made, the nodes count as unequal.
    bool equal = ta != nullptr && tb != nullptr && std::strcmp(ta, tb) == 0;
    std::free(ta);
    std::free(tb);
    return equal;
}

bool equals_result(const zt_value* a, const zt_value* b) {
    const zt_result* ra = a->as.result;
    const zt_result* rb = b->as.result;
    if (ra == rb) return true;
    if (ra == nullptr || rb == nullptr) return false;
    // The contents follow the loose rules of zt_value_equals, so Ok(1) equals Ok("1"), but an
    // error never equals a success.
    return ra->is_error == rb->is_error && zt_value_equals(&ra->value, &rb->value);
}

// --- type names --------------------------------------------------------------

const char* type_name_json(const zt_value* v) {
    // The -1 stands for a missing node and falls through to the general name.
    int kind = v->as.json != nullptr ? v->as.json->kind : -1;
    if (kind == ZT_JSON_ARRAY) return "lista";
    if (kind == ZT_JSON_OBJECT) return "objeto JSON";
    return "JSON";
}

// A missing result gets the "ok" name too, since only an existing error selects the other one.
const char* type_name_result(const zt_value* v) {
    return v->as.result != nullptr && v->as.result->is_error ? "resultado (erro)" : "resultado (ok)";
}

// Rows must stay in tag order, because zt_value_type indexes by tag. The functions are, in order,
// copy, destroy, format, to_number, truthy, equals and type_name. A nullptr means nothing to free,
// no number, false, comparison by number or text, and the fixed name; format has no such fallback
// and must be set in each row.
const zt_value_type_descriptor VALUE_TYPES[ZT_TAG_COUNT] = {
    {ZT_TAG_NADA, "nada", copy_plain, nullptr, format_nada, nullptr, nullptr, nullptr, nullptr},
    {ZT_TAG_INT, "número inteiro", copy_plain, nullptr, format_int, number_int, truthy_int, equals_int, nullptr},
    {ZT_TAG_REAL, "número real", copy_plain, nullptr, format_real, number_real, truthy_real, equals_real, nullptr},
    {ZT_TAG_TEXT, "texto", copy_text, destroy_text, format_text, number_text, truthy_text, equals_text, nullptr},
    {ZT_TAG_BLOCK, "bloco", copy_plain, nullptr, format_block, nullptr, truthy_pointer, equals_identity, nullptr},
    {ZT_TAG_DRAWING, "desenho vetorial", copy_object, destroy_object, format_drawing, nullptr, truthy_drawing,
     equals_identity, nullptr},
    {ZT_TAG_JSON, "JSON", copy_object, destroy_object, format_json, number_json, truthy_json, equals_json,
     type_name_json},
    {ZT_TAG_IMAGE, "imagem", copy_object, destroy_object, format_image, nullptr, truthy_pointer, equals_identity,
     nullptr},
    {ZT_TAG_RESULT, "resultado", copy_object, destroy_object, format_result, nullptr, truthy_result, equals_result,
     type_name_result},
};

// Takes the place of a null pointer or an unknown tag, so that the functions below can read a
// value without a separate branch.
const zt_value NADA{};

const zt_value* or_nada(const zt_value* v) { return v != nullptr ? v : &NADA; }

// Starts from a cleared value, so spare carries no shared flag and the payload is empty until the
// caller sets it.
zt_value make(int tag) {
    zt_value v{};
    v.tag = tag;
    return v;
}

}  // namespace

extern "C" {

// An unknown tag gets the nada row instead of NULL. Callers compare the row's tag with the value's
// to notice this before they trust the payload.
const zt_value_type_descriptor* zt_value_type(int tag) {
    return &VALUE_TYPES[(tag >= 0 && tag < ZT_TAG_COUNT) ? tag : ZT_TAG_NADA];
}

zt_value zt_value_int(int64_t number) {
    zt_value v = make(ZT_TAG_INT);
    v.as.i = number;
    return v;
}

zt_value zt_value_real(double number) {
    zt_value v = make(ZT_TAG_REAL);
    v.as.d = number;
    return v;
}

zt_value zt_value_text(const char* text) {
    if (text == nullptr) return make(ZT_TAG_TEXT);
    char* copy = duplicate_text(text, std::strlen(text));
    // When memory runs out the answer is still a text, one that reads as empty.
    return copy != nullptr ? shared_value(copy) : make(ZT_TAG_TEXT);
}

// Room for a plain text with no head in front; zt_text_room gives the shared kind, and the two
// must not be mixed up when freeing.
char* zt_value_text_buffer(size_t length) {
    // Adding 1 for the NUL would wrap to 0.
    if (length == SIZE_MAX) return nullptr;
    return static_cast<char*>(zt_compat_grow_large(nullptr, 0, length + 1));
}

char* zt_text_room(size_t length) {
    // Keeps the sum of head, bytes and NUL from wrapping.
    if (length > SIZE_MAX - sizeof(text_head) - 1) return nullptr;
    void* memory = zt_compat_grow_large(nullptr, 0, sizeof(text_head) + length + 1);
    return memory != nullptr ? room_of(static_cast<text_head*>(memory), length) : nullptr;
}

// Passes the room's hold to the value, so the caller must not free the room afterwards. The length
// can only shrink: a room of 100 filled with 40 bytes is closed at 40, and a larger length is
// ignored.
zt_value zt_value_from_text_room(char* room, size_t length) {
    if (room == nullptr) return zt_value_text("");
    text_head* head = head_of(room);
    if (length < head->length) {
        head->length = length;
        room[length] = '\0';
    }
    // Bytes may have been written since the letters were last counted.
    head->letters_plus_one.store(0, std::memory_order_relaxed);
    return shared_value(room);
}

// Gives up one hold and not the memory as such: a text that someone else still holds lives on.
void zt_text_room_free(char* room) {
    if (room != nullptr) release_head(head_of(room));
}

// The bytes must be the start of a shared text that is alive now; each hold is paired with one
// zt_text_let_go.
void zt_text_hold(const char* bytes) { head_of(bytes)->holders.fetch_add(1, std::memory_order_relaxed); }

void zt_text_let_go(const char* bytes) { release_head(head_of(bytes)); }

// For a room with a single holder, since the block may move and other pointers to it would go
// stale. On success only the answered pointer is valid; on NULL the old room is unchanged and
// still the caller's.
char* zt_text_room_resize(char* room, size_t length) {
    if (room == nullptr) return zt_text_room(length);
    if (length > SIZE_MAX - sizeof(text_head) - 1) return nullptr;
    // Resizes from the head, the true start of the allocation, so count and notes move along with
    // the bytes.
    void* grown = std::realloc(head_of(room), sizeof(text_head) + length + 1);
    if (grown == nullptr) return nullptr;
    static_cast<text_head*>(grown)->length = length;
    char* bytes = static_cast<char*>(grown) + sizeof(text_head);
    bytes[length] = '\0';
    return bytes;
}

// Lets the caller rewrite a text without copying it. NULL means the value is not a shared text or
// has other holders; it is then left as it was.
char* zt_value_take_text_room(zt_value* value) {
    if (value == nullptr || !is_shared(value)) return nullptr;
    text_head* head = head_of(value->as.s);
    // The acquire pairs with the release in release_head: work by former holders is finished
    // before the bytes are changed.
    if (head->holders.load(std::memory_order_acquire) != 1) return nullptr;
    // Its bytes are about to change: what was noted of them goes.
    free_notes(head);
    head->letters_plus_one.store(0, std::memory_order_relaxed);
    // The hold moves to the caller with the room, so the value is emptied without a release; the
    // caller ends it with zt_value_from_text_room or zt_text_room_free.
    char* room = value->as.s;
    *value = zt_value{};
    return room;
}

// Adds the pieces in order at the end of a text this value alone holds. On false the value is
// unchanged and the caller has to build a new text.
bool zt_value_text_append(zt_value* value, const char* const* pieces, const size_t* lengths, int count) {
    constexpr int MOST = 8;
    if (value == nullptr || !is_shared(value) || count < 0 || count > MOST) return false;
    text_head* head = head_of(value->as.s);
    if (head->holders.load(std::memory_order_acquire) != 1) return false;
    const size_t old_length = head->length;
    size_t needed = old_length;
    // Pieces read from the text itself are found again after the text moves.
    size_t offsets[MOST];
    bool inside[MOST];
    for (int k = 0; k < count; k++) {
        // A NULL piece is allowed when its length is 0.
        if (pieces[k] == nullptr && lengths[k] > 0) return false;
        // Tested before adding, so needed plus head and NUL never wraps.
        if (lengths[k] > SIZE_MAX - sizeof(text_head) - 1 - needed) return false;
        needed += lengths[k];
        const auto at = reinterpret_cast<uintptr_t>(pieces[k]), start = reinterpret_cast<uintptr_t>(value->as.s);
        // Compared as integers, because a piece may lie in an unrelated allocation. The end
        // position counts as inside, so an empty piece there is found again too.
        inside[k] = at >= start && at <= start + old_length;
        offsets[k] = inside[k] ? static_cast<size_t>(pieces[k] - value->as.s) : 0;
    }
    // The head keeps no capacity; what the allocator really gave the block serves as one, and
    // appends that fit need no new allocation.
    const size_t room = malloc_usable_size(head) - sizeof(text_head) - 1;
    if (needed > room) {
        // Doubling keeps many small appends from moving the text each time: 100 bytes plus 10 ask
        // for 200. A text of 5 plus 3 would ask for 10 and is raised to 64 by the next line. Very
        // large lengths skip the doubling so that it cannot overflow.
        size_t wanted = old_length < SIZE_MAX / 4 ? std::max(needed, old_length * 2) : needed;
        wanted = std::max<size_t>(wanted, 64);
        void* grown = zt_compat_grow_large(head, sizeof(text_head) + old_length + 1, sizeof(text_head) + wanted + 1);
        if (grown == nullptr && wanted > needed) {
            // The generous size was refused, so exactly what is needed is tried before giving up.
            grown = zt_compat_grow_large(head, sizeof(text_head) + old_length + 1, sizeof(text_head) + needed + 1);
        }
        if (grown == nullptr) return false;
        // The old address may be gone from here on, so nothing below may return before the value
        // receives the new bytes.
        head = static_cast<text_head*>(grown);
    }
    char* bytes = reinterpret_cast<char*>(head) + sizeof(text_head);
    size_t at = old_length;
    for (int k = 0; k < count; k++) {
        // Writing starts at the old end, so pieces taken from the text itself are still intact:
        // "ab" appended to itself copies offset 0, length 2, to position 2 and gives "abab".
        std::memmove(bytes + at, inside[k] ? bytes + offsets[k] : pieces[k], lengths[k]);
        at += lengths[k];
    }
    // The old NUL was overwritten by the first non-empty piece.
    bytes[needed] = '\0';
    head->length = needed;
    // Its bytes changed: what was noted of them goes.
    free_notes(head);
    head->letters_plus_one.store(0, std::memory_order_relaxed);
    *value = shared_value(bytes);
    return true;
}

// Turns a plain text into a shared one in place. True also means there was nothing to do, as for
// another tag or an already shared text; false leaves the value as it was.
bool zt_value_share_text(zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr || is_shared(value)) return true;
    // The text's own allocation grows by the head and its bytes move up, so
    // that no second copy is made (a large block grows where it lies).
    const size_t length = std::strlen(value->as.s);
    if (length > SIZE_MAX - sizeof(text_head) - 1) return false;
    void* grown = std::realloc(value->as.s, sizeof(text_head) + length + 1);
    if (grown == nullptr) return false;
    // Source and target overlap, hence memmove. It has to come before room_of, which writes the
    // head over the place where the text began.
    std::memmove(static_cast<char*>(grown) + sizeof(text_head), grown, length + 1);
    // The bytes moved: the value starts with no letter index stamp.
    *value = shared_value(room_of(static_cast<text_head*>(grown), length));
    return true;
}

size_t zt_value_text_length(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return 0;
    // A shared text answers from its head at once; a plain one is measured up to its NUL each
    // time.
    return is_shared(value) ? head_of(value->as.s)->length : std::strlen(value->as.s);
}

size_t zt_value_text_letters(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return 0;
    text_head* head = is_shared(value) ? head_of(value->as.s) : nullptr;
    if (head != nullptr) {
        // Any thread that finds it uncounted counts the same bytes to the same
        // figure, so a race only costs a second count.
        const uint32_t known = head->letters_plus_one.load(std::memory_order_relaxed);
        // Stored one higher so that 0 can mean uncounted: an empty text is kept as 1, five letters
        // as 6.
        if (known != 0) return known - 1;
    }
    const size_t letters = zt_utf8_letters(value->as.s);
    // The bound keeps letters + 1 within 32 bits; a larger count is answered but not kept.
    if (head != nullptr && letters < UINT32_MAX) {
        head->letters_plus_one.store(static_cast<uint32_t>(letters + 1), std::memory_order_relaxed);
    }
    return letters;
}

// A snapshot, which other threads may change at once; 0 means the value is not a shared text.
long zt_value_text_holders(const zt_value* value) {
    if (value == nullptr || !is_shared(value)) return 0;
    return head_of(value->as.s)->holders.load(std::memory_order_relaxed);
}

// The note still belongs to the text. The pointer ends when the note is replaced or pushed out, or
// when the text is changed or freed.
void* zt_value_text_note(const zt_value* value, uint32_t kind) {
    if (value == nullptr || !is_shared(value)) return nullptr;
    for (const text_note* at = head_of(value->as.s)->notes; at != nullptr; at = at->next) {
        if (at->kind == kind) return at->note;
    }
    return nullptr;
}

// Takes ownership of note whatever the answer: on false it has already been freed. The list has no
// lock, so setting a note must not overlap with other uses of the same text's notes.
bool zt_value_text_set_note(const zt_value* value, uint32_t kind, void* note) {
    if (value == nullptr || !is_shared(value)) {
        std::free(note);
        return false;
    }
    text_head* head = head_of(value->as.s);
    for (text_note** link = &head->notes; *link != nullptr; link = &(*link)->next) {
        text_note* at = *link;
        if (at->kind != kind) continue;
        // Setting the same pointer again must not free the note that is about to be kept.
        if (at->note != note) std::free(at->note);
        at->note = note;
        // Set last of all now: moved to the front.
        *link = at->next;
        // The entry was unlinked first, so head->notes is now the rest of the list, even if this
        // entry had been its start.
        at->next = head->notes;
        head->notes = at;
        return true;
    }
    auto* added = static_cast<text_note*>(std::malloc(sizeof(text_note)));
    if (added == nullptr) {
        std::free(note);
        return false;
    }
    *added = text_note{head->notes, note, kind};
    head->notes = added;
    if (++head->note_count <= ZT_TEXT_NOTE_KINDS) return true;
    // One kind too many: the note set longest ago goes.
    text_note* before_last = head->notes;
    while (before_last->next->next != nullptr) before_last = before_last->next;
    // The loop stopped at the last entry but one, so its next is the oldest. New and renewed notes
    // go to the front, which keeps the list in that order.
    std::free(before_last->next->note);
    std::free(before_last->next);
    before_last->next = nullptr;
    head->note_count--;
    return true;
}

// Holds a bare pointer: copying and destroying the value leave the block alone, so the block has
// to outlive uses that read it, such as formatting.
zt_value zt_value_block(zt_block* block) {
    zt_value v = make(ZT_TAG_BLOCK);
    v.as.block = block;
    return v;
}

zt_value zt_value_number(double number) {
    // Infinity and NaN become 0.0, so they never enter a value this way.
    if (!std::isfinite(number)) return zt_value_real(0.0);
    // Whole numbers inside the limits become integers and the rest stay real: 3.0 gives integer 3,
    // 2.5 stays 2.5.
    if (number > -ZT_INTEGER_LIMIT && number < ZT_INTEGER_LIMIT && number == std::trunc(number)) {
        return zt_value_int(static_cast<int64_t>(number));
    }
    return zt_value_real(number);
}

// The value takes a reference of its own and the caller keeps its one.
static zt_value from_object(int tag, zt_refcounted* object) {
    // A missing result becomes nada, while the other kinds keep their tag with a NULL object.
    if (object == nullptr && tag == ZT_TAG_RESULT) return zt_value{};
    zt_value v = make(tag);
    v.as.p = object;
    zt_ref_retain(object);
    return v;
}

zt_value zt_value_from_drawing(zt_drawing* drawing) { return from_object(ZT_TAG_DRAWING, drawing); }
zt_value zt_value_from_json(zt_json_node* node) { return from_object(ZT_TAG_JSON, node); }
zt_value zt_value_from_image(zt_image* image) { return from_object(ZT_TAG_IMAGE, image); }
zt_value zt_value_from_result(zt_result* result) { return from_object(ZT_TAG_RESULT, result); }

// This and the three readers after it lend the object without adding a reference, so it is good
// only while something else holds it. A different tag gives NULL, not a conversion.
zt_drawing* zt_value_as_drawing(const zt_value* v) {
    return v != nullptr && v->tag == ZT_TAG_DRAWING ? v->as.drawing : nullptr;
}
zt_json_node* zt_value_as_json(const zt_value* v) {
    return v != nullptr && v->tag == ZT_TAG_JSON ? v->as.json : nullptr;
}
zt_image* zt_value_as_image(const zt_value* v) {
    return v != nullptr && v->tag == ZT_TAG_IMAGE ? v->as.image : nullptr;
}
zt_result* zt_value_as_result(const zt_value* v) {
    return v != nullptr && v->tag == ZT_TAG_RESULT ? v->as.result : nullptr;
}

// Forgets the contents without releasing them, for a value whose ownership has already moved
// elsewhere; zt_value_destroy is the one that releases.
void zt_value_clear(zt_value* v) {
    if (v != nullptr) *v = zt_value{};
}

zt_value zt_value_copy(const zt_value* value) {
    const zt_value* v = or_nada(value);
    const zt_value_type_descriptor* d = zt_value_type(v->tag);
    // An unknown tag copies as an empty value, since its payload cannot be interpreted.
    if (d->tag != v->tag) return zt_value{};
    zt_value out{};
    if (d->copy != nullptr) d->copy(&out, v);
    else out = *v;
    return out;
}

void zt_value_destroy(zt_value* v) {
    if (v == nullptr) return;
    // These tags own nothing, so the table lookup is skipped.
    if (v->tag == ZT_TAG_INT || v->tag == ZT_TAG_REAL || v->tag == ZT_TAG_NADA) {
        *v = zt_value{};
        return;
    }
    const zt_value_type_descriptor* d = zt_value_type(v->tag);
    // The payload of an unknown tag is not touched. The value is then reset, so destroying it
    // twice does no harm.
    if (d->tag == v->tag && d->destroy != nullptr) d->destroy(v);
    *v = zt_value{};
}

int zt_value_format(const zt_value* value, char* buffer, size_t size) {
    const zt_value* v = or_nada(value);
    const zt_value_type_descriptor* d = zt_value_type(v->tag);
    // The row is already nada's; the value is swapped to match it, which gives an empty text.
    if (d->tag != v->tag) v = &NADA;
    return d->format(v, buffer, size);
}

// Answers whether the whole text fitted. Plain and JSON strings are read only as far as the buffer
// reaches, which spares a long text a full measuring.
bool zt_value_format_start(const zt_value* value, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    const zt_value* v = or_nada(value);
    const char* text = nullptr;
    if (v->tag == ZT_TAG_TEXT) text = text_of(v);
    if (v->tag == ZT_TAG_JSON && v->as.json != nullptr) {
        if (v->as.json->kind != ZT_JSON_STRING) return zt_json_text_start(v->as.json, buffer, size);
        text = v->as.json->as.string != nullptr ? v->as.json->as.string : "";
    }
    if (text != nullptr) {
        // Looking at size bytes, one more than can be kept, is enough to notice a cut: with size
        // 4, "abc" fits and answers true, while "abcd" keeps "abc" and answers false.
        const size_t length = strnlen(text, size);
        const size_t kept = zt_utf8_fit(text, length, size - 1);
        std::memcpy(buffer, text, kept);
        buffer[kept] = '\0';
        return length < size;
    }
    const int full = zt_value_format(v, buffer, size);
    if (full < 0 || static_cast<size_t>(full) < size) return true;
    // The table's formatter may have ended inside a character.
    zt_utf8_mend_cut(buffer, std::strlen(buffer), static_cast<size_t>(full));
    return false;
}

// The answer is the caller's to free, or NULL when memory runs out.
char* zt_value_to_text(const zt_value* value) {
    const zt_value* v = or_nada(value);
    if (v->tag == ZT_TAG_TEXT) return strdup(text_of(v));
    // Serialized once here; the general path below would do it twice, to measure and to fill.
    if (v->tag == ZT_TAG_JSON && v->as.json != nullptr && v->as.json->kind != ZT_JSON_STRING) {
        return zt_json_to_text(v->as.json);
    }
    // The first pass measures and the second fills, so both must give the same length.
    int length = zt_value_format(v, nullptr, 0);
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) return nullptr;
    zt_value_format(v, text, static_cast<size_t>(length) + 1);
    return text;
}

bool zt_value_to_number(const zt_value* value, double* out) {
    const zt_value* v = or_nada(value);
    // Numbers answer without a trip through the table.
    if (v->tag == ZT_TAG_INT || v->tag == ZT_TAG_REAL) {
        if (out != nullptr) *out = v->tag == ZT_TAG_INT ? static_cast<double>(v->as.i) : v->as.d;
        return true;
    }
    const zt_value_type_descriptor* d = zt_value_type(v->tag);
    if (d->tag != v->tag || d->to_number == nullptr) return false;
    // Converted into a local first, so *out stays untouched when the conversion fails.
    double x = 0.0;
    if (!d->to_number(v, &x)) return false;
    if (out != nullptr) *out = x;
    return true;
}

double zt_value_number_or(const zt_value* value, double fallback) {
    double x = 0.0;
    return zt_value_to_number(value, &x) ? x : fallback;
}

int64_t zt_value_to_int(const zt_value* value, int64_t fallback) {
    const zt_value* v = or_nada(value);
    // Integers skip the double, which cannot hold each one above 2^53: 9007199254740993 would come
    // back as 9007199254740992.
    if (v->tag == ZT_TAG_INT) return v->as.i;
    double x = 0.0;
    if (!zt_value_to_number(v, &x)) return fallback;
    // NaN gives 0 and not the fallback, which is kept for values without a number.
    if (std::isnan(x)) return 0;
    // Clamped, because casting a double outside the range of int64_t is undefined.
    if (x >= INT64_EDGE) return INT64_MAX;
    if (x <= -INT64_EDGE) return INT64_MIN;
    return static_cast<int64_t>(std::round(x));  // half away from zero
}

bool zt_value_truthy(const zt_value* value) {
    const zt_value* v = or_nada(value);
    const zt_value_type_descriptor* d = zt_value_type(v->tag);
    // Tags without a truthy function, such as nada, are false.
    return d->tag == v->tag && d->truthy != nullptr && d->truthy(v);
}

bool zt_value_equals(const zt_value* a, const zt_value* b) {
    a = or_nada(a);
    b = or_nada(b);
    if (a->tag < 0 || a->tag >= ZT_TAG_COUNT) a = &NADA;
    if (b->tag < 0 || b->tag >= ZT_TAG_COUNT) b = &NADA;
    if (a->tag == b->tag) {
        // Equal tags use their own rule, so the texts "1" and "1.0" differ. Nada has none and goes
        // on below, where two empty texts match.
        const zt_value_type_descriptor* d = zt_value_type(a->tag);
        if (d->equals != nullptr) return d->equals(a, b);
    }
    double x = 0.0;
    double y = 0.0;
    // For different tags numbers come first: the text "1,5" equals the real 1.5, and integer 1
    // equals 1.0.
    if (zt_value_to_number(a, &x) && zt_value_to_number(b, &y)) return x == y;
    // Otherwise the shown texts decide, so nada equals an empty text.
    char* ta = zt_value_to_text(a);
    char* tb = zt_value_to_text(b);
    bool equal = ta != nullptr && tb != nullptr && std::strcmp(ta, tb) == 0;
    std::free(ta);
    std::free(tb);
    return equal;
}

// Answers a fixed text that the caller must not free.
const char* zt_value_type_name(const zt_value* value) {
    const zt_value* v = or_nada(value);
    if (v->tag < 0 || v->tag >= ZT_TAG_COUNT) return "nada";
    const zt_value_type_descriptor* d = zt_value_type(v->tag);
    return d->type_name != nullptr ? d->type_name(v) : d->name;
}

// Accepts one finite number with blanks around it, so " 12 " gives 12 and "12 px" fails; *out is
// written only on success.
bool zt_value_parse_number(const char* text, double* out) {
    if (text == nullptr) return false;
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) text++;
    size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) length--;
    // Too long a text is refused, since cutting it could yield a different number.
    if (length == 0 || length > NUMBER_TEXT_MAX) return false;
    char buffer[NUMBER_TEXT_MAX + 1];
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    // A single comma without any point is taken as the decimal mark, so "1,5" becomes "1.5". In
    // "1.234,5" or "1,2,3" the commas stay, and with '.' as strtod's decimal point the parse stops
    // there and fails.
    char* comma = std::strchr(buffer, ',');
    if (comma != nullptr && std::strchr(buffer, '.') == nullptr && std::strchr(comma + 1, ',') == nullptr) {
        *comma = '.';
    }
    // strtod would skip leading blanks; the text must be a literal from its first byte.
    char* end = nullptr;
    double x = std::strtod(buffer, &end);
    // The parse must reach the end of the trimmed text; the finite test also refuses "inf", "nan"
    // and overflow such as "1e999".
    if (end != buffer + length || !std::isfinite(x)) return false;
    if (out != nullptr) *out = x;
    return true;
}

}  // extern "C"
