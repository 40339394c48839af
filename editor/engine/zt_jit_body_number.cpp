// The number run of compiled user-block bodies (see zt_jit_body_number.h):
// which bodies qualify, and their run over doubles. Every number a value
// would hold is kept as that value's number, so a value made from it at the
// end is the one the compiled body would have made.
#include "zt_jit_body_number.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <cstdint>
#include <vector>

#include "zt_engine.h"
#include "zt_jit_body_internal.h"
#include "zt_jit_call.h"
#include "zt_jit_internal.h"
#include "zt_operators_blocks.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

namespace {

constexpr const char* TOO_DEEP = "recursão profunda demais em bloco composto";

inline bool computed_kind(int kind) { return kind >= ZT_JIT_NATIVE && kind <= ZT_JIT_NOT; }

// The number of a value the number rule could have made (so that
// number_value gives the same value back), else false.
inline bool rule_number(const zt_value& value, double* out) { return zt_jit_rule_number(value, out); }

// The number of the value the number rule makes from x: NaN and the
// infinities 0, a negative zero 0.
inline double rule_of(double x) { return std::isfinite(x) ? x + 0.0 : 0.0; }

inline double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

inline double arithmetic(const zt_jit_node& node, const double* a) {
    switch (node.opcode) {
        case ZT_JIT_OP_ADD:
            return a[0] + a[1];
        case ZT_JIT_OP_SUB:
            return a[0] - a[1];
        case ZT_JIT_OP_MUL:
            return a[0] * a[1];
        case ZT_JIT_OP_DIV:
            return a[1] == 0.0 ? 0.0 : a[0] / a[1];
        case ZT_JIT_OP_MOD:
            return zt_operators::mod_of(a[0], a[1]);
        default:
            return node.function(a);
    }
}

// --- which bodies qualify -----------------------------------------------------------

bool node_is_number_work(const zt_jit_program* program, const zt_jit_node& node, const zt_jit_body& body) {
    switch (node.kind) {
        case ZT_JIT_CONSTANT:
            // Read as a number (handed on, see zt_jit_numbers_mark).
            return node.has_number != 0;
        case ZT_JIT_ARGUMENT:
            return node.bound != 0 && node.argument_index >= 0 && node.argument_index < body.input_count;
        case ZT_JIT_NATIVE:
            return node.arity >= 0 && node.arity <= ZT_JIT_MAX_CHILDREN &&
                   (node.opcode != ZT_JIT_OP_CALL || node.function != nullptr);
        case ZT_JIT_COMPARE:
            return node.arity >= 2;
        case ZT_JIT_AND:
        case ZT_JIT_OR:
        case ZT_JIT_NOT:
            // Their operands' truth is a number's, not a value's.
            for (int c = 0; c < (node.kind == ZT_JIT_NOT ? 1 : 2); c++) {
                if (node.children[c] < 0 || !computed_kind(program->nodes[node.children[c]].kind)) return false;
            }
            return true;
        case ZT_JIT_CALL:
            // Every input the callee reads is given.
            return node.body != nullptr && node.arity >= node.body->input_count;
        default:
            return false;
    }
}

bool program_is_number_work(const zt_jit_program* program, const zt_jit_body& body) {
    for (int n = 0; n < program->node_count; n++) {
        if (!node_is_number_work(program, program->nodes[n], body)) return false;
    }
    return true;
}

// Whether every path from step `at` to the end of the body gives the first
// result; `known` holds the answers found (-1 not yet).
bool gives_result(const zt_jit_body& body, int at, std::vector<signed char>& known) {
    if (at < 0) return false;
    signed char& answer = known[static_cast<size_t>(at)];
    if (answer >= 0) return answer != 0;
    const zt_jit_body_step& step = body.steps[static_cast<size_t>(at)];
    bool gives = false;
    if (step.kind == ZT_JIT_STEP_RESULT) {
        gives = step.result == 0 || gives_result(body, step.next, known);
    } else {
        const int yes = step.mouths[0] >= 0 ? step.mouths[0] : step.next;
        const int no = step.mouths[1] >= 0 ? step.mouths[1] : step.next;
        gives = gives_result(body, yes, known) && gives_result(body, no, known);
    }
    answer = gives ? 1 : 0;
    return gives;
}

// --- the code -----------------------------------------------------------------------

// The operations of number code. Each takes its operands from the top of the
// stack and leaves its result there.
enum number_code : int {
    OP_CONSTANT,   // pushes `number`
    OP_ARGUMENT,   // pushes argument `count`
    OP_ADD,        // the arithmetic of two operands, as the operators compute it
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_NATIVE,     // the native node `target` over `count` operands
    OP_FINITE,     // NaN and the infinities become 0
    OP_RULE,       // the number of the value the number rule makes
    OP_NONZERO,    // 1 when not 0, else 0
    OP_LESS,       // a comparison of two operands, 1 or 0
    OP_EQUAL,
    OP_GREATER,
    OP_NEVER,      // a comparison the blocks never find true
    OP_AND,        // of two truths, 1 or 0
    OP_OR,
    OP_NOT,
    OP_CALL,       // the body `target` over `count` operands: its first result
    // The arithmetic and comparisons of argument `count` with the constant
    // `number` (in that order): an argument, a constant and the operation.
    OP_ADD_AK,
    OP_SUB_AK,
    OP_MUL_AK,
    OP_LESS_AK,
    OP_EQUAL_AK,
    OP_GREATER_AK,
    // In a loop over number locals: pushes the number local `count` holds.
    OP_LOCAL,
    // The arithmetic and comparisons of local `count` with the constant
    // `number`, as the argument forms above.
    OP_ADD_LK,
    OP_SUB_LK,
    OP_MUL_LK,
    OP_DIV_LK,
    OP_MOD_LK,
    OP_MOD_LI,  // OP_MOD_LK by an integer constant (not 0, below 2^53)
    OP_LESS_LK,
    OP_EQUAL_LK,
    OP_GREATER_LK,
    // The arithmetic and comparisons of the top value with the constant
    // `number`; when `count` is 1 the top is made finite first (an OP_FINITE
    // folded in).
    OP_ADD_K,
    OP_SUB_K,
    OP_MUL_K,
    OP_DIV_K,
    OP_MOD_K,
    OP_LESS_K,
    OP_EQUAL_K,
    OP_GREATER_K,
};

// Deepest stack a step's code may use.
constexpr int MAX_STACK = 64;

// Integers below this are exact as doubles (mod_of's integer path).
constexpr int64_t EXACT_LIMIT = int64_t{1} << 53;

// A divisor mod_of takes on its integer path for every integral dividend below 2^53.
inline bool exact_divisor(double b) {
    return b != 0.0 && std::fabs(b) < static_cast<double>(EXACT_LIMIT) &&
           static_cast<double>(static_cast<int64_t>(b)) == b;
}

struct emitter {
    const zt_jit_program* program;
    std::vector<zt_jit_number_op>& code;
    size_t start;  // where this step's code begins
    int depth = 0;
    int deepest = 0;

