// The scratchblocks export preview: the current block tab as scratchblocks
// text in a dialog with a scrolling code area, "Copiar" (with the forum tag
// lines), "Salvar..." (through the path prompt) and "Fechar".
//
// Sections: layout; opening, closing, copying; overlay handlers; drawing.
#include "zt_scratchblocks_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_key_bindings.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// --- layout --------------------------------------------------------------------------

constexpr float DIALOG_MAX_W = 760.0f;
constexpr float DIALOG_MAX_H = 560.0f;
constexpr float WINDOW_MARGIN = 80.0f;
constexpr float AREA_INSET = 24.0f;
constexpr float AREA_TOP = 68.0f;
// Of these 132, AREA_TOP takes 68 above the area and 64 stay below it. The buttons start 46 above
// the dialog's bottom, which leaves a gap of 18 between the area and the button row.
constexpr float AREA_BOTTOM_SPACE = 132.0f;  // dialog height less the code area's
constexpr float LINE_STEP = 19.0f;
// The 9.5 is half of LINE_STEP: the first row starts 12 below the area's top and its text is
// placed by its centre. Change it along with LINE_STEP.
constexpr float FIRST_LINE = 12.0f + 9.5f;   // first line's centre below the area's top
constexpr float BUTTON_ROW = 46.0f;          // button tops, above the dialog's bottom
constexpr float BUTTON_GAP = 10.0f;
constexpr float BUTTON_HEIGHT = 36.0f;
constexpr float BUTTON_HIT_HEIGHT = 34.0f;
// Indexed by the ZT_SBPREVIEW_ button values, in step with BUTTON_LABELS. Index 0 is the rightmost
// button, as the layout places them from right to left.
constexpr float BUTTON_WIDTHS[ZT_SBPREVIEW_BUTTONS] = {130.0f, 110.0f, 90.0f};
constexpr const char* BUTTON_LABELS[ZT_SBPREVIEW_BUTTONS] = {"Copiar", "Salvar...", "Fechar"};
constexpr int WHEEL_LINES = 3;
// Bytes of a line that are drawn, not characters; the line buffers in the drawing code add one for
// the NUL.
constexpr size_t LINE_MAX = 255;
constexpr const char* SAVE_DEFAULT = "script.txt";
constexpr const char* SUFFIX_MARK = " :: ";

zt_sbpreview_state& state_of(zt_editor* editor) { return editor->sbpreview; }

// The text's line starting `skip` LF bytes in, or the end of the text.
const char* line_start(const char* text, int skip) {
    const char* p = text;
    for (int i = 0; i < skip && *p != '\0'; i++) {
        const char* lf = std::strchr(p, '\n');
        // Fewer lines than asked for: the result points at the terminating NUL, so the drawing
        // loop stops before its first row.
        if (lf == nullptr) return p + std::strlen(p);
        p = lf + 1;
    }
    return p;
}

}  // namespace

