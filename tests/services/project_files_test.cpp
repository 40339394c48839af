// XML and CSV exports (checked with Python's own xml.etree and csv readers),
// the format table, and project files on disk: saving keeps the old file on
// every failure, reading refuses what it cannot or should not read.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../fifo_guard.h"
#include "../small_disk.h"
#include "../test_files.h"
#include "project_fixture.h"
#include "zt_compat.h"
#include "zt_json.h"
#include "zt_project.h"
#include "zt_project_text.h"

namespace {

using Owned = std::unique_ptr<char, decltype(&std::free)>;
// Takes over a text that the exporters allocated with malloc. unique_ptr skips the deleter for
// null, so a failed export needs no special case.
Owned owned(char* text) { return Owned(text, &std::free); }

// Takes over the project it is given, including the null that a refused read returns. Copying is
// off because two owners would free the same project.
struct Document {
    zt_project* p;
    explicit Document(zt_project* project = zt_project_new()) : p(project) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { zt_project_free(p); }
};

// A fresh folder, removed with what it holds.
struct Folder {
    std::string path;
    // mkdtemp writes the chosen name over the XXXXXX in the string's own buffer, so the pattern
    // itself is the path afterwards. On failure path stays empty, and the destructor then removes
    // nothing.
    Folder() {
        std::string pattern = testing::TempDir() + "zt_project_XXXXXX";
        path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~Folder() {
        // The quotes keep a temporary path with spaces as one argument. The check above keeps an
        // empty path from reaching the shell.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Lists hidden names too, since a save's temporary files begin with a dot and the tests look
    // for ones left behind. A set makes the comparison independent of the order readdir gives.
    std::set<std::string> names() const {
        std::set<std::string> out;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
            }
            closedir(dir);
        }
        return out;
    }
};

// Runs a Python script on a file and parses what it prints as JSON.
zt_json_node* python_json(const Folder& folder, const char* script, const std::string& file) {
    // The script is put beside the file under test, so a folder used here also holds check.py.
    std::string script_path = folder / "check.py";
    write_file(script_path, script);
    // Standard error is joined to the output, so a Python traceback ends up in the text that the
    // failure message prints.
    std::string command = "/usr/bin/python3 '" + script_path + "' '" + file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return nullptr;
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    // The exit status is not looked at: a script that fails prints something that does not parse
    // as JSON, and that is what reports it.
    pclose(pipe);
    char error[160];
    zt_json_node* node = zt_json_parse(out.c_str(), error, sizeof error);
    if (node == nullptr) ADD_FAILURE() << "python said: " << out;
    return node;
}

// Returns a borrowed pointer. zt_json_object_get hands out a counted reference, which is dropped
// at once because the object holds its own. The result is good only while the root is held, and
// callers release just the root.
const zt_json_node* get(const zt_json_node* node, const char* key) {
    zt_json_node* value = zt_json_object_get(node, key);
    zt_json_release(value);  // still held by the object
    return value;
}

// The same borrowing for arrays: the element lives as long as the root does.
const zt_json_node* at(const zt_json_node* node, int i) {
    zt_json_node* value = zt_json_array_get(node, i);
    zt_json_release(value);
    return value;
}

// A node that is no string gives a visible marker, since building a std::string from null is
// undefined. The comparison then fails with something readable.
std::string str(const zt_json_node* node) {
    const char* s = zt_json_as_string(node);
    return s != nullptr ? s : "<not a string>";
}

// The odd fallback keeps a missing number from passing for 0 or -1, which are common expected
// values here.
double num(const zt_json_node* node) { return zt_json_as_number(node, -12345.678); }

// ---------------------------------------------------------------------------
// XML
// ---------------------------------------------------------------------------

constexpr const char* XML_READER = R"(
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
texts = lambda e: [s.text or "" for s in e]
ints = lambda e: [int(i.text) for i in e]
out = {"root": root.tag, "format": root.get("format"), "version": root.get("version"),
       "tabs": [], "user_blocks": [], "variables": []}
for tab in root.find("tabs"):
    t = {"name": tab.get("name"), "composite": tab.get("composite"), "comp_id": int(tab.get("comp_id")),
         "color": int(tab.get("color")), "ws_sx": float(tab.get("ws_sx")), "ws_sy": float(tab.get("ws_sy")),
         "top": ints(tab.find("top")), "blocks": []}
    for b in tab.find("blocks"):
        t["blocks"].append({"i": int(b.get("i")), "type": b.get("type"), "x": float(b.get("x")),
            "y": float(b.get("y")), "parent": int(b.get("parent")), "prel": int(b.get("prel")),
            "next": int(b.get("next")), "sub": ints(b.find("sub")), "args": ints(b.find("args")),
            "in_text": texts(b.find("in_text")), "lit": b.find("lit").text or ""})
    out["tabs"].append(t)
for u in root.find("user_blocks"):
    out["user_blocks"].append({"name": u.get("name"), "color": int(u.get("color")), "tab": int(u.get("tab")),
        "inputs": texts(u.find("inputs")), "outputs": texts(u.find("outputs")),
        "parts": [[int(p.get("kind")), p.get("name")] for p in u.find("parts")]})
for v in root.find("variables"):
    out["variables"].append({"name": v.get("name"), "kind": int(v.get("kind")), "num": float(v.get("num")),
                             "text": v.get("text")})
print(json.dumps(out))
)";

void expect_ints(const zt_json_node* list, const int32_t* values, int count) {
    // A failed ASSERT leaves only this helper, not the test that called it. The length comes first
    // so that the loop stays inside the list.
    ASSERT_EQ(zt_json_array_length(list), count);
    for (int i = 0; i < count; i++) EXPECT_EQ(num(at(list, i)), values[i]) << i;
}

TEST(ProjectXml, EmptyDocumentHasNineLines) {
    Document d;
    // The three sections are written even when they hold nothing. XML_READER loops over
    // root.find(...) without a check, so a section left out would break it.
    Owned text = owned(zt_project_to_xml(d.p));
    EXPECT_STREQ(text.get(),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<zentro format=\"zentro-project\" version=\"2\">\n"
                 "  <tabs>\n"
                 "  </tabs>\n"
                 "  <user_blocks>\n"
                 "  </user_blocks>\n"
                 "  <variables>\n"
                 "  </variables>\n"
                 "</zentro>\n");
}

