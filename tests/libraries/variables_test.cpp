// The variables library: set, change, get, local and global declarations and
// delete over the scopes, the blocks' lookup caches, and the editor's
// functions over the global variables.
#include "builtin_library_fixture.h"
#include "zt_variables.h"

namespace {

// The globals and the current scope are reached without a runtime, so they are state shared by the
// tests of one process. SetUp empties the globals, and TearDown unsets and frees the scopes a test
// entered.
class VariablesLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        zt_scope_clear_global();
        library_ = add(zt_variables_descriptor());
    }

    void TearDown() override {
        // The current scope is unset before the loop frees it, so no later lookup can go through a
        // freed scope.
        zt_scope_set_current(nullptr);
        for (zt_scope* scope : scopes_) zt_scope_free(scope);
        BuiltinLibraryTest::TearDown();
    }

    // The scope belongs to scopes_ and is freed in TearDown, so a test may leave it with
    // zt_scope_set_current(nullptr) but must not free it.
    zt_scope* enter_scope() {
        zt_scope* scope = zt_scope_create(nullptr);
        scopes_.push_back(scope);
        zt_scope_set_current(scope);
        return scope;
    }

    // Looks a name up from the current scope, as a block does, so a local hides a global.
    // Comparing it with global() tells a test where a value was written.
    std::string variable(const char* name) {
        const zt_value* value = zt_scope_lookup(name);
        return value != nullptr ? describe(value) : "missing";
    }

    // Scans the list of globals alone, whatever scope is current. An absent name gives "missing",
    // which differs from a stored nada or 0.
    std::string global(const char* name) {
        for (int i = 0; i < zt_variables_global_count(); i++) {
            if (std::string(zt_variables_global_name(i)) == name) return describe(zt_variables_global_value(i));
        }
        return "missing";
    }

    // The value made here is destroyed after the store, so the global has to last on a hold of its
    // own.
    void set_global(const char* name, const test_value& value) {
        zt_value v = value.make();
        zt_scope_set_global(name, &v);
        zt_value_destroy(&v);
    }

    zt_library* library_ = nullptr;
    std::vector<zt_scope*> scopes_;
};

TEST_F(VariablesLibrary, RegistersItsTypes) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Variáveis");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->g, 140.0f / 255.0f);
    // Stops the test on a mismatch, because the loop below indexes six types and would run past a
    // shorter list.
    ASSERT_EQ(zt_library_type_count(library_), 6);
    struct row {
        const char* name;
        int native_kind;
        int arity;
    };
    // Rows are in registration order, since row i is compared with type i. Arity 0 goes with
    // ZT_NATIVE_NONE and is not the input count: the declarations take a name and a value.
    const row rows[] = {
        {"Variables.Set", ZT_NATIVE_SET_VARIABLE, 2},  {"Variables.Change", ZT_NATIVE_CHANGE_VARIABLE, 2},
        {"Variables.Get", ZT_NATIVE_GET_VARIABLE, 1},  {"Variables.DeclareLocal", ZT_NATIVE_NONE, 0},
        {"Variables.DeclareGlobal", ZT_NATIVE_NONE, 0}, {"Variables.Delete", ZT_NATIVE_NONE, 0},
    };
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(rows[i].name);
        zt_block_type* t = zt_library_types(library_)[i];
        EXPECT_STREQ(t->name, rows[i].name);
        EXPECT_EQ(t->native.kind, rows[i].native_kind);
        EXPECT_EQ(t->native.arity, rows[i].arity);
        EXPECT_EQ(zt_type_input_flags(t, 0), ZT_INPUT_VARIABLE_NAME);
    }
    // The label shows the amount before the name, but input 0 is still the name and input 1 the
    // amount.
    EXPECT_STREQ(type("Variables.Change")->spec, "adicione %2 a %1");
    EXPECT_STREQ(type("Variables.Change")->defaults, "x|1");
}

TEST_F(VariablesLibrary, SetThenGet) {
    EXPECT_EQ(eval("Variables.Get", {T("x")}), "int 0") << "an unknown variable reads 0";
    EXPECT_EQ(error(), "");
    eval("Variables.Set", {T("x"), T("olá")});
    EXPECT_EQ(global("x"), "text \"olá\"");
    EXPECT_EQ(eval("Variables.Get", {T("x")}), "text \"olá\"");
    // Set stores nada as it is, while the declarations turn it into 0.
    eval("Variables.Set", {T("x"), NADA()});
    EXPECT_EQ(global("x"), "nada");
}

