// Saves of a large image document on a worker (zt_job.h): the job owns clones
// of the visible layers, blends them over white and writes the file through the
// codec of the path's extension; the frame thread reports it when it is done.
#include "zt_imgedit_save.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include <unistd.h>

#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_imgedit_doc.h"
#include "zt_job.h"
#include "zt_tabs.h"
#include "zt_work.h"

namespace {

constexpr size_t RESOLVED_PATH_SIZE = 1100;  // a path resolved against the runtime's base folder
constexpr auto END_POLL = std::chrono::milliseconds(2);

// One save. Everything it reads is its own: the layer clones (count 1, known
// to no one else; their shared pixel buffers are counted atomically), the
// size and both paths. So a save let go unfinished is freed by its worker.
class image_save_job final : public zt_job {
  public:
    image_save_job(const char* path, const char* resolved, uint32_t ticket, int width, int height)
        : path_(path), resolved_(resolved), ticket_(ticket), width_(width), height_(height) {}

    // Takes a clone of the image; false when memory runs out.
    bool add_layer(const zt_image* image) {
        zt_image* clone = zt_image_clone(image);
        if (clone == nullptr) return false;
        layers_[layer_count_++] = clone;
        return true;
    }

    // On the frame thread, once done: the status, and the path for the
    // document whose latest save this was, when it is still open.
    void report(zt_editor* editor) const {
        if (!flattened_) {
            zt_editor_set_status(editor, false, "Falha ao salvar '%.200s': sem memória", path_.c_str());
            return;
        }
        zt_imgedit_document* doc = nullptr;
        for (int t = 0; t < std::min(editor->tab_count, ZT_MAX_TABS); t++) {
            zt_tab& tab = editor->tabs[t];
            if (tab.kind == ZT_TAB_IMAGE && tab.image_document.save_ticket == ticket_) doc = &tab.image_document;
        }
        zt_imgedit_report_save(editor, doc, path_.c_str(), saved_, with_floating_);
    }

    // Takes a clone of the lifted selection and its rectangle; false when memory runs out.
    bool add_floating(const zt_imgedit_selection& selection) {
        floating_ = zt_image_clone(selection.image);
        with_floating_ = floating_ != nullptr;
        floating_x_ = selection.x;
        floating_y_ = selection.y;
        floating_w_ = selection.w;
        floating_h_ = selection.h;
        return floating_ != nullptr;
    }

  private:
    ~image_save_job() override { release_layers(); }

    void run() override {
        zt_image* flat = zt_imgedit_flatten_layers(layers_, layer_count_, width_, height_);
        if (flat != nullptr && floating_ != nullptr) {
            zt_imgedit_blend_floating(flat, floating_, floating_x_, floating_y_, floating_w_, floating_h_);
        }
        release_layers();  // the clones' pixels go as soon as they are blended
        if (flat == nullptr) return;
        flattened_ = true;
        saved_ = !zt_work_cancelled() && zt_codec_save(flat, resolved_.c_str());
        zt_image_release(flat);
    }

    void release_layers() {
        for (int i = 0; i < layer_count_; i++) zt_image_release(layers_[i]);
        layer_count_ = 0;
        if (floating_ != nullptr) zt_image_release(floating_);
        floating_ = nullptr;
    }

    std::string path_;      // as the user gave it, for the status
    std::string resolved_;  // the file written, an absolute path
    uint32_t ticket_;
    int width_;
    int height_;
    zt_image* layers_[ZT_IMGEDIT_MAX_LAYERS] = {};
    int layer_count_ = 0;
    bool flattened_ = false;
    bool saved_ = false;
    // The lifted selection not yet dropped, blended over the layers where it is.
    zt_image* floating_ = nullptr;
    bool with_floating_ = false;
    int floating_x_ = 0, floating_y_ = 0, floating_w_ = 0, floating_h_ = 0;
};

void remove_at(zt_imgedit_saves& saves, int index) {
    std::move(saves.jobs + index + 1, saves.jobs + saves.count, saves.jobs + index);
    saves.jobs[--saves.count] = nullptr;
}

}  // namespace

extern "C" {

void zt_imgedit_save_start(zt_editor* editor, zt_imgedit_document* doc, const char* path) {
    if (editor == nullptr || doc == nullptr || path == nullptr) return;
    if (int64_t{doc->width} * doc->height < ZT_IMGEDIT_LONG_SAVE_PIXELS) {
        zt_imgedit_save_document(editor, doc, path);
        return;
    }
    zt_imgedit_saves& saves = editor->image_saves;
    if (saves.count >= ZT_IMGEDIT_SAVES_MAX) {
        zt_editor_set_status(editor, false, "Falha ao salvar '%.200s': já há %d imagens sendo salvas", path,
                             ZT_IMGEDIT_SAVES_MAX);
        return;
    }
    char resolved[RESOLVED_PATH_SIZE];
    if (zt_imgedit_save_refused(editor, path, resolved, sizeof resolved)) return;
    // The worker writes an absolute path: it never reads the runtime's base
    // folder or the current folder, which a project open may change meanwhile.
    std::string file = resolved;
    char folder[RESOLVED_PATH_SIZE];
    if (!file.empty() && file[0] != '/' && getcwd(folder, sizeof folder) != nullptr) {
        file = std::string(folder) + "/" + file;
    }
    if (++saves.last_ticket == 0) saves.last_ticket = 1;  // 0 is no save
    const uint32_t ticket = saves.last_ticket;
    auto* job = new (std::nothrow) image_save_job(path, file.c_str(), ticket, doc->width, doc->height);
    zt_image* visible[ZT_IMGEDIT_MAX_LAYERS] = {};
    const int count = zt_imgedit_visible_layers(doc, visible);
    bool held = job != nullptr;
    for (int i = 0; held && i < count; i++) held = job->add_layer(visible[i]);
    if (held && zt_imgedit_has_floating(doc)) held = job->add_floating(doc->selection);
    if (!held) {
        if (job != nullptr) job->abandon();
        zt_editor_set_status(editor, false, "Falha ao salvar '%.200s': sem memória", path);
        return;
    }
    doc->save_ticket = ticket;
    if (!job->start()) {
        job->run_here();
        job->report(editor);
        job->abandon();
        return;
    }
    saves.jobs[saves.count++] = job;
    zt_editor_set_status(editor, true, "Salvando imagem: %.200s", path);
}

void zt_imgedit_saves_poll(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_imgedit_saves& saves = editor->image_saves;
    for (int i = 0; i < saves.count;) {
        auto* job = static_cast<image_save_job*>(saves.jobs[i]);
        if (!job->done()) {
            i++;
            continue;
        }
        remove_at(saves, i);
        job->report(editor);
        job->abandon();
    }
}

bool zt_imgedit_saves_pending(const zt_editor* editor) { return editor != nullptr && editor->image_saves.count > 0; }

void zt_imgedit_saves_end(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_imgedit_saves& saves = editor->image_saves;
    while (saves.count > 0) {
        zt_job* job = saves.jobs[0];
        // A window closed by the user waits for the file it asked for; a quit
        // signal does not (the save cut short leaves the file as it was).
        while (!job->done() && !zt_runtime_interrupted()) std::this_thread::sleep_for(END_POLL);
        remove_at(saves, 0);
        job->abandon();
    }
}

}  // extern "C"