TEST(ProjectXml, WritesEachLineAsLaidOut) {
    Document d;
    int t = zt_project_add_tab(d.p, "a<b", false);
    zt_project_block* b = zt_project_tab_block_slot(&d.p->tabs[t], 0);
    b->used = 1;
    std::strcpy(b->type, "Looks.Say");
    // One value with a fraction and one without: the text must be "10.5" and "10", with no padding
    // zeros.
    b->x = 10.5f;
    b->y = 10;
    // In element text the double quotes and the ampersand are escaped, while the apostrophe stays
    // as it is.
    zt_project_tab_set_text(&d.p->tabs[t], 0, 0, "it's \"x\" & y");
    // A tab in element text is written raw, but in an attribute it becomes &#9;, because an XML
    // parser turns a raw tab there into a space.
    zt_project_tab_set_lit(&d.p->tabs[t], 0, "a\tb");
    zt_project_tab_raise_top(&d.p->tabs[t], 0);
    d.p->user_block_count = 1;
    std::strcpy(d.p->user_blocks[0].name, "u");
    // The kind goes out as its number, so ZT_PART_LABEL appears as kind="2" in the expected text.
    d.p->user_blocks[0].parts[0] = {ZT_PART_LABEL, "rótulo"};
    d.p->user_blocks[0].part_count = 1;
    zt_project_set_variable_text(d.p, "v", "0.5");
    Owned text = owned(zt_project_to_xml(d.p));
    std::string none = "<i>-1</i>";
    std::string sixteen;
    // A block writes all 16 inputs and 3 mouths even when nothing is linked: a reader knows the
    // slot only by its position in the list.
    for (int i = 0; i < 16; i++) sixteen += none;
    std::string fifteen_empty;
    // Starts at 1 because input 0 holds the text set above; the other fifteen are written as empty
    // elements.
    for (int i = 1; i < 16; i++) fifteen_empty += "<s></s>";
    EXPECT_EQ(std::string(text.get()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<zentro format=\"zentro-project\" version=\"2\">\n"
              "  <tabs>\n"
              "    <tab name=\"a&lt;b\" composite=\"false\" comp_id=\"-1\" color=\"0\" ws_sx=\"0\" ws_sy=\"0\">\n"
              "      <top><i>0</i></top>\n"
              "      <blocks>\n"
              "        <block i=\"0\" type=\"Looks.Say\" x=\"10.5\" y=\"10\" parent=\"-1\" prel=\"-1\" next=\"-1\">\n"
              "          <sub>" + none + none + none + "</sub>\n"
              "          <args>" + sixteen + "</args>\n"
              "          <in_text><s>it's &quot;x&quot; &amp; y</s>" + fifteen_empty +
                  "</in_text>\n"
                  "          <lit>a\tb</lit>\n"
                  "        </block>\n"
                  "      </blocks>\n"
                  "    </tab>\n"
                  "  </tabs>\n"
                  "  <user_blocks>\n"
                  "    <user_block name=\"u\" color=\"0\" tab=\"-1\">\n"
                  "      <inputs></inputs>\n"
                  "      <outputs></outputs>\n"
                  "      <parts>\n"
                  "        <part kind=\"2\" name=\"rótulo\"/>\n"
                  "      </parts>\n"
                  "    </user_block>\n"
                  "  </user_blocks>\n"
                  "  <variables>\n"
                  "    <var name=\"v\" kind=\"1\" num=\"0.5\" text=\"\"/>\n"
                  "  </variables>\n"
                  "</zentro>\n");
}

TEST(ProjectXml, PythonReadsTheRichProjectBack) {
    Folder folder;
    Document d(project_fixture::make_rich());
    // Bytes that XML cannot carry as they are.
    zt_project_tab_set_text(&d.p->tabs[1], 0, 3, "ctl\x01 bad\xFF tab\tcr\r \xEF\xBF\xBF\xEF\xBF\xBE");
    // A tab's name is an attribute, where a parser replaces raw tabs and newlines with spaces.
    // They come back whole only if they were written as references.
    std::strcpy(d.p->tabs[1].name, "nome\tcom\nquebras");
    std::string path = folder / "p.xml";
    // Goes through a file because the Python script opens a path; this also covers the file writer
    // with the XML format.
    ASSERT_TRUE(zt_project_write_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_XML, true));
    zt_json_node* out = python_json(folder, XML_READER, path);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(str(get(out, "root")), "zentro");
    EXPECT_EQ(str(get(out, "format")), "zentro-project");
    EXPECT_EQ(str(get(out, "version")), "2");

    const zt_json_node* tabs = get(out, "tabs");
    ASSERT_EQ(zt_json_array_length(tabs), d.p->tab_count);
    for (int t = 0; t < d.p->tab_count; t++) {
        SCOPED_TRACE("tab " + std::to_string(t));
        const zt_project_tab& tab = d.p->tabs[t];
        const zt_json_node* x = at(tabs, t);
        EXPECT_EQ(str(get(x, "name")), tab.name);
        EXPECT_EQ(str(get(x, "composite")), tab.composite ? "true" : "false");
        EXPECT_EQ(num(get(x, "comp_id")), tab.comp_id);
        EXPECT_EQ(num(get(x, "color")), tab.color);
        // The file holds a short decimal that Python reads as a double. A float widened directly
        // need not equal it (0.1f is not 0.1), so the expected side goes through
        // zt_project_float_value.
        EXPECT_EQ(num(get(x, "ws_sx")), zt_project_float_value(tab.ws_sx));
        EXPECT_EQ(num(get(x, "ws_sy")), zt_project_float_value(tab.ws_sy));
        expect_ints(get(x, "top"), tab.top, tab.top_count);
        const zt_json_node* blocks = get(x, "blocks");
        // Free slots are not exported, so n, the position in the list, falls behind i, the slot's
        // index. The index itself is checked through the "i" attribute.
        int n = 0;
        for (int i = 0; i < tab.block_count; i++) {
            const zt_project_block& b = tab.blocks[i];
            if (!b.used) continue;
            SCOPED_TRACE("block " + std::to_string(i));
            const zt_json_node* y = at(blocks, n++);
            EXPECT_EQ(num(get(y, "i")), i);
            EXPECT_EQ(str(get(y, "type")), b.type);
            EXPECT_EQ(num(get(y, "x")), zt_project_float_value(b.x));
            EXPECT_EQ(num(get(y, "y")), zt_project_float_value(b.y));
            EXPECT_EQ(num(get(y, "parent")), b.parent);
            EXPECT_EQ(num(get(y, "prel")), b.prel);
            EXPECT_EQ(num(get(y, "next")), b.next);
            expect_ints(get(y, "sub"), b.sub, ZT_EBLOCK_MOUTHS);
            expect_ints(get(y, "args"), b.args, ZT_EBLOCK_INPUTS);
            const zt_json_node* texts = get(y, "in_text");
            ASSERT_EQ(zt_json_array_length(texts), ZT_EBLOCK_INPUTS);
            for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
                std::string expected = zt_project_block_text(&b, k);
                // The control byte, the lone 0xFF and the two non-characters each come back as one
                // U+FFFD. The tab and the carriage return survive; the latter has to be written as
                // a reference, since a parser turns a raw one into a newline.
                if (t == 1 && i == 0 && k == 3) expected = "ctl\xEF\xBF\xBD bad\xEF\xBF\xBD tab\tcr\r \xEF\xBF\xBD\xEF\xBF\xBD";
                EXPECT_EQ(str(at(texts, k)), expected) << k;
            }
            EXPECT_EQ(str(get(y, "lit")), zt_project_block_lit(&b));
        }
        // Catches extra blocks, which the loop over the document's own blocks would not see.
        EXPECT_EQ(zt_json_array_length(blocks), n);
    }
    const zt_json_node* users = get(out, "user_blocks");
    ASSERT_EQ(zt_json_array_length(users), d.p->user_block_count);
    for (int u = 0; u < d.p->user_block_count; u++) {
        const zt_project_user_block& ub = d.p->user_blocks[u];
        const zt_json_node* x = at(users, u);
        EXPECT_EQ(str(get(x, "name")), ub.name);
        EXPECT_EQ(num(get(x, "color")), ub.color);
        EXPECT_EQ(num(get(x, "tab")), ub.tab);
        ASSERT_EQ(zt_json_array_length(get(x, "inputs")), ub.input_count);
        for (int k = 0; k < ub.input_count; k++) EXPECT_EQ(str(at(get(x, "inputs"), k)), ub.inputs[k]);
        // For the outputs only the number is compared here; the inputs and parts are compared
        // entry by entry.
        ASSERT_EQ(zt_json_array_length(get(x, "outputs")), ub.output_count);
        ASSERT_EQ(zt_json_array_length(get(x, "parts")), ub.part_count);
        for (int k = 0; k < ub.part_count; k++) {
            EXPECT_EQ(num(at(at(get(x, "parts"), k), 0)), ub.parts[k].kind);
            EXPECT_EQ(str(at(at(get(x, "parts"), k), 1)), ub.parts[k].text);
        }
    }
    const zt_json_node* vars = get(out, "variables");
    ASSERT_EQ(zt_json_array_length(vars), d.p->variable_count);
    for (int v = 0; v < d.p->variable_count; v++) {
        const zt_project_variable& var = d.p->variables[v];
        const zt_json_node* x = at(vars, v);
        EXPECT_EQ(str(get(x, "name")), var.name);
        EXPECT_EQ(num(get(x, "kind")), var.kind);
        EXPECT_EQ(num(get(x, "num")), var.num);
        EXPECT_EQ(str(get(x, "text")), var.text);
    }
    // Comes last because the nodes from get and at point into this tree.
    zt_json_release(out);
}

