// Scripts print the same with the expression compiler on and off: a table of
// loops and statements over numbers near 2^53 and 2^63, texts that read as
// numbers, empty lists and items out of range, deep user-block recursion and
// a stop in the middle of a loop, long counting loops and the watchdog in a
// loop that never yields, statements whose inputs fail or whose user block
// the watchdog ends, if/else and repeat-until in loop bodies, lists of lists
// (an item of an item, rows written while a variable holds one) and letters of
// long texts; every printed line and every global must agree between the two
// runs. Recursive user blocks (tree recursion, Ackermann, a walk over a list of
// lists, mutual recursion, the depth limit, bodies that wait, two scripts in
// one block, call results compared as texts or handed on as lists, the
// watchdog) give the values the test computes itself, with the compiler on
// and off; a definition edited between runs, or while its script waits, runs
// as edited. Texts and lists handed to user blocks and handed back keep their
// owners, whether a script's statement or a body makes the call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "zt_console.h"
#include "zt_edinput.h"
#include "zt_appearance.h"
#include "zt_control.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_string.h"
#include "zt_userblock.h"
#include "zt_variables.h"
#include "zt_vector.h"

namespace vmtest {
namespace {

// T.Pause: gives its input after waiting one pass of its script (the
// statement parks, then runs again); where the statement cannot wait it
// gives it at once.
void eval_pause(zt_block* block, zt_runtime_context* context) {
    // The flag is cleared before the branch, so it goes down both on the pass that parks and on
    // the one that delivers the value.
    block->dirty = 0;
    // Points at the one int of state per block that pause_library_init asks for. 0 means the block
    // has not waited yet and 1 means the parked pass is behind it. No set-up callback is
    // registered with the type, so the code counts on this int starting at 0.
    auto* waited = static_cast<int*>(block->state);
    // The block works over two evaluations. The first finds 0, stores 1 and parks without setting
    // an output; the second finds 1, puts the 0 back and hands the input on. Where the context
    // cannot suspend, the condition fails at once and the first evaluation already gives the
    // value.
    if (*waited == 0 && zt_runtime_can_suspend(context)) {
        *waited = 1;
        // The return must follow the suspension directly: on this pass the output is left as it
        // was, and a value set here would reach the statement before the wait is over.
        zt_runtime_suspend(context);
        return;
    }
    *waited = 0;
    // The output gets a copy, so it does not depend on how long the input's value lives. The state
    // went back to 0 just before, which is why a pause inside a loop waits again on the next pass
    // instead of only once in the run.
    zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 0)));
}

bool pause_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec in[] = {{"valor", 0}};
    const zt_port_spec out[] = {{"valor", 0}};
    // One input and one output are passed as arrays with their lengths, and eval_pause is what
    // runs when a statement reads the reporter. The type name given here is the string that the
    // helper pause() passes to make, so the two must stay alike.
    zt_block_type* pause = zt_type_create(context, "T.Pause", in, 1, out, 1, eval_pause);
    zt_type_set_shape(pause, ZT_SHAPE_REPORTER);
    // Asks for room for one int per block, which eval_pause casts its state to. If the state grows
    // into a struct, this size and that cast have to change together.
    zt_type_set_state(pause, sizeof(int), nullptr, nullptr);
    return zt_library_add_type(library, pause);
}

const zt_library_descriptor PAUSE_LIBRARY = {"zentro-pausetest", "1.0.0", pause_library_init, nullptr};

// T.Free, a block as a module built against the public headers writes it:
// it copies what it is given twice and destroys both copies, then outputs a
// text it made by hand (a malloc'ed copy of its input's text, with "?" after
// it) that the output takes over.
void eval_free(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const zt_value* given = zt_block_get_input(block, context, 0);
    // The second copy is taken from the first, not from the input, and the first is destroyed
    // while the second still lives. Holders therefore come and go around one value, and the
    // input's own text must survive that: with a miscounted holder, the strlen and memcpy further
    // down would read a released text.
    zt_value first = zt_value_copy(given);
    zt_value second = zt_value_copy(&first);
    zt_value_destroy(&first);
    // The text is read between the two destructions, when one copy is gone and the other is still
    // held. This order is the point of the block, so moving the read above the first destroy would
    // make the tests that use it weaker.
    const char* text = zt_block_input_text(block, context, 0);
    const size_t length = std::strlen(text);
    // The two extra bytes are for the question mark and the terminating zero. For the text "curto"
    // the length is 5, so 7 bytes are allocated and the result is "curto?".
    auto* made = static_cast<char*>(std::malloc(length + 2));
    if (made != nullptr) {
        std::memcpy(made, text, length);
        // Copies two bytes from the literal, the question mark and its terminating zero, so no
        // separate write ends the string.
        std::memcpy(made + length, "?", 2);
    }
    // The second copy goes only after the new text is complete. From here on, nothing in this
    // function holds the input's value any more.
    zt_value_destroy(&second);
    zt_value out{};
    out.tag = ZT_TAG_TEXT;
    out.as.s = made;
    // Ownership of the malloc'ed buffer passes to the output with this call, so it is not freed
    // here. The empty braces above start the other fields of the value at zero before the tag and
    // the pointer are filled in.
    zt_block_set_output(block, 0, out);
}

bool free_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec in[] = {{"valor", 0}};
    const zt_port_spec out[] = {{"valor", 0}};
    zt_block_type* type = zt_type_create(context, "T.Free", in, 1, out, 1, eval_free);
    // Like T.Pause this is a reporter with one input and one output, but it asks for no state:
    // each evaluation stands on its own.
    zt_type_set_shape(type, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, type);
}

const zt_library_descriptor FREE_LIBRARY = {"zentro-freetest", "1.0.0", free_library_init, nullptr};

// Both names are needed before their definitions: line_row's builder takes a Differential, and
// Differential declares check_rows over a span of recursion_row, which is only defined further
// down, next to the tests that use it. That is also why check_rows and check_line_rows have their
// bodies outside the class.
struct recursion_row;
class Differential;

// A script and lines its console must hold, with the compiler on and off
// alike; the two consoles must also be equal.
struct line_row {
    // Shown through SCOPED_TRACE, so a failed check in the shared loop names the row it came from.
    const char* trace;
    // Called once for each compiler setting, each time on an emptied block store. It must
    // therefore make every block it uses on each call; a block index kept from the first call
    // would mean nothing in the second.
    std::function<void(Differential&)> build;
    // Each line is looked for with a newline after it but with nothing required before it. A label
    // should therefore not be the tail of another label in the same row, or the wrong line could
    // satisfy the check. Lines may come in any order, and extra printed lines are allowed as long
    // as both runs print them.
    std::vector<std::string> lines;
};

// The fixture that the rows build their scripts with. Helpers return the index of the block they
// made; a reporter is plugged into an input slot, and statements are chained into a hat, a mouth
// or a body. The using declarations make the base class's builders public, because the row
// builders are lambdas that receive a Differential& and, in file-level functions such as
// stopped_counting_loop, are not members of the class. Indexes hold only until run() clears the
// store.
class Differential : public VmTest {
public:
    using VmTest::make;
    using VmTest::mouth;
    using VmTest::plug;
    using VmTest::store;

protected:
    void register_libraries() override {
        // Called before the libraries are registered and again in run() and TearDown, so that what
        // the lists library keeps from one script is gone before the next one starts.
        zt_vector_deinit(nullptr, nullptr);
        // The two test libraries go in by address. Their descriptors are constants at namespace
        // scope, so the pointers stay good for as long as the tests run.
        register_script_libraries({zt_vector_descriptor(), zt_string_descriptor(), &PAUSE_LIBRARY, &FREE_LIBRARY});
    }
    void TearDown() override {
        // The environment belongs to the whole process, and a run with the compiler off may leave
        // this variable set. Removing it keeps that choice from reaching the next test.
        unsetenv("ZENTRO_NO_JIT");
        VmTest::TearDown();
        // Comes after the base class has taken the editor down, so the lists library is emptied
        // when the fixture's own clean-up is done.
        zt_vector_deinit(nullptr, nullptr);
    }

public:
    // The statements are linked in the order given and start when the flag is pressed. Scripts
    // stand at x = 40 while body() puts definitions at 400, 400, which keeps them apart on the
    // canvas.
    int when_flag(const std::vector<int>& body) { return hat_script("Events.WhenRun", {}, body, 40.0f); }
    int set(const char* name, const char* text) { return make("Variables.Set", {name, text}); }
    // The int here is a block index, not a number to store. set("x", "5") types the text 5 into
    // the input, while set("x", 5) would compile and plug block number 5, so values always go in
    // as quoted texts or through a reporter.
    int set(const char* name, int reporter) {
        int block = make("Variables.Set", {name, ""});
        plug(block, 1, reporter);
        return block;
    }
    int change(const char* name, const char* text) { return make("Variables.Change", {name, text}); }
    // As with set, the two forms differ in where the value comes from: a typed text in slot 1, or
    // a reporter plugged over an empty slot 1.
    int change(const char* name, int reporter) {
        int block = make("Variables.Change", {name, ""});
        plug(block, 1, reporter);
        return block;
    }
    int get(const char* name) { return make("Variables.Get", {name}); }
    // Makes a block with two empty typed inputs and plugs a reporter into each. The rows make a
    // new reporter for a second use of the same value instead of plugging one block into two
    // places, which is why calls such as get("i") are written out again and again.
    int op(const char* type, int a, int b) {
        int block = make(type, {"", ""});
        plug(block, 0, a);
        plug(block, 1, b);
        return block;
    }
    // A reporter of one input.
    int op(const char* type, int a) {
        int block = make(type, {""});
        plug(block, 0, a);
        return block;
    }
    // The right-hand input stays typed, so a number reaches the block in the form a user types it.
    // Several rows depend on the difference between this and a reporter that holds the same digits
    // as a text.
    int op(const char* type, int a, const char* b) {
        int block = make(type, {"", b});
        plug(block, 0, a);
        return block;
    }
    // The console line reads "label = value". When the value is the empty text only the label is
    // printed, so an expected text such as "zero\n" means that the reporter gave nothing to show.
    int print(const char* label, int reporter) {
        int block = make("IO.Print", {label, ""});
        plug(block, 1, reporter);
        return block;
    }
    // The count is a text exactly as typed, which lets rows give counts such as "2.5", " 3", "abc"
    // or "1e300" that no integer parameter could carry.
    int repeat(const char* count, const std::vector<int>& body) {
        int loop = make("Control.Repeat", {count});
        chain_into(loop, body);
        return loop;
    }
    // A repeat whose count is a reporter.
    int counted(int count, const std::vector<int>& body) {
        int loop = make("Control.Repeat", {""});
        plug(loop, 0, count);
        chain_into(loop, body);
        return loop;
    }
    // "crie variável local [name] com valor (value)".
    int local(const char* name, int value) {
        int block = make("Variables.DeclareLocal", {name, ""});
        plug(block, 1, value);
        return block;
    }
    // The first statement goes into the block's mouth 0 and the others hang from one another
    // through their next slot. An empty body leaves the mouth empty. Only mouth 0 is served, so
    // the else branch of an if/else is linked by hand in if_else.
    void chain_into(int cblock, const std::vector<int>& body) {
        for (size_t k = 0; k < body.size(); k++) {
            if (k == 0) mouth(cblock, 0, body[k]);
            else zt_eblock_link(&store(), body[k - 1], ZT_SLOT_NEXT, body[k]);
        }
    }
    // The list is a List.Var reporter in slot 0, not a typed name, so the item block sees an
    // ordinary list value. item_of_item relies on this when it plugs one item block into the list
    // slot of another.
    int item(const char* list, int index) {
        int block = make("List.Item", {"", ""});
        plug(block, 0, make("List.Var", {list}));
        plug(block, 1, index);
        return block;
    }
    // The slots are position, list name, value. Only 0 and 2 are plugged, because the list's name
    // in slot 1 is typed.
    int set_at(const char* list, int index, int value) {
        int block = make("List.SetAt", {"", list, ""});
        plug(block, 0, index);
        plug(block, 2, value);
        return block;
    }

    int length(const char* list) {
        int block = make("List.Length", {""});
        plug(block, 0, make("List.Var", {list}));
        return block;
    }
    // The value is slot 0 and the list's name is the typed slot 1, the other way round from how
    // the helper takes them.
    int push(const char* list, int value) {
        int block = make("List.Push", {"", list});
        plug(block, 0, value);
        return block;
    }
    int if_then(int condition, const std::vector<int>& body) {
        int block = make("Control.If");
        plug(block, 0, condition);
        chain_into(block, body);
        return block;
    }
    // The yes branch uses mouth 0 through chain_into and the no branch repeats the same linking on
    // mouth 1. Either list may be empty, which leaves that mouth without statements.
    int if_else(int condition, const std::vector<int>& yes, const std::vector<int>& no) {
        int block = make("Control.IfElse");
        plug(block, 0, condition);
        chain_into(block, yes);
        for (size_t k = 0; k < no.size(); k++) {
            if (k == 0) mouth(block, 1, no[k]);
            else zt_eblock_link(&store(), no[k - 1], ZT_SLOT_NEXT, no[k]);
        }
        return block;
    }
    // Errors.Try around the statements, with an empty handler.
    int attempt(const std::vector<int>& body) {
        // The statements stand in the block's body, so a failure in one of them ends that body and
        // the script goes on after the block. Without it, an error stops the run, as the rows that
        // expect a console line starting with [ERRO] show.
        int block = make("Errors.Try");
        chain_into(block, body);
        return block;
    }
    // A reporter that fails with the message.
    int failing(const char* message) {
        // An error value is made and unwrapped at once, so the failure comes up while the input is
        // being evaluated, before the statement that reads it has had any effect.
        int unwrap = make("Errors.Unwrap", {""});
        plug(unwrap, 0, make("Errors.Err", {message}));
        return unwrap;
    }

    // The user block `name` with these inputs and the one result "r",
    // (re)registered; define it before building a body that calls it.
    void define(const char* name, std::initializer_list<const char*> inputs) {
        // A row is built twice and several rows use the same name with other inputs, so a
        // definition that already exists is taken over and rewritten instead of being added a
        // second time.
        zt_user_block* definition = zt_userblock_find(editor, name);
        if (definition == nullptr) definition = zt_userblock_add(editor, name);
        // An ASSERT in a helper returns from the helper only. If it fails, the failure is recorded
        // but the caller goes on building its script without this definition.
        ASSERT_NE(definition, nullptr);
        // Forgets the inputs of an earlier definition of this name. The loop below then appends
        // one input part per name, in the order that call() fills the slots.
        definition->part_count = 0;
        for (const char* input : inputs) {
            zt_user_block_part& part = definition->parts[definition->part_count++];
            part.kind = ZT_PART_INPUT;
            // Cuts a name that is longer than the part's buffer, and the name that arg() asks for
            // must be equal to what was stored.
            std::snprintf(part.text, sizeof part.text, "%s", input);
        }
        // Derives the input names from the parts, so it has to come after the parts are written
        // and before the block is registered.
        zt_userblock_make_input_names(definition);
        definition->output_count = 1;
        std::snprintf(definition->output_names[0], ZT_USER_BLOCK_PORT_NAME_SIZE, "r");
        // Comes last, when the inputs and the result are in place, because it is the step that
        // makes "User." plus the name usable as a block type with these ports. Any later change of
        // the definition needs another call, as define_command shows.
        zt_userblock_register(editor, definition);
    }
    // The user block `name` with these inputs and no result: a command.
    void define_command(const char* name, std::initializer_list<const char*> inputs) {
        // Reuses define and then takes the result away again. The block is registered twice in a
        // row, first with the result "r" and then without, and the second registration is the one
        // that the script sees.
        define(name, inputs);
        zt_user_block* definition = zt_userblock_find(editor, name);
        // Needed as a separate check because a failed assertion inside define returns only from
        // define, and the pointer is written through on the next line.
        ASSERT_NE(definition, nullptr);
        definition->output_count = 0;
        zt_userblock_register(editor, definition);
    }
    // The body of user block `name`: its define hat with the statements below.
    void body(const char* name, const std::vector<int>& statements) {
        // The define hat carries the block's name as its typed input, and the statements below it
        // are the body. The definition itself must already be registered by define or
        // define_command.
        hat_script("Port.Define", {name}, statements, 400.0f, 400.0f);
    }
    // Reads an input by name when it is evaluated. A name that is no input of the block, or a read
    // outside any call, is not an error here: rows below expect both to count as 0 in a sum.
    int arg(const char* name) { return make("Port.In", {name}); }
    int pause(int reporter) {
        int block = make("T.Pause");
        plug(block, 0, reporter);
        return block;
    }
    // A text literal block (its text is the block's long text).
    int literal(const char* text) {
        // Unlike text(), this also types the text into input 0. Both helpers put it into the long
        // text, cut at ZT_EBLOCK_LONG_TEXT_SIZE, and both give a text: literal("7") put into a
        // list prints as "7" with its quotes.
        int block = make("Literal.Text", {text});
        std::snprintf(store().blocks[block].long_text, ZT_EBLOCK_LONG_TEXT_SIZE, "%s", text);
        return block;
    }
    // Result "r" of the call is the reporter's value.
    int give(int reporter) {
        // Sets the result and does not leave the body. When it stands inside a loop, each pass
        // gives again and the caller sees the last value given.
        int out = make("Port.Out", {"r", ""});
        plug(out, 1, reporter);
        return out;
    }
    int give(const char* text) { return make("Port.Out", {"r", text}); }
    // A call of user block `name` with the reporters as its arguments.
    int call(const char* name, std::initializer_list<int> arguments) {
        // The argument at position i goes into slot i, and slots without one stay empty. The type
        // exists only after define has registered the name. An empty pair of braces as the second
        // argument selects this overload, not the one with a typed literal, since C++ prefers an
        // initializer list there.
        std::string type = std::string("User.") + name;
        int block = make(type.c_str(), {"", "", ""});
        int i = 0;
        for (int argument : arguments) plug(block, i++, argument);
        return block;
    }
    // Types one argument into slot 0. Typed digits and a text block with the same digits are not
    // the same argument: expected results below give 7 for a typed 007 that is handed on, but 007
    // for one from a text block.
    int call(const char* name, const char* literal) {
        std::string type = std::string("User.") + name;
        return make(type.c_str(), {literal});
    }
    // The condition is looked at before the first pass, so a condition that is already true runs
    // the body no times, and the rows test that case on its own.
    int until(int condition, const std::vector<int>& body) {
        int block = make("Control.RepeatUntil");
        plug(block, 0, condition);
        chain_into(block, body);
        return block;
    }
    // item `index` of (item `row` of the named list)
    int item_of_item(const char* list, int row, int index) {
        // The inner item gives the row and the outer one reads from it. The row may turn out not
        // to be a list at all, which several rows do on purpose.
        int block = make("List.Item", {"", ""});
        plug(block, 0, item(list, row));
        plug(block, 1, index);
        return block;
    }
    int letter(int text, int position) {
        int block = make("String.Letter", {"", ""});
        plug(block, 0, text);
        plug(block, 1, position);
        return block;
    }
    // The position stays a typed text, so it can be "0", "-3", "2.9" or a number past the end.
    int letter(int text, const char* position) {
        int block = make("String.Letter", {"", position});
        plug(block, 0, text);
        return block;
    }
    // A typed text: a Literal.Text keeps its input 0 in the long text.
    int text(const char* literal) {
        int block = make("Literal.Text");
        // A block that could not be made has a negative index, which must not be used to address
        // the store.
        if (block >= 0) {
            std::snprintf(store().blocks[block].long_text, sizeof store().blocks[block].long_text, "%s", literal);
        }
        return block;
    }

protected:
    // Runs each row with the compiler on and then off and checks the console
    // up to the run's summary; after_run, when given, checks more after each.
    void check_rows(std::span<const recursion_row> rows, const std::function<void()>& after_run = nullptr);
    void check_line_rows(std::span<const line_row> rows);

    // Builds the script in a clean tab and runs it with the compiler on or
    // off; `slices` > 0 stops the run after that many slices.
    std::string run(const std::function<void()>& build, bool compiler, int slices = 0) {
        // The setting comes first and any running script is stopped before the store is emptied,
        // because a script still running would refer to blocks that are about to go. Blocks,
        // globals and lists are then cleared, so both runs of a row start from the same state.
        // Definitions of user blocks are not cleared here, which is why define() can meet an
        // existing one.
        use_compiler(compiler);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        zt_vector_deinit(nullptr, nullptr);
        // Every read of the clock a millisecond later: a slice ends at its budget.
        // A script may keep the clock still instead (set to 0 as it is built):
        // its slices then run to its end, cheap passes sharing reads of the clock.
        clock_step() = 1;
        // Runs after the clock step is set, so whatever the script's builder assigns to
        // clock_step() replaces the 1 above for this run only.
        build();
        // Pressing the flag already runs the first slice. The loop below therefore starts counting
        // at 1: with slices = 1 it schedules nothing more, and with slices = 3 it schedules two
        // further slices.
        zt_vm_green_flag(editor);
        if (slices > 0) {
            for (int s = 1; s < slices && editor->vm_running; s++) zt_vm_schedule(editor);
            // Stops the script in whatever state the slices left it. Its globals stay, and the
            // return value below still reads them.
            zt_vm_stop_run(editor);
        } else {
            run_out();
            // Long joins are parked on a worker: their slices come back at
            // once until the worker is done, however many of them run.
            if (editor->vm_running) slices_until([&] { return !editor->vm_running; }, 60);
        }
        // Callers split this text at the "--" line: what comes before it is what the script
        // printed, what comes after it is the value of each global. A script must not print "--"
        // itself, or the split would fall in the wrong place.
        return std::string(editor->console) + "--\n" + globals();
    }
};

// A row without expected values: it asks only that the two runs agree. With slices above 0 the run
// is stopped early, and then only the printed lines are compared, so such a row must also set k to
// an integer, which the test uses as a sign that the loop ran.
struct script_row {
    const char* trace;
    std::function<void(Differential&)> build;
    int slices;  // 0: to the end
    const char* absent = nullptr;  // a text that neither run may print
};

// A counting loop of `count` passes that would print "nunca" after it,
// stopped after `slices` slices.
script_row stopped_counting_loop(const char* trace, const char* count, int slices) {
    // The count is captured as a pointer, which is fine because the callers pass string literals.
    // With counts such as 1e300 or the largest 64-bit integer the loop cannot end by itself within
    // a few slices, so a printed "nunca" would mean that the count was misread or that the stop
    // did not hold.
    return {trace,
            [count](Differential& d) {
                // The remainder keeps k an integer from 0 to 2, whatever i has reached. That makes
                // "k: número inteiro" a reliable mark in the globals, although i differs between
                // the two runs.
                d.when_flag({d.set("i", "0"),
                             d.repeat(count, {d.change("i", "1"), d.set("k", d.op("Math.Mod", d.get("i"), "3"))}),
                             d.print("nunca", d.get("i"))});
            },
            slices};
}

