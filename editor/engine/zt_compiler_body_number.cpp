// The number run of compiled user-block bodies (see zt_compiler_body_number.h):
// which bodies qualify, and their run over doubles. Every number a value
// would hold is kept as that value's number, so a value made from it at the
// end is the one the compiled body would have made.
#include "zt_compiler_body_number.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <cstdint>
#include <vector>

#include "zt_engine.h"
#include "zt_compiler_body_internal.h"
#include "zt_compiler_call.h"
#include "zt_compiler_internal.h"
#include "zt_operators_blocks.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_userblock_call.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"
#include "zt_work.h"

namespace {

// The number of a value the number rule could have made (so that
// number_value gives the same value back), else false.
inline bool rule_number(const zt_value& value, double* out) { return zt_compiler_rule_number(value, out); }

// The number of the value the number rule makes from x: NaN and the
// infinities 0, a negative zero 0.
inline double rule_of(double x) { return std::isfinite(x) ? x + 0.0 : 0.0; }

inline double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

inline double arithmetic(const zt_compiler_node& node, const double* a) {
    switch (node.opcode) {
        case ZT_COMPILER_OP_ADD:
            return a[0] + a[1];
        case ZT_COMPILER_OP_SUB:
            return a[0] - a[1];
        case ZT_COMPILER_OP_MUL:
            return a[0] * a[1];
        case ZT_COMPILER_OP_DIV:
            return a[1] == 0.0 ? 0.0 : a[0] / a[1];
        case ZT_COMPILER_OP_MOD:
            return zt_operators::mod_of(a[0], a[1]);
        default:
            return node.function(a);
    }
}

// --- which bodies qualify -----------------------------------------------------------

bool node_is_number_work(const zt_compiler_program* program, const zt_compiler_node& node, const zt_compiler_body& body) {
    switch (node.kind) {
        case ZT_COMPILER_CONSTANT:
            // Read as a number (handed on, see zt_compiler_numbers_mark).
            return node.has_number != 0;
        case ZT_COMPILER_ARGUMENT:
            return node.bound != 0 && node.argument_index >= 0 && node.argument_index < body.input_count;
        case ZT_COMPILER_NATIVE:
            return node.arity >= 0 && node.arity <= ZT_COMPILER_MAX_CHILDREN &&
                   (node.opcode != ZT_COMPILER_OP_CALL || node.function != nullptr);
        case ZT_COMPILER_COMPARE:
            return node.arity >= 2;
        case ZT_COMPILER_AND:
        case ZT_COMPILER_OR:
        case ZT_COMPILER_NOT:
            // Their operands' truth is a number's, not a value's.
            for (int c = 0; c < (node.kind == ZT_COMPILER_NOT ? 1 : 2); c++) {
                if (node.children[c] < 0 || !zt_compiler_is_computed(program->nodes[node.children[c]].kind)) return false;
            }
            return true;
        case ZT_COMPILER_CALL:
            // Every input the callee reads is given.
            return node.body != nullptr && node.arity >= node.body->input_count;
        default:
            return false;
    }
}

bool program_is_number_work(const zt_compiler_program* program, const zt_compiler_body& body) {
    for (int n = 0; n < program->node_count; n++) {
        if (!node_is_number_work(program, program->nodes[n], body)) return false;
    }
    return true;
}

// Whether every path from step `at` to the end of the body gives the first
// result; `known` holds the answers found (-1 not yet).
bool gives_result(const zt_compiler_body& body, int at, std::vector<signed char>& known) {
    if (at < 0) return false;
    signed char& answer = known[static_cast<size_t>(at)];
    if (answer >= 0) return answer != 0;
    const zt_compiler_body_step& step = body.steps[static_cast<size_t>(at)];
    bool gives = false;
    if (step.kind == ZT_COMPILER_STEP_RESULT) {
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
    // In a loop over number locals: pushes the number local `count` holds,
    // or the number global variable `count` of the loop held when it began.
    OP_LOCAL,
    OP_GLOBAL,
    // The arithmetic and comparisons of local `count` with the constant
    // `number`, as the argument forms above.
    OP_ADD_LK,
    OP_SUB_LK,
    OP_MUL_LK,
    OP_DIV_LK,
    OP_MOD_LK,
    // The arithmetic of local `count` and local `flags`.
    OP_ADD_LL,
    OP_SUB_LL,
    OP_MUL_LL,
    OP_DIV_LL,
    OP_MOD_LL,
    OP_MOD_LI,  // OP_MOD_LK by a small_divisor; its slow path made finite when `flags` is 1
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
    // In a loop over number locals: the top value, an index, made the
    // number of the item of list `count` (see zt_compiler_item_number); and
    // pushes the length of list `count`.
    OP_ITEM,
    OP_LENGTH,
    // The control of a loop over number locals (zt_compiler_loop_run), laid out
    // as one run of operations; a jump goes `jump` operations from its own.
    OP_JUMP,  // jumps
    // A comparison that branches: of the two top values, of the top value
    // and the constant `number` (the top made finite first when `count` is
    // 1), of local `count` and the constant, of argument `count` and the
    // constant, of local `count` and local `number`. It goes on when bit
    // 0, 1 or 2 of `flags` is set for the order found (less, same, greater),
    // else jumps; `flags >> 3` steps are counted (an if's one).
    OP_BRANCH,
    OP_BRANCH_K,
    OP_BRANCH_LK,
    OP_BRANCH_AK,
    OP_BRANCH_LL,
    // A set or a change of local `count`, one step each: of the number
    // popped, the value the constant `target` holds, local `flags`, or
    // argument `flags`. A set follows the number rule, a change "adicione".
    OP_SET,
    OP_CHANGE,
    OP_SET_CONSTANT,
    OP_CHANGE_CONSTANT,
    OP_SET_LOCAL,
    OP_CHANGE_LOCAL,
    OP_SET_ARGUMENT,
    OP_CHANGE_ARGUMENT,
    OP_REPEAT,   // a repeat inside, one step: pops its count into counter `count`
    OP_UNTIL,    // a repeat until inside, one step
    OP_COUNTED,  // jumps when counter `count` has no pass left
    OP_PASS,     // a pass ends: its steps counted and the stop looked at; counter `count` (unless -1) less one; jumps
    OP_END,      // the loop ends
};

// Deepest stack a step's code may use.
constexpr int MAX_STACK = 64;

// The remainder mod_of gives, with integral operands below 2^31 (other than
// a divisor of 0 or -1) taken at once on its 32-bit integer path.
inline double small_mod(double a, double b) {
    constexpr double SMALL = 2147483648.0;
    if (std::fabs(a) < SMALL && std::fabs(b) < SMALL) {
        const auto ia = static_cast<int32_t>(a);
        const auto ib = static_cast<int32_t>(b);
        if (ia == a && ib == b && ib != 0 && ib != -1) return std::copysign(static_cast<double>(ia % ib), a);
    }
    return zt_operators::mod_of(a, b);
}

// A divisor whose remainders of 32-bit integers mod_of takes on its 32-bit
// integer path (an integer below 2^31, not 0 nor -1).
inline bool small_divisor(double b) {
    return b != 0.0 && b != -1.0 && std::fabs(b) < 2147483648.0 && static_cast<double>(static_cast<int32_t>(b)) == b;
}

// The global variables a loop over number locals reads, by the program and
// node of each read: OP_GLOBAL pushes the number the k-th holds.
struct loop_globals {
    int count = 0;
    zt_compiler_program* programs[ZT_COMPILER_LOOP_GLOBALS] = {};
    int nodes[ZT_COMPILER_LOOP_GLOBALS] = {};

    int find(const zt_compiler_program* program, int node) const {
        for (int k = 0; k < count; k++) {
            if (programs[k] == program && nodes[k] == node) return k;
        }
        return -1;
    }
};

struct emitter {
    const zt_compiler_program* program;
    std::vector<zt_compiler_number_op>& code;
    size_t start;  // where this step's code begins
    int depth = 0;
    int deepest = 0;
    const loop_globals* globals = nullptr;  // in a loop over number locals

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
                case OP_MOD: fused = !local ? -1 : small_divisor(code[size - 1].number) ? OP_MOD_LI : OP_MOD_LK; break;
                case OP_LESS: fused = local ? OP_LESS_LK : OP_LESS_AK; break;
                case OP_EQUAL: fused = local ? OP_EQUAL_LK : OP_EQUAL_AK; break;
                case OP_GREATER: fused = local ? OP_GREATER_LK : OP_GREATER_AK; break;
                default: break;
            }
            if (fused >= 0) {
                const zt_compiler_number_op argument = code[size - 2];
                const double constant = code[size - 1].number;
                code.pop_back();
                code.back() = zt_compiler_number_op{fused, argument.count, constant, nullptr};
                return;
            }
        }
        // Two locals and an arithmetic operation.
        if (takes == 2 && op >= OP_ADD && op <= OP_MOD && size >= start + 2 && code[size - 2].code == OP_LOCAL &&
            code[size - 1].code == OP_LOCAL) {
            const int right = code[size - 1].count;
            code.pop_back();
            code.back().code = OP_ADD_LL + (op - OP_ADD);
            code.back().flags = right;
            return;
        }
        // A remainder of a local by an integer is finite but on its slow path,
        // which makes it so itself.
        if (op == OP_FINITE && size >= start + 1 && code[size - 1].code == OP_MOD_LI) {
            code[size - 1].flags = 1;
            return;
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
            code.push_back(zt_compiler_number_op{OP_ADD_K + (op <= OP_MOD ? op - OP_ADD : 5 + op - OP_LESS), finite, constant,
                                            nullptr});
            return;
        }
        code.push_back(zt_compiler_number_op{op, count, number, target});
    }
    void native(int n) {
        const zt_compiler_node& node = program->nodes[n];
        for (int c = 0; c < node.arity; c++) operand(node.children[c]);
        if (node.arity == 2 && node.opcode != ZT_COMPILER_OP_CALL) {
            push(OP_ADD + (node.opcode - ZT_COMPILER_OP_ADD), 2, 0.0, nullptr, 2);
        } else {
            push(OP_NATIVE, node.arity, 0.0, &node, node.arity);
        }
    }
    // A node as an operand of a native call (see operand in zt_compiler.cpp's argument_of).
    void operand(int n) {
        const zt_compiler_node& node = program->nodes[n];
        switch (node.kind) {
            case ZT_COMPILER_CONSTANT:
                push(OP_CONSTANT, 0, node.number);
                return;
            case ZT_COMPILER_ARGUMENT:
                push(OP_ARGUMENT, node.argument_index);
                return;
            case ZT_COMPILER_VARIABLE:
                if (node.local_slot < 0 && globals != nullptr) {
                    push(OP_GLOBAL, globals->find(program, n));
                } else {
                    push(OP_LOCAL, node.local_slot);
                }
                return;
            case ZT_COMPILER_NATIVE:
                native(n);
                push(OP_FINITE, 1, 0.0, nullptr, 1);
                return;
            case ZT_COMPILER_CALL:
                for (int c = 0; c < node.arity; c++) value(node.children[c]);
                push(OP_CALL, node.arity, 0.0, node.body, node.arity);
                return;
            case ZT_COMPILER_LIST_ITEM:
                // The index as the item node reads it, then the item (see loop_list).
                value(node.children[0]);
                push(OP_ITEM, zt_compiler_loop_list(program->nodes[node.children[1]]), 0.0, nullptr, 1);
                return;
            case ZT_COMPILER_LIST_LENGTH:
                push(OP_LENGTH, zt_compiler_loop_list(program->nodes[node.children[1]]));
                return;
            default:
                truth(n);
                return;
        }
    }
    // The number of the value a node hands on (to a call or a result).
    void value(int n) {
        if (program->nodes[n].kind == ZT_COMPILER_NATIVE) {
            native(n);
            push(OP_RULE, 1, 0.0, nullptr, 1);
            return;
        }
        operand(n);
    }
    // A computed node's truth, 1 or 0.
    void truth(int n) {
        const zt_compiler_node& node = program->nodes[n];
        switch (node.kind) {
            case ZT_COMPILER_COMPARE: {
                operand(node.children[0]);
                operand(node.children[1]);
                const int op = node.operation == ZT_NATIVE_LESS      ? OP_LESS
                               : node.operation == ZT_NATIVE_EQUAL   ? OP_EQUAL
                               : node.operation == ZT_NATIVE_GREATER ? OP_GREATER
                                                                     : OP_NEVER;
                push(op, 2, 0.0, nullptr, 2);
                return;
            }
            case ZT_COMPILER_AND:
            case ZT_COMPILER_OR:
                // Both sides are taken, as the blocks take them.
                truth(node.children[0]);
                truth(node.children[1]);
                push(node.kind == ZT_COMPILER_AND ? OP_AND : OP_OR, 2, 0.0, nullptr, 2);
                return;
            case ZT_COMPILER_NOT:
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

bool run_steps(zt_engine* engine, const zt_compiler_body& body, const double* arguments, double* result);

// One call of a number body at the next composite depth: its first result's
// number (0 when the run stopped before giving it).
[[gnu::noinline]] double call(zt_engine* engine, const zt_compiler_body& body, const double* given) {
    // A stopped run calls nothing more.
    if (zt_runtime_halted()) return 0.0;
    if (!zt_userblock_call_fits(engine)) return 0.0;
    const int depth = engine->composite_depth;
    engine->composite_depth = depth + 1;
    double result = 0.0;
    run_steps(engine, body, given, &result);
    engine->composite_depth = depth;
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

// Loops inside a loop over number locals, the loop itself included.
constexpr int MAX_LOOP_NESTING = 8;

// What the run of a loop over number locals keeps beside its stack.
struct loop_state {
    const zt_value* arguments;           // the frame's
    double globals[ZT_COMPILER_LOOP_GLOBALS];  // the numbers of the globals it reads
    int64_t counters[MAX_LOOP_NESTING];  // the passes left of each repeat
    const zt_json_node* lists[ZT_COMPILER_LOOP_LISTS];  // the lists it reads items of (see zt_compiler_loop_list)
    int status;                          // what zt_compiler_loop_run answers
};

// A change of a number local by a number, as "adicione" makes it.
inline void change_local(zt_value& target, const zt_value& by) {
    int64_t total = 0;
    if (target.tag == ZT_TAG_INT && by.tag == ZT_TAG_INT && !__builtin_add_overflow(target.as.i, by.as.i, &total)) {
        target.as.i = total;
    } else {
        target = zt_compiler_changed_sum(&target, &by);
    }
}

// Whether a comparison that branches goes on for the order of a and b, as
// the compiled comparison finds it (see holds).
inline bool goes_on(int flags, double a, double b) {
    const int order = a < b ? 0 : a > b ? 2 : 1;
    return (flags >> order & 1) != 0;
}

// The top value an operation with a constant takes.
inline double k_operand(const zt_compiler_number_op& op, double top) { return op.count != 0 ? finite_or_zero(top) : top; }

// Runs one step's code over the stack: the number it leaves. `locals` are
// the frame's, in a loop over number locals (else never read). With `Loop`,
// runs a whole loop's code (see OP_JUMP and the others) until OP_END or a
// stop, its answer left in loop->status.
template <bool Loop = false>
[[gnu::always_inline]] inline double run_code(zt_engine* engine, const zt_compiler_number_op* op, int count,
                                              const double* arguments, double* stack, zt_value* locals,
                                              loop_state* loop = nullptr) {
    double* top = stack;  // one past the top value
    const zt_compiler_number_op* const end = op + count;
    unsigned ran = 0;  // a loop's steps since its pass began
    for (;; ++op) {
        if constexpr (!Loop) {
            if (op == end) break;
        }
        switch (op->code) {
            case OP_ITEM:
                if constexpr (Loop) top[-1] = zt_compiler_item_number(loop->lists[op->count], top[-1]);
                break;
            case OP_LENGTH:
                if constexpr (Loop) *top++ = static_cast<double>(loop->lists[op->count]->as.array.count);
                break;
            case OP_JUMP:
                if constexpr (Loop) op += op->jump - 1;
                break;
            case OP_BRANCH:
                if constexpr (Loop) {
                    top -= 2;
                    ran += static_cast<unsigned>(op->flags >> 3);
                    if (!goes_on(op->flags, top[0], top[1])) op += op->jump - 1;
                }
                break;
            case OP_BRANCH_K:
                if constexpr (Loop) {
                    const double a = *--top;
                    ran += static_cast<unsigned>(op->flags >> 3);
                    if (!goes_on(op->flags, op->count != 0 ? finite_or_zero(a) : a, op->number)) op += op->jump - 1;
                }
                break;
            case OP_BRANCH_LK:
                if constexpr (Loop) {
                    ran += static_cast<unsigned>(op->flags >> 3);
                    if (!goes_on(op->flags, local_number(locals[op->count]), op->number)) op += op->jump - 1;
                }
                break;
            case OP_BRANCH_AK:
                if constexpr (Loop) {
                    ran += static_cast<unsigned>(op->flags >> 3);
                    if (!goes_on(op->flags, arguments[op->count], op->number)) op += op->jump - 1;
                }
                break;
            case OP_BRANCH_LL:
                if constexpr (Loop) {
                    ran += static_cast<unsigned>(op->flags >> 3);
                    const double b = local_number(locals[static_cast<int>(op->number)]);
                    if (!goes_on(op->flags, local_number(locals[op->count]), b)) op += op->jump - 1;
                }
                break;
            case OP_SET:
                if constexpr (Loop) {
                    ran++;
                    locals[op->count] = zt_compiler_number(*--top);
                }
                break;
            case OP_CHANGE:
                if constexpr (Loop) {
                    ran++;
                    change_local(locals[op->count], zt_compiler_number(*--top));
                }
                break;
            case OP_SET_CONSTANT:
                if constexpr (Loop) {
                    ran++;
                    locals[op->count] = *static_cast<const zt_value*>(op->target);
                }
                break;
            case OP_CHANGE_CONSTANT:
                if constexpr (Loop) {
                    ran++;
                    change_local(locals[op->count], *static_cast<const zt_value*>(op->target));
                }
                break;
            case OP_SET_LOCAL:
                if constexpr (Loop) {
                    ran++;
                    locals[op->count] = locals[op->flags];
                }
                break;
            case OP_CHANGE_LOCAL:
                if constexpr (Loop) {
                    ran++;
                    change_local(locals[op->count], zt_value(locals[op->flags]));
                }
                break;
            case OP_SET_ARGUMENT:
                if constexpr (Loop) {
                    ran++;
                    locals[op->count] = loop->arguments[op->flags];
                }
                break;
            case OP_CHANGE_ARGUMENT:
                if constexpr (Loop) {
                    ran++;
                    change_local(locals[op->count], loop->arguments[op->flags]);
                }
                break;
            case OP_REPEAT:
                if constexpr (Loop) {
                    // The count as the C-block reads it, once.
                    ran++;
                    const zt_value given = zt_compiler_number(*--top);
                    loop->counters[op->count] = zt_value_to_int(&given, 0);
                }
                break;
            case OP_UNTIL:
                if constexpr (Loop) ran++;
                break;
            case OP_COUNTED:
                if constexpr (Loop) {
                    if (loop->counters[op->count] <= 0) op += op->jump - 1;
                }
                break;
            case OP_PASS:
                if constexpr (Loop) {
                    // A pass's steps are counted for the watchdog and the stop
                    // request looked at once, after the pass: it is bounded
                    // (a loop inside counts its own passes) and cannot wait.
                    if (!zt_vm_steps_allowed(engine, ran + 1) || zt_runtime_halted()) {
                        loop->status = 0;
                        return 0.0;
                    }
                    ran = 0;
                    if (op->count >= 0) loop->counters[op->count]--;
                    op += op->jump - 1;
                }
                break;
            case OP_END:
                if constexpr (Loop) {
                    loop->status = 1;
                    return 0.0;
                }
                break;
            case OP_LOCAL:
                *top++ = local_number(locals[op->count]);
                break;
            case OP_GLOBAL:
                if constexpr (Loop) *top++ = loop->globals[op->count];
                break;
            // The top value (made finite first when `count` is 1) and the constant.
            case OP_ADD_K:
                top[-1] = k_operand(*op, top[-1]) + op->number;
                break;
            case OP_SUB_K:
                top[-1] = k_operand(*op, top[-1]) - op->number;
                break;
            case OP_MUL_K:
                top[-1] = k_operand(*op, top[-1]) * op->number;
                break;
            case OP_DIV_K:
                top[-1] = op->number == 0.0 ? 0.0 : k_operand(*op, top[-1]) / op->number;
                break;
            case OP_MOD_K:
                top[-1] = small_mod(k_operand(*op, top[-1]), op->number);
                break;
            case OP_LESS_K:
                top[-1] = holds(OP_LESS, k_operand(*op, top[-1]), op->number) ? 1.0 : 0.0;
                break;
            case OP_EQUAL_K:
                top[-1] = holds(OP_EQUAL, k_operand(*op, top[-1]), op->number) ? 1.0 : 0.0;
                break;
            case OP_GREATER_K:
                top[-1] = holds(OP_GREATER, k_operand(*op, top[-1]), op->number) ? 1.0 : 0.0;
                break;
            case OP_ADD_LL:
                *top++ = local_number(locals[op->count]) + local_number(locals[op->flags]);
                break;
            case OP_SUB_LL:
                *top++ = local_number(locals[op->count]) - local_number(locals[op->flags]);
                break;
            case OP_MUL_LL:
                *top++ = local_number(locals[op->count]) * local_number(locals[op->flags]);
                break;
            case OP_DIV_LL: {
                const double b = local_number(locals[op->flags]);
                *top++ = b == 0.0 ? 0.0 : local_number(locals[op->count]) / b;
                break;
            }
            case OP_MOD_LL:
                *top++ = small_mod(local_number(locals[op->count]), local_number(locals[op->flags]));
                break;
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
                // A 32-bit integer takes mod_of's integer path without its tests.
                const zt_value& local = locals[op->count];
                if (local.tag == ZT_TAG_INT && local.as.i >= INT32_MIN && local.as.i <= INT32_MAX) {
                    const auto a = static_cast<int32_t>(local.as.i);
                    const int32_t r = a % static_cast<int32_t>(op->number);
                    *top++ = std::copysign(static_cast<double>(r), static_cast<double>(a));
                } else {
                    // Made finite here when an operand takes it (`flags`).
                    const double x = zt_operators::mod_of(local_number(local), op->number);
                    *top++ = op->flags != 0 ? finite_or_zero(x) : x;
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
                top[-1] = small_mod(top[-1], top[0]);
                break;
            case OP_NATIVE: {
                const auto& node = *static_cast<const zt_compiler_node*>(op->target);
                double a[ZT_COMPILER_MAX_CHILDREN] = {};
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
                const double x = call(engine, *static_cast<const zt_compiler_body*>(op->target), top);
                *top++ = x;
                break;
            }
            default:
                // Every operation is one of the above.
                __builtin_unreachable();
        }
    }
    return top[-1];
}

// Runs the body's steps; true when the first result was given (in *result).
bool run_steps(zt_engine* engine, const zt_compiler_body& body, const double* arguments, double* result) {
    const zt_runtime_context* runtime = engine->runtime;
    const zt_compiler_body_step* steps = body.steps.data();
    const zt_compiler_number_op* code = body.number_code.data();
    double stack[MAX_STACK];
    bool given = false;
    int at = body.first;
    while (at >= 0) {
        if (!zt_vm_step_allowed(engine)) break;
        const zt_compiler_body_step& step = steps[at];
        const double x = run_code(engine, code + step.number_at, step.number_count, arguments, stack, nullptr);
        if (runtime->error[0] != '\0' || zt_runtime_halted()) break;
        if (step.kind == ZT_COMPILER_STEP_IF) {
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
bool numbers_of(const zt_compiler_body& body, const zt_value* values, double* out) {
    for (int j = 0; j < body.input_count; j++) {
        if (rule_number(values[j], &out[j])) continue;
        if (!body.loose[j] || !zt_value_to_number(&values[j], &out[j])) return false;
    }
    return true;
}

inline bool runtime_clear(const zt_engine* engine) {
    return engine->runtime->error[0] == '\0' && !zt_runtime_halted();
}

}  // namespace

bool zt_compiler_numbers_compile(zt_compiler_body& body) {
    body.number_code.clear();
    body.number_stack = 0;
    if (body.output_count < 1 || body.input_count > ZT_USER_BLOCK_PORTS || body.needs_scope) return false;
    for (const zt_compiler_body_step& step : body.steps) {
        // Results and ifs only: anything else changes more than the result.
        if (step.kind != ZT_COMPILER_STEP_IF && step.kind != ZT_COMPILER_STEP_RESULT) return false;
        const int root = step.program->root;
        const int kind = step.program->nodes[root].kind;
        if (step.kind == ZT_COMPILER_STEP_IF) {
            if (!zt_compiler_is_computed(kind)) return false;
        } else if (step.result > 0) {
            return false;
        } else if (kind == ZT_COMPILER_CONSTANT) {
            // A result that is a constant must be the number's own value.
            double x = 0.0;
            const zt_compiler_node& node = step.program->nodes[root];
            if (!rule_number(node.value, &x) || x != node.number) return false;
        }
        if (!program_is_number_work(step.program, body)) return false;
    }
    std::vector<signed char> known(body.steps.size(), -1);
    if (!gives_result(body, body.first, known)) return false;
    try {
        for (zt_compiler_body_step& step : body.steps) {
            emitter out{step.program, body.number_code, body.number_code.size()};
            step.number_at = static_cast<int>(body.number_code.size());
            if (step.kind == ZT_COMPILER_STEP_IF) {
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

void zt_compiler_numbers_mark(zt_compiler_bodies* bodies) {
    if (bodies == nullptr) return;
    for (const auto& body : bodies->all) {
        body->numbers = body->state == ZT_COMPILER_BODY_READY && body->numbers_alone;
        for (bool& loose : body->loose) loose = true;
        // A result that is an input hands its value on as it is.
        for (const zt_compiler_body_step& step : body->steps) {
            const zt_compiler_node& root = step.program->nodes[step.program->root];
            if (step.kind == ZT_COMPILER_STEP_RESULT && root.kind == ZT_COMPILER_ARGUMENT && body->numbers) {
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
            for (const zt_compiler_body_step& step : body->steps) {
                const zt_compiler_program* program = step.program;
                for (int n = 0; n < program->node_count && body->numbers; n++) {
                    const zt_compiler_node& node = program->nodes[n];
                    if (node.kind != ZT_COMPILER_CALL) continue;
                    const zt_compiler_body* callee = node.body;
                    if (!callee->numbers) {
                        body->numbers = false;
                        changed = true;
                        break;
                    }
                    for (int c = 0; c < callee->input_count; c++) {
                        if (callee->loose[c]) continue;
                        const zt_compiler_node& given = program->nodes[node.children[c]];
                        double x = 0.0;
                        if (given.kind == ZT_COMPILER_ARGUMENT && body->loose[given.argument_index]) {
                            body->loose[given.argument_index] = false;
                            changed = true;
                        } else if (given.kind == ZT_COMPILER_CONSTANT &&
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

bool zt_compiler_numbers_call(zt_engine* engine, zt_compiler_body* body, zt_value* arguments, int count, zt_value* out) {
    double given[ZT_USER_BLOCK_PORTS];
    const int inputs = body->input_count;
    if (count < inputs || !runtime_clear(engine) || !numbers_of(*body, arguments, given)) return false;
    // A loose input may have come as a text: every argument is let go.
    for (int j = 0; j < count; j++) {
        if (arguments[j].tag > ZT_TAG_REAL) zt_value_destroy(&arguments[j]);
    }
    const int depth = engine->composite_depth;  // below the limit: the caller looked
    engine->composite_depth = depth + 1;
    double result = 0.0;
    const bool made = run_steps(engine, *body, given, &result);
    engine->composite_depth = depth;
    *out = made ? zt_compiler_number(result) : zt_value{};
    return true;
}

bool zt_compiler_numbers_given(zt_engine* engine, const zt_compiler_body& body, const double* given, double* result) {
    const int depth = engine->composite_depth;
    engine->composite_depth = depth + 1;
    const bool made = run_steps(engine, body, given, result);
    engine->composite_depth = depth;
    return made;
}

// --- loops over number locals ----------------------------------------------------

namespace {

// What a loop's steps read: the locals by slot, the arguments by index.
struct loop_reads {
    uint32_t locals = 0;
    uint32_t arguments = 0;
    uint32_t lists = 0;  // by zt_compiler_loop_list
    loop_globals globals;
};

bool loop_operand(const zt_compiler_body& body, const zt_compiler_program* program, int n, int nesting, loop_reads& reads);

// Whether the list an item or length node reads is held by a local or an
// argument of the body (see zt_compiler_loop_list), marked in `reads`.
bool loop_list(const zt_compiler_body& body, const zt_compiler_program* program, const zt_compiler_node& node, loop_reads& reads) {
    if (node.children[1] < 0 || node.children[1] >= program->node_count) return false;
    const int list = zt_compiler_loop_list(program->nodes[node.children[1]]);
    if (list < 0 || (list < ZT_VM_BODY_LOCALS ? list >= body.local_count : list - ZT_VM_BODY_LOCALS >= body.input_count)) {
        return false;
    }
    reads.lists |= 1u << list;
    return true;
}

// Whether item node n, an operand of arithmetic (which reads any item as a
// number), reads the list a local or an argument holds at an index the loop
// takes. Nothing in the loop changes that list (it writes numbers only, and
// only to locals that hold numbers), so it is found once, when the loop
// starts. An item compared as it is may be a text, and is not taken.
bool loop_item(const zt_compiler_body& body, const zt_compiler_program* program, int n, int nesting, loop_reads& reads) {
    return loop_list(body, program, program->nodes[n], reads) &&
           loop_operand(body, program, program->nodes[n].children[0], nesting + 1, reads);
}

// Whether node n reads only numbers: a constant with a number, a local of
// the body, a bound argument, the length of a list a local or an argument
// holds, or arithmetic over them and over items of such lists (see loop_item).
bool loop_operand(const zt_compiler_body& body, const zt_compiler_program* program, int n, int nesting, loop_reads& reads) {
    if (n < 0 || n >= program->node_count || nesting > MAX_STACK) return false;
    const zt_compiler_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_COMPILER_CONSTANT:
            return node.has_number != 0;
        case ZT_COMPILER_VARIABLE:
            if (node.local_slot < 0) {
                // A global variable: nothing in the loop can change it.
                loop_globals& globals = reads.globals;
                if (globals.find(program, n) >= 0) return true;
                if (globals.count == ZT_COMPILER_LOOP_GLOBALS) return false;
                globals.programs[globals.count] = const_cast<zt_compiler_program*>(program);
                globals.nodes[globals.count++] = n;
                return true;
            }
            if (node.local_slot >= body.local_count) return false;
            reads.locals |= 1u << node.local_slot;
            return true;
        case ZT_COMPILER_ARGUMENT:
            if (node.bound == 0 || node.argument_index < 0 || node.argument_index >= body.input_count) return false;
            reads.arguments |= 1u << node.argument_index;
            return true;
        case ZT_COMPILER_LIST_LENGTH:
            // The length of such a list (see loop_item): a number, however it is read.
            return loop_list(body, program, node, reads);
        case ZT_COMPILER_NATIVE:
            // Over the operands above and items (an item makes a call impure,
            // but runs nothing here).
            if (node.arity < 0 || node.arity > ZT_COMPILER_MAX_CHILDREN) return false;
            if (node.opcode == ZT_COMPILER_OP_CALL ? node.function == nullptr : node.arity != 2) return false;
            for (int c = 0; c < node.arity; c++) {
                const int child = node.children[c];
                if (child < 0 || child >= program->node_count) return false;
                const bool item = program->nodes[child].kind == ZT_COMPILER_LIST_ITEM;
                if (!(item ? loop_item(body, program, child, nesting + 1, reads)
                           : loop_operand(body, program, child, nesting + 1, reads))) {
                    return false;
                }
            }
            return true;
        default:
            return false;
    }
}

// A condition the loop takes: a comparison of two such operands, or "e",
// "ou" and "não" over such conditions.
bool loop_truth(const zt_compiler_body& body, const zt_compiler_program* program, int n, int nesting, loop_reads& reads) {
    if (n < 0 || n >= program->node_count || nesting > MAX_STACK) return false;
    const zt_compiler_node& node = program->nodes[n];
    switch (node.kind) {
        case ZT_COMPILER_COMPARE:
            return node.arity >= 2 && loop_operand(body, program, node.children[0], nesting + 1, reads) &&
                   loop_operand(body, program, node.children[1], nesting + 1, reads);
        case ZT_COMPILER_AND:
        case ZT_COMPILER_OR:
            return loop_truth(body, program, node.children[0], nesting + 1, reads) &&
                   loop_truth(body, program, node.children[1], nesting + 1, reads);
        case ZT_COMPILER_NOT:
            return loop_truth(body, program, node.children[0], nesting + 1, reads);
        default:
            return false;
    }
}

bool loop_condition(const zt_compiler_body& body, const zt_compiler_program* program, loop_reads& reads) {
    return loop_truth(body, program, program->root, 0, reads);
}

int local_slot(const zt_compiler_body& body, const char* name) {
    for (int k = 0; name != nullptr && k < body.local_count; k++) {
        if (std::strcmp(body.local_names[k], name) == 0) return k;
    }
    return -1;
}

// A set or change of a local the loop takes: its target and source marked
// in the step (a number constant, a local, an argument or arithmetic).
bool loop_statement(const zt_compiler_body& body, zt_compiler_body_step& step, loop_reads& reads) {
    const int target = local_slot(body, zt_compiler_body_statement_variable(step.statement));
    if (target < 0) return false;
    reads.locals |= 1u << target;
    step.loop_target = target;
    step.loop_change = zt_compiler_body_statement_changes(step.statement);
    const zt_compiler_program* program = step.program;
    const zt_compiler_node& root = program->nodes[program->root];
    switch (root.kind) {
        case ZT_COMPILER_CONSTANT:
            // Its value is what is stored: a number only.
            step.loop_source = ZT_COMPILER_LOOP_CONSTANT;
            return root.value.tag == ZT_TAG_INT || root.value.tag == ZT_TAG_REAL;
        case ZT_COMPILER_VARIABLE:
            // A global's value is copied as it is only from a local.
            step.loop_source = ZT_COMPILER_LOOP_LOCAL;
            return root.local_slot >= 0 && loop_operand(body, program, program->root, 0, reads);
        case ZT_COMPILER_ARGUMENT:
            step.loop_source = ZT_COMPILER_LOOP_ARGUMENT;
            return loop_operand(body, program, program->root, 0, reads);
        case ZT_COMPILER_NATIVE:
            step.loop_source = ZT_COMPILER_LOOP_CODE;
            return loop_operand(body, program, program->root, 0, reads);
        default:
            return false;
    }
}

// Steps of a loop's code, its passes included: fewer than the watchdog's
// stride, since they are counted at once at the end of a pass.
constexpr int MAX_LOOP_STEPS = 512;

// Whether every step of the chain from `at` up to `stop` (through the mouths
// of ifs and of loops inside) is one the loop takes; `depth` loops hold it.
bool loop_steps(zt_compiler_body& body, int at, int stop, int depth, int& steps, loop_reads& reads) {
    for (; at >= 0 && at != stop; at = body.steps[static_cast<size_t>(at)].next) {
        zt_compiler_body_step& step = body.steps[static_cast<size_t>(at)];
        // A step and, for a loop, its passes' own step.
        steps += 2;
        if (steps > MAX_LOOP_STEPS) return false;
        bool taken = false;
        switch (step.kind) {
            case ZT_COMPILER_STEP_IF:
                taken = loop_condition(body, step.program, reads) &&
                        loop_steps(body, step.mouths[0], step.next, depth, steps, reads) &&
                        loop_steps(body, step.mouths[1], step.next, depth, steps, reads);
                break;
            case ZT_COMPILER_STEP_STATEMENT:
                taken = step.statement != nullptr && loop_statement(body, step, reads);
                break;
            case ZT_COMPILER_STEP_REPEAT:
            case ZT_COMPILER_STEP_UNTIL:
                taken = depth + 1 < MAX_LOOP_NESTING &&
                        (step.kind == ZT_COMPILER_STEP_REPEAT
                             ? loop_operand(body, step.program, step.program->root, 0, reads)
                             : loop_condition(body, step.program, reads)) &&
                        loop_steps(body, step.mouths[0], -1, depth + 1, steps, reads);
                break;
            default:
                break;
        }
        if (!taken) return false;
    }
    return true;
}

// Lays a loop out as one run of operations after the body's code: `place`
// is an index from the loop's first operation.
struct loop_writer {
    zt_compiler_body& body;
    size_t base;
    const loop_globals& globals;
    int deepest = 0;

    int place() const { return static_cast<int>(body.number_code.size() - base); }
    void op(int code, int count = 0, double number = 0.0, const void* target = nullptr, int flags = 0) {
        body.number_code.push_back(zt_compiler_number_op{code, count, number, target, 0, flags});
    }
    // The operation at `at` jumps to `to` (the place that comes next by default).
    void land(int at, int to = -1) {
        zt_compiler_number_op& from = body.number_code[base + static_cast<size_t>(at)];
        from.jump = (to >= 0 ? to : place()) - at;
    }
    // A program's node as a condition's truth, or the number a native call
    // or an operand gives.
    void truth(const zt_compiler_program* program) {
        emitter out{program, body.number_code, body.number_code.size()};
        out.globals = &globals;
        out.truth(program->root);
        deepest = std::max(deepest, out.deepest);
    }
    void number(const zt_compiler_program* program) {
        emitter out{program, body.number_code, body.number_code.size()};
        out.globals = &globals;
        if (program->nodes[program->root].kind == ZT_COMPILER_NATIVE) {
            out.native(program->root);
        } else {
            out.operand(program->root);
        }
        deepest = std::max(deepest, out.deepest);
    }
    // Code that jumps when the truth of node n (a comparison, or "e", "ou"
    // and "não" over comparisons) is `sense`, and goes on otherwise; the
    // places of its jumps are added to `out`. Every side is pure number
    // work, so the side that decides is enough.
    void jumps(const zt_compiler_program* program, int n, bool sense, std::vector<int>& out) {
        const zt_compiler_node& node = program->nodes[n];
        if (node.kind == ZT_COMPILER_NOT) {
            jumps(program, node.children[0], !sense, out);
            return;
        }
        if (node.kind == ZT_COMPILER_AND || node.kind == ZT_COMPILER_OR) {
            // A true side decides "ou", a false one "e".
            const bool decides = node.kind == ZT_COMPILER_OR;
            if (sense == decides) {
                jumps(program, node.children[0], sense, out);
                jumps(program, node.children[1], sense, out);
            } else {
                std::vector<int> past;
                jumps(program, node.children[0], !sense, past);
                jumps(program, node.children[1], sense, out);
                for (const int at : past) land(at);
            }
            return;
        }
        const size_t start = body.number_code.size();
        emitter code{program, body.number_code, start};
        code.globals = &globals;
        code.truth(n);
        deepest = std::max(deepest, code.deepest);
        zt_compiler_number_op& last = body.number_code.back();
        int orders = 0;  // the orders under which the comparison holds (OP_NEVER: none)
        int form = OP_BRANCH;
        switch (last.code) {
            case OP_LESS: orders = 1; break;
            case OP_EQUAL: orders = 2; break;
            case OP_GREATER: orders = 4; break;
            case OP_LESS_K: case OP_LESS_LK: case OP_LESS_AK: orders = 1; break;
            case OP_EQUAL_K: case OP_EQUAL_LK: case OP_EQUAL_AK: orders = 2; break;
            case OP_GREATER_K: case OP_GREATER_LK: case OP_GREATER_AK: orders = 4; break;
            default: break;
        }
        if (last.code >= OP_LESS_K && last.code <= OP_GREATER_K) form = OP_BRANCH_K;
        if (last.code >= OP_LESS_LK && last.code <= OP_GREATER_LK) form = OP_BRANCH_LK;
        if (last.code >= OP_LESS_AK && last.code <= OP_GREATER_AK) form = OP_BRANCH_AK;
        last.code = form;
        last.flags = sense ? orders ^ 7 : orders;
        const size_t size = body.number_code.size();
        if (form == OP_BRANCH && size >= start + 3 && body.number_code[size - 3].code == OP_LOCAL &&
            body.number_code[size - 2].code == OP_LOCAL) {
            // Two locals compared.
            const int flags = last.flags;
            const int left = body.number_code[size - 3].count;
            const int right = body.number_code[size - 2].count;
            body.number_code.resize(size - 3);
            op(OP_BRANCH_LL, left, right, nullptr, flags);
        }
        out.push_back(place() - 1);
    }
    // An if's condition: jumps (to be landed in `out`) when it does not
    // hold. Its first comparison, which always runs, counts the if's step.
    void condition(const zt_compiler_program* program, std::vector<int>& out) {
        const size_t start = body.number_code.size();
        jumps(program, program->root, false, out);
        for (size_t at = start; at < body.number_code.size(); at++) {
            zt_compiler_number_op& first = body.number_code[at];
            if (first.code >= OP_BRANCH && first.code <= OP_BRANCH_LL) {
                first.flags |= 1 << 3;
                break;
            }
        }
    }
    void statement(const zt_compiler_body_step& step) {
        const zt_compiler_node& root = step.program->nodes[step.program->root];
        const int change = step.loop_change ? 1 : 0;
        switch (step.loop_source) {
            case ZT_COMPILER_LOOP_CODE:
                number(step.program);
                op(OP_SET + change, step.loop_target);
                break;
            case ZT_COMPILER_LOOP_CONSTANT:
                op(OP_SET_CONSTANT + change, step.loop_target, 0.0, &root.value);
                break;
            case ZT_COMPILER_LOOP_LOCAL:
                op(OP_SET_LOCAL + change, step.loop_target, 0.0, nullptr, root.local_slot);
                break;
            default:
                op(OP_SET_ARGUMENT + change, step.loop_target, 0.0, nullptr, root.argument_index);
                break;
        }
    }
    // A loop's passes: its head (the passes left or the condition), the
    // chain of its mouth and the end of a pass; `depth` names its counter.
    void passes(const zt_compiler_body_step& loop, int depth) {
        const int head = place();
        std::vector<int> leave;
        if (loop.kind == ZT_COMPILER_STEP_UNTIL) {
            jumps(loop.program, loop.program->root, true, leave);
        } else {
            leave.push_back(place());
            op(OP_COUNTED, depth);
        }
        chain(loop.mouths[0], -1, depth);
        const int pass = place();
        op(OP_PASS, loop.kind == ZT_COMPILER_STEP_UNTIL ? -1 : depth);
        land(pass, head);
        for (const int at : leave) land(at);
    }
    void chain(int at, int stop, int depth) {
        for (; at >= 0 && at != stop; at = body.steps[static_cast<size_t>(at)].next) {
            const zt_compiler_body_step& step = body.steps[static_cast<size_t>(at)];
            if (step.kind == ZT_COMPILER_STEP_IF) {
                std::vector<int> otherwise;
                condition(step.program, otherwise);
                chain(step.mouths[0], step.next, depth);
                int skip = -1;
                if (step.mouths[1] >= 0) {
                    skip = place();
                    op(OP_JUMP);
                }
                for (const int at : otherwise) land(at);
                if (skip >= 0) {
                    chain(step.mouths[1], step.next, depth);
                    land(skip);
                }
            } else if (step.kind == ZT_COMPILER_STEP_STATEMENT) {
                statement(step);
            } else if (step.kind == ZT_COMPILER_STEP_REPEAT) {
                const zt_compiler_node& root = step.program->nodes[step.program->root];
                if (root.kind == ZT_COMPILER_CONSTANT) {
                    // A typed count is read as the C-block reads it.
                    op(OP_CONSTANT, 0, static_cast<double>(zt_value_to_int(&root.value, 0)));
                } else {
                    number(step.program);
                }
                op(OP_REPEAT, depth + 1);
                passes(step, depth + 1);
            } else {
                op(OP_UNTIL);
                passes(step, depth + 1);
            }
        }
    }
};

}  // namespace

void zt_compiler_loops_compile(zt_compiler_body& body) {
    if (!body.slots) return;
    for (zt_compiler_body_step& loop : body.steps) {
        loop.number_loop = false;
        if (loop.kind != ZT_COMPILER_STEP_REPEAT && loop.kind != ZT_COMPILER_STEP_UNTIL) continue;
        loop_reads reads;
        int steps = 0;
        if (loop.kind == ZT_COMPILER_STEP_UNTIL && !loop_condition(body, loop.program, reads)) continue;
        if (loop.mouths[0] < 0 || !loop_steps(body, loop.mouths[0], -1, 0, steps, reads)) continue;
        const size_t start = body.number_code.size();
        loop_writer out{body, start, reads.globals};
        try {
            out.passes(loop, 0);
            out.op(OP_END);
        } catch (const std::bad_alloc&) {
            body.number_code.resize(std::min(start, body.number_code.size()));
            continue;
        }
        if (out.deepest > MAX_STACK) {
            body.number_code.resize(start);
            continue;
        }
        loop.number_at = static_cast<int>(start);
        loop.number_count = static_cast<int>(body.number_code.size() - start);
        loop.number_loop = true;
        loop.loop_locals = reads.locals;
        loop.loop_arguments = reads.arguments;
        loop.loop_lists = reads.lists;
        loop.loop_global_count = reads.globals.count;
        std::copy(reads.globals.programs, reads.globals.programs + ZT_COMPILER_LOOP_GLOBALS, loop.loop_global_programs);
        std::copy(reads.globals.nodes, reads.globals.nodes + ZT_COMPILER_LOOP_GLOBALS, loop.loop_global_nodes);
    }
}

int zt_compiler_loop_run(zt_engine* engine, const zt_compiler_body& body, const zt_compiler_body_step& loop, int64_t passes) {
    zt_composite_frame& frame = engine->composite_frames[engine->composite_depth - 1];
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
    loop_state state{};
    // The lists items are read from hold lists, which stay as they are.
    for (uint32_t left = loop.loop_lists; left != 0; left &= left - 1) {
        const int list = __builtin_ctz(left);
        const bool local = list < ZT_VM_BODY_LOCALS;
        if (local && (frame.declared >> list & 1u) == 0) return -1;
        const zt_value& held = local ? frame.locals[list] : frame.arguments[list - ZT_VM_BODY_LOCALS];
        if (held.tag != ZT_TAG_JSON || held.as.json == nullptr || held.as.json->kind != ZT_JSON_ARRAY) return -1;
        state.lists[list] = held.as.json;
    }
    for (int k = 0; k < loop.loop_global_count; k++) {
        const zt_value* global = zt_compiler_variable_value(loop.loop_global_programs[k], loop.loop_global_nodes[k]);
        if (global == nullptr || (global->tag != ZT_TAG_INT && global->tag != ZT_TAG_REAL)) return -1;
        state.globals[k] = local_number(*global);
    }
    state.arguments = frame.arguments;
    // The loop's own repeat counts the passes it is given; a repeat until, none.
    state.counters[0] = passes;
    double stack[MAX_STACK];
    run_code<true>(engine, body.number_code.data() + loop.number_at, loop.number_count, arguments, stack,
                   frame.locals, &state);
    return state.status;
}
