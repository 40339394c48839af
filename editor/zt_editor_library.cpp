// The editor library: its six block types, the stage block's evaluate and draw
// hook, and the editor bundle that fills the module hook tables.
#include "zt_editor_library.h"

#include <cstdio>

#include "zt_block.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_edinput.h"
#include "zt_editor_internal.h"
#include "zt_editor_frame.h"
#include "zt_detached.h"
#include "zt_main_window.h"
#include "zt_filedlg_hooks.h"
#include "zt_gfx.h"
#include "zt_imgedit_hooks.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// Defined below.
int zt_editor_bundle_describe(const zt_editor* editor, char* buffer, int size);
void zt_editor_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_editor_init(zt_runtime_context* runtime, zt_library* library);
bool zt_editor_stage_draw(zt_block* block, zt_runtime_context* runtime, zt_draw_list** out);
void zt_editor_stage_eval(zt_block* block, zt_runtime_context* runtime);

// The init and fini are declared ahead because this constant takes their addresses before their
// bodies appear.
const zt_library_descriptor DESCRIPTOR = {"zentro-editor", "2.0.0", zt_editor_init, zt_editor_fini};

// Each of these tables goes to add with its length written by hand, so adding or removing a port
// means changing the count there too.
const zt_port_spec NAME_IN[] = {{"nome", ZT_TAG_TEXT}};
const zt_port_spec VALUE_OUT[] = {{"valor", 0}};
const zt_port_spec NAME_VALUE_IN[] = {{"nome", ZT_TAG_TEXT}, {"valor", 0}};
const zt_port_spec ENTRADA_IN[] = {{"entrada", ZT_TAG_BLOCK}};
const zt_port_spec EVENTS_IN[] = {{"events", ZT_TAG_BLOCK}};

void define_eval(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

bool stage_init(zt_block*, zt_runtime_context*) { return true; }

// The stage calls take no block, so stage state is not kept per instance: destroying one
// Editor.Stage block resets it for any other.
void stage_deinit(zt_block*, zt_runtime_context*) { zt_stage_reset(); }

// A new area belongs to no editor yet; both fields must be filled in after creation. The -1
// matches what zt_editor_frame takes for the main window.
bool area_init(zt_block* block, zt_runtime_context*) {
    auto* state = static_cast<zt_editor_area_state*>(block->state);
    state->editor = nullptr;
    state->area = -1;
    return true;
}

// The state only points at an editor it does not own, so there is nothing to release.
void area_deinit(zt_block*, zt_runtime_context*) {}

bool scene_init(zt_block* block, zt_runtime_context* runtime) { return zt_editor_create(block, runtime); }

void scene_deinit(zt_block* block, zt_runtime_context* runtime) { zt_editor_destroy(block, runtime); }

// Creates a type and registers it with the library. If registration is refused, the type is
// destroyed here, so a non-null result is a registered type that the caller can go on configuring.
zt_block_type* add(zt_runtime_context* runtime, zt_library* library, const char* name, const zt_port_spec* inputs,
                   int input_count, const zt_port_spec* outputs, int output_count, zt_evaluate_fn evaluate) {
    zt_block_type* type = zt_type_create(runtime, name, inputs, input_count, outputs, output_count, evaluate);
    if (type != nullptr && !zt_library_add_type(library, type)) {
        zt_block_destroy(type, runtime);
        return nullptr;
    }
    return type;
}

}  // namespace