// Each row is built and run twice and the two results are compared with each other. No row states
// the right value, so the table can hold cases whose result is a matter of the engine's own rules,
// such as infinities; rows with known values belong to the tests further down.
TEST_F(Differential, ScriptsPrintTheSameWithAndWithoutTheCompiler) {
    // The row builders take the fixture as a parameter, since their table is made of plain
    // functions. This name is what the loop at the end hands to them.
    Differential& t = *this;
    const script_row rows[] = {
        {"counting past 2^53 by one",
         [](Differential& d) {
             // The start is two below 2^53 = 9007199254740992. Counted in 64-bit integers, five
             // steps reach 9007199254740995; counted in doubles, the value would stick at ...992,
             // because ...993 has no double of its own and rounds back. The two runs must not
             // choose differently.
             d.when_flag({d.set("i", "9007199254740990"), d.repeat("5", {d.change("i", "1")}),
                          d.print("i", d.get("i"))});
         },
         0},
        {"counting past 2^63 by one and by a large step",
         [](Differential& d) {
             // The largest 64-bit integer ends in ...775807. i starts at ...775800 and passes it
             // on the 8th step of 1; j starts at ...775000 and passes it on the 9th step of 100.
             // Each of the 12 passes after that adds to a value that no longer fits an integer.
             d.when_flag({d.set("i", "9223372036854775800"), d.set("j", "9223372036854775000"),
                          d.repeat("12", {d.change("i", "1"), d.change("j", "100")}), d.print("i", d.get("i")),
                          d.print("j", d.get("j"))});
         },
         0},
        {"arithmetic chains near 2^53 and 10^15",
         [](Differential& d) {
             // x goes 2999999999999977, 8999999999999938, 26999999999999821, so it crosses 2^53 on
             // the third pass in the middle of the chain. The remainder, the difference and the
             // division then work on a number that a double cannot always hold exactly.
             d.when_flag({d.set("x", "999999999999990"),
                          d.repeat("6", {d.set("x", d.op("Math.Add", d.op("Math.Mul", d.get("x"), "3"), "7")),
                                         d.set("y", d.op("Math.Mod", d.get("x"), "1000")),
                                         d.set("z", d.op("Math.Sub", d.get("x"), d.get("y"))),
                                         d.set("w", d.op("Math.Div", d.get("z"), "7"))}),
                          d.print("x", d.get("x")), d.print("y", d.get("y")), d.print("w", d.get("w"))});
         },
         0},
        {"texts that look like numbers",
         [](Differential& d) {
             // The starts are a number with a leading space, one with leading zeros, a text that
             // only begins like a number, and an exponent form. Each is changed on every pass, so
             // a variable begins the loop as a text and holds a number afterwards.
             d.when_flag({d.set("a", " 12"), d.set("b", "007"), d.set("c", "3x"), d.set("e", "1e3"),
                          d.repeat("3", {d.change("a", "1"), d.change("b", "0.5"), d.change("c", "2"),
                                         d.set("e", d.op("Math.Mul", d.get("e"), "2")),
                                         d.set("f", d.op("Math.Add", d.get("c"), d.get("b")))}),
                          d.print("a", d.get("a")), d.print("b", d.get("b")), d.print("c", d.get("c")),
                          d.print("e", d.get("e")), d.print("f", d.get("f"))});
         },
         0},
        {"a loop of reals and infinities",
         [](Differential& d) {
             // h starts at 1e308 and the first multiplication by 10 already goes past the largest
             // double, so the remaining passes multiply an infinity. r adds 0.1 over and over,
             // which shows any difference in how the two runs round or print reals.
             d.when_flag({d.set("r", "0.1"), d.set("h", "1e308"),
                          d.repeat("10", {d.change("r", "0.1"), d.set("h", d.op("Math.Mul", d.get("h"), "10")),
                                          d.set("q", d.op("Math.Div", d.make("Literal.Text", {"1"}), "0"))}),
                          d.print("r", d.get("r")), d.print("h", d.get("h")), d.print("q", d.get("q"))});
         },
         0},
        {"empty lists and items out of range",
         [](Differential& d) {
             int clear = d.make("List.Clear", {"L"});
             // L is empty when the loop starts, so on each pass item i is read before any write
             // could have given it a value, and the write itself aims past the end. The print
             // labelled "zero" reads at a position taken from a variable that was never set.
             d.when_flag({clear, d.set("i", "0"),
                          d.repeat("3", {d.change("i", "1"), d.set("v", d.item("L", d.get("i"))),
                                         d.set("n", d.op("Math.Add", d.item("L", d.get("i")), "1")),
                                         d.set_at("L", d.get("i"), d.get("i"))}),
                          d.print("v", d.get("v")), d.print("n", d.get("n")),
                          d.print("zero", d.item("L", d.make("Variables.Get", {"nada"}))),
                          d.print("L", d.make("List.Var", {"L"}))});
         },
         0},
        {"list items written and read in a loop",
         [](Differential& d) {
             // The five sevens become 1, 4, 9, 16, 25, and since i ends at 5 the last one is then
             // replaced by the text "dez". The sum adds that text to an item at position j, a
             // variable that is never set, so both operands are something other than plain
             // numbers.
             d.when_flag({d.make("List.Clear", {"L"}), d.repeat("5", {d.make("List.Push", {"7", "L"})}),
                          d.set("i", "0"),
                          d.repeat("5", {d.change("i", "1"),
                                         d.set_at("L", d.get("i"), d.op("Math.Mul", d.get("i"), d.get("i")))}),
                          d.set_at("L", d.make("Variables.Get", {"i"}), d.make("Literal.Text", {"dez"})),
                          d.set("s", d.op("Math.Add", d.item("L", d.get("i")), d.item("L", d.make("Variables.Get", {"j"})))),
                          d.print("L", d.make("List.Var", {"L"})), d.print("s", d.get("s"))});
         },
         0},
        {"list commands and ifs in loop bodies: positions out of range, texts, reals, the last item",
         [](Differential& d) {
             // L gains two items per pass, a number and the text " 12", while a write at position
             // 2.5 and deletions from the end keep changing what is read. Deletions start only
             // when i is past 3, inside an if within an if. The list "vazia" is deleted from and
             // written to before anything creates it.
             d.when_flag({d.make("List.Clear", {"L"}), d.make("List.Clear", {"M"}), d.set("i", "0"),
                          d.set("t", " 12"), d.set("p", "2.5"),
                          d.repeat("6", {d.change("i", "1"),
                                         // Item i + 2 is beyond the end until the pushes reach it.
                                         d.set_at("L", d.op("Math.Add", d.get("i"), "2"), d.get("i")),
                                         d.push("L", d.op("Math.Mul", d.get("i"), "3")),
                                         d.push("L", d.get("t")), d.set_at("L", d.get("p"), d.get("t")),
                                         d.if_then(d.op("Operators.Lt", d.item("L", d.get("i")), "9"),
                                                   {d.push("M", d.get("i")),
                                                    d.if_then(d.op("Operators.Gt", d.get("i"), "3"),
                                                              {d.make("List.DeleteAt", {"último", "L"})})}),
                                         d.make("List.DeleteAt", {"último", "M"}), d.push("M", d.get("t")),
                                         d.make("List.DeleteAt", {"1", "M"})}),
                          d.make("List.DeleteAt", {"último", "vazia"}), d.set_at("vazia", d.get("i"), d.get("i")),
                          d.print("L", d.make("List.Var", {"L"})), d.print("M", d.make("List.Var", {"M"})),
                          d.print("vazia", d.make("List.Var", {"vazia"}))});
         },
         0},
        {"a list pushed into a list, and a list replaced while compiled statements use it",
         [](Differential& d) {
             // The variable v is set to L itself, so the writes that follow put L into its own
             // first item and then push that item back. After that the assignment replaces the
             // whole list while compiled statements that name L are still to run, and "007" read
             // from the new list must count as 7 in the sum.
             int assign = d.make("List.Assign", {"L", "4, 5, 6"});
             d.when_flag({d.make("List.Clear", {"L"}), d.make("List.Clear", {"N"}), d.push("L", d.get("i")),
                          d.set("v", d.make("List.Var", {"L"})), d.push("N", d.get("v")), d.push("N", d.get("v")),
                          d.repeat("2", {d.set_at("L", d.make("Literal.Text", {"1"}), d.get("v")),
                                         d.push("L", d.item("L", d.make("Literal.Text", {"1"})))}),
                          assign, d.set_at("L", d.make("Literal.Text", {"2"}), d.make("Literal.Text", {"007"})),
                          d.set("s", d.op("Math.Add", d.item("L", d.make("Literal.Text", {"2"})), "1")),
                          d.print("L", d.make("List.Var", {"L"})), d.print("N", d.make("List.Var", {"N"})),
                          d.print("s", d.get("s"))});
         },
         0},
        {"a quicksort of numbers and texts with a list of ranges",
         [](Differential& d) {
             // As the lists benchmark builds it, over a short list with texts that read as numbers.
             int swap = d.if_then(d.op("Operators.Lt", d.item("A", d.get("j")), d.get("pivot")),
                                  {d.change("i", "1"), d.set("t", d.item("A", d.get("i"))),
                                   d.set_at("A", d.get("i"), d.item("A", d.get("j"))),
                                   d.set_at("A", d.get("j"), d.get("t"))});
             // This is the partition loop: j walks from lo for hi - lo passes, so it never reaches
             // the pivot at hi, and each item below the pivot is swapped to the front part, whose
             // end is i.
             int partition = d.make("Control.Repeat");
             d.plug(partition, 0, d.op("Math.Sub", d.get("hi"), d.get("lo")));
             d.chain_into(partition, {swap, d.change("j", "1")});
             // Puts the pivot between the two parts and pushes both remaining ranges. In the first
             // round the pivot is 8; six of the other ten items are smaller, so i ends at 6, the
             // pivot goes to position 7, and the ranges 1 to 6 and 8 to 11 are pushed. Ranges with
             // lo not below hi fall through the if and push nothing, which is what ends the sort.
             int range = d.if_then(d.op("Operators.Lt", d.get("lo"), d.get("hi")),
                                   {d.set("pivot", d.item("A", d.get("hi"))),
                                    d.set("i", d.op("Math.Sub", d.get("lo"), "1")), d.set("j", d.get("lo")), partition,
                                    d.set("t", d.item("A", d.op("Math.Add", d.get("i"), "1"))),
                                    d.set_at("A", d.op("Math.Add", d.get("i"), "1"), d.item("A", d.get("hi"))),
                                    d.set_at("A", d.get("hi"), d.get("t")), d.push("S", d.get("lo")),
                                    d.push("S", d.get("i")), d.push("S", d.op("Math.Add", d.get("i"), "2")),
                                    d.push("S", d.get("hi"))});
             // The length of S is needed in three places: the loop's condition and the two reads
             // of its last item. Each place gets its own reporter block.
             int length = d.make("List.Length");
             d.plug(length, 0, d.make("List.Var", {"S"}));
             int until = d.make("Control.RepeatUntil");
             d.plug(until, 0, d.op("Operators.Eq", length, "0"));
             int length2 = d.make("List.Length");
             d.plug(length2, 0, d.make("List.Var", {"S"}));
             int length3 = d.make("List.Length");
             d.plug(length3, 0, d.make("List.Var", {"S"}));
             // Each range was pushed as lo and then hi, so hi comes off first. The two length
             // reporters read S at different moments, the second one after the first deletion, and
             // swapping these statements would exchange the bounds.
             d.chain_into(until, {d.set("hi", d.item("S", length2)), d.make("List.DeleteAt", {"último", "S"}),
                                  d.set("lo", d.item("S", length3)), d.make("List.DeleteAt", {"último", "S"}), range});
             // The list has 11 items, which is why the first range on the stack is 1 to 11. "3.5"
             // appears twice, and "007" and "1e2" must be compared as the numbers 7 and 100.
             d.when_flag({d.make("List.Assign", {"A", "5, 3.5, 10, 9, -2, 3.5, 007, 1e2, 0, 42, 8"}),
                          d.make("List.Clear", {"S"}), d.make("List.Push", {"1", "S"}),
                          d.make("List.Push", {"11", "S"}), until, d.print("A", d.make("List.Var", {"A"}))});
         },
         0},
        {"lengths of named lists in conditions and indexes, a list that does not exist yet",
         [](Differential& d) {
             // The loop makes nine passes over a list of fewer items, so the last reads are past
             // the end. m rises by one per pass and starts at 0 like the length of M, so the two
             // stay in step and item i is pushed into M as i goes along. The texts cover -0, an
             // exponent, a word, a real and the largest 64-bit integer.
             d.when_flag({d.make("List.Assign", {"L", "-0, 1e2, 10, abc, 2.5, 9223372036854775807, 007, "}),
                          // A list read before anything made it: its length is 0, its items are empty.
                          d.set("nova", d.item("nova", d.length("nova"))),
                          d.set("n", d.length("L")), d.set("ultimo", d.item("L", d.length("L"))),
                          d.set("i", "1"), d.set("c", "0"), d.set("m", "0"),
                          d.make("List.Clear", {"M"}),
                          d.repeat("9", {d.if_then(d.op("Operators.Lt", d.item("L", d.get("i")), d.get("m")),
                                                   {d.change("c", "1")}),
                                         d.if_then(d.op("Operators.Gt", d.item("L", d.get("i")), "9"),
                                                   {d.change("c", "100")}),
                                         d.if_then(d.op("Operators.Eq", d.length("M"), d.get("m")),
                                                   {d.push("M", d.item("L", d.get("i")))}),
                                         d.set("x", d.item("L", d.get("i"))), d.set_at("M", d.length("M"), d.get("x")),
                                         d.change("m", "1"), d.change("i", "1")}),
                          d.print("nova", d.get("nova")), d.print("ultimo", d.get("ultimo")),
                          d.print("n", d.get("n")), d.print("c", d.get("c")), d.print("x", d.get("x")),
                          d.print("M", d.make("List.Var", {"M"})), d.print("nova", d.make("List.Var", {"nova"}))});
         },
         0},
        {"many passes of a counting loop over ifs and list commands, items past 2^53 and texts",
         [](Differential& d) {
             // With the clock standing still, a slice is not cut by its budget, so the 3000 passes
             // run in long stretches.
             clock_step() = 0;
             // k runs 1 to 5 in a circle. On the first pass item 1, 9007199254740990, is above p =
             // 5: t takes it, the item becomes 5 and p becomes 6. On the second pass item 2 is
             // below p and goes from 3 to 4, and s becomes 1. After the loop item 2 turns into the
             // text "dez" and is compared with p again.
             d.when_flag({d.make("List.Assign", {"L", "9007199254740990, 3, 10, 2.5, 7"}), d.set("i", "0"),
                          d.set("p", "5"), d.set("s", "0"),
                          d.repeat("3000", {d.set("k", d.op("Math.Add", d.op("Math.Mod", d.get("i"), "5"), "1")),
                                            d.if_then(d.op("Operators.Lt", d.item("L", d.get("k")), d.get("p")),
                                                      {d.set_at("L", d.get("k"),
                                                                d.op("Math.Add", d.item("L", d.get("k")), "1")),
                                                       d.change("s", "1")}),
                                            d.if_then(d.op("Operators.Gt", d.item("L", d.get("k")), d.get("p")),
                                                      {d.set("t", d.item("L", d.get("k"))),
                                                       d.set_at("L", d.get("k"), d.get("p")), d.change("p", "1")}),
                                            d.change("i", "1")}),
                          d.set_at("L", d.make("Literal.Text", {"2"}), d.make("Literal.Text", {"dez"})),
                          d.repeat("3", {d.if_then(d.op("Operators.Lt", d.item("L", d.make("Literal.Text", {"2"})),
                                                        d.get("p")),
                                                   {d.change("s", "1000")})}),
                          d.print("L", d.make("List.Var", {"L"})), d.print("s", d.get("s")),
                          d.print("p", d.get("p")), d.print("t", d.get("t"))});
         },
         0},
        {"many passes of counting loops crossing 2^53 and 2^63 into reals",
         [](Differential& d) {
             // Passes enough for many shared reads of a still clock, over integer chains that leave the integers.
             clock_step() = 0;
             // A chain of three operations whose value stays below 1000, starting 0, 3, 24, 171,
             // 200. It is a steady integer value next to neighbours in the same loop that leave
             // the integers.
             int x = d.op("Math.Mod", d.op("Math.Add", d.op("Math.Mul", d.get("x"), "7"), "3"), "1000");
             // i reaches 2^53 after 992 passes, g passes the largest 64-bit integer on pass 808,
             // and y, a power of 3, outgrows 64 bits on pass 39 and later even the doubles. n ends
             // at -21012 and is then taken modulo a negative number.
             d.when_flag({d.set("i", "9007199254740000"), d.set("y", "3"), d.set("x", "0"), d.set("n", "-5"),
                          d.set("g", "9223372036854775000"),
                          d.repeat("3001", {d.change("i", "1"), d.set("x", x),
                                            d.set("y", d.op("Math.Mul", d.get("y"), "3")),
                                            d.set("n", d.op("Math.Sub", d.get("n"), "7")), d.change("g", "1")}),
                          d.repeat("400", {d.set("m", d.op("Math.Mod", d.get("n"), "-7"))}),
                          d.print("i", d.get("i")), d.print("x", d.get("x")), d.print("y", d.get("y")),
                          d.print("n", d.get("n")), d.print("g", d.get("g")), d.print("m", d.get("m"))});
         },
         0},
        {"many passes of counting loops over texts that read as numbers",
         [](Differential& d) {
             // Still clock again, so that the 2500 passes are long stretches of cheap statements.
             clock_step() = 0;
             int u = d.op("Math.Mod", d.op("Math.Add", d.get("u"), "5"), "1000");
             // The variables start as texts and turn into numbers on the first pass. What the row
             // watches is that first pass: a loop that assumes numbers from the start must read "
             // 12", "007", "1e3" and "3x" as the interpreter does.
             d.when_flag({d.set("t", "007"), d.set("u", " 12"), d.set("v", "1e3"), d.set("w", "3x"),
                          d.repeat("2500", {d.change("t", "1"), d.set("u", u), d.change("v", "0.5"),
                                            d.set("w", d.op("Math.Mul", d.get("w"), "2"))}),
                          d.print("t", d.get("t")), d.print("u", d.get("u")), d.print("v", d.get("v")),
                          d.print("w", d.get("w"))});
         },
         0},
        stopped_counting_loop("a stop in the middle of a counting loop", "1000000000", 2),
        {"a stop in the middle of a counting loop over an if and list commands",
         [](Differential& d) {
             // k is i modulo 3, so the item read is 1, 2 or 3, and only the first can be below 2
             // at the start. The write inside the if puts k, an integer, into item 1, so the list
             // keeps changing until the stop.
             d.when_flag({d.make("List.Assign", {"L", "1, 2, 3"}), d.set("i", "0"),
                          d.repeat("1000000000",
                                   {d.change("i", "1"), d.set("k", d.op("Math.Mod", d.get("i"), "3")),
                                    d.if_then(d.op("Operators.Lt", d.item("L", d.op("Math.Add", d.get("k"), "1")), "2"),
                                              {d.set_at("L", d.make("Literal.Text", {"1"}), d.get("k"))})}),
                          d.print("nunca", d.get("i"))});
         },
         2},
        {"repeat counts of 0, below 0, fractions and texts, each read once",
         [](Differential& d) {
             // The first seven loops each add their own power of ten, so a reads like a tally: a
             // loop that ran three times with steps of 100 leaves a 3 in the hundreds. A count
             // that rounds differently in one of the runs shows in its own digit. The last two
             // loops count downwards.
             d.when_flag({d.set("a", "0"), d.repeat("0", {d.change("a", "1")}), d.repeat("-3", {d.change("a", "10")}),
                          d.repeat("2.5", {d.change("a", "100")}), d.repeat("2.6", {d.change("a", "1000")}),
                          d.repeat("-0.5", {d.change("a", "10000")}), d.repeat(" 3", {d.change("a", "100000")}),
                          d.repeat("abc", {d.change("a", "1000000")}), d.repeat("1e1", {d.change("a", "-1")}),
                          d.repeat("3x", {d.change("a", "-100")}), d.print("a", d.get("a"))});
         },
         0},
        {"many passes of nested counting loops and of loops after one another, a fractional count",
         [](Differential& d) {
             // The passes are handed back to the scheduler and taken up again from the frames' counts.
             clock_step() = 0;
             // Seven inner passes for each of 300 outer ones make j end at 2100 and o at 300. The
             // inner loop's count has to start afresh on each outer pass.
             int inner = d.repeat("7", {d.change("j", "1"), d.set("k", d.op("Math.Mod", d.get("j"), "5"))});
             int outer = d.make("Control.Repeat", {"300"});
             d.chain_into(outer, {inner, d.change("o", "1")});
             // The loop with 2999.5 passes, the nested pair and a loop of a single pass stand one
             // after another, so the count that one loop leaves behind must not be taken for the
             // next one's.
             d.when_flag({d.set("i", "0"), d.set("j", "0"), d.set("o", "0"),
                          d.repeat("2999.5", {d.change("i", "1")}), d.print("i", d.get("i")), outer,
                          d.repeat("1", {d.change("i", "1")}), d.print("j", d.get("j")), d.print("o", d.get("o")),
                          d.print("i", d.get("i"))});
         },
         0},
        {"a loop whose body changes the variable that gave its count",
         [](Differential& d) {
             clock_step() = 0;
             int twice = d.make("Control.Repeat");
             // With the count read once, n = 1500 gives 3000 passes and n ends at 4500. Reading it
             // on each pass would raise the limit by 2 while the loop gains only 1, and the loop
             // would not end.
             d.plug(twice, 0, d.op("Math.Mul", d.get("n"), "2"));
             d.chain_into(twice, {d.change("n", "1"), d.change("s", "1")});
             int again = d.make("Control.Repeat");
             // The opposite case: the body sets n to 0 on its first pass, while the count taken at
             // the start, 4500, still decides how many passes follow.
             d.plug(again, 0, d.get("n"));
             d.chain_into(again, {d.set("n", "0"), d.change("s", "1")});
             d.when_flag({d.set("n", "1500"), d.set("s", "0"), twice, d.print("n", d.get("n")),
                          d.print("s", d.get("s")), again, d.print("n", d.get("n")), d.print("s", d.get("s"))});
         },
         0},
        stopped_counting_loop("a stop in the middle of a counting loop with a huge count", "1e300", 2),
        stopped_counting_loop("a stop in the middle of a counting loop with the largest integer count",
                              "9223372036854775807", 3),
        {"if/else in counting loops and in each other, conditions over texts and reals",
         [](Differential& d) {
             // Reached only for even x. Of the 20 even values up to 40, the 15 from 12 on take the
             // first branch; the other five go on to the text comparison, which sets t to "abc"
             // when it does not hold.
             int inner = d.if_else(d.op("Operators.Gt", d.get("x"), "10"), {d.change("big", "1")},
                                   {d.if_else(d.op("Operators.Eq", d.get("t"), d.text("ABC")),
                                              {d.change("same", "1")}, {d.set("t", d.text("abc"))})});
             // Only the else mouth gets a statement, so the true branch is empty. r rises by 0.05,
             // which makes it land next to 0.5 on the tenth pass, where the rounding of the sum
             // decides which branch is taken.
             int empty_then = d.make("Control.IfElse");
             d.plug(empty_then, 0, d.op("Operators.Lt", d.get("r"), "0.5"));
             d.mouth(empty_then, 1, d.change("other", "1"));
             d.when_flag({d.set("x", "0"), d.set("t", "Abc"), d.set("r", "0"), d.set("big", "0"),
                          d.set("same", "0"), d.set("odd", "0"), d.set("other", "0"),
                          d.repeat("40", {d.change("x", "1"), d.change("r", "0.05"),
                                          d.if_else(d.op("Operators.Eq", d.op("Math.Mod", d.get("x"), "2"), "1"),
                                                    {d.change("odd", "1")}, {inner}),
                                          empty_then}),
                          d.print("big", d.get("big")), d.print("same", d.get("same")),
                          d.print("odd", d.get("odd")), d.print("other", d.get("other")), d.print("t", d.get("t"))});
         },
         0},
        {"repeat until over if/else: Collatz lengths, a condition true at once, a text condition",
         [](Differential& d) {
             clock_step() = 0;
             // The loop has a division or a multiplication per pass, and its condition reads the
             // variable that both branches write. For n = 1 the condition holds at once and passos
             // stays 0.
             int collatz = d.until(d.op("Operators.Eq", d.get("x"), "1"),
                                   {d.if_else(d.op("Operators.Eq", d.op("Math.Mod", d.get("x"), "2"), "0"),
                                              {d.set("x", d.op("Math.Div", d.get("x"), "2"))},
                                              {d.set("x", d.op("Math.Add", d.op("Math.Mul", d.get("x"), "3"), "1"))}),
                                    d.change("passos", "1")});
             int outer = d.make("Control.Repeat", {"300"});
             // Tries each n from 1 to 300 and keeps the largest number of steps together with the
             // n that gave it. x starts from a copy of n, because the inner loop brings x down to
             // 1.
             d.chain_into(outer, {d.set("x", d.get("n")), d.set("passos", "0"), collatz,
                                  d.if_then(d.op("Operators.Gt", d.get("passos"), d.get("maior")),
                                            {d.set("maior", d.get("passos")), d.set("onde", d.get("n"))}),
                                  d.change("n", "1")});
             // n is already past 5 when the next loop starts, so the variable "nunca" must not
             // come into being. The loop over t can end only if "aaaa" counts as equal to "AAAA",
             // that is, if texts are compared without regard to capitals.
             d.when_flag({d.set("n", "1"), d.set("maior", "0"), d.set("onde", "0"), outer,
                          d.until(d.op("Operators.Gt", d.get("n"), "5"), {d.change("nunca", "1")}),
                          d.set("t", "a"),
                          d.until(d.op("Operators.Eq", d.get("t"), d.text("AAAA")),
                                  {d.set("t", d.make("Text.Concat", {"", "a"}))}),
                          d.print("maior", d.get("maior")), d.print("onde", d.get("onde")),
                          d.print("t", d.get("t"))});
             // The join's first input reads t.
             for (int b = 0; b < d.store().slot_count; b++) {
                 // The join was made with an empty first input, and its index is not kept, so it
                 // is looked up by type. Slots that are not in use may still carry an old type
                 // name, and a negative entry in inputs means that nothing is plugged there yet.
                 if (d.store().blocks[b].in_use && std::string(d.store().blocks[b].type_name) == "Text.Concat" &&
                     d.store().blocks[b].inputs[0] < 0) {
                     d.plug(b, 0, d.get("t"));
                 }
             }
         },
         0},
        {"lists of lists: items of items, rows written while a variable holds one, rows that are not lists",
         [](Differential& d) {
             // The clock is held still, so the nested loops are not cut by the budget in the
             // middle of a row.
             clock_step() = 0;
             int fill_row =
                 d.repeat("4", {d.change("j", "1"), d.push("linha", d.op("Math.Mul", d.get("i"), d.get("j")))});
             // "linha" is emptied and filled anew for each row and then pushed into M. The rows
             // come out as 1 2 3 4, 2 4 6 8 and 3 6 9 12 only if M keeps each one as it was when
             // pushed, not the named list that the next pass clears.
             int fill = d.repeat("3", {d.change("i", "1"), d.set("j", "0"), d.make("List.Clear", {"linha"}), fill_row,
                                       d.push("M", d.make("List.Var", {"linha"}))});
             // j runs to 5 while a row has 4 items, so each row is read once past its end. By then
             // row 2 has been replaced with a text, so rows 1 and 3 are the ones that bring
             // numbers, 10 and 30.
             int sum = d.repeat("3", {d.change("i", "1"), d.set("j", "0"),
                                      d.repeat("5", {d.change("j", "1"),
                                                     d.set("s", d.op("Math.Add", d.get("s"),
                                                                     d.item_of_item("M", d.get("i"), d.get("j"))))})});
             // The positions after the sum cover rows given as text: "1, 2, 3" without brackets
             // and "[[7, 8], 9]" with nested ones. The item at position 1 of the latter is a list
             // again, position 2.5 is a fraction, and row 9 does not exist.
             d.when_flag({d.make("List.Clear", {"M"}), d.set("i", "0"), fill, d.set("r", d.item("M", d.text("2"))),
                          // A change of M's rows and of a copy of a row leaves r as it was.
                          d.set_at("M", d.text("2"), d.text("trocada")), d.make("List.Assign", {"R", ""}),
                          d.set("i", "0"), d.set("s", "0"), sum,
                          d.push("M", d.text("1, 2, 3")), d.push("M", d.text("[[7, 8], 9]")),
                          d.set("a", d.item_of_item("M", d.text("4"), d.text("2"))),
                          d.set("b", d.item_of_item("M", d.text("5"), d.text("1"))),
                          d.set("c", d.item_of_item("M", d.text("1"), d.text("2.5"))),
                          d.set("e", d.item_of_item("M", d.text("9"), d.text("1"))),
                          d.set("f", d.op("Math.Add", d.item_of_item("M", d.text("1"), d.text("3")), "0.5")),
                          d.print("s", d.get("s")), d.print("r", d.get("r")), d.print("a", d.get("a")),
                          d.print("b", d.get("b")), d.print("c", d.get("c")), d.print("e", d.get("e")),
                          d.print("f", d.get("f")), d.print("M", d.make("List.Var", {"M"})),
                          d.print("R", d.make("List.Var", {"R"}))});
             // List.Assign R from r, then a change of R's first item.
             for (int b = 0; b < d.store().slot_count; b++) {
                 // Finds the assignment to R by its type and its typed name, since other
                 // assignments could exist in the store.
                 if (d.store().blocks[b].in_use && std::string(d.store().blocks[b].type_name) == "List.Assign" &&
                     std::string(d.store().blocks[b].input_texts[0]) == "R") {
                     d.plug(b, 1, d.get("r"));
                     // The following statement has to be remembered before the new one is linked
                     // in, because linking replaces the next slot of the assignment. Afterwards
                     // the order is the assignment, the write to R, and then the old rest of the
                     // script.
                     int next = d.store().blocks[b].next;
                     int write = d.set_at("R", d.text("1"), d.text("novo"));
                     zt_eblock_link(&d.store(), b, ZT_SLOT_NEXT, write);
                     zt_eblock_link(&d.store(), write, ZT_SLOT_NEXT, next);
                 }
             }
         },
         0},
        {"letters of long texts: ASCII, multi-byte UTF-8, positions 0, below 0, past the end, fractional",
         [](Differential& d) {
             clock_step() = 0;
             // s grows to 4000 letters of one byte. u gets eight letters per pass, of one to four
             // bytes each, and so has 3200 letters but many more bytes; a position counted in
             // bytes would be wrong from the second letter on.
             int build = d.repeat("400", {d.set("s", d.make("Text.Concat", {"", "abcdefghij"})),
                                          d.set("u", d.make("Text.Concat", {"", "açãoé€𝄞x"}))});
             // 4100 reads go past the end of both texts. "j" is every tenth letter of s and "ã" is
             // the third of each group of eight in u, so each is met 400 times.
             int read = d.repeat("4100", {d.change("k", "1"),
                                          d.if_then(d.op("Operators.Eq", d.letter(d.get("s"), d.get("k")), d.text("j")),
                                                    {d.change("js", "1")}),
                                          d.if_then(
                                              d.op("Operators.Eq", d.letter(d.get("u"), d.get("k")), d.text("ã")),
                                              {d.change("tils", "1")}),
                                          d.set("last", d.letter(d.get("u"), d.get("k")))});
             // The single letters at the end cover position 0, a negative one, the first past the
             // end, fractions, a position given as the text "3x", letters of a number and a text
             // of a single two-byte letter.
             d.when_flag({d.set("s", ""), d.set("u", ""), build, d.set("k", "0"), d.set("js", "0"),
                          d.set("tils", "0"), d.set("n", "12345"), read,
                          d.print("a", d.letter(d.get("s"), "0")), d.print("b", d.letter(d.get("s"), "-3")),
                          d.print("c", d.letter(d.get("s"), "4001")), d.print("d", d.letter(d.get("s"), "2.9")),
                          d.print("e", d.letter(d.get("u"), "8")), d.print("f", d.letter(d.get("u"), "7.5")),
                          d.print("g", d.letter(d.get("n"), "2")), d.print("h", d.letter(d.get("u"), d.text("3x"))),
                          d.print("i", d.letter(d.text("é"), "1")),
                          d.set("m", d.op("Math.Add", d.letter(d.get("n"), "3"), "1")),
                          d.print("js", d.get("js")), d.print("tils", d.get("tils")), d.print("last", d.get("last")),
                          d.print("m", d.get("m"))});
             for (int b = 0; b < d.store().slot_count; b++) {
                 const zt_eblock& block = d.store().blocks[b];
                 if (!block.in_use || std::string(block.type_name) != "Text.Concat" || block.inputs[0] >= 0) continue;
                 // Each loop's join was made with its first input empty. The typed second input
                 // tells which of the two it is, and so which variable it has to extend.
                 d.plug(b, 0, d.get(std::string(block.input_texts[1]) == "abcdefghij" ? "s" : "u"));
             }
         },
         0},
        {"a stop in the middle of a loop",
         [](Differential& d) {
             d.when_flag({d.set("i", "0"), d.make("Control.Forever"), d.print("nunca", d.get("i"))});
             // The forever loop changes i; the run is stopped after the first slice.
             int forever = -1;
             // The helper when_flag links the forever block before it has a body, so its index is
             // looked up here and the statements are added to its mouth afterwards.
             for (int b = 0; b < d.store().slot_count; b++) {
                 if (d.store().blocks[b].in_use && std::string(d.store().blocks[b].type_name) == "Control.Forever") {
                     forever = b;
                 }
             }
             // i and k change on each pass, and k stays an integer from 0 to 2, which is the mark
             // the test looks for after a stop. The print after the loop cannot be reached.
             d.chain_into(forever, {d.change("i", "1"), d.set("k", d.op("Math.Mod", d.get("i"), "3"))});
         },
         1},
        {"statements whose inputs fail: nothing printed, assigned or added",
         [](Differential& d) {
             // The failure happens inside a user block's body and must travel out through the call
             // to the statement that reads its result.
             d.define("falha", {});
             d.body("falha", {d.give(d.failing("no corpo"))});
             // Each failing input sits in its own try, so one failure does not hide the next
             // statement. x must still be 1 and L still empty at the end, and y has never been
             // assigned. The word "impresso" is the row's absent text: a print or an if body that
             // ran in spite of the failure would show it.
             d.when_flag({d.set("x", "1"), d.make("List.Clear", {"L"}),
                          d.attempt({d.set("x", d.op("Math.Add", d.failing("na soma"), "1"))}),
                          d.attempt({d.change("x", d.failing("na mudança"))}),
                          d.attempt({d.print("impresso", d.failing("na impressão"))}),
                          d.attempt({d.push("L", d.failing("na lista"))}),
                          d.attempt({d.set("y", d.op("Math.Add", d.call("falha", {}), "1"))}),
                          d.attempt({d.print("impresso", d.call("falha", {}))}),
                          d.attempt({d.if_then(d.op("Operators.Lt", d.call("falha", {}), "5"),
                                               {d.print("impresso", d.get("x"))})}),
                          d.print("x", d.get("x")), d.print("L", d.make("List.Var", {"L"})),
                          d.print("y", d.get("y"))});
         },
         0, "impresso"},
        {"repeat until over chains across slices ended at the budget: nested ifs, a list, two comparisons",
         [](Differential& d) {
             // Every read of the clock a millisecond later: the loops yield in the middle and go on.
             int up = d.until(d.op("Operators.Gt", d.get("i"), "3000"),
                              {d.change("i", "1"),
                               d.if_else(d.op("Operators.Eq", d.op("Math.Mod", d.get("i"), "3"), "0"),
                                         {d.change("s", d.op("Math.Div", d.get("i"), "3")),
                                          d.if_then(d.op("Operators.Eq", d.op("Math.Mod", d.get("i"), "7"), "0"),
                                                    {d.push("L", d.get("i"))})},
                                         {d.change("s", "1")})});
             int down = d.until(d.op("Operators.Lt", d.get("i"), d.get("s")),
                                {d.change("s", d.get("i")), d.change("i", "-1")});
             // The first loop ends with i = 3001, and the multiples of 21 up to there, 142 of
             // them, are in L. Since the loop yields many times on the way, i, s and L must all be
             // carried over from slice to slice.
             d.when_flag({d.make("List.Clear", {"L"}), d.set("i", "0"), d.set("s", "0"), up, down,
                          // A condition true at once runs no pass.
                          d.until(d.op("Operators.Gt", d.get("i"), "-1"), {d.change("nunca", "1")}),
                          d.print("i", d.get("i")), d.print("s", d.get("s")), d.print("L", d.length("L"))});
         },
         0},
        {"divisions in integer chains: exact, with a fraction, negative, by zero, a quotient divided",
         [](Differential& d) {
             clock_step() = 0;
             // x goes from -8 to 8 and so passes through 0, where v divides 0 by 0. For x = -8, h
             // is -48 / 4 = -12 and w is -4 / -2 = 2, both whole, while q is a fraction; for x =
             // 3, q is exactly 1. Printing inside the loop shows each pass, not only the last.
             d.when_flag({d.set("x", "-8"),
                          d.repeat("17", {d.set("q", d.op("Math.Div", d.get("x"), "3")),
                                          d.set("h", d.op("Math.Div", d.op("Math.Mul", d.get("x"), "6"), "4")),
                                          d.set("z", d.op("Math.Div", d.get("x"), "0")),
                                          d.set("w", d.op("Math.Div", d.op("Math.Div", d.get("x"), "2"), "-2")),
                                          d.set("v", d.op("Math.Div", d.get("q"), d.get("x"))),
                                          d.print("q", d.get("q")), d.print("h", d.get("h")),
                                          d.print("z", d.get("z")), d.print("w", d.get("w")),
                                          d.print("v", d.get("v")), d.change("x", "1")})});
         },
         0},
        {"a repeat until that never ends, stopped after three slices",
         [](Differential& d) {
             // i only goes up, so it is never below 0 and only the stop ends the loop. The
             // condition still has to be evaluated on each pass.
             d.when_flag({d.set("i", "0"),
                          d.until(d.op("Operators.Lt", d.get("i"), "0"),
                                  {d.change("i", "1"), d.set("k", d.op("Math.Mod", d.get("i"), "3"))}),
                          d.print("nunca", d.get("i"))});
         },
         3},
        {"a user block whose repeat until never ends, ended by the watchdog",
         [](Differential& d) {
             d.define("sem_fim", {});
             // k goes round from 0 to 4 and never gets below 0. The loop runs inside a body that a
             // print is waiting for, so the print has no value to show, and "resultado" after the
             // loop is not reached.
             d.body("sem_fim", {d.until(d.op("Operators.Lt", d.get("k"), "0"),
                                        {d.set("k", d.op("Math.Mod", d.op("Math.Add", d.get("k"), "1"), "5"))}),
                                d.give("resultado")});
             d.when_flag({d.set("k", "0"), d.print("impresso", d.call("sem_fim", {})), d.print("depois", d.get("k"))});
         },
         0, "impresso"},
        {"a user block that the watchdog ends: its caller neither prints nor assigns",
         [](Differential& d) {
             d.define("lento", {});
             // A count of a thousand million does end in principle, but far later than the
             // watchdog. k is never set before this body reads it.
             d.body("lento", {d.repeat("1000000000", {d.set("k", d.op("Math.Mod", d.get("k"), "2"))}), d.give("resultado")});
             // The call stands once under a print and once under an assignment. The absent text
             // guards the first; for the second, v and the console must agree between the runs.
             d.when_flag({d.set("v", "0"), d.print("impresso", d.call("lento", {})),
                          d.set("v", d.call("lento", {})), d.print("depois", d.get("v"))});
         },
         0, "impresso"},
        {"numbers typed past 2^53, as integers and as texts: positions of letters and items, comparisons, "
         "counts, remainders and a user block's argument",
         [](Differential& d) {
             d.define("acima", {"n"});
             // Tells at a glance which way the argument was read: 9007199254740993 -
             // 9007199254740992 is 1 for an integer, but 0 if the number went through a double,
             // where ...993 becomes ...992.
             d.body("acima", {d.give(d.op("Math.Sub", d.arg("n"), "9007199254740992"))});
             // Both comparisons sit on the edge of what a double can tell apart: ...993 against
             // the same digits held as a text, and ...993 against ...994.
             int both = d.make("Operators.And", {"", ""});
             d.plug(both, 0, d.op("Operators.Eq", d.get("x"), d.get("t")));
             d.plug(both, 1, d.op("Operators.Lt", d.get("t"), "9007199254740994"));
             // The same digits are kept twice, typed in x and as a text in t, and each use is made
             // with both. The remainder by 10 is 3 for the exact value and 2 for the rounded one,
             // so any detour through a double shows in the globals.
             d.when_flag({d.set("x", "9007199254740993"), d.set("t", d.text("9007199254740993")),
                          d.make("List.Assign", {"L", "1, 2, 3"}), d.set("c", "1"), d.set("hits", "0"),
                          d.repeat("2", {d.change("c", d.get("x")), d.change("c", d.get("t")),
                                         d.if_then(both, {d.change("hits", "1")})}),
                          d.print("letra", d.letter(d.text("abc"), d.get("x"))),
                          d.print("letra do texto", d.letter(d.text("abc"), d.get("t"))),
                          d.print("item", d.item("L", d.get("t"))), d.print("item do número", d.item("L", d.get("x"))),
                          d.set("igual", d.op("Operators.Eq", d.get("x"), d.text("9007199254740992"))),
                          d.set("maior", d.op("Operators.Gt", d.get("t"), "9007199254740992")),
                          d.set("resto", d.op("Math.Mod", d.get("x"), "10")),
                          d.set("diferença", d.op("Math.Sub", d.get("t"), d.get("x"))),
                          d.set("corpo", d.call("acima", {d.get("x")})),
                          d.set("corpo do texto", d.call("acima", {d.get("t")}))});
         },
         0},
    };
    // The compiler goes first and the interpreter second, each on a script built anew by the same
    // function. run() cleans up in between, so nothing of the first run can help the second.
    for (const script_row& row : rows) {
        SCOPED_TRACE(row.trace);
        std::string compiled = run([&] { row.build(t); }, true, row.slices);
        std::string interpreted = run([&] { row.build(t); }, false, row.slices);
        // Agreement alone would not show a statement that wrongly runs in both, so rows about
        // failures also name a text that must not appear in either.
        if (row.absent != nullptr) {
            EXPECT_EQ(compiled.find(row.absent), std::string::npos) << compiled;
            EXPECT_EQ(interpreted.find(row.absent), std::string::npos) << interpreted;
        }
        // In a stopped run the clock decides how far each loop got, so i and the like differ
        // legitimately. Only the part before "--", the printed lines, is compared.
        if (row.slices > 0) {
            // Both were stopped: the same statements ran, though not as often.
            EXPECT_EQ(compiled.substr(0, compiled.find("--")), interpreted.substr(0, interpreted.find("--")));
            // Shows that the compiled run got into the loop before the stop. Without it, a script
            // that was stopped before its first pass would count as agreeing.
            EXPECT_NE(compiled.find("k: número inteiro"), std::string::npos) << compiled;
            EXPECT_EQ(compiled.find("nunca"), std::string::npos);
        } else {
            // For a script that ran to its end, the globals must match as well, including their
            // kinds as the dump names them.
            EXPECT_EQ(compiled, interpreted);
        }
    }
}