// XML 1.0 holds no control character but tab, newline and carriage return,
// not even as a reference: each becomes U+FFFD, the text stays well-formed,
// and the export's message counts them and names where the first one is.
TEST(ProjectXml, NamesWhatXmlCannotHold) {
    // A row fills a fresh document and then gives the number of replacements, the exact message
    // and one piece of XML that must appear.
    struct Row {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*fill)(zt_project* p);
        int count;
        const char* said;
        const char* written;  // a piece of the XML
    };
    const Row rows[] = {
        {"nothing to replace",
         [](zt_project* p) {
             zt_project_add_tab(p, "A", false);
             // Tab, newline and carriage return are allowed as references, so they are written
             // that way and not counted; the message stays empty.
             zt_project_set_variable_text(p, "v", "a\tb\nc\rd");
         },
         0, "", "text=\"a&#9;b&#10;c&#13;d\""},
        {"a variable's text", [](zt_project* p) { zt_project_set_variable_text(p, "nota", "A\x01\x1f" "B"); }, 2,
         "2 caracteres que o XML não aceita viraram U+FFFD, o primeiro U+0001 em variável 'nota'",
         "text=\"A\xEF\xBF\xBD\xEF\xBF\xBD" "B\""},
        {"a block's text",
         [](zt_project* p) {
             zt_project_tab* tab = &p->tabs[zt_project_add_tab(p, "Principal", false)];
             // The message names a block by its index in the tab, so slot 3 is "bloco 3" although
             // it is the only block there.
             zt_project_block* b = zt_project_tab_block_slot(tab, 3);
             b->used = 1;
             std::strcpy(b->type, "T");
             zt_project_tab_set_text(tab, 3, 2, "x\x02");
         },
         1, "1 caractere que o XML não aceita virou U+FFFD: U+0002 em bloco 3 da aba 'Principal'",
         "<s>x\xEF\xBF\xBD</s>"},
        {"a tab's name and a non-character",
         [](zt_project* p) {
             // Here the tab is named by its number, counted from one, and the name is the text at
             // fault. It comes before the block in the file, so U+001B is the first one named and
             // the U+FFFF in the long text only adds to the count.
             zt_project_tab* tab = &p->tabs[zt_project_add_tab(p, "aba\x1b", false)];
             zt_project_block* b = zt_project_tab_block_slot(tab, 0);
             b->used = 1;
             std::strcpy(b->type, "T");
             zt_project_tab_set_lit(tab, 0, "\xEF\xBF\xBF");
         },
         2, "2 caracteres que o XML não aceita viraram U+FFFD, o primeiro U+001B em nome da aba 1",
         "<lit>\xEF\xBF\xBD</lit>"},
        {"a user block's input",
         [](zt_project* p) {
             p->user_block_count = 1;
             // The message shows the user block's name with its control character as a space,
             // which is why 'soma ' is expected with a blank at the end.
             std::strcpy(p->user_blocks[0].name, "soma\x07");
             std::strcpy(p->user_blocks[0].inputs[0], "a\x03");
             p->user_blocks[0].input_count = 1;
         },
         2, "2 caracteres que o XML não aceita viraram U+FFFD, o primeiro U+0007 em bloco 'soma '",
         "<inputs><s>a\xEF\xBF\xBD</s></inputs>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Document d;
        row.fill(d.p);
        char said[256];
        // Counts and describes without writing the XML, so a caller can warn about the loss apart
        // from the export itself.
        EXPECT_EQ(zt_project_xml_replacements(d.p, said, sizeof said), row.count);
        EXPECT_STREQ(said, row.said);
        Owned text = owned(zt_project_to_xml(d.p));
        const std::string xml = text.get();
        EXPECT_NE(xml.find(row.written), std::string::npos) << xml;
        // The newlines that end the XML's lines are the only control bytes that may remain.
        // Reading unsigned bytes matters: as signed chars, the UTF-8 bytes above 0x7F would be
        // negative and count as below 0x20.
        for (unsigned char c : xml) EXPECT_FALSE(c < 0x20 && c != '\n') << static_cast<int>(c);
    }
}

// ---------------------------------------------------------------------------
// CSV
// ---------------------------------------------------------------------------

constexpr const char* CSV_READER = R"(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    print(json.dumps(list(csv.reader(f))))
)";

TEST(ProjectCsv, CellsAreQuotedOnlyWhenTheyMustBe) {
    Document d;
    zt_project_tab* tab = &d.p->tabs[zt_project_add_tab(d.p, "Aba", false)];
    // A comma, a double quote and a newline each force quotes around the cell, and inner quotes
    // are doubled: diz "oi" becomes "diz ""oi""". The plain text goes out bare.
    const char* texts[] = {"1,5", "diz \"oi\"", "simples", "a\nb"};
    for (int i = 0; i < 4; i++) {
        // Using slots 0, 2, 4 and 6 leaves free ones between them, which must give no rows.
        zt_project_block* b = zt_project_tab_block_slot(tab, i * 2);
        b->used = 1;
        std::strcpy(b->type, "T");
        b->x = static_cast<float>(i) + 0.5f;
        b->y = 10;
        zt_project_tab_set_text(tab, i * 2, 0, texts[i]);
    }
    Owned text = owned(zt_project_to_csv(d.p));
    EXPECT_STREQ(text.get(),
                 "aba,tipo,x,y,texto\n"
                 "Aba,T,0.5,10,\"1,5\"\n"
                 "Aba,T,1.5,10,\"diz \"\"oi\"\"\"\n"
                 "Aba,T,2.5,10,simples\n"
                 "Aba,T,3.5,10,\"a\nb\"\n");

    Document empty;
    zt_project_add_tab(empty.p, "vazia", false);
    zt_project_tab_block_slot(&empty.p->tabs[0], 3);  // a slot, but no block
    // With no used block even the header line is left out, so the export is an empty string and
    // not a lone heading.
    text = owned(zt_project_to_csv(empty.p));
    EXPECT_STREQ(text.get(), "");
}

TEST(ProjectCsv, PythonReadsEveryBlockOfEveryTab) {
    Folder folder;
    Document d(project_fixture::make_rich());
    // The line break inside the cell must come back as both bytes. CSV_READER opens the file with
    // newline="" so that Python does not turn it into a single newline.
    zt_project_tab_set_text(&d.p->tabs[0], 5, 0, "a,\"b\"\r\nc");
    std::string path = folder / "p.csv";
    ASSERT_TRUE(zt_project_write_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_CSV, true));
    zt_json_node* rows = python_json(folder, CSV_READER, path);
    ASSERT_NE(rows, nullptr);
    const char* header[] = {"aba", "tipo", "x", "y", "texto"};
    for (int k = 0; k < 5; k++) EXPECT_EQ(str(at(at(rows, 0), k)), header[k]);
    // Row 0 is the header, so the blocks start at 1. Rows follow the tabs in order and, within a
    // tab, the slots in order.
    int row = 1;
    for (int t = 0; t < d.p->tab_count; t++) {
        const zt_project_tab& tab = d.p->tabs[t];
        for (int i = 0; i < tab.block_count; i++) {
            const zt_project_block& b = tab.blocks[i];
            if (!b.used) continue;
            SCOPED_TRACE("row " + std::to_string(row));
            const zt_json_node* cells = at(rows, row++);
            ASSERT_EQ(zt_json_array_length(cells), 5);
            EXPECT_EQ(str(at(cells, 0)), tab.name);
            EXPECT_EQ(str(at(cells, 1)), b.type);
            // CSV cells are text, so the coordinate is parsed before it is compared; the expected
            // value is prepared as in the XML test.
            EXPECT_EQ(std::strtod(str(at(cells, 2)).c_str(), nullptr), zt_project_float_value(b.x));
            EXPECT_EQ(std::strtod(str(at(cells, 3)).c_str(), nullptr), zt_project_float_value(b.y));
            EXPECT_EQ(str(at(cells, 4)), zt_project_block_text(&b, 0));
        }
    }
    EXPECT_EQ(zt_json_array_length(rows), row);
    // The header and eight blocks. Besides the row count, this shows that the loops really went
    // over blocks and did not pass on an empty project.
    EXPECT_EQ(row, 9);
    zt_json_release(rows);
}

