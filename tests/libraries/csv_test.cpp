// The "zentro-csv" library: the reader's rules (quotes, line ends, the last
// row), tables to and from JSON, files, the two blocks, and agreement with
// Python's csv on quoted fields, embedded line breaks and CRLF, both reading
// what Python writes and Python reading what this library writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_csv.h"
#include "zt_json.h"

namespace {

// The compact JSON text of a node; releases the node.
std::string text_of(zt_json_node* node) {
    // The text is a separate heap buffer, so it is copied into a string and freed on its own; the
    // node goes afterwards.
    char* text = zt_json_to_text(node);
    std::string out = text;
    std::free(text);
    zt_json_release(node);
    return out;
}

// The rows as compact JSON (arrays of strings), "ERR" when the reader gave
// nothing; *message gets the error buffer.
std::string rows(const std::string& text, std::string* message = nullptr, bool header = false, char separator = ',') {
    // Starts empty so that a read without complaint leaves "" in *message.
    char error[64] = "";
    zt_json_node* node = zt_csv_to_json(text.c_str(), separator, header, error, sizeof error);
    // Copied before the null test, because rows and a message can come together: an unclosed quote
    // still yields its rows.
    if (message != nullptr) *message = error;
    if (node == nullptr) return "ERR";
    return text_of(node);
}

std::string written(const char* json, char separator = ',') {
    zt_json_node* node = zt_json_parse(json, nullptr, 0);
    // A null result becomes the word NULL, which keeps it apart from the empty text that an empty
    // table gives.
    char* text = zt_csv_from_json(node, separator);
    std::string out = text != nullptr ? text : "NULL";
    std::free(text);
    zt_json_release(node);
    return out;
}

TEST(CsvParse, QuotesLineEndsAndTheLastRow) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
        std::string message;
    };
    // In the doubled-quote case the first quote opens, the comma is kept as text, the next two
    // quotes make one, and the last closes, leaving x," as the cell. Empty text has no rows, yet a
    // lone newline has one row with one empty cell, since a line end closes the row before it and
    // starts none by itself.
    const Row table[] = {
        {"two rows", "a,b\nc,d", R"([["a","b"],["c","d"]])", ""},
        {"doubled quotes inside quotes", "\"x,\"\"\"", R"([["x,\""]])", ""},
        {"a final newline adds no row", "a\n", R"([["a"]])", ""},
        {"a final comma adds an empty cell", "a,", R"([["a",""]])", ""},
        {"CRLF as LF", "a,b\r\nc,d\r\n", R"([["a","b"],["c","d"]])", ""},
        {"a lone CR ends a row", "a\rb", R"([["a"],["b"]])", ""},
        {"an empty line in the middle", "a\n\nb", R"([["a"],[""],["b"]])", ""},
        {"line breaks inside quotes", "\"1\n2\",\"3\r\n4\"\n", R"([["1\n2","3\r\n4"]])", ""},
        {"a quote in the middle of a cell opens quoting", "ab\"c,d\"e", R"([["abc,de"]])", ""},
        {"an unclosed quote keeps the rest", "a,\"b\nc", R"([["a","b\nc"]])", "aspas nao fechadas"},
        {"a quoted empty last cell is a row", "a\n\"\"", R"([["a"],[""]])", ""},
        {"empty text", "", "[]", ""},
        {"only a newline", "\n", R"([[""]])", ""},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::string message;
        EXPECT_EQ(rows(row.text, &message), row.expected);
        EXPECT_EQ(message, row.message);
    }
    // With ';' as separator the comma is an ordinary character and stays in the cell.
    EXPECT_EQ(rows("a;b,c\n", nullptr, false, ';'), R"([["a","b,c"]])");
}

TEST(CsvParse, HeaderRowsBecomeObjects) {
    EXPECT_EQ(rows("nome,idade\nana,30", nullptr, true), R"([{"nome":"ana","idade":"30"}])");
    // Rows are fitted to the header: "1" lacks b, which becomes "", and the third cell of "1,2,3"
    // has no column and is dropped.
    EXPECT_EQ(rows("a,b\n1\n1,2,3\n", nullptr, true), R"([{"a":"1","b":""},{"a":"1","b":"2"}])");
    // A header without rows below it gives an empty array, the same as empty text.
    EXPECT_EQ(rows("a,b\n", nullptr, true), "[]");
    EXPECT_EQ(rows("", nullptr, true), "[]");
}

