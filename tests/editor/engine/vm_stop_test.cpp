// Long blocks and waits under the VM: a long tensor (a product, a fill, a
// big file loaded), image file or regular-expression block leaves its script parked
// while a worker computes, so that a stop ends the script at once (nothing
// after the block runs); a block that waits inside
// a user block's body, or under a clicked reporter, parks as it does at the
// top level instead of holding the frame thread.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "vm_fixture.h"
#include "vm_scene3d.h"
#include "zt_3d.h"
#include "zt_3d_internal.h"
#include "zt_ai.h"
#include "zt_image_library.h"
#include "zt_appearance.h"
#include "zt_archive.h"
#include "zt_bmp.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_job.h"
#include "zt_operators.h"
#include "zt_regex.h"
#include "zt_tensor.h"
#include "zt_userblock.h"
#include "zt_variables.h"
#include "zt_vector.h"
#include "zt_work.h"

namespace {

using namespace vmtest;

// --- test blocks ----------------------------------------------------------

// Released by the test: until then T.Wait parks its script (or, where it
// cannot, notes that it would have had to wait in place).
std::atomic<bool>& released() {
    static std::atomic<bool> flag{false};
    return flag;
}

void eval_wait(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    if (!released()) {
        if (zt_runtime_can_suspend(context)) {
            zt_runtime_suspend(context);
            return;
        }
        log().push_back("waited in place");
    }
    zt_block_set_output(block, 0, zt_value_text("pronto"));
}

// Output: input 0 copies of "ab".
void eval_letters(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    std::string text;
    for (int64_t i = zt_block_input_int(block, context, 0, 0); i > 0; i--) text += "ab";
    zt_block_set_output(block, 0, zt_value_text(text.c_str()));
}

// T.Echo: its input, given back by a job that waits on a worker until the
// test releases it (the script parked meanwhile); the job is the block's own.
class echo_job final : public zt_job {
  public:
    explicit echo_job(const char* text) : text_(text) {}
    std::string text_;

