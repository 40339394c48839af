// The question asked before the editor quits with unsaved changes: what counts
// as unsaved (a fingerprint of what a project file holds, taken when the
// project is opened or saved), the project's own path, and a modal dialog of
// the overlay table with "Salvar", "Descartar" and "Cancelar".
#pragma once

#include <cstdint>

struct zt_editor;
struct zt_draw_list;

inline constexpr int ZT_QUIT_PATH_SIZE = 1024;

// The quit state in the editor: the dialog's open flag, the fingerprint of the
// work as last saved or opened, and the path of the project file it came
// from or went to ("" while it has none).
struct zt_quit_dialog {
    uint8_t open;
    uint8_t saved_known;  // 1 once a fingerprint was taken
    uint8_t quitting;     // 1 once the editor asked the frame loop to end
    uint64_t saved_fingerprint;
    char project_path[ZT_QUIT_PATH_SIZE];
};

extern "C" {

// A fingerprint of the work a close would lose: every tab's name, kind and
// blocks (types, places, links, texts), groups and user block definitions as
// a project file holds them, a code tab's text and an image tab's edits.
// Scroll positions and the values scripts give variables are left out. False
// when memory runs out.
bool zt_editor_work_fingerprint(zt_editor* editor, uint64_t* out);
// Takes the current work as saved, with the project file's path (NULL keeps
// the one known).
void zt_editor_mark_saved(zt_editor* editor, const char* path);
// True when the work differs from what was last saved or opened (or its
// fingerprint cannot be taken).
bool zt_editor_has_unsaved_changes(zt_editor* editor);
// The window manager's close of the main window: quits at once when nothing
// is unsaved, otherwise opens the question. Signals never come here.
void zt_editor_quit_asking(zt_editor* editor);
// Ends the frame loop after this frame, without asking.
void zt_editor_quit_now(zt_editor* editor);
// Saves the project to path and quits once the file holds the whole work; a
// save that failed, or that left something out, keeps the editor open on the
// message that says so.
void zt_editor_save_and_quit(zt_editor* editor, const char* path);

// Overlay table row "sair".
bool zt_quit_dialog_is_open(zt_editor* editor);
void zt_quit_dialog_draw(zt_editor* editor, zt_draw_list* list);
// "Salvar" saves (asking for a path when the project has none) and quits once
// the save worked and held the whole work; "Descartar" quits; "Cancelar" returns to the editor; a
// press elsewhere does nothing.
bool zt_quit_dialog_pointer(zt_editor* editor, float x, float y);
// Enter saves, Escape cancels; every other key is swallowed.
bool zt_quit_dialog_key(zt_editor* editor, int key, bool ctrl);

}  // extern "C"
