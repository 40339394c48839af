// Blocks whose type no loaded library registers: a script that reaches one
// stops with an error that names the library to load, wherever the block
// stands (a statement, a reporter in an input, a C-block's argument, the one
// block of a mouth), and nothing runs on an empty value in its place.
#include <cstring>
#include <string>

#include "vm_fixture.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"

namespace {

using vmtest::VmTest;

class VmMissing : public VmTest {
public:
    // The case builders below use these on the fixture they are given.
    using VmTest::flag_script;
    using VmTest::make;
    using VmTest::mouth;
    using VmTest::plug;

    // A block of a type that nothing registers, as a project file of an unloaded library leaves it.
    int missing(const char* type_name) {
        int index = zt_eblock_alloc(&store());
        EXPECT_GE(index, 0);
        if (index >= 0) std::snprintf(at(index).type_name, sizeof at(index).type_name, "%s", type_name);
        return index;
    }

protected:
    std::string console() const { return editor->console; }
};

TEST_F(VmMissing, AScriptStopsAtABlockOfALibraryThatIsNotLoaded) {
    const std::string nada = "[ERRO] bloco Nada.Coisa sem biblioteca: carregue \"Nada\" em Bibliotecas\n";
    struct Row {
        const char* name;
        void (*build)(VmMissing& t);
        std::string log;      // what the test blocks saw
        std::string console;  // the console after the run
    };
    const Row rows[] = {
        {"a statement",
         [](VmMissing& t) { t.flag_script({t.missing("Nada.Coisa"), t.make("T.Log", {"depois"})}); }, "", nada},
        {"a reporter in a statement's input",
         [](VmMissing& t) {
             int log = t.make("T.Log", {"sem valor"});
             t.plug(log, 0, t.missing("Nada.Coisa"));
             t.flag_script({log, t.make("T.Log", {"depois"})});
         },
         "", nada},
        {"a reporter two levels down",
         [](VmMissing& t) {
             int log = t.make("T.Log");
             int value = t.make("T.Value");
             t.plug(value, 0, t.missing("Nada.Coisa"));
             t.plug(log, 0, value);
             t.flag_script({log});
         },
         "", nada},
        {"a C-block's argument",
         [](VmMissing& t) {
             int loop = t.make("T.Loop");
             t.plug(loop, 0, t.missing("Nada.Coisa"));
             t.mouth(loop, 0, t.make("T.Log", {"dentro"}));
             t.flag_script({loop, t.make("T.Log", {"depois"})});
         },
         "", nada},
        {"the one block of a mouth",
         [](VmMissing& t) {
             int once = t.make("T.Once");
             t.mouth(once, 0, t.missing("Nada.Coisa"));
             t.flag_script({once, t.make("T.Log", {"depois"})});
         },
         "", nada},
        {"a handler takes it like any error",
         [](VmMissing& t) {
             int attempt = t.make("T.Try", {"1"});
             t.mouth(attempt, 0, t.missing("Nada.Coisa"));
             t.flag_script({attempt, t.make("T.Log", {"depois"})});
         },
         "caught bloco Nada.Coisa sem biblioteca: carregue \"Nada\" em Bibliotecas\ndepois\n", ""},
        {"a user block without its definition",
         [](VmMissing& t) { t.flag_script({t.missing("User.Sumiu"), t.make("T.Log", {"depois"})}); }, "",
         "[ERRO] o bloco \"Sumiu\" não está definido em Meus Blocos\n"},
        {"a block without a type name is passed over",
         [](VmMissing& t) { t.flag_script({t.missing(""), t.make("T.Log", {"depois"})}); }, "depois\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        vmtest::log().clear();
        row.build(*this);
        // Twice: the second run meets the same blocks again and says so again.
        for (int run = 0; run < 2; run++) {
            SCOPED_TRACE(run);
            zt_vm_green_flag(editor);
            run_out();
            EXPECT_EQ(joined_log(), row.log);
            EXPECT_EQ(console(), row.console);
            vmtest::log().clear();
        }
    }
}

TEST_F(VmMissing, LoadingTheLibraryLetsTheSameBlocksRun) {
    int log = make("T.Log");
    int value = missing("Late.Value");
    plug(log, 0, value);
    std::snprintf(at(value).input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", "chegou");
    flag_script({log});
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_EQ(joined_log(), "");
    EXPECT_NE(std::string(editor->console).find("carregue \"Late\" em Bibliotecas"), std::string::npos)
        << editor->console;

    // The library arrives (as a module load does) and the types are looked up again.
    const zt_port_spec any[] = {{"valor", 0}};
    const zt_port_spec out[] = {{"valor", 0}};
    zt_library* late = zt_library_new(context, "zentro-late");
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(zt_library_add_type(late, zt_type_create(context, "Late.Value", any, 1, out, 1, vmtest::eval_value)));
    zt_editor_refresh_types(editor);
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_EQ(joined_log(), "chegou\n");
}

}  // namespace
