// Nothing replaced without a question: a file opened into a code tab (Ctrl+O)
// or an image tab ("Abrir") that holds unsaved work, and a project save over
// its file that another program wrote since, ask first with the dialog that
// asks before a tab with work is closed; driven through the editor's frames
// as a user's keys, presses and typed text reach it.
#include "pointer_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../libraries/temp_folder.h"
#include "zt_a11y.h"
#include "zt_bmp.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_filedlg_hooks.h"
#include "zt_image.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_view.h"
#include "zt_main_window.h"
#include "zt_project_stamp.h"
#include "zt_tab_close_dialog.h"

namespace pointertest {
namespace {

constexpr int KEY_ESCAPE = 1;
constexpr int KEY_ENTER = 2;
constexpr int KEY_O = 78;

std::string read_file(const std::string& path) {
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;) bytes += static_cast<char>(c);
    if (in != nullptr) std::fclose(in);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

class Question : public Pointer {
protected:
    void SetUp() override {
        Pointer::SetUp();
        // Path prompts open the prompt line, where Enter carries the typed path out.
        saved_dialog = *zt_filedlg_hooks_table();
        zt_filedlg_hooks_table()->open = nullptr;
    }
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        *zt_filedlg_hooks_table() = saved_dialog;
        Pointer::TearDown();
    }
    // Text typed as the window hands it over in one frame.
    void type(const char* text) {
        zt_block_set_output(input, ZT_IN_TEXT, zt_value_text(text));
        frame();
        zt_block_set_output(input, ZT_IN_TEXT, zt_value_text(""));
    }
    // The prompt line of an open or a save, answered with a path and Enter.
    void answer_prompt(int kind, const std::string& path) {
        ASSERT_TRUE(editor->prompt_open);
        ASSERT_EQ(editor->prompt_kind, kind);
        std::snprintf(editor->prompt_text, sizeof editor->prompt_text, "%s", path.c_str());
        editor->prompt_cursor = static_cast<int>(path.size());
        key(KEY_ENTER);
    }
    bool asking() const { return zt_tab_close_dialog_is_open(editor); }
    // The question's accessible name, as the tree gives it.
    bool question_named(const std::string& name) {
        if (list == nullptr) list = zt_draw_list_acquire();
        list->count = 0;
        zt_main_window_draw(editor, list);
        return zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_DIALOG, name.c_str(), 0) >= 0;
    }
    std::string code_text() {
        const zt_code_tab& code = tab().code;
        return code.text != nullptr ? std::string(code.text, static_cast<size_t>(code.length)) : "";
    }

    temp_folder folder;
    zt_filedlg_hooks saved_dialog{};
    zt_draw_list* list = nullptr;
};

TEST_F(Question, CtrlOInACodeTabWithUnsavedTextAsksFirst) {
    const std::string first = folder / "primeiro.c";
    const std::string second = folder / "segundo.c";
    write_file(first, "int a;\n");
    write_file(second, "int b;\n");
    ASSERT_TRUE(zt_tab_add(editor, "Código", false, ZT_TAB_CODE));
    zt_tab_select(editor, editor->tab_count - 1);

    // An empty tab opens at once.
    key(KEY_O, true);
    answer_prompt(ZT_PROMPT_OPEN_CODE, first);
    EXPECT_FALSE(asking());
    EXPECT_EQ(code_text(), "int a;\n");
    // The text as its file holds it: nothing to lose, so the next file opens at once too.
    key(KEY_O, true);
    answer_prompt(ZT_PROMPT_OPEN_CODE, second);
    EXPECT_FALSE(asking());
    EXPECT_EQ(code_text(), "int b;\n");

    // Typed text the file does not hold: the open asks, and Escape keeps it.
    tab().code.cursor = tab().code.anchor = tab().code.length;
    type("// meu");
    ASSERT_EQ(code_text(), "int b;\n// meu");
    key(KEY_O, true);
    answer_prompt(ZT_PROMPT_OPEN_CODE, first);
    ASSERT_TRUE(asking());
    EXPECT_TRUE(question_named("Abrir primeiro.c no lugar da aba segundo.c? O que não foi salvo se perde."));
    key(KEY_ESCAPE);
    EXPECT_FALSE(asking());
    EXPECT_EQ(code_text(), "int b;\n// meu");
    EXPECT_STREQ(tab().name, "segundo.c");

    // Asked again, Enter ("Abrir") replaces it with the file.
    key(KEY_O, true);
    answer_prompt(ZT_PROMPT_OPEN_CODE, first);
    ASSERT_TRUE(asking());
    key(KEY_ENTER);
    EXPECT_FALSE(asking());
    EXPECT_EQ(code_text(), "int a;\n");
    EXPECT_STREQ(tab().name, "primeiro.c");
}

