// The question asked before the editor quits with unsaved changes: the work's
// fingerprint, the dialog's card and its three answers, press and keys.
#include "zt_quit_dialog.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_commands.h"
#include "zt_dialog_card.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_key_bindings.h"
#include "zt_project.h"
#include "zt_tabs.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

constexpr const char* QUESTION = "Salvar alterações antes de sair?";
constexpr const char* FORGET = "O que não foi salvo se perde ao descartar.";
constexpr const char* SAVE = "Salvar";
constexpr const char* DISCARD = "Descartar";
constexpr const char* CANCEL = "Cancelar";
constexpr const char* DEFAULT_NAME = "projeto.json";

constexpr float CARD_W = 480.0f;

// ---------------------------------------------------------------------------
// Fingerprint (64-bit FNV-1a over the fields a project file holds)
// ---------------------------------------------------------------------------

constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
// The multiplication in bytes() wraps modulo 2^64, which unsigned arithmetic defines, so long
// input needs no overflow check.
constexpr uint64_t FNV_PRIME = 1099511628211ull;

// Running hash: h carries over from one call to the next, so the order of the calls is part of the
// result. Moving a field to another place in the sequence changes every fingerprint, which does no
// harm as long as the saved and the current one are taken by the same code.
struct hasher {
    uint64_t h = FNV_OFFSET;
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * FNV_PRIME;
    }
    // Hashes the object's memory as it stands, so T has to be a plain type without padding;
    // padding bytes could differ between two equal values and make saved work look changed.
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    // A text field up to its NUL, then a separator, so "ab"+"c" differs from "a"+"bc".
    void text(const char* field, size_t size) {
        // strnlen stops at size when the field holds no NUL, and whatever an earlier, longer text
        // left behind the NUL stays out of the hash.
        bytes(field, strnlen(field, size));
        // 0xFF occurs in no valid UTF-8 text, so the separator cannot be mistaken for a character.
        // An empty field still adds this one byte: "" then "a" hashes FF 61 FF, while "a" then ""
        // hashes 61 FF FF.
        value(uint8_t{0xFF});
    }
};

// Feeds one tab document to the hash in a fixed order. Counts are hashed as they stand but clamped
// before they drive a loop, so an out-of-range count changes the fingerprint without reading past
// an array.
void hash_tab(hasher& h, const zt_project_tab& tab) {
    h.text(tab.name, sizeof tab.name);
    h.value(tab.composite);
    h.value(tab.comp_id);
    h.value(tab.color);
    h.value(tab.group_count);
    for (int g = 0; g < std::clamp(tab.group_count, 0, ZT_CANVAS_MAX_GROUPS); g++) {
        const zt_project_group& group = tab.groups[g];
        h.value(group.x);
        h.value(group.y);
        h.value(group.w);
        h.value(group.h);
        h.value(group.color);
        h.text(group.title, sizeof group.title);
    }
    h.value(tab.top_count);
    // The bytes go in array order, so the same entries in another order give another fingerprint.
    if (tab.top != nullptr) h.bytes(tab.top, sizeof(int32_t) * static_cast<size_t>(std::max(tab.top_count, 0)));
    for (int i = 0; tab.blocks != nullptr && i < std::min(tab.block_count, tab.block_capacity); i++) {
        const zt_project_block& block = tab.blocks[i];
        // A free slot may still hold values of a removed block; skipping it keeps them from
        // counting as a change.
        if (!block.used) continue;
        // The slot number goes in because free slots leave no trace of their own: a block in slot
        // 2 with slot 1 free would otherwise hash like the same block in slot 1.
        h.value(i);
        h.text(block.type, sizeof block.type);
        h.value(block.x);
        h.value(block.y);
        h.value(block.parent);
        h.value(block.prel);
        h.value(block.next);
        h.value(block.sub);
        h.value(block.args);
        for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) h.text(zt_project_block_text(&block, k), ZT_EBLOCK_TEXT_SIZE);
        h.text(zt_project_block_lit(&block), ZT_EBLOCK_LONG_TEXT_SIZE);
    }
}

// ---------------------------------------------------------------------------
// The card's three buttons, left to right: "Salvar" last, at the right edge
// ---------------------------------------------------------------------------

