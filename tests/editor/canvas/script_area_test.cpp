// Script area drawing: the dot grid and its thinning, the empty hint, culling
// of stacks, the zoom pass and the room left for the window's chrome.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "blocks_fixture.h"
#include "zt_doc.h"
#include "zt_draw_list.h"
#include "zt_a11y.h"
#include "zt_eblock_edit.h"
#include "zt_palette.h"
#include "zt_script_area.h"

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

// The 2 × 2 dots of the grid.
int count_dots(const zt_draw_list* list, float* first_x, float* second_x) {
    // Picks the dots out by size alone and numbers them in list order, so the difference between
    // the two x values is the grid spacing only when the first two dots are neighbours in one row.
    // With fewer than two dots the outputs that were not reached keep the caller's values.
    int dots = 0;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        // The size test is exact and does not depend on the zoom: a dot stays 2 by 2 pixels while
        // the spacing scales. Another plain rectangle of that size in the list would be counted as
        // a dot too.
        if (c.kind != ZT_DRAW_RECT || c.w != 2 || c.h != 2) continue;
        if (dots == 0 && first_x != nullptr) *first_x = c.x;
        if (dots == 1 && second_x != nullptr) *second_x = c.x;
        dots++;
    }
    return dots;
}

// Matches the whole string, not a part of it. The kind is tested first, so the text payload is
// read only from text commands.
bool has_text(const zt_draw_list* list, const char* text) {
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_TEXT && std::strcmp(c.payload.text, text) == 0) return true;
    }
    return false;
}

// Adds a bulk filler to the shared fixture, for the test that needs more blocks than one view can
// show.
class ScriptAreaTest : public BlocksTest {
protected:
    // Stacks of 20 commands, each holding a reporter, in a grid of columns.
    void fill(int blocks) {
        // The argument counts commands, not reporters: fill(10000) makes 500 stacks of 20 commands
        // plus 10,000 plugged reporters. The division drops a remainder below 20.
        for (int s = 0; s < blocks / 20; s++) {
            int previous = -1;
            for (int k = 0; k < 20; k++) {
                int b = make("T.Say");
                int r = make("T.Add");
                zt_eblock_put_input(&store(), b, 0, r);
                // Only the head of a chain gets a position and is registered as a stack. The other
                // 19 hang from the block before them through the next slot and get their place
                // from the layout.
                if (previous < 0) {
                    // Stacks fill rows of 25 columns. Stack 26, for example, lands in column 1 of
                    // row 1, at x 260 and y 900.
                    at(b).x = static_cast<float>((s % 25) * 260);
                    at(b).y = static_cast<float>((s / 25) * 900);
                    zt_eblock_stack_add(&store(), b);
                } else {
                    zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, b);
                }
                previous = b;
            }
        }
        // One layout pass after all links are made, since the drawing works from laid-out blocks
        // and a pass for each stack would repeat the work.
        zt_eblock_relayout_all(&store());
    }
};

TEST_F(ScriptAreaTest, GridDotsNeverCloserThan14PxAndNeverTooMany) {
    struct Row {
        float zoom;
        float panel_w, panel_h;
        float spacing;
    };
    // With a base of 40 canvas units, zoom 0.3 gives 12 px, so the base becomes 80 and the spacing
    // 24. Zoom 0.35 gives exactly 14 px, which passes the distance rule but not the count: at 56
    // px, four times as far apart, a panel of 1900 by 1000 needs only about 34 by 18 dots.
    const Row rows[] = {
        {1.0f, 800, 600, 40},
        {0.3f, 800, 600, 24},    // 12 < 14: the base doubles
        {0.35f, 1900, 1000, 56},  // 14 px would take 9,700 dots: thinned
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zoom);
        tab().zoom = row.zoom;
        editor->panel_rects[ZT_PANEL_SCRIPTS] = zt_rect{300, 56, row.panel_w, row.panel_h};
        // Declared inside the loop so that each row counts the dots of its own drawing and not
        // those of the rows before.
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        // Starting from zero makes a missing grid fail the spacing check: with no dots the
        // difference is 0, and with one dot it is negative.
        float x0 = 0, x1 = 0;
        int dots = count_dots(guard.list, &x0, &x1);
        EXPECT_NEAR(x1 - x0, row.spacing, 1e-3);
        EXPECT_LE(dots, 2400);
    }
}

