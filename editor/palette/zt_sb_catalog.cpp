// The editor's scratchblocks catalogue and the editor-side conversions of a
// block store to and from scratchblocks text.
#include "zt_sb_catalog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zt_block.h"
#include "zt_blockspec.h"
#include "zt_console.h"
#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_palette.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_userblock_tab.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_scratchblocks_place_below(zt_block_store* store, const int* roots, int count);

constexpr std::string_view USER_PREFIX = "User.";
constexpr int USER_SPEC_SIZE = 512;

// The spec texts of the user block rows, one per definition index; the
// readable spec answered by zt_scratchblocks_user_spec; the imported flags.
char user_specs[ZT_MAX_USER_BLOCKS][USER_SPEC_SIZE];
char readable_spec[USER_SPEC_SIZE];
unsigned char imported_flags[ZT_MAX_USER_BLOCKS];

zt_editor* editor_of(void* user) { return static_cast<zt_editor*>(user); }

zt_block_type* find_type(void* user, const char* type_id) {
    zt_editor* editor = editor_of(user);
    if (editor == nullptr || editor->runtime == nullptr || type_id == nullptr) return nullptr;
    return zt_type_find(editor->runtime, type_id);
}

struct category_word {
    const char* palette;
    const char* word;
};

constexpr category_word CATEGORY_WORDS[] = {
    {"Eventos", "events"},      {"Controle", "control"}, {"Sensores", "sensing"},  {"Operadores", "operators"},
    {"Números", "operators"},   {"Texto", "operators"},  {"Variáveis", "variables"}, {"Listas", "list"},
    {"Aparência", "looks"},     {"Caneta", "pen"},       {"Meus Blocos", "custom"},
};

