// The "zentro-toml" library: Toml.Get reads one value of a TOML text as text;
// only a key whose value the reader could not take sets an error. A shared
// text keeps an index that answers every key as reading the text does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_toml_index.h"
#include "zt_toml_library.h"

namespace {

class TomlLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        add(zt_toml_library_descriptor());
    }
};

TEST_F(TomlLibrary, GetOutputsTheValueAsText) {
    struct Row {
        const char* name;
        test_value text;
        test_value key;
        std::string expected;
    };
    const std::string long_value(600, 'z');
    const std::string long_doc = "k = \"" + long_value + "\"\n";
    const Row rows[] = {
        {"integer in a table", T("[a]\nb = 42\n"), T("a.b"), "text \"42\""},
        {"array item", T("x = [10, 20]\n"), T("x.1"), "text \"20\""},
        {"float", T("f = 0.5\n"), T("f"), "text \"0.5\""},
        {"table gives empty", T("[a]\nb = 1\n"), T("a"), "text \"\""},
        {"missing key", T("a = 1\n"), T("b"), "text \"\""},
        {"invalid text", T("a = = 1\n"), T("a"), "text \"\""},
        {"text input not a text", I(5), T("a"), "text \"\""},
        {"long value cut at 511 bytes", T(long_doc.c_str()), T("k"), "text \"" + long_value.substr(0, 511) + "\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(eval("Toml.Get", {row.text, row.key}), row.expected);
        EXPECT_EQ(error(), "");
    }
}

// One value out of range leaves the other keys readable; reading the bad key
// is an error that names it, where its value is and why.
TEST_F(TomlLibrary, ABadValueIsItsKeysError) {
    const char* doc = "nome = \"Ana\"\nidade = 99999999999999999999\n[turma]\nsala = 12\nfrase = \"a\\qb\"\n";
    struct Row {
        const char* key;
        std::string expected;
        std::string error;
    };
    const Row rows[] = {
        {"nome", "text \"Ana\"", ""},
        {"turma.sala", "text \"12\"", ""},
        {"idade", "text \"\"",
         "valor inválido na chave 'idade' (linha 2, coluna 9): inteiro fora do intervalo de 64 bits"},
        {"turma.frase", "text \"\"", "valor inválido na chave 'turma.frase' (linha 5, coluna 9): escape invalido"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        clear_error();
        EXPECT_EQ(eval("Toml.Get", {T(doc), T(row.key)}), row.expected);
        EXPECT_EQ(error(), row.error);
    }
}

// --- the index kept with a text ----------------------------------------------------

// What the index answers for a key, beside what reading the text through answers.
struct answer {
    std::string value;
    std::string failure;
};

answer read_through(const std::string& text, const char* key) {
    char value[ZT_TOML_GET_TEXT] = "x";
    char failure[ZT_ERROR_TEXT_SIZE] = "x";
    zt_toml_get(text.c_str(), key, value, failure, sizeof failure);
    return {value, failure};
}

answer read_indexed(const zt_toml_index* index, const std::string& text, const char* key) {
    char value[ZT_TOML_GET_TEXT] = "y";
    char failure[ZT_ERROR_TEXT_SIZE] = "y";
    zt_toml_index_get(index, text.c_str(), key, value, failure, sizeof failure);
    return {value, failure};
}

void expect_index_agrees(const std::string& text, const std::vector<std::string>& keys, uint32_t state) {
    SCOPED_TRACE(text.substr(0, 80));
    zt_toml_index* index = zt_toml_index_text(text.c_str(), text.size());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->state, state);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key.substr(0, 40));
        const answer through = read_through(text, key.c_str());
        const answer indexed = read_indexed(index, text, key.c_str());
        EXPECT_EQ(indexed.value, through.value);
        EXPECT_EQ(indexed.failure, through.failure);
    }
    std::free(index);
}

}  // namespace

