// The tensor data blocks run in flag scripts: tensors made from texts, lists,
// numbers, files and other tensors, read back by their shape text, sizes,
// elements, lists and images; files written and read; gradients and
// parameters; and the library's registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tensor_script_fixture.h"
#include "tensor_test_support.h"
#include "zt_doc.h"
#include "zt_image.h"
#include "zt_library.h"
#include "zt_tensor.h"
#include "zt_tensor_file.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"
#include "zt_type.h"

namespace {

using libscript::arg;
using libscript::script_row;
using tensor_script::TensorScripts;

// Runs small block scripts and compares the text of the variable r with what is expected. Most
// tests hand check_all a table of rows: a name, a lambda that wires the blocks, the expected value
// and, for a script that must fail, "unset" with the error message. A lambda may first queue
// statements through then or set, and these run before the value it returns is worked out. The
// other tests look at registration data or compare with the random generator directly.
// TensorFileScripts adds a folder for the tests that read and write files.
TEST_F(TensorScripts, MakingBlocksGiveTheirShapesAndValues) {
    // Range steps by 1 from its start and stops before it would pass its end, so 1 to 1.5 gives
    // only 1, 0.5 to 2.5 gives three numbers, and 5 to 1 gives an empty tensor, not an error. A
    // text that is no number fills Full with 0. The random rows check only what chance cannot
    // change: a range of 2 to 2, a shape, a count.
    check_all({
        {"zeros of a typed shape", [this] { return shape(r("Tensor.Zeros", {"2,3"})); }, "text \"2,3\""},
        {"zeros take the shape of a wired tensor",
         [this] { return list(r("Tensor.Zeros", {r("Tensor.Range", {"1", "3"})})); }, "JSON [0,0,0]"},
        {"zeros with seven axes",
         [this] { return shape(r("Tensor.Zeros", {"2,3,4,5,6,7,8"})); }, "unset",
         "forma com eixos demais (máximo 6)"},
        {"zeros of a scalar shape", [this] { return shape(r("Tensor.Zeros", {""})); }, "text \"\""},
        {"full", [this] { return list(r("Tensor.Full", {"2.5", "2,2"})); }, "JSON [[2.5,2.5],[2.5,2.5]]"},
        {"full with a value that is no number",
         [this] { return list(r("Tensor.Full", {text("x"), "3"})); }, "JSON [0,0,0]"},
        {"range 1 to 10", [this] { return list(r("Tensor.Range", {"1", "10"})); },
         "JSON [1,2,3,4,5,6,7,8,9,10]"},
        {"range 1 to 1.5", [this] { return list(r("Tensor.Range", {"1", "1.5"})); }, "JSON [1]"},
        {"range 5 to 1 is empty", [this] { return shape(r("Tensor.Range", {"5", "1"})); }, "text \"0\""},
        {"range from a fraction", [this] { return list(r("Tensor.Range", {"0.5", "2.5"})); },
         "JSON [0.5,1.5,2.5]"},
        {"rand between 2 and 2", [this] { return list(r("Tensor.Rand", {"2", "2", "3"})); }, "JSON [2,2,2]"},
        {"randn keeps its shape", [this] { return shape(r("Tensor.Randn", {"4,1"})); }, "text \"4,1\""},
        {"perm holds 1 to n",
         [this] { return r("Tensor.Numel", {r("Tensor.Perm", {"5"})}); }, "int 5"},
    });
}

TEST_F(TensorScripts, FromReadsTextsListsNumbersAndTensors) {
    // The first line of a text sets the width. In "1, 2; 3" the second line has one number against
    // two, and the message names both lengths, 2 and 1. A lone number makes a tensor without axes,
    // so its list is a bare 7 and not [7].
    check_all({
        {"rows of a text", [this] { return list(from("1, 2; 3, 4")); }, "JSON [[1,2],[3,4]]"},
        {"shape of rows", [this] { return shape(from("1, 2, 3; 4, 5, 6")); }, "text \"2,3\""},
        {"a number is a scalar", [this] { return shape(r("Tensor.From", {"7"})); }, "text \"\""},
        {"a scalar's list is a number", [this] { return list(r("Tensor.From", {"7"})); }, "JSON 7"},
        {"a tensor gives a copy of itself",
         [this] { return list(r("Tensor.From", {r("Tensor.Range", {"1", "4"})})); }, "JSON [1,2,3,4]"},
        {"ragged rows", [this] { return shape(from("1, 2; 3")); }, "unset",
         "as linhas da matriz têm tamanhos diferentes (2 e 1)"},
    });
}

TEST_F(TensorScripts, ReadingBlocksAnswerSizesAndElements) {
    // Axes and elements count from 1, and elements run along the rows, so element 4 of "1, 2; 3,
    // 4" is the last one. An axis that does not exist answers 0, while an element that does not
    // exist is an error. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, an element that
    // exists, so the error shows that the index is checked at its full width.
    check_all({
        {"shape of a 3-axis tensor", [this] { return shape(r("Tensor.Zeros", {"3,32,32"})); },
         "text \"3,32,32\""},
        {"dim 1", [this] { return r("Tensor.Dim", {r("Tensor.Zeros", {"2,3"}), "1"}); }, "int 2"},
        {"dim 2", [this] { return r("Tensor.Dim", {r("Tensor.Zeros", {"2,3"}), "2"}); }, "int 3"},
        {"dim 3 of two axes", [this] { return r("Tensor.Dim", {r("Tensor.Zeros", {"2,3"}), "3"}); }, "int 0"},
        {"dim 0", [this] { return r("Tensor.Dim", {r("Tensor.Zeros", {"2,3"}), "0"}); }, "int 0"},
        {"numel", [this] { return r("Tensor.Numel", {r("Tensor.Zeros", {"2,3"})}); }, "int 6"},
        {"numel of a list", [this] { return r("Tensor.Numel", {text("[[1,2],[3,4],[5,6]]")}); }, "int 6"},
        {"item of a whole number is an integer", [this] { return r("Tensor.Item", {from("1, 2; 3, 4"), "4"}); },
         "int 4"},
        {"item of a fraction is a real", [this] { return r("Tensor.Item", {from("2.5"), "1"}); }, "real 2.5"},
        {"item past the end", [this] { return r("Tensor.Item", {r("Tensor.Zeros", {"2,3"}), "7"}); }, "unset",
         "elemento 7 não existe (há 6)"},
        {"item 0", [this] { return r("Tensor.Item", {r("Tensor.Zeros", {"2,3"}), "0"}); }, "unset",
         "elemento 0 não existe (há 6)"},
        {"item beyond 32 bits is checked whole",
         [this] { return r("Tensor.Item", {r("Tensor.Zeros", {"2,3"}), "4294967297"}); }, "unset",
         "elemento 4294967297 não existe (há 6)"},
    });
}

// Runs one script twice, seeding with 42 and then drawing five numbers, and holds the second text
// against the first. Without the seed the second round would go on from where the first left the
// generator.
TEST_F(TensorScripts, SeedMakesRandomTensorsRepeatable) {
    std::string first;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // Both rounds start with the machine stopped and no blocks, globals or statements left
        // over, so an r from the first round cannot pass for the result of the second.
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        statements_.clear();
        then(r("Tensor.Seed", {"42"}));
        EXPECT_EQ(run_setting_r(list(r("Tensor.Randn", {"5"}))), "");
        const std::string value = r_value();
        // rfind from position 0 tests only the start of the text. Without this check, two rounds
        // that left the same wrong value would compare equal and pass.
        EXPECT_EQ(value.rfind("JSON [", 0), 0u) << value;
        if (round == 0) first = value;
        else EXPECT_EQ(value, first);
    }
}

