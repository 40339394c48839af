// The "zentro-events" block library: the hat block that starts scripts when the
// green flag is clicked.
#include "zt_events.h"

#include <iterator>
#include <span>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_type.h"

namespace {

// Defined below.
bool zt_events_init(zt_runtime_context* runtime, zt_library* library);

void zt_events_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-events", "1.0.0", zt_events_init, zt_events_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Eventos", {255, 191, 0, 255}, {204, 153, 0, 255});

// A hat does nothing when run: the VM starts the stack below it.
void eval_when_run(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

// Not documented.
const zt_builtin_type TYPES[] = {
    {.name = "Events.WhenRun", .evaluate = eval_when_run, .icon = "bandeira",
     .spec = "quando a bandeira for clicado"},
};

}  // namespace

std::span<const zt_builtin_type> zt_events_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_events_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_events_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
