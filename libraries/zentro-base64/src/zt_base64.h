// The "zentro-base64" block library: base64 with the standard alphabet and "="
// padding, as two blocks and as functions other libraries call (the SVG parser
// decodes embedded images with it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zt_library_header.h"

inline constexpr size_t ZT_BASE64_ERROR_SIZE = 160;

extern "C" {

const zt_library_descriptor* zt_base64_descriptor(void);

// A malloc'ed NUL-ended text of 4 * ceil(length / 3) characters (the empty text
// for length 0); NULL with "sem memoria". The caller frees it.
char* zt_base64_encode(const unsigned char* bytes, size_t length);
// zt_base64_encode of the text's bytes up to its NUL; NULL encodes as empty.
char* zt_base64_encode_text(const char* text);
// Malloc'ed decoded bytes followed by one 0 byte, their count in *out_length
// (which may be NULL and is set to 0 first); NULL with "entrada nula",
// "sem memoria" or "caractere invalido '%c'". Blanks (space, tab, line feed,
// carriage return) are skipped; "=" is an absent value and does not end the
// input; a last incomplete group is dropped. The caller frees the bytes.
unsigned char* zt_base64_decode(const char* text, size_t* out_length);
// The same decoder under a second name.
unsigned char* zt_base64_decode_text(const char* text, size_t* out_length);
// The message of the last failed encode or decode; emptied when one starts.
const char* zt_base64_last_error(void);

}  // extern "C"

// The decoder of zt_base64_decode for callers outside the blocks: the bytes of
// text into *out; false (out emptied) at an invalid character. It leaves
// zt_base64_last_error alone, so any thread may call it.
bool zt_base64_decode_bytes(std::string_view text, std::string* out);

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_base64_type_rows(void);
