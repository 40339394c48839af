// Normalisation and dropout: statistics and running values, the training and
// evaluation modes, gradients by finite differences, the forward passes
// against numpy, and the blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai_layer_check.h"
#include "ai_numpy_reference.h"
#include "ai_ops_fixture.h"
#include "tensor_gradient_check.h"
#include "tensor_test_support.h"
#include "zt_ai_layers.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"

namespace {

using namespace ai_test;
using namespace tensor_test;

class AiNorm : public AiOps {};

TEST_F(AiNorm, LayersPassTheGradientCheck) {
    // The running values are captured by the closure and not listed among the inputs, so no
    // gradient is checked for them.
    tensor_ptr mean = make({3});
    tensor_ptr var = make({3}, {1, 1, 1});
    // Training passes update the running values at each call, but their output depends on the
    // batch alone, so the finite differences still hold. The evaluation round then reads whatever
    // the training round left and doesn't change it.
    for (bool training : {true, false}) {
        // Channels are axis 1 in both shapes, so the same gain and shift of 3 numbers fit a plain
        // batch and one with two further axes.
        for (std::vector<int> shape : {std::vector<int>{4, 3}, std::vector<int>{2, 3, 2, 2}}) {
            check_gradient(training ? "batch norm, batch statistics" : "batch norm, running statistics",
                           {{shape}, {{3}, 0.5f, 1.5f}, {{3}}}, [&](const std::vector<zt_tensor*>& in) {
                               return zt_ai_batchnorm(in[0], in[1], in[2], mean.get(), var.get(), training, 0.1f);
                           });
        }
    }
    check_gradient("layer norm", {{{3, 5}}, {{5}, 0.5f, 1.5f}, {{5}}},
                   [](const std::vector<zt_tensor*>& in) { return zt_ai_norm(in[0], in[1], in[2], false); });
    // The last argument selects the root mean square form, which is called here with no shift. The
    // gain has one number for each place on the last axis.
    check_gradient("rms norm", {{{2, 3, 4}}, {{4}, 0.5f, 1.5f}},
                   [](const std::vector<zt_tensor*>& in) { return zt_ai_norm(in[0], in[1], nullptr, true); });
    // The same seed before every evaluation keeps the mask fixed.
    check_gradient("dropout", {{{4, 5}}}, [](const std::vector<zt_tensor*>& in) {
        zt_tensor_seed(5);
        return zt_ai_dropout(in[0], 0.4f);
    });
}

TEST_F(AiNorm, ForwardPassesMatchNumpy) {
    if (!numpy_available()) GTEST_SKIP() << "numpy for /usr/bin/python3 is not installed";
    tensor_ptr x = make({4, 3, 2, 2});
    fill_uniform(x.get(), -3, 3, 21);
    tensor_ptr gain = make({3}, {0.5f, 1.5f, -1});
    tensor_ptr shift = make({3}, {0.1f, -0.2f, 0.3f});
    tensor_ptr mean = make({3}, {0.2f, -0.1f, 0});
    tensor_ptr var = make({3}, {1, 2, 0.5f});
    // The training call below overwrites the running values in place, so the reference needs
    // copies of the old ones to work out the update.
    tensor_ptr mean0(zt_tensor_copy(mean.get()));
    tensor_ptr var0(zt_tensor_copy(var.get()));
    tensor_ptr batch(zt_ai_batchnorm(x.get(), gain.get(), shift.get(), mean.get(), var.get(), true, 0.1f));
    // This must follow the training call: the reference expects the evaluation pass to use the
    // updated mean and variance, not the starting ones.
    tensor_ptr running(zt_ai_batchnorm(x.get(), gain.get(), shift.get(), mean.get(), var.get(), false, 0.1f));
    tensor_ptr rows = make({5, 7});
    fill_uniform(rows.get(), -2, 4, 22);
    tensor_ptr g7 = make({7});
    tensor_ptr s7 = make({7});
    fill_uniform(g7.get(), 0.5f, 2, 23);
    fill_uniform(s7.get(), -1, 1, 24);
    tensor_ptr layer(zt_ai_norm(rows.get(), g7.get(), s7.get(), false));
    tensor_ptr rms(zt_ai_norm(rows.get(), g7.get(), nullptr, true));
    ASSERT_TRUE(batch && running && layer && rms);
    // M is the number of values in each channel, 4 * 2 * 2 = 16. The batch is normalised with the
    // variance over 16, while the running variance takes the unbiased one, hence the factor 16 /
    // 15.
    std::string report = numpy_check(
        "x = t['x'].astype(np.float64); g = t['gain'][None, :, None, None]; b = t['shift'][None, :, None, None]\n"
        "m = x.mean(axis=(0, 2, 3)); v = x.var(axis=(0, 2, 3)); M = x.size / x.shape[1]\n"
        "close('batch', t['batch'], (x - m[None, :, None, None]) / np.sqrt(v[None, :, None, None] + 1e-5) * g + b)\n"
        "rm = 0.1 * m + 0.9 * t['mean0']; rv = 0.1 * v * M / (M - 1) + 0.9 * t['var0']\n"
        "close('running mean', t['mean'], rm)\n"
        "close('running variance', t['var'], rv)\n"
        "close('running', t['running'], (x - rm[None, :, None, None]) / np.sqrt(rv[None, :, None, None] + 1e-5) * g"
        " + b)\n"
        "r = t['rows'].astype(np.float64)\n"
        "mu = r.mean(axis=-1, keepdims=True); var = r.var(axis=-1, keepdims=True)\n"
        "close('layer', t['layer'], (r - mu) / np.sqrt(var + 1e-5) * t['g7'] + t['s7'])\n"
        "close('rms', t['rms'], r / np.sqrt((r * r).mean(axis=-1, keepdims=True) + 1e-5) * t['g7'])\n",
        {{"x", x.get()}, {"gain", gain.get()}, {"shift", shift.get()}, {"mean0", mean0.get()}, {"var0", var0.get()},
         {"mean", mean.get()}, {"var", var.get()}, {"batch", batch.get()}, {"running", running.get()},
         {"rows", rows.get()}, {"g7", g7.get()}, {"s7", s7.get()}, {"layer", layer.get()}, {"rms", rms.get()}});
    // There is one "ok" for each of the six comparisons, so a comparison that didn't run would
    // fail the test too.
    EXPECT_EQ(report, "ok\nok\nok\nok\nok\nok");
}

TEST_F(AiNorm, BatchNormStatisticsFollowTheMode) {
    tensor_ptr gain = make({2}, {1, 1});
    tensor_ptr shift = make({2});
    tensor_ptr mean = make({2});
    tensor_ptr var = make({2}, {1, 1});
    // The channels are the columns: 1, 2, 3, 6 and 10, 20, 30, 40.
    tensor_ptr x = make({4, 2}, {1, 10, 2, 20, 3, 30, 6, 40});
    tensor_ptr y(zt_ai_batchnorm(x.get(), gain.get(), shift.get(), mean.get(), var.get(), true, 0.1f));
    ASSERT_NE(y, nullptr);
    for (int c = 0; c < 2; c++) {
        double sum = 0, squares = 0;
        for (int n = 0; n < 4; n++) sum += y->data[n * 2 + c], squares += y->data[n * 2 + c] * y->data[n * 2 + c];
        EXPECT_NEAR(sum / 4, 0.0, 1e-6);
        // The output variance falls just short of 1 because 1e-5 is added under the root: for the
        // first channel it is 3.5 / 3.50001.
        EXPECT_NEAR(squares / 4, 1.0, 1e-4);
    }
    // Batch means 3 and 25; unbiased variances 14/3 and 500/3.
    EXPECT_NEAR(mean->data[0], 0.3f, 1e-6);
    EXPECT_NEAR(mean->data[1], 2.5f, 1e-5);
    // The squared distances from the mean 3 are 4, 1, 0 and 9, in sum 14. Divided by 3 and
    // weighted by 0.1, with 0.9 of the old variance 1, they give about 1.367.
    EXPECT_NEAR(var->data[0], 0.1f * 14.0f / 3.0f + 0.9f, 1e-5);
    EXPECT_NEAR(var->data[1], 0.1f * 500.0f / 3.0f + 0.9f, 1e-3);

    // One pixel per channel in training mode, and evaluation mode: the running values, unchanged.
    tensor_ptr fresh_mean = make({2});
    // New tensors are needed here, because the training call above has already moved mean and var.
    tensor_ptr fresh_var = make({2}, {1, 1});
    tensor_ptr pixel = make({1, 2, 1, 1}, {3, -4});
    // A single value has no spread, and the unbiased variance would divide by 1 - 1 = 0. Training
    // mode therefore falls back on the running values and leaves them as they were, so both modes
    // give the same numbers.
    for (bool training : {true, false}) {
        SCOPED_TRACE(training ? "one pixel, training" : "evaluation");
        tensor_ptr out(
            zt_ai_batchnorm(pixel.get(), gain.get(), shift.get(), fresh_mean.get(), fresh_var.get(), training, 0.1f));
        ASSERT_NE(out, nullptr);
        EXPECT_FLOAT_EQ(out->data[0], 3 / std::sqrt(1 + 1e-5f));
        EXPECT_FLOAT_EQ(out->data[1], -4 / std::sqrt(1 + 1e-5f));
        EXPECT_EQ(data_of(fresh_mean.get()), (std::vector<float>{0, 0}));
        EXPECT_EQ(data_of(fresh_var.get()), (std::vector<float>{1, 1}));
    }
    // One axis leaves no room for channels. The layer answers null and puts the reason in the last
    // error.
    tensor_ptr flat = make({4});
    EXPECT_EQ(zt_ai_batchnorm(flat.get(), gain.get(), shift.get(), mean.get(), var.get(), true, 0.1f), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "batch norm precisa de [lote, canais, ...]");
}

TEST_F(AiNorm, RowNormsOfKnownRows) {
    tensor_ptr ones = make({4}, {1, 1, 1, 1});
    tensor_ptr shift = make({4}, {0.5f, 0.5f, 0.5f, 0.5f});
    // Rows of equal numbers have zero variance. The 1e-5 under the root keeps the division from
    // being 0 / 0, so the normalised values are exactly 0 and just the shift of 0.5 remains.
    tensor_ptr equal = make({2, 4}, {7, 7, 7, 7, -2, -2, -2, -2});
    tensor_ptr layer(zt_ai_norm(equal.get(), ones.get(), shift.get(), false));
    ASSERT_NE(layer, nullptr);
    for (float v : data_of(layer.get())) EXPECT_EQ(v, 0.5f);
    tensor_ptr two = make({2}, {1, 1});
    tensor_ptr pair = make({1, 2}, {3, 4});
    tensor_ptr rms(zt_ai_norm(pair.get(), two.get(), nullptr, true));
    ASSERT_NE(rms, nullptr);
    // The mean isn't subtracted in this form: the squares 9 and 16 average 12.5, so 3 becomes
    // about 0.849 and 4 about 1.131.
    EXPECT_FLOAT_EQ(rms->data[0], 3 / std::sqrt(12.5f + 1e-5f));
    EXPECT_FLOAT_EQ(rms->data[1], 4 / std::sqrt(12.5f + 1e-5f));
}

TEST_F(AiNorm, DropoutFollowsTheTrainingFlag) {
    tensor_ptr x = make({4000});
    // The values run from 1 to 7 and none is zero, so a zero in the output can only be a dropped
    // element.
    for (size_t i = 0; i < x->count; i++) x->data[i] = 1.0f + static_cast<float>(i % 7);
    struct row {
        const char* name;
        bool training;
        float p;
    } unchanged[] = {{"evaluation mode", false, 0.5f}, {"probability 0 in training", true, 0},
                     {"probability 0 in evaluation", false, 0}, {"negative probability", true, -1}};
    for (const row& r : unchanged) {
        SCOPED_TRACE(r.name);
        // Dropout takes no mode argument, unlike batch norm; it reads a shared flag, which has to
        // be set before each call and stays set afterwards.
        zt_ai_set_training(r.training);
        tensor_ptr y(zt_ai_dropout(x.get(), r.p));
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(data_of(y.get()), data_of(x.get()));
    }
    zt_ai_set_training(true);
    zt_tensor_seed(1);
    tensor_ptr half(zt_ai_dropout(x.get(), 0.5f));
    size_t kept = 0;
    for (size_t i = 0; i < x->count; i++) {
        if (half->data[i] != 0) {
            kept++;
            // Survivors are divided by the share that is kept, 1 - 0.5, which doubles them and
            // keeps the expected sum unchanged.
            EXPECT_FLOAT_EQ(half->data[i], 2 * x->data[i]);
        }
    }
    // For 4000 elements the kept share has a standard deviation of about 0.008, so the margin of
    // 0.05 is more than six times that.
    EXPECT_NEAR(static_cast<double>(kept) / x->count, 0.5, 0.05);
    // A probability of 1 or more is capped at 0.999.
    tensor_ptr big = make({20000});
    for (size_t i = 0; i < big->count; i++) big->data[i] = 1;
    // With the cap, one element in a thousand survives, about 20 of 20000, and each is scaled by 1
    // / 0.001 = 1000. The bounds below leave room for chance around 20.
    tensor_ptr most(zt_ai_dropout(big.get(), 3.0f));
    size_t survivors = 0;
    for (size_t i = 0; i < big->count; i++) {
        if (most->data[i] != 0) {
            survivors++;
            // The tolerance is needed because 0.999 has no exact float form, so the scale is only
            // close to 1000.
            EXPECT_NEAR(most->data[i], 1000.0f, 0.05f);
        }
    }
    EXPECT_GE(survivors, 5u);
    EXPECT_LE(survivors, 45u);
}

TEST_F(AiNorm, BatchNormBlockKeepsRunningValuesOutOfTheGradient) {
    zt_block* source = tensor_block("1 2; 3 4; 5 7");
    zt_block* bn = block("AI.BatchNorm");
    ASSERT_TRUE(source && bn);
    ASSERT_TRUE(zt_block_connect(bn, 0, source, 0));
    // The registry may already hold parameters of other blocks, so the test counts from here. The
    // block adds its four while it is evaluated, when the input shows how many channels there are.
    int before = zt_tensor_param_count();
    EXPECT_EQ(evaluate(bn), "");
    ASSERT_NE(output_of(bn), nullptr);
    ASSERT_EQ(zt_tensor_param_count(), before + 4);
    // Gain, shift, running mean, running variance in that order.
    EXPECT_EQ(data_of(zt_tensor_param_at(before)), (std::vector<float>{1, 1}));
    EXPECT_EQ(zt_tensor_param_at(before)->requires_grad, 1);
    EXPECT_EQ(zt_tensor_param_at(before + 1)->requires_grad, 1);
    // The running values share the registry with the weights but require no gradient, so a
    // backward pass doesn't treat them as weights.
    EXPECT_EQ(zt_tensor_param_at(before + 2)->requires_grad, 0);
    EXPECT_EQ(zt_tensor_param_at(before + 3)->requires_grad, 0);
    // The first column 1, 3, 5 has mean 3, and a tenth of it is 0.3. One evaluation of the block
    // has thus made one training update.
    EXPECT_NEAR(zt_tensor_param_at(before + 2)->data[0], 0.3f, 1e-6);
}

class AiNormScripts : public AiScripts {};

TEST_F(AiNormScripts, BlocksRunInFlagScripts) {
    // Three equal numbers give zeros from layer norm, which also shows that a new block's shift
    // starts at 0. The dropout row expects its input back despite a probability of 0.9, because
    // evaluation mode was set first.
    const libscript::script_row rows[] = {
        {"batch norm of a list", [&] { return r("AI.BatchNorm", {from("1 2 3")}); }, nullptr,
         "batch norm precisa de [lote, canais, ...]"},
        {"layer norm", [&] { return list(r("AI.LayerNorm", {from("2 2 2")})); }, "JSON [0,0,0]"},
        {"rms norm shape", [&] { return r("Tensor.Shape", {r("AI.RMSNorm", {r("Tensor.Zeros", {"3,4"})})}); },
         "text \"3,4\""},
        {"dropout after evaluation mode",
         [&] {
             // The mode block must run before dropout does, since the flag counts at the moment
             // dropout is evaluated.
             then(r("AI.EvalMode"));
             return list(r("AI.Dropout", {from("1 2 3"), "0.9"}));
         },
         "JSON [1,2,3]"},
        {"dropout with probability 0", [&] { return list(r("AI.Dropout", {from("1 2 3"), "0"})); }, "JSON [1,2,3]"},
    };
    for (const auto& row : rows) check(row);
}

}  // namespace
