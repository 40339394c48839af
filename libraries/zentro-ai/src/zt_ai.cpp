// The "zentro-ai" library frame: the block table and its registration, the
// binding to the tensor library's interface table, the input and output steps
// that every evaluator shares, the deinit of tensor-returning blocks and the
// training and evaluation modes. The blocks themselves live one family per
// file (zt_ai_blocks.h).
#include "zt_ai.h"

#include <atomic>
#include <cmath>
#include <climits>

#include "zt_ai_blocks.h"
#include "zt_block.h"
#include "zt_doc.h"
#include "zt_job.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
void eval_eval_mode(zt_block* block, zt_runtime_context* runtime);
void eval_train_mode(zt_block* block, zt_runtime_context* runtime);
// The descriptor below stores the addresses of both lifecycle functions, and ROWS those of the two
// mode evaluators, so all four need a declaration before their definitions at the end.
void zt_ai_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_ai_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* TENSOR_LIBRARY = "zentro-tensor";
// Used by zt_ai_bind_tensor when the lookup fails and by zt_ai_output when no table is bound, so a
// script sees the same text on either path.
constexpr const char* BINDING_MESSAGE = "a IA precisa da library zentro-tensor carregada";
// The files that define the blocks' evaluates, for their documentation.
constexpr const char* DENSE = "libraries/zentro-ai/src/zt_ai_dense.cpp";
constexpr const char* CONV = "libraries/zentro-ai/src/zt_ai_conv.cpp";
constexpr const char* NORM = "libraries/zentro-ai/src/zt_ai_norm.cpp";
constexpr const char* ACTIVATIONS = "libraries/zentro-ai/src/zt_ai_activations.cpp";
constexpr const char* OWN = "libraries/zentro-ai/src/zt_ai.cpp";
constexpr const char* OPTIM = "libraries/zentro-ai/src/zt_ai_optim.cpp";
constexpr const char* GA = "libraries/zentro-ai/src/zt_ai_ga.cpp";
constexpr const char* BPE = "libraries/zentro-ai/src/zt_ai_bpe.cpp";
// Sizes the kinds of a row, the port names and the port array in register_row. AI.Conv and
// AI.ConvT use all five places, so a block with a sixth input needs this raised and a further name
// in INPUT_NAMES.
constexpr int MAX_INPUTS = 5;

// Has static storage because zt_ai_descriptor hands out its address.
const zt_library_descriptor DESCRIPTOR = {"zentro-ai", "1.0.0", zt_ai_init, zt_ai_fini};

const zt_category_record CATEGORY = {"IA", 0.93f, 0.36f, 0.62f, 1.0f, 0.76f, 0.24f, 0.48f, 1.0f};

// Input type codes.
enum input_kind : int { ANY = 0, INTEGER = 1, REAL = 2, TEXT = 3 };
// Result kinds.
enum result_kind : int { NONE = 0, TENSOR = 1, VALUE = 2, STRING = 3 };
// Input flag bit of a condition input.
constexpr int CONDITION_INPUT_3 = 1 << 2;

struct block_row {
    const char* id;
    // Each %n marks the place of input n, counted from 1, while input_kinds and input_flag_bits
    // count the same inputs from 0.
    const char* spec;
    // One piece per input, split by bars; an empty piece gives that input no default. For AI.Conv
    // "|16|3|1|1" leaves the first input empty and gives 16, 3, 1 and 1 to the other four. A null
    // pointer means the block has no defaults.
    const char* defaults;
    // Must match the number of kinds filled in, since register_row reads exactly this many entries
    // and the rest stay zero.
    int input_count;
    int input_kinds[MAX_INPUTS];
    // Bit k belongs to input k counted from 0, so CONDITION_INPUT_3, which is 1 << 2 = 4, marks
    // the third input.
    int input_flag_bits;
    // Besides choosing the output port, TENSOR makes register_row attach zt_ai_block_state and its
    // deinit, so a row whose evaluator ends in zt_ai_output has to say TENSOR here.
    int result;
    zt_evaluate_fn evaluate;
    const char* function_name;
    const char* source_path;  // the file that defines the function
    const char* description;
};

