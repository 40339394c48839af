// The console's bounds and the capture of standard output: whole lines lost
// from the front, the newest text kept whole, captured output and the VM's
// own lines in the order they happened, standard output given back.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vm_fixture.h"
#include "zt_console.h"

namespace vmtest {
namespace {

using Console = VmTest;

// Identifies what descriptor 1 points at right now: a redirection changes the inode, and comparing
// readings taken before, during and after a capture shows that standard output was swapped and
// then restored.
ino_t stdout_inode() {
    struct stat info {};
    fstat(STDOUT_FILENO, &info);
    return info.st_ino;
}

TEST_F(Console, ALongTextKeepsItsNewestBytes) {
    zt_console_clear(editor);
    std::string text(10000, 'a');
    // Five bytes replace five, so the text stays 10,000 long and loses its first 1,808. The
    // distinct ending makes the check fail if the oldest bytes were kept instead.
    text.replace(text.size() - 5, 5, "fim\n\n");
    zt_console_append(editor, text.c_str());
    EXPECT_EQ(editor->console_length, 8192);
    EXPECT_EQ(std::string(editor->console), text.substr(text.size() - 8192));
}

TEST_F(Console, ALongTextIsNotCutInsideACharacter) {
    zt_console_clear(editor);
    std::string text;
    while (text.size() < 9001) text += "é";  // two bytes each
    text += "x";                             // the cut at 8,192 from the end falls inside a character
    zt_console_append(editor, text.c_str());
    std::string kept = editor->console;
    // 4,501 characters make 9,002 bytes, 9,003 with the "x". The cut falls at offset 811, which is
    // odd and so the second byte of an "é"; skipping that byte leaves 8,191.
    EXPECT_EQ(kept.size(), 8191u);
    EXPECT_EQ(kept.substr(0, 2), "é");
    EXPECT_EQ(kept.back(), 'x');
}

TEST_F(Console, AFullConsoleLosesWholeLinesFromTheFront) {
    zt_console_clear(editor);
    std::string line(99, 'l');
    line += "\n";
    for (int i = 0; i < 160; i++) zt_console_append(editor, line.c_str());  // 16,000 bytes
    ASSERT_EQ(editor->console_length, 16000);
    std::string big(999, 'n');
    big += "\n";
    zt_console_append(editor, big.c_str());
    std::string console = editor->console;
    // The 1,000 new bytes would make 17,000, so at least 618 must go, which takes seven whole
    // lines or more. The new text is itself a multiple of 100, so the remainder check below sees
    // only the cut.
    EXPECT_LE(console.size(), 16382u);
    EXPECT_EQ(console.size() % 100, 0u);  // only whole 100-byte lines went
    EXPECT_EQ(console.substr(0, 100), line);
    EXPECT_EQ(console.substr(console.size() - 1000), big);
}

TEST_F(Console, ATextWithoutNewlinesEmptiesTheConsoleToFit) {
    zt_console_clear(editor);
    zt_console_append(editor, std::string(6000, 'x').c_str());
    zt_console_append(editor, std::string(6000, 'y').c_str());
    std::string last(6000, 'z');
    // Two texts fit as 12,000 bytes, but the third would make 18,000. With no newline to cut at,
    // everything older goes.
    zt_console_append(editor, last.c_str());
    EXPECT_EQ(editor->console_length, 6000);
    EXPECT_TRUE(std::string(editor->console) == last);
}

TEST_F(Console, CapturedOutputAndTheVmLinesKeepTheirOrder) {
    zt_console_clear(editor);
    ino_t before = stdout_inode();
    zt_vm_capture_begin(editor);
    ASSERT_TRUE(zt_vm_capture_active(editor));
    EXPECT_NE(stdout_inode(), before);
    std::printf("um\n");
    std::printf("dois\n");
    // Nothing flushes the two prints above, so the expected order holds only if appending first
    // takes in the output still pending.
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

TEST_F(Console, OneCaptureReadsAtMostItsLimit) {
    zt_console_clear(editor);
    zt_vm_capture_begin(editor);
    // With its newline this line fills the limit exactly, so the next print starts just past it.
    // Were it read too, "depois" would be among the newest 8,192 bytes and be found.
    std::string first(ZT_CONSOLE_CAPTURE_READ - 1, 'a');
    std::printf("%s\n", first.c_str());
    std::printf("depois do limite\n");
    std::fflush(stdout);
    zt_vm_capture_end(editor);
    std::string console = editor->console;
    EXPECT_EQ(console.size(), 8192u);
    EXPECT_EQ(console.back(), '\n');
    EXPECT_EQ(console.find("depois"), std::string::npos);
}

TEST_F(Console, AWarningLineEndsWithANewlineEvenForALongError) {
    zt_console_clear(editor);
    std::string long_error(600, 'e');
    zt_runtime_set_error(editor->runtime, "%s", long_error.c_str());
    // No capture was begun in this test, yet ending one must still turn the pending runtime error
    // into a warning line.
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
    // "velho" may still sit unflushed in the stdio buffer; clearing must discard it there too, or
    // it would surface when the capture ends.
    zt_console_clear(editor);
    std::printf("novo\n");
    zt_vm_capture_end(editor);
    EXPECT_STREQ(editor->console, "novo\n");
}

TEST_F(Console, AScriptsPrintsOfOneSliceReachTheConsole) {
    flag_script({make("T.Print", {"linha 1"}), make("T.Print", {"linha 2"})});
    zt_vm_green_flag(editor);
    // No frame runs in between, so both prints must have reached the console by the time the green
    // flag call returns.
    EXPECT_STREQ(editor->console, "linha 1\nlinha 2\n");
}

}  // namespace
}  // namespace vmtest
