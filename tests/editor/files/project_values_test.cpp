// A project keeps what scripts made: named lists, lists and objects held in
// variables, 10 MB texts, unicode and the longest names come back in a fresh
// editor, compared by what one script prints before the save and after the
// open; what no file holds is named at the save. Global variable names are
// kept apart by the file: a name longer than it keeps is refused when a
// script would make it, with the expression compiler on and off.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vm_fixture.h"
#include "zt_appearance.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_ref.h"
#include "zt_vector_drawing.h"
#include "zt_commands.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_project.h"
#include "zt_string.h"
#include "zt_variables.h"
#include "zt_vector.h"

namespace vmtest {
namespace {

// A name of exactly `bytes` bytes that starts with the given text and ends in
// two-byte letters where they fit.
std::string name_of(const std::string& start, size_t bytes) {
    std::string name = start;
    while (name.size() + 2 <= bytes) name += "ç";
    while (name.size() < bytes) name += "_";
    return name;
}

class ProjectValues : public VmTest {
protected:
    void register_libraries() override {
        zt_vector_clear_lists();
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_vector_descriptor(), zt_string_descriptor(), zt_appearance_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }
    void SetUp() override {
        VmTest::SetUp();
        char pattern[] = "/tmp/zt-project-values-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        unsetenv("ZENTRO_NO_JIT");
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        zt_runtime_set_base_dir("");
        VmTest::TearDown();
        zt_vector_clear_lists();
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    int flag(const std::vector<int>& body) { return hat_script("Events.WhenRun", {}, body, 40.0f); }
    int print(const std::string& label, int reporter) {
        int block = make("IO.Print", {label.c_str(), ""});
        plug(block, 1, reporter);
        return block;
    }
    int get(const std::string& name) { return make("Variables.Get", {name.c_str()}); }
    int list(const std::string& name) { return make("List.Var", {name.c_str()}); }
    int push(const char* item, const std::string& name) { return make("List.Push", {item, name.c_str()}); }
    int apply(const char* type, int reporter, const char* second = nullptr) {
        int block = second != nullptr ? make(type, {"", second}) : make(type, {""});
        plug(block, 0, reporter);
        return block;
    }
    int set(const std::string& name, const char* text) { return make("Variables.Set", {name.c_str(), text}); }
    int set(const std::string& name, int reporter) {
        int block = make("Variables.Set", {name.c_str(), ""});
        plug(block, 1, reporter);
        return block;
    }

    // Runs the tab's scripts to their end (blocks over long texts wait
    // parked while a worker runs) and answers what they printed.
    std::string run() {
        zt_console_clear(editor);
        zt_vm_green_flag(editor);
        for (int i = 0; i < 2000000 && editor->vm_running; i++) {
            zt_vm_schedule(editor);
            if (editor->vm_running) std::this_thread::yield();
        }
        EXPECT_FALSE(editor->vm_running);
        return editor->console;
    }

    // The editor block goes and a new one comes, with no global variable and
    // no named list left: what it shows next comes from the file alone.
    void fresh_editor() {
        zt_block_destroy(scene, context);
        zt_scope_clear_global();
        zt_vector_clear_lists();
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        ASSERT_NE(editor, nullptr);
        zt_eblock_store_clear(&store());
    }

    std::string dir;
};

TEST_F(ProjectValues, WhatScriptsMadeComesBackInAFreshEditor) {
    const std::string long_variable = name_of("variável ", ZT_SCOPE_GLOBAL_NAME_MAX);
    const std::string long_list = name_of("lista ", ZT_VECTOR_NAME_MAX);
    ASSERT_EQ(long_variable.size(), ZT_SCOPE_GLOBAL_NAME_MAX);
    ASSERT_EQ(long_list.size(), ZT_VECTOR_NAME_MAX);

    // A script fills the named lists and some variables.
    std::vector<int> fill = {push("Ana", "nomes"), push("Zoë ✓ 日本", "nomes"), push("🙂 \"aspas\"\n", "nomes"),
                             push("1", long_list), push("2.5", long_list)};
    int pupils = make("Control.Repeat", {"30"});
    mouth(pupils, 0, push("aluno", "turma"));
    fill.push_back(pupils);
    fill.push_back(set(long_variable, "valor ✓"));
    fill.push_back(set("inteiro", "42"));
    fill.push_back(set("real", "-0.1"));
    fill.push_back(set("separados", make("String.Split", {"a,b,ç", ","})));
    fill.push_back(set("cópia da turma", list("turma")));
    flag(fill);
    ASSERT_EQ(run(), "");
    // Values no block makes quickly: a 10 MB text and a list of lists with an object.
    std::string huge;
    for (int i = 0; huge.size() < 10'000'000; i++) huge += "texto " + std::to_string(i) + " ção\n";
    size_t letters = 0;
    for (char c : huge) letters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    zt_value text = zt_value_text(huge.c_str());
    ASSERT_TRUE(zt_scope_set_global("enorme", &text));
    zt_value_destroy(&text);
    zt_json_node* table = zt_json_parse(R"([[1,"é",2.5],{"a":null,"b":[true,false]},[]])", nullptr, 0);
    zt_value held = zt_value_from_json(table);
    zt_json_release(table);
    ASSERT_TRUE(zt_scope_set_global("tabela", &held));
    zt_value_destroy(&held);

    // The script whose prints are compared, alone in the project.
    zt_eblock_store_clear(&store());
    flag({print("nomes", list("nomes")), print("tamanho da turma", apply("List.Length", list("turma"))),
          print(long_list, list(long_list)), print(long_variable, get(long_variable)), print("inteiro", get("inteiro")),
          print("real", get("real")), print("separados", get("separados")),
          print("cópia", apply("List.Length", get("cópia da turma"))), print("tabela", get("tabela")),
          print("tamanho do enorme", apply("String.Length", get("enorme"))),
          print("última letra", apply("String.Letter", get("enorme"), std::to_string(letters - 1).c_str()))});
    const std::string before = run();
    EXPECT_NE(before.find("tamanho do enorme = " + std::to_string(letters) + "\n"), std::string::npos) << before;
    for (const char* seen : {"Zoë ✓ 日本", "tamanho da turma = 30", "inteiro = 42", "real = -0.1", "tabela = ",
                             "última letra = o"}) {
        EXPECT_NE(before.find(seen), std::string::npos) << seen << " in\n" << before;
    }

    std::string file = path("valores.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    EXPECT_TRUE(editor->status_ok) << editor->status;
    EXPECT_EQ(std::string(editor->status), "Projeto salvo: " + file);

    fresh_editor();
    ASSERT_EQ(zt_vector_list_count(), 0);
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str()));
    EXPECT_TRUE(editor->status_ok) << editor->status;
    for (bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        use_compiler(compiler);
        EXPECT_EQ(run(), before);
    }
    const zt_value* back = zt_scope_lookup("enorme");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->tag, ZT_TAG_TEXT);
    EXPECT_TRUE(back->as.s == huge) << "the 10 MB text came back changed";