extern "C" {

// Computed from the window size alone and kept nowhere; drawing, presses and the wheel each call
// it, so they agree after a resize. For a 1280 x 720 window the dialog is 760 x 560 at (260, 80)
// and the code area 712 x 428 at (284, 148).
zt_sbpreview_layout zt_sbpreview_layout_of(int window_w, int window_h) {
    zt_sbpreview_layout l{};
    const float W = static_cast<float>(window_w);
    const float H = static_cast<float>(window_h);
    l.w = std::min(W - WINDOW_MARGIN, DIALOG_MAX_W);
    l.h = std::min(H - WINDOW_MARGIN, DIALOG_MAX_H);
    l.x = (W - l.w) / 2.0f;
    l.y = (H - l.h) / 2.0f;
    l.area_x = l.x + AREA_INSET;
    l.area_y = l.y + AREA_TOP;
    l.area_w = l.w - 2.0f * AREA_INSET;
    l.area_h = l.h - AREA_BOTTOM_SPACE;
    // The 16 keeps room above and below the rows, and floor drops a row that would fit only in
    // part. An area 428 high gives 412 / 19 = 21.7, so 21 rows; a window too low for one row gives
    // 0 instead of a negative count.
    float rows = std::floor((l.area_h - 16.0f) / LINE_STEP);
    l.visible_rows = rows > 0.0f ? static_cast<int>(rows) : 0;
    l.button_y = l.y + l.h - BUTTON_ROW;
    // Runs leftwards from the inset right edge. With the dialog at x 260 and 760 wide it starts at
    // 996: "Copiar" gets 866 to 996, "Salvar..." 746 to 856 and "Fechar" 646 to 736.
    float right = l.x + l.w - AREA_INSET;
    for (int i = 0; i < ZT_SBPREVIEW_BUTTONS; i++) {
        l.button_w[i] = BUTTON_WIDTHS[i];
        l.button_x[i] = right - BUTTON_WIDTHS[i];
        right = l.button_x[i] - BUTTON_GAP;
    }
    return l;
}

// Left and top edges belong to a button, right and bottom ones do not. The answer is the button's
// index, or -1 in the gaps and elsewhere; hover highlighting in the drawing uses the same test as
// presses.
int zt_sbpreview_button_at(const zt_sbpreview_layout* l, float x, float y) {
    for (int i = 0; i < ZT_SBPREVIEW_BUTTONS; i++) {
        if (x >= l->button_x[i] && x < l->button_x[i] + l->button_w[i] && y >= l->button_y &&
            y < l->button_y + BUTTON_HIT_HEIGHT) {
            return i;
        }
    }
    return -1;
}

// Counts LF bytes, so a last line without one is not counted: "a\nb\n" gives 2, "a\nb" gives 1.
int zt_sbpreview_line_count(const char* text) {
    if (text == nullptr) return 0;
    int lines = 0;
    for (const char* p = text; (p = std::strchr(p, '\n')) != nullptr; p++) lines++;
    return lines;
}

// A text shorter than the code area has a negative upper bound: 0 wins.
int zt_sbpreview_clamp_scroll(int scroll, int lines, int visible_rows) {
    // std::clamp is undefined when its upper bound lies below the lower one, hence the max. With
    // 21 visible rows, 50 lines allow scrolls 0 to 29, while 10 lines would give -11 and are held
    // at 0.
    int top = std::max(0, lines - visible_rows);
    return std::clamp(scroll, 0, top);
}

// --- opening, closing, copying -------------------------------------------------------

void zt_scratchblocks_open_preview(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    const zt_tab_kind* kind = tab != nullptr ? zt_tab_kind_of(tab) : nullptr;
    if (kind == nullptr || !kind->holds_blocks) {
        zt_editor_set_status(editor, false, "Só abas de blocos viram scratchblocks");
        return;
    }
    // The new text is made before the old one is freed, so when this fails a preview that was
    // already open stays as it was.
    char* text = zt_scratchblocks_tab_to_text(editor, &tab->store, -1);
    if (text == nullptr) return;
    zt_sbpreview_state& s = state_of(editor);
    std::free(s.text);
    s.text = text;
    s.scroll = 0;
    s.open = 1;
    s.follows = 1;
    // The tab index and layout signature say which blocks the text was made from;
    // zt_sbpreview_follow compares both to tell when the text is out of date.
    s.tab = editor->current_tab;
    s.signature = tab->store.layout_signature;
}

}  // extern "C"

