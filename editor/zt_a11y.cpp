// The accessibility tree. The tree itself is not built yet: no tree is made.
#include "zt_a11y.h"

extern "C" {

zt_a11y_tree* zt_a11y_tree_new(void) { return nullptr; }
void zt_a11y_tree_free(zt_a11y_tree*) {}
void zt_a11y_set_action_handler(zt_a11y_tree*, zt_a11y_action_fn, void*) {}
void zt_a11y_set_event_sink(zt_a11y_tree*, const zt_a11y_sink*) {}
void zt_a11y_log_sink_init(zt_a11y_sink* sink, FILE* stream) {
    if (sink == nullptr) return;
    *sink = zt_a11y_sink{};
    sink->user = stream;
}

}  // extern "C"
