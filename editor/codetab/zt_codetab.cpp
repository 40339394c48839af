// The code tab: opening code tabs (a documented block's source at a line, the
// sample). The tab's parts live beside this file: the buffer and line index
// (zt_codetab_buffer), highlighting (zt_codetab_highlight), drawing
// (zt_codetab_draw), input (zt_codetab_input) and files (zt_codetab_files).
#include "zt_codetab.h"

#include <cstring>

#include "zt_codetab_internal.h"
#include "zt_compat.h"
#include "zt_doc.h"
#include "zt_syntax.h"
#include "zt_utf8.h"

using namespace zt_codetab_internal;

namespace {

// Finds or creates the code tab that shows a given file, and fills a tab with a built-in sample.
// Opening a source turns the documented path into a located one, reuses a tab already on that
// path, and otherwise adds a tab, sets its path, name and language and loads the text. Both routes
// take the new tab from the end of the editor's tab list, right after the add succeeded.
constexpr int SOURCE_PATH_SIZE = 1200;
constexpr int PATH_SIZE = 256;

}  // namespace

extern "C" {

void zt_codetab_open_source(zt_editor* editor, const char* documented_path, int line) {
    if (editor == nullptr || documented_path == nullptr) return;
    char located[SOURCE_PATH_SIZE];
    if (!zt_doc_locate_source(documented_path, located, sizeof located)) {
        zt_editor_set_status(editor, false, "Nao encontrei o arquivo-fonte: %.200s", documented_path);
        return;
    }
    for (int t = 0; t < editor->tab_count && t < ZT_MAX_TABS; t++) {
        zt_tab& tab = editor->tabs[t];
        if (tab.kind != ZT_TAB_CODE || std::strcmp(tab.code.path, located) != 0) continue;
        zt_tab_select(editor, t);
        // Lines count from 1 here. For 0 or less a reused tab keeps its mark and scroll position,
        // while a new tab gets -1 below.
        if (line > 0) {
            tab.code.marked_line = line;
            zt_codetab_keep_line_visible(editor, &tab.code, line);
        }
        return;
    }
    if (editor->tab_count >= ZT_MAX_TABS) {
        zt_editor_set_status(editor, false, "Limite de %d abas atingido", ZT_MAX_TABS);
        return;
    }
    if (!zt_tab_add(editor, nullptr, false, ZT_TAB_CODE)) return;
    zt_tab& tab = editor->tabs[editor->tab_count - 1];
    zt_utf8_copy(tab.code.path, PATH_SIZE, located);
    const char* slash = std::strrchr(located, '/');
    zt_utf8_copy(tab.name, sizeof tab.name, slash != nullptr ? slash + 1 : located);
    zt_utf8_copy(tab.code.language, LANGUAGE_SIZE, zt_syntax_language_for(located));
    char error[160];
    // A failed load keeps the new tab, still named after the file, and puts the reason in the
    // status line.
    if (!zt_codetab_load_file(&tab.code, located, error, sizeof error)) {
        // The two extra bytes hold the ": " in front; the ending NUL is already counted in error,
        // so 160 becomes 162.
        char after[sizeof error + 2];
        zt_utf8_format(after, sizeof after, ": %s", error);
        char message[ZT_STATUS_SIZE];
        zt_compat_file_message(message, sizeof message, "Nao consegui abrir ", located, after);
        zt_editor_set_status(editor, false, "%s", message);
    }
    tab.code.cursor = 0;
    tab.code.anchor = 0;
    first_line_of(editor, &tab) = 0;
    // Forces the line index to be rebuilt from the loaded text before a line is looked up in it.
    tab.code.highlight_dirty = 1;
    if (line > 0) {
        tab.code.marked_line = line;
        zt_codetab_keep_line_visible(editor, &tab.code, line);
    } else {
        tab.code.marked_line = -1;
    }
}

void zt_codetab_open_sample(zt_editor* editor) {
    static constexpr const char* SAMPLE =
        "#include <stdio.h>\n"
        "\n"
        "/* Soma os números de 1 a 10. */\n"
        "int main(void) {\n"
        "    int total = 0;\n"
        "    for (int i = 1; i <= 10; i++) total += i;\n"
        "    printf(\"total: %d\\n\", total);  // 55\n"
        "    return 0;\n"
        "}\n";
    if (editor == nullptr || !zt_tab_add(editor, "exemplo.c", false, ZT_TAB_CODE)) return;
    zt_tab& tab = editor->tabs[editor->tab_count - 1];
    zt_utf8_copy(tab.code.language, LANGUAGE_SIZE, "c");
    tab.code.cursor = 0;
    tab.code.anchor = 0;
    zt_codetab_insert(&tab.code, SAMPLE, static_cast<int>(std::strlen(SAMPLE)));
    // The insert leaves the caret behind the last byte, so it goes back to the top.
    tab.code.cursor = tab.code.anchor = 0;
    first_line_of(editor, &tab) = 0;
}

}  // extern "C"