    void push(int op, int count = 0, double number = 0.0, const void* target = nullptr, int takes = 0) {
        depth += 1 - takes;
        deepest = std::max(deepest, depth + takes);
        // An argument or a local and a constant, then an operation that has a fused form.
        const size_t size = code.size();
        const int read = size >= start + 2 ? code[size - 2].code : -1;
        if (takes == 2 && (read == OP_ARGUMENT || read == OP_LOCAL) && code[size - 1].code == OP_CONSTANT) {
            int fused = -1;
            const bool local = read == OP_LOCAL;
            switch (op) {
                case OP_ADD: fused = local ? OP_ADD_LK : OP_ADD_AK; break;
                case OP_SUB: fused = local ? OP_SUB_LK : OP_SUB_AK; break;
                case OP_MUL: fused = local ? OP_MUL_LK : OP_MUL_AK; break;
                case OP_DIV: fused = local ? OP_DIV_LK : -1; break;
                case OP_MOD: fused = !local ? -1 : exact_divisor(code[size - 1].number) ? OP_MOD_LI : OP_MOD_LK; break;
                case OP_LESS: fused = local ? OP_LESS_LK : OP_LESS_AK; break;
                case OP_EQUAL: fused = local ? OP_EQUAL_LK : OP_EQUAL_AK; break;
                case OP_GREATER: fused = local ? OP_GREATER_LK : OP_GREATER_AK; break;
                default: break;
            }
            if (fused >= 0) {
                const zt_jit_number_op argument = code[size - 2];
                const double constant = code[size - 1].number;
                code.pop_back();
                code.back() = zt_jit_number_op{fused, argument.count, constant, nullptr};
                return;
            }
        }
        // Any other value and a constant: the constant folded into the operation.
        if (takes == 2 && size >= start + 2 && code[size - 1].code == OP_CONSTANT && op >= OP_ADD && op <= OP_GREATER &&
            op != OP_NATIVE && op != OP_FINITE && op != OP_RULE && op != OP_NONZERO) {
            const double constant = code[size - 1].number;
            code.pop_back();
            int finite = 0;
            if (code.back().code == OP_FINITE && code.size() >= start + 2) {
                code.pop_back();
                finite = 1;
            }
            code.push_back(zt_jit_number_op{OP_ADD_K + (op <= OP_MOD ? op - OP_ADD : 5 + op - OP_LESS), finite, constant,
                                            nullptr});
            return;
        }
        code.push_back(zt_jit_number_op{op, count, number, target});
    }
    void native(int n) {
        const zt_jit_node& node = program->nodes[n];
        for (int c = 0; c < node.arity; c++) operand(node.children[c]);
        if (node.arity == 2 && node.opcode != ZT_JIT_OP_CALL) {
            push(OP_ADD + (node.opcode - ZT_JIT_OP_ADD), 2, 0.0, nullptr, 2);
        } else {
            push(OP_NATIVE, node.arity, 0.0, &node, node.arity);
        }
    }
    // A node as an operand of a native call (see operand in zt_jit.cpp's argument_of).
    void operand(int n) {
        const zt_jit_node& node = program->nodes[n];
        switch (node.kind) {
            case ZT_JIT_CONSTANT:
                push(OP_CONSTANT, 0, node.number);
                return;
            case ZT_JIT_ARGUMENT:
                push(OP_ARGUMENT, node.argument_index);
                return;
            case ZT_JIT_VARIABLE:
                push(OP_LOCAL, node.local_slot);
                return;
            case ZT_JIT_NATIVE:
                native(n);
                push(OP_FINITE, 1, 0.0, nullptr, 1);
                return;
            case ZT_JIT_CALL:
                for (int c = 0; c < node.arity; c++) value(node.children[c]);
                push(OP_CALL, node.arity, 0.0, node.body, node.arity);
                return;
            default:
                truth(n);
                return;
        }
    }
    // The number of the value a node hands on (to a call or a result).
    void value(int n) {
        if (program->nodes[n].kind == ZT_JIT_NATIVE) {
            native(n);
            push(OP_RULE, 1, 0.0, nullptr, 1);
            return;
        }
        operand(n);
    }
    // A computed node's truth, 1 or 0.
    void truth(int n) {
        const zt_jit_node& node = program->nodes[n];
        switch (node.kind) {
            case ZT_JIT_COMPARE: {
                operand(node.children[0]);
                operand(node.children[1]);
                const int op = node.operation == ZT_NATIVE_LESS      ? OP_LESS
                               : node.operation == ZT_NATIVE_EQUAL   ? OP_EQUAL
                               : node.operation == ZT_NATIVE_GREATER ? OP_GREATER
                                                                     : OP_NEVER;
                push(op, 2, 0.0, nullptr, 2);
                return;
            }
            case ZT_JIT_AND:
            case ZT_JIT_OR:
                // Both sides are taken, as the blocks take them.
                truth(node.children[0]);
                truth(node.children[1]);
                push(node.kind == ZT_JIT_AND ? OP_AND : OP_OR, 2, 0.0, nullptr, 2);
                return;
            case ZT_JIT_NOT:
                truth(node.children[0]);
                push(OP_NOT, 1, 0.0, nullptr, 1);
                return;
            default:  // a native call
                native(n);
                push(OP_FINITE, 1, 0.0, nullptr, 1);
                push(OP_NONZERO, 1, 0.0, nullptr, 1);
                return;
        }
    }
};

// --- the run ------------------------------------------------------------------------

bool run_steps(zt_engine* editor, const zt_jit_body& body, const double* arguments, double* result);

// One call of a number body at the next composite depth: its first result's
// number (0 when the run stopped before giving it).
[[gnu::noinline]] double call(zt_engine* editor, const zt_jit_body& body, const double* given) {
    // A stopped run calls nothing more.
    if (zt_runtime_halted()) return 0.0;
    const int depth = editor->composite_depth;
    if (depth >= ZT_VM_MAX_COMPOSITE) {
        zt_vm_stop_with_message(editor, TOO_DEEP);
        return 0.0;
    }
    editor->composite_depth = depth + 1;
    double result = 0.0;
    run_steps(editor, body, given, &result);
    editor->composite_depth = depth;
    return result;
}

// The order of two numbers as the compiled comparison finds it, and whether
// a comparison's operation holds for it.
inline bool holds(int code, double a, double b) {
    const int c = a < b ? -1 : a > b ? 1 : 0;
    return (code == OP_LESS && c < 0) || (code == OP_EQUAL && c == 0) || (code == OP_GREATER && c > 0);
}

// A local's number in a loop over number locals (it holds an integer or a real).
inline double local_number(const zt_value& value) {
    return value.tag == ZT_TAG_INT ? static_cast<double>(value.as.i) : value.as.d;
}

// Runs one step's code over the stack: the number it leaves. `locals` are
// the frame's, in a loop over number locals (else never read).
[[gnu::always_inline]] inline double run_code(zt_engine* editor, const zt_jit_number_op* op, int count,
                                              const double* arguments, double* stack, const zt_value* locals) {
    double* top = stack;  // one past the top value
    for (const zt_jit_number_op* end = op + count; op != end; ++op) {
        switch (op->code) {
            case OP_LOCAL:
                *top++ = local_number(locals[op->count]);
                break;
            case OP_ADD_K:
            case OP_SUB_K:
            case OP_MUL_K:
            case OP_DIV_K:
            case OP_MOD_K:
            case OP_LESS_K:
            case OP_EQUAL_K:
            case OP_GREATER_K: {
                const double a = op->count != 0 ? finite_or_zero(top[-1]) : top[-1];
                const double b = op->number;
                double x = 0.0;
                switch (op->code) {
                    case OP_ADD_K: x = a + b; break;
                    case OP_SUB_K: x = a - b; break;
                    case OP_MUL_K: x = a * b; break;
                    case OP_DIV_K: x = b == 0.0 ? 0.0 : a / b; break;
                    case OP_MOD_K: x = zt_operators::mod_of(a, b); break;
                    case OP_LESS_K: x = holds(OP_LESS, a, b) ? 1.0 : 0.0; break;
                    case OP_EQUAL_K: x = holds(OP_EQUAL, a, b) ? 1.0 : 0.0; break;
                    default: x = holds(OP_GREATER, a, b) ? 1.0 : 0.0; break;
                }
                top[-1] = x;
                break;
            }
            case OP_ADD_LK:
                *top++ = local_number(locals[op->count]) + op->number;
                break;
            case OP_SUB_LK:
                *top++ = local_number(locals[op->count]) - op->number;
                break;
            case OP_MUL_LK:
                *top++ = local_number(locals[op->count]) * op->number;
                break;
            case OP_DIV_LK:
                *top++ = op->number == 0.0 ? 0.0 : local_number(locals[op->count]) / op->number;
                break;
            case OP_MOD_LK:
                *top++ = zt_operators::mod_of(local_number(locals[op->count]), op->number);
                break;
            case OP_MOD_LI: {
                // An integer below 2^53 takes mod_of's integer path without its tests.
                const zt_value& local = locals[op->count];
                if (local.tag == ZT_TAG_INT && local.as.i > -EXACT_LIMIT && local.as.i < EXACT_LIMIT) {
                    const int64_t r = zt_operators::integer_mod(local.as.i, static_cast<int64_t>(op->number));
                    *top++ = std::copysign(static_cast<double>(r), static_cast<double>(local.as.i));
                } else {
                    *top++ = zt_operators::mod_of(local_number(local), op->number);
                }
                break;
            }
            case OP_LESS_LK:
                *top++ = holds(OP_LESS, local_number(locals[op->count]), op->number) ? 1.0 : 0.0;
                break;
            case OP_EQUAL_LK:
                *top++ = holds(OP_EQUAL, local_number(locals[op->count]), op->number) ? 1.0 : 0.0;
                break;
            case OP_GREATER_LK:
                *top++ = holds(OP_GREATER, local_number(locals[op->count]), op->number) ? 1.0 : 0.0;
                break;
            case OP_ADD_AK:
                *top++ = arguments[op->count] + op->number;
                break;
            case OP_SUB_AK:
                *top++ = arguments[op->count] - op->number;
                break;
            case OP_MUL_AK:
                *top++ = arguments[op->count] * op->number;
                break;
            case OP_LESS_AK:
                *top++ = holds(OP_LESS, arguments[op->count], op->number) ? 1.0 : 0.0;
                break;
            case OP_EQUAL_AK:
                *top++ = holds(OP_EQUAL, arguments[op->count], op->number) ? 1.0 : 0.0;
                break;
            case OP_GREATER_AK:
                *top++ = holds(OP_GREATER, arguments[op->count], op->number) ? 1.0 : 0.0;
                break;
            case OP_CONSTANT:
                *top++ = op->number;
                break;
            case OP_ARGUMENT:
                *top++ = arguments[op->count];
                break;
            case OP_ADD:
                top--;
                top[-1] = top[-1] + top[0];
                break;
            case OP_SUB:
                top--;
                top[-1] = top[-1] - top[0];
                break;
            case OP_MUL:
                top--;
                top[-1] = top[-1] * top[0];
                break;
            case OP_DIV:
                top--;
                top[-1] = top[0] == 0.0 ? 0.0 : top[-1] / top[0];
                break;
            case OP_MOD:
                top--;
                top[-1] = zt_operators::mod_of(top[-1], top[0]);
                break;
            case OP_NATIVE: {
                const auto& node = *static_cast<const zt_jit_node*>(op->target);
                double a[ZT_JIT_MAX_CHILDREN] = {};
                top -= op->count;
                for (int c = 0; c < op->count; c++) a[c] = top[c];
                *top++ = arithmetic(node, a);
                break;
            }
            case OP_FINITE:
                top[-1] = finite_or_zero(top[-1]);
                break;
            case OP_RULE:
                top[-1] = rule_of(top[-1]);
                break;
            case OP_NONZERO:
                top[-1] = top[-1] != 0.0 ? 1.0 : 0.0;
                break;
            case OP_LESS:
            case OP_EQUAL:
            case OP_GREATER:
            case OP_NEVER: {
                top--;
                top[-1] = holds(op->code, top[-1], top[0]) ? 1.0 : 0.0;
                break;
            }
            case OP_AND:
                top--;
                top[-1] = top[-1] != 0.0 && top[0] != 0.0 ? 1.0 : 0.0;
                break;
            case OP_OR:
                top--;
                top[-1] = top[-1] != 0.0 || top[0] != 0.0 ? 1.0 : 0.0;
                break;
            case OP_NOT:
                top[-1] = top[-1] != 0.0 ? 0.0 : 1.0;
                break;
            case OP_CALL: {
                top -= op->count;
                const double x = call(editor, *static_cast<const zt_jit_body*>(op->target), top);
                *top++ = x;
                break;
            }
        }
    }
    return top[-1];
}

// Runs the body's steps; true when the first result was given (in *result).
bool run_steps(zt_engine* editor, const zt_jit_body& body, const double* arguments, double* result) {
    const zt_runtime_context* runtime = editor->runtime;
    const zt_jit_body_step* steps = body.steps.data();
    const zt_jit_number_op* code = body.number_code.data();
    double stack[MAX_STACK];
    bool given = false;
    int at = body.first;
    while (at >= 0) {
        if (!zt_vm_step_allowed(editor)) break;
        const zt_jit_body_step& step = steps[at];
        const double x = run_code(editor, code + step.number_at, step.number_count, arguments, stack, nullptr);
        if (runtime->error[0] != '\0' || zt_runtime_halted()) break;
        if (step.kind == ZT_JIT_STEP_IF) {
            const int mouth = step.mouths[x != 0.0 ? 0 : 1];
            at = mouth >= 0 ? mouth : step.next;
            continue;
        }
        if (step.result == 0) {
            *result = x;
            given = true;
        }
        at = step.next;
    }
    return given;
}

// The numbers of the body's arguments: a value the number rule makes for
// every input, or any value that reads as a number for a loose one.
bool numbers_of(const zt_jit_body& body, const zt_value* values, double* out) {
    for (int j = 0; j < body.input_count; j++) {
        if (rule_number(values[j], &out[j])) continue;
        if (!body.loose[j] || !zt_value_to_number(&values[j], &out[j])) return false;
    }
    return true;
}

inline bool runtime_clear(const zt_engine* editor) {
    return editor->runtime->error[0] == '\0' && !zt_runtime_halted();
}

}  // namespace

