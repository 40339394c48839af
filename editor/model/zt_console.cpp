// The console and the capture of standard output.
//
// While a capture is active descriptor 1 shares its open file with the capture
// file, so the bytes are read back with pread (which leaves the shared offset
// alone) and the console takes them in the order they were printed: every
// append first moves what was printed before it.
//
// The console keeps the newest output: when a text does not fit, whole lines
// go from the front (of the console, then of the text), and a first line
// "[... N bytes antigos omitidos ...]" says how much went since it was last
// emptied.
#include "zt_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_compat.h"
#include "zt_engine.h"
#include "zt_runtime.h"
#include "zt_utf8.h"
#include "zt_vm.h"

namespace {

constexpr size_t WARNING_LINE_SIZE = 512;
constexpr size_t STOP_LINE_SIZE = 200;
constexpr const char MARKER_START[] = "[... ";
constexpr const char MARKER_END[] = " bytes antigos omitidos ...]\n";
// Room kept for the marker line whenever something is dropped.
constexpr size_t MARKER_ROOM = 64;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the marker line at the front of the console (0 when there is
// none) and the count it gives.
size_t front_marker(const char* console, size_t length, unsigned long long* count) {
    *count = 0;
    const size_t start = sizeof MARKER_START - 1;
    if (length <= start || std::memcmp(console, MARKER_START, start) != 0) return 0;
    size_t i = start;
    unsigned long long value = 0;
    while (i < length && console[i] >= '0' && console[i] <= '9' && i < start + 19) {
        value = value * 10 + static_cast<unsigned long long>(console[i] - '0');
        i++;
    }
    const size_t end = sizeof MARKER_END - 1;
    if (i == start || length - i < end || std::memcmp(console + i, MARKER_END, end) != 0) return 0;
    *count = value;
    return i + end;
}

// Where the newest part of n bytes that keeps at most `keep` of them begins:
// just after a line feed when one falls in the dropped part's reach (so only
// whole lines go), otherwise at a character start (a single line longer than
// the room keeps its end).
size_t newest_start(const char* text, size_t n, size_t keep) {
    if (n <= keep) return 0;
    const size_t cut = n - keep;
    const void* newline = std::memchr(text + cut - 1, '\n', n - cut);
    if (newline != nullptr) return static_cast<size_t>(static_cast<const char*>(newline) - text) + 1;
    size_t start = cut;
    while (start < n && is_continuation(text[start])) start++;
    return start;
}

// Appends n bytes, of which `skipped` older ones were already dropped by the
// caller; whole lines go from the front of the console to make room, and of a
// text longer than the console only its newest lines stay.
void append_bytes(zt_engine* engine, const char* text, size_t n, size_t skipped) {
    if (n == 0 && skipped == 0) return;
    constexpr auto CAPACITY = static_cast<size_t>(ZT_CONSOLE_MAX_TEXT);
    size_t length = engine->console_length > 0 ? static_cast<size_t>(engine->console_length) : 0;
    if (length > CAPACITY) length = CAPACITY;
    if (skipped == 0 && length + n <= CAPACITY) {
        std::memcpy(engine->console + length, text, n);
        length += n;
        engine->console[length] = '\0';
        engine->console_length = static_cast<int>(length);
        return;
    }
    unsigned long long dropped = 0;
    const size_t marker = front_marker(engine->console, length, &dropped);
    dropped += skipped;
    const size_t room = CAPACITY - MARKER_ROOM;
    const size_t start = newest_start(text, n, room);
    dropped += start;
    text += start;
    n -= start;
    // The console's lines after the marker, of which the oldest go; all of
    // them when part of the text went, which is newer than any of them.
    const char* lines = engine->console + marker;
    size_t kept = length - marker;
    if (skipped > 0 || start > 0) {
        dropped += kept;
        lines += kept;
        kept = 0;
    } else if (kept + n > room) {
        const size_t excess = kept + n - room;
        const void* newline = excess <= kept ? std::memchr(lines + excess - 1, '\n', kept - excess + 1) : nullptr;
        const size_t cut = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - lines) + 1 : kept;
        dropped += cut;
        lines += cut;
        kept -= cut;
    }
    char line[MARKER_ROOM];
    const int made = std::snprintf(line, sizeof line, "%s%llu%s", MARKER_START, dropped, MARKER_END);
    const size_t marker_length = made > 0 ? static_cast<size_t>(made) : 0;
    std::memmove(engine->console + marker_length, lines, kept);
    std::memcpy(engine->console, line, marker_length);
    std::memcpy(engine->console + marker_length + kept, text, n);
    length = marker_length + kept + n;
    engine->console[length] = '\0';
    engine->console_length = static_cast<int>(length);
}

// Moves what was printed into the capture since the last move to the
// console: its newest ZT_CONSOLE_CAPTURE_READ bytes at most, read through the
// editor's capture buffer, the older ones counted as dropped.
void drain_capture(zt_engine* engine) {
    std::fflush(stdout);
    const int fd = fileno(engine->capture_file);
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size <= engine->capture_consumed) return;
    const auto available = static_cast<size_t>(info.st_size - engine->capture_consumed);
    const size_t wanted = available < static_cast<size_t>(ZT_CONSOLE_CAPTURE_READ)
                              ? available
                              : static_cast<size_t>(ZT_CONSOLE_CAPTURE_READ);
    const off_t from = info.st_size - static_cast<off_t>(wanted);
    char* buffer = engine->capture_read;
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = pread(fd, buffer + got, wanted - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    engine->capture_consumed = static_cast<long>(info.st_size);
    // Text stops at a 0 byte, as every console text does.
    const void* zero = std::memchr(buffer, '\0', got);
    const size_t text = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - buffer) : got;
    append_bytes(engine, buffer, text, available - wanted);
}

