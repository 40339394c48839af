// Appends in place for statements run as runtime blocks: a set of a variable
// to its own text joined with a piece ("mude [r] para (junte (r) com ...)")
// appends the piece to the variable's text when the variable is the text's
// only holder, as a compiled statement does, so that a text built piece by
// piece costs what its pieces cost with the compiler off too, and never
// waits for a long join of the whole text.
//
// The statement's runtime blocks are Variables.Set <- Text.Concat <-
// (Variables.Get, piece). The append reads the piece as the join reads it
// (its block evaluated, resumed where it waits), then appends; a variable that
// changed meanwhile (a user block in the piece set it) gets the join of the
// text it held before, as the blocks would have made it. What the join's and
// the getter's outputs held of the text is let go first: no one reads them
// before they run again.
#include <cstring>

#include "zt_block.h"
#include "zt_compiler_internal.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

namespace {

// The variable's name in an unconnected name input; NULL for any other.
const char* plain_name(const zt_block* block) {
    if (block->input_count < 1 || block->inputs[0].source != nullptr) return nullptr;
    const zt_value& name = block->inputs[0].default_value;
    return name.tag == ZT_TAG_TEXT && name.as.s != nullptr ? name.as.s : nullptr;
}

bool is_join(const zt_block* block) {
    return block != nullptr && block->type != nullptr && block->type->name != nullptr && block->input_count >= 2 &&
           block->output_count >= 1 && std::strcmp(ZT_COMPILER_JOIN_TYPE, block->type->name) == 0;
}

// The joined text of a variable that changed while the piece was read: a
// new text, assigned where the set would assign it.
void assign_joined(zt_runtime_context* runtime, const char* name, const zt_value& old, const char* piece,
                   size_t piece_length) {
    const size_t old_length = zt_value_text_length(&old);
    char* room = zt_text_room(old_length + piece_length);
    if (room == nullptr) {
        zt_runtime_set_error(runtime, "sem memória");
        return;
    }
    std::memcpy(room, old.as.s, old_length);
    std::memcpy(room + old_length, piece, piece_length);
    zt_value joined = zt_value_from_text_room(room, old_length + piece_length);
    if (!zt_scope_assign(name, &joined)) zt_runtime_set_error(runtime, "sem memória");
    zt_value_destroy(&joined);
}

}  // namespace

bool zt_vm_append_in_place(zt_block* set, zt_runtime_context* runtime) {
    if (set->input_count < 2) return false;
    zt_block* join = set->inputs[1].source;
    if (!is_join(join)) return false;
    zt_block* get = join->inputs[0].source;
    if (get == nullptr || get->type == nullptr || get->type->native.kind != ZT_NATIVE_GET_VARIABLE ||
        get->output_count < 1) {
        return false;
    }
    const char* name = plain_name(set);
    const char* read = plain_name(get);
    if (name == nullptr || read == nullptr || std::strcmp(name, read) != 0) return false;
    // The statement runs again after a wait: a join still dirty waited (the
    // blocks began it), a clean one was left so by this path's own wait.
    const bool resumed = runtime->resuming;
    if (resumed && join->dirty) return false;
    if (!resumed) {
        // What the join's output holds of the text goes: it runs again before anyone reads it.
        zt_value_destroy(&join->outputs[0]);
        zt_value_destroy(&get->outputs[0]);
        const zt_value* current = zt_scope_lookup(name);
        if (current == nullptr || current->tag != ZT_TAG_TEXT || zt_value_text_holders(current) != 1) return false;
        // The getter reads the text as it would, and holds it while the piece is read.
        get->outputs[0] = zt_value_copy(current);
        get->dirty = 0;
        join->dirty = 0;
        if (zt_block* piece_block = join->inputs[1].source) zt_vm_mark_dirty_inline(piece_block, 0);
    }
    const uint32_t suspensions = runtime->suspensions;
    zt_block_get_input(join, runtime, 1);
    const char* piece = zt_block_input_text(join, runtime, 1);
    if (runtime->suspensions != suspensions && runtime->error[0] == '\0' && !zt_runtime_halted()) {
        // The piece waits: the getter keeps the text for the statement's next pass.
        return true;
    }
    zt_value old = get->outputs[0];
    get->outputs[0] = zt_value{};
    if (runtime->error[0] != '\0' || zt_runtime_halted() || old.tag != ZT_TAG_TEXT) {
        // Failed or stopped: the statement does not run.
        zt_value_destroy(&old);
        return true;
    }
    const size_t piece_length = std::strlen(piece);
    const size_t old_length = zt_value_text_length(&old);
    const size_t limit = zt_text_limit();
    if (old_length > limit || piece_length > limit - old_length) {
        zt_runtime_set_text_limit_error(runtime);
        zt_value_destroy(&old);
        return true;
    }
    zt_value* current = zt_scope_lookup(name);
    if (current != nullptr && current->tag == ZT_TAG_TEXT && current->as.s == old.as.s) {
        zt_value_destroy(&old);
        // The only holder appends in place; a text held elsewhere meanwhile
        // (or out of memory) is joined into a new one.
        if (!zt_value_text_append(current, &piece, &piece_length, 1)) {
            zt_value again = zt_value_copy(current);
            assign_joined(runtime, name, again, piece, piece_length);
            zt_value_destroy(&again);
        }
    } else {
        // Set to another value while the piece was read (a user block in it):
        // the join of the text the getter read, as the blocks would make it.
        assign_joined(runtime, name, old, piece, piece_length);
        zt_value_destroy(&old);
    }
    set->dirty = 0;
    return true;
}
