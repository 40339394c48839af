// Long joins of compiled join nodes (ZT_COMPILER_JOIN): a join whose text will be
// long (zt_text_join_is_long) copies on a worker while its statement waits
// parked, as the Text.Concat block does, so that both wait the same way and
// give the same text. The node reads its two inputs once and hands them here;
// the statement's resumed passes find the node's job (join_job) without
// reading them again. A node in a compiled body, which runs in place with
// nothing to resume, joins in place (its `parks` is 0).
#pragma once

#include <cstddef>

#include "zt_compiler_internal.h"
#include "zt_runtime.h"
#include "zt_value.h"

// The two texts of a join as the node read them: each value and the text it
// reads as, with its byte length.
struct zt_compiler_join_texts {
    const zt_value* left_value;
    const char* left;
    size_t left_length;
    const zt_value* right_value;
    const char* right;
    size_t right_length;
};

// Whether the node's statement resumes with the node's long join still kept:
// the node then gives what zt_compiler_join_resume gives, without reading its
// inputs. A fresh evaluation lets a kept job go (and answers false).
bool zt_compiler_join_resumes(zt_runtime_context* runtime, zt_compiler_node& node);
// The node's value on such a pass: the joined text once the job is done;
// while it is not, the script stays parked (the caller drops the value).
const zt_value* zt_compiler_join_resume(zt_runtime_context* runtime, zt_compiler_node& node, zt_value* scratch);
// Hands a long join to a worker, its texts made the work's own: the script
// waits parked, or (where it cannot be parked) this thread waits. Once done,
// the joined text is the node's text.
void zt_compiler_join_park(zt_runtime_context* runtime, zt_compiler_node& node, const zt_compiler_join_texts& texts);
// The node's text as its value (borrowed from the node).
const zt_value* zt_compiler_join_text(zt_compiler_node& node, zt_value* scratch);
