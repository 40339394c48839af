// The file dialog's geometry, drawing and accessibility nodes. The geometry is
// computed from the screen size at every use, so drawing and hit tests agree;
// only the visible rows are measured, drawn and described.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zt_a11y.h"
#include "zt_editor_internal.h"
#include "zt_filedlg.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

// Defined below.
void zt_filedlg_draw_checkbox(const zt_theme& theme, zt_draw_list* list, bool on, const char* label, float x,
                              float center_y);

using Color = zt_widget_color;

// Replaces the colour's alpha instead of multiplying it, so any transparency the theme colour had
// is dropped.
constexpr Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// Shared by the Up arrow when the folder is the root and by the scrollbar thumb.
constexpr float DIM_ALPHA = 0.38f;

constexpr int ICON_SAVE = 0xE161;
constexpr int ICON_OPEN = 0xE2C8;
constexpr int ICON_CLOSE = 0xE5CD;
constexpr int ICON_UP = 0xE5D8;
constexpr int ICON_SEPARATOR = 0xE5CC;
constexpr int ICON_FOLDER = 0xE2C7;
constexpr int ICON_CHECK = 0xE668;

// Crumb labels are measured in zt_filedlg_layout_crumbs and drawn in draw_path_row through buffers
// of this same size, so a very long component is cut at 255 bytes in both places and its pill
// width matches its text.
constexpr size_t LABEL_SIZE = 256;
// Also caps the prefix that zt_filedlg_fit_text can try, because its candidate buffer is sized
// from this value.
constexpr size_t TEXT_SIZE = 512;

// The table pointer must not be null here. The wrappers below test the individual entries, so a
// table without some operation skips that part of the drawing and the rest still appears.
const zt_widgets_table& w() { return *zt_widgets(); }

void fill(zt_draw_list* list, float x, float y, float wd, float h, Color c) {
    if (w().fill_rect != nullptr) w().fill_rect(list, x, y, wd, h, c.r, c.g, c.b, c.a);
}
void round_rect(zt_draw_list* list, float x, float y, float wd, float h, float radius, Color c) {
    if (w().round_rect != nullptr) w().round_rect(list, x, y, wd, h, radius, c.r, c.g, c.b, c.a);
}
void circle(zt_draw_list* list, float cx, float cy, float radius, Color c) {
    if (w().circle != nullptr) w().circle(list, cx, cy, radius, c.r, c.g, c.b, c.a);
}
void line(zt_draw_list* list, float x1, float y1, float x2, float y2, Color c) {
    if (w().line != nullptr) w().line(list, x1, y1, x2, y2, 1, c.r, c.g, c.b, c.a);
}
void text(zt_draw_list* list, float x, float y, const char* s, Color c, float size) {
    if (w().text != nullptr) w().text(list, x, y, s, c.r, c.g, c.b, c.a, size);
}
void styled(zt_draw_list* list, float x, float y, const char* s, Color c, float size, int style) {
    if (w().text_styled != nullptr) w().text_styled(list, x, y, s, c.r, c.g, c.b, c.a, size, style);
}
void icon(zt_draw_list* list, float cx, float cy, int code, float size, Color c, int style) {
    if (w().icon != nullptr) w().icon(list, cx, cy, code, size, c.r, c.g, c.b, c.a, style);
}
void ripple(zt_draw_list* list, float x, float y, float wd, float h, float radius, Color c) {
    if (w().ripple_draw != nullptr) w().ripple_draw(list, x, y, wd, h, radius, c.r, c.g, c.b, c.a);
}
// Without a measuring operation every text counts as 0 wide: names are then never shortened and
// crumbs shrink to their 16 units of padding.
float width_of(const char* s, float size) { return w().text_width != nullptr ? w().text_width(s, size) : 0.0f; }
// Half-open test: the left and top edges belong to the rectangle, the right and bottom ones do
// not. Two rows that touch therefore cannot both be hit; a row at y 100 with height 32 takes 100
// up to, but not including, 132.
bool hit(float px, float py, float x, float y, float wd, float h) {
    return x <= px && px < x + wd && y <= py && py < y + h;
}

struct FileIcon {
    int code;
    Color color;
};

// The list must end in nullptr, and the extension is passed with its dot. Case is ignored, so
// ".PNG" matches ".png".
bool extension_is(const char* extension, const char* const* list) {
    for (; *list != nullptr; list++) {
        if (strcasecmp(extension, *list) == 0) return true;
    }
    return false;
}

// Classifies by the last dot alone, so "a.json.png" is an image. A name whose last dot is its
// first character, such as ".json", is a hidden file without an extension and gets the generic
// icon, as does a name with no dot.
FileIcon file_icon(const zt_theme& theme, const char* name) {
    static const char* const DATA[] = {".json", ".xml", ".csv", nullptr};
    static const char* const IMAGES[] = {".png", ".jpg", ".jpeg", ".bmp", ".ppm", ".svg", nullptr};
    static const char* const MODULES[] = {".so", nullptr};
    static const char* const CODE[] = {".c", ".h", ".py", ".md", ".toml", nullptr};
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr && dot != name) {
        if (extension_is(dot, DATA)) return {0xEAD3, theme.file_data};
        if (extension_is(dot, IMAGES)) return {0xE3F4, theme.file_image};
        if (extension_is(dot, MODULES)) return {0xE87B, theme.file_module};
        if (extension_is(dot, CODE)) return {0xE86F, theme.file_code};
    }
    return {0xE66D, theme.file_other};
}

