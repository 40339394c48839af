// Variable scopes: resolution order, ownership, growth, probing, deletion,
// lookup caches and forgetting block references.
#include "zt_scope.h"
#include "zt_ref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A separate computation of the hash, kept here so that the tests can predict slots and check
// stored hashes without asking the scope code. Bytes are read as unsigned char, because a negative
// char from an accented letter would be sign-extended and change the upper bits.
uint32_t fnv1a(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Names whose hashes fall on the same slot of a table of the given size.
std::vector<std::string> colliding_names(uint32_t table_size, uint32_t slot, size_t how_many) {
    std::vector<std::string> names;
    // The bound ends the search if too few names fit. The list is then shorter than asked, so
    // callers check its size or use at(), which throws.
    for (int i = 0; names.size() < how_many && i < 1000000; ++i) {
        std::string name = "v" + std::to_string(i);
        // Masking equals a remainder only for a power of two: with 32 slots the mask is 31 and
        // keeps the low five bits.
        if ((fnv1a(name) & (table_size - 1)) == slot) names.push_back(name);
    }
    return names;
}

// Read afresh on each call, so a test can take a snapshot and compare it after an action.
uint32_t version() { return zt_scope_generation()->version; }

// The integer held by a variable, or a marker when it is missing or not an integer.
constexpr int64_t kMissing = -999999;
// Null and values of another type give the same marker, so no test may store -999999 as a real
// number.
int64_t int_of(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_INT) return kMissing;
    return value->as.i;
}
int64_t lookup_int(const char* name) { return int_of(zt_scope_lookup(name)); }

// The fallback lets a failed lookup show up as a plain string mismatch instead of a null
// dereference.
std::string text_of(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return "<none>";
    return value->as.s;
}

// The current scope and the global scope are shared by the whole process, so each test starts and
// ends with no current scope and an empty global one. Scopes made through make() are owned by
// created_ and freed at teardown, unless release() took them out earlier.
class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        for (zt_scope* scope : created_) zt_scope_free(scope);
        created_.clear();
        reset();
    }

    static void reset() {
        zt_scope_set_current(nullptr);
        zt_scope_clear_global();
    }

    // A check that returns from the function can't be used here, since gtest allows ASSERT only
    // where the return type is void. A null scope would therefore still be recorded, which
    // zt_scope_free accepts.
    zt_scope* make(zt_scope* parent = nullptr) {
        zt_scope* scope = zt_scope_create(parent);
        EXPECT_NE(scope, nullptr);
        created_.push_back(scope);
        return scope;
    }

    void release(zt_scope* scope) {
        // The scope leaves the list before it is freed, so TearDown doesn't free the same pointer
        // again.
        std::erase(created_, scope);
        zt_scope_free(scope);
    }

    // ASSERT_TRUE only leaves this helper when it fails. The calling test goes on, with the
    // failure recorded.
    static void put_int(zt_scope* scope, const char* name, int64_t number) {
        const zt_value value = zt_value_int(number);
        ASSERT_TRUE(zt_scope_put(scope, name, &value));
    }
    static void global_int(const char* name, int64_t number) {
        const zt_value value = zt_value_int(number);
        ASSERT_TRUE(zt_scope_set_global(name, &value));
    }

    std::vector<zt_scope*> created_;
};

// Two rows carry fixed hashes and so don't depend on the helper above. The accented name is
// computed with it, and covers bytes above 127.
TEST_F(ScopeTest, EntriesCarryTheFnv1aHashOfTheName) {
    const struct {
        const char* name;
        uint32_t hash;
    } rows[] = {
        {"a", 0xe40c292cu},
        {"foobar", 0xbf9cf968u},
        {"pontuação", fnv1a("pontuação")},
    };
    zt_scope* scope = make();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        put_int(scope, row.name, 1);
        int entry = -1;
        zt_scope_set_current(scope);
        // Resolve answers the owning scope and writes the position of the entry, which gives
        // access to the stored hash.
        ASSERT_EQ(zt_scope_resolve(row.name, &entry), scope);
        EXPECT_EQ(scope->entries[entry].hash, row.hash);
    }
}

// The global scope takes no new name longer than a project keeps; other
// scopes take any, and nothing changes for a refused name.
TEST_F(ScopeTest, TheGlobalScopeRefusesANameLongerThanAProjectKeeps) {
    // One name sits exactly on the limit and must be accepted, the other is one byte longer and
    // must be refused.
    const std::string longest(ZT_SCOPE_GLOBAL_NAME_MAX, 'g');
    const std::string over = longest + "h";
    const zt_value one = zt_value_int(1);
    EXPECT_TRUE(zt_scope_set_global(longest.c_str(), &one));
    EXPECT_FALSE(zt_scope_name_refused(longest.c_str()));
    // Taken after the accepted insertion, so the version may not move at all during the refusals
    // that follow.
    const uint32_t before = version();
    EXPECT_TRUE(zt_scope_name_refused(over.c_str()));
    EXPECT_FALSE(zt_scope_set_global(over.c_str(), &one));
    EXPECT_FALSE(zt_scope_assign(over.c_str(), &one));
    zt_scope_lookup_cache cache{};
    EXPECT_FALSE(zt_scope_assign_cached(over.c_str(), &one, &cache));
    EXPECT_FALSE(zt_scope_set_local(over.c_str(), &one));  // no current scope: the global one
    EXPECT_EQ(version(), before);
    EXPECT_EQ(zt_scope_global_count(), 1);
    zt_scope* scope = make();
    zt_scope_set_current(scope);
    EXPECT_TRUE(zt_scope_set_local(over.c_str(), &one));
    // Assignment first looks for an existing variable, and the long name now exists in the current
    // scope. The limit of the global scope doesn't come into play, because no global is created.
    EXPECT_TRUE(zt_scope_assign(over.c_str(), &one));  // found in the current scope
    EXPECT_EQ(zt_scope_global_count(), 1);
    zt_scope_set_current(nullptr);
}

