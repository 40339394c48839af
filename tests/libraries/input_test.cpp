// The input library: blocks read injected input snapshots (the record the
// editor writes each frame), key names map to codes and back, and unknown key
// names are refused.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "builtin_library_fixture.h"
#include "zt_doc.h"
#include "zt_input.h"
#include "zt_pen.h"
#include "zt_inputstate.h"
#include "zt_stage.h"

namespace {

// Each test starts from a reset stage and a reset input snapshot. Both are reached through
// functions that take no handle, so a value injected by one test would otherwise still be there in
// the next. Tests inject with the zt_inputstate_set_* calls and read back through eval, whose text
// names the kind as well as the value ("int 2", "real 1.5").
class InputTest : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because add() registers the input library in what the base
        // prepares. TearDown runs the other way round and leaves the base to the end.
        BuiltinLibraryTest::SetUp();
        zt_stage_reset();  // a 480 x 360 view: window (240, 180) is the stage centre
        zt_inputstate_reset();
        add(zt_input_descriptor());
    }
    void TearDown() override {
        zt_inputstate_reset();
        zt_stage_reset();
        BuiltinLibraryTest::TearDown();
    }
};

TEST_F(InputTest, MouseInStageUnitsRoundedAndClamped) {
    // Stage x is wx - 240 and stage y is 180 - wy, since window y grows downwards. Row two: 340.5
    // - 240 = 100.5 and 180 - 79.5 = 100.5, both rounded to 101. Row four: 660 and 230 are cut to
    // the stage edges 240 and 180, and MouseOver turns 0 because the pointer is really outside.
    struct row {
        float wx, wy;
        bool left, right;
        const char* x;
        const char* y;
        const char* over;
    } rows[] = {
        {240, 180, false, false, "int 0", "int 0", "int 1"},
        {340.5f, 79.5f, true, false, "int 101", "int 101", "int 1"},  // halves away from zero
        {139.5f, 280.5f, false, true, "int -101", "int -101", "int 1"},
        {900, -50, false, false, "int 240", "int 180", "int 0"},  // off the stage: clamped
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.wx) + "," + std::to_string(r.wy));
        zt_inputstate_set_mouse(r.wx, r.wy, r.left, r.right);
        EXPECT_EQ(eval("Input.MouseX", {}), r.x);
        EXPECT_EQ(eval("Input.MouseY", {}), r.y);
        EXPECT_EQ(eval("Input.MouseOver", {}), r.over);
        EXPECT_EQ(eval("Input.MouseDown", {}), r.left ? "int 1" : "int 0");
        EXPECT_EQ(eval("Input.MouseRight", {}), r.right ? "int 1" : "int 0");
    }
    // Wheel movement adds up within a snapshot and reading it does not use it up: 1.5 is read, 0.5
    // is added, and the next read is 2, not 0.5. The sum is whole, so it comes out as an integer.
    zt_inputstate_add_wheel(1.5f);
    EXPECT_EQ(eval("Input.Wheel", {}), "real 1.5");
    zt_inputstate_add_wheel(0.5f);
    EXPECT_EQ(eval("Input.Wheel", {}), "int 2");
}

TEST_F(InputTest, KeyNamesToCodes) {
    // Case and outer blanks are ignored. Code 0 means an unknown name and -1 means any key, so a
    // caller has to test for both before using the code as a key. "f" alone is the letter,
    // ZT_KEY_A + 5, while "f0" and "F13" fall outside f1 to f12 and give 0. The literal codes pin
    // the numbering, so renumbering a key fails here.
    struct row {
        const char* name;
        int code;
    } rows[] = {
        {"  A ", ZT_KEY_A},     {"z", ZT_KEY_Z},       {"7", ZT_KEY_0 + 7},  {"F1", ZT_KEY_F1},
        {"f12", ZT_KEY_F12},    {"F13", 0},            {"f0", 0},            {"f", ZT_KEY_A + 5},
        {"espaço", 6},          {"ESPACO", 6},         {"Space", 6},         {"seta para cima", 9},
        {"Seta Para Direita", 8}, {"return", 2},       {"esc", 1},           {"apagar", 3},
        {"DEL", 4},             {"end", 12},           {"qualquer", -1},     {"ANY", -1},
        {"", 0},                {"   ", 0},            {"tecla", 0},         {nullptr, 0},
        {"seta para cimaaaaaaaaaaaaaaaaaaaa", 0},  // over 31 bytes
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name != nullptr ? r.name : "NULL");
        EXPECT_EQ(zt_input_key_code(r.name), r.code);
    }
}

