// The tensor operations against numpy as an outside reference: the test runs
// every case through the library, writes inputs and results as JSON and lets
// tensor_numpy_check.py recompute them with numpy at float32 tolerance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tensor_test_support.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_shape.h"

namespace {

using namespace tensor_test;

// Each case runs in the library first and is judged later, all cases together, by one Python
// process. The fixture draws inputs from a seeded generator, add_case appends inputs, arguments
// and the library's answer to one growing JSON text, and check wraps that text in a list, hands it
// over in a temporary file and returns what the checker printed. Nothing is compared with numpy
// until check runs, so it has to come after the last add_case. A case the library refuses is
// recorded too, which lets refusals be compared as well as values.
constexpr const char* PYTHON = "/usr/bin/python3";

// Nine significant digits are enough to bring a float32 back exactly, so the text adds no error of
// its own. NaN and the infinities need their own spelling because printf would write nan and inf,
// while Python's json module reads NaN, Infinity and -Infinity.
std::string number_text(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(x));
    return text;
}

// The data is written flat in storage order beside the shape, so a {2, 0} tensor gives
// "shape":[2,0] with an empty data list, and a scalar gives an empty shape with one number.
std::string tensor_json(const zt_tensor* t) {
    std::string text = "{\"shape\":[";
    for (int k = 0; k < t->ndim; k++) text += (k ? "," : "") + std::to_string(t->shape[k]);
    text += "],\"data\":[";
    for (size_t i = 0; i < t->count; i++) text += (i ? "," : "") + number_text(t->data[i]);
    return text + "]}";
}

class TensorNumpy : public ::testing::Test {
protected:
    void SetUp() override {
        // Importing numpy in a child process tests the same interpreter that check starts later.
        // The path is spelled out here and again in PYTHON, so the two must change together.
        if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
            // A skip raised in SetUp also keeps the test body from running, so a machine without
            // numpy reports a skip and not a failure.
            GTEST_SKIP() << "numpy for /usr/bin/python3 is not installed (apt-get install python3-numpy)";
        }
    }

    // Values come from the fixture's one generator, so they depend on how many numbers were drawn
    // before. Adding or reordering a random_tensor call changes the inputs of the cases after it.
    tensor_ptr random_tensor(std::vector<int> shape, float lo = -2.0f, float hi = 2.0f) {
        tensor_ptr t = make(std::move(shape));
        std::uniform_real_distribution<float> uniform(lo, hi);
        for (size_t i = 0; i < t->count; i++) t->data[i] = uniform(random_);
        return t;
    }

    // Runs op on the inputs and records the case with the library's answer.
    void add_case(const char* op, std::vector<zt_tensor*> inputs, const std::string& args,
                  const std::function<zt_tensor*()>& run) {
        // The inputs are turned into text before run is called, so the record shows what the
        // operation was given.
        std::string text = std::string("{\"op\":\"") + op + "\",\"inputs\":[";
        for (size_t i = 0; i < inputs.size(); i++) text += (i ? "," : "") + tensor_json(inputs[i]);
        // args must already be valid JSON members without the braces, such as
        // "axis":1,"keep":true, since it is pasted in unchanged.
        text += "],\"args\":{" + args + "}";
        // run is called here, before add_case returns, which is why the callers' lambdas may
        // capture loop variables by reference.
        tensor_ptr out(run());
        if (out) {
            text += ",\"out\":" + tensor_json(out.get());
        } else {
            text += ",\"error\":\"" + std::string(zt_tensor_last_error()).substr(0, 0) + "refused\"";
        }
        // The separator goes in front of each case but the first, so the list that check closes
        // has no trailing comma, which JSON would reject.
        cases_ += (cases_.empty() ? "" : ",\n") + text + "}";
    }

    // Writes the cases and runs the checker; answers its report.
    std::string check(int* status) {
        // mkstemp overwrites the six X characters in place, so this has to be a writable array
        // that ends in them, not a pointer to a literal.
        char path[] = "/tmp/zt_tensor_numpy_XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return "cannot create a temporary file";
        std::string document = "[" + cases_ + "]";
        // A short write counts as a failure, because a cut document would reach the checker as
        // broken JSON.
        bool written = write(fd, document.data(), document.size()) == static_cast<ssize_t>(document.size());
        close(fd);
        if (!written) return "cannot write the cases";
        // ZT_SOURCE_DIR is a string literal from the build, joined to its neighbours at compile
        // time. PYTHON is a variable and needs the run-time +.
        std::string command = std::string(PYTHON) + " " ZT_SOURCE_DIR "/tests/libraries/tensor_numpy_check.py " + path;
        std::string report;
        // The pipe carries the checker's standard output only; its standard error goes wherever
        // the test's own goes.
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return "cannot start the checker";
        // Lines longer than the buffer arrive in pieces and are joined again in report. Reading to
        // the end before pclose lets the checker finish writing before its status is collected.
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) report += buffer;
        *status = pclose(pipe);
        // The file must outlive the checker, so it is removed only after pclose has waited for the
        // process to end.
        unlink(path);
        return report;
    }

    // The fixed seed repeats the same draws on each run, and gtest builds a new fixture per test,
    // so each test starts from the beginning of the sequence.
    std::mt19937 random_{2024};
    std::string cases_;
};