bool zt_jit_numbers_compile(zt_jit_body& body) {
    body.number_code.clear();
    body.number_stack = 0;
    if (body.output_count < 1 || body.input_count > ZT_USER_BLOCK_PORTS || body.needs_scope) return false;
    for (const zt_jit_body_step& step : body.steps) {
        // Results and ifs only: anything else changes more than the result.
        if (step.kind != ZT_JIT_STEP_IF && step.kind != ZT_JIT_STEP_RESULT) return false;
        const int root = step.program->root;
        const int kind = step.program->nodes[root].kind;
        if (step.kind == ZT_JIT_STEP_IF) {
            if (!computed_kind(kind)) return false;
        } else if (step.result > 0) {
            return false;
        } else if (kind == ZT_JIT_CONSTANT) {
            // A result that is a constant must be the number's own value.
            double x = 0.0;
            const zt_jit_node& node = step.program->nodes[root];
            if (!rule_number(node.value, &x) || x != node.number) return false;
        }
        if (!program_is_number_work(step.program, body)) return false;
    }
    std::vector<signed char> known(body.steps.size(), -1);
    if (!gives_result(body, body.first, known)) return false;
    try {
        for (zt_jit_body_step& step : body.steps) {
            emitter out{step.program, body.number_code, body.number_code.size()};
            step.number_at = static_cast<int>(body.number_code.size());
            if (step.kind == ZT_JIT_STEP_IF) {
                out.truth(step.program->root);
            } else {
                out.value(step.program->root);
            }
            step.number_count = static_cast<int>(body.number_code.size()) - step.number_at;
            body.number_stack = std::max(body.number_stack, out.deepest);
        }
    } catch (const std::bad_alloc&) {
        body.number_code.clear();
        return false;
    }
    if (body.number_stack > MAX_STACK) {
        body.number_code.clear();
        return false;
    }
    return true;
}

