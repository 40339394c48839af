// Well-formed programs in scratchblocks text, made from a source of choices:
// user blocks with inputs and locals that call each other and themselves
// (a recursion always ends, well within the depth limit), loops with small
// counts, lists built and read (values and named lists), texts, joins,
// letters, "contém", numbers and texts mixed on purpose, every comparison.
// The script fuzzer makes its programs here; the counts are kept low so that
// a program runs in a few milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace scriptworld {

// Builds one program by recursive descent, each choice drawn from `next`. The value methods pass a
// smaller depth to their operands and fall back to a leaf at 0, so the making ends. What may be
// called or named at a point depends on the fields current_, locals_, inside_guard_, self_calls_
// and loops_now_, which definition() and statement() keep up to date while the text grows.
class program_maker {
  public:
    // `next(n)` answers 0..n-1.
    explicit program_maker(std::function<uint32_t(uint32_t)> next) : next_(std::move(next)) {}

    // Meant for one call per maker, since blocks_ and the two running numbers are not cleared.
    // With a source that answers only 0 there are no user blocks and two scripts, each just "set
    // [g0 v] to (0)" under the flag.
    std::string make() {
        const int count = static_cast<int>(roll(5));
        for (int i = 0; i < count; i++) {
            block_info info;
            info.reporter = roll(4) != 0;
            // Either 0 to 8 inputs (one time in three) or 0 to 3. The upper end must stay within
            // the names input_name() holds.
            info.inputs = static_cast<int>(roll(3) == 0 ? roll(9) : roll(4));
            info.recursive = info.inputs > 0 && roll(2) == 0;
            info.name = (info.reporter ? "calc" : "faça") + std::to_string(i);
            // Every block's name, kind and inputs are settled before any body is made, because a
            // body may call blocks of a higher index.
            blocks_.push_back(info);
        }
        std::string text;
        // From the last block to the first: a body calls only later blocks or itself, so the
        // self_calls that call_of() reads for another block is already final.
        for (int i = count - 1; i >= 0; i--) text += definition(i) + "\n";
        const int scripts = roll(4) == 0 ? 2 : 1;
        for (int s = 0; s < scripts; s++) {
            // -1 means a script is being made: any user block may be called, and there are no
            // inputs or locals to name.
            current_ = -1;
            locals_.clear();
            std::string body = "when flag clicked\n";
            // The globals start as numbers, texts and lists now and then.
            for (int g = 0; s == 0 && g < 4; g++) {
                if (chance(4)) continue;
                // A literal, or one time in three a list. Both scripts share these globals, so
                // only the first script gives them starting values.
                body += cat({"set [g", std::to_string(g), " v] to ", chance(3) ? list(1) : leaf_literal(), "\n"});
            }
            const int statements = 1 + static_cast<int>(roll(8));
            for (int k = 0; k < statements; k++) body += statement(3, 0, "");
            text += body + "\n";
        }
        return text;
    }

  private:
    struct block_info {
        std::string name;
        int inputs = 0;
        bool recursive = false;  // input 0 is the depth left, the calls of itself sit under its test
        bool reporter = true;
        int self_calls = 0;  // how many calls of itself its body makes
    };

    uint32_t roll(uint32_t n) { return n == 0 ? 0 : next_(n); }
    // The pieces joined in order (the pieces of a braced list are made in
    // order, so that the same choices make the same program whatever the
    // compiler).
    static std::string cat(std::initializer_list<std::string> pieces) {
        std::string out;
        for (const std::string& piece : pieces) out += piece;
        return out;
    }
    // True once in `in` on even choices, and true whenever the source answers 0. A source that has
    // run out and gives 0 therefore takes the short way out in number(), text() and list().
    bool chance(uint32_t in) { return roll(in) == 0; }
    template <typename T, size_t N>
    const T& pick(const T (&list)[N]) {
        return list[roll(N)];
    }

