// The archive library: tar archives, plain and gzip, listed and extracted.
// Normal archives are made by GNU tar and read back against it; hostile ones
// are made byte by byte, and every row checks that nothing outside the target
// folder changed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "file_script_fixture.h"
#include "tar_builder.h"
#include "temp_folder.h"
#include "zt_archive.h"
#include "zt_doc.h"

namespace {

namespace fs = std::filesystem;
using libscript::script_row;
using tartest::end;
using tartest::entry;
using tartest::file;
using tartest::folder;
using tartest::header;

// Every path below root, relative to it, with what it is: "d" a folder,
// "f:<content>" a file, "l:<target>" a symbolic link. The subtree `skip`
// (a path relative to root) is left out.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& skip = "") {
    // The error_code form of the iterator does not throw: a root that does not exist yields the
    // end iterator at once and so an empty tree. Rows that expect an empty target folder therefore
    // hold whether or not the extraction created it.
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // lexically_relative works on the text of the paths and resolves no links, so trees taken
        // under different roots have comparable keys.
        const std::string relative = it->path().lexically_relative(root).string();
        if (!skip.empty() && relative == skip) {
            // Without this the iterator would still descend into the skipped folder and its
            // contents would enter the tree. The continue goes through it.increment(), which
            // honours the request.
            it.disable_recursion_pending();
            continue;
        }
        // The link test has to come first, because is_directory() follows links and would report a
        // link to a folder as "d". The iterator itself does not enter linked folders by default,
        // so what lies behind a link is not listed under it.
        if (it->is_symlink()) {
            tree[relative] = "l:" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative] = "d";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            tree[relative] = "f:" + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// The search resumes after the inserted text, so a replacement that contains the searched text
// does not loop: "a" to "aa" in "aba" gives "aabaa". The searched text must not be empty, since an
// empty one matches at each position and the loop would keep inserting.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The names of a JSON list of strings.
std::vector<std::string> names_of(const zt_json_node* list) {
    std::vector<std::string> names;
    for (int i = 0; i < zt_json_array_length(list); i++) {
        zt_json_node* item = zt_json_array_get(list, i);
        // The text is copied into the vector before the item is released; the pointer must not be
        // used after the release.
        names.emplace_back(zt_json_as_string(item));
        zt_json_release(item);
    }
    return names;
}

// Fixture for tests that call the library directly: a runtime with the archive library added and a
// temporary folder for each test. TearDown clears the base directory, which is set without naming
// a runtime, so a test that sets one does not change how later tests resolve relative paths, even
// when an ASSERT ends it early.
class ArchiveLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_archive_descriptor());
    }
    void TearDown() override {
        zt_runtime_set_base_dir("");
        BuiltinLibraryTest::TearDown();
    }

    // Archive.Extract of the archive into the folder; the runtime's error text after it.
    std::string extract(const std::string& archive, const std::string& into) {
        // Clearing first makes the returned text belong to this run; "" then means the extraction
        // reported nothing.
        clear_error();
        run(block("Archive.Extract", {T(archive.c_str()), T(into.c_str())}));
        return error();
    }

    zt_library* library_ = nullptr;
    temp_folder folder_;
};