// Each entry point that takes a name gets a null and an empty one. Writers and queries answer
// false, lookups answer null, and the counts and the version at the end show that no call left a
// trace.
TEST_F(ScopeTest, NullAndEmptyNamesChangeNothing) {
    zt_scope* scope = make();
    const zt_value one = zt_value_int(1);
    const uint32_t before = version();
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(name == nullptr ? "NULL" : "empty");
        EXPECT_FALSE(zt_scope_put(scope, name, &one));
        EXPECT_FALSE(zt_scope_assign(name, &one));
        zt_scope_lookup_cache cache{};
        EXPECT_FALSE(zt_scope_assign_cached(name, &one, &cache));
        EXPECT_EQ(zt_scope_lookup_cached(name, &cache), nullptr);
        EXPECT_FALSE(zt_scope_set_local(name, &one));
        EXPECT_FALSE(zt_scope_set_global(name, &one));
        EXPECT_FALSE(zt_scope_exists(name));
        EXPECT_FALSE(zt_scope_delete(name));
        EXPECT_EQ(zt_scope_lookup(name), nullptr);
        // Starts at 7 so that the check can tell a written -1 from a variable left alone.
        int entry = 7;
        EXPECT_EQ(zt_scope_resolve(name, &entry), nullptr);
        EXPECT_EQ(entry, -1);
    }
    EXPECT_FALSE(zt_scope_put(nullptr, "x", &one));
    EXPECT_EQ(scope->count, 0);
    EXPECT_EQ(zt_scope_global_count(), 0);
    EXPECT_EQ(version(), before);
}

// Values are chosen so that each number tells its scope: 10 for current, 20s for the parent, 30s
// for the grandparent and 40s for global. For example b exists in three scopes as 31, 20 and 41,
// and the nearest one, the parent, must win with 20.
TEST_F(ScopeTest, ResolvesCurrentThenParentsThenGlobal) {
    zt_scope* grandparent = make();
    zt_scope* parent = make(grandparent);
    zt_scope* current = make(parent);
    put_int(grandparent, "a", 30);
    put_int(grandparent, "b", 31);
    put_int(parent, "b", 20);
    put_int(parent, "c", 21);
    put_int(current, "c", 10);
    global_int("a", 40);
    global_int("b", 41);
    global_int("c", 42);
    global_int("d", 43);
    zt_scope_set_current(current);

    const struct {
        const char* name;
        zt_scope* scope;
        int64_t value;
    } rows[] = {
        {"c", current, 10}, {"b", parent, 20}, {"a", grandparent, 30}, {"d", nullptr, 43}, {"e", nullptr, kMissing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lookup_int(row.name), row.value);
        int entry = -1;
        zt_scope* found = zt_scope_resolve(row.name, &entry);
        // A null scope in a row means that the owner isn't compared: d is found in the global
        // scope and e nowhere. The next check tells those two apart through the expected value.
        if (row.scope != nullptr) {
            EXPECT_EQ(found, row.scope);
        }
        EXPECT_EQ(found != nullptr, row.value != kMissing);
        EXPECT_EQ(zt_scope_exists(row.name), row.value != kMissing);
    }

    // Without a current scope only the global scope is searched.
    zt_scope_set_current(nullptr);
    // The same c that gave 10 a moment ago now gives the global 42.
    EXPECT_EQ(lookup_int("c"), 42);
}

// Both children must lose their link when the parent goes, not only the one that is current, or
// the other would keep a pointer to freed memory.
TEST_F(ScopeTest, FreeingAParentLeavesTheChildWithOnlyItselfAndTheGlobalScope) {
    zt_scope* parent = make();
    zt_scope* current = make(parent);
    zt_scope* sibling = make(parent);
    put_int(parent, "x", 1);
    global_int("x", 2);
    zt_scope_set_current(current);
    ASSERT_EQ(lookup_int("x"), 1);

    const uint32_t before = version();
    release(parent);
    EXPECT_EQ(current->parent, nullptr);
    EXPECT_EQ(sibling->parent, nullptr);
    EXPECT_EQ(zt_scope_current(), current);
    // The version has to move here, because a lookup cache filled before may still point into the
    // freed parent.
    EXPECT_GT(version(), before);
    // With the parent gone, the global x that it shadowed becomes visible.
    EXPECT_EQ(lookup_int("x"), 2);
}

