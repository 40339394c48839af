// The accessibility tree: stable ids, the events of a frame compared with the
// previous one, the log sink, searches, descriptions and the nesting limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_a11y.h"

namespace {

// Drives the tree by hand, with no editor behind it: begin a frame, add or open nodes, close what
// was opened, end the frame, then read nodes and events back. Index 0 is the root and nodes are
// numbered in the order they were added, so id_of(1) is the first node a test adds. An id is
// derived from the parent's id, the role, the key (the name unless one is set) and a rank among
// equal siblings. Events come from ending a frame and comparing it with the one before, so most
// event tests build two frames. A11yKept extends the fixture for nodes carried over between frames
// instead of rebuilt.
class A11y : public ::testing::Test {
protected:
    void SetUp() override { tree = zt_a11y_tree_new(); }
    // Frees whatever tree the member holds at the end, so a test may free the first tree and put a
    // new one in its place.
    void TearDown() override { zt_a11y_tree_free(tree); }

    // Dereferences the node without a check, so i must be the index of a node that exists now.
    // Indices belong to a frame's build order; ids are what can be compared across frames.
    uint32_t id_of(int i) const { return zt_a11y_node_at(tree, i)->id; }
    // Kinds are listed in event order, so comparing the whole vector checks the order and also
    // that no extra event was raised.
    std::vector<int> event_kinds() const {
        std::vector<int> kinds;
        for (int i = 0; i < zt_a11y_event_count(tree); i++) kinds.push_back(zt_a11y_event_at(tree, i)->kind);
        return kinds;
    }

    zt_a11y_tree* tree = nullptr;
};

// Captures what the log sink prints.
struct LogCapture {
    // The text and size must be declared before the stream: members are initialised in declaration
    // order, and open_memstream writes through both addresses. Declared after it, their own
    // initialisers would overwrite what it stored.
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    // Closing comes first because it can still write to the buffer, and the buffer that
    // open_memstream allocated is left to the caller to free.
    ~LogCapture() {
        if (stream != nullptr) std::fclose(stream);
        std::free(text);
    }
    // The text pointer and the size are only brought up to date by a flush or a close, so the
    // flush must come before they are read. The result is a copy and stays valid when later output
    // moves the buffer.
    std::string read() {
        std::fflush(stream);
        return std::string(text, size);
    }
};

// The rank counts earlier siblings with the same role and key. The two buttons named "Salvar" get
// ranks 0 and 1, while the text of the same name starts again at 0 because its role differs.
TEST_F(A11y, EqualSiblingsGetTheirRankAndKeepTheirIdsAcrossFrames) {
    uint32_t first_ids[3] = {};
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        zt_a11y_begin_frame(tree, "Zentro", 800, 600);
        zt_a11y_open_node(tree, ZT_ROLE_AREA, "Scripts", 0, 0, 100, 100);
        int a = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Salvar", 0, 0, 10, 10);
        int b = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Salvar", 20, 0, 10, 10);
        int c = zt_a11y_add_node(tree, ZT_ROLE_TEXT, "Salvar", 40, 0, 10, 10);
        zt_a11y_close_node(tree);
        zt_a11y_end_frame(tree);
        EXPECT_NE(id_of(a), id_of(b));
        EXPECT_NE(id_of(a), id_of(c));
        uint32_t parent = id_of(1);
        uint32_t hash = zt_a11y_hash("Salvar");
        EXPECT_EQ(id_of(a), zt_a11y_node_id(parent, ZT_ROLE_BUTTON, hash, 0));
        EXPECT_EQ(id_of(b), zt_a11y_node_id(parent, ZT_ROLE_BUTTON, hash, 1));
        EXPECT_EQ(id_of(c), zt_a11y_node_id(parent, ZT_ROLE_TEXT, hash, 0));
        // The first frame's ids are stored and the second frame's compared with them: the same
        // build order must give the same ids, as the event comparison depends on matching nodes by
        // id.
        if (frame == 0) {
            first_ids[0] = id_of(a);
            first_ids[1] = id_of(b);
            first_ids[2] = id_of(c);
        } else {
            EXPECT_EQ(first_ids[0], id_of(a));
            EXPECT_EQ(first_ids[1], id_of(b));
            EXPECT_EQ(first_ids[2], id_of(c));
        }
    }
}

