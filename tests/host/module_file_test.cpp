// Module files: the check of a file against its own ELF headers (built
// modules pass; headers that name bytes the file lacks, or that are not this
// machine's shared object, are refused with their reason), and opening a
// module refuses a pipe without waiting on it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../fifo_guard.h"
#include "zt_module_file.h"
#include "zt_utf8.h"

namespace {

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty vector and no
// error, so a caller that indexes into the result must check its size first, as the header test
// below does.
std::vector<unsigned char> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The check's answer for these bytes, held in a file of their own.
std::pair<bool, std::string> check(const std::vector<unsigned char>& bytes) {
    // The bytes live in an anonymous file in memory, so there is no path to choose or remove and
    // the storage goes away with its last descriptor.
    int fd = memfd_create("module-check-test", MFD_CLOEXEC);
    // A short write counts as a failure too: a file holding part of the bytes would look truncated
    // for a cause no test asked for. ADD_FAILURE is used because a fatal assertion needs a
    // function that returns void.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "no memory file";
        return {false, ""};
    }
    // Left uninitialized, so the check has to write a terminated text on success as well as on
    // refusal; both answers are turned into a string below.
    char reason[ZT_MODULE_REASON_SIZE];
    bool ok = zt_module_check_fd(fd, reason, sizeof reason);
    close(fd);
    return {ok, reason};
}

// Gives a view into the vector, not a copy: writing through the pointer changes the bytes
// themselves. Nothing checks the offset, so the record must lie wholly inside the vector, and the
// pointer is good only until the vector is resized or destroyed.
template <typename Record>
Record* record_at(std::vector<unsigned char>& bytes, uint64_t offset) {
    return reinterpret_cast<Record*>(bytes.data() + offset);
}

TEST(ModuleFileCheck, BuiltModulesPass) {
    // The two library builds and the graphics backend all have to pass with an empty reason.
    for (const char* path : {ZT_TEST_LIBRARY_PATH, ZT_TEST_LIBRARY_V2_PATH, ZT_TEST_BACKEND_PATH}) {
        SCOPED_TRACE(path);
        auto [ok, reason] = check(file_bytes(path));
        EXPECT_TRUE(ok) << reason;
        EXPECT_EQ(reason, "");
    }
}