    // Needs current_ to be a block, not a script. In a recursive block "d" takes the place of "a",
    // so three inputs are named d, b, c.
    std::string input_name(int k) const {
        if (k == 0 && blocks_[static_cast<size_t>(current_)].recursive) return "d";
        static const char* const NAMES[] = {"a", "b", "c", "x", "y", "texto", "n", "lista", "w"};
        return NAMES[k];
    }

    // --- definitions -------------------------------------------------------

    std::string definition(int i) {
        current_ = i;
        locals_.clear();
        self_calls_ = 0;
        inside_guard_ = false;
        const block_info& info = blocks_[static_cast<size_t>(i)];
        std::string text = "define " + info.name;
        for (int k = 0; k < info.inputs; k++) text += " (" + input_name(k) + ")";
        text += "\n";
        const int locals = static_cast<int>(roll(3));
        for (int k = 0; k < locals; k++) {
            text += "crie variável local [l" + std::to_string(k) + "] com valor " + any(2) + "\n";
            // Added only after its starting value is made, so that value can read earlier locals
            // but not this one.
            locals_.push_back("l" + std::to_string(k));
        }
        if (info.recursive) {
            // Self calls are allowed only in this branch and pass d - 1, so d falls by one at each
            // level until the other branch is taken. A call with d = 3 goes through 3, 2, 1 and 0.
            text += "if <(d :: custom-arg) > (0)> then\n";
            inside_guard_ = true;
            text += statements(2, 0, "  ");
            // The last statement made may have been inside a loop and left this above 0. The
            // returned value stands outside any loop, so it is reset to let that value hold a self
            // call.
            loops_now_ = 0;
            if (info.reporter) text += "  devolva [resultado] = " + any(3) + "\n";
            inside_guard_ = false;
            text += "else\n";
            // Starting the loop count at 1 leaves room for one level of loop here instead of two.
            text += statements(1, 1, "  ");
            if (info.reporter) text += "  devolva [resultado] = " + any(2) + "\n";
            text += "end\n";
        } else {
            text += statements(2, 0, "");
            loops_now_ = 0;
            if (info.reporter) text += "devolva [resultado] = " + any(3) + "\n";
        }
        // Kept for the callers made after this one: call_of() gives a great depth only to blocks
        // with at most one self call.
        blocks_[static_cast<size_t>(i)].self_calls = self_calls_;
        return text;
    }

    // Makes 0 to `most` statements, so a body or a branch may be empty.
    std::string statements(int most, int loops, const std::string& indent) {
        std::string text;
        const int count = static_cast<int>(roll(static_cast<uint32_t>(most) + 1));
        for (int k = 0; k < count; k++) text += statement(2, loops, indent);
        return text;
    }

    // --- statements --------------------------------------------------------

    std::string variable_name() {
        // Names only locals and g0 to g3. The loop counters are left out on purpose of this
        // choice: a statement that set one could keep its loop from ending.
        if (current_ >= 0 && !locals_.empty() && chance(2)) return locals_[roll(static_cast<uint32_t>(locals_.size()))];
        return "g" + std::to_string(roll(4));
    }
    std::string list_name() { return "n" + std::to_string(roll(2)); }