extern "C" {

const zt_library_descriptor* zt_editor_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// Stage, scene and area are required: the first that cannot be added ends the init with false, and
// types added before it are not removed here.
bool zt_editor_init(zt_runtime_context* runtime, zt_library* library) {
    // The port types are optional: a failure only leaves that type out.
    zt_block_type* define = add(runtime, library, "Port.Define", NAME_IN, 1, nullptr, 0, define_eval);
    zt_type_set_shape(define, ZT_SHAPE_HAT);
    zt_type_add_flags(define, ZT_TYPE_HIDDEN);
    add(runtime, library, "Port.In", NAME_IN, 1, VALUE_OUT, 1, zt_userblock_port_in_eval);
    add(runtime, library, "Port.Out", NAME_VALUE_IN, 2, nullptr, 0, zt_userblock_port_out_eval);

    zt_block_type* stage = add(runtime, library, "Editor.Stage", ENTRADA_IN, 1, nullptr, 0, zt_editor_stage_eval);
    if (stage == nullptr) return false;
    zt_type_set_state(stage, 1, stage_init, stage_deinit);
    zt_type_add_flags(stage, ZT_TYPE_HIDDEN);
    stage->draw = zt_editor_stage_draw;

    zt_block_type* scene = add(runtime, library, "Editor.Scene", EVENTS_IN, 1, nullptr, 0, zt_editor_scene_run);
    if (scene == nullptr) return false;
    // The state is the editor record itself, which the init allocates.
    zt_type_set_state(scene, 0, scene_init, scene_deinit);
    zt_type_add_flags(scene, ZT_TYPE_HIDDEN);
    scene->draw = zt_editor_draw;

    zt_block_type* area = add(runtime, library, "Editor.Area", EVENTS_IN, 1, nullptr, 0, zt_editor_area_run);
    if (area == nullptr) return false;
    // The size must stay that of the struct area_init casts the state to, since it writes both
    // fields there.
    zt_type_set_state(area, sizeof(zt_editor_area_state), area_init, area_deinit);
    zt_type_add_flags(area, ZT_TYPE_HIDDEN);
    area->draw = zt_editor_area_draw;
    return true;
}

void zt_editor_fini(zt_runtime_context*, zt_library*) {}

// Takes the window size from the block wired to the input, reading its outputs 15 and 16 directly.
// Integers 1280 and 720 become a view of 1280.0 by 720.0. With no block, too few outputs or a
// non-integer size, the stage keeps its previous view size.
void zt_editor_stage_eval(zt_block* block, zt_runtime_context* runtime) {
    block->dirty = 0;
    const zt_value* input = zt_block_get_input(block, runtime, 0);
    if (input->tag != ZT_TAG_BLOCK || input->as.block == nullptr) return;
    zt_block* source = input->as.block;
    // Must come before the indexing below, because any kind of block can be wired in.
    if (source->output_count < ZT_WINDOW_INPUT_OUTPUTS) return;
    const zt_value& w = source->outputs[ZT_IN_WIN_W];
    const zt_value& h = source->outputs[ZT_IN_WIN_H];
    if (w.tag == ZT_TAG_INT && h.tag == ZT_TAG_INT) {
        zt_stage_set_view_size(static_cast<float>(w.as.i), static_cast<float>(h.as.i));
    }
}

// When no draw list can be had, it returns false and leaves out untouched.
bool zt_editor_stage_draw(zt_block*, zt_runtime_context*, zt_draw_list** out) {
    zt_draw_list* list = zt_draw_list_acquire();
    if (list == nullptr) return false;
    zt_stage_render(list);
    if (out != nullptr) *out = list;
    return true;
}

}  // namespace

extern "C" {

bool zt_editor_bundle_install(zt_editor* editor) {
    *zt_widgets() = *zt_widgets_module_table();
    *zt_filedlg_hooks_table() = *zt_filedlg_module_hooks();
    *zt_imgedit_hooks_table() = *zt_imgedit_module_hooks();
    // The hook tables are filled by now, so a call with a null editor still installs them and
    // skips only the record of the bundle.
    if (editor == nullptr) return true;
    editor->bundle[0] = {"zentro-editor-widgets", "libzentro-editor-widgets.so", 1};
    editor->bundle[1] = {"zentro-editor-image", "libzentro-editor-image.so", 1};
    editor->bundle[2] = {"zentro-editor-files", "libzentro-editor-files.so", 1};
    // The constant also sizes the array, so a fourth entry needs it raised first.
    editor->bundle_count = ZT_BUNDLE_LIBRARIES;
    editor->bundle_loaded = 1;
    zt_editor_bundle_describe(editor, editor->bundle_description, sizeof editor->bundle_description);
    return true;
}

}  // extern "C"

namespace {

int zt_editor_bundle_describe(const zt_editor*, char* buffer, int size) {
    // A negative size is turned into 0, since casting -1 to size_t would give a huge limit.
    return zt_utf8_format(buffer, size > 0 ? static_cast<size_t>(size) : 0, "%s",
                          "Bundle do editor embutido no executável");
}

}  // namespace

extern "C" {

int zt_editor_bundle_poll(void) { return 0; }

void zt_editor_path_chosen(zt_editor* editor, int purpose, const char* path) {
    if (editor == nullptr || path == nullptr || path[0] == '\0') return;
    zt_project_path_action(editor, purpose, path);
}

bool zt_editor_type_text(zt_editor* editor, const char* text) { return zt_edinput_text(editor, text); }

// Modifiers are cleared first so that shift or ctrl left from earlier input does not alter this
// key. They are not restored afterwards.
void zt_editor_press_key(zt_editor* editor, int key) {
    if (editor == nullptr) return;
    editor->shift = 0;
    editor->ctrl = 0;
    zt_edinput_key_down(editor, key, false);
}

}  // extern "C"