// A draw of any size gives the generator's own numbers in order and leaves it
// just past them: a draw long enough to run on a worker gives what drawing one
// number at a time gives, and the draw after it goes on from there (an odd
// count of normal numbers leaves the second of a pair for the next draw).
TEST_F(TensorScripts, DrawsOfEverySizeFollowTheGeneratorsSequence) {
    // One draw to test. normal picks both the inputs given to the block and the formula that
    // predicts its numbers, and count is passed on as the shape of a single axis.
    struct row {
        const char* name;
        const char* type;
        bool normal;
        int count;
    };
    // The long counts are 2^20 + 1 and 2^20 + 7. The normal counts are odd on purpose: 5 numbers
    // use two whole pairs and half of a third, so the next draw has to begin with the other half.
    const row rows[] = {
        {"a few normal numbers", "Tensor.Randn", true, 5},
        {"many normal numbers, an odd count", "Tensor.Randn", true, 1048577},
        {"a few uniform numbers", "Tensor.Rand", false, 5},
        {"many uniform numbers", "Tensor.Rand", false, 1048583},
    };
    // A uniform draw asks for the range 2 to 5, so the scaling is tested together with the
    // sequence.
    auto draw = [this](const row& c, const char* shape) {
        return c.normal ? r(c.type, {shape}) : r(c.type, {"2", "5", shape});
    };
    // The test does not release the tensor it gets here, and uses it only until the next round
    // clears the globals that hold it.
    auto tensor_named = [](const char* name) { return zt_tensor_of_value(zt_scope_lookup(name)); };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        statements_.clear();
        const std::string count = std::to_string(c.count);
        then(r("Tensor.Seed", {"7"}));
        // The long draw is stored by a statement of its own, so it is finished before the
        // three-number draw whose result goes into r. The wire has to be in place before the block
        // joins the script.
        int set_first = make("Variables.Set", {"first"});
        plug(set_first, 1, draw(c, count.c_str()));
        then(set_first);
        EXPECT_EQ(run_setting_r(draw(c, "3")), "");
        zt_tensor* first = tensor_named("first");
        zt_tensor* next = tensor_named("r");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(next, nullptr);
        // The lengths are settled first because the loops below run up to count and would find
        // nothing wrong with an empty tensor.
        ASSERT_EQ(first->count, static_cast<uint32_t>(c.count));
        ASSERT_EQ(next->count, 3u);
        // Puts the generator back at the start so that one() can replay the script's numbers. This
        // has to follow the run, which seeds and draws as well.
        zt_tensor_seed(7);
        // The uniform numbers are stretched by 5 - 2 = 3 and moved up by 2, so 0.5 becomes 3.5.
        // The comparison below is exact, so even a different rounding in the block would show up
        // as a mismatch.
        auto one = [&] { return c.normal ? zt_tensor_randn() : zt_tensor_rand() * 3.0f + 2.0f; };
        uint32_t differ = 0;
        // one() is called once per element, also after a mismatch, which keeps the replay in step.
        // Mismatches are counted instead of reported singly, as a wrong long draw could print a
        // million messages.
        for (uint32_t i = 0; i < first->count; i++) differ += first->data[i] != one() ? 1 : 0;
        EXPECT_EQ(differ, 0u);
        // There is no new seed here: one() now stands just past the numbers of the first draw,
        // which is where the second draw must have started.
        for (uint32_t i = 0; i < next->count; i++) EXPECT_EQ(next->data[i], one()) << "next draw, number " << i;
    }
}