TEST_F(ArchiveLibrary, RegistersTwoDocumentedBlocks) {
    ASSERT_NE(library_, nullptr);
    const zt_category_record* category = zt_library_category(library_);
    EXPECT_STREQ(category->name, "Arquivos compactados");
    EXPECT_FLOAT_EQ(category->r, 0.62f);
    EXPECT_FLOAT_EQ(category->g, 0.45f);
    EXPECT_FLOAT_EQ(category->b, 0.25f);
    EXPECT_FLOAT_EQ(category->dark_r, 0.48f);
    EXPECT_FLOAT_EQ(category->dark_g, 0.34f);
    EXPECT_FLOAT_EQ(category->dark_b, 0.17f);
    EXPECT_FLOAT_EQ(category->dark_a, 1.0f);
    ASSERT_EQ(zt_library_type_count(library_), 2);

    struct row {
        const char* name;
        const char* spec;
        const char* defaults;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        const char* function;
        const char* description;
    };
    const row rows[] = {
        {"Archive.Extract", "extraia %1 para a pasta %2", "dados.tar.gz|dados", {"arquivo", "pasta"}, {},
         "eval_extract", "Extrai um .tar ou .tar.gz (nada sai da pasta)"},
        {"Archive.List", "arquivos dentro de %1", "dados.tar.gz", {"arquivo"}, {"lista"}, "eval_list",
         "Lista os arquivos de um .tar ou .tar.gz"},
    };
    libscript::in_source_dir([&] {
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            const zt_block_type* t = type(r.name);
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t->spec, r.spec);
            EXPECT_STREQ(t->defaults, r.defaults);
            // The counts are asserted before the loops index the specs, so a type with fewer
            // inputs or outputs ends the test instead of reading past its arrays.
            ASSERT_EQ(t->input_spec_count, static_cast<int>(r.inputs.size()));
            for (size_t i = 0; i < r.inputs.size(); i++) {
                EXPECT_EQ(t->input_specs[i].name, r.inputs[i]);
                EXPECT_EQ(t->input_specs[i].type, ZT_TAG_TEXT);
            }
            ASSERT_EQ(t->output_spec_count, static_cast<int>(r.outputs.size()));
            if (!r.outputs.empty()) {
                EXPECT_EQ(t->output_specs[0].name, r.outputs[0]);
                EXPECT_EQ(t->output_specs[0].type, ZT_TAG_JSON);
            }
            const zt_doc_entry* doc = zt_doc_find(r.name);
            ASSERT_NE(doc, nullptr);
            EXPECT_STREQ(doc->function_name, r.function);
            EXPECT_STREQ(doc->description, r.description);
            EXPECT_GT(zt_doc_find_line(doc), 0);
        }
    });
}

// --- against GNU tar ------------------------------------------------------------