// Text fitted to a width, in a buffer of its own.
struct Fitted {
    char text[TEXT_SIZE];
};
// Returned by value, so the caller owns the text for as long as its variable lives, and several
// fitted texts can be in use at once.
Fitted fitted(const char* s, float size, float max_width) {
    Fitted out{};
    zt_filedlg_fit_text(out.text, sizeof out.text, s, size, max_width);
    return out;
}

// The first character from which the rest of the name fits the width: the
// end of a long name stays visible.
const char* visible_tail(const char* name, float size, float max_width) {
    // Returns a pointer into the given name, not a copy, so it stays valid just as long as that
    // string is left unchanged. If not even the last character fits, the result points at the
    // terminator, an empty string.
    size_t length = std::strlen(name);
    if (width_of(name, size) <= max_width) return name;
    // Bisection over the start offset: the rest narrows as the start moves on.
    size_t lo = 0;
    size_t hi = length;
    // The answer stays within lo..hi: hi starts at the terminator, whose empty rest stands for a
    // fit. A midpoint that fits becomes the new upper bound, and one that is too wide is excluded
    // with mid + 1, so the range shrinks at each pass.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        // The midpoint is a byte offset and may land inside a UTF-8 character. Continuation bytes
        // have the form 10xxxxxx, so it moves forward past them: for the two bytes C3 A9, offset 1
        // becomes 2. The width is then measured from a whole character.
        size_t start = mid;
        while (start < length && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) start++;
        if (width_of(name + start, size) <= max_width) hi = mid;
        else lo = mid + 1;
    }
    // lo itself was never rounded, only the copies made from it, so the same step to a character
    // boundary is repeated before the pointer is returned.
    size_t start = lo;
    while (start < length && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) start++;
    return name + start;
}

// An exact comparison: the folder has to be in normalised form, since "//" would not count as the
// root.
bool at_root(const zt_filedlg_state& state) { return std::strcmp(state.folder, "/") == 0; }

// The size must be at least 1. Crumb 0 has a fixed label; the others copy their bytes out of the
// folder path using the offsets from zt_filedlg_layout_crumbs, so the crumbs must have been
// computed from this same folder string.
void crumb_label(char* out, size_t size, const zt_filedlg_state& state, const zt_filedlg_crumbs& crumbs, int i) {
    if (i == 0) {
        std::snprintf(out, size, "/");
        return;
    }
    // Keeps one byte for the terminator: a 300-byte component in a 256-byte buffer copies 255
    // bytes.
    int n = std::min(crumbs.end[i] - crumbs.start[i], static_cast<int>(size) - 1);
    std::memcpy(out, state.folder + crumbs.start[i], static_cast<size_t>(n));
    out[n] = '\0';
    // A cut in the middle of a character drops the partial bytes.
    size_t length = std::strlen(out);
    zt_utf8_mend_cut(out, length, static_cast<size_t>(crumbs.end[i] - crumbs.start[i]));
}

// The size is fixed at 104 by 36, and the callers' hover tests and accessibility nodes repeat
// those numbers, so a change here has to be made there too.
void text_button(const zt_theme& theme, zt_draw_list* list, float x, float y, const char* label, bool hovered) {
    if (hovered) round_rect(list, x, y, 104, 36, 18, with_alpha(theme.accent, theme.hover_alpha));
    ripple(list, x, y, 104, 36, 18, theme.accent);
    // The measuring call takes no style, while the label is drawn in style 1, so the measured
    // width is enlarged by 4% before centring. A label measured at 50 counts as 52 and starts at x
    // + 26.
    styled(list, x + 52 - 1.04f * width_of(label, 14) / 2, y + 18, label, theme.accent, 14, 1);
}

// Painted from back to front: fill, hover tint, ripple, label. The fill colour is a parameter
// because the overwrite question uses the danger colour where the dialog's own button uses the
// accent.
void filled_button(const zt_theme& theme, zt_draw_list* list, float x, float y, const char* label, Color fill_color,
                   bool hovered) {
    round_rect(list, x, y, 104, 36, 18, fill_color);
    if (hovered) round_rect(list, x, y, 104, 36, 18, with_alpha(theme.on_accent, theme.hover_alpha));
    ripple(list, x, y, 104, 36, 18, theme.on_accent);
    styled(list, x + 52 - 1.04f * width_of(label, 14) / 2, y + 18, label, theme.on_accent, 14, 1);
}

struct Question {
    float x, y;
};
// Centres the 420 by 150 box in the dialog, not in the window; in a 900 by 580 dialog it sits 240
// right and 215 down from the corner. Both describe and draw_question take the position from here,
// which keeps the node and the picture together.
Question question_box(const zt_filedlg_geometry& g) { return {g.x + (g.width - 420) / 2, g.y + (g.height - 150) / 2}; }

// The name field also accepts a typed path, and the question should mention just the file:
// "/tmp/a.txt" gives "a.txt". The result points into state.name and is empty when the name ends in
// a slash.
const char* name_final(const zt_filedlg_state& state) {
    const char* slash = std::strrchr(state.name, '/');
    return slash != nullptr ? slash + 1 : state.name;
}

// Used for the accessibility nodes; draw_rows shows a longer text for the parent row.
const char* entry_label(const zt_file_entry& entry) {
    return entry.kind == ZT_FILEDLG_PARENT ? ".." : entry.name;
}

// --- accessibility -------------------------------------------------------------------