namespace {

// Keeps the open preview on the current tab: its text is made again when the
// current tab or its blocks changed since (select_tab, a project opened); it
// closes on a tab that holds no blocks.
void zt_sbpreview_follow(zt_editor* editor) {
    // Called first by the press, key and draw handlers. It may close the preview and free its
    // text, so they must test the open flag after this call and hold no pointer to the text across
    // it.
    if (editor == nullptr) return;
    zt_sbpreview_state& s = state_of(editor);
    if (!s.open || !s.follows) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    const zt_tab_kind* kind = tab != nullptr ? zt_tab_kind_of(tab) : nullptr;
    if (kind == nullptr || !kind->holds_blocks) {
        zt_sbpreview_close(editor);
        return;
    }
    // The usual case, which keeps a steady frame from building the text again. The index alone
    // would not do: a project opened in place can leave the same index current with other blocks,
    // and the signature tells them apart.
    if (s.tab == editor->current_tab && s.signature == tab->store.layout_signature) return;
    // Another tab, or the blocks of this one changed (a project opened in its place).
    char* text = zt_scratchblocks_tab_to_text(editor, &tab->store, -1);
    if (text == nullptr) {
        zt_sbpreview_close(editor);
        return;
    }
    std::free(s.text);
    s.text = text;
    // An edit in the same tab keeps the reader's place; if the new text is shorter, drawing clamps
    // the scroll.
    if (s.tab != editor->current_tab) s.scroll = 0;
    s.tab = editor->current_tab;
    s.signature = tab->store.layout_signature;
}

}  // namespace

extern "C" {

// Can be called when nothing is open, since free takes NULL. Clearing the pointer keeps a second
// close from freeing the text twice.
void zt_sbpreview_close(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_sbpreview_state& s = state_of(editor);
    std::free(s.text);
    s.text = nullptr;
    s.open = 0;
    s.follows = 0;
    s.scroll = 0;
}

}  // extern "C"

namespace {

// Puts the text, wrapped in the [scratchblocks] tag lines, on the clipboard;
// the preview stays open.
void zt_sbpreview_copy(zt_editor* editor) {
    zt_sbpreview_state& s = state_of(editor);
    if (s.text == nullptr) return;
    std::string wrapped;
    // The two tag lines take 16 and 17 bytes, so 40 spare bytes cover them and the appends need no
    // further allocation.
    wrapped.reserve(std::strlen(s.text) + 40);
    wrapped.append("[scratchblocks]\n").append(s.text).append("[/scratchblocks]\n");
    if (zt_gfx_set_clipboard(wrapped.c_str())) {
        zt_editor_set_status(editor, true, "Copiado - é só colar no fórum");
    } else {
        zt_editor_set_status(editor, false, "Não consegui copiar");
    }
}

}  // namespace