    // `depth` bounds how far statements nest and `loops` counts the loops already around this one.
    // Cases that need more depth, another loop level or a callable block fall back to a simple
    // statement, so each call gives at least one.
    std::string statement(int depth, int loops, const std::string& indent) {
        const std::string in = indent + "  ";
        // Set before the values are made, because callee() reads it to keep self calls out of
        // loops.
        loops_now_ = loops;
        switch (roll(15)) {
            case 0:
            case 1:
                return cat({indent, "set [", variable_name(), " v] to ", any(3), "\n"});
            case 2:
                return cat({indent, "mude [", variable_name(), "] para ", any(3), "\n"});
            case 3:
                return cat({indent, "change [", variable_name(), " v] by ", number(2), "\n"});
            case 4:
            case 5:
                // The number runs through the whole program, so each writing statement has its own
                // label and a console line leads back to it.
                return indent + "escreva [s" + std::to_string(printed_++) + "] " + any(3) + "\n";
            case 6:
                if (depth > 0) {
                    std::string text = cat({indent, "if ", truth(2), " then\n", statement(depth - 1, loops, in)});
                    if (chance(2)) text += indent + "else\n" + statement(depth - 1, loops, in);
                    return text + indent + "end\n";
                }
                return indent + "escreva [s" + std::to_string(printed_++) + "] " + truth(2) + "\n";
            case 7:
                // At most two loops nest within one body, with at most 3 turns each, so an inner
                // statement runs at most 9 times for one pass of the outer loop.
                if (depth > 0 && loops < 2) {
                    std::string text = indent + "repeat (" + std::to_string(roll(4)) + ")\n";
                    text += cat({statement(depth - 1, loops + 1, in), statement(depth - 1, loops + 1, in)});
                    return text + indent + "end\n";
                }
                return indent + "change [" + variable_name() + " v] by (1)\n";
            case 8:
                if (depth > 0 && loops < 2) {
                    // A counter of its own, a local in a body, bounds the loop.
                    const std::string counter = "c" + std::to_string(counters_++);
                    std::string text = current_ >= 0 ? indent + "crie variável local [" + counter + "] com valor (0)\n"
                                                     : indent + "set [" + counter + " v] to (0)\n";
                    // The counter starts at 0 and goes up as the last step of each turn, so a
                    // bound of 2 gives three turns, with the counter at 0, 1 and 2. The starting
                    // line sits right before the loop, so a turn of an outer loop begins the count
                    // again.
                    text += indent + "repeat until <(" + counter + ") > (" + std::to_string(roll(3)) + ")>\n";
                    text += statement(depth - 1, loops + 1, in);
                    text += in + "change [" + counter + " v] by (1)\n";
                    return text + indent + "end\n";
                }
                // Here `text` is the method; the string of the same name exists only inside the
                // branch above.
                return indent + "escreva [s" + std::to_string(printed_++) + "] " + text(2) + "\n";
            case 9:
                return cat({indent, "add ", any(2), " to [", list_name(), " v]\n"});
            case 10:
                switch (roll(5)) {
                    case 0: return indent + "delete all of [" + list_name() + " v]\n";
                    // The position is any number expression, so it can also be out of range, a
                    // fraction or not a number at all.
                    case 1: return cat({indent, "replace item ", number(1), " of [", list_name(), " v] with ", any(2), "\n"});
                    case 2: return cat({indent, "apague o item ", number(1), " da lista [", list_name(), " v]\n"});
                    case 3:
                        return cat({indent, "insira ", any(2), " na posição ", number(1), " da lista [", list_name(),
                                    " v]\n"});
                    default: return cat({indent, "mude a lista [", list_name(), " v] para ", list(2), "\n"});
                }
            case 11:
            case 12: {
                // Empty when no command block may be called from here; a write takes its place.
                std::string call = command_call();
                if (!call.empty()) return indent + call + "\n";
                return indent + "escreva [s" + std::to_string(printed_++) + "] " + any(3) + "\n";
            }
            case 13:
                if (current_ >= 0 && locals_.size() < 4) {
                    // The size gives the next free name, as locals_ only grows within a body:
                    // after l0 and l1 comes l2. The limit of 4 makes l3 the last.
                    locals_.push_back("l" + std::to_string(locals_.size()));
                    return indent + "crie variável local [" + locals_.back() + "] com valor " + any(2) + "\n";
                }
                return cat({indent, "set [", variable_name(), " v] to ", list(2), "\n"});
            default:
                return indent + "escreva [s" + std::to_string(printed_++) + "] " + list(2) + "\n";
        }
    }

    // --- calls -------------------------------------------------------------