TEST_F(ScopeTest, FreeingTheCurrentScopeFallsBackToTheGlobalScope) {
    zt_scope* current = make();
    put_int(current, "x", 1);
    global_int("x", 2);
    zt_scope_set_current(current);
    release(current);
    EXPECT_EQ(zt_scope_current(), nullptr);
    EXPECT_EQ(lookup_int("x"), 2);
    const zt_value three = zt_value_int(3);
    // With no current scope left, a local assignment lands in the global scope. The new y comes
    // after x, which is why it is read at index 1.
    ASSERT_TRUE(zt_scope_set_local("y", &three));
    EXPECT_EQ(int_of(zt_scope_global_value(1)), 3);
}

// A pointer that is not in the live list must not be touched: under
// AddressSanitizer a second free that read the scope would be reported.
TEST_F(ScopeTest, FreeIgnoresPointersThatAreNotLive) {
    zt_scope* kept = make();
    zt_scope* gone = make(kept);
    put_int(kept, "k", 5);
    put_int(gone, "g", 6);
    global_int("x", 7);
    // The out parameter may be null when only the scope is wanted. A global variable has to exist
    // first, since resolving it is how the test gets hold of the global scope's address.
    zt_scope* global = zt_scope_resolve("x", nullptr);
    ASSERT_NE(global, nullptr);
    release(gone);

    const uint32_t before = version();
    zt_scope_free(gone);
    zt_scope_free(nullptr);
    // The global scope is not live either; freeing it would wreck the process.
    zt_scope_free(global);

    // Ignored frees aren't structural changes, so existing caches must stay valid.
    EXPECT_EQ(version(), before);
    EXPECT_EQ(lookup_int("x"), 7);
    // The parent of the freed scope must be untouched by all of this, both its link and its
    // variables.
    zt_scope_set_current(kept);
    EXPECT_EQ(lookup_int("k"), 5);
}

// Taking out the middle of three scopes is the case where the neighbours on both sides have to be
// joined to each other.
TEST_F(ScopeTest, FreeingAMiddleScopeOfTheLiveListKeepsTheOthersLinked) {
    zt_scope* first = make();
    zt_scope* middle = make();
    zt_scope* last = make();
    put_int(first, "v", 1);
    put_int(middle, "v", 2);
    put_int(last, "v", 3);
    // Any address that isn't null will do as a block reference, because forgetting replaces it
    // without reading what it points to.
    const zt_value block = zt_value_block(reinterpret_cast<zt_block*>(&first));
    ASSERT_TRUE(zt_scope_put(first, "b", &block));
    ASSERT_TRUE(zt_scope_put(last, "b", &block));
    release(middle);
    // Both remaining scopes are still reached through the live list.
    zt_scope_forget_blocks();
    zt_scope_set_current(first);
    // The lookup gives 0 only if the value has become an integer. A scope that the walk missed
    // would still hold a block and give the missing marker.
    EXPECT_EQ(lookup_int("b"), 0);
    zt_scope_set_current(last);
    EXPECT_EQ(lookup_int("b"), 0);
}

TEST_F(ScopeTest, AssignWritesWhereTheNameResolvesElseCreatesAGlobal) {
    zt_scope* parent = make();
    zt_scope* current = make(parent);
    put_int(parent, "p", 1);
    zt_scope_set_current(current);
    const zt_value five = zt_value_int(5);

    // Found nowhere: a global, even with a current scope.
    ASSERT_TRUE(zt_scope_assign("y", &five));
    // The new variable must not appear in the current scope, although that scope is set.
    EXPECT_EQ(current->count, 0);
    ASSERT_EQ(zt_scope_global_count(), 1);
    EXPECT_STREQ(zt_scope_global_name(0), "y");

    // Found in a parent: the parent's entry changes, nothing new is made.
    ASSERT_TRUE(zt_scope_assign("p", &five));
    EXPECT_EQ(int_of(&parent->entries[0].value), 5);
    EXPECT_EQ(current->count, 0);

    // Declared local first: the assignment stays local.
    const zt_value zero = zt_value_int(0);
    ASSERT_TRUE(zt_scope_set_local("z", &zero));
    ASSERT_TRUE(zt_scope_assign("z", &five));
    EXPECT_EQ(zt_scope_global_count(), 1);
    ASSERT_EQ(current->count, 1);
    // The only entry of the current scope is z. It went from 0 to 5, while the global scope still
    // holds y alone.
    EXPECT_EQ(int_of(&current->entries[0].value), 5);
}