void describe(zt_editor* editor, zt_a11y_tree* tree, const zt_filedlg_geometry& g) {
    // Builds the node tree with the same geometry and numbers as the drawing functions, so a moved
    // control must be changed in both. Each opened node has a matching close further down, with
    // the dialog as the outermost; a return in between would leave the tree unbalanced.
    const zt_filedlg_state& state = editor->filedlg;
    int dialog = zt_a11y_open_node(tree, ZT_ROLE_DIALOG, state.title, g.x, g.y, g.width, g.height);
    zt_a11y_set_states(tree, dialog, 0x80);

    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Fechar", g.close_x - 14, g.close_y - 14, 28, 28);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Pasta acima", g.up_x, g.path_row_y, 32, 30);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    // At the root the button keeps its place in the tree and is marked disabled, matching the
    // dimmed arrow in draw_path_row.
    if (at_root(state)) zt_a11y_set_states(tree, node, ZT_A11Y_DISABLED);

    node = zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, "Caminho", g.path_bar_x, g.path_row_y, g.path_bar_width, 30);
    // The value holds the whole folder path, so it stays readable even when leading crumbs are
    // dropped for lack of room.
    zt_a11y_set_value(tree, node, state.folder);
    zt_filedlg_crumbs crumbs = zt_filedlg_layout_crumbs(editor, &g);
    for (int i = crumbs.first; i < crumbs.count; i++) {
        char label[TEXT_SIZE];
        crumb_label(label, sizeof label, state, crumbs, i);
        int crumb = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, label, crumbs.x[i], g.path_row_y + 3, crumbs.width[i], 24);
        zt_a11y_set_actions(tree, crumb, ZT_A11Y_ACTIVATE);
    }
    zt_a11y_close_node(tree);

    // The list node is opened and closed even in the narrow layout, where its width is 0 and it
    // has no items.
    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Locais", g.places_x, g.places_y, g.places_width, g.places_height);
    if (g.places_width > 0) {
        for (int i = 0; i < state.place_count; i++) {
            int place = zt_a11y_add_node(tree, ZT_ROLE_ITEM, state.place_labels[i], g.x + 6,
                                         g.places_y + 30 + 32.0f * static_cast<float>(i), g.places_width - 12, 30);
            zt_a11y_set_actions(tree, place, ZT_A11Y_ACTIVATE);
            zt_a11y_set_value(tree, place, state.place_paths[i]);
            if (std::strcmp(state.place_paths[i], state.folder) == 0) zt_a11y_set_states(tree, place, ZT_A11Y_SELECTED);
        }
    }
    zt_a11y_close_node(tree);

    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Arquivos", g.list_x, g.rows_y, g.list_width, g.list_height);
    // Only the rows on screen get nodes. With scroll 10, 9 visible rows and 14 entries, the loop
    // covers 10 to 13.
    int last = std::min(state.scroll + g.visible_rows, state.count);
    for (int i = std::max(state.scroll, 0); i < last; i++) {
        const zt_file_entry& entry = state.entries[i];
        float row_y = g.rows_y + ZT_FILEDLG_ROW * static_cast<float>(i - state.scroll);
        int item = zt_a11y_add_node(tree, ZT_ROLE_ITEM, entry_label(entry), g.list_x + 4, row_y + 1, g.list_width - 18,
                                    30);
        zt_a11y_set_actions(tree, item, ZT_A11Y_ACTIVATE);
        // Filled for files alone. The value below picks this buffer under the same condition, so
        // its uninitialised bytes are not read for folders or the parent row.
        char size[32];
        if (entry.kind == ZT_FILEDLG_FILE) zt_filedlg_format_size(size, sizeof size, entry.size);
        zt_a11y_set_value(tree, item, entry.kind == ZT_FILEDLG_FILE     ? size
                                      : entry.kind == ZT_FILEDLG_FOLDER ? "pasta"
                                                                        : "pasta acima");
        if (i == state.selected) zt_a11y_set_states(tree, item, ZT_A11Y_SELECTED);
    }
    zt_a11y_close_node(tree);

    if (state.message[0] != '\0') {
        zt_a11y_add_node(tree, ZT_ROLE_ALERT, state.message, g.list_x + 8, g.rows_y + g.list_height - 30,
                         g.list_width - 24, 24);
    }
    node = zt_a11y_add_node(tree, ZT_ROLE_TEXT_FIELD, "Nome", g.name_x, g.name_y, g.name_width, 30);
    zt_a11y_set_value(tree, node, state.name);
    // While the overwrite question is up the name field stays a text input but gives up focus and
    // editing.
    zt_a11y_set_states(tree, node,
                       ZT_A11Y_TEXT_INPUT | (state.question ? 0 : ZT_A11Y_FOCUSED | ZT_A11Y_EDITING));
    // Without a filter there is nothing for this box to switch off, so it is neither described nor
    // drawn.
    if (state.filter[0] != '\0') {
        node = zt_a11y_add_node(tree, ZT_ROLE_CHECKBOX, "Todos os arquivos", g.show_all_x, g.options_y, 180, 36);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        if (state.show_all) zt_a11y_set_states(tree, node, ZT_A11Y_CHECKED);
    }
    node = zt_a11y_add_node(tree, ZT_ROLE_CHECKBOX, "Mostrar ocultos", g.hidden_x, g.options_y, 170, 36);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    if (state.show_hidden) zt_a11y_set_states(tree, node, ZT_A11Y_CHECKED);
    node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Cancelar", g.cancel_x, g.buttons_y, 104, 36);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, state.verb, g.confirm_x, g.buttons_y, 104, 36);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);

    // Nested inside the dialog's node, hence before the final close. The sentence is one text node
    // here, while draw_question splits it over two lines.
    if (state.question) {
        Question q = question_box(g);
        int box = zt_a11y_open_node(tree, ZT_ROLE_DIALOG, "Substituir arquivo", q.x, q.y, 420, 150);
        zt_a11y_set_states(tree, box, 0x80);
        char line_text[TEXT_SIZE];
        zt_utf8_format(line_text, sizeof line_text, "\"%s\" já existe. Deseja substituir o arquivo?", name_final(state));
        zt_a11y_add_node(tree, ZT_ROLE_TEXT, line_text, q.x + 20, q.y + 20, 380, 50);
        node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Cancelar", q.x + 182, q.y + 98, 104, 36);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Substituir", q.x + 296, q.y + 98, 104, 36);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        zt_a11y_close_node(tree);
    }
    zt_a11y_close_node(tree);
}

