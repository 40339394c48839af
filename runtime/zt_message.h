// A component's last-failure message, formatted into its fixed buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Formats into the buffer as vsnprintf does: cut to the buffer's size, always
// NUL-terminated.
template <size_t N>
void zt_message_set(char (&buffer)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));

template <size_t N>
void zt_message_set(char (&buffer)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, N, format, args);
    va_end(args);
}