TEST_F(ScopeTest, PutCopiesAndMovesTheVersionOnlyForNewEntries) {
    zt_scope* scope = make();
    zt_value text = zt_value_text("olá");
    uint32_t before = version();
    ASSERT_TRUE(zt_scope_put(scope, "t", &text));
    // A new entry can shadow a cached variable or move the entry array, so it raises the version
    // by exactly one.
    EXPECT_EQ(version(), before + 1);
    // The caller keeps its value; the scope has its own copy.
    zt_value_destroy(&text);
    EXPECT_EQ(text_of(&scope->entries[0].value), "olá");

    before = version();
    zt_value other = zt_value_text("tchau");
    ASSERT_TRUE(zt_scope_put(scope, "t", &other));
    zt_value_destroy(&other);
    // Overwriting keeps the entry in its place, so positions held in caches remain correct and the
    // version stays. Raising it here would make caches resolve again after each plain assignment.
    EXPECT_EQ(version(), before);
    EXPECT_EQ(scope->count, 1);
    EXPECT_EQ(text_of(&scope->entries[0].value), "tchau");

    // The caller's name buffer is copied too.
    char name[] = "n";
    put_int(scope, name, 9);
    // Changes the caller's buffer from "n" to "m". A scope that kept the pointer would now know
    // the variable under the wrong name.
    name[0] = 'm';
    zt_scope_set_current(scope);
    EXPECT_EQ(lookup_int("n"), 9);
    EXPECT_FALSE(zt_scope_exists("m"));
}

// Values taken from the scope itself are read before the old value is
// destroyed or the entry array moves.
TEST_F(ScopeTest, ValuesThatPointIntoTheScopeAreCopiedSafely) {
    zt_scope* scope = make();
    zt_scope_set_current(scope);
    zt_value text = zt_value_text("dentro");
    ASSERT_TRUE(zt_scope_put(scope, "t", &text));
    zt_value_destroy(&text);

    // Rows run in order on the same scope, and the last one relies on t still being its first and
    // only entry when it starts.
    const struct {
        const char* row;
        std::function<bool()> action;
        const char* name;
    } rows[] = {
        {"put over itself", [&] { return zt_scope_put(scope, "t", zt_scope_lookup("t")); }, "t"},
        {"assign over itself", [&] { return zt_scope_assign("t", zt_scope_lookup("t")); }, "t"},
        {"cached assign over itself",
         [&] {
             zt_scope_lookup_cache cache{};
             // Fills the cache first, so that the assignment takes the path through a cache hit,
             // with its source and its target in the same entry.
             zt_scope_lookup_cached("t", &cache);
             return zt_scope_assign_cached("t", zt_scope_lookup("t"), &cache);
         },
         "t"},
        {"17th entry copied from the 1st while the array grows",
         [&] {
             // One entry exists already, so f1 to f15 bring the count to 16 and the array is
             // exactly full.
             for (int i = scope->count; i < 16; ++i) put_int(scope, ("f" + std::to_string(i)).c_str(), i);
             EXPECT_EQ(scope->capacity, 16);
             // The 17th entry forces a larger array while the source still points into the old
             // one. The value must be copied before the old array is released.
             return zt_scope_put(scope, "grown", zt_scope_lookup("t"));
         },
         "grown"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ASSERT_TRUE(row.action());
        EXPECT_EQ(text_of(zt_scope_lookup(row.name)), "dentro");
    }
    EXPECT_EQ(scope->capacity, 32);
}

// The slot table has twice as many places as the entry array. With at most as many entries as
// capacity, half of the slots or more stay free, so the search for an absent name always comes to
// an end.
TEST_F(ScopeTest, GrowsFromNothingTo16To32To64KeepingEveryNameFindable) {
    zt_scope* scope = make();
    zt_scope_set_current(scope);
    EXPECT_EQ(scope->capacity, 0);
    EXPECT_EQ(scope->index_size, 0);
    EXPECT_FALSE(zt_scope_exists("nada"));  // an empty table answers, never probes

    const struct {
        int entries;
        int capacity;
    } rows[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}};
    // Carries over from row to row, so the same scope keeps growing: at 17 entries the capacity
    // goes from 16 to 32 and the slot table from 32 to 64.
    int added = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entries);
        for (; added < row.entries; ++added) put_int(scope, ("var" + std::to_string(added)).c_str(), added * 10);
        EXPECT_EQ(scope->count, row.entries);
        EXPECT_EQ(scope->capacity, row.capacity);
        EXPECT_EQ(scope->index_size, row.capacity * 2);
        // Slots depend on the table size, so after each growth all names are looked up again, not
        // just the latest one.
        for (int i = 0; i < added; ++i) {
            EXPECT_EQ(lookup_int(("var" + std::to_string(i)).c_str()), i * 10) << "var" << i;
        }
        EXPECT_FALSE(zt_scope_exists("var999"));
    }
    // Insertion order is kept through every growth.
    for (int i = 0; i < added; ++i) EXPECT_STREQ(scope->entries[i].name, ("var" + std::to_string(i)).c_str());
}