// ---------------------------------------------------------------------------
// Format table
// ---------------------------------------------------------------------------

TEST(ProjectFormats, TableAndExtensions) {
    struct Row {
        const char* path;
        int id;  // -1: no row
    };
    // Only the end of the file name counts, in either case: "x.JSON" matches, "a.json.bak" does
    // not, and a dot in a folder's name means nothing. A name that is nothing but the extension,
    // like ".csv", still matches.
    const Row rows[] = {{"a/projeto.json", 0}, {"x.JSON", 0}, {"p.Xml", 1}, {"/t/dados.csv", 2}, {".csv", 2},
                        {"semponto", -1},      {"a.json.bak", -1}, {"a.txt", -1}, {"pasta.json/arquivo", -1}, {nullptr, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path != nullptr ? row.path : "NULL");
        const zt_project_format* format = zt_project_format_by_extension(row.path);
        if (row.id < 0) {
            EXPECT_EQ(format, nullptr);
        } else {
            ASSERT_NE(format, nullptr);
            EXPECT_EQ(format->id, row.id);
        }
    }
    const zt_project_format* json = zt_project_format_by_id(0);
    ASSERT_NE(json, nullptr);
    EXPECT_STREQ(json->name, "json");
    EXPECT_STREQ(json->extension, ".json");
    EXPECT_NE(json->reader, nullptr);
    // A null reader marks a format that can be written but not read; zt_project_from_text refuses
    // these with a message.
    EXPECT_EQ(zt_project_format_by_id(1)->reader, nullptr);
    EXPECT_STREQ(zt_project_format_by_id(2)->extension, ".csv");
    EXPECT_EQ(zt_project_format_by_id(3), nullptr);
    EXPECT_EQ(zt_project_format_by_id(-1), nullptr);
    EXPECT_STREQ(zt_project_format_name(1), "xml");
    EXPECT_STREQ(zt_project_format_name(2), "csv");
    // An unknown id gets the name "json" here, while zt_project_format_by_id returns null for it.
    // Code that must tell an unknown id apart needs the second call.
    EXPECT_STREQ(zt_project_format_name(7), "json");

    Document d;
    Owned xml = owned(zt_project_to_text(d.p, 1, true));
    EXPECT_EQ(std::strncmp(xml.get(), "<?xml", 5), 0);
    Owned csv = owned(zt_project_to_text(d.p, 2, true));
    EXPECT_STREQ(csv.get(), "");
    // Id 5 is in no row, so the text falls back to JSON. With pretty printing off, an empty
    // document holds no space at all.
    Owned json_text = owned(zt_project_to_text(d.p, 5, false));
    EXPECT_EQ(json_text.get()[0], '{');
    EXPECT_EQ(std::strchr(json_text.get(), ' '), nullptr);
}