TEST_F(TensorScripts, TheLibraryRegistersItsCategoryTypesAndDocumentation) {
    ASSERT_NE(library_->category, nullptr);
    EXPECT_STREQ(library_->category->name, "Tensores");
    EXPECT_FLOAT_EQ(library_->category->b, 0.95f);
    EXPECT_FLOAT_EQ(library_->category->dark_g, 0.30f);
    const zt_block_type* holder = zt_runtime_find_type(context, "Tensor._Valor");
    ASSERT_NE(holder, nullptr);
    // Neither count can be negative, so a sum of 0 means that the holder type has no inputs and no
    // outputs.
    EXPECT_EQ(holder->input_spec_count + holder->output_spec_count, 0);
    EXPECT_NE(holder->flags & 1, 0);
    // The whole table, in registration order, after the holder type.
    const std::vector<std::string> order = {
        "Tensor._Valor", "Tensor.Zeros", "Tensor.Full", "Tensor.Randn", "Tensor.Rand", "Tensor.Range",
        "Tensor.From", "Tensor.Bytes", "Tensor.Load", "Tensor.Save", "Tensor.Seed", "Tensor.Perm", "Tensor.Shape",
        "Tensor.Dim", "Tensor.Numel", "Tensor.Item", "Tensor.ToList", "Tensor.ToImage", "Tensor.Add",
        "Tensor.Sub", "Tensor.Mul", "Tensor.Div", "Tensor.MatMul", "Tensor.Pow", "Tensor.Exp", "Tensor.Log",
        "Tensor.Sqrt", "Tensor.Abs", "Tensor.Reshape", "Tensor.Transpose", "Tensor.Flatten", "Tensor.Slice",
        "Tensor.Rows", "Tensor.Gather", "Tensor.Concat", "Tensor.Flip", "Tensor.Where", "Tensor.Sum",
        "Tensor.Mean", "Tensor.SumAxis", "Tensor.MeanAxis", "Tensor.MaxAxis", "Tensor.ArgMax", "Tensor.Backward",
        "Tensor.Grad", "Tensor.Detach", "Tensor.Group", "Tensor.ZeroGrad", "Tensor.Params", "Tensor.ParamsSave",
        "Tensor.ParamsLoad"};
    std::vector<std::string> registered;
    for (int i = 0; i < zt_library_type_count(library_); i++) {
        registered.emplace_back(zt_library_types(library_)[i]->name);
    }
    // Comparing the whole lists catches a type that is missing, added or moved. A new block needs
    // its name in the list above at the place where it is registered.
    EXPECT_EQ(registered, order);

    // What is expected of one block type. A null output marks a block that gives no value, and
    // output_type is then not looked at. In spec, %1 and %2 stand for the inputs. A bar separates
    // the defaults, so "|1|1|2" gives the first of four inputs none and the others 1, 1 and 2.
    struct row {
        const char* id;
        int inputs;
        const char* output;
        int output_type;
        const char* function;
        const char* spec;
        const char* defaults;
    };
    for (const row& expected :
         {row{"Tensor.Zeros", 1, "tensor", ZT_TAG_BLOCK, "eval_zeros", "tensor de zeros com forma %1", "2,3"},
          row{"Tensor.Seed", 1, nullptr, 0, "eval_seed", "semente aleatória %1", "1"},
          row{"Tensor.Shape", 1, "texto", ZT_TAG_TEXT, "eval_shape", "forma de %1", nullptr},
          row{"Tensor.Item", 2, "valor", ZT_TAG_NADA, "eval_item", "elemento %2 de %1", "|1"},
          row{"Tensor.ToList", 1, "lista", ZT_TAG_JSON, "eval_to_list", "lista do tensor %1", nullptr},
          row{"Tensor.Bytes", 3, "tensor", ZT_TAG_BLOCK, "eval_from_bytes",
              "tensor dos bytes de %1 a partir de %2 com forma %3", "dados.bin|0|10"},
          row{"Tensor.ToImage", 4, "imagem", ZT_TAG_IMAGE, "eval_to_image",
              "imagem do tensor %1 de %2 a %3 em %4 colunas", "|0|1|0"},
          row{"Tensor.Pow", 2, "tensor", ZT_TAG_BLOCK, "eval_powk", "%1 elevado a %2 elemento a elemento", "|2"},
          row{"Tensor.Slice", 4, "tensor", ZT_TAG_BLOCK, "eval_slice", "fatia de %1 no eixo %2 de %3 até %4",
              "|1|1|2"},
          row{"Tensor.ArgMax", 2, "tensor", ZT_TAG_BLOCK, "eval_argmax", "posição do máximo de %1 no eixo %2", "|1"},
          row{"Tensor.Backward", 1, nullptr, 0, "eval_backward", "calcule os gradientes de %1", nullptr},
          row{"Tensor.Params", 0, "valor", ZT_TAG_NADA, "eval_param_count", "número de parâmetros", nullptr},
          row{"Tensor.ParamsLoad", 1, nullptr, 0, "eval_params_load", "carregue os parâmetros de %1",
              "modelo.ztt"}}) {
        SCOPED_TRACE(expected.id);
        const zt_block_type* type = zt_runtime_find_type(context, expected.id);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->input_spec_count, expected.inputs);
        // Tensor.Params takes no inputs, so it has no first one whose name could be read.
        if (expected.inputs > 0) {
            EXPECT_STREQ(type->input_specs[0].name, "a");
        }
        if (expected.output == nullptr) {
            EXPECT_EQ(type->output_spec_count, 0);
        } else {
            ASSERT_EQ(type->output_spec_count, 1);
            EXPECT_STREQ(type->output_specs[0].name, expected.output);
            EXPECT_EQ(type->output_specs[0].type, expected.output_type);
        }
        EXPECT_STREQ(type->spec, expected.spec);
        // EXPECT_STREQ treats two null pointers as equal and a null against a text as different,
        // so a row with nullptr demands that the type has no defaults at all.
        EXPECT_STREQ(type->defaults, expected.defaults);
        const zt_doc_entry* doc = zt_doc_find(expected.id);
        ASSERT_NE(doc, nullptr);
        EXPECT_STREQ(doc->function_name, expected.function);
        // The file that defines the evaluate: the block table's or the arithmetic's.
        const std::string source = doc->source_path != nullptr ? doc->source_path : "";
        EXPECT_TRUE(source == "libraries/zentro-tensor/src/zt_tensor_blocks.cpp" ||
                    source == "libraries/zentro-tensor/src/zt_tensor_math_blocks.cpp")
            << source;
    }
}

