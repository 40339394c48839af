// The QR overlays: the share payload read back from untrusted text, parts cut
// at UTF-8 boundaries, the share overlay's cycle, drawing and input, and the
// receive overlay collecting parts (in any order, with repeats, of one share
// only) and importing their text at its drop point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../services/scratchblocks_fixture.h"
#include "zt_a11y.h"
#include "zt_commands.h"
#include "zt_context_menu.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_edinput.h"
#include "zt_qr_overlays.h"
#include "zt_tabs.h"
#include "zt_widgets.h"

namespace {

// Follows a shared text from its cut into parts, through payloads of the form
// ZT1|id|part|count|data, to the joined text and the blocks imported from it. The QrPayload tests
// call the parsing, cutting and collecting functions on plain bytes and a local state. The
// QrOverlays tests work on an editor: opening an overlay fills its state, fed payloads or a new
// frame_clock_ms move it on, and a draw shows it in the draw list and the accessibility tree. This
// sample gives two stacks, one with a nested block and a non-ASCII letter.
constexpr const char* kStacks = "when flag clicked\nrepeat (3)\n  say [olá]\nend\n\nsay [fim]\n";

// The size travels with the pointer, so a NUL inside the payload does not cut it short.
bool parse(const std::string& payload, zt_qr_payload* out) {
    return zt_qr_payload_parse(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), out);
}

// The payloads of every part of a shared text, cut as the share overlay cuts.
std::vector<std::string> payloads_of(const std::string& text, const char* id) {
    std::vector<std::string> out;
    int count = zt_qr_share_part_count(text.data(), text.size());
    for (int i = 0; i < count; i++) {
        size_t start = 0, length = 0;
        EXPECT_TRUE(zt_qr_share_part(text.data(), text.size(), i, &start, &length));
        // Parts are indexed from 0 in the code but numbered from 1 in the payload: index 0 of 3 is
        // written as "|1|3|".
        out.push_back("ZT1|" + std::string(id) + "|" + std::to_string(i + 1) + "|" + std::to_string(count) + "|" +
                      text.substr(start, length));
    }
    return out;
}

TEST(QrPayload, FieldsAreReadWithRangeChecks) {
    struct row {
        std::string payload;
        bool ok;
        const char* id;
        int part, count;
        // Position of the first data byte, which is the length of the header: "ZT1|ab12|1|3|"
        // takes 13 bytes.
        size_t offset;
    };
    // Limits are tested from both sides: an id of seven characters passes and one of eight fails,
    // a count of 4096 passes and 4097 fails. Empty data is valid, and its offset then equals the
    // payload's size, 10 in the second row.
    const row rows[] = {
        {"ZT1|ab12|1|3|dados", true, "ab12", 1, 3, 13},
        {"ZT1|a|3|3|", true, "a", 3, 3, 10},
        {"ZT1|1234567|4096|4096|x", true, "1234567", 4096, 4096, 22},
        {std::string("ZT1|ab|1|1|a\0b", 14), true, "ab", 1, 1, 11},
        {"ZT1|12345678|1|1|x", false, "", 0, 0, 0},   // eight digits
        {"ZT1|AB12|1|1|x", false, "", 0, 0, 0},       // upper case
        {"ZT1||1|1|x", false, "", 0, 0, 0},           // no id
        {"ZT1|ab|0|3|x", false, "", 0, 0, 0},         // part 0
        {"ZT1|ab|4|3|x", false, "", 0, 0, 0},         // part above the count
        {"ZT1|ab|1|4097|x", false, "", 0, 0, 0},      // count above 4096
        {"ZT1|ab|1|0|x", false, "", 0, 0, 0},         // count 0
        {"ZT1|ab|99999999999999999999|1|x", false, "", 0, 0, 0},  // would overflow an int
        {"ZT1|ab|1|2147483648|x", false, "", 0, 0, 0},
        {"ZT1|ab|-1|3|x", false, "", 0, 0, 0},
        {"ZT1|ab|+1|3|x", false, "", 0, 0, 0},
        {"ZT1|ab| 1|3|x", false, "", 0, 0, 0},
        {"ZT1|ab|1|3", false, "", 0, 0, 0},           // no data offset
        {"ZT1|ab|1|3x|", false, "", 0, 0, 0},
        {"ZT2|ab|1|1|x", false, "", 0, 0, 0},
        {"ZT1|a|", false, "", 0, 0, 0},               // seven bytes
        {"", false, "", 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.payload);
        zt_qr_payload out{};
        ASSERT_EQ(parse(r.payload, &out), r.ok);
        // For a refused payload only the answer is checked, so the remaining columns of those rows
        // are fillers.
        if (!r.ok) continue;
        EXPECT_STREQ(out.share_id, r.id);
        EXPECT_EQ(out.part, r.part);
        EXPECT_EQ(out.count, r.count);
        EXPECT_EQ(out.data_offset, r.offset);
    }
    zt_qr_payload out{};
    // A null pointer is refused even though the size claims ten bytes.
    EXPECT_FALSE(zt_qr_payload_parse(nullptr, 10, &out));
}

