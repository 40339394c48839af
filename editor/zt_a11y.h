// The accessibility tree of the interface: nodes rebuilt every frame, diffed
// into events, queried by the agent tools.
#pragma once

#include <cstdio>

struct zt_a11y_tree;
struct zt_a11y_event;

struct zt_a11y_action {
    int action;
    int target;  // node index, -1 none
    int has_point;
    float x, y;
};

using zt_a11y_action_fn = bool (*)(void* user, zt_a11y_tree* tree, int node, const zt_a11y_action* action);

struct zt_a11y_sink {
    const char* name;
    void (*event)(void* user, zt_a11y_tree* tree, const zt_a11y_event* event);
    void (*end_frame)(void* user, zt_a11y_tree* tree);
    void* user;
};

extern "C" {

zt_a11y_tree* zt_a11y_tree_new(void);
void zt_a11y_tree_free(zt_a11y_tree* tree);
void zt_a11y_set_action_handler(zt_a11y_tree* tree, zt_a11y_action_fn handler, void* user);
void zt_a11y_set_event_sink(zt_a11y_tree* tree, const zt_a11y_sink* sink);
void zt_a11y_log_sink_init(zt_a11y_sink* sink, FILE* stream);

}  // extern "C"