// Files for the file blocks, in a folder of the test's own.
class TensorFileScripts : public TensorScripts {
  protected:
    // A path in the folder as a text literal (too long for an input field).
    int path(const char* name) { return text((folder_ / name).c_str()); }
    // googletest builds a new fixture object for each test, so each one gets its own folder object
    // and does not depend on files another test wrote.
    temp_folder folder_;
};

TEST_F(TensorFileScripts, BytesReadsAFileIntoElements) {
    // The length 4 is needed because the first byte is zero: without it the string would end there
    // and the file would have no bytes. The path that comes back is the one the error messages
    // must quote.
    const std::string data = folder_.write("four.bin", std::string("\x00\x01\xff\x07", 4));
    // Only the path is put together here, and nothing is written to it.
    const std::string missing = folder_ / "missing.bin";
    // The messages passed with c_str() point into temporary strings that live until this call
    // ends, so the rows cannot simply be moved into a variable. An offset of 2.9 is cut to 2 and
    // leaves the bytes 255 and 7. A short read is an error that tells how many bytes came. After a
    // failed seek that number is 0, which is still enough when the shape asks for 0 elements.
    check_all({
        {"every byte", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "0", "4"})); }, "JSON [0,1,255,7]"},
        {"from an offset", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "1", "3"})); },
         "JSON [1,255,7]"},
        {"in a shape", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "0", "2,2"})); },
         "JSON [[0,1],[255,7]]"},
        {"a fractional offset is cut", [this] { return list(r("Tensor.Bytes", {path("four.bin"), text("2.9"), "2"})); },
         "JSON [255,7]"},
        {"more than the file holds", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "0", "10"})); },
         "unset", ("'" + data + "' não tem 10 bytes a partir de 0 (leu 4)").c_str()},
        {"past the end", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "9", "1"})); }, "unset",
         ("'" + data + "' não tem 1 bytes a partir de 9 (leu 0)").c_str()},
        {"a seek that fails", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "-1", "2"})); }, "unset",
         ("'" + data + "' não tem 2 bytes a partir de -1 (leu 0)").c_str()},
        {"a seek that fails with nothing to read",
         [this] { return shape(r("Tensor.Bytes", {path("four.bin"), "-1", "0"})); }, "text \"0\""},
        {"a missing file", [this] { return list(r("Tensor.Bytes", {path("missing.bin"), "0", "1"})); }, "unset",
         ("não abriu '" + missing + "': o arquivo não existe").c_str()},
        {"a bad shape", [this] { return list(r("Tensor.Bytes", {path("four.bin"), "0", "2,-2"})); }, "unset",
         "forma com tamanho negativo"},
    });
}

