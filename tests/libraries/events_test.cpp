// The events library: its one hat block.
#include "builtin_library_fixture.h"
#include "zt_doc.h"
#include "zt_events.h"

namespace {

using EventsLibrary = BuiltinLibraryTest;

TEST_F(EventsLibrary, WhenRunIsAFlagHatThatDoesNothing) {
    // Taken before the library is added, so the later comparison measures only what this
    // registration contributes, whatever was documented already.
    int documented = zt_doc_count();
    zt_library* library = add(zt_events_descriptor());
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "Eventos");
    EXPECT_FLOAT_EQ(zt_library_category(library)->g, 191.0f / 255.0f);
    EXPECT_FLOAT_EQ(zt_library_category(library)->dark_r, 204.0f / 255.0f);
    EXPECT_EQ(zt_doc_count(), documented) << "the events library documents nothing";
    ASSERT_EQ(zt_library_type_count(library), 1);

    zt_block_type* hat = type("Events.WhenRun");
    ASSERT_NE(hat, nullptr);
    EXPECT_STREQ(hat->icon, "bandeira");
    EXPECT_EQ(zt_type_effective_shape(hat), ZT_SHAPE_HAT);
    EXPECT_STREQ(hat->spec, "quando a bandeira for clicado");
    EXPECT_EQ(hat->defaults, nullptr);

    zt_block* b = block("Events.WhenRun");
    // Evaluating the hat directly gives no output and raises no error, yet it still counts as an
    // evaluation: the dirty flag must be 0 afterwards, as the next check shows.
    EXPECT_EQ(run(b), "none");
    EXPECT_EQ(b->dirty, 0);
    EXPECT_EQ(error(), "");
}

}  // namespace
