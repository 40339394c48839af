// The library chooser ("Escolha uma Extensão"): the libraries of the catalogue
// as cards over the whole window, filtered by a search text and by category
// chips; a click on a card loads its library module.
#pragma once

#include "zt_rect.h"

struct zt_editor;
struct zt_draw_list;
struct zt_text_lines;

inline constexpr int ZT_LIBCHOOSER_MAX_CARDS = 128;
inline constexpr int ZT_LIBCHOOSER_MAX_CHIPS = 65;  // "Tudo" and 64 categories

// Where the chooser's parts lie in a window, from its size, chips and scroll.
struct zt_libchooser_layout {
    float w, h;
    bool narrow;
    float margin;       // 40, or 12 when narrow
    float band_bottom;  // the end of the header band (search field and chips)
    float list_top;     // 8 px below the band
};

extern "C" {

// Opens the chooser with an empty, focused search, every category shown and
// the categories taken from the catalogue; closes the prompt line and the
// context menu.
void zt_libchooser_open(zt_editor* editor);

// The chip rectangles in chip order ("Tudo" first; out may be NULL) for the
// chooser's categories and chosen chip; answers the header band's bottom minus 64.
float zt_libchooser_layout_chips(zt_editor* editor, zt_rect* out);
zt_libchooser_layout zt_libchooser_layout_of(zt_editor* editor);
// The rectangle of visible card i (0-based among the matching cards).
zt_rect zt_libchooser_card_rect(const zt_libchooser_layout* layout, int i, int scroll);
// The catalogue indexes of the cards the search and the chosen category show
// (out has room for ZT_LIBCHOOSER_MAX_CARDS); answers their count.
int zt_libchooser_cards(zt_editor* editor, int* out);
// A card's description as drawn: at most two lines within the card's margins
// (16 px each side) at 14 px, the second ending in "…" when text remains and
// leaving room for the "carregada" badge when the library is loaded.
void zt_libchooser_wrap_description(const char* description, float card_w, bool loaded, zt_text_lines* out);

// Handlers of its overlay row.
bool zt_libchooser_is_open(zt_editor* editor);
void zt_libchooser_draw(zt_editor* editor, zt_draw_list* list);
bool zt_libchooser_pointer(zt_editor* editor, float x, float y);
bool zt_libchooser_key(zt_editor* editor, int key, bool ctrl);
bool zt_libchooser_text(zt_editor* editor, const char* text);
void zt_libchooser_wheel(zt_editor* editor, float steps);
// Scrolls the card list forward by `change` pixels at once, within its
// range (nothing while closed); answers how far it moved.
float zt_libchooser_scroll_by(zt_editor* editor, float change);

}  // extern "C"