TEST_F(InputTest, KeyCodesToNames) {
    // The way back gives one name per code, in lower case, whichever alias was typed: " A "
    // becomes ZT_KEY_A and then "a". A code without a name gives an empty string, not null.
    struct row {
        int code;
        const char* name;
    } rows[] = {
        {ZT_KEY_A, "a"},      {ZT_KEY_Z, "z"},          {ZT_KEY_0, "0"},        {ZT_KEY_9, "9"},
        {ZT_KEY_F1, "f1"},    {ZT_KEY_F12, "f12"},      {6, "espaço"},          {9, "seta para cima"},
        {10, "seta para baixo"}, {7, "seta para esquerda"}, {8, "seta para direita"}, {2, "enter"},
        {1, "esc"},           {3, "apagar"},            {4, "delete"},          {5, "tab"},
        {11, "home"},         {12, "end"},              {0, ""},                {ZT_KEY_OTHER, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        // Use the returned pointer and not the buffer: a name such as "seta para esquerda" is
        // longer than these eight bytes, so it cannot have been written here.
        char buffer[8];
        EXPECT_STREQ(zt_input_key_name(r.code, buffer), r.name);
    }
}

TEST_F(InputTest, KeyPressedReadsHeldKeys) {
    EXPECT_EQ(eval("Input.LastKey", {}), "text \"\"");  // before any key
    // With nothing held, the any-key name is still a valid name: the answer is 0 and no message is
    // raised.
    EXPECT_EQ(eval("Input.KeyPressed", {T("qualquer")}), "int 0");

    // Held keys and the last key are separate parts of the snapshot. A is held while the last key
    // is set to space, so KeyPressed answers for A and LastKey answers "espaço".
    zt_inputstate_set_key(ZT_KEY_A, true);
    zt_inputstate_set_last_key(ZT_KEY_SPACE);
    EXPECT_EQ(eval("Input.KeyPressed", {T(" A ")}), "int 1");
    EXPECT_EQ(eval("Input.KeyPressed", {T("b")}), "int 0");
    EXPECT_EQ(eval("Input.KeyPressed", {T("qualquer")}), "int 1");
    EXPECT_EQ(eval("Input.LastKey", {}), "text \"espaço\"");
    zt_inputstate_set_last_key(ZT_KEY_UP);
    EXPECT_EQ(eval("Input.LastKey", {}), "text \"seta para cima\"");
    zt_inputstate_set_key(ZT_KEY_F12, true);
    EXPECT_EQ(eval("Input.KeyPressed", {T("F12")}), "int 1");
    // A valid name whose key is up, like "b" above, answers 0 silently. Only an unknown name
    // raises a message.
    EXPECT_EQ(error(), "");

    // An unknown name: output 0 and the untrimmed text in the message, then the valid names.
    EXPECT_EQ(eval("Input.KeyPressed", {T(" F13")}), "int 0");
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the text, whatever list of names follows.
    EXPECT_EQ(error().rfind("tecla desconhecida: ' F13'; nomes válidos: ", 0), 0u) << error();
    clear_error();
    EXPECT_EQ(eval("Input.KeyPressed", {T("f0")}), "int 0");
    EXPECT_EQ(error().rfind("tecla desconhecida: 'f0'; nomes válidos: ", 0), 0u) << error();
    clear_error();
    EXPECT_EQ(eval("Input.KeyPressed", {T("")}), "int 0");  // empty: no message
    EXPECT_EQ(error(), "");
}

// The names people write in the common notation ("key [right arrow v]
// pressed?") beside the Portuguese ones, and an unknown name's message that
// lists every name the block takes.
TEST_F(InputTest, KeyNamesPeopleWrite) {
    // Only the outer blanks are trimmed. " up arrow " is found, but "right  arrow" with two inner
    // spaces is not, and "arrow" alone is no name at all.
    struct row {
        const char* name;
        int code;
    } rows[] = {
        {"space", ZT_KEY_SPACE},      {"espaço", ZT_KEY_SPACE},         {"left arrow", ZT_KEY_LEFT},
        {"Right Arrow", ZT_KEY_RIGHT}, {" up arrow ", ZT_KEY_UP},        {"DOWN ARROW", ZT_KEY_DOWN},
        {"seta para esquerda", ZT_KEY_LEFT}, {"enter", ZT_KEY_ENTER},   {"any", -1},
        {"qualquer", -1},             {"right  arrow", 0},              {"arrow", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zt_input_key_code(r.name), r.code);
    }
    // The last key still reads in Portuguese.
    char buffer[8];
    EXPECT_STREQ(zt_input_key_name(ZT_KEY_RIGHT, buffer), "seta para direita");

    zt_inputstate_set_key(ZT_KEY_RIGHT, true);
    EXPECT_EQ(eval("Input.KeyPressed", {T("right arrow")}), "int 1");
    EXPECT_EQ(error(), "");
    // "seta direita" is refused although "seta para direita" and "direita" are both names: names
    // must match whole, not by their words.
    EXPECT_EQ(eval("Input.KeyPressed", {T("seta direita")}), "int 0");
    const std::string message = error();
    clear_error();
    EXPECT_EQ(message.rfind("tecla desconhecida: 'seta direita'; nomes válidos: a-z, 0-9, f1-f12, qualquer/any, ", 0),
              0u)
        << message;
    // In the message, aliases of one key are joined by "/" and keys are parted by ", ". These
    // groups pin that format, which the guide test below relies on when it splits the list.
    for (const char* name : {"espaço/espaco/space", "seta para cima/cima/up/up arrow",
                             "seta para direita/direita/right/right arrow", "enter/return", "apagar/backspace",
                             ", end"}) {
        EXPECT_NE(message.find(name), std::string::npos) << name;
    }
}

// The user's guide lists every name the block takes, quoted, as the unknown
// name's message lists them, and says that an unknown name is an error.
TEST_F(InputTest, TheGuideListsEveryKeyNameTheMessageLists) {
    FILE* file = std::fopen(ZT_SOURCE_DIR "/README.md", "rb");
    ASSERT_NE(file, nullptr);
    std::string guide;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) guide.append(chunk, n);
    std::fclose(file);
    const size_t start = guide.find("\"tecla %1 pressionada?\"");
    ASSERT_NE(start, std::string::npos);
    // The paragraph runs up to the next blank line. If it is the last one, find gives npos and the
    // huge length is cut by substr at the end of the text.
    std::string paragraph = guide.substr(start, guide.find("\n\n", start) - start);
    // Line breaks become spaces so that a phrase wrapped over two lines, such as "is an error", is
    // still found.
    for (char& c : paragraph) c = c == '\n' ? ' ' : c;
    EXPECT_NE(paragraph.find("is an error"), std::string::npos) << paragraph;
    EXPECT_NE(paragraph.find("tecla desconhecida"), std::string::npos) << paragraph;

    EXPECT_EQ(eval("Input.KeyPressed", {T("nenhuma")}), "int 0");
    const std::string message = error();
    clear_error();
    const std::string head = "nomes válidos: a-z, 0-9, f1-f12, qualquer/any, ";
    const size_t list = message.find(head);
    ASSERT_NE(list, std::string::npos) << message;
    std::string names = message.substr(list + head.size());
    int count = 0;
    // Cuts the list at both "," and "/", then drops the blank left after a comma: "enter/return,
    // apagar" gives "enter", "return" and "apagar". At the last name stop is the size of the text,
    // so from passes it and the loop ends.
    for (size_t from = 0; from <= names.size();) {
        size_t stop = names.find_first_of(",/", from);
        if (stop == std::string::npos) stop = names.size();
        std::string name = names.substr(from, stop - from);
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        // The quotes are part of the search, so "up" is not taken as documented merely because "up
        // arrow" is.
        EXPECT_NE(paragraph.find("\"" + name + "\""), std::string::npos) << name;
        count++;
        from = stop + 1;
    }
    // The ranges and qualquer/any belong to the head and are not counted. The exact number catches
    // a list that came out short, and it has to change when an alias is added.
    EXPECT_EQ(count, 30);
}