// Area A already holds an "Ok" button, yet the second "Ok" in B has rank 1, not 2. The frame is
// not ended here: ids can be read as soon as the nodes are added.
TEST_F(A11y, RanksCountOnlyTheSameParent) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    zt_a11y_open_node(tree, ZT_ROLE_AREA, "A", 0, 0, 1, 1);
    int in_a = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Ok", 0, 0, 1, 1);
    zt_a11y_close_node(tree);
    int b = zt_a11y_open_node(tree, ZT_ROLE_AREA, "B", 0, 0, 1, 1);
    zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Ok", 0, 0, 1, 1);
    int second_in_b = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Ok", 0, 0, 1, 1);
    zt_a11y_close_node(tree);
    EXPECT_EQ(id_of(in_a), zt_a11y_node_id(id_of(1), ZT_ROLE_BUTTON, zt_a11y_hash("Ok"), 0));
    EXPECT_EQ(id_of(second_in_b), zt_a11y_node_id(id_of(b), ZT_ROLE_BUTTON, zt_a11y_hash("Ok"), 1));
}

// Without a key the name is part of the id, so "x vale 2" is a different node from "x vale 1".
// With the key "IO.Print" the id stays and the new name is reported as a change to the same node.
TEST_F(A11y, ARenamedNodeIsNewUnlessKeyedAndAKeyedOneReportsItsName) {
    const char* names[] = {"x vale 1", "x vale 2"};
    uint32_t plain_ids[2] = {};
    uint32_t keyed_ids[2] = {};
    for (int frame = 0; frame < 2; frame++) {
        zt_a11y_begin_frame(tree, "Zentro", 800, 600);
        int plain = zt_a11y_add_node(tree, ZT_ROLE_TEXT, names[frame], 0, 0, 1, 1);
        int keyed = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, names[frame], 0, 0, 1, 1);
        zt_a11y_set_key(tree, keyed, "IO.Print");
        zt_a11y_end_frame(tree);
        plain_ids[frame] = id_of(plain);
        keyed_ids[frame] = id_of(keyed);
    }
    EXPECT_NE(plain_ids[0], plain_ids[1]);
    EXPECT_EQ(keyed_ids[0], keyed_ids[1]);
    // One event for two renamed nodes: the unkeyed text simply counts as a new node, and its
    // appearance raises nothing.
    ASSERT_EQ(event_kinds(), std::vector<int>{ZT_A11Y_EVENT_NAME});
    EXPECT_STREQ(zt_a11y_event_at(tree, 0)->text, "x vale 2");
}

// Setting a key moves a node from one rank count to another. The first two blocks both end up
// under "IO.Print" with ranks 0 and 1, although they were added under different names.
TEST_F(A11y, ReKeyedSiblingsKeepDistinctRanks) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    int a = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "one", 0, 0, 1, 1);
    zt_a11y_set_key(tree, a, "IO.Print");
    int b = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "two", 0, 0, 1, 1);
    zt_a11y_set_key(tree, b, "IO.Print");
    int c = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "one", 0, 0, 1, 1);
    EXPECT_NE(id_of(a), id_of(b));
    // "one" was re-keyed away, so the later "one" ranks first among its name.
    EXPECT_EQ(id_of(c), zt_a11y_node_id(id_of(0), ZT_ROLE_BLOCK, zt_a11y_hash("one"), 0));
}

// One frame of a small screen, with the states and opened nodes given.
void build(zt_a11y_tree* tree, int button_states, bool dialog) {
    // The button is added first in both variants, so its index and id are the same with or without
    // the dialog, and two calls differ just by what the caller changed.
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    int button = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Executar", 0, 0, 40, 32);
    zt_a11y_set_states(tree, button, button_states);
    if (dialog) {
        zt_a11y_open_node(tree, ZT_ROLE_DIALOG, "Criar bloco", 100, 100, 300, 200);
        zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "OK", 110, 110, 40, 20);
        zt_a11y_close_node(tree);
    }
    zt_a11y_end_frame(tree);
}

