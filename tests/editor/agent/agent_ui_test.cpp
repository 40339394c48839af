// The agent's interface tools on a live headless editor: ui_tree prints the
// accessibility tree, ui_action finds components by role and name and acts on
// them, ui_type types and presses keys; every refusal with its message.
#include "agent_fixture.h"
#include "zt_a11y.h"
#include "zt_a11y_actions.h"
#include "zt_a11y_blocks.h"
#include "zt_draw_list.h"
#include "zt_imgedit_doc.h"
#include "zt_compiler_body.h"
#include "zt_main_window.h"
#include "zt_panel.h"
#include "zt_tabs.h"
#include "zt_type.h"

namespace {

using nlohmann::json;

class UiTools : public agenttest::Editor {
protected:
    void SetUp() override {
        agenttest::Editor::SetUp();
        editor->window_w = 1280;
        editor->window_h = 800;
        zt_panel_default_layout(editor);
        zt_panel_relayout(editor);
    }
    void register_libraries() override {}
    bool keep_sample() const override { return true; }
    bool reduce_motion() const override { return true; }

    // Accessibility on, and one drawing of the main window to build the tree.
    void tree_on() {
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        zt_a11y_set_action_handler(editor->a11y, zt_a11y_perform_action, editor);
        editor->a11y_enabled = 1;
        draw();
    }
    void draw() {
        zt_draw_list* list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_main_window_draw(editor, list);
        zt_draw_list_release(list);
    }
};

TEST_F(UiTools, TheTreeIsPrintedWholeOrFromANamedNodeAndNotWhenOff) {
    editor->a11y_enabled = 0;
    EXPECT_EQ(refused("ui_tree"), "A arvore acessivel esta desligada");
    EXPECT_EQ(refused("ui_action", {{"role", "botão"}}), "A arvore acessivel esta desligada");

    tree_on();
    std::string whole = ok_text("ui_tree");
    EXPECT_EQ(whole.rfind("Zentro", 0), 0u) << whole;
    EXPECT_NE(whole.find("Paleta"), std::string::npos);
    std::string scripts = ok_text("ui_tree", {{"within", "Scripts"}});
    EXPECT_EQ(scripts.rfind("Scripts", 0), 0u) << scripts;
    EXPECT_EQ(scripts.find("Paleta"), std::string::npos);
    EXPECT_EQ(refused("ui_tree", {{"within", "Nada disso"}}), "Nao achei \"Nada disso\" na interface");
}

TEST_F(UiTools, ActionsFindComponentsByRoleAndNameAndSayWhatTheyDid) {
    tree_on();
    struct Row {
        json arguments;
        const char* message;
    } refusals[] = {
        {{{"role", "janela"}}, "Papel \"janela\" desconhecido (ex.: botão, aba, bloco)"},
        {{{"role", "botão"}, {"name", "Inexistente"}}, "Nao achei botão \"Inexistente\" na interface (veja ui_tree)"},
        {{{"name", "Inexistente"}}, "Nao achei componente \"Inexistente\" na interface (veja ui_tree)"},
        {{{"role", "botão"}, {"within", "Lugar nenhum"}}, "Nao achei \"Lugar nenhum\" na interface (veja ui_tree)"},
        {{{"role", "botão"}, {"name", "Nova aba"}, {"action", "edit"}}, "\"Nova aba, botão\" nao aceita a acao edit"},
    };
    for (const Row& row : refusals) {
        SCOPED_TRACE(row.arguments.dump());
        EXPECT_EQ(refused("ui_action", row.arguments), row.message);
    }
    EXPECT_FALSE(editor->pointer_state.new_tab_open);

    // "Nova" is only part of the button's name: found after the exact search fails.
    std::string done = ok_text("ui_action", {{"role", "botão"}, {"name", "Nova"}});
    EXPECT_EQ(done, "Feito: activate em \"Nova aba, botão\". A interface muda no proximo quadro (ui_tree).");
    EXPECT_TRUE(editor->pointer_state.new_tab_open);

    // An action outside the four is refused and presses nothing; activate does it.
    draw();
    EXPECT_EQ(refused("ui_action", {{"role", "item de menu"}, {"name", "Blueprint"}, {"action", "clicar"}}),
              "O argumento \"action\" deve ser um de: activate, menu, edit, drop (veio \"clicar\"); nada foi feito");
    EXPECT_EQ(editor->tab_count, 1);
    ok_text("ui_action", {{"role", "item de menu"}, {"name", "Blueprint"}, {"action", "activate"}});
    EXPECT_EQ(editor->tab_count, 2);
}

// A gesture made where the node shows that changes nothing is never "Feito".
TEST_F(UiTools, AnActionThatChangesNothingFailsWithItsReason) {
    tree_on();
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    zt_tab_select(editor, editor->tab_count - 1);
    draw();
    draw();
    // Nothing to undo: the press is made, and nothing comes of it; the same
    // after a run that left compiled statements, which a release lets go.
    for (const bool after_a_run : {false, true}) {
        SCOPED_TRACE(after_a_run ? "after a run" : "fresh");
        if (after_a_run) {
            ASSERT_NE(zt_compiler_bodies_slot(editor), nullptr);
        }
        const int generation = editor->run_generation;
        const std::string message = refused("ui_action", {{"role", "botão"}, {"name", "Desfazer"}});
        EXPECT_EQ(message.rfind("activate em \"Desfazer, botão", 0), 0u) << message;
        EXPECT_NE(message.find("nao mudou nada na interface: nada foi feito"), std::string::npos) << message;
        if (after_a_run) {
            EXPECT_NE(editor->run_generation, generation) << "the release let the statements go";
        }
    }
}

// A sheet far larger than the window runs past the image tab's bars; they are
// drawn over it and stay pressable.
TEST_F(UiTools, ALargeImageDoesNotCoverTheImageTabsBars) {
    tree_on();
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    zt_tab_select(editor, editor->tab_count - 1);
    zt_tab* tab = zt_editor_current_tab(editor);
    zt_imgedit_ensure_document(editor, tab);
    zt_imgedit_reset_document(&tab->image_document, 4000, 4000);
    draw();
    draw();
    const std::string done = ok_text("ui_action", {{"role", "botão"}, {"name", "Salvar"}, {"within", "Arquivo"}});
    EXPECT_EQ(done, "Feito: activate em \"Salvar, botão\". A interface muda no proximo quadro (ui_tree).");
    EXPECT_TRUE(editor->prompt_open || editor->filedlg_open) << "the save asks for its path";
}

TEST_F(UiTools, ADropNamesItsTarget) {
    tree_on();
    std::string message = refused("ui_action", {{"role", "aba"}, {"action", "drop"}});
    EXPECT_EQ(message.rfind("Diga onde soltar", 0), 0u) << message;
    EXPECT_EQ(refused("ui_action", {{"role", "aba"}, {"action", "drop"}, {"target_role", "nada"}}),
              "Papel \"nada\" desconhecido (ex.: botão, aba, bloco)");
}

TEST_F(UiTools, TypingGoesToThePromptAndUnknownKeysAreRefusedBeforeTheText) {
    tree_on();
    zt_editor_press_key(editor, 78);  // without Ctrl: nothing
    EXPECT_FALSE(editor->prompt_open);
    // Nothing takes text yet: an error, and nothing typed anywhere.
    EXPECT_EQ(refused("ui_type", {{"text", "lib.so"}}),
              "Nada na interface recebe texto agora: abra um campo antes (ui_action com edit); nada foi digitado");
    editor->prompt_open = 1;
    editor->prompt_kind = 1;
    editor->prompt_text[0] = '\0';
    EXPECT_EQ(refused("ui_type", {{"text", "lib.so"}, {"key", "f13"}}),
              "Tecla \"f13\" desconhecida (enter, escape, backspace, delete, tab)");
    EXPECT_STREQ(editor->prompt_text, "");
    EXPECT_EQ(ok_text("ui_type", {{"text", "lib.so"}}), "Digitado no componente com o foco.");
    EXPECT_STREQ(editor->prompt_text, "lib.so");
    EXPECT_EQ(ok_text("ui_type", {{"key", "backspace"}}), "Digitado no componente com o foco.");
    EXPECT_STREQ(editor->prompt_text, "lib.s");
    EXPECT_EQ(ok_text("ui_type", {{"key", "escape"}}), "Digitado no componente com o foco.");
    EXPECT_FALSE(editor->prompt_open);
    EXPECT_EQ(refused("ui_type", json::object()), "Diga o que digitar (text) ou que tecla apertar (key)");
}

}  // namespace