// A list read as an item of another is shared, not copied: a change of the
// named list it came from, of a copy of it, or of a list that holds it never
// shows through the variable that holds it, and a named list's own array put
// into a new list is read back as it was then.
TEST_F(Differential, ListsReadAsItemsNeverChangeThroughAnotherName) {
    // Unlike the table above, the values here are written out, so both settings are held to the
    // same known answer and not just to each other.
    for (const bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        std::string result = run(
            [&] {
                // L's own list is put into a new list and read back as item 1, and only the inner
                // list is kept, in q. That read is what must not follow later changes of L.
                int of = make("List.Of", {"", "", ""});
                plug(of, 0, make("List.Var", {"L"}));
                int assign = make("List.Assign", {"R", ""});
                int read_of = make("List.Item", {"", "1"});
                plug(read_of, 0, of);
                // r is row 1 of M and q is L as it was, [5,6]. After that M's row is replaced, R
                // gets r and has its first item changed, and L is pushed to and written to. Of
                // these, only R, M and L themselves may show a change.
                when_flag({make("List.Assign", {"M", "[[1, 2], [3, 4]]"}), make("List.Assign", {"L", "5, 6"}),
                           set("r", item("M", text("1"))), set("q", read_of),
                           // Every write below reaches another name than r's and q's.
                           set_at("M", text("1"), text("trocada")), assign,
                           set_at("R", text("1"), text("novo")), make("List.Push", {"7", "L"}),
                           set_at("L", text("1"), text("50")), print("r", get("r")), print("q", get("q")),
                           print("R", make("List.Var", {"R"})), print("M", make("List.Var", {"M"})),
                           print("x", item_of_item("M", text("2"), text("2")))});
                // The input is plugged in after the script is linked together, which works because
                // the plug concerns only the assignment block and not its place in the chain.
                plug(assign, 1, get("r"));
            },
            compiler);
        EXPECT_NE(result.find("r = [1,2]\n"), std::string::npos) << result;
        EXPECT_NE(result.find("q = [5,6]\n"), std::string::npos) << result;
        // The new item is a text and prints in quotes, next to the number 2 that came from r.
        // Together with r = [1,2] above, it shows that R was changed in its own copy.
        EXPECT_NE(result.find("R = [\"novo\",2]\n"), std::string::npos) << result;
        EXPECT_NE(result.find("M = [\"trocada\",[3,4]]\n"), std::string::npos) << result;
        // Row 2 of M was not touched, and an item of an item still reads 4 after row 1 became a
        // text.
        EXPECT_NE(result.find("x = 4\n"), std::string::npos) << result;
    }
}

// Values are shared, never changed through another holder: a text held by
// two variables, one of them changed (also by joins in a loop, which reuse
// a text's room only when no one else holds it); a named list put in another
// list (a copy) and then changed, while a variable set to it follows it (named
// lists change in place, by design); a text handed to a user block that
// changes it; a block that copies what it is given, destroys the copies and
// outputs a text it made by hand. Texts of 1,200 bytes and more are shared
// wherever they go; short ones are copied once and then shared. Compiler on
// and off.
TEST_F(Differential, ValuesAreSharedAndNeverChangedThroughAnotherHolder) {
    using row = line_row;
    auto join = [](Differential& d, int a, const char* b) { return d.op("Text.Concat", a, b); };
    auto length = [](Differential& d, int text) { return d.op("String.Length", text); };
    // "ab" 600 times makes the 1,200 bytes that the comment above names as the size from which
    // texts are shared, and one letter more after a join.
    auto repeated = [](Differential& d, const char* text, const char* times) {
        return d.make("String.Repeat", {text, times});
    };
    const row rows[] = {
        {"a text held by two variables, one changed",
         [&](Differential& d) {
             // b is set before a is extended. a must then have 1201 letters while b keeps 1200,
             // and letter 1200 of b is still its own last one. The short texts c and e repeat the
             // case below the size for sharing.
             d.when_flag({d.set("a", repeated(d, "ab", "600")), d.set("b", d.get("a")), d.set("a", join(d, d.get("a"), "!")),
                          d.print("a", length(d, d.get("a"))), d.print("b", length(d, d.get("b"))),
                          d.print("b end", d.letter(d.get("b"), "1200")), d.set("c", "xyz"), d.set("e", d.get("c")),
                          d.set("c", join(d, d.get("c"), "!")), d.print("c", d.get("c")), d.print("e", d.get("e"))});
         },
         {"a = 1201", "b = 1200", "b end = b", "c = xyz!", "e = xyz"}},
        {"joins in a loop while another variable takes each text",
         [&](Differential& d) {
             // b takes the text at the end of each pass, so at every join the old text has a
             // second holder and its room may not be reused. After the loop a grows twice more, by
             // y and z, and b must stay at "abxxx".
             d.when_flag({d.set("a", "ab"),
                          d.repeat("3", {d.set("a", join(d, d.get("a"), "x")), d.set("b", d.get("a"))}),
                          d.set("a", join(d, d.get("a"), "y")), d.set("a", join(d, d.get("a"), "z")),
                          d.print("a", d.get("a")), d.print("b", d.get("b"))});
         },
         {"a = abxxxyz", "b = abxxx"}},
        {"a list in a variable (which follows the named list, as named lists change in place) and in a list "
         "(a copy), the named list changed",
         [&](Differential& d) {
             // v follows L and shows both changes, while the list pushed into M is a copy from
             // before them. The 9 is in quotes because it came from a text block; the 3 was typed
             // and is a number.
             d.when_flag({d.make("List.Assign", {"L", "1, 2"}), d.make("List.Assign", {"M", "[]"}),
                          d.set("v", d.make("List.Var", {"L"})), d.push("M", d.make("List.Var", {"L"})),
                          d.make("List.Push", {"3", "L"}), d.set_at("L", d.text("1"), d.text("9")),
                          d.print("v", d.get("v")), d.print("M", d.make("List.Var", {"M"})),
                          d.print("L", d.make("List.Var", {"L"}))});
         },
         {"v = [\"9\",2,3]", "M = [[1,2]]", "L = [\"9\",2,3]"}},
        {"a text handed to a user block that changes it",
         [&](Differential& d) {
             // The body assigns a variable that has the name of its input, and the call is made
             // twice with the same s. If the join wrote into the text it was handed, s would have
             // 1201 letters after the first call and r would have 1202 after the second.
             d.define("muda", {"t"});
             d.body("muda", {d.set("t", join(d, d.arg("t"), "!")), d.give(d.get("t"))});
             d.when_flag({d.set("s", repeated(d, "ab", "600")), d.set("r", d.call("muda", {d.get("s")})),
                          d.set("r", d.call("muda", {d.get("s")})), d.print("s", length(d, d.get("s"))),
                          d.print("r", length(d, d.get("r"))), d.print("r end", d.letter(d.get("r"), "1201"))});
         },
         {"s = 1200", "r = 1201", "r end = !"}},
        {"a block that destroys copies of what it is given",
         [&](Differential& d) {
             auto freed = [](Differential& d, int value) {
                 int block = d.make("T.Free");
                 d.plug(block, 0, value);
                 return block;
             };
             // Three passes each copy, destroy and rebuild, so a wrong count of holders has
             // several chances to release s early. The short text goes through the same block to
             // cover the case where copying really copies.
             d.when_flag({d.set("s", repeated(d, "ab", "600")),
                          d.repeat("3", {d.set("f", freed(d, d.get("s"))), d.set("g", d.get("f"))}),
                          d.set("h", freed(d, d.text("curto"))), d.set("k", d.get("h")),
                          d.print("s", length(d, d.get("s"))), d.print("f", length(d, d.get("f"))),
                          d.print("g end", d.letter(d.get("g"), "1201")), d.print("k", d.get("k"))});
         },
         {"s = 1200", "f = 1201", "g end = ?", "k = curto?"}},
        {"a list in a variable and stored in two lists, one of the lists changed",
         [&](Differential& d) {
             // v holds one list that is pushed into both M and N. Writing item 1 of M replaces the
             // list there by a text and does not reach inside it, so v and N's first item remain
             // [1,2].
             d.when_flag({d.make("List.Assign", {"M", "[]"}), d.make("List.Assign", {"N", "[]"}),
                          d.set("v", d.make("List.From", {"1, 2"})), d.push("M", d.get("v")), d.push("N", d.get("v")),
                          d.set_at("M", d.text("1"), d.text("x")), d.make("List.Push", {"3", "N"}),
                          d.print("v", d.get("v")), d.print("M", d.make("List.Var", {"M"})),
                          d.print("N", d.make("List.Var", {"N"}))});
         },
         {"v = [1,2]", "M = [\"x\"]", "N = [[1,2],3]"}},
        {"a list holding a named list, stored, then the named list changed",
         [&](Differential& d) {
             // The list is made of L, the typed "a" and an empty third input, which leaves no
             // item: the expected lists have two items.
             auto both = [](Differential& d) {
                 int block = d.make("List.Of", {"", "a", ""});
                 d.plug(block, 0, d.make("List.Var", {"L"}));
                 return block;
             };
             // w was built around L itself and so shows 3 and 4, while the copy pushed into M was
             // taken before them and keeps [1,2]. i was read from M between the two pushes and
             // must show that copy as well.
             d.when_flag({d.make("List.Assign", {"L", "1, 2"}), d.make("List.Assign", {"M", "[]"}),
                          d.set("w", both(d)), d.push("M", d.get("w")), d.make("List.Push", {"3", "L"}),
                          d.set("i", d.item("M", d.text("1"))), d.make("List.Push", {"4", "L"}),
                          d.print("M", d.make("List.Var", {"M"})), d.print("i", d.get("i")),
                          d.print("w", d.get("w"))});
         },
         {"M = [[[1,2],\"a\"]]", "i = [[1,2],\"a\"]", "w = [[1,2,3,4],\"a\"]"}},
        {"a named list stored in itself, then changed",
         [&](Differential& d) {
             // Each push takes L as it is at that moment: first [1,2], then [1,2,[1,2]]. Were the
             // list stored without a copy, it would contain itself, and printing it would have no
             // end.
             d.when_flag({d.make("List.Assign", {"L", "1, 2"}), d.push("L", d.make("List.Var", {"L"})),
                          d.push("L", d.make("List.Var", {"L"})), d.make("List.Push", {"3", "L"}),
                          d.print("L", d.make("List.Var", {"L"}))});
         },
         {"L = [1,2,[1,2],[1,2,[1,2]],3]"}},
        {"a named list given another named list, then both changed",
         [&](Differential& d) {
             auto assign = [](Differential& d, const char* name, int list) {
                 int block = d.make("List.Assign", {name, ""});
                 d.plug(block, 1, list);
                 return block;
             };
             // K starts as a copy of L, so the 3 goes only to L. old follows K's list and
             // therefore sees 4 + 5 = 9 in item 1, but when K is given a new list, old stays with
             // the former one. The 8 pushed after that shows in K alone.
             d.when_flag({d.make("List.Assign", {"L", "1, 2"}), assign(d, "K", d.make("List.Var", {"L"})),
                          d.set("old", d.make("List.Var", {"K"})), d.make("List.Push", {"3", "L"}),
                          d.set_at("K", d.text("1"), d.op("Math.Add", d.text("4"), "5")),
                          assign(d, "K", d.make("List.From", {"7"})),
                          d.make("List.Push", {"8", "K"}), d.print("L", d.make("List.Var", {"L"})),
                          d.print("K", d.make("List.Var", {"K"})), d.print("old", d.get("old"))});
         },
         {"L = [1,2,3]", "K = [7,8]", "old = [9,2]"}},
        {"a text stored in a list, the variable it came from changed",
         [&](Differential& d) {
             // The list holds one text twice, and the variable s holds it too. Extending s, and
             // then a variable read back from the list, must leave both items at 1200 letters,
             // each still ending in "b".
             d.when_flag({d.make("List.Assign", {"T", "[]"}), d.set("s", repeated(d, "ab", "600")),
                          d.push("T", d.get("s")), d.push("T", d.get("s")), d.set("s", join(d, d.get("s"), "!")),
                          d.set("u", d.item("T", d.text("2"))), d.set("u", join(d, d.get("u"), "?")),
                          d.print("s", length(d, d.get("s"))), d.print("u", length(d, d.get("u"))),
                          d.print("T1", length(d, d.item("T", d.text("1")))),
                          d.print("T2 end", d.letter(d.item("T", d.text("2")), "1200"))});
         },
         {"s = 1201", "u = 1201", "T1 = 1200", "T2 end = b"}},
        {"a block that destroys copies of a text read from a list",
         [&](Differential& d) {
             auto freed = [](Differential& d, int value) {
                 int block = d.make("T.Free");
                 d.plug(block, 0, value);
                 return block;
             };
             // The text here belongs to a list item and not to a variable. Each of the three
             // passes hands it to the block that destroys its copies, and the item must still have
             // its 1200 letters afterwards.
             d.when_flag({d.make("List.Assign", {"F", "[]"}), d.push("F", repeated(d, "xy", "600")),
                          d.repeat("3", {d.set("f", freed(d, d.item("F", d.text("1"))))}),
                          d.print("f", length(d, d.get("f"))), d.print("F1", length(d, d.item("F", d.text("1")))),
                          d.print("f end", d.letter(d.get("f"), "1201"))});
         },
         {"f = 1201", "F1 = 1200", "f end = ?"}},
    };
    check_line_rows(rows);
}

// A text set to itself joined with pieces grows in place while its variable
// is its only holder: whatever else holds it (another variable, a list, a
// user block's input) never sees it change, a text joined with itself or
// with pieces of several joins comes out whole, and a text past the size
// whose joins are parked grows on. Compiler on and off print the same.
TEST_F(Differential, TextsGrownInPlaceNeverChangeForAnotherHolder) {
    using row = line_row;
    auto join = [](Differential& d, int a, const char* b) { return d.op("Text.Concat", a, b); };
    auto length = [](Differential& d, int text) { return d.op("String.Length", text); };
    const row rows[] = {
        {"grown, then held by another variable while both grow on",
         [&](Differential& d) {
             // During the first five joins a is the only holder and may grow in place. From the
             // moment b takes the text, both have to part: a goes on with y and b with z, and
             // neither may show the other's letters.
             d.when_flag({d.set("a", "ab"), d.repeat("5", {d.set("a", join(d, d.get("a"), "x"))}), d.set("b", d.get("a")),
                          d.repeat("3", {d.set("a", join(d, d.get("a"), "y"))}),
                          d.set("b", join(d, d.get("b"), "z")), d.print("a", d.get("a")), d.print("b", d.get("b"))});
         },
         {"a = abxxxxxyyy", "b = abxxxxxz"}},
        {"put into a list after each append",
         [&](Differential& d) {
             // After each append the list becomes a further holder, so the next append may not
             // extend the text it has just stored. Otherwise the items would all read alike, or
             // show letters added later.
             d.when_flag({d.make("List.Assign", {"T", "[]"}), d.set("a", "ab"),
                          d.repeat("3", {d.set("a", join(d, d.get("a"), "x")), d.push("T", d.get("a"))}),
                          d.set("a", join(d, d.get("a"), "!")), d.print("T", d.make("List.Var", {"T"})),
                          d.print("a", d.get("a"))});
         },
         {"T = [\"abx\",\"abxx\",\"abxxx\"]", "a = abxxx!"}},
        {"handed to a user block whose body grows the same variable",
         [&](Differential& d) {
             d.define("cresce", {"t"});
             // The body extends the variable a while the input t still holds the text that a had
             // at the call. The result is that text, "abxx", and only a itself shows the "!?".
             d.body("cresce", {d.set("a", join(d, d.get("a"), "!")), d.set("a", join(d, d.get("a"), "?")),
                               d.give(d.arg("t"))});
             d.when_flag({d.set("a", "ab"), d.repeat("2", {d.set("a", join(d, d.get("a"), "x"))}),
                          d.set("r", d.call("cresce", {d.get("a")})), d.print("r", d.get("r")), d.print("a", d.get("a"))});
         },
         {"r = abxx", "a = abxx!?"}},
        {"a local grown in a body, the body called twice",
         [&](Differential& d) {
             d.define("linhas", {"n"});
             // The local is declared as an empty text, set to "-" and then grown once per pass.
             // The second call has to start again from "-": "-ooooo" would be longer if the first
             // call's text were still in the room being reused.
             d.body("linhas", {d.local("s", d.text("")), d.set("s", "-"),
                               d.counted(d.arg("n"), {d.set("s", join(d, d.get("s"), "o"))}), d.give(d.get("s"))});
             d.when_flag({d.set("p", d.call("linhas", {d.text("3")})), d.set("q", d.call("linhas", {d.text("5")})),
                          d.print("p", d.get("p")), d.print("q", d.get("q"))});
         },
         {"p = -ooo", "q = -ooooo"}},
        {"joined with itself",
         [&](Differential& d) {
             // The text being extended is also the piece that is added. Growing may move it, so
             // the piece must not be read from where the text used to be. Three doublings of "ab"
             // make 16 letters.
             d.when_flag({d.set("a", "ab"), d.repeat("3", {d.set("a", d.op("Text.Concat", d.get("a"), d.get("a")))}),
                          d.print("a", d.get("a"))});
         },
         {"a = abababababababab"}},
        {"pieces of several joins, numbers among them",
         [&](Differential& d) {
             // The first pass goes "n", "n1,", "n1,1;". The first assignment has the variable at
             // the far left of two nested joins, the second adds a piece that is itself a join,
             // and i takes part as a number in text form.
             d.when_flag({d.set("a", "n"), d.set("i", "0"),
                          d.repeat("3", {d.change("i", "1"),
                                         d.set("a", join(d, d.op("Text.Concat", d.get("a"), d.get("i")), ",")),
                                         d.set("a", d.op("Text.Concat", d.get("a"), join(d, d.get("i"), ";")))}),
                          d.print("a", d.get("a"))});
         },
         {"a = n1,1;2,2;3,3;"}},
        {"a piece that reads the variable itself",
         [&](Differential& d) {
             // The piece is the length of the text before it grows: 2, then 3, then 4. If the text
             // were extended before its piece had been worked out, the digits would be off by one.
             d.when_flag({d.set("a", "ab"), d.repeat("3", {d.set("a", d.op("Text.Concat", d.get("a"), length(d, d.get("a"))))}),
                          d.print("a", d.get("a"))});
         },
         {"a = ab234"}},
        {"a piece that waits a pass before it gives its text",
         [&](Differential& d) {
             // The statement is started, parked and started again on each pass. The x may be added
             // only once per pass, and the text must still be whole when the statement comes back.
             d.when_flag({d.set("a", "ab"), d.repeat("3", {d.set("a", d.op("Text.Concat", d.get("a"), d.pause(d.text("x"))))}),
                          d.print("a", d.get("a"))});
         },
         {"a = abxxx"}},
        {"a piece whose user block sets the variable to another text",
         [&](Differential& d) {
             d.define("troca", {});
             d.body("troca", {d.set("a", "zz"), d.give("!")});
             // The join has read a before the call sets it to "zz". On the first pass it therefore
             // joins "ab" with "!", and the assignment then overwrites the "zz"; on the second it
             // makes "ab!!". Extending whatever a holds after the call would give "zz!" instead.
             d.when_flag({d.set("a", "ab"), d.repeat("2", {d.set("a", d.op("Text.Concat", d.get("a"), d.call("troca", "")))}),
                          d.print("a", d.get("a"))});
         },
         {"a = ab!!"}},
        {"a number grown as a text",
         [&](Differential& d) {
             // The variable starts as a number, so the first join has no text to extend and must
             // make one; the second then extends that.
             d.when_flag({d.set("a", "5"), d.repeat("2", {d.set("a", join(d, d.get("a"), "x"))}), d.print("a", d.get("a"))});
         },
         {"a = 5xx"}},
        {"a long text held by another variable, grown past the size of parked joins",
         [&](Differential& d) {
             // 70,000 times "ab" is 140,000 letters, held by a and b alike. The first append has
             // to leave b's text alone, and the following ones extend a. The last letters of both
             // are read to show that neither was cut or overwritten.
             d.when_flag({d.set("a", d.make("String.Repeat", {"ab", "70000"})), d.set("b", d.get("a")),
                          d.repeat("3", {d.set("a", join(d, d.get("a"), "x"))}), d.print("a", length(d, d.get("a"))),
                          d.print("b", length(d, d.get("b"))), d.print("a end", d.letter(d.get("a"), "140003")),
                          d.print("b end", d.letter(d.get("b"), "140000"))});
         },
         {"a = 140003", "b = 140000", "a end = x", "b end = b"}},
    };
    check_line_rows(rows);
}