TEST(CsvParse, HeaderObjectsKeepEveryColumnRule) {
    std::string wide_header;
    std::string wide_row;
    std::string wide_expected = "[{";
    // Builds 40 columns together with the JSON they must give. Values are i % 3, so column c4
    // holds "1", and the same few cell texts repeat along the row.
    for (int i = 0; i < 40; i++) {
        wide_header += (i > 0 ? "," : "") + std::string("c") + std::to_string(i);
        wide_row += (i > 0 ? "," : "") + std::to_string(i % 3);
        wide_expected += (i > 0 ? ",\"c" : "\"c") + std::to_string(i) + "\":\"" + std::to_string(i % 3) + "\"";
    }
    wide_expected += "}]";
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // For the header a,b,a the cells 1,2,3 give a the value 3, but a stays ahead of b because the
    // key keeps its first position. An empty line under a header still counts as a row, and
    // becomes an object with empty cells.
    const Row table[] = {
        {"a repeated column name takes the later cell in the first place", "a,b,a\n1,2,3\n",
         R"([{"a":"3","b":"2"}])"},
        {"missing and extra cells", "x,y\n\n1,2,3\n\"\"\n", R"([{"x":"","y":""},{"x":"1","y":"2"},{"x":"","y":""}])"},
        {"equal cells in many rows", "v,w\nsim,sim\nsim,nao\nsim,sim\n",
         R"([{"v":"sim","w":"sim"},{"v":"sim","w":"nao"},{"v":"sim","w":"sim"}])"},
        {"an empty column name", ",b\n1,2\n", R"([{"":"1","b":"2"}])"},
        {"more columns than the pairwise search", wide_header + "\n" + wide_row + "\n", wide_expected},
        {"an unclosed quote keeps the rest", "a,b\n1,\"2\n3", R"([{"a":"1","b":"2\n3"}])"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rows(row.text, nullptr, true), row.expected);
    }
    // Equal cells of different rows are separate values to whoever changes one.
    zt_json_node* node = zt_csv_to_json("v\nsim\nsim\n", ',', true, nullptr, 0);
    // The call above passes no error buffer, with size 0, so a null node is the only sign of
    // failure.
    ASSERT_NE(node, nullptr);
    zt_json_node* replacement = zt_json_new_string("outro");
    ASSERT_TRUE(zt_json_object_set(node->as.array.items[0], "v", replacement));
    // The object holds its own reference after the set, so the local one is given up before the
    // array is read.
    zt_json_release(replacement);
    // Both rows held "sim"; if the two cells were one value changed in place, the second row would
    // show "outro" as well.
    EXPECT_EQ(text_of(node), R"([{"v":"outro"},{"v":"sim"}])");
}

