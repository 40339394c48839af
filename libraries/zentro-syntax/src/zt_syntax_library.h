// The "zentro-syntax" block library: the syntax highlighter's blocks
// (Syntax.Highlight, Syntax.Inline, Syntax.Languages) in the category
// "Sintaxe". The program does not register it at start; it is loaded as a
// module.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

// The language names in the order Syntax.Languages lists them.
inline constexpr const char* ZT_SYNTAX_LIBRARY_LANGUAGES = "c, python, javascript, json, toml, xml, markdown, texto";

extern "C" {

const zt_library_descriptor* zt_syntax_descriptor(void);

}  // extern "C"
