// The stage end to end, on a virtual X display: the real program with its SDL2
// backend, a script built through the agent server that draws with every pen
// block, a screenshot of the window checked at the stage positions of the
// shapes, and the pointer moved over the stage with xdotool while a script
// prints the mouse position. Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using namespace e2e;

std::string temp_path(const char* name) { return e2e::temp_path("stage", name); }

// A decoded BMP as SDL writes it (24 or 32 bits, bottom-up or top-down).
struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top-down, 3 bytes a pixel
    // Reads the whole file into memory and checks it before use. It answers false for a file that
    // is missing or shorter than 54 bytes, lacks the "BM" mark, has a width of zero or less or a
    // zero height, or is neither 24 nor 32 bits a pixel. On success, rgb holds the rows top-down
    // whatever their order in the file.
    bool load(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
        auto u32 = [&](size_t o) { return static_cast<uint32_t>(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | d[o + 3] << 24); };
        const uint32_t offset = u32(10);
        width = static_cast<int32_t>(u32(18));
        // The sign carries the row order: positive means the file stores the bottom row first,
        // negative the top row first. It is kept apart from height, which is always the absolute
        // value.
        const int32_t raw_height = static_cast<int32_t>(u32(22));
        const int bpp = d[28] | d[29] << 8;
        if (width <= 0 || raw_height == 0 || (bpp != 24 && bpp != 32)) return false;
        height = std::abs(raw_height);
        // BMP rows are padded to a multiple of 4 bytes. A 5-pixel row at 24 bits takes 15 bytes,
        // and (15 + 3) / 4 * 4 gives 16.
        const size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bpp / 8) + 3) / 4 * 4;
        // The pixel loop below indexes without checks, so a truncated file has to be refused here.
        if (offset + stride * static_cast<size_t>(height) > d.size()) return false;
        rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        for (int y = 0; y < height; y++) {
            const int row = raw_height > 0 ? height - 1 - y : y;
            for (int x = 0; x < width; x++) {
                const size_t o = offset + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * (bpp / 8);
                uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
                // The file stores blue, green, red, so the order is swapped. In a 32-bit file the
                // fourth byte is skipped.
                p[0] = d[o + 2];
                p[1] = d[o + 1];
                p[2] = d[o];
            }
        }
        return true;
    }
    // Needs a successful load and coordinates inside the picture, as nothing is checked here. The
    // pointer is to three bytes: red, green, blue.
    const uint8_t* at(int x, int y) const {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    }
};

// Fixture that owns one run of the program. SetUp prepares the screen, the port and the file
// paths; the test itself calls start_program, builds scripts through add and below, and collects
// the exit with wait_for_exit. TearDown kills whatever is still running.
class StageOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 70, temp_path("xvfb.log"))) return;
        display = screen.name;
        port = free_port();
        ASSERT_GT(port, 0);
        settings = temp_path("settings.csv");
        shot = temp_path("shot.bmp");
        // An image left by an earlier run must not pass for the one this run takes.
        std::remove(shot.c_str());
    }
    void TearDown() override {
        e2e::kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot.c_str());
    }

    // Starts the program with a screenshot asked for at shot_frame, then waits until its agent
    // server answers. Running out of tries is not reported, so the caller has to check that the
    // server is there.
    void start_program(int shot_frame) {
        program = spawn({ZT_PROGRAM_PATH},
                        // Motion is not reduced here: an empty value reads as unset.
                        window_environment(display, port, settings,
                                           {{"ZENTRO_REDUCE_MOTION", ""},
                                            {"ZENTRO_SHOT", shot},
                                            {"ZENTRO_SHOT_FRAMES", std::to_string(shot_frame)}}),
                        temp_path("program.log"));
        // 1500 tries with 20 ms pauses: at least 30 s before giving up.
        for (int i = 0; i < 1500 && !post(port, request("get_editor", json::object())); i++) sleep_ms(20);
    }

    // A missing reply marks the test as failed but does not stop it; the empty object lets callers
    // look for keys as usual.
    json tool(const char* name, const json& arguments) {
        std::optional<json> reply = post(port, request(name, arguments));
        EXPECT_TRUE(reply.has_value()) << name;
        return reply.value_or(json::object());
    }
    std::string tool_text(const char* name, const json& arguments = json::object()) {
        json reply = tool(name, arguments);
        std::string text;
        if (reply.contains("result") && reply["result"].contains("content")) {
            for (const json& item : reply["result"]["content"]) text += item.value("text", "");
        }
        return text;
    }
    // Adds a block; answers its id, or -1.
    int add(const char* type, const json& inputs, json place) {
        // place arrives by value and becomes the whole argument object: the caller gives the
        // position (x and y, "below" or "into") and the type and inputs are merged into it.
        place["type"] = type;
        if (!inputs.is_null()) place["inputs"] = inputs;
        json reply = tool("add_block", place);
        const json* content = reply.contains("result") && reply["result"].contains("structuredContent")
                                  ? &reply["result"]["structuredContent"]
                                  : nullptr;
        EXPECT_TRUE(content != nullptr && content->contains("block")) << type << ": " << reply.dump();
        return content != nullptr && content->contains("block") ? content->at("block").get<int>() : -1;
    }
    // Answers the new block's id, so a stack is built by feeding each result into the next call.
    int below(int above, const char* type, const json& inputs) { return add(type, inputs, {{"below", above}}); }

    // True only for a normal exit with status 0; a signal, another status or running out of time
    // gives false.
    bool wait_for_exit(int ms) {
        for (int waited = 0; waited < ms; waited += 20) {
            int status = 0;
            if (waitpid(program, &status, WNOHANG) == program) {
                // The child has been reaped and its pid may be reused, so TearDown must not be
                // left with the old number.
                program = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            sleep_ms(20);
        }
        return false;
    }

    e2e::virtual_display screen;
    std::string display, settings, shot;
    pid_t program = -1;
    int port = 0;
};