// Rows made with a header share its keys; each row still changes alone, and
// a row kept after its array is let go keeps its keys.
TEST(CsvParse, RowsSharingTheHeaderChangeApart) {
    using change = void (*)(zt_json_node* rows);
    // The changes are plain function pointers, so the lambdas below can capture nothing and work
    // only on the array they are given.
    struct Row {
        const char* name;
        change apply;
        std::string expected;
    };
    const Row table[] = {
        {"a value replaced in one row",
         [](zt_json_node* rows) {
             zt_json_node* value = zt_json_new_string("novo");
             EXPECT_TRUE(zt_json_object_set(rows->as.array.items[0], "b", value));
             zt_json_release(value);
         },
         R"([{"a":"1","b":"novo"},{"a":"3","b":"4"}])"},
        {"a key added to one row",
         [](zt_json_node* rows) {
             zt_json_node* value = zt_json_new_string("x");
             EXPECT_TRUE(zt_json_object_set(rows->as.array.items[1], "c", value));
             // The same node goes in under two keys. Setting a after c does not move it: a is
             // already a key of the row and keeps its first place, while c is added at the end.
             EXPECT_TRUE(zt_json_object_set(rows->as.array.items[1], "a", value));
             zt_json_release(value);
         },
         R"([{"a":"1","b":"2"},{"a":"x","b":"4","c":"x"}])"},
        {"keys added to every row, then a value in the first",
         [](zt_json_node* rows) {
             zt_json_node* value = zt_json_new_bool(true);
             for (int i = 0; i < 2; i++) {
                 // Nine more keys go to both rows, which have to end with separate key lists of
                 // eleven each although they began with the shared header.
                 for (const char* key : {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"}) {
                     EXPECT_TRUE(zt_json_object_set(rows->as.array.items[i], key, value));
                 }
             }
             zt_json_release(value);
             value = zt_json_new_number(5);
             // Comes after both rows have grown, to show that replacing a value in the first row
             // still leaves the second row's a at "3".
             EXPECT_TRUE(zt_json_object_set(rows->as.array.items[0], "a", value));
             zt_json_release(value);
         },
         R"([{"a":5,"b":"2","k1":true,"k2":true,"k3":true,"k4":true,"k5":true,"k6":true,"k7":true,"k8":true,)"
         R"("k9":true},{"a":"3","b":"4","k1":true,"k2":true,"k3":true,"k4":true,"k5":true,"k6":true,"k7":true,)"
         R"("k8":true,"k9":true}])"},
        {"one row cloned and the clone changed",
         [](zt_json_node* rows) {
             // The clone starts with the same keys as row 0. Adding c to it must leave row 0 with
             // only a and b.
             zt_json_node* copy = zt_json_clone(rows->as.array.items[0]);
             zt_json_node* value = zt_json_new_string("c");
             EXPECT_TRUE(zt_json_object_set(copy, "c", value));
             EXPECT_TRUE(zt_json_array_append(rows, copy));
             zt_json_release(value);
             // The array keeps its own reference to the clone, so the local one is released here.
             zt_json_release(copy);
         },
         R"([{"a":"1","b":"2"},{"a":"3","b":"4"},{"a":"1","b":"2","c":"c"}])"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Parsed anew for each case, since apply changes the array and text_of then releases it.
        zt_json_node* rows = zt_csv_to_json("a,b\n1,2\n3,4\n", ',', true, nullptr, 0);
        ASSERT_NE(rows, nullptr);
        row.apply(rows);
        EXPECT_EQ(text_of(rows), row.expected);
    }

    // A row outlives the array and the other rows.
    zt_json_node* rows = zt_csv_to_json("nome,idade\nana,30\nbia,31\n", ',', true, nullptr, 0);
    ASSERT_NE(rows, nullptr);
    // Unlike reading items[] directly, this gives a reference of the caller's own. It is what
    // keeps the row alive past the release of the array, and text_of gives it up at the end.
    zt_json_node* kept = zt_json_array_get(rows, 1);
    zt_json_release(rows);
    // Reads a key after the array is gone, so the shared header must still be held by this row.
    EXPECT_STREQ(zt_json_object_key_at(kept, 1), "idade");
    char* back = zt_csv_from_json(kept, ',');
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "");  // an object alone is no table
    std::free(back);
    EXPECT_EQ(text_of(kept), R"({"nome":"bia","idade":"31"})");
}

// Thousands of columns, a repeated name among them, and rows of every length.
TEST(CsvParse, VeryWideHeaderRows) {
    constexpr int COLUMNS = 3000;
    std::string header;
    std::string full;
    for (int i = 0; i < COLUMNS; i++) {
        header += (i > 0 ? ",c" : "c") + std::to_string(i);
        full += (i > 0 ? "," : "") + std::to_string(i);
    }
    // A 3001st column repeats an existing name, so objects still have 3000 keys and c7 takes its
    // value from the last cell instead of the eighth.
    header += ",c7";  // the last cell goes to c7's place
    full += ",last";
    // Three rows of different lengths: one that fits the header exactly, one with a single cell,
    // and one whose extra cell has no column.
    zt_json_node* rows = zt_csv_to_json((header + "\n" + full + "\nonly\n" + full + ",extra\n").c_str(), ',', true,
                                        nullptr, 0);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(zt_json_array_length(rows), 3);
    struct Cell {
        int row;
        const char* key;
        const char* expected;
    };
    // In row 1 only c0 has a cell, so c7 is "" like the other missing cells. In row 2 c7 is still
    // "last", which shows that "extra" was dropped and not taken as the repeated column's value.
    const Cell cells[] = {{0, "c0", "0"},    {0, "c7", "last"}, {0, "c2999", "2999"}, {1, "c0", "only"},
                          {1, "c1", ""},     {1, "c7", ""},     {2, "c7", "last"},    {2, "c2998", "2998"}};
    for (const Cell& cell : cells) {
        SCOPED_TRACE(std::to_string(cell.row) + " " + cell.key);
        zt_json_node* item = rows->as.array.items[cell.row];
        EXPECT_EQ(zt_json_object_size(item), COLUMNS);
        zt_json_node* value = zt_json_object_get(item, cell.key);
        EXPECT_STREQ(zt_json_as_string(value), cell.expected);
        // The lookup above gave a reference of its own, whereas item is only borrowed from the
        // array and is not released.
        zt_json_release(value);
    }
    // Were the repeated c7 moved to the end, the last key would be c7 and not c2999.
    EXPECT_STREQ(zt_json_object_key_at(rows->as.array.items[2], COLUMNS - 1), "c2999");
    zt_json_release(rows);
}

// Csv.Rows and Csv.Get read through the text without its table; they must
// find what the table holds, cell for cell.
TEST(CsvReadThrough, RowCountAndCellsAgreeWithTheTable) {
    std::string many;
    // Quoted cells and CRLF in 300 rows, so that the index is tried on far more rows than the
    // short texts have.
    for (int i = 0; i < 300; i++) many += std::to_string(i) + ",\"q" + std::to_string(i) + "\"\r\n";
    const char* texts[] = {
        "",
        "a",
        "a\n",
        "a,b\nc,d",
        "a,\n,b\n\n",
        "\"\"",
        "\"x,\"\"y\"\"\",z\r\nw\rv",
        "a,\"open\nquote",
        "1,2,3\n4\n5,6,7,8\n",
        "\n\n\n",
    };
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    cases.push_back(many);
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        // The full parse is the reference here. The direct read and the indexed read are both
        // measured against it.
        zt_csv_table* table = zt_csv_parse(text.c_str(), ',', nullptr, 0);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(zt_csv_row_count(text.c_str(), ','), table->count);
        // The index of the rows' starts reads every cell as the whole text does.
        zt_csv_row_index* index = zt_csv_index_rows(text.c_str(), ',');
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->rows, table->count);
        // Rows and columns run one step past both ends, so out-of-range answers are compared too.
        // A text of 3 rows is asked for rows -1 to 3, and a row of 4 cells for columns -1 to 4. A
        // row outside the table has no cell count, so 1 stands in for it.
        for (int r = -1; r <= table->count; r++) {
            const int columns = r >= 0 && r < table->count ? table->rows[r].count : 1;
            for (int c = -1; c <= columns; c++) {
                SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
                // This pointer belongs to the table and is not freed, while the two cells read
                // below are heap copies that the test frees.
                const char* expected = zt_csv_cell(table, r, c);
                char* cell = zt_csv_cell_of(text.c_str(), ',', r, c);
                char* indexed = zt_csv_indexed_cell(text.c_str(), index, ',', r, c);
                // Null means there is no such cell, which is not the same as an empty cell: that
                // one has to come back as "".
                if (expected == nullptr) {
                    EXPECT_EQ(cell, nullptr);
                    EXPECT_EQ(indexed, nullptr);
                } else {
                    ASSERT_NE(cell, nullptr);
                    EXPECT_STREQ(cell, expected);
                    ASSERT_NE(indexed, nullptr);
                    EXPECT_STREQ(indexed, expected);
                }
                std::free(cell);
                std::free(indexed);
            }
        }
        // The index is a single allocation and goes with plain free, while the table has its own
        // release function.
        std::free(index);
        zt_csv_free(table);
    }
}