void zt_jit_numbers_mark(zt_jit_bodies* bodies) {
    if (bodies == nullptr) return;
    for (const auto& body : bodies->all) {
        body->numbers = body->state == ZT_JIT_BODY_READY && body->numbers_alone;
        for (bool& loose : body->loose) loose = true;
        // A result that is an input hands its value on as it is.
        for (const zt_jit_body_step& step : body->steps) {
            const zt_jit_node& root = step.program->nodes[step.program->root];
            if (step.kind == ZT_JIT_STEP_RESULT && root.kind == ZT_JIT_ARGUMENT && body->numbers) {
                body->loose[root.argument_index] = false;
            }
        }
    }
    // A body that calls one that is not a number body is not one either; an
    // input handed to a callee's input that must hold a number value must
    // hold one too; a constant that is not a number value may only go to a
    // callee's input that reads it as a number.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& body : bodies->all) {
            for (const zt_jit_body_step& step : body->steps) {
                const zt_jit_program* program = step.program;
                for (int n = 0; n < program->node_count && body->numbers; n++) {
                    const zt_jit_node& node = program->nodes[n];
                    if (node.kind != ZT_JIT_CALL) continue;
                    const zt_jit_body* callee = node.body;
                    if (!callee->numbers) {
                        body->numbers = false;
                        changed = true;
                        break;
                    }
                    for (int c = 0; c < callee->input_count; c++) {
                        if (callee->loose[c]) continue;
                        const zt_jit_node& given = program->nodes[node.children[c]];
                        double x = 0.0;
                        if (given.kind == ZT_JIT_ARGUMENT && body->loose[given.argument_index]) {
                            body->loose[given.argument_index] = false;
                            changed = true;
                        } else if (given.kind == ZT_JIT_CONSTANT &&
                                   (!rule_number(given.value, &x) || x != given.number)) {
                            body->numbers = false;
                            changed = true;
                            break;
                        }
                    }
                }
            }
        }
    }
}