// Reads long enough to run on a worker give what short ones give, and fail
// with the same messages.
TEST_F(TensorFileScripts, ALongBytesReadGivesWhatAShortOneGives) {
    constexpr int SIZE = 1500000;
    std::string bytes(SIZE, '\0');
    // Seven times i alone would repeat every 256 bytes and hide a read that is off by a whole
    // block. The added i / 256 shifts each block by one: byte 0 is 0, while byte 256 is (1792 + 1)
    // % 256 = 1.
    for (int i = 0; i < SIZE; i++) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
    const std::string data = folder_.write("long.bin", bytes);
    // Goes through unsigned char because a byte above 127 would turn negative where char is
    // signed, while the block answers 0 to 255.
    auto byte_at = [&](int i) { return "int " + std::to_string(static_cast<unsigned char>(bytes[i])); };
    // Reads one element of a Bytes tensor. Elements count from 1 and file bytes from 0, so element
    // k read from an offset is byte offset + k - 1.
    auto item = [this](const char* offset, const char* shape, const char* which) {
        return r("Tensor.Item", {r("Tensor.Bytes", {path("long.bin"), offset, shape}), which});
    };
    // From offset 3, element 10 is byte 12 and element 1499990 is byte 1499992. In the shape
    // 1000,1500 element 1048577 is byte 2^20, which lies well inside the data and not at one of
    // its ends. From offset 10 only 1500000 - 10 = 1499990 bytes are left, five fewer than the row
    // asks for.
    check_all({
        {"short, its last byte", [&] { return item("3", "10", "10"); }, byte_at(12).c_str()},
        {"long, its first byte", [&] { return item("3", "1499990", "1"); }, byte_at(3).c_str()},
        {"long, its last byte", [&] { return item("3", "1499990", "1499990"); }, byte_at(1499992).c_str()},
        {"long, in a shape", [&] { return item("0", "1000,1500", "1048577"); }, byte_at(1048576).c_str()},
        {"long, more than the file holds", [&] { return item("10", "1499995", "1"); }, "unset",
         ("'" + data + "' não tem 1499995 bytes a partir de 10 (leu 1499990)").c_str()},
        {"long, a seek that fails", [&] { return item("-1", "1499995", "1"); }, "unset",
         ("'" + data + "' não tem 1499995 bytes a partir de -1 (leu 0)").c_str()},
    });
}

