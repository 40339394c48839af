// The lists library: its types, every block run by a flag script (with and
// without the expression compiler), named lists that outlive runs and stops,
// lists that never hold themselves, and the text form of lists.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "library_script_fixture.h"
#include "zt_doc.h"
#include "zt_vector.h"
#include "zt_value.h"
#include "zt_json.h"

namespace {

using libscript::script_row;

// Runs single blocks directly, without a script, on top of the fixture shared by the built-in
// libraries. Tests that need flag scripts use VectorScripts below.
class VectorLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        // zt_vector_named_list finds a list by its name alone, with no runtime or context passed,
        // so a list left by an earlier test would be found here again. The lists are therefore
        // dropped before the library is registered and once more in TearDown.
        zt_vector_deinit(nullptr, nullptr);
        library_ = add(zt_vector_descriptor());
    }
    void TearDown() override {
        // Goes before the base teardown, in the reverse order of SetUp.
        zt_vector_deinit(nullptr, nullptr);
        BuiltinLibraryTest::TearDown();
    }

    // Holds what add returned for the list library. It is null until SetUp has run, and may stay
    // null if registration fails, so a test asserts it before use.
    zt_library* library_ = nullptr;
};

// The order of registration matters here: index 0 must be List.From and index 23 List.Assign. A
// new type changes the count of 24, and one added at either end also changes the names checked
// below.
TEST_F(VectorLibrary, RegistersItsTypesDocumentedButListFrom) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Listas");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->g, 102.0f / 255.0f);
    EXPECT_FLOAT_EQ(zt_library_category(library_)->dark_g, 77.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library_), 24);
    EXPECT_STREQ(zt_library_types(library_)[0]->name, "List.From");
    EXPECT_STREQ(zt_library_types(library_)[23]->name, "List.Assign");

    // An ASSERT that fails inside this lambda leaves only the lambda, so the remaining types are
    // skipped but the shape and default checks after it still run.
    libscript::in_source_dir([&] {
        for (int i = 0; i < zt_library_type_count(library_); i++) {
            const zt_block_type* t = zt_library_types(library_)[i];
            SCOPED_TRACE(t->name);
            const zt_doc_entry* entry = zt_doc_find(t->name);
            if (i == 0) {
                // List.From must have no entry in the documentation, the reverse of what is asked
                // of the other 23 types, so the loop has to move on before the assertion that an
                // entry exists.
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
        }
    });
    EXPECT_EQ(zt_type_effective_shape(type("List.Push")), ZT_SHAPE_COMMAND);
    EXPECT_EQ(zt_type_output_flags(type("List.Contains"), 0), ZT_OUTPUT_CONDITION);
    // The defaults are one string with a bar between fields, in the order of the block's inputs:
    // position, list name, new item. Scripts below pass the inputs of List.SetAt in the same
    // order.
    EXPECT_STREQ(type("List.SetAt")->defaults, "1|minha lista|coisa");
}

// --- blocks in scripts -----------------------------------------------------------

class VectorScripts : public libscript::LibraryScripts {
  protected:
    // Both helpers return the id of a new block, so their result can be plugged into another
    // block's input.
    int list(const char* text) { return r("List.From", {text}); }
    int var(const char* name) { return r("List.Var", {name}); }
    // A text of `count` a's followed by `last`.
    int long_text(const char* count, const char* last) {
        return r("Text.Concat", {r("String.Repeat", {"a", count}), last});
    }
};