    // A block another may call: a later one, or itself under its test.
    int callee(bool reporter) {
        std::vector<int> can;
        for (int j = 0; j < static_cast<int>(blocks_.size()); j++) {
            if (blocks_[static_cast<size_t>(j)].reporter != reporter) continue;
            if (current_ < 0 || j > current_) can.push_back(j);
            // Two self calls at most, and none in a loop, keep the number of runs small: with two,
            // a start at d = 3 makes 1 + 2 + 4 + 8 = 15 runs. More calls, or calls repeated by a
            // loop, would multiply that at each level.
            if (j == current_ && inside_guard_ && self_calls_ < 2 && loops_now_ == 0) can.push_back(j);
        }
        if (can.empty()) return -1;
        return can[roll(static_cast<uint32_t>(can.size()))];
    }

    // Gives the call without brackets, as a command line needs it; reporter_call() adds them for a
    // value. `depth` bounds the arguments.
    std::string call_of(int j, int depth) {
        const block_info& info = blocks_[static_cast<size_t>(j)];
        std::string text = info.name;
        for (int k = 0; k < info.inputs; k++) {
            if (k == 0 && info.recursive) {
                if (j == current_) {
                    // Counted before the other arguments are made, since they may hold a self call
                    // too and must see the limit already used.
                    self_calls_++;
                    text += " ((d :: custom-arg) - (1))";
                } else {
                    // Now and then deeper than the depth limit allows, when
                    // it calls itself once at most.
                    const bool deep = info.self_calls <= 1 && chance(8);
                    // The depth is a plain number, 0 to 3 or 20 to 39, not an expression whose
                    // value could be huge. With two self calls a depth of 20 would mean over two
                    // million runs, hence the test on self_calls.
                    text += " (" + std::to_string(deep ? 20 + roll(20) : roll(4)) + ")";
                }
                continue;
            }
            text += " " + any(depth - 1);
        }
        return text;
    }

    std::string command_call() {
        const int j = callee(false);
        return j < 0 ? "" : call_of(j, 2);
    }

    // --- values ------------------------------------------------------------

    std::string any(int depth) {
        switch (roll(4)) {
            case 0: return number(depth);
            case 1: return text(depth);
            case 2: return truth(depth);
            default: return list(depth);
        }
    }

    // Now and then a value of another kind where one kind is expected.
    std::string mixed(int depth, int kind) {
        if (chance(6)) return any(depth);
        switch (kind) {
            case 0: return number(depth);
            case 1: return text(depth);
            case 2: return truth(depth);
            default: return list(depth);
        }
    }

    // Kind 0 or 1 only, so the result is a constant and does not read a variable.
    std::string leaf_literal() { return leaf(static_cast<int>(roll(2))); }

    // Without a kind, one time in six a number, one in six a text, otherwise an input or a
    // variable. Where there are no inputs the input cases give a variable instead.
    std::string leaf(int kind = -1) {
        switch (kind >= 0 ? kind : static_cast<int>(roll(6))) {
            case 0: {
                // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so rounding is
                // exercised too.
                static const char* const NUMBERS[] = {"0", "1", "2", "3", "-1", "2.5", "-0.5", "7", "10", "100", "65",
                                                      "0.1", "9007199254740993", "4090"};
                return std::string("(") + pick(NUMBERS) + ")";
            }
            case 1: {
                // Many of these read as numbers or nearly do ("007", "1e3", " 12", "3x"), and some
                // hold letters of more than one UTF-8 byte. They go between brackets unescaped, so
                // an entry with a bracket or backslash would need escaping first.
                static const char* const TEXTS[] = {"abc", "ABC", "",     "a",   "007", "1e3", " 12", "3x",  "nan",
                                                    "inf", "é",   "Ação", "a,b", ",",   "true", "-0", "1.50", "Zz"};
                return std::string("[") + pick(TEXTS) + "]";
            }
            case 2:
            case 3:
                if (current_ >= 0 && blocks_[static_cast<size_t>(current_)].inputs > 0) {
                    return "(" + input_name(static_cast<int>(roll(static_cast<uint32_t>(
                                     blocks_[static_cast<size_t>(current_)].inputs)))) +
                           " :: custom-arg)";
                }
                return "(" + variable_name() + ")";
            default:
                return "(" + variable_name() + ")";
        }
    }