TEST_F(ScopeTest, CollidingNamesAreFoundThroughTheProbeChainAcrossTheTableEnd) {
    // A first-capacity table has 32 slots; slot 31 makes the chain wrap to 0.
    for (uint32_t slot : {5u, 31u}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        zt_scope* scope = make();
        zt_scope_set_current(scope);
        // Five names in all stay below the first capacity of 16, so the table keeps its 32 slots
        // and the collisions computed for that size hold.
        const std::vector<std::string> names = colliding_names(32, slot, 4);
        ASSERT_EQ(names.size(), 4u);
        // One name whose home slot is where the chain spills into.
        const std::string neighbour = colliding_names(32, (slot + 1) & 31, 1).at(0);
        // Stored first, the neighbour already sits in slot 6, or in slot 0 when the home slot is
        // 31. The second colliding name must therefore step past an entry with another hash.
        put_int(scope, neighbour.c_str(), 100);
        for (size_t i = 0; i < names.size(); ++i) put_int(scope, names[i].c_str(), static_cast<int64_t>(i));

        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(lookup_int(names[i].c_str()), static_cast<int64_t>(i));
        EXPECT_EQ(lookup_int(neighbour.c_str()), 100);

        // Deleting from the middle of the chain must not cut off the names after it.
        ASSERT_TRUE(zt_scope_delete(names[1].c_str()));
        EXPECT_FALSE(zt_scope_exists(names[1].c_str()));
        // One name before the deleted one, two after it and the neighbour in between cover all
        // parts of the chain.
        EXPECT_EQ(lookup_int(names[0].c_str()), 0);
        EXPECT_EQ(lookup_int(names[2].c_str()), 2);
        EXPECT_EQ(lookup_int(names[3].c_str()), 3);
        EXPECT_EQ(lookup_int(neighbour.c_str()), 100);

        // The freed place is reusable and the chain still holds together.
        put_int(scope, names[1].c_str(), 11);
        // The name put back carries 11 instead of its old 1, so a leftover of the deleted entry
        // would be noticed.
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(lookup_int(names[i].c_str()), i == 1 ? 11 : static_cast<int64_t>(i));
        }
        // Gives each slot a table of its own, since names left from slot 5 could change the chain
        // tested for slot 31.
        release(scope);
    }
}

// Deletion closes the gap by moving later entries down, so b goes from index 1 to 0 and c from 2
// to 1. The slot table has to follow, or the lookups by name would reach the wrong entry.
TEST_F(ScopeTest, DeleteRemovesTheVisibleVariableAndKeepsTheOrder) {
    global_int("a", 1);
    global_int("b", 2);
    global_int("c", 3);
    uint32_t before = version();
    ASSERT_TRUE(zt_scope_delete("a"));
    EXPECT_GT(version(), before);
    ASSERT_EQ(zt_scope_global_count(), 2);
    EXPECT_STREQ(zt_scope_global_name(0), "b");
    EXPECT_STREQ(zt_scope_global_name(1), "c");
    EXPECT_EQ(int_of(zt_scope_global_value(0)), 2);
    EXPECT_EQ(int_of(zt_scope_global_value(1)), 3);
    // Every remaining name is found at its new place.
    EXPECT_EQ(lookup_int("b"), 2);
    EXPECT_EQ(lookup_int("c"), 3);

    before = version();
    EXPECT_FALSE(zt_scope_delete("a"));
    // Deleting a name that isn't there changes nothing, so caches needn't be resolved again.
    EXPECT_EQ(version(), before);

    // A local shadowing a global is removed first, then the global shows.
    zt_scope* current = make();
    zt_scope_set_current(current);
    put_int(current, "c", 30);
    // Only the nearest variable goes. The first call removes 30 from the current scope and
    // uncovers the global 3, and the second call removes that one too.
    ASSERT_TRUE(zt_scope_delete("c"));
    EXPECT_EQ(current->count, 0);
    EXPECT_EQ(lookup_int("c"), 3);
    ASSERT_TRUE(zt_scope_delete("c"));
    EXPECT_FALSE(zt_scope_exists("c"));
    EXPECT_EQ(zt_scope_global_count(), 1);
}

TEST_F(ScopeTest, GlobalListingAnswersEmptyOutOfRange) {
    global_int("only", 1);
    // Covers a negative index, the index equal to the count, and one far beyond it.
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(zt_scope_global_name(index), "");
        EXPECT_EQ(zt_scope_global_value(index), nullptr);
    }
    zt_scope_clear_global();
    EXPECT_EQ(zt_scope_global_count(), 0);
    EXPECT_STREQ(zt_scope_global_name(0), "");
}