// A text past the size of parked joins grown by appends never waits for a
// join: each append costs what its piece costs, the compiler on and off.
TEST_F(Differential, ALongTextGrownByAppendsNeverWaits) {
    for (bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        uint32_t before = 0;
        const std::string printed = run(
            [&] {
                when_flag({set("p", make("String.Repeat", {"x", "1000"})), set("a", text("")),
                           repeat("200", {set("a", op("Text.Concat", get("a"), get("p")))}), print("fim", text("1"))});
                // Taken as the last step of building, just before the flag is pressed. The lambda
                // is the only place for it, because run() builds and runs in one call and clearing
                // the old script comes before this point.
                before = editor->runtime->suspensions;
            },
            compiler);
        EXPECT_NE(printed.find("fim = 1\n"), std::string::npos) << printed;
        // A join that waited for a worker would have added a suspension, so an unchanged count
        // means that each of the 200 appends finished in the statement that made it. The length
        // checked below, 200 times 1000 letters, shows that none was skipped.
        EXPECT_EQ(editor->runtime->suspensions, before);
        const zt_value* a = zt_scope_lookup("a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(zt_value_text_length(a), 200000u);
    }
}

// A run that ends on its own lets go of its runtime blocks (what their
// outputs hold: a long text made, then emptied from its variable) when it
// ends, not at the next run or a stop; the globals stay. Compiler on and off.
TEST_F(Differential, ARunThatEndsLetsGoOfItsBlocks) {
    for (bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        const std::string printed = run(
            [&] {
                // Both long texts are made, measured and then dropped from their variables. Their
                // blocks could still hold them as outputs, and that is what must be gone when the
                // script has ended.
                when_flag({set("a", make("String.Repeat", {"ab", "70000"})), print("a", op("String.Length", get("a"))),
                           set("b", op("Text.Concat", get("a"), "!")), print("b", op("String.Length", get("b"))),
                           set("fica", "guardado"), set("a", text("")), set("b", text(""))});
            },
            compiler);
        EXPECT_NE(printed.find("a = 140000\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("b = 140001\n"), std::string::npos) << printed;
        // The count of runtime blocks only says something if the script ended by itself, so the
        // test stops here if it is still running.
        ASSERT_EQ(editor->vm_running, 0);
        EXPECT_EQ(editor->temporary_count, 0);
        // The clean-up at the end of a run must not go too far: a global set by the script is
        // still readable afterwards.
        const zt_value* kept = zt_scope_lookup("fica");
        ASSERT_NE(kept, nullptr);
        char value[32];
        zt_value_format(kept, value, sizeof value);
        EXPECT_STREQ(value, "guardado");
    }
}

// What a user block is handed and what it hands back keeps its owners, with
// the calls made from a loop's statements (where a compiled script calls a
// compiled body directly) and from inside other bodies: a text handed to a
// block that changes its own copy (a local variable); a list handed in and
// changed inside (the caller's list and variable stay); a result held by two
// variables, one changed; two calls' long texts joined in one expression
// (the first is not overwritten by the second); a result kept in a list while
// its variable changes. Compiler on and off print the same.
TEST_F(Differential, ValuesHandedToAndFromUserBlocksKeepTheirOwners) {
    using row = line_row;
    auto join = [](Differential& d, int a, int b) { return d.op("Text.Concat", a, b); };
    auto size = [](Differential& d, int text) { return d.op("String.Length", text); };
    auto repeated = [](Differential& d, const char* text, const char* times) {
        return d.make("String.Repeat", {text, times});
    };
    auto list_var = [](Differential& d, const char* name) { return d.make("List.Var", {name}); };
    // "muda (t)": its local copy of t with "!" after it.
    auto define_change = [&](Differential& d) {
        d.define("muda", {"t"});
        // The local has the same name as the input. Its value joins the argument with "!", so the
        // argument's text is read while a new one is being made, and the result is the local and
        // not the input.
        d.body("muda", {d.local("t", join(d, d.arg("t"), d.text("!"))), d.give(d.get("t"))});
    };
    const row rows[] = {
        {"a text handed to a block that changes its copy, from a loop and nested",
         [&](Differential& d) {
             define_change(d);
             // The repeated call passes the same s each time, so r would grow to 1203 if the
             // argument itself were extended. The nested call hands one call's result to the next
             // as its argument and must add exactly two marks.
             d.when_flag({d.set("s", repeated(d, "ab", "600")),
                          d.repeat("3", {d.set("r", d.call("muda", {d.get("s")}))}),
                          d.set("u", d.call("muda", {d.call("muda", {d.get("s")})})),
                          d.print("s", size(d, d.get("s"))), d.print("r", size(d, d.get("r"))),
                          d.print("u", size(d, d.get("u"))), d.print("s end", d.letter(d.get("s"), "1200")),
                          d.print("u end", d.letter(d.get("u"), "1202"))});
         },
         {"s = 1200", "r = 1201", "u = 1202", "s end = b", "u end = !"}},
        {"a list handed in and changed inside",
         [&](Differential& d) {
             d.define("troca", {"l"});
             // List.Replace is a reporter: it gives a list with item 1 replaced by 9 and is
             // expected to leave the list that it reads as it was.
             int replaced = d.make("List.Replace", {"", "1", "9"});
             d.plug(replaced, 0, d.arg("l"));
             d.body("troca", {d.local("m", replaced), d.give(d.get("m"))});
             // The block is called with a variable that follows L and with L itself. In both cases
             // the caller's list has to remain [1,2,3].
             d.when_flag({d.make("List.Assign", {"L", "1, 2, 3"}), d.set("v", list_var(d, "L")),
                          d.repeat("2", {d.set("w", d.call("troca", {d.get("v")}))}),
                          d.set("x", d.call("troca", {list_var(d, "L")})), d.print("v", d.get("v")),
                          d.print("L", list_var(d, "L")), d.print("w", d.get("w")), d.print("x", d.get("x"))});
         },
         {"v = [1,2,3]", "L = [1,2,3]", "w = [9,2,3]", "x = [9,2,3]"}},
        {"a result held by two variables, one changed",
         [&](Differential& d) {
             d.define("dobra", {"t"});
             d.body("dobra", {d.give(join(d, d.arg("t"), d.arg("t")))});
             d.define("viz", {"n"});
             int three = d.make("List.Of", {"", "", ""});
             d.plug(three, 0, d.op("Math.Sub", d.arg("n"), "1"));
             d.plug(three, 1, d.arg("n"));
             d.plug(three, 2, d.op("Math.Add", d.arg("n"), "1"));
             d.body("viz", {d.give(three)});
             // Built from p, which is also the variable that the result is stored in. q took the
             // list before that and has to keep [4,5,6].
             int changed = d.make("List.Replace", {"", "1", "0"});
             d.plug(changed, 0, d.get("p"));
             // The argument has 1400 letters, so the doubled result has 2800. a and b share it
             // until a is extended, and b's last letter must then still be the "y" at 2800.
             d.when_flag({d.set("a", d.call("dobra", {repeated(d, "xy", "700")})), d.set("b", d.get("a")),
                          d.set("a", join(d, d.get("a"), d.text("!"))), d.set("p", d.call("viz", "5")),
                          d.set("q", d.get("p")), d.set("p", changed), d.print("a", size(d, d.get("a"))),
                          d.print("b", size(d, d.get("b"))), d.print("a end", d.letter(d.get("a"), "2801")),
                          d.print("b end", d.letter(d.get("b"), "2800")), d.print("p", d.get("p")),
                          d.print("q", d.get("q"))});
         },
         {"a = 2801", "b = 2800", "a end = !", "b end = y", "p = [0,5,6]", "q = [4,5,6]"}},
        {"two calls' long texts joined in one expression, in a script and in a body",
         [&](Differential& d) {
             d.define("eco", {"t"});
             d.body("eco", {d.give(join(d, d.arg("t"), d.text("-")))});
             d.define("par", {"t"});
             d.body("par", {d.give(join(d, d.call("eco", {d.arg("t")}), d.call("eco", {d.text("z")})))});
             // Both calls use the same block, so the second could overwrite the result of the
             // first while the join still needs it. x has 1301 + 1301 letters, with the first
             // call's "-" at 1301 and the second's "b" right after it. Inside a body the same
             // holds for 1301 + 2 letters.
             d.when_flag({d.set("x", join(d, d.call("eco", {repeated(d, "a", "1300")}),
                                          d.call("eco", {repeated(d, "b", "1300")}))),
                          d.set("y", d.call("par", {repeated(d, "c", "1300")})), d.print("x", size(d, d.get("x"))),
                          d.print("x 1301", d.letter(d.get("x"), "1301")),
                          d.print("x 1302", d.letter(d.get("x"), "1302")), d.print("y", size(d, d.get("y"))),
                          d.print("y 1302", d.letter(d.get("y"), "1302"))});
         },
         {"x = 2602", "x 1301 = -", "x 1302 = b", "y = 1303", "y 1302 = z"}},
        {"a list made in a body of its arguments and a named list, an empty text left out",
         [&](Differential& d) {
             d.define("trio", {"a", "b"});
             // The three inputs are two arguments and a named list. In the first call a is an
             // empty text and leaves no item, so the result has two items, not three.
             int three = d.make("List.Of", {"", "", ""});
             d.plug(three, 0, d.arg("a"));
             d.plug(three, 1, d.arg("b"));
             d.plug(three, 2, list_var(d, "L"));
             d.body("trio", {d.give(three)});
             // The second call hands the first result on as an argument, so it appears as a nested
             // list. L must come out unchanged after both.
             d.when_flag({d.make("List.Assign", {"L", "1, 2"}), d.set("x", d.call("trio", {d.text(""), d.text("b")})),
                          d.set("y", d.call("trio", {d.literal("7"), d.get("x")})), d.print("x", d.get("x")),
                          d.print("y", d.get("y")), d.print("L", list_var(d, "L"))});
         },
         {"x = [\"b\",[1,2]]", "y = [\"7\",[\"b\",[1,2]],[1,2]]", "L = [1,2]"}},
        {"a result kept in a list while its variable changes",
         [&](Differential& d) {
             define_change(d);
             // The list keeps the call's result of 1201 letters; the variable is extended by one
             // afterwards, and only it may show 1202.
             d.when_flag({d.make("List.Assign", {"M", "[]"}), d.set("s", repeated(d, "ab", "600")),
                          d.set("r", d.call("muda", {d.get("s")})), d.push("M", d.get("r")),
                          d.set("r", join(d, d.get("r"), d.text("?"))),
                          d.print("kept", size(d, d.item("M", d.text("1")))), d.print("r", size(d, d.get("r")))});
         },
         {"kept = 1201", "r = 1202"}},
        {"a list a block made, put in a named list that grows and changes, and held by a variable",
         [&](Differential& d) {
             d.define("viz", {"n"});
             int three = d.make("List.Of", {"", "", ""});
             d.plug(three, 0, d.op("Math.Sub", d.arg("n"), "1"));
             d.plug(three, 1, d.arg("n"));
             d.plug(three, 2, d.op("Math.Add", d.arg("n"), "1"));
             d.body("viz", {d.give(three)});
             // L is given the list that a block made while p still holds it. Everything that
             // happens to L afterwards must leave p, and the sum of its items, 4 + 5 + 6 = 15, as
             // they were.
             int assign = d.make("List.Assign", {"L", ""});
             d.plug(assign, 1, d.get("p"));
             int total = d.make("List.Sum", {""});
             d.plug(total, 0, d.get("p"));
             d.when_flag({d.set("p", d.call("viz", "5")), assign, d.push("L", d.literal("7")),
                          d.set_at("L", d.literal("1"), d.literal("9")), d.push("L", d.literal("8")),
                          d.set("s", total), d.print("p", d.get("p")), d.print("L", list_var(d, "L")),
                          d.print("s", d.get("s"))});
         },
         {"p = [4,5,6]", "L = [\"9\",5,6,\"7\",\"8\"]", "s = 15"}},
    };
    check_line_rows(rows);
}

// A counting loop over set and change statements that never yields (the body
// of a user block called from a script): the watchdog stops it with the same
// message, and nothing after it runs, with the compiler on and off.
TEST_F(Differential, WatchdogStopsALoopThatNeverYields) {
    for (const bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        std::string result = run(
            [&] {
                // The definition is added without inputs or results, so it serves as a statement.
                // define() is not used, because it would give the block a result.
                zt_user_block* definition = zt_userblock_add(editor, "laco");
                ASSERT_NE(definition, nullptr);
                zt_userblock_register(editor, definition);
                int loop = repeat("1000000000", {change("i", "1"), set("k", op("Math.Mod", get("i"), "3"))});
                hat_script("Port.Define", {"laco"}, {loop}, 400.0f, 400.0f);
                // Called from a script as a plain statement. The loop inside the body does not
                // yield to the scheduler, so only the watchdog can end it.
                when_flag({set("i", "0"), make("User.laco"), print("nunca", get("i"))});
            },
            compiler);
        EXPECT_NE(result.find("o script ficou 3 s sem pausa (laço infinito?)"), std::string::npos) << result;
        EXPECT_EQ(result.find("nunca"), std::string::npos) << result;
        // The body must really have run: k is set in its loop and nowhere else, so its presence as
        // an integer shows that the loop was at work when it was stopped.
        EXPECT_NE(result.find("k: número inteiro"), std::string::npos) << result;
    }
}

// Deep recursion of a user block whose body counts in a loop: the same
// values, and the same stop at the nesting limit, with the compiler on and off.
TEST_F(Differential, DeepUserBlockRecursionAgrees) {
    // The first entry is the run with the compiler on, the second the one with it off. Both whole
    // texts are compared, so the global n, which counts three per level, must have reached the
    // same value when the limit was hit.
    std::string results[2];
    for (int pass = 0; pass < 2; pass++) {
        const bool compiler = pass == 0;
        results[pass] = run(
            [&] {
                zt_user_block* definition = zt_userblock_add(editor, "fundo");
                ASSERT_NE(definition, nullptr);
                zt_userblock_register(editor, definition);
                // The block calls itself, so its type has to be registered before this call can be
                // made.
                int call = make("User.fundo");
                int body_loop = repeat("3", {change("n", "1"), set("m", op("Math.Mul", get("n"), "2"))});
                // The recursive call is linked behind the loop by hand, and hat_script is then
                // given only the loop, which brings the call along. There is no condition, so the
                // recursion ends only at the depth limit.
                zt_eblock_link(&store(), body_loop, ZT_SLOT_NEXT, call);
                hat_script("Port.Define", {"fundo"}, {body_loop}, 400.0f, 400.0f);
                when_flag({set("n", "0"), make("User.fundo"), print("n", get("n"))});
            },
            compiler);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0].find("recursão profunda demais em bloco composto"), std::string::npos) << results[0];
}

// --- recursive user blocks -------------------------------------------------

int64_t fibonacci(int n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }

// The value that the recursive block is compared with, worked out by the same three rules.
// ackermann(2, 3) is 9. Arguments must not be negative, or the recursion would not end.
int64_t ackermann(int64_t m, int64_t n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

// A binary tree of numbers as nested lists [value, left, right] ([] for no
// tree), `levels` deep, with values from a fixed sequence; adds them up.
std::string tree_text(int levels, int64_t& seed, int64_t& sum) {
    // A branch ends when no levels are left, or earlier when the seed gives 3 modulo 7, which
    // makes the tree uneven. The seed moves on in this case too; otherwise the next call would
    // meet the same value and end at once as well.
    if (levels == 0 || seed % 7 == 3) {
        seed = (seed * 31 + 11) % 1009;
        return "[]";
    }
    // Values are below 100 and are added to the sum as they are written, so sum holds the expected
    // total when the outermost call returns. With the seed 5 the root is 5, and the next seed is 5
    // * 31 + 11 = 166, which makes the left child 66.
    const int64_t value = seed % 100;
    seed = (seed * 31 + 11) % 1009;
    sum += value;
    // The two subtrees are separate statements because both advance the same seed. As operands of
    // one expression, C++ would leave their order open, and the tree could differ from one build
    // to another.
    std::string left = tree_text(levels - 1, seed, sum);
    std::string right = tree_text(levels - 1, seed, sum);
    return "[" + std::to_string(value) + ", " + left + ", " + right + "]";
}

// For rows whose printed text is known in full. Unlike line_row, it is compared as a whole, so an
// additional, absent or reordered line is a failure.
struct recursion_row {
    const char* trace;
    std::function<void(Differential&)> build;
    std::string expected;  // the console
};

void Differential::check_line_rows(std::span<const line_row> rows) {
    for (const line_row& r : rows) {
        SCOPED_TRACE(r.trace);
        std::string results[2];
        for (int pass = 0; pass < 2; pass++) {
            // Pass 0 is the run with the compiler on. The known lines are checked in each run
            // before the two are compared, so a failure shows which setting went wrong, not merely
            // that they differ.
            results[pass] = run([&] { r.build(*this); }, pass == 0);
            for (const std::string& line : r.lines) {
                EXPECT_NE(results[pass].find(line + "\n"), std::string::npos)
                    << (pass == 0 ? "compiler on\n" : "compiler off\n") << results[pass];
            }
        }
        // Covers what the listed lines do not: any other output, and the final value of each
        // global.
        EXPECT_EQ(results[0], results[1]);
    }
}

void Differential::check_rows(std::span<const recursion_row> rows, const std::function<void()>& after_run) {
    for (const recursion_row& row : rows) {
        SCOPED_TRACE(row.trace);
        for (const bool compiler : {true, false}) {
            SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
            std::string result = run(
                [&] {
                    // The builder runs after run() has set the step to 1, so this 0 wins. It
                    // stands before row.build so that a row can still choose its own step, as the
                    // one for the watchdog does with 20.
                    clock_step() = 0;
                    row.build(*this);
                },
                compiler);
            // Cuts the globals off and compares the printed text exactly. A value left in a global
            // is seen only if the script prints it.
            EXPECT_EQ(result.substr(0, result.find("--\n")), row.expected);
            // The editor still holds the state of the run that has just ended, so the hook can
            // look at its console or counters before the next run clears them.
            if (after_run) after_run();
        }
    }
}

// Bodies made of more than results and ifs give their values, with the
// compiler on and off: a command block that calls itself with a local
// variable and list updates, a loop over locals (repeat until with an if/else
// inside), a result given inside a repeat whose count is read once, a
// command block called from a loop that changes a global and a list, a text
// built by joins into a local, and calls nested too deep from a body's loop.
TEST_F(Differential, BodiesWithLoopsLocalsAndCommandsGiveTheirValues) {
    auto text_size = [](Differential& d, int text) { return d.op("String.Length", text); };
    const recursion_row rows[] = {
        {"a command block that calls itself with a local and list updates (Hanoi 5)",
         [&](Differential& d) {
             d.define_command("mova", {"n", "a", "b", "c"});
             // Keeps the argument order in one place: n discs, from, to, and the spare peg. The
             // first inner call swaps the last two, the second brings the spare in as the source.
             auto move = [&d](int n, const char* a, const char* b, const char* c) {
                 return d.call("mova", {n, d.arg(a), d.arg(b), d.arg(c)});
             };
             // m is read after the first recursive call, in which deeper levels declare an m of
             // their own. It must still be this level's n - 1, or the second half of the move
             // would go wrong. With n = 0 the body does nothing, which ends the recursion.
             d.body("mova", {d.if_then(
                                d.op("Operators.Gt", d.arg("n"), "0"),
                                {d.local("m", d.op("Math.Sub", d.arg("n"), "1")), move(d.get("m"), "a", "c", "b"),
                                 d.set_at("h", d.arg("a"), d.op("Math.Sub", d.item("h", d.arg("a")), "1")),
                                 d.set_at("h", d.arg("b"), d.op("Math.Add", d.item("h", d.arg("b")), "1")),
                                 d.change("moves", "1"), d.change("mark", d.op("Math.Mul", d.arg("a"), d.arg("b"))),
                                 move(d.get("m"), "c", "b", "a")})});
             // Five discs take 2^5 - 1 = 31 moves, and the three heights go from 5, 0, 0 to 0, 0,
             // 5. The last print reads m outside the body, where it was never set, and shows 0:
             // the locals have not leaked into the globals.
             d.when_flag({d.make("List.Assign", {"h", "5, 0, 0"}), d.set("moves", "0"), d.set("mark", "0"),
                          d.call("mova", {d.literal("5"), d.literal("1"), d.literal("3"), d.literal("2")}),
                          d.print("moves", d.get("moves")), d.print("mark", d.get("mark")),
                          d.print("h", d.make("List.Var", {"h"})), d.print("m", d.get("m"))});
         },
         "moves = 31\nmark = 113\nh = [0,0,5]\nm = 0\n"},
        {"a loop over locals with an if/else inside (Collatz steps)",
         [&](Differential& d) {
             d.define("passos", {"n"});
             // k starts as a copy of the argument, since the loop brings it down to 1. Both locals
             // are changed inside the if/else and read again by the loop's condition on the next
             // pass.
             d.body("passos",
                    {d.local("k", d.arg("n")), d.local("c", d.literal("0")),
                     d.until(d.op("Operators.Eq", d.get("k"), "1"),
                             {d.if_else(d.op("Operators.Eq", d.op("Math.Mod", d.get("k"), "2"), "0"),
                                        {d.set("k", d.op("Math.Div", d.get("k"), "2"))},
                                        {d.set("k", d.op("Math.Add", d.op("Math.Mul", d.get("k"), "3"), "1"))}),
                              d.change("c", "1")}),
                     d.give(d.get("c"))});
             // The block runs 30 times from a loop, then with 27, which takes 111 steps, and with
             // 1, where the condition holds at once and the count stays 0. Printing k at the end
             // shows 0 because only the local was changed.
             d.when_flag({d.set("s", "0"), d.set("i", "1"),
                          d.repeat("30", {d.change("s", d.call("passos", {d.get("i")})), d.change("i", "1")}),
                          d.print("27", d.call("passos", "27")), d.print("1", d.call("passos", "1")),
                          d.print("sum", d.get("s")), d.print("k", d.get("k"))});
         },
         "27 = 111\n1 = 0\nsum = 441\nk = 0\n"},
        {"a result given inside a repeat whose count is read once",
         [&](Differential& d) {
             d.define("soma", {"n"});
             // The result is given again on each pass, and the last one counts: for 10 it is 1 + 2
             // + ... + 10 = 55. A count of 2.7 makes three passes and gives 6, so the count is
             // rounded, not cut.
             d.body("soma", {d.local("s", d.literal("0")), d.local("i", d.literal("1")),
                             d.counted(d.arg("n"),
                                     {d.change("s", d.get("i")), d.change("i", "1"), d.give(d.get("s"))})});
             d.when_flag({d.print("10", d.call("soma", "10")), d.print("3 as text", d.call("soma", {d.text("3")})),
                          d.print("2.7", d.call("soma", "2.7"))});
         },
         "10 = 55\n3 as text = 6\n2.7 = 6\n"},
        {"a command block from a loop changes a global and a list",
         [&](Differential& d) {
             d.define_command("registre", {"x"});
             // The body changes a global and a named list, both of which the caller reads
             // afterwards. The squares of 1 to 5 add up to 55.
             d.body("registre", {d.change("total", d.op("Math.Mul", d.arg("x"), d.arg("x"))),
                                 d.push("L", d.arg("x"))});
             d.when_flag({d.set("total", "0"), d.make("List.Assign", {"L", "[]"}), d.set("i", "1"),
                          d.repeat("5", {d.call("registre", {d.get("i")}), d.change("i", "1")}),
                          d.print("total", d.get("total")), d.print("L", d.make("List.Var", {"L"}))});
         },
         "total = 55\nL = [1,2,3,4,5]\n"},
        {"a text built by joins into a local, reversed",
         [&](Differential& d) {
             d.define("espelho", {"t"});
             // j starts at the length and goes down, so the letters are taken from the last to the
             // first. r is first declared as "0" and then set to the empty text, so the joins
             // begin with a text and not with a number.
             d.body("espelho", {d.local("r", d.literal("0")), d.set("r", ""), d.local("j", text_size(d, d.arg("t"))),
                                d.counted(text_size(d, d.arg("t")),
                                        {d.set("r", d.op("Text.Concat", d.get("r"), d.letter(d.arg("t"), d.get("j")))),
                                         d.change("j", "-1")}),
                                d.give(d.get("r"))});
             // Reversing "ação" twice must give it back, which holds only if letters and not bytes
             // are reversed. The empty text makes no passes, and its print shows the label alone.
             d.when_flag({d.print("abc", d.call("espelho", {d.text("abc")})),
                          d.print("twice", d.call("espelho", {d.call("espelho", {d.text("ação")})})),
                          d.print("empty", d.call("espelho", {d.text("")}))});
         },
         "abc = cba\ntwice = ação\nempty\n"},
        {"locals read before their declaration, by a recursion, and by a list item's own block",
         [&](Differential& d) {
             // item (j) de (l) over a text: the item's own block reads j by name.
             auto item_of_argument = [&d](int index) {
                 int block = d.make("List.Item", {"", ""});
                 d.plug(block, 0, d.arg("l"));
                 d.plug(block, 1, index);
                 return block;
             };
             d.define("leia", {"l", "n"});
             // Depth 3 makes "xr", the call below it gives "xqxp7p7", then j drops to 2 and adds
             // "q", and z adds 7: "xrxqxp7p7q7". z is declared only for n above 5, so it reads the
             // global 7 here. The first statement reads j before its declaration, so each of the
             // three depths adds the global's 2 to antes.
             d.body("leia", {d.set("antes", d.op("Text.Concat", d.get("antes"), d.get("j"))),
                             d.if_then(d.op("Operators.Gt", d.arg("n"), "5"), {d.local("z", d.literal("1"))}),
                             d.local("j", d.arg("n")), d.local("t", d.text("x")),
                             d.set("t", d.op("Text.Concat", d.get("t"), item_of_argument(d.get("j")))),
                             d.if_then(d.op("Operators.Gt", d.arg("n"), "1"),
                                       {d.set("t", d.op("Text.Concat", d.get("t"),
                                                        d.call("leia", {d.arg("l"), d.op("Math.Sub", d.arg("n"), "1")}))),
                                        d.change("j", "-1"),
                                        d.set("t", d.op("Text.Concat", d.get("t"), item_of_argument(d.get("j"))))}),
                             d.give(d.op("Text.Concat", d.get("t"), d.get("z")))});
             // j and t must show the global values at the end: j is still 2 although each depth
             // lowered its own j, and t was never set outside the body.
             d.when_flag({d.set("j", "2"), d.set("z", "7"), d.set("antes", ""),
                          d.print("3", d.call("leia", {d.text("p,q,r"), d.literal("3")})),
                          d.print("antes", d.get("antes")), d.print("j", d.get("j")), d.print("t", d.get("t"))});
         },
         "3 = xrxqxp7p7q7\nantes = 222\nj = 2\nt = 0\n"},
        {"calls nested too deep from a loop of a command block stop the run",
         [&](Differential& d) {
             d.define_command("fundo", {"n"});
             // Without a stop the two calls per level would double the work at each depth. The
             // error on the deepest call must end the loops of all the levels above it too, not
             // just its own pass.
             d.body("fundo", {d.change("calls", "1"),
                              d.counted(d.literal("2"), {d.call("fundo", {d.op("Math.Add", d.arg("n"), "1")})})});
             d.when_flag({d.set("calls", "0"), d.call("fundo", "1"), d.print("never", d.literal("printed"))});
         },
         "[ERRO] recursão profunda demais em bloco composto\n"},
        {"a body's runtime block reads a name from the call's own scope, not from the calling script's",
         [&](Differential& d) {
             // item (j) de (lista com ...) runs as the item's own block, which reads j by name.
             d.define("terceiro", {"a"});
             int three = d.make("List.Of", {"", "y", "z"});
             d.plug(three, 0, d.arg("a"));
             int item = d.make("List.Item", {"", ""});
             d.plug(item, 0, three);
             d.plug(item, 1, d.get("j"));
             d.body("terceiro", {d.give(item)});
             // Three scopes could answer for j: the global 1, the script's local 3 and the body.
             // The body declares none, so the global counts and item 1 is "x". Looking at the
             // caller's local would give item 3, "z".
             d.when_flag({d.set("j", "1"), d.local("j", d.literal("3")), d.set("r", d.call("terceiro", {d.text("x")})),
                          d.print("r", d.get("r"))});
         },
         "r = x\n"},
        {"a command block that recurses too deep, called from a script's loop, stops the run at its first pass",
         [&](Differential& d) {
             d.define_command("fundo", {"n"});
             d.body("fundo", {d.change("calls", "1"), d.call("fundo", {d.op("Math.Add", d.arg("n"), "1")})});
             // The script's loop would make two more calls. The run has to end with a single error
             // line, and neither "passes" nor the print may follow.
             d.when_flag({d.set("calls", "0"), d.repeat("3", {d.call("fundo", "1"), d.change("passes", "1")}),
                          d.print("never", d.literal("printed"))});
         },
         "[ERRO] recursão profunda demais em bloco composto\n"},
    };
    check_rows(rows, [this] {
        // Nothing runs after a run stopped inside a body.
        EXPECT_EQ(std::string(editor->console).find("never ="), std::string::npos);
    });
}

// Loops over number locals in bodies give their values with the compiler on
// and off: a condition over a local the loop changes and an argument, reals
// and integers mixed (changes by halves, sets past 10^15 and changes past
// it), a repeat count given as a text, locals that hold texts or are not
// declared when the loop starts, and loops nested in loops; conditions
// joined by "e", "ou" and "não", a remainder and a division by a local that
// reaches 0, a local that becomes a text in the loop, repeats three deep
// whose counts are reals or below 0, and a global variable read in a loop.
TEST_F(Differential, LoopsOverNumberLocalsGiveTheirValues) {
    auto negation = [](Differential& d, int truth) { return d.op("Operators.Not", truth); };
    const recursion_row rows[] = {
        {"a condition over a local changed in the loop and an argument, reals and integers mixed",
         [&](Differential& d) {
             // q over i = 1..n: every third i takes s away, the others add 1;
             // s grows by i / 4 (halves and quarters).
             d.define("media", {"n"});
             // For n = 7, s grows to 28 / 4 = 7, while q goes 1, 2, 0.5, 1.5, 2.5, -2.75, -1.75.
             // The result is -1750 + 7 = -1743. The locals begin as texts, become integers, and
             // turn into reals in the middle of the loop.
             d.body("media", {d.local("i", d.literal("0")), d.local("s", d.literal("0")),
                              d.local("q", d.literal("0")),
                              d.until(d.op("Operators.Eq", d.get("i"), d.arg("n")),
                                      {d.change("i", "1"), d.change("s", d.op("Math.Div", d.get("i"), "4")),
                                       d.if_else(d.op("Operators.Eq", d.op("Math.Mod", d.get("i"), "3"), "0"),
                                                 {d.set("q", d.op("Math.Sub", d.get("q"), d.get("s")))},
                                                 {d.change("q", "1")})}),
                              d.give(d.op("Math.Add", d.op("Math.Mul", d.get("q"), "1000"), d.get("s")))});
             // The argument comes as typed digits and as a text. For 0 the condition is true
             // before the first pass. The last line shows that the global i was not touched by the
             // local of the same name.
             d.when_flag({d.print("7", d.call("media", "7")), d.print("0", d.call("media", "0")),
                          d.print("text 4", d.call("media", {d.text("4")})), d.print("i", d.get("i"))});
         },
         "7 = -1743\n0 = 0\ntext 4 = 1502.5\ni = 0\n"},
        {"halves that make whole numbers, and integers past 10^15 by sets and by changes",
         [&](Differential& d) {
             d.define("metades", {"n"});
             // Halves are added n times, so four of them must print as 2 and not as a real with a
             // fraction, and three as 1.5.
             d.body("metades", {d.local("h", d.literal("0")), d.local("j", d.literal("0")),
                                d.until(d.op("Operators.Gt", d.get("j"), d.op("Math.Sub", d.arg("n"), "1")),
                                        {d.change("h", "0.5"), d.change("j", "1")}),
                                d.give(d.get("h"))});
             d.define("grande", {"x"});
             // a grows by a change and b by an addition that is assigned, from 999999999999999
             // past 10^15. The two ways must stay equal, so the difference is 0.
             d.body("grande", {d.local("a", d.arg("x")), d.local("b", d.arg("x")),
                               d.counted(d.literal("3"),
                                       {d.change("a", "1"), d.set("b", d.op("Math.Add", d.get("b"), "1"))}),
                               d.give(d.op("Math.Sub", d.get("a"), d.get("b")))});
             d.when_flag({d.print("4 halves", d.call("metades", "4")), d.print("3 halves", d.call("metades", "3")),
                          d.print("past 10^15", d.call("grande", "999999999999999")),
                          d.print("small", d.call("grande", "5"))});
         },
         "4 halves = 2\n3 halves = 1.5\npast 10^15 = 0\nsmall = 0\n"},
        {"a repeat count given as a text, and locals holding texts when the loop starts",
         [&](Differential& d) {
             d.define("dobra", {"x"});
             // The count is a text, and so may the local be at the start: 5 and "1.5" are doubled
             // three times to 40 and 12, while "abc" counts as 0 and stays 0.
             d.body("dobra", {d.local("a", d.arg("x")),
                              d.counted(d.text("3"), {d.set("a", d.op("Math.Mul", d.get("a"), "2"))}),
                              d.give(d.get("a"))});
             d.define("palavra", {"x"});
             // The loop makes one pass more than x. t starts as "abc", which counts as 0 in the
             // first addition, so after three passes it is 3.
             d.body("palavra", {d.local("t", d.text("abc")), d.local("c", d.literal("0")),
                                d.until(d.op("Operators.Gt", d.get("c"), d.arg("x")),
                                        {d.change("c", "1"), d.set("t", d.op("Math.Add", d.get("t"), "1"))}),
                                d.give(d.get("t"))});
             d.when_flag({d.print("5", d.call("dobra", "5")), d.print("text 1.5", d.call("dobra", {d.text("1.5")})),
                          d.print("text abc", d.call("dobra", {d.text("abc")})),
                          d.print("palavra 2", d.call("palavra", "2")),
                          d.print("palavra text", d.call("palavra", {d.text("1")}))});
         },
         "5 = 40\ntext 1.5 = 12\ntext abc = 0\npalavra 2 = 3\npalavra text = 2\n"},
        {"a local not declared when the loop starts reads the global, and loops inside loops",
         [&](Differential& d) {
             d.define("tarde", {"n"});
             // z is declared only for n above 5. For 3 the loop adds the global 10, 11, 12, which
             // gives 33 and leaves the global at 13; for 7 it adds its own 100 to 106, which gives
             // 721, and the global stays 13. One loop must serve both cases.
             d.body("tarde", {d.if_then(d.op("Operators.Gt", d.arg("n"), "5"), {d.local("z", d.literal("100"))}),
                              d.local("k", d.literal("0")),
                              d.counted(d.arg("n"), {d.change("k", d.get("z")), d.change("z", "1")}),
                              d.give(d.get("k"))});
             d.define("tabela", {"n"});
             // j is set back to 0 on each outer pass, so the inner condition has to be evaluated
             // afresh. For n = 4 the sum is 1 * 1 + 2 * 3 + 3 * 6 + 4 * 10 = 65.
             d.body("tabela", {d.local("i", d.literal("0")), d.local("s", d.literal("0")), d.local("j", d.literal("0")),
                               d.until(d.op("Operators.Eq", d.get("i"), d.arg("n")),
                                       {d.change("i", "1"), d.set("j", "0"),
                                        d.until(d.op("Operators.Gt", d.get("j"), d.op("Math.Sub", d.get("i"), "1")),
                                                {d.change("j", "1"),
                                                 d.change("s", d.op("Math.Mul", d.get("i"), d.get("j")))})}),
                               d.give(d.get("s"))});
             d.when_flag({d.set("z", "10"), d.print("3", d.call("tarde", "3")), d.print("z", d.get("z")),
                          d.print("7", d.call("tarde", "7")), d.print("z after", d.get("z")),
                          d.print("tabela 4", d.call("tabela", "4"))});
         },
         "3 = 33\nz = 13\n7 = 721\nz after = 13\ntabela 4 = 65\n"},
        {"conditions joined by ou, e and não: a prime test by division by a local",
         [&](Differential& d) {
             d.define("primo", {"n"});
             // The loop ends when d * d is past n or a divisor was found. For 97 it tries up to 9
             // and leaves e at 1; for 91 it finds 7. Values below 2 set e to 0 first, so the loop
             // does not start.
             d.body("primo",
                    {d.local("d", d.literal("2")), d.local("e", d.literal("1")),
                     d.if_then(d.op("Operators.Lt", d.arg("n"), "2"), {d.set("e", "0")}),
                     d.until(d.op("Operators.Or", d.op("Operators.Gt", d.op("Math.Mul", d.get("d"), d.get("d")), d.arg("n")),
                                  d.op("Operators.Eq", d.get("e"), "0")),
                             {d.if_then(d.op("Operators.Eq", d.op("Math.Mod", d.arg("n"), d.get("d")), "0"),
                                        {d.set("e", "0")}),
                              d.change("d", "1")}),
                     d.give(d.get("e"))});
             d.define("conta", {"n"});
             // Counts the even numbers that are not multiples of 3. Up to 20 there are ten even
             // ones, less 6, 12 and 18, which leaves 7.
             d.body("conta", {d.local("c", d.literal("0")), d.local("i", d.literal("0")),
                              d.counted(d.arg("n"),
                                        {d.change("i", "1"),
                                         d.if_then(d.op("Operators.And",
                                                        d.op("Operators.Eq", d.op("Math.Mod", d.get("i"), "2"), "0"),
                                                        negation(d, d.op("Operators.Eq", d.op("Math.Mod", d.get("i"), "3"), "0"))),
                                                   {d.change("c", "1")})}),
                              d.give(d.get("c"))});
             d.when_flag({d.set("s", "0"), d.set("i", "1"),
                          d.repeat("50", {d.change("s", d.call("primo", {d.get("i")})), d.change("i", "1")}),
                          d.print("primes to 50", d.get("s")), d.print("97", d.call("primo", "97")),
                          d.print("91", d.call("primo", "91")), d.print("conta 20", d.call("conta", "20"))});
         },
         "primes to 50 = 15\n97 = 1\n91 = 0\nconta 20 = 7\n"},
        {"a remainder and a division by a local that reaches 0, and by a real",
         [&](Differential& d) {
             d.define("partes", {"n"});
             // For 2 the divisors are 2, 1, 0, -1: the quotients 50 + 100 + 0 - 100 make 50, as
             // dividing by 0 counts as 0. For -1 they are -1 to -4, and the remainder of 100 by -3
             // is 1, with the sign of the 100. For 2.5 the remainders are taken by reals, and 100
             // by 1.5 leaves 1.
             d.body("partes", {d.local("d", d.arg("n")), d.local("s", d.literal("0")), d.local("q", d.literal("0")),
                               d.counted(d.literal("4"),
                                         {d.change("s", d.op("Math.Mod", d.literal("100"), d.get("d"))),
                                          d.change("q", d.op("Math.Div", d.literal("100"), d.get("d"))),
                                          d.change("d", "-1")}),
                               d.give(d.op("Text.Concat", d.op("Text.Concat", d.get("s"), d.literal(" ")), d.get("q")))});
             d.when_flag({d.print("2", d.call("partes", "2")), d.print("2.5", d.call("partes", "2.5")),
                          d.print("-1", d.call("partes", "-1"))});
         },
         "2 = 0 50\n2.5 = 1 106.666666666667\n-1 = 1 -208.333333333333\n"},
        {"a local that becomes a text in the loop: by a join in one pass, by an argument that is a text",
         [&](Differential& d) {
             d.define("muda", {"x"});
             // With x = 5 the local goes 5, "5a", 5: the second pass makes it a text, which then
             // counts as 0 when the third adds to it. A loop that keeps t as a number must give
             // that up in the middle.
             d.body("muda", {d.local("t", d.literal("0")), d.local("c", d.literal("0")),
                             d.until(d.op("Operators.Eq", d.get("c"), "3"),
                                     {d.change("c", "1"),
                                      d.if_else(d.op("Operators.Eq", d.get("c"), "2"),
                                                {d.set("t", d.op("Text.Concat", d.get("t"), d.literal("a")))},
                                                {d.change("t", d.arg("x"))})}),
                             d.give(d.get("t"))});
             d.define("copia", {"x"});
             // Each pass sets t to the argument and adds 1. With a text that is no number the
             // addition starts from 0, so the result is 1.
             d.body("copia", {d.local("t", d.literal("1")),
                              d.counted(d.literal("2"), {d.set("t", d.arg("x")), d.change("t", "1")}),
                              d.give(d.get("t"))});
             d.when_flag({d.print("muda 5", d.call("muda", "5")), d.print("muda text", d.call("muda", {d.text("2")})),
                          d.print("copia 5", d.call("copia", "5")), d.print("copia text", d.call("copia", {d.text("ab")}))});
         },
         "muda 5 = 5\nmuda text = 2\ncopia 5 = 6\ncopia text = 1\n"},
        {"loops nested three deep: a repeat whose count is a real product or below 0, inside a repeat until",
         [&](Differential& d) {
             d.define("ninho", {"n"});
             // For n = 3 the inner counts are 1.5, 3 and 4.5, which make 2, 3 and 5 passes, so s
             // is 10. k gets twice 4 and twice 8, that is 24, and the repeats with i - 3 at or
             // below 0 make no passes. The result joins both as 10 * 1000 + 24.
             d.body("ninho",
                    {d.local("s", d.literal("0")), d.local("i", d.literal("0")), d.local("k", d.literal("0")),
                     d.until(d.op("Operators.Eq", d.get("i"), d.arg("n")),
                             {d.change("i", "1"),
                              d.counted(d.op("Math.Mul", d.get("i"), "1.5"),
                                        {d.change("s", "1"),
                                         d.if_else(d.op("Operators.Eq", d.op("Math.Mod", d.get("s"), "4"), "0"),
                                                   {d.counted(d.literal("2"), {d.change("k", d.get("s"))})},
                                                   {d.counted(d.op("Math.Sub", d.get("i"), "3"), {d.change("k", "1")})})})}),
                     d.give(d.op("Math.Add", d.op("Math.Mul", d.get("s"), "1000"), d.get("k")))});
             d.when_flag({d.print("3", d.call("ninho", "3")), d.print("5", d.call("ninho", "5"))});
         },
         "3 = 10024\n5 = 24184\n"},
        {"a global variable read in the loop: an integer, a real, a text",
         [&](Differential& d) {
             d.define("abaixo", {"n"});
             // The limit is a global that the loop only reads, and its kind differs from call to
             // call. The loop ends one step past it: 21 for 20, 11 for 10.5 and 8 for the text 7,
             // with 7, 3 and 2 multiples of 3 on the way.
             d.body("abaixo", {d.local("c", d.literal("0")), d.local("i", d.literal("0")),
                               d.until(d.op("Operators.Gt", d.get("i"), d.get("limite")),
                                       {d.change("i", "1"),
                                        d.if_then(d.op("Operators.Eq", d.op("Math.Mod", d.get("i"), d.arg("n")), "0"),
                                                  {d.change("c", "1")})}),
                               d.give(d.get("c"))});
             d.when_flag({d.set("limite", "20"), d.print("20", d.call("abaixo", "3")), d.set("limite", "10.5"),
                          d.print("10.5", d.call("abaixo", "3")), d.set("limite", d.text("7")),
                          d.print("text 7", d.call("abaixo", "3"))});
         },
         "20 = 7\n10.5 = 3\ntext 7 = 2\n"},
    };
    check_rows(rows);
}

// A body's endless loop over number locals ends on the watchdog, and on a
// press on "Parar" found by the VM's look, with the compiler on and off,
// whether it is the body's loop or a loop inside one (after a long loop of
// its own): nothing after it runs, and the same console either way.
TEST_F(Differential, AnEndlessLoopOverLocalsInABodyStops) {
    struct stop_row {
        const char* trace;
        bool press;  // the VM's look finds a press on its second look
        bool inner;  // the endless loop is inside a repeat, after a long loop of its own
        const char* console;
    };
    // Static because the hook is a plain function pointer: the lambda that counts the looks cannot
    // capture anything, which is also what lets the unary plus turn it into a pointer.
    static int looks = 0;
    const stop_row rows[] = {
        {"the watchdog", false, false, "[ERRO] o script ficou 3 s sem pausa (laço infinito?)\n"},
        {"a press on stop", true, false, ""},
        {"the watchdog, on a loop inside a loop", false, true, "[ERRO] o script ficou 3 s sem pausa (laço infinito?)\n"},
        {"a press on stop, in a loop inside a loop", true, true, ""},
    };
    for (const stop_row& row : rows) {
        SCOPED_TRACE(row.trace);
        // The first look finds nothing and the second one reports a press. That way the loop is
        // known to be running when the press arrives. Rows about the watchdog install no hook.
        zt_vm_set_stop_peek(row.press ? +[](zt_engine*) { return ++looks >= 2; } : nullptr);
        for (const bool compiler : {true, false}) {
            SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
            // Counts anew for each run; otherwise the second run would meet a press at its very
            // first look.
            looks = 0;
            std::string result = run(
                [&] {
                    define("sem_fim", {"n"});
                    int block = make("Variables.DeclareLocal", {"k", ""});
                    plug(block, 1, arg("n"));
                    // k goes round from 0 to 6, so it never falls below 0, and nothing in the loop
                    // waits.
                    int endless = until(op("Operators.Lt", get("k"), "0"),
                                        {change("k", "1"), set("k", op("Math.Mod", get("k"), "7"))});
                    if (row.inner) {
                        // The earlier endless loop becomes the last statement in the body of a new
                        // one. Before it stand 100,000 passes that add 2 and take it away again,
                        // so k is unchanged and the stop has to work for a loop that is reached
                        // only after much other work.
                        endless = until(op("Operators.Eq", get("k"), "-1"),
                                        {counted(literal("100000"), {change("k", "2"), change("k", "-2")}), endless});
                    }
                    body("sem_fim", {block, endless, give(get("k"))});
                    when_flag({print("nunca", call("sem_fim", "1"))});
                },
                compiler);
            // A press ends the run without a message, so the console stays empty, while the
            // watchdog leaves its line. In neither case may the print that waits for the result
            // appear.
            EXPECT_EQ(result.substr(0, result.find("--\n")), row.console);
            if (row.press) {
                // Shows that the run ended because the hook was asked at least twice, and not for
                // some other reason that would leave the console empty as well.
                EXPECT_GE(looks, 2);
            }
        }
    }
    // The hook is set for the engine at large, not for this test alone, so it is taken out again
    // before other tests run.
    zt_vm_set_stop_peek(nullptr);
}

// Lists read in bodies give their values with the compiler on and off: items
// and lengths of a list handed in as an argument, held by a local, held by a
// global variable and named, read in a body's loop; indexes out of range and
// "último"; a text where a list is expected; a list changed while a loop
// reads it; a list held by two variables and changed through one; and a
// recursion that reads its list argument refused at the depth limit.
TEST_F(Differential, ListsReadInBodiesGiveTheirValues) {
    auto item_of = [](Differential& d, int list, int index) { return d.op("List.Item", list, index); };
    auto length_of = [](Differential& d, int list) { return d.op("List.Length", list); };
    auto join = [](Differential& d, int a, int b) { return d.op("Text.Concat", a, b); };
    auto list_var = [](Differential& d, const char* name) { return d.make("List.Var", {name}); };
    // "some (l) (k)": the first k items of l summed over locals in a loop.
    auto define_sum = [&](Differential& d, bool through_local) {
        d.define("some", {"l", "k"});
        // A function and not a value, because each use needs a reporter block of its own. The flag
        // picks whether the body reads its argument directly or through a local that holds the
        // same list.
        auto list = [&d, through_local] { return through_local ? d.get("m") : d.arg("l"); };
        // The result packs two answers into one number: the sum times 1000 plus the length.
        // Reading 5, 7 and 11 of a list of four gives 23004.
        d.body("some", {d.local("m", d.arg("l")), d.local("s", d.literal("0")), d.local("j", d.literal("1")),
                        d.counted(d.arg("k"),
                                {d.set("s", d.op("Math.Add", d.get("s"), item_of(d, list(), d.get("j")))),
                                 d.change("j", "1")}),
                        d.give(d.op("Math.Add", d.op("Math.Mul", d.get("s"), "1000"), length_of(d, list())))});
    };
    auto sums = [&](Differential& d) {
        // Position 5 and 6 of a list of four add nothing, so the sum is the same as with 4 items.
        // A text "1, 2, 3" reads as a list of three. A variable that was never set has a length of
        // 1 and an item that counts as 0, hence the 1.
        d.when_flag({d.make("List.Assign", {"L", "5, 7, 11, 2.5"}), d.set("v", list_var(d, "L")),
                     d.print("named", d.call("some", {list_var(d, "L"), d.literal("3")})),
                     d.print("variable", d.call("some", {d.get("v"), d.literal("4")})),
                     d.print("past the end", d.call("some", {d.get("v"), d.literal("6")})),
                     d.print("a text", d.call("some", {d.text("1, 2, 3"), d.literal("2")})),
                     d.print("nothing", d.call("some", {d.get("missing"), d.literal("2")}))});
    };
    const recursion_row rows[] = {
        {"a list argument summed in a body's loop, and its length",
         [&](Differential& d) {
             define_sum(d, false);
             sums(d);
         },
         "named = 23004\nvariable = 25504\npast the end = 25504\na text = 3003\nnothing = 1\n"},
        {"the same list held by a local",
         [&](Differential& d) {
             define_sum(d, true);
             sums(d);
         },
         "named = 23004\nvariable = 25504\npast the end = 25504\na text = 3003\nnothing = 1\n"},
        {"items out of range, at a fraction and at \"último\", of an argument, a local and a global",
         [&](Differential& d) {
             d.define("leia", {"l", "n"});
             // Three reads at related places: item n of the first list, n + 1 of the second and 2n
             // of the third, with bars in between so that an empty answer remains visible.
             auto items = [&](int list_a, int list_b, int list_c) {
                 return join(d, join(d, item_of(d, list_a, d.arg("n")), d.text("|")),
                             join(d, item_of(d, list_b, d.op("Math.Add", d.arg("n"), "1")),
                                  join(d, d.text("|"), item_of(d, list_c, d.op("Math.Mul", d.arg("n"), "2")))));
             };
             d.body("leia", {d.local("m", d.arg("l")), d.give(items(d.arg("l"), d.get("m"), d.get("g")))});
             // A fraction is rounded: 1.5 reads item 2 and 2.5 item 3. "último" arrives here as
             // the value of an argument and not as a typed position, so it counts as 0: only the
             // read at n + 1 finds an item.
             d.when_flag({d.set("g", d.make("List.From", {"x, y, z, w"})),
                          d.print("0", d.call("leia", {d.make("List.From", {"a, b, c"}), d.literal("0")})),
                          d.print("1", d.call("leia", {d.make("List.From", {"a, b, c"}), d.literal("1")})),
                          d.print("1.5", d.call("leia", {d.make("List.From", {"a, b, c"}), d.literal("1.5")})),
                          d.print("3", d.call("leia", {d.make("List.From", {"a, b, c"}), d.literal("3")})),
                          d.print("-1", d.call("leia", {d.make("List.From", {"a, b, c"}), d.literal("-1")})),
                          d.print("último", d.call("leia", {d.make("List.From", {"a, b, c"}), d.text("último")}))});
         },
         "0 = |a|\n1 = a|b|y\n1.5 = b|c|z\n3 = c||\n-1 = ||\núltimo = |a|\n"},
        {"a named list changed while a body's loop reads it, \"último\" replaced",
         [&](Differential& d) {
             d.define("cresce", {"n"});
             // Each pass pushes the current length and reads the last item back, so the list seen
             // by the loop is longer on each pass: 0 + 1 + 2 + 3 = 6. Afterwards the typed
             // position "último" addresses the item that was pushed last.
             d.body("cresce", {d.local("s", d.literal("0")),
                               d.counted(d.arg("n"),
                                       {d.push("L", length_of(d, list_var(d, "L"))),
                                        d.set("s", d.op("Math.Add", d.get("s"), item_of(d, list_var(d, "L"), length_of(d, list_var(d, "L")))))}),
                               d.make("List.SetAt", {"último", "L", "fim"}), d.give(d.get("s"))});
             d.when_flag({d.make("List.Assign", {"L", "[]"}), d.print("s", d.call("cresce", {d.literal("4")})),
                          d.print("L", list_var(d, "L"))});
         },
         "s = 6\nL = [0,1,2,\"fim\"]\n"},
        {"a local reset to a new list (its empty third input left out) inside the loop that reads it",
         [&](Differential& d) {
             d.define("troca", {"n"});
             int pair = d.make("List.Of", {"", "", ""});
             d.plug(pair, 0, d.get("j"));
             d.plug(pair, 1, d.op("Math.Mul", d.get("j"), "10"));
             // m is replaced by a new list on each pass and read straight away, so the loop may
             // not keep hold of the list from the pass before. The passes add 10 + 2, 20 + 2 and
             // 30 + 2, which is 66.
             d.body("troca", {d.local("j", d.literal("1")), d.local("m", d.literal("")), d.local("s", d.literal("0")),
                              d.counted(d.arg("n"),
                                      {d.set("m", pair), d.set("s", d.op("Math.Add", d.get("s"), item_of(d, d.get("m"), d.literal("2")))),
                                       d.set("s", d.op("Math.Add", d.get("s"), length_of(d, d.get("m")))), d.change("j", "1")}),
                              d.give(d.get("s"))});
             d.when_flag({d.print("s", d.call("troca", {d.literal("3")}))});
         },
         "s = 66\n"},
        {"a named list's array held by two variables and a local, changed through the list's name",
         [&](Differential& d) {
             d.define("dois", {"l"});
             // The local m was set from the named list, and the writes go through the name L. m
             // and v follow that list, so item 1 reads 9 and the length is 4 both ways, which
             // joins to "9494".
             d.body("dois", {d.local("m", d.arg("l")), d.set_at("L", d.literal("1"), d.literal("9")),
                             d.push("L", d.literal("4")),
                             d.give(join(d, join(d, item_of(d, d.get("m"), d.literal("1")), length_of(d, d.get("m"))),
                                         join(d, item_of(d, d.get("v"), d.literal("1")), length_of(d, list_var(d, "L")))))});
             d.when_flag({d.make("List.Assign", {"L", "1, 2, 3"}), d.set("v", list_var(d, "L")), d.set("w", d.get("v")),
                          d.print("r", d.call("dois", {list_var(d, "L")})), d.print("v", d.get("v")),
                          d.print("w", d.get("w")), d.print("L", list_var(d, "L"))});
         },
         "r = 9494\nv = [\"9\",2,3,\"4\"]\nw = [\"9\",2,3,\"4\"]\nL = [\"9\",2,3,\"4\"]\n"},
        {"items of the lists user blocks give, read in a script's loop and in a body",
         [&](Differential& d) {
             auto three = [&d](int a, int b, int c) {
                 int block = d.make("List.Of", {"", "", ""});
                 d.plug(block, 0, a);
                 d.plug(block, 1, b);
                 d.plug(block, 2, c);
                 return block;
             };
             d.define("viz", {"n"});
             // viz(n) gives n - 1, n and n + 1 as a new list at each call. In the script's loop it
             // is read at position n: 0, 2, 4 and then past the end, which adds up to 6.
             d.body("viz", {d.give(three(d.op("Math.Sub", d.arg("n"), "1"), d.arg("n"), d.op("Math.Add", d.arg("n"), "1")))});
             d.define("texto", {"n"});
             d.body("texto", {d.give(d.text("a, b, c"))});
             // Changes g before the item's index reads it.
             d.define("marca", {"n"});
             d.body("marca", {d.change("g", "1"),
                              d.give(three(d.arg("n"), d.op("Math.Add", d.arg("n"), "1"), d.op("Math.Add", d.arg("n"), "2")))});
             d.define("usa", {"n"});
             // For 2 the first read gives item 2 of [1,2,3] and the second asks for item 7, which
             // does not exist, so only "2" is printed.
             d.body("usa", {d.give(join(d, item_of(d, d.call("viz", {d.arg("n")}), d.arg("n")),
                                        item_of(d, d.call("viz", {d.arg("n")}), d.op("Math.Add", d.arg("n"), "5"))))});
             d.define("ordem", {"n"});
             // The list input calls a block that raises g, and the position then reads g. The
             // script's own use comes first and finds g = 1, item 5 of [5,6,7]; this one finds g =
             // 2 and reads 6. Reading the position before the call would give other items.
             d.body("ordem", {d.give(item_of(d, d.call("marca", {d.arg("n")}), d.get("g")))});
             // Sets, so that the script's compiled statements read the items (a print reads its input as blocks).
             d.when_flag({d.set("i", "1"), d.set("s", "0"), d.set("g", "0"),
                          d.repeat("4", {d.set("s", d.op("Math.Add", d.get("s"), item_of(d, d.call("viz", {d.get("i")}), d.get("i")))),
                                         d.change("i", "1")}),
                          d.set("t", item_of(d, d.call("texto", "0"), d.literal("2"))),
                          d.set("o", item_of(d, d.call("marca", "5"), d.get("g"))),
                          d.set("a", item_of(d, d.call("viz", {item_of(d, d.call("viz", "3"), d.literal("2"))}), d.literal("1"))),
                          d.print("s", d.get("s")), d.print("text", d.get("t")), d.print("order", d.get("o")),
                          d.print("in a body", d.call("usa", "2")), d.print("order in a body", d.call("ordem", "5")),
                          d.print("a list", d.get("a"))});
         },
         "s = 6\ntext = b\norder = 5\nin a body = 2\norder in a body = 6\na list = 2\n"},
        {"items and lengths read in a loop over number locals, at halves, at a typed 2 and past the end, of named, shared, "
         "changed, text and empty lists",
         [&](Differential& d) {
             // Gives 0 as a number, by way of an addition, where a literal alone would be a text.
             // The locals therefore hold numbers from the start of the loop. It is a function so
             // that each local gets blocks of its own.
             auto zero = [&d] { return d.op("Math.Add", d.literal("0"), "0"); };
             d.define("le", {"l", "k"});
             // The position 2 is typed into the block, in contrast to the computed position in the
             // same loop.
             int second = d.make("List.Item", {"", "2"});
             d.plug(second, 0, d.arg("l"));
             // The positions are 0, 0.5, 1, 1.5 up to 3.5 and read items none, 1, 1, 2, 2, 3, 3,
             // 4. Each item is written as the next digit of s: with 5, 7, abc and 2.5 that makes
             // 5577002.5. t adds item 2 and the length eight times, 8 * (7 + 4) = 88.
             d.body("le", {d.local("m", d.arg("l")), d.local("s", zero()), d.local("t", zero()), d.local("j", zero()),
                           d.counted(d.arg("k"),
                                   {d.set("s", d.op("Math.Add", d.op("Math.Mul", d.get("s"), "10"),
                                                    item_of(d, d.get("m"), d.op("Math.Div", d.get("j"), "2")))),
                                    d.set("t", d.op("Math.Add", d.op("Math.Add", d.get("t"), second),
                                                    length_of(d, d.get("m")))),
                                    d.change("j", "1")}),
                           d.give(join(d, d.get("s"), join(d, d.text("|"), d.get("t"))))});
             // A list of three texts, two of which read as numbers. Past its third item, position
             // 3.5 finds nothing.
             int texts = d.make("List.Of", {"", "", ""});
             d.plug(texts, 0, d.literal("7"));
             d.plug(texts, 1, d.literal("x"));
             d.plug(texts, 2, d.literal("2.5"));
             // v and w follow L, so the write to item 1 between the calls must show through w: the
             // leading fives become ones. An empty list gives 0 for each item and each length.
             d.when_flag({d.make("List.Assign", {"L", "5, 7, abc, 2.5"}), d.set("v", list_var(d, "L")),
                          d.set("w", d.get("v")), d.print("named", d.call("le", {list_var(d, "L"), d.literal("8")})),
                          d.print("shared", d.call("le", {d.get("v"), d.literal("8")})),
                          d.set_at("L", d.literal("1"), d.literal("1")),
                          d.print("changed", d.call("le", {d.get("w"), d.literal("8")})),
                          d.print("texts", d.call("le", {texts, d.literal("8")})),
                          d.print("empty", d.call("le", {d.make("List.Empty"), d.literal("8")}))});
         },
         "named = 5577002.5|88\nshared = 5577002.5|88\nchanged = 1177002.5|88\ntexts = 7700275|24\nempty = 0|0\n"},
        {"a recursion that reads its list argument, refused 33 deep",
         [&](Differential& d) {
             d.define("fundo", {"l", "n"});
             // There is no end condition, so the call stops at the depth limit while each level
             // still has an item of the shared list in hand. The assignment of r must not happen.
             d.body("fundo", {d.give(d.op("Math.Add", item_of(d, d.arg("l"), d.literal("1")),
                                          d.call("fundo", {d.arg("l"), d.op("Math.Add", d.arg("n"), "1")})))});
             d.when_flag({d.set("r", d.call("fundo", {d.make("List.From", {"1, 2"}), d.literal("1")})),
                          d.print("never", d.get("r"))});
         },
         "[ERRO] recursão profunda demais em bloco composto\n"},
    };
    check_rows(rows, [this] { EXPECT_EQ(std::string(editor->console).find("never ="), std::string::npos); });
}

// Items at an index that is itself an item, and blocks a body does not
// compute (a letter of an item, a variable read by a name the body makes)
// reading the body's locals, at every depth of a recursive call.
TEST_F(Differential, ItemsAtItemsAndBlocksReadingLocalsGiveTheirValues) {
    const recursion_row rows[] = {
        {"an item at an index read from another list, in range, past its end, a text and a fraction",
         [](Differential& d) {
             d.define("par", {"i"});
             // The inner item gives the position for the outer one. For k = 1, L gives 3 and then
             // 1, so T gives 30 and 10. For k = 3 the second position is the text "x" and gives
             // nothing, and for k = 5 the position 1.5 rounds to item 2, which is 20.
             d.body("par", {d.local("k", d.arg("i")),
                            d.give(d.op("Text.Concat", d.item("T", d.item("L", d.get("k"))),
                                        d.op("Text.Concat", d.text("|"),
                                             d.item("T", d.item("L", d.op("Math.Add", d.get("k"), "1"))))))});
             d.when_flag({d.make("List.Assign", {"L", "3, 1, 2, x, 1.5, 9"}), d.make("List.Assign", {"T", "10, 20, 30"}),
                          d.print("1", d.call("par", {d.literal("1")})), d.print("3", d.call("par", {d.literal("3")})),
                          d.print("5", d.call("par", {d.literal("5")})), d.print("6", d.call("par", {d.literal("6")})),
                          d.set("k", "2"), d.print("script", d.item("T", d.item("L", d.get("k"))))});
         },
         "1 = 30|10\n3 = 20|\n5 = 20|\n6 = |\nscript = 10\n"},
        {"a letter of an item at a local's place, at every depth of a recursive call",
         [](Differential& d) {
             d.define("letras", {"n"});
             // The deeper call comes first, then k is used twice for the letter. It must be this
             // depth's k again: letters 1 to 4 of the first four words give a, e, j and n, and the
             // fifth word has no fifth letter.
             d.body("letras",
                    {d.local("k", d.arg("n")), d.local("r", d.text("")),
                     d.if_then(d.op("Operators.Gt", d.get("k"), "1"),
                               {d.set("r", d.call("letras", {d.op("Math.Sub", d.get("k"), "1")}))}),
                     d.give(d.op("Text.Concat", d.get("r"), d.letter(d.item("W", d.get("k")), d.get("k"))))});
             d.when_flag({d.make("List.Assign", {"W", "abc, defg, hij, klmn, op"}), d.set("k", "1"),
                          d.print("letras", d.call("letras", {d.literal("5")})), d.print("k", d.get("k"))});
         },
         "letras = aejn\nk = 1\n"},
        {"a variable read by a name the body joins reads the body's local",
         [](Differential& d) {
             d.define("nome", {"x"});
             // The name is the result of a join, so it is known only when the block runs. It must
             // find the body's v, which is 7, before the global of the same name.
             d.body("nome", {d.local("v", d.arg("x")),
                             d.give(d.op("Variables.Get", d.op("Text.Concat", d.text("v"), d.text(""))))});
             d.when_flag({d.set("v", d.text("global")), d.print("nome", d.call("nome", {d.literal("7")})),
                          d.print("v", d.get("v"))});
         },
         "nome = 7\nv = global\n"},
        {"a body with such a block called again by a statement that waits, with new arguments",
         [](Differential& d) {
             d.define("letra", {"n"});
             d.body("letra", {d.local("k", d.arg("n")), d.give(d.letter(d.item("W", d.get("k")), d.get("k")))});
             // The letter is ready before the pause parks the statement, and the statement then
             // starts again. The answer for this pass must be the letter that belongs to the new i
             // and not the one kept from the pass before.
             d.when_flag({d.make("List.Assign", {"W", "abc, defg, hij"}), d.set("i", "0"),
                          d.repeat("3", {d.change("i", "1"),
                                         d.set("r", d.op("Text.Concat", d.call("letra", {d.get("i")}),
                                                         d.pause(d.get("i")))),
                                         d.print("r", d.get("r"))})});
         },
         "r = a1\nr = e2\nr = j3\n"},
    };
    check_rows(rows);
}

// "soma dos itens de" and "tamanho de" over the list a user block gives, in
// a script's sets and in a body: a list of numbers, of numbers and texts, a
// text read as a list, a number as a list of one, an empty list, a named
// list the block grows at every call, and a call that fails; and items of
// such a list at indexes that are not plain integers.
TEST_F(Differential, SumsAndLengthsOfTheListsUserBlocksGive) {
    auto of = [](Differential& d, const char* type, int list) { return d.op(type, list); };
    auto sum = [&](Differential& d, int list) { return of(d, "List.Sum", list); };
    auto length = [&](Differential& d, int list) { return of(d, "List.Length", list); };
    auto item_of = [](Differential& d, int list, int index) { return d.op("List.Item", list, index); };
    // Slot 0 takes a reporter and the other two are typed, so an empty text leaves its item out
    // unless the caller plugs something in afterwards, as define_lists does for viz.
    auto three = [](Differential& d, int a, const char* b, const char* c) {
        int block = d.make("List.Of", {"", b, c});
        d.plug(block, 0, a);
        return block;
    };
    // viz (n): n - 1, n, n + 1; mix (n): n, "x" and "2.5" (a text that reads as a number).
    auto define_lists = [&](Differential& d) {
        d.define("viz", {"n"});
        int list = three(d, d.op("Math.Sub", d.arg("n"), "1"), "", "");
        d.plug(list, 1, d.arg("n"));
        d.plug(list, 2, d.op("Math.Add", d.arg("n"), "1"));
        d.body("viz", {d.give(list)});
        d.define("mix", {"n"});
        // The list mixes a number, a word and a text that reads as 2.5. For n = 4 its sum is 6.5,
        // the word counting as 0, while its length is 3.
        d.body("mix", {d.give(three(d, d.arg("n"), "x", "2.5"))});
    };
    const recursion_row rows[] = {
        {"sums and lengths of lists, a text, a number and an empty list a block gives",
         [&](Differential& d) {
             define_lists(d);
             d.define("texto", {"n"});
             d.body("texto", {d.give(d.text("1, 2, 3.5"))});
             d.define("um", {"n"});
             d.body("um", {d.give(d.arg("n"))});
             d.define("vazio", {"n"});
             d.body("vazio", {d.give(d.make("List.Empty"))});
             d.define("usa", {"n"});
             // Joins both questions in one body: for 2 the sum of [1,2,3] is 6 and the length of
             // mix is 3, which makes 603.
             d.body("usa", {d.give(d.op("Math.Add", d.op("Math.Mul", sum(d, d.call("viz", {d.arg("n")})), "100"),
                                        length(d, d.call("mix", {d.arg("n")}))))});
             // The sums of viz(1) to viz(4) are 3, 6, 9 and 12, together 30. The prints of "text",
             // "one" and "empty" put sum and length side by side without a space: 6.5 and 3 read
             // as 6.53, and 7.25 and 1 as 7.251.
             d.when_flag({d.set("i", "1"), d.set("s", "0"), d.set("t", "0"),
                          d.repeat("4", {d.set("s", d.op("Math.Add", d.get("s"), sum(d, d.call("viz", {d.get("i")})))),
                                         d.set("t", d.op("Math.Add", d.get("t"), length(d, d.call("mix", {d.get("i")})))),
                                         d.change("i", "1")}),
                          d.set("m", sum(d, d.call("mix", "4"))), d.set("x", sum(d, d.call("texto", "0"))),
                          d.set("y", length(d, d.call("texto", "0"))), d.set("u", sum(d, d.call("um", {d.text("7.25")}))),
                          d.set("w", length(d, d.call("um", "7"))), d.set("e", sum(d, d.call("vazio", "0"))),
                          d.set("f", length(d, d.call("vazio", "0"))),
                          d.print("s", d.get("s")), d.print("t", d.get("t")), d.print("m", d.get("m")),
                          d.print("text", d.op("Text.Concat", d.get("x"), d.get("y"))),
                          d.print("one", d.op("Text.Concat", d.get("u"), d.get("w"))),
                          d.print("empty", d.op("Text.Concat", d.get("e"), d.get("f"))),
                          d.print("in a body", d.call("usa", "2"))});
         },
         "s = 30\nt = 12\nm = 6.5\ntext = 6.53\none = 7.251\nempty = 00\nin a body = 603\n"},
        {"a named list the block grows at every call, summed as it is when the call ends",
         [&](Differential& d) {
             d.define("cresce", {"n"});
             // The result is the named list itself, which the same body has just extended. The sum
             // must see it as it is when the call ends.
             d.body("cresce", {d.push("L", d.arg("n")), d.give(d.make("List.Var", {"L"}))});
             d.define("soma", {"n"});
             // s goes 0, 1, 3, 8: the list is [1,0], then [1,0,1], then [1,0,1,3] when it is
             // summed. The first value pushed is the literal that s started with, so it stands as
             // "0" in quotes in the final list.
             d.body("soma", {d.local("s", d.literal("0")),
                             d.counted(d.arg("n"), {d.set("s", d.op("Math.Add", d.get("s"),
                                                                     sum(d, d.call("cresce", {d.get("s")}))))}),
                             d.give(d.get("s"))});
             d.when_flag({d.make("List.Assign", {"L", "1"}), d.print("s", d.call("soma", {d.literal("3")})),
                          d.print("L", d.make("List.Var", {"L"})),
                          d.print("n", length(d, d.call("cresce", {d.literal("5")})))});
         },
         "s = 8\nL = [1,\"0\",1,3]\nn = 5\n"},
        {"items of a block's list at a text index, a real, 0 and past the end",
         [&](Differential& d) {
             define_lists(d);
             // viz(3) is [2,3,4]. The text 2 and the real 1.5 both lead to item 2, and 0 and 4
             // lead nowhere.
             auto at = [&](int index) { return item_of(d, d.call("viz", "3"), index); };
             // An absent item is joined behind "<" before it is printed, so that the line shows an
             // empty text and not just a label.
             d.when_flag({d.set("a", at(d.text("2"))), d.set("b", at(d.literal("1.5"))), d.set("c", at(d.literal("0"))),
                          d.set("e", at(d.literal("4"))), d.set("g", item_of(d, d.call("mix", "3"), d.literal("3"))),
                          d.print("a", d.get("a")), d.print("b", d.get("b")),
                          d.print("c", d.op("Text.Concat", d.text("<"), d.get("c"))),
                          d.print("e", d.op("Text.Concat", d.text("<"), d.get("e"))), d.print("g", d.get("g"))});
         },
         "a = 3\nb = 3\nc = <\ne = <\ng = 2.5\n"},
        {"the sum of a call that recurses too deep stops the script",
         [&](Differential& d) {
             d.define("fundo", {"n"});
             // The sum is asked of a call that asks for the sum of a deeper call, and so on to the
             // limit. No level has a list to add up, and the script ends with the error.
             d.body("fundo", {d.give(sum(d, d.call("fundo", {d.op("Math.Add", d.arg("n"), "1")})))});
             d.when_flag({d.set("r", sum(d, d.call("fundo", "1"))), d.print("never", d.get("r"))});
         },
         "[ERRO] recursão profunda demais em bloco composto\n"},
    };
    check_rows(rows, [this] { EXPECT_EQ(std::string(editor->console).find("never ="), std::string::npos); });
}

// Every call of a user block at one depth shares that depth's runtime blocks,
// so recursion of any breadth within the depth limit gives its value (fib 25
// makes a quarter of a million calls) and a 33rd nested call stops the script
// before its statement runs.
TEST_F(Differential, RecursiveUserBlocksGiveTheirValues) {
    int64_t seed = 5;
    int64_t tree_sum = 0;
    const std::string tree = tree_text(5, seed, tree_sum);
    // literal() cuts a text that is too long for the block. A tree cut short would have another
    // sum, so the test ends here before it compares anything.
    ASSERT_LT(tree.size(), static_cast<size_t>(ZT_EBLOCK_LONG_TEXT_SIZE));
    auto fib_body = [](Differential& d) {
        d.define("fibo", {"n"});
        // The base case hands the argument on and the other one adds two calls. The first call's
        // result has to be kept while the second runs through the same blocks of the next depth.
        d.body("fibo", {d.if_else(d.op("Operators.Lt", d.arg("n"), "2"), {d.give(d.arg("n"))},
                                  {d.give(d.op("Math.Add", d.call("fibo", {d.op("Math.Sub", d.arg("n"), "1")}),
                                               d.call("fibo", {d.op("Math.Sub", d.arg("n"), "2")})))})});
    };
    // desce(n) = 0 when n is 0, else desce(n - 1) + 1: n + 1 nested calls.
    auto down_body = [](Differential& d) {
        d.define("desce", {"n"});
        d.body("desce", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give("0")},
                                   {d.give(d.op("Math.Add", d.call("desce", {d.op("Math.Sub", d.arg("n"), "1")}), "1"))})});
    };
    const recursion_row rows[] = {
        {"tree recursion to fib 25",
         [&](Differential& d) {
             fib_body(d);
             // The first four calls stand under prints and the last one under an assignment, so
             // both kinds of statements start the recursion.
             d.when_flag({d.print("f0", d.call("fibo", "0")), d.print("f1", d.call("fibo", "1")),
                          d.print("f10", d.call("fibo", "10")), d.print("f21", d.call("fibo", "21")),
                          d.set("f", d.call("fibo", "25")), d.print("f25", d.get("f"))});
         },
         "f0 = 0\nf1 = 1\nf10 = " + std::to_string(fibonacci(10)) + "\nf21 = " + std::to_string(fibonacci(21)) +
             "\nf25 = " + std::to_string(fibonacci(25)) + "\n"},
        {"Ackermann(2, 3): a call's argument is a call",
         [](Differential& d) {
             d.define("ack", {"m", "n"});
             // The inner call is an argument of an outer call to the same block, so its result
             // must be stored before the outer call's arguments are put in place.
             int inner = d.call("ack", {d.arg("m"), d.op("Math.Sub", d.arg("n"), "1")});
             d.body("ack",
                    {d.if_else(d.op("Operators.Eq", d.arg("m"), "0"), {d.give(d.op("Math.Add", d.arg("n"), "1"))},
                               {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"),
                                          {d.give(d.call("ack", {d.op("Math.Sub", d.arg("m"), "1"),
                                                                 d.literal("1")}))},
                                          {d.give(d.call("ack", {d.op("Math.Sub", d.arg("m"), "1"), inner}))})})});
             d.when_flag({d.print("ack", d.call("ack", {d.literal("2"), d.literal("3")})),
                          d.print("ack 0 0", d.call("ack", {d.literal("0"), d.literal("0")}))});
         },
         "ack = " + std::to_string(ackermann(2, 3)) + "\nack 0 0 = 1\n"},
        {"a walk over a tree of lists of lists",
         [&](Differential& d) {
             // The tree is a nested list of value, left and right. The block takes it apart with
             // items 1, 2 and 3.
             d.define("soma", {"t"});
             auto item = [&d](int list, const char* n) {
                 int block = d.make("List.Item", {"", n});
                 d.plug(block, 0, list);
                 return block;
             };
             int empty = d.make("List.Length", {""});
             d.plug(empty, 0, d.arg("t"));
             // An empty list stands for no tree and gives 0, which ends the recursion. Otherwise
             // the value is added to the sums of the two parts, each handed on as a list and not
             // as a text.
             d.body("soma", {d.if_else(d.op("Operators.Eq", empty, "0"), {d.give("0")},
                                       {d.give(d.op("Math.Add", item(d.arg("t"), "1"),
                                                    d.op("Math.Add", d.call("soma", {item(d.arg("t"), "2")}),
                                                         d.call("soma", {item(d.arg("t"), "3")}))))})});
             int assign = d.make("List.Assign", {"arvore", ""});
             // The tree goes in as one bracketed text and becomes a list with lists inside by the
             // assignment.
             d.plug(assign, 1, d.literal(tree.c_str()));
             d.when_flag({assign, d.print("soma", d.call("soma", {d.make("List.Var", {"arvore"})}))});
         },
         "soma = " + std::to_string(tree_sum) + "\n"},
        {"mutual recursion: even and odd, 31 calls deep",
         [](Differential& d) {
             d.define("par", {"n"});
             // Both blocks are defined before either body is built, because each body contains a
             // call of the other.
             d.define("impar", {"n"});
             d.body("par", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give("1")},
                                      {d.give(d.call("impar", {d.op("Math.Sub", d.arg("n"), "1")}))})});
             d.body("impar", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give("0")},
                                        {d.give(d.call("par", {d.op("Math.Sub", d.arg("n"), "1")}))})});
             // From 30 down to 0 there are 31 calls, taken in turn by the two blocks, so the depth
             // is counted across blocks. 30 ends in "par" and 17 in "impar".
             d.when_flag({d.print("par 30", d.call("par", "30")), d.print("par 17", d.call("par", "17")),
                          d.print("impar 17", d.call("impar", "17"))});
         },
         "par 30 = 1\npar 17 = 0\nimpar 17 = 1\n"},
        {"32 calls deep",
         [&](Differential& d) {
             down_body(d);
             d.when_flag({d.print("desce", d.call("desce", "31"))});
         },
         "desce = 31\n"},
        {"a failing reporter five calls deep stops the statement that called the first",
         [](Differential& d) {
             d.define("falha", {"n"});
             // The failure comes up where n is 0, with five calls still open above it. None of
             // them may go on with its addition, and the assignment in the script must not run.
             d.body("falha", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give(d.failing("sem saída"))},
                                        {d.give(d.op("Math.Add", d.call("falha", {d.op("Math.Sub", d.arg("n"), "1")}),
                                                     "1"))})});
             d.when_flag({d.set("v", "0"), d.print("antes", d.get("v")), d.set("v", d.call("falha", "5")),
                          d.print("depois", d.get("v"))});
         },
         "antes = 0\n[ERRO] sem saída\n"},
        {"arguments in computed conditions and sums: a repeat until, a text, a name that is no input",
         [](Differential& d) {
             d.define("triangulo", {"n"});
             // s and k are globals here and not locals. The condition compares one of them with
             // the argument on each pass, for 10 until k is 11, and the sum is 55.
             d.body("triangulo", {d.set("s", "0"), d.set("k", "0"),
                                  d.until(d.op("Operators.Gt", d.get("k"), d.arg("n")),
                                          {d.change("s", d.get("k")), d.change("k", "1")}),
                                  d.give(d.get("s"))});
             d.define("igual", {"t"});
             d.body("igual", {d.if_else(d.op("Operators.Eq", d.arg("t"), "abc"), {d.give("sim")}, {d.give("não")})});
             d.define("falta", {"n"});
             // "zzz" is not an input of the block. It counts as 0, so the result is 2 * 4 = 8 and
             // there is no error.
             d.body("falta", {d.give(d.op("Math.Add", d.arg("zzz"), d.op("Math.Mul", d.arg("n"), "2")))});
             d.when_flag({d.print("t10", d.call("triangulo", "10")), d.print("t0", d.call("triangulo", "0")),
                          d.print("abc", d.call("igual", "abc")), d.print("abd", d.call("igual", "abd")),
                          d.print("falta", d.call("falta", "4"))});
         },
         "t10 = 55\nt0 = 0\nabc = sim\nabd = não\nfalta = 8\n"},
        {"a parameter read outside any call is nada, in a sum and in a condition",
         [](Differential& d) {
             // No call is active, so the parameter has no value: in the sum it counts as 0, and 0
             // is below 1 in the condition.
             d.when_flag({d.print("soma", d.op("Math.Add", d.arg("n"), "1")),
                          d.if_else(d.op("Operators.Lt", d.arg("n"), "1"), {d.print("cond", d.literal("sim"))},
                                    {d.print("cond", d.literal("não"))})});
         },
         "soma = 1\ncond = sim\n"},
        {"a body that waits resumes where it waited, under a recursion that calls it",
         [](Differential& d) {
             d.define("pausa", {"x"});
             d.define("lenta", {"n"});
             d.body("pausa", {d.give(d.pause(d.arg("x")))});
             // Each level first waits inside "pausa" and then calls the next one. After each wait
             // the script must come back to the same depth with the same n, and the sum 4 + 3 + 2
             // + 1 is 10.
             d.body("lenta", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give("0")},
                                        {d.give(d.op("Math.Add", d.call("pausa", {d.arg("n")}),
                                                     d.call("lenta", {d.op("Math.Sub", d.arg("n"), "1")})))})});
             d.when_flag({d.print("lenta", d.call("lenta", "4")), d.print("fim", d.literal("sim"))});
         },
         "lenta = 10\nfim = sim\n"},
        {"two scripts waiting in one user block each get their own argument back",
         [](Differential& d) {
             d.define("pausa", {"x"});
             d.body("pausa", {d.give(d.pause(d.arg("x")))});
             // Both scripts are inside the same block when they wait. The argument and the pause
             // have to belong to the waiting script, or one of them would print the other's
             // number.
             d.when_flag({d.print("a", d.call("pausa", "1"))});
             d.when_flag({d.print("b", d.call("pausa", "2"))});
         },
         "a = 1\nb = 2\n"},
        {"two scripts in one recursive block, one waiting between its calls",
         [&](Differential& d) {
             fib_body(d);
             // The first script finishes its call, then waits in the print of p. Meanwhile the
             // second runs the same recursive block, which is why b is printed first. Neither a
             // nor the later call may have been disturbed by it.
             d.when_flag({d.set("a", d.call("fibo", "12")), d.print("p", d.pause(d.get("a"))),
                          d.print("a", d.call("fibo", "10"))});
             d.when_flag({d.print("b", d.call("fibo", "11"))});
         },
         "b = " + std::to_string(fibonacci(11)) + "\np = " + std::to_string(fibonacci(12)) +
             "\na = " + std::to_string(fibonacci(10)) + "\n"},
        {"two calls compared as texts: the first result is kept while the second call runs",
         [](Differential& d) {
             d.define("eco", {"t"});
             d.define("mesmo", {"a", "b"});
             d.body("eco", {d.give(d.arg("t"))});
             // Both sides of the comparison call the same block. If the second call overwrote the
             // text of the first, "abc" and "abd" would compare as equal.
             d.body("mesmo", {d.if_else(d.op("Operators.Eq", d.call("eco", {d.arg("a")}), d.call("eco", {d.arg("b")})),
                                        {d.give("sim")}, {d.give("não")})});
             d.when_flag({d.print("abc abd", d.call("mesmo", {d.literal("abc"), d.literal("abd")})),
                          d.print("abc abc", d.call("mesmo", {d.literal("abc"), d.literal("abc")}))});
         },
         "abc abd = não\nabc abc = sim\n"},
        {"a result that is a list, handed to the next call",
         [](Differential& d) {
             d.define("resto", {"t"});
             d.define("conta", {"t"});
             int rest = d.make("List.Item", {"", "2"});
             d.plug(rest, 0, d.arg("t"));
             d.body("resto", {d.give(rest)});
             int length = d.make("List.Length", {""});
             d.plug(length, 0, d.arg("t"));
             // The argument of the recursive call is itself a call that gives a list. The chain
             // [1, [2, [3, [4, []]]]] is taken apart until the empty list, after 4 steps.
             d.body("conta", {d.if_else(d.op("Operators.Eq", length, "0"), {d.give("0")},
                                        {d.give(d.op("Math.Add", d.call("conta", {d.call("resto", {d.arg("t")})}),
                                                     "1"))})});
             int assign = d.make("List.Assign", {"cadeia", ""});
             d.plug(assign, 1, d.literal("[1, [2, [3, [4, []]]]]"));
             d.when_flag({assign, d.print("conta", d.call("conta", {d.make("List.Var", {"cadeia"})}))});
         },
         "conta = 4\n"},
        {"the watchdog ends a long recursion and the statement that called it does not run",
         [&](Differential& d) {
             // Replaces the still clock of check_rows: each read now moves the time on by 20 ms,
             // so the 3 seconds of the watchdog pass long before fib 25 is done.
             clock_step() = 20;
             fib_body(d);
             d.when_flag({d.set("v", "0"), d.set("v", d.call("fibo", "25")), d.print("v", d.get("v"))});
         },
         "[ERRO] o script ficou 3 s sem pausa (laço infinito?)\n"},
        {"33 calls deep: the script stops before its statement",
         [&](Differential& d) {
             down_body(d);
             // desce(32) needs 33 nested calls, one more than the row above it. The first
             // assignment fails, and neither the next call nor the last print is reached.
             d.when_flag({d.set("v", "0"), d.set("v", d.call("desce", "32")), d.print("desce", d.call("desce", "32")),
                          d.print("v", d.get("v"))});
         },
         "[ERRO] recursão profunda demais em bloco composto\n"},
        {"bodies of arithmetic over their inputs: texts, reals, a division by zero and a negative zero",
         [](Differential& d) {
             d.define("dobro", {"n"});
             d.body("dobro", {d.give(d.op("Math.Mul", d.arg("n"), "2"))});
             d.define("ident", {"n"});
             // A value that is not negative is handed on untouched, so the text "007" comes back
             // as 007, while -3 goes through a multiplication.
             d.body("ident", {d.if_else(d.op("Operators.Lt", d.arg("n"), "0"), {d.give(d.op("Math.Mul", d.arg("n"), "1"))},
                                        {d.give(d.arg("n"))})});
             d.define("metade", {"n"});
             // Halves until the value is below 1. Both 10 and the doubled 2.5 pass through 2.5 and
             // 1.25 and end at 0.625.
             d.body("metade", {d.if_else(d.op("Operators.Lt", d.arg("n"), "1"), {d.give(d.arg("n"))},
                                         {d.give(d.call("metade", {d.op("Math.Div", d.arg("n"), "2")}))})});
             d.define("divz", {"n"});
             d.body("divz", {d.give(d.op("Math.Div", d.arg("n"), "0"))});
             d.define("negz", {"n"});
             d.body("negz", {d.give(d.op("Math.Mul", d.arg("n"), "-1"))});
             // The negative zero comes from multiplying 0 by -1 and has to print as 0. A division
             // by 0 gives 0, and "abc" doubled counts as 0.
             d.when_flag({d.print("dobro 3.5", d.call("dobro", "3.5")), d.print("dobro 007", d.call("dobro", {d.literal("007")})),
                          d.print("dobro abc", d.call("dobro", {d.literal("abc")})),
                          d.print("ident 007", d.call("ident", {d.literal("007")})),
                          d.print("ident soma", d.call("ident", {d.op("Math.Add", d.literal("1"), d.literal("2"))})),
                          d.print("ident -3", d.call("ident", "-3")),
                          d.print("dobro de ident", d.call("dobro", {d.call("ident", {d.literal("007")})})),
                          d.print("metade 10", d.call("metade", "10")),
                          d.print("metade de dobro", d.call("metade", {d.call("dobro", "2.5")})),
                          d.print("divz", d.call("divz", "7")), d.print("negz", d.call("negz", {d.op("Math.Sub", d.literal("1"), d.literal("1"))}))});
         },
         [] {
             // The expected value is reached by the same repeated halving in doubles as the
             // script's, and is printed with 15 significant digits.
             double half = 10.0;
             while (!(half < 1.0)) half /= 2.0;
             double half_of_double = 2.5 * 2.0;
             while (!(half_of_double < 1.0)) half_of_double /= 2.0;
             char halves[128];
             std::snprintf(halves, sizeof halves, "metade 10 = %.15g\nmetade de dobro = %.15g\n", half, half_of_double);
             return "dobro 3.5 = " + std::to_string(static_cast<int>(3.5 * 2)) + "\ndobro 007 = " +
                    std::to_string(7 * 2) + "\ndobro abc = 0\nident 007 = 007\nident soma = " + std::to_string(1 + 2) +
                    "\nident -3 = " + std::to_string(-3 * 1) + "\ndobro de ident = " + std::to_string(7 * 2) + "\n" +
                    halves + "divz = 0\nnegz = 0\n";
         }()},
        {"a result given on one path only, and a body of arithmetic calling one that gives a text",
         [](Differential& d) {
             d.define("talvez", {"n"});
             // For n at or below 0 no result is given at all. The print then shows only its label,
             // and in a sum the absent result counts as 0.
             d.body("talvez", {d.if_then(d.op("Operators.Gt", d.arg("n"), "0"), {d.give(d.op("Math.Add", d.arg("n"), "0"))})});
             d.define("dentro", {"n"});
             // Gives a number on one path and the text "x" on the other, so a caller that adds to
             // it has to be ready for both. For 0 the caller's sum is 0 + 1.
             d.body("dentro", {d.if_else(d.op("Operators.Gt", d.arg("n"), "0"), {d.give(d.arg("n"))}, {d.give("x")})});
             d.define("fora", {"n"});
             d.body("fora", {d.give(d.op("Math.Add", d.call("dentro", {d.arg("n")}), "1"))});
             d.define("pula", {"n"});
             // For 1 it calls "talvez" with -1, which gives nothing, and the result is 1. For 5 it
             // calls it with 3 and gets 4. For 0 the text of "dentro" is handed on.
             d.body("pula", {d.if_else(d.op("Operators.Gt", d.arg("n"), "0"),
                                       {d.give(d.op("Math.Add", d.call("talvez", {d.op("Math.Sub", d.arg("n"), "2")}), "1"))},
                                       {d.give(d.call("dentro", {d.arg("n")}))})});
             // A body that gives a text calls one of arithmetic, with a number and with a text.
             d.define("dobra", {"n"});
             d.body("dobra", {d.give(d.op("Math.Mul", d.arg("n"), "2"))});
             d.define("rotulo", {"n"});
             d.body("rotulo", {d.if_else(d.op("Operators.Gt", d.arg("n"), "0"),
                                         {d.give(d.op("Math.Add", d.call("dobra", {d.arg("n")}), "1"))},
                                         {d.give("nenhum")})});
             d.when_flag({d.print("rotulo 4", d.call("rotulo", "4")), d.print("rotulo 2.5", d.call("rotulo", {d.literal("2.5")})),
                          d.print("rotulo -1", d.call("rotulo", "-1")),
                          d.print("talvez -1", d.call("talvez", "-1")), d.print("talvez 4", d.call("talvez", "4")),
                          d.print("fora 5", d.call("fora", "5")), d.print("fora 0", d.call("fora", "0")),
                          d.print("pula 1", d.call("pula", "1")), d.print("pula 5", d.call("pula", "5")),
                          d.print("pula 0", d.call("pula", "0"))});
         },
         "rotulo 4 = " + std::to_string(4 * 2 + 1) + "\nrotulo 2.5 = " + std::to_string(static_cast<int>(2.5 * 2 + 1)) +
             "\nrotulo -1 = nenhum\ntalvez -1\ntalvez 4 = " + std::to_string(4 + 0) + "\nfora 5 = " + std::to_string(5 + 1) +
             "\nfora 0 = 1\npula 1 = 1\npula 5 = " + std::to_string(5 - 2 + 1) + "\npula 0 = x\n"},
        {"a body of arithmetic 32 and 33 calls deep",
         [](Differential& d) {
             d.define("fundo", {"n"});
             d.body("fundo", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give(d.arg("n"))},
                                        {d.give(d.op("Math.Add", d.call("fundo", {d.op("Math.Sub", d.arg("n"), "1")}), "1"))})});
             // 31 uses exactly the 32 calls that are allowed. The next statement gets its 32 from
             // a sum, so that the argument is computed and not typed, and the limit must hold in
             // the same way.
             d.when_flag({d.set("v", "0"), d.print("fundo 31", d.call("fundo", "31")),
                          d.set("v", d.call("fundo", {d.op("Math.Add", d.literal("31"), d.literal("1"))})),
                          d.print("fundo 32", d.call("fundo", "32")), d.print("v", d.get("v"))});
         },
         "fundo 31 = 31\n[ERRO] recursão profunda demais em bloco composto\n"},
    };
    // fib 25 alone makes a quarter of a million calls. A count below 2000 after such a run is
    // possible only if the calls at one depth use the same runtime blocks.
    check_rows(rows, [&] { EXPECT_LT(editor->temporary_count, 2000) << "runtime blocks are made once per depth"; });
}