extern "C" {

bool zt_sbpreview_is_open(zt_editor* editor) { return state_of(editor).open != 0; }

// --- overlay handlers -------------------------------------------------------------------

bool zt_sbpreview_pointer(zt_editor* editor, float x, float y) {
    zt_sbpreview_follow(editor);
    if (!state_of(editor).open) return false;
    zt_sbpreview_layout l = zt_sbpreview_layout_of(editor->window_w, editor->window_h);
    switch (zt_sbpreview_button_at(&l, x, y)) {
        case ZT_SBPREVIEW_COPY: zt_sbpreview_copy(editor); break;
        case ZT_SBPREVIEW_SAVE:
            // Closing frees the text before the path is asked for, so the export cannot take it
            // from this state.
            zt_sbpreview_close(editor);
            zt_project_prompt_path(editor, ZT_PROMPT_EXPORT_SCRATCHBLOCKS, SAVE_DEFAULT);
            break;
        case ZT_SBPREVIEW_CLOSE: zt_sbpreview_close(editor); break;
        default: break;  // the preview stays open
    }
    return true;
}

// Keys without an action here answer false, so they are left to the caller, unlike presses, which
// the open preview always takes.
bool zt_sbpreview_key(zt_editor* editor, int key, bool ctrl) {
    zt_sbpreview_follow(editor);
    if (!state_of(editor).open) return false;
    switch (zt_key_action_at(zt_key_where::scratchblocks_preview, key, ctrl)) {
        case zt_key_action::close: zt_sbpreview_close(editor); return true;
        case zt_key_action::copy: zt_sbpreview_copy(editor); return true;
        default: return false;
    }
}

void zt_sbpreview_wheel(zt_editor* editor, float steps) {
    zt_sbpreview_state& s = state_of(editor);
    if (!s.open) return;
    zt_sbpreview_layout l = zt_sbpreview_layout_of(editor->window_w, editor->window_h);
    // Positive steps move towards the start of the text. One step changes the scroll by 3 lines;
    // -0.5 gives -1.5, cut to -1, so the text moves one line down.
    int scroll = s.scroll - static_cast<int>(std::trunc(steps * WHEEL_LINES));
    s.scroll = zt_sbpreview_clamp_scroll(scroll, zt_sbpreview_line_count(s.text), l.visible_rows);
}

// --- drawing ---------------------------------------------------------------------------

void zt_sbpreview_draw(zt_editor* editor, zt_draw_list* list) {
    // Has to run before the checks below: it may replace the text, or close the preview and leave
    // s.text null.
    zt_sbpreview_follow(editor);
    zt_sbpreview_state& s = state_of(editor);
    const zt_widgets_table* ui = zt_widgets();
    // Entries of the widget table can be null. The ones tested here are needed for the whole
    // dialog, so nothing is drawn without them; the shadow is optional and tested where it is
    // used.
    if (!s.open || s.text == nullptr || list == nullptr || ui->fill_rect == nullptr || ui->round_rect == nullptr ||
        ui->text == nullptr || ui->text_width == nullptr || ui->icon == nullptr) {
        return;
    }
    const zt_sbpreview_layout l = zt_sbpreview_layout_of(editor->window_w, editor->window_h);
    const float W = static_cast<float>(editor->window_w);
    const float H = static_cast<float>(editor->window_h);
    const zt_theme& theme = zt_theme_of(editor);
    auto label = [&](float x, float centre, const char* str, float size, zt_widget_color c) {
        ui->text(list, x, centre, str, c.r, c.g, c.b, c.a, size);
    };
    const zt_widget_color& blue = theme.accent;
    zt_a11y_tree* tree = zt_editor_a11y(editor);

    // 1. Backdrop, shadow, dialog.
    const zt_widget_color& scrim = theme.scrim;
    const zt_widget_color& surface = theme.surface;
    ui->fill_rect(list, 0.0f, 0.0f, W, H, scrim.r, scrim.g, scrim.b, scrim.a);
    if (ui->shadow != nullptr) ui->shadow(list, l.x, l.y, l.w, l.h, 28.0f, 3.0f);
    ui->round_rect(list, l.x, l.y, l.w, l.h, 28.0f, surface.r, surface.g, surface.b, surface.a);

    // 2. Title.
    char title[96];
    const zt_tab* tab = zt_editor_current_tab(editor);
    zt_utf8_format(title, sizeof title, "Prévia scratchblocks - %s", tab != nullptr ? tab->name : "");
    ui->icon(list, l.x + 36.0f, l.y + 32.0f, 0xE6B8, 24.0f, blue.r, blue.g, blue.b, blue.a, 0);
    label(l.x + 60.0f, l.y + 32.0f, title, 24.0f, theme.text);
    // Opens the dialog's node, so the nodes added from here on lie inside it until
    // zt_a11y_close_node at the end. No return may be put in between, or the node would stay open.
    if (tree != nullptr) zt_a11y_open_node(tree, ZT_ROLE_DIALOG, title, l.x, l.y, l.w, l.h);

    // 3. Code area.
    const zt_widget_color& code_bg = theme.code_background;
    ui->round_rect(list, l.area_x, l.area_y, l.area_w, l.area_h, 12.0f, code_bg.r, code_bg.g, code_bg.b, code_bg.a);
    if (tree != nullptr) {
        int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT_FIELD, "scratchblocks", l.area_x, l.area_y, l.area_w, l.area_h);
        zt_a11y_set_value(tree, node, s.text);
    }

    // 4. The visible lines.
    const int lines = zt_sbpreview_line_count(s.text);
    // Clamped again on each draw, because the text may have become shorter or the window taller
    // since the scroll was last set. The result is stored, so the wheel goes on from the line
    // really shown.
    s.scroll = zt_sbpreview_clamp_scroll(s.scroll, lines, l.visible_rows);
    // Keeps long lines from running out of the code area. The clip has to be reset before the
    // footer and buttons are drawn, as they lie outside it.
    zt_draw_set_clip(list, l.area_x + 4.0f, l.area_y + 4.0f, l.area_w - 8.0f, l.area_h - 8.0f);
    const zt_widget_color& plain = theme.preview_text;
    const zt_widget_color& closing = theme.preview_closing;
    const zt_widget_color& suffix = theme.preview_suffix;
    const char* p = line_start(s.text, s.scroll);
    // An empty line starts with LF, not NUL, so it takes up a row and the text's spacing is kept.
    for (int row = 0; row < l.visible_rows && *p != '\0'; row++) {
        const char* lf = std::strchr(p, '\n');
        size_t length = lf != nullptr ? static_cast<size_t>(lf - p) : std::strlen(p);
        char shown[LINE_MAX + 1];
        // Takes at most LINE_MAX bytes, so shown has room for the NUL, and the cut does not split
        // a UTF-8 character.
        size_t kept = zt_utf8_fit(p, length, LINE_MAX);
        std::memcpy(shown, p, kept);
        shown[kept] = '\0';
        // Moves on by the full length, not by what was kept; otherwise the rest of a cut line
        // would appear as the next row.
        p = lf != nullptr ? lf + 1 : p + length;

        // Leading spaces become an offset of 8 pixels each instead of being drawn: two spaces put
        // the text 14 + 16 = 30 to the right of the area's edge.
        size_t blanks = 0;
        while (shown[blanks] == ' ') blanks++;
        char* body = shown + blanks;
        const float x = l.area_x + 14.0f + 8.0f * static_cast<float>(blanks);
        const float centre = l.area_y + FIRST_LINE + LINE_STEP * static_cast<float>(row);
        std::string_view word(body);
        // Only a line that is exactly "end" or "else" after its indent gets the closing colour;
        // one that goes on with a suffix is drawn in the plain one.
        const zt_widget_color colour = word == "end" || word == "else" ? closing : plain;
        char* mark = std::strstr(body, SUFFIX_MARK);
        if (mark == nullptr) {
            label(x, centre, body, 13.0f, colour);
            continue;
        }
        char rest[LINE_MAX + 1];
        // Copied before the cut below, because mark points into the same buffer as body: once the
        // NUL is written there, the suffix would read as empty. rest is as large as shown, so the
        // suffix fits whole, with its " :: " in front.
        zt_utf8_copy(rest, sizeof rest, mark);
        *mark = '\0';
        label(x, centre, body, 13.0f, colour);
        // Starts after the measured width of the cut body, so the width must be taken after the
        // NUL is written and at the same size the body was drawn in.
        label(x + ui->text_width(body, 13.0f) + 6.0f, centre, rest, 13.0f, suffix);
    }
    zt_draw_reset_clip(list);

    // 5. Footer.
    char footer[96];
    // Gives the lines of the whole text, not just the rows in view.
    zt_utf8_format(footer, sizeof footer, "%d linhas  -  Copiar já inclui [scratchblocks]", lines);
    label(l.x + AREA_INSET, l.button_y + BUTTON_HEIGHT / 2.0f, footer, 12.0f, theme.text_muted);

    // 6. Buttons.
    const float px = editor->pointer_x;
    const float py = editor->pointer_y;
    const int hovered = zt_sbpreview_button_at(&l, px, py);
    for (int i = 0; i < ZT_SBPREVIEW_BUTTONS; i++) {
        const bool copy = i == ZT_SBPREVIEW_COPY;
        zt_ui_draw_button(list, copy ? ZT_BUTTON_FILLED : ZT_BUTTON_TEXT, BUTTON_LABELS[i], l.button_x[i], l.button_y,
                          l.button_w[i], BUTTON_HEIGHT, copy ? 0xE14D : 0, blue, hovered == i, theme);
        if (tree != nullptr) {
            int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, BUTTON_LABELS[i], l.button_x[i], l.button_y,
                                        l.button_w[i], BUTTON_HEIGHT);
            zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        }
    }
    // Must come after the buttons' nodes, so that they count as part of the dialog.
    if (tree != nullptr) zt_a11y_close_node(tree);  // the dialog
}

}  // extern "C"