TEST_F(InputTest, Touches) {
    EXPECT_EQ(eval("Input.Touching", {}), "int 0");
    EXPECT_EQ(eval("Input.TouchX", {I(1)}), "int 0");
    // Touches use the same conversion as the mouse: 240.4 - 240 = 0.4 rounds to 0, and the window
    // corner (0, 0) becomes -240, 180.
    const float xs[2] = {240.4f, 0.0f};
    const float ys[2] = {180.0f, 0.0f};
    zt_inputstate_set_touches(2, xs, ys);
    EXPECT_EQ(eval("Input.Touching", {}), "int 1");
    EXPECT_EQ(eval("Input.TouchCount", {}), "int 2");
    EXPECT_EQ(eval("Input.TouchX", {I(1)}), "int 0");
    EXPECT_EQ(eval("Input.TouchX", {I(2)}), "int -240");
    EXPECT_EQ(eval("Input.TouchY", {T("2")}), "int 180");
    // Touches are numbered from 1, and a number outside 1 to the count gives 0. Since 0 is also a
    // real coordinate, as the first touch shows, TouchCount is what tells the two apart.
    EXPECT_EQ(eval("Input.TouchX", {I(3)}), "int 0");  // no such touch
    EXPECT_EQ(eval("Input.TouchX", {I(0)}), "int 0");
    EXPECT_EQ(eval("Input.TouchY", {I(-1)}), "int 0");
}

