// The "zentro-events" block library: the hat block that starts scripts when the
// green flag is clicked.
#include "zt_events.h"

#include "zt_block.h"
#include "zt_library.h"
#include "zt_type.h"

namespace {

void zt_events_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-events", "1.0.0", zt_events_init, zt_events_deinit};

constexpr float unit(int n) { return static_cast<float>(n) / 255.0f; }

const zt_category_record CATEGORY = {"Eventos",  unit(255), unit(191), unit(0),   unit(255),
                                     unit(204),  unit(153), unit(0),   unit(255)};

// A hat does nothing when run: the VM starts the stack below it.
void eval_when_run(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

}  // namespace

extern "C" {

const zt_library_descriptor* zt_events_descriptor(void) { return &DESCRIPTOR; }

bool zt_events_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_block_type* type = zt_type_create(runtime, "Events.WhenRun", nullptr, 0, nullptr, 0, eval_when_run);
    if (type == nullptr) return false;
    zt_type_set_spec(type, "quando a bandeira for clicado", nullptr);
    zt_type_set_icon(type, "bandeira");
    return zt_library_add_type(library, type);
}

}  // extern "C"