TEST_F(A11y, EventsOfAFrameAndTheirLogLines) {
    // Each row is two frames: one with states_before, then one with states_after and perhaps a
    // dialog. The kinds and the log are compared whole, so a surplus event or line fails the row.
    struct Row {
        const char* name;
        int states_before, states_after;
        bool dialog_after;
        std::vector<int> kinds;
        std::string log;
    };
    // Gaining focus raises a focus event in place of a states event, and the logged text leaves
    // the focus out. A state bit that has no spoken name, such as the text input one, raises
    // nothing at all.
    const Row rows[] = {
        {"nothing changed", 0, 0, false, {}, ""},
        {"selected", 0, ZT_A11Y_SELECTED, false, {ZT_A11Y_EVENT_STATES},
         "[a11y] estado: Executar, botão, selecionado\n"},
        {"focus only", 0, ZT_A11Y_FOCUSED, false, {ZT_A11Y_EVENT_FOCUS}, "[a11y] foco: Executar, botão\n"},
        {"unnamed bit", 0, ZT_A11Y_TEXT_INPUT, false, {}, ""},
        {"running", 0, ZT_A11Y_RUNNING, false, {ZT_A11Y_EVENT_STATES}, "[a11y] estado: Executar, botão, rodando\n"},
        {"dialog opened", 0, 0, true, {ZT_A11Y_EVENT_OPENED}, "[a11y] abriu: Criar bloco, diálogo\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a new tree. The old one still holds the last row's frame, and the first
        // build would then be compared with it and could raise events.
        zt_a11y_tree_free(tree);
        tree = zt_a11y_tree_new();
        LogCapture log;
        zt_a11y_sink sink{};
        zt_a11y_log_sink_init(&sink, log.stream);
        EXPECT_STREQ(sink.name, "texto");
        zt_a11y_set_event_sink(tree, &sink);
        build(tree, row.states_before, false);
        EXPECT_EQ(zt_a11y_event_count(tree), 0);  // no snapshot before the first frame
        build(tree, row.states_after, row.dialog_after);
        EXPECT_EQ(event_kinds(), row.kinds);
        EXPECT_EQ(log.read(), row.log);
        // The sink and the log end with this pass of the loop while the tree lives on, so the tree
        // must let go of the sink before they are destroyed.
        zt_a11y_set_event_sink(tree, nullptr);
    }
}

// The first eight announcements are the ones kept: of "aviso 0" to "aviso 9" the last event is
// "aviso 7", and 8 and 9 are dropped. An announcement belongs to no node, hence the node of -1.
TEST_F(A11y, AnnouncementsAreQueuedUpToEight) {
    zt_a11y_begin_frame(tree, "Zentro", 1, 1);
    for (int i = 0; i < 10; i++) zt_a11y_announce(tree, ("aviso " + std::to_string(i)).c_str());
    zt_a11y_announce(tree, "");
    zt_a11y_end_frame(tree);
    ASSERT_EQ(zt_a11y_event_count(tree), ZT_A11Y_MAX_ANNOUNCEMENTS);
    const zt_a11y_event* last = zt_a11y_event_at(tree, 7);
    EXPECT_EQ(last->kind, ZT_A11Y_EVENT_ANNOUNCEMENT);
    EXPECT_EQ(last->node, -1);
    EXPECT_STREQ(last->text, "aviso 7");
}

// Names and values hold at most 127 bytes, and the cut must not split a UTF-8 character. In the
// second string the two bytes of "é" are the 127th and 128th, so keeping 127 would leave half of
// it; the whole character goes and 126 bytes remain.
TEST_F(A11y, LongNamesAreCutAtACharacterBoundary) {
    std::string name(197, 'a');
    name += "ção";  // 200 bytes ending in two-byte characters
    ASSERT_EQ(name.size(), 202u);
    zt_a11y_begin_frame(tree, "Zentro", 1, 1);
    std::string shifted = std::string(126, 'b') + "é";  // the é crosses byte 127
    int a = zt_a11y_add_node(tree, ZT_ROLE_TEXT, name.c_str(), 0, 0, 1, 1);
    int b = zt_a11y_add_node(tree, ZT_ROLE_TEXT, shifted.c_str(), 0, 0, 1, 1);
    // Here the cut falls within the run of one-byte letters, so the full 127 bytes are used.
    EXPECT_EQ(std::strlen(zt_a11y_node_at(tree, a)->name), 127u);
    EXPECT_EQ(std::string(zt_a11y_node_at(tree, b)->name), std::string(126, 'b'));
    zt_a11y_set_value(tree, b, shifted.c_str());
    EXPECT_EQ(std::string(zt_a11y_node_at(tree, b)->value), std::string(126, 'b'));
}

// The nodes before and after the toolbar have matching names on purpose: a search that left the
// subtree would find them. Results come in tree order, and the skip count passes over that many
// matches first.
TEST_F(A11y, SearchesStayInTheSubtreeAndSkipMatches) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    int outside = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Salvar tudo", 0, 0, 1, 1);
    int bar = zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, "Menu", 0, 0, 1, 1);
    int first = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Salvar", 0, 0, 1, 1);
    zt_a11y_add_node(tree, ZT_ROLE_TEXT, "Salvar como", 0, 0, 1, 1);
    int second = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Salvar como", 0, 0, 1, 1);
    zt_a11y_close_node(tree);
    int after = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Salvar", 0, 0, 1, 1);
    EXPECT_EQ(zt_a11y_find_containing(tree, bar, ZT_ROLE_BUTTON, "Salvar", 1), second);
    // The toolbar holds two buttons containing "Salvar"; the text "Salvar como" does not count
    // because of its role. Skipping two leaves no match, and the later button outside the toolbar
    // is not taken instead.
    EXPECT_EQ(zt_a11y_find_containing(tree, bar, ZT_ROLE_BUTTON, "Salvar", 2), -1);
    EXPECT_EQ(zt_a11y_find_named(tree, bar, ZT_ROLE_BUTTON, "Salvar", 0), first);
    // A start of -1 searches the whole tree. The name must match exactly, so "Salvar tudo" is
    // passed over, the toolbar's button is the one skipped and the later button is the answer.
    EXPECT_EQ(zt_a11y_find_named(tree, -1, ZT_ROLE_BUTTON, "Salvar", 1), after);
    // A role of 0 accepts a node of whatever role.
    EXPECT_EQ(zt_a11y_find_containing(tree, -1, 0, "tudo", 0), outside);
    EXPECT_EQ(zt_a11y_find_id(tree, id_of(second)), second);
    char path[128];
    // The path leaves out the root's name, which is why the path of the root itself is empty.
    EXPECT_STREQ(zt_a11y_node_path(tree, second, path, sizeof path), "Menu > Salvar como");
    EXPECT_STREQ(zt_a11y_node_path(tree, 0, path, sizeof path), "");
}

