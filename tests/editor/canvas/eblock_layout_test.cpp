// Stack layout: label segments, sizes, placement, slides, stack queries, hit
// tests and JSON forms, on small stores with a text width of 6 per byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blocks_fixture.h"
#include "zt_canvas.h"
#include "zt_eblock_hit.h"
#include "zt_eblock_json.h"
#include "zt_eblock_layout.h"
#include "zt_editor_words.h"
#include "zt_json.h"

namespace {

using blockstest::BlocksTest;
using Strings = std::vector<std::string>;

class LayoutTest : public BlocksTest {};

TEST_F(LayoutTest, LabelSegmentsFollowTheSpecThenUnseenInputs) {
    struct Row {
        const char* type;
        const char* text0;
        Strings expected;
    };
    const Row rows[] = {
        {"T.Repeat", nullptr, {"repita", "#0", "vezes"}},
        {"T.Add", nullptr, {"#0", "+", "#1"}},                             // blank-only texts vanish
        {"T.Third", nullptr, {"antes", "depois", "a", "#0", "b", "#1"}},   // %3 of two inputs adds no slot
        {"T.NoSpec", nullptr, {"NoSpec", "largura", "#0", "#1"}},          // port names, a nameless port only a slot
        {"T.StackCode", nullptr, {"código da pilha"}},                     // a substack input is no segment
        {"Control.Repeat", nullptr, {"repita", "#0", "vezes"}},            // the table wins over the type's spec
        {"Port.In", "", {"parâmetro"}},
        {"Port.In", "n", {"n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        int b = make(row.type);
        if (row.text0 != nullptr) std::strcpy(at(b).input_texts[0], row.text0);
        zt_eblock_layout_label(&store(), b);
        EXPECT_EQ(segments(b), row.expected);
    }
}

TEST_F(LayoutTest, ADefineHatShowsItsPrototype) {
    int b = make("Port.Define");  // named "meu bloco" by default
    zt_eblock_layout_label(&store(), b);
    EXPECT_EQ(segments(b), (Strings{"defina", "<prototype>"}));
    // The name, 9 × 6 wide, 8 from either edge, and 8 more for the band.
    EXPECT_FLOAT_EQ(at(b).segments[1].width, 8 + 54 + 8 + 8);
    EXPECT_FLOAT_EQ(at(b).header_height, 38);
    EXPECT_FLOAT_EQ(at(b).height, 18 + 38);
}

TEST_F(LayoutTest, ABlockWhoseTypeIsGoneShowsItsStoredName) {
    int b = make("T.Say");
    at(b).type = nullptr;
    std::strcpy(at(b).type_name, "Sumiu.X");
    zt_eblock_layout_label(&store(), b);
    EXPECT_EQ(segments(b), Strings{"Sumiu.X"});
    int length = 0;
    const char* text = zt_eblock_segment_text(&at(b), 0, &length);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Sumiu.X");
}

TEST_F(LayoutTest, SegmentsAreTrimmedAndCappedAtForty) {
    zt_eblock block{};
    zt_eblock_add_segment(&block, -1, "   ", 3);
    EXPECT_EQ(block.segment_count, 0);
    zt_eblock_add_segment(&block, -1, "  ab ", 5);
    ASSERT_EQ(block.segment_count, 1);
    EXPECT_EQ(std::string(block.segments[0].text, static_cast<size_t>(block.segments[0].length)), "ab");
    for (int i = 0; i < 45; i++) zt_eblock_add_segment(&block, 0, nullptr, 0);
    EXPECT_EQ(block.segment_count, ZT_EBLOCK_MAX_SEGMENTS);
}

TEST_F(LayoutTest, SizesOfCommandsSlotsAndMouths) {
    int say = make("T.Say");  // "diga" + slot "Olá"
    int longer = make("T.Say", {"Olá, mundo"});
    int empty = make("T.Say", {""});
    int lines = make("T.Say", {"ab\ncd"});
    int branch = make("T.IfElse");
    for (int b : {say, longer, empty, lines, branch}) zt_eblock_layout_label(&store(), b);

    // The label is as wide as its measured text; the slot starts after it and
    // the block ends as far after the slot as the label starts before.
    const zt_label_segment& label = at(say).segments[0];
    EXPECT_FLOAT_EQ(label.width, blockstest::fake_text_width("diga", ZT_BLOCK_TEXT_SIZE));
    EXPECT_GT(at(say).input_x[0], label.x + label.width);
    EXPECT_FLOAT_EQ(at(say).width - (at(say).input_x[0] + at(say).input_w[0]), label.x);
    // A longer text widens the slot and the block by its extra measured width.
    const float extra = blockstest::fake_text_width("Olá, mundo", ZT_BLOCK_TEXT_SIZE) -
                        blockstest::fake_text_width("Olá", ZT_BLOCK_TEXT_SIZE);
    EXPECT_FLOAT_EQ(at(longer).input_x[0], at(say).input_x[0]);
    EXPECT_FLOAT_EQ(at(longer).input_w[0] - at(say).input_w[0], extra);
    EXPECT_FLOAT_EQ(at(longer).width - at(say).width, extra);
    EXPECT_FLOAT_EQ(at(say).input_h[0], 21);
    EXPECT_FLOAT_EQ(at(say).height, 36);
    EXPECT_FLOAT_EQ(at(say).input_y[0], 7.5f);

    EXPECT_FLOAT_EQ(at(empty).input_w[0], 28);  // an empty slot
    EXPECT_FLOAT_EQ(at(empty).input_h[0], 21);
    EXPECT_FLOAT_EQ(at(lines).input_h[0], 36);  // two lines: 15 × 2 + 6

    // Two mouths, 22 each when empty, with the 26-px arm between them.
    EXPECT_FLOAT_EQ(at(branch).mouth_top[0], 36);
    EXPECT_FLOAT_EQ(at(branch).mouth_height[0], 22);
    EXPECT_FLOAT_EQ(at(branch).mouth_top[1], 36 + 22 + 26);
    EXPECT_FLOAT_EQ(at(branch).mouth_height[1], 22);
    EXPECT_FLOAT_EQ(at(branch).height, 36 + 22 + 26 + 22 + 22);
    EXPECT_FLOAT_EQ(at(branch).width, 150);
    EXPECT_FLOAT_EQ(at(branch).input_w[0], 40);  // an empty boolean slot
    EXPECT_FLOAT_EQ(at(branch).input_h[0], 20);
}

TEST_F(LayoutTest, APluggedScriptInputSitsInsideItsSlot) {
    int code = make("T.Code");
    int add = make("T.Add");
    zt_eblock_put_input(&store(), code, 0, add);
    stack(100, 200, {code});
    zt_eblock_relayout_all(&store());
    EXPECT_FLOAT_EQ(at(code).input_w[0], at(add).width + 8);
    EXPECT_FLOAT_EQ(at(code).input_h[0], at(add).height + 6);
    EXPECT_FLOAT_EQ(at(add).layout_x, 100 + at(code).input_x[0] + 4);
    EXPECT_FLOAT_EQ(at(add).layout_y, 200 + at(code).input_y[0] + 3);
}

TEST_F(LayoutTest, MouthChainsAndStacksArePlacedBelowEachOther) {
    int repeat = make("T.Repeat");
    int a = make("T.Say");
    int b = make("T.Say");
    int after = make("T.Say");
    stack(10, 20, {repeat, after});
    zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, a);
    zt_eblock_link(&store(), a, ZT_SLOT_NEXT, b);
    zt_eblock_relayout_all(&store());
    EXPECT_FLOAT_EQ(at(a).layout_x, 10 + 16);
    EXPECT_FLOAT_EQ(at(a).layout_y, 20 + at(repeat).mouth_top[0]);
    EXPECT_FLOAT_EQ(at(b).layout_y, at(a).layout_y + at(a).height);
    EXPECT_FLOAT_EQ(at(repeat).mouth_height[0], at(a).height + at(b).height);
    EXPECT_FLOAT_EQ(at(after).layout_y, 20 + at(repeat).height);

    float x0, y0, x1, y1;
    zt_eblock_stack_bounds(&store(), repeat, &x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x0, 10);
    EXPECT_FLOAT_EQ(y0, 20);
    EXPECT_FLOAT_EQ(y1, at(after).layout_y + at(after).height);
    zt_eblock_stack_bounds(&store(), -1, &x0, &y0, &x1, &y1);
    EXPECT_FLOAT_EQ(x0, 1e9f);
    EXPECT_FLOAT_EQ(x1, -1e9f);
}

TEST_F(LayoutTest, HitTestsFindNestedBlocksArmsAndMissEmptyMouths) {
    int repeat = make("T.Repeat");
    int inner = make("T.Say");
    int hat = make("T.Hat");
    stack(0, 0, {repeat});
    zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, inner);
    stack(0, 300, {hat});
    int lone = make("T.Repeat");
    stack(400, 0, {lone});
    zt_eblock_relayout_all(&store());
    const zt_eblock& r = at(lone);
    struct Row {
        const char* name;
        float x, y;
        int expected;
    };
    const Row rows[] = {
        {"the inner block", 30, 40, inner},
        {"the header", 5, 5, repeat},
        {"the empty part of a mouth", 400 + 50, r.mouth_top[0] + 5, -1},
        {"the left arm", 400 + 8, r.mouth_top[0] + 5, lone},
        {"the bottom arm", 400 + 50, r.height - 10, lone},
        {"the right edge is outside", 400 + r.width, 5, -1},
        {"the hat's cap", 20, 305, hat},
        {"beside the hat's cap", 100, 305, -1},
        {"nothing", 900, 900, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zt_eblock_hit_test(&store(), row.x, row.y), row.expected);
    }
}

TEST_F(LayoutTest, TheTopmostStackIsHitFirst) {
    int below = make("T.Say");
    int above = make("T.Say");
    stack(0, 0, {below});
    stack(10, 10, {above});
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(zt_eblock_hit_test(&store(), 20, 20), above);
}

TEST_F(LayoutTest, TextLinesAreCutAtACharacterStart) {
    std::string sixty(60, 'a');
    std::string forty_eight(48, 'b');
    std::string accented = std::string(47, 'c') + "é" + "dd";
    struct Row {
        std::string text;
        int n;
        std::string expected;
    };
    const Row rows[] = {
        {sixty, 0, std::string(48, 'a') + "="},
        {forty_eight, 0, forty_eight},
        {accented, 0, std::string(47, 'c') + "="},
        {"um\ndois", 1, "dois"},
        {"um", 3, "unchanged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        char out[ZT_TEXT_LINE_SIZE] = "unchanged";
        zt_eblock_text_line(row.text.c_str(), row.n, out);
        EXPECT_EQ(std::string(out), row.expected);
    }
}

TEST_F(LayoutTest, ArrangingPutsStacksInOneColumn) {
    tab().scroll_x = 100;
    tab().scroll_y = 50;
    int a = stack(500, 500, {make("T.Say"), make("T.Say")});
    int b = stack(0, 900, {make("T.Repeat")});
    int c = stack(-40, 3, {make("T.Say")});
    zt_tab_arrange_stacks(editor);
    EXPECT_FLOAT_EQ(at(a).x, 124);
    EXPECT_FLOAT_EQ(at(a).y, 74);
    EXPECT_FLOAT_EQ(at(b).y, 74 + 36 * 2 + 28);
    EXPECT_FLOAT_EQ(at(c).y, at(b).y + at(b).height + 28);
    EXPECT_FLOAT_EQ(at(c).x, 124);
}

TEST_F(LayoutTest, BlocksBelowADeletedBlockSlideButAMovedStackDoesNot) {
    editor->reduce_motion = 0;
    int a = make("T.Say");
    int b = make("T.Say");
    int c = make("T.Say");
    stack(0, 0, {a, b, c});
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(at(c).slide_start, 0);

    // Moving the whole stack: no slide.
    at(a).x = 300;
    at(a).y = 300;
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(at(c).slide_start, 0);

    editor->frame_clock_ms = 5000;
    zt_canvas_delete_block(editor, &store(), b);
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(at(a).next, c);
    EXPECT_FLOAT_EQ(at(c).layout_y, 300 + 36);
    EXPECT_EQ(at(c).slide_start, 5000);
    EXPECT_FLOAT_EQ(at(c).slide_dy, 36);  // drawn where it was, then moving up
    float dx = 0, dy = 0;
    zt_canvas_block_slide(editor, &at(c), &dx, &dy);
    EXPECT_FLOAT_EQ(dy, 36);
    editor->frame_clock_ms = 5000 + ZT_SLIDE_MS;
    zt_canvas_block_slide(editor, &at(c), &dx, &dy);
    EXPECT_FLOAT_EQ(dy, 0);
}

TEST_F(LayoutTest, BlocksAndStacksAsJson) {
    int repeat = make("T.Repeat", {"10"});
    int say = make("T.Say", {"oi"});
    int add = make("T.Add", {"", "2.5"});
    zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, say);
    zt_eblock_put_input(&store(), say, 0, add);
    zt_json_node* json = zt_eblock_chain_to_json(editor, &store(), repeat);
    char* text = zt_json_to_text(json);
    EXPECT_STREQ(text,
                 "[{\"type\":\"T.Repeat\",\"inputs\":[10],\"mouths\":[[{\"type\":\"T.Say\",\"inputs\":[{\"type\":"
                 "\"T.Add\",\"inputs\":[null,2.5]}]}]]}]");
    std::free(text);
    zt_json_release(json);

    zt_value value{};
    zt_eblock_input_json_value(&value, editor, &store(), say, 0);
    EXPECT_EQ(value.tag, ZT_TAG_JSON);
    zt_value_destroy(&value);
    json = zt_eblock_chain_to_json(editor, &store(), -1);
    text = zt_json_to_text(json);
    EXPECT_STREQ(text, "[]");
    std::free(text);
    zt_json_release(json);
}

TEST_F(LayoutTest, WordsAreAppendedWithinTheBuffer) {
    char buffer[8] = "";
    size_t position = 0;
    zt_editor_append_word(buffer, sizeof buffer, &position, "ab");
    zt_editor_append_word(buffer, sizeof buffer, &position, "");
    zt_editor_append_word(buffer, sizeof buffer, &position, "cd");
    EXPECT_STREQ(buffer, "ab cd");
    zt_editor_append_word(buffer, sizeof buffer, &position, "efgh");
    EXPECT_STREQ(buffer, "ab cd e");
    EXPECT_EQ(position, 7u);
    zt_editor_append_word(buffer, sizeof buffer, &position, "x");
    EXPECT_STREQ(buffer, "ab cd e");
    EXPECT_LE(position, 7u);
}

TEST_F(LayoutTest, AStoreIsLaidOutOncePerChange) {
    int b = make("T.Say", {"um"});
    stack(0, 0, {b});
    zt_eblock_relayout_all(&store());
    float width = at(b).width;
    at(b).width = 999;  // marks what the next layouts do
    zt_eblock_relayout_all(&store());
    EXPECT_FLOAT_EQ(at(b).width, 999);  // nothing changed: nothing laid out
    struct Row {
        const char* name;
        void (*change)(zt_eblock&);
    };
    const Row rows[] = {
        {"a text", [](zt_eblock& block) { std::strcpy(block.input_texts[0], "dois"); }},
        {"a position", [](zt_eblock& block) { block.x += 1; }},
        {"the dragged mark", [](zt_eblock& block) { block.dragged = 1; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        at(b).width = 999;
        row.change(at(b));
        zt_eblock_relayout_all(&store());
        EXPECT_NE(at(b).width, 999);
    }
    EXPECT_GT(at(b).width, width);  // "dois" is wider than "um"
    // A new stack is laid out; the stack that did not change is left as it was.
    at(b).width = 999;
    int other = make("T.Say");
    zt_eblock_stack_add(&store(), other);
    zt_eblock_relayout_all(&store());
    EXPECT_FLOAT_EQ(at(b).width, 999);
    EXPECT_GT(at(other).width, 0);
}

TEST_F(LayoutTest, TextWidthsAreMeasuredOncePerText) {
    static int calls = 0;
    calls = 0;
    zt_widgets()->text_width = [](const char* text, float size) {
        calls++;
        return static_cast<float>(std::strlen(text)) * size;
    };
    float first = zt_layout_text_width("medida única", 12, 12.0f);
    float again = zt_layout_text_width("medida única", 12, 12.0f);
    EXPECT_FLOAT_EQ(first, again);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(zt_layout_text_width("medida", 6, 12.0f), 72);  // a prefix is its own text
    EXPECT_EQ(calls, 2);
}

// Every remembered stack box is the box a walk over the stack gives.
void expect_boxes_match_walks(zt_block_store& store) {
    for (int s = 0; s < store.stack_count; s++) {
        float box[4];
        float walk[4];
        zt_layout_stack_box(&store, s, &box[0], &box[1], &box[2], &box[3]);
        zt_eblock_stack_bounds(&store, store.stacks[s], &walk[0], &walk[1], &walk[2], &walk[3]);
        for (int k = 0; k < 4; k++) EXPECT_EQ(box[k], walk[k]) << "stack " << s << " edge " << k;
    }
}

// Every block's place and size, to compare two layouts.
std::vector<float> geometry(zt_block_store& store) {
    std::vector<float> out;
    for (int i = 0; i < store.slot_count; i++) {
        const zt_eblock& b = store.blocks[i];
        if (b.in_use) out.insert(out.end(), {b.layout_x, b.layout_y, b.width, b.height});
    }
    return out;
}

// The geometry of a full layout made from nothing: no signature of the store
// or of any stack is left to say that something stands.
std::vector<float> geometry_from_scratch(zt_block_store& store) {
    store.layout_signature = 0;
    for (int i = 0; i < store.slot_count; i++) store.blocks[i].stack_signature = 0;
    zt_eblock_relayout_all(&store);
    return geometry(store);
}

// One edit of a store, named for the trace.
struct EditStep {
    const char* name;
    std::function<void()> edit;
};

// After a first layout, each edit in turn followed by a full layout gives the
// layout made from nothing.
void expect_each_edit_lays_out_as_from_scratch(zt_block_store& store, const std::vector<EditStep>& steps) {
    zt_eblock_relayout_all(&store);
    for (const EditStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        zt_eblock_relayout_all(&store);
        std::vector<float> kept = geometry(store);
        EXPECT_EQ(geometry_from_scratch(store), kept);
    }
}

TEST_F(LayoutTest, RememberedStackBoxesFollowEveryRelayout) {
    // Three stacks; after each change and relayout every remembered box is the
    // box a walk over the stack gives.
    int say = make("T.Say", {"oi"});
    stack(0, 0, {say, make("T.Say", {"b"})});
    int repeat = make("T.Repeat");
    stack(300, 0, {repeat});
    stack(0, 400, {make("T.Say", {"c"})});
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        zt_eblock_relayout_all(&store());
        expect_boxes_match_walks(store());
    };
    check("first");
    std::snprintf(at(say).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "um texto bem mais comprido");
    check("a wider block");
    zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, make("T.Say", {"dentro"}));
    check("a block in a mouth");
    at(store().stacks[2]).x = 90;
    check("a stack moved");
    zt_eblock_stack_remove(&store(), store().stacks[0]);
    check("a stack gone from the list");
}

TEST_F(LayoutTest, OneStackLaidOutAloneMatchesAFullLayout) {
    // An edit that touched one stack lays out that stack alone; the result is
    // the full layout's, the remembered boxes follow it, and the next full
    // layout finds nothing left to do.
    int say = make("T.Say", {"oi"});
    stack(0, 0, {say, make("T.Say", {"b"})});
    int repeat = make("T.Repeat");
    stack(300, 0, {repeat});
    int other = make("T.Say", {"c"});
    stack(0, 400, {other});
    zt_eblock_relayout_all(&store());
    float other_y = at(other).layout_y;

    struct Step {
        const char* name;
        std::function<int()> edit;  // answers a block of the stack it changed
    };
    const Step steps[] = {
        {"a wider block", [&] {
             std::snprintf(at(say).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "um texto bem mais comprido");
             return say;
         }},
        {"a block in a mouth", [&] {
             int inner = make("T.Say", {"dentro"});
             zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, inner);
             return inner;
         }},
        {"a new stack", [&] {
             int loose = make("T.Say", {"solto"});
             at(loose).x = 50;
             at(loose).y = 700;
             zt_eblock_stack_add(&store(), loose);
             return loose;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        int changed = step.edit();
        float box[4];
        for (int s = 0; s < store().stack_count; s++) zt_layout_stack_box(&store(), s, &box[0], &box[1], &box[2], &box[3]);
        zt_eblock_relayout_stack_of(&store(), changed);
        EXPECT_EQ(at(other).layout_y, other_y);
        expect_boxes_match_walks(store());
        std::vector<float> alone = geometry(store());
        EXPECT_EQ(geometry_from_scratch(store()), alone);
    }
}

TEST_F(LayoutTest, AFullLayoutAfterAnEditMatchesOneFromScratch) {
    // A full layout lays out only the stacks whose slots changed or that are
    // new in the list; whatever the edit, its result is the layout made from
    // nothing.
    int say = make("T.Say", {"oi"});
    int add = make("T.Add", {"1", "2"});
    stack(0, 0, {say, make("T.Say", {"b"}), make("T.Say", {"c"})});
    zt_eblock_put_input(&store(), say, 0, add);
    int repeat = make("T.Repeat");
    stack(300, 0, {repeat});
    int last = make("T.Say", {"d"});
    stack(0, 400, {last});

    const std::vector<EditStep> steps = {
        {"a text inside a plugged reporter", [&] { std::snprintf(at(add).input_texts[1], ZT_EBLOCK_TEXT_SIZE, "%s", "12345678"); }},
        {"a block into a mouth", [&] { zt_eblock_link(&store(), repeat, ZT_SLOT_MOUTH, make("T.Say", {"dentro"})); }},
        {"the middle of a stack taken out as a stack of its own", [&] {
             int middle = at(say).next;
             zt_eblock_unlink(&store(), middle);
             at(middle).x = 600;
             at(middle).y = 50;
             zt_eblock_stack_add(&store(), middle);
         }},
        {"a stack moved", [&] { at(last).y = 420; }},
    };
    expect_each_edit_lays_out_as_from_scratch(store(), steps);
}

TEST_F(LayoutTest, EditsDeepInALongChainMatchALayoutFromScratch) {
    // Many changed slots share their ancestors in a long chain and in nested
    // mouths; each full layout finds their stacks and lays them out as a
    // layout made from nothing would.
    constexpr int LENGTH = 3000;
    std::vector<int> chain;
    for (int i = 0; i < LENGTH; i++) chain.push_back(make("T.Say", {"x"}));
    stack(0, 0, {chain[0]});
    for (int i = 1; i < LENGTH; i++) zt_eblock_link(&store(), chain[i - 1], ZT_SLOT_NEXT, chain[i]);
    int outer = make("T.Repeat");
    int inner = make("T.Repeat");
    zt_eblock_link(&store(), outer, ZT_SLOT_MOUTH, inner);
    stack(400, 0, {outer});
    int other = make("T.Say", {"só"});
    stack(800, 0, {other});

    const std::vector<EditStep> steps = {
        {"a taller text near the end", [&] { std::snprintf(at(chain[2500]).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "a\nb\nc"); }},
        {"every seventh text", [&] {
             for (int i = 0; i < LENGTH; i += 7) std::snprintf(at(chain[i]).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "mais largo");
         }},
        {"deep in a mouth and in another stack", [&] {
             zt_eblock_link(&store(), inner, ZT_SLOT_MOUTH, make("T.Say", {"a\nb"}));
             std::snprintf(at(other).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "outro");
         }},
        {"the chain cut in two", [&] {
             int half = chain[LENGTH / 2];
             zt_eblock_unlink(&store(), half);
             at(half).x = 1200;
             at(half).y = 0;
             std::snprintf(at(chain[LENGTH - 1]).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "fim");
         }},
    };
    expect_each_edit_lays_out_as_from_scratch(store(), steps);
}

TEST_F(LayoutTest, BlocksMadeAgainInTheSameSlotsAreLaidOut) {
    // As when the same file is opened again: the store is emptied and the
    // same blocks are made in the same slots before the next layout.
    auto build = [&] {
        int add = make("T.Add", {"1", "2"});
        int say = make("T.Say", {"oi"});
        zt_eblock_put_input(&store(), say, 0, add);
        stack(40, 60, {say, make("T.Say", {"b"})});
    };
    build();
    zt_eblock_relayout_all(&store());
    std::vector<float> first = geometry(store());
    zt_eblock_store_clear(&store());
    build();
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(geometry(store()), first);
}

}  // namespace