// A script's call of a body of arithmetic reads its arguments straight as
// numbers while they are numbers the body takes; the first one that is not
// (a text in a variable, a typed text for an input handed on as it is, a
// real for such an input) sends the call the general way from there, and
// what was already read (a call in an argument that changed a variable) is
// neither read nor run again.
TEST_F(Differential, CallsOfArithmeticBodiesReadTheirArgumentsOnce) {
    auto bodies = [](Differential& d) {
        d.define("soma3", {"a", "b", "c"});
        // The plain case: the inputs are only added, so each can be read as a number.
        d.body("soma3", {d.give(d.op("Math.Add", d.op("Math.Add", d.arg("a"), d.arg("b")), d.arg("c")))});
        // Input a is handed on as it is when b > 0.
        d.define("par", {"a", "b"});
        // On one path input a is the result itself, so what kind of value it was matters; on the
        // other it is only added. Which of the two applies depends on b.
        d.body("par", {d.if_else(d.op("Operators.Gt", d.arg("b"), "0"), {d.give(d.arg("a"))},
                                 {d.give(d.op("Math.Add", d.arg("a"), d.arg("b")))})});
        // Not arithmetic: sets v to a text, counts its calls in k, gives x.
        d.define("marca", {"x"});
        // Reading this block as an argument has two visible effects: it turns v into a text and
        // counts the call in k. Both show whether an argument was evaluated once, twice or in
        // another order.
        d.body("marca", {d.set("v", d.literal("abc")), d.change("k", "1"), d.give(d.arg("x"))});
        d.define("fundo", {"n"});
        d.body("fundo", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give(d.arg("n"))},
                                   {d.give(d.op("Math.Add", d.call("fundo", {d.op("Math.Sub", d.arg("n"), "1")}), "1"))})});
    };
    // Each call sits in a set (a compiled statement), printed from there;
    // `number` puts it inside arithmetic, which reads its result as a number.
    auto shown = [](Differential& d, const char* label, int call, bool number = false) {
        // The result goes through r, so that the call is made by an assignment and the print only
        // reads a variable. With number set, the call stands inside an addition of 0.
        return std::vector<int>{d.set("r", number ? d.op("Math.Add", call, "0") : call), d.print(label, d.get("r"))};
    };
    auto script = [](Differential& d, std::initializer_list<std::vector<int>> parts) {
        std::vector<int> statements;
        // Joins the groups of statements in their order into one script, since each call of shown
        // brings two.
        for (const std::vector<int>& part : parts) statements.insert(statements.end(), part.begin(), part.end());
        d.when_flag(statements);
    };
    // A call of `name` with typed inputs, and reporters plugged where a text is empty.
    auto typed = [](Differential& d, const char* name, std::initializer_list<const char*> texts,
                    std::initializer_list<std::pair<int, int>> plugged = {}) {
        std::vector<const char*> inputs(texts);
        while (inputs.size() < 3) inputs.push_back("");
        const std::string type = std::string("User.") + name;
        int block = d.make(type.c_str(), {inputs[0], inputs[1], inputs[2]});
        for (const auto& [slot, reporter] : plugged) d.plug(block, slot, reporter);
        return block;
    };
    const recursion_row rows[] = {
        {"numbers, a typed text read as a number, a call that turns a later argument into a text",
         [&](Differential& d) {
             bodies(d);
             // In the first call v is read as 5 before the third argument changes it to "abc", so
             // the sum is 5 + 7 + 1 = 13. In the second the change comes first, v counts as 0, and
             // the sum is 2 + 0 + 1 = 3. k = 2 at the end shows that the counting block ran once
             // for each call.
             script(d, {{d.set("v", "5"), d.set("k", "0")},
                        shown(d, "soma3",
                              typed(d, "soma3", {"", "007", ""},
                                    {{0, d.get("v")}, {2, d.op("Math.Add", d.call("marca", "1"), "0")}})),
                        {d.print("v", d.get("v"))},
                        shown(d, "depois",
                              typed(d, "soma3", {"", "", "1"},
                                    {{0, d.op("Math.Add", d.call("marca", "2"), "0")}, {1, d.get("v")}}),
                              true),
                        {d.set("v", "4")},
                        shown(d, "em conta", typed(d, "soma3", {"", "007", "1"}, {{0, d.get("v")}}), true),
                        {d.print("k", d.get("k"))}});
         },
         "soma3 = " + std::to_string(5 + 7 + 1) + "\nv = abc\ndepois = " + std::to_string(2 + 0 + 1) +
             "\nem conta = " + std::to_string(4 + 7 + 1) + "\nk = 2\n"},
        {"an input handed on as it is: a typed text, a real, a whole division and a text in a variable",
         [&](Differential& d) {
             bodies(d);
             // Typed digits 007 are the number 7 when they are handed on. 5 / 2 must remain 2.5
             // and 4 / 2 print as 2, and a text in a variable must come back as "x7" and not as a
             // number.
             script(d, {{d.set("t", d.literal("x7")), d.set("u", "2.5")},
                        shown(d, "texto", typed(d, "par", {"007", "1"})),
                        shown(d, "texto em conta", typed(d, "par", {"007", "1"}), true),
                        shown(d, "real", typed(d, "par", {"", "1"}, {{0, d.make("Math.Div", {"5", "2"})}})),
                        shown(d, "inteiro", typed(d, "par", {"", "1"}, {{0, d.make("Math.Div", {"4", "2"})}})),
                        shown(d, "soma", typed(d, "par", {"2.5", "0"})),
                        shown(d, "real em variavel", typed(d, "par", {"", "1"}, {{0, d.get("u")}})),
                        shown(d, "variavel", typed(d, "par", {"", "3"}, {{0, d.get("t")}}))});
         },
         "texto = 7\ntexto em conta = 7\nreal = 2.5\ninteiro = 2\nsoma = 2.5\nreal em variavel = 2.5\n"
         "variavel = x7\n"},
        {"a typed text 32 calls deep and a number past the limit",
         [&](Differential& d) {
             bodies(d);
             // A typed 031 counts as 31, which is just within the limit of 32 calls. The typed 32
             // is one too many, and the assignment and the print after it are not reached.
             script(d, {{d.set("v", "0")}, shown(d, "fundo texto", typed(d, "fundo", {"031"})),
                        shown(d, "fundo", typed(d, "fundo", {"031"}), true),
                        {d.set("v", typed(d, "fundo", {"32"})), d.print("v", d.get("v"))}});
         },
         "fundo texto = 31\nfundo = 31\n[ERRO] recursão profunda demais em bloco composto\n"},
    };
    check_rows(rows);
}