// The tab is given four states but two are spoken: focus and text input are left out of the
// description. Empty parts bring no separators, so the unnamed divider is described by its role
// alone.
TEST_F(A11y, DescriptionsJoinNameRoleValueStatesAndDescription) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    int tab = zt_a11y_add_node(tree, ZT_ROLE_TAB, "Código", 0, 0, 1, 1);
    zt_a11y_set_states(tree, tab, ZT_A11Y_SELECTED | ZT_A11Y_OPEN | ZT_A11Y_FOCUSED | ZT_A11Y_TEXT_INPUT);
    zt_a11y_set_value(tree, tab, "3");
    zt_a11y_set_description(tree, tab, "Blocos");
    int unnamed = zt_a11y_add_node(tree, ZT_ROLE_DIVIDER, "", 0, 0, 1, 1);
    char text[256];
    EXPECT_STREQ(zt_a11y_describe_node(tree, tab, text, sizeof text), "Código, aba, 3, selecionado, aberto. Blocos");
    EXPECT_STREQ(zt_a11y_describe_node(tree, unnamed, text, sizeof text), "divisória");
    // Ten bytes hold nine of text and the terminator. "Código" takes seven because "ó" is two
    // bytes, and the comma and space fill the other two.
    EXPECT_STREQ(zt_a11y_describe_node(tree, tab, text, 10), "Código, ");
    EXPECT_EQ(zt_a11y_focus(tree), tab);
    EXPECT_STREQ(zt_a11y_role_name(24), "");
    EXPECT_STREQ(zt_a11y_role_name(0), "");
}

// Starting from -1 dumps from the root, which has no indent. Each line is the node's description
// followed by its position and size.
TEST_F(A11y, DumpIndentsChildrenByTwoSpaces) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Config", 10, 20, 40, 36);
    LogCapture out;
    zt_a11y_dump(tree, -1, out.stream);
    EXPECT_EQ(out.read(), "Zentro, aplicação  [0,0 800x600]\n  Config, botão  [10,20 40x36]\n");
}

// Parents are kept on a stack of limited depth. Opens beyond it still add nodes, but those nodes
// do not become parents, so the text lands at the depth limit and not at level 71.
TEST_F(A11y, OpensPastSixtyFourLevelsDoNotMisparentLaterNodes) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    constexpr int LEVELS = 70;
    for (int i = 0; i < LEVELS; i++) zt_a11y_open_node(tree, ZT_ROLE_GROUP, "g", 0, 0, 1, 1);
    int deep = zt_a11y_add_node(tree, ZT_ROLE_TEXT, "fundo", 0, 0, 1, 1);
    // The 64th parent (root + 63 groups) keeps every deeper node.
    EXPECT_EQ(zt_a11y_node_at(tree, deep)->depth, ZT_A11Y_MAX_OPEN);
    // One close for each open, including the opens that were past the limit. Afterwards the root
    // must be the current parent again, or "Depois" would hang under some group.
    for (int i = 0; i < LEVELS; i++) zt_a11y_close_node(tree);
    int after = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Depois", 0, 0, 1, 1);
    EXPECT_EQ(zt_a11y_node_at(tree, after)->parent, 0);
    EXPECT_EQ(zt_a11y_current_parent(tree), 0);
    zt_a11y_close_node(tree);  // the root is never closed
    EXPECT_EQ(zt_a11y_current_parent(tree), 0);
}