TEST(TomlIndex, AnswersWhatReadingThroughAnswers) {
    const std::string long_key(130, 'k');
    std::string wide = "[w]\n";
    for (int i = 0; i < 40; i++) wide += "k" + std::to_string(i) + " = " + std::to_string(i * 3) + "\n";
    wide += "\"\" = \"vazia\"\n\"" + long_key + "\" = 1\n";
    const std::string records = "[[r]]\nid = 1\nnome = \"Ana\"\n[[r]]\nid = 2\nnome = \"Bia\"\nsub = {x = 9}\n";
    const std::string shapes[] = {
        "a = 1\nb = \"dois\"\nc = 3.5\nd = true\ne = 1979-05-27T07:32:00Z\nf = 0xff\ng = inf\nh = 1e3\n",
        "[a.b]\nc = 1\n[a]\nd = 2\nx = [10, 20, [30, 40], {y = 5}]\n",
        "a.b.c = 1\na.d = \"p\"\n\"a.b\" = \"citada\"\n'lit' = 'sem \\escape'\n",
        records,
        "t = {k = 1, m.n = \"x\", o = {p = [1, 2]}}\nq = []\n",
        "k = \"\\u00e9t\\u00e9\"\nk = \"de novo\"\n\"\\u0041\" = 3\n",
        "nome = \"Ana\"\nidade = 99999999999999999999\n[turma]\nsala = 12\nfrase = \"a\\qb\"\n",
        "k = \"" + std::string(600, 'z') + "\"\nm = \"" + std::string(509, 'z') + "\u00e9\u00e9\"\n",
        wide,
        "a = [\n  1,\n  2,\n]\n1 = \"um\"\n[1.2]\n3 = \"fundo\"\n",
        "",
        "# só um comentário\n",
    };
    const std::vector<std::string> keys = {
        "", "a", "a.b", "a.b.c", "a.d", "a.b.", "a..b", "a.b.c.d", "b", "c", "d", "e", "f", "g", "h", "x", "x.1",
        "x.2.1", "x.3", "x.3.y", "x.4", "x.a", "x.01", "x.-1", "x.99999999999999999999", "r", "r.0.id", "r.1.nome",
        "r.1.sub.x", "r.2.id", "r.0.sub", "t", "t.k", "t.m.n", "t.o.p.1", "q", "q.0", "k", "A", "lit", "nome",
        "idade", "idade.x", "turma.sala", "turma.frase", "m", "w", "w.k0", "w.k39", "w.k40", "w.", "w.." ,
        "w." + long_key, "1", "1.2.3", ".", "..", "\"a.b\"",
    };
    for (const std::string& text : shapes) expect_index_agrees(text, keys, ZT_TOML_INDEX_KEPT);
    // Texts that do not parse answer nothing, with or without their index.
    for (const char* broken : {"a = = 1\n", "a = 1 b = 2\n", "[a]\n[[a]]\n", "k = \"aberta\n"}) {
        expect_index_agrees(broken, keys, ZT_TOML_INDEX_INVALID);
    }
}

// A text of deeply nested empty arrays would take records more than its
// budget: its index is not kept, and keys read the text through with the
// same answers.
TEST(TomlIndex, ATextWhoseIndexPassesItsBudgetIsReadThrough) {
    std::string text = "a = [";
    for (int i = 0; i < 1000; i++) text += std::string(20, '[') + std::string(20, ']') + ",";
    text += "]\nb = 7\nc = 1e999999\n";
    expect_index_agrees(text, {"b", "a.999", "a.0.0", "c", "d"}, ZT_TOML_INDEX_READ_THROUGH);
    EXPECT_EQ(read_through(text, "b").value, "7");
}

namespace {

constexpr uint32_t NOTE = 0x544F4D4C;

// A text past the long size, so that its index is made by a parked work:
// records whose keys each name one.
std::string long_records() {
    std::string text = "titulo = \"lista\"\n";
    for (int i = 0; text.size() < ZT_PARK_LONG_BYTES; i++) {
        text += "[[item]]\nid = " + std::to_string(i) + "\nnome = \"n\u00famero " + std::to_string(i) +
                "\"\ntexto = \"" + std::string(300, 'x') + "\"\n";
    }
    return text + "[fim]\ngrande = 99999999999999999999\n";
}

}  // namespace