// A text that is a JSON list is read as one; other text is cut at commas, each piece is trimmed
// and a blank last piece is dropped, so "a, ,b," gives three items with an empty one in the
// middle. A piece becomes a number only if its value is finite, which is why 1e999 stays a text.
// List.Of differs from the comma form: it leaves empty fields out instead of storing empty texts.
TEST_F(VectorScripts, ListsFromTextsAndNewLists) {
    // Positions count from 1. List.Insert pulls a position into range, so 0 goes to the front and
    // 99 to the end, while List.Remove and List.Replace give the list unchanged when the position
    // is out of range. List.Slice includes both ends, takes a start of 0 as 1 and cuts the end to
    // the length: 4 to 99 of five items gives [4,5], and a start after the end gives an empty
    // list. List.Range counts down when the first number is larger.
    check_all({
        {"a text cut at commas", [this] { return list("1, 2, banana"); }, "JSON [1,2,\"banana\"]"},
        {"a JSON text", [this] { return list("[1,[2,3]]"); }, "JSON [1,[2,3]]"},
        {"empty pieces, a comma at the end", [this] { return r("List.From", {text("a, ,b,")}); },
         "JSON [\"a\",\"\",\"b\"]"},
        {"blanks only", [this] { return r("List.From", {text("   ")}); }, "JSON []"},
        {"3,5 is two numbers", [this] { return r("List.From", {text("3,5")}); }, "JSON [3,5]"},
        {"broken JSON is cut at commas", [this] { return r("List.From", {text("[1, 2")}); }, "JSON [\"[1\",2]"},
        {"nan and inf stay texts", [this] { return r("List.From", {text("nan, inf, 1e999")}); },
         "JSON [\"nan\",\"inf\",\"1e999\"]"},
        {"a number", [this] { return list("7"); }, "JSON [7]"},
        {"an object gives its values",
         [this] { return r("List.From", {r("List.Item", {text("[{\"a\":1,\"b\":[2]}]"), "1"})}); }, "JSON [1,[2]]"},
        {"empty list", [this] { return r("List.Empty"); }, "JSON []"},
        {"list of three", [this] { return r("List.Of", {"maçã", "banana", "uva"}); },
         "JSON [\"maçã\",\"banana\",\"uva\"]"},
        {"empty fields stay out", [this] { return r("List.Of", {"a", "", "2.5"}); }, "JSON [\"a\",2.5]"},
        {"a large number keeps every digit", [this] { return r("List.Of", {"1234567.5", "", ""}); }, "JSON [1234567.5]"},
        {"range 1 to 5", [this] { return r("List.Range", {"1", "5"}); }, "JSON [1,2,3,4,5]"},
        {"range 3 to 1", [this] { return r("List.Range", {"3", "1"}); }, "JSON [3,2,1]"},
        {"range stops at 100,000", [this] { return r("List.Length", {r("List.Range", {"1", "200000"})}); },
         "int 100000"},
        {"add at the end", [this] { return r("List.Add", {"1, 2, 3", "4"}); }, "JSON [1,2,3,4]"},
        {"add a list", [this] { return r("List.Add", {"1, 2", list("[3]")}); }, "JSON [1,2,[3]]"},
        {"insert at 2", [this] { return r("List.Insert", {"a, c", "b", "2"}); }, "JSON [\"a\",\"b\",\"c\"]"},
        {"insert at 0 is the front", [this] { return r("List.Insert", {"a, c", "b", "0"}); },
         "JSON [\"b\",\"a\",\"c\"]"},
        {"insert past the end", [this] { return r("List.Insert", {"a, c", "b", "99"}); },
         "JSON [\"a\",\"c\",\"b\"]"},
        {"remove item 2", [this] { return r("List.Remove", {"a, b, c", "2"}); }, "JSON [\"a\",\"c\"]"},
        {"remove out of range", [this] { return r("List.Remove", {"a, b, c", "9"}); },
         "JSON [\"a\",\"b\",\"c\"]"},
        {"replace item 2", [this] { return r("List.Replace", {"a, b, c", "2", "B"}); },
         "JSON [\"a\",\"B\",\"c\"]"},
        {"replace out of range", [this] { return r("List.Replace", {"a, b, c", "0", "B"}); },
         "JSON [\"a\",\"b\",\"c\"]"},
        {"slice 2 to 4", [this] { return r("List.Slice", {"1, 2, 3, 4, 5", "2", "4"}); }, "JSON [2,3,4]"},
        {"slice from 0", [this] { return r("List.Slice", {"1, 2, 3, 4, 5", "0", "2"}); }, "JSON [1,2]"},
        {"slice backwards", [this] { return r("List.Slice", {"1, 2, 3, 4, 5", "4", "2"}); }, "JSON []"},
        {"slice past the end", [this] { return r("List.Slice", {"1, 2, 3, 4, 5", "4", "99"}); }, "JSON [4,5]"},
        {"slice beyond the list", [this] { return r("List.Slice", {"1, 2, 3", "5", "9"}); }, "JSON []"},
        {"reverse", [this] { return r("List.Reverse", {"1, 2, 3"}); }, "JSON [3,2,1]"},
    });
}