TEST(QrPayload, PartsAreCutAtCharacterBoundariesAndJoinBack) {
    struct row {
        const char* name;
        std::string text;
        std::vector<size_t> lengths;
    };
    // Every byte is a UTF-8 continuation byte, so moving a cut back never finds a character start.
    // The cut then has to stay at 220, or the first part would be empty and the cutting would not
    // advance.
    const std::string continuation(300, '\x80');
    // A part holds at most 220 bytes, and a cut inside a character moves back to its start. With
    // 219 letters before the two-byte é, the cut at 220 would split it, so the first part ends at
    // 219 and the second holds é and b, 3 bytes.
    const row rows[] = {
        {"empty", "", {}},
        {"220 bytes", std::string(220, 'a'), {220}},
        {"221 bytes", std::string(221, 'a'), {220, 1}},
        {"byte 220 inside a two-byte character", std::string(219, 'a') + "é" + "b", {219, 3}},
        {"byte 220 inside a four-byte character", std::string(218, 'a') + "😀", {218, 4}},
        {"no boundary to move back to", continuation, {220, 80}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(zt_qr_share_part_count(r.text.data(), r.text.size()), static_cast<int>(r.lengths.size()));
        std::string joined;
        for (size_t i = 0; i < r.lengths.size(); i++) {
            size_t start = 0, length = 0;
            ASSERT_TRUE(zt_qr_share_part(r.text.data(), r.text.size(), static_cast<int>(i), &start, &length));
            // Each part starts where the earlier ones ended, so there is neither a gap nor an
            // overlap.
            EXPECT_EQ(start, joined.size());
            EXPECT_EQ(length, r.lengths[i]);
            joined += r.text.substr(start, length);
        }
        EXPECT_EQ(joined, r.text);
        // An index equal to the count is refused, and since both outputs are null here, the
        // refusal must not write through them. For the empty text this is already index 0.
        EXPECT_FALSE(zt_qr_share_part(r.text.data(), r.text.size(), static_cast<int>(r.lengths.size()), nullptr,
                                      nullptr));
    }
}

TEST(QrPayload, CollectionKeepsOneShareAndJoinsItsPartsInOrder) {
    struct row {
        const char* name;
        std::vector<std::string> fed;
        std::string joined;  // empty: never complete
    };
    const std::string nul_text("a\0b", 3);
    // In the first row the repeat "X" of part 3 does not replace "C", so the join gives "ABC". In
    // the second, share b drops the "A" of share a, and the return to a drops "Y", which leaves
    // one part of two. A changed count resets the collection in the same way.
    const row rows[] = {
        {"order 3, 1, 2 with repeats", {"ZT1|a|3|3|C", "ZT1|a|3|3|X", "ZT1|a|1|3|A", "ZT1|a|1|3|A", "ZT1|a|2|3|B"},
         "ABC"},
        {"a part of another share starts over", {"ZT1|a|1|2|A", "ZT1|b|2|2|Y", "ZT1|a|2|2|B"}, ""},
        {"another share is then collected on its own", {"ZT1|a|1|2|A", "ZT1|b|2|2|Y", "ZT1|b|1|2|X"}, "XY"},
        {"a changed count starts over", {"ZT1|a|1|2|A", "ZT1|a|2|3|B", "ZT1|a|2|2|B"}, ""},
        {"payloads of other formats are ignored", {"ZT1|a|1|1", "hello", "ZT1|a|1|1|ok"}, "ok"},
        {"NUL bytes are kept", {std::string("ZT1|a|2|2|b\0", 12), std::string("ZT1|a|1|2|a\0", 12)},
         std::string("a\0b\0", 4)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_qr_receive_state state{};
        bool complete = false;
        for (const std::string& payload : r.fed) {
            // Checked before each payload, so completion may be reported only for the last one
            // fed.
            ASSERT_FALSE(complete) << "complete before the last payload";
            complete = zt_qr_receive_collect(&state, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        }
        EXPECT_EQ(complete, !r.joined.empty());
        size_t length = 0;
        // The join gives null while parts are missing. Otherwise the length comes back separately,
        // because the text may hold NUL bytes.
        char* text = zt_qr_receive_join(&state, &length);
        if (r.joined.empty()) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, length), r.joined);
        }
        // The joined text belongs to the caller. Freeing null does nothing, so the incomplete rows
        // can share this line.
        std::free(text);
        // Forgetting must also work on a half-filled collection, and it leaves the state empty
        // with no pointer to the released parts.
        zt_qr_receive_forget(&state);
        EXPECT_EQ(state.parts, nullptr);
        EXPECT_EQ(state.share_id[0], '\0');
    }
}