// A position becomes origin + (position - origin) * factor, and sizes are multiplied: x is 100 +
// 20 * 2 = 140 and y is 100 + 40 * 2 = 180, with a size of 40 by 20. The area added before the
// scaled node must not move.
TEST_F(A11y, ScalingMovesNodesAboutTheOrigin) {
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    int kept = zt_a11y_add_node(tree, ZT_ROLE_AREA, "Scripts", 100, 100, 50, 50);
    int scaled = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "bloco", 120, 140, 20, 10);
    zt_a11y_scale_nodes(tree, scaled, 100, 100, 2);
    const zt_a11y_node* n = zt_a11y_node_at(tree, scaled);
    EXPECT_FLOAT_EQ(n->x, 140);
    EXPECT_FLOAT_EQ(n->y, 180);
    EXPECT_FLOAT_EQ(n->w, 40);
    EXPECT_FLOAT_EQ(n->h, 20);
    float ax = 0;
    float ay = 0;
    // The action point follows the scaling too. It is the centre of the new rectangle: 140 + 40 /
    // 2 = 160 and 180 + 20 / 2 = 190.
    zt_a11y_node_action_point(tree, scaled, &ax, &ay);
    EXPECT_FLOAT_EQ(ax, 160);
    EXPECT_FLOAT_EQ(ay, 190);
    EXPECT_FLOAT_EQ(zt_a11y_node_at(tree, kept)->x, 100);
}

// Holds the last call the handler received. A node of -1 means it has not been called.
struct Handled {
    int node = -1;
    zt_a11y_action action{};
};

// The user pointer is the one given when the handler was set, so it must point to a Handled. The
// action is copied for reading after the call, and the true returned here is what the trigger then
// answers.
bool record_action(void* user, zt_a11y_tree*, int node, const zt_a11y_action* action) {
    auto* handled = static_cast<Handled*>(user);
    handled->node = node;
    handled->action = *action;
    return true;
}

// A trigger fails without a handler, for an action the node did not declare and for an index with
// no node. A drop needs both ends: the source must accept drag and the target must accept drop.
TEST_F(A11y, ActionsReachTheHandlerOnlyWhenTheNodeAcceptsThem) {
    Handled handled;
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    int button = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Executar", 0, 0, 1, 1);
    zt_a11y_set_actions(tree, button, ZT_A11Y_ACTIVATE);
    int block = zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "bloco", 0, 0, 1, 1);
    zt_a11y_set_actions(tree, block, ZT_A11Y_DRAG);
    int area = zt_a11y_add_node(tree, ZT_ROLE_AREA, "Scripts", 0, 0, 1, 1);
    zt_a11y_set_actions(tree, area, ZT_A11Y_DROP);
    EXPECT_FALSE(zt_a11y_trigger_action(tree, button, ZT_A11Y_ACTIVATE));  // no handler yet
    zt_a11y_set_action_handler(tree, record_action, &handled);
    EXPECT_TRUE(zt_a11y_trigger_action(tree, button, ZT_A11Y_ACTIVATE));
    EXPECT_EQ(handled.node, button);
    // An action without a second node has a target of -1.
    EXPECT_EQ(handled.action.target, -1);
    EXPECT_FALSE(zt_a11y_trigger_action(tree, button, ZT_A11Y_MENU));
    EXPECT_FALSE(zt_a11y_trigger_action(tree, 99, ZT_A11Y_ACTIVATE));
    // The button can't receive a drop, and in the next line the area can't be dragged. Both are
    // turned down although a handler is set.
    EXPECT_FALSE(zt_a11y_drop(tree, block, button));
    EXPECT_FALSE(zt_a11y_drop(tree, area, block));
    EXPECT_TRUE(zt_a11y_drop_at(tree, block, area, 5, 6));
    // A drop reaches the handler as a drag action on the source node, with the receiving node as
    // its target and the given point marked as present.
    EXPECT_EQ(handled.node, block);
    EXPECT_EQ(handled.action.action, ZT_A11Y_DRAG);
    EXPECT_EQ(handled.action.target, area);
    EXPECT_EQ(handled.action.has_point, 1);
    EXPECT_FLOAT_EQ(handled.action.y, 6);
}

// With no frame begun there is no root, so the parent is -1. Ranks are still counted among such
// nodes, which keeps the two equal buttons apart.
TEST_F(A11y, NodesAddedBeforeAnyFrameBeginsHaveNoParentAndRanks) {
    int a = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Ok", 0, 0, 1, 1);
    int b = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Ok", 0, 0, 1, 1);
    ASSERT_EQ(b, a + 1);
    EXPECT_EQ(zt_a11y_node_at(tree, b)->parent, -1);
    EXPECT_NE(id_of(a), id_of(b));
}