    // Opening another project leaves none of these lists behind.
    std::string empty = path("vazio.json");
    fresh_editor();
    ASSERT_TRUE(zt_project_save_path(editor, empty.c_str()));
    push("x", "nomes");
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str()));
    ASSERT_TRUE(zt_project_open_path(editor, empty.c_str()));
    EXPECT_EQ(zt_vector_list_count(), 0);
}

// A value no file holds is named at the save, item by item: on the console
// every one, in the status as many as fit and the count of the rest; the
// save still writes everything else.
TEST_F(ProjectValues, TheSaveNamesEveryValueItLeavesOut) {
    flag({set("a", "1")});
    constexpr int REFERENCES = 30;
    for (int i = 1; i <= REFERENCES; i++) {
        zt_value reference = zt_value_block(scene);
        ASSERT_TRUE(zt_scope_set_global(("bloco " + std::to_string(i)).c_str(), &reference));
    }
    zt_value number = zt_value_int(7);
    ASSERT_TRUE(zt_scope_set_global("sete", &number));
    std::string file = path("p.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    EXPECT_FALSE(editor->status_ok);
    std::string status = editor->status;
    EXPECT_EQ(status.rfind("Projeto salvo: " + file + "; não salvos: variável 'bloco 1' (bloco) salva como 0, ", 0), 0u)
        << status;
    EXPECT_EQ(status.size() - status.rfind(" no console"), std::strlen(" no console")) << status;
    EXPECT_NE(status.find(" e mais "), std::string::npos) << status;
    std::string console = editor->console;
    EXPECT_NE(console.find("[AVISO] Projeto salvo sem 30 item(ns): " + file + "\n"), std::string::npos) << console;
    for (int i = 1; i <= REFERENCES; i++) {
        std::string line = "[AVISO] variável 'bloco " + std::to_string(i) + "' (bloco) salva como 0\n";
        EXPECT_NE(console.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(console.find("sete"), std::string::npos) << console;
    // The rest is in the file.
    fresh_editor();
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str()));
    const zt_value* seven = zt_scope_lookup("sete");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->as.i, 7);
}