TEST(ModuleFileCheck, HeadersNamingBytesTheFileLacksAreRefused) {
    const std::vector<unsigned char> built = file_bytes(ZT_TEST_LIBRARY_PATH);
    // Stops the test when the library could not be read, before the helpers below look for a
    // header in an empty vector.
    ASSERT_GT(built.size(), sizeof(Elf64_Ehdr));
    // The rows edit bytes in place and never change the length, so this stays the true end of the
    // file for each of them.
    const uint64_t size = built.size();
    using Header = Elf64_Ehdr;
    auto header = [](std::vector<unsigned char>& b) { return record_at<Header>(b, 0); };
    // Walks the program header table, entry i standing at e_phoff + 56 * i. The rows use the
    // result without a null check, so they need a built library with at least one PT_LOAD entry.
    auto first_load = [&](std::vector<unsigned char>& b) {
        Header* h = header(b);
        for (int i = 0; i < h->e_phnum; i++) {
            auto* p = record_at<Elf64_Phdr>(b, h->e_phoff + sizeof(Elf64_Phdr) * static_cast<uint64_t>(i));
            if (p->p_type == PT_LOAD) return p;
        }
        // The cast gives both returns the same type; a bare nullptr would break the deduction of
        // the lambda's return type.
        return static_cast<Elf64_Phdr*>(nullptr);
    };
    // Reads e_shoff from the bytes as they are at the call, so a change that moves the section
    // table must not look up a section after it.
    auto section = [&](std::vector<unsigned char>& b, int i) {
        return record_at<Elf64_Shdr>(b, header(b)->e_shoff + sizeof(Elf64_Shdr) * static_cast<uint64_t>(i));
    };
    // Each row damages one thing in a good file, so the reason that comes back can be tied to that
    // change.
    const struct Row {
        const char* name;
        // Offsets near UINT64_MAX try sums that wrap: a table of 56 bytes at UINT64_MAX - 8 would
        // end at byte 47 in 64-bit arithmetic, well inside the file. An offset of size - 8 needs
        // no wrap, since eight bytes cannot hold even one program header.
        std::function<void(std::vector<unsigned char>&)> change;
        // Byte counts that change with the build are left out of the expected text. The space that
        // ends "a seção 1 " keeps section 12 from matching.
        const char* reason;  // the start of the reason
    } rows[] = {
        {"not ELF", [](auto& b) { b[1] = 'X'; }, "não é um objeto ELF"},
        {"32-bit", [](auto& b) { b[EI_CLASS] = ELFCLASS32; }, "objeto ELF de outra arquitetura"},
        {"big-endian", [](auto& b) { b[EI_DATA] = ELFDATA2MSB; }, "objeto ELF de outra arquitetura"},
        {"other machine", [&](auto& b) { header(b)->e_machine = EM_S390; }, "objeto ELF de outra arquitetura"},
        {"an executable", [&](auto& b) { header(b)->e_type = ET_EXEC; }, "não é um objeto compartilhado"},
        {"odd program header size", [&](auto& b) { header(b)->e_phentsize = 40; },
         "cabeçalho ELF inválido: tabela de segmentos"},
        {"program headers past the end", [&](auto& b) { header(b)->e_phoff = size - 8; },
         "arquivo truncado: a tabela de segmentos vai até o byte"},
        {"program headers beyond any size", [&](auto& b) { header(b)->e_phoff = UINT64_MAX - 8; },
         "arquivo truncado: a tabela de segmentos"},
        {"a segment past the end", [&](auto& b) { first_load(b)->p_filesz = size + 1; },
         "arquivo truncado: o segmento"},
        {"a segment beyond any size", [&](auto& b) { first_load(b)->p_offset = UINT64_MAX - 1; },
         "arquivo truncado: o segmento"},
        {"no loadable segment",
         [&](auto& b) {
             // Retypes every loadable entry but leaves the table where it was, so its position and
             // size give no cause for refusal.
             for (int i = 0; i < header(b)->e_phnum; i++) {
                 auto* p = record_at<Elf64_Phdr>(b, header(b)->e_phoff + sizeof(Elf64_Phdr) * static_cast<uint64_t>(i));
                 if (p->p_type == PT_LOAD) p->p_type = PT_NOTE;
             }
         },
         "nenhum segmento carregável"},
        {"section headers past the end", [&](auto& b) { header(b)->e_shoff = size - 16; },
         "arquivo truncado: a tabela de seções vai até o byte"},
        {"more sections than the file holds", [&](auto& b) { header(b)->e_shnum = 0xFFFE; },
         "arquivo truncado: a tabela de seções"},
        {"the count in the first section record",
         [&](auto& b) {
             // In ELF, a zero e_shnum with a section table present means that the real count is in
             // sh_size of the first section record.
             header(b)->e_shnum = 0;
             // 2^40 records of 64 bytes make a table of 2^46 bytes, far past the end of the file.
             section(b, 0)->sh_size = uint64_t{1} << 40;
         },
         "arquivo truncado: a tabela de seções"},
        {"a section past the end", [&](auto& b) { section(b, 1)->sh_offset = size; }, "arquivo truncado: a seção 1 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps one change from reaching the next.
        std::vector<unsigned char> bytes = built;
        row.change(bytes);
        auto [ok, reason] = check(bytes);
        EXPECT_FALSE(ok);
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // the reason begins with the expected text.
        EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << reason;
    }
}

TEST(ModuleFileCheck, OpeningRefusesWhatIsNotARegularFile) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    // The process id in the name keeps test runs that overlap from meeting on the same pipe.
    fifo_guard pipe(folder + "/zt_module_pipe_" + std::to_string(getpid()) + ".so");
    ASSERT_TRUE(pipe.made());
    const struct Row {
        std::string path;
        std::string message;
    } rows[] = {
        {pipe.path(), pipe.path() + ": é um pipe, não um arquivo"},
        {folder, folder + ": é uma pasta, não um arquivo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Opening in place and opening from a copy must both refuse, with the same message.
        for (bool from_copy : {false, true}) {
            zt_module_file module;
            char message[ZT_MODULE_MESSAGE_SIZE];
            EXPECT_FALSE(zt_module_open(row.path.c_str(), row.path.c_str(), from_copy, RTLD_NOW, &module, message,
                                        sizeof message));
            EXPECT_EQ(message, row.message);
            // After a refusal the record holds neither an object nor a descriptor, the same state
            // that closing leaves.
            EXPECT_EQ(module.handle, nullptr);
            EXPECT_EQ(module.fd, -1);
        }
    }
    // A plain blocking open of a pipe for reading waits until some writer opens it. This is
    // checked after the loops, so it covers both values of from_copy.
    EXPECT_FALSE(pipe.fired()) << "the open waited on the pipe";
}

TEST(ModuleFileCheck, AnOpenedModuleIsClosedWithItsDescriptor) {
    for (bool from_copy : {false, true}) {
        SCOPED_TRACE(from_copy);
        zt_module_file module;
        char message[ZT_MODULE_MESSAGE_SIZE];
        // Fatal on failure, since the lines below use the handle and the descriptor.
        ASSERT_TRUE(zt_module_open(ZT_TEST_LIBRARY_PATH, "lib", from_copy, RTLD_NOW | RTLD_LOCAL, &module, message,
                                   sizeof message))
            << message;
        ASSERT_NE(module.handle, nullptr);
        ASSERT_GE(module.fd, 0);
        // The library exports this function with C linkage, so its plain name can be looked up;
        // finding it shows that the handle is the library's.
        EXPECT_NE(dlsym(module.handle, "zentro_library_descriptor"), nullptr);
        // Saved before the close, which sets the field to -1; the last check needs the old number.
        const int fd = module.fd;
        zt_module_close(&module);
        EXPECT_EQ(module.handle, nullptr);
        EXPECT_EQ(module.fd, -1);
        // F_GETFD fails on a number that is not open. This holds because nothing opens another
        // descriptor in between, which could take the same number.
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is closed with the object";
    }
}

// Module messages keep their reason whole and cut only where nothing is lost
// mid-word: a long path gives way first, a reason too long for the message is
// cut after a whole word (never inside a number), and system bytes that are
// not UTF-8 come out valid.
bool valid_text(const std::string& text) {
    // Steps one character at a time. A length of 0 marks bytes that are not UTF-8 and ends the
    // walk; other lengths move it forward. An empty text is valid.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const size_t n = zt_utf8_char_length(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// The runs of digits in a text.
std::vector<std::string> numbers_in(const std::string& text) {
    // For "byte 5645 e 9000" the answer is "5645" and "9000". The loop header has no increment:
    // each branch moves i itself.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // The cast matters because these texts may hold bytes above 0x7F, and isdigit is undefined
        // for a negative char.
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) != 0) j++;
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

TEST(ModuleMessage, KeepsTheReasonWholeAndCutsOnlyAfterWholeWords) {
    const std::string reason = "arquivo truncado: a seção 12 vai até o byte 5645 e o arquivo tem 9000";
    // 328 bytes, more than the largest buffer in the table, so the path can never be shown whole.
    const std::string deep = "/home/ana/" + std::string(300, 'd') + "/libzentro-json.so";
    const struct Row {
        const char* name;
        std::string prefix;
        std::string file;
        // Counts the terminator, so 64 leaves 63 bytes of text. After "/tmp/libx.so: " (14 bytes)
        // that is 49 bytes of reason, and a plain cut there would end in "56", half of 5645.
        size_t size;
        std::string expected;  // "" when only the properties below are checked
        bool reason_whole;
    } rows[] = {
        {"fits", "", "/tmp/libx.so", 256, "/tmp/libx.so: " + reason, true},
        {"no file", "Módulo: ", "", 256, "Módulo: " + reason, true},
        {"a long path gives way", "Hot reload falhou: ", deep, 256, "", true},
        {"a short buffer cuts the reason", "", "/tmp/libx.so", 64, "", false},
        {"the cut falls in a number", "", "/tmp/libx.so", 62, "", false},
        {"a tiny buffer", "", deep, 16, "", false},
        {"a folder name that is not UTF-8", "Módulo: ", "/tmp/pasta_\xff\xfe/libx.so", 256,
         "Módulo: /tmp/pasta_\xEF\xBF\xBD\xEF\xBF\xBD/libx.so: " + reason, true},
        {"a long folder name that is not UTF-8", "", "/home/" + std::string(300, '\xff') + "/libx.so", 256, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char> out(row.size);
        zt_module_message(out.data(), out.size(), row.prefix.c_str(), row.file.c_str(), reason.c_str());
        const std::string said = out.data();
        // Strictly less, because the terminator needs a byte of the buffer.
        EXPECT_LT(said.size(), row.size);
        EXPECT_TRUE(valid_text(said)) << said;
        if (!row.expected.empty()) {
            EXPECT_EQ(said, row.expected);
        }
        if (row.reason_whole) {
            // The last match starts at this position only when the reason is the very end of the
            // message.
            EXPECT_EQ(said.rfind(reason), said.size() - reason.size()) << said;
            EXPECT_EQ(said.rfind(row.prefix, 0), 0u) << said;
            // The file's own name must survive even when its folders do not. With no file, rfind
            // gives npos, npos + 1 wraps to 0, and the text looked for is just ": ".
            const std::string own = row.file.substr(row.file.rfind('/') + 1) + ": ";
            EXPECT_NE(said.find(own), std::string::npos) << said;
        }
        // Every number shown is one of the reason's, whole.
        const std::vector<std::string> known = numbers_in(reason + row.file);
        // The file's digits count as known too, since the message may show the path. A number cut
        // short, such as 56 out of 5645, is not in the list and fails.
        for (const std::string& number : numbers_in(said)) {
            EXPECT_NE(std::find(known.begin(), known.end(), number), known.end()) << number << " in " << said;
        }
    }
}

TEST(ModuleMessage, SystemBytesComeOutAsValidText) {
    // A byte that cannot start a character becomes U+FFFD (EF BF BD), a character broken off after
    // two bytes becomes a single U+FFFD, and line feeds and tabs become spaces. The literal
    // "li\xff" is split from "c.so.6" because the c would be read as one more hex digit.
    const struct Row {
        std::string in;
        std::string expected;
    } rows[] = {
        {"li\xff" "c.so.6: cannot open", "li\xEF\xBF\xBD" "c.so.6: cannot open"},
        {"ok ação", "ok ação"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"line\nfeed\ttab", "line feed tab"},
        {"\xE2\x80", "\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        char out[64];
        zt_utf8_copy_valid(out, sizeof out, row.in.data(), row.in.size());
        EXPECT_EQ(std::string(out), row.expected);
    }
    // A buffer too short never ends inside a character.
    char small[6];
    zt_utf8_copy_valid(small, sizeof small, "abcd\xff", 5);
    EXPECT_STREQ(small, "abcd");
}

}  // namespace