TEST(CsvWrite, CellsQuotedOnlyWhenNeeded) {
    struct Row {
        const char* json;
        std::string expected;
    };
    // In a table of arrays a number or null becomes an empty cell, and an item that is no array is
    // skipped. In a table of objects the first one sets the columns: the second has no nome and
    // its x has no column, giving ",7", and the item 3 gives a row of empty cells.
    const Row table[] = {
        {R"([["a","b,c"]])", "a,\"b,c\"\n"},
        {R"([["say \"hi\"","x\ny","cr\r",""]])", "\"say \"\"hi\"\"\",\"x\ny\",\"cr\r\",\n"},
        {R"([["a",1,null],"skipped",["b"]])", "a,,\nb\n"},
        {R"([{"nome":"ana","idade":"30"},{"idade":"7","x":"y"},3])", "nome,idade\nana,30\n,7\n,\n"},
        {"{}", ""},
        {"[]", ""},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(written(row.json), row.expected);
    }
    // Quoting follows the separator in use: with ';' the cell a;b needs quotes and c,d does not.
    EXPECT_EQ(written(R"([["a;b","c,d"]])", ';'), "\"a;b\";c,d\n");
}

TEST(CsvFile, WriteThenReadAndFailures) {
    temp_folder folder;
    // The cells hold a separator, a line break and a character outside ASCII, so quoting and UTF-8
    // both have to survive the file.
    zt_json_node* table = zt_json_parse(R"([["k","v"],["x","1,5"],["multi\nline","\u00e9"]])", nullptr, 0);
    ASSERT_TRUE(zt_csv_write_file(table, (folder / "t.csv").c_str(), ','));
    char error[64] = "";
    zt_json_node* back = zt_csv_read_file((folder / "t.csv").c_str(), ',', false, error, sizeof error);
    ASSERT_NE(back, nullptr);
    char* a = zt_json_to_text(table);
    char* b = zt_json_to_text(back);
    // Comparing the JSON text checks the shape of the table as well as each cell.
    EXPECT_STREQ(a, b);
    std::free(a);
    std::free(b);
    zt_json_release(back);
    // The folder does not exist, so the write has to report false. The table is used once more
    // here, which is why it is released only afterwards.
    EXPECT_FALSE(zt_csv_write_file(table, (folder / "no/such/t.csv").c_str(), ','));
    zt_json_release(table);
    EXPECT_EQ(zt_csv_read_file((folder / "missing.csv").c_str(), ',', false, error, sizeof error), nullptr);
    // rfind from position 0 finds only a match at the very start, so this checks the beginning of
    // the message and leaves the rest of it open.
    EXPECT_EQ(std::string(error).rfind("nao abriu o arquivo '" + (folder / "missing.csv") + "'", 0), 0u) << error;
}