  private:
    void run() override {
        while (!released() && !zt_work_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

struct echo_state {
    echo_job* job;
};

void echo_deinit(zt_block* block, zt_runtime_context*) {
    auto* state = static_cast<echo_state*>(block->state);
    if (state == nullptr || state->job == nullptr) return;
    state->job->abandon();
    state->job = nullptr;
}

void eval_echo(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    auto* state = static_cast<echo_state*>(block->state);
    echo_job* job = zt_job_for(context, &state->job, [&] {
        const char* text = zt_block_input_text(block, context, 0);
        return new echo_job(text != nullptr ? text : "");
    });
    if (job == nullptr) return;
    zt_block_set_output(block, 0, zt_value_text(job->text_.c_str()));
    job->abandon();
}

bool stop_library_init(zt_runtime_context* context, zt_library* library) {
    const zt_port_spec count[] = {{"n", ZT_TAG_INT}};
    const zt_port_spec text[] = {{"texto", 0}};
    const zt_port_spec out[] = {{"valor", 0}};
    zt_block_type* echo = zt_type_create(context, "T.Echo", text, 1, out, 1, eval_echo);
    zt_type_set_shape(echo, ZT_SHAPE_REPORTER);
    zt_type_set_state(echo, sizeof(echo_state), nullptr, echo_deinit);
    if (!zt_library_add_type(library, echo)) return false;
    zt_block_type* wait = zt_type_create(context, "T.Wait", nullptr, 0, out, 1, eval_wait);
    zt_type_set_shape(wait, ZT_SHAPE_REPORTER);
    zt_block_type* letters = zt_type_create(context, "T.Letters", count, 1, out, 1, eval_letters);
    zt_type_set_shape(letters, ZT_SHAPE_REPORTER);
    return zt_library_add_type(library, wait) && zt_library_add_type(library, letters);
}

const zt_library_descriptor STOP_LIBRARY = {"zentro-stoptest", "1.0.0", stop_library_init, nullptr};

// Two tar.gz archives of four files of zeros each, made once with tar: a long
// one (4 x 64 MiB) and a short one (4 x 1 MiB), and where they are extracted.
struct zero_archives {
    static constexpr int FILES = 4;
    static constexpr off_t LONG_FILE = off_t{64} << 20;
    static constexpr off_t SHORT_FILE = off_t{1} << 20;
    std::string root, long_archive, short_archive, long_folder, short_folder;

    zero_archives() {
        char pattern[] = "/tmp/zt-archive-stop-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        long_archive = root + "/longo.tar.gz";
        short_archive = root + "/curto.tar.gz";
        long_folder = root + "/longo";
        short_folder = root + "/curto";
        for (const auto& [archive, size] : {std::pair{long_archive, LONG_FILE}, {short_archive, SHORT_FILE}}) {
            const std::string source = root + "/zeros";
            std::filesystem::create_directory(source);
            std::string names;
            for (int i = 0; i < FILES; i++) {
                const std::string name = "z" + std::to_string(i) + ".bin";
                names += " " + name;
                if (truncate_to(source + "/" + name, size) != 0) return;
            }
            const std::string command = "tar -C '" + source + "' -czf '" + archive + "'" + names;
            if (std::system(command.c_str()) != 0) return;
            std::filesystem::remove_all(source);
        }
        ready = true;
    }
    ~zero_archives() {
        if (!root.empty()) std::filesystem::remove_all(root, ec_);
    }

    // The files in folder when every one is whole (size), else -1.
    static int whole_files(const std::string& folder, off_t size) {
        int count = 0;
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
            if (!item.is_regular_file() || static_cast<off_t>(item.file_size()) != size) return -1;
            count++;
        }
        return count;
    }

    bool ready = false;

  private:
    static int truncate_to(const std::string& path, off_t size) {
        FILE* made = std::fopen(path.c_str(), "wb");
        if (made == nullptr) return -1;
        std::fclose(made);
        return truncate(path.c_str(), size);
    }
    std::error_code ec_;
};

zero_archives& archives() {
    static zero_archives made;
    return made;
}

// Two tensor files of one tensor of zeros each (sparse, so they cost no
// disk), made once: a long load of 12000 x 12000 and a short one of 3000 x
// 3000 that still goes to a worker.
struct zero_tensor_files {
    std::string root, long_file, short_file;
    bool ready = false;

    zero_tensor_files() {
        char pattern[] = "/tmp/zt-tensor-stop-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        long_file = root + "/longo.ztt";
        short_file = root + "/curto.ztt";
        ready = make(long_file, 12000) && make(short_file, 3000);
    }
    ~zero_tensor_files() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }

  private:
    // "ZTT1", one tensor of two dimensions side x side, then its data.
    static bool make(const std::string& path, uint32_t side) {
        const uint32_t words[] = {1, 2, side, side};
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        bool written = std::fwrite("ZTT1", 1, 4, file) == 4;
        for (uint32_t word : words) {
            const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                            static_cast<unsigned char>(word >> 16),
                                            static_cast<unsigned char>(word >> 24)};
            written = written && std::fwrite(bytes, 1, 4, file) == 4;
        }
        if (std::fclose(file) != 0 || !written) return false;
        return truncate(path.c_str(), static_cast<off_t>(20 + size_t{4} * side * side)) == 0;
    }
};

zero_tensor_files& tensor_files() {
    static zero_tensor_files made;
    return made;
}

// Two BMP files of black pixels (sparse past their headers), made once: a
// long load of 4096 x 4096 and a short one of 1024 x 1024 that still goes to
// a worker.
struct black_bmp_files {
    std::string root, long_file, short_file;
    bool ready = false;

    black_bmp_files() {
        char pattern[] = "/tmp/zt-bmp-stop-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        root = pattern;
        long_file = root + "/longo.bmp";
        short_file = root + "/curto.bmp";
        ready = make(long_file, 4096) && make(short_file, 1024);
    }
    ~black_bmp_files() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }

