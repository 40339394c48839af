// Whether a gesture made for an accessible action changed anything: a mark of
// what the editor shows and holds is taken before the gesture and compared
// after it. What only a passing pointer leaves behind (its place, the press
// and click memory, hover flags, a drag that ended, animations, the compiled
// statements of the last run let go) does not
// count; anything else the editor holds does: its record (tabs, overlays,
// menus, the field being edited, the VM, the status line, toasts, scrolls),
// the blocks of every tab, the code tabs' texts, the user blocks, the loaded
// libraries, the settings and the clipboard.
#pragma once

#include <cstdint>
#include <memory>

struct zt_editor;

struct zt_action_mark {
    std::unique_ptr<unsigned char[]> record;  // the editor record, passing state blanked
    uint64_t held = 0;                        // what the record points to, summed up
    bool taken = false;
};

// Takes the mark; a mark that could not be taken (no memory) is not taken.
void zt_action_mark_take(zt_editor* editor, zt_action_mark* mark);
// True when the editor differs from the mark, or the mark was not taken (no
// judgement can be made then).
bool zt_action_mark_changed(zt_editor* editor, const zt_action_mark* mark);