bool zt_jit_numbers_call(zt_engine* editor, zt_jit_body* body, zt_value* arguments, int count, zt_value* out) {
    double given[ZT_USER_BLOCK_PORTS];
    const int inputs = body->input_count;
    if (count < inputs || !runtime_clear(editor) || !numbers_of(*body, arguments, given)) return false;
    // A loose input may have come as a text: every argument is let go.
    for (int j = 0; j < count; j++) {
        if (arguments[j].tag > ZT_TAG_REAL) zt_value_destroy(&arguments[j]);
    }
    const int depth = editor->composite_depth;  // below the limit: the caller looked
    editor->composite_depth = depth + 1;
    double result = 0.0;
    const bool made = run_steps(editor, *body, given, &result);
    editor->composite_depth = depth;
    *out = made ? zt_jit_number(result) : zt_value{};
    return true;
}

bool zt_jit_numbers_given(zt_engine* editor, const zt_jit_body& body, const double* given, double* result) {
    const int depth = editor->composite_depth;
    editor->composite_depth = depth + 1;
    const bool made = run_steps(editor, body, given, result);
    editor->composite_depth = depth;
    return made;
}

bool zt_jit_numbers_run_frame(zt_engine* editor, zt_jit_body* body) {
    const int depth = editor->composite_depth;
    if (depth <= 0 || depth > ZT_VM_MAX_COMPOSITE || !runtime_clear(editor)) return false;
    zt_composite_frame& frame = editor->composite_frames[depth - 1];
    double given[ZT_USER_BLOCK_PORTS];
    if (!numbers_of(*body, frame.arguments, given)) return false;
    double result = 0.0;
    if (run_steps(editor, *body, given, &result)) {
        zt_value_destroy(&frame.results[0]);
        frame.results[0] = zt_jit_number(result);
    }
    return true;
}

