// What the project file was on disk when the editor last opened or saved it:
// a save to that file first checks that no one else wrote it since, so work
// another program saved there is not replaced unseen.
#pragma once

#include <cstdint>

struct zt_editor;

// The file's identity and the marks every write changes: device, inode (a
// replacing write makes a new one), size and modification time.
struct zt_file_stamp {
    uint8_t known;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t mtime_sec;
    int64_t mtime_nsec;
};

extern "C" {

// The stamp of the regular file at path; false (stamp not known) when there is none.
bool zt_file_stamp_take(const char* path, zt_file_stamp* out);
// Takes the stamp of the project file at path as the one the editor knows
// (called once the project is opened or saved there).
void zt_project_stamp_record(zt_editor* editor, const char* path);
// True when path is the project's own file and that file changed on disk
// since its stamp was recorded; a file that is gone replaces nothing and
// counts as unchanged.
bool zt_project_changed_on_disk(const zt_editor* editor, const char* path);

}  // extern "C"
