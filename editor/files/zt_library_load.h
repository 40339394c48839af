// Loading a library module from a file: what the library chooser's cards, the
// path prompt, a project's wanted libraries, a file dropped on the window and
// the start-up paths all do.
#pragma once

struct zt_editor;

// Loads a library module file, as the library `id` when not NULL (a card's
// library: a module of another id is refused). On success the types of every
// editor block and user block are looked up again, the palette is rebuilt and
// the status says "Carregado: <path>"; on failure the status shows the
// loader's error, its reason whole.
bool zt_library_load_path(zt_editor* editor, const char* path, const char* id = nullptr);