// The first Toml.Get of a shared text keeps its index with the text; the same
// text in another variable answers through it, errors included; a changed text
// never answers from the old index.
TEST_F(TomlLibrary, ASharedTextKeepsItsIndex) {
    const std::string text = long_records();
    zt_value first = zt_value_text(text.c_str());
    zt_value second = zt_value_copy(&first);  // the same text in another variable
    zt_block* get = block("Toml.Get");
    zt_block* other = block("Toml.Get");
    zt_block_set_input_default(get, 0, &first);
    zt_block_set_input_default(other, 0, &second);
    EXPECT_EQ(zt_value_text_note(&first, NOTE), nullptr);
    set_input(get, 1, T("item.7.id"));
    EXPECT_EQ(run(get), "text \"7\"");
    const void* index = zt_value_text_note(&first, NOTE);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(static_cast<const zt_toml_index*>(index)->state, ZT_TOML_INDEX_KEPT);
    EXPECT_EQ(zt_value_text_note(&second, NOTE), index);
    struct Row {
        const char* key;
        const char* expected;
        const char* error;
    };
    const Row rows[] = {
        {"item.299.nome", "n\xc3\xbamero 299", ""},
        {"titulo", "lista", ""},
        {"item.0", "", ""},
        {"item.100000.id", "", ""},
        {"fim.grande", "", "valor inválido na chave 'fim.grande' (linha "},
        {"item.3.id", "3", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        clear_error();
        set_input(other, 1, T(row.key));
        EXPECT_EQ(run(other), std::string("text \"") + row.expected + "\"");
        EXPECT_EQ(error().substr(0, std::string(row.error).size()), row.error);
        EXPECT_EQ(error().empty(), row.error[0] == '\0');
        EXPECT_EQ(error(), read_through(text, row.key).failure);
    }
    EXPECT_EQ(zt_value_text_note(&second, NOTE), index);

    // Changed texts: each a new value, read afresh.
    std::string renumbered = text;
    renumbered.replace(renumbered.find("id = 0\n"), 6, "id = 70");
    const std::string changes[] = {"[[item]]\nid = \"novo\"\n", "[[item]]\nid = ", renumbered};
    const char* answers[] = {"novo", "", "70"};
    for (size_t i = 0; i < std::size(changes); i++) {
        SCOPED_TRACE(changes[i].substr(0, 40));
        zt_value changed = zt_value_text(changes[i].c_str());
        zt_value held = zt_value_copy(&changed);
        zt_block_set_input_default(other, 0, &changed);
        set_input(other, 1, T("item.0.id"));
        for (int round = 0; round < 2; round++) EXPECT_EQ(run(other), std::string("text \"") + answers[i] + "\"");
        EXPECT_NE(zt_value_text_note(&held, NOTE), index);
        zt_value_destroy(&held);
        zt_value_destroy(&changed);
    }
    set_input(get, 1, T("item.298.id"));
    EXPECT_EQ(run(get), "text \"298\"");
    zt_value_destroy(&first);
    zt_value_destroy(&second);
}

// A stop while the index of a long text is made on a worker (the block let go,
// or evaluated afresh) keeps nothing with the text; the next Toml.Get makes
// the index and answers.
TEST_F(TomlLibrary, AStopWhileTheIndexIsMadeKeepsNothing) {
    const std::string text = long_records();
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "the block is let go" : "the block is evaluated afresh");
        zt_value fresh = zt_value_text(text.c_str());  // a text no index was made of
        zt_value kept = zt_value_copy(&fresh);
        zt_block* get = block("Toml.Get");
        zt_block_set_input_default(get, 0, &fresh);
        set_input(get, 1, T("item.5.id"));
        runtime_->can_suspend = true;
        runtime_->resuming = false;
        const uint32_t before = runtime_->suspensions;
        zt_block_evaluate(get, runtime_);
        EXPECT_EQ(runtime_->suspensions, before + 1);  // parked: the index is made on a worker
        if (destroy) {
            zt_block_destroy(get, runtime_);
            get = block("Toml.Get");
            zt_block_set_input_default(get, 0, &fresh);
            set_input(get, 1, T("item.5.id"));
        }
        runtime_->can_suspend = false;
        get->dirty = 1;
        EXPECT_EQ(zt_value_text_note(&kept, NOTE), nullptr);
        EXPECT_EQ(run(get), "text \"5\"");
        EXPECT_NE(zt_value_text_note(&kept, NOTE), nullptr);
        EXPECT_EQ(error(), "");
        zt_value_destroy(&kept);
        zt_value_destroy(&fresh);
    }
}
