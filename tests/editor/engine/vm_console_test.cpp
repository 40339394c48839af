// The console's bounds and the capture of standard output: whole lines lost
// from the front behind a line that counts them, the newest text kept,
// captured output and the VM's own lines in the order they happened, standard
// output given back, and an uncaught error's line whole.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vm_fixture.h"
#include "zt_appearance.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_input.h"
#include "zt_string.h"

namespace vmtest {
namespace {

using Console = VmTest;

ino_t stdout_inode() {
    struct stat info {};
    fstat(STDOUT_FILENO, &info);
    return info.st_ino;
}

std::string marker(size_t dropped) { return "[... " + std::to_string(dropped) + " bytes antigos omitidos ...]\n"; }

// Numbered lines "linha N" padded with dots to `width` bytes, from `first`.
std::string numbered_lines(int first, int count, size_t width) {
    std::string out;
    for (int i = first; i < first + count; i++) {
        std::string line = "linha " + std::to_string(i);
        line.resize(width - 1, '.');
        out += line + "\n";
    }
    return out;
}

// Texts that fit are kept whole; a text or a console that overflows loses its
// oldest whole lines, and the first line counts every byte that went.
TEST_F(Console, OverflowDropsTheOldestWholeLinesAndSaysHowMany) {
    const struct {
        const char* name;
        std::vector<std::string> appends;
        std::string console;
    } rows[] = {
        {"a long text that fits stays whole", {std::string(9999, 'a') + "\n"}, std::string(9999, 'a') + "\n"},
        {"a text longer than the console keeps its newest lines",
         {numbered_lines(0, 200, 100)},
         marker(3700) + numbered_lines(37, 163, 100)},
        {"a full console loses lines from its front",
         {numbered_lines(0, 160, 100), std::string(999, 'n') + "\n"},
         marker(700) + numbered_lines(7, 153, 100) + std::string(999, 'n') + "\n"},
        {"the count adds up over several overflows",
         {numbered_lines(0, 160, 100), numbered_lines(160, 10, 100), numbered_lines(170, 10, 100)},
         marker(1700) + numbered_lines(17, 163, 100)},
        {"text without line feeds goes whole",
         {std::string(6000, 'x'), std::string(6000, 'y'), std::string(6000, 'z')},
         marker(12000) + std::string(6000, 'z')},
        {"a single line longer than the console keeps its end",
         {std::string(20000, 'l') + "fim\n"},
         marker(20004 - 16318) + std::string(16314, 'l') + "fim\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_console_clear(editor);
        for (const std::string& text : row.appends) zt_console_append(editor, text.c_str());
        EXPECT_EQ(std::string(editor->console), row.console);
        EXPECT_EQ(editor->console_length, static_cast<int>(row.console.size()));
        EXPECT_LE(editor->console_length, ZT_CONSOLE_MAX_TEXT);
    }
}

TEST_F(Console, ALongLineIsNotCutInsideACharacter) {
    zt_console_clear(editor);
    std::string text;
    while (text.size() < 20001) text += "é";  // two bytes each
    text += "x";                              // the room from the end falls inside a character
    zt_console_append(editor, text.c_str());
    std::string console = editor->console;
    const size_t first = console.find('\n') + 1;
    EXPECT_EQ(console.substr(0, first), marker(text.size() - (console.size() - first)));
    EXPECT_EQ(console.substr(first, 2), "é");
    EXPECT_EQ(console.back(), 'x');
}

TEST_F(Console, ClearingForgetsTheCount) {
    zt_console_append(editor, numbered_lines(0, 200, 100).c_str());
    ASSERT_EQ(std::string(editor->console).rfind("[... ", 0), 0u);
    zt_console_clear(editor);
    zt_console_append(editor, "novo\n");
    EXPECT_STREQ(editor->console, "novo\n");
}

TEST_F(Console, CapturedOutputAndTheVmLinesKeepTheirOrder) {
    zt_console_clear(editor);
    ino_t before = stdout_inode();
    zt_vm_capture_begin(editor);
    ASSERT_TRUE(zt_vm_capture_active(editor));
    EXPECT_NE(stdout_inode(), before);
    std::printf("um\n");
    std::printf("dois\n");
    zt_console_append(editor, "[ERRO] meio\n");
    std::printf("tres\n");
    zt_runtime_set_error(editor->runtime, "sobrou");
    zt_vm_stop_with_message(editor, "parou");
    zt_vm_capture_end(editor);
    EXPECT_FALSE(zt_vm_capture_active(editor));
    EXPECT_EQ(stdout_inode(), before);
    EXPECT_STREQ(editor->console, "um\ndois\n[ERRO] meio\ntres\n[AVISO] sobrou\n[ERRO] parou\n");
    EXPECT_EQ(editor->runtime->error[0], '\0');
    EXPECT_EQ(editor->stop_message[0], '\0');
}

// A slice that prints more than the console holds leaves its newest lines
// there, the last one included, after a line that counts the rest.
TEST_F(Console, OneCaptureKeepsItsNewestLines) {
    zt_console_clear(editor);
    zt_console_append(editor, "antes\n");
    zt_vm_capture_begin(editor);
    const std::string printed = numbered_lines(0, 400, 100);  // 40,000 bytes
    std::fputs(printed.c_str(), stdout);
    std::printf("ultima\n");
    zt_vm_capture_end(editor);
    const std::string console = editor->console;
    const size_t first = console.find('\n') + 1;
    const std::string kept = console.substr(first);
    ASSERT_GE(kept.size(), 100u);
    EXPECT_EQ(kept.substr(kept.size() - 7), "ultima\n");
    const std::string all = "antes\n" + printed + "ultima\n";
    EXPECT_EQ(all.substr(all.size() - kept.size()), kept);
    EXPECT_EQ(console.substr(0, first), marker(all.size() - kept.size()));
    EXPECT_EQ(kept.substr(0, 6), "linha ");  // whole lines only
    EXPECT_LE(console.size(), static_cast<size_t>(ZT_CONSOLE_MAX_TEXT));
}

// A capture just under, at and past the bytes one read takes back: what fits
// arrives whole, the rest keeps its newest whole lines behind the count of
// what went. Reads go through one buffer the editor keeps from capture to
// capture, so no frame allocates one and none sits on the stack.
TEST_F(Console, ACaptureAroundTheReadLimitKeepsItsNewestLines) {
    constexpr size_t READ = ZT_CONSOLE_CAPTURE_READ;
    const size_t sizes[] = {READ - 1, READ, READ + 1, 4 * READ};
    const char* buffer = nullptr;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // Lines of 100 bytes (the last may be shorter), the whole ending in a line feed.
        std::string printed(size, '.');
        for (size_t i = 99; i < size; i += 100) printed[i] = '\n';
        printed.back() = '\n';
        zt_console_clear(editor);
        zt_vm_capture_begin(editor);
        ASSERT_TRUE(zt_vm_capture_active(editor));
        if (buffer == nullptr) buffer = editor->capture_read;
        EXPECT_EQ(editor->capture_read, buffer);
        std::fwrite(printed.data(), 1, printed.size(), stdout);
        zt_vm_capture_end(editor);
        const std::string console = editor->console;
        EXPECT_LE(console.size(), static_cast<size_t>(ZT_CONSOLE_MAX_TEXT));
        if (size <= static_cast<size_t>(ZT_CONSOLE_MAX_TEXT)) {
            EXPECT_EQ(console, printed);
            continue;
        }
        const size_t first = console.find('\n') + 1;
        const std::string kept = console.substr(first);
        ASSERT_GE(kept.size(), static_cast<size_t>(ZT_CONSOLE_MAX_TEXT) - 200);
        EXPECT_EQ(printed.substr(printed.size() - kept.size()), kept);
        EXPECT_EQ(printed[printed.size() - kept.size() - 1], '\n');  // whole lines only
        EXPECT_EQ(console.substr(0, first), marker(printed.size() - kept.size()));
    }
    EXPECT_NE(buffer, nullptr);
}

// The order of events holds across a drop: what was printed before a VM line
// stays before it.
TEST_F(Console, ACaptureDrainedTwiceKeepsTheOrder) {
    zt_console_clear(editor);
    zt_vm_capture_begin(editor);
    std::fputs(numbered_lines(0, 300, 100).c_str(), stdout);
    zt_console_append(editor, "[ERRO] meio\n");
    std::printf("depois\n");
    zt_vm_capture_end(editor);
    const std::string console = editor->console;
    const size_t middle = console.find("[ERRO] meio\n");
    ASSERT_NE(middle, std::string::npos);
    EXPECT_EQ(console.substr(middle), "[ERRO] meio\ndepois\n");
    EXPECT_EQ(console.substr(middle - 100, 100), numbered_lines(299, 1, 100));
}

TEST_F(Console, AWarningLineEndsWithANewlineEvenForALongError) {
    zt_console_clear(editor);
    std::string long_error(600, 'e');
    zt_runtime_set_error(editor->runtime, "%s", long_error.c_str());
    zt_vm_capture_end(editor);
    std::string console = editor->console;
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.rfind("[AVISO] eee", 0), 0u);
    EXPECT_EQ(console.back(), '\n');
    EXPECT_LE(console.size(), 512u);
}

TEST_F(Console, ClearingDuringACaptureDropsWhatWasPrintedBefore) {
    zt_vm_capture_begin(editor);
    std::printf("velho\n");
    zt_console_clear(editor);
    std::printf("novo\n");
    zt_vm_capture_end(editor);
    EXPECT_STREQ(editor->console, "novo\n");
}

TEST_F(Console, AScriptsPrintsOfOneSliceReachTheConsole) {
    flag_script({make("T.Print", {"linha 1"}), make("T.Print", {"linha 2"})});
    zt_vm_green_flag(editor);
    EXPECT_STREQ(editor->console, "linha 1\nlinha 2\n");
}

// The standard blocks: a script that prints more than the console holds.
class ConsoleScripts : public VmTest {
protected:
    void register_libraries() override {
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_appearance_descriptor(), zt_string_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }
};

// repeat 40: print (repeat "0123456789" 100 times); then print "last".
TEST_F(ConsoleScripts, TheLastLineOfALongRunIsShown) {
    const int loop = make("Control.Repeat", {"40"});
    const int print = make("IO.Print", {"", ""});
    const int digits = make("String.Repeat", {"0123456789", "100"});
    plug(print, 0, digits);
    mouth(loop, 0, print);
    hat_script("Events.WhenRun", {}, {loop, make("IO.Print", {"last", ""})});
    zt_vm_green_flag(editor);
    run_out();
    const std::string console = editor->console;
    std::string line(1000, ' ');
    for (size_t i = 0; i < line.size(); i++) line[i] = static_cast<char>('0' + i % 10);
    line += "\n";
    ASSERT_GE(console.size(), 5u + line.size());
    EXPECT_EQ(console.substr(console.size() - 5), "last\n");
    EXPECT_EQ(console.substr(console.size() - 5 - line.size(), line.size()), line);
    EXPECT_EQ(console.rfind("[... ", 0), 0u) << console.substr(0, 80);
    EXPECT_LE(console.size(), static_cast<size_t>(ZT_CONSOLE_MAX_TEXT));
}

// The standard blocks and the input library.
class ConsoleKeys : public VmTest {
protected:
    void register_libraries() override {
        for (const zt_library_descriptor* descriptor : {zt_events_descriptor(), zt_control_descriptor(),
                                                        zt_appearance_descriptor(), zt_input_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }
};

// print (key [seta direita] pressed?); print "depois": the unknown name stops
// the script, and its error line in the console lists every name the block
// takes, to the last, each of which the block takes.
TEST_F(ConsoleKeys, AnUnknownKeyNameStopsTheScriptWithEveryValidNameInTheConsole) {
    const int print = make("IO.Print", {"", ""});
    plug(print, 0, make("Input.KeyPressed", {"seta direita"}));
    hat_script("Events.WhenRun", {}, {print, make("IO.Print", {"depois", ""})});
    // The same name as the condition of an "if".
    const int test = make("Control.If", {""});
    plug(test, 0, make("Input.KeyPressed", {"seta direita"}));
    mouth(test, 0, make("IO.Print", {"sim", ""}));
    hat_script("Events.WhenRun", {}, {test, make("IO.Print", {"depois", ""})}, 300);
    zt_vm_green_flag(editor);
    run_out();
    const std::string console = editor->console;
    // Both scripts stop with the whole message.
    const std::string whole = "; nomes válidos: a-z, 0-9, f1-f12, qualquer/any, espaço/espaco/space, seta para cima/cima/up/up "
                              "arrow, seta para baixo/baixo/down/down arrow, seta para esquerda/esquerda/left/left arrow, "
                              "seta para direita/direita/right/right arrow, enter/return, esc/escape, apagar/backspace, "
                              "delete/del, tab, home, end\n";
    size_t count = 0;
    for (size_t at = console.find(whole); at != std::string::npos; at = console.find(whole, at + 1)) count++;
    EXPECT_EQ(count, 2u) << console;
    const std::string head = "[ERRO] tecla desconhecida: 'seta direita'; nomes válidos: ";
    const size_t at = console.find(head);
    ASSERT_NE(at, std::string::npos) << console;
    const size_t end = console.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string names = console.substr(at + head.size(), end - at - head.size());
    EXPECT_EQ(console.find("depois"), std::string::npos) << console;
    EXPECT_EQ(names.rfind("a-z, 0-9, f1-f12, qualquer/any, ", 0), 0u) << names;
    EXPECT_EQ(names.substr(names.size() - 5), ", end") << names;

    // Each listed name, and each end of a listed range, is a key the block knows.
    std::vector<std::string> listed;
    size_t from = 0;
    while (from <= names.size()) {
        size_t stop = names.find_first_of(",/", from);
        if (stop == std::string::npos) stop = names.size();
        std::string name = names.substr(from, stop - from);
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        const size_t dash = name.find('-');
        if (dash != std::string::npos && name.size() > 2) {
            listed.push_back(name.substr(0, dash));
            listed.push_back(name.substr(dash + 1));
        } else {
            listed.push_back(name);
        }
        from = stop + 1;
    }
    EXPECT_GE(listed.size(), 36u);
    for (const std::string& name : listed) EXPECT_NE(zt_input_key_code(name.c_str()), 0) << "\"" << name << "\"";
}

}  // namespace
}  // namespace vmtest