// The table, in registration order.
const block_row ROWS[] = {
    {"AI.Linear", "camada linear de %1 com %2 saídas", "|10", 2, {ANY, INTEGER}, 0, TENSOR, eval_linear,
     "eval_linear", DENSE, "x W + b (W [entradas, saídas]); os pesos nascem na primeira vez"},
    {"AI.Conv", "convolução de %1 com %2 filtros de tamanho %3 passo %4 margem %5", "|16|3|1|1", 5,
     {ANY, INTEGER, INTEGER, INTEGER, INTEGER}, 0, TENSOR, eval_conv, "eval_conv", CONV,
     "Convolução 2D de [lote, canais, A, L]"},
    {"AI.ConvT", "convolução transposta de %1 com %2 filtros de tamanho %3 passo %4 margem %5", "|16|4|2|1", 5,
     {ANY, INTEGER, INTEGER, INTEGER, INTEGER}, 0, TENSOR, eval_conv_t, "eval_conv_t", CONV,
     "Convolução transposta (aumenta a imagem): A' = (A-1) passo - 2 margem + filtro"},
    {"AI.MaxPool", "max pool de %1 com janela %2", "|2", 2, {ANY, INTEGER}, 0, TENSOR, eval_pool, "eval_pool", CONV,
     "Maior valor de cada janela (passo = janela)"},
    {"AI.BatchNorm", "batch norm de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_batchnorm, "eval_batchnorm", NORM,
     "Normaliza cada canal pelo lote (médias móveis no modo de avaliação)"},
    {"AI.LayerNorm", "layer norm de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_layernorm, "eval_layernorm", NORM,
     "Normaliza o último eixo (ganho e deslocamento treináveis)"},
    {"AI.RMSNorm", "RMSNorm de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_rmsnorm, "eval_rmsnorm", NORM,
     "Divide o último eixo pela raiz da média dos quadrados (ganho treinável)"},
    {"AI.Embedding", "embedding de %1 com %2 símbolos e %3 dimensões", "|256|64", 3, {ANY, INTEGER, INTEGER}, 0,
     TENSOR, eval_embedding, "eval_embedding", DENSE, "Cada símbolo (1..V) vira um vetor treinável"},
    {"AI.Dropout", "dropout de %1 com chance %2", "|0.1", 2, {ANY, REAL}, 0, TENSOR, eval_dropout, "eval_dropout", NORM,
     "Zera números ao acaso no modo de treino"},
    {"AI.LSTM", "LSTM de %1 com %2 unidades", "|32", 2, {ANY, INTEGER}, 0, TENSOR, eval_lstm, "eval_lstm", DENSE,
     "Rede recorrente: [lote, tempo, F] vira [lote, tempo, unidades]"},
    {"AI.Attention", "atenção de %1 com %2 cabeças causal %3", "|4|", 3, {ANY, INTEGER, INTEGER}, CONDITION_INPUT_3,
     TENSOR, eval_attention, "eval_attention", DENSE,
     "Autoatenção multi-cabeça de [lote, tempo, dimensão]; causal = cada posição só vê as anteriores"},
    {"AI.SwiGLU", "SwiGLU de %1 com %2 ocultas", "|64", 2, {ANY, INTEGER}, 0, TENSOR, eval_swiglu, "eval_swiglu", DENSE,
     "Camada de alimentação do transformer: (SiLU(x W1) * x W2) W3"},
    {"AI.ReLU", "relu de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_relu, "eval_relu", ACTIVATIONS, "max(x, 0)"},
    {"AI.Leaky", "leaky relu de %1 com inclinação %2", "|0.2", 2, {ANY, REAL}, 0, TENSOR, eval_leaky, "eval_leaky",
     ACTIVATIONS,
     "x se positivo, senão inclinação vezes x"},
    {"AI.Tanh", "tanh de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_tanh, "eval_tanh", ACTIVATIONS,
     "Tangente hiperbólica (-1 a 1)"},
    {"AI.Sigmoid", "sigmoide de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_sigmoid, "eval_sigmoid", ACTIVATIONS,
     "1 / (1 + e^-x) (0 a 1)"},
    {"AI.GELU", "GELU de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_gelu, "eval_gelu", ACTIVATIONS,
     "Ativação dos transformers (aproximação por tanh)"},
    {"AI.SiLU", "SiLU de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_silu, "eval_silu", ACTIVATIONS,
     "x vezes sigmoide de x"},
    {"AI.Softmax", "softmax de %1", nullptr, 1, {ANY}, 0, TENSOR, eval_softmax, "eval_softmax", ACTIVATIONS,
     "Probabilidades no último eixo"},
    {"AI.CrossEntropy", "entropia cruzada de %1 com as classes %2", nullptr, 2, {ANY, ANY}, 0, TENSOR, eval_ce,
     "eval_ce", ACTIVATIONS, "Perda de classificação: logits [.., C] e classes 1..C"},
    {"AI.BCE", "BCE de %1 com alvo %2", "|1", 2, {ANY, ANY}, 0, TENSOR, eval_bce, "eval_bce", ACTIVATIONS,
     "Entropia cruzada binária com logits (alvo 0 ou 1)"},
    {"AI.MSE", "erro quadrático entre %1 e %2", nullptr, 2, {ANY, ANY}, 0, TENSOR, eval_mse, "eval_mse", ACTIVATIONS,
     "Média de (a - b)^2"},
    {"AI.Accuracy", "acertos de %1 com as classes %2", nullptr, 2, {ANY, ANY}, 0, VALUE, eval_accuracy,
     "eval_accuracy", ACTIVATIONS, "Fração (0 a 1) das linhas cujo maior logit é a classe certa"},
    {"AI.TrainMode", "modo de treino", nullptr, 0, {}, 0, NONE, eval_train_mode, "eval_train_mode", OWN,
     "Dropout ligado, batch norm pelo lote, gradiente ligado"},
    {"AI.EvalMode", "modo de avaliação", nullptr, 0, {}, 0, NONE, eval_eval_mode, "eval_eval_mode", OWN,
     "Dropout desligado, batch norm pelas médias, sem gradiente"},
    {"AI.Adam", "passo do Adam no grupo %1 com taxa %2 beta1 %3 beta2 %4", "modelo|0.001|0.9|0.999", 4,
     {TEXT, REAL, REAL, REAL}, 0, NONE, eval_adam, "eval_adam", OPTIM,
     "Atualiza os parâmetros do grupo (vazio = todos) pelo gradiente"},
    {"AI.SGD", "passo do SGD no grupo %1 com taxa %2 e momento %3", "modelo|0.01|0.9", 3, {TEXT, REAL, REAL}, 0,
     NONE, eval_sgd, "eval_sgd", OPTIM, "Descida do gradiente (com momento)"},
    {"AI.RandFlip", "espelhe aleatoriamente %1", nullptr, 1, {ANY}, 0, TENSOR, eval_rand_flip, "eval_rand_flip", CONV,
     "Espelha cada imagem do lote com 50% de chance (aumento de dados)"},
    {"AI.OneHot", "um-quente de %1 com %2 classes", "|10", 2, {ANY, INTEGER}, 0, TENSOR, eval_onehot, "eval_onehot",
     ACTIVATIONS,
     "Classes 1..C viram linhas [0 .. 1 .. 0]"},
    {"AI.Sample", "amostre de %1 com temperatura %2 e top %3", "|1|0", 3, {ANY, REAL, INTEGER}, 0, TENSOR,
     eval_sample, "eval_sample", ACTIVATIONS,
     "Sorteia um símbolo (1..V) de cada linha de logits; top 0 = todos, temperatura 0 = o maior"},
    {"AI.GaPop", "população de %1 indivíduos com %2 genes", "20|5", 2, {INTEGER, INTEGER}, 0, TENSOR, eval_ga_pop,
     "eval_ga_pop", GA, "Indivíduos [n, genes] com genes entre -1 e 1"},
    {"AI.GaNext", "nova geração de %1 com notas %2 e mutação %3", "||0.1", 3, {ANY, ANY, REAL}, 0, TENSOR,
     eval_ga_next, "eval_ga_next", GA,
     "Elitismo, torneio, cruzamento uniforme e mutação normal (maior nota = melhor)"},
    {"AI.GaBest", "melhor de %1 com notas %2", nullptr, 2, {ANY, ANY}, 0, TENSOR, eval_ga_best, "eval_ga_best", GA,
     "Os genes do indivíduo de maior nota"},
    {"AI.BpeTrain", "treine o BPE em %1 com %2 fusões", "|100", 2, {TEXT, INTEGER}, 0, NONE, eval_bpe_train,
     "eval_bpe_train", BPE, "Aprende o tokenizador: 256 bytes + uma fusão do par mais frequente por vez"},
    {"AI.BpeEncode", "tokens de %1", nullptr, 1, {TEXT}, 0, TENSOR, eval_bpe_encode, "eval_bpe_encode", BPE,
     "Texto vira símbolos (1..V)"},
    {"AI.BpeDecode", "texto dos tokens %1", nullptr, 1, {ANY}, 0, STRING, eval_bpe_decode, "eval_bpe_decode", BPE,
     "Símbolos voltam a ser texto"},
    {"AI.BpeVocab", "tamanho do vocabulário", nullptr, 0, {}, 0, VALUE, eval_bpe_vocab, "eval_bpe_vocab", BPE,
     "256 + número de fusões"},
    {"AI.BpeSave", "salve o BPE em %1", "bpe.txt", 1, {TEXT}, 0, NONE, eval_bpe_save, "eval_bpe_save", BPE,
     "Grava as fusões"},
    {"AI.BpeLoad", "carregue o BPE de %1", "bpe.txt", 1, {TEXT}, 0, NONE, eval_bpe_load, "eval_bpe_load", BPE,
     "Lê as fusões"},
};

// Adding or removing a row stops the build until the number here is changed too, which guards
// against a block being lost by accident.
static_assert(sizeof ROWS / sizeof ROWS[0] == 39, "the AI library has 39 block types");

constexpr const char* INPUT_NAMES[MAX_INPUTS] = {"a", "b", "c", "d", "e"};

// The table found by the last binding; read by long layers on their workers
// while blocks bind again.
std::atomic<const zt_tensor_api*> bound_api{nullptr};
// The AI training flag.
uint8_t training_flag = 1;

// Fills the port and answers true when the result kind has an output. NONE falls into the default
// branch, which leaves the port untouched, and register_row then creates the type without outputs.
bool output_port(int result, zt_port_spec* port) {
    switch (result) {
        // The tag is that of a block because a tensor reaches the script through the holder block
        // kept in zt_ai_block_state.
        case TENSOR: *port = {"tensor", ZT_TAG_BLOCK}; return true;
        case VALUE: *port = {"valor", ZT_TAG_NADA}; return true;
        case STRING: *port = {"texto", ZT_TAG_TEXT}; return true;
        default: return false;
    }
}

// Turns one row into a block type: ports first, then creation, then the spec, flags, state and
// documentation that need the type or its id, and last the addition to the library. A false answer
// makes zt_ai_init stop.
bool register_row(zt_runtime_context* runtime, zt_library* library, const block_row& row) {
    zt_port_spec inputs[MAX_INPUTS] = {};
    // Ports are named by position, a to e, whatever the block means by them; places beyond
    // input_count stay zeroed and are not announced.
    for (int i = 0; i < row.input_count; i++) inputs[i] = {INPUT_NAMES[i], row.input_kinds[i]};
    zt_port_spec output = {};
    const int output_count = output_port(row.result, &output) ? 1 : 0;
    zt_block_type* type = zt_type_create(runtime, row.id, inputs, row.input_count,
                                         output_count > 0 ? &output : nullptr, output_count, row.evaluate);
    if (type == nullptr) return false;
    zt_type_set_spec(type, row.spec, row.defaults);
    for (int k = 0; k < row.input_count; k++) {
        // With the mask 4 of AI.Attention only k = 2 passes the test, so its causal input is
        // flagged and its other two are not.
        if ((row.input_flag_bits & (1 << k)) != 0) zt_type_set_input_flags(type, k, 1);
    }
    // The state size has to be that of zt_ai_block_state, because zt_ai_block_deinit casts the
    // block's state to it.
    if (row.result == TENSOR) zt_type_set_state(type, sizeof(zt_ai_block_state), nullptr, zt_ai_block_deinit);
    // A statement that may wait parked on a worker holds the job it waits on.
    if (row.evaluate == eval_bpe_train) zt_type_set_state(type, sizeof(zt_park_state), nullptr, zt_park_state_deinit);
    zt_doc_register(row.id, row.function_name, row.source_path, row.description);
    return zt_library_add_type(library, type);
}

// The table "zentro-tensor" publishes, when it is there with version 1.
const zt_tensor_api* find_tensor_api(zt_runtime_context* runtime) {
    // Answers null in three cases: the library is not there, it has no interface table, or the
    // table has another version. The version is compared before any function pointer is used,
    // because another version could have a different layout. Nothing is stored and no error is
    // set, which lets the deinit use this lookup quietly.
    zt_library* library = zt_runtime_find_library(runtime, TENSOR_LIBRARY);
    if (library == nullptr) return nullptr;
    const auto* table = static_cast<const zt_tensor_api*>(zt_library_interface_table(library));
    if (table == nullptr || table->version != ZT_TENSOR_API_VERSION) return nullptr;
    return table;
}

// Both modes: only a successful binding changes the flag and the recording.
void set_mode(zt_block* block, zt_runtime_context* runtime, bool training) {
    // When binding fails the runtime error is already set, and the old mode stays in force as a
    // whole: the flag and the gradient recording move together or not at all.
    if (zt_ai_bind_tensor(runtime)) {
        training_flag = training ? 1 : 0;
        zt_ai_api()->set_grad_enabled(training);
    }
    // Cleared on failure as well, so the block counts as evaluated on either path.
    block->dirty = 0;
}

}  // namespace