class CsvBlocks : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_csv_descriptor());
    }
    zt_library* library_ = nullptr;
};

TEST_F(CsvBlocks, RowsAndGet) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_csv_descriptor()->id, "zentro-csv");
    struct Row {
        const char* block;
        std::vector<test_value> inputs;
        std::string expected;
    };
    const char* text = "a,b\nc,\"d,e\"\n";
    // A number is not read as text, so it has 0 rows. 4294967296 is 2 to the 32nd and would turn
    // into row 0 if cut to 32 bits, giving "a"; the expected answer is empty text. Negative and
    // too large positions give empty text as well.
    const Row table[] = {
        {"Csv.Rows", {T(text)}, "int 2"},
        {"Csv.Rows", {T("")}, "int 0"},
        {"Csv.Rows", {I(7)}, "int 0"},
        {"Csv.Get", {T(text), I(1), I(0)}, "text \"c\""},
        {"Csv.Get", {T(text), I(1), I(1)}, "text \"d,e\""},
        {"Csv.Get", {T(text), I(-1), I(0)}, "text \"\""},
        {"Csv.Get", {T(text), I(0), I(2)}, "text \"\""},
        {"Csv.Get", {T(text), I(2), I(0)}, "text \"\""},
        {"Csv.Get", {T(text), I(4294967296), I(0)}, "text \"\""},
        {"Csv.Get", {T(text), T("1"), R(1.0)}, "text \"a\""},  // not integers: row 0, column 0
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.block) + " " + row.expected);
        zt_block* b = block(row.block);
        // The inputs are set one by one because block() takes an initializer list, which cannot be
        // made from a vector.
        for (size_t i = 0; i < row.inputs.size(); i++) set_input(b, static_cast<int>(i), row.inputs[i]);
        EXPECT_EQ(run(b), row.expected);
        // A position outside the table is an ordinary answer and must not leave an error in the
        // runtime.
        EXPECT_EQ(error(), "");
    }
}