enum answer { ANSWER_CANCEL, ANSWER_DISCARD, ANSWER_SAVE };
// The order has to match enum answer: the index that zt_dialog_card_button_at finds is switched on
// as an ANSWER_ value, so swapping two rows here alone would make "Descartar" save or "Salvar"
// discard.
const zt_dialog_card_button BUTTONS[] = {{CANCEL, ZT_BUTTON_TEXT, &zt_theme::accent},
                                         {DISCARD, ZT_BUTTON_TEXT, &zt_theme::danger},
                                         {SAVE, ZT_BUTTON_FILLED, &zt_theme::accent}};

// Drawing and presses both take their layout from here, with the same width and buttons, so a
// press is tested against the places where the buttons were drawn.
zt_dialog_card_layout layout_of(const zt_editor* editor) {
    return zt_dialog_card_layout_of(editor, CARD_W, BUTTONS, static_cast<int>(std::size(BUTTONS)));
}

// "Salvar": to the project's own file when it has one, else through the file
// dialog; the editor quits only once the save worked.
void answer_save(zt_editor* editor) {
    // Closed before the save starts, since saving may bring up a question or a path prompt of its
    // own. If the save then fails, the user is back in the editor and has to ask to quit again.
    editor->quit.open = 0;
    if (editor->quit.project_path[0] != '\0') {
        zt_editor_save_and_quit(editor, editor->quit.project_path);
        return;
    }
    zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT_AND_QUIT, DEFAULT_NAME);
}

void answer_discard(zt_editor* editor) {
    editor->quit.open = 0;
    zt_editor_quit_now(editor);
}

void answer_cancel(zt_editor* editor) { editor->quit.open = 0; }

}  // namespace