    // Falls back to a leaf when no reporter may be called, so the callers get a value even in a
    // program without user blocks.
    std::string reporter_call(int depth) {
        const int j = callee(true);
        if (j < 0) return leaf();
        return "(" + call_of(j, depth) + ")";
    }

    std::string number(int depth) {
        // The leaf may be of any kind, so a text or a list variable can turn up even where a
        // number is asked for.
        if (depth <= 0 || chance(4)) return leaf();
        const int d = depth - 1;
        switch (roll(16)) {
            case 0: return cat({"(", mixed(d, 0), " + ", mixed(d, 0), ")"});
            case 1: return cat({"(", mixed(d, 0), " - ", mixed(d, 0), ")"});
            case 2: return cat({"(", mixed(d, 0), " * ", mixed(d, 0), ")"});
            case 3: return cat({"(", mixed(d, 0), " / ", mixed(d, 0), ")"});
            case 4: return cat({"(resto de ", mixed(d, 0), " por ", mixed(d, 0), ")"});
            case 5: return "(valor absoluto de " + mixed(d, 0) + ")";
            case 6: return cat({chance(2) ? "(maior entre " : "(menor entre ", mixed(d, 0), " e ", mixed(d, 0), ")"});
            case 7: return cat({chance(2) ? "(tamanho de " : "(número de letras de ", mixed(d, 1), ")"});
            case 8: return "(código da letra " + mixed(d, 1) + ")";
            case 9: return "(tamanho da lista " + mixed(d, 3) + ")";
            case 10: return "(soma dos itens de " + mixed(d, 3) + ")";
            case 11: return cat({"(posição de ", any(d), " na lista ", mixed(d, 3), ")"});
            case 12: return "(length of [" + list_name() + " v])";
            case 13: return cat({"(item ", mixed(d, 0), " of [", list_name(), " v])"});
            default: return reporter_call(depth);
        }
    }

    std::string text(int depth) {
        if (depth <= 0 || chance(4)) return leaf();
        const int d = depth - 1;
        switch (roll(16)) {
            case 0:
            case 1: return cat({"(junte ", mixed(d, 1), " com ", mixed(d, 1), ")"});
            case 2: return cat({"(join ", mixed(d, 1), " ", mixed(d, 1), ")"});
            case 3: return cat({"(letra ", mixed(d, 0), " de ", mixed(d, 1), ")"});
            case 4: return cat({"(letter ", mixed(d, 0), " of ", mixed(d, 1), ")"});
            case 5: return "(letra do código " + mixed(d, 0) + ")";
            case 6: return cat({chance(2) ? "(maiúsculas de " : "(minúsculas de ", mixed(d, 1), ")"});
            case 7: return cat({"(letras ", mixed(d, 0), " a ", mixed(d, 0), " de ", mixed(d, 1), ")"});
            case 8: return cat({"(troque ", mixed(d, 1), " por ", mixed(d, 1), " em ", mixed(d, 1), ")"});
            case 9: return "(inverta " + mixed(d, 1) + ")";
            case 10: {
                // A long text now and then, of a short one.
                static const char* const TIMES[] = {"0", "1", "2", "3", "4090"};
                const char* times = pick(TIMES);
                // The long repeat takes a leaf, so one long repeat cannot sit inside another in
                // the same expression; two would give 4090 * 4090, over 16 million copies. The
                // test looks only at the first digit, so any count added that starts with 4 is
                // treated as long.
                return "(repita " + (times[0] == '4' ? leaf() : mixed(d, 1)) + " (" + times + ") vezes)";
            }
            case 11: return "(texto de " + any(d) + ")";
            case 12: return cat({"(junte os itens de ", mixed(d, 3), " com ", mixed(d, 1), ")"});
            case 13: return cat({"(item ", mixed(d, 0), " de ", mixed(d, 3), ")"});
            default: return reporter_call(depth);
        }
    }