  private:
    // A 24-bit BMP of side x side pixels (rows of side * 3 bytes, a multiple of 4).
    static bool make(const std::string& path, uint32_t side) {
        constexpr uint32_t HEADER = 54;
        const uint32_t data = side * side * 3;
        unsigned char header[HEADER] = {'B', 'M'};
        auto put = [&](size_t at, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; i++) header[at + i] = static_cast<unsigned char>(value >> (8 * i));
        };
        put(2, HEADER + data, 4);
        put(10, HEADER, 4);
        put(14, 40, 4);
        put(18, side, 4);
        put(22, side, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        put(34, data, 4);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        const bool written = std::fwrite(header, 1, HEADER, file) == HEADER;
        if (std::fclose(file) != 0 || !written) return false;
        return truncate(path.c_str(), static_cast<off_t>(HEADER + data)) == 0;
    }
};

black_bmp_files& bmp_files() {
    static black_bmp_files made;
    return made;
}

class VmStop : public VmTest {
protected:
    void SetUp() override {
        released() = false;
        VmTest::SetUp();
    }
    void TearDown() override {
        released() = true;
        VmTest::TearDown();
    }

    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor(), zt_tensor_descriptor(), zt_ai_descriptor(), zt_regex_descriptor(),
              zt_image_descriptor(), zt_bmp_descriptor(),
              zt_3d_descriptor(), zt_vector_descriptor(), zt_archive_descriptor(), &STOP_LIBRARY}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }

    int print(const char* label, const char* value = "") { return make("IO.Print", {label, value}); }
    int print_of(const char* label, int reporter) {
        int block = print(label);
        plug(block, 1, reporter);
        return block;
    }
    int when_flag(std::initializer_list<int> chain_blocks, float y = 40.0f) {
        return hat_script("Events.WhenRun", {}, chain_blocks, y);
    }

public:
    // A matrix product of two square tensors full of ones.
    int matmul(const char* size) {
        int product = make("Tensor.MatMul");
        plug(product, 0, make("Tensor.Full", {"1", size}));
        plug(product, 1, make("Tensor.Full", {"1", size}));
        return product;
    }
    int full(const char* size) { return make("Tensor.Full", {"1", size}); }
    // Blocks whose work runs on the tensor pool, over a tensor of zeros of
    // that shape: a convolution of 16 filters of 3 x 3, a 4-head attention
    // (over [batch, time, dimension]) and a sum of every element.
    int zeros_into(const char* type, std::initializer_list<const char*> texts, const char* size) {
        int block = make(type, texts);
        plug(block, 0, make("Tensor.Zeros", {size}));
        return block;
    }
    int conv(const char* size) { return zeros_into("AI.Conv", {"", "16", "3", "1", "1"}, size); }
    int attention(const char* size) { return zeros_into("AI.Attention", {"", "4", ""}, size); }
    int sum_of(const char* size) { return zeros_into("Tensor.Sum", {}, size); }
    // The scene's image at "width,height", a floor, a cube and a sphere in it.
    int render(const char* size) {
        const std::string text(size);
        const size_t comma = text.find(',');
        vm_floor_cube_and_sphere();
        return make("3D.Image", {text.substr(0, comma).c_str(), text.substr(comma + 1).c_str()});
    }
    // Element-wise passes over a tensor of that size.
    int plus(const char* size) {
        int sum = make("Tensor.Add");
        plug(sum, 0, full(size));
        plug(sum, 1, make("Tensor.Full", {"2", "1"}));
        return sum;
    }
    int exp_of(const char* size) {
        int exp = make("Tensor.Exp");
        plug(exp, 0, full(size));
        return exp;
    }
    // The archive at that path listed, or extracted into its folder.
    int list_of(const char* archive) { return make("Archive.List", {archive}); }
    int load_of(const char* path) { return make("Tensor.Load", {path}); }
    int bmp_of(const char* path) { return make("BMP.Load", {path}); }
    int extract_of(const char* archive) {
        const std::string folder =
            archive == archives().long_archive ? archives().long_folder : archives().short_folder;
        return make("Archive.Extract", {archive, folder.c_str()});
    }

