// The image editor hooks: process-wide slots that the editor bundle fills and the image tab calls.
#include "zt_imgedit_hooks.h"

#include "zt_imgedit_doc.h"
#include "zt_imgedit_screen.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_view.h"

namespace {

// Keeps two tables of the same ten slots: a writable one for the whole process, zeroed at start so
// that each slot reads as not installed, and a constant one naming the image editor's own
// functions. Both are handed out by pointer, and nothing here copies one into the other.
zt_imgedit_hooks g_hooks{};
// The functions are matched to slots by position alone. Several neighbours share a signature, such
// as the discard and commit pair, so swapping two would still compile.
const zt_imgedit_hooks MODULE_HOOKS{zt_imgedit_draw,
                                    zt_imgedit_pointer_down,
                                    zt_imgedit_pointer_move,
                                    zt_imgedit_pointer_up,
                                    zt_imgedit_load_file,
                                    zt_imgedit_save_file,
                                    zt_imgedit_ensure_document,
                                    zt_imgedit_discard_tab_selection,
                                    zt_imgedit_commit_tab_selection,
                                    zt_imgedit_wheel};

}  // namespace

extern "C" {

zt_imgedit_hooks* zt_imgedit_hooks_table(void) { return &g_hooks; }

const zt_imgedit_hooks* zt_imgedit_module_hooks(void) { return &MODULE_HOOKS; }

}  // extern "C"