TEST_F(TensorFileScripts, SaveAndLoadKeepATensor) {
    const std::string saved = folder_ / "a/b/m.ztt";
    check({"saved into new folders and read back",
           [this] {
               // The save is queued as a statement, so the file exists by the time the Load block
               // opens it.
               then(r("Tensor.Save", {from("1, 2; 3, 4"), path("a/b/m.ztt")}));
               return list(r("Tensor.Load", {path("a/b/m.ztt")}));
           },
           "JSON [[1,2],[3,4]]"});
    // Magic, count, ndim, two sizes and four floats.
    EXPECT_EQ(folder_.read("a/b/m.ztt").size(), 4u + 4u + 4u + 8u + 16u);

    // The two owners keep the tensors alive, and the array below only lends their pointers to the
    // writer.
    tensor_test::tensor_ptr first = tensor_test::make({2}, {5, 6});
    tensor_test::tensor_ptr second = tensor_test::make({1}, {9});
    zt_tensor* both[] = {first.get(), second.get()};
    ASSERT_TRUE(zt_tensor_file_write((folder_ / "two.ztt").c_str(), both, 2));
    // A count of 0 needs no list. The file written is still valid, so Load has to complain that it
    // holds no tensor and not that the format is wrong.
    ASSERT_TRUE(zt_tensor_file_write((folder_ / "none.ztt").c_str(), nullptr, 0));
    folder_.write("junk.ztt", "not a tensor file");
    const std::string junk = folder_ / "junk.ztt";
    const std::string missing = folder_ / "missing.ztt";
    // Load gives only the first tensor of a file, so two.ztt answers [5,6] and the 9 is left out.
    check_all({
        {"the first of two", [this] { return list(r("Tensor.Load", {path("two.ztt")})); }, "JSON [5,6]"},
        {"a file without tensors", [this] { return list(r("Tensor.Load", {path("none.ztt")})); }, "unset",
         "o arquivo não tem nenhum tensor"},
        {"not a tensor file", [this] { return list(r("Tensor.Load", {path("junk.ztt")})); }, "unset",
         ("'" + junk + "' não é um arquivo de tensores (.ztt)").c_str()},
        {"a missing file", [this] { return list(r("Tensor.Load", {path("missing.ztt")})); }, "unset",
         ("não abriu '" + missing + "': o arquivo não existe").c_str()},
        {"saving what is no tensor",
         [this] {
             // The text has lines of unequal length, so it cannot become a tensor and the save
             // fails. The harmless value after it would set r if the script went on, so "unset"
             // shows that the error stopped it.
             then(r("Tensor.Save", {text("1, 2; 3"), path("bad.ztt")}));
             return list(from("1"));
         },
         "unset", "as linhas da matriz têm tamanhos diferentes (2 e 1)"},
    });
    // The input is refused before a file is made, so not even an empty one is left.
    EXPECT_FALSE(folder_.exists("bad.ztt"));
}

TEST_F(TensorScripts, ToImageMapsTheRangeToBytes) {
    // Text rows are image rows, so two rows of three numbers make an image 3 wide and 2 high. A
    // batch is laid out as a grid with one pixel between its pictures: four pictures of 3x2 in two
    // columns take 3 + 1 + 3 = 7 by 2 + 1 + 2 = 5. Five pictures of 2x2 come out 8 wide, which is
    // three columns with two gaps, and 5 high, which is two rows with one gap.
    check_all({
        {"a grey image", [this] { return r("Tensor.ToImage", {from("0, 1, 0.5; 1, 1, 1")}); }, "imagem [imagem 3x2]"},
        {"a batch of four in two columns",
         [this] { return r("Tensor.ToImage", {r("Tensor.Zeros", {"4,1,2,3"}), "0", "1", "2"}); },
         "imagem [imagem 7x5]"},
        {"a batch of five in automatic columns",
         [this] { return r("Tensor.ToImage", {r("Tensor.Zeros", {"5,3,2,2"})}); }, "imagem [imagem 8x5]"},
        {"one axis", [this] { return r("Tensor.ToImage", {from("1, 2")}); }, "unset",
         "imagem precisa de um tensor [A,L], [C,A,L] ou [lote,C,A,L]"},
        {"two channels", [this] { return r("Tensor.ToImage", {r("Tensor.Zeros", {"2,2,2"})}); }, "unset",
         "imagem com 2 canais (use 1 ou 3)"},
    });
    // The pixels of a grey image: lo..hi becomes 0..255, clamped, rounded.
    check({"levels", [this] { return r("Tensor.ToImage", {from("-1, 0, 1; 2, 3, 0.5"), "0", "2"}); },
           "imagem [imagem 3x2]"});
    // The check above leaves its result in r, so the pixels are read from that same image.
    const zt_value* value = zt_scope_lookup("r");
    ASSERT_NE(value, nullptr);
    zt_image* image = zt_value_as_image(value);
    ASSERT_NE(image, nullptr);
    // With the range 0 to 2 a number x becomes x / 2 * 255: 1 gives 127.5, rounded to 128, and 0.5
    // gives 63.75, rounded to 64. The -1 and the 3 lie outside the range and end at 0 and 255.
    const int expected[6] = {0, 0, 128, 255, 255, 64};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        // Starting from -1, which no pixel can hold, makes a call that fills in nothing fail the
        // checks.
        int red = -1, green = -1, blue = -1, alpha = -1;
        zt_image_get_pixel(image, i % 3, i / 3, &red, &green, &blue, &alpha);
        EXPECT_EQ(red, expected[i]);
        EXPECT_EQ(blue, expected[i]);
        EXPECT_EQ(alpha, 255);
    }
}

