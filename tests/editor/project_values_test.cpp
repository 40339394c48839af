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