// Every kind of value through a save and an open, in a variable and as an
// item of a named list: each comes back as the same kind with the same text
// (a text that reads like a number stays a text, a 64-bit integer keeps every
// digit), or, for what no file holds, is named by the save wherever it sits.
TEST_F(ProjectValues, EveryKindComesBackAsItWasSavedOrIsNamed) {
    const std::string long_digits = "00" + std::string(300, '7');
    zt_json_node* nested = zt_json_parse(R"(["007", 1e3, ["1e3", "0012345", [true, null]], {"k": "08"}])", nullptr, 0);
    ASSERT_NE(nested, nullptr);
    struct Row {
        const char* trace;
        std::function<zt_value()> make;
        const char* kind;     // the type name after the open
        std::string text;     // the value's text after the open
    };
    const std::vector<Row> rows = {
        {"leading zeros", [] { return zt_value_text("007"); }, "texto", "007"},
        {"an exponent", [] { return zt_value_text("1e3"); }, "texto", "1e3"},
        {"a long number text", [] { return zt_value_text("0012345"); }, "texto", "0012345"},
        {"digits past the text field", [&] { return zt_value_text(long_digits.c_str()); }, "texto", long_digits},
        {"blanks around a number", [] { return zt_value_text(" 42 "); }, "texto", " 42 "},
        {"the empty text", [] { return zt_value_text(""); }, "texto", ""},
        {"unicode", [] { return zt_value_text("ção ✓ 🙂"); }, "texto", "ção ✓ 🙂"},
        {"2^53 + 1", [] { return zt_value_int(9007199254740993LL); }, "número inteiro", "9007199254740993"},
        {"-(2^53 + 1)", [] { return zt_value_int(-9007199254740993LL); }, "número inteiro", "-9007199254740993"},
        {"the largest integer", [] { return zt_value_int(INT64_MAX); }, "número inteiro", "9223372036854775807"},
        {"the smallest integer", [] { return zt_value_int(INT64_MIN); }, "número inteiro", "-9223372036854775808"},
        {"a small integer", [] { return zt_value_int(-42); }, "número inteiro", "-42"},
        {"a real", [] { return zt_value_real(-0.1); }, "número real", "-0.1"},
        {"an integral real", [] { return zt_value_real(1e300); }, "número real", ""},
        {"a list", [&] { return zt_value_from_json(nested); }, "lista",
         R"(["007",1000,["1e3","0012345",[true,null]],{"k":"08"}])"},
    };
    std::vector<std::string> texts_before;
    for (size_t i = 0; i < rows.size(); i++) {
        zt_value value = rows[i].make();
        char text[1024];
        zt_value_format(&value, text, sizeof text);
        texts_before.push_back(text);
        ASSERT_TRUE(zt_scope_set_global(("v" + std::to_string(i)).c_str(), &value));
        zt_value_destroy(&value);
    }
    zt_json_release(nested);
    // A named list of the texts a join made, and one holding what no file holds.
    // The values hold their own references.
    zt_image* picture = zt_image_new(2, 2, 4);
    zt_value image = zt_value_from_image(picture);
    zt_image_release(picture);
    zt_drawing* lines = zt_drawing_new();
    zt_value drawing = zt_value_from_drawing(lines);
    zt_drawing_release(lines);
    zt_value seven = zt_value_int(7);
    zt_result* ok = zt_result_ok(&seven);
    zt_value result = zt_value_from_result(ok);
    zt_result_release(ok);
    for (auto [name, value] : {std::pair{"foto", &image}, {"traço", &drawing}, {"resposta", &result}}) {
        ASSERT_TRUE(zt_scope_set_global(name, value));
        zt_value_destroy(value);
    }
    auto push_value = [&](const char* variable, const char* list_name) {
        int push = make("List.Push", {"", list_name});
        plug(push, 0, get(variable));
        return push;
    };
    auto push_join = [&](const char* a, const char* b, const char* list_name) {
        int push = make("List.Push", {"", list_name});
        plug(push, 0, make("Text.Concat", {a, b}));
        return push;
    };
    // The list "dentro" goes into "fora": a list in a list.
    int inside = make("List.Push", {"", "fora"});
    plug(inside, 0, list("dentro"));
    flag({push_join("0", "07", "textos"), push_join("1e", "3", "textos"), push_join("00", "12345", "textos"),
          push_join("ç", "✓", "textos"), push("a", "coisas"), push_value("foto", "coisas"),
          push_value("traço", "coisas"), push_value("resposta", "coisas"),
          push_value("foto", "dentro"), inside});
    ASSERT_EQ(run(), "");
    ASSERT_EQ(zt_vector_list_count(), 4);
    // A block reference (a run lets go of those a script did not make).
    zt_value block = zt_value_block(scene);
    ASSERT_TRUE(zt_scope_set_global("referência", &block));

    std::string file = path("tipos.json");
    ASSERT_TRUE(zt_project_save_path(editor, file.c_str()));
    std::string status = editor->status;
    std::string console = editor->console;
    EXPECT_FALSE(editor->status_ok) << status;
    for (const char* named : {
             "variável 'foto' (imagem) salva como 0", "variável 'traço' (desenho vetorial) salva como 0",
             "variável 'resposta' (resultado (ok)) salva como 0", "variável 'referência' (bloco) salva como 0",
             "lista 'coisas': item 2 (imagem), item 3 (desenho vetorial), item 4 (resultado) salvos como \"\"",
             "lista 'dentro': item 1 (imagem) salvo como \"\"", "lista 'fora': item 1, item 1 (imagem) salvo como \"\""}) {
        EXPECT_NE(console.find(std::string("[AVISO] ") + named), std::string::npos) << named << " in\n" << console;
    }
    EXPECT_EQ(console.find("textos"), std::string::npos) << console;
    EXPECT_EQ(console.find("'v"), std::string::npos) << console;

    fresh_editor();
    ASSERT_TRUE(zt_project_open_path(editor, file.c_str()));
    EXPECT_TRUE(editor->status_ok) << editor->status;
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].trace);
        const zt_value* back = zt_scope_lookup(("v" + std::to_string(i)).c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(zt_value_type_name(back), rows[i].kind);
        char text[1024];
        zt_value_format(back, text, sizeof text);
        EXPECT_EQ(text, texts_before[i]);
        if (!rows[i].text.empty()) {
            EXPECT_EQ(text, rows[i].text);
        }
    }
    const zt_value* big = zt_scope_lookup("v7");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->as.i, 9007199254740993LL);
    // The list items: texts stay texts, each with its own bytes.
    for (auto [name, json] : {std::pair{"textos", R"(["007","1e3","0012345","ç✓"])"},
                              {"coisas", R"(["a","","",""])"}, {"fora", R"([[""]])"}}) {
        SCOPED_TRACE(name);
        int found = -1;
        for (int i = 0; i < zt_vector_list_count(); i++) {
            if (std::string(zt_vector_list_name(i)) == name) found = i;
        }
        ASSERT_GE(found, 0);
        char* text = zt_json_to_text(zt_vector_list_array(found));
        EXPECT_STREQ(text, json);
        std::free(text);
    }
}

