// The tab record's fresh state, the one place a tab's fields get their start values.
#include "zt_tab.h"

#include <cstring>

#include "zt_utf8.h"

extern "C" {

void zt_tab_reset(zt_tab* tab, const char* name, bool definition, int kind) {
    if (tab == nullptr) return;
    std::memset(tab, 0, sizeof *tab);
    if (name != nullptr) zt_utf8_copy(tab->name, sizeof tab->name, name);
    tab->definition = definition ? 1 : 0;
    tab->definition_index = -1;
    tab->kind = kind;
    tab->code.marked_line = -1;
}

}  // extern "C"
