// Activations, softmax, losses, accuracy, one-hot and sampling: known values,
// finite-difference gradients of every differentiable operation, the forward
// passes against numpy, and the blocks in flag scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ai_numpy_reference.h"
#include "ai_ops_fixture.h"
#include "outside_reference.h"
#include "tensor_gradient_check.h"
#include "tensor_test_support.h"
#include "zt_tensor_random.h"

namespace {

using namespace tensor_test;

// Adds nothing to AiOps and only gives these tests a suite name of their own.
class AiActivations : public ai_test::AiOps {};

// Runs one number through the operation as a tensor of one element. If the operation fails the
// result is NAN, which is near no expected value, so the caller's check fails without a null
// pointer being read.
float activation_of(float x, int kind, float slope = 0.0f) {
    tensor_ptr in = make({1}, {x});
    tensor_ptr out(zt_ai_activation(in.get(), kind, slope));
    return out ? out->data[0] : NAN;
}

TEST_F(AiActivations, ActivationsGiveTheirKnownValues) {
    struct row {
        const char* name;
        int kind;
        float slope;
        float x;
        float expected;
    };
    // The leaky rows follow from the slope: 0.2 x -5 = -1, while 3 passes unchanged. For the
    // sigmoid of -100, e^100 is about 2.7e43 and beyond a float, yet the answer must be 0 and not
    // nan. The gelu of -1 is the value of the tanh approximation; the exact form with erf gives
    // about -0.15866, which the tolerance would refuse.
    const row rows[] = {
        {"relu of -0", ZT_AI_RELU, 0, -0.0f, 0.0f},
        {"relu of 0", ZT_AI_RELU, 0, 0.0f, 0.0f},
        {"relu of 2", ZT_AI_RELU, 0, 2.0f, 2.0f},
        {"leaky maps -5 to -1", ZT_AI_LEAKY, 0.2f, -5.0f, -1.0f},
        {"leaky keeps 3", ZT_AI_LEAKY, 0.2f, 3.0f, 3.0f},
        {"tanh of 1", ZT_AI_TANH, 0, 1.0f, 0.7615942f},
        {"sigmoid of 0", ZT_AI_SIGMOID, 0, 0.0f, 0.5f},
        {"sigmoid of -100 does not overflow", ZT_AI_SIGMOID, 0, -100.0f, 0.0f},
        {"gelu of 0", ZT_AI_GELU, 0, 0.0f, 0.0f},
        {"gelu of 10 is about 10", ZT_AI_GELU, 0, 10.0f, 10.0f},
        {"gelu of -1", ZT_AI_GELU, 0, -1.0f, -0.15880801f},
        {"silu of 1", ZT_AI_SILU, 0, 1.0f, 0.7310586f},
        {"an unknown kind is silu", 17, 0, 1.0f, 0.7310586f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const float y = activation_of(r.x, r.kind, r.slope);
        EXPECT_NEAR(y, r.expected, 1e-6f);
        // EXPECT_NEAR sees no difference between -0 and +0, so the sign bit is tested apart. The
        // comparison with 0 lets truly negative results such as -1 through.
        EXPECT_FALSE(std::signbit(y) && y == 0.0f) << "a zero output is +0";
    }
}

TEST_F(AiActivations, EveryOperationPassesTheFiniteDifferenceCheck) {
    // Inputs kept away from the kinks of relu and leaky relu at 0.
    const input_spec away_from_zero{{3, 4}, 0.05f, 1.5f, true};
    // These two have a corner at 0, where a finite difference would mix the slopes of both sides
    // and disagree with any gradient, so they get their own inputs.
    for (int kind : {ZT_AI_RELU, ZT_AI_LEAKY}) {
        // Scaling by -1 mirrors the inputs, so the check covers both sides of the corner. The
        // gradient then has to pass back through the scaling as well as the activation. The scaled
        // tensor belongs to the lambda and is let go when it returns, so the result must itself
        // keep what the backward pass needs.
        for (float sign : {1.0f, -1.0f}) {
            check_gradient(kind == ZT_AI_RELU ? "relu" : "leaky", {away_from_zero}, [&](const auto& in) {
                tensor_ptr signed_in(zt_tensor_scale(in[0], sign));
                return zt_ai_activation(signed_in.get(), kind, 0.2f);
            });
        }
    }
    // The order must follow the kind constants, because a name is found by its distance from
    // ZT_AI_TANH.
    const char* names[] = {"tanh", "sigmoid", "gelu", "silu"};
    // Relies on the kinds from tanh to silu being consecutive numbers. A kind added between them
    // needs a name in the array above.
    for (int kind = ZT_AI_TANH; kind <= ZT_AI_SILU; kind++) {
        check_gradient(names[kind - ZT_AI_TANH], {{{2, 3}, -2.0f, 2.0f}},
                       [&](const auto& in) { return zt_ai_activation(in[0], kind, 0.0f); });
    }
    check_gradient("softmax", {{{3, 4}, -2.0f, 2.0f}}, [](const auto& in) { return zt_ai_softmax(in[0], false); });
    check_gradient("causal softmax", {{{2, 3, 3}, -2.0f, 2.0f}},
                   [](const auto& in) { return zt_ai_softmax(in[0], true); });

    // Classes count from 1, so with three columns they run from 1 to 3. Class 3 appears twice, so
    // one column is the target of two rows.
    tensor_ptr classes = make({4}, {1, 3, 2, 3});
    check_gradient("cross-entropy", {{{4, 3}, -2.0f, 2.0f}},
                   [&](const auto& in) { return zt_ai_cross_entropy(in[0], classes.get()); });
    tensor_ptr targets = make({5}, {1, 0, 1, 1, 0});
    check_gradient("bce", {{{5}, -3.0f, 3.0f}}, [&](const auto& in) { return zt_ai_bce(in[0], targets.get()); });
    // A tensor without axes holds one number, which here serves as the target of all four logits.
    tensor_ptr one_target = make({}, {1});
    check_gradient("bce with one target", {{{2, 2}, -3.0f, 3.0f}},
                   [&](const auto& in) { return zt_ai_bce(in[0], one_target.get()); });
    // Both inputs are checked, since the error depends on the prediction and the target alike.
    check_gradient("mse", {{{2, 3}}, {{2, 3}}}, [](const auto& in) { return zt_ai_mse(in[0], in[1]); });
    // The single number takes part in all five differences, so its gradient has to add up five
    // contributions.
    check_gradient("mse against one number", {{{5}}, {{}}}, [](const auto& in) { return zt_ai_mse(in[0], in[1]); });
}

TEST_F(AiActivations, SoftmaxRowsAndTheCausalMask) {
    tensor_ptr x = make({3}, {1, 2, 3});
    tensor_ptr y(zt_ai_softmax(x.get(), false));
    ASSERT_NE(y, nullptr);
    // The powers of e are 2.718, 7.389 and 20.086, with a sum of 30.193, and 2.718 / 30.193 =
    // 0.0900. The values are rounded to four places, which is why the tolerance is half of the
    // last one.
    const float expected[] = {0.0900f, 0.2447f, 0.6652f};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(y->data[i], expected[i], 5e-5f) << i;

    // e^1000 does not fit in a float, and dividing infinity by infinity would give nan. Equal
    // logits must still share the row evenly, however large they are.
    tensor_ptr big = make({2}, {1000, 1000});
    tensor_ptr half(zt_ai_softmax(big.get(), false));
    EXPECT_EQ(data_of(half.get()), (std::vector<float>{0.5f, 0.5f}));

    // With equal logits the mask alone decides the result. Row t sees only columns 0 to t, so the
    // rows share their weight among one, two and three entries, and masked entries are 0.
    tensor_ptr zeros = make({3, 3});
    tensor_ptr causal(zt_ai_softmax(zeros.get(), true));
    const float third = 1.0f / 3.0f;
    const std::vector<float> rows = {1, 0, 0, 0.5f, 0.5f, 0, third, third, third};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(causal->data[i], rows[i], 1e-6f) << i;

    // A tensor without axes has no last axis to normalize over, so it is refused with a message.
    tensor_ptr scalar = make({}, {2});
    EXPECT_EQ(zt_ai_softmax(scalar.get(), false), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "softmax precisa de um tensor com eixos");

    // A last axis of length 0 is not an error: there is nothing to compute, and the result keeps
    // the shape.
    tensor_ptr empty = make({2, 0});
    tensor_ptr empty_out(zt_ai_softmax(empty.get(), false));
    ASSERT_NE(empty_out, nullptr);
    EXPECT_EQ(shape_of(empty_out.get()), (std::vector<int>{2, 0}));
}

TEST_F(AiActivations, LossesGiveTheirValuesAndMessages) {
    // Two equal logits give each class a probability of 1/2, so the loss is -ln(1/2) = ln 2, about
    // 0.6931, for either class.
    tensor_ptr two_zeros = make({1, 2}, {0, 0});
    tensor_ptr class1 = make({1}, {1});
    tensor_ptr ce(zt_ai_cross_entropy(two_zeros.get(), class1.get()));
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(ce->ndim, 0);
    EXPECT_NEAR(ce->data[0], std::log(2.0f), 1e-6f);

    // The tie has to round up. Rounding half to even would give class 0, which is outside 1..2 and
    // would be refused.
    tensor_ptr half_class = make({1}, {0.5f});
    tensor_ptr ce_half(zt_ai_cross_entropy(two_zeros.get(), half_class.get()));
    EXPECT_NE(ce_half, nullptr) << "0.5 rounds to class 1";

    // The call is stored as a function, not as a result, so that each one runs right before its
    // own message is read.
    struct failure {
        const char* name;
        std::function<zt_tensor*()> run;
        const char* message;
    };
    // These tensors are captured by reference in the table below, so they have to live until the
    // loop has run every case.
    tensor_ptr class3 = make({1}, {3});
    tensor_ptr logits23 = make({2, 3});
    tensor_ptr classes3 = make({3}, {1, 1, 1});
    tensor_ptr three = make({3}, {1, 2, 3});
    tensor_ptr two = make({2}, {1, 2});
    const failure failures[] = {
        {"class out of range", [&] { return zt_ai_cross_entropy(two_zeros.get(), class3.get()); },
         "classe 3 fora de 1..2"},
        {"rows and classes differ", [&] { return zt_ai_cross_entropy(logits23.get(), classes3.get()); },
         "entropia cruzada: 2 linhas de logits e 3 classes"},
        {"bce counts differ", [&] { return zt_ai_bce(three.get(), two.get()); }, "BCE: 3 logits e 2 alvos"},
        {"mse counts differ", [&] { return zt_ai_mse(three.get(), two.get()); }, "erro quadrático: 3 e 2 números"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.run(), nullptr);
        // Read directly after the failing call, because the text belongs to the most recent error
        // and a later failure would replace it.
        EXPECT_STREQ(zt_tensor_last_error(), f.message);
    }

    // The sigmoid of 0 is 0.5, so with target 1 the loss is -ln 0.5 = ln 2.
    tensor_ptr zero = make({}, {0});
    tensor_ptr one = make({}, {1});
    tensor_ptr bce(zt_ai_bce(zero.get(), one.get()));
    EXPECT_NEAR(bce->data[0], std::log(2.0f), 1e-6f);
    tensor_ptr number2 = make({}, {2});
    // The one number is compared with every element: (1 + 0 + 1) / 3 = 2/3.
    tensor_ptr mse(zt_ai_mse(three.get(), number2.get()));
    EXPECT_NEAR(mse->data[0], 2.0f / 3.0f, 1e-6f);
}

TEST_F(AiActivations, NothingIsRecordedWhileGradientsAreOff) {
    // The input does ask for gradients, so only the switch below can keep the operations from
    // being recorded.
    tensor_ptr x = param({2, 2}, {1, -1, 2, 0});
    zt_tensor_set_grad_enabled(false);
    tensor_ptr y(zt_ai_activation(x.get(), ZT_AI_TANH, 0.0f));
    tensor_ptr classes = make({2}, {1, 2});
    tensor_ptr loss(zt_ai_cross_entropy(x.get(), classes.get()));
    // Turned on again before the first assertion, because a failing ASSERT leaves the test at once
    // and would leave recording off for the code that runs after it.
    zt_tensor_set_grad_enabled(true);
    ASSERT_TRUE(y && loss);
    EXPECT_EQ(y->requires_grad, 0);
    EXPECT_EQ(loss->node.context, nullptr) << "the context is freed at once";
    // With nothing recorded there is no path back from the loss, so the backward pass must report
    // failure.
    EXPECT_FALSE(zt_tensor_backward(loss.get()));
}

TEST_F(AiActivations, SamplingDrawsOnlyAmongTheTopCandidates) {
    // A fixed seed makes the draws the same on each run, so a failure can be repeated.
    zt_tensor_seed(7);
    // The two lists ask different things: possible limits every single draw, seen must be matched
    // exactly by all the draws together.
    struct row {
        const char* name;
        const char* logits;
        double temperature;
        int top;
        std::vector<int> possible;  // symbols that may come out
        std::vector<int> seen;      // symbols that must come out in 300 draws
    };
    // Symbols count from 1, so in the first row the values 4 and 4.5 are symbols 2 and 4. With top
    // 1 and three equal maxima, all three reach the threshold and stay. At temperature 0.05 a lead
    // of 10 becomes 200, which leaves the others a chance of about e^-200. Among three equal
    // symbols, the chance that a given one stays out of 300 draws is (2/3)^300, far too small to
    // matter.
    const row rows[] = {
        {"top 2 keeps the two largest", "0, 4, 1, 4.5, 2", 1.0, 2, {2, 4}, {2, 4}},
        {"ties at the threshold stay candidates", "1, 1, 1, 0", 1.0, 1, {1, 2, 3}, {1, 2, 3}},
        {"top 0 keeps every symbol", "0, 0, 0", 1.0, 0, {1, 2, 3}, {1, 2, 3}},
        {"top at or above V keeps every symbol", "0, 0", 1.0, 5, {1, 2}, {1, 2}},
        {"a negative temperature takes the first maximum", "3, 7, 7", -1.0, 0, {2}, {2}},
        {"a cold temperature nearly always takes the maximum", "0, 10, 0", 0.05, 0, {2}, {2}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_block* source = tensor_block(r.logits);
        // Input 0 is left unset here because the connection below supplies the logits.
        zt_block* sample = block("AI.Sample", {zt_value{}, zt_value_real(r.temperature), zt_value_int(r.top)});
        ASSERT_TRUE(zt_block_connect(sample, 0, source, 0));
        std::vector<int> seen;
        for (int n = 0; n < 300; n++) {
            // Evaluating the same block again has to draw again. A result kept from the first
            // round would leave seen with one symbol and fail the rows that expect more.
            ASSERT_EQ(evaluate(sample), "");
            const zt_tensor* out = output_of(sample);
            ASSERT_NE(out, nullptr);
            // The logits are a single row, and each row gives one symbol.
            ASSERT_EQ(out->count, 1u);
            const int symbol = static_cast<int>(out->data[0]);
            ASSERT_NE(std::find(r.possible.begin(), r.possible.end(), symbol), r.possible.end()) << symbol;
            if (std::find(seen.begin(), seen.end(), symbol) == seen.end()) seen.push_back(symbol);
        }
        // The symbols were collected in the order they came out, while the expected lists are
        // ascending.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, r.seen);
    }
}

// Three rows with no symbols to choose from give an empty result of shape [0], not three symbols
// and not an error.
TEST_F(AiActivations, SamplingAnEmptyLastAxisGivesAnEmptyTensor) {
    zt_block* zeros = block("Tensor.Zeros", {zt_value_text("3,0")});
    zt_block* sample = block("AI.Sample");
    ASSERT_TRUE(zt_block_connect(sample, 0, zeros, 0));
    ASSERT_EQ(evaluate(sample), "");
    ASSERT_NE(output_of(sample), nullptr);
    EXPECT_EQ(shape_of(output_of(sample)), (std::vector<int>{0}));
}

// The forward passes against numpy: the library's answers for random inputs,
// recomputed in float64 by a small numpy script.
const char* NUMPY_CHECK = R"PY(
import json, sys
import numpy as np
cases = json.load(open(sys.argv[1]))
bad = 0
def act(x, kind, slope):
    if kind == 0: return np.maximum(x, 0)
    if kind == 1: return np.where(x > 0, x, slope * x)
    if kind == 2: return np.tanh(x)
    if kind == 3: return 1 / (1 + np.exp(-x))
    if kind == 4: return 0.5 * x * (1 + np.tanh(np.sqrt(2 / np.pi) * (x + 0.044715 * x ** 3)))
    return x / (1 + np.exp(-x))
def softmax(x, causal):
    x = x.copy()
    if causal:
        t, l = x.shape[-2], x.shape[-1]
        mask = np.arange(l)[None, :] > np.arange(t)[:, None]
        x = np.where(mask, -np.inf, x)
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)
for c in cases:
    ins = [np.array(i["data"], dtype=np.float64).reshape(i["shape"]) for i in c["inputs"]]
    op = c["op"]
    if op == "activation": ref = act(ins[0], c["kind"], c["slope"])
    elif op == "softmax": ref = softmax(ins[0], c["causal"])
    elif op == "ce":
        x = ins[0].reshape(-1, ins[0].shape[-1]); k = np.rint(ins[1].reshape(-1)).astype(int) - 1
        m = x.max(axis=1, keepdims=True); lse = np.log(np.exp(x - m).sum(axis=1)) + m[:, 0]
        ref = np.mean(lse - x[np.arange(len(k)), k])
    elif op == "bce":
        x = ins[0].reshape(-1); t = np.broadcast_to(ins[1].reshape(-1), x.shape)
        ref = np.mean(np.maximum(x, 0) - x * t + np.log1p(np.exp(-np.abs(x))))
    elif op == "mse":
        a = ins[0].reshape(-1); b = np.broadcast_to(ins[1].reshape(-1), a.shape)
        ref = np.mean((a - b) ** 2)
    out = np.array(c["out"]["data"], dtype=np.float64).reshape(np.shape(ref))
    if not np.allclose(out, ref, rtol=1e-5, atol=1e-6):
        bad += 1
        print("mismatch", c["name"], float(np.max(np.abs(out - ref))))
print("checked", len(cases), "bad", bad)
)PY";

// Gathers all cases in one JSON text, inputs and our results together, and starts Python once to
// recompute and compare them.
TEST_F(AiActivations, ForwardPassesMatchNumpy) {
    if (!ai_test::numpy_available()) {
        GTEST_SKIP() << "numpy for /usr/bin/python3 is not installed (apt-get install python3-numpy)";
    }
    // The fixed seed gives the same inputs on each run, so a reported mismatch can be reproduced.
    std::mt19937 random(3);
    auto random_tensor = [&](std::vector<int> shape, float lo, float hi) {
        tensor_ptr t = make(std::move(shape));
        std::uniform_real_distribution<float> uniform(lo, hi);
        for (size_t i = 0; i < t->count; i++) t->data[i] = uniform(random);
        return t;
    };
    // The remainder runs from 0 to classes - 1 and the added 1 moves it to 1..classes, the range
    // the cross-entropy accepts. The script takes the 1 off again to index its columns.
    auto classes_tensor = [&](int n, int classes) {
        tensor_ptr t = make({n});
        for (int i = 0; i < n; i++) t->data[i] = static_cast<float>(1 + static_cast<int>(random() % classes));
        return t;
    };
    std::string cases;
    // Takes over the result and frees it once its numbers are in the text. The fields are a piece
    // of JSON without commas at its ends. A failing ASSERT inside a lambda leaves only the lambda,
    // so a null result marks the test as failed and the remaining cases are still added.
    auto add = [&](const std::string& name, const std::string& fields, std::vector<const zt_tensor*> inputs,
                   zt_tensor* result) {
        tensor_ptr out(result);
        ASSERT_NE(out, nullptr) << name << ": " << zt_tensor_last_error();
        std::string text = "{\"name\":\"" + name + "\"," + fields + ",\"inputs\":[";
        for (size_t i = 0; i < inputs.size(); i++) text += (i ? "," : "") + ai_test::numpy_tensor_json(inputs[i]);
        text += "],\"out\":" + ai_test::numpy_tensor_json(out.get());
        cases += (cases.empty() ? "" : ",\n") + text + "}";
    };
    // The script chooses the function by the same kind numbers, 0 to 4 by name and silu for the
    // rest, so renumbering the constants means changing NUMPY_CHECK too.
    for (int kind = 0; kind <= ZT_AI_SILU; kind++) {
        tensor_ptr x = random_tensor({4, 5}, -4.0f, 4.0f);
        add("activation " + std::to_string(kind),
            "\"op\":\"activation\",\"kind\":" + std::to_string(kind) + ",\"slope\":0.25", {x.get()},
            zt_ai_activation(x.get(), kind, 0.25f));
    }
    for (bool causal : {false, true}) {
        tensor_ptr x = random_tensor({2, 4, 4}, -5.0f, 5.0f);
        add(causal ? "causal softmax" : "softmax",
            std::string("\"op\":\"softmax\",\"causal\":") + (causal ? "true" : "false"), {x.get()},
            zt_ai_softmax(x.get(), causal));
        // Logits up to 60 apart test that small weights survive beside large ones. With the mask,
        // the shape of 3 rows by 7 columns also covers a matrix that is not square: row 0 sees one
        // column and row 2 sees three.
        tensor_ptr wide = random_tensor({3, 7}, -30.0f, 30.0f);
        add("wide softmax", std::string("\"op\":\"softmax\",\"causal\":") + (causal ? "true" : "false"),
            {wide.get()}, zt_ai_softmax(wide.get(), causal));
    }
    // The leading axes 2 and 3 count as 2 x 3 = 6 rows of six logits, hence the six classes on the
    // next line.
    tensor_ptr logits = random_tensor({2, 3, 6}, -6.0f, 6.0f);
    tensor_ptr classes = classes_tensor(6, 6);
    add("cross-entropy", "\"op\":\"ce\"", {logits.get(), classes.get()},
        zt_ai_cross_entropy(logits.get(), classes.get()));
    tensor_ptr bce_logits = random_tensor({9}, -8.0f, 8.0f);
    // Targets between 0 and 1 and not only at the ends, so both terms of the loss count in the
    // same element.
    tensor_ptr bce_targets = random_tensor({9}, 0.0f, 1.0f);
    add("bce", "\"op\":\"bce\"", {bce_logits.get(), bce_targets.get()},
        zt_ai_bce(bce_logits.get(), bce_targets.get()));
    tensor_ptr a = random_tensor({3, 4}, -3.0f, 3.0f);
    tensor_ptr b = random_tensor({3, 4}, -3.0f, 3.0f);
    add("mse", "\"op\":\"mse\"", {a.get(), b.get()}, zt_ai_mse(a.get(), b.get()));
    // A tensor without axes, which the script has to spread over the twelve elements of a as the
    // library does.
    tensor_ptr number = random_tensor({}, -1.0f, 1.0f);
    add("mse against a number", "\"op\":\"mse\"", {a.get(), number.get()}, zt_ai_mse(a.get(), number.get()));

    std::string cases_path;
    std::string script_path;
    ASSERT_TRUE(ai_test::write_temp("[" + cases + "]", "/tmp/zt_ai_numpy_XXXXXX.json", &cases_path));
    ASSERT_TRUE(ai_test::write_temp(NUMPY_CHECK, "/tmp/zt_ai_numpy_check_XXXXXX.py", &script_path));
    int status = 0;
    // The error output is joined to the normal output so that a Python traceback ends up in the
    // report shown on failure.
    std::vector<std::string> lines = outside_command_lines(
        std::string(ai_test::NUMPY_PYTHON) + " " + script_path + " " + cases_path + " 2>&1", &status);
    // Both files are removed before the results are checked, so they do not stay behind when a
    // check fails.
    unlink(cases_path.c_str());
    unlink(script_path.c_str());
    std::string report;
    for (const std::string& line : lines) report += line + "\n";
    EXPECT_EQ(status, 0) << report;
    // The status alone is not enough: the script ends normally even when it found mismatches and
    // only prints their number.
    EXPECT_NE(report.find("bad 0"), std::string::npos) << report;
}

// Like AiActivations, an empty class that gives the script tests their own suite name on top of
// AiScripts.
class AiActivationScripts : public ai_test::AiScripts {};

// Goes through the blocks as a script uses them, so the expected texts also show the type of the
// result. A block that fails leaves its result unset, and those rows name the message too.
TEST_F(AiActivationScripts, BlocksComputeAndReportInScripts) {
    // Real results are floats widened to double, which is why 2/3 reads 0.666666686534882. In the
    // first accuracy row the largest entries are classes 2 and 1 against 2 and 2, one hit of two.
    // Ties go to the first entry: 3, 3 counts as class 1 and misses 2, and sampling 9, 0, 9 at
    // temperature 0 gives 1. In the one-hot row with four classes, 0 and 11 become rows of zeros.
    check_all({
        {"relu", [this] { return list(r("AI.ReLU", {from("-1, 0, 2")})); }, "JSON [0,0,2]"},
        {"leaky with its default slope", [this] { return list(r("AI.Leaky", {from("-5, 3")})); },
         "JSON [-1,3]"},
        {"sigmoid of 0", [this] { return item(r("AI.Sigmoid", {"0"})); }, "real 0.5"},
        {"softmax of equal numbers", [this] { return list(r("AI.Softmax", {from("1000, 1000")})); },
         "JSON [0.5,0.5]"},
        {"softmax of a number", [this] { return list(r("AI.Softmax", {"3"})); }, "unset",
         "softmax precisa de um tensor com eixos"},
        {"cross-entropy of a class out of range", [this] { return item(r("AI.CrossEntropy", {from("0, 0; 0, 0"), from("1; 3")})); },
         "unset", "classe 3 fora de 1..2"},
        {"bce against the default target", [this] { return item(r("AI.BCE", {"0"})); }, "real 0.6931471824646"},
        {"mse against a number", [this] { return item(r("AI.MSE", {from("1, 2, 3"), "2"})); },
         "real 0.666666686534882"},
        {"accuracy", [this] { return r("AI.Accuracy", {from("0.1, 0.9; 0.8, 0.2"), from("2, 2")}); }, "real 0.5"},
        {"accuracy picks the first of a tie", [this] { return r("AI.Accuracy", {from("1, 1; 3, 3"), from("1, 2")}); },
         "real 0.5"},
        {"accuracy of mismatched rows", [this] { return r("AI.Accuracy", {from("1, 2; 3, 4"), from("1, 2, 1")}); },
         "unset", "acertos: 2 linhas e 3 classes"},
        {"one-hot ignores classes out of range", [this] { return list(r("AI.OneHot", {from("2, 0, 11"), "4"})); },
         "JSON [[0,1,0,0],[0,0,0,0],[0,0,0,0]]"},
        {"sampling at temperature 0 takes the maxima",
         [this] { return list(r("AI.Sample", {from("1, 5, 2; 9, 0, 9"), "0", "0"})); }, "JSON [2,1]"},
        {"sampling with top 1 takes the unique maxima",
         [this] { return list(r("AI.Sample", {from("1, 5, 2; 0, 0, 9"), "2", "1"})); }, "JSON [2,3]"},
        {"sampling a [2, 5] tensor gives two symbols",
         [this] { return r("Tensor.Shape", {r("AI.Sample", {r("Tensor.Randn", {"2,5"})})}); }, "text \"2\""},
    });
}

}  // namespace