TEST_F(InputTest, SensorsAbsentAndPresent) {
    // No device here: absent, every axis 0.
    EXPECT_EQ(eval("Input.HasAccel", {}), "int 0");
    EXPECT_EQ(eval("Input.HasGyro", {}), "int 0");
    EXPECT_EQ(eval("Input.Accel", {T("x")}), "int 0");
    EXPECT_EQ(eval("Input.Gyro", {T("z")}), "int 0");

    zt_inputstate_set_accel(true, 0.123f, -9.816f, 3.0f);
    zt_inputstate_set_gyro(true, 0.0f, 1.0f, 0.0f);  // radians per second
    // Axes go by letter in either case, with blanks trimmed, or by number from 1, so "3" is z.
    // Values are rounded to two decimals: -9.816 gives -9.82, and the gyro's 1 radian per second
    // is 57.2958 degrees, read as 57.3. An unknown axis gives 0 and, unlike an unknown key, no
    // message.
    struct row {
        const char* type;
        const char* axis;
        const char* value;
    } rows[] = {
        {"Input.Accel", "x", "real 0.12"}, {"Input.Accel", "  Y", "real -9.82"}, {"Input.Accel", "3", "int 3"},
        {"Input.Accel", "w", "int 0"},     {"Input.Accel", "", "int 0"},        {"Input.Gyro", "2", "real 57.3"},
        {"Input.Gyro", "x", "int 0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.axis);
        EXPECT_EQ(eval(r.type, {T(r.axis)}), r.value);
    }
    EXPECT_EQ(eval("Input.HasAccel", {}), "int 1");
    EXPECT_EQ(error(), "");
}

TEST_F(InputTest, TimerHasAtMostThreeDecimals) {
    // Restarting the timer first is what makes the upper bound of five seconds below hold.
    eval("Input.ResetTimer", {});
    for (int i = 0; i < 50; i++) {
        zt_block* b = block("Input.Timer");
        run(b);
        // The number is read straight from the output, because the check needs its value and not
        // its text. The default of -1 makes an output that is not a number fail the next line.
        double seconds = zt_value_number_or(&b->outputs[0], -1);
        ASSERT_GE(seconds, 0.0);
        ASSERT_LT(seconds, 5.0);
        double thousandths = seconds * 1000.0;
        // A decimal such as 0.001 has no exact binary form, so the product may miss the whole
        // number by a tiny amount, which the tolerance allows.
        EXPECT_NEAR(thousandths, std::round(thousandths), 1e-6);
    }
}

// Every block of the input and pen libraries is documented under its type, and
// the source popover finds its function in the named source; the input entries
// go in with the touch count before "touching".
TEST(InputAndPenDocs, EveryBlockFindsItsFunction) {
    zt_runtime_context* runtime = nullptr;
    ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
    char saved[PATH_MAX] = "";
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The sources named by the documentation entries are looked up from the source folder. The
    // working directory belongs to the whole process, so the old one is saved above and put back
    // at the end.
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    int documented = 0;
    for (const zt_library_descriptor* descriptor : {zt_input_descriptor(), zt_pen_descriptor()}) {
        zt_library* library = zt_library_register(runtime, descriptor);
        ASSERT_NE(library, nullptr);
        for (int i = 0; i < zt_library_type_count(library); i++) {
            const char* name = zt_library_types(library)[i]->name;
            SCOPED_TRACE(name);
            const zt_doc_entry* entry = zt_doc_find(name);
            ASSERT_NE(entry, nullptr);
            EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name << " in " << entry->source_path;
            documented++;
        }
    }
    // The input library has 18 block types and the pen library 10. A new block needs its
    // documentation entry and a change to this sum.
    EXPECT_EQ(documented, 18 + 10);
    int count_at = -1;
    int touching_at = -1;
    for (int i = 0; i < zt_doc_count(); i++) {
        const std::string id = zt_doc_at(i)->block_id;
        if (id == "Input.TouchCount") count_at = i;
        if (id == "Input.Touching") touching_at = i;
    }
    // Needed before the next check: with TouchCount missing, count_at stays -1, and a "touching"
    // entry at place 0 would satisfy -1 + 1.
    EXPECT_GE(count_at, 0);
    EXPECT_EQ(touching_at, count_at + 1);
    EXPECT_EQ(chdir(saved), 0);
    zt_runtime_destroy(&runtime);
}

}  // namespace