// A headless editor with its widgets and an accessibility tree.
class QrOverlays : public sbtest::Editor {
protected:
    void SetUp() override {
        sbtest::Editor::SetUp();
        // The widget table is global, so the copy taken here is put back in TearDown, before the
        // base fixture takes the editor down.
        saved_widgets = *zt_widgets();
        *zt_widgets() = *zt_widgets_module_table();
        editor->window_w = 1280;
        editor->window_h = 800;
        // A tree the base fixture already made is kept; a second one would leave the first without
        // an owner.
        editor->a11y = editor->a11y != nullptr ? editor->a11y : zt_a11y_tree_new();
        editor->a11y_enabled = 1;
    }
    void TearDown() override {
        *zt_widgets() = saved_widgets;
        sbtest::Editor::TearDown();
    }
    // Hands a payload to the receiver directly, so the tests can choose order and repeats without
    // a camera.
    void feed(const std::string& payload) {
        zt_qr_receive_part(editor, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    }
    std::string status() const { return editor->status; }
    // A root of -1 writes the whole tab; a block index writes the stack of that root.
    std::string stack_text(int root) { return sbtest::take(zt_scratchblocks_tab_to_text(editor, &store(), root)); }

    // Draws one overlay; answers the texts drawn and leaves the tree filled.
    std::vector<std::string> draw(void (*overlay)(zt_editor*, zt_draw_list*), int* rects = nullptr) {
        // The overlay has to be drawn between the begin and end of a frame for its nodes to enter
        // the tree, so node lookups in the tests come after a draw.
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
        zt_draw_list* list = zt_draw_list_acquire();
        std::vector<std::string> texts;
        overlay(editor, list);
        int fills = 0;
        for (int i = 0; i < list->count; i++) {
            // The text is copied into a std::string because the command that holds it goes back
            // with the list below.
            if (list->commands[i].kind == ZT_DRAW_TEXT) texts.push_back(list->commands[i].payload.text);
            if (list->commands[i].kind == ZT_DRAW_RECT) fills++;
        }
        if (rects != nullptr) *rects = fills;
        zt_draw_list_release(list);
        zt_a11y_end_frame(editor->a11y);
        return texts;
    }
    std::string node_value(int role, const char* name) {
        int node = zt_a11y_find_named(editor->a11y, -1, role, name, 0);
        // A missing node answers "(none)", which keeps it apart from a node whose value is empty.
        return node >= 0 ? zt_a11y_node_at(editor->a11y, node)->value : "(none)";
    }
    void card(float* x, float* y, float* w, float* h) { zt_qr_card_rect(editor, x, y, w, h); }

    zt_widgets_table saved_widgets{};
};

bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(QrOverlays, TheCardFitsTheWindow) {
    struct row {
        int w, h;
        float x, y, cw, ch;
    };
    // The card is centred, at most 440 by 568, keeps 16 px free on each side, and stays 128 px
    // taller than wide. At 400 px of window width it is 400 - 32 = 368 wide and 496 high, with y
    // at (800 - 496) / 2 = 152. At 500 px of height it is 468 high, so 340 wide.
    const row rows[] = {{1280, 800, 420, 116, 440, 568}, {400, 800, 16, 152, 368, 496}, {1280, 500, 470, 16, 340, 468}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        editor->window_w = r.w;
        editor->window_h = r.h;
        float x, y, w, h;
        card(&x, &y, &w, &h);
        EXPECT_FLOAT_EQ(x, r.x);
        EXPECT_FLOAT_EQ(y, r.y);
        EXPECT_FLOAT_EQ(w, r.cw);
        EXPECT_FLOAT_EQ(h, r.ch);
    }
}

TEST_F(QrOverlays, NothingToShareOpensNothing) {
    zt_qr_share_start(editor, "Compartilhar blueprint", nullptr);
    EXPECT_FALSE(zt_qr_share_is_open(editor));
    EXPECT_EQ(status(), "Nada para compartilhar");
    EXPECT_FALSE(editor->status_ok);
    zt_qr_share_start_current_tab(editor);  // an empty tab
    EXPECT_FALSE(zt_qr_share_is_open(editor));
    EXPECT_EQ(status(), "Nada para compartilhar");
}

TEST_F(QrOverlays, ASharedTextCyclesOnePartASecond) {
    // Set before the start, because the share records this clock as the beginning of its cycle.
    editor->frame_clock_ms = 5000;
    std::string text = std::string(221, 'a');
    // 221 bytes is the shortest ASCII text that needs two parts. The heap copy is handed over to
    // the share, so the test does not free it.
    zt_qr_share_start(editor, "Compartilhar blueprint", strdup(text.c_str()));
    ASSERT_TRUE(zt_qr_share_is_open(editor));
    const zt_qr_share_state& share = editor->qr_share;
    EXPECT_EQ(share.part_count, 2);
    EXPECT_EQ(share.start_ms, 5000);
    // With -1 no part is pinned and the clock chooses which one is shown.
    EXPECT_EQ(share.pinned_part, -1);
    ASSERT_EQ(std::strlen(share.share_id), 4u);
    EXPECT_EQ(std::string(share.share_id).find_first_not_of("0123456789abcdef"), std::string::npos);
    // The part is the whole seconds since the start, modulo the count: 5999 - 5000 gives 0, 7000
    // gives 2 % 2 = 0, and 8500 gives 3 % 2 = 1.
    const int expected[][2] = {{5000, 0}, {5999, 0}, {6000, 1}, {7000, 0}, {8500, 1}};
    for (const auto& step : expected) {
        SCOPED_TRACE(step[0]);
        editor->frame_clock_ms = step[0];
        EXPECT_EQ(zt_qr_share_current_part(editor), step[1]);
        std::vector<std::string> texts = draw(zt_qr_share_draw);
        EXPECT_TRUE(has(texts, "Parte " + std::to_string(step[1] + 1) + " de 2"));
        EXPECT_EQ(node_value(ZT_ROLE_TEXT, "Parte"), "Parte " + std::to_string(step[1] + 1) + " de 2");
    }
    // Each payload holds its own part, the whole within 283 bytes.
    char payload[ZT_QR_PAYLOAD_SIZE];
    size_t length = zt_qr_share_payload(&share, 0, payload, sizeof payload);
    EXPECT_EQ(std::string(payload, length), "ZT1|" + std::string(share.share_id) + "|1|2|" + std::string(220, 'a'));
    length = zt_qr_share_payload(&share, 1, payload, sizeof payload);
    EXPECT_EQ(std::string(payload, length), "ZT1|" + std::string(share.share_id) + "|2|2|a");
    // A part past the last one writes no payload and answers length 0.
    EXPECT_EQ(zt_qr_share_payload(&share, 2, payload, sizeof payload), 0u);
    // The clock's wrap keeps the cycle going.
    editor->qr_share.start_ms = -500;
    // 600 - (-500) is 1100 ms elapsed, one whole second, hence the second part.
    editor->frame_clock_ms = 600;
    EXPECT_EQ(zt_qr_share_current_part(editor), 1);
}

TEST_F(QrOverlays, TheShareOverlayDrawsTheCodeAndClosesOnItsInputs) {
    editor->frame_clock_ms = 1000;
    zt_qr_share_start(editor, "Compartilhar pilha", strdup(std::string(300, 'x').c_str()));
    int rects = 0;
    std::vector<std::string> texts = draw(zt_qr_share_draw, &rects);
    EXPECT_TRUE(has(texts, "Compartilhar pilha"));
    EXPECT_TRUE(has(texts, "Parte 1 de 2"));
    EXPECT_TRUE(has(texts, "No outro Zentro: botão direito na área › Receber blocos"));
    EXPECT_TRUE(has(texts, "Fechar"));
    EXPECT_GT(rects, 100);  // the module runs
    EXPECT_GE(zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_DIALOG, "Compartilhar pilha", 0), 0);
    EXPECT_GE(zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_BUTTON, "Fechar", 0), 0);

    float x, y, w, h;
    card(&x, &y, &w, &h);
    struct row {
        const char* name;
        int key;           // 0: a press at (px, py)
        float px, py;
        bool stays_open;
    };
    // The press on Fechar is measured from the card's lower right corner, so it follows the card
    // if its size changes. The outside press lies 5 px left of the card's edge.
    const row rows[] = {
        {"a letter", 64, 0, 0, true},
        {"a press on the code", 0, x + w / 2, y + h / 2, true},
        {"Escape", 1, 0, 0, false},
        {"Enter", 2, 0, 0, false},
        {"a press outside the card", 0, x - 5, y + 10, false},
        {"a press on Fechar", 0, x + w - 24 - 45, y + h - 30, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts its own share, so a row that closed the overlay does not affect the
        // next. After a row that left it open, the start replaces the running share.
        zt_qr_share_start(editor, "Compartilhar pilha", strdup("say [oi]"));
        ASSERT_TRUE(zt_qr_share_is_open(editor));
        // The answer is true even when nothing closes: the open overlay swallows input it has no
        // use for, and none reaches the editor beneath.
        EXPECT_TRUE(r.key != 0 ? zt_qr_share_key(editor, r.key, false) : zt_qr_share_pointer(editor, r.px, r.py));
        EXPECT_EQ(zt_qr_share_is_open(editor), r.stays_open);
        // Closing also drops the text, leaving a null pointer and not one to released memory.
        EXPECT_EQ(editor->qr_share.text != nullptr, r.stays_open);
    }
}