// A position outside the list gives an empty text, not an error, and a search that finds nothing
// gives 0, which is never a valid position. A whole number comes out as an integer only below
// 10^15; from there on it is real. True is read as 1 and null as an empty text.
TEST_F(VectorScripts, ItemsSearchesSortsJoinsAndSums) {
    // Case is ignored for ASCII letters only, so MAÇÃ does not find maçã. A text that parses as a
    // finite number is compared and sorted by its value but stays a text in the result: ["10", 9,
    // "abc", "-1"] sorts to "-1", 9, "10", "abc". List.Sum skips what is not a number; 1e308 twice
    // overflows a double to infinity, which becomes 0. The range of 100,000 sums to 100000 *
    // 100001 / 2 = 5000050000, more than 32 bits can hold.
    check_all({
        {"item 2", [this] { return r("List.Item", {"maçã, banana, uva", "2"}); }, "text \"banana\""},
        {"item 0", [this] { return r("List.Item", {"maçã, banana, uva", "0"}); }, "text \"\""},
        {"item 4 of 3", [this] { return r("List.Item", {"maçã, banana, uva", "4"}); }, "text \"\""},
        {"a real item", [this] { return r("List.Item", {"1, 2.5", "2"}); }, "real 2.5"},
        {"true is 1", [this] { return r("List.Item", {text("[true,null,[1]]"), "1"}); }, "int 1"},
        {"null is empty", [this] { return r("List.Item", {text("[true,null,[1]]"), "2"}); }, "text \"\""},
        {"a list item", [this] { return r("List.Item", {text("[true,null,[1]]"), "3"}); }, "JSON [1]"},
        {"10^15 is real", [this] { return r("List.Item", {text("[1e15]"), "1"}); }, "real 1e+15"},
        {"below 10^15 is an integer", [this] { return r("List.Item", {text("[999999999999999]"), "1"}); },
         "int 999999999999999"},
        {"length", [this] { return r("List.Length", {"maçã, banana, uva"}); }, "int 3"},
        {"length of nothing", [this] { return r("List.Length", {""}); }, "int 0"},
        {"index of uva", [this] { return r("List.IndexOf", {"maçã, banana, uva", "uva"}); }, "int 3"},
        {"index ignores ASCII case", [this] { return r("List.IndexOf", {"maçã, banana, uva", "UVA"}); }, "int 3"},
        {"only ASCII case", [this] { return r("List.IndexOf", {"maçã, banana", "MAÇÃ"}); }, "int 0"},
        {"numbers by value", [this] { return r("List.IndexOf", {"1, 2.0, 3", "2"}); }, "int 2"},
        {"a number text matches a number", [this] { return r("List.IndexOf", {text("[\"x\", \"7\"]"), "7"}); },
         "int 2"},
        {"long texts that differ late",
         [this] {
             // The wanted text is the second one, so a search that compared only the beginnings
             // would stop at the first and give 1. The sort row further down uses the same pair
             // idea in reverse: it gives z before y and expects y to come first.
             return r("List.IndexOf", {r("List.Of", {long_text("600", "x"), long_text("600", "y")}),
                                       long_text("600", "y")});
         },
         "int 2"},
        {"absent", [this] { return r("List.IndexOf", {"a, b", "c"}); }, "int 0"},
        {"contains", [this] { return r("List.Contains", {"maçã, banana, uva", "banana"}); }, "int 1"},
        {"does not contain", [this] { return r("List.Contains", {"maçã, banana, uva", "kiwi"}); }, "int 0"},
        {"sort numbers", [this] { return r("List.Sort", {"3, 1, 2"}); }, "JSON [1,2,3]"},
        {"numbers before texts", [this] { return r("List.Sort", {"10, b, 2, A"}); }, "JSON [2,10,\"A\",\"b\"]"},
        {"equal texts keep their order", [this] { return r("List.Sort", {"b, B, a, A"}); },
         "JSON [\"a\",\"A\",\"b\",\"B\"]"},
        {"number texts sort as numbers", [this] { return r("List.Sort", {text("[\"10\", 9, \"abc\", \"-1\"]")}); },
         "JSON [\"-1\",9,\"10\",\"abc\"]"},
        {"nan and inf are texts", [this] { return r("List.Sort", {text("[\"nan\", 1, \"inf\", -5]")}); },
         "JSON [-5,1,\"inf\",\"nan\"]"},
        {"long texts that differ late sort whole",
         [this] { return r("List.IndexOf", {r("List.Sort", {r("List.Of", {long_text("600", "z"),
                                                                           long_text("600", "y")})}),
                                            long_text("600", "y")}); },
         "int 1"},
        {"join", [this] { return r("List.Join", {"a, b, c", " - "}); }, "text \"a - b - c\""},
        {"join numbers in their shortest form", [this] { return r("List.Join", {text("[1234567.5, 0.1, 2]"), ","}); },
         "text \"1234567.5,0.1,2\""},
        {"join lists as JSON", [this] { return r("List.Join", {text("[[1,2],\"x\"]"), ";"}); },
         "text \"[1,2];x\""},
        {"join nothing", [this] { return r("List.Join", {text("[]"), ","}); }, "text \"\""},
        {"sum skips texts", [this] { return r("List.Sum", {"1, x, 2.5"}); }, "real 3.5"},
        {"sum of integers", [this] { return r("List.Sum", {"1, 2"}); }, "int 3"},
        {"sum of nothing", [this] { return r("List.Sum", {text("")}); }, "int 0"},
        {"sum of a range", [this] { return r("List.Sum", {r("List.Range", {"1", "100000"})}); }, "int 5000050000"},
        {"nan and inf are not numbers", [this] { return r("List.Sum", {text("[\"nan\", \"inf\", \"-inf\", 1]")}); },
         "int 1"},
        {"an infinite sum is 0", [this] { return r("List.Sum", {text("[1e308, 1e308]")}); }, "real 0"},
    });
}