// Gradients and parameters, with a test layer whose one weight is p.
TEST_F(TensorScripts, BackwardFillsTheGradientsOfParameters) {
    // sum(p * p) has the gradient 2p; p holds 1.5 three times.
    auto loss_of_p = [this] { return r("Tensor.Sum", {r("Tensor.Mul", {var("p"), var("p")})}); };
    // Builds a fresh loss on each call, so two calls queue two separate passes over the same p.
    auto backward = [this, loss_of_p] { then(r("Tensor.Backward", {loss_of_p()})); };
    // Has to be queued before the blocks that read p, since the statements run in the order they
    // are added.
    auto param = [this] { set("p", r("TT.Param", {"3", "1.5"})); };
    // With p at 1.5 one pass gives 2 * 1.5 = 3 for each of the three numbers. Asking for a
    // gradient that was never filled is no error and answers zeros in the tensor's shape.
    check_all({
        {"one pass",
         [&] {
             param();
             backward();
             return list(r("Tensor.Grad", {var("p")}));
         },
         "JSON [3,3,3]"},
        {"no pass yet",
         [&] {
             param();
             return list(r("Tensor.Grad", {var("p")}));
         },
         "JSON [0,0,0]"},
        {"two passes add up",
         [&] {
             param();
             backward();
             // Backward adds to the gradient and does not replace it, so 3 + 3 = 6. A script that
             // trains in steps has to zero the gradients between them.
             backward();
             return list(r("Tensor.Grad", {var("p")}));
         },
         "JSON [6,6,6]"},
        {"zeroing every group",
         [&] {
             param();
             backward();
             then(r("Tensor.ZeroGrad", {""}));
             return list(r("Tensor.Grad", {var("p")}));
         },
         "JSON [0,0,0]"},
        {"zeroing another group",
         [&] {
             param();
             backward();
             // p was not made in the group "outro", so its gradient stays at 3.
             then(r("Tensor.ZeroGrad", {"outro"}));
             return list(r("Tensor.Grad", {var("p")}));
         },
         "JSON [3,3,3]"},
        {"zeroing the parameter's group",
         [&] {
             // A parameter joins the group that is current when it is made, so this comes before
             // param(). Changing the group afterwards does not move p, and zeroing "modelo" still
             // reaches it.
             then(r("Tensor.Group", {"modelo"}));
             param();
             then(r("Tensor.Group", {""}));
             backward();
             then(r("Tensor.ZeroGrad", {"modelo"}));
             return list(r("Tensor.Grad", {var("p")}));
         },
         "JSON [0,0,0]"},
        {"a loss without parameters",
         [&] {
             then(r("Tensor.Backward", {r("Tensor.Sum", {from("1, 2")})}));
             return list(from("1"));
         },
         "unset", "a perda não depende de nenhum parâmetro (nada a derivar)"},
        {"a detached copy carries no gradient",
         [&] {
             param();
             // Detach cuts the link back to p, so the sum has nothing to derive and Backward
             // fails. The value after it would set r if the script went on.
             then(r("Tensor.Backward", {r("Tensor.Sum", {r("Tensor.Detach", {var("p")})})}));
             return list(from("1"));
         },
         "unset", "a perda não depende de nenhum parâmetro (nada a derivar)"},
        {"a tensor made from a parameter carries no gradient",
         [&] {
             param();
             // Making a tensor from a parameter copies its numbers without the link to p, so this
             // fails as the detached copy does.
             then(r("Tensor.Backward", {r("Tensor.Sum", {r("Tensor.From", {var("p")})})}));
             return list(from("1"));
         },
         "unset", "a perda não depende de nenhum parâmetro (nada a derivar)"},
        {"a detached copy keeps the values",
         [&] {
             param();
             return list(r("Tensor.Detach", {var("p")}));
         },
         "JSON [1.5,1.5,1.5]"},
        {"the gradient of a tensor without one is zeros",
         [&] { return list(r("Tensor.Grad", {from("1, 2; 3, 4")})); }, "JSON [[0,0],[0,0]]"},
    });
}