protected:
    // How often "ab" occurs in n copies of it.
    int count_in_letters(const char* n, const char* pattern) {
        int count = make("Regex.Count", {"", pattern});
        plug(count, 0, make("T.Letters", {n}));
        return count;
    }

    // Slices until the run ends; a generous guard turns a hang into a failure.
    void run_to_end() {
        for (int i = 0; i < 2000000 && editor->vm_running; i++) {
            zt_vm_schedule(editor);
            if (editor->vm_running) std::this_thread::yield();
        }
        EXPECT_FALSE(editor->vm_running);
    }

    zt_user_block* define(const char* name, std::initializer_list<const char*> outputs,
                          std::initializer_list<const char*> inputs = {}) {
        zt_user_block* definition = zt_userblock_add(editor, name);
        EXPECT_NE(definition, nullptr);
        if (definition == nullptr) return nullptr;
        for (const char* input : inputs) {
            zt_user_block_part& part = definition->parts[definition->part_count++];
            part.kind = ZT_PART_INPUT;
            std::snprintf(part.text, sizeof part.text, "%s", input);
            std::snprintf(definition->input_names[definition->input_count++], ZT_USER_BLOCK_PORT_NAME_SIZE, "%s",
                          input);
        }
        for (const char* output : outputs) {
            std::snprintf(definition->output_names[definition->output_count++], ZT_USER_BLOCK_PORT_NAME_SIZE, "%s",
                          output);
        }
        zt_userblock_register(editor, definition);
        return definition;
    }
    int body(const char* name, std::initializer_list<int> chain_blocks) {
        return hat_script("Port.Define", {name}, chain_blocks, 400.0f, 400.0f);
    }
    int port_out(const char* name, int reporter) {
        int out = make("Port.Out", {name, ""});
        plug(out, 1, reporter);
        return out;
    }
};

// --- long blocks: parked while they compute, ended by a stop --------------

struct LongCase {
    const char* name;
    int (VmStop::*make_long)(const char*);
    const char* long_size;   // never finishes within the test
    const char* short_size;  // still long enough to go to a worker
    const char* expected;    // the console of the run to its end at the short size
    const char* reporter = "Tensor.Numel";  // what the script prints of the long block; NULL: it is a statement
    const char* folder = nullptr;           // where an extraction writes, of the long and the short one
    const char* short_folder = nullptr;
};

TEST_F(VmStop, ALongBlockParksItsScriptAndAStopEndsItBeforeTheNextBlock) {
    const LongCase cases[] = {
        {"produto de matrizes", &VmStop::matmul, "3000,3000", "400,400", "n = 160000\nfim\n"},
        {"tensor cheio", &VmStop::full, "12000,12000", "3000,3000", "n = 9000000\nfim\n"},
        {"soma elemento a elemento", &VmStop::plus, "12000,12000", "3000,3000", "n = 9000000\nfim\n"},
        {"exp do tensor", &VmStop::exp_of, "12000,12000", "3000,3000", "n = 9000000\nfim\n"},
        {"imagem da cena", &VmStop::render, "4096,4096", "1024,768", "n = 1024\nfim\n", "Image.Width"},
        {"arquivos dentro de um tar.gz", &VmStop::list_of, archives().long_archive.c_str(),
         archives().short_archive.c_str(), "n = 4\nfim\n", "List.Length"},
        {"extração de um tar.gz", &VmStop::extract_of, archives().long_archive.c_str(),
         archives().short_archive.c_str(), "fim\n", nullptr, archives().long_folder.c_str(),
         archives().short_folder.c_str()},
        {"tensor de um arquivo", &VmStop::load_of, tensor_files().long_file.c_str(), tensor_files().short_file.c_str(),
         "n = 9000000\nfim\n"},
        {"imagem BMP de um arquivo", &VmStop::bmp_of, bmp_files().long_file.c_str(), bmp_files().short_file.c_str(),
         "n = 1024\nfim\n", "Image.Width"},
    };
    ASSERT_TRUE(archives().ready) << "tar did not make the archives";
    ASSERT_TRUE(tensor_files().ready) << "the tensor files were not made";
    ASSERT_TRUE(bmp_files().ready) << "the BMP files were not made";
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(stop ? "parado" : "até o fim");
            zt_eblock_store_clear(&store());
            zt_console_clear(editor);
            const int long_block = (this->*c.make_long)(stop ? c.long_size : c.short_size);
            if (c.reporter != nullptr) {
                int numel = make(c.reporter);
                plug(numel, 0, long_block);
                when_flag({print_of("n", numel), print("fim")});
            } else {
                when_flag({long_block, print("fim")});
            }
            zt_vm_green_flag(editor);
            if (stop) {
                // The first slice left the script parked on the long block.
                EXPECT_TRUE(editor->vm_running);
                zt_vm_schedule(editor);
                EXPECT_EQ(zt_vm_stop_run(editor), 1);
                EXPECT_FALSE(editor->vm_running);
                for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
                EXPECT_EQ(std::string(editor->console).find("fim"), std::string::npos) << editor->console;
                if (c.folder != nullptr) {
                    // The job let go ends soon after; what it leaves is whole files only.
                    int whole = -1;
                    for (int i = 0; i < 3000 && whole < 0; i++) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        whole = zero_archives::whole_files(c.folder, zero_archives::LONG_FILE);
                    }
                    EXPECT_GE(whole, 0) << "a part of a file was left in " << c.folder;
                    EXPECT_LT(whole, zero_archives::FILES);
                }
            } else {
                run_to_end();
                EXPECT_EQ(std::string(editor->console), c.expected);
                if (c.short_folder != nullptr) {
                    EXPECT_EQ(zero_archives::whole_files(c.short_folder, zero_archives::SHORT_FILE),
                              zero_archives::FILES);
                }
            }
        }
    }
}