// Commands are added with then and run in that order; the block each row returns is read after
// them. Nearly all rows use the name L again and expect it to hold nothing at first, so named
// lists must not carry over from one row, or from one way of running it, to the next: "push twice"
// would otherwise give four items.
TEST_F(VectorScripts, NamedListsChangeInPlace) {
    check_all({
        {"push twice",
         [this] {
             then(r("List.Push", {"a", "L"}));
             then(r("List.Push", {"b", "L"}));
             return var("L");
         },
         "JSON [\"a\",\"b\"]"},
        {"a list read before a push shows it",
         [this] {
             // Input 0 of Variables.Set is the name and input 1 the value, which is plugged in
             // here as a block. The variable is set before the push, so the x can only show up if
             // the variable holds the named list itself and not a copy made at that moment.
             int set = then(make("Variables.Set", {"v"}));
             plug(set, 1, var("L"));
             then(r("List.Push", {"x", "L"}));
             return make("Variables.Get", {"v"});
         },
         "JSON [\"x\"]"},
        {"delete the last item by word",
         [this] {
             then(r("List.Assign", {"L", "a, b, c"}));
             // The word for the last position is accepted in Portuguese and English and in
             // capitals. It is worked out again for each command: the first delete takes c, the
             // second takes b, and a is left.
             then(r("List.DeleteAt", {"último", "L"}));
             then(r("List.DeleteAt", {"LAST", "L"}));
             return var("L");
         },
         "JSON [\"a\"]"},
        {"delete item 2, then nothing at 0 or 9",
         [this] {
             then(r("List.Assign", {"L", "a, b, c"}));
             // Only this delete does anything. Afterwards two items are left, so 0 and 9 are out
             // of range, and "dois" is a word that names no position; all three are ignored
             // without an error.
             then(r("List.DeleteAt", {"2", "L"}));
             then(r("List.DeleteAt", {"0", "L"}));
             then(r("List.DeleteAt", {"9", "L"}));
             then(r("List.DeleteAt", {"dois", "L"}));
             return var("L");
         },
         "JSON [\"a\",\"c\"]"},
        {"clear",
         [this] {
             then(r("List.Assign", {"L", "a, b, c"}));
             then(r("List.Clear", {"L"}));
             return var("L");
         },
         "JSON []"},
        {"insert at the front, at the end, after the end, and nowhere",
         [this] {
             // Traced: b, then a,b, then a,b,c, then a,b,c,d. The word for last means after the
             // last item here, not before it. Position 4 is one past the three items and still
             // appends, but 9 is beyond that and stores nothing, unlike List.Insert, which would
             // move it to the end.
             then(r("List.Assign", {"L", "b"}));
             then(r("List.InsertAt", {"a", "1", "L"}));
             then(r("List.InsertAt", {"c", "ultimo", "L"}));
             then(r("List.InsertAt", {"d", "4", "L"}));
             then(r("List.InsertAt", {"e", "9", "L"}));
             return var("L");
         },
         "JSON [\"a\",\"b\",\"c\",\"d\"]"},
        {"set an item",
         [this] {
             then(r("List.Assign", {"L", "a, b, c"}));
             then(r("List.SetAt", {"2", "L", "B"}));
             then(r("List.SetAt", {"last", "L", "C"}));
             // Position 4 is one past the end. List.InsertAt would append there, but setting needs
             // an item that exists, so the D is dropped.
             then(r("List.SetAt", {"4", "L", "D"}));
             return var("L");
         },
         "JSON [\"a\",\"B\",\"C\"]"},
        {"a number names the list of its digits",
         [this] {
             then(r("List.Push", {"x", "7"}));
             // The sum arrives as the integer 7, not as typed text, and must reach the same list
             // as the typed name does.
             then(r("List.Push", {"y", r("Math.Add", {"3", "4"})}));
             return var("7");
         },
         "JSON [\"x\",\"y\"]"},
        {"a name of 64 bytes names no list",
         [this] {
             // Both the push and the read refuse a name this long. If it were cut to a shorter one
             // instead, both would be cut alike and the read would show the x.
             const char* name = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
             then(r("List.Push", {"x", text(name)}));
             return r("List.Var", {text(name)});
         },
         "JSON []"},
        {"pushing a list into itself stores a copy",
         [this] {
             // Traced: [a], then [a,[a]], then [a,[a],[a,[a]]]. Each push stores the list as it
             // was just before the push. If the list itself were stored, it would contain itself
             // and turning it into text would have no end.
             then(r("List.Push", {"a", "L"}));
             then(r("List.Push", {var("L"), "L"}));
             then(r("List.Push", {var("L"), "L"}));
             return r("String.From", {var("L")});
         },
         "text \"[\"a\",[\"a\"],[\"a\",[\"a\"]]]\""},
        {"inserting and setting a list into itself store copies",
         [this] {
             // Traced: [a]; the insert puts a copy in front and gives [[a],a]; the set then
             // replaces item 2 with a copy of that whole list, giving [[a],[[a],a]].
             then(r("List.Push", {"a", "L"}));
             then(r("List.InsertAt", {var("L"), "1", "L"}));
             then(r("List.SetAt", {"2", "L", var("L")}));
             return r("String.From", {var("L")});
         },
         "text \"[[\"a\"],[[\"a\"],\"a\"]]\""},
        {"two lists holding each other",
         [this] {
             // Traced: L is [l] and M is [m]; L becomes [l,[m]]; M becomes [m,[l,[m]]]; L then
             // gets a second copy of M. The first copy inside L stays [m] although M has grown
             // since, which shows that neither list holds the other one itself.
             then(r("List.Push", {"l", "L"}));
             then(r("List.Push", {"m", "M"}));
             then(r("List.Push", {var("M"), "L"}));
             then(r("List.Push", {var("L"), "M"}));
             then(r("List.Push", {var("M"), "L"}));
             return r("String.From", {var("L")});
         },
         "text \"[\"l\",[\"m\"],[\"m\",[\"l\",[\"m\"]]]]\""},
        {"a list added to a new list is shared, then copied when stored",
         [this] {
             then(r("List.Push", {"a", "L"}));
             // The new list made by List.Add is not a named one, yet it has L inside. Looking only
             // at the outer array would miss that and close a loop, so the named list has to be
             // found and copied at a deeper level too.
             then(r("List.Push", {r("List.Add", {text("[]"), var("L")}), "L"}));
             return r("String.From", {var("L")});
         },
         "text \"[\"a\",[[\"a\"]]]\""},
        {"assign copies the list",
         [this] {
             then(r("List.Assign", {"L", "1, 2"}));
             // Unlike a variable, which goes on showing the list it was given, an assigned name
             // gets a list of its own, so the later push to L does not reach M.
             then(r("List.Assign", {"M", var("L")}));
             then(r("List.Push", {"3", "L"}));
             return var("M");
         },
         "JSON [1,2]"},
    });
}