// The last "name = value" line printed for a name, or "".
std::string last_printed(const std::string& output, const std::string& name) {
    std::string found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only at the start of the line. For "mx = 12.5" the value
        // starts at 2 + 3 = 5, giving "12.5"; later lines overwrite earlier ones.
        if (line.rfind(name + " = ", 0) == 0) found = line.substr(name.size() + 3);
    }
    return found;
}

TEST_F(StageOnScreen, PenDrawingAppearsAtItsStagePlacesAndTheMouseIsReadInStageUnits) {
    // An 8 x 8 magenta BMP, loaded by the script and then also drawn by its name.
    const std::string image = temp_path("mag.bmp");
    {
        // The inner block closes the file, so its bytes are written out before the program loads
        // it.
        std::ofstream file(image, std::ios::binary);
        const uint8_t header[54] = {'B', 'M', 54 + 192, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 8, 0, 0, 0,
                                    8,   0,   0,        0, 1, 0, 24, 0, 0, 0, 0, 0, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,   0,   0,        0, 0, 0, 0, 0, 0, 0};
        file.write(reinterpret_cast<const char*>(header), sizeof header);
        // The explicit length of 3 is needed because the middle byte is zero. A row is 8 * 3 = 24
        // bytes, already a multiple of 4, so no padding is written and 8 rows make the header's
        // 192.
        for (int i = 0; i < 64; i++) file.write("\xc8\x00\xc8", 3);  // B, G, R = 200, 0, 200
    }
    const std::string image_name = image.substr(image.rfind('/') + 1);

    // The frame count has to leave time to build both scripts and read the mouse, because the
    // program ends once the screenshot is taken.
    start_program(900);
    ASSERT_TRUE(post(port, request("get_editor", json::object())).has_value()) << "o servidor não respondeu";

    int b = add("Events.WhenRun", nullptr, {{"x", 40}, {"y", 460}});
    b = below(b, "Stage.Background", {255, 255, 240});
    b = below(b, "Stage.PenColor", {255, 0, 0});
    b = below(b, "Stage.PenSize", {6});
    b = below(b, "Stage.Line", {-200, 150, -100, 150});
    b = below(b, "Stage.PenColor", {0, 0, 255});
    b = below(b, "Stage.Rect", {100, 100, 80, 40});
    b = below(b, "Stage.PenColor", {0, 160, 0});
    b = below(b, "Stage.Circle", {-120, -100, 30});
    b = below(b, "Stage.Text", {"Olá", 0, 0});
    // The first input is left empty here and filled by the next call, which puts a block into it.
    // That call's id is dropped, so b still names the Draw block and the stack goes on below it.
    b = below(b, "Stage.Draw", {nullptr, 150, -100, 4});
    add("Image.Load", {image}, {{"into", b}, {"input", 0}});
    b = below(b, "Stage.ImageByName", {image_name, 200, -150});
    b = below(b, "Stage.Draw", {nullptr, -40, -150, 1});
    // Drawn from (-40, -150), the points run to (0, -150) and then up to (0, -110). The samples
    // below, (-20, -150) and (0, -130), are the middles of these two lines.
    add("List.From", {"[[0,0],[40,0],[40,40]]"}, {{"into", b}, {"input", 0}});

    // The endless loop gets a stack of its own, so it does not hold up the drawing.
    int hat = add("Events.WhenRun", nullptr, {{"x", 40}, {"y", 700}});
    int loop = below(hat, "Control.Forever", nullptr);
    int print_x = add("IO.Print", {"mx"}, {{"into", loop}, {"mouth", 0}});
    add("Input.MouseX", nullptr, {{"into", print_x}, {"input", 1}});
    int print_y = below(print_x, "IO.Print", {"my"});
    add("Input.MouseY", nullptr, {{"into", print_y}, {"input", 1}});
    EXPECT_NE(tool_text("run").find("Iniciado"), std::string::npos);

    // Window pixel (1150, 300) lies on the stage of the default layout.
    const std::string move = "export DISPLAY=" + display +
                             "; xdotool search --sync --name 'Zentro' | head -n 1 | "
                             "xargs -I{} xdotool mousemove --window {} 1150 300";
    ASSERT_EQ(std::system(move.c_str()), 0);
    std::string printed_x, printed_y;
    // Up to 100 reads, 50 ms apart. If none qualifies, the last values are kept and the comparison
    // at the end of the test decides.
    for (int i = 0; i < 100; i++) {
        sleep_ms(50);
        const std::string output = tool_text("get_output");
        printed_x = last_printed(output, "mx");
        printed_y = last_printed(output, "my");
        // Until the pointer's move reaches the program, the position read is
        // 0 or clamped to the stage's edge; window (1150, 300) lies inside it.
        if (!printed_x.empty() && !printed_y.empty() && printed_x != "0" &&
            std::abs(std::stod(printed_x)) < 239.5 && std::abs(std::stod(printed_y)) < 179.5) {
            break;
        }
    }
    ASSERT_FALSE(printed_x.empty());

    // The mouse had to be read before this point, as the server goes away with the program.
    // Waiting for the exit also means the image is complete when it is loaded.
    ASSERT_TRUE(wait_for_exit(60000)) << "a captura de tela não terminou o programa";
    picture pic;
    ASSERT_TRUE(pic.load(shot));

    // The stage is the box of its background colour; the scale follows from its height.
    int left = pic.width, right = -1, top = pic.height, bottom = -1;
    // The box starts inside out, so the first match sets all four sides; with no match the
    // differences are negative and the size checks below stop the test.
    for (int y = 0; y < pic.height; y++) {
        for (int x = 0; x < pic.width; x++) {
            const uint8_t* p = pic.at(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 240) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GT(right - left, 100);
    ASSERT_GT(bottom - top, 80);
    // Pixels per stage unit, for a stage 360 units high. Both edges belong to the box, hence the +
    // 1: rows 30 to 569 are 540 pixels, a scale of 1.5.
    const double scale = (bottom - top + 1) / 360.0;
    const double centre_x = left + (right - left + 1) / 2.0;
    const double centre_y = top + (bottom - top + 1) / 2.0;
    // Stage y grows upwards and picture y downwards, so y is subtracted. With scale 1.5 and centre
    // (900, 300), stage (-150, 150) is pixel (675, 75).
    auto pixel = [&](double sx, double sy) {
        const int x = static_cast<int>(std::lround(centre_x + sx * scale));
        const int y = static_cast<int>(std::lround(centre_y - sy * scale));
        const uint8_t* p = pic.at(x, y);
        char text[32];
        std::snprintf(text, sizeof text, "%d,%d,%d", p[0], p[1], p[2]);
        return std::string(text);
    };
    // Colours are compared exactly, so the points lie well within their shapes: "circle edge" is
    // 25 units from the centre of a circle of radius 30.
    struct row {
        const char* what;
        double x, y;
        const char* colour;
    } rows[] = {
        {"line", -150, 150, "255,0,0"},        {"rectangle", 100, 100, "0,0,255"},
        {"rectangle corner", 130, 85, "0,0,255"}, {"circle", -120, -100, "0,160,0"},
        {"circle edge", -120, -75, "0,160,0"}, {"image, scale 4", 150, -100, "200,0,200"},
        {"image by name", 200, -150, "200,0,200"}, {"point list, first line", -20, -150, "0,160,0"},
        {"point list, second line", 0, -130, "0,160,0"}, {"empty stage", 60, -60, "255,255,240"},
        {"below the line", -150, 120, "255,255,240"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(pixel(r.x, r.y), r.colour);
    }
    // The text is drawn to the right of its point in the pen colour of its time.
    bool text_seen = false;
    // Searches 30 by 16 units in half-unit steps, since the exact place of the strokes is not
    // fixed. Any pixel that differs from the background counts.
    for (double sx = 0; sx < 30 && !text_seen; sx += 0.5) {
        for (double sy = -8; sy <= 8 && !text_seen; sy += 0.5) text_seen = pixel(sx, sy) != "255,255,240";
    }
    EXPECT_TRUE(text_seen);

    // The printed mouse position is window (1150, 300) in stage units.
    const double expected_x = (1150 - centre_x) / scale;
    const double expected_y = (centre_y - 300) / scale;
    // The expected values are the inverse of pixel(): with scale 1.5 and centre x 900, window x
    // 1150 is 250 / 1.5, about 166.7 units. The tolerance is in stage units.
    EXPECT_NEAR(std::stod(printed_x), expected_x, 1.5);
    EXPECT_NEAR(std::stod(printed_y), expected_y, 1.5);
    // The image path is local to this test, so TearDown does not remove it.
    std::remove(image.c_str());
}

}  // namespace