TEST_F(VariablesLibrary, ChangeAddsByTheIntegerRule) {
    struct row {
        const char* name;
        bool exists;
        test_value start;
        test_value delta;
        const char* result;
    };
    // The sum is an integer when both sides are integral and it fits 64 bits, and a real
    // otherwise: 2.0 + 1 gives int 3, 2.5 + 1 gives real 3.5. 9007199254740993 has no exact
    // double, so adding through doubles would give 9007199254740992 instead of ...994. INT64_MAX +
    // 1 does not fit and becomes a real.
    const std::vector<row> rows = {
        {"unknown variable starts at 0", false, NADA(), I(1), "int 1"},
        {"integer plus half", true, I(2), R(0.5), "real 2.5"},
        {"real plus one", true, R(2.5), I(1), "real 3.5"},
        {"integral real stays integer", true, R(2.0), I(1), "int 3"},
        {"text counts as 0", true, T("abc"), I(1), "int 1"},
        {"numeric text", true, T("4"), T("3"), "int 7"},
        {"non-numeric delta adds 0", true, I(5), T("x"), "int 5"},
        {"beyond 2^53 exactly", true, I(9007199254740993), I(1), "int 9007199254740994"},
        {"64-bit overflow goes real", true, I(INT64_MAX), I(1), "real 9.22337203685478e+18"},
        {"negative", true, I(-3), I(-4), "int -7"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts with no globals; otherwise the "n" of the row before would still exist
        // where exists is false.
        zt_scope_clear_global();
        if (r.exists) set_global("n", r.start);
        eval("Variables.Change", {T("n"), r.delta});
        EXPECT_EQ(global("n"), r.result);
    }
}

TEST_F(VariablesLibrary, SetAndChangeWriteWhereTheVariableIsFound) {
    set_global("g", I(1));
    enter_scope();
    eval("Variables.DeclareLocal", {T("x"), I(10)});
    eval("Variables.Set", {T("x"), I(20)});
    // "g" is not in the entered scope, so the change reaches the global and takes it from 1 to 2.
    eval("Variables.Change", {T("g"), I(1)});
    eval("Variables.Set", {T("novo"), I(3)});
    EXPECT_EQ(variable("x"), "int 20");
    EXPECT_EQ(global("x"), "missing");
    EXPECT_EQ(global("g"), "int 2");
    EXPECT_EQ(global("novo"), "int 3") << "an unknown variable is created global";
}

TEST_F(VariablesLibrary, LocalHidesGlobalUntilDeleted) {
    eval("Variables.DeclareGlobal", {T("placar"), I(1)});
    enter_scope();
    eval("Variables.DeclareLocal", {T("placar"), I(2)});
    EXPECT_EQ(eval("Variables.Get", {T("placar")}), "int 2");
    // Delete removes the nearest variable only: the first call takes the local 2 and uncovers the
    // global 1, the second takes the global, and the third finds nothing and sets the error.
    eval("Variables.Delete", {T("placar")});
    EXPECT_EQ(error(), "");
    EXPECT_EQ(eval("Variables.Get", {T("placar")}), "int 1");
    eval("Variables.Delete", {T("placar")});
    EXPECT_EQ(global("placar"), "missing");
    eval("Variables.Delete", {T("placar")});
    EXPECT_EQ(error(), "variável 'placar' não existe");
    // Cleared so that an error seen below can come only from the empty name.
    clear_error();
    eval("Variables.Delete", {T("")});
    EXPECT_EQ(error(), "") << "an empty name is ignored";
}

TEST_F(VariablesLibrary, DeclarationsStoreNadaAsZero) {
    eval("Variables.DeclareGlobal", {T("a"), NADA()});
    eval("Variables.DeclareLocal", {T("b"), NADA()});
    EXPECT_EQ(global("a"), "int 0");
    EXPECT_EQ(global("b"), "int 0") << "without a current scope a local is global";
    // Declaring an existing global again replaces its value.
    eval("Variables.DeclareGlobal", {T("a"), R(1.5)});
    EXPECT_EQ(global("a"), "real 1.5");
}

// A block keeps its lookup cache across evaluations; every change of the scopes
// or of the name must be seen.
TEST_F(VariablesLibrary, CachedLookupsFollowScopesAndNames) {
    set_global("x", I(1));
    set_global("y", I(2));
    zt_block* get = block("Variables.Get", {T("x")});
    zt_block* set = block("Variables.Set", {T("x"), I(5)});
    EXPECT_EQ(run(get), "int 1");
    EXPECT_NE(get->state, nullptr);

    run(set);
    EXPECT_EQ(run(get), "int 5");

    zt_scope* scope = enter_scope();
    zt_value local = zt_value_int(7);
    // The local is put straight into the scope, not by a block, so the cached lookup must notice a
    // change no block made.
    zt_scope_put(scope, "x", &local);
    EXPECT_EQ(run(get), "int 7") << "a new local hides the cached global";
    zt_scope_set_current(nullptr);
    EXPECT_EQ(run(get), "int 5");

    set_input(get, 0, T("y"));
    EXPECT_EQ(run(get), "int 2") << "a new name is looked up";
    set_input(set, 0, T("y"));
    run(set);
    EXPECT_EQ(global("y"), "int 5");
    EXPECT_EQ(global("x"), "int 5");

    // The variable is removed and made again under the same name, so a lookup kept from before
    // would refer to the removed one; reading 9 shows it was renewed.
    zt_scope_delete("y");
    set_global("y", I(9));
    EXPECT_EQ(run(get), "int 9");
}

TEST_F(VariablesLibrary, ConnectedNamesAreLookedUpEachTime) {
    set_global("a", I(1));
    set_global("b", I(2));
    zt_block* name = zt_text_const_new(runtime_, "a");
    zt_block* get = block("Variables.Get");
    ASSERT_TRUE(zt_block_connect(get, 0, name, 0));
    EXPECT_EQ(run(get), "int 1");
    // The name changes inside the connected block while the input of get is left untouched, so get
    // cannot rely on its own input being set to notice it.
    zt_text_const_set(name, runtime_, "b");
    EXPECT_EQ(run(get), "int 2");
}

TEST_F(VariablesLibrary, EditorFunctionsOverGlobals) {
    set_global("a", I(1));
    set_global("b", T("dois"));
    EXPECT_EQ(zt_variables_global_count(), 2);
    EXPECT_STREQ(zt_variables_global_name(1), "b");
    // The valid indexes are 0 and 1 here; outside them a name reads as empty text and a value as
    // null.
    EXPECT_STREQ(zt_variables_global_name(2), "");
    EXPECT_STREQ(zt_variables_global_name(-1), "");
    EXPECT_EQ(zt_variables_global_value(2), nullptr);

    zt_block* some_block = block("Variables.Get", {T("a")});
    zt_value reference = zt_value_block(some_block);
    zt_scope_set_global("ref", &reference);
    zt_scope* scope = enter_scope();
    zt_scope_put(scope, "local_ref", &reference);
    // References to blocks become 0 in both the globals and the current scope, and the variables
    // themselves stay.
    zt_variables_drop_block_refs();
    EXPECT_EQ(global("ref"), "int 0");
    EXPECT_EQ(variable("local_ref"), "int 0");

    zt_variables_clear_globals();
    EXPECT_EQ(zt_variables_global_count(), 0);
}

TEST_F(VariablesLibrary, SetGlobalTextReadsNumbersWhole) {
    struct row {
        const char* text;
        const char* stored;
    };
    // Text becomes a number only when all of it is read as one: leading spaces pass, but a
    // trailing space keeps "42 " as text. An exponent makes a real even when the value is whole,
    // and digits past 64 bits give a real too.
    const row rows[] = {
        {"42", "int 42"},
        {"  -7", "int -7"},
        {"4.2e1", "real 42"},
        {"2.5", "real 2.5"},
        {"99999999999999999999", "real 1e+20"},
        {"12 abc", "text \"12 abc\""},
        {"42 ", "text \"42 \""},
        {"", "text \"\""},
        {"nan", "text \"nan\""},
        {"inf", "text \"inf\""},
        {nullptr, "text \"\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "NULL");
        zt_variables_set_global_text("v", r.text);
        EXPECT_EQ(global("v"), r.stored);
    }
    // An empty or null name stores nothing, so the count stays at 1: the "v" that every row
    // overwrote.
    zt_variables_set_global_text("", "1");
    zt_variables_set_global_text(nullptr, "1");
    EXPECT_EQ(zt_variables_global_count(), 1);
}

TEST_F(VariablesLibrary, DeinitRemovesEveryGlobal) {
    set_global("a", I(1));
    ASSERT_NE(zt_variables_descriptor()->deinit, nullptr);
    zt_variables_descriptor()->deinit(runtime_, library_);
    EXPECT_EQ(zt_variables_global_count(), 0);
}

}  // namespace