// Items of a named list read by a typed name: the compiler reads a number
// item at an integer index straight from the list and leaves everything else
// to the block; both paths must give the same value, alone, under a
// comparison and inside arithmetic.
TEST_F(VectorScripts, ItemsOfNamedListsReadTheSameCompiledOrNot) {
    // These helpers are captured by reference in the rows below, so the rows may be run only while
    // this test body is still active.
    auto with_l = [this](const char* items) { then(r("List.Assign", {"L", items})); };
    // The value is typed straight into the field of Variables.Set. The row with a text index goes
    // through r for its second Set instead.
    auto set = [this](const char* name, const char* value) { then(make("Variables.Set", {name, value})); };
    // The index may be typed text or the id of another block, so one helper serves for fixed,
    // variable and computed positions.
    auto item = [this](libscript::arg index) { return r("List.Item", {var("L"), index}); };
    auto get = [this](const char* name) { return make("Variables.Get", {name}); };
    check_all({
        {"an integer item by a variable",
         [&] {
             with_l("[10, 20.5, \"x\", true, null, [1,2]]");
             set("i", "1");
             return item(get("i"));
         },
         "int 10"},
        {"a real item", [&] { with_l("[10, 20.5]"); set("i", "2"); return item(get("i")); }, "real 20.5"},
        {"a text item", [&] { with_l("[10, \"x\"]"); set("i", "2"); return item(get("i")); }, "text \"x\""},
        {"a boolean item", [&] { with_l("[true]"); set("i", "1"); return item(get("i")); }, "int 1"},
        {"a null item", [&] { with_l("[null]"); set("i", "1"); return item(get("i")); }, "text \"\""},
        {"a list item", [&] { with_l("[[1,2]]"); set("i", "1"); return item(get("i")); }, "JSON [1,2]"},
        {"index 0 and past the end",
         [&] {
             with_l("[1]");
             set("i", "0");
             // The read at index 0 goes into the variable a so that it is run as well, though only
             // the second read is the row's result. Neither item nor get adds a statement, so
             // statements_.back() is still the Set made on the line before.
             then(make("Variables.Set", {"a"}));
             plug(statements_.back(), 1, item(get("i")));
             return item("2");
         },
         "text \"\""},
        {"a real index", [&] { with_l("[1, 2, 3]"); set("i", "2.5"); return item(get("i")); }, nullptr},
        {"a text index", [&] { with_l("[1, 2, 3]"); set("i", "2"); then(r("Variables.Set", {"i", "último"})); return item(get("i")); }, nullptr},
        {"a missing index variable", [&] { with_l("[7, 8]"); return item(get("nenhum")); }, "text \"\""},
        {"an index from arithmetic",
         [&] {
             with_l("[5, 6, 7]");
             set("i", "1");
             // The position is 1 + 2 = 3 and comes from a block, not from a variable or a typed
             // number.
             return item(r("Math.Add", {get("i"), "2"}));
         },
         "int 7"},
        {"a typed index", [&] { with_l("[5, 6, 7]"); return item("2"); }, "int 6"},
        {"a list made by reading it",
         [&] { return r("Math.Add", {item("1"), "1"}); },
         "int 1"},
        {"a list named by digits",
         [&] {
             then(r("List.Push", {"4", "7"}));
             return r("Math.Mul", {r("List.Item", {var("7"), "1"}), "2"});
         },
         "int 8"},
        {"digits typed otherwise name another list",
         [&] {
             then(r("List.Push", {"4", "7"}));
             // A typed name is kept as it was typed, so 007 is not the list 7 that was just
             // filled. Its first item is an empty text, which counts as 0 in the multiplication.
             return r("Math.Mul", {r("List.Item", {var("007"), "1"}), "2"});
         },
         "int 0"},
        {"under a comparison",
         [&] {
             with_l("[3, 9]");
             set("j", "2");
             // Item 2 is 9, and 9 is not below 5. Reading item 1 by mistake would give 3 and turn
             // the answer into 1.
             return r("Operators.Lt", {item(get("j")), "5"});
         },
         "int 0"},
        {"a text item under a comparison",
         [&] {
             // Both sides of the comparison are texts, so the item cannot be read as a plain
             // number here and the texts themselves have to be compared: b is not below a.
             with_l("[\"b\"]");
             set("j", "1");
             return r("Operators.Lt", {item(get("j")), text("a")});
         },
         "int 0"},
        {"inside arithmetic, an item past 10^15",
         [&] {
             // 1e15 is at the limit where whole numbers become real, so the sum is real as well. A
             // double holds 1000000000000002 exactly; the expected text only shows it rounded.
             // What the row settles is the kind of the result, not its last digit.
             with_l("[1e15, 2]");
             set("j", "1");
             return r("Math.Add", {item(get("j")), item("2")});
         },
         "real 1e+15"},
    });
}

TEST_F(VectorScripts, NestingStopsAtTheParserDepth) {
    check({"nesting a list in itself 300 times",
           [this] {
               // L starts as a list of one text, and every pass wraps it in one more list. 300
               // passes go beyond the limit of 256 levels, so the script stops inside the loop
               // with the message below, and the length after it is never stored, hence "unset".
               then(r("List.Assign", {"L", "a"}));
               int nest = make("Control.Repeat", {"300"});
               mouth(nest, 0, r("List.Assign", {"L", r("List.Of", {var("L")})}));
               then(nest);
               return r("List.Length", {var("L")});
           },
           "unset", "lista aninhada demais: o limite é de 256 níveis"});
}

