// The shader block library: its table of blocks and what they say when run
// outside a compiled shader.
#include <gtest/gtest.h>

#include <string>

#include "builtin_library_fixture.h"
#include "zt_shader.h"

namespace {

// Adds the shader library to the base fixture's runtime and keeps its handle, so a test can tell a
// failed registration from a wrong table.
class ShaderBlocks : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_shader_descriptor());
    }
    zt_library* library_ = nullptr;
};

// Each row gives type, input count, output count, block text and default inputs. Defaults are
// separated by bars, one field per input: "||0.5" leaves the first two of Shader.Mix empty and
// sets the third. Only some blocks are spelled out; the count at the end notices one added or
// dropped elsewhere.
TEST_F(ShaderBlocks, TableOfBlocks) {
    ASSERT_NE(library_, nullptr);
    expect_types({
        {"Shader.Pixel", 1, 0, "cor do pixel = %1", nullptr},
        {"Shader.Vertex", 3, 0, "mude a posição do vértice para x %1 y %2 z %3", "|0|0"},
        {"Shader.Light", 0, 1, "luz", nullptr},
        {"Shader.Rgb", 3, 1, "cor r %1 g %2 b %3", "1|0.5|0"},
        {"Shader.Color", 1, 1, "cor %1", "azul"},
        {"Shader.Mix", 3, 1, "misture %1 com %2 por %3", "||0.5"},
        {"Shader.Gray", 1, 1, "brilho de %1", nullptr},
    });
    int shader_types = 0;
    for (int i = 0; i < zt_runtime_type_count(runtime_); i++) {
        const zt_block_type* t = zt_runtime_type_at(runtime_, i);
        // Position 0 makes this a prefix test, so types of other libraries in the runtime are not
        // counted.
        if (t != nullptr && std::string(t->name).rfind("Shader.", 0) == 0) shader_types++;
    }
    EXPECT_EQ(shader_types, 25);
}

TEST_F(ShaderBlocks, OutsideAShaderTheyNameTheirPlace) {
    const struct {
        const char* id;
        const char* message;
    } rows[] = {
        {"Shader.Light", "o bloco \"luz\" só funciona dentro de \"compile o shader\""},
        {"Shader.Pixel", "o bloco \"cor do pixel = %1\" só funciona dentro de \"compile o shader\""},
        {"Shader.Mix", "o bloco \"misture %1 com %2 por %3\" só funciona dentro de \"compile o shader\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Without this, a block that reported nothing could pass on the message of the row before.
        clear_error();
        zt_block* b = block(row.id);
        ASSERT_NE(b, nullptr);
        const std::string out = run(b);
        EXPECT_EQ(error(), row.message);
        // Shader.Pixel is a command with no output, so only blocks with outputs are checked for
        // yielding nothing.
        if (b->output_count > 0) {
            EXPECT_EQ(out, "nada");
        }
    }
}

}  // namespace
