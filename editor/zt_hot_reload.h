// Hot reload: library module files that changed under the running editor
// are tried apart while frames go on, then swapped in on the frame thread.
#pragma once

struct zt_editor;

extern "C" {

// The frame's look at the library files: every 30 frames or 500 ms (or at
// once when the trials it waits for are over). A changed file that held still
// between two looks is first tried in a child process; the editor keeps
// drawing and answering, and the old build keeps serving, until every
// verdict is in. Then the changed libraries are reloaded, and the status
// line says so or names what was refused (the old build, or the built-in
// library, stays).
void zt_hot_reload_check(zt_editor* editor);
// True while trials started by the check are running.
bool zt_hot_reload_trying(const zt_editor* editor);
// Ends the trials still running (their children are killed).
void zt_hot_reload_free(zt_editor* editor);

}  // extern "C"