// --- loops over number locals ----------------------------------------------------

namespace {

// What a loop's steps read: the locals by slot, the arguments by index.
struct loop_reads {
    uint32_t locals = 0;
    uint32_t arguments = 0;
};

// Whether node n reads only numbers: a constant with a number, a local of
// the body, a bound argument, or pure arithmetic over them.
bool loop_operand(const zt_jit_body& body, const zt_jit_program* program, int n, int nesting, loop_reads& reads) {
    if (n < 0 || n >= program->node_count || nesting > MAX_STACK) return false;
    const zt_jit_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_JIT_CONSTANT:
            return node.has_number != 0;
        case ZT_JIT_VARIABLE:
            if (node.local_slot < 0 || node.local_slot >= body.local_count) return false;
            reads.locals |= 1u << node.local_slot;
            return true;
        case ZT_JIT_ARGUMENT:
            if (node.bound == 0 || node.argument_index < 0 || node.argument_index >= body.input_count) return false;
            reads.arguments |= 1u << node.argument_index;
            return true;
        case ZT_JIT_NATIVE:
            if (node.pure == 0 || node.arity < 0 || node.arity > ZT_JIT_MAX_CHILDREN) return false;
            if (node.opcode == ZT_JIT_OP_CALL ? node.function == nullptr : node.arity != 2) return false;
            for (int c = 0; c < node.arity; c++) {
                if (!loop_operand(body, program, node.children[c], nesting + 1, reads)) return false;
            }
            return true;
        default:
            return false;
    }
}

