// The project document in memory: the record, its tabs with their block slots
// and top-level lists, global variables, what a save could not hold, and the
// growable text buffer the project writers share.
#include "zt_project.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_compat.h"
#include "zt_json.h"
#include "zt_utf8.h"

namespace {

// Starting capacities that zt_project_buffer_append chooses between by what its first append
// needs, closing NUL included: 127 bytes start at 128, 128 bytes at 256.
constexpr size_t BUFFER_FIRST = 128;
constexpr size_t BUFFER_FIRST_LARGE = 256;

// A free slot: zero-filled, every link -1.
void clear_block(zt_project_block& block) {
    std::memset(&block, 0, sizeof block);
    // 0 is a real slot index, so the zero fill alone would link the block to slot 0. The fill also
    // drops the texts pointer without freeing it, because the tab's text store owns those bytes.
    block.parent = block.prel = block.next = -1;
    for (int32_t& s : block.sub) s = -1;
    for (int32_t& a : block.args) a = -1;
}

// Frees what a variable slot owns and leaves it zero-filled.
void clear_variable(zt_project_variable& variable) {
    std::free(variable.whole_text);
    zt_json_release(variable.json);
    std::memset(&variable, 0, sizeof variable);
}

// Gives back the reference each list holds on its items, then the array itself. The pointer and
// both counts go to zero together, so a later zt_project_add_list starts from an empty table.
void free_lists(zt_project* project) {
    for (int i = 0; project->lists != nullptr && i < project->list_count; i++) zt_json_release(project->lists[i].items);
    std::free(project->lists);
    project->lists = nullptr;
    project->list_count = project->list_capacity = 0;
}

// Everything owned is freed before the memset, which would otherwise wipe the only pointers to it.
// The loops cover whole arrays rather than the counts, so the record must be zero-filled or live,
// never raw memory.
void reset(zt_project* project) {
    for (zt_project_tab& tab : project->tabs) zt_project_tab_clear(&tab);
    for (zt_project_variable& variable : project->variables) clear_variable(variable);
    free_lists(project);
    std::free(project->cuts);
    std::memset(project, 0, sizeof *project);
    // After the zero fill, 0 would name user block 0 here and tab 0 below; -1 means none.
    for (zt_project_tab& tab : project->tabs) tab.comp_id = -1;
    for (zt_project_user_block& block : project->user_blocks) block.tab = -1;
}

// The whole text is a base-10 64-bit integer.
bool parse_integer(const char* text, long long* out) {
    // strtoll makes no conversion of an empty text and leaves end on its NUL, so without this test
    // "" would pass as the integer 0.
    if (text[0] == '\0') return false;
    char* end = nullptr;
    // strtoll sets errno on a range error but does not reset it on success, so a stale value would
    // reject a good number. "9223372036854775808" is one past the range: it fails here and
    // parse_real then takes it.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = value;
    return true;
}

// The whole text is a finite strtod number: "inf" and "nan" stay texts, since
// no file could keep them as numbers.
bool parse_real(const char* text, double* out) {
    if (text[0] == '\0') return false;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // A text that overflows, such as "1e400", comes back infinite and so stays a text too. strtod
    // also reads hexadecimal, so "0x10", which parse_integer refuses at the "x", becomes the real
    // 16.
    if (*end != '\0' || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Whole document
// ---------------------------------------------------------------------------

zt_project* zt_project_new(void) {
    // calloc makes every owned pointer NULL, so the frees in reset have nothing to act on; with
    // malloc they would be handed garbage.
    auto* project = static_cast<zt_project*>(std::calloc(1, sizeof(zt_project)));
    if (project != nullptr) reset(project);
    return project;
}

// Frees the same things as reset, without preparing the record for more use. A new owned field in
// the document has to be released in both places.
void zt_project_free(zt_project* project) {
    if (project == nullptr) return;
    // Walks all the slots, not just those below tab_count, so arrays in a slot that is not counted
    // are freed as well.
    for (zt_project_tab& tab : project->tabs) zt_project_tab_clear(&tab);
    for (zt_project_variable& variable : project->variables) clear_variable(variable);
    free_lists(project);
    std::free(project->cuts);
    std::free(project);
}

void zt_project_clear(zt_project* project) {
    if (project != nullptr) reset(project);
}

int zt_project_add_tab(zt_project* project, const char* name, bool composite) {
    if (project == nullptr) return -1;
    if (project->tab_count >= ZT_MAX_TABS) {
        project->unsaved.tabs++;
        return -1;
    }
    int index = project->tab_count++;
    zt_project_tab& tab = project->tabs[index];
    // The slot may still own arrays from earlier use; the memset below would lose their pointers,
    // so they are freed first.
    zt_project_tab_clear(&tab);
    std::memset(&tab, 0, sizeof tab);
    tab.comp_id = -1;
    tab.composite = composite ? 1 : 0;
    if (name != nullptr && name[0] != '\0') {
        zt_utf8_copy(tab.name, sizeof tab.name, name);
    } else {
        std::snprintf(tab.name, sizeof tab.name, "Codigo %d", index + 1);
    }
    return index;
}

zt_project_tab* zt_project_tab_at(zt_project* project, int i) {
    if (project == nullptr || i < 0 || i >= project->tab_count) return nullptr;
    return &project->tabs[i];
}

// Looks the name up, appends a variable if none has it, drops the old value in every form it had,
// then stores the new one under the kind its text parses to. A full table still accepts new values
// for names it already holds.
void zt_project_set_variable_text(zt_project* project, const char* name, const char* text) {
    if (project == nullptr || name == nullptr || name[0] == '\0') return;
    if (text == nullptr) text = "";
    // Found by the name the field keeps, so a long name sets one variable, not a new one each time.
    char kept[ZT_PROJECT_VAR_NAME_SIZE];
    zt_utf8_copy(kept, sizeof kept, name);
    zt_project_variable* variable = nullptr;
    for (int i = 0; i < project->variable_count; i++) {
        if (std::strcmp(project->variables[i].name, kept) == 0) {
            variable = &project->variables[i];
            break;
        }
    }
    if (variable == nullptr) {
        if (project->variable_count >= ZT_PROJECT_VARIABLES) {
            project->unsaved.variables++;
            return;
        }
        variable = &project->variables[project->variable_count++];
        // Wipes whatever the slot held before it was counted, so the new variable starts with no
        // leftover value or owned pointer.
        clear_variable(*variable);
        zt_utf8_copy(variable->name, sizeof variable->name, name);
    }
    long long integer = 0;
    double real = 0;
    // The earlier value may have been of another kind. Clearing the short text, the whole text and
    // the JSON value here means that a number set over a long text or a list leaves nothing of it
    // beside the number.
    variable->text[0] = '\0';
    std::free(variable->whole_text);
    variable->whole_text = nullptr;
    zt_json_release(variable->json);
    variable->json = nullptr;
    // The integer test must come first, since strtod accepts "42" as well. "42" becomes an
    // integer, "3.0" and "1e3" become reals, and "42 " with its trailing space stays a text.
    if (parse_integer(text, &integer)) {
        zt_project_variable_set_integer(variable, integer);
    } else if (parse_real(text, &real)) {
        variable->kind = ZT_PROJECT_VAR_REAL;
        variable->num = real;
    } else {
        variable->kind = ZT_PROJECT_VAR_TEXT;
        variable->num = 0;
        zt_project_variable_set_text(variable, text, std::strlen(text));
    }
}

// Touches only kind, num and integer. A caller reusing a variable that held a text or a JSON value
// clears those itself, as zt_project_set_variable_text does.
void zt_project_variable_set_integer(zt_project_variable* variable, int64_t value) {
    if (variable == nullptr) return;
    variable->kind = ZT_PROJECT_VAR_INTEGER;
    variable->num = static_cast<double>(value);
    variable->integer = value;
}

int64_t zt_project_variable_integer(const zt_project_variable* variable) {
    if (variable == nullptr) return 0;
    // The integer field counts only while num agrees with it. With integer 9007199254740993, num
    // is 9007199254740992.0, the same double the cast gives, so the exact value is returned. With
    // num set alone to 7.9 and integer 0 they differ, and the answer is 7.
    if (static_cast<double>(variable->integer) == variable->num) return variable->integer;
    const double whole = std::trunc(variable->num);
    // 2^63 is the first double above every int64.
    constexpr double LIMIT = 9223372036854775808.0;
    // The comparisons are negated so that NaN fails them and lands here, giving 0. Values at or
    // below -2^63 give INT64_MIN. Both limits are tested before the cast, because casting a double
    // outside the int64 range is undefined.
    if (!(whole > -LIMIT)) return whole < 0 ? INT64_MIN : 0;
    if (!(whole < LIMIT)) return INT64_MAX;
    return static_cast<int64_t>(whole);
}

bool zt_project_variable_needs_integer(const zt_project_variable* variable) {
    if (variable == nullptr || variable->kind != ZT_PROJECT_VAR_INTEGER) return false;
    // When the two disagree, num is the value and the integer field is stale, so there is nothing
    // exact to keep.
    if (static_cast<double>(variable->integer) != variable->num) return false;
    // num reads back as the integer where it is one exactly.
    return !(variable->num >= -9223372036854775808.0 && variable->num < 9223372036854775808.0) ||
           static_cast<int64_t>(variable->num) != variable->integer;
}

bool zt_project_variable_set_text(zt_project_variable* variable, const char* text, size_t length) {
    if (variable == nullptr) return false;
    // The old whole text goes first, so a short text set over a long one leaves whole_text NULL,
    // which is how readers know that the field holds everything.
    std::free(variable->whole_text);
    variable->whole_text = nullptr;
    if (text == nullptr) text = "";
    // The copy answers how many bytes it kept. 127 bytes fit the 128-byte field with its NUL and
    // end here; 128 bytes keep only 127, so the full text is allocated below.
    if (zt_utf8_copy(variable->text, sizeof variable->text, text) >= length) return true;
    variable->whole_text = static_cast<char*>(std::malloc(length + 1));
    if (variable->whole_text == nullptr) return false;
    std::memcpy(variable->whole_text, text, length);
    variable->whole_text[length] = '\0';
    return true;
}

bool zt_project_add_list(zt_project* project, const char* name, zt_json_node* items) {
    if (project == nullptr || name == nullptr || name[0] == '\0' || zt_json_kind(items) != ZT_JSON_ARRAY) return false;
    char cut[ZT_PROJECT_LIST_NAME_SIZE];
    // The search uses the name as the table stores it, so two long names that are cut to the same
    // bytes mean the same list.
    zt_utf8_copy(cut, sizeof cut, name);
    for (int i = 0; i < project->list_count; i++) {
        zt_project_list& list = project->lists[i];
        if (std::strcmp(list.name, cut) != 0) continue;
        // Retain comes before release because items may be the very array the list already holds;
        // releasing first could drop its last reference.
        zt_json_retain(items);
        zt_json_release(list.items);
        list.items = items;
        return true;
    }
    if (project->list_count >= project->list_capacity) {
        // Capacity goes 16, 32, 64 and so on; this stops the doubling before it passes INT32_MAX.
        if (project->list_capacity > INT32_MAX / 2) return false;
        int32_t capacity = project->list_capacity > 0 ? project->list_capacity * 2 : ZT_PROJECT_FIRST_LISTS;
        auto* grown = static_cast<zt_project_list*>(
            std::realloc(project->lists, sizeof(zt_project_list) * static_cast<size_t>(capacity)));
        // realloc leaves the old array intact on failure, so the lists stay usable and no
        // reference to items has been taken.
        if (grown == nullptr) return false;
        project->lists = grown;
        project->list_capacity = capacity;
    }
    zt_project_list& list = project->lists[project->list_count++];
    std::memcpy(list.name, cut, sizeof cut);
    zt_json_retain(items);
    list.items = items;
    return true;
}

// Walks the value depth first and fails at the first array or object that lies too deep. Scalars
// add no level of their own.
bool zt_project_json_fits(const zt_json_node* node) {
    // An explicit stack: the value may nest as deep as the reader takes, no deeper.
    struct frame {
        const zt_json_node* node;
        int next;
        int depth;
    };
    std::vector<frame> stack;
    // Answers -1 for a scalar and 0 for an empty array or object, so that empty containers are
    // still pushed and have their depth checked.
    auto children = [](const zt_json_node* n) {
        int kind = zt_json_kind(n);
        return kind == ZT_JSON_ARRAY ? n->as.array.count : kind == ZT_JSON_OBJECT ? n->as.object.count : -1;
    };
    // A scalar nests nothing, so it fits whatever the limit.
    if (children(node) < 0) return true;
    // The root object, its array ("variables", "lists") and the item object hold the value.
    stack.push_back({node, 0, 4});
    while (!stack.empty()) {
        frame& top = stack.back();
        // Depth 4 is the value itself. For [[1]] the outer array is at 4 and the inner one at 5,
        // while the 1 is never pushed.
        if (top.depth > ZT_JSON_MAX_DEPTH) return false;
        if (top.next >= children(top.node)) {
            stack.pop_back();
            continue;
        }
        const zt_json_node* child = zt_json_kind(top.node) == ZT_JSON_ARRAY ? top.node->as.array.items[top.next]
                                                                              : top.node->as.object.values[top.next];
        // The position is advanced and the depth read before the push, because push_back may move
        // the stack's storage and leave top dangling.
        top.next++;
        int depth = top.depth + 1;
        if (children(child) >= 0) stack.push_back({child, 0, depth});
    }
    return true;
}

bool zt_project_add_library(zt_project* project, const char* id) {
    // Having no id to add is not a failure; false is kept for a full table.
    if (project == nullptr || id == nullptr || id[0] == '\0') return true;
    int count = project->library_count < 0 ? 0 : project->library_count;
    for (int i = 0; i < count && i < ZT_PROJECT_LIBRARIES; i++) {
        // Compares at most 63 bytes, the most a slot keeps, so a 70-byte ASCII id matches its own
        // cut copy. This runs before the full-table test, so an id already listed succeeds even
        // when the table is full.
        if (std::strncmp(project->libraries[i], id, ZT_PROJECT_LIBRARY_ID_SIZE - 1) == 0) return true;
    }
    if (count >= ZT_PROJECT_LIBRARIES) return false;
    zt_utf8_copy(project->libraries[count], ZT_PROJECT_LIBRARY_ID_SIZE, id);
    project->library_count = count + 1;
    return true;
}

// ---------------------------------------------------------------------------
// One tab
// ---------------------------------------------------------------------------

zt_project_block* zt_project_tab_block_slot(zt_project_tab* tab, int index) {
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends of
    // the range.
    if (tab == nullptr || static_cast<unsigned>(index) > static_cast<unsigned>(ZT_PROJECT_MAX_BLOCK_INDEX)) {
        return nullptr;
    }
    if (index >= tab->block_capacity) {
        int capacity;
        if (tab->block_capacity <= 0) {
            // The first allocation is 64 slots, or 128 when the index is already past 63, then
            // doubled until the index fits: index 200 on an empty tab gives 256.
            capacity = index < ZT_PROJECT_FIRST_BLOCKS ? ZT_PROJECT_FIRST_BLOCKS : 2 * ZT_PROJECT_FIRST_BLOCKS;
        } else {
            capacity = tab->block_capacity;
        }
        while (capacity <= index) capacity *= 2;
        auto* grown = static_cast<zt_project_block*>(zt_compat_grow_large(
            tab->blocks, sizeof(zt_project_block) * static_cast<size_t>(std::max(tab->block_capacity, 0)),
            sizeof(zt_project_block) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return nullptr;
        int old = tab->block_capacity > 0 ? tab->block_capacity : 0;
        // Only the added slots are cleared; those below the old capacity keep their blocks.
        for (int i = old; i < capacity; i++) clear_block(grown[i]);
        tab->blocks = grown;
        tab->block_capacity = capacity;
    }
    // The count covers the slot from here on even if the caller never marks it used, so loops over
    // the blocks must test used.
    if (tab->block_count < index + 1) tab->block_count = index + 1;
    zt_project_block& block = tab->blocks[index];
    // This happens on each call for a slot not marked used, so set used before asking for the same
    // slot again, or what was written to it is wiped.
    if (!block.used) clear_block(block);  // a reused slot never carries old data
    for (int32_t& a : block.args) {
        if (a < 0) a = -1;
    }
    return &block;
}

int zt_project_tab_new_block(zt_project_tab* tab) {
    if (tab == nullptr) return -1;
    // The cursor saves rescanning the taken slots at the front. A slot freed below it is not found
    // again until free_cursor is moved back.
    int start = tab->free_cursor > 0 ? tab->free_cursor : 0;
    for (int i = start; i < tab->block_count && i < tab->block_capacity; i++) {
        if (!tab->blocks[i].used) {
            clear_block(tab->blocks[i]);
            tab->blocks[i].used = 1;
            tab->free_cursor = i + 1;
            return i;
        }
    }
    // No free slot was found, so the next one past the end is taken. With slots 0 to 2 used and
    // the cursor at 3, index 3 is taken and both the count and the cursor become 4.
    int index = tab->block_count > start ? tab->block_count : start;
    if (index > ZT_PROJECT_MAX_BLOCK_INDEX) return -1;
    zt_project_block* block = zt_project_tab_block_slot(tab, index);
    if (block == nullptr) return -1;
    block->used = 1;
    tab->free_cursor = index + 1;
    return index;
}

void zt_project_tab_link(zt_project_tab* tab, int parent, int k, int child) {
    if (tab == nullptr || parent < 0 || parent >= tab->block_count || parent >= tab->block_capacity) return;
    if (k < 0 || k >= ZT_PROJECT_LINKS) return;
    // This reference and the field pointer below point into the block array, so the parent's link
    // is written before the child's slot is requested, which may move the array.
    zt_project_block& p = tab->blocks[parent];
    // Maps the link number to its field: 0 is next, 2 is sub[1], 7 is args[3].
    int32_t* field = k == ZT_PROJECT_LINK_NEXT    ? &p.next
                     : k < ZT_PROJECT_LINK_INPUT ? &p.sub[k - ZT_PROJECT_LINK_MOUTH]
                                                  : &p.args[k - ZT_PROJECT_LINK_INPUT];
    *field = child < 0 ? -1 : child;
    // Removing a link changes only the parent's side; the former child keeps its parent and prel.
    if (child < 0) return;
    zt_project_block* c = zt_project_tab_block_slot(tab, child);  // may move the array
    if (c == nullptr) return;
    c->parent = parent;
    c->prel = k;
}

int zt_project_tab_raise_top(zt_project_tab* tab, int index) {
    if (tab == nullptr) return 0;
    // At most one entry is removed, since the list holds an index once as long as it is filled
    // through this function. A removal also frees a place, so raising an entry already listed
    // never needs memory.
    for (int i = 0; i < tab->top_count; i++) {
        if (tab->top[i] == index) {
            std::memmove(&tab->top[i], &tab->top[i + 1], sizeof(int32_t) * static_cast<size_t>(tab->top_count - i - 1));
            tab->top_count--;
            break;
        }
    }
    if (tab->top_count >= tab->top_capacity) {
        int capacity = tab->top_capacity > 0 ? tab->top_capacity * 2 : ZT_PROJECT_FIRST_TOPS;
        auto* grown = static_cast<int32_t*>(std::realloc(tab->top, sizeof(int32_t) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return 0;
        tab->top = grown;
        tab->top_capacity = capacity;
    }
    tab->top[tab->top_count] = index;
    return tab->top_count++;
}

void zt_project_tab_clear(zt_project_tab* tab) {
    if (tab == nullptr) return;
    std::free(tab->blocks);
    std::free(tab->top);
    // The blocks' texts point into this store, so it goes together with the block array; pointers
    // obtained from zt_project_block_text end here too.
    zt_project_texts_free(tab);
    tab->blocks = nullptr;
    tab->top = nullptr;
    // The cursor must restart as well: left at 40, it would make the first new block of the
    // emptied tab land in slot 40.
    tab->block_count = tab->block_capacity = tab->free_cursor = 0;
    tab->top_count = tab->top_capacity = 0;
}

// ---------------------------------------------------------------------------
// Unsaved parts
// ---------------------------------------------------------------------------

void zt_project_note_cut(zt_project* project, const char* format, ...) {
    if (project == nullptr || format == nullptr) return;
    // Counted before anything can fail or be dropped, so the total stays right when the item's
    // text is not kept. It stops at INT32_MAX rather than wrapping.
    if (project->cut_count < INT32_MAX) project->cut_count++;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // A line cut to the buffer ends at a character boundary; an item is one line.
    size_t length = zt_utf8_copy(line, sizeof line, line);
    // Line breaks inside an item, from a name for instance, become spaces, because a newline is
    // what separates items.
    for (size_t i = 0; i < length; i++) {
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    }
    // An item goes in whole or not at all, its newline included. A shorter item may still fit
    // after a longer one was refused.
    if (project->cuts_length + length + 1 > ZT_PROJECT_CUTS_TEXT) return;
    if (project->cuts == nullptr) {
        // Allocated at full size on the first item, with one byte more for the NUL, so later items
        // never need to grow it.
        project->cuts = static_cast<char*>(std::malloc(ZT_PROJECT_CUTS_TEXT + 1));
        if (project->cuts == nullptr) return;
        project->cuts[0] = '\0';
    }
    std::memcpy(project->cuts + project->cuts_length, line, length);
    project->cuts_length += length;
    project->cuts[project->cuts_length++] = '\n';
    project->cuts[project->cuts_length] = '\0';
}

const char* zt_project_cuts(const zt_project* project) {
    return project != nullptr && project->cuts != nullptr ? project->cuts : "";
}

void zt_project_note_unsaved(zt_project* project, int kind, int count) {
    if (project == nullptr || count <= 0) return;
    zt_project_unsaved& u = project->unsaved;
    int32_t* counter = nullptr;
    // Picks the counter; an unknown kind changes nothing. The sum below is tested as INT32_MAX -
    // count before adding, so a counter stays at the maximum instead of overflowing.
    switch (kind) {
        case ZT_PROJECT_UNSAVED_TABS: counter = &u.tabs; break;
        case ZT_PROJECT_UNSAVED_USER_BLOCKS: counter = &u.user_blocks; break;
        case ZT_PROJECT_UNSAVED_VARIABLES: counter = &u.variables; break;
        case ZT_PROJECT_UNSAVED_VALUES: counter = &u.values; break;
        case ZT_PROJECT_UNSAVED_CODE_TEXTS: counter = &u.code_texts; break;
        case ZT_PROJECT_UNSAVED_IMAGES: counter = &u.images; break;
        default: return;
    }
    *counter = *counter > INT32_MAX - count ? INT32_MAX : *counter + count;
}

int zt_project_unsaved_text(const zt_project* project, char* buffer, size_t size) {
    std::string text;
    if (project != nullptr) {
        const zt_project_unsaved& u = project->unsaved;
        // A row's texts take the count and, where they name one, the limit.
        struct Row {
            int32_t count;
            const char* one;
            const char* many;
            int limit;
        };
        // Table order is the order of the message. Each row has its singular and plural wording,
        // and the limit is 0 where the wording does not name one.
        const Row rows[] = {
            {u.tabs, "%d aba além de %d", "%d abas além de %d", ZT_MAX_TABS},
            {u.user_blocks, "%d bloco do usuário além de %d", "%d blocos do usuário além de %d", ZT_PROJECT_USER_BLOCKS},
            {u.variables, "%d variável além de %d", "%d variáveis além de %d", ZT_PROJECT_VARIABLES},
            {u.values, "%d valor de variável salvo como 0", "%d valores de variáveis salvos como 0", 0},
            {u.code_texts, "%d texto de aba de código", "%d textos de abas de código", 0},
            {u.images, "%d imagem de aba de imagem", "%d imagens de abas de imagem", 0},
        };
        for (const Row& row : rows) {
            if (row.count <= 0) continue;
            char piece[96];
            // Some wordings have one %d and others two; printf ignores surplus arguments, so the
            // limit can be passed to every row.
            std::snprintf(piece, sizeof piece, row.count == 1 ? row.one : row.many, row.count, row.limit);
            // The first row with a count brings the introduction and later ones a comma, so a
            // document with no counts gives an empty text.
            text += text.empty() ? "não salvos: " : ", ";
            text += piece;
        }
    }
    return zt_utf8_format(buffer, size, "%s", text.c_str());
}

// ---------------------------------------------------------------------------
// Text buffer
// ---------------------------------------------------------------------------

bool zt_project_buffer_append(zt_project_buffer* buffer, const char* bytes, size_t n) {
    if (buffer == nullptr || buffer->failed) return false;
    // The test for a NULL text makes even an empty append allocate, so that a NUL-terminated text
    // exists afterwards.
    if (buffer->length + n + 1 > buffer->capacity || buffer->text == nullptr) {
        if (n > SIZE_MAX / 4 - buffer->length) {
            buffer->failed = true;
            return false;
        }
        size_t need = buffer->length + n + 1;
        size_t capacity = buffer->capacity;
        // Counts the NUL in the need: a first append of 300 bytes needs 301, starts at 256 and
        // doubles to 512.
        if (capacity == 0) capacity = need <= BUFFER_FIRST ? BUFFER_FIRST : BUFFER_FIRST_LARGE;
        while (capacity < need) capacity *= 2;
        auto* grown = static_cast<char*>(std::realloc(buffer->text, capacity));
        // The old text is still allocated after a failed realloc; it stays in the buffer until
        // zt_project_buffer_take frees it.
        if (grown == nullptr) {
            buffer->failed = true;
            return false;
        }
        buffer->text = grown;
        buffer->capacity = capacity;
    }
    // bytes may be NULL when n is 0, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (n > 0) std::memcpy(buffer->text + buffer->length, bytes, n);
    buffer->length += n;
    buffer->text[buffer->length] = '\0';
    return true;
}

bool zt_project_buffer_puts(zt_project_buffer* buffer, const char* text) {
    // A NULL text counts as empty but still goes through the append, so the buffer gets its
    // terminated text.
    return zt_project_buffer_append(buffer, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}

char* zt_project_buffer_take(zt_project_buffer* buffer) {
    if (buffer == nullptr) return nullptr;
    // A buffer that was never written to gets its "" here, so that NULL is left to mean failure.
    if (!buffer->failed && buffer->text == nullptr) zt_project_buffer_append(buffer, "", 0);
    char* text = buffer->failed ? nullptr : buffer->text;
    // The partial text is freed here because the caller gets only NULL. On success the caller owns
    // the text and releases it with free.
    if (buffer->failed) std::free(buffer->text);
    *buffer = zt_project_buffer{};
    return text;
}

}  // extern "C"