TEST_F(Question, AbrirInAnImageTabWithPaintingAsksFirst) {
    zt_codec_register("bmp", zt_bmp_load, zt_bmp_save);
    const std::string path = folder / "foto.bmp";
    zt_image* picture = zt_image_new(7, 5, 4);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(zt_bmp_save(picture, path.c_str()));
    zt_image_release(picture);
    ASSERT_TRUE(zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE));
    zt_tab_select(editor, editor->tab_count - 1);
    zt_imgedit_ensure_document(editor, &tab());
    zt_imgedit_document& doc = tab().image_document;
    const int width = doc.width;

    // A stroke of the pencil across the canvas.
    const zt_imgedit_layout layout = zt_imgedit_layout_of(editor);
    const float cx = layout.canvas.x + layout.canvas.w / 2, cy = layout.canvas.y + layout.canvas.h / 2;
    press(cx, cy);
    move(cx + 20, cy);
    release(cx + 20, cy);
    ASSERT_GT(doc.undo_count, 0);

    struct Answer {
        const char* name;
        int key;
        bool replaced;
    } answers[] = {{"Cancelar", KEY_ESCAPE, false}, {"Abrir", KEY_ENTER, true}};
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        zt_project_prompt_path(editor, ZT_PROMPT_OPEN_IMAGE, "imagem.png");  // what "Abrir" does
        answer_prompt(ZT_PROMPT_OPEN_IMAGE, path);
        ASSERT_TRUE(asking());
        EXPECT_TRUE(question_named("Abrir foto.bmp no lugar da aba Imagem? O que não foi salvo se perde."));
        key(answer.key);
        EXPECT_FALSE(asking());
        EXPECT_EQ(doc.width, answer.replaced ? 7 : width);
        EXPECT_EQ(doc.undo_count > 0, !answer.replaced);
    }
    // A picture with nothing painted opens the next file at once.
    zt_project_prompt_path(editor, ZT_PROMPT_OPEN_IMAGE, "imagem.png");
    answer_prompt(ZT_PROMPT_OPEN_IMAGE, path);
    EXPECT_FALSE(asking());
}

// A project file another program wrote since it was opened here: the
// window's save asks; "Cancelar" writes nothing, "Salvar por cima" writes.
TEST_F(Question, SavingOverAProjectFileChangedOnDiskAsksInTheWindow) {
    const std::string path = folder / "projeto.json";
    ASSERT_TRUE(zt_project_save_path(editor, path.c_str()));
    ASSERT_TRUE(zt_project_open_path(editor, path.c_str()));
    make("T.Log");
    // The other program's save: another size and another time.
    write_file(path, read_file(path) + "\n");
    const std::string theirs = read_file(path);

    struct Answer {
        const char* name;
        int key;
        bool written;
    } answers[] = {{"Cancelar", KEY_ESCAPE, false}, {"Salvar por cima", KEY_ENTER, true}};
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT, "projeto.json");  // what "Salvar" does
        answer_prompt(ZT_PROMPT_SAVE_PROJECT, path);
        ASSERT_TRUE(asking());
        EXPECT_TRUE(question_named(
            "projeto.json mudou no disco. Salvar por cima? Outro programa gravou nele; o que ele gravou se perde."));
        key(answer.key);
        EXPECT_FALSE(asking());
        EXPECT_EQ(read_file(path) != theirs, answer.written);
    }
    EXPECT_NE(read_file(path).find("T.Log"), std::string::npos);
    // Saved here: the next save writes without a question.
    make("T.Log");
    zt_project_prompt_path(editor, ZT_PROMPT_SAVE_PROJECT, "projeto.json");
    answer_prompt(ZT_PROMPT_SAVE_PROJECT, path);
    EXPECT_FALSE(asking());
    EXPECT_TRUE(editor->status_ok) << editor->status;
}

TEST(ProjectStamp, ChangesOfTheFileShowAndAGoneFileReplacesNothing) {
    temp_folder folder;
    const std::string path = folder / "p.json";
    write_file(path, "{}");
    zt_file_stamp a{};
    ASSERT_TRUE(zt_file_stamp_take(path.c_str(), &a));
    zt_file_stamp b{};
    ASSERT_TRUE(zt_file_stamp_take(path.c_str(), &b));
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mtime_nsec, b.mtime_nsec);
    // Replaced through a rename with the same size: a new inode.
    const std::string other = folder / "q.json";
    write_file(other, "[]");
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    ASSERT_TRUE(zt_file_stamp_take(path.c_str(), &b));
    EXPECT_NE(a.inode, b.inode);
    EXPECT_FALSE(zt_file_stamp_take((folder / "nada.json").c_str(), &b));
    EXPECT_FALSE(b.known);
    EXPECT_FALSE(zt_file_stamp_take(folder.path().c_str(), &b));  // a folder is no project file
}

}  // namespace
}  // namespace pointertest