// A condition the loop takes: a comparison of two such operands.
bool loop_condition(const zt_jit_body& body, const zt_jit_program* program, loop_reads& reads) {
    const zt_jit_node& node = program->nodes[program->root];
    return node.kind == ZT_JIT_COMPARE && node.arity >= 2 &&
           loop_operand(body, program, node.children[0], 0, reads) &&
           loop_operand(body, program, node.children[1], 0, reads);
}

int local_slot(const zt_jit_body& body, const char* name) {
    for (int k = 0; name != nullptr && k < body.local_count; k++) {
        if (std::strcmp(body.local_names[k], name) == 0) return k;
    }
    return -1;
}

// A set or change of a local the loop takes: its target and source marked
// in the step (a number constant, a local, an argument or arithmetic).
bool loop_statement(const zt_jit_body& body, zt_jit_body_step& step, loop_reads& reads) {
    const int target = local_slot(body, zt_jit_body_statement_variable(step.statement));
    if (target < 0) return false;
    reads.locals |= 1u << target;
    step.loop_target = target;
    step.loop_change = zt_jit_body_statement_changes(step.statement);
    const zt_jit_program* program = step.program;
    const zt_jit_node& root = program->nodes[program->root];
    switch (root.kind) {
        case ZT_JIT_CONSTANT:
            // Its value is what is stored: a number only.
            step.loop_source = ZT_JIT_LOOP_CONSTANT;
            return root.value.tag == ZT_TAG_INT || root.value.tag == ZT_TAG_REAL;
        case ZT_JIT_VARIABLE:
            step.loop_source = ZT_JIT_LOOP_LOCAL;
            return loop_operand(body, program, program->root, 0, reads);
        case ZT_JIT_ARGUMENT:
            step.loop_source = ZT_JIT_LOOP_ARGUMENT;
            return loop_operand(body, program, program->root, 0, reads);
        case ZT_JIT_NATIVE:
            step.loop_source = ZT_JIT_LOOP_CODE;
            return loop_operand(body, program, program->root, 0, reads);
        default:
            return false;
    }
}

// Whether every step from `at` on (through the mouths of ifs) is one the
// loop takes.
bool loop_steps(zt_jit_body& body, int at, int nesting, loop_reads& reads) {
    for (; at >= 0; at = body.steps[static_cast<size_t>(at)].next) {
        zt_jit_body_step& step = body.steps[static_cast<size_t>(at)];
        if (nesting > MAX_STACK) return false;
        if (step.kind == ZT_JIT_STEP_IF) {
            if (!loop_condition(body, step.program, reads) || !loop_steps(body, step.mouths[0], nesting + 1, reads) ||
                !loop_steps(body, step.mouths[1], nesting + 1, reads)) {
                return false;
            }
        } else if (step.kind != ZT_JIT_STEP_STATEMENT || step.statement == nullptr ||
                   !loop_statement(body, step, reads)) {
            return false;
        }
    }
    return true;
}

// Emits a step's code in a loop: a condition's truth, or the result of a
// set's or change's arithmetic (none for another source).
void emit_step(zt_jit_body& body, zt_jit_body_step& step, bool truth, int& deepest) {
    emitter out{step.program, body.number_code, body.number_code.size()};
    step.number_at = static_cast<int>(body.number_code.size());
    if (truth) {
        out.truth(step.program->root);
    } else if (step.loop_source == ZT_JIT_LOOP_CODE) {
        out.native(step.program->root);
    }
    step.number_count = static_cast<int>(body.number_code.size()) - step.number_at;
    deepest = std::max(deepest, out.deepest);
}

// Emits the code of every step from `at` on, through the mouths of ifs.
void emit_steps(zt_jit_body& body, int at, int& deepest) {
    for (; at >= 0; at = body.steps[static_cast<size_t>(at)].next) {
        zt_jit_body_step& step = body.steps[static_cast<size_t>(at)];
        emit_step(body, step, step.kind == ZT_JIT_STEP_IF, deepest);
        if (step.kind == ZT_JIT_STEP_IF) {
            emit_steps(body, step.mouths[0], deepest);
            emit_steps(body, step.mouths[1], deepest);
        }
    }
}

}  // namespace