TEST_F(ScriptAreaTest, TheHintShowsOnlyOnAnEmptyCanvas) {
    const char* hint = "Arraste blocos da paleta para cá";
    {
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        EXPECT_TRUE(has_text(guard.list, hint));
    }
    // The canvas still has no stacks here. A tab with a definition set gets a different hint, one
    // that names the blocks used to build it.
    tab().definition = 1;
    {
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        EXPECT_TRUE(has_text(guard.list, "Arraste \"parâmetro\" e \"devolva\" de Meus Blocos para montar o bloco"));
    }
    // Back to the state of the first case, so that the group alone accounts for the hint going
    // away. A canvas without stacks but with a group does not count as empty.
    tab().definition = 0;
    tab().group_count = 1;
    tab().groups[0] = zt_canvas_group{0, 0, 100, 100, 1, ""};
    {
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        EXPECT_FALSE(has_text(guard.list, hint));
        EXPECT_TRUE(has_text(guard.list, "Grupo"));  // an unnamed group
    }
}

// The grid, header and other fixed parts are the same in both drawings, as zoom and scroll do not
// change between them. Equal counts therefore mean that the far stack added nothing at all, not
// even a clip or a background command.
TEST_F(ScriptAreaTest, StacksOutsideTheViewAddNoCommands) {
    stack(0, 0, {make("T.Say")});
    zt_eblock_relayout_all(&store());
    ListGuard one;
    zt_scripts_draw_area(editor, one.list);
    stack(5000, 5000, {make("T.Say")});
    // The new stack needs a layout before it is drawn, because culling has to know where it lies
    // and how large it is.
    zt_eblock_relayout_all(&store());
    ListGuard two;
    zt_scripts_draw_area(editor, two.list);
    EXPECT_EQ(two.list->count, one.list->count);
}

// The stack at (10, 10) under zoom 2 must start 20 px right of the panel's corner and 60 px below
// it: 40 px of header, which does not scale, plus 2 × 10.
TEST_F(ScriptAreaTest, ZoomScalesTheCanvasAboutItsCorner) {
    int b = make("T.Say");
    stack(10, 10, {b});
    zt_eblock_relayout_all(&store());
    tab().zoom = 2.0f;
    ListGuard guard;
    zt_scripts_draw_area(editor, guard.list);
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    bool body = false;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        body |= c.kind == ZT_DRAW_POLYGON && std::fabs(c.x - (s.x + 20)) < 1e-3 && std::fabs(c.y - (s.y + 60)) < 1e-3;
    }
    EXPECT_TRUE(body);
    // The clip has to be lifted by the last command, or whatever is drawn after the canvas would
    // be cut to its panel.
    EXPECT_EQ(guard.list->commands[guard.list->count - 1].kind, ZT_DRAW_RESET_CLIP);
    // Both fields are editor state shared with other drawing code, so the canvas pass must leave
    // them at zero when it returns.
    EXPECT_EQ(editor->canvas_drawing, 0);
    EXPECT_EQ(editor->draw_limit, 0);
}

TEST_F(ScriptAreaTest, ALargeTabLeavesRoomForTheChromeAtEveryZoom) {
    fill(10000);
    editor->panel_rects[ZT_PANEL_SCRIPTS] = zt_rect{300, 56, 1900, 1000};
    // Zooming out brings more blocks into view. A panel 1900 px wide shows about 7 columns of 260
    // units at zoom 1 and about 24 at zoom 0.3, so the last value puts the most pressure on the
    // list.
    for (float zoom : {1.0f, 0.5f, 0.3f}) {
        SCOPED_TRACE(zoom);
        tab().zoom = zoom;
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        // Checks the two ends together: at least 2,000 commands stay free for what is drawn after
        // the canvas, and the lower bound below keeps an empty drawing from passing.
        EXPECT_LE(guard.list->count, ZT_DRAW_LIST_CAPACITY - 2000);
        EXPECT_GT(guard.list->count, 1000);  // blocks were drawn
    }
}

}  // namespace