// --- drawing -----------------------------------------------------------------------

void draw_path_row(zt_editor* editor, zt_draw_list* list, const zt_filedlg_geometry& g, float px, float py,
                   bool hover_on) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_filedlg_state& state = editor->filedlg;
    bool root = at_root(state);
    float ucx = g.up_x + 16;
    float ucy = g.path_row_y + 15;
    // The dimmed colour also goes to the ripple below, and the hover circle is skipped, so at the
    // root the arrow looks inactive throughout.
    Color up = root ? with_alpha(theme.text, DIM_ALPHA) : theme.text_muted;
    if (!root && hover_on && hit(px, py, g.up_x, g.path_row_y, 32, 30)) {
        circle(list, ucx, ucy, 18, with_alpha(theme.text_muted, theme.hover_alpha));
    }
    ripple(list, ucx - 18, ucy - 18, 36, 36, 18, up);
    icon(list, ucx, ucy, ICON_UP, 20, up, 0);

    round_rect(list, g.path_bar_x, g.path_row_y, g.path_bar_width, 30, 15, theme.background);
    zt_filedlg_crumbs crumbs = zt_filedlg_layout_crumbs(editor, &g);
    // Drawn in the 30 units that zt_filedlg_layout_crumbs reserves at the left when it drops
    // crumbs.
    if (crumbs.overflow) text(list, g.path_bar_x + 10, g.path_row_y + 15, "...", theme.text_muted, 13);
    for (int i = crumbs.first; i < crumbs.count; i++) {
        char label[LABEL_SIZE];
        crumb_label(label, sizeof label, state, crumbs, i);
        // Takes off the 16 units of padding the layout added, leaving 8 on either side. The text
        // is shortened only where the layout capped the crumb's width.
        Fitted shown = fitted(label, 13, crumbs.width[i] - 16);
        float cx = crumbs.x[i];
        float cw = crumbs.width[i];
        // The last crumb is the current end of the trail: it gets the selected look and skips
        // hover, link colour and separator.
        if (i == crumbs.count - 1) {
            round_rect(list, cx, g.path_row_y + 3, cw, 24, 12, theme.selected_row);
            styled(list, cx + 8, g.path_row_y + 15, shown.text, theme.text, 14, 1);
            continue;
        }
        if (hover_on && hit(px, py, cx, g.path_row_y + 3, cw, 24)) {
            round_rect(list, cx, g.path_row_y + 3, cw, 24, 12, with_alpha(theme.text, theme.hover_alpha));
        }
        styled(list, cx + 8, g.path_row_y + 15, shown.text, theme.file_link, 14, 1);
        // The root's label is already a slash, so no separator follows it. For the others the icon
        // is centred in the 14-unit gap that the layout leaves between crumbs, hence + 7.
        if (i != 0) icon(list, cx + cw + 7, g.path_row_y + 15, ICON_SEPARATOR, 16, theme.text_muted, 0);
    }
}

void draw_places(zt_editor* editor, zt_draw_list* list, const zt_filedlg_geometry& g, float px, float py,
                 bool hover_on) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_filedlg_state& state = editor->filedlg;
    line(list, g.x + g.places_width, g.places_y, g.x + g.places_width, g.places_y + g.places_height, theme.line);
    styled(list, g.x + 18, g.places_y + 16, "Locais", theme.text_muted, 14, 1);
    for (int i = 0; i < state.place_count; i++) {
        // The same row formula as in describe: 30 units for the heading, then a step of 32 with
        // 30-high rows, leaving a gap of 2.
        float row_y = g.places_y + 30 + 32.0f * static_cast<float>(i);
        float rw = g.places_width - 12;
        // Compares the full path strings, so a place is marked when the dialog is exactly in that
        // folder and not when it is somewhere below it.
        bool current = std::strcmp(state.place_paths[i], state.folder) == 0;
        if (current) round_rect(list, g.x + 6, row_y, rw, 30, 15, theme.selected_row);
        if (hover_on && hit(px, py, g.x + 6, row_y, rw, 30)) {
            round_rect(list, g.x + 6, row_y, rw, 30, 15, with_alpha(theme.text, theme.hover_alpha));
        }
        ripple(list, g.x + 6, row_y, rw, 30, 15, theme.text);
        icon(list, g.x + 26, row_y + 15, ICON_FOLDER, 20, current ? theme.text : theme.text_muted, current ? 1 : 0);
        // The label starts at 44, so subtracting 60 leaves 16 free before the dividing line: 136
        // units in a 196-wide column.
        Fitted label = fitted(state.place_labels[i], 13, g.places_width - 60);
        styled(list, g.x + 44, row_y + 15, label.text, theme.text, 14, current ? 1 : 0);
    }
}