void zt_jit_loops_compile(zt_jit_body& body) {
    if (!body.slots) return;
    for (zt_jit_body_step& loop : body.steps) {
        loop.number_loop = false;
        if (loop.kind != ZT_JIT_STEP_REPEAT && loop.kind != ZT_JIT_STEP_UNTIL) continue;
        loop_reads reads;
        if (loop.kind == ZT_JIT_STEP_UNTIL && !loop_condition(body, loop.program, reads)) continue;
        if (loop.mouths[0] < 0 || !loop_steps(body, loop.mouths[0], 0, reads)) continue;
        const size_t start = body.number_code.size();
        int deepest = 0;
        try {
            if (loop.kind == ZT_JIT_STEP_UNTIL) emit_step(body, loop, true, deepest);
            emit_steps(body, loop.mouths[0], deepest);
        } catch (const std::bad_alloc&) {
            body.number_code.resize(std::min(start, body.number_code.size()));
            continue;
        }
        if (deepest > MAX_STACK) {
            body.number_code.resize(start);
            continue;
        }
        loop.number_loop = true;
        loop.loop_locals = reads.locals;
        loop.loop_arguments = reads.arguments;
    }
}

int zt_jit_loop_run(zt_engine* editor, const zt_jit_body& body, const zt_jit_body_step& loop, int64_t passes) {
    zt_composite_frame& frame = editor->composite_frames[editor->composite_depth - 1];
    // What the loop reads holds numbers, and every write keeps them numbers.
    if ((frame.declared & loop.loop_locals) != loop.loop_locals) return -1;
    for (uint32_t left = loop.loop_locals; left != 0; left &= left - 1) {
        const zt_value& local = frame.locals[__builtin_ctz(left)];
        if (local.tag != ZT_TAG_INT && local.tag != ZT_TAG_REAL) return -1;
    }
    double arguments[ZT_USER_BLOCK_PORTS] = {};
    for (int j = 0; j < body.input_count; j++) {
        if ((loop.loop_arguments >> j & 1u) == 0) continue;
        const zt_value& given = frame.arguments[j];
        if (given.tag != ZT_TAG_INT && given.tag != ZT_TAG_REAL) return -1;
        arguments[j] = local_number(given);
    }
    zt_value* locals = frame.locals;
    const zt_jit_body_step* steps = body.steps.data();
    const zt_jit_number_op* code = body.number_code.data();
    double stack[MAX_STACK];
    for (int64_t pass = 0; passes < 0 || pass < passes; pass++) {
        // The condition before every pass, as the C-block reads it.
        if (passes < 0 && run_code(editor, code + loop.number_at, loop.number_count, arguments, stack, locals) != 0.0) {
            return 1;
        }
        // The pass's steps are counted for the watchdog and the stop request
        // looked at once, after the pass: it is bounded and cannot wait.
        unsigned ran = 1;  // the pass's own step
        for (int at = loop.mouths[0]; at >= 0; ran++) {
            const zt_jit_body_step& step = steps[at];
            if (step.kind == ZT_JIT_STEP_IF) {
                const double x = run_code(editor, code + step.number_at, step.number_count, arguments, stack, locals);
                const int mouth = step.mouths[x != 0.0 ? 0 : 1];
                at = mouth >= 0 ? mouth : step.next;
                continue;
            }
            // A set or change: a number written over a number.
            const zt_jit_node& root = step.program->nodes[step.program->root];
            zt_value value{};
            switch (step.loop_source) {
                case ZT_JIT_LOOP_CODE:
                    value = zt_jit_number(
                        run_code(editor, code + step.number_at, step.number_count, arguments, stack, locals));
                    break;
                case ZT_JIT_LOOP_CONSTANT:
                    value = root.value;
                    break;
                case ZT_JIT_LOOP_LOCAL:
                    value = locals[root.local_slot];
                    break;
                default:
                    value = frame.arguments[root.argument_index];
                    break;
            }
            zt_value& target = locals[step.loop_target];
            int64_t total = 0;
            if (!step.loop_change) {
                target = value;
            } else if (target.tag == ZT_TAG_INT && value.tag == ZT_TAG_INT &&
                       !__builtin_add_overflow(target.as.i, value.as.i, &total)) {
                target.as.i = total;
            } else {
                target = zt_jit_changed_sum(&target, &value);
            }
            at = step.next;
        }
        if (!zt_vm_steps_allowed(editor, ran) || zt_runtime_halted()) return 0;
    }
    return 1;
}