TEST_F(TensorNumpy, OperationsAgreeWithNumpy) {
    // Broadcast table: scalars, trailing axes, size-1 widening, empty axes and six axes.
    const std::vector<int> pairs[][2] = {
        {{2, 3}, {3}},       {{2, 1}, {1, 3}},          {{3}, {}},           {{}, {}},
        {{4, 1}, {4, 1}},    {{1, 4}, {4}},             {{0}, {0}},          {{5, 1, 2}, {3, 1}},
        {{3, 2}, {4, 3, 1}}, {{2, 1, 3, 1, 2, 1}, {3, 4, 2, 5}}, {{1, 2, 1, 2, 1, 2}, {2, 1, 2, 1, 2, 1}},
        {{2, 3}, {2}},             {{2, 2}, {3, 2}},    {{4, 3}, {2, 3, 1, 1}},
    };
    // The position in this table is passed on as the library's kind code, so the order has to
    // match the ZT_TENSOR_ADD family of constants.
    const char* names[] = {"add", "sub", "mul", "div"};
    for (const auto& pair : pairs) {
        tensor_ptr a = random_tensor(pair[0]);
        // The second operand stays between 0.5 and 2, which keeps the quotients of the div cases
        // away from division by values near zero.
        tensor_ptr b = random_tensor(pair[1], 0.5f, 2.0f);
        for (int kind = 0; kind < 4; kind++) {
            add_case(names[kind], {a.get(), b.get()}, "", [&] { return zt_tensor_binary(a.get(), b.get(), kind); });
        }
    }
    tensor_ptr wide = random_tensor({2, 3, 4});
    // A range from 0 to 3 gives log and pow inputs inside their real domain. The later log and
    // sqrt of wide, which spans -2 to 2, cover negative inputs, where numpy answers NaN.
    tensor_ptr positive = random_tensor({2, 3, 4}, 0.0f, 3.0f);
    add_case("scale", {wide.get()}, "\"s\":-1.5", [&] { return zt_tensor_scale(wide.get(), -1.5f); });
    add_case("exp", {wide.get()}, "", [&] { return zt_tensor_unary(wide.get(), ZT_TENSOR_EXP); });
    add_case("log", {positive.get()}, "", [&] { return zt_tensor_unary(positive.get(), ZT_TENSOR_LOG); });
    add_case("log", {wide.get()}, "", [&] { return zt_tensor_unary(wide.get(), ZT_TENSOR_LOG); });
    add_case("sqrt", {wide.get()}, "", [&] { return zt_tensor_unary(wide.get(), ZT_TENSOR_SQRT); });
    add_case("abs", {wide.get()}, "", [&] { return zt_tensor_unary(wide.get(), ZT_TENSOR_ABS); });
    for (float p : {2.0f, 0.5f, -1.3f, 3.0f}) {
        std::string args = "\"p\":" + number_text(p);
        add_case("pow", {positive.get()}, args, [&] { return zt_tensor_pow(positive.get(), p); });
    }

    // wide holds 24 numbers, so {4, -1, 2} resolves to 24 / 8 = 3 for the open axis. The last
    // three cannot work in numpy: 24 is not a multiple of 5, 7 is not 24, and two open axes are
    // ambiguous.
    const std::vector<int> reshapes[] = {{6, 4}, {-1}, {4, -1, 2}, {2, 3, 4, 1, 1, 1}, {5, -1}, {7}, {-1, -1}};
    for (const auto& shape : reshapes) {
        std::string args = "\"shape\":[";
        for (size_t k = 0; k < shape.size(); k++) args += (k ? "," : "") + std::to_string(shape[k]);
        args += "]";
        add_case("reshape", {wide.get()}, args,
                 [&] { return zt_tensor_reshape(wide.get(), static_cast<int>(shape.size()), shape.data()); });
    }
    tensor_ptr six = random_tensor({2, 1, 3, 2, 1, 2});
    // The pair {0, 3} is out of range for wide with its three axes but valid for six, so the same
    // arguments test both outcomes.
    const int swaps[][2] = {{0, 2}, {1, -1}, {-1, -3}, {0, 0}, {0, 3}};
    for (const auto& s : swaps) {
        std::string args = "\"i\":" + std::to_string(s[0]) + ",\"j\":" + std::to_string(s[1]);
        add_case("transpose", {wide.get()}, args, [&] { return zt_tensor_transpose(wide.get(), s[0], s[1]); });
        add_case("transpose", {six.get()}, args, [&] { return zt_tensor_transpose(six.get(), s[0], s[1]); });
    }
    // On the {2, 3, 4} tensor these include bounds outside the axis (-5 and 99), equal bounds that
    // select nothing, and a start at the very end of the axis (4 of 4).
    const int slices[][3] = {{0, 0, 1}, {1, -5, 2}, {2, 1, 99}, {-1, 2, 3}, {1, 3, 3}, {2, 4, 9}};
    for (const auto& s : slices) {
        std::string args = "\"axis\":" + std::to_string(s[0]) + ",\"from\":" + std::to_string(s[1]) +
                           ",\"to\":" + std::to_string(s[2]);
        add_case("slice", {wide.get()}, args, [&] { return zt_tensor_slice(wide.get(), s[0], s[1], s[2]); });
    }
    // Only the middle axis differs from wide, so axis 1 and its alias -2 can join to {2, 8, 4},
    // while joining along 0 or 2 meets 3 against 5.
    tensor_ptr other = random_tensor({2, 5, 4});
    for (int axis : {1, -2, 0, 2}) {
        std::string args = "\"axis\":" + std::to_string(axis);
        add_case("concat", {wide.get(), other.get()}, args,
                 [&] { return zt_tensor_concat(wide.get(), other.get(), axis); });
    }
    for (int axis : {0, 1, -1}) {
        std::string args = "\"axis\":" + std::to_string(axis);
        add_case("flip", {wide.get()}, args, [&] { return zt_tensor_flip(wide.get(), axis); });
        add_case("max", {wide.get()}, args + ",\"keep\":false",
                 [&] { return zt_tensor_max_axis(wide.get(), axis, false); });
        add_case("max", {six.get()}, args + ",\"keep\":true",
                 [&] { return zt_tensor_max_axis(six.get(), axis, true); });
        add_case("argmax", {wide.get()}, args, [&] { return zt_tensor_argmax(wide.get(), axis); });
    }
    // Reducing {2, 0, 3} along axis 1 has no elements to add, so sum and mean must agree with
    // numpy on an empty reduction too.
    tensor_ptr empty = make({2, 0, 3});
    for (zt_tensor* t : {wide.get(), six.get(), empty.get()}) {
        // Axis 6 is past the end even for the six-axis tensor, whose last axis is 5.
        for (int axis : {-1, 0, 1, 2, 6}) {
            for (bool keep : {false, true}) {
                std::string args = "\"axis\":" + std::to_string(axis) + ",\"keep\":" + (keep ? "true" : "false");
                add_case("sum", {t}, args, [&] { return zt_tensor_sum(t, axis, keep); });
                add_case("mean", {t}, args, [&] { return zt_tensor_mean(t, axis, keep); });
            }
        }
    }
    tensor_ptr hits = make({2, 3}, {1, 0, 1, 2, 1, 0});
    add_case("where", {hits.get()}, "\"x\":1", [&] { return zt_tensor_where(hits.get(), 1); });
    add_case("where", {hits.get()}, "\"x\":5", [&] { return zt_tensor_where(hits.get(), 5); });
    tensor_ptr table = random_tensor({4, 3});
    // The row lists cover a repeated row, a changed order, a fraction, the numbers 0 and 5 around
    // a table of four rows, and an empty list.
    for (const std::vector<float>& numbers : std::vector<std::vector<float>>{{2, 2}, {4, 1, 3}, {1.5f}, {0}, {5}, {}}) {
        tensor_ptr rows = make({static_cast<int>(numbers.size())}, numbers);
        add_case("gather", {table.get(), rows.get()}, "",
                 [&] { return zt_tensor_gather_rows(table.get(), rows.get()); });
    }

    // check leaves status untouched when it gives up early, so starting at -1 makes the
    // expectation below fail and print the returned reason.
    int status = -1;
    std::string report = check(&status);
    EXPECT_EQ(status, 0) << report;
}

}  // namespace
