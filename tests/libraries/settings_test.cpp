// The settings table, its CSV file and the environ blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "../fifo_guard.h"
#include "../test_files.h"
#include "builtin_library_fixture.h"
#include "zt_compat.h"
#include "zt_environ.h"
#include "zt_settings.h"

namespace {

// Counts the visible entries of a folder. Names that begin with a dot are left out, which drops
// "." and ".." as well as hidden files, and a subfolder counts as one entry whatever it holds.
int file_count(const std::string& folder) {
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// The settings functions take no handle, so the table is shared by the whole test program. The
// fixture therefore empties it before and after a test, and gives the test a folder of its own for
// the files it writes.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        clear();
        // mkdtemp writes the name it picks over the six X's, so the pattern has to be a writable
        // array. The array ends with SetUp, which is why the result is copied into folder.
        char pattern[] = "/tmp/zt-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        clear();
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Tests also call this between a save and a load, so that what they find afterwards comes from
    // the file and not from earlier puts.
    static void clear() { zt_settings_clear(); }
    std::string folder;
};

// Five puts and sets leave two pairs: the second "zt_a" replaces the value in place and keeps
// index 0, a null value is stored as empty text, and an empty or null name is ignored.
TEST_F(Settings, PairsReplaceAppendAndFallBackToTheEnvironment) {
    zt_settings_put("zt_a", "1");
    zt_settings_put("zt_b", nullptr);
    zt_settings_put("zt_a", "2");
    zt_settings_set("", "ignored");
    zt_settings_set(nullptr, "ignored");
    ASSERT_EQ(zt_settings_count(), 2);
    EXPECT_STREQ(zt_settings_key(0), "zt_a");
    EXPECT_STREQ(zt_settings_value(0), "2");
    EXPECT_STREQ(zt_settings_value(1), "");
    // With two pairs the valid indexes are 0 and 1. One past the end and a negative index both
    // give null, unlike zt_settings_get, which answers a missing name with empty text.
    EXPECT_EQ(zt_settings_key(2), nullptr);
    EXPECT_EQ(zt_settings_value(-1), nullptr);
    // A put also exports the pair to the process environment, and the unset further down takes it
    // out of there again.
    EXPECT_STREQ(std::getenv("zt_a"), "2");
    // Set behind the table's back: zt_settings_get falls back to the environment and finds it,
    // while zt_settings_has looks at the table alone and does not.
    setenv("ZT_ONLY_IN_ENV", "env", 1);
    EXPECT_STREQ(zt_settings_get("ZT_ONLY_IN_ENV"), "env");
    EXPECT_FALSE(zt_settings_has("ZT_ONLY_IN_ENV"));
    EXPECT_STREQ(zt_settings_get(nullptr), "");
    EXPECT_STREQ(zt_settings_get("ZT_NOWHERE_AT_ALL"), "");
    zt_settings_put("zt_c", "3");
    zt_settings_unset("zt_a");
    EXPECT_STREQ(zt_settings_key(0), "zt_b");  // later pairs move down in order
    EXPECT_STREQ(zt_settings_key(1), "zt_c");
    EXPECT_STREQ(zt_settings_get("zt_a"), "");
    EXPECT_EQ(std::getenv("zt_a"), nullptr);
    unsetenv("ZT_ONLY_IN_ENV");
}

// A new name on a full table is not added, yet its value still reaches the environment, so
// zt_settings_get finds "over" although the count stays at ZT_SETTINGS_MAX.
TEST_F(Settings, TheTableHoldsAtMost256Names) {
    for (int i = 0; i < ZT_SETTINGS_MAX; i++) zt_settings_put(("zt_n" + std::to_string(i)).c_str(), "x");
    zt_settings_put("zt_extra", "over");
    EXPECT_EQ(zt_settings_count(), ZT_SETTINGS_MAX);
    EXPECT_FALSE(zt_settings_has("zt_extra"));
    EXPECT_STREQ(zt_settings_get("zt_extra"), "over");
    // The environment outlives the test, so the names put here are removed by hand, the one that
    // found no room included.
    unsetenv("zt_extra");
    for (int i = 0; i < ZT_SETTINGS_MAX; i++) unsetenv(("zt_n" + std::to_string(i)).c_str());
}

TEST_F(Settings, SavedValuesReadBackWhole) {
    // Long, but still below the length at which a value is cut, so it has to come back whole.
    const std::string long_value(3000, 'v');
    struct Row {
        const char* name;
        std::string value;
        const char* written;  // the line in the file, when it is worth checking
    };
    // A comma or a quote puts the value in quotes and doubles the quotes inside it: diz "oi" is
    // written as "diz ""oi""". A name that starts with # is quoted too, or the line would read
    // back as a comment. An empty value keeps its comma.
    const Row rows[] = {
        {"zt_plain", "claro", "zt_plain,claro\n"},
        {"zt_comma", "a,b", "zt_comma,\"a,b\"\n"},
        {"zt_quote", "diz \"oi\"", "zt_quote,\"diz \"\"oi\"\"\"\n"},
        {"zt_break", "linha 1\nlinha 2\r\nfim", nullptr},
        {"#zt_hash", "comentário?", "\"#zt_hash\",comentário?\n"},
        {"zt_long", long_value, nullptr},
        {"zt_spaces", "  com espaços  ", nullptr},
        {"zt_empty", "", "zt_empty,\n"},
    };
    for (const Row& row : rows) zt_settings_put(row.name, row.value.c_str());
    // Neither sub nor dir exists yet, so the save has to create both folders on the way.
    std::string path = folder + "/sub/dir/settings.csv";
    ASSERT_EQ(zt_settings_save(path.c_str(), "arquivo_config", path.c_str()), 1) << zt_settings_error();
    std::string text = read_file(path);
    // rfind with position 0 tests for a prefix: the file must open with the comment line built
    // from the last two arguments, followed by the column names.
    EXPECT_EQ(text.rfind("# arquivo_config," + path + "\nchave,valor\n", 0), 0u);
    for (const Row& row : rows) {
        if (row.written != nullptr) {
            EXPECT_NE(text.find(row.written), std::string::npos) << row.name;
        }
    }
    clear();
    ASSERT_EQ(zt_settings_load(path.c_str()), 1);
    // The count matters because zt_settings_get falls back to the environment: equal values alone
    // would not prove that the load filled the table.
    ASSERT_EQ(zt_settings_count(), static_cast<int>(std::size(rows)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zt_settings_get(row.name), row.value);
    }
    EXPECT_STREQ(zt_settings_error(), "");
    EXPECT_EQ(file_count(folder + "/sub/dir"), 1);  // no temporary file left behind
}

TEST_F(Settings, LoadingReadsTheFileRules) {
    const std::string long_name(600, 'n');
    // é takes two bytes in UTF-8, so the value is 3,584 bytes long. Cutting at 3,583 would leave
    // half a letter, so the whole é goes and 3,582 bytes remain.
    const std::string long_value = std::string(3582, 'v') + "é";  // the é crosses byte 3,583
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // The column names are skipped once, and a repeat is an ordinary pair. A name without a comma
    // gets an empty value, a line with an empty name gives no pair, and fields after the second
    // are dropped from the pair. An unclosed quote runs to the end of the file, so the zt_i line
    // becomes part of zt_h's value.
    const Row rows[] = {
        {"header lines", "# arquivo_config,/x/y.csv\nchave,valor\nzt_a,1\n", {{"zt_a", "1"}}},
        {"a second header line is data", "chave,valor\nchave,valor\n", {{"chave", "valor"}}},
        {"name without a comma", "zt_alone\nzt_b,2", {{"zt_alone", ""}, {"zt_b", "2"}}},
        {"CR LF lines", "zt_a,1\r\nzt_b,2\r\n", {{"zt_a", "1"}, {"zt_b", "2"}}},
        {"blank and comment lines", "\n\r\n#zt_c,3\nzt_d,4\n", {{"zt_d", "4"}}},
        {"empty name", ",5\nzt_e,5\n", {{"zt_e", "5"}}},
        {"extra fields", "zt_f,6,7\n", {{"zt_f", "6"}}},
        {"long line", long_name + "," + long_value + "\nzt_g,8\n",
         {{long_name.substr(0, 511), std::string(3582, 'v')}, {"zt_g", "8"}}},
        {"unclosed quote", "zt_h,\"aberta\nzt_i,9\n", {{"zt_h", "aberta\nzt_i,9\n"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The count below is exact, so the pairs of the row before must be gone.
        clear();
        std::string path = folder + "/in.csv";
        write_file(path, row.file);
        ASSERT_EQ(zt_settings_load(path.c_str()), 1);
        ASSERT_EQ(zt_settings_count(), static_cast<int>(row.pairs.size()));
        // Comparing by index also checks that the table keeps the order of the file.
        for (size_t i = 0; i < row.pairs.size(); i++) {
            EXPECT_EQ(zt_settings_key(static_cast<int>(i)), row.pairs[i].first);
            EXPECT_EQ(zt_settings_value(static_cast<int>(i)), row.pairs[i].second);
        }
    }
    // The table held the 600-byte name cut to 511 bytes, so the cut form is the one to remove from
    // the environment.
    unsetenv(long_name.substr(0, 511).c_str());
}

TEST_F(Settings, FailuresSayWhyAndKeepThePreviousFile) {
    EXPECT_EQ(zt_settings_save("", "k", "v"), 0);
    EXPECT_STREQ(zt_settings_error(), "caminho vazio");
    EXPECT_EQ(zt_settings_save(nullptr, "k", "v"), 0);
    EXPECT_EQ(zt_settings_load(nullptr), 0);
    EXPECT_STREQ(zt_settings_error(), "nao foi possivel abrir (nulo)");
    std::string missing = folder + "/nada.csv";
    EXPECT_EQ(zt_settings_load(missing.c_str()), 0);
    EXPECT_EQ(zt_settings_error(), "nao foi possivel abrir " + missing + ": o arquivo não existe");
    // The parent in this path is a regular file, so the folder for the settings file cannot be
    // made and the save fails at opening.
    std::string beside_a_file = folder + "/file/settings.csv";
    write_file(folder + "/file", "x");
    EXPECT_EQ(zt_settings_save(beside_a_file.c_str(), "", ""), 0);
    EXPECT_EQ(zt_settings_error(), "nao foi possivel abrir " + beside_a_file);

    // The target is a folder: it is refused, the folder and its files stay.
    std::string target = folder + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    write_file(target + "/keep", "old");
    zt_settings_put("zt_a", "1");
    EXPECT_EQ(zt_settings_save(target.c_str(), "", ""), 0);
    EXPECT_EQ(zt_settings_error(), "nao foi possivel gravar " + target + ": é uma pasta, não um arquivo");
    EXPECT_EQ(read_file(target + "/keep"), "old");
    EXPECT_EQ(file_count(folder), 2);  // "file" and "target": no temporary left
    std::string good = folder + "/good.csv";
    EXPECT_EQ(zt_settings_save(good.c_str(), "", ""), 1);
    EXPECT_STREQ(zt_settings_error(), "");  // emptied by the next success
    // With an empty second argument the save leaves out the "# ..." line, so the file starts right
    // at the column names.
    EXPECT_EQ(read_file(good), "chave,valor\nzt_a,1\n");
}

// Opening a pipe for reading can block until somebody writes to it, so the kind of the file has to
// be known before a plain open. Load and save give the same reason and differ in the verb of the
// message.
TEST_F(Settings, OnlyARegularFileIsReadOrReplaced) {
    fifo_guard fifo(folder + "/fila.csv");
    ASSERT_TRUE(fifo.made());
    struct Row {
        std::string path;
        std::string reason;
    } rows[] = {
        {fifo.path(), "é um pipe, não um arquivo"},
        {"/dev/full", "é um dispositivo, não um arquivo"},
        {folder, "é uma pasta, não um arquivo"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(zt_settings_load(row.path.c_str()), 0);
        EXPECT_EQ(zt_settings_error(), "nao foi possivel abrir " + row.path + ": " + row.reason);
        EXPECT_EQ(zt_settings_save(row.path.c_str(), "", ""), 0);
        EXPECT_EQ(zt_settings_error(), "nao foi possivel gravar " + row.path + ": " + row.reason);
    }
    // A save that put a new file in the place of its target would turn the device into a regular
    // file. After the refused saves it must still be a character device.
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_FALSE(fifo.fired()) << "a load waited on the pipe";
}

// The pairs of a file, loaded into an empty table.
std::vector<std::pair<std::string, std::string>> pairs_of(const std::string& path) {
    // Clears first because a load adds to what the table already holds. The load is checked with
    // EXPECT, as the ASSERT macros need a function that returns void.
    zt_settings_clear();
    EXPECT_EQ(zt_settings_load(path.c_str()), 1) << zt_settings_error();
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < zt_settings_count(); i++) out.emplace_back(zt_settings_key(i), zt_settings_value(i));
    return out;
}

// A load sets aside the records that the table cannot represent, and a save writes them back. Each
// row is loaded, saved, loaded again and saved again, so that a rewrite loses nothing and the
// second one is identical to the first.
TEST_F(Settings, ARewriteKeepsWhatTheTableCannotHold) {
    std::string many = "chave,valor\n";
    // The table takes zt_p0 to zt_p255. The 44 pairs from zt_p256 to zt_p299 do not fit and must
    // survive outside it.
    for (int i = 0; i < 300; i++) many += "zt_p" + std::to_string(i) + "," + std::to_string(i) + "\n";
    const std::string long_value = "zt_long," + std::string(5000, 'v') + "\n";
    // The value ends in a comma and a quote, so the field has to be quoted: after the ten million
    // or so h's come the comma, the doubled quote and the closing quote.
    const std::string huge_value = "zt_huge,\"" + std::string(10u << 20, 'h') + ",\"\"\"\n";
    std::string garbage;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(72);
    for (int i = 0; i < 20000; i++) {
        // Mostly bytes with a meaning in the format, plus NUL and two high bytes that form no
        // valid UTF-8 letter next to the others.
        static const char bytes[] = {'\0', '"', ',', '\r', '\n', '#', 'a', 'z', '\xff', '\xc3'};
        garbage += bytes[random() % sizeof bytes];
    }
    // Texts with a NUL inside carry an explicit length, since the constructor would otherwise stop
    // at the NUL: 9 bytes for the zt_f record and 10 for the zt_n one make 19. "\x01" and "bin"
    // are separate literals because b would be read as one more hex digit. Unclosed quotes come
    // back without the quote, and a name alone gains its comma.
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> kept;  // records the rewrite must hold byte for byte
    } rows[] = {
        {"300 pairs", many, {"zt_p255,255\n", "zt_p256,256\n", "zt_p299,299\n"}},
        {"a 5,000-byte value", "chave,valor\n" + long_value + "zt_after,1\n", {long_value, "zt_after,1\n"}},
        {"a 10 MB value", "chave,valor\n" + huge_value, {huge_value}},
        {"extra fields and a name with a NUL", std::string("zt_f,6,7\nzt_n\0ul,1\n", 19),
         {"zt_f,6,7\n", std::string("zt_n\0ul,1\n", 10)}},
        {"comments and lines of no name", "# arquivo_config,/velho.csv\n#nota\n,sem nome\n\"aberta",
         {"#nota\n", ",sem nome\n", "aberta,\n"}},
        {"lines led by NUL and a value ended by the file", std::string("\0\x01" "bin\n\xff,\0\nzt_q,\"aberto", 22),
         {std::string("\0\x01" "bin\n", 6), std::string("\xff,\0\n", 4), "zt_q,aberto\n"}},
        {"binary garbage", garbage, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string in = folder + "/in.csv";
        const std::string out = folder + "/out.csv";
        write_file(in, row.file);
        const auto loaded = pairs_of(in);
        EXPECT_LE(zt_settings_count(), ZT_SETTINGS_MAX);
        ASSERT_EQ(zt_settings_save(out.c_str(), "arquivo_config", out.c_str()), 1) << zt_settings_error();
        const std::string written = read_file(out);
        for (const std::string& record : row.kept) {
            EXPECT_NE(written.find(record), std::string::npos) << record.substr(0, 40);
        }
        EXPECT_EQ(written.find("/velho.csv"), std::string::npos);  // the old header is written anew
        // The rewrite reads back as the file did, and rewriting it changes nothing more.
        EXPECT_EQ(pairs_of(out), loaded);
        // The table was just refilled from out by pairs_of, so this save rewrites the rewritten
        // file and not the first input.
        ASSERT_EQ(zt_settings_save(out.c_str(), "arquivo_config", out.c_str()), 1);
        EXPECT_EQ(read_file(out), written);
        // Read twice, a file adds none of its kept records twice.
        pairs_of(in);
        // pairs_of empties the table before it loads and this call does not, so the same file is
        // now read on top of itself. A record kept twice would make the result longer, which the
        // size comparison shows.
        ASSERT_EQ(zt_settings_load(in.c_str()), 1);
        ASSERT_EQ(zt_settings_save(out.c_str(), "arquivo_config", out.c_str()), 1);
        EXPECT_EQ(read_file(out).size(), written.size());
    }
}

// The file holds 301 pairs. zt_long and zt_p0 to zt_p254 fill the 256 places, so zt_p10 is in the
// table while zt_p290 and zt_p299 are held aside.
TEST_F(Settings, AnEditedValueReplacesTheKeptRecordAndAFullTableStillSaves) {
    std::string file = "chave,valor\nzt_long," + std::string(5000, 'v') + "\n";
    for (int i = 0; i < 300; i++) file += "zt_p" + std::to_string(i) + ",x\n";
    const std::string path = folder + "/settings.csv";
    write_file(path, file);
    // Called for its load into an empty table; the returned pairs are not needed.
    pairs_of(path);
    ASSERT_EQ(zt_settings_count(), ZT_SETTINGS_MAX);
    EXPECT_EQ(std::string(zt_settings_value(0)).size(), ZT_SETTINGS_VALUE_SIZE - 1);

    // The table shows zt_long cut to ZT_SETTINGS_VALUE_SIZE - 1 bytes. Putting that same text back
    // is no edit, so the save must still write the full 5,000 bytes instead of the cut value.
    zt_settings_put("zt_long", std::string(ZT_SETTINGS_VALUE_SIZE - 1, 'v').c_str());  // the same value: kept
    zt_settings_put("zt_p10", "novo");                 // in the table
    zt_settings_put("zt_p290", "além");                // held aside
    // The name is neither in the table nor among the file's records, and there is no room for it.
    // It must reach the next save all the same, in quotes because of its comma.
    zt_settings_put("editor.layout", "V0:200(t,s)");  // a new name on a full table
    EXPECT_FALSE(zt_settings_has("editor.layout"));
    EXPECT_STREQ(zt_settings_get("editor.layout"), "V0:200(t,s)");
    ASSERT_EQ(zt_settings_save(path.c_str(), "arquivo_config", path.c_str()), 1);
    std::string written = read_file(path);
    EXPECT_NE(written.find("zt_long," + std::string(5000, 'v') + "\n"), std::string::npos);
    EXPECT_NE(written.find("zt_p10,novo\n"), std::string::npos);
    EXPECT_NE(written.find("zt_p290,além\n"), std::string::npos);
    EXPECT_NE(written.find("zt_p299,x\n"), std::string::npos);
    EXPECT_NE(written.find("editor.layout,\"V0:200(t,s)\"\n"), std::string::npos);

    zt_settings_put("zt_long", "curto");  // an edit is written as it is now
    zt_settings_unset("zt_p299");         // and a removal removes, held aside or not
    ASSERT_EQ(zt_settings_save(path.c_str(), "", ""), 1);
    written = read_file(path);
    EXPECT_NE(written.find("zt_long,curto\n"), std::string::npos);
    // A run of 100 v's would betray any long piece of the old value left beside the new one.
    EXPECT_EQ(written.find(std::string(100, 'v')), std::string::npos);
    EXPECT_EQ(written.find("zt_p299"), std::string::npos);
    EXPECT_EQ(std::getenv("zt_p299"), nullptr);

    // A pair held aside comes into the table when there is room again.
    zt_settings_unset("zt_p0");
    // Removing zt_p0 freed a place, so this put moves the pair into the table. Its held copy has
    // to go, or the file would carry the old value as well.
    zt_settings_put("zt_p290", "dentro");
    EXPECT_TRUE(zt_settings_has("zt_p290"));
    ASSERT_EQ(zt_settings_save(path.c_str(), "", ""), 1);
    written = read_file(path);
    EXPECT_EQ(written.find("zt_p290,além"), std::string::npos);
    // 300 records remain: zt_long, editor.layout and 298 of the zt_p names. That is more than the
    // table holds, so it fills up again, and zt_settings_get must answer for a name whether it
    // found a place or not.
    EXPECT_EQ(pairs_of(path).size(), static_cast<size_t>(ZT_SETTINGS_MAX));
    EXPECT_STREQ(zt_settings_get("zt_p290"), "dentro");
    EXPECT_STREQ(zt_settings_get("editor.layout"), "V0:200(t,s)");
    unsetenv("editor.layout");
}

TEST_F(Settings, AFileNoLoadCouldReadIsNotReplaced) {
    const std::string path = folder + "/grande.csv";
    write_file(path, "chave,valor\nzt_a,1\n");
    // truncate makes the file longer without writing the bytes, one byte past the read limit, so
    // the test needs no large buffer.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(ZT_COMPAT_READ_DEFAULT_MAX) + 1), 0);
    EXPECT_EQ(zt_settings_load(path.c_str()), 0);
    EXPECT_NE(std::string(zt_settings_error()).find("arquivo grande demais"), std::string::npos) << zt_settings_error();
    zt_settings_put("zt_b", "2");
    // The load could not read the file, so a save over it would drop contents that nobody has
    // seen. It is refused, and the size below shows the file was left as it was.
    EXPECT_EQ(zt_settings_save(path.c_str(), "", ""), 0);
    EXPECT_EQ(std::string(zt_settings_error()).rfind("nao foi possivel gravar " + path + ": arquivo grande demais", 0), 0u)
        << zt_settings_error();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(static_cast<size_t>(info.st_size), ZT_COMPAT_READ_DEFAULT_MAX + 1);
}

TEST_F(Settings, TheDefaultPathFollowsXdgThenHome) {
    struct Row {
        const char* xdg;
        const char* home;
        std::string path;
    };
    // An empty XDG_CONFIG_HOME counts as unset and HOME takes over. With neither, the result is a
    // bare file name, relative to the current folder.
    const Row rows[] = {
        {"/cfg", "/home/u", "/cfg/zentro/settings.csv"},
        {"", "/home/u", "/home/u/.config/zentro/settings.csv"},
        {nullptr, "", "zentro-settings.csv"},
    };
    std::string saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards
    // saved_xdg serves just to tell an unset variable from an empty one.
    std::string xdg_copy = saved_xdg != nullptr ? saved_xdg : "";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        if (row.xdg != nullptr) setenv("XDG_CONFIG_HOME", row.xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", row.home, 1);
        char buffer[256];
        EXPECT_EQ(zt_settings_default_path(buffer, sizeof buffer), static_cast<int>(row.path.size()));
        EXPECT_EQ(buffer, row.path);
        // A null buffer of size 0 still gives the full length without the final NUL, so a caller
        // can measure before it allocates.
        EXPECT_EQ(zt_settings_default_path(nullptr, 0), static_cast<int>(row.path.size()));
    }
    setenv("HOME", saved_home.c_str(), 1);
    if (saved_xdg != nullptr) setenv("XDG_CONFIG_HOME", xdg_copy.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    setenv("ZENTRO_SETTINGS", "", 1);
    EXPECT_STREQ(zt_settings_env_path(), "");
    setenv("ZENTRO_SETTINGS", "/a/b.csv", 1);
    EXPECT_STREQ(zt_settings_env_path(), "/a/b.csv");
    unsetenv("ZENTRO_SETTINGS");
}

// The blocks work on the same shared table as the tests above, so the key they use is unset in
// TearDown and does not reach the next test.
class EnvironLibrary : public BuiltinLibraryTest {
protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_environ_descriptor());
    }
    void TearDown() override {
        zt_settings_unset("zt_env_key");
        BuiltinLibraryTest::TearDown();
    }
    zt_library* library_ = nullptr;
};

TEST_F(EnvironLibrary, BlocksReadAndWriteTheSettingsTable) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Ambiente");
    EXPECT_EQ(zt_library_type_count(library_), 4);
    // eval gives the result as its kind followed by the value, so a check covers the type a block
    // returns as well as its content.
    EXPECT_EQ(eval("Environ.Has", {{test_value::kind::text, 0, 0, "zt_env_key"}}), "int 0");
    eval("Environ.Set", {{test_value::kind::text, 0, 0, "zt_env_key"}, {test_value::kind::text, 0, 0, "valor 1"}});
    EXPECT_STREQ(zt_settings_get("zt_env_key"), "valor 1");
    EXPECT_EQ(eval("Environ.Get", {{test_value::kind::text, 0, 0, "zt_env_key"}}), "text \"valor 1\"");
    EXPECT_EQ(eval("Environ.Has", {{test_value::kind::text, 0, 0, "zt_env_key"}}), "int 1");
    // The block follows the rule of the table: an empty name is ignored without an error.
    eval("Environ.Set", {{test_value::kind::text, 0, 0, ""}, {test_value::kind::text, 0, 0, "x"}});
    EXPECT_FALSE(zt_settings_has(""));
    eval("Environ.Unset", {{test_value::kind::text, 0, 0, "zt_env_key"}});
    EXPECT_FALSE(zt_settings_has("zt_env_key"));
    EXPECT_EQ(eval("Environ.Get", {{test_value::kind::text, 0, 0, "zt_env_key"}}), "text \"\"");
}

}  // namespace
