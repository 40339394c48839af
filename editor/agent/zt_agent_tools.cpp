// The agent tool table (names, titles, descriptions, flags and argument
// schemas of the 22 tools), the small helpers every handler uses, and the
// argument conventions the editor tools share: which tab a call addresses,
// how blocks and inputs are named, where a free place is, how shapes and
// input kinds are spelled, and which block types an agent may create.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zt_agent.h"
#include "zt_a11y_blocks.h"
#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_json.h"
#include "zt_blockspec.h"
#include "zt_palette.h"
#include "zt_runtime.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// --- Schemas ----------------------------------------------------------------

#define ZT_ARG_TAB R"J("tab":{"type":["string","integer"],"description":"Aba (nome ou numero); padrao: a atual"})J"
// Each of these fragments is one member of a schema's "properties" object. Neighbouring string
// literals are joined at compile time, so the commas between members must be written where the
// fragments are used.
#define ZT_ARG_INPUTS R"J("inputs":{"type":["object","array"],"description":"Valores dos campos: {\"vezes\": 10} ou [10]"})J"
// Used through ZT_ARG_PLACE by add_block and move_block, whose description promises a free place
// when x is left out. The plain ZT_ARG_X makes no such promise.
#define ZT_ARG_X_FREE R"J("x":{"type":"number","description":"Posicao na area de scripts (padrao: um lugar livre)"})J"
#define ZT_ARG_X R"J("x":{"type":"number"})J"
#define ZT_ARG_Y R"J("y":{"type":"number"})J"
#define ZT_ARG_BELOW R"J("below":{"type":"integer","description":"Encaixa embaixo deste bloco"})J"
#define ZT_ARG_INTO R"J("into":{"type":"integer","description":"Bloco que recebe: num campo (input) ou numa boca (mouth)"})J"
// Both kinds are allowed because zt_mcp_input_index looks for a name first and then for a number.
#define ZT_ARG_INPUT R"J("input":{"type":["string","integer"],"description":"Campo do bloco into (nome ou numero)"})J"
#define ZT_ARG_MOUTH R"J("mouth":{"type":"integer","description":"Boca do bloco C into (0 = primeira)"})J"
#define ZT_ARG_STACK R"J("stack":{"type":"integer"})J"
#define ZT_ARG_CODE R"J("code":{"type":"string"})J"
// The parts are expanded where this macro is used, not here, so they must all stay defined until
// the end of the tool table.
#define ZT_ARG_PLACE ZT_ARG_X_FREE "," ZT_ARG_Y "," ZT_ARG_BELOW "," ZT_ARG_INTO "," ZT_ARG_INPUT "," ZT_ARG_MOUTH

// An object with no properties that refuses extra ones, shared by the tools that take no
// arguments.
constexpr const char* NO_ARGUMENTS = R"J({"type":"object","properties":{},"additionalProperties":false})J";

// The tool names in this text are plain words that nothing ties to the table, so renaming a tool
// there means changing them here as well. The promise about ids rests on blocks being addressed by
// serial and not by slot, see zt_agent_block_id.
constexpr const char* INSTRUCTIONS =
    "Zentro: editor de blocos em portugues, onde programas sao pilhas de blocos encaixados. "
    "Leia as pilhas com list_stacks (codigo em scratchblocks + ids dos blocos) e edite com add_scratchblocks / "
    "replace_stack (codigo inteiro) ou add_block / move_block / set_inputs / delete_block (bloco a bloco). Os rotulos "
    "aceitos estao em list_block_types. Rode com run e leia o resultado com get_output. Posicoes (x, y) sao da area de "
    "scripts; ids valem dentro de uma aba e nunca sao reaproveitados (um id apagado nao volta).";

// Short names keep the rows below readable. A row combines them with |, and 0 means none of the
// three; each read-only row here is also marked idempotent.
constexpr int R = ZT_MCP_READ_ONLY;
constexpr int D = ZT_MCP_DESTRUCTIVE;
constexpr int I = ZT_MCP_IDEMPOTENT;

