// Documented block sources: every registered type of every library the
// program carries (built in and as modules) whose documentation names a source
// path names a file of the source tree that defines the documented function,
// so the source popover and "Ver código-fonte" always have lines to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratchblocks_world.h"
#include "zt_doc.h"
#include "zt_syntax_library.h"
#include "zt_type.h"

namespace {

namespace fs = std::filesystem;

TEST(DocSources, EveryDocumentedTypeNamesAFileThatDefinesItsFunction) {
    sbworld::world w;
    ASSERT_EQ(w.open(), "");
    ASSERT_NE(zt_library_register(w.context, zt_syntax_descriptor()), nullptr);
    int checked = 0;
    for (int i = 0; i < zt_runtime_type_count(w.context); i++) {
        const zt_block_type* type = zt_runtime_type_at(w.context, i);
        if (type == nullptr || type->name == nullptr) continue;
        const zt_doc_entry* entry = zt_doc_find(type->name);
        if (entry == nullptr || entry->source_path == nullptr) continue;
        SCOPED_TRACE(type->name);
        checked++;
        const fs::path file = fs::path(ZT_SOURCE_DIR) / entry->source_path;
        EXPECT_TRUE(fs::is_regular_file(file)) << entry->source_path;
        ASSERT_NE(entry->function_name, nullptr);
        EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name << " in " << entry->source_path;
    }
    EXPECT_GT(checked, 300);  // the walk saw the libraries' documented types
    w.close();
}

}  // namespace