// Gives 3 for 2.5, -1 for -0.5 and INT_MAX for 1e10. Callers do their own check against 1..C, as
// one_hot and zt_ai_cross_entropy show.
int zt_ai_class_of(float value) {
    const double rounded = std::round(static_cast<double>(value));
    // Converting a double outside the int range is undefined in C++, so both bounds are tested
    // before the cast. The test is written as a negation because each comparison with NaN is
    // false; NaN thus becomes INT_MIN, which no class range starting at 1 contains.
    if (!(rounded >= INT_MIN)) return INT_MIN;  // also NaN
    if (rounded > INT_MAX) return INT_MAX;
    return static_cast<int>(rounded);
}

extern "C" {

const zt_library_descriptor* zt_ai_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// Registers the rows in table order after setting the category. The first row that fails ends the
// loop with false, and the rows after it are not tried.
bool zt_ai_init(zt_runtime_context* runtime, zt_library* library) {
    if (library == nullptr) return false;
    zt_library_set_category(library, &CATEGORY);
    for (const block_row& row : ROWS) {
        if (!register_row(runtime, library, row)) return false;
    }
    return true;
}

// Drops the tokenizer's contents, which live outside any single block and so are not reached by a
// block's deinit.
void zt_ai_fini(zt_runtime_context*, zt_library*) { zt_bpe_clear(); }

}  // namespace