TEST_F(QrOverlays, TheShownCodeFollowsTheShareAndThePart) {
    // The module rectangles of one drawing, as text.
    auto modules = [this] {
        zt_draw_list* list = zt_draw_list_acquire();
        zt_qr_share_draw(editor, list);
        std::string out;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            // Positions are enough to tell two codes apart, since a different pattern of modules
            // puts its rectangles in different places.
            if (c.kind == ZT_DRAW_RECT) out += std::to_string(c.x) + "," + std::to_string(c.y) + " ";
        }
        zt_draw_list_release(list);
        return out;
    };
    editor->frame_clock_ms = 1000;
    zt_qr_share_start(editor, "Compartilhar pilha", strdup("say [a]"));
    const std::string a = modules();
    // Clock, title, part number and text length all match the first share, so a drawing cached by
    // those alone would wrongly show the old code.
    zt_qr_share_start(editor, "Compartilhar pilha", strdup("say [b]"));
    const std::string b = modules();
    EXPECT_NE(a, b);  // not the code kept from the previous share
    zt_qr_share_start(editor, "Compartilhar pilha", strdup(std::string(300, 'c').c_str()));
    const std::string first = modules();
    editor->frame_clock_ms = 2000;
    const std::string second = modules();
    EXPECT_NE(first, second);
    // Two seconds after the start the two-part cycle is back at part 0, and its drawing must match
    // the first one exactly.
    editor->frame_clock_ms = 3000;
    EXPECT_EQ(modules(), first);
}