// Gives standard output back from an active capture and closes the capture
// file (what it holds and has not been moved stays unread).
void restore_stdout(zt_engine* engine) {
    std::fflush(stdout);
    dup2(engine->saved_stdout, STDOUT_FILENO);
    close(engine->saved_stdout);
    engine->saved_stdout = -1;
    std::fclose(engine->capture_file);
    engine->capture_file = nullptr;
    engine->capture_consumed = 0;
}

}  // namespace

extern "C" {

void zt_console_append(zt_engine* engine, const char* text) {
    if (engine == nullptr || text == nullptr) return;
    if (engine->capture_file != nullptr) drain_capture(engine);
    append_bytes(engine, text, std::strlen(text), 0);
}

void zt_console_clear(zt_engine* engine) {
    if (engine == nullptr) return;
    if (engine->capture_file != nullptr) {
        // What was printed before the clear belongs to the cleared text.
        std::fflush(stdout);
        long end = lseek(fileno(engine->capture_file), 0, SEEK_END);
        if (end > engine->capture_consumed) engine->capture_consumed = end;
    }
    engine->console[0] = '\0';
    engine->console_length = 0;
}

bool zt_vm_capture_active(const zt_engine* engine) { return engine != nullptr && engine->capture_file != nullptr; }

void zt_console_free(zt_engine* engine) {
    if (engine == nullptr) return;
    if (engine->capture_file != nullptr) restore_stdout(engine);
    std::free(engine->capture_read);
    engine->capture_read = nullptr;
}

void zt_vm_capture_begin(zt_engine* engine) {
    if (engine == nullptr || engine->capture_file != nullptr) return;
    if (engine->capture_read == nullptr) {
        engine->capture_read = static_cast<char*>(std::malloc(static_cast<size_t>(ZT_CONSOLE_CAPTURE_READ)));
        if (engine->capture_read == nullptr) return;
    }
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
    engine->capture_file = file;
    engine->saved_stdout = saved;
    engine->capture_consumed = 0;
}

void zt_vm_capture_end(zt_engine* engine) {
    if (engine == nullptr) return;
    if (engine->capture_file != nullptr) {
        drain_capture(engine);
        restore_stdout(engine);
    }
    zt_runtime_context* runtime = engine->runtime;
    if (runtime != nullptr && runtime->error[0] != '\0') {
        char line[WARNING_LINE_SIZE];
        zt_utf8_format(line, sizeof line - 1, "[AVISO] %s", runtime->error);
        std::strcat(line, "\n");
        zt_runtime_clear_error(runtime);
        zt_console_append(engine, line);
    }
    if (engine->stop_message[0] != '\0') {
        char line[STOP_LINE_SIZE];
        zt_utf8_format(line, sizeof line - 1, "[ERRO] %s", engine->stop_message);
        std::strcat(line, "\n");
        engine->stop_message[0] = '\0';
        zt_console_append(engine, line);
    }
}

}  // extern "C"