// Columns are name, title, description, argument schema, flags and handler. One row too many fails
// to compile, but one too few leaves a zeroed row with null pointers at the end, so
// ZT_AGENT_TOOL_COUNT must change together with the rows.
const zt_mcp_tool_row TOOLS[ZT_AGENT_TOOL_COUNT] = {
    {"get_editor", "Estado do editor",
     "Abas (numero, nome, tipo, qual e a atual), categorias da paleta e se ha scripts rodando.", NO_ARGUMENTS, R | I,
     zt_mcp_tool_get_editor},
    {"list_block_types", "Tipos de bloco",
     "Blocos da paleta: tipo, rotulo (o texto usado em scratchblocks), categoria, forma e campos. Filtre por categoria "
     "ou por um trecho do nome.",
     R"J({"type":"object","properties":{"category":{"type":"string"},"query":{"type":"string"}},"additionalProperties":false})J", R | I,
     zt_mcp_tool_list_block_types},
    {"list_stacks", "Pilhas da aba",
     "Cada pilha da aba: id, posicao, o codigo em scratchblocks e a lista dos blocos com id, rotulo, relacao (abaixo, "
     "boca k, campo x) e campos. Use os ids nas outras ferramentas.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_TAB "},\"additionalProperties\":false}", R | I, zt_mcp_tool_list_stacks},
    {"get_scratchblocks", "Pilha em scratchblocks",
     "Converte uma pilha (ou a aba inteira, sem stack) para a notacao do forum do Scratch.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_TAB "," ZT_ARG_STACK "},\"additionalProperties\":false}", R | I, zt_mcp_tool_get_scratchblocks},
    {"add_scratchblocks", "Adicionar pilhas (scratchblocks)",
     "Cria pilhas a partir de codigo em scratchblocks (uma pilha por bloco de linhas separado por linha vazia; C fecha "
     "com \"end\"). Aceita os rotulos em ingles do Scratch e os de list_block_types.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_CODE "," ZT_ARG_TAB "," ZT_ARG_X "," ZT_ARG_Y
     "},\"required\":[\"code\"],\"additionalProperties\":false}",
     0, zt_mcp_tool_add_scratchblocks},
    {"replace_stack", "Trocar uma pilha",
     "Substitui a pilha pelo codigo em scratchblocks, no mesmo lugar. Se o codigo nao virar nenhuma pilha, nada muda.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_STACK "," ZT_ARG_CODE "," ZT_ARG_TAB
     "},\"required\":[\"stack\",\"code\"],\"additionalProperties\":false}",
     D, zt_mcp_tool_replace_stack},
    {"delete_stack", "Apagar uma pilha", "Apaga a pilha inteira.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_STACK "," ZT_ARG_TAB "},\"required\":[\"stack\"],\"additionalProperties\":false}", D | I,
     zt_mcp_tool_delete_stack},
    {"move_stack", "Mover uma pilha", "Leva a pilha para (x, y) na area de scripts.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_STACK "," ZT_ARG_X "," ZT_ARG_Y "," ZT_ARG_TAB
     "},\"required\":[\"stack\",\"x\",\"y\"],\"additionalProperties\":false}",
     I, zt_mcp_tool_move_stack},
    {"add_block", "Adicionar um bloco",
     "Cria um bloco do tipo dado (veja list_block_types), com os campos, solto (x, y) ou encaixado: embaixo de outro "
     "(below), num campo (into + input) ou numa boca de bloco C (into + mouth).",
     "{\"type\":\"object\",\"properties\":{\"type\":{\"type\":\"string\"}," ZT_ARG_INPUTS "," ZT_ARG_PLACE
     "," ZT_ARG_TAB "},\"required\":[\"type\"],\"additionalProperties\":false}",
     0, zt_mcp_tool_add_block},
    {"move_block", "Mover um bloco",
     "Tira o bloco (com os que estao embaixo dele, como ao arrastar; alone = true leva so ele e os de baixo sobem) e o "
     "coloca solto ou encaixado.",
     "{\"type\":\"object\",\"properties\":{\"block\":{\"type\":\"integer\"},\"alone\":{\"type\":\"boolean\"},"
     ZT_ARG_PLACE "," ZT_ARG_TAB "},\"required\":[\"block\"],\"additionalProperties\":false}",
     0, zt_mcp_tool_move_block},
    {"delete_block", "Apagar um bloco",
     "Apaga o bloco (com o que esta encaixado nele); os de baixo sobem. with_below = true apaga tambem os de baixo.",
     "{\"type\":\"object\",\"properties\":{\"block\":{\"type\":\"integer\"},\"with_below\":{\"type\":\"boolean\"},"
     ZT_ARG_TAB "},\"required\":[\"block\"],\"additionalProperties\":false}",
     D, zt_mcp_tool_delete_block},
    {"set_inputs", "Mudar campos de um bloco", "Escreve valores nos campos vazios do bloco.",
     "{\"type\":\"object\",\"properties\":{\"block\":{\"type\":\"integer\"}," ZT_ARG_INPUTS "," ZT_ARG_TAB
     "},\"required\":[\"block\",\"inputs\"],\"additionalProperties\":false}",
     I, zt_mcp_tool_set_inputs},
    {"run", "Rodar",
     "Sem stack: a bandeira verde (todos os \"quando a bandeira for clicado\"). Com stack: roda aquela pilha. Os "
     "scripts seguem rodando nos quadros seguintes: veja get_output.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_STACK "," ZT_ARG_TAB "},\"additionalProperties\":false}", 0,
     zt_mcp_tool_run},
    {"stop", "Parar", "O botao vermelho: para todos os scripts.", NO_ARGUMENTS, I, zt_mcp_tool_stop},
    {"get_output", "Saida", "O que os scripts escreveram (console), as variaveis e se ainda ha script rodando.",
     NO_ARGUMENTS, R | I, zt_mcp_tool_get_output},
    {"new_tab", "Nova aba", "Cria uma aba de blocos em branco e a seleciona.",
     R"J({"type":"object","properties":{"name":{"type":"string"}},"additionalProperties":false})J", 0, zt_mcp_tool_new_tab},
    {"select_tab", "Selecionar aba", "Mostra a aba no editor.",
     "{\"type\":\"object\",\"properties\":{" ZT_ARG_TAB "},\"required\":[\"tab\"],\"additionalProperties\":false}", I, zt_mcp_tool_select_tab},
    {"save_project", "Salvar projeto", "Salva o projeto inteiro num arquivo .json (sobrescreve).",
     R"J({"type":"object","properties":{"path":{"type":"string"}},"required":["path"],"additionalProperties":false})J", D | I,
     zt_mcp_tool_save_project},
    {"open_project", "Abrir projeto",
     "Abre um projeto .json (ou .txt em scratchblocks). Substitui o que esta aberto.",
     R"J({"type":"object","properties":{"path":{"type":"string"}},"required":["path"],"additionalProperties":false})J", D, zt_mcp_tool_open_project},
    {"ui_tree", "Interface (arvore acessivel)",
     "A interface do editor como arvore: papel, nome, valor, estados e retangulo de cada componente. within = nome de "
     "um componente para ver so a parte dele.",
     R"J({"type":"object","properties":{"within":{"type":"string"}},"additionalProperties":false})J", R | I, zt_mcp_tool_ui_tree},
    {"ui_action", "Usar a interface",
     "Age num componente achado por papel e nome (como em ui_tree): activate (clicar), menu, edit, ou drop (arrastar "
     "ate target_role/target_name).",
     R"J({"type":"object","properties":{"role":{"type":"string"},"name":{"type":"string"},"within":{"type":"string"},)J"
     R"J("action":{"type":"string","enum":["activate","menu","edit","drop"]},"target_role":{"type":"string"},)J"
     R"J("target_name":{"type":"string"},"target_within":{"type":"string"}},"required":["name"],"additionalProperties":false})J",
     0, zt_mcp_tool_ui_action},
    {"ui_type", "Digitar", "Digita texto no componente com o foco e/ou aperta uma tecla (enter, escape...).",
     R"J({"type":"object","properties":{"text":{"type":"string"},"key":{"type":"string"}},"additionalProperties":false})J", 0, zt_mcp_tool_ui_type},
};

