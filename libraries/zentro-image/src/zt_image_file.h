// Files of the image codecs: a whole file read into memory, a save that never
// destroys the file it replaces, and the codecs' 200-byte error texts.
#pragma once

#include <cstddef>
#include <vector>

inline constexpr size_t ZT_CODEC_ERROR_SIZE = 200;

// How a save ended.
enum class zt_image_write_status {
    ok,
    not_created,  // the temporary could not be made or put in the file's place
    write_failed  // a write or the close failed
};

// Reads the whole file at path (used as given) into out. False when it does
// not open or a read fails; errno then tells why.
bool zt_image_read_file(const char* path, std::vector<unsigned char>* out);

// Writes the bytes as the file at path (used as given): first into a new
// temporary file beside it, every write and the close checked, then renamed
// over the old file. A failure removes the temporary and leaves an old file
// as it was.
zt_image_write_status zt_image_write_file(const char* path, const unsigned char* data, size_t size);

// Formats into a codec's error text, cut at a UTF-8 boundary.
void zt_codec_error_set(char (&text)[ZT_CODEC_ERROR_SIZE], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