// Built by hand and not through check, because one and the same script has to run three times on
// the same editor.
TEST_F(VectorScripts, NamedListsOutliveRunsAndStops) {
    int push = r("List.Push", {"x", "minha lista"});
    int set = make("Variables.Set", {"r"});
    plug(set, 1, r("List.Length", {var("minha lista")}));
    int hat = make("Events.WhenRun");
    // The push comes before the read of the length, so the first run already stores 1 and not 0.
    zt_eblock_link(&store(), hat, ZT_SLOT_NEXT, push);
    zt_eblock_link(&store(), push, ZT_SLOT_NEXT, set);
    stack(hat);
    for (int run = 1; run <= 3; run++) {
        SCOPED_TRACE(run);
        zt_vm_green_flag(editor);
        run_out();
        EXPECT_STREQ(editor->console, "");
        // Each run adds one item to what the runs before it left, so the length equals the number
        // of the run. Clearing the lists at a start would give 1 every time.
        EXPECT_EQ(r_value(), "int " + std::to_string(run));
        // The stop falls between two runs, so the third run still expecting 3 shows that a stop
        // does not empty the list either.
        if (run == 2) zt_vm_stop(editor);
    }
}

// A block that reads the same text list again does not parse it again; a
// changed text, even of the same length, is read anew.
TEST_F(VectorLibrary, ReadersFollowTheirTextListWhenItChanges) {
    // The two blocks are made once and only their input 0 is replaced, so whatever a block
    // remembers from one row is still there in the next. New blocks for each row would hide a
    // stale list.
    zt_block* item = block("List.Item", {T("a, b, c"), I(2)});
    zt_block* sum = block("List.Sum", {T("1, 2, 3")});
    struct row {
        test_value list;
        const char* item;
        const char* sum;
    };
    // The first two rows repeat a text; the later ones change it. "1, 2, 3" and "1, 5, 3" have the
    // same length and differ in a single byte, yet the sum must go from 6 to 9. The JSON list, the
    // empty text and the return to an earlier text check that a remembered list does not survive a
    // change of kind or come back wrong.
    const row rows[] = {
        {T("a, b, c"), "text \"b\"", "int 0"},
        {T("a, b, c"), "text \"b\"", "int 0"},
        {T("x, y, z"), "text \"y\"", "int 0"},
        {T("1, 2, 3"), "int 2", "int 6"},
        {T("1, 5, 3"), "int 5", "int 9"},
        {J("[7, 8]"), "int 8", "int 15"},
        {T(""), "text \"\"", "int 0"},
        {T("1, 5, 3"), "int 5", "int 9"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.item);
        set_input(item, 0, r.list);
        set_input(sum, 0, r.list);
        EXPECT_EQ(run(item), r.item);
        EXPECT_EQ(run(sum), r.sum);
    }
}

// A reader knows a shared text it read before by its address, however long
// the text: it holds the text, so that no one can write into those bytes
// while it does (a text rewritten in place would pass for the old one); a
// copy of the text reads the same list, and another text lets the held one go.
TEST_F(VectorLibrary, AReaderHoldsTheSharedTextItReadItsListFrom) {
    zt_block* item = block("List.Item", {T("a, b, c"), I(2)});
    const zt_value* input = zt_block_get_input(item, runtime_, 0);
    // Only the block's input holds the text before the first run. Running the block adds one
    // holder, the reader, which makes the 2 checked below.
    ASSERT_EQ(zt_value_text_holders(input), 1);
    EXPECT_EQ(run(item), "text \"b\"");
    EXPECT_EQ(zt_value_text_holders(input), 2);
    zt_value same = zt_value_copy(input);
    // This copy exists only to ask for room to write. It is destroyed at once so that it does not
    // count among the holders checked at the end.
    zt_value taken = zt_value_copy(input);
    EXPECT_EQ(zt_value_take_text_room(&taken), nullptr);  // others hold it: no one writes into it
    zt_value_destroy(&taken);
    // The input takes a hold of its own and leaves the caller's alone, so same and other must
    // still be destroyed at the end of the test.
    zt_block_set_input_default(item, 0, &same);
    EXPECT_EQ(run(item), "text \"b\"");
    zt_value other = zt_value_text("x, y, z");
    zt_block_set_input_default(item, 0, &other);
    EXPECT_EQ(run(item), "text \"y\"");
    EXPECT_EQ(zt_value_text_holders(&same), 1);  // the reader let the first text go
    EXPECT_EQ(zt_value_text_holders(&other), 3);  // this value, the input, the reader
    zt_value_destroy(&same);
    zt_value_destroy(&other);
}