TEST_F(QrOverlays, TheContextMenuSharesAStackFromItsTopOrTheWholeTab) {
    char error[200] = "";
    int roots[4];
    // The two roots are needed below to name the stacks, so a failed import ends the test and
    // prints the importer's message.
    ASSERT_EQ(zt_scratchblocks_import_at(editor, &store(), kStacks, 40, 40, roots, 4, error, sizeof error), 2) << error;
    int inside = store().blocks[roots[0]].next;  // the repeat below the hat
    ASSERT_GE(inside, 0);
    struct row {
        int action;
        int block;
        const char* title;
        std::string text;
    };
    // Action 22 on the repeat must share from the hat above it, not from the block pressed. Action
    // 23 takes the whole tab and is run with no block.
    const row rows[] = {
        {22, inside, "Compartilhar pilha", stack_text(roots[0])},
        {22, roots[1], "Compartilhar pilha", stack_text(roots[1])},
        {23, -1, "Compartilhar blueprint", stack_text(-1)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.action);
        // Closed first, so that the open overlay checked below can only come from this action.
        zt_qr_share_close(editor);
        // The action finds its target in these menu fields, which are set by hand in place of a
        // real press.
        zt_pointer(editor)->menu_block = r.block;
        zt_pointer(editor)->menu_group = -1;
        zt_menu_context_action_run(editor, r.action);
        ASSERT_TRUE(zt_qr_share_is_open(editor));
        EXPECT_STREQ(editor->qr_share.title, r.title);
        EXPECT_EQ(std::string(editor->qr_share.text), r.text);
    }
    // If both texts were equal, sharing a stack and sharing the tab could be mixed up without any
    // row failing.
    EXPECT_NE(stack_text(-1), stack_text(roots[0]));
}