// Callers may go on building with a null tree: adds answer -1, setters and closes do nothing, and
// queries give -1, 0, null or false.
TEST_F(A11y, WithoutATreeAddsAnswerMinusOneAndQueriesAreEmpty) {
    zt_a11y_tree* none = nullptr;
    EXPECT_EQ(zt_a11y_begin_frame(none, "Zentro", 1, 1), -1);
    EXPECT_EQ(zt_a11y_open_node(none, ZT_ROLE_AREA, "a", 0, 0, 1, 1), -1);
    EXPECT_EQ(zt_a11y_add_node(none, ZT_ROLE_AREA, "a", 0, 0, 1, 1), -1);
    zt_a11y_close_node(none);
    zt_a11y_set_states(none, 0, 1);
    zt_a11y_end_frame(none);
    EXPECT_EQ(zt_a11y_node_count(none), 0);
    EXPECT_EQ(zt_a11y_node_at(none, 0), nullptr);
    EXPECT_EQ(zt_a11y_root(none), -1);
    EXPECT_EQ(zt_a11y_focus(none), -1);
    EXPECT_EQ(zt_a11y_current_parent(none), -1);
    EXPECT_EQ(zt_a11y_find_named(none, -1, 0, nullptr, 0), -1);
    EXPECT_EQ(zt_a11y_event_count(none), 0);
    EXPECT_FALSE(zt_a11y_trigger_action(none, 0, 1));
    float x = 5;
    float y = 5;
    // The outputs are written even without a tree. They start at 5, and the text below starts as
    // "x", to show that old contents are replaced by zeros and an empty string.
    zt_a11y_node_center(none, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    char text[8] = "x";
    EXPECT_STREQ(zt_a11y_describe_node(none, 0, text, sizeof text), "");
}

TEST_F(A11y, ManyFramesOfManyNodesKeepTheirIdsAndRaiseNoEvents) {
    // Past the first capacity of every table; ranks run to 999 under one parent.
    for (int frame = 0; frame < 3; frame++) {
        zt_a11y_begin_frame(tree, "Zentro", 800, 600);
        for (int i = 0; i < 1000; i++) zt_a11y_add_node(tree, ZT_ROLE_ITEM, "linha", 0, 0, 1, 1);
        zt_a11y_end_frame(tree);
        EXPECT_EQ(zt_a11y_event_count(tree), 0);
    }
    // The root is index 0, so the thousandth row is index 1000, and with 999 equal siblings before
    // it its rank is 999.
    EXPECT_EQ(id_of(1000), zt_a11y_node_id(id_of(0), ZT_ROLE_ITEM, zt_a11y_hash("linha"), 999));
}

TEST_F(A11y, ParentsWithManyDistinctKeysCountRanksLikeAFewKeys) {
    // 30 distinct names, each three times, mixed with re-keyed nodes: past the
    // short list of keys a parent keeps, under a parent that stays open while
    // a child holds children of its own.
    const uint32_t item = zt_a11y_hash("item");
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        zt_a11y_begin_frame(tree, "Zentro", 800, 600);
        int list = zt_a11y_open_node(tree, ZT_ROLE_LIST, "Lista", 0, 0, 100, 100);
        std::vector<int> nodes;
        for (int round = 0; round < 3; round++) {
            for (int k = 0; k < 30; k++) {
                std::string name = "linha " + std::to_string(k);
                int n = zt_a11y_open_node(tree, ZT_ROLE_ITEM, name.c_str(), 0, 0, 1, 1);
                // The key is set while the node has no children yet, because a child's id is
                // derived from its parent's. The keys 0, 7, 14, 21 and 28 are the ones changed,
                // five in each round.
                if (k % 7 == 0) zt_a11y_set_key(tree, n, "item");
                zt_a11y_add_node(tree, ZT_ROLE_TEXT, "dentro", 0, 0, 1, 1);
                zt_a11y_close_node(tree);
                nodes.push_back(n);
            }
        }
        zt_a11y_close_node(tree);
        zt_a11y_end_frame(tree);
        EXPECT_EQ(zt_a11y_event_count(tree), 0);
        uint32_t parent = id_of(list);
        for (int round = 0; round < 3; round++) {
            for (int k = 0; k < 30; k++) {
                SCOPED_TRACE(k);
                std::string name = "linha " + std::to_string(k);
                int n = nodes[static_cast<size_t>(round * 30 + k)];
                if (k % 7 == 0) {
                    // Re-keyed nodes share one key: 5 of them per round.
                    EXPECT_EQ(id_of(n), zt_a11y_node_id(parent, ZT_ROLE_ITEM, item, round * 5 + k / 7));
                } else {
                    // Each of the other names occurs once per round, so its rank is simply the
                    // number of the round.
                    EXPECT_EQ(id_of(n), zt_a11y_node_id(parent, ZT_ROLE_ITEM, zt_a11y_hash(name.c_str()), round));
                }
                // The text was added straight after its item was opened, so it is at the next
                // index. Its rank is 0 each time, since every item counts its own children.
                EXPECT_EQ(id_of(n + 1), zt_a11y_node_id(id_of(n), ZT_ROLE_TEXT, zt_a11y_hash("dentro"), 0));
            }
        }
    }
}