// What a named list stores is shared, not copied: a text's bytes, a list
// that nothing changes in place; a named list (which changes in place) is
// stored as an array of its own over the same items, and an array given to
// a name that someone else holds is never marked as changing.
TEST_F(VectorLibrary, StoredValuesAreSharedNotCopied) {
    // Each lookup by name here is given an int of its own that starts at 0, so no lookup can lean
    // on what was found for another name.
    int cache = 0;
    zt_json_node* box = zt_vector_named_list("caixa", &cache);
    ASSERT_NE(box, nullptr);

    zt_value text = zt_value_text("uma palavra guardada");
    zt_vector_push(box, &text, runtime_);
    ASSERT_EQ(zt_json_array_length(box), 1);
    // Addresses are compared, not contents: a copy would have equal text but would fail here. The
    // other checks of sharing in this test work the same way.
    EXPECT_EQ(box->as.array.items[0]->as.string, text.as.s);

    zt_json_node* plain = zt_json_parse("[1,[2,\"tres\"]]", nullptr, 0);
    // The value takes its own reference to the node. The one from the parse stays with this test
    // and is released on the last line.
    zt_value list = zt_value_from_json(plain);
    zt_vector_push(box, &list, runtime_);
    EXPECT_EQ(box->as.array.items[1], plain);

    int other_cache = 0;
    zt_json_node* named = zt_vector_named_list("outra", &other_cache);
    zt_vector_push(named, &list, runtime_);
    zt_vector_push(named, &text, runtime_);
    zt_value named_value = zt_value_from_json(named);
    // The named list is stored through a value that refers to it, so the push has to notice that
    // the array inside is one that changes in place. The new array is separate, but its two items
    // are the very same node and text.
    zt_vector_push(box, &named_value, runtime_);
    zt_json_node* stored = box->as.array.items[2];
    EXPECT_NE(stored, named);
    EXPECT_EQ(stored->as.array.items[0], plain);
    EXPECT_EQ(stored->as.array.items[1]->as.string, text.as.s);
    EXPECT_FALSE(zt_vector_is_named_list(stored));
    EXPECT_TRUE(zt_vector_is_named_list(named));

    // Read back: the same text and the same list, not copies.
    zt_value first = zt_vector_item_value(box->as.array.items[0]);
    EXPECT_EQ(first.as.s, text.as.s);
    zt_value second = zt_vector_item_value(box->as.array.items[1]);
    EXPECT_EQ(zt_value_as_json(&second), plain);

    // A project's array nobody else holds becomes the named list itself;
    // one held elsewhere too gives the list an array of its own.
    zt_json_node* alone = zt_json_parse("[5,6]", nullptr, 0);
    ASSERT_TRUE(zt_vector_put_list("sozinha", alone));
    int alone_cache = 0;
    EXPECT_EQ(zt_vector_named_list("sozinha", &alone_cache), alone);
    // Drops only this test's own reference; the name keeps the array. For "dividida" the array is
    // plain, which box and the value list hold as well, so the name gets a new outer array while
    // the inner list stays one node for both.
    zt_json_release(alone);
    ASSERT_TRUE(zt_vector_put_list("dividida", plain));
    int shared_cache = 0;
    zt_json_node* own = zt_vector_named_list("dividida", &shared_cache);
    EXPECT_NE(own, plain);
    EXPECT_EQ(own->as.array.items[1], plain->as.array.items[1]);
    EXPECT_FALSE(zt_vector_is_named_list(plain));
    // A mark left on plain would make an ordinary list, still held in other places, pass for one
    // that changes in place.
    EXPECT_EQ(plain->marks, 0u);

    zt_value_destroy(&first);
    zt_value_destroy(&second);
    zt_value_destroy(&named_value);
    zt_value_destroy(&list);
    zt_value_destroy(&text);
    zt_json_release(plain);
}

// Infinite and NaN numbers never enter a list: they would not write as JSON.
TEST_F(VectorLibrary, InfiniteAndNanNumbersEnterListsAsZero) {
    // These are real numbers that are infinite or NaN, and each becomes 0. The words nan and inf
    // inside a text are another matter: they never become numbers and stay in the list as texts.
    EXPECT_EQ(eval("List.Of", {R(std::nan("")), R(HUGE_VAL), R(-HUGE_VAL)}), "JSON [0,0,0]");
    EXPECT_EQ(eval("List.Add", {T("1"), R(std::nan(""))}), "JSON [1,0]");
    EXPECT_EQ(eval("List.From", {R(HUGE_VAL)}), "JSON [0]");
}

// --- the text form and the sort --------------------------------------------------

TEST(VectorText, ListsFromTexts) {
    struct row {
        const char* text;
        const char* json;
    };
    // Only the last blank piece is dropped, so one comma gives one empty text and two commas give
    // two. A JSON object at the top is not a list: it goes the comma way and, having no comma,
    // stays one text. A number too large for a double stays a text when it comes from a cut piece,
    // as 1e400 does, but becomes 0 inside valid JSON. A stray byte that is not UTF-8 is written as
    // the replacement character EF BF BD.
    const row rows[] = {
        {"", "[]"},
        {nullptr, "[]"},
        {" \t\n", "[]"},
        {"a", "[\"a\"]"},
        {",", "[\"\"]"},
        {",,", "[\"\",\"\"]"},
        {"a,", "[\"a\"]"},
        {"a, ", "[\"a\"]"},
        {",a", "[\"\",\"a\"]"},
        {" 1 , 2.5 ,x", "[1,2.5,\"x\"]"},
        {"[1, \"b\", [true]]", "[1,\"b\",[true]]"},
        {"  [ ]", "[]"},
        {"[1,", "[\"[1\"]"},
        {"{\"a\": 1}", "[\"{\\\"a\\\": 1}\"]"},
        {"1e400, -0, 0x10", "[\"1e400\",0,16]"},
        {"[7e8282222222222, [-1e999], {\"a\": 1e400}]", "[0,[0],{\"a\":0}]"},
        {"maçã, \xC3", "[\"maçã\",\"\xEF\xBF\xBD\"]"},
        // Keys that differ only in bad bytes are one key, as they are once written.
        {"[{\"\xFF\": 1, \"\xFE\": 2}, \"a\xC3\"]", "[{\"\xEF\xBF\xBD\":2},\"a\xEF\xBF\xBD\"]"},
    };
    for (const row& r : rows) {
        // One row has a null text, which cannot be handed to the trace as it is.
        SCOPED_TRACE(r.text != nullptr ? r.text : "(null)");
        zt_json_node* list = zt_vector_list_from_text(r.text);
        ASSERT_NE(list, nullptr);
        // The written text is a separate allocation that the caller frees, while the list is given
        // back by releasing it.
        char* json = zt_json_to_text(list);
        EXPECT_STREQ(json, r.json);
        std::free(json);
        zt_json_release(list);
    }
}

