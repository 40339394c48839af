// The project file's stamp: taken when the project is opened or saved,
// compared before a save writes over the same file.
#include "zt_project_stamp.h"

#include <cstring>
#include <sys/stat.h>

#include "zt_editor_internal.h"

extern "C" {

bool zt_file_stamp_take(const char* path, zt_file_stamp* out) {
    if (out == nullptr) return false;
    *out = zt_file_stamp{};
    struct stat info{};
    // The stamp is already cleared here, so a null or empty path, a failed stat or a directory
    // leaves known at 0. stat follows symbolic links, so the target file is described.
    if (path == nullptr || path[0] == '\0' || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    out->known = 1;
    out->device = static_cast<uint64_t>(info.st_dev);
    out->inode = static_cast<uint64_t>(info.st_ino);
    out->size = static_cast<int64_t>(info.st_size);
    out->mtime_sec = static_cast<int64_t>(info.st_mtim.tv_sec);
    out->mtime_nsec = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return true;
}

void zt_project_stamp_record(zt_editor* editor, const char* path) {
    if (editor == nullptr) return;
    // The result can be ignored: a failed take clears the old stamp, and
    // zt_project_changed_on_disk then answers false.
    zt_file_stamp_take(path, &editor->project_stamp);
}

bool zt_project_changed_on_disk(const zt_editor* editor, const char* path) {
    if (editor == nullptr || path == nullptr || !editor->project_stamp.known) return false;
    // Compared as text, so only the exact spelling in quit.project_path matches.
    if (std::strcmp(path, editor->quit.project_path) != 0) return false;
    zt_file_stamp now{};
    if (!zt_file_stamp_take(path, &now)) return false;
    const zt_file_stamp& then = editor->project_stamp;
    // Any difference counts, not just a later time: a restored file with an older mtime is also a
    // change.
    return now.device != then.device || now.inode != then.inode || now.size != then.size ||
           now.mtime_sec != then.mtime_sec || now.mtime_nsec != then.mtime_nsec;
}

}  // extern "C"