// A definition edited while its script waits, and between runs: the next
// call runs the blocks as they are now, compiled or not.
TEST_F(Differential, AnEditedDefinitionRunsAsEdited) {
    // The indexes of the two blocks that are edited later. build() fills them in anew each time it
    // clears the store.
    int times = -1;
    int port = -1;
    auto build = [&] {
        // The steps of run() are repeated here by hand, because this test has to go on with the
        // same blocks after the run, or in the middle of it, and run() would clear them.
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        clock_step() = 0;
        define("vezes", {"n"});
        port = arg("n");
        times = op("Math.Mul", port, "2");
        body("vezes", {give(times)});
        // The pause between the two calls is what makes room for an edit during the run: the first
        // call is over and the second has not started.
        when_flag({print("antes", call("vezes", "5")), print("p", pause(literal("x"))),
                   print("depois", call("vezes", "5"))});
    };
    // Edited between runs: the input renamed and the factor changed.
    auto edit_between_runs = [&] {
        // The input is renamed in the definition and, on the next line, in the block that reads
        // it. Changing only one of the two would leave the body asking for a name that the block
        // does not have.
        define("vezes", {"m"});
        std::snprintf(store().blocks[port].input_texts[0], ZT_EBLOCK_TEXT_SIZE, "m");
        // The factor becomes 4, so a call with 5 has to give 20. No notice is sent about the
        // compiled code; the new press of the flag has to be enough to run the blocks as they are
        // now.
        std::snprintf(store().blocks[times].input_texts[1], ZT_EBLOCK_TEXT_SIZE, "4");
        // Removes the lines of the first run, so that the comparison after this one sees only what
        // the edited script printed.
        zt_console_clear(editor);
        zt_vm_green_flag(editor);
        run_out();
    };
    for (const bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        use_compiler(compiler);
        build();
        zt_vm_green_flag(editor);
        run_out();
        EXPECT_EQ(std::string(editor->console), "antes = 10\np = x\ndepois = 10\n");
        // The blocks of the first run are still in place, and only the texts of two of them and
        // the definition have changed.
        edit_between_runs();
        EXPECT_EQ(std::string(editor->console), "antes = 20\np = x\ndepois = 20\n");
    }
    // While the script waits, the factor edited as the editor edits a block.
    unsetenv("ZENTRO_NO_JIT");
    build();
    zt_vm_green_flag(editor);
    // The script must be waiting in the pause at this point. If it had already ended, the edit
    // would come too late and the test would say nothing.
    ASSERT_TRUE(editor->vm_running);
    ASSERT_EQ(std::string(editor->console), "antes = 10\n");
    std::snprintf(store().blocks[times].input_texts[1], ZT_EBLOCK_TEXT_SIZE, "3");
    // Tells the engine that compiled code may be out of date, as the editor does when a block is
    // edited. After that the second call uses the factor 3 and gives 15, while the line already
    // printed stays.
    zt_edinput_invalidate_compiled(editor);
    run_out();
    EXPECT_EQ(std::string(editor->console), "antes = 10\np = x\ndepois = 15\n");
}

