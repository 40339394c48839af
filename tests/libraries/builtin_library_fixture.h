// Shared helpers of the built-in library tests: a fresh runtime with one or more
// libraries registered, blocks made and evaluated through the runtime, values
// described as short texts, C-block frames fed by a test argument callback, and
// standard output captured into a string.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_ref.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_type.h"
#include "zt_value.h"

// A value written in a table row; made into a runtime value on demand.
struct test_value {
    enum class kind { nada, integer, real, text, json, ok, error };
    kind k = kind::nada;
    int64_t i = 0;
    double d = 0.0;
    const char* s = nullptr;  // text, JSON source, or the wrapped text of a result

    // The runtime value; the caller destroys it.
    zt_value make() const {
        switch (k) {
            case kind::integer: return zt_value_int(i);
            case kind::real: return zt_value_real(d);
            case kind::text: return zt_value_text(s);
            case kind::json: {
                zt_json_node* node = zt_json_parse(s, nullptr, 0);
                zt_value value = zt_value_from_json(node);
                zt_json_release(node);
                return value;
            }
            case kind::ok:
            case kind::error: {
                zt_value inner = s != nullptr ? zt_value_text(s) : zt_value_int(i);
                zt_result* result = k == kind::ok ? zt_result_ok(&inner) : zt_result_error(&inner);
                zt_value value = zt_value_from_result(result);
                zt_result_release(result);
                zt_value_destroy(&inner);
                return value;
            }
            case kind::nada: break;
        }
        return zt_value{};
    }
};

inline test_value NADA() { return {}; }
inline test_value I(int64_t i) { return {test_value::kind::integer, i, 0.0, nullptr}; }
inline test_value R(double d) { return {test_value::kind::real, 0, d, nullptr}; }
inline test_value T(const char* s) { return {test_value::kind::text, 0, 0.0, s}; }
inline test_value J(const char* s) { return {test_value::kind::json, 0, 0.0, s}; }
inline test_value OK(int64_t i) { return {test_value::kind::ok, i, 0.0, nullptr}; }
inline test_value ERR(const char* s) { return {test_value::kind::error, 0, 0.0, s}; }

// "nada", "int 3", "real 3.5", "text \"abc\"", "json [1,2]", "result Ok(5)".
inline std::string describe(const zt_value* value) {
    char buffer[512];
    switch (value->tag) {
        case ZT_TAG_NADA: return "nada";
        case ZT_TAG_INT: std::snprintf(buffer, sizeof buffer, "int %" PRId64, value->as.i); return buffer;
        case ZT_TAG_REAL: std::snprintf(buffer, sizeof buffer, "real %.15g", value->as.d); return buffer;
        case ZT_TAG_TEXT: return std::string("text \"") + (value->as.s != nullptr ? value->as.s : "") + "\"";
        default: break;
    }
    char* text = zt_value_to_text(value);
    std::string out = std::string(zt_value_type(value->tag)->name) + " " + (text != nullptr ? text : "");
    std::free(text);
    return out;
}

class BuiltinLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&runtime_, nullptr));
    }

    void TearDown() override {
        zt_runtime_destroy(&runtime_);
        zt_scope_set_current(nullptr);
        zt_scope_clear_global();
    }

    zt_library* add(const zt_library_descriptor* descriptor) {
        zt_library* library = zt_library_register(runtime_, descriptor);
        EXPECT_NE(library, nullptr) << zt_runtime_error(runtime_);
        return library;
    }

    zt_block_type* type(const char* name) { return zt_type_find(runtime_, name); }

    // One registered block type as a table row states it: ports, display spec
    // and (when the row gives them) defaults.
    struct type_row {
        const char* id;
        int inputs;
        int outputs;
        const char* spec;
        const char* defaults;
    };
    void expect_types(std::initializer_list<type_row> rows) {
        for (const type_row& row : rows) {
            SCOPED_TRACE(row.id);
            zt_block_type* t = type(row.id);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->input_spec_count, row.inputs);
            EXPECT_EQ(t->output_spec_count, row.outputs);
            EXPECT_STREQ(t->spec, row.spec);
            if (row.defaults != nullptr) {
                ASSERT_NE(t->defaults, nullptr);
                EXPECT_STREQ(t->defaults, row.defaults);
            }
        }
    }

    // An instance of the named type with its inputs' defaults set.
    zt_block* block(const char* name, std::initializer_list<test_value> inputs = {}) {
        zt_block_type* t = type(name);
        EXPECT_NE(t, nullptr) << name;
        if (t == nullptr) return nullptr;
        zt_block* b = zt_block_create(runtime_, t);
        int i = 0;
        for (const test_value& input : inputs) set_input(b, i++, input);
        return b;
    }

    void set_input(zt_block* b, int input, const test_value& value) {
        zt_value v = value.make();
        zt_block_set_input_default(b, input, &v);
        zt_value_destroy(&v);
    }

    // Evaluates the block and describes output 0 (or "none" without outputs).
    std::string run(zt_block* b) {
        zt_block_evaluate(b, runtime_);
        return b->output_count > 0 ? describe(&b->outputs[0]) : "none";
    }

    // A fresh block of the type over the inputs, evaluated; output 0 described.
    std::string eval(const char* name, std::initializer_list<test_value> inputs) { return run(block(name, inputs)); }

    std::string error() const { return zt_runtime_error(runtime_); }
    void clear_error() { zt_runtime_clear_error(runtime_); }

    zt_runtime_context* runtime_ = nullptr;
};

// A control frame whose argument callback hands out test values: input i of
// the C-block reads values[i]; when `sequence` is set, input 0 reads the next
// value of the sequence on each call (the last one repeats).
struct test_frame {
    zt_control_frame_state state;  // first: the callback finds the frame from it
    const std::vector<test_value>* values;
    bool sequence;
    int calls;
};

inline void test_argument(zt_value* out, zt_control_frame_state* state, int input) {
    auto* frame = reinterpret_cast<test_frame*>(state);
    const std::vector<test_value>& values = *frame->values;
    size_t index = static_cast<size_t>(input);
    if (frame->sequence) {
        index = static_cast<size_t>(frame->calls);
        if (index >= values.size()) index = values.size() - 1;
    }
    frame->calls++;
    *out = index < values.size() ? values[index].make() : zt_value{};
}

inline test_frame make_frame(zt_runtime_context* context, const std::vector<test_value>* values,
                             bool sequence = false) {
    test_frame frame{};
    frame.state.context = context;
    frame.state.argument = test_argument;
    frame.values = values;
    frame.sequence = sequence;
    return frame;
}

// Calls next the way the VM does (again after every mouth and every yield)
// until it answers done or `limit` answers were given; the answers in order.
inline std::vector<int> drive(int (*next)(zt_control_frame_state*), test_frame& frame, int limit = 64) {
    std::vector<int> answers;
    while (static_cast<int>(answers.size()) < limit) {
        int answer = next(&frame.state);
        answers.push_back(answer);
        if (answer == ZT_MOUTH_DONE) break;
    }
    return answers;
}

// Captures what is written to standard output (file descriptor 1) between
// construction and take().
class stdout_capture {
  public:
    stdout_capture() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        if (file_ != nullptr) dup2(fileno(file_), STDOUT_FILENO);
    }
    ~stdout_capture() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    std::string take() {
        restore();
        std::string text;
        if (file_ == nullptr) return text;
        std::rewind(file_);
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    FILE* file_ = nullptr;
};
