// The editor state: creation in its fixed order with the sample script,
// destruction, the start-up paths and the current editor.
#include "zt_agent_service.h"
#include "zt_eblock_edit.h"
#include "zt_editor_internal.h"
#include "zt_hot_reload.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "zt_a11y.h"
#include "zt_a11y_actions.h"
#include "zt_a11y_blocks.h"
#include "zt_block.h"
#include "zt_canvas.h"
#include "zt_catalog.h"
#include "zt_codetab.h"
#include "zt_console.h"
#include "zt_commands.h"
#include "zt_eblock.h"
#include "zt_editor_library.h"
#include "zt_json.h"
#include "zt_image.h"
#include "zt_imgedit_save.h"
#include "zt_library_load.h"
#include "zt_palette.h"
#include "zt_panel.h"
#include "zt_qr_overlays.h"
#include "zt_runtime.h"
#include "zt_sb_catalog.h"
#include "zt_scratchblocks_preview.h"
#include "zt_settings.h"
#include "zt_stop_peek.h"
#include "zt_theme.h"
#include "zt_toasts.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_vm.h"

namespace {

constexpr int DEFAULT_WINDOW_W = 1280;
constexpr int DEFAULT_WINDOW_H = 720;
constexpr float SAMPLE_X = 40.0f;
constexpr float SAMPLE_Y = 40.0f;

const char* const CONSOLE_HELP =
    "Clique na bandeira verde (ou F5) para executar.\nClique num bloco para executá-lo sozinho.\n";
const char* const START_STATUS = "Abrir/Salvar projeto no menu; Ctrl+O ou arraste um .so";

// Both start-up lists live outside the editor because they fill before one exists;
// zt_editor_create reads them and sets their counts back to zero.
char g_startup_paths[ZT_MAX_STARTUP_PATHS][ZT_STARTUP_PATH_SIZE];
int g_startup_count = 0;
int g_startup_dropped = 0;  // paths past the list's room
char g_startup_notices[ZT_MAX_STARTUP_PATHS][ZT_TOAST_TEXT_SIZE];
int g_startup_notice_count = 0;
zt_editor* g_current = nullptr;

// These four adapters turn the engine the VM hands over back into its editor, so the VM needs no
// editor type to call the interface.
void palette_changed(zt_engine* engine) { zt_palette_rebuild(zt_editor_of(engine)); }
bool stop_peek(zt_engine* engine) { return zt_stop_peek_press(zt_editor_of(engine)); }
bool agent_stop_waiting(zt_engine* engine) { return zt_mcp_editor_stop_waiting(zt_editor_of(engine)); }
void types_changed(zt_engine* engine) { zt_editor_refresh_types(zt_editor_of(engine)); }

// What the VM asks of the interface.
constexpr zt_vm_hooks EDITOR_VM_HOOKS = {palette_changed, stop_peek, agent_stop_waiting, types_changed,
                                         zt_eblock_start_popin};

// Unset, empty and exactly "0" count as off; any other text is on, so "false" turns the option on
// too.
bool env_on(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// The length test asks for at least one character before the suffix: "a.SO" passes with 4, while a
// bare ".so" has 3 and fails. Only the end counts, so "libx.so.1" is not a library here.
bool ends_with_so(const char* path) {
    size_t length = std::strlen(path);
    return length >= 4 && strcasecmp(path + length - 3, ".so") == 0;
}

// When the flag is clicked: set x to 0, repeat 5 { change x by 1; print "x vale" and x }.
void add_sample_script(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    zt_block_store* store = &tab->store;
    // Without the hat's type, hat stays -1 and the test below takes the clean-up path, so the
    // sample is added whole or not at all.
    bool has_hat = zt_type_find(editor->runtime, "Events.WhenRun") != nullptr;
    int hat = has_hat ? zt_eblock_create_named(editor, "Events.WhenRun", nullptr, nullptr) : -1;
    int set = zt_eblock_create_named(editor, "Variables.Set", "x", "0");
    int repeat = zt_eblock_create_named(editor, "Control.Repeat", "5", nullptr);
    int change = zt_eblock_create_named(editor, "Variables.Change", "x", "1");
    int print = zt_eblock_create_named(editor, "IO.Print", "x vale", "");
    int get = zt_eblock_create_named(editor, "Variables.Get", "x", nullptr);
    int made[] = {hat, set, repeat, change, print, get};
    bool complete = (!has_hat || hat >= 0) && set >= 0 && repeat >= 0 && change >= 0 && print >= 0 && get >= 0;
    if (!has_hat || !complete) {
        // Nothing has been linked yet, so each block is still a chain of its own and has to be
        // deleted separately.
        for (int index : made) {
            if (index >= 0) zt_eblock_delete_chain(editor, store, index);
        }
        return;
    }
    // Only the hat gets a position and a place among the stacks; the other blocks belong to it
    // through the links that follow.
    store->blocks[hat].x = SAMPLE_X;
    store->blocks[hat].y = SAMPLE_Y;
    zt_eblock_stack_add(store, hat);
    zt_eblock_link(store, hat, ZT_SLOT_NEXT, set);
    zt_eblock_link(store, set, ZT_SLOT_NEXT, repeat);
    // The change block goes in the mouth and print follows it there, so both run on each of the 5
    // turns: x starts at 0 and is printed as 1, 2, 3, 4, 5.
    zt_eblock_link(store, repeat, ZT_SLOT_MOUTH, change);
    zt_eblock_link(store, change, ZT_SLOT_NEXT, print);
    // Inputs count from zero, so this is print's second one, created with empty text and now
    // filled by the block that reads x.
    zt_eblock_link(store, print, ZT_SLOT_INPUT + 1, get);
}

}  // namespace

extern "C" {

// Has an effect only on the next zt_editor_create, which goes through the list. Paths past the
// list's room are just counted, so that the warning there can give their number.
void zt_editor_add_startup_path(const char* path) {
    if (path == nullptr) return;
    if (g_startup_count >= ZT_MAX_STARTUP_PATHS) {
        g_startup_dropped++;
        return;
    }
    zt_utf8_copy(g_startup_paths[g_startup_count++], ZT_STARTUP_PATH_SIZE, path);
}

int zt_editor_startup_path_count(void) { return g_startup_count; }

// Queues a message for a toast in the next zt_editor_create. Unlike paths, notices past the room
// are not counted.
void zt_editor_add_startup_notice(const char* text) {
    if (text == nullptr || g_startup_notice_count >= ZT_MAX_STARTUP_PATHS) return;
    zt_utf8_copy(g_startup_notices[g_startup_notice_count++], ZT_TOAST_TEXT_SIZE, text);
}

zt_editor* zt_editor_current(void) { return g_current; }

void zt_editor_set_current(zt_editor* editor) { g_current = editor; }

// An editor pointer converts to its engine part by itself; the way back, in zt_engine_set_current,
// goes through zt_editor_of.
zt_engine* zt_engine_current(void) { return g_current; }

// Every engine part belongs to an editor state record: the engine hands back
// what the editor gave it.
void zt_engine_set_current(zt_engine* engine) { g_current = zt_editor_of(engine); }

// The result points into the editor's own tab array and must not be freed by the caller. It is
// null for a null editor or an index outside 0 to tab_count - 1, so callers test it first.
zt_tab* zt_editor_current_tab(zt_engine* editor) {
    if (editor == nullptr || editor->current_tab < 0 || editor->current_tab >= editor->tab_count) return nullptr;
    return &editor->tabs[editor->current_tab];
}

// Gives up the bubble's JSON and image and nulls both, so that a second call releases nothing
// twice. zt_editor_create also calls it on the new record, mainly for bubble_block: the zero left
// by calloc would name block 0, and -1 means none.
void zt_editor_close_bubble(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_json_release(editor->bubble_json);
    zt_image_release(editor->bubble_image);
    editor->bubble_json = nullptr;
    editor->bubble_image = nullptr;
    editor->bubble_block = -1;
    editor->bubble_flags[0] = editor->bubble_flags[1] = 0;
}

// The format is read as in printf, so text that comes from elsewhere must be passed through "%s";
// a percent sign in it would otherwise be taken for a conversion.
void zt_editor_set_status(zt_editor* editor, bool ok, const char* format, ...) {
    if (editor == nullptr || format == nullptr) return;
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(editor->status, sizeof editor->status, format, args);
    va_end(args);
    editor->status_ok = ok ? 1 : 0;
}

// Builds the editor in numbered steps whose order matters, since later ones use what earlier ones
// set up. False comes back only when the record cannot be allocated, and block->state is then
// untouched; later troubles are told through the status, toasts or console and still return true.
bool zt_editor_create(zt_block* block, zt_runtime_context* runtime) {
    // 1. The record, the runtime, the window size and the default layout.
    auto* editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
    if (editor == nullptr) return false;
    editor->runtime = runtime;
    editor->window_w = DEFAULT_WINDOW_W;
    editor->window_h = DEFAULT_WINDOW_H;
    editor->theme = &zt_theme_default();
    // Runs before the saved layout is read, so the load starts from a complete layout.
    zt_panel_default_layout(editor);

    // 2. The saved layout.
    zt_panel_load_layout(editor);

    // 3. Reduced motion.
    editor->reduce_motion = env_on("ZENTRO_REDUCE_MOTION") ? 1 : 0;

    // 4. Accessibility.
    editor->a11y = zt_a11y_tree_new();
    // The handler gets the raw editor pointer, so the tree must not outlive the record;
    // zt_editor_destroy frees the tree first.
    zt_a11y_set_action_handler(editor->a11y, zt_a11y_perform_action, editor);
    const char* a11y = std::getenv("ZENTRO_A11Y");
    // On by default, the reverse of env_on: an unset or empty variable enables it, and only "0"
    // turns it off. The value "log" enables it and also sends the events to stderr.
    editor->a11y_enabled = (a11y == nullptr || std::strcmp(a11y, "0") != 0) ? 1 : 0;
    if (a11y != nullptr && std::strcmp(a11y, "log") == 0) {
        zt_a11y_sink sink{};
        zt_a11y_log_sink_init(&sink, stderr);
        zt_a11y_set_event_sink(editor->a11y, &sink);
    }

    // 5. The agent server.
    zt_mcp_editor_start(editor);

    // 6. Interface defaults.
    editor->focused_window = -1;
    editor->pointer_owner = -2;
    editor->processing_window = -1;
    editor->pointer_window = -1;
    // Zero is a valid index, so the zeroed record would seem to be dragging block 0; -1 stands for
    // none.
    editor->drag_block = -1;
    editor->drop_target = -1;
    editor->pending_swap[0] = editor->pending_swap[1] = -1;
    editor->transitions_tab = -1;
    editor->moving_panel = -1;
    editor->held_border = -1;
    editor->editing_group = -1;
    for (zt_editor_window& window : editor->panel_windows) window.tab = -1;
    for (zt_editor_window& window : editor->tab_windows) window.tab = -1;
    zt_panel_relayout(editor);

    // 7. The result bubble, block-input editing and the path prompt.
    zt_editor_close_bubble(editor);
    editor->editing_block = -1;
    editor->editing_input = -1;
    editor->prompt_open = 0;
    editor->prompt_kind = 0;

    // 8. The settings path.
    zt_settings_default_path(editor->settings_path, sizeof editor->settings_path);

    // 9. One tab.
    editor->tab_count = 1;
    editor->current_tab = 0;
    zt_tab_reset(&editor->tabs[0], "Código", false, ZT_TAB_BLOCKS);

    // 10. The console.
    editor->console_length = static_cast<int>(zt_utf8_copy(editor->console, sizeof editor->console, CONSOLE_HELP));
    zt_vm_init(editor);
    editor->vm_hooks = &EDITOR_VM_HOOKS;

    // 11.-13. Current editor, status, private state.
    g_current = editor;
    zt_toast_take_status(editor);  // a message of the layout load is not overwritten
    zt_editor_set_status(editor, true, "%s", START_STATUS);
    // The block now holds the record, and zt_editor_destroy takes it back from this field.
    block->state = editor;

    // 14. The stage block.
    zt_block_type* stage = zt_type_find(runtime, "Editor.Stage");
    // When the runtime has no such type, the stage stays null from calloc.
    if (stage != nullptr) editor->stage = zt_block_create(runtime, stage);

    // 15. The editor bundle.
    zt_editor_bundle_install(editor);
    // A description without a loaded bundle is taken as the reason it failed, and it replaces the
    // start message in the status.
    if (editor->bundle_description[0] != '\0' && !editor->bundle_loaded) {
        zt_editor_set_status(editor, false, "%s", editor->bundle_description);
    }

    // 16. The palette.
    zt_palette_rebuild(editor);

    // 17. The library catalogue.
    zt_catalog_init(runtime);
    zt_catalog_scan_default();

    // 18. What went wrong before the editor existed, then the start-up paths.
    for (int i = 0; i < g_startup_notice_count; i++) zt_toast_push(editor, g_startup_notices[i], false);
    // Cleared so that an editor created later does not show the same notices again.
    g_startup_notice_count = 0;
    const char* open_path = nullptr;
    std::string not_opened;  // project paths a later one replaced
    for (int i = 0; i < g_startup_count; i++) {
        const char* path = g_startup_paths[i];
        struct stat info {};
        // The folder test comes before the suffix test, so a folder named "x.so" is never loaded
        // as a library. A path that stat cannot reach goes on to be sorted by its ending.
        if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
            zt_editor_set_status(editor, false, "Ignorado: %.120s é uma pasta, não um projeto nem uma library", path);
        } else if (ends_with_so(path)) {
            // Libraries load inside the loop while the project waits until after it, so they come
            // first whatever the order of the arguments.
            zt_library_load_path(editor, path);
        } else {
            // The last project path wins: with a, b and c, open_path ends as c and not_opened as
            // "'a', 'b'".
            if (open_path != nullptr) not_opened += (not_opened.empty() ? "'" : ", '") + std::string(open_path) + "'";
            open_path = path;
        }
    }

    // 19. The sample script.
    add_sample_script(editor);

    // 20. The project named on the command line.
    if (open_path != nullptr) zt_project_open_path(editor, open_path);
    // One project opens at start; the others named are said, not dropped silently.
    if (!not_opened.empty() || g_startup_dropped > 0) {
        std::string warning = "Abre-se um projeto por vez";
        if (open_path != nullptr) warning += std::string(" (aberto '") + open_path + "')";
        if (!not_opened.empty()) warning += "; não abertos: " + not_opened;
        if (g_startup_dropped > 0) {
            warning += "; " + std::to_string(g_startup_dropped) + " argumento(s) além de " +
                       std::to_string(ZT_MAX_STARTUP_PATHS) + " ignorado(s)";
        }
        // The console keeps the full warning as a line with its own newline, while the toast shows
        // the same text without the tag.
        zt_console_append(editor, ("[AVISO] " + warning + "\n").c_str());
        zt_toast_push(editor, warning.c_str(), false);
    }
    g_startup_dropped = 0;

    // 21. The start-up list is used up.
    g_startup_count = 0;

    // 22. Default settings in memory.
    if (zt_settings_count() == 0) {
        zt_settings_set("autor", "");
        zt_settings_set("projeto", "sem_titulo");
        zt_settings_set("tema", "claro");
        zt_settings_set("escala", "1.0");
        zt_settings_set("autosave", "0");
    }
    return true;
}

// Ends just the image saves and the hot reload. The record stays allocated and attached to the
// block, so zt_editor_destroy may still run afterwards and will call both again. A null block or
// state is accepted.
void zt_editor_end_at_quit_signal(zt_block* block) {
    auto* editor = block != nullptr ? static_cast<zt_editor*>(block->state) : nullptr;
    if (editor == nullptr) return;
    zt_imgedit_saves_end(editor);
    zt_hot_reload_free(editor);
}

// Releases each part while the record is still alive, since nearly every call takes the editor,
// and frees the record last. The block must not be null, but a null state returns at once.
void zt_editor_destroy(zt_block* block, zt_runtime_context*) {
    auto* editor = static_cast<zt_editor*>(block->state);
    if (editor == nullptr) return;
    zt_editor_close_bubble(editor);
    editor->editing_block = -1;
    zt_imgedit_saves_end(editor);
    // Goes over the whole array, not just the first tab_count entries, so buffers left in slots no
    // longer in use are freed too.
    for (zt_tab& tab : editor->tabs) zt_tab_free_buffers(&tab);
    zt_tab_free_buffers(&editor->palette_store);
    zt_codetab_free_cache(editor);
    zt_palette_free_rows(editor);
    zt_canvas_free_vanish(editor);
    zt_qr_share_close(editor);
    zt_qr_receive_close(editor);
    zt_sbpreview_close(editor);
    zt_filedlg_close(editor);
    zt_hot_reload_free(editor);
    zt_vm_free(editor);
    zt_userblock_free_all(editor);
    zt_scratchblocks_cache_free(editor);
    zt_catalog_shutdown();
    zt_a11y_tree_free(editor->a11y);
    // Nulled at once because the record is still passed to the agent server's stop below.
    editor->a11y = nullptr;
    zt_mcp_editor_stop(editor);
    // Another editor may have become current in the meantime, and that one has to stay.
    if (g_current == editor) g_current = nullptr;
    std::free(editor);
    // Makes a repeated destroy stop at the null test above instead of freeing the record twice.
    block->state = nullptr;
}

}  // extern "C"