// The built-in table's ids, sorted for lookups while a catalogue is made.
std::vector<std::string_view> sorted_builtin_ids() {
    const zt_block_spec_row* table = zt_blockspec_table();
    std::vector<std::string_view> ids;
    ids.reserve(static_cast<size_t>(zt_blockspec_row_count()));
    for (int i = 0; i < zt_blockspec_row_count(); i++) ids.emplace_back(table[i].type_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A user block's text as scratchblocks reads it: a backslash before each
// bracket, backslash and ':' of a "::" in its name, labels and inputs, so that
// none reads as the notation's own. `readable` writes the inputs by name in
// round (angle for booleans) brackets, else as "%1", "%2"...; the layout is
// that of zt_userblock_spec_text.
void user_spec_escaped(const zt_user_block* definition, char* out, size_t size, bool readable) {
    std::string spec;
    auto append = [&](const std::string& piece) {
        if (!spec.empty()) spec += ' ';
        spec += piece;
    };
    auto escaped = [](const char* text) {
        std::string result;
        for (const char* p = text; *p != '\0'; p++) {
            bool colons = *p == ':' && (p[1] == ':' || (p > text && p[-1] == ':'));
            if (std::strchr("[]()<>\\", *p) != nullptr || colons) result += '\\';
            result += *p;
        }
        return result;
    };
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    bool named = false;
    for (int p = 0; p < parts; p++) named = named || definition->parts[p].kind == ZT_PART_NAME;
    if (!named) append(escaped(definition->name));
    int input = 0;
    for (int p = 0; p < parts; p++) {
        const zt_user_block_part& part = definition->parts[p];
        switch (part.kind) {
            case ZT_PART_NAME: append(escaped(definition->name)); break;
            case ZT_PART_LABEL: append(escaped(part.text)); break;
            case ZT_PART_INPUT:
            case ZT_PART_BOOLEAN: {
                input++;
                if (!readable) {
                    append("%" + std::to_string(input));
                } else {
                    std::string text = escaped(part.text[0] != '\0' ? part.text : "entrada");
                    append(part.kind == ZT_PART_BOOLEAN ? "<" + text + ">" : "(" + text + ")");
                }
                break;
            }
            default: break;
        }
    }
    // A text that does not fit is not cut: the name alone, escaped, reads as the block.
    if (spec.size() >= size) spec = escaped(definition->name);
    zt_utf8_copy(out, size, spec.c_str());
}

bool live_block(const zt_block_store* store, int b) {
    return b >= 0 && b < store->slot_count && store->blocks[b].in_use;
}

// A document tab holding one stack: only the blocks reachable from its root,
// numbered afresh in visiting order, so that the cost follows the stack and
// not the whole tab (an agent's reply exports one stack after every edit).
bool fill_stack_tab(const zt_block_store* store, int root, zt_project_tab* out) {
    if (!live_block(store, root)) return true;
    std::vector<int> order;
    std::vector<int> renumber(static_cast<size_t>(store->slot_count), -1);
    order.push_back(root);
    renumber[static_cast<size_t>(root)] = 0;
    auto reach = [&](int b) {
        if (!live_block(store, b) || renumber[static_cast<size_t>(b)] >= 0) return;
        renumber[static_cast<size_t>(b)] = static_cast<int>(order.size());
        order.push_back(b);
    };
    for (size_t i = 0; i < order.size(); i++) {
        const zt_eblock& block = store->blocks[order[i]];
        reach(block.next);
        for (int m : block.mouths) reach(m);
        for (int in : block.inputs) reach(in);
    }
    auto mapped = [&](int b) { return live_block(store, b) ? renumber[static_cast<size_t>(b)] : -1; };
    for (size_t i = 0; i < order.size(); i++) {
        zt_project_block* slot = zt_eblock_save_block(&store->blocks[order[i]], out, static_cast<int>(i));
        if (slot == nullptr) return false;
        slot->parent = i == 0 ? -1 : mapped(slot->parent);
        if (i == 0) slot->prel = -1;
        slot->next = mapped(slot->next);
        for (int32_t& m : slot->sub) m = mapped(m);
        for (int32_t& a : slot->args) a = mapped(a);
    }
    zt_project_tab_raise_top(out, 0);
    return true;
}

// A document tab holding the store's blocks (all of them) with every stack in
// its top list, or only the stack of one root.
bool fill_document_tab(const zt_block_store* store, int root, zt_project_tab* out) {
    if (root >= 0) return fill_stack_tab(store, root, out);
    for (int i = 0; i < store->slot_count; i++) {
        if (!store->blocks[i].in_use) continue;
        if (zt_eblock_save_block(&store->blocks[i], out, i) == nullptr) return false;
    }
    for (int s = 0; s < store->stack_count; s++) {
        int b = store->stacks[s];
        if (live_block(store, b)) zt_project_tab_raise_top(out, b);
    }
    return true;
}

}  // namespace

// What the editor's catalogue was made of, and the templates compiled from it.
struct zt_scratchblocks_cache {
    zt_runtime_context* runtime = nullptr;
    uint64_t type_generation = 0;
    std::vector<const zt_block_type*> user_types;
    std::vector<std::string> user_spec_texts;
    zt_scratchblocks_catalog catalog{};
    zt_scratchblocks_row* rows = nullptr;
    zt_scratchblocks_template_set set{};

    ~zt_scratchblocks_cache() {
        std::free(rows);
        std::free(set.templates);
    }
};

namespace {

// The user blocks' types and spec texts as the catalogue would list them now.
void read_user_blocks(zt_editor* editor, std::vector<const zt_block_type*>& types, std::vector<std::string>& specs) {
    int users = std::clamp(editor->user_block_count, 0, ZT_MAX_USER_BLOCKS);
    types.clear();
    specs.clear();
    char spec[USER_SPEC_SIZE];
    for (int i = 0; i < users; i++) {
        const zt_user_block& definition = editor->user_blocks[i];
        types.push_back(definition.type);
        user_spec_escaped(&definition, spec, sizeof spec, false);
        specs.emplace_back(spec);
    }
}

// The editor's compiled templates, made again when a type came or went or a
// user block changed since the last call; NULL when they cannot be had.
const zt_scratchblocks_template_set* current_templates(zt_editor* editor) {
    if (editor->runtime == nullptr) return nullptr;
    zt_scratchblocks_cache*& cache = editor->scratchblocks_cache;
    std::vector<const zt_block_type*> user_types;
    std::vector<std::string> user_specs_now;
    read_user_blocks(editor, user_types, user_specs_now);
    if (cache != nullptr && cache->runtime == editor->runtime &&
        cache->type_generation == editor->runtime->type_generation && cache->user_types == user_types &&
        cache->user_spec_texts == user_specs_now && cache->set.templates != nullptr) {
        return &cache->set;
    }
    delete cache;
    cache = new (std::nothrow) zt_scratchblocks_cache;
    if (cache == nullptr) return nullptr;
    cache->runtime = editor->runtime;
    cache->type_generation = editor->runtime->type_generation;
    cache->user_types = std::move(user_types);
    cache->user_spec_texts = std::move(user_specs_now);
    zt_scratchblocks_make_catalog(&cache->catalog, editor, &cache->rows);
    zt_scratchblocks_build_templates(&cache->set, &cache->catalog, nullptr, 0);
    return cache->set.templates != nullptr ? &cache->set : nullptr;
}

}  // namespace

extern "C" {

void zt_scratchblocks_make_catalog(zt_scratchblocks_catalog* catalog, zt_editor* editor,
                                   zt_scratchblocks_row** rows_out) {
    if (rows_out != nullptr) *rows_out = nullptr;
    if (catalog == nullptr) return;
    std::memset(catalog, 0, sizeof *catalog);
    catalog->shape_of = zt_scratchblocks_shape_of;
    catalog->input_kind = zt_scratchblocks_input_kind;
    catalog->category_of = zt_scratchblocks_category_of;
    catalog->define_user_block = zt_scratchblocks_define_user_block;
    catalog->user_block_spec = zt_scratchblocks_user_spec;
    catalog->refuses = zt_scratchblocks_refuses;
    catalog->user = editor;

    int types = editor != nullptr && editor->runtime != nullptr ? zt_runtime_type_count(editor->runtime) : 0;
    int users = editor != nullptr ? std::clamp(editor->user_block_count, 0, ZT_MAX_USER_BLOCKS) : 0;
    size_t room = static_cast<size_t>(zt_blockspec_row_count()) + static_cast<size_t>(std::max(types, 0)) +
                  static_cast<size_t>(users);
    auto* rows = static_cast<zt_scratchblocks_row*>(std::malloc(room * sizeof(zt_scratchblocks_row)));
    if (rows == nullptr) return;
    int count = 0;

    const zt_block_spec_row* table = zt_blockspec_table();
    for (int i = 0; i < zt_blockspec_row_count(); i++) rows[count++] = {table[i].type_id, table[i].spec};

    const std::vector<std::string_view> builtin = sorted_builtin_ids();
    for (int i = 0; i < types; i++) {
        zt_block_type* type = zt_runtime_type_at(editor->runtime, i);
        if (type == nullptr || type->name == nullptr || type->spec == nullptr || type->spec[0] == '\0') continue;
        if (zt_eblock_type_refused(type)) continue;  // no text reads as it
        std::string_view name(type->name);
        if (name.starts_with(USER_PREFIX) || std::binary_search(builtin.begin(), builtin.end(), name)) continue;
        rows[count++] = {type->name, type->spec};
    }

    for (int i = 0; i < users; i++) {
        const zt_user_block& definition = editor->user_blocks[i];
        if (definition.type == nullptr || definition.type->name == nullptr) continue;
        user_spec_escaped(&definition, user_specs[i], sizeof user_specs[i], false);
        rows[count++] = {definition.type->name, user_specs[i]};
    }

    catalog->rows = rows;
    catalog->row_count = count;
    if (rows_out != nullptr) *rows_out = rows;
}

int zt_scratchblocks_shape_of(const char* type_id, void* user) {
    zt_block_type* type = find_type(user, type_id);
    if (type == nullptr) return -1;
    if (zt_eblock_type_is_cap(type)) return ZT_SB_SHAPE_CAP;
    switch (zt_eblock_type_shape(type)) {
        case ZT_SHAPE_CLASS_HAT: return ZT_SB_SHAPE_HAT;
        case ZT_SHAPE_CLASS_C1: return ZT_SB_SHAPE_C;
        case ZT_SHAPE_CLASS_C2:
        case ZT_SHAPE_CLASS_C3: return ZT_SB_SHAPE_C_ELSE;
        case ZT_SHAPE_CLASS_REPORTER: return ZT_SB_SHAPE_REPORTER;
        case ZT_SHAPE_CLASS_BOOLEAN: return ZT_SB_SHAPE_BOOLEAN;
        default: return ZT_SB_SHAPE_STACK;
    }
}

bool zt_scratchblocks_refuses(const char* type_id, void* user) {
    return zt_eblock_type_refused(find_type(user, type_id));
}

int zt_scratchblocks_input_kind(const char* type_id, int input, void* user) {
    zt_block_type* type = find_type(user, type_id);
    if (type == nullptr || input < 0 || input >= std::min(type->input_spec_count, ZT_EBLOCK_INPUTS)) {
        return ZT_SB_INPUT_ANY;
    }
    int flags = zt_type_input_flags(type, input);
    if ((flags & ZT_INPUT_STACK_CODE) != 0) return ZT_SB_INPUT_SUBSTACK;
    if ((flags & ZT_INPUT_BOOLEAN) != 0) return ZT_SB_INPUT_BOOLEAN;
    if (std::string_view(type_id).starts_with(USER_PREFIX)) return ZT_SB_INPUT_NUMBER;
    int code = type->input_specs != nullptr ? type->input_specs[input].type : 0;
    return code == ZT_TAG_INT || code == ZT_TAG_REAL ? ZT_SB_INPUT_NUMBER : ZT_SB_INPUT_ANY;
}

const char* zt_scratchblocks_category_of(const char* type_id, void* user) {
    zt_editor* editor = editor_of(user);
    if (editor == nullptr || find_type(user, type_id) == nullptr) return "extension";
    int index = zt_palette_category_of_name(editor, type_id);
    if (index < 0 || index >= std::min(editor->palette_category_count, ZT_PALETTE_MAX_CATEGORIES)) return "extension";
    const char* name = editor->palette_categories[index].name;
    for (const category_word& row : CATEGORY_WORDS) {
        if (std::strcmp(row.palette, name) == 0) return row.word;
    }
    return "extension";
}

const char* zt_scratchblocks_user_spec(const char* name, void* user) {
    zt_editor* editor = editor_of(user);
    if (editor == nullptr || name == nullptr) return nullptr;
    const zt_user_block* definition = zt_userblock_find(editor, name);
    if (definition == nullptr) return nullptr;
    user_spec_escaped(definition, readable_spec, sizeof readable_spec, true);
    return readable_spec;
}

void zt_scratchblocks_define_user_block(const char* name, const zt_user_block_part* parts, int part_count,
                                        unsigned char flag, void* user) {
    zt_editor* editor = editor_of(user);
    if (editor == nullptr || name == nullptr) return;
    zt_user_block* definition = zt_userblock_find(editor, name);
    if (definition == nullptr) {
        definition = zt_userblock_add(editor, name);
        if (definition == nullptr) return;
        definition->definition_tab = -1;
    }
    int n = std::clamp(part_count, 0, ZT_USER_BLOCK_PARTS);
    for (int i = 0; i < n; i++) {
        definition->parts[i].kind = parts[i].kind;
        zt_utf8_copy(definition->parts[i].text, sizeof definition->parts[i].text, parts[i].text);
    }
    definition->part_count = n;
    zt_userblock_make_input_names(definition);
    // A definition that reports a value is a reporter from its first use on,
    // before its body's "devolva" blocks are scanned (which name the output).
    if (flag != 0 && definition->output_count == 0) {
        definition->output_count = 1;
        zt_utf8_copy(definition->output_names[0], sizeof definition->output_names[0], "resultado");
    }
    long index = definition - editor->user_blocks;
    if (index >= 0 && index < ZT_MAX_USER_BLOCKS) imported_flags[index] = 1;
}

bool zt_scratchblocks_imported_flag(int definition) {
    return definition >= 0 && definition < ZT_MAX_USER_BLOCKS && imported_flags[definition] != 0;
}

void zt_scratchblocks_clear_imported_flags(void) { std::memset(imported_flags, 0, sizeof imported_flags); }

char* zt_scratchblocks_tab_to_text(zt_editor* editor, const zt_block_store* store, int root) {
    if (store == nullptr) return nullptr;
    zt_project_tab document{};
    char* text = nullptr;
    if (fill_document_tab(store, root, &document)) {
        const zt_scratchblocks_template_set* set = editor != nullptr ? current_templates(editor) : nullptr;
        if (set != nullptr) {
            text = zt_scratchblocks_export_with(&document, set);
        } else {
            zt_scratchblocks_catalog catalog;
            zt_scratchblocks_row* rows = nullptr;
            zt_scratchblocks_make_catalog(&catalog, editor, &rows);
            text = zt_scratchblocks_export(&document, &catalog);
            std::free(rows);
        }
    }
    zt_project_tab_clear(&document);
    return text;
}

bool zt_scratchblocks_needs_type_tag(zt_editor* editor, const char* type_id) {
    if (editor == nullptr || type_id == nullptr) return false;
    const zt_scratchblocks_template_set* set = current_templates(editor);
    if (set == nullptr) return false;
    for (int i = 0; i < set->count; i++) {
        const zt_scratchblocks_template& tpl = set->templates[i];
        if (tpl.builtin || tpl.type_id == nullptr || std::strcmp(tpl.type_id, type_id) != 0) continue;
        return tpl.shadowed;
    }
    return false;
}

void zt_scratchblocks_register_imported(zt_editor* editor) {
    if (editor == nullptr) return;
    bool defined = false;
    for (int i = 0; i < std::min(editor->user_block_count, ZT_MAX_USER_BLOCKS); i++) {
        if (!imported_flags[i]) continue;
        zt_userblock_register(editor, &editor->user_blocks[i]);
        defined = true;
    }
    // The palette shows the new user blocks before their uses are laid out.
    if (defined) zt_palette_rebuild(editor);
}

void zt_scratchblocks_place_column(zt_block_store* store, float x, float y) {
    if (store == nullptr) return;
    std::vector<int> roots;
    for (int s = 0; s < store->stack_count; s++) {
        int b = store->stacks[s];
        if (!live_block(store, b)) continue;
        store->blocks[b].x = x;
        store->blocks[b].y = y;
        roots.push_back(b);
    }
    if (roots.size() < 2) {
        zt_eblock_relayout_all(store);
        return;
    }
    zt_scratchblocks_place_below(store, roots.data(), static_cast<int>(roots.size()));
}

}  // extern "C"

namespace {

// Lays the store out and moves each root after the first to the gap below
// the box of the stack before it (the store laid out again after each move).
void zt_scratchblocks_place_below(zt_block_store* store, const int* roots, int count) {
    if (store == nullptr || roots == nullptr || count < 2) return;
    zt_eblock_relayout_all(store);
    // A stack's box moves with its first block: one layout gives every box.
    float previous_bottom = 0.0f;
    bool have_previous = false;
    for (int i = 0; i < count; i++) {
        if (!live_block(store, roots[i])) continue;
        float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
        zt_eblock_stack_bounds(store, roots[i], &min_x, &min_y, &max_x, &max_y);
        if (max_y < min_y) continue;  // an empty box
        float dy = have_previous ? previous_bottom + ZT_SB_STACK_GAP - min_y : 0.0f;
        store->blocks[roots[i]].y += dy;
        previous_bottom = max_y + dy;
        have_previous = true;
    }
    zt_eblock_relayout_all(store);
}

}  // namespace

extern "C" {

void zt_scratchblocks_cache_free(zt_editor* editor) {
    if (editor == nullptr) return;
    delete editor->scratchblocks_cache;
    editor->scratchblocks_cache = nullptr;
}

}  // extern "C"

namespace {

// True when no slot of the store holds a block.
bool store_is_empty(const zt_block_store* store) {
    for (int i = 0; i < store->used_count && i < store->slot_count; i++) {
        if (store->blocks[i].in_use) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int zt_scratchblocks_import_store(zt_editor* editor, zt_block_store* store, const char* text, float x, float y,
                                  int* out_roots, int max_roots, char* error, size_t error_size, bool all_or_nothing) {
    std::vector<std::string> problems;
    int made = zt_scratchblocks_import_into(editor, store, text, x, y, out_roots, max_roots, &problems, all_or_nothing);
    zt_scratchblocks_summarize_problems(problems, "", error, error_size);
    return made;
}

}  // extern "C"

int zt_scratchblocks_import_into(zt_editor* editor, zt_block_store* store, const char* text, float x, float y,
                                 int* out_roots, int max_roots, std::vector<std::string>* problems,
                                 bool all_or_nothing, std::vector<std::string>* notes) {
    if (notes != nullptr) notes->clear();
    std::vector<std::string> found;
    if (problems == nullptr) problems = &found;
    problems->clear();
    if (editor == nullptr || store == nullptr || text == nullptr) return -1;
    zt_scratchblocks_catalog catalog;
    zt_scratchblocks_row* rows = nullptr;
    zt_scratchblocks_make_catalog(&catalog, editor, &rows);

    if (all_or_nothing) {
        // A trial without telling the editor about definitions: any problem and nothing changes.
        zt_scratchblocks_catalog trial = catalog;
        trial.define_user_block = nullptr;
        zt_project_tab probe{};
        int made = zt_scratchblocks_import_all(text, &probe, &trial, problems);
        zt_project_tab_clear(&probe);
        if (made < 0 || !problems->empty()) {
            std::free(rows);
            return -1;
        }
    }

    zt_scratchblocks_clear_imported_flags();
    zt_project_tab document{};
    int made = zt_scratchblocks_import_all(text, &document, &catalog, problems, notes);
    std::free(rows);
    zt_scratchblocks_register_imported(editor);
    if (made <= 0) {
        zt_project_tab_clear(&document);
        return made;
    }

    zt_block_store loaded{};
    // Blocks made from here on are this import's (copies take serials of their own).
    const uint64_t before = zt_eblock_last_serial();
    zt_eblock_load_document_tab(editor, &document, &loaded);
    zt_project_tab_clear(&document);
    int needed = 0;
    for (int i = 0; i < loaded.slot_count; i++) needed += loaded.blocks[i].in_use ? 1 : 0;
    // Free slots: those never used and those given back.
    int room = ZT_STORE_MAX_BLOCKS - store->used_count + store->free_count;
    if (needed > room) {
        char limit[96];
        zt_utf8_format(limit, sizeof limit, "limite de blocos: a aba comporta %d blocos", ZT_STORE_MAX_BLOCKS);
        problems->emplace_back(limit);
        zt_eblock_store_free(&loaded);
        return -1;
    }
    // A store without a block (a new tab) takes the loaded blocks as they
    // stand instead of a copy of each: a long import moves its blocks once.
    bool adopted = store_is_empty(store);
    if (adopted) {
        std::swap(*store, loaded);
        store->layout_signature = 0;
    } else {
        zt_eblock_store_make_room(store, store->used_count + needed);
    }
    int count = 0;
    std::vector<int> placed;
    const zt_block_store& from = adopted ? *store : loaded;
    for (int s = 0; s < from.stack_count; s++) {
        int source = from.stacks[s];
        int copy = adopted ? source : zt_eblock_copy_tree(&loaded, source, store, true);
        if (copy < 0) continue;
        store->blocks[copy].x = x;
        store->blocks[copy].y = y;
        if (!adopted) zt_eblock_stack_add(store, copy);
        placed.push_back(copy);
        if (out_roots != nullptr && count < max_roots) out_roots[count] = copy;
        count++;
    }
    zt_eblock_store_free(&loaded);
    zt_scratchblocks_place_below(store, placed.data(), static_cast<int>(placed.size()));
    // A define hat whose name was in use runs from now on, and the notes say so.
    zt_userblock_follow_bodies(editor, true);
    zt_userblock_note_replacements(editor, store, before, notes);
    return count;
}
