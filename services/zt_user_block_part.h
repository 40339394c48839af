// The label parts of a user block: the record the project document, the
// scratchblocks text and the editor's definitions share, and its part kinds.
#pragma once

inline constexpr int ZT_USER_BLOCK_PART_TEXT_SIZE = 32;

inline constexpr int ZT_PART_INPUT = 0;    // number-or-text input
inline constexpr int ZT_PART_BOOLEAN = 1;  // boolean input
inline constexpr int ZT_PART_LABEL = 2;
inline constexpr int ZT_PART_NAME = 3;     // the block's name

struct zt_user_block_part {
    int kind;
    char text[ZT_USER_BLOCK_PART_TEXT_SIZE];
};