// Works on the tensor pool are not waited for by a stop: they are set aside,
// end on their own (their cancel flag is up) and are freed once over. The run
// started right after the stop gives its right value, though the pool may
// still be busy with the work let go.
TEST_F(VmStop, AStopLeavesAPooledWorkBehindAndANewRunGivesTheRightValue) {
    const LongCase cases[] = {
        {"convolução", &VmStop::conv, "16,16,256,256", "4,4,128,128", "n = 1048576\nfim\n"},
        {"atenção", &VmStop::attention, "8,1024,256", "2,256,128", "n = 65536\nfim\n"},
        {"produto de matrizes", &VmStop::matmul, "3000,3000", "400,400", "n = 160000\nfim\n"},
        {"soma", &VmStop::sum_of, "12000,12000", "3000,3000", "n = 1\nfim\n"},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        zt_eblock_store_clear(&store());
        zt_console_clear(editor);
        int numel = make(c.reporter);
        plug(numel, 0, (this->*c.make_long)(c.long_size));
        when_flag({print_of("n", numel), print("fim")});
        zt_vm_green_flag(editor);
        EXPECT_TRUE(editor->vm_running);
        zt_vm_schedule(editor);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_FALSE(editor->vm_running);
        EXPECT_LE(zt_job::set_aside_count(), ZT_JOB_SET_ASIDE_MAX);
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        const std::string stopped = editor->console;
        EXPECT_EQ(stopped.find("n ="), std::string::npos) << "the stopped work's result was applied: " << stopped;
        EXPECT_EQ(stopped.find("fim"), std::string::npos) << stopped;
        zt_console_clear(editor);

        zt_eblock_store_clear(&store());
        numel = make(c.reporter);
        plug(numel, 0, (this->*c.make_long)(c.short_size));
        when_flag({print_of("n", numel), print("fim")});
        zt_vm_green_flag(editor);
        run_to_end();
        EXPECT_EQ(std::string(editor->console), c.expected);

        // The work let go ends and is freed on this thread (a generous hang guard).
        for (int i = 0; i < 30000 && zt_job::set_aside_count() > 0; i++) {
            zt_job::reap_set_aside();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(zt_job::set_aside_count(), 0);
    }
}

// Many starts and stops in a row: the works let go stay within the bound (a
// stop beyond it waits for its own work), and the next run is right.
TEST_F(VmStop, StartsAndStopsInARowKeepTheWorksLetGoWithinTheirBound) {
    for (int run = 0; run < 3 * ZT_JOB_SET_ASIDE_MAX; run++) {
        SCOPED_TRACE(run);
        zt_eblock_store_clear(&store());
        zt_console_clear(editor);
        int numel = make("Tensor.Numel");
        plug(numel, 0, conv("16,16,256,256"));
        when_flag({print_of("n", numel), print("fim")});
        zt_vm_green_flag(editor);
        zt_vm_schedule(editor);
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_LE(zt_job::set_aside_count(), ZT_JOB_SET_ASIDE_MAX);
        EXPECT_EQ(std::string(editor->console).find("n ="), std::string::npos) << editor->console;
    }
    zt_eblock_store_clear(&store());
    zt_console_clear(editor);
    int numel = make("Tensor.Numel");
    plug(numel, 0, conv("4,4,128,128"));
    when_flag({print_of("n", numel), print("fim")});
    zt_vm_green_flag(editor);
    run_to_end();
    EXPECT_EQ(std::string(editor->console), "n = 1048576\nfim\n");
    zt_job::drain_set_aside();
    EXPECT_EQ(zt_job::set_aside_count(), 0);
}

TEST_F(VmStop, ALargeElementWisePassOnAWorkerGivesTheSameValues) {
    // 1 + 2 broadcast over 3000 x 3000, then e to the 0 over as many: the
    // passes run on workers, their means are what the small ones give.
    int mean_of_sum = make("Tensor.Mean");
    plug(mean_of_sum, 0, plus("3000,3000"));
    int mean_of_exp = make("Tensor.Mean");
    int exp = make("Tensor.Exp");
    plug(exp, 0, make("Tensor.Full", {"0", "3000,3000"}));
    plug(mean_of_exp, 0, exp);
    when_flag({print_of("soma", mean_of_sum), print_of("exp", mean_of_exp)});
    zt_vm_green_flag(editor);
    run_to_end();
    const std::string large = editor->console;

    zt_console_clear(editor);
    zt_eblock_store_clear(&store());
    mean_of_sum = make("Tensor.Mean");
    plug(mean_of_sum, 0, plus("30,30"));
    mean_of_exp = make("Tensor.Mean");
    exp = make("Tensor.Exp");
    plug(exp, 0, make("Tensor.Full", {"0", "30,30"}));
    plug(mean_of_exp, 0, exp);
    when_flag({print_of("soma", mean_of_sum), print_of("exp", mean_of_exp)});
    zt_vm_green_flag(editor);
    run_to_end();
    EXPECT_EQ(large, std::string(editor->console));
    EXPECT_EQ(large, "soma = tensor 3\nexp = tensor 1\n");
}

TEST_F(VmStop, ALongRegularExpressionSearchParksAndGivesTheSameCount) {
    when_flag({print_of("vezes", count_in_letters("50000", "ab")), print("fim")});
    zt_vm_green_flag(editor);
    run_to_end();
    EXPECT_EQ(std::string(editor->console), "vezes = 50000\nfim\n");

    zt_console_clear(editor);
    zt_eblock_store_clear(&store());
    // Each leftmost-longest search reads to the end of the text: seconds in all.
    when_flag({print_of("vezes", count_in_letters("60000", "(ab)*c|a")), print("fim")});
    zt_vm_green_flag(editor);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_EQ(zt_vm_stop_run(editor), 1);
    EXPECT_EQ(std::string(editor->console).find("fim"), std::string::npos) << editor->console;
}

TEST_F(VmStop, AnInterruptEndsALongBlockThatWaitsInPlace) {
    // Outside the VM (no leave to park) the block waits for its worker here;
    // an interrupt from another thread (as a quit signal sets it) ends the wait.
    zt_block* product = zt_block_create(context, zt_type_find(context, "Tensor.MatMul"));
    zt_block* left = zt_block_create(context, zt_type_find(context, "Tensor.Full"));
    ASSERT_NE(product, nullptr);
    ASSERT_NE(left, nullptr);
    zt_value one = zt_value_int(1);
    zt_value size = zt_value_text("3000,3000");
    zt_block_set_input_default(left, 0, &one);
    zt_block_set_input_default(left, 1, &size);
    zt_value_destroy(&size);
    ASSERT_TRUE(zt_block_connect(product, 0, left, 0));
    ASSERT_TRUE(zt_block_connect(product, 1, left, 0));
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        zt_runtime_interrupt();
    });
    zt_block_evaluate(product, context);
    interrupter.join();
    zt_runtime_clear_interrupt();
    EXPECT_STREQ(zt_runtime_error(context), "interrompido");
    zt_runtime_clear_error(context);
    zt_block_destroy(product, context);
    zt_block_destroy(left, context);
}