TEST_F(VectorLibrary, SortIsStableAndOrdersNumbersBeforeTexts) {
    // Numbers, number texts and words in two cases, many of them equal.
    std::string source = "[";
    const char* words[] = {"pera", "Pera", "kiwi", "KIWI", "Abacaxi", "abacaxi", "maçã"};
    // The items come from fixed arithmetic and not from random numbers, so a failure can be
    // repeated. In every five items two are integers from -10 to 10, one is a number text from 0.5
    // to 8.5 and two are words. The first three, for example, are -10, "5.5" and "maçã". With so
    // few different values, many items are equal, which is what a test of stability needs.
    for (int i = 0; i < 300; i++) {
        if (i > 0) source += ",";
        int pick = (i * 37) % 5;
        if (pick < 2) source += std::to_string((i * 7919) % 21 - 10);
        else if (pick == 2) source += "\"" + std::to_string((i * 104729) % 9) + ".5\"";
        else source += std::string("\"") + words[(i * 31) % 7] + "\"";
    }
    source += "]";
    zt_block* b = block("List.Sort", {J(source.c_str())});
    // A parsed list shares one node among equal texts; a deep copy gives every
    // item a node of its own, so that an item's node tells its input position.
    zt_json_node* distinct = zt_json_clone(zt_value_as_json(&b->inputs[0].default_value));
    ASSERT_NE(distinct, nullptr);
    // The old value is destroyed before the slot is overwritten, or its reference would be lost.
    // The new value takes its own reference, so distinct can be released right after.
    zt_value_destroy(&b->inputs[0].default_value);
    b->inputs[0].default_value = zt_value_from_json(distinct);
    zt_json_release(distinct);
    zt_block_evaluate(b, runtime_);
    const zt_json_node* input = zt_value_as_json(&b->inputs[0].default_value);
    const zt_json_node* sorted = zt_value_as_json(&b->outputs[0]);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(sorted, nullptr);
    ASSERT_EQ(zt_json_array_length(sorted), 300);

    // The sorted list holds the input's nodes, so each one's input position is known.
    auto position = [&](const zt_json_node* item) {
        for (int j = 0; j < 300; j++) {
            if (input->as.array.items[j] == item) return j;
        }
        // No match means that the sort put a copy in its result instead of the input's node. The
        // caller asserts that the position is not negative, so this fails the test.
        return -1;
    };
    // What the order depends on, worked out again here from the item itself so that the block's
    // result is not judged by the block's own comparison.
    struct key {
        bool number;
        double value;
        std::string text;
        int at;
    };
    std::vector<key> keys;
    for (int i = 0; i < 300; i++) {
        const zt_json_node* item = sorted->as.array.items[i];
        key k{false, 0.0, "", position(item)};
        ASSERT_GE(k.at, 0);
        if (item->kind == ZT_JSON_NUMBER) {
            k.number = true;
            k.value = item->as.number;
        } else {
            // A text counts as a number when it parses as one, the same rule the script rows show.
            // When it does not parse, number is false and only the lowered text is compared.
            k.number = zt_value_parse_number(zt_json_as_string(item), &k.value);
            k.text = zt_json_as_string(item);
            // The cast to unsigned char is needed because the bytes of ç and ã may be negative as
            // plain char, and tolower is undefined for such values.
            for (char& c : k.text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        keys.push_back(k);
    }
    // Checking neighbours is enough, since the order carries along the whole list.
    for (size_t i = 1; i < keys.size(); i++) {
        SCOPED_TRACE(i);
        const key& a = keys[i - 1];
        const key& c = keys[i];
        // Once a text has appeared, no number may follow it. This also means that when a is a
        // text, c is one too, so comparing their texts below is sound.
        ASSERT_FALSE(!a.number && c.number);
        bool equal = a.number ? c.number && a.value == c.value : a.text == c.text;
        if (a.number && c.number) {
            ASSERT_LE(a.value, c.value);
        } else if (!a.number && !c.number) {
            ASSERT_LE(a.text, c.text);
        }
        if (equal) {
            // Equal items must keep their input order. The test is strict, so it also fails if one
            // input node turns up twice: the two would be equal neighbours, or part of a run of
            // equals, and their positions could not keep rising.
            ASSERT_LT(a.at, c.at);
        }
    }
    // The input list is not changed.
    char* text = zt_json_to_text(input);
    // The source is parsed and written again instead of being compared directly, so that both
    // sides come from the same writer and differences in spacing or number form do not matter.
    zt_json_node* reparsed = zt_json_parse(source.c_str(), nullptr, 0);
    char* original = zt_json_to_text(reparsed);
    EXPECT_STREQ(text, original);
    std::free(text);
    std::free(original);
    zt_json_release(reparsed);
}

}  // namespace