void draw_rows(zt_editor* editor, zt_draw_list* list, const zt_filedlg_geometry& g, float px, float py,
               bool hover_on) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_filedlg_state& state = editor->filedlg;
    float list_right = g.list_x + g.list_width;
    styled(list, g.list_x + 44, g.header_y + 13, "Nome", theme.text_muted, 12, 1);
    // A column position of 0 is the layout's sign that the column is hidden for lack of width; the
    // header and the rows test it in the same way.
    if (g.size_x > 0) styled(list, g.size_x, g.header_y + 13, "Tamanho", theme.text_muted, 12, 1);
    if (g.date_x > 0) styled(list, g.date_x, g.header_y + 13, "Modificado", theme.text_muted, 12, 1);
    line(list, g.list_x, g.rows_y, list_right, g.rows_y, theme.line);

    int last = std::min(state.scroll + g.visible_rows, state.count);
    for (int i = std::max(state.scroll, 0); i < last; i++) {
        const zt_file_entry& entry = state.entries[i];
        float row_y = g.rows_y + ZT_FILEDLG_ROW * static_cast<float>(i - state.scroll);
        if (i == state.selected)
            round_rect(list, g.list_x + 4, row_y + 1, g.list_width - 18, 30, 8, theme.selected_row);
        // The tested area is the full 32-unit row, so moving down the list leaves no dead gaps,
        // while the highlight is drawn 30 high and inset. The 12 units left out at the right
        // belong to the scrollbar.
        if (hover_on && hit(px, py, g.list_x, row_y, g.list_width - 12, 32)) {
            round_rect(list, g.list_x + 4, row_y + 1, g.list_width - 18, 30, 8,
                       with_alpha(theme.text, theme.hover_alpha));
        }
        ripple(list, g.list_x + 4, row_y + 1, g.list_width - 18, 30, 8, theme.text);
        if (entry.kind == ZT_FILEDLG_PARENT) {
            icon(list, g.list_x + 24, row_y + 16, ICON_UP, 20, theme.text_muted, 0);
        } else if (entry.kind == ZT_FILEDLG_FOLDER) {
            icon(list, g.list_x + 24, row_y + 16, ICON_FOLDER, 20, theme.folder, 1);
        } else {
            FileIcon file = file_icon(theme, entry.name);
            icon(list, g.list_x + 24, row_y + 16, file.code, 20, file.color, 0);
        }
        const char* label = entry.kind == ZT_FILEDLG_PARENT ? ".. (pasta acima)" : entry.name;
        // Names end 16 units before the next visible column. With a 704-wide list the size column
        // starts at 454, so a name gets 454 - 44 - 16 = 394 units.
        Fitted name = fitted(label, 13, g.name_end - (g.list_x + 44) - 16);
        text(list, g.list_x + 44, row_y + 16, name.text, theme.text, 13);
        // The parent row ends here and shows neither size nor date.
        if (entry.kind == ZT_FILEDLG_PARENT) continue;
        if (g.size_x > 0) {
            char size[32];
            if (entry.kind == ZT_FILEDLG_FILE) zt_filedlg_format_size(size, sizeof size, entry.size);
            else std::snprintf(size, sizeof size, "pasta");
            text(list, g.size_x, row_y + 16, size, theme.text_muted, 11);
        }
        if (g.date_x > 0) {
            char date[64] = "";
            time_t when = static_cast<time_t>(entry.modified);
            tm local{};
            // A time that cannot be converted leaves the text empty. When strftime returns 0 the
            // buffer's contents are unspecified, so it is emptied again before being drawn.
            if (localtime_r(&when, &local) != nullptr && std::strftime(date, sizeof date, "%d/%m/%Y %H:%M", &local) == 0) {
                date[0] = '\0';
            }
            text(list, g.date_x, row_y + 16, date, theme.text_muted, 11);
        }
    }

    // A folder whose one entry is the parent row counts as empty too. A message takes precedence
    // over the note, and with an active filter the note says that nothing matches instead of
    // calling the folder empty.
    bool empty = state.count == 0 || (state.count == 1 && state.entries[0].kind == ZT_FILEDLG_PARENT);
    if (empty && state.message[0] == '\0') {
        const char* note = state.filter[0] != '\0' && !state.show_all ? "Nenhum arquivo compatível nesta pasta"
                                                                       : "Pasta vazia";
        text(list, g.list_x + (g.list_width - width_of(note, 13)) / 2, g.rows_y + g.list_height / 2, note,
             theme.text_muted, 13);
    }
    // Entered only when there are more entries than rows, which also keeps the division by count -
    // visible_rows from being a division by zero.
    if (state.count > g.visible_rows) {
        float track = g.list_height - 8;
        // The thumb's share of the track equals the visible share of the entries, but at least 24
        // so it stays noticeable. With a track of 342, 10 visible rows and 40 entries it is 85.5
        // high; with 1000 entries the computed 3.4 becomes 24.
        float thumb = std::max(24.0f, static_cast<float>(g.visible_rows) * track / static_cast<float>(state.count));
        // Scales the scroll position onto the free part of the track, so scroll 0 puts the thumb
        // at the top and the largest scroll, count - visible_rows, puts it exactly at the bottom.
        float thumb_y = g.rows_y + 4 +
                        (track - thumb) * static_cast<float>(state.scroll) /
                            static_cast<float>(state.count - g.visible_rows);
        round_rect(list, list_right - 9, thumb_y, 4, thumb, 2, with_alpha(theme.text, DIM_ALPHA));
    }
    // Painted after the rows because the band lies over the bottom 30 units of the list.
    if (state.message[0] != '\0') {
        float band_y = g.rows_y + g.list_height - 30;
        round_rect(list, g.list_x + 8, band_y, g.list_width - 24, 24, 6, with_alpha(theme.file_error, 30.0f / 255.0f));
        Fitted message = fitted(state.message, 13, g.list_width - 48);
        text(list, g.list_x + 18, band_y + 12, message.text, theme.file_error, 13);
    }
}