// GNU tar's own archives, in its three formats, plain and gzip: our list is
// its list of regular files in the same order, and our extraction holds the
// same folders and files as its own (links aside: we make none).
TEST_F(ArchiveLibrary, ListsAndExtractsWhatGnuTarMakesAsGnuTarDoes) {
    if (std::system("tar --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tar";
    std::string big(70000, '\0');
    // i * 7 alone repeats every 256 bytes, which would make all 512-byte tar blocks equal and hide
    // a lost or swapped block; i / 300 shifts the pattern as it goes. The 70000 bytes are 136 full
    // blocks and 368 bytes, so the padding of the last block is exercised too.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + i / 300);
    // 155 bytes in all: too long for the 100-byte name field, but the slash splits it into a
    // 60-byte prefix and a 94-byte name, which ustar can hold.
    const std::string deep = std::string(60, 'd') + "/" + std::string(90, 'e') + ".txt";  // a ustar prefix
    // 332 bytes: any split that leaves at most 100 bytes for the name needs a prefix of 241, over
    // ustar's 155. This is why the ustar rows leave the "longo" folder out.
    const std::string longest = std::string(120, 'l') + "/" + std::string(120, 'm') + "/" + std::string(90, 'f');
    folder_.write("src/a/b/c.txt", "abc");
    folder_.write("src/a/empty.txt", "");
    fs::create_directories(folder_ / "src/a/vazia");
    folder_.write("src/big.bin", big);
    folder_.write("src/ação/ñ.txt", "olá");
    folder_.write("src/" + deep, "deep");
    folder_.write("src/longo/" + longest, "long");
    ASSERT_EQ(symlink("a/b/c.txt", (folder_ / "src/link").c_str()), 0);

    struct format_row {
        const char* format;
        const char* compress;
        const char* extension;
        bool long_names;
    };
    const format_row formats[] = {
        {"gnu", "", "tar", true},    {"gnu", "-z", "tar.gz", true},     {"pax", "", "tar", true},
        {"pax", "-z", "tgz", true},  {"ustar", "", "tar", false},       {"ustar", "-z", "tar.gz", false},
    };
    int n = 0;
    for (const format_row& f : formats) {
        SCOPED_TRACE(std::string(f.format) + " " + f.compress);
        const std::string tag = std::to_string(n++);
        const std::string archive = folder_ / ("t" + tag + "." + f.extension);
        // The members are named one by one to control which go in; deep.substr(0, 60) is the
        // folder of d's. Four of them plus the link are in each archive, and "longo" is added
        // where the format can store its name.
        const std::string members = std::string("a big.bin ação link ") + deep.substr(0, 60) + (f.long_names ? " longo" : "");
        const std::string make = "tar --format=" + std::string(f.format) + " --sort=name " + f.compress + " -cf '" +
                                 archive + "' -C '" + (folder_ / "src") + "' " + members;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;

        // GNU tar's list, folders and the link left out.
        const std::string listing = folder_ / ("list" + tag);
        ASSERT_EQ(std::system(("tar -tf '" + archive + "' > '" + listing + "'").c_str()), 0);
        std::vector<std::string> expected;
        std::istringstream lines(folder_.read("list" + tag));
        for (std::string line; std::getline(lines, line);) {
            // tar ends folder names with a slash, which is how they are told apart here; the link
            // has no such mark and is dropped by name.
            if (!line.empty() && line.back() != '/' && line != "link") expected.push_back(line);
        }
        // Six regular files, or five without "longo". Checking the number keeps an empty or
        // truncated listing from becoming the expected answer.
        ASSERT_EQ(expected.size(), f.long_names ? 6u : 5u);
        zt_json_node* list = zt_archive_list(archive.c_str());
        ASSERT_NE(list, nullptr) << zt_archive_error();
        EXPECT_EQ(names_of(list), expected);
        zt_json_release(list);

        const std::string ours = folder_ / ("ours" + tag);
        const std::string theirs = folder_ / ("theirs" + tag);
        // The target folder is not made beforehand, so the extraction has to create it, whereas
        // tar -C needs an existing one.
        EXPECT_EQ(extract(archive, ours), "");
        fs::create_directories(theirs);
        ASSERT_EQ(std::system(("tar -xf '" + archive + "' -C '" + theirs + "'").c_str()), 0);
        std::map<std::string, std::string> tree = snapshot(theirs);
        // erase() must return 1: this shows that the archive did carry the link, so its absence
        // from our tree means it was left out by the extraction.
        EXPECT_EQ(tree.erase("link"), 1u);
        EXPECT_EQ(snapshot(ours), tree);
        // Compares with the bytes first generated, not with tar's result.
        EXPECT_EQ(snapshot(ours)["big.bin"], "f:" + big);
    }
}

// --- hostile archives --------------------------------------------------------------

struct hostile_row {
    const char* name;
    // The archive's bytes; base is the row's own folder (for absolute names).
    std::function<std::string(const std::string& base)> archive;
    // Things already there before the extraction, in base and base/dest.
    std::function<void(const std::string& base)> before;
    // The message ("" none), with {pasta} for the target folder and {arq} for the archive.
    std::string message;
    // What the target folder holds afterwards (as snapshot() gives it).
    std::map<std::string, std::string> inside;
    // Whether the bytes are compressed before they are written; the archive's name then ends in
    // .tar.gz instead of .tar.
    bool gzip = false;
};

// Each row extracts into <row>/dest; everything outside dest (the row's
// folder, its neighbours, the archive) must be as it was.
TEST_F(ArchiveLibrary, HostileArchivesWriteNothingOutsideTheFolder) {
    auto mkdir_in = [](const std::string& path) { fs::create_directories(path); };
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    // The header declares 2000 bytes of content but only 1000 follow it, so the data ends in the
    // middle of the file.
    const std::string cut_file = file("big.txt", std::string(2000, 'x')).substr(0, 512 + 1000);
    // Two outcomes appear in these rows. An entry that is merely skipped leaves the message empty
    // and later entries are still extracted, as with "../x" followed by ok.txt; an entry that
    // stops the extraction gives a message, and the files written before it stay. The size limits
    // are checked against declared sizes: the bomb's header claims 5 GiB, or 5120 MiB, with just 1
    // MiB of data behind it.
    const std::vector<hostile_row> rows = {
        {"a name climbing out", [](auto&) { return file("../x", "mal") + file("ok.txt", "ok") + end(); }, nullptr, "",
         {{"ok.txt", "f:ok"}}},
        {"a name climbing out from a folder",
         [](auto&) { return file("a/../../x", "mal") + folder("a/..") + file("a/..", "mal") + end(); }, nullptr, "", {}},
        {"absolute names",
         [](const std::string& base) { return file(base + "/abs.txt", "mal") + folder(base + "/absdir") + end(); },
         nullptr, "", {}},
        {"a symbolic link pointing out, then a file through it",
         [](const std::string& base) {
             // Neither link is created. As "sai" does not exist when sai/x.txt arrives, it becomes
             // an ordinary folder inside the target, and the file lands there instead of in the
             // parent.
             return tartest::link('2', "sai", "..") + file("sai/x.txt", "dentro") + tartest::link('2', "abs", base) +
                    end();
         },
         nullptr, "", {{"sai", "d"}, {"sai/x.txt", "f:dentro"}}},
        {"hard links pointing out",
         [](const std::string& base) {
             // The hard links are skipped, so the later "h" is a new file of its own. Had the
             // first link been made, writing "h" could have changed victim.txt, which the outside
             // snapshot would show.
             return tartest::link('1', "h", "../victim.txt") + tartest::link('1', "h2", base + "/victim.txt") +
                    file("h", "mal") + end();
         },
         [&](const std::string& base) { write(base + "/victim.txt", "v"); }, "", {{"h", "f:mal"}}},
        {"a file through a symbolic link already in the folder",
         [](auto&) { return file("escape/x.txt", "mal") + end(); },
         [&](const std::string& base) {
             mkdir_in(base + "/outside");
             mkdir_in(base + "/dest");
             // An ASSERT returns from this lambda only, not from the test, and it compiles here
             // because the lambda returns void.
             ASSERT_EQ(symlink((base + "/outside").c_str(), (base + "/dest/escape").c_str()), 0);
         },
         "não abriu '{pasta}/escape/x.txt' para gravar", {{"escape", "l:{base}/outside"}}},
        {"a file onto a symbolic link already in the folder", [](auto&) { return file("f.txt", "mal") + end(); },
         [&](const std::string& base) {
             write(base + "/victim.txt", "v");
             mkdir_in(base + "/dest");
             // Here the last component of the path is itself the link. The file is refused with a
             // message, the link stays in place and victim.txt keeps its "v".
             ASSERT_EQ(symlink((base + "/victim.txt").c_str(), (base + "/dest/f.txt").c_str()), 0);
         },
         "não abriu '{pasta}/f.txt' para gravar", {{"f.txt", "l:{base}/victim.txt"}}},
        {"a folder through a symbolic link already in the folder",
         [](auto&) { return folder("escape/sub") + file("ok.txt", "ok") + end(); },
         [&](const std::string& base) {
             mkdir_in(base + "/outside");
             mkdir_in(base + "/dest");
             // The relative target is resolved from dest, so it also reaches base/outside. Unlike
             // a file through a link, a folder through one is passed over without a message, and
             // ok.txt after it is still extracted.
             ASSERT_EQ(symlink("../outside", (base + "/dest/escape").c_str()), 0);
         },
         "", {{"escape", "l:../outside"}, {"ok.txt", "f:ok"}}},
        {"a file onto a hard link already in the folder", [](auto&) { return file("h.txt", "novo") + end(); },
         [&](const std::string& base) {
             write(base + "/victim.txt", "v");
             mkdir_in(base + "/dest");
             // Both names share one file, so writing into h.txt in place would change victim.txt
             // as well. The expected result is "novo" inside and "v" outside, which requires the
             // old name to be replaced by a new file.
             ASSERT_EQ(link((base + "/victim.txt").c_str(), (base + "/dest/h.txt").c_str()), 0);
         },
         "", {{"h.txt", "f:novo"}}},
        {"a base-256 size",
         [](auto&) {
             return entry("big.bin", std::string(1000, 'b'), {.base256 = true}) + file("after.txt", "a") + end();
         },
         nullptr, "", {{"big.bin", "f:" + std::string(1000, 'b')}, {"after.txt", "f:a"}}},
        {"a negative base-256 size",
         [](auto&) { return file("first.txt", "1") + header("neg", 512, {.negative = true}) + end(); }, nullptr,
         "'{arq}' não é um tar", {{"first.txt", "f:1"}}},
        {"a bad checksum after a good file",
         [](auto&) { return file("first.txt", "1") + entry("second.txt", "2", {.bad_checksum = true}) + end(); },
         nullptr, "'{arq}' não é um tar", {{"first.txt", "f:1"}}},
        {"no end block", [](auto&) { return file("a.txt", "a"); }, nullptr, "'{arq}' não é um tar (ou está cortado)",
         {{"a.txt", "f:a"}}},
        {"a gzip bomb past the total limit",
         [](auto&) { return header("bomba.bin", (uint64_t{5} << 30)) + std::string(1 << 20, '\0'); }, nullptr,
         "'{arq}' passa do limite de 4096 MiB descompactados", {}, true},
        {"a long name past the limit",
         [](auto&) { return tartest::long_name(std::string(5000, 'n')) + file("x", "x") + end(); }, nullptr,
         "'{arq}' tem um nome longo demais", {}},
        {"a long name declaring a gigabyte",
         [](auto&) {
             // Only 4096 bytes follow the declared gigabyte. The expected message is the one for a
             // long name, not for a cut archive, so the refusal has to come from the declared size
             // before the data is read.
             return header("././@LongLink", uint64_t{1} << 30, {.type = 'L'}) + std::string(4096, 'n') + end();
         },
         nullptr, "'{arq}' tem um nome longo demais", {}},
        {"a pax path past the limit",
         [](auto&) {
             return tartest::pax(tartest::pax_record("path", std::string(5000, 'p'))) + file("x", "x") + end();
         },
         nullptr, "'{arq}' tem um nome longo demais", {}},
        {"a pax header past its limit",
         [](auto&) { return header("PaxHeaders/x", 2u << 20, {.type = 'x'}) + std::string(4096, ' ') + end(); },
         nullptr, "'{arq}' tem um cabeçalho estendido grande demais", {}},
        {"an archive cut inside a file", [=](auto&) { return cut_file; }, nullptr, "falha ao extrair 'big.txt'", {}},
        {"an archive cut inside a file that replaces an older one", [=](auto&) { return file("a.txt", "novo") + cut_file; },
         [&](const std::string& base) {
             mkdir_in(base + "/dest");
             // The older file must keep "antigo" although its replacement had begun to arrive: a
             // half-read file may not take the place of a complete one. The exact match of the
             // folder also rules out leftover partial files.
             write(base + "/dest/big.txt", "antigo");
         },
         "falha ao extrair 'big.txt'", {{"a.txt", "f:novo"}, {"big.txt", "f:antigo"}}},
    };
    int n = 0;
    for (const hostile_row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string base = folder_ / ("r" + std::to_string(n));
        const std::string dest = base + "/dest";
        const std::string archive = folder_ / ("r" + std::to_string(n) + (row.gzip ? ".tar.gz" : ".tar"));
        n++;
        mkdir_in(base);
        // The preparation runs before the outside snapshot, so the victims and links it makes
        // count as the starting state. Rows without it begin with no dest folder at all.
        if (row.before) row.before(base);
        // The bytes are built here because absolute names and link targets need the row's base,
        // known only inside the loop.
        const std::string bytes = row.archive(base);
        folder_.write(fs::path(archive).filename().string(), row.gzip ? tartest::gzip(bytes) : bytes);
        // Taken after the archive is written, so the archive itself is covered, and from the root
        // of the temporary folder, so the folders of earlier rows are too. For the first row the
        // subtree left out is "r0/dest".
        const std::map<std::string, std::string> outside = snapshot(folder_.path(), fs::path(dest).lexically_relative(folder_.path()).string());

        // The messages carry full paths, which change with each run, so the table holds
        // placeholders that are filled in here.
        const std::string expected = replace_all(replace_all(row.message, "{pasta}", dest), "{arq}", archive);
        EXPECT_EQ(extract(archive, dest), expected);
        EXPECT_EQ(snapshot(folder_.path(), fs::path(dest).lexically_relative(folder_.path()).string()), outside);
        std::map<std::string, std::string> inside;
        // Absolute link targets in the expected tree use {base} for the same reason; relative ones
        // such as "l:../outside" stay as written.
        for (const auto& [path, what] : row.inside) inside[path] = replace_all(what, "{base}", base);
        EXPECT_EQ(snapshot(dest), inside);
    }
}

// --- listing ---------------------------------------------------------------------

struct list_row {
    const char* name;
    std::string archive;
    // The first character matters to the loop below: 'J' marks a successful listing, other text is
    // an expected message, and nullptr stands for the rows with long names.
    const char* expected;  // describe() of the list, or the message with {arq} for the archive
};

// Every row is listed from the plain archive and from its gzip: the same
// names, or the same message.
TEST_F(ArchiveLibrary, ListsRegularFilesOrSaysWhyNot) {
    using tartest::link;
    const std::string long_name = std::string(150, 'a') + "/" + std::string(149, 'b');  // 300 bytes
    const std::string pax_name = std::string(199, 'p') + "x";                             // 200 bytes
    // Types '7' and '\0' count as regular files, while links, devices, fifos and folders are left
    // out of the list. A lone zero block is accepted both as the end and between two entries, but
    // an archive that stops without one is reported as cut.
    const std::vector<list_row> rows = {
        {"every kind of entry",
         folder("a/") + file("a/b/c.txt", "c") + link('2', "sym", "a/b/c.txt") + link('1', "hard", "a/b/c.txt") +
             entry("dev", "", {.type = '3'}) + entry("fifo", "", {.type = '6'}) + entry("seven.bin", "7", {.type = '7'}) +
             entry("old.txt", "o", {.type = '\0'}) + end(),
         "JSON [\"a/b/c.txt\",\"seven.bin\",\"old.txt\"]"},
        {"a GNU long name of 300 bytes", tartest::long_name(long_name) + file("x", "1") + file("y", "2") + end(),
         nullptr},
        {"a pax path of 200 bytes",
         tartest::pax(tartest::pax_record("mtime", "1700000000.5") + tartest::pax_record("path", pax_name)) +
             file("x", "1") + end(),
         nullptr},
        {"a pax header without a path", tartest::pax(tartest::pax_record("mtime", "1")) + file("x", "1") + end(),
         "JSON [\"x\"]"},
        {"a path that is only part of another record's value",
         tartest::pax(tartest::pax_record("comment", " path=mal")) + file("x", "1") + end(), "JSON [\"x\"]"},
        {"a ustar prefix", entry("c.txt", "c", {.prefix = "p/q"}) + end(), "JSON [\"p/q/c.txt\"]"},
        {"an old GNU header keeps other fields where the prefix would be",
         [] {
             std::string h = header("gnu.txt", 1, {.posix_magic = false});
             // Offset 345 is where a ustar header keeps its prefix. Read that way, the entry would
             // be listed as "12345670123/gnu.txt"; without the POSIX magic these bytes must be
             // ignored.
             std::memcpy(&h[345], "12345670123", 11);  // an access time
             // Put the checksum right again.
             std::memset(&h[148], ' ', 8);
             // A tar checksum adds up all 512 bytes with its own 8-byte field counted as spaces,
             // which is why the field is blanked first. The bytes are read as unsigned so that
             // values above 127 do not subtract.
             unsigned sum = 0;
             for (unsigned char c : h) sum += c;
             char text[8];
             std::snprintf(text, sizeof text, "%06o", sum);
             // Copies the six octal digits and the terminating zero; the eighth byte of the field
             // stays the space set above. The largest possible sum, 512 * 255 = 130560, is 377000
             // in octal and fits six digits.
             std::memcpy(&h[148], text, 7);
             // The header declares one byte of content, so "g" and its padding must follow to keep
             // the end blocks aligned.
             return h + "g" + tartest::padding(1) + end();
         }(),
         "JSON [\"gnu.txt\"]"},
        {"a base-256 size", entry("b.bin", std::string(700, 'b'), {.base256 = true}) + file("c", "c") + end(),
         "JSON [\"b.bin\",\"c\"]"},
        {"only folders", folder("a/") + folder("a/b/") + end(), "JSON []"},
        {"one zero block at the end", file("a", "a") + std::string(512, '\0'), "JSON [\"a\"]"},
        {"a zero block between entries", file("a", "a") + std::string(512, '\0') + file("b", "b") + end(),
         "JSON [\"a\",\"b\"]"},
        {"an empty file", "", "'{arq}' não é um tar (ou está cortado)"},
        {"text", std::string(600, 't'), "'{arq}' não é um tar"},
        {"no end block", file("a", "a") + file("b", "b"), "'{arq}' não é um tar (ou está cortado)"},
        {"a header cut short", file("a", "a") + header("b", 0).substr(0, 300), "'{arq}' não é um tar (ou está cortado)"},
        {"cut inside a file", file("big.txt", std::string(2000, 'x')).substr(0, 1512),
         "'{arq}' cortado em 'big.txt'"},
        {"cut inside a long name", tartest::long_name(long_name).substr(0, 700), "'{arq}' cortado"},
        {"a bad checksum on the first header", entry("a", "a", {.bad_checksum = true}) + end(), "'{arq}' não é um tar"},
        {"a bad checksum on a later long name",
         file("a", "a") + tartest::entry("././@LongLink", "n", {.type = 'L', .bad_checksum = true}) + end(),
         "'{arq}' não é um tar"},
    };
    int n = 0;
    for (const list_row& row : rows) {
        for (bool gzip : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (gzip ? " (gzip)" : ""));
            // The counter advances for the plain and the gzip run alike, so each run writes and
            // reads its own archive.
            const std::string name = "l" + std::to_string(n++) + (gzip ? ".tar.gz" : ".tar");
            const std::string archive = folder_.write(name, gzip ? tartest::gzip(row.archive) : row.archive);
            clear_error();
            const std::string listed = eval("Archive.List", {T(archive.c_str())});
            if (row.expected == nullptr) {
                // The long names rows: the names in full.
                EXPECT_EQ(error(), "");
                // The row is recognised by "GNU" in its name, so renaming either of the long name
                // rows can make this pick the wrong expectation.
                const std::string first = std::string(row.name).find("GNU") != std::string::npos ? long_name : pax_name;
                // The GNU row has a second file, y, which must appear under its own name: a long
                // name applies to the next entry and not to those after it.
                EXPECT_EQ(listed, "JSON [\"" + first + (first == long_name ? "\",\"y\"]" : "\"]"));
            } else if (row.expected[0] == 'J') {
                EXPECT_EQ(error(), "");
                EXPECT_EQ(listed, row.expected);
            } else {
                EXPECT_EQ(error(), replace_all(row.expected, "{arq}", archive));
                // A failure gives no partial list: the row without an end block has two good
                // entries, a and b, and still answers nada.
                EXPECT_EQ(listed, "nada");
            }
        }
    }
}

TEST_F(ArchiveLibrary, AMissingArchiveDoesNotOpen) {
    const std::string missing = folder_ / "nada.tar";
    EXPECT_EQ(extract(missing, folder_ / "dest"), "não abriu '" + missing + "': o arquivo não existe");
    clear_error();
    EXPECT_EQ(eval("Archive.List", {T(missing.c_str())}), "nada");
    EXPECT_EQ(error(), "não abriu '" + missing + "': o arquivo não existe");
    // The C function reports the same failure as a null pointer, without going through a block.
    EXPECT_EQ(zt_archive_list(missing.c_str()), nullptr);
}

// The total limit holds what the stream unpacks to, not only what one
// header declares: a real gzip bomb, and a bomb of many empty headers.
TEST_F(ArchiveLibrary, TheTotalLimitStopsBombsBeforeTheirData) {
    struct counter {
        int entries = 0;
        // Static so that it can be passed as a plain function pointer; the counter travels through
        // the entry's user pointer.
        static bool count(const zt_archive_entry* entry) {
            static_cast<counter*>(entry->user)->entries++;
            return true;
        }
    };
    std::string many;
    // 3000 headers of 512 bytes unpack to 1,536,000 bytes, past 1 MiB although each one declares a
    // size of zero.
    for (int i = 0; i < 3000; i++) many += header("e" + std::to_string(i), 0);
    const std::string bomb = file("first", "1") + entry("zeros.bin", std::string(8 << 20, '\0')) + end();
    struct row {
        const char* name;
        std::string bytes;
        int entries_seen;
    };
    // With 1 MiB allowed, the zeros entry declares 8 MiB and is refused before the callback sees
    // it, which leaves just "first". Of the empty entries 1,048,576 / 512 = 2048 fit, and the next
    // header goes over the limit.
    const row rows[] = {
        {"8 MiB of zeros", bomb, 1},
        {"3,000 empty entries", many + end(), 1024 * 1024 / 512},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string gz = tartest::gzip(r.bytes);
        // Both archives are far below the 1 MiB limit on disk, so the refusal cannot come from the
        // size of the compressed file.
        EXPECT_LT(gz.size(), 64u * 1024);
        const std::string archive = folder_.write(std::string(r.name) + ".tar.gz", gz);
        counter seen;
        EXPECT_EQ(zt_archive_walk_limited(archive.c_str(), counter::count, &seen, 1 << 20), -1);
        EXPECT_EQ(std::string(zt_archive_error()), "'" + archive + "' passa do limite de 1 MiB descompactados");
        EXPECT_EQ(seen.entries, r.entries_seen);
        // Under a limit it fits, the same archive walks.
        seen.entries = 0;
        // 16 MiB holds the 8 MiB of zeros with its headers as well as the 1.5 MB of empty entries.
        EXPECT_GE(zt_archive_walk_limited(archive.c_str(), counter::count, &seen, 16 << 20), 1);
        // The walk before this one left a message, so this also checks that a successful walk
        // clears it.
        EXPECT_STREQ(zt_archive_error(), "");
    }
}

// Relative paths go through the runtime's path rule; an empty folder is the
// current one, never the root.
TEST_F(ArchiveLibrary, RelativePathsLandInTheBaseDirectory) {
    folder_.write("proj/dados.tar", file("a/b.txt", "b") + end());
    zt_runtime_set_base_dir((folder_ / "proj").c_str());
    // Neither saida nor funda exists yet; the extraction has to create both levels, under proj.
    EXPECT_EQ(extract("dados.tar", "saida/funda"), "");
    EXPECT_EQ(folder_.read("proj/saida/funda/a/b.txt"), "b");
    EXPECT_EQ(eval("Archive.List", {T("dados.tar")}), "JSON [\"a/b.txt\"]");
    EXPECT_EQ(extract("dados.tar", ""), "");
    EXPECT_EQ(folder_.read("proj/a/b.txt"), "b");

    // Without a project the empty folder is the working directory.
    zt_runtime_set_base_dir("");
    fs::create_directories(folder_ / "cwd");
    char saved[PATH_MAX] = "";
    // The working directory belongs to the whole process, so it is saved before the change and
    // restored below.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((folder_ / "cwd").c_str()), 0);
    // An EXPECT and not an ASSERT: a failure here must not leave the test before chdir(saved)
    // runs, or later tests would start in the wrong folder.
    EXPECT_EQ(extract(folder_ / "proj/dados.tar", ""), "");
    EXPECT_EQ(chdir(saved), 0);
    EXPECT_EQ(folder_.read("cwd/a/b.txt"), "b");
}

// --- blocks in scripts -----------------------------------------------------------

class ArchiveScripts : public FileScripts {
  protected:
    // The base class registers its own libraries first, so the scripts can use them together with
    // the archive blocks.
    void register_libraries() override {
        FileScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_archive_descriptor()), nullptr);
    }
};

TEST_F(ArchiveScripts, ExtractAndListInAScript) {
    folder_.write("d.tar.gz", tartest::gzip(folder("p/") + file("p/um.txt", "1") + file("p/dois.txt", "2") + end()));
    folder_.write("ruim.tar", std::string(700, 'x'));
    // The second row lists the archive again, not the extracted folder, so its answer equals the
    // first row's; the extraction itself is checked after the table. The last row expects no
    // value, and its message is built at run time because it contains the temporary path.
    check_all({
        {"list", [this] { return r("Archive.List", {in("d.tar.gz")}); }, "JSON [\"p/um.txt\",\"p/dois.txt\"]"},
        {"extract, then list what is left",
         [this] {
             then(r("Archive.Extract", {in("d.tar.gz"), in("saida")}));
             return r("Archive.List", {in("d.tar.gz")});
         },
         "JSON [\"p/um.txt\",\"p/dois.txt\"]"},
        {"a list that fails ends the script", [this] { return r("Archive.List", {in("ruim.tar")}); }, nullptr,
         keep("'" + (folder_ / "ruim.tar") + "' não é um tar")},
    });
    EXPECT_EQ(folder_.read("saida/p/dois.txt"), "2");
}

}  // namespace