// The UTF-8 characters of a text, each with its bytes, as the letters blocks count them.
std::vector<std::string> characters_of(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length comes from the first byte alone: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
        // three and 11110xxx four. For "é" the byte is 0xC3, and 0xC3 >> 5 is 6, so it takes two.
        // Any other byte counts as a letter by itself, so the loop always moves on.
        size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        // Keeps a letter that is cut off at the end of the text from reaching past it.
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int k = 0; k < times; k++) out += part;
    return out;
}

// Texts built by joins and read letter by letter give what the test computes
// (a letter that is the empty text prints as its label alone),
// with the compiler on and off: a text with accents reversed into a new one,
// letters at positions 0, below 0, past the end and fractional, a text
// changed between two reads of its letters, a one-letter join in a loop, and
// joins of numbers and of nothing.
TEST_F(Differential, LettersAndJoinsGiveTheirValues) {
    const std::string part = "abçd€𝄞e";
    const std::string built = repeated(part, 40);
    // The part has 7 letters, so 40 of them are 280, the count that the script's reversing loop
    // uses.
    const std::vector<std::string> letters = characters_of(built);
    std::string reversed;
    for (auto it = letters.rbegin(); it != letters.rend(); ++it) reversed += *it;
    // w is "abc", then each pass reads letter 2 of w before w changes and letter 1 after.
    std::string pairs;
    std::string w = "abc";
    for (int k = 1; k <= 30; k++) {
        // Follows the script's loop step by step: the second letter is read from the old w, then w
        // is replaced, then the first letter is read from the new one. k % 3 counts from 0 here,
        // where the script adds 1 for its positions.
        const std::vector<std::string> before = characters_of(w);
        const std::string c1 = before.size() >= 2 ? before[1] : "";
        w = characters_of("xãz")[static_cast<size_t>(k % 3)] + "é" + std::string(static_cast<size_t>(k), 'q');
        pairs += c1 + characters_of(w)[0];
    }
    const std::string ascii = repeated("abcdefghij", 50);
    std::string countdown;
    // What a block that joins n, "-" and its own result for n - 1 gives from 12 down to 1.
    for (int n = 12; n >= 1; n--) countdown += std::to_string(n) + "-";
    auto join = [](Differential& d, int a, int b) { return d.op("Text.Concat", a, b); };
    // "tamanho de" (the operators library's length)
    auto size_of = [](Differential& d, int text) { return d.op("Text.Length", text); };
    const std::vector<std::string> part_letters = characters_of(part);
    std::string part_reversed;
    for (auto it = part_letters.rbegin(); it != part_letters.rend(); ++it) part_reversed += *it;
    char refused[256];
    // The message is asked of the library instead of being written out here, so the expected line
    // follows its wording.
    zt_text_limit_message(refused, sizeof refused);
    // The list 1, 22, ç reads as the text [1,22,"ç"].
    const size_t list_text_letters = characters_of("[1,22,\"ç\"]").size();
    // ramo(n, t): t, or t(ramo(n-1, t+"á") ramo(n-1, t+"b"))
    std::function<std::string(int, const std::string&)> tree_of = [&tree_of](int n, const std::string& t) {
        if (n == 0) return t;
        return t + "(" + tree_of(n - 1, t + "á") + " " + tree_of(n - 1, t + "b") + ")";
    };
    const recursion_row rows[] = {
        {"a body reverses its text argument letter by letter into a local, counted by tamanho de",
         [&](Differential& d) {
             d.define("espelho", {"t"});
             int local_r = d.make("Variables.DeclareLocal", {"r", "0"});
             int local_j = d.make("Variables.DeclareLocal", {"j", ""});
             d.plug(local_j, 1, size_of(d, d.arg("t")));
             int loop = d.make("Control.Repeat", {""});
             d.plug(loop, 0, size_of(d, d.arg("t")));
             // r is extended by one letter per pass while j goes down. The length that sets the
             // count and the one that starts j are read from two blocks of their own.
             d.chain_into(loop, {d.set("r", join(d, d.get("r"), d.letter(d.arg("t"), d.get("j")))), d.change("j", "-1")});
             d.body("espelho", {local_r, d.set("r", ""), local_j, loop, d.give(d.get("r"))});
             // A typed number is reversed in its text form, 1234.5 to 5.4321, and the text 007
             // keeps its zeros as 700. The length of the result is counted in letters, so the
             // multi-byte ones count as one each.
             d.when_flag({d.set("w", part.c_str()), d.print("espelho", d.call("espelho", {d.get("w")})),
                          d.print("w", d.get("w")), d.print("de novo", d.call("espelho", {d.call("espelho", {d.get("w")})})),
                          d.print("número", d.call("espelho", "1234.5")), d.print("007", d.call("espelho", {d.text("007")})),
                          d.print("tamanho", size_of(d, d.call("espelho", {d.get("w")}))),
                          d.print("tamanho de 007", size_of(d, d.text("007"))),
                          d.print("vazio", d.call("espelho", {d.text("")}))});
         },
         "espelho = " + part_reversed + "\nw = " + part + "\nde novo = " + part + "\nnúmero = 5.4321\n007 = 700\ntamanho = " +
             std::to_string(part_letters.size()) + "\ntamanho de 007 = 3\nvazio\n"},
        {"an argument's text is the call's own: a local of its name and its letters read leave the caller's variables",
         [&](Differential& d) {
             d.define("marque", {"t"});
             int local_t = d.make("Variables.DeclareLocal", {"t", ""});
             d.plug(local_t, 1, join(d, d.arg("t"), d.text("!")));
             // The local t hides nothing of the argument: arg still reads the text that was handed
             // in. For "🙂é" the local becomes "🙂é!", then gets the first letter of the argument,
             // and its length 2 is added at the end.
             d.body("marque", {local_t, d.set("t", join(d, d.get("t"), d.letter(d.arg("t"), "1"))),
                               d.give(join(d, d.get("t"), size_of(d, d.arg("t"))))});
             d.when_flag({d.set("t", "ção"), d.set("w", "🙂é"), d.print("r", d.call("marque", {d.get("w")})),
                          d.print("r2", d.call("marque", {d.get("t")})), d.print("w", d.get("w")), d.print("t", d.get("t")),
                          d.print("números", d.call("marque", {d.text("007")}))});
         },
         "r = 🙂é!🙂2\nr2 = ção!ç3\nw = 🙂é\nt = ção\nnúmeros = 007!03\n"},
        {"tamanho de in a script's sets counts what each value reads as: a number, a list, nothing, accents",
         [&](Differential& d) {
             // 12.50 is typed into the variable and read as the number 12.5, which has 4
             // characters. A variable that was never set reads as "0" and has length 1.
             d.when_flag({d.make("List.Assign", {"L", "1, 22, ç"}), d.set("x", "12.50"), d.set("w", part.c_str()),
                          d.set("a", size_of(d, d.get("x"))), d.set("b", size_of(d, d.make("List.Var", {"L"}))),
                          d.set("c", size_of(d, d.get("nunca"))), d.set("e", size_of(d, d.get("w"))),
                          d.set("f", d.op("Math.Add", size_of(d, d.get("w")), "1")),
                          d.print("a", d.get("a")), d.print("b", d.get("b")), d.print("c", d.get("c")),
                          d.print("e", d.get("e")), d.print("f", d.get("f"))});
         },
         "a = 4\nb = " + std::to_string(list_text_letters) + "\nc = 1\ne = " + std::to_string(part_letters.size()) +
             "\nf = " + std::to_string(part_letters.size() + 1) + "\n"},
        {"a tree of texts by a block that calls itself twice: constants, its argument and the first call's text "
         "kept on the left while the right calls again",
         [&](Differential& d) {
             d.define("ramo", {"n", "t"});
             // Makes the deeper call with n - 1 and the argument extended by a mark. The two marks
             // differ, so a mix-up of the two branches would show in the text.
             auto deeper = [&d, &join](const char* mark) {
                 return d.call("ramo", {d.op("Math.Sub", d.arg("n"), "1"), join(d, d.arg("t"), d.text(mark))});
             };
             int right = join(d, d.text(" "), join(d, deeper("b"), d.text(")")));
             // While the right-hand call runs, the argument, the bracket and the left call's text
             // are already waiting to be joined. All of them must survive that call, which goes
             // through the same body.
             d.body("ramo", {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give(d.arg("t"))},
                                       {d.give(join(d, d.arg("t"), join(d, d.text("("), join(d, deeper("á"), right))))})});
             d.when_flag({d.print("ramo", d.call("ramo", {d.literal("3"), d.text("🌳")}))});
         },
         "ramo = " + tree_of(3, "🌳") + "\n"},
        {"a join past the text limit in a body's loop is refused with its message and stops the run",
         [&](Differential& d) {
             d.define("dobre", {"t"});
             int local_s = d.make("Variables.DeclareLocal", {"s", ""});
             d.plug(local_s, 1, d.arg("t"));
             // Doubling "ab" 40 times would make a text of 2^41 letters, so the limit is met long
             // before the loop ends. The refusal has to stop the script, and the length is not
             // printed.
             d.body("dobre", {local_s, d.repeat("40", {d.set("s", join(d, d.get("s"), d.get("s")))}), d.give(d.get("s"))});
             d.when_flag({d.set("n", size_of(d, d.call("dobre", {d.text("ab")}))), d.print("never", d.get("n"))});
         },
         std::string("[ERRO] ") + refused + "\n"},
        {"a text with accents built by joins, reversed letter by letter",
         [&](Differential& d) {
             int build = d.repeat("40", {d.set("s", join(d, d.get("s"), d.text(part.c_str())))});
             // Each letter is put in front of t, which reverses the order. There are as many
             // passes as letters.
             int reverse = d.repeat("280", {d.change("k", "1"),
                                            d.set("t", join(d, d.letter(d.get("s"), d.get("k")), d.get("t")))});
             // A position with a fraction is cut, not rounded as for list items: 6.7 reads letter
             // 6, which is the sixth from the end of the original text. -0.5 becomes 0 and finds
             // nothing.
             d.when_flag({d.set("s", ""), d.set("t", ""), d.set("k", "0"), build, reverse, d.print("t", d.get("t")),
                          d.print("primeira", d.letter(d.get("t"), "1")), d.print("última", d.letter(d.get("t"), "280")),
                          d.print("zero", d.letter(d.get("t"), "0")), d.print("negativa", d.letter(d.get("t"), "-2")),
                          d.print("depois", d.letter(d.get("t"), "281")),
                          d.print("fração", d.letter(d.get("t"), d.text("6.7"))),
                          d.print("fração negativa", d.letter(d.get("t"), d.text("-0.5")))});
         },
         "t = " + reversed + "\nprimeira = " + letters.back() + "\núltima = " + letters.front() +
             "\nzero\nnegativa\ndepois\nfração = " + letters[letters.size() - 6] + "\nfração negativa\n"},
        {"a long ASCII text: every letter read, past the end and at 2^53",
         [&](Differential& d) {
             int build = d.repeat("50", {d.set("s", join(d, d.get("s"), d.text("abcdefghij")))});
             // Two of the 502 reads are past the end and add nothing, so u must equal s. The read
             // at 9007199254740993 must find nothing either.
             int read = d.repeat("502", {d.change("k", "1"),
                                         d.set("u", join(d, d.get("u"), d.letter(d.get("s"), d.get("k"))))});
             d.when_flag({d.set("s", ""), d.set("u", ""), d.set("k", "0"), build, read, d.print("u", d.get("u")),
                          d.print("longe", d.letter(d.get("s"), "9007199254740993"))});
         },
         "u = " + ascii + "\nlonge\n"},
        {"a text changed between reads of its letters",
         [&](Differential& d) {
             // w is replaced between the two reads of its letters, and the new text may begin with
             // a letter of another width. Whatever is remembered about the positions in the old
             // text must not be used for the new one.
             int changes = d.repeat(
                 "30", {d.change("k", "1"), d.set("c1", d.letter(d.get("w"), "2")),
                        d.set("w", join(d, join(d, d.letter(d.text("xãz"), d.op("Math.Add", d.op("Math.Mod", d.get("k"), "3"), "1")),
                                                   d.text("é")),
                                        d.get("q"))),
                        d.set("q", join(d, d.get("q"), d.text("q"))),
                        d.set("c2", d.letter(d.get("w"), "1")),
                        d.set("pares", join(d, d.get("pares"), join(d, d.get("c1"), d.get("c2"))))});
             d.when_flag({d.set("w", "abc"), d.set("k", "0"), d.set("q", "q"), d.set("pares", ""), changes,
                          d.print("pares", d.get("pares"))});
         },
         "pares = " + pairs + "\n"},
        {"joins of numbers, of nothing, and a join read as a number",
         [&](Differential& d) {
             // 1 / 4 joins as "0.25", so the line reads 70.25. A variable that was never set joins
             // as 0. A join of 7 and 5 is the text 75 and counts as that number in the sum.
             d.when_flag({d.set("n", "7"), d.print("número", join(d, d.get("n"), d.make("Math.Div", {"1", "4"}))),
                          d.print("vazio", join(d, d.get("nada"), d.text("x"))),
                          d.print("soma", d.op("Math.Add", join(d, d.get("n"), d.text("5")), "1")),
                          d.print("letra", d.letter(d.get("n"), "1"))});
         },
         "número = 70.25\nvazio = 0x\nsoma = 76\nletra = 7\n"},
        {"a recursive block joins a join with its own deeper call: each depth keeps its own left text",
         [&](Differential& d) {
             d.define("conta", {"n"});
             // The left part, n and a dash, is complete before the deeper call runs through the
             // same blocks. Each depth must find its own left part again afterwards, down to the
             // empty text at 0.
             d.body("conta",
                    {d.if_else(d.op("Operators.Eq", d.arg("n"), "0"), {d.give("")},
                               {d.give(join(d, join(d, d.arg("n"), d.text("-")),
                                            d.call("conta", {d.op("Math.Sub", d.arg("n"), "1")})))})});
             d.when_flag({d.print("conta", d.call("conta", "12"))});
         },
         "conta = " + countdown + "\n"},
    };
    check_rows(rows);
}

