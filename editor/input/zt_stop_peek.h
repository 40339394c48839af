// The stop button seen while a long script slice holds the frame: a left
// press on "Parar" already waiting in the window's event queue.
#pragma once

struct zt_editor;

extern "C" {

// True when a left press waiting in the event queue of the editor's windows
// lands on the stop button where the frame would take it (nothing drawn over
// it, no menu that the press would only close). Every event stays queued, in
// order; the frame takes the press later as it takes every press. False at
// once without the built-in SDL2 backend started (headless runs, loaded
// backends). The thread that owns the windows only; allocates nothing.
bool zt_stop_peek_press(zt_editor* editor);

}  // extern "C"