extern "C" {

// Rebuilds each tab as a project document and hashes that, so equal content gives an equal
// fingerprint however it was reached. *out is written only on success; callers must not use it
// after false.
bool zt_editor_work_fingerprint(zt_editor* editor, uint64_t* out) {
    if (editor == nullptr || out == nullptr) return false;
    hasher h;
    const int tabs = std::clamp(editor->tab_count, 0, ZT_MAX_TABS);
    h.value(tabs);
    // One tab at a time, so the memory taken is one tab's document.
    for (int t = 0; t < tabs; t++) {
        const zt_tab& tab = editor->tabs[t];
        h.value(tab.kind);
        zt_project_tab document{};
        zt_utf8_copy(document.name, sizeof document.name, tab.name);
        document.composite = tab.definition != 0 ? 1 : 0;
        zt_project_fill_tab(&tab, &document);
        // An empty tab may rightly end up with no block array, so a null one means failure only
        // when the store has at least one block in use.
        bool live = false;
        for (int i = 0; i < tab.store.slot_count && !live; i++) live = tab.store.blocks[i].in_use != 0;
        const bool whole = !live || document.blocks != nullptr;  // no memory for the tab's blocks otherwise
        hash_tab(h, document);
        // Cleared before the early return below, so the document's memory is released on failure
        // too; `whole` had to be worked out earlier because it looks at document.blocks.
        zt_project_tab_clear(&document);
        if (!whole) return false;
        const zt_tab_kind* kind = zt_tab_kind_of(&tab);
        if (kind->own_content != nullptr) {
            const zt_tab_own_content own = kind->own_content(&tab);
            if (own.bytes != nullptr) h.bytes(own.bytes, static_cast<size_t>(std::max(own.length, 0)));
            // The edit count is hashed beside the bytes, so a tab that offers no bytes can still
            // show that it changed.
            h.value(own.edits);
        }
    }
    const int definitions = std::clamp(editor->user_block_count, 0, ZT_MAX_USER_BLOCKS);
    h.value(definitions);
    for (int u = 0; u < definitions; u++) {
        const zt_user_block& block = editor->user_blocks[u];
        h.text(block.name, sizeof block.name);
        h.value(block.input_count);
        h.value(block.output_count);
        for (const auto& name : block.input_names) h.text(name, sizeof name);
        for (const auto& name : block.output_names) h.text(name, sizeof name);
        h.value(block.part_count);
        for (int p = 0; p < std::clamp(block.part_count, 0, ZT_USER_BLOCK_PARTS); p++) {
            h.value(block.parts[p].kind);
            h.text(block.parts[p].text, sizeof block.parts[p].text);
        }
        h.value(block.definition_tab);
        h.value(block.color);
    }
    *out = h.h;
    return true;
}

// Call it once the editor holds exactly what the file holds, as later comparisons are made against
// this moment. If the fingerprint fails, saved_known becomes 0 and the work counts as unsaved
// until a later call succeeds. A NULL path also leaves the file's stamp record alone.
void zt_editor_mark_saved(zt_editor* editor, const char* path) {
    if (editor == nullptr) return;
    uint64_t fingerprint = 0;
    editor->quit.saved_known = zt_editor_work_fingerprint(editor, &fingerprint) ? 1 : 0;
    editor->quit.saved_fingerprint = fingerprint;
    if (path != nullptr) {
        zt_utf8_copy(editor->quit.project_path, sizeof editor->quit.project_path, path);
        zt_project_stamp_record(editor, path);
    }
}

bool zt_editor_has_unsaved_changes(zt_editor* editor) {
    if (editor == nullptr) return false;
    uint64_t fingerprint = 0;
    // In doubt the answer is true: a needless question costs one press, a wrong "nothing changed"
    // would lose work.
    if (!editor->quit.saved_known || !zt_editor_work_fingerprint(editor, &fingerprint)) return true;
    return fingerprint != editor->quit.saved_fingerprint;
}

void zt_editor_quit_asking(zt_editor* editor) {
    // A second close request while the question is up, or after quitting began, ends here and does
    // not hash all the work again.
    if (editor == nullptr || editor->quit.open || editor->quit.quitting) return;
    if (!zt_editor_has_unsaved_changes(editor)) {
        zt_editor_quit_now(editor);
        return;
    }
    editor->quit.open = 1;
}

// Reached from "Salvar" when the project has a path. It quits on one path only: no question was
// raised, the save returned true and status_ok is still set. In every other case it returns with
// the editor running.
void zt_editor_save_and_quit(zt_editor* editor, const char* path) {
    // Work another program saved in the file since is not replaced unasked.
    if (zt_question_save_over_changed(editor, ZT_PROMPT_SAVE_PROJECT_AND_QUIT, path)) return;
    // A save that left something out stays open on the message that names
    // it: quitting at once would lose what the file does not hold unseen.
    if (zt_project_save_path(editor, path) && editor->status_ok) zt_editor_quit_now(editor);
}

// Does not look at unsaved work; callers must have saved or settled that question before.
void zt_editor_quit_now(zt_editor* editor) {
    if (editor == nullptr) return;
    editor->quit.open = 0;
    editor->quit.quitting = 1;
    zt_gfx_request_quit();
}

bool zt_quit_dialog_is_open(zt_editor* editor) { return editor != nullptr && editor->quit.open != 0; }

void zt_quit_dialog_draw(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr) return;
    const zt_dialog_card_layout card = layout_of(editor);
    zt_dialog_card_draw(editor, list, &card, BUTTONS, QUESTION, FORGET, QUESTION);
}

bool zt_quit_dialog_pointer(zt_editor* editor, float x, float y) {
    if (!zt_quit_dialog_is_open(editor)) return false;
    const zt_dialog_card_layout card = layout_of(editor);
    switch (zt_dialog_card_button_at(&card, x, y)) {
        case ANSWER_SAVE: answer_save(editor); break;
        case ANSWER_DISCARD: answer_discard(editor); break;
        case ANSWER_CANCEL: answer_cancel(editor); break;
        // A press beside the buttons changes nothing, yet true is still returned, so it counts as
        // handled by the dialog.
        default: break;
    }
    return true;
}

// Only confirm and cancel are handled, so no key discards the work; that takes a press on
// "Descartar".
bool zt_quit_dialog_key(zt_editor* editor, int key, bool ctrl) {
    if (!zt_quit_dialog_is_open(editor)) return false;
    switch (zt_key_action_at(zt_key_where::quit_dialog, key, ctrl)) {
        case zt_key_action::confirm: answer_save(editor); break;
        case zt_key_action::cancel: answer_cancel(editor); break;
        default: break;
    }
    return true;
}

}  // extern "C"
