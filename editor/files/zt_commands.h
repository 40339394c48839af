// Commands: path prompts, opening, saving, importing and exporting projects,
// and opening and saving code files.
#pragma once

#include <cstddef>

struct zt_editor;
struct zt_tab;
struct zt_block_store;
struct zt_project;
struct zt_project_tab;

// Path prompt kinds: the purpose of a path asked through the prompt line or the file dialog.
inline constexpr int ZT_PROMPT_LOAD_LIBRARY = 1;
inline constexpr int ZT_PROMPT_OPEN_PROJECT = 2;
inline constexpr int ZT_PROMPT_SAVE_PROJECT = 3;
inline constexpr int ZT_PROMPT_EXPORT_JSON = 4;
inline constexpr int ZT_PROMPT_EXPORT_XML = 5;
inline constexpr int ZT_PROMPT_EXPORT_CSV = 6;
inline constexpr int ZT_PROMPT_OPEN_IMAGE = 7;
inline constexpr int ZT_PROMPT_SAVE_IMAGE = 8;
inline constexpr int ZT_PROMPT_ADD_RASTER_LAYER = 9;
inline constexpr int ZT_PROMPT_ADD_VECTOR_LAYER = 10;
inline constexpr int ZT_PROMPT_OPEN_CODE = 11;
inline constexpr int ZT_PROMPT_SAVE_CODE = 12;
inline constexpr int ZT_PROMPT_EXPORT_SCRATCHBLOCKS = 13;
inline constexpr int ZT_PROMPT_SAVE_PROJECT_AND_QUIT = 14;  // "Salvar" of the question before quitting
inline constexpr int ZT_PROMPT_KIND_COUNT = 14;

// What a path prompt kind shows and is: the file dialog's title, the verb of
// its confirm button and its file filter (extensions separated by spaces, ""
// for all files); the prompt line's hint and icon (code point); whether the
// chosen path is written (the dialog asks before replacing a file).
struct zt_prompt_kind_info {
    const char* title;
    const char* verb;
    const char* filter;
    const char* hint;
    int icon;
    bool saves;
};

extern "C" {

// Kinds 1..14; any other kind answers the row of kind 1.
const zt_prompt_kind_info* zt_prompt_kind_of(int kind);

// Asks for a path: through the file dialog when it is installed, otherwise
// the prompt line opens with the kind and the default name (NULL counts as
// empty), its cursor at the end.
void zt_project_prompt_path(zt_editor* editor, int kind, const char* default_text);
// Runs the action of a path prompt kind with the path. A file opened into a
// code or image tab that holds work, and a project save over its file that
// changed on disk since, ask first (zt_tab_close_dialog.h).
void zt_project_path_action(zt_editor* editor, int kind, const char* path);
// The open of a code file (ZT_PROMPT_OPEN_CODE) or an image
// (ZT_PROMPT_OPEN_IMAGE) into the current tab, without asking: the answer of
// the question.
void zt_project_open_into_tab(zt_editor* editor, int kind, const char* path);
// The save (ZT_PROMPT_SAVE_PROJECT, or ZT_PROMPT_SAVE_PROJECT_AND_QUIT) over a
// project file that changed on disk, once the user said so: what is there now
// is taken as seen, then the save writes.
void zt_project_save_over(zt_editor* editor, int kind, const char* path);

// Opens a project file (or imports a scratchblocks text by its name). A file
// the editor cannot hold whole is refused, and a failed open leaves the editor
// as it was, the base folder and the stage included. An opened project replaces
// everything, clears the stage and loads the libraries it names from the
// catalogue; those it cannot load are named in the status.
bool zt_project_open_path(zt_editor* editor, const char* path);
// Saves the whole editor as a pretty-printed JSON project file, with the
// libraries its blocks come from; what the file cannot hold, or why the save
// failed, is named in the status. A save to the project's own file that
// changed on disk since it was opened or saved here writes nothing and says
// so; the same save repeated then writes (the change counts as seen).
bool zt_project_save_path(zt_editor* editor, const char* path);
// Writes the whole editor in a project format (0 JSON, 1 XML, 2 CSV).
bool zt_project_export_path(zt_editor* editor, const char* path, int format);

// The document of the whole editor, or NULL when out of memory. Its unsaved
// counters say what it could not hold.
zt_project* zt_project_build(zt_editor* editor);
// Copies one tab into a document tab (both NULL-safe).
void zt_project_fill_tab(const zt_tab* tab, zt_project_tab* document_tab);

// Scratchblocks text into a new block tab (named after the file), or into a
// store at a point (the stacks made, or -1 with the reason in the error text).
// Every problem and note of the text goes to the console; the status line (or
// the error text) names the first ones whole and says how many more there are.
bool zt_scratchblocks_import_tab(zt_editor* editor, const char* text, const char* name);
// The bytes of the scratchblocks file at `path` (NUL bytes included) into a
// new block tab named after the file, read in the encoding they carry; when
// the console cannot hold every problem, their whole list goes beside the file.
bool zt_scratchblocks_import_file_tab(zt_editor* editor, const char* bytes, size_t length, const char* path);
int zt_scratchblocks_import_at(zt_editor* editor, zt_block_store* store, const char* text, float x, float y,
                               int* out_stacks, int max, char* error, size_t error_size);

}  // extern "C"
