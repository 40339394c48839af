// What the tests of edits made on a running loop read back, whether the edits
// come from the agent's tools or from the editor's own input handling.
#pragma once

#include <string>

#include "zt_value.h"
#include "zt_variables.h"

namespace livetest {

// A global variable as a number (0 when it is missing).
inline double number(const char* name) {
    for (int i = 0; i < zt_variables_global_count(); i++) {
        if (std::string(zt_variables_global_name(i)) == name) {
            return zt_value_number_or(zt_variables_global_value(i), 0.0);
        }
    }
    return 0.0;
}

}  // namespace livetest