TEST_F(ScopeTest, ClearedScopeStaysLinkedAndUsable) {
    zt_scope* parent = make();
    zt_scope* scope = make(parent);
    put_int(parent, "p", 1);
    // Twenty integers and the text make 21 entries, so the scope has already grown past its first
    // capacity before it is cleared.
    for (int i = 0; i < 20; ++i) put_int(scope, ("x" + std::to_string(i)).c_str(), i);
    zt_value text = zt_value_text("some text to free");
    ASSERT_TRUE(zt_scope_put(scope, "t", &text));
    zt_value_destroy(&text);
    zt_scope_set_current(scope);

    const uint32_t before = version();
    zt_scope_clear(scope);
    EXPECT_GT(version(), before);
    EXPECT_EQ(scope->count, 0);
    // Clearing gives the arrays back, not just the entries. The next insertion starts again at a
    // capacity of 16.
    EXPECT_EQ(scope->capacity, 0);
    EXPECT_EQ(scope->parent, parent);
    EXPECT_FALSE(zt_scope_exists("x3"));
    // The parent link survives a clear, so resolution still goes on to the parent.
    EXPECT_EQ(lookup_int("p"), 1);

    put_int(scope, "x3", 33);
    EXPECT_EQ(scope->capacity, 16);
    EXPECT_EQ(lookup_int("x3"), 33);
    // Still in the live list.
    const zt_value block = zt_value_block(reinterpret_cast<zt_block*>(scope));
    ASSERT_TRUE(zt_scope_put(scope, "b", &block));
    zt_scope_forget_blocks();
    EXPECT_EQ(lookup_int("b"), 0);
    // A null scope is accepted and does nothing.
    zt_scope_clear(nullptr);
}

