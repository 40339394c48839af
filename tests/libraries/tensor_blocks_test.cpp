// The tensor data blocks run in flag scripts: tensors made from texts, lists,
// numbers and other tensors, read back by their shape text, sizes, elements
// and lists; and the library's registration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library_script_fixture.h"
#include "zt_doc.h"
#include "zt_library.h"
#include "zt_tensor.h"
#include "zt_type.h"

namespace {

using libscript::arg;
using libscript::script_row;

class TensorScripts : public libscript::LibraryScripts {
  protected:
    void register_libraries() override {
        LibraryScripts::register_libraries();
        library_ = zt_library_register(context, zt_tensor_descriptor());
        ASSERT_NE(library_, nullptr);
    }

    // "forma de (block)".
    int shape(int block) { return r("Tensor.Shape", {block}); }
    // "lista do tensor (block)".
    int list(int block) { return r("Tensor.ToList", {block}); }
    // "tensor de (text literal)".
    int from(const char* value) { return r("Tensor.From", {text(value)}); }

    zt_library* library_ = nullptr;
};

TEST_F(TensorScripts, MakingBlocksGiveTheirShapesAndValues) {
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

TEST_F(TensorScripts, SeedMakesRandomTensorsRepeatable) {
    std::string first;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        statements_.clear();
        then(r("Tensor.Seed", {"42"}));
        EXPECT_EQ(run_setting_r(list(r("Tensor.Randn", {"5"}))), "");
        const std::string value = r_value();
        EXPECT_EQ(value.rfind("JSON [", 0), 0u) << value;
        if (round == 0) first = value;
        else EXPECT_EQ(value, first);
    }
}

TEST_F(TensorScripts, TheLibraryRegistersItsCategoryTypesAndDocumentation) {
    ASSERT_NE(library_->category, nullptr);
    EXPECT_STREQ(library_->category->name, "Tensores");
    EXPECT_FLOAT_EQ(library_->category->b, 0.95f);
    EXPECT_FLOAT_EQ(library_->category->dark_g, 0.30f);
    const zt_block_type* holder = zt_runtime_find_type(context, "Tensor._Valor");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->input_spec_count + holder->output_spec_count, 0);
    EXPECT_NE(holder->flags & 1, 0);
    struct row {
        const char* id;
        int inputs;
        const char* output;
        int output_type;
        const char* function;
    };
    for (const row& expected : {row{"Tensor.Zeros", 1, "tensor", ZT_TAG_BLOCK, "eval_zeros"},
                                row{"Tensor.Seed", 1, nullptr, 0, "eval_seed"},
                                row{"Tensor.Shape", 1, "texto", ZT_TAG_TEXT, "eval_shape"},
                                row{"Tensor.Item", 2, "valor", ZT_TAG_NADA, "eval_item"},
                                row{"Tensor.ToList", 1, "lista", ZT_TAG_JSON, "eval_to_list"}}) {
        SCOPED_TRACE(expected.id);
        const zt_block_type* type = zt_runtime_find_type(context, expected.id);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->input_spec_count, expected.inputs);
        EXPECT_STREQ(type->input_specs[0].name, "a");
        if (expected.output == nullptr) {
            EXPECT_EQ(type->output_spec_count, 0);
        } else {
            ASSERT_EQ(type->output_spec_count, 1);
            EXPECT_STREQ(type->output_specs[0].name, expected.output);
            EXPECT_EQ(type->output_specs[0].type, expected.output_type);
        }
        const zt_doc_entry* doc = zt_doc_find(expected.id);
        ASSERT_NE(doc, nullptr);
        EXPECT_STREQ(doc->function_name, expected.function);
        EXPECT_STREQ(doc->source_path, "libraries/zentro-tensor/src/blocks");
    }
}

}  // namespace
