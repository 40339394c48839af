// The "zentro-toml" library: Toml.Get reads one value of a TOML text as text;
// only a key whose value the reader could not take sets an error.
#include <gtest/gtest.h>

#include <string>

#include "builtin_library_fixture.h"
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

}  // namespace