void draw_name_and_buttons(zt_editor* editor, zt_draw_list* list, const zt_filedlg_geometry& g, float px, float py,
                           bool hover_on) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_filedlg_state& state = editor->filedlg;
    line(list, g.x, g.name_y - 14, g.x + g.width, g.name_y - 14, theme.line);
    styled(list, g.x + 18, g.name_y + 15, "Nome:", theme.text, 14, 1);
    // The border is two nested rectangles: the accent one, then the surface colour inset by 2 on
    // each side.
    round_rect(list, g.name_x, g.name_y - 3, g.name_width, 36, 4, theme.accent);
    round_rect(list, g.name_x + 2, g.name_y - 1, g.name_width - 4, 32, 3, theme.surface);
    // Stays empty while the placeholder is shown, so the caret below is placed at the start of the
    // field and not after the hint.
    const char* shown = "";
    if (state.name[0] != '\0') {
        shown = visible_tail(state.name, 13, g.name_width - 24);
        if (state.name_selected) {
            // Drawn before the text so that it lies behind it. It covers the visible tail,
            // although the selection stands for the whole name.
            fill(list, g.name_x + 9, g.name_y + 5, width_of(shown, 13) + 2, 20, theme.text_selection);
        }
        text(list, g.name_x + 10, g.name_y + 15, shown, theme.text, 13);
    } else {
        text(list, g.name_x + 10, g.name_y + 15,
             state.save ? "nome do arquivo" : "escolha um arquivo ou digite o caminho", theme.text_muted, 13);
    }
    // The blink comes from the clock alone, in alternating phases of 530 ms: at 1000 ms the
    // quotient is 1 and the caret is hidden, at 1100 ms it is 2 and the caret shows. It is visible
    // only if the dialog keeps being redrawn.
    if ((zt_vm_now_ms() / 530) % 2 == 0) {
        fill(list, g.name_x + 11 + width_of(shown, 13), g.name_y + 7, 1.5f, 16, theme.text);
    }

    float option_y = g.options_y + 18;
    if (state.filter[0] != '\0') {
        zt_filedlg_draw_checkbox(theme, list, state.show_all != 0, "Todos os arquivos", g.show_all_x, option_y);
        if (!state.show_all) {
            // Large enough for the longest filter: 95 bytes, two parentheses and the terminator
            // make 98.
            char filter[120];
            zt_utf8_format(filter, sizeof filter, "(%s)", state.filter);
            // The space between the two checkboxes less 160 for the box and its label: 50 units in
            // the wide layout and 20 in the narrow one, so longer filters are shortened.
            Fitted shown_filter = fitted(filter, 11, g.hidden_x - g.show_all_x - 160);
            styled(list, g.show_all_x + 28 + width_of("Todos os arquivos", 14) + 10, option_y, shown_filter.text,
                   theme.text_muted, 12, 0);
        }
    }
    zt_filedlg_draw_checkbox(theme, list, state.show_hidden != 0, "Mostrar ocultos", g.hidden_x, option_y);

    text_button(theme, list, g.cancel_x, g.buttons_y, "Cancelar",
                hover_on && hit(px, py, g.cancel_x, g.buttons_y, 104, 36));
    filled_button(theme, list, g.confirm_x, g.buttons_y, state.verb, theme.accent,
                  hover_on && hit(px, py, g.confirm_x, g.buttons_y, 104, 36));
}

void draw_question(zt_editor* editor, zt_draw_list* list, const zt_filedlg_geometry& g, float px, float py) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_filedlg_state& state = editor->filedlg;
    // A second veil over the dialog alone, on top of the one zt_filedlg_draw puts over the window.
    // The buttons here test the pointer directly, since hover_on is false for everything
    // underneath while the question is up.
    round_rect(list, g.x, g.y, g.width, g.height, 28, with_alpha(theme.scrim, 60.0f / 255.0f));
    Question q = question_box(g);
    if (w().shadow != nullptr) w().shadow(list, q.x, q.y, 420, 150, 28, 3);
    round_rect(list, q.x, q.y, 420, 150, 28, theme.surface);
    char first[TEXT_SIZE];
    zt_utf8_format(first, sizeof first, "\"%s\" já existe.", name_final(state));
    Fitted shown = fitted(first, 15, 380);
    styled(list, q.x + 24, q.y + 36, shown.text, theme.text, 20, 0);
    styled(list, q.x + 24, q.y + 64, "Deseja substituir o arquivo?", theme.text_muted, 14, 0);
    text_button(theme, list, q.x + 182, q.y + 98, "Cancelar", hit(px, py, q.x + 182, q.y + 98, 104, 36));
    filled_button(theme, list, q.x + 296, q.y + 98, "Substituir", theme.danger,
                  hit(px, py, q.x + 296, q.y + 98, 104, 36));
}

}  // namespace

