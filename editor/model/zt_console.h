// The editor's console and the capture of standard output while the VM runs
// (the capture's entry points, zt_vm_capture_*, are declared in zt_vm.h).
// The console is a bounded text that keeps the newest output: whole lines go
// from the front, and a first line says how many bytes went. What the process
// prints during a slice lands in it, in the order it happened together with
// the VM's own "[ERRO]" and "[AVISO]" lines.
#pragma once

struct zt_engine;

// The console's buffer in bytes (its text and the closing NUL); the other
// limits of the console come from it.
inline constexpr int ZT_CONSOLE_SIZE = 16384;
inline constexpr int ZT_CONSOLE_MAX_TEXT = ZT_CONSOLE_SIZE - 2;      // bytes of text the console holds
inline constexpr int ZT_CONSOLE_CAPTURE_READ = ZT_CONSOLE_SIZE - 1;  // the newest bytes of one capture moved to the console

extern "C" {

// Appends a text. While a capture is active, what was printed before is
// moved to the console first, so the console keeps the order of events. Of a
// text longer than the console only its newest lines stay.
void zt_console_append(zt_engine* engine, const char* text);
// Empties the console.
void zt_console_clear(zt_engine* engine);

// Gives standard output back when a capture is active (what it holds is not
// moved) and frees the capture's read buffer; for the editor's destruction.
void zt_console_free(zt_engine* engine);

}  // extern "C"