// --- waits inside a user block's body and under a clicked reporter ---------

TEST_F(VmStop, AWaitInsideAUserBlockBodyParksTheCallingScript) {
    define("espera", {"r"});
    body("espera", {port_out("r", make("T.Wait"))});
    when_flag({print_of("r", make("User.espera")), print("fim")});
    zt_vm_green_flag(editor);
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_EQ(std::string(editor->console), "");
    released() = true;
    run_to_end();
    EXPECT_EQ(std::string(editor->console), "r = pronto\nfim\n");
    EXPECT_EQ(joined_log(), "");
}

TEST_F(VmStop, AStopEndsAScriptWaitingInsideAUserBlockBody) {
    define("espera", {"r"});
    body("espera", {port_out("r", make("T.Wait"))});
    when_flag({print_of("r", make("User.espera")), print("fim")});
    zt_vm_green_flag(editor);
    zt_vm_schedule(editor);
    EXPECT_EQ(zt_vm_stop_run(editor), 1);
    released() = true;
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    EXPECT_EQ(std::string(editor->console), "");
    EXPECT_EQ(editor->composite_depth, 0);
    EXPECT_EQ(joined_log(), "");
}

TEST_F(VmStop, TwoScriptsWaitingInTheSameUserBlockEachGetTheirOwnResult) {
    // Each call's body has blocks of its own: the second script's call does
    // not take over the first one's job.
    define("eco", {"r"}, {"x"});
    body("eco", {port_out("r", [this] {
                     int echo = make("T.Echo");
                     plug(echo, 0, make("Port.In", {"x"}));
                     return echo;
                 }())});
    auto call = [this](const char* text) {
        int user = make("User.eco", {text});
        return user;
    };
    when_flag({print_of("primeiro", call("um")), print("fim 1")}, 40.0f);
    when_flag({print_of("segundo", call("dois")), print("fim 2")}, 200.0f);
    zt_vm_green_flag(editor);
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_EQ(std::string(editor->console), "");
    released() = true;
    run_to_end();
    const std::string console = editor->console;
    EXPECT_NE(console.find("primeiro = um\nfim 1\n"), std::string::npos) << console;
    EXPECT_NE(console.find("segundo = dois\nfim 2\n"), std::string::npos) << console;
    EXPECT_EQ(joined_log(), "");
}

TEST_F(VmStop, AClickedReporterThatWaitsShowsItsValueWhenTheWaitIsOver) {
    define("espera", {"r"});
    body("espera", {port_out("r", make("T.Wait"))});
    int reporter = stack(make("User.espera"), 40.0f);
    zt_vm_run_clicked(editor, reporter);
    for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
    EXPECT_TRUE(editor->vm_running);
    released() = true;
    run_to_end();
    EXPECT_EQ(editor->bubble_block, reporter);
    EXPECT_STREQ(editor->bubble_value, "pronto");
    EXPECT_EQ(joined_log(), "");
}

TEST_F(VmStop, AStopEndsAClickedReporterThatWaits) {
    int reporter = stack(make("T.Wait"), 40.0f);
    zt_vm_run_clicked(editor, reporter);
    EXPECT_TRUE(editor->vm_running);
    EXPECT_EQ(zt_vm_stop_run(editor), 1);
    EXPECT_FALSE(editor->vm_running);
    released() = true;
    zt_vm_schedule(editor);
    EXPECT_STRNE(editor->bubble_value, "pronto");
}

}  // namespace
