// The tensor arithmetic, shape and reduction blocks in flag scripts: inputs as
// matrix texts, lists, numbers and other tensors; results read back as lists
// and shape texts; failures as the messages the runs end with.
#include <gtest/gtest.h>

#include "tensor_script_fixture.h"

namespace {

using libscript::script_row;
using tensor_script::TensorScripts;

// Runs the tensor blocks through whole scripts and compares what the last reporter gives with an
// expected description. Each row has a name, a function that builds the reporter, the expected
// value and, for failures, the message the run ends with. Tensors are usually read back as JSON
// lists, or as shape text where only the sizes matter. A failing row expects "unset", because the
// run stops before the result is stored. Axes and positions in these scripts count from 1, and
// some blocks take axis 0 as the last one.
TEST_F(TensorScripts, ArithmeticBroadcastsAndConvertsItsInputs) {
    // The row [10, 20] is added to both matrix rows, so 1 + 10 = 11 and 4 + 20 = 24. The list [[5,
    // 6]] keeps its two levels and meets a tensor of shape 1,2, hence the nested result. Sizes 3
    // and 2 cannot be stretched to each other, as neither is 1. Bad text in either input fails
    // with the parser's own message. In the matrix product the first row gives 1*1 + 2*1 = 3 and
    // the second 3 + 4 = 7.
    check_all({
        {"a matrix plus a row", [this] { return list(r("Tensor.Add", {text("1, 2; 3, 4"), text("10, 20")})); },
         "JSON [[11,22],[13,24]]"},
        {"a tensor plus a number", [this] { return list(r("Tensor.Add", {r("Tensor.Range", {"1", "3"}), "1"})); },
         "JSON [2,3,4]"},
        {"a list minus a tensor",
         [this] { return list(r("Tensor.Sub", {text("[[5, 6]]"), r("Tensor.Full", {"1", "1,2"})})); },
         "JSON [[4,5]]"},
        {"times", [this] { return list(r("Tensor.Mul", {text("1, 2, 3"), text("2")})); }, "JSON [2,4,6]"},
        {"divided by", [this] { return list(r("Tensor.Div", {text("1, 3"), text("2, 4")})); }, "JSON [0.5,0.75]"},
        {"shapes that do not meet", [this] { return list(r("Tensor.Add", {text("1, 2, 3"), text("1, 2")})); },
         "unset", "formas [3] e [2] não combinam (eixo 1)"},
        {"an input that is no tensor", [this] { return list(r("Tensor.Mul", {text("1, x"), text("2")})); },
         "unset", "'1, x' não é um número nem uma lista de números"},
        {"a second input that is no tensor", [this] { return list(r("Tensor.Mul", {text("2"), text("1; 2, 3")})); },
         "unset", "as linhas da matriz têm tamanhos diferentes (1 e 2)"},
        {"matrix product", [this] { return list(r("Tensor.MatMul", {text("1, 2; 3, 4"), text("1; 1")})); },
         "JSON [[3],[7]]"},
        {"matrix product of sizes that differ",
         [this] { return list(r("Tensor.MatMul", {text("1, 2; 3, 4"), text("1; 1; 1")})); }, "unset",
         "produto [2, 2] @ [3, 1]: as colunas da primeira (2) têm de ser as linhas da segunda (3)"},
    });
}

// A missing exponent means 2, and so does one that is not a number: 3 with "x" gives 9 instead of
// an error. A text with a single number becomes a scalar and reads back as 9, not [9]. The inputs
// are chosen to have exact results, since the JSON text is compared literally.
TEST_F(TensorScripts, PowersAndFunctionsOfEachElement) {
    check_all({
        {"squares by default", [this] { return list(r("Tensor.Pow", {text("1, 2, 3")})); }, "JSON [1,4,9]"},
        {"a root as a power", [this] { return list(r("Tensor.Pow", {text("4, 9"), "0.5"})); }, "JSON [2,3]"},
        {"a power that is no number falls back to 2",
         [this] { return list(r("Tensor.Pow", {text("3"), text("x")})); }, "JSON 9"},
        {"exp", [this] { return list(r("Tensor.Exp", {text("0, 0")})); }, "JSON [1,1]"},
        {"log", [this] { return list(r("Tensor.Log", {text("1")})); }, "JSON 0"},
        {"sqrt", [this] { return list(r("Tensor.Sqrt", {text("16, 25")})); }, "JSON [4,5]"},
        {"abs", [this] { return list(r("Tensor.Abs", {text("-1.5, 2; 0, -3")})); }, "JSON [[1.5,2],[0,3]]"},
    });
}

// Reshape keeps the numbers in row order, so 1 to 6 as 3,2 becomes [1,2], [3,4], [5,6]. When a
// tensor is wired into the shape input only its sizes count, which is why zeros serve as the
// model. Flatten keeps the first axis and multiplies the rest, 3 * 4 = 12, and leaves a single
// axis as it is. Flip reverses the first axis by default, and the last for axis 0.
TEST_F(TensorScripts, ShapeBlocksRearrangeTheSameNumbers) {
    // The transpose row with -2147483648 uses the lowest 32-bit integer, from which one cannot be
    // subtracted without overflow. The expected message names -2147483645, three above the typed
    // number, so it is not an echo of the input. Changing how axes are converted can change this
    // text.
    check_all({
        {"reshape flattens by default", [this] { return list(r("Tensor.Reshape", {text("1, 2; 3, 4")})); },
         "JSON [1,2,3,4]"},
        {"reshape to a typed shape",
         [this] { return list(r("Tensor.Reshape", {r("Tensor.Range", {"1", "6"}), "3,2"})); },
         "JSON [[1,2],[3,4],[5,6]]"},
        {"reshape to a wired tensor's shape",
         [this] { return list(r("Tensor.Reshape", {r("Tensor.Range", {"1", "4"}), r("Tensor.Zeros", {"2,2"})})); },
         "JSON [[1,2],[3,4]]"},
        {"reshape to a size that does not fit",
         [this] { return list(r("Tensor.Reshape", {r("Tensor.Range", {"1", "4"}), "5"})); }, "unset",
         "a forma nova tem 5 números e o tensor [4] tem 4"},
        {"transpose by default", [this] { return list(r("Tensor.Transpose", {text("1, 2, 3; 4, 5, 6")})); },
         "JSON [[1,4],[2,5],[3,6]]"},
        {"transpose with axis 0 as the last",
         [this] { return shape(r("Tensor.Transpose", {r("Tensor.Zeros", {"2,3"}), "1", "0"})); }, "text \"3,2\""},
        {"transpose of an axis that is not there",
         [this] { return shape(r("Tensor.Transpose", {r("Tensor.Zeros", {"2,3"}), "1", "3"})); }, "unset",
         "eixo 3 não existe num tensor de 2 eixos"},
        {"transpose of the lowest axis number",
         [this] { return shape(r("Tensor.Transpose", {r("Tensor.Zeros", {"2,3"}), "-2147483648", "1"})); },
         "unset", "eixo -2147483645 não existe num tensor de 2 eixos"},
        {"flatten keeps the batch", [this] { return shape(r("Tensor.Flatten", {r("Tensor.Zeros", {"2,3,4"})})); },
         "text \"2,12\""},
        {"flatten of one axis", [this] { return shape(r("Tensor.Flatten", {r("Tensor.Zeros", {"5"})})); },
         "text \"5\""},
        {"flip on the first axis", [this] { return list(r("Tensor.Flip", {text("1, 2; 3, 4")})); },
         "JSON [[3,4],[1,2]]"},
        {"flip with axis 0 flips the last", [this] { return list(r("Tensor.Flip", {text("1, 2; 3, 4"), "0"})); },
         "JSON [[2,1],[4,3]]"},
    });
}

// Both ends of a slice are included, so 2 to 4 gives three elements. An end past the axis is cut,
// 99 becoming 5, but a start after the end is an error and not an empty tensor. Gather is
// stricter: it keeps the asked order and repeats, as 2, 1, 2 shows, yet refuses row 3 of two
// instead of cutting it.
TEST_F(TensorScripts, SlicesRowsAndGatherCutPositionsInclusively) {
    check_all({
        {"slice 2 to 4", [this] { return list(r("Tensor.Slice", {r("Tensor.Range", {"1", "5"}), "1", "2", "4"})); },
         "JSON [2,3,4]"},
        {"slice 4 to 3 is empty",
         [this] { return list(r("Tensor.Slice", {r("Tensor.Range", {"1", "5"}), "1", "4", "3"})); }, "unset",
         "fatia vazia (de 4 até 3 num eixo de 5)"},
        {"slice of the second axis",
         [this] { return list(r("Tensor.Slice", {text("1, 2, 3; 4, 5, 6"), "2", "2", "3"})); },
         "JSON [[2,3],[5,6]]"},
        {"slice past the end is cut",
         [this] { return list(r("Tensor.Slice", {r("Tensor.Range", {"1", "5"}), "1", "4", "99"})); },
         "JSON [4,5]"},
        {"slice by default", [this] { return list(r("Tensor.Slice", {r("Tensor.Range", {"1", "5"})})); },
         "JSON [1,2]"},
        {"rows 1 to 10 of three", [this] { return list(r("Tensor.Rows", {text("1, 2; 3, 4; 5, 6"), "1", "10"})); },
         "JSON [[1,2],[3,4],[5,6]]"},
        {"rows 2 to 3", [this] { return list(r("Tensor.Rows", {text("1; 2; 3"), "2", "3"})); }, "JSON [[2],[3]]"},
        {"gather rows", [this] { return list(r("Tensor.Gather", {text("1, 2; 3, 4"), text("2, 1, 2")})); },
         "JSON [[3,4],[1,2],[3,4]]"},
        {"gather a row that is not there", [this] { return list(r("Tensor.Gather", {text("1, 2; 3, 4"), text("3")})); },
         "unset", "linha 3 não existe (há 2)"},
    });
}

// Unlike the arithmetic blocks, this one does not convert its inputs: a text or list is skipped,
// so "[9, 9]" adds nothing to the result. That is why the rows wrap literal numbers in
// Tensor.From. One tensor is enough, while none is an error. Shapes [2, 2] and [2, 3] fail on axis
// 1 because their second axes differ; only the joined axis may differ.
TEST_F(TensorScripts, ConcatJoinsOnlyTensors) {
    check_all({
        {"two tensors on the first axis",
         [this] { return list(r("Tensor.Concat", {r("Tensor.From", {text("1, 2")}), r("Tensor.Range", {"3", "4"})})); },
         "JSON [1,2,3,4]"},
        {"two tensors on the second axis",
         [this] {
             // Two tensors of shape 2,1 joined on axis 2 give 2,2, with each zero beside its row's
             // number. On the default first axis the result would have four rows.
             return list(r("Tensor.Concat", {r("Tensor.From", {text("1; 2")}), r("Tensor.Zeros", {"2,1"}), "2"}));
         },
         "JSON [[1,0],[2,0]]"},
        {"only b", [this] { return list(r("Tensor.Concat", {"", r("Tensor.Range", {"1", "2"})})); }, "JSON [1,2]"},
        {"a list on a and a tensor on b",
         [this] { return list(r("Tensor.Concat", {text("[9, 9]"), r("Tensor.Range", {"1", "2"})})); },
         "JSON [1,2]"},
        {"no tensor", [this] { return list(r("Tensor.Concat", {text("1, 2"), text("3")})); }, "unset",
         "concatene precisa de pelo menos um tensor"},
        {"shapes that do not join",
         [this] { return list(r("Tensor.Concat", {r("Tensor.Zeros", {"2,2"}), r("Tensor.Zeros", {"2,3"})})); },
         "unset", "não dá para juntar [2, 2] e [2, 3] no eixo 1 (os outros eixos têm de ser iguais)"},
    });
}

// Where answers positions from 1 and looks for 0 by default; a value that is not found gives a
// tensor of size 0, not an error, so that row reads the shape. Reducing an axis removes it: axis 1
// adds down the columns, 1 + 3 and 2 + 4, and axis 2 along the rows, 1 + 2 and 3 + 4.
TEST_F(TensorScripts, ReductionsAndSearches) {
    // Sum and max refuse axis 0 and mean refuses -1, while ArgMax takes 0 as the last axis. An
    // axis below 1 gets a shorter message than one past the end, which also tells how many axes
    // there are. ArgMax on axis 1 compares 1 with 7, 5 with 2 and 3 with 9, giving rows 2, 1, 2.
    check_all({
        {"where", [this] { return list(r("Tensor.Where", {text("1, 0, 1"), "1"})); }, "JSON [1,3]"},
        {"where by default looks for 0", [this] { return list(r("Tensor.Where", {text("1, 0, 1")})); }, "JSON [2]"},
        {"where of a missing value", [this] { return shape(r("Tensor.Where", {text("1, 0, 1"), "5"})); },
         "text \"0\""},
        {"sum", [this] { return list(r("Tensor.Sum", {text("1, 2; 3, 4")})); }, "JSON 10"},
        {"mean", [this] { return list(r("Tensor.Mean", {text("1, 2; 3, 4")})); }, "JSON 2.5"},
        {"sum on axis 1", [this] { return list(r("Tensor.SumAxis", {text("1, 2; 3, 4")})); }, "JSON [4,6]"},
        {"sum on axis 2", [this] { return list(r("Tensor.SumAxis", {text("1, 2; 3, 4"), "2"})); }, "JSON [3,7]"},
        {"sum on axis 0", [this] { return list(r("Tensor.SumAxis", {text("1, 2; 3, 4"), "0"})); }, "unset",
         "eixo 0 não existe"},
        {"sum on axis 3", [this] { return list(r("Tensor.SumAxis", {text("1, 2; 3, 4"), "3"})); }, "unset",
         "eixo 3 não existe num tensor de 2 eixos"},
        {"mean on axis 2", [this] { return list(r("Tensor.MeanAxis", {text("1, 2; 3, 4"), "2"})); },
         "JSON [1.5,3.5]"},
        {"mean on axis -1", [this] { return list(r("Tensor.MeanAxis", {text("1, 2; 3, 4"), "-1"})); }, "unset",
         "eixo -1 não existe"},
        {"max on axis 1", [this] { return list(r("Tensor.MaxAxis", {text("1, 5; 3, 4")})); }, "JSON [3,5]"},
        {"max on axis 0", [this] { return list(r("Tensor.MaxAxis", {text("1, 5; 3, 4"), "0"})); }, "unset",
         "eixo 0 não existe"},
        {"argmax on axis 1", [this] { return list(r("Tensor.ArgMax", {text("1, 5, 3; 7, 2, 9")})); },
         "JSON [2,1,2]"},
        {"argmax on axis 2", [this] { return list(r("Tensor.ArgMax", {text("1, 5, 3; 7, 2, 9"), "2"})); },
         "JSON [2,3]"},
        {"argmax with axis 0 as the last", [this] { return list(r("Tensor.ArgMax", {text("1, 5, 3; 7, 2, 9"), "0"})); },
         "JSON [2,3]"},
    });
}

// These rows skip the conversion to a list, so the stored value is still a block and its
// description comes from the tensor's display text after the word "bloco". Two elements are
// listed, twelve are left out in favour of the shape alone, and a scalar shows its number without
// a shape.
TEST_F(TensorScripts, ResultsShowByTheirShape) {
    check_all({
        {"a small tensor shows its elements", [this] { return r("Tensor.Add", {text("1, 2"), text("1")}); },
         "bloco tensor [2] (2, 3)"},
        {"a scalar shows its value", [this] { return r("Tensor.Sum", {text("1, 2")}); }, "bloco tensor 3"},
        {"a large tensor shows its shape", [this] { return r("Tensor.Abs", {r("Tensor.Zeros", {"3,4"})}); },
         "bloco tensor [3, 4]"},
    });
}

}  // namespace