TEST(ProjectFormats, OnlyJsonIsRead) {
    struct Row {
        int id;
        const char* message;
    };
    // Ids outside the table are shown as "?" in this message and do not fall back to "json" as
    // they do when a project is written.
    const Row rows[] = {{1, "o formato xml so exporta"}, {2, "o formato csv so exporta"}, {9, "o formato ? so exporta"},
                        {-1, "o formato ? so exporta"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        char error[64] = "";
        // The text is a valid project, so the refusal can come only from the format.
        EXPECT_EQ(zt_project_from_text("{\"format\":\"zentro-project\"}", row.id, error, sizeof error), nullptr);
        EXPECT_STREQ(error, row.message);
        // The caller may pass no error buffer; the refusal itself must not depend on it.
        EXPECT_EQ(zt_project_from_text("{}", row.id, nullptr, 0), nullptr);
    }
    // The smallest text the reader takes: the format key alone, with no tabs and no version.
    Document d(zt_project_from_text("{\"format\":\"zentro-project\"}", 0, nullptr, 0));
    EXPECT_NE(d.p, nullptr);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST(ProjectFiles, SaveThenOpenGivesTheSameProject) {
    Folder folder;
    Document d(project_fixture::make_rich());
    std::string path = folder / "projeto.json";
    // Gives the save an existing file to replace.
    write_file(path, "conteúdo antigo, mais longo do que nada");
    // Starts with a value, so that the empty string below shows that a successful save clears the
    // buffer.
    char error[160] = "x";
    ASSERT_TRUE(zt_project_save_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error));
    EXPECT_STREQ(error, "");
    Owned expected = owned(zt_project_to_json(d.p, true));
    // The file must hold the same bytes that zt_project_to_json returns, so the two ways of
    // producing JSON cannot drift apart unnoticed.
    EXPECT_EQ(read_file(path), expected.get());
    Document back(zt_project_read_file(path.c_str(), error, sizeof error));
    ASSERT_NE(back.p, nullptr) << error;
    EXPECT_EQ(project_fixture::difference(*d.p, *back.p), "");
    // The project is the only name left, so the temporary file was renamed or removed.
    EXPECT_EQ(folder.names(), std::set<std::string>{"projeto.json"});
}

// Eight tabs with every field at its largest: types and input texts full of
// bytes that are written as six-byte escapes, long texts, extreme numbers,
// 32 groups a tab, 64 user blocks and the variables.
zt_project* crowded_document(int blocks_per_tab) {
    zt_project* p = zt_project_new();
    auto fill = [](char* field, size_t size, char byte) {
        std::memset(field, byte, size - 1);
        field[size - 1] = '\0';
    };
    for (int t = 0; t < ZT_MAX_TABS; t++) {
        // The empty name brings in the default one, which the next line overwrites. Odd tabs are
        // composite, so both kinds are covered.
        zt_project_tab* tab = zt_project_tab_at(p, zt_project_add_tab(p, "", t % 2 == 1));
        fill(tab->name, sizeof tab->name, '\x01');
        tab->comp_id = INT32_MIN;
        tab->color = INT32_MIN;
        // These two floats need many digits and a signed exponent, which makes their printed form
        // long.
        tab->ws_sx = -1.17549435e-38f;
        tab->ws_sy = -3.40282347e+38f;
        for (int g = 0; g < ZT_CANVAS_MAX_GROUPS; g++) {
            tab->groups[g] = {-1.17549435e-38f, 1.17549435e-38f, -3.40282347e+38f, 3.40282347e+38f, INT32_MIN, ""};
            fill(tab->groups[g].title, sizeof tab->groups[g].title, '\x02');
        }
        tab->group_count = ZT_CANVAS_MAX_GROUPS;
        for (int i = 0; i < blocks_per_tab; i++) {
            int b = zt_project_tab_new_block(tab);
            // The reference is taken after the new block exists, since making a block can grow the
            // array and move it. Nothing later in this round adds a block to the tab.
            zt_project_block& block = tab->blocks[b];
            fill(block.type, sizeof block.type, '\x03');
            block.x = -1.17549435e-38f;
            block.y = -3.40282347e+38f;
            // INT32_MIN prints as -2147483648, whose 11 characters are the most a 32-bit integer
            // can take. These links are only written and compared here, never followed.
            block.parent = block.prel = block.next = INT32_MIN;
            for (int32_t& s : block.sub) s = INT32_MIN;
            for (int32_t& a : block.args) a = INT32_MIN;
            // Bytes that need a six-character escape: a text of 63 of them takes 378 characters in
            // the file.
            const std::string input(ZT_EBLOCK_TEXT_SIZE - 1, '\x1f');
            const char* inputs[ZT_EBLOCK_INPUTS];
            for (const char*& text : inputs) text = input.c_str();
            zt_project_tab_set_texts(tab, b, inputs, std::string(ZT_EBLOCK_LONG_TEXT_SIZE - 1, '\x1e').c_str());
            // Each block is in the top list as well, so the list's own bytes are part of what a
            // block costs.
            zt_project_tab_raise_top(tab, b);
        }
    }
    for (int u = 0; u < ZT_PROJECT_USER_BLOCKS; u++) {
        // The arrays are filled directly, without a function that checks for room. The loop's
        // limit and the count raised at each step keep them in bounds.
        zt_project_user_block& block = p->user_blocks[p->user_block_count++];
        fill(block.name, sizeof block.name, '\x04');
        block.color = block.tab = INT32_MIN;
        block.input_count = block.output_count = ZT_USER_BLOCK_PORTS;
        for (auto& name : block.inputs) fill(name, sizeof name, '\x05');
        for (auto& name : block.outputs) fill(name, sizeof name, '\x06');
        block.part_count = ZT_USER_BLOCK_PARTS;
        for (auto& part : block.parts) {
            part.kind = INT32_MIN;
            fill(part.text, sizeof part.text, '\x07');
        }
    }
    for (int v = 0; v < ZT_PROJECT_VARIABLES; v++) {
        zt_project_variable& var = p->variables[p->variable_count++];
        fill(var.name, sizeof var.name, '\x08');
        var.kind = INT32_MIN;
        // A negative double near the smallest normal value: 17 digits, a sign and a three-digit
        // exponent.
        var.num = -2.2250738585072014e-308;
        fill(var.text, sizeof var.text, '\x0b');
    }
    return p;
}

// What the editor saves, it opens: eight crowded tabs come back the same, and
// the largest such file (65,536 blocks a tab) is within the reader's limit.
TEST(ProjectFiles, EightCrowdedTabsSaveAndOpenTheSame) {
    Folder folder;
    // Above the 64 slots a tab starts with, so each array grows once on the way.
    constexpr int BLOCKS = 96;
    Document d(crowded_document(BLOCKS));
    std::string path = folder / "cheio.json";
    char error[200] = "";
    ASSERT_TRUE(zt_project_save_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error)) << error;
    Document back(zt_project_read_file(path.c_str(), error, sizeof error));
    ASSERT_NE(back.p, nullptr) << error;
    EXPECT_EQ(project_fixture::difference(*d.p, *back.p), "");

    // The file grows by the same bytes with every block: the largest one the
    // editor can make is within the limit, and the limit is not far above it.
    Document one(crowded_document(1));
    // Differs from the first by one block in each tab. Dividing the difference in size by the
    // number of tabs gives what one block costs.
    Document two(crowded_document(2));
    const size_t size_one = std::strlen(owned(zt_project_to_json(one.p, true)).get());
    const size_t size_two = std::strlen(owned(zt_project_to_json(two.p, true)).get());
    const size_t per_block = (size_two - size_one) / ZT_MAX_TABS;
    // size_one already counts the first block of each tab, so ZT_PROJECT_MAX_BLOCK_INDEX more,
    // 65,535, bring a tab to the full 65,536.
    const size_t largest = size_one + (size_t{ZT_PROJECT_MAX_BLOCK_INDEX}) * ZT_MAX_TABS * per_block;
    EXPECT_GT(per_block, size_t{10000}) << "every text is written as escapes";
    EXPECT_LE(largest, ZT_PROJECT_MAX_FILE_SIZE);
    // Keeps the limit honest from the other side: if a field shrinks, the constant must come down
    // with it to stay within five percent.
    EXPECT_GE(static_cast<double>(largest), 0.95 * static_cast<double>(ZT_PROJECT_MAX_FILE_SIZE));
}

// The file is read as it comes: keys in any order, a version given after the
// tabs, a repeated key taking the later value, and a file cut anywhere refused.
TEST(ProjectFiles, TheFileReaderReadsWhatTheTreeReaderReads) {
    Folder folder;
    const std::string block = R"({"i":0,"type":"Looks.Say","prel":3,"in_text":["a"]})";
    Document rich(project_fixture::make_rich());
    std::string rich_text = owned(zt_project_to_json(rich.p, false)).get();
    // With the line break left in, cutting one byte at the end would remove only that and leave a
    // complete object, which the cut test below expects to be refused.
    rich_text.pop_back();  // the line break after the object
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"version after the tabs", R"({"tabs":[{"blocks":[)" + block + R"(],"name":"x"}],"format":"zentro-project","version":1})"},
        {"repeated tabs", R"({"format":"zentro-project","tabs":[{},{}],"tabs":[{"name":"só","blocks":[)" + block + "]}]}"},
        {"repeated blocks", R"({"format":"zentro-project","tabs":[{"blocks":[)" + block + R"(],"blocks":[],"top":[0]}]})"},
        {"a tab that is not an object", R"({"format":"zentro-project","tabs":[7,[1,[2]],"t"]})"},
        {"blocks that are not an array", R"({"format":"zentro-project","tabs":[{"blocks":{"i":0}}]})"},
        {"escaped keys", R"({"format":"zentro-project","tabs":[{"blocks":[)" + block + "]}]}"},
        {"the rich project", rich_text},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Parses the whole text into a tree first. This path serves as the reference for the file
        // reader, which works as the bytes arrive.
        zt_json_node* root = zt_json_parse(row.text.c_str(), nullptr, 0);
        ASSERT_NE(root, nullptr);
        Document expected(zt_project_from_json_object(root));
        zt_json_release(root);
        std::string path = folder / "p.json";
        write_file(path, row.text);
        char error[200] = "";
        Document streamed(zt_project_read_file(path.c_str(), error, sizeof error));
        ASSERT_NE(streamed.p, nullptr) << error;
        // An empty string means no difference; otherwise the helper's text shows up in the failure
        // message.
        EXPECT_EQ(project_fixture::difference(*expected.p, *streamed.p), "");
        // Cut anywhere, it is refused with the reason.
        for (size_t cut : {size_t{1}, row.text.size() / 3, row.text.size() / 2, row.text.size() - 1}) {
            // The cuts leave one byte, a third, a half, and the text without its last brace. In
            // none of them is the outer object closed.
            write_file(path, row.text.substr(0, cut));
            // Emptied each time, so that the message found below comes from this read and not from
            // the cut before.
            error[0] = '\0';
            Document part(zt_project_read_file(path.c_str(), error, sizeof error));
            EXPECT_EQ(part.p, nullptr) << cut;
            EXPECT_NE(error[0], '\0') << cut;
        }
    }
}