// Names of global variables: as long as a project keeps, and no longer. Two
// names that differ only after that length are refused, never made one.
TEST_F(ProjectValues, AGlobalNameTheFileCannotKeepApartIsRefusedWhenMade) {
    const std::string longest = name_of("x", ZT_SCOPE_GLOBAL_NAME_MAX);
    const std::string alike = name_of("nome", 51);
    const std::string one = alike + "1";
    const std::string two = alike + "2";
    std::string over = name_of("y", ZT_SCOPE_GLOBAL_NAME_MAX + 1);
    struct Row {
        const char* trace;
        std::function<int()> script;
        std::string printed;  // the console after the run
        std::vector<std::string> globals;
    };
    const std::string refused_one = "nome de variável longo demais: 52 bytes (um projeto guarda nomes de até 31 bytes): '" +
                                    one + "'";
    const std::vector<Row> rows = {
        {"the longest name", [&] { return flag({set(longest, "1"), print("v", get(longest))}); },
         "v = 1\n", {longest}},
        {"one byte more", [&] { return flag({set(over, "1"), print("depois", get(over))}); },
         "[ERRO] nome de variável longo demais: 32 bytes (um projeto guarda nomes de até 31 bytes): '" + over + "'\n",
         {}},
        {"two names alike for 31 bytes",
         [&] { return flag({set(one, "1"), set(two, "2")}); },
         "[ERRO] " + refused_one + "\n", {}},
        {"change", [&] { return flag({make("Variables.Change", {one.c_str(), "1"})}); },
         "[ERRO] " + refused_one + "\n", {}},
        {"declared global",
         [&] { return flag({make("Variables.DeclareGlobal", {one.c_str(), "1"})}); },
         "[ERRO] " + refused_one + "\n", {}},
        // A script's own variable is never saved: it takes any name.
        {"declared local",
         [&] {
             return flag({make("Variables.DeclareLocal", {one.c_str(), "5"}), print("local", get(one))});
         },
         "local = 5\n", {}},
    };
    for (bool compiler : {true, false}) {
        use_compiler(compiler);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.trace) + (compiler ? ", compiler on" : ", compiler off"));
            zt_vm_stop(editor);
            zt_eblock_store_clear(&store());
            zt_scope_clear_global();
            row.script();
            std::string console = run();
            // The error line is the run's own; the summary the editor adds after it may follow.
            EXPECT_EQ(console.substr(0, row.printed.size()), row.printed) << console;
            std::vector<std::string> globals;
            for (int i = 0; i < zt_variables_global_count(); i++) globals.push_back(zt_variables_global_name(i));
            EXPECT_EQ(globals, row.globals);
        }
    }
}

}  // namespace
}  // namespace vmtest