// Every change that can move a variable or shadow it must make a filled cache
// resolve again. Each row fills the cache for x, acts, then reads x through
// the cache; the dangling cases are also caught by AddressSanitizer.
TEST_F(ScopeTest, CachesAreInvalidatedByEveryStructuralChange) {
    // Scopes handed to each action: current is a child of parent, and other stands apart from
    // both. An action that frees one sets its field to null.
    struct world {
        zt_scope* parent;
        zt_scope* current;
        zt_scope* other;
    };
    // Before each action x is 1 in the parent, 2 in the global scope and 3 in other, and the
    // caches point at the parent's. The expected number therefore tells which scope answered:
    // after x is deleted from the parent, for example, the global 2 shows.
    const struct {
        const char* row;
        std::function<void(world&)> act;
        int64_t expected;
    } rows[] = {
        {"set_current to another scope", [](world& w) { zt_scope_set_current(w.other); }, 3},
        {"set_current to none", [](world&) { zt_scope_set_current(nullptr); }, 2},
        {"insert shadowing the cached entry", [](world& w) { put_int(w.current, "x", 4); }, 4},
        {"delete of the cached variable", [](world&) { zt_scope_delete("x"); }, 2},
        {"delete of an earlier entry moves the cached one",
         [](world&) {
             // Removing first moves x from entry 1 to entry 0.
             zt_scope_delete("first");
             // Overwrites x at its new place without moving the version, so only the deletion can
             // have made the caches stale. A cache still pointing at entry 1 would miss the 5.
             put_int(zt_scope_current()->parent, "x", 5);
         },
         5},
        {"clear of the found scope", [](world& w) { zt_scope_clear(w.parent); }, 2},
        {"free of the found scope",
         [this](world& w) {
             // Going through release() also takes the scope out of created_, so the cleanup at the
             // end of the row doesn't free it again.
             release(w.parent);
             w.parent = nullptr;
         },
         2},
        {"free of the current scope",
         [this](world& w) {
             release(w.current);
             w.current = nullptr;
         },
         2},
        {"clear of the global scope then a new global",
         [](world& w) {
             // The parent has to be emptied first. Its x would otherwise hide the new global and
             // the row would never reach the global scope.
             zt_scope_clear(w.parent);
             zt_scope_clear_global();
             global_int("x", 6);
         },
         6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        world w{};
        w.parent = make();
        w.current = make(w.parent);
        w.other = make();
        put_int(w.parent, "first", 0);
        put_int(w.parent, "x", 1);
        global_int("x", 2);
        put_int(w.other, "x", 3);
        zt_scope_set_current(w.current);

        zt_scope_lookup_cache stable_cache{};
        // Marks the name pointer as one whose text doesn't change, so the test covers this mode
        // beside the one that compares text.
        stable_cache.name_is_stable = true;
        zt_scope_lookup_cache plain_cache{};
        // Static storage gives the name one fixed address for all calls, as a stable name
        // requires.
        static const char kName[] = "x";
        ASSERT_EQ(int_of(zt_scope_lookup_cached(kName, &stable_cache)), 1);
        ASSERT_EQ(int_of(zt_scope_lookup_cached(kName, &plain_cache)), 1);
        EXPECT_EQ(plain_cache.found, w.parent);
        // A copy taken before the action and not used for any lookup, so it is still out of date
        // when the assignment gets it.
        zt_scope_lookup_cache assign_cache = plain_cache;

        row.act(w);
        EXPECT_EQ(int_of(zt_scope_lookup_cached(kName, &stable_cache)), row.expected);
        EXPECT_EQ(int_of(zt_scope_lookup_cached(kName, &plain_cache)), row.expected);
        // Read a second time because the call before refilled the cache. This one has to give the
        // same value from the refilled state.
        EXPECT_EQ(int_of(zt_scope_lookup_cached(kName, &plain_cache)), row.expected);

        // A cached assignment after the change writes the variable now visible.
        const zt_value seven = zt_value_int(7);
        // The value must go to the variable that is visible now. Trusting the old position could
        // write into a freed scope or into one that is no longer searched.
        ASSERT_TRUE(zt_scope_assign_cached(kName, &seven, &assign_cache));
        EXPECT_EQ(lookup_int("x"), 7);
        EXPECT_EQ(int_of(zt_scope_lookup_cached(kName, &stable_cache)), 7);

        // Each row needs a fresh start, so the cleanup of TearDown is repeated here. Without it,
        // globals and the current scope would carry over to the next row.
        for (zt_scope* scope : created_) zt_scope_free(scope);
        created_.clear();
        reset();
    }
}

TEST_F(ScopeTest, CacheHitsNeedTheSameNameText) {
    zt_scope* current = make();
    put_int(current, "x", 1);
    put_int(current, "y", 2);
    zt_scope_set_current(current);

    // Unstable names are compared by text, so another buffer with the same
    // text hits and a different name resolves on its own.
    zt_scope_lookup_cache cache{};
    // Two strings with equal text but different buffers, so a comparison by address alone would
    // not match them.
    std::string first = "x";
    std::string second = "x";
    ASSERT_EQ(int_of(zt_scope_lookup_cached(first.c_str(), &cache)), 1);
    EXPECT_EQ(int_of(zt_scope_lookup_cached(second.c_str(), &cache)), 1);
    // One cache may be used for several names. It resolves y for itself, and x afterwards must not
    // get the value of y.
    EXPECT_EQ(int_of(zt_scope_lookup_cached("y", &cache)), 2);
    EXPECT_EQ(int_of(zt_scope_lookup_cached("x", &cache)), 1);

    // A stable cache given another pointer still checks the text.
    zt_scope_lookup_cache stable{};
    stable.name_is_stable = true;
    ASSERT_EQ(int_of(zt_scope_lookup_cached("x", &stable)), 1);
    EXPECT_EQ(int_of(zt_scope_lookup_cached(std::string("y").c_str(), &stable)), 2);

    // A miss leaves the cache as it was.
    const zt_scope_lookup_cache before = cache;
    // A failed lookup has nothing worth keeping, so the earlier answer stays usable.
    EXPECT_EQ(zt_scope_lookup_cached("absent", &cache), nullptr);
    EXPECT_EQ(std::memcmp(&before, &cache, sizeof cache), 0);

    // No cache: plain lookups and assignments.
    EXPECT_EQ(int_of(zt_scope_lookup_cached("y", nullptr)), 2);
    const zt_value nine = zt_value_int(9);
    // Without a cache the call acts like a plain assignment: fresh is found nowhere and becomes
    // the first global, although a current scope is set.
    ASSERT_TRUE(zt_scope_assign_cached("fresh", &nine, nullptr));
    EXPECT_EQ(int_of(zt_scope_global_value(0)), 9);
}

TEST_F(ScopeTest, CachedAssignmentCreatesAGlobalThenHitsIt) {
    zt_scope* current = make();
    zt_scope_set_current(current);
    zt_scope_lookup_cache cache{};
    cache.name_is_stable = true;
    static const char kName[] = "placar";

    const zt_value one = zt_value_int(1);
    // Nothing is found, so the call has to create the variable and then fill the cache. Filling it
    // before the insertion would store a version that the insertion itself makes outdated.
    ASSERT_TRUE(zt_scope_assign_cached(kName, &one, &cache));
    EXPECT_EQ(current->count, 0);
    ASSERT_EQ(zt_scope_global_count(), 1);
    // The cache was refilled after the global was made.
    EXPECT_EQ(cache.version, version());
    EXPECT_EQ(cache.current, current);
    EXPECT_EQ(cache.found, zt_scope_resolve(kName, nullptr));
    EXPECT_EQ(cache.entry, 0);
    // Compares the addresses, not the text: the cache keeps the caller's pointer.
    EXPECT_EQ(cache.name, kName);

    zt_value text = zt_value_text("texto");
    const uint32_t before = version();
    // The type changes from integer to text, but the entry stays where it is. The version
    // therefore doesn't move and the cache remains valid for the lookup below.
    ASSERT_TRUE(zt_scope_assign_cached(kName, &text, &cache));
    zt_value_destroy(&text);
    EXPECT_EQ(version(), before);
    EXPECT_EQ(text_of(zt_scope_global_value(0)), "texto");
    EXPECT_EQ(text_of(zt_scope_lookup_cached(kName, &cache)), "texto");
}

TEST_F(ScopeTest, ForgetBlocksTurnsEveryBlockReferenceIntoZero) {
    // A block that no longer exists: forgetting must not read it.
    auto* storage = new char[64];
    auto* dead_block = reinterpret_cast<zt_block*>(storage);
    delete[] storage;
    const zt_value block = zt_value_block(dead_block);

    zt_scope* parent = make();
    zt_scope* current = make(parent);
    zt_scope* idle = make();  // live but neither current nor an ancestor of it
    zt_scope_set_current(current);
    zt_value text = zt_value_text("fica");
    // The order b, t, n decides the entry positions 0, 1 and 2 that the checks further down rely
    // on.
    for (zt_scope* scope : {parent, current, idle}) {
        ASSERT_TRUE(zt_scope_put(scope, "b", &block));
        ASSERT_TRUE(zt_scope_put(scope, "t", &text));
        put_int(scope, "n", 5);
    }
    ASSERT_TRUE(zt_scope_set_global("b", &block));
    ASSERT_TRUE(zt_scope_set_global("t", &text));
    zt_value_destroy(&text);

    const uint32_t before = version();
    zt_scope_forget_blocks();
    // Values are replaced where they are, without adding or moving entries, so caches stay valid.
    EXPECT_EQ(version(), before);

    for (zt_scope* scope : {parent, current, idle}) {
        SCOPED_TRACE(scope == parent ? "parent" : scope == current ? "current" : "idle");
        ASSERT_EQ(scope->count, 3);
        // Checks the tag as well as the number, since a block value left with a zero pointer would
        // not be an integer.
        EXPECT_EQ(scope->entries[0].value.tag, ZT_TAG_INT);
        EXPECT_EQ(scope->entries[0].value.as.i, 0);
        EXPECT_EQ(text_of(&scope->entries[1].value), "fica");
        EXPECT_EQ(int_of(&scope->entries[2].value), 5);
    }
    SCOPED_TRACE("global");
    EXPECT_EQ(int_of(zt_scope_global_value(0)), 0);
    EXPECT_EQ(text_of(zt_scope_global_value(1)), "fica");
}

TEST_F(ScopeTest, GenerationPairFollowsVersionAndCurrentScope) {
    // The returned pointer refers to one pair that lives on and is updated in place, so it can be
    // kept and read again after each action.
    const zt_scope_generation_pair* pair = zt_scope_generation();
    ASSERT_EQ(pair, zt_scope_generation());
    zt_scope* scope = make();
    zt_scope_set_current(scope);
    EXPECT_EQ(pair->current, scope);
    EXPECT_EQ(zt_scope_current(), scope);

    // Order matters, since each row works on what the earlier ones left. The second overwrites the
    // a made by the first, "delete of nothing" comes right after the real deletion, and the free
    // has to be last because the scope is gone afterwards.
    const struct {
        const char* row;
        std::function<void()> act;
        bool moves;
    } rows[] = {
        {"new entry", [&] { put_int(scope, "a", 1); }, true},
        {"existing entry", [&] { put_int(scope, "a", 2); }, false},
        {"assign existing", [&] { const zt_value v = zt_value_int(3); zt_scope_assign("a", &v); }, false},
        {"assign creating a global", [&] { const zt_value v = zt_value_int(3); zt_scope_assign("g", &v); }, true},
        {"lookup", [&] { zt_scope_lookup("a"); }, false},
        {"forget blocks", [&] { zt_scope_forget_blocks(); }, false},
        {"delete", [&] { zt_scope_delete("a"); }, true},
        {"delete of nothing", [&] { zt_scope_delete("a"); }, false},
        {"clear", [&] { zt_scope_clear(scope); }, true},
        {"create", [&] { make(); }, false},
        {"free", [&] { release(scope); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const uint32_t before = pair->version;
        row.act();
        // Only asks whether the version moved, not by how much, since one action may raise it more
        // than once.
        EXPECT_EQ(pair->version != before, row.moves);
    }
    // The freed scope was the current one, so the pair has to fall back to null and not keep the
    // old address.
    EXPECT_EQ(pair->current, nullptr);
}

}  // namespace

namespace {

// Runs without the fixture, so it empties the global scope itself before and after.
TEST(ScopeForget, BlockReferencesWrappedInResultsBecomeZero) {
    zt_scope_clear_global();
    auto* dangling = reinterpret_cast<zt_block*>(0x10);  // never read
    zt_value block = zt_value_block(dangling);
    zt_result* inner = zt_result_ok(&block);
    zt_value inner_value = zt_value_from_result(inner);
    // Wraps a result inside another, an error around an ok around the block, so forgetting has to
    // go down two levels to reach the reference.
    zt_result* outer = zt_result_error(&inner_value);
    zt_value outer_value = zt_value_from_result(outer);
    zt_scope_set_global("r", &outer_value);
    // All local references are dropped, so from here on the variable r alone keeps the outer
    // result alive, and through it the inner one.
    zt_value_destroy(&outer_value);
    zt_value_destroy(&inner_value);
    zt_result_release(inner);
    zt_result_release(outer);

    zt_scope_forget_blocks();
    const zt_value* stored = zt_scope_lookup("r");
    ASSERT_NE(stored, nullptr);
    // The wrapping stays in place: both levels are still results, and only the block at the bottom
    // is replaced by the integer 0.
    ASSERT_EQ(stored->tag, ZT_TAG_RESULT);
    const zt_value& wrapped = stored->as.result->value;
    ASSERT_EQ(wrapped.tag, ZT_TAG_RESULT);
    EXPECT_EQ(wrapped.as.result->value.tag, ZT_TAG_INT);
    EXPECT_EQ(wrapped.as.result->value.as.i, 0);
    zt_scope_clear_global();
}

}  // namespace