TEST(ProjectFiles, ReadingRefusesWhatItCannotRead) {
    Folder folder;
    char error[160];
    // The message is checked with the path and the reason in it, since both are shown to the
    // person opening the file.
    std::string missing = folder / "nao-existe.json";
    EXPECT_EQ(zt_project_read_file(missing.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), "nao abriu " + missing + ": o arquivo não existe");
    // A folder can be opened for reading on Linux, so it takes a look at the file's type to refuse
    // it with this message.
    EXPECT_EQ(zt_project_read_file(folder.path.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), "nao abriu " + folder.path + ": é uma pasta, não um arquivo");
    EXPECT_EQ(zt_project_read_file(nullptr, error, sizeof error), nullptr);

    // Above the largest file the writer can make nothing is read (a sparse file takes no room).
    std::string huge = folder / "grande.json";
    // The file begins with a valid project, and truncate only adds zero bytes after it. The reader
    // stops at a NUL, as checked further down, so just the size can make it refuse this file.
    write_file(huge, "{\"format\":\"zentro-project\"}");
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(ZT_PROJECT_MAX_FILE_SIZE) + 1), 0);
    EXPECT_EQ(zt_project_read_file(huge.c_str(), error, sizeof error), nullptr);
    char size[32];
    char limit[32];
    // The sizes are formatted by the same helper as in the message, so the test follows the
    // constant when it changes.
    zt_compat_format_size(ZT_PROJECT_MAX_FILE_SIZE + 1, size, sizeof size);
    zt_compat_format_size(ZT_PROJECT_MAX_FILE_SIZE, limit, sizeof limit);
    EXPECT_EQ(std::string(error),
              "arquivo grande demais: " + huge + " tem " + size + " (o limite é " + limit + ")");

    // A pipe without a writer is refused at once, never waited on; so is a device.
    {
        fifo_guard fifo(folder / "fila.json");
        ASSERT_TRUE(fifo.made());
        EXPECT_EQ(zt_project_read_file(fifo.path().c_str(), error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error), "nao abriu " + fifo.path() + ": é um pipe, não um arquivo");
        EXPECT_FALSE(fifo.fired()) << "the read waited for a writer";
    }
    // /dev/zero never reaches an end, so reading until one would not return. The type has to be
    // checked before the contents.
    EXPECT_EQ(zt_project_read_file("/dev/zero", error, sizeof error), nullptr);
    EXPECT_STREQ(error, "nao abriu /dev/zero: é um dispositivo, não um arquivo");

    std::string bad = folder / "ruim.json";
    write_file(bad, "[1,2]");
    // Valid JSON but not a project: an array has no "format" key, and the error is about the
    // format and not the syntax.
    EXPECT_EQ(zt_project_read_file(bad.c_str(), error, sizeof error), nullptr);
    EXPECT_STREQ(error, "formato de projeto desconhecido");
    // The explicit length keeps the NUL and the brace after it: 27 bytes of project, the NUL and
    // one "{" make 29. What follows the NUL is not looked at, or the stray brace would spoil the
    // file.
    write_file(bad, std::string("{\"format\":\"zentro-project\"}\0{", 29));
    Document stops_at_nul(zt_project_read_file(bad.c_str(), error, sizeof error));
    EXPECT_NE(stops_at_nul.p, nullptr);
    // The error buffer is optional.
    EXPECT_EQ(zt_project_read_file(missing.c_str(), nullptr, 0), nullptr);
}

TEST(ProjectFiles, AFailedSaveKeepsTheOldFile) {
    Folder folder;
    Document d(project_fixture::make_rich());
    const std::string old_text = "{\"format\":\"zentro-project\",\"tabs\":[]}";
    char error[160];

    // Writing stops short: the file size limit is far below the text.
    std::string path = folder / "projeto.json";
    write_file(path, old_text);
    // Kept so that the limit can be put back. Only the soft limit is lowered, and a process may
    // raise that again up to the unchanged hard one.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 512;
    // By default SIGXFSZ ends the process. Ignoring it makes the write fail with EFBIG instead,
    // which is the path under test.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool written = zt_project_save_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error);
    // Put back before the first check, so that neither the test's own output nor later tests run
    // under the 512-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(std::string(error), "arquivo grande demais para o sistema");
    // The old text must be whole: the new one is written to another file, which takes the name
    // only once it is complete.
    EXPECT_EQ(read_file(path), old_text);
    // The half-written temporary file is gone too.
    EXPECT_EQ(folder.names(), std::set<std::string>{"projeto.json"});

    // The target is a folder: nothing replaces it and no temporary file stays.
    std::string dir = folder / "pasta.json";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_FALSE(zt_project_save_file(d.p, dir.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error));
    // The text was written in full here and only the last step failed, hence "nao substituiu" and
    // not a write error.
    EXPECT_EQ(std::string(error), "nao substituiu " + dir + ": é uma pasta, não um arquivo");
    struct stat info {};
    EXPECT_EQ(stat(dir.c_str(), &info), 0);
    // The target is still a folder, so the refusal did not remove it to make room.
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(folder.names(), (std::set<std::string>{"pasta.json", "projeto.json"}));

    // A folder that does not exist.
    std::string nowhere = folder / "falta/projeto.json";
    // zt_project_write_file says only yes or no. zt_project_save_file refuses the same path and
    // also gives the reason.
    EXPECT_FALSE(zt_project_write_file(d.p, nowhere.c_str(), ZT_PROJECT_FORMAT_JSON, true));
    EXPECT_FALSE(zt_project_save_file(d.p, nowhere.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error));
    EXPECT_EQ(std::string(error), "a pasta não existe");
    EXPECT_FALSE(zt_project_save_file(d.p, "", ZT_PROJECT_FORMAT_JSON, true, error, sizeof error));
    EXPECT_FALSE(zt_project_write_file(d.p, nullptr, ZT_PROJECT_FORMAT_JSON, true));
}