TEST_F(QrOverlays, ReceivingShowsTheCameraMessageAndClosesOnItsInputs) {
    zt_qr_receive_open(editor, 10, 20);
    ASSERT_TRUE(zt_qr_receive_is_open(editor));
    EXPECT_FALSE(editor->qr_receive.camera_running);
    // The overlay opens even when no camera can run, and keeps the reason in its status for
    // drawing.
    EXPECT_STREQ(editor->qr_receive.status, "Camera nao suportada neste sistema");
    std::vector<std::string> texts = draw(zt_qr_receive_draw);
    for (const char* text : {"Receber blocos", "Sem câmera", "Camera nao suportada neste sistema", "Cancelar"}) {
        EXPECT_TRUE(has(texts, text)) << text;
    }
    EXPECT_EQ(node_value(ZT_ROLE_ALERT, "Recebimento"), "Sem câmera");
    EXPECT_GE(zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_DIALOG, "Receber blocos", 0), 0);
    EXPECT_GE(zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_BUTTON, "Cancelar", 0), 0);

    // One part of four leaves the collection incomplete, so the overlay stays open, and progress
    // replaces the camera notice in the alert.
    feed("ZT1|ab|1|4|x");
    texts = draw(zt_qr_receive_draw);
    EXPECT_TRUE(has(texts, "Recebidas 1 de 4 partes"));
    EXPECT_EQ(node_value(ZT_ROLE_ALERT, "Recebimento"), "Recebidas 1 de 4 partes");

    float x, y, w, h;
    card(&x, &y, &w, &h);
    struct row {
        const char* name;
        int key;
        float px, py;
        bool stays_open;
    };
    // Unlike in the share overlay, Enter does not close this one; Escape, the button or a press
    // outside does.
    const row rows[] = {
        {"Enter", 2, 0, 0, true},
        {"a press on the view", 0, x + w / 2, y + h / 2, true},
        {"Escape", 1, 0, 0, false},
        {"a press outside the card", 0, x + w + 3, y + h / 2, false},
        {"a press on Cancelar", 0, x + w - 24 - 50, y + h - 30, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_qr_receive_open(editor, 0, 0);
        // Gives the state a part to hold, so the check on parts below shows that closing releases
        // it.
        feed("ZT1|ab|1|4|x");
        EXPECT_TRUE(r.key != 0 ? zt_qr_receive_key(editor, r.key, false) : zt_qr_receive_pointer(editor, r.px, r.py));
        EXPECT_EQ(zt_qr_receive_is_open(editor), r.stays_open);
        EXPECT_EQ(editor->qr_receive.parts != nullptr, r.stays_open);
    }
}

TEST_F(QrOverlays, ReceivingIntoAnImageTabOpensNothing) {
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    zt_tab_select(editor, editor->tab_count - 1);
    zt_qr_receive_open(editor, 0, 0);
    EXPECT_FALSE(zt_qr_receive_is_open(editor));
    // A refused open must leave no scanner behind, since there is no open overlay whose closing
    // would release it.
    EXPECT_EQ(editor->qr_receive.scanner, nullptr);
}