// A text shared by the blocks that read it keeps the index of its rows: the
// first read (Csv.Rows) makes it, later reads of any row by another block use
// it, and every cell is the one the whole text gives.
TEST_F(CsvBlocks, ASharedTextKeepsItsRowIndex) {
    std::string text;
    // Each row has a line break inside its quoted cell, so the 200 rows span 400 line feeds. An
    // index that took every line feed for a row's end would count wrong.
    for (int i = 0; i < 200; i++) text += std::to_string(i) + ",\"l" + std::to_string(i) + "\nx\"\r\n";
    zt_value shared = zt_value_text(text.c_str());
    zt_block* get = block("Csv.Get");
    zt_block* rows = block("Csv.Rows");
    // Set directly and not through set_input, which would make a separate text for each block; the
    // note has to be found on a text they share.
    zt_block_set_input_default(rows, 0, &shared);
    zt_block_set_input_default(get, 0, &shared);
    // Nothing is kept before the first read. The same lookup after Csv.Rows has run must find
    // something.
    EXPECT_EQ(zt_value_text_note(&shared, 0x43535652), nullptr);
    EXPECT_EQ(run(rows), "int 200");
    EXPECT_NE(zt_value_text_note(&shared, 0x43535652), nullptr);
    // Goes to a middle row, back to an early one, to the last, and then one past the end, so reads
    // do not depend on moving forward.
    for (int row : {150, 3, 199, 200}) {
        for (int column : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            set_input(get, 1, I(row));
            set_input(get, 2, I(column));
            // There are two columns and rows 0 to 199, so column 2 or row 200 gives empty text.
            // Row 3, column 1 gives l3, a line break and x.
            const std::string expected = row >= 200 || column == 2 ? ""
                                         : column == 0              ? std::to_string(row)
                                                                    : "l" + std::to_string(row) + "\nx";
            EXPECT_EQ(run(get), "text \"" + expected + "\"");
        }
    }
    zt_value_destroy(&shared);
}

// --- Python's csv as the reference ---------------------------------------------

// "read FILE": the rows Python's csv reader finds, as JSON on one line.
// "write IN OUT": the rows of the JSON file IN written by Python's csv writer.
constexpr const char* PY_CSV = R"PY(
import sys, csv, io, json
args = sys.argv[1:]
i = 0
while i < len(args):
    if args[i] == 'read':
        text = open(args[i + 1], 'rb').read().decode('utf-8')
        try:
            print(json.dumps(list(csv.reader(io.StringIO(text, newline='')))))
        except csv.Error:
            print('ERR')
        i += 2
    else:
        rows = json.load(open(args[i + 1], encoding='utf-8'))
        with open(args[i + 2], 'w', newline='', encoding='utf-8') as out:
            csv.writer(out).writerows(rows)
        print('written')
        i += 3
)PY";

bool have_python() { return outside_command_works("/usr/bin/python3 -c 'import csv'"); }

// The compact JSON text of a JSON text, through the core codec.
std::string normal(const std::string& json) {
    zt_json_node* node = zt_json_parse(json.c_str(), nullptr, 0);
    // The prefix keeps an unreadable answer from matching a real table and shows it in the failure
    // message.
    if (node == nullptr) return "unreadable: " + json;
    return text_of(node);
}

TEST(CsvReference, ReadsTheWayPythonsCsvDoes) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    struct Row {
        const char* name;
        const char* text;
        bool same;  // false: where this reader deliberately differs
    };
    // For the empty line this reader gives a row with one empty cell and Python a row with none.
    // Such rows are kept in the table to pin the difference down.
    const Row table[] = {
        {"plain", "a,b,c\n1,2,3\n", true},
        {"quoted separators", "\"a,b\",c\n", true},
        {"doubled quotes", "\"he said \"\"oi\"\"\",x\n", true},
        {"embedded LF", "\"line1\nline2\",z\n", true},
        {"embedded CRLF", "\"line1\r\nline2\",z\r\n", true},
        {"CRLF rows", "a,b\r\nc,d\r\n", true},
        {"no final line end", "a,b\r\nc,d", true},
        {"trailing separator", "a,\n", true},
        {"empty quoted cells", "\"\",\"\"\n", true},
        {"quoted then text", "\"ab\"cd,e\n", true},
        {"UTF-8", "\xc3\xa9,\xe2\x82\xac\n", true},
        {"lone CR rows", "a\rb\r", true},
        // Python reads an empty line as a row without cells, and keeps a quote
        // in the middle of an unquoted cell as a character.
        {"empty line", "a\n\nb\n", false},
        {"quote in the middle", "ab\"c\"d\n", false},
    };
    temp_folder folder;
    const std::string script = folder.write("csv_reference.py", PY_CSV);
    std::string command = "/usr/bin/python3 " + script;
    // Each text gets its own file and adds one read command, so a single Python process answers
    // them all in order.
    for (size_t i = 0; i < std::size(table); i++) command += " read " + folder.write("r" + std::to_string(i), table[i].text);
    int status = 0;
    const std::vector<std::string> answers = outside_command_lines(command, &status);
    ASSERT_EQ(status, 0);
    // Line breaks within cells are escaped in the JSON, so each command prints exactly one line
    // and answers[i] belongs to table[i].
    ASSERT_EQ(answers.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); i++) {
        SCOPED_TRACE(table[i].name);
        // Compares the outcome with the flag, so a row marked false fails if the two readers start
        // to agree.
        EXPECT_EQ(rows(table[i].text) == normal(answers[i]), table[i].same) << answers[i];
    }
}