TEST(ProjectFiles, ReplacingKeepsTheFilesModeAndLinks) {
    Folder folder;
    Document d(project_fixture::make_rich());
    std::string path = folder / "modo.json";
    write_file(path, "velho");
    // 0640 is neither the 0644 that new files commonly get nor the 0600 of a mkstemp file. Seeing
    // it again afterwards shows that it was copied from the old file.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(zt_project_write_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_JSON, true));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A new file gets the mode the process's mask gives.
    mode_t mask = umask(027);
    std::string fresh = folder / "novo.xml";
    ASSERT_TRUE(zt_project_write_file(d.p, fresh.c_str(), ZT_PROJECT_FORMAT_XML, true));
    // Put back before the checks, since the mask belongs to the whole process. A new file starts
    // from 0666, and 0666 without the bits of 027 is 0640.
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // Saving through a link replaces the file it names and keeps the link.
    std::string link_path = folder / "atalho.json";
    ASSERT_EQ(symlink(path.c_str(), link_path.c_str()), 0);
    // An empty project differs from the rich one already in modo.json, so the last comparison
    // tells which file the save reached.
    Document small;
    ASSERT_TRUE(zt_project_write_file(small.p, link_path.c_str(), ZT_PROJECT_FORMAT_JSON, false));
    struct stat link_info {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(lstat(link_path.c_str(), &link_info), 0);
    EXPECT_TRUE(S_ISLNK(link_info.st_mode));
    Owned expected = owned(zt_project_to_json(small.p, false));
    // Read through the original path and not the link, which proves that the named file was
    // replaced.
    EXPECT_EQ(read_file(path), expected.get());
}

TEST(ProjectFiles, ASaveLeavesAPipeAsItIs) {
    Folder folder;
    Document d(project_fixture::make_rich());
    char error[160];
    fifo_guard fifo(folder / "fila.json");
    ASSERT_TRUE(fifo.made());
    // Renaming over a pipe would succeed and put a regular file in its place, cutting off the
    // programs that use it. The save has to look at the target's type first.
    EXPECT_FALSE(zt_project_save_file(d.p, fifo.path().c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error));
    EXPECT_EQ(std::string(error), "nao substituiu " + fifo.path() + ": é um pipe, não um arquivo");
    struct stat info {};
    ASSERT_EQ(stat(fifo.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Only the pipe is left in the folder, so the refusal leaves no temporary file either.
    EXPECT_EQ(folder.names(), std::set<std::string>{"fila.json"});
    EXPECT_FALSE(fifo.fired());
}

// A tab of a few blocks at indices up to the largest, linked every way a
// block can be (next, mouth, input, parent), with a top list that also names
// a block the file does not hold.
std::string sparse_tab(int tab) {
    char text[1024];
    // The prel values match the parent's slots: 0 for next, 1 for the first mouth and 4 for the
    // first input. Two names lead nowhere: 30000 in the top list and 12345 as a next. The tab's
    // number goes into its name and into one input, so mixed-up tabs would show.
    std::snprintf(text, sizeof text,
                  "{\"name\":\"aba %d\",\"top\":[0,30000],\"blocks\":["
                  "{\"i\":0,\"type\":\"Events.WhenFlag\",\"next\":65535,\"parent\":-1,\"prel\":-1},"
                  "{\"i\":65535,\"type\":\"Control.Repeat\",\"parent\":0,\"prel\":0,"
                  "\"sub\":[50000,-1,-1],\"args\":[40000],\"in_text\":[\"%d\"]},"
                  "{\"i\":40000,\"type\":\"Operators.Add\",\"parent\":65535,\"prel\":4,\"next\":12345},"
                  "{\"i\":50000,\"type\":\"Looks.Say\",\"parent\":65535,\"prel\":1}]}",
                  tab, tab);
    return text;
}

TEST(ProjectFiles, AFewBlocksAtHighIndicesTakeSlotsForWhatTheFileHolds) {
    std::string text = "{\"format\":\"zentro-project\",\"version\":2,\"tabs\":[";
    for (int t = 0; t < ZT_MAX_TABS; t++) text += (t > 0 ? "," : "") + sparse_tab(t);
    text += "]}";
    char error[160] = "";
    Document d(zt_project_from_json(text.c_str(), error, sizeof error));
    ASSERT_NE(d.p, nullptr) << error;
    ASSERT_EQ(d.p->tab_count, ZT_MAX_TABS);
    for (int t = 0; t < ZT_MAX_TABS; t++) {
        SCOPED_TRACE(t);
        const zt_project_tab& tab = d.p->tabs[t];
        // Renumbered in index order: 0, 40000, 50000, 65535 become 0..3.
        ASSERT_EQ(tab.block_count, 4);
        // Four blocks fit in the first allocation. Kept at their own indices, they would need
        // 65,536 slots in each of the eight tabs.
        EXPECT_LE(tab.block_capacity, ZT_PROJECT_FIRST_BLOCKS);
        const zt_project_block* b = tab.blocks;
        // Links are renumbered along with the blocks: next 65535 becomes 3, mouth 50000 becomes 2
        // and input 40000 becomes 1. prel names a slot and not a block, so it stays as it was.
        struct Row {
            int slot;
            const char* type;
            int parent, prel, next, mouth0, input0;
        } rows[] = {
            {0, "Events.WhenFlag", -1, -1, 3, -1, -1},
            {1, "Operators.Add", 3, 4, -1, -1, -1},  // its next named a block the file does not hold
            {2, "Looks.Say", 3, 1, -1, -1, -1},
            {3, "Control.Repeat", 0, 0, -1, 2, 1},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.type);
            EXPECT_TRUE(b[row.slot].used);
            EXPECT_STREQ(b[row.slot].type, row.type);
            EXPECT_EQ(b[row.slot].parent, row.parent);
            EXPECT_EQ(b[row.slot].prel, row.prel);
            EXPECT_EQ(b[row.slot].next, row.next);
            EXPECT_EQ(b[row.slot].sub[0], row.mouth0);
            EXPECT_EQ(b[row.slot].args[0], row.input0);
        }
        // The texts move with their block: input 0 of old block 65535 is now read from slot 3.
        EXPECT_EQ(std::string(zt_project_block_text(&b[3], 0)), std::to_string(t));
        // 30000 named no block in the file and is dropped from the top list, which leaves only
        // block 0.
        ASSERT_EQ(tab.top_count, 1);
        EXPECT_EQ(tab.top[0], 0);
    }
    // What was read prints and reads back to itself.
    char* printed = zt_project_to_json(d.p, false);
    ASSERT_NE(printed, nullptr);
    // The printed text already has the indices 0 to 3, so a second read must change nothing.
    Document back(zt_project_from_json(printed, error, sizeof error));
    std::free(printed);
    ASSERT_NE(back.p, nullptr) << error;
    EXPECT_EQ(project_fixture::difference(*d.p, *back.p), "");
}

TEST(ProjectFiles, DenseIndicesAreKeptAsTheFileHasThem) {
    // Holes the size of the blocks held (a tab after some deletions) stay where they are.
    const char* text =
        "{\"format\":\"zentro-project\",\"version\":2,\"tabs\":[{\"name\":\"a\",\"top\":[3],\"blocks\":["
        "{\"i\":3,\"type\":\"Events.WhenFlag\",\"next\":66},"
        "{\"i\":66,\"type\":\"Looks.Say\",\"parent\":3,\"prel\":0,\"args\":[200]}]}]}";
    char error[160] = "";
    Document d(zt_project_from_json(text, error, sizeof error));
    ASSERT_NE(d.p, nullptr) << error;
    const zt_project_tab& tab = d.p->tabs[0];
    // The highest index is 66, so there are 67 slots for two blocks. That spread is accepted, and
    // nothing is renumbered.
    EXPECT_EQ(tab.block_count, 67);
    EXPECT_TRUE(tab.blocks[3].used);
    // Still the file's own number. The sparse tab above would have had it rewritten to the block's
    // new position.
    EXPECT_EQ(tab.blocks[3].next, 66);
    EXPECT_EQ(tab.blocks[66].parent, 3);
    EXPECT_EQ(tab.blocks[66].args[0], 200);  // not checked here: the editor drops it
    EXPECT_EQ(tab.top[0], 3);
}

TEST(ProjectFiles, LibrariesTravelWithTheFile) {
    Folder folder;
    Document d(project_fixture::make_rich());
    ASSERT_TRUE(zt_project_add_library(d.p, "zentro-csv"));
    ASSERT_TRUE(zt_project_add_library(d.p, "zentro-json"));
    ASSERT_TRUE(zt_project_add_library(d.p, "zentro-csv"));  // listed once
    std::string path = folder / "bib.json";
    ASSERT_TRUE(zt_project_write_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_JSON, true));
    std::string text = read_file(path);
    // The list comes last in the object and keeps the order of adding. The second "zentro-csv"
    // returned true but added no line.
    EXPECT_NE(text.find("\n  \"libraries\": [\n    \"zentro-csv\",\n    \"zentro-json\"\n  ]\n}"), std::string::npos)
        << text;
    char error[160];
    Document back(zt_project_read_file(path.c_str(), error, sizeof error));
    ASSERT_NE(back.p, nullptr) << error;
    EXPECT_EQ(project_fixture::difference(*d.p, *back.p), "");

    std::string many;
    // Makes "l0" to "l69", six more than a document can list.
    for (int i = 0; i < ZT_PROJECT_LIBRARIES + 6; i++) many += (i > 0 ? ",\"l" : "\"l") + std::to_string(i) + "\"";
    struct Row {
        const char* name;
        std::string libraries;  // the value of "libraries", or "" for no key
        std::vector<std::string> ids;
    };
    // Items that are not strings, empty strings and repeats are passed over without failing the
    // file, so the mixed list leaves "a" and "c". A value that is no list counts as none.
    const Row rows[] = {
        {"an older file has none", "", {}},
        {"items that are no id are passed over", "[5,\"\",null,\"a\",[\"b\"],\"a\",\"c\"]", {"a", "c"}},
        {"not a list", "\"zentro-csv\"", {}},
        {"64 at most", "[" + many + "]", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string file = "{\"format\":\"zentro-project\"" +
                           (row.libraries.empty() ? std::string() : ",\"libraries\":" + row.libraries) + "}";
        Document read(zt_project_from_json_whole(file.c_str(), error, sizeof error));
        ASSERT_NE(read.p, nullptr) << error;
        // This row's ids are left empty in the table; the count and the last entry kept, "l63",
        // are checked here instead. The surplus names do not make the reader refuse the file.
        if (std::string(row.name) == "64 at most") {
            ASSERT_EQ(read.p->library_count, ZT_PROJECT_LIBRARIES);
            EXPECT_STREQ(read.p->libraries[63], "l63");
            continue;
        }
        ASSERT_EQ(read.p->library_count, static_cast<int>(row.ids.size()));
        for (size_t i = 0; i < row.ids.size(); i++) EXPECT_EQ(read.p->libraries[i], row.ids[i]);
    }
}

TEST(ProjectFiles, AFileHoldingMoreThanADocumentIsRefusedWhole) {
    Folder folder;
    // Blocks that carry only an index keep even the tab of 65,537 small enough to build here.
    auto tab = [](const std::string& name, int blocks) {
        std::string text = "{\"name\":\"" + name + "\",\"blocks\":[";
        for (int i = 0; i < blocks; i++) text += (i > 0 ? ",{\"i\":" : "{\"i\":") + std::to_string(i) + "}";
        return text + "]}";
    };
    auto repeat = [](const std::string& piece, int n) {
        std::string text;
        for (int i = 0; i < n; i++) text += piece;
        return text;
    };
    std::string nine;
    // One tab too many, each with a single block, so only the number of tabs can be the reason for
    // refusing. The same text serves the last check.
    for (int t = 0; t < 9; t++) nine += (t > 0 ? "," : "") + tab("t", 1);
    struct Row {
        const char* name;
        std::string tabs;
        std::string error;  // "" when the file is read
    };
    // One above each limit, and the block limit itself. Items without an index still count towards
    // it: one "{}" and 65,536 more make 65,537. The messages count tabs from one and give an
    // unnamed tab its default name.
    const Row rows[] = {
        {"a tab of 65,537 blocks", tab("a", 1) + "," + tab("Jogo", 65537),
         "a aba 2 (\"Jogo\") tem 65537 blocos; uma aba comporta 65536"},
        {"items without an index count", "{\"blocks\":[{}" + repeat(",{}", 65536) + "]}",
         "a aba 1 (\"Codigo\") tem 65537 blocos; uma aba comporta 65536"},
        {"9 tabs", nine, "o projeto tem 9 abas; o editor comporta 8"},
        {"a tab of 65,536 blocks", tab("cheia", 65536), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = folder / "p.json";
        write_file(path, "{\"format\":\"zentro-project\",\"tabs\":[" + row.tabs + "]}");
        char error[160] = "x";
        Document d(zt_project_read_file(path.c_str(), error, sizeof error));
        // A tab with exactly 65,536 blocks is read, so the comparison with the limit must include
        // it.
        if (row.error.empty()) {
            EXPECT_NE(d.p, nullptr) << error;
        } else {
            EXPECT_EQ(d.p, nullptr);
            EXPECT_EQ(std::string(error), row.error);
        }
    }
    // The reader of texts keeps reading what fits.
    std::string text = "{\"format\":\"zentro-project\",\"tabs\":[" + nine + "]}";
    // zt_project_from_json takes the same nine tabs that the file reader refused and keeps the
    // first eight. Callers that must not lose anything cannot rely on it alone.
    Document part(zt_project_from_json(text.c_str(), nullptr, 0));
    ASSERT_NE(part.p, nullptr);
    EXPECT_EQ(part.p->tab_count, ZT_MAX_TABS);
}

TEST(ProjectFiles, AFailedSaveOnASmallDiskSaysWhy) {
    Document d(project_fixture::make_rich());
    for (const char* what : {"cheio", "somente leitura"}) {
        SCOPED_TRACE(what);
        // A new disk for each round, because the first is left full and the second read-only.
        small_disk disk;
        // Mounting needs rights that the machine running the test may not give, so the test is
        // skipped and not failed.
        if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
        std::string path = disk / "projeto.json";
        // The old project has to be in place before the disk is filled or made read-only;
        // afterwards this write would fail as well.
        write_file(path, "antes");
        bool full = std::string(what) == "cheio";
        ASSERT_TRUE(full ? disk.fill() : disk.make_read_only());
        char error[160] = "";
        EXPECT_FALSE(zt_project_save_file(d.p, path.c_str(), ZT_PROJECT_FORMAT_JSON, true, error, sizeof error));
        EXPECT_STREQ(error, full ? "sem espaço no disco" : "o disco é somente leitura");
        // In both cases the old file can still be read whole, though nothing more could be written
        // beside it.
        EXPECT_EQ(read_file(path), "antes");
    }
}

TEST(ProjectFiles, ASaveRemovesOnlyTheLeftoversOfItsOwnFile) {
    Folder folder;
    Document d(project_fixture::make_rich());
    // A leftover is recognised by this prefix, which holds the project's file name, followed by
    // exactly six letters or digits. The names below miss that by one character less, one more, or
    // a hyphen.
    const std::string stem = ".zentro-salvando-projeto.json-";
    write_file(folder / "projeto.json", "antes");
    write_file(folder / (stem + "Ab12Cd"), std::string(3000, 'x'));  // a killed save's: removed
    write_file(folder / (stem + "zz99ZZ"), "");                       // another one: removed
    write_file(folder / ".zentro-salvando-outro.json-Ab12Cd", "x");   // another project's
    write_file(folder / (stem + "Ab12C"), "x");                       // not the pattern
    write_file(folder / (stem + "Ab12Cd7"), "x");
    write_file(folder / (stem + "Ab-2Cd"), "x");
    // The link and the folder that follow fit the name pattern but are not regular files, so they
    // must stay, and so must the file the link leads to.
    write_file(folder / "alvo", "alvo");
    ASSERT_EQ(symlink((folder / "alvo").c_str(), (folder / (stem + "Link12")).c_str()), 0);
    ASSERT_EQ(mkdir((folder / (stem + "Pasta1")).c_str(), 0755), 0);
    // A save that is writing now holds a lock on its file.
    write_file(folder / (stem + "Ativo1"), "x");
    int busy = open((folder / (stem + "Ativo1")).c_str(), O_RDONLY | O_CLOEXEC);
    // flock locks belong to an open file description, not to the process. The lock taken through
    // this descriptor therefore holds off the save below, though both run in the same process.
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);
    // Another user's file (only root can make one).
    bool foreign = false;
    if (geteuid() == 0) {
        write_file(folder / (stem + "Outro1"), "x");
        // Noted only if the change of owner worked, so the expected list does not ask for a file
        // that was never made foreign.
        foreign = chown((folder / (stem + "Outro1")).c_str(), 65534, 65534) == 0;
    }

    char error[160] = "";
    ASSERT_TRUE(zt_project_save_file(d.p, (folder / "projeto.json").c_str(), ZT_PROJECT_FORMAT_JSON, true, error,
                                     sizeof error))
        << error;
    // Closing the descriptor gives up the lock, so it has to wait until the save has returned.
    close(busy);
    // The two leftovers ending in Ab12Cd and zz99ZZ are missing from this list; the other names
    // must all survive the save.
    std::set<std::string> expected = {"projeto.json",       ".zentro-salvando-outro.json-Ab12Cd",
                                      stem + "Ab12C",       stem + "Ab12Cd7",
                                      stem + "Ab-2Cd",      "alvo",
                                      stem + "Link12",      stem + "Pasta1",
                                      stem + "Ativo1"};
    if (foreign) expected.insert(stem + "Outro1");
    EXPECT_EQ(folder.names(), expected);
    // The link's target still has its text, so the clean-up did not reach through the link.
    EXPECT_EQ(read_file(folder / "alvo"), "alvo");
}

}  // namespace