class A11yKept : public A11y {
protected:
    // A frame: a toolbar, a panel whose content is kept under `key` when it
    // can be (three rows, the second focused and editing; the value of the
    // third is `value`), then a button after the panel. True when kept.
    bool frame(uint64_t key, const char* value, int button_states = 0) {
        zt_a11y_begin_frame(tree, "Zentro", 800, 600);
        zt_a11y_add_node(tree, ZT_ROLE_TOOLBAR, "Barra", 0, 0, 800, 40);
        zt_a11y_open_node(tree, ZT_ROLE_PANEL, "Código", 0, 40, 800, 560);
        // True means that the nodes recorded in slot 0 under this key were put back into the tree,
        // so the caller must neither build them again nor end the keep. On false the caller builds
        // them and ends the keep, which records them for the next frame.
        bool kept = zt_a11y_keep_begin(tree, 0, key);
        if (!kept) {
            zt_a11y_open_node(tree, ZT_ROLE_LIST, "Pilha", 10, 50, 100, 100);
            zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "diga oi", 10, 50, 100, 30);
            int field = zt_a11y_add_node(tree, ZT_ROLE_TEXT_FIELD, "texto", 60, 55, 30, 20);
            zt_a11y_set_states(tree, field, ZT_A11Y_FOCUSED | ZT_A11Y_EDITING);
            int last = zt_a11y_add_node(tree, ZT_ROLE_TEXT_FIELD, "número", 90, 55, 30, 20);
            zt_a11y_set_value(tree, last, value);
            zt_a11y_close_node(tree);
            // This second "diga oi" stands beside the list, not in it, so the kept part has two
            // top nodes under the panel and its links between siblings are tested as well.
            zt_a11y_add_node(tree, ZT_ROLE_BLOCK, "diga oi", 10, 200, 100, 30);
            zt_a11y_keep_end(tree, 0);
        }
        zt_a11y_close_node(tree);
        int button = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Rodar", 700, 0, 40, 40);
        zt_a11y_set_states(tree, button, button_states);
        zt_a11y_end_frame(tree);
        return kept;
    }
    // Every node as text: its place, links, id, role, states and texts.
    std::string dump() const {
        // Links are written as indices and ids are included, so equal dumps mean the same nodes in
        // the same places, not just the same texts.
        std::string out;
        for (int i = 0; i < zt_a11y_node_count(tree); i++) {
            const zt_a11y_node* n = zt_a11y_node_at(tree, i);
            char line[600];
            std::snprintf(line, sizeof line, "%d p%d c%d-%d n%d #%d d%d %u %d %d %d [%g %g %g %g] %s|%s|%s\n", i,
                          n->parent, n->first_child, n->last_child, n->next_sibling, n->child_count, n->depth, n->id,
                          n->role, n->states, n->actions, n->x, n->y, n->w, n->h, n->name, n->description, n->value);
            out += line;
        }
        return out;
    }
};

// The focused field lies inside the kept part, so the focus must be found again although no setter
// ran for it in the later frames.
TEST_F(A11yKept, KeptNodesAreTheBuiltOnesAndRaiseNoEvents) {
    EXPECT_FALSE(frame(7, "1"));
    std::string built = dump();
    int focus = zt_a11y_focus(tree);
    ASSERT_GE(focus, 0);
    for (int repeat = 0; repeat < 3; repeat++) {
        SCOPED_TRACE(repeat);
        EXPECT_TRUE(frame(7, "1"));
        EXPECT_EQ(dump(), built);
        EXPECT_EQ(zt_a11y_focus(tree), focus);
        EXPECT_EQ(zt_a11y_event_count(tree), 0);
    }
    // The node after the kept ones still reports its changes.
    EXPECT_TRUE(frame(7, "1", ZT_A11Y_SELECTED));
    EXPECT_EQ(event_kinds(), std::vector<int>{ZT_A11Y_EVENT_STATES});
}

TEST_F(A11yKept, ANewKeyBuildsAgainAndChangesInsideAreReported) {
    frame(7, "1");
    frame(7, "1");  // kept: the snapshot of its nodes stands apart
    // The new key forces a rebuild in which the third row's value goes from "1" to "2". Node ids
    // do not depend on the value, so the row is matched with its kept self and a single value
    // event results.
    EXPECT_FALSE(frame(8, "2"));
    EXPECT_EQ(event_kinds(), std::vector<int>{ZT_A11Y_EVENT_VALUE});
    EXPECT_TRUE(frame(8, "2"));
    EXPECT_EQ(zt_a11y_event_count(tree), 0);
    // A key of 0 is never kept.
    EXPECT_FALSE(frame(0, "2"));
    // The second call is the telling one: the key equals the previous frame's, and still the
    // content is built again.
    EXPECT_FALSE(frame(0, "2"));
}

