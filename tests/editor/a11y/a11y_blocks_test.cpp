// Blocks in the accessibility tree: their descriptions, their inner nodes, and
// the tree's actions replayed as the pointer gestures they stand for.
#include "pointer_fixture.h"

#include <utility>
#include <vector>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_draw_list.h"
#include "zt_main_window.h"
#include "zt_type.h"

namespace pointertest {
namespace {

inline void eval_nothing(zt_block*, zt_runtime_context*) {}
inline int once_next(zt_control_frame_state* state) {
    if (state->step != 0) return ZT_MOUTH_DONE;
    state->step = 1;
    return 0;
}
inline const zt_cblock_descriptor IF = {2, "senão", nullptr, 0, once_next, nullptr};

inline bool extra_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec cond[] = {{"condição", 0}};
    zt_block_type* branch = zt_type_create(context, "A.If", cond, 1, nullptr, 0, eval_nothing);
    zt_type_set_cblock(branch, &IF);
    zt_type_set_input_flags(branch, 0, ZT_INPUT_BOOLEAN);
    zt_type_set_spec(branch, "se %1 então", nullptr);
    zt_block_type* say = zt_type_create(context, "A.Say", cond, 1, nullptr, 0, eval_nothing);
    zt_type_set_spec(say, "diga %1", nullptr);
    return zt_library_add_type(library, branch) && zt_library_add_type(library, say);
}
inline const zt_library_descriptor EXTRA = {"zentro-a11ytest", "1.0.0", extra_init, nullptr};

class A11yBlocks : public Pointer {
protected:
    void SetUp() override {
        Pointer::SetUp();
        *zt_widgets() = *zt_widgets_module_table();
        zt_widgets()->text_width = fake_width;
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        editor->a11y_enabled = 1;
        tree = editor->a11y;
    }
    void register_libraries() override {
        VmTest::register_libraries();
        ASSERT_NE(zt_library_register(context, &EXTRA), nullptr);
    }
    void draw() {
        frame();
        zt_draw_list* list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_main_window_draw(editor, list);
        zt_draw_list_release(list);
    }
    std::string describe(int b) {
        char text[256];
        zt_eblock_layout_label(&store(), b);
        zt_a11y_describe_block(&store(), b, text, sizeof text, 0);
        return text;
    }
    int node(int role, const char* name, int skip = 0) { return zt_a11y_find_named(tree, -1, role, name, skip); }
    zt_a11y_tree* tree = nullptr;
};

TEST_F(A11yBlocks, DescriptionsPutInputTextsAndPluggedBlocksInTheirPlaces) {
    int say = make("A.Say", {"abc"});
    EXPECT_EQ(describe(say), "diga (abc)");
    int branch = make("A.If");
    EXPECT_EQ(describe(branch), "se <> então");

    // Plugged blocks are described up to depth 3; deeper, the slot's own text.
    int inner[5];
    for (int& v : inner) v = make("A.Say", {"t"});
    for (int k = 0; k + 1 < 5; k++) plug(inner[k], 0, inner[k + 1]);
    int outer = make("A.Say", {"fora"});
    plug(outer, 0, inner[0]);
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(describe(outer), "diga (diga (diga (diga (diga (t)))))");
    plug(branch, 0, make("A.Say", {"x"}));
    zt_eblock_relayout_all(&store());
    EXPECT_EQ(describe(branch), "se <diga (x)> então");
}

TEST_F(A11yBlocks, BlocksSlotsAndMouthsAreInTheTree) {
    int branch = make("A.If");
    mouth(branch, 0, make("A.Say", {"sim"}));
    stack(branch, 60, 60);
    draw();
    int pile = node(ZT_ROLE_LIST, "Pilha: se então");
    ASSERT_GE(pile, 0);
    int block = zt_a11y_find_named(tree, pile, ZT_ROLE_BLOCK, "se <> então", 0);
    ASSERT_GE(block, 0);
    EXPECT_NE(zt_a11y_node_at(tree, block)->actions & ZT_A11Y_DROP, 0);
    int slot = zt_a11y_find_named(tree, block, ZT_ROLE_SLOT, "condição", 0);
    EXPECT_GE(slot, 0);
    int inside = zt_a11y_find_named(tree, block, ZT_ROLE_GROUP, "dentro", 0);
    ASSERT_GE(inside, 0);
    EXPECT_GE(zt_a11y_find_named(tree, inside, ZT_ROLE_BLOCK, "diga (sim)", 0), 0);
    EXPECT_GE(zt_a11y_find_named(tree, block, ZT_ROLE_GROUP, "senão", 0), 0);
    int field = zt_a11y_find_named(tree, inside, ZT_ROLE_TEXT_FIELD, "condição", 0);
    ASSERT_GE(field, 0);  // the say block's empty input, as a text field
    EXPECT_STREQ(zt_a11y_node_at(tree, field)->value, "sim");
}

// The same gestures through accessibility actions: a palette block dropped
// onto a canvas block attaches below it, one dropped on a mouth goes inside,
// and activating a block out of view scrolls to it and runs its stack.
TEST_F(A11yBlocks, ActionsReplayTheMouseGestures) {
    int top = make("T.Log", {"um"});
    stack(top, 60, 60);
    int branch = make("A.If");
    stack(branch, 60, 300);
    draw();

    int target = zt_a11y_find_containing(tree, -1, ZT_ROLE_BLOCK, "(um)", 0);
    ASSERT_GE(target, 0);
    int palette = zt_a11y_find_named(tree, -1, ZT_ROLE_LIST, "Paleta", 0);
    ASSERT_GE(palette, 0);
    int source = zt_a11y_find_containing(tree, palette, ZT_ROLE_BLOCK, "A.Say", 0);
    if (source < 0) source = zt_a11y_find_containing(tree, palette, ZT_ROLE_BLOCK, "diga", 0);
    ASSERT_GE(source, 0);
    ASSERT_TRUE(zt_a11y_drop(tree, source, target));
    EXPECT_EQ(editor->drag_mode, ZT_DRAG_NONE);
    ASSERT_GE(at(top).next, 0);
    EXPECT_STREQ(at(at(top).next).type_name, "A.Say");

    draw();
    int pile = node(ZT_ROLE_LIST, "Pilha: se então");
    int inside = zt_a11y_find_named(tree, pile, ZT_ROLE_GROUP, "dentro", 0);
    palette = zt_a11y_find_named(tree, -1, ZT_ROLE_LIST, "Paleta", 0);
    source = zt_a11y_find_containing(tree, palette, ZT_ROLE_BLOCK, "diga", 0);
    ASSERT_GE(inside, 0);
    ASSERT_TRUE(zt_a11y_drop(tree, source, inside));
    ASSERT_GE(at(branch).mouths[0], 0);
    EXPECT_STREQ(at(at(branch).mouths[0]).type_name, "A.Say");

    // Scrolled far away, the stack is out of view; activating it centres it and runs it.
    tab().scroll_x = 3000;
    draw();
    target = zt_a11y_find_containing(tree, -1, ZT_ROLE_BLOCK, "(um)", 0);
    ASSERT_GE(target, 0);
    EXPECT_NE(zt_a11y_node_at(tree, target)->states & ZT_A11Y_OUT_OF_VIEW, 0);
    ASSERT_TRUE(zt_a11y_trigger_action(tree, target, ZT_A11Y_ACTIVATE));
    EXPECT_LT(tab().scroll_x, 1000);
    run_out();
    EXPECT_EQ(joined_log(), "um\n");
}

// The nodes of stacks that only scrolled or zoomed are moved, not made again:
// after every step of a walk through scrolls and zooms, each block, slot,
// field and mouth node stands where a tree built from nothing puts it, with
// the same out-of-view marks, for a stack wholly in view, one wholly out of
// it and one across its edge.
TEST_F(A11yBlocks, NodesOfAScrolledOrZoomedCanvasStandWhereAFreshTreePutsThem) {
    int near = make("T.Log", {"perto"});
    stack(near, 60, 60);
    int branch = make("A.If");
    stack(branch, 200, 200);
    int far = make("T.Log", {"longe"});
    stack(far, 5000, 4000);
    int edge = make("T.Log", {"borda"});
    stack(edge, -40, 120);

    struct Node {
        uint32_t id;
        float x, y, w, h, ax, ay;
        int states;
    };
    auto canvas_nodes = [&] {
        std::vector<Node> nodes;
        for (int i = 0; i < zt_a11y_node_count(tree); i++) {
            const zt_a11y_node* n = zt_a11y_node_at(tree, i);
            if (n->role != ZT_ROLE_BLOCK && n->role != ZT_ROLE_SLOT && n->role != ZT_ROLE_TEXT_FIELD &&
                n->role != ZT_ROLE_GROUP && n->role != ZT_ROLE_LIST) {
                continue;
            }
            nodes.push_back({n->id, n->x, n->y, n->w, n->h, n->action_x, n->action_y, n->states});
        }
        return nodes;
    };
    struct Step {
        const char* what;
        float scroll_x, scroll_y, zoom;
    };
    const Step steps[] = {
        {"start", 0, 0, 1},          {"scroll right", 25, 0, 1},   {"scroll down", 25, 33, 1},
        {"zoom out", 25, 33, 0.5f},  {"zoom in", 10, 5, 2},        {"scroll while zoomed", 14, 9, 2},
        {"back", 0, 0, 1},           {"far off", 4800, 3900, 1},   {"back again", 0, 0, 1},
        {"still", 0, 0, 1},          {"scroll after a still frame", 7, 3, 1},
    };
    draw();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        tab().scroll_x = step.scroll_x;
        tab().scroll_y = step.scroll_y;
        tab().zoom = step.zoom;
        draw();
        std::vector<Node> moved = canvas_nodes();

        // The same view in a tree that keeps nothing.
        zt_a11y_tree* kept = editor->a11y;
        editor->a11y = zt_a11y_tree_new();
        editor->a11y_canvas_view_set = 0;
        tree = editor->a11y;
        draw();
        std::vector<Node> fresh = canvas_nodes();
        zt_a11y_tree_free(editor->a11y);
        editor->a11y = kept;
        tree = kept;

        ASSERT_EQ(moved.size(), fresh.size());
        ASSERT_GT(fresh.size(), 8u);
        for (size_t i = 0; i < fresh.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(moved[i].id, fresh[i].id);
            EXPECT_EQ(moved[i].states, fresh[i].states);
            for (auto [a, b] : {std::pair{moved[i].x, fresh[i].x}, {moved[i].y, fresh[i].y}, {moved[i].w, fresh[i].w},
                                {moved[i].h, fresh[i].h}, {moved[i].ax, fresh[i].ax}, {moved[i].ay, fresh[i].ay}}) {
                EXPECT_NEAR(a, b, 0.01f);
            }
        }
    }
}

}  // namespace
}  // namespace pointertest