    // The result is in angle brackets at every depth, even for leaves, so it fits where a
    // condition is needed, as in "if" and "não".
    std::string truth(int depth) {
        if (depth <= 0) return cat({"<", leaf(), " = ", leaf(), ">"});
        const int d = depth - 1;
        switch (roll(14)) {
            case 0: return cat({"<", any(d), " < ", any(d), ">"});
            case 1: return cat({"<", any(d), " = ", any(d), ">"});
            case 2: return cat({"<", any(d), " > ", any(d), ">"});
            case 3: return "<não " + truth(d) + ">";
            case 4: return cat({"<", truth(d), " e ", truth(d), ">"});
            case 5: return cat({"<", truth(d), " ou ", truth(d), ">"});
            case 6:
            case 7: return cat({"<", mixed(d, 1), " contém ", mixed(d, 1), "?>"});
            case 8: return cat({"<", mixed(d, 1), " começa com ", mixed(d, 1), "?>"});
            case 9: return cat({"<", mixed(d, 1), " termina com ", mixed(d, 1), "?>"});
            case 10: return cat({"<", any(d), chance(2) ? " é número?>" : " está vazio?>"});
            case 11: return cat({"<", mixed(d, 3), " contém o item ", any(d), "?>"});
            case 12: return cat({"<[", list_name(), " v] contains ", any(d), "?>"});
            // A user block's call is a round reporter, so it is compared with another value to
            // become a condition.
            default: return cat({"<", reporter_call(depth), " = ", any(d), ">"});
        }
    }

    std::string list(int depth) {
        // The fixed list mixes numbers and a text. The variable may hold something other than a
        // list.
        if (depth <= 0 || chance(5)) return chance(2) ? "(" + variable_name() + ")" : "(lista com (1) [b] (3))";
        const int d = depth - 1;
        switch (roll(11)) {
            case 0:
            case 1: return cat({"(lista com ", any(d), " ", any(d), " ", any(d), ")"});
            // Half the time the separator is a comma, which some of the literal texts contain, so
            // that splits with several pieces come up often enough.
            case 2: return cat({"(divida ", mixed(d, 1), " por ", (chance(2) ? std::string("[,]") : mixed(d, 1)), ")"});
            case 3:
                // The start runs from -2 to 3 and the end from 0 to 7, so the range may go
                // downwards. The cast comes before the subtraction because 0 - 2 in uint32_t would
                // wrap to 4294967294.
                return "(números de (" + std::to_string(static_cast<int>(roll(6)) - 2) + ") até (" +
                       std::to_string(roll(8)) + "))";
            case 4: return cat({"(adicione ", any(d), " ao fim de ", mixed(d, 3), ")"});
            case 5: return "(lista de " + mixed(d, 1) + ")";
            case 6: return cat({"(itens ", mixed(d, 0), " a ", mixed(d, 0), " de ", mixed(d, 3), ")"});
            case 7: return cat({chance(2) ? "(inverta a lista " : "(ordene ", mixed(d, 3), ")"});
            case 8: return "(lista [" + list_name() + " v])";
            case 9: return "(lista vazia)";
            default: return reporter_call(depth);
        }
    }

    std::function<uint32_t(uint32_t)> next_;
    // Must not grow once definitions are being made: definition() and call_of() hold references
    // into it.
    std::vector<block_info> blocks_;
    // The locals that variable_name() may choose in the body being made; emptied for each
    // definition and each script.
    std::vector<std::string> locals_;
    int current_ = -1;
    int self_calls_ = 0;
    // True only while the branch under the test of d is made, the one place where a self call is
    // sure to pass a smaller depth.
    bool inside_guard_ = false;
    int loops_now_ = 0;
    int printed_ = 0;
    int counters_ = 0;
};

}  // namespace scriptworld
