// One shared text read in turn by blocks that keep an index with it (rows of
// CSV, JSON, TOML, the letters of "letras de"): each kind's index stays
// beside the others', so every read after the first of its kind finds the
// same index again instead of making a new one, each read gives what the same
// read gives on a text no other kind has read, and the last holder's destroy
// frees every index (the leak checker would say otherwise).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "zt_csv.h"
#include "zt_jsonlib.h"
#include "zt_string.h"
#include "zt_string_index.h"
#include "zt_toml_library.h"

namespace {

constexpr uint32_t CSV_NOTE = 0x43535652;   // "CSVR"
constexpr uint32_t JSON_NOTE = 0x4A534F4E;  // "JSON"
constexpr uint32_t TOML_NOTE = 0x544F4D4C;  // "TOML"

class TextNotes : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        for (const zt_library_descriptor* descriptor :
             {zt_csv_descriptor(), zt_jsonlib_descriptor(), zt_toml_library_descriptor(), zt_string_descriptor()}) {
            ASSERT_NE(add(descriptor), nullptr) << descriptor->id;
        }
    }

    // A read of the text by a block of `type`, the text as input 0 and the
    // rest after it; its note kind.
    struct read {
        const char* type;
        std::vector<test_value> rest;
        uint32_t note;
    };

    // The read over `text` (shared, not copied): output 0 described.
    std::string run_read(const read& r, const zt_value& text) {
        zt_block* b = block(r.type);
        if (b == nullptr) return "no block";
        zt_block_set_input_default(b, 0, &text);
        for (size_t i = 0; i < r.rest.size(); i++) set_input(b, static_cast<int>(i) + 1, r.rest[i]);
        const std::string out = run(b);
        zt_block_destroy(b, runtime_);
        return out;
    }
};

TEST_F(TextNotes, ReadsOfSeveralKindsInTurnEachKeepTheirIndex) {
    struct row {
        const char* name;
        const char* text;
        std::vector<read> reads;
    };
    const row rows[] = {
        {"CSV, JSON and letters",
         "{\"a\": \"x,y\",\n\"b\": \"maçã\",\n\"c\": [1, 2, 3]}\n",
         {{"Csv.Get", {I(1), I(0)}, CSV_NOTE},
          {"Json.Get", {T("b")}, JSON_NOTE},
          {"String.Sub", {I(20), I(23)}, ZT_STRING_LETTER_NOTE},
          {"Json.Get", {T("c.2")}, JSON_NOTE},
          {"Csv.Get", {I(2), I(2)}, CSV_NOTE}}},
        {"TOML, CSV and letters",
         "a = \"x,y\"\nb = \"maçã\"\n[t]\nc = 3\n",
         {{"Toml.Get", {T("b")}, TOML_NOTE},
          {"String.Sub", {I(15), I(18)}, ZT_STRING_LETTER_NOTE},
          {"Csv.Get", {I(0), I(1)}, CSV_NOTE},
          {"Toml.Get", {T("t.c")}, TOML_NOTE}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // What each read gives on a text of its own, read by no other kind.
        std::vector<std::string> alone;
        for (const read& each : r.reads) {
            zt_value own = zt_value_text(r.text);
            alone.push_back(run_read(each, own));
            EXPECT_NE(zt_value_text_note(&own, each.note), nullptr) << each.type << " kept no index";
            zt_value_destroy(&own);
        }
        zt_value shared = zt_value_text(r.text);
        std::vector<const void*> first_notes(r.reads.size(), nullptr);
        for (int round = 0; round < 3; round++) {
            for (size_t k = 0; k < r.reads.size(); k++) {
                SCOPED_TRACE(std::to_string(round) + " " + r.reads[k].type);
                EXPECT_EQ(run_read(r.reads[k], shared), alone[k]);
                EXPECT_EQ(error(), "");
                const void* note = zt_value_text_note(&shared, r.reads[k].note);
                if (round == 0) first_notes[k] = note;
                // The index the first read of its kind made, still there.
                EXPECT_EQ(note, first_notes[k]);
                // Every kind read so far keeps its index beside this one.
                for (size_t j = 0; j < r.reads.size() && (round > 0 || j <= k); j++) {
                    EXPECT_NE(zt_value_text_note(&shared, r.reads[j].note), nullptr) << r.reads[j].type;
                }
            }
        }
        zt_value_destroy(&shared);
    }
}

}  // namespace