#undef ZT_ARG_TAB
#undef ZT_ARG_INPUTS
#undef ZT_ARG_X_FREE
#undef ZT_ARG_X
#undef ZT_ARG_Y
#undef ZT_ARG_BELOW
#undef ZT_ARG_INTO
#undef ZT_ARG_INPUT
#undef ZT_ARG_MOUTH
#undef ZT_ARG_STACK
#undef ZT_ARG_CODE
#undef ZT_ARG_PLACE

// Limit of one zt_mcp_text_appendf call: 511 bytes of text and the terminating zero.
constexpr size_t TEXT_PIECE = 512;
// Capacity of a text at its first allocation; zt_agent_text_append doubles from there.
constexpr size_t FIRST_TEXT = 1024;

}  // namespace

extern "C" {

// Gives no length: a caller walks ZT_AGENT_TOOL_COUNT rows. The table is static, so the pointer
// stays valid and must not be freed.
const zt_mcp_tool_row* zt_agent_tool_table(void) { return TOOLS; }
const char* zt_agent_instructions(void) { return INSTRUCTIONS; }

// ---------------------------------------------------------------------------
// Small helpers of the tool handlers
// ---------------------------------------------------------------------------

zt_editor* zt_agent_editor(void* user) { return static_cast<zt_editor*>(user); }

// Loops over tabs use this in place of the raw field, so that an index below the result is also
// below ZT_MAX_TABS.
int zt_agent_tab_count(const zt_editor* editor) { return std::clamp(editor->tab_count, 0, ZT_MAX_TABS); }

const char* zt_agent_yes_no(bool value) { return value ? "sim" : "nao"; }

// An index within slot_count is not enough, since a slot may be free. The tests run from left to
// right, so the block is read only after the pointers and the range have been checked.
bool zt_agent_block_live(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

// ---------------------------------------------------------------------------
// Shared arguments
// ---------------------------------------------------------------------------

int zt_mcp_arg_tab(zt_editor* editor, zt_mcp_call* call) {
    // Gives a tab index, or -1 with the error already written to the call, so a handler only has
    // to return. A missing argument and an explicit null both mean the current tab.
    zt_json_node* value = zt_mcp_args_get(call, "tab");
    int count = zt_agent_tab_count(editor);
    switch (zt_json_kind(value)) {
        case ZT_JSON_NULL: return editor->current_tab;
        case ZT_JSON_NUMBER: {
            long long whole = 0;
            if (!zt_agent_json_integer(value, &whole)) {
                zt_mcp_result_error(call, "\"tab\" deve ser o nome da aba ou um numero inteiro (veja get_editor)");
                return -1;
            }
            // The range is checked before narrowing to int. A number such as 4294967296 does not
            // fit an int and could otherwise turn into the index of an existing tab.
            double number = static_cast<double>(whole);
            if (!(number >= 0 && number < count)) {
                // Clamped only for the message: the number may lie beyond int.
                double shown = std::isfinite(number) ? std::clamp(number, -1e9, 1e9) : -1;
                // A request for tab 5000000000 is reported as 1000000000, because the cast needs a
                // value that fits an int.
                zt_mcp_result_error(call, "Aba %d nao existe (ha %d abas; veja get_editor)", static_cast<int>(shown), count);
                return -1;
            }
            return static_cast<int>(number);
        }
        case ZT_JSON_STRING: {
            const char* name = zt_json_as_string(value);
            // With equal names the first tab wins and the others can be reached only by number. A
            // string of digits such as "2" is compared as a name and never taken as an index.
            for (int i = 0; i < count; i++) {
                if (std::strcmp(editor->tabs[i].name, name) == 0) return i;
            }
            zt_mcp_result_error(call, "Aba \"%s\" nao existe (veja get_editor)", name);
            return -1;
        }
        default:
            // Covers the absent argument whatever kind zt_json_kind gives for it; the kinds left
            // over are errors.
            if (value == nullptr) return editor->current_tab;
            zt_mcp_result_error(call, "\"tab\" deve ser o nome da aba ou um numero inteiro (veja get_editor)");
            return -1;
    }
}

// Narrows zt_mcp_arg_tab to tabs that hold blocks. On null the error is already in the call and
// out_index is untouched; out_index itself may be null.
zt_tab* zt_agent_block_tab(zt_editor* editor, zt_mcp_call* call, int* out_index) {
    int index = zt_mcp_arg_tab(editor, call);
    int count = zt_agent_tab_count(editor);
    // The upper bound matters because zt_mcp_arg_tab returns current_tab without checking it.
    if (index < 0 || index >= count) {
        // A negative index has been reported by zt_mcp_arg_tab, so a second message here would
        // only replace or repeat it.
        if (index >= 0) zt_mcp_result_error(call, "Aba %d nao existe (ha %d abas; veja get_editor)", index, count);
        return nullptr;
    }
    zt_tab* tab = &editor->tabs[index];
    if (!zt_tab_kind_of(tab)->holds_blocks) {
        zt_mcp_result_error(call, "A aba \"%s\" nao e de blocos", tab->name);
        return nullptr;
    }
    if (out_index != nullptr) *out_index = index;
    return tab;
}

// Agents get the block's serial and not its slot. 0 stands for no live block, and
// zt_agent_block_slot in turn finds nothing for 0.
zt_agent_id zt_agent_block_id(const zt_block_store* store, int slot) {
    return zt_agent_block_live(store, slot) ? static_cast<zt_agent_id>(store->blocks[slot].serial) : 0;
}

// The inverse of zt_agent_block_id, by a scan over the slots. Live slots alone are compared, so a
// serial left in a free slot cannot match. The slot is meant for immediate use; ids are what may
// be kept between calls.
int zt_agent_block_slot(const zt_block_store* store, zt_agent_id id) {
    if (store == nullptr || store->blocks == nullptr || id == 0) return -1;
    for (int i = 0; i < store->slot_count; i++) {
        if (store->blocks[i].in_use && store->blocks[i].serial == id) return i;
    }
    return -1;
}

// Accepts any number without a fractional part: 3.0 gives 3, while 3.5 is refused. On false, out
// keeps its old value.
bool zt_agent_json_integer(const zt_json_node* node, long long* out) {
    if (zt_json_kind(node) != ZT_JSON_NUMBER) return false;
    double value = zt_json_as_number(node, NAN);
    constexpr double LIMIT = 9007199254740992.0;  // 2^53: every integer below is exact
    // Finiteness is tested first, and the limit also guarantees that the cast to long long below
    // is defined.
    if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > LIMIT) return false;
    *out = static_cast<long long>(value);
    return true;
}

// Turns an id argument into a slot of this tab's store. -1 means an error was written, with
// separate messages for a missing argument, a value that is no integer and an id without a live
// block.
int zt_mcp_arg_block(zt_mcp_call* call, zt_tab* tab, const char* name) {
    if (!zt_mcp_args_has(call, name)) {
        zt_mcp_result_error(call, "Falta o argumento \"%s\"", name);
        return -1;
    }
    long long id = 0;
    if (!zt_agent_json_integer(zt_mcp_args_get(call, name), &id)) {
        zt_mcp_result_error(call, "\"%s\" deve ser um id inteiro, como list_stacks mostra (nada foi mudado)", name);
        return -1;
    }
    // Zero and negative numbers are ruled out before the cast, so a negative number is never
    // converted into an id.
    int slot = id > 0 ? zt_agent_block_slot(&tab->store, static_cast<zt_agent_id>(id)) : -1;
    if (slot < 0) {
        zt_mcp_result_error(call, "Bloco %lld nao existe na aba \"%s\" (veja list_stacks)", id, tab->name);
        return -1;
    }
    return slot;
}

// Finds an input by name or by zero-based position and gives -1 when there is none. It writes no
// error, so the caller has to report it.
int zt_mcp_input_index(const zt_block_type* type, const zt_json_node* node) {
    if (type == nullptr || node == nullptr) return -1;
    int count = zt_eblock_type_input_count(type);
    double k = -1;
    if (zt_json_kind(node) == ZT_JSON_NUMBER) {
        long long whole = 0;
        if (!zt_agent_json_integer(node, &whole)) return -1;
        k = static_cast<double>(whole);
    } else if (zt_json_kind(node) == ZT_JSON_STRING) {
        const char* text = zt_json_as_string(node);
        // Names go before positions: an input named "1" is found by that name even when it is not
        // at position 1. Among equal names the first wins.
        for (int i = 0; i < count; i++) {
            const char* name = type->input_specs[i].name;
            if (name != nullptr && std::strcmp(name, text) == 0) return i;
        }
        // Nine digits are the most that surely fit: 999999999 is below the largest 32-bit int, so
        // atoi cannot overflow.
        if (text[0] == '\0' || std::strlen(text) > 9) return -1;
        for (const char* p = text; *p != '\0'; p++) {
            // Refuses signs and blanks, which atoi would let through: "-1", "+1" and " 1" are not
            // positions.
            if (*p < '0' || *p > '9') return -1;
        }
        k = std::atoi(text);
    } else {
        return -1;
    }
    // k is still a double here because a JSON number may be far beyond int; the cast comes only
    // after the range test.
    return k >= 0 && k < count ? static_cast<int>(k) : -1;
}

// Writes text such as "0=vezes, 1=?", with the positions zt_mcp_input_index accepts and "?" for an
// input without a name. The buffer must hold ZT_AGENT_INPUT_LIST_SIZE bytes.
void zt_mcp_input_list(const zt_block_type* type, char* buffer) {
    int count = zt_eblock_type_input_count(type);
    if (count == 0) {
        std::snprintf(buffer, ZT_AGENT_INPUT_LIST_SIZE, "(nenhum)");
        return;
    }
    size_t used = 0;
    buffer[0] = '\0';
    for (int i = 0; i < count; i++) {
        const char* name = type->input_specs[i].name;
        int n = zt_utf8_format(buffer + used, ZT_AGENT_INPUT_LIST_SIZE - used, "%s%d=%s", i > 0 ? ", " : "", i,
                               name != nullptr && name[0] != '\0' ? name : "?");
        // The first entry that does not fit ends the list. Stopping here keeps used below the
        // size, so the space left, an unsigned subtraction, cannot wrap around.
        if (n < 0 || used + static_cast<size_t>(n) >= ZT_AGENT_INPUT_LIST_SIZE) break;
        used += static_cast<size_t>(n);
    }
}

// The place is at the left margin, one margin below the lowest stack. With bottoms at 100 and 240,
// y is 240 plus the margin; with no stacks, both coordinates are the margin.
void zt_mcp_free_spot(zt_tab* tab, float* x, float* y) {
    float spot = ZT_AGENT_FREE_MARGIN;
    const zt_block_store* store = &tab->store;
    for (int k = 0; k < store->stack_count; k++) {
        int root = store->stacks[k];
        if (!zt_agent_block_live(store, root)) continue;
        // Zeroes are a harmless start: a box left at zero asks for no more than the margin that
        // spot already has.
        float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
        // The layout's remembered boxes: only the stacks laid out since are measured again.
        zt_layout_stack_box(store, k, &min_x, &min_y, &max_x, &max_y);
        // Boxes turned upside down are ignored. Taking the maximum keeps stacks above the origin
        // from pulling the place above the margin.
        if (max_y >= min_y) spot = std::max(spot, max_y + ZT_AGENT_FREE_MARGIN);
    }
    *x = ZT_AGENT_FREE_MARGIN;
    *y = spot;
}

// Starts from a null text with length and capacity 0, since realloc of null allocates. The piece
// needs no terminating zero, as n gives its length. The caller owns the text and releases it with
// free.
void zt_agent_text_append(char** text, size_t* length, size_t* capacity, const char* piece, size_t n) {
    size_t needed = *length + n + 1;
    if (needed > *capacity) {
        // Doubling keeps the number of copies low for long listings. An empty text that needs 3000
        // bytes goes from 1024 to 2048 to 4096.
        size_t grown = *capacity > 0 ? *capacity : FIRST_TEXT;
        while (grown < needed) grown *= 2;
        auto* resized = static_cast<char*>(std::realloc(*text, grown));
        // A failed realloc leaves the old block valid, so text, length and capacity still agree;
        // the piece is dropped and the caller is not told.
        if (resized == nullptr) return;
        *text = resized;
        *capacity = grown;
    }
    std::memcpy(*text + *length, piece, n);
    (*text)[*length + n] = '\0';
    *length += n;
}

// One call adds at most TEXT_PIECE - 1 bytes. Text that may be longer, such as a whole listing,
// belongs in zt_agent_text_append.
void zt_mcp_text_appendf(char** text, size_t* length, size_t* capacity, const char* format, ...) {
    char piece[TEXT_PIECE];
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(piece, sizeof piece, format, args);
    va_end(args);
    // The length is measured on the piece itself, so exactly the bytes that were written are
    // appended.
    zt_agent_text_append(text, length, capacity, piece, std::strlen(piece));
}

// A missing argument gives the fallback, which is not checked against the range. On false the
// error is in the call and out is untouched.
bool zt_agent_arg_position(zt_mcp_call* call, const char* name, float fallback, float* out) {
    if (!zt_mcp_args_has(call, name)) {
        *out = fallback;
        return true;
    }
    double value = zt_mcp_args_number(call, name, NAN);
    // NAN, the fallback of the read above, fails here with the same message as a number out of
    // range. The test is made on the double, before it is narrowed to float.
    if (!std::isfinite(value) || std::fabs(value) > ZT_AGENT_MAX_POSITION) {
        zt_mcp_result_error(call, "\"%s\" deve ser um numero entre -%.0f e %.0f", name, ZT_AGENT_MAX_POSITION,
                            ZT_AGENT_MAX_POSITION);
        return false;
    }
    *out = static_cast<float>(value);
    return true;
}

// ---------------------------------------------------------------------------
// Names, kinds, offered types, labels and categories
// ---------------------------------------------------------------------------

const char* zt_agent_shape_name(const zt_block_type* type) {
    // Has to come before the switch, which has no case for caps and would name such a block by its
    // shape class alone.
    if (zt_eblock_type_is_cap(type)) return "c_tampa";
    switch (zt_eblock_type_shape(type)) {
        case ZT_SHAPE_CLASS_HAT: return "chapeu";
        // The three C classes share one word, so the answer does not tell how many mouths the
        // block has.
        case ZT_SHAPE_CLASS_C1:
        case ZT_SHAPE_CLASS_C2:
        case ZT_SHAPE_CLASS_C3: return "c";
        case ZT_SHAPE_CLASS_REPORTER: return "reporter";
        case ZT_SHAPE_CLASS_BOOLEAN: return "booleano";
        // Every shape class without a case above is presented as a plain command.
        default: return "comando";
    }
}

// Boolean inputs are settled first, then the spec's type code decides, with whole and real numbers
// under one word. A null type or an input outside the specs is not treated as an error here and
// falls through to "texto".
const char* zt_agent_input_kind(const zt_block_type* type, int input) {
    if (zt_eblock_input_is_boolean(type, input)) return "booleano";
    if (type != nullptr && input >= 0 && input < type->input_spec_count) {
        int code = type->input_specs[input].type;
        if (code == ZT_TAG_INT || code == ZT_TAG_REAL) return "numero";
    }
    return "texto";
}

// Always gives printable text: a null type, an index out of range and a missing or empty name all
// become "?", so callers can format it without testing.
const char* zt_agent_input_name(const zt_block_type* type, int k) {
    if (type == nullptr || k < 0 || k >= zt_eblock_type_input_count(type) || type->input_specs == nullptr) return "?";
    const char* name = type->input_specs[k].name;
    return name != nullptr && name[0] != '\0' ? name : "?";
}

// The null test comes first, so zt_palette_hides_type is not asked about a null type. Listing and
// label suggestions both filter through here, which keeps them in agreement.
bool zt_agent_type_offered(zt_editor* editor, const zt_block_type* type) {
    return type != nullptr && !zt_palette_hides_type(editor, type);
}

// The buffer is written before anything is checked, so it must have at least one byte. An empty
// result means no category was found, and the type listings skip such a type.
void zt_agent_category_of(zt_editor* editor, const zt_block_type* type, char* buffer, size_t size) {
    buffer[0] = '\0';
    if (editor == nullptr || type == nullptr || type->name == nullptr) return;
    int category = zt_palette_category_of_name(editor, type->name);
    // The index is used only when it is within the palette's current count, which also covers a
    // negative one.
    if (category >= 0 && category < editor->palette_category_count) {
        zt_utf8_copy(buffer, size, editor->palette_categories[category].name);
    }
}

}  // extern "C"

// The store is not const because describing a block may first lay out its stack. A block that is
// not live leaves an empty string; a null or zero-sized buffer is left alone.
extern "C" void zt_agent_describe_block(zt_block_store* store, int block, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    if (!zt_agent_block_live(store, block)) return;
    // The words come from the block's laid-out label, as the accessibility
    // tree shows it; a block never laid out has none yet.
    if (store->blocks[block].segment_count == 0) zt_eblock_relayout_stack_of(store, block);
    zt_a11y_describe_block(store, block, buffer, size, 0);
}