// Random tables whose cells mix separators, quotes, LF, CR, CRLF and UTF-8.
// No row is a single empty cell: Python writes that as "" and reads an empty
// line as a row without cells.
std::vector<std::vector<std::string>> random_table(corpus_random& random) {
    // CR, LF and CRLF are separate pieces, and pieces are joined at random, so a cell may also get
    // a CRLF from a CR followed by an LF.
    static const char* const PIECES[] = {"a", "b c", ",", "\"", "\n", "\r", "\r\n", "\xc3\xa9", ";", "x\"y", " "};
    std::vector<std::vector<std::string>> table(static_cast<size_t>(1 + random.below(5)));
    for (auto& row : table) {
        row.resize(static_cast<size_t>(1 + random.below(4)));
        for (auto& cell : row) {
            // Zero pieces are possible, which is how empty cells arise.
            const int n = random.below(4);
            for (int k = 0; k < n; k++) cell += PIECES[random.below(static_cast<int>(std::size(PIECES)))];
        }
        if (row.size() == 1 && row[0].empty()) row[0] = "z";
    }
    return table;
}

std::string table_json(const std::vector<std::vector<std::string>>& table) {
    // Every child is released right after it is appended, because the parent holds its own
    // reference; text_of lets go of the whole tree at the end.
    zt_json_node* array = zt_json_new_array();
    for (const auto& row : table) {
        zt_json_node* cells = zt_json_new_array();
        for (const auto& cell : row) {
            zt_json_node* s = zt_json_new_string(cell.c_str());
            zt_json_array_append(cells, s);
            zt_json_release(s);
        }
        zt_json_array_append(array, cells);
        zt_json_release(cells);
    }
    return text_of(array);
}

TEST(CsvReference, GeneratedTablesRoundTripBothWays) {
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    temp_folder folder;
    const std::string script = folder.write("csv_reference.py", PY_CSV);
    // The seed is a constant, so the tables do not depend on the time or the machine.
    corpus_random random(0xc5f);
    std::vector<std::string> expected;
    std::string command = "/usr/bin/python3 " + script;
    const int count = 120;
    for (int i = 0; i < count; i++) {
        const std::string json = table_json(random_table(random));
        expected.push_back(json);
        const std::string ours = written(json.c_str());
        const std::string n = std::to_string(i);
        // Each table adds a read of the file written here and a write by Python of the same rows.
        // The answers therefore come in pairs: 2 * i holds the rows Python read and 2 * i + 1 only
        // the word "written".
        command += " read " + folder.write("ours" + n + ".csv", ours);
        command += " write " + folder.write("rows" + n + ".json", json) + " " + (folder / ("py" + n + ".csv"));
    }
    int status = 0;
    const std::vector<std::string> answers = outside_command_lines(command, &status);
    // Fatal, since the files read below exist only if the script ran to its end.
    ASSERT_EQ(status, 0);
    ASSERT_EQ(answers.size(), static_cast<size_t>(2 * count));
    int crlf = 0;
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(expected[static_cast<size_t>(i)]);
        // Python reads what this library writes ...
        EXPECT_EQ(normal(answers[static_cast<size_t>(2 * i)]), expected[static_cast<size_t>(i)]);
        // ... and this library reads what Python writes (CRLF line ends).
        const std::string python = folder.read("py" + std::to_string(i) + ".csv");
        if (python.find("\r\n") != std::string::npos) crlf++;
        EXPECT_EQ(rows(python), expected[static_cast<size_t>(i)]) << python;
    }
    // Python's writer ends rows with CRLF by default. Finding it in all 120 files shows that the
    // line ends reached this reader untranslated.
    EXPECT_EQ(crlf, count);
}

}  // namespace
