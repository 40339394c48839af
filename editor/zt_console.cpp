// The console and the capture of standard output.
//
// While a capture is active descriptor 1 shares its open file with the capture
// file, so the bytes are read back with pread (which leaves the shared offset
// alone) and the console takes them in the order they were printed: every
// append first moves what was printed before it.
#include "zt_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zt_compat.h"
#include "zt_editor.h"
#include "zt_runtime.h"
#include "zt_utf8.h"

namespace {

constexpr size_t WARNING_LINE_SIZE = 512;
constexpr size_t STOP_LINE_SIZE = 200;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Appends n bytes: a long text keeps its newest 8,192 bytes (from a character
// start), and the console drops whole lines from its front to make room.
void append_bytes(zt_editor* editor, const char* text, size_t n) {
    if (n == 0) return;
    if (n > ZT_CONSOLE_MAX_APPEND - 1) {
        size_t start = n - ZT_CONSOLE_MAX_APPEND;
        while (start < n && is_continuation(text[start])) start++;
        text += start;
        n -= start;
    }
    size_t length = editor->console_length > 0 ? static_cast<size_t>(editor->console_length) : 0;
    if (length + n > static_cast<size_t>(ZT_CONSOLE_MAX_TEXT)) {
        size_t from = length + n - (ZT_CONSOLE_MAX_TEXT + 1);
        const void* newline = from < length ? std::memchr(editor->console + from, '\n', length - from) : nullptr;
        if (newline == nullptr) {
            length = 0;
        } else {
            size_t cut = static_cast<size_t>(static_cast<const char*>(newline) - editor->console) + 1;
            std::memmove(editor->console, editor->console + cut, length - cut);
            length -= cut;
        }
    }
    std::memcpy(editor->console + length, text, n);
    length += n;
    editor->console[length] = '\0';
    editor->console_length = static_cast<int>(length);
}

// Moves what was printed into the capture since the last move to the
// console, up to the capture's read limit.
void drain_capture(zt_editor* editor) {
    std::fflush(stdout);
    long room = ZT_CONSOLE_CAPTURE_READ - editor->capture_consumed;
    if (room <= 0) return;
    char buffer[ZT_CONSOLE_CAPTURE_READ + 1];
    int fd = fileno(editor->capture_file);
    size_t got = 0;
    while (got < static_cast<size_t>(room)) {
        ssize_t n = pread(fd, buffer + got, static_cast<size_t>(room) - got,
                          static_cast<off_t>(editor->capture_consumed) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got == 0) return;
    editor->capture_consumed += static_cast<long>(got);
    buffer[got] = '\0';
    // At the read limit the bytes beyond are never read: no half character stays.
    if (editor->capture_consumed >= ZT_CONSOLE_CAPTURE_READ) zt_utf8_mend_cut(buffer, got, got + 1);
    append_bytes(editor, buffer, std::strlen(buffer));
}

}  // namespace

extern "C" {

void zt_console_append(zt_editor* editor, const char* text) {
    if (editor == nullptr || text == nullptr) return;
    if (editor->capture_file != nullptr) drain_capture(editor);
    append_bytes(editor, text, std::strlen(text));
}

void zt_console_clear(zt_editor* editor) {
    if (editor == nullptr) return;
    if (editor->capture_file != nullptr) {
        // What was printed before the clear belongs to the cleared text.
        std::fflush(stdout);
        long end = lseek(fileno(editor->capture_file), 0, SEEK_END);
        if (end > editor->capture_consumed) editor->capture_consumed = end;
    }
    editor->console[0] = '\0';
    editor->console_length = 0;
}

bool zt_vm_capture_active(const zt_editor* editor) { return editor != nullptr && editor->capture_file != nullptr; }

void zt_vm_capture_begin(zt_editor* editor) {
    if (editor == nullptr || editor->capture_file != nullptr) return;
    std::fflush(stdout);
    FILE* file = zt_compat_tmpfile();
    if (file == nullptr) return;
    int saved = dup(STDOUT_FILENO);
    if (saved < 0) {
        std::fclose(file);
        return;
    }
    if (dup2(fileno(file), STDOUT_FILENO) < 0) {
        close(saved);
        std::fclose(file);
        return;
    }
    editor->capture_file = file;
    editor->saved_stdout = saved;
    editor->capture_consumed = 0;
}

void zt_vm_capture_end(zt_editor* editor) {
    if (editor == nullptr) return;
    if (editor->capture_file != nullptr) {
        drain_capture(editor);
        std::fflush(stdout);
        dup2(editor->saved_stdout, STDOUT_FILENO);
        close(editor->saved_stdout);
        editor->saved_stdout = -1;
        std::fclose(editor->capture_file);
        editor->capture_file = nullptr;
        editor->capture_consumed = 0;
    }
    zt_runtime_context* runtime = editor->runtime;
    if (runtime != nullptr && runtime->error[0] != '\0') {
        char line[WARNING_LINE_SIZE];
        zt_utf8_format(line, sizeof line - 1, "[AVISO] %s", runtime->error);
        std::strcat(line, "\n");
        zt_runtime_clear_error(runtime);
        zt_console_append(editor, line);
    }
    if (editor->stop_message[0] != '\0') {
        char line[STOP_LINE_SIZE];
        zt_utf8_format(line, sizeof line - 1, "[ERRO] %s", editor->stop_message);
        std::strcat(line, "\n");
        editor->stop_message[0] = '\0';
        zt_console_append(editor, line);
    }
}

}  // extern "C"