extern "C" {

bool zt_ai_bind_tensor(zt_runtime_context* runtime) {
    // The result is stored even when it is null, so that a tensor library that has gone away does
    // not leave its old table in use. Relaxed order is enough for a pointer that is read whole; it
    // promises nothing about the order of other memory.
    bound_api.store(find_tensor_api(runtime), std::memory_order_relaxed);
    if (zt_ai_api() == nullptr) {
        zt_runtime_set_error(runtime, "%s", BINDING_MESSAGE);
        return false;
    }
    return true;
}

// Can answer null, so a caller needs a successful binding first or its own test, as in
// zt_ai_output.
const zt_tensor_api* zt_ai_api(void) { return bound_api.load(std::memory_order_relaxed); }

// On true the caller owns n references and has to release each one after computing, as eval_binary
// does. On false there is nothing to release and the evaluator can simply return, since the error
// and the dirty flag are already dealt with.
bool zt_ai_inputs(zt_block* block, zt_runtime_context* runtime, int n, zt_tensor** out) {
    if (!zt_ai_bind_tensor(runtime)) {
        block->dirty = 0;
        return false;
    }
    for (int i = 0; i < n; i++) {
        out[i] = zt_ai_api()->from_input(block, runtime, i);
        if (out[i] == nullptr) {
            // Undoes the inputs already taken. If the second of two fails, i is 1, so out[0] is
            // released and set to null, while out[1] is null from the failed read.
            for (int k = 0; k < i; k++) {
                zt_ai_api()->release(out[k]);
                out[k] = nullptr;
            }
            zt_runtime_set_error(runtime, "%s", zt_ai_api()->last_error());
            block->dirty = 0;
            return false;
        }
    }
    return true;
}

// Last step of a tensor evaluator. A compute function reports failure by returning null with the
// tensor error text set, so evaluators can pass its result on without testing it.
void zt_ai_output(zt_block* block, zt_runtime_context* runtime, zt_tensor* t) {
    if (t != nullptr) {
        zt_ai_api()->set_output(block, runtime, t);
    } else {
        // Loaded once into a local, so the test and the call below it see the same pointer even if
        // another binding stores a new value in between.
        const zt_tensor_api* api = zt_ai_api();
        zt_runtime_set_error(runtime, "%s", api != nullptr ? api->last_error() : BINDING_MESSAGE);
    }
    block->dirty = 0;
}

void zt_ai_block_deinit(zt_block* block, zt_runtime_context* runtime) {
    auto* state = static_cast<zt_ai_block_state*>(block->state);
    // The job goes before the holder and parameters, because the work it runs may still be using
    // them.
    if (state != nullptr && state->job != nullptr) {
        zt_job* job = state->job;
        // The slot is emptied before the job is let go, so the state does not keep a pointer to a
        // job this block has given up.
        state->job = nullptr;
        job->abandon();
    }
    // Looks the table up directly instead of binding: destroying a block then neither replaces the
    // bound table nor sets a runtime error. Without the tensor library there is no function to
    // free the holder with, and the deinit ends here.
    const zt_tensor_api* api = find_tensor_api(runtime);
    if (api == nullptr || block->state == nullptr) return;
    api->free_holder(block, runtime);
    api->drop_params(block);
}

bool zt_ai_training(void) { return training_flag != 0; }

// Changes the flag alone. The mode blocks go through set_mode, which also switches gradient
// recording.
void zt_ai_set_training(bool training) { training_flag = training ? 1 : 0; }

}  // extern "C"

namespace {

// "AI.TrainMode" and "AI.EvalMode".
void eval_train_mode(zt_block* block, zt_runtime_context* runtime) { set_mode(block, runtime, true); }

// Switches off both the training flag and gradient recording, so operations run afterwards in this
// mode do not build up nodes for a backward pass.
void eval_eval_mode(zt_block* block, zt_runtime_context* runtime) { set_mode(block, runtime, false); }

}  // namespace
