// Numbers as text: the one function every number that becomes text goes
// through, with the styles the system writes numbers in.
#pragma once

#include <cstddef>

#include "zt_tunables.h"

// How a double is written.
enum zt_number_style : int {
    // Storage and exchange (JSON texts, lists, project files, agent replies):
    // an integral number within the integer rule (zt_value.h) as an integer
    // ("-0" as "0"), any other finite number as the shortest text that reads
    // back to the same double, infinities and NaN as "null".
    ZT_NUMBER_SHORTEST = 0,
    // A real value's text: "%.15g".
    ZT_NUMBER_VALUE = 1,
    // Six significant digits, "%g": the stage's texts, a real constant's label,
    // TOML and JSON library scalars, a tensor's shown elements.
    ZT_NUMBER_GENERAL = 2,
    // "%g" with the fewest significant digits (1 to 17) that read back to the
    // same double: a real kept in a text variable.
    ZT_NUMBER_ROUND_TRIP = 3,
};

extern "C" {

// Writes number in the given style into buffer (capacity size, NUL
// included; ZT_NUMBER_TEXT_SIZE always suffices) and answers the full length
// of the text, like snprintf. A text that does not fit is cut as
// zt_utf8_format cuts: a number is never shown shorter, it is left out whole.
// A NULL buffer or size 0 only measures. An unknown style writes as
// ZT_NUMBER_GENERAL.
int zt_number_text(double number, zt_number_style style, char* buffer, size_t size);

}  // extern "C"