TEST_F(TensorFileScripts, ParametersAreCountedSavedAndLoaded) {
    tensor_test::tensor_ptr values = tensor_test::make({3}, {7, 8, 9});
    zt_tensor* one[] = {values.get()};
    ASSERT_TRUE(zt_tensor_file_write((folder_ / "p.ztt").c_str(), one, 1));
    tensor_test::tensor_ptr ten = tensor_test::make({10});
    // The first tensor fits a parameter of 3 numbers. The second, with 10, is there to fail
    // against one of 12.
    zt_tensor* with_ten[] = {values.get(), ten.get()};
    ASSERT_TRUE(zt_tensor_file_write((folder_ / "ten.ztt").c_str(), with_ten, 2));
    const std::string missing = folder_ / "missing.ztt";
    check_all({
        {"no parameters", [this] { return r("Tensor.Params"); }, "int 0"},
        {"the numbers of two layers",
         [this] {
             set("p", r("TT.Param", {"2,3", "1"}));
             set("q", r("TT.Param", {"4", "1"}));
             // Params counts numbers and not tensors: 2 * 3 + 4 = 10.
             return r("Tensor.Params");
         },
         "int 10"},
        {"loaded into a parameter that exists",
         [this] {
             set("p", r("TT.Param", {"3", "1"}));
             // p is read from the variable set before the load, so the new values must have been
             // written into that same tensor.
             then(r("Tensor.ParamsLoad", {path("p.ztt")}));
             return list(var("p"));
         },
         "JSON [7,8,9]"},
        {"loaded before the parameter is made",
         [this] {
             // Here the load comes first, with no parameter to fill. The values are kept until one
             // is made, and they replace the 1 it would have started with.
             then(r("Tensor.ParamsLoad", {path("p.ztt")}));
             set("p", r("TT.Param", {"3", "1"}));
             return list(var("p"));
         },
         "JSON [7,8,9]"},
        {"a missing file", [this] {
             then(r("Tensor.ParamsLoad", {path("missing.ztt")}));
             return list(from("1"));
         },
         "unset", ("não abriu '" + missing + "': o arquivo não existe").c_str()},
        {"a count that does not match",
         [this] {
             set("p", r("TT.Param", {"3", "1"}));
             set("q", r("TT.Param", {"3,4", "1"}));
             // The tensors are matched to parameters in the order they were made. The first pair
             // agrees on 3 numbers, the second sets 10 against 3 * 4 = 12, and the message counts
             // parameters from 1.
             then(r("Tensor.ParamsLoad", {path("ten.ztt")}));
             return list(from("1"));
         },
         "unset", "parâmetro 2: o arquivo tem 10 números e a camada 12"},
    });
    // A refused file changes no parameter.
    ASSERT_EQ(zt_tensor_param_count(), 2);
    // The file's first tensor, 7, 8, 9, would have fitted this parameter. That it still holds ones
    // shows that a mismatch further on refuses the whole file.
    EXPECT_EQ(tensor_test::data_of(zt_tensor_param_at(0)), (std::vector<float>{1, 1, 1}));

    check({"saved in creation order",
           [this] {
               set("p", r("TT.Param", {"2", "4"}));
               set("q", r("TT.Param", {"1", "5"}));
               // Takes no list of what to save. The file is read back below with the C reader, p's
               // two numbers first and then q's one, to check the order without using ParamsLoad.
               then(r("Tensor.ParamsSave", {path("saved.ztt")}));
               return r("Tensor.Params");
           },
           "int 3"});
    int n = 0;
    zt_tensor** read = zt_tensor_file_read((folder_ / "saved.ztt").c_str(), &n);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(tensor_test::data_of(read[0]), (std::vector<float>{4, 4}));
    EXPECT_EQ(tensor_test::data_of(read[1]), (std::vector<float>{5}));
    // The reader hands over both the tensors and the array, so the tensors are released one by one
    // before the array itself is freed.
    for (int i = 0; i < n; i++) zt_tensor_release(read[i]);
    std::free(read);
}

}  // namespace