// Joins nested in joins, with calls among their inputs, and the codes of
// letters, give the same values with the compiler on and off: results of
// calls joined three deep, more inputs than one join takes at once, numbers
// joined as their text form, and "código da letra" and "letra do código" over
// multi-byte letters and over what is not a letter or a code, and a nested
// join past the text limit.
TEST_F(Differential, NestedJoinsAndLetterCodesGiveTheirValues) {
    auto join = [](Differential& d, int a, int b) { return d.op("Text.Concat", a, b); };
    char refused[256];
    zt_text_limit_message(refused, sizeof refused);
    // junte a com (junte b com (... com z)), or the same nested to the left.
    auto joined = [&join](Differential& d, const std::vector<int>& inputs, bool to_the_left) {
        // Nested to the left, the first input is the core and each further one is joined behind
        // it. Nested to the right, the last is the core and the others are put in front of it from
        // the back. The order of the inputs in the text is the same in both cases.
        int top = to_the_left ? inputs.front() : inputs.back();
        const size_t n = inputs.size();
        for (size_t k = 1; k < n; k++) {
            top = to_the_left ? join(d, top, inputs[k]) : join(d, inputs[n - 1 - k], top);
        }
        return top;
    };
    auto unary = [](Differential& d, const char* type, int input) { return d.op(type, input); };
    // rotule(n) = "n" joined with n
    auto define_label = [&join](Differential& d) {
        d.define("rotule", {"n"});
        d.body("rotule", {d.give(join(d, d.text("n"), d.arg("n")))});
    };
    const recursion_row rows[] = {
        {"results of calls joined three deep, handed to a call and set, each call's text its own",
         [&](Differential& d) {
             define_label(d);
             d.define("tres", {"n"});
             // Three calls and a literal are joined to the right, so results of the same block
             // have to live side by side: for 1 they are n1, n2 and n3.
             d.body("tres", {d.give(joined(d,
                                           {d.call("rotule", {d.arg("n")}),
                                            d.call("rotule", {d.op("Math.Add", d.arg("n"), "1")}),
                                            d.call("rotule", {d.op("Math.Add", d.arg("n"), "2")}), d.text("!")},
                                           false))});
             d.define("envolva", {"t"});
             d.body("envolva", {d.give(join(d, d.text("("), join(d, d.arg("t"), d.text(")"))))});
             // The outer join is nested to the left and holds calls whose arguments are calls
             // again. The text "(n2n3n4!)(é)n3" has 14 letters, the é counting as one.
             d.when_flag({d.print("tres", d.call("tres", "1")),
                          d.set("x", joined(d,
                                            {d.call("envolva", {d.call("tres", "2")}),
                                             d.call("envolva", {d.text("é")}), d.call("rotule", "3")},
                                            true)),
                          d.print("x", d.get("x")), d.print("tamanho", unary(d, "Text.Length", d.get("x")))});
         },
         "tres = n1n2n3!\nx = (n2n3n4!)(é)n3\ntamanho = 14\n"},
        {"more inputs than one join takes, nested to the right and to the left, calls among them",
         [&](Differential& d) {
             define_label(d);
             d.define("longo", {"n"});
             // Gives 13 inputs: eight letters, a call, three more letters and the argument. It is
             // called twice, as the second join needs blocks of its own.
             auto inputs = [&d] {
                 std::vector<int> all;
                 for (const char* piece : {"a", "b", "ç", "d", "e", "f", "g", "h"}) all.push_back(d.text(piece));
                 all.push_back(d.call("rotule", {d.arg("n")}));
                 for (const char* piece : {"j", "k", "l"}) all.push_back(d.text(piece));
                 all.push_back(d.arg("n"));
                 return all;
             };
             int right = joined(d, inputs(), false);
             // Both forms are joined into one text, so the same 13 pieces must appear twice in the
             // same order.
             d.body("longo", {d.give(join(d, right, joined(d, inputs(), true)))});
             d.when_flag({d.print("longo", d.call("longo", "7"))});
         },
         "longo = abçdefghn7jkl7abçdefghn7jkl7\n"},
        {"numbers joined give their text form: integral reals, 1e21, -0, a fraction, 1.0 typed into a variable",
         [&](Differential& d) {
             d.define("marque", {"n"});
             d.body("marque", {d.give(join(d, d.text("<"), join(d, d.arg("n"), d.text(">"))))});
             // The numbers arrive in different forms: 2 / 2 is a real that prints as 1, 1e20 times
             // 10 prints as 1e+21, and -1 times 0 prints as 0 without a sign. Joined directly, 1,
             // 1e+21 and 0 read as "11e+210".
             d.when_flag({d.set("u", "1.0"), d.print("um", d.call("marque", {d.make("Math.Div", {"2", "2"})})),
                          d.print("grande", d.call("marque", {d.make("Math.Mul", {"1e20", "10"})})),
                          d.print("menos zero", d.call("marque", {d.make("Math.Mul", {"-1", "0"})})),
                          d.print("fração", d.call("marque", {d.make("Math.Div", {"3", "8"})})),
                          d.print("digitado", d.call("marque", {d.get("u")})),
                          d.print("juntos", joined(d, {d.get("u"), d.make("Math.Mul", {"1e20", "10"}),
                                                       d.make("Math.Mul", {"-1", "0"})},
                                                   false))});
         },
         "um = <1>\ngrande = <1e+21>\nmenos zero = <0>\nfração = <0.375>\ndigitado = <1>\njuntos = 11e+210\n"},
        {"codes of letters: accents, multi-byte letters, the first of a text, a number, an empty text",
         [&](Differential& d) {
             d.define("codigo", {"c"});
             d.body("codigo", {d.give(unary(d, "String.Code", d.arg("c")))});
             int codes = d.text("");
             // The code is that of the first letter, so "ção" gives 231 for the ç, and an empty
             // text gives 0.
             for (const char* letter : {"a", "é", "€", "𝄞", "ção", ""}) {
                 codes = join(d, codes, join(d, d.call("codigo", {d.text(letter)}), d.text(" ")));
             }
             // The typed number 57 is read as a text whose first letter is 5, with the code 53. In
             // a sum the code is an ordinary number, 65 + 1.
             d.when_flag({d.print("códigos", codes), d.print("número", d.call("codigo", "57")),
                          d.print("no script", unary(d, "String.Code", d.text("ü"))),
                          d.print("soma", d.op("Math.Add", unary(d, "String.Code", d.text("A")), "1"))});
         },
         "códigos = 97 233 8364 119070 231 0 \nnúmero = 53\nno script = 252\nsoma = 66\n"},
        {"letters of codes: 0, a negative, a real, a huge value, an empty text, a surrogate, past the last code",
         [&](Differential& d) {
             d.define("letra", {"n"});
             d.body("letra", {d.give(join(d, d.text("["), join(d, unary(d, "String.FromCode", d.arg("n")), d.text("]"))))});
             int letters = d.text("");
             // Brackets around each letter make an empty answer visible. 97.9 is cut to 97 and
             // gives "a". 55296 lies in the range reserved for surrogates and 1114112 is one past
             // the last code point, so both give nothing, as do 0, the negative one and 1e21.
             for (const char* code : {"0", "-65", "97.9", "1e21", "55296", "1114112", "233", "119070", "66"}) {
                 letters = join(d, letters, d.call("letra", {d.text(code)}));
             }
             d.when_flag({d.print("letras", letters), d.print("vazio", d.call("letra", {d.text("")})),
                          d.print("conta", unary(d, "String.FromCode", d.make("Math.Add", {"64", "1"})))});
         },
         "letras = [][][a][][][][é][𝄞][B]\nvazio = []\nconta = A\n"},
        {"a letter shifted by its code in a body, called for each letter of a text",
         [&](Differential& d) {
             d.define("cifre", {"c"});
             // Moves a letter three places on in the alphabet and starts over after z. For x the
             // steps are 120 - 97 + 3 = 26, then 0 after the remainder, then 97, which is "a". It
             // works for small letters from a to z only.
             int shifted = d.op("Math.Add",
                                d.op("Math.Mod",
                                     d.op("Math.Add", d.op("Math.Sub", unary(d, "String.Code", d.arg("c")), "97"), "3"),
                                     "26"),
                                "97");
             d.body("cifre", {d.give(unary(d, "String.FromCode", shifted))});
             int loop = d.repeat("6", {d.change("k", "1"),
                                       d.set("s", join(d, d.get("s"), d.call("cifre", {d.letter(d.get("w"), d.get("k"))})))});
             d.when_flag({d.set("w", "xyzabc"), d.set("s", ""), d.set("k", "0"), loop, d.print("s", d.get("s"))});
         },
         "s = abcdef\n"},
        {"a join nested in a join that passes the text limit in a body's loop is refused with its message",
         [&](Differential& d) {
             d.define("dobre", {"t"});
             int local_s = d.make("Variables.DeclareLocal", {"s", ""});
             d.plug(local_s, 1, d.arg("t"));
             // As in the test above, but the doubling sits inside a further join, so the limit may
             // be met in the inner join or when the whole is put together. The message must be the
             // same.
             d.body("dobre", {local_s, d.repeat("40", {d.set("s", join(d, join(d, d.get("s"), d.get("s")), d.text("-")))}),
                              d.give(d.get("s"))});
             d.when_flag({d.set("n", unary(d, "Text.Length", d.call("dobre", {d.text("ab")}))), d.print("never", d.get("n"))});
         },
         std::string("[ERRO] ") + refused + "\n"},
    };
    check_rows(rows);
}

// "contém" gives the same truths with the compiler on and off, as the block
// gives them: ASCII and Latin-1 capitals read as small letters (the sign of
// times, other scripts' capitals and letters past Latin-1 kept as they are),
// numbers read as their text form, an empty text on either side, multi-byte
// letters, a list and nada read as texts, a call as the part, a text longer
// than a search lowers in place (and itself as the part), and the test in
// an if inside a body's loop over letters (a letter past the end is the empty
// text, which every text holds).
TEST_F(Differential, TextsHoldingPartsGiveTheirTruths) {
    auto holds = [](Differential& d, int text, int part) { return d.op("String.Contains", text, part); };
    // tem(t, p) = t contém p
    auto define_holds = [&holds](Differential& d) {
        d.define("tem", {"t", "p"});
        d.body("tem", {d.give(holds(d, d.arg("t"), d.arg("p")))});
    };
    // The truths of tem over the pairs, joined in order.
    auto truths = [](Differential& d, const std::vector<std::pair<int, int>>& pairs) {
        // Each truth is joined as a 0 or a 1, so a whole group of cases prints as one line of
        // digits, read from left to right in the order of the pairs.
        int all = d.text("");
        for (const auto& [text, part] : pairs) all = d.op("Text.Concat", all, d.call("tem", {text, part}));
        return all;
    };
    auto texts = [&truths](Differential& d, std::initializer_list<std::pair<const char*, const char*>> pairs) {
        std::vector<std::pair<int, int>> inputs;
        for (const auto& [text, part] : pairs) inputs.emplace_back(d.text(text), d.text(part));
        return truths(d, inputs);
    };
    const recursion_row rows[] = {
        {"case and accents as the block reads them",
         [&](Differential& d) {
             define_holds(d);
             // The signs × and ÷ are U+00D7 and U+00F7, 32 apart just like a capital and its small
             // letter in Latin-1. A rule that added 32 to the whole range would find "a÷b" in
             // "a×b"; the last two digits of the first line must be 0.
             d.when_flag({d.print("acentos", texts(d, {{"MAÇÃ", "çã"}, {"maçã", "ÇÃ"}, {"ÀÉÎÕÜÝ", "àéîõüý"},
                                                       {"Ação", "AÇÃO"}, {"a×b", "A÷B"}, {"a÷b", "A×B"}})),
                          d.print("outros", texts(d, {{"ĀB", "āb"}, {"ΩMEGA", "ωmega"}, {"ÿ", "Ÿ"}, {"Straße", "SS"},
                                                      {"çÇ", "Çç"}, {"ẞ", "ß"}}))});
         },
         "acentos = 111100\noutros = 000010\n"},
        {"numbers, empty texts and multi-byte letters on either side",
         [&](Differential& d) {
             define_holds(d);
             // The number side is turned into its text form first: 12345 holds 34, 1e+21 holds
             // "E+2" when capitals are ignored, and one third begins with 0.33 and so does not
             // hold 0.34.
             int numbers = truths(d, {{d.op("Math.Add", d.text("12300"), "45"), d.text("34")},
                                      {d.make("Math.Mul", {"1e20", "10"}), d.text("E+2")},
                                      {d.text("x0.375x"), d.make("Math.Div", {"3", "8"})},
                                      {d.text("7"), d.make("Math.Add", {"3", "4"})},
                                      {d.make("Math.Div", {"1", "3"}), d.text("0.34")}});
             // Any text holds the empty text, the empty one included, but the empty text holds no
             // letter and no space.
             d.when_flag({d.print("números", numbers),
                          d.print("vazios", texts(d, {{"", ""}, {"abc", ""}, {"", "a"}, {"", " "}})),
                          d.print("longas", texts(d, {{"𝄞 e €", "€"}, {"𝄞 e €", "𝄞 E"}, {"€", "𝄞"}, {"ção", "ÃO"}})),
                          d.print("no script", holds(d, d.text("Órgão"), d.text("óRG")))});
         },
         "números = 11110\nvazios = 1100\nlongas = 1101\nno script = 1\n"},
        {"a list and nada read as texts, and a call as the part",
         [&](Differential& d) {
             define_holds(d);
             // In text form the list is ["X","a",2], so a part may reach across the quotes and
             // commas. Here the list also stands on the other side, where it is longer than the
             // text that it is looked for in.
             int list = d.make("List.Of", {"", "a", ""});
             d.plug(list, 0, d.text("X"));
             d.plug(list, 2, d.make("Math.Add", {"1", "1"}));
             d.define("nada", {"n"});
             d.body("nada", {d.give(d.arg("ausente"))});
             d.define("meio", {"t"});
             d.body("meio", {d.give(d.letter(d.arg("t"), "2"))});
             // The block's result is the value of an input that does not exist. It behaves as an
             // empty text: it holds the empty text, is held by "abc" and does not hold "a".
             d.when_flag({d.set("L", list),
                          d.print("lista", truths(d, {{d.get("L"), d.text("x\",")}, {d.get("L"), d.text("\"a\",2")},
                                                      {d.text("[\"x\""), d.get("L")}})),
                          d.print("nada", truths(d, {{d.call("nada", "1"), d.text("")},
                                                     {d.text("abc"), d.call("nada", "1")},
                                                     {d.call("nada", "1"), d.text("a")}})),
                          d.print("chamada", holds(d, d.text("maçã"), d.call("meio", {d.text("AÇÃ")})))});
         },
         "lista = 110\nnada = 110\nchamada = 1\n"},
        {"a text of 512 bytes with capitals, searched for short parts and for itself",
         [&](Differential& d) {
             define_holds(d);
             d.define("longo", {"t"});
             // Eight doublings of the two letters make 512 bytes with capitals in every other
             // place. The long text is searched for a short part, for one that does not occur, and
             // for itself.
             d.body("longo", {d.local("s", d.arg("t")),
                              d.repeat("8", {d.set("s", d.op("Text.Concat", d.get("s"), d.get("s")))}),
                              d.give(d.get("s"))});
             // The last pair looks for the long text in a short one and must be 0.
             d.when_flag({d.set("L", d.call("longo", {d.text("Ab")})),
                          d.print("partes", truths(d, {{d.get("L"), d.text("BA")}, {d.get("L"), d.text("AC")},
                                                      {d.get("L"), d.get("L")}, {d.text("ab"), d.get("L")}}))});
         },
         "partes = 1010\n"},
        {"vowels counted letter by letter in an if inside a body's loop, one letter past the end",
         [&](Differential& d) {
             d.define("vogais", {"p"});
             // The letter changes with j, so the part to look for is new on each pass, while the
             // text holding the vowels stays the same. Capitals such as Ó and Ú count because case
             // is ignored.
             int vowel = holds(d, d.text("aeiouáéíóúãõ"), d.letter(d.arg("p"), d.get("j")));
             int letters = d.make("Text.Length", {""});
             d.plug(letters, 0, d.arg("p"));
             // The loop makes one pass more than there are letters. On that last pass the letter
             // is the empty text, which is held by any text, so the count is one higher than the
             // number of vowels: 8 + 1 for the sentence and 1 for the empty text.
             d.body("vogais", {d.local("n", d.text("0")), d.local("j", d.text("1")),
                               d.counted(d.op("Math.Add", letters, "1"),
                                         {d.if_then(vowel, {d.change("n", "1")}), d.change("j", "1")}),
                               d.give(d.get("n"))});
             d.when_flag({d.print("vogais", d.call("vogais", {d.text("Órgão ÚNICO e pé")})),
                          d.print("vazio", d.call("vogais", {d.text("")}))});
         },
         "vogais = 9\nvazio = 1\n"},
    };
    check_rows(rows);
}

// An input typed while its script runs is read at the next evaluation, with
// the compiler on and off: a number typed into a reporter's input and a text
// typed into a text block, both under a set in a loop that yields, and a
// number typed into a sum that a print (a statement the compiler leaves to
// the interpreter) shows.
TEST_F(Differential, AnInputTypedWhileTheScriptRunsIsReadAtTheNextPass) {
    // This test does without run(), because it has to change the blocks while the script is still
    // running.
    for (const bool compiler : {true, false}) {
        SCOPED_TRACE(compiler ? "compiler on" : "compiler off");
        use_compiler(compiler);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        clock_step() = 1;
        // The indexes are kept so that the typed inputs can be changed later. Each stands for one
        // way of reading an input: a number typed into a sum, the long text of a text block, and a
        // sum under a print.
        const int sum = op("Math.Add", get("i"), "5");
        const int typed = text("antes");
        const int shown = make("Math.Add", {"3", "5"});
        // The condition is never true, since i only goes up. With the clock moving by 1 at each
        // read the loop ends its slices at the budget and can be looked at in between.
        when_flag({set("i", "0"), until(op("Operators.Lt", get("i"), "0"),
                                        {change("i", "1"), set("v", sum), set("t", typed), print("p", shown)})});
        zt_vm_green_flag(editor);
        // Lets the script run for a few slices, so the loop has already worked with the old
        // inputs, which the check of t confirms.
        for (int s = 0; s < 3 && editor->vm_running; s++) zt_vm_schedule(editor);
        ASSERT_TRUE(editor->vm_running);
        EXPECT_NE(globals().find("t: texto = antes"), std::string::npos) << globals();
        // What typing does: the compiled entries go, then the block's text changes.
        zt_edinput_invalidate_compiled(editor);
        // The first new value is 1000 in place of 5, which makes the old and the new sum easy to
        // tell apart.
        std::snprintf(store().blocks[sum].input_texts[1], sizeof store().blocks[sum].input_texts[1], "%s", "1000");
        std::snprintf(store().blocks[typed].long_text, sizeof store().blocks[typed].long_text, "%s", "depois");
        std::snprintf(store().blocks[shown].input_texts[1], sizeof store().blocks[shown].input_texts[1], "%s", "6");
        // Empties the console, so that the next slice shows only lines printed after the change.
        zt_console_clear(editor);
        zt_vm_schedule(editor);
        EXPECT_NE(std::string(editor->console).find("p = 9\n"), std::string::npos) << editor->console;
        // From the first pass after the change on, the print must show 3 + 6. A remaining 8 would
        // mean that an old value was printed at least once.
        EXPECT_EQ(std::string(editor->console).find("p = 8\n"), std::string::npos) << editor->console;
        // The script does not end by itself, and its globals are read after this, when nothing
        // changes them any more.
        zt_vm_stop_run(editor);
        // Both start at a value that the loop cannot produce. The dump of globals is searched for
        // each name, and a failed read ends the test instead of comparing these starting values.
        long long i = -1;
        long long v = -1;
        const std::string all = globals();
        ASSERT_EQ(std::sscanf(all.c_str() + all.find("i: "), "i: número inteiro = %lld", &i), 1) << all;
        ASSERT_EQ(std::sscanf(all.c_str() + all.find("v: "), "v: número inteiro = %lld", &v), 1) << all;
        // i and v are set in the same pass, i first. The difference of exactly 1000 shows that the
        // last pass used the newly typed number.
        EXPECT_EQ(v, i + 1000) << all;
        EXPECT_NE(all.find("t: texto = depois"), std::string::npos) << all;
    }
}

}  // namespace
}  // namespace vmtest

