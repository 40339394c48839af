// What the two readers of the JSON project file share: the tree reader
// (zt_project_from_json_object, a whole parsed tree) and the streaming reader
// (zt_project_json_stream.cpp, which parses a file or a text one block at a
// time). Each reads the same pieces with the same functions, so both give the
// same document for the same text. Not part of the public project interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zt_json.h"
#include "zt_project.h"

// A block object as the file gives it, before the tab's indices are known:
// its own index and its links as written, and which input texts it gave.
struct zt_project_pending_block {
    zt_project_block block{};  // its texts are below, until the block has its tab
    int32_t index = -1;
    uint16_t texts_given = 0;  // bit k: "in_text" item k was a string
    std::string in_text[ZT_EBLOCK_INPUTS];
    std::string lit;
    // What the fields cut, for the open to name: the lengths in the file (0
    // where nothing was cut) of the type, the long text and each input text.
    size_t type_bytes = 0;
    size_t lit_bytes = 0;
    std::vector<std::pair<int, size_t>> in_text_bytes;  // {input, bytes}
};

// Reads one item of a tab's "blocks" (any kind: what is not an object reads
// as a block without keys).
void zt_project_read_block_item(const zt_json_node* item, zt_project_pending_block* out);
// Appends a tab read from the tab object's members (its "blocks" member is
// not looked at: the blocks come already read, in file order), with its blocks
// placed, renumbered compactly when the file names a few at high indices, and
// its top list and groups. Nothing when 8 tabs exist (counted as unsaved).
void zt_project_finish_tab(zt_project* project, const zt_json_node* tab,
                           const std::vector<zt_project_pending_block>& blocks);
// Moves a version-1 tab's input link slots up by one (mouths 1-2, inputs from 3).
void zt_project_upgrade_version1(zt_project_tab* tab);
// True when the root has a "version" that is not a number (a file the
// whole readers refuse); its text, cut, into `shown`.
bool zt_project_root_version_is_not_number(const zt_json_node* root, char* shown, size_t size);
// True when the root's "version" says version 1 (missing, or below 2).
bool zt_project_root_is_version1(const zt_json_node* root);
// True when the root is an object whose "format" is "zentro-project".
bool zt_project_root_has_format(const zt_json_node* root);
// Reads what the root holds besides its tabs: user blocks, variables,
// libraries and the current tab.
void zt_project_read_root_rest(zt_project* project, const zt_json_node* root);

// The messages both readers give.
inline constexpr const char* ZT_PROJECT_MSG_UNKNOWN_FORMAT = "formato de projeto desconhecido";