TEST_F(QrOverlays, ReceivedPartsInAnyOrderBecomeTheStacksAtTheDropPoint) {
    // The sample's 57 bytes and the added stack's 415 make 472, which is cut into 220, 220 and 32.
    // Both cuts fall inside the run of z, so no character moves them.
    std::string text = std::string(kStacks) + "\nsay [" + std::string(400, 'z') + " ação]\n";
    std::vector<std::string> payloads = payloads_of(text, "c0de");
    ASSERT_EQ(payloads.size(), 3u);
    zt_qr_receive_open(editor, 300, 200);
    feed("ZT1|beef|1|2|say [outra]\n");  // a part of another share, dropped by the next ones
    // Indexes 2 and 0 are each fed twice; received counts distinct parts, so it stands at 2 and
    // the overlay stays open.
    for (int i : {2, 0, 2, 0}) {
        feed(payloads[static_cast<size_t>(i)]);
        EXPECT_TRUE(zt_qr_receive_is_open(editor));
    }
    EXPECT_EQ(editor->qr_receive.received, 2);
    EXPECT_EQ(store().stack_count, 0);
    // The missing middle part completes the share, and this same call joins the text, imports the
    // blocks and closes the overlay.
    feed(payloads[1]);
    EXPECT_FALSE(zt_qr_receive_is_open(editor));
    EXPECT_EQ(status(), "Recebido: 3 pilha(s)");
    EXPECT_TRUE(editor->status_ok);
    ASSERT_EQ(store().stack_count, 3);
    // The tab written back equals the sent text byte for byte, which also proves the order of the
    // parts and of the stacks.
    EXPECT_EQ(stack_text(-1), text);
    int first = store().stacks[0];
    // The first stack lands on the drop point passed when the overlay was opened.
    EXPECT_FLOAT_EQ(store().blocks[first].x, 300);
    EXPECT_FLOAT_EQ(store().blocks[first].y, 200);
    // Each further stack lies 24 px below the box of the one before.
    for (int s = 1; s < 3; s++) {
        float min_x = 0, min_y = 0, max_x = 0, max_y = 0, top_x = 0, top_y = 0, end_x = 0, end_y = 0;
        // Stacks differ in height, so the expected top comes from the measured bounds of the stack
        // before, not from a fixed step.
        zt_eblock_stack_bounds(&store(), store().stacks[s - 1], &min_x, &min_y, &max_x, &max_y);
        zt_eblock_stack_bounds(&store(), store().stacks[s], &top_x, &top_y, &end_x, &end_y);
        EXPECT_FLOAT_EQ(top_y, max_y + 24.0f) << s;
        EXPECT_FLOAT_EQ(store().blocks[store().stacks[s]].x, 300) << s;
    }
    EXPECT_EQ(editor->qr_receive.parts, nullptr);
    EXPECT_EQ(editor->qr_receive.scanner, nullptr);
}

TEST_F(QrOverlays, ATextWithoutBlocksOrWithANulByteImportsNothing) {
    struct row {
        const char* name;
        std::string data;
        std::string status;
    };
    // The length 17 is given explicitly because a string built from the bare literal would end at
    // the NUL.
    const row rows[] = {
        {"no blocks", "\n\n", "O QR não trouxe blocos"},
        {"a NUL byte", std::string("say [a]\n\0say [b]\n", 17), "O QR não trouxe blocos: o texto recebido tem um byte nulo"},
        {"an unknown block", "xyzzy plugh\n", "O QR não trouxe blocos: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_qr_receive_open(editor, 40, 40);
        // Part 1 of 1 completes the share at once, so a single feed reaches the import.
        feed("ZT1|ab|1|1|" + r.data);
        EXPECT_FALSE(zt_qr_receive_is_open(editor));
        // Only the beginning is compared, because for the unknown block more text may follow the
        // colon.
        EXPECT_EQ(status().substr(0, r.status.size()), r.status);
        EXPECT_FALSE(editor->status_ok);
        // A failed import closes the overlay too, but adds no stack to the tab.
        EXPECT_EQ(store().stack_count, 0);
    }
}

}  // namespace