namespace {

using blockstest::BlocksTest;
using blockstest::ListGuard;

// Drives the accessibility tree through the same drawing calls that fill the draw list. A frame
// has to be begun on the tree before drawing, since drawing is what adds the nodes.
class ScriptAreaNodes : public BlocksTest {
protected:
    // The first node with the role and name, or NULL.
    const zt_a11y_node* node(int role, const char* name) {
        // Searches in tree order and returns a pointer into the tree itself, so a result should be
        // used before the next frame changes the nodes.
        for (int i = 0; i < zt_a11y_node_count(editor->a11y); i++) {
            const zt_a11y_node* n = zt_a11y_node_at(editor->a11y, i);
            if (n->role == role && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
};

TEST_F(ScriptAreaNodes, StacksAndGroupsGetNodesScaledWithTheCanvas) {
    ASSERT_NE(editor->a11y, nullptr);
    editor->a11y_enabled = 1;
    stack(10, 10, {make("T.Say", {"oi"})});
    stack(5000, 5000, {make("T.Repeat")});  // out of view: still a node
    tab().group_count = 1;
    tab().groups[0] = zt_canvas_group{0, 200, 100, 50, 1, "Meu grupo"};
    zt_eblock_relayout_all(&store());
    tab().zoom = 2.0f;
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    ListGuard guard;
    zt_scripts_draw_area(editor, guard.list);
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const zt_a11y_node* panel = node(ZT_ROLE_PANEL, "Código");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->actions & ZT_A11Y_DROP, ZT_A11Y_DROP);
    const zt_a11y_node* say = node(ZT_ROLE_LIST, "Pilha: diga oi");
    ASSERT_NE(say, nullptr);
    // Node rectangles are in window pixels, not canvas units: x 10 becomes 20 from the panel's
    // edge, and y 10 becomes 20 below the unscaled 40 px header.
    EXPECT_FLOAT_EQ(say->x, s.x + 20);
    EXPECT_FLOAT_EQ(say->y, s.y + 40 + 20);
    // Culling applies to draw commands only. A stack far outside the view keeps its node, so
    // assistive tools can still find it.
    EXPECT_NE(node(ZT_ROLE_LIST, "Pilha: repita 10 vezes"), nullptr);
    const zt_a11y_node* group = node(ZT_ROLE_GROUP, "Meu grupo");
    ASSERT_NE(group, nullptr);
    EXPECT_FLOAT_EQ(group->w, 200);
    // The group's actions are compared whole, while the panel above is tested for one flag and may
    // carry others.
    EXPECT_EQ(group->actions, ZT_A11Y_MENU | ZT_A11Y_DRAG);
    zt_a11y_end_frame(editor->a11y);
}

TEST_F(ScriptAreaNodes, TheResultBubbleNodeLiesOverTheZoomedBubble) {
    editor->a11y_enabled = 1;
    int b = make("T.Add");
    stack(10, 100, {b});
    zt_eblock_relayout_all(&store());
    // The bubble hangs from this block, and -1 means that there is none. The test restores -1 at
    // its end.
    editor->bubble_block = b;
    std::strcpy(editor->bubble_value, "3");
    std::strcpy(editor->bubble_type, "número inteiro");
    tab().zoom = 2.0f;
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    ListGuard guard;
    zt_scripts_draw_area(editor, guard.list);
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const zt_a11y_node* bubble = node(ZT_ROLE_ALERT, "Resultado");
    ASSERT_NE(bubble, nullptr);
    // The offsets from the block, 8 right and 44 up, are canvas units and scale with it. At zoom 2
    // the node lies 2 × 18 = 36 px right of the panel's edge and 40 + 2 × 56 = 152 px below its
    // top.
    EXPECT_FLOAT_EQ(bubble->x, s.x + 2 * (10 + 8));
    EXPECT_FLOAT_EQ(bubble->y, s.y + 40 + 2 * (100 - 44));
    EXPECT_STREQ(bubble->value, "3");
    EXPECT_STREQ(bubble->description, "número inteiro");
    // The card is drawn where the node is.
    bool card = false;
    for (int i = 0; i < guard.list->count; i++) {
        const zt_draw_command& c = guard.list->commands[i];
        // The comparison is exact, so card and node have to come from the same arithmetic and not
        // merely lie close together.
        card |= c.kind == ZT_DRAW_ROUND_RECT && c.x == bubble->x && c.y == bubble->y;
    }
    EXPECT_TRUE(card);
    zt_a11y_end_frame(editor->a11y);
    editor->bubble_block = -1;
}

TEST_F(ScriptAreaNodes, EditsAfterAKeptFrameShowInTheNodes) {
    // The canvas's nodes are kept while nothing they show changes; each change
    // below must reach them in the next frame, as it reaches the layout.
    editor->a11y_enabled = 1;
    int say = make("T.Say", {"oi"});
    int sum = make("T.Add", {"1", "2"});
    stack(10, 10, {say, make("T.Say", {"fim"})});
    zt_eblock_put_input(&store(), say, 0, sum);
    stack(10, 400, {make("T.Say", {"tchau"})});
    // Runs one whole frame in the order the nodes depend on: layout first, then begin, draw and
    // end. The lookups come after the end of the frame.
    auto frame = [&] {
        zt_eblock_relayout_all(&store());
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        zt_a11y_end_frame(editor->a11y);
    };
    auto field = [&](const char* value) -> const zt_a11y_node* {
        for (int i = 0; i < zt_a11y_node_count(editor->a11y); i++) {
            const zt_a11y_node* n = zt_a11y_node_at(editor->a11y, i);
            if (n->role == ZT_ROLE_TEXT_FIELD && std::strcmp(n->value, value) == 0) return n;
        }
        return nullptr;
    };
    // The first frame builds the nodes and the second one finds nothing changed, so the edits
    // below meet nodes that were kept.
    frame();
    frame();
    ASSERT_NE(node(ZT_ROLE_BLOCK, "diga ((1) + (2))"), nullptr);
    // Copied as a number, because the next frame may rewrite the node it is read from.
    const float width = node(ZT_ROLE_BLOCK, "diga ((1) + (2))")->w;

    // A text typed into a plugged block's input, and the layout it widens.
    std::snprintf(at(sum).input_texts[1], ZT_EBLOCK_TEXT_SIZE, "%s", "2000000");
    frame();
    const zt_a11y_node* block = node(ZT_ROLE_BLOCK, "diga ((1) + (2000000))");
    ASSERT_NE(block, nullptr);
    EXPECT_GT(block->w, width);
    EXPECT_NE(field("2000000"), nullptr);
    // Finding the new value is not enough: a stale field left beside the new one would still
    // answer to the old text.
    EXPECT_EQ(field("2"), nullptr);

    // A block dropped under another stack, then the view scrolled.
    int more = make("T.Say", {"mais"});
    zt_eblock_link(&store(), store().stacks[1], ZT_SLOT_NEXT, more);
    frame();
    ASSERT_NE(node(ZT_ROLE_BLOCK, "diga (mais)"), nullptr);
    const float y = node(ZT_ROLE_BLOCK, "diga (mais)")->y;
    // Scrolling changes no block and no layout, yet the kept nodes must move by the same 30 px.
    tab().scroll_y += 30;
    frame();
    EXPECT_FLOAT_EQ(node(ZT_ROLE_BLOCK, "diga (mais)")->y, y - 30);

    // The input being edited, and a documentation text registered late.
    editor->editing_block = more;
    editor->editing_input = 0;
    frame();
    ASSERT_NE(field("mais"), nullptr);
    EXPECT_EQ(field("mais")->states & ZT_A11Y_EDITING, ZT_A11Y_EDITING);
    // The focus is an index into the tree, while the lookup gives a pointer. Subtracting the
    // address of node 0 turns one into the other, which relies on the nodes lying in one array.
    EXPECT_EQ(zt_a11y_focus(editor->a11y), static_cast<int>(field("mais") - zt_a11y_node_at(editor->a11y, 0)));
    editor->editing_block = -1;
    frame();
    EXPECT_EQ(field("mais")->states & ZT_A11Y_EDITING, 0);
    // A frame without changes, so that the nodes are kept ones again before the documentation
    // arrives. Registering a text touches neither blocks nor layout, and the description must
    // still appear.
    frame();
    ASSERT_TRUE(zt_doc_register("T.Add", nullptr, nullptr, "Soma dois números"));
    frame();
    EXPECT_STREQ(node(ZT_ROLE_BLOCK, "(1) + (2000000)")->description, "Soma dois números");
}

TEST_F(ScriptAreaNodes, KeptNodesAreTheNodesAFreshTreeBuilds) {
    // After every change the tree that keeps nodes from frame to frame holds
    // exactly what a new tree builds from nothing: ids, links, rects, states
    // and texts.
    editor->a11y_enabled = 1;
    for (int s = 0; s < 4; s++) {
        int say = make("T.Say", {"oi"});
        zt_eblock_put_input(&store(), say, 0, make("T.Add", {"1", "2"}));
        stack(10, 10 + 200.0f * s, {say, make("T.Repeat"), make("T.Say", {"fim"})});
    }
    // Writes each node's links, state, rectangle and texts on a line of its own and ends with the
    // focus, so comparing two trees becomes comparing two strings, and a mismatch shows which node
    // differs.
    auto dump = [](const zt_a11y_tree* tree) {
        std::string out;
        for (int i = 0; i < zt_a11y_node_count(tree); i++) {
            const zt_a11y_node* n = zt_a11y_node_at(tree, i);
            char line[700];
            std::snprintf(line, sizeof line, "%d p%d c%d-%d n%d #%d d%d %u %d %d %d [%g %g %g %g] (%g %g) %s|%s|%s\n",
                          i, n->parent, n->first_child, n->last_child, n->next_sibling, n->child_count, n->depth,
                          n->id, n->role, n->states, n->actions, n->x, n->y, n->w, n->h, n->action_x, n->action_y,
                          n->name, n->description, n->value);
            out += line;
        }
        return out + "focus " + std::to_string(zt_a11y_focus(tree));
    };
    // Drawing adds its nodes to whichever tree the editor points at, so the given tree is swapped
    // in for one frame and the editor's own is put back before returning.
    auto frame = [&](zt_a11y_tree* tree) {
        zt_a11y_tree* own = editor->a11y;
        editor->a11y = tree;
        zt_eblock_relayout_all(&store());
        zt_a11y_begin_frame(tree, "Zentro", 1280, 800);
        ListGuard guard;
        zt_scripts_draw_area(editor, guard.list);
        zt_a11y_end_frame(tree);
        editor->a11y = own;
        return dump(tree);
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        // The first frame takes in the change and the second may reuse what the first left. Only
        // the second is compared with the fresh tree, which is drawn from the same editor state.
        frame(editor->a11y);
        std::string kept = frame(editor->a11y);
        zt_a11y_tree* fresh = zt_a11y_tree_new();
        EXPECT_EQ(kept, frame(fresh));
        zt_a11y_tree_free(fresh);
    };
    check("first");
    std::snprintf(at(store().stacks[2]).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "outro texto");
    check("a text");
    zt_eblock_delete_chain(editor, &store(), store().stacks[0]);
    check("a stack deleted");
    int more = make("T.Say", {"mais"});
    zt_eblock_link(&store(), store().stacks[1], ZT_SLOT_NEXT, more);
    check("a block linked");
    tab().zoom = 0.5f;
    check("zoomed");
    editor->editing_block = more;
    editor->editing_input = 0;
    check("editing");
    // Ending the edit has no check of its own: the last check covers the cleared editing state
    // together with the new group.
    editor->editing_block = -1;
    tab().group_count = 1;
    tab().groups[0] = zt_canvas_group{0, 0, 300, 300, 2, "Grupo"};
    check("a group");
}

TEST_F(ScriptAreaNodes, PaletteNodesAndTheirScrollingContainers) {
    editor->a11y_enabled = 1;
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    ListGuard guard;
    zt_palette_draw(editor, guard.list);
    const zt_a11y_node* list = node(ZT_ROLE_LIST, "Paleta");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->actions, ZT_A11Y_DROP);
    const zt_a11y_node* tests = node(ZT_ROLE_TAB, "Testes");
    ASSERT_NE(tests, nullptr);
    const zt_a11y_node* button = node(ZT_ROLE_BUTTON, "Criar um Bloco");
    ASSERT_NE(button, nullptr);
    EXPECT_NE(node(ZT_ROLE_BUTTON, "Adicionar extensão"), nullptr);
    // The scroll lookup takes a node's index, so the walk below finds the positions of the tab and
    // the group. If either were missing, its index would stay -1.
    int tests_index = -1, group_index = -1;
    for (int i = 0; i < zt_a11y_node_count(editor->a11y); i++) {
        const zt_a11y_node* n = zt_a11y_node_at(editor->a11y, i);
        if (n == tests) tests_index = i;
        if (n->role == ZT_ROLE_GROUP && std::strcmp(n->name, "Meus Blocos") == 0) group_index = i;
    }
    // The palette has two scrolling parts: category tabs scroll with the tab list and block groups
    // with the list. The root lies in neither and gives 0.
    EXPECT_EQ(zt_a11y_scroll_role(editor->a11y, tests_index), ZT_ROLE_TAB_LIST);
    EXPECT_EQ(zt_a11y_scroll_role(editor->a11y, group_index), ZT_ROLE_LIST);
    EXPECT_EQ(zt_a11y_scroll_role(editor->a11y, zt_a11y_root(editor->a11y)), 0);
    zt_a11y_end_frame(editor->a11y);
}

}  // namespace
