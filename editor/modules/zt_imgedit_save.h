// Saves of a large image document on a worker: the visible layers are cloned
// when the save is asked (the clones share their pixels until the editor paints
// a layer), then blended and written off the frame thread while the editor goes
// on. The status ("Imagem salva: ..." or the failure) comes when the file is
// written; the document takes the path then, when it is still open and no later
// save of it was asked meanwhile.
#pragma once

#include <cstdint>

class zt_job;
struct zt_editor;
struct zt_imgedit_document;

// Documents of at least this many pixels (512 x 512) are saved on a worker;
// smaller ones are saved at once, in place.
inline constexpr int64_t ZT_IMGEDIT_LONG_SAVE_PIXELS = 262144;
// At most this many saves run at once; one more is refused and says so.
inline constexpr int ZT_IMGEDIT_SAVES_MAX = 4;

// The saves under way, oldest first, and the last ticket handed to a document.
struct zt_imgedit_saves {
    zt_job* jobs[ZT_IMGEDIT_SAVES_MAX];
    int count;
    uint32_t last_ticket;
};

extern "C" {

// Saves the document to the path (already checked to be replaceable): in
// place below ZT_IMGEDIT_LONG_SAVE_PIXELS, else on a worker with the status
// "Salvando imagem: ..." until it is done. Sets the status line either way.
void zt_imgedit_save_start(zt_editor* editor, zt_imgedit_document* doc, const char* path);
// On the frame thread, every frame: the saves that are done say so and are freed.
void zt_imgedit_saves_poll(zt_editor* editor);
// True while a save is under way (the frame loop keeps running to report it).
bool zt_imgedit_saves_pending(const zt_editor* editor);
// At the editor's end: waits for every save under way to write its file, or,
// when the program ends on a quit signal, lets them go (a save cut short
// leaves the file as it was).
void zt_imgedit_saves_end(zt_editor* editor);

}  // extern "C"