TEST_F(A11yKept, NodesAreKeptOnlyWhereTheyWere) {
    frame(7, "1");
    // One more node before the panel: the kept nodes would land elsewhere.
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    zt_a11y_add_node(tree, ZT_ROLE_TOOLBAR, "Barra", 0, 0, 800, 40);
    zt_a11y_add_node(tree, ZT_ROLE_TEXT, "aviso", 0, 0, 800, 40);
    zt_a11y_open_node(tree, ZT_ROLE_PANEL, "Código", 0, 40, 800, 560);
    // Slot and key match, but the content would now start at index 4 instead of 3, and the kept
    // nodes' links are indices.
    EXPECT_FALSE(zt_a11y_keep_begin(tree, 0, 7));
    zt_a11y_keep_end(tree, 0);  // nothing added: nothing to keep
    zt_a11y_close_node(tree);
    zt_a11y_end_frame(tree);
    // The frame before recorded nothing, so this one has to build. It records as it does so, and
    // the next call can keep.
    EXPECT_FALSE(frame(7, "1"));
    EXPECT_TRUE(frame(7, "1"));
    // A skipped frame: the nodes are not the previous frame's.
    zt_a11y_begin_frame(tree, "Zentro", 800, 600);
    // This frame holds the root alone. What the slot recorded is now two frames old when the next
    // call asks for it.
    zt_a11y_end_frame(tree);
    EXPECT_FALSE(frame(7, "1"));
    // A setter on a kept node after it was recorded: built again next frame.
    EXPECT_TRUE(frame(7, "1"));
    // Index 6 is the field "número": root 0, toolbar 1, panel 2, list 3, block 4, "texto" 5. A
    // change made from outside means the recorded nodes no longer show what the key stands for.
    zt_a11y_set_value(tree, 6, "mudou");
    EXPECT_FALSE(frame(7, "1"));
}

TEST_F(A11yKept, ASingleNodeAfterSiblingsIsKeptOnlyWithItsRank) {
    // Under one parent: a first child named `before`, then a node "b" kept in
    // slot 3 with a child of its own.
    auto frame = [&](const char* before) {
        zt_a11y_begin_frame(tree, "Zentro", 800, 600);
        zt_a11y_open_node(tree, ZT_ROLE_LIST, "Lista", 0, 0, 100, 100);
        zt_a11y_add_node(tree, ZT_ROLE_ITEM, before, 0, 0, 1, 1);
        // The key stays 42 in all calls, so whether the node is kept depends on its surroundings
        // alone.
        bool kept = zt_a11y_keep_begin(tree, 3, 42);
        if (!kept) {
            zt_a11y_open_node(tree, ZT_ROLE_ITEM, "b", 0, 0, 1, 1);
            zt_a11y_add_node(tree, ZT_ROLE_TEXT, "dentro", 0, 0, 1, 1);
            zt_a11y_close_node(tree);
            zt_a11y_keep_end(tree, 3);
        }
        zt_a11y_add_node(tree, ZT_ROLE_ITEM, "b", 0, 0, 1, 1);  // after it: ranks go on
        zt_a11y_close_node(tree);
        zt_a11y_end_frame(tree);
        return kept;
    };
    const uint32_t b = zt_a11y_hash("b");
    EXPECT_FALSE(frame("a"));
    EXPECT_TRUE(frame("a"));
    EXPECT_EQ(id_of(3), zt_a11y_node_id(id_of(1), ZT_ROLE_ITEM, b, 0));
    // The kept "b" must count in its parent's ranks as a built one does. Otherwise the "b" after
    // it would also get rank 0, and with it the same id.
    EXPECT_EQ(id_of(5), zt_a11y_node_id(id_of(1), ZT_ROLE_ITEM, b, 1));
    EXPECT_EQ(zt_a11y_node_at(tree, 1)->child_count, 3);
    EXPECT_EQ(zt_a11y_event_count(tree), 0);
    // The same place, but an equal sibling before it: its rank is 1 now.
    EXPECT_FALSE(frame("b"));
    EXPECT_EQ(id_of(3), zt_a11y_node_id(id_of(1), ZT_ROLE_ITEM, b, 1));
    EXPECT_EQ(id_of(4), zt_a11y_node_id(id_of(3), ZT_ROLE_TEXT, zt_a11y_hash("dentro"), 0));
    EXPECT_EQ(id_of(5), zt_a11y_node_id(id_of(1), ZT_ROLE_ITEM, b, 2));
    // The rebuild recorded the node with rank 1, so an equal frame can keep it again.
    EXPECT_TRUE(frame("b"));
}

}  // namespace