extern "C" {

zt_filedlg_geometry zt_filedlg_layout(const zt_editor* editor) {
    zt_filedlg_geometry g{};
    float sw = static_cast<float>(editor->window_w);
    float sh = static_cast<float>(editor->window_h);
    // The total for both sides, so 24 or 8 units at each edge. A 1280 by 720 window hits the upper
    // limits and gives a 900 by 580 dialog at (190, 70).
    float margin = editor->window_w >= 600 ? 48.0f : 16.0f;
    g.width = std::min(sw - margin, 900.0f);
    g.height = std::min(sh - margin, 580.0f);
    g.x = (sw - g.width) / 2;
    g.y = (sh - g.height) / 2;
    // Decides between two arrangements: with the places column, or without it and with the buttons
    // on a row of their own. With the 48 margin the window must be 608 wide to reach 560; at 600
    // the dialog is 552 and still narrow.
    bool wide = g.width >= 560;
    // The lower edge of the list, from which the name, options and buttons are placed downwards.
    // Wide buttons run from +56 to +92 of the 100 units, narrow ones from +104 to +140 of the 148,
    // so 8 remain below in both cases.
    float bottom = g.y + g.height - (wide ? 100.0f : 148.0f);
    g.places_width = wide ? 196.0f : 0.0f;
    g.up_x = g.x + 14;
    g.path_row_y = g.y + 67;
    g.path_bar_x = g.x + 54;
    g.path_bar_width = g.width - 68;
    g.places_x = g.x;
    g.places_y = g.y + 104;
    g.places_height = bottom - (g.y + 104);
    g.list_x = g.x + g.places_width;
    g.rows_y = g.y + 130;
    g.list_width = wide ? g.width - 196 : g.width;
    g.list_height = bottom - g.rows_y;
    g.header_y = g.y + 104;
    int rows = static_cast<int>(g.list_height / ZT_FILEDLG_ROW);
    // Partly visible rows are not counted: a height of 350 gives 10 rows. The minimum of 1 holds
    // even when a tiny window makes the list height negative.
    g.visible_rows = std::max(rows, 1);
    g.name_x = g.x + 70;
    g.name_y = bottom + 14;
    g.name_width = g.width - 84;
    g.options_y = bottom + 56;
    g.buttons_y = wide ? bottom + 56 : bottom + 104;
    float list_right = g.list_x + g.list_width;
    // Size disappears first and date second as the list narrows. A 560-wide dialog has a 364-wide
    // list and shows just the date. 0 marks a hidden column, and name_end then falls back to the
    // next one or to the right edge.
    g.size_x = g.list_width >= 520 ? list_right - 250 : 0.0f;
    g.date_x = g.list_width >= 340 ? list_right - 140 : 0.0f;
    g.name_end = g.size_x > 0 ? g.size_x : g.date_x > 0 ? g.date_x : list_right - 12;
    g.show_all_x = g.x + 14;
    g.hidden_x = g.x + 14 + (wide ? 210.0f : 180.0f);
    g.confirm_x = g.x + g.width - 14 - 104;
    g.cancel_x = g.confirm_x - 10 - 104;
    // The centre of the close button, not its corner: describe subtracts 14 to get its box, and
    // the hover test measures the distance from this point.
    g.close_x = g.x + g.width - 32;
    g.close_y = g.y + 32;
    return g;
}

zt_filedlg_crumbs zt_filedlg_layout_crumbs(const zt_editor* editor, const zt_filedlg_geometry* layout) {
    zt_filedlg_crumbs crumbs{};
    const char* folder = editor->filedlg.folder;
    // Crumb 0 is the root; then every component, runs of '/' counting as one.
    crumbs.start[0] = 0;
    // A path that does not begin with a slash gives crumb 0 an empty range, though the crumb
    // itself still exists, so count is at least 1.
    crumbs.end[0] = folder[0] == '/' ? 1 : 0;
    crumbs.count = 1;
    int i = crumbs.end[0];
    // Offsets point into the folder string, end exclusive: "/srv//data" gives 1..4 for "srv" and
    // 6..10 for "data". The arrays hold 48 crumbs, root included, and components beyond that get
    // none.
    while (folder[i] != '\0' && crumbs.count < ZT_FILEDLG_MAX_CRUMBS) {
        while (folder[i] == '/') i++;
        if (folder[i] == '\0') break;
        int start = i;
        while (folder[i] != '\0' && folder[i] != '/') i++;
        crumbs.start[crumbs.count] = start;
        crumbs.end[crumbs.count] = i;
        crumbs.count++;
    }
    float available = layout->path_bar_width - 12;
    for (int c = 0; c < crumbs.count; c++) {
        char label[LABEL_SIZE];
        if (c == 0) {
            std::snprintf(label, sizeof label, "/");
        } else {
            int n = std::min(crumbs.end[c] - crumbs.start[c], static_cast<int>(sizeof label) - 1);
            std::memcpy(label, folder + crumbs.start[c], static_cast<size_t>(n));
            label[n] = '\0';
        }
        // 8 units of padding on each side. The cap keeps a single long crumb within the bar
        // together with the room for the leading "...".
        crumbs.width[c] = std::min(width_of(label, 13) + 16, available - 40);
    }
    float total = 0;
    crumbs.first = crumbs.count - 1;
    // Walks back from the last crumb, adding the 14-unit gap, and stops at the first one that no
    // longer fits. The last crumb is accepted without a test, so the deepest one stays visible and
    // it is the leading ones that go.
    for (int c = crumbs.count - 1; c >= 0; c--) {
        float add = crumbs.width[c] + (c == crumbs.count - 1 ? 0.0f : 14.0f);
        if (c != crumbs.count - 1 && total + add > available - 40) break;
        total += add;
        crumbs.first = c;
    }
    crumbs.overflow = crumbs.first > 0 ? 1 : 0;
    float x = layout->path_bar_x + 6 + (crumbs.overflow ? 30.0f : 0.0f);
    for (int c = crumbs.first; c < crumbs.count; c++) {
        crumbs.x[c] = x;
        // The gap after the root is 2 because it has no separator icon; the others leave the 14
        // units that draw_path_row centres its icon in.
        x += crumbs.width[c] + (c == 0 ? 2.0f : 14.0f);
    }
    return crumbs;
}

// Writes the text unchanged if it fits the width, otherwise the longest prefix found plus "...". A
// null text counts as empty. When not even one character fits beside them, the three dots are
// written alone, whether or not they fit.
void zt_filedlg_fit_text(char* out, size_t out_size, const char* s, float size, float max_width) {
    if (out == nullptr || out_size == 0) return;
    if (s == nullptr) s = "";
    if (width_of(s, size) <= max_width) {
        zt_utf8_copy(out, out_size, s);
        return;
    }
    size_t length = std::strlen(s);
    size_t room = out_size > 4 ? out_size - 4 : 0;  // "..." and the NUL
    // Room for the longest prefix, the dots and the terminator. The cap on hi below is what keeps
    // the copies inside this buffer and inside the caller's.
    char candidate[TEXT_SIZE + 4];
    // Bisection over the prefix length: the longest prefix that fits with "...".
    size_t lo = 0;
    size_t hi = std::min({length, room, static_cast<size_t>(TEXT_SIZE)});
    while (lo < hi) {
        // Rounds up because a fit sets lo to mid. With lo 4 and hi 5, rounding down would try 4
        // again and never end; rounding up tries 5 and settles it.
        size_t mid = lo + (hi - lo + 1) / 2;
        // The copied length is taken from the character-aware cut, not from mid, so the measured
        // candidate does not end in half a character.
        size_t cut = zt_utf8_fit(s, length, mid);
        std::memcpy(candidate, s, cut);
        // Four bytes: the dots and their terminator.
        std::memcpy(candidate + cut, "...", 4);
        if (width_of(candidate, size) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    size_t cut = zt_utf8_fit(s, length, lo);
    // A buffer under 4 bytes cannot hold the dots with their terminator, so the result is an empty
    // string.
    if (out_size < 4) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, s, cut);
    std::memcpy(out + cut, "...", 4);
}

}  // extern "C"

namespace {

void zt_filedlg_draw_checkbox(const zt_theme& theme, zt_draw_list* list, bool on, const char* label, float x,
                              float center_y) {
    // When off, the outline is a muted square with a smaller surface-coloured one inside it. The
    // label offset of 28 is repeated in draw_name_and_buttons to place the filter text after it.
    if (on) {
        round_rect(list, x, center_y - 9, 18, 18, 2, theme.accent);
        icon(list, x + 9, center_y, ICON_CHECK, 16, theme.on_accent, 0);
    } else {
        round_rect(list, x, center_y - 9, 18, 18, 2, theme.text_muted);
        round_rect(list, x + 2, center_y - 7, 14, 14, 1, theme.surface);
    }
    styled(list, x + 28, center_y, label, theme.text, 14, 0);
}

}  // namespace

extern "C" {

// Computes the geometry once and hands it to all the parts, painting from back to front: window
// veil, shadow, panel, then contents. The overwrite question comes last because it has to cover
// everything else.
void zt_filedlg_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || !editor->filedlg_open) return;
    const zt_filedlg_state& state = editor->filedlg;
    zt_filedlg_geometry g = zt_filedlg_layout(editor);
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;
    // Comes before the test of the draw list, so the accessibility nodes are still produced when
    // there is nothing to draw into.
    if (tree != nullptr) describe(editor, tree, g);
    if (list == nullptr) return;

    float px = editor->pointer_x;
    float py = editor->pointer_y;
    // While the question is open the controls beneath it must not react to the pointer, so this
    // flag switches off their hover highlights.
    bool hover_on = !state.question;
    fill(list, 0, 0, static_cast<float>(editor->window_w), static_cast<float>(editor->window_h),
         with_alpha(theme.scrim, 82.0f / 255.0f));
    if (w().shadow != nullptr) w().shadow(list, g.x, g.y, g.width, g.height, 28, 3);
    round_rect(list, g.x, g.y, g.width, g.height, 28, theme.surface);
    icon(list, g.x + 36, g.y + 32, state.save ? ICON_SAVE : ICON_OPEN, 24, theme.accent, 0);
    styled(list, g.x + 60, g.y + 32, state.title, theme.text, 24, 0);
    // A round target: within 16 units of the centre, slightly less than the 18-unit circle it
    // lights up.
    if (hover_on && std::hypot(px - g.close_x, py - g.close_y) < 16.0f) {
        circle(list, g.close_x, g.close_y, 18, with_alpha(theme.text_muted, theme.hover_alpha));
    }
    ripple(list, g.close_x - 18, g.close_y - 18, 36, 36, 18, theme.text_muted);
    icon(list, g.close_x, g.close_y, ICON_CLOSE, 20, theme.text_muted, 0);

    draw_path_row(editor, list, g, px, py, hover_on);
    line(list, g.x, g.places_y, g.x + g.width, g.places_y, theme.line);
    // A width of 0 means the narrow layout, which has no places column.
    if (g.places_width > 0) draw_places(editor, list, g, px, py, hover_on);
    draw_rows(editor, list, g, px, py, hover_on);
    draw_name_and_buttons(editor, list, g, px, py, hover_on);
    if (state.question) draw_question(editor, list, g, px, py);
}

}  // extern "C"
