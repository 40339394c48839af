// The runtime context: creation, lists, ids, error texts, teardown order, paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Tally reached through the user pointer of the config. It has to outlive the context, because
// teardown still calls the free hook.
struct Counting {
    int allocs = 0;
    int frees = 0;
};

void* counting_alloc(size_t size, void* user) {
    static_cast<Counting*>(user)->allocs++;
    return std::malloc(size);
}

void counting_free(void* pointer, void* user) {
    static_cast<Counting*>(user)->frees++;
    std::free(pointer);
}

// A capacity of 0 in the config selects the default, so a zeroed config and a null one must give
// equal contexts: 64 blocks, 32 types and 16 libraries.
TEST(Runtime, ZeroConfigBehavesLikeNoConfig) {
    zt_runtime_config zero{};
    zt_runtime_context* a = nullptr;
    zt_runtime_context* b = nullptr;
    ASSERT_TRUE(zt_runtime_create(&a, &zero));
    ASSERT_TRUE(zt_runtime_create(&b, nullptr));
    EXPECT_EQ(a->block_capacity, 64);
    EXPECT_EQ(a->type_capacity, 32);
    EXPECT_EQ(a->library_capacity, 16);
    EXPECT_EQ(a->next_id, b->next_id);
    EXPECT_EQ(a->block_capacity, b->block_capacity);
    zt_runtime_destroy(&a);
    zt_runtime_destroy(&b);
    // Destroy takes the address of the pointer and nulls it, which is why the repeated call below
    // finds nothing left to do.
    EXPECT_EQ(a, nullptr);
    zt_runtime_destroy(&a);  // already NULL
    zt_runtime_destroy(nullptr);
}

TEST(Runtime, HooksSeeEveryAllocationAndItsFree) {
    Counting counting;
    // Room for two entries per list, so the five blocks created below outgrow the block list and
    // its growth goes through the hooks as well.
    zt_runtime_config config{counting_alloc, counting_free, &counting, 2, 2, 2};
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, &config));
    zt_port_spec in[] = {{"a", 0}};
    zt_port_spec out[] = {{"r", 0}};
    zt_block_type* type = zt_type_create(c, "Test.T", in, 1, out, 1, nullptr);
    for (int i = 0; i < 5; i++) ASSERT_NE(zt_block_create(c, type), nullptr);
    zt_library* library = zt_library_new(c, "zentro-x");
    zt_library_add_type(library, type);
    zt_runtime_destroy(&c);
    // A floor on the count keeps the equality below from passing on 0 == 0, as it would if the
    // hooks were never called.
    EXPECT_GT(counting.allocs, 10);
    EXPECT_EQ(counting.allocs, counting.frees);
}

// Hooks that refuse the n-th allocation (counting from 1), to walk every
// failure path of a scenario.
struct Refusing {
    // Zero refuses nothing, since calls is already 1 when the first comparison is made.
    int refuse_at = 0;
    int calls = 0;
    int live = 0;
};

void* refusing_alloc(size_t size, void* user) {
    auto* r = static_cast<Refusing*>(user);
    // A refused call is counted in calls but not in live, because no memory was handed out for it.
    if (++r->calls == r->refuse_at) return nullptr;
    r->live++;
    return std::malloc(size);
}

void refusing_free(void* pointer, void* user) {
    // Each call lowers the balance, so a block freed twice or a null passed to the hook would
    // leave live below zero and fail the final check.
    static_cast<Refusing*>(user)->live--;
    std::free(pointer);
}

bool init_with_one_type(zt_runtime_context* context, zt_library* library) {
    zt_port_spec in[] = {{"x", 0}};
    zt_port_spec out[] = {{"y?", 0}};
    // A refused type creation reaches zt_library_add_type as a null type, and the answer of that
    // call becomes the answer of the whole init callback.
    return zt_library_add_type(library, zt_type_create(context, "Lib.T", in, 1, out, 1, nullptr));
}

TEST(Runtime, EveryRefusedAllocationFailsCleanly) {
    // Creation, a type, instances with state, a library: with each allocation
    // refused in turn, every step either works or answers NULL/false, and the
    // teardown gives back everything that was taken.
    const zt_library_descriptor descriptor = {"zentro-lib", "1.0.0", init_with_one_type, nullptr};
    // One run of the scenario serves both to count the allocations and to refuse one of them. It
    // must ask for memory in the same sequence each time, or the n-th refusal would not land on
    // the step that the counting run saw.
    auto scenario = [&](Refusing& refusing) {
        zt_runtime_config config{refusing_alloc, refusing_free, &refusing, 0, 0, 0};
        zt_runtime_context* c = nullptr;
        // After a failed creation the pointer must still be null, and there is no context to tear
        // down. The caller then checks that live is back at 0.
        if (!zt_runtime_create(&c, &config)) {
            EXPECT_EQ(c, nullptr);
            return;
        }
        zt_port_spec in[] = {{"a", 0}, {"b", 0}};
        zt_port_spec out[] = {{"r", 0}};
        zt_block_type* type = zt_type_create(c, "Test.T", in, 2, out, 1, nullptr);
        // Without a type there is nothing to instantiate, but the library step and the teardown
        // still run on the context.
        if (type != nullptr) {
            zt_type_set_state(type, 32, nullptr, nullptr);
            for (int i = 0; i < 70; i++) zt_block_create(c, type);  // grows the block list once
        }
        // The answer is ignored on purpose: registration may fail in a refused run, and what
        // counts is the memory balance after teardown.
        zt_library_register(c, &descriptor);
        zt_runtime_destroy(&c);
        EXPECT_EQ(c, nullptr);
    };
    // A first pass with no refusal finds how many allocations there are. It also has to balance by
    // itself, otherwise the later passes would prove nothing.
    Refusing count_only;
    scenario(count_only);
    ASSERT_EQ(count_only.live, 0);
    const int total = count_only.calls;
    ASSERT_GT(total, 70);
    // Allocations are numbered from 1, so n = 1 refuses the very first request and n = total the
    // last one seen in the counting pass.
    for (int n = 1; n <= total; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        Refusing refusing;
        refusing.refuse_at = n;
        scenario(refusing);
        EXPECT_EQ(refusing.live, 0);
        // Stops at the first bad n, so one broken path doesn't repeat its failure for the
        // allocations that follow.
        if (HasFailure()) break;
    }
}

TEST(Runtime, BlockListGrowsAndKeepsBlocksFindable) {
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    std::vector<zt_block*> blocks;
    // The default list holds 64 blocks, so the 65th doubles it to 128.
    for (int i = 0; i < 65; i++) blocks.push_back(zt_int_const_new(c, i));
    EXPECT_EQ(c->block_capacity, 128);
    EXPECT_EQ(c->block_count, 65);
    // The id is saved before the destroy, since the block can't be read afterwards.
    uint64_t removed_id = blocks[10]->id;
    zt_block_destroy(blocks[10], c);
    EXPECT_EQ(zt_runtime_find_block(c, removed_id), nullptr);
    // Removing one block may move others within the list, so each of the remaining 64 is looked up
    // again by its id.
    for (int i = 0; i < 65; i++) {
        if (i == 10) continue;
        EXPECT_EQ(zt_runtime_find_block(c, blocks[i]->id), blocks[i]) << i;
    }
    zt_runtime_destroy(&c);
}

TEST(Runtime, IdsStartAtOneAndIncrease) {
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_block* first = zt_int_const_new(c, 1);
    zt_block* second = zt_int_const_new(c, 2);
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(second->id, 2u);
    zt_runtime_destroy(&c);
}

// Registering a second type under a used name is accepted and counted, but a lookup by name keeps
// answering the first one.
TEST(Runtime, FindTypeAnswersTheFirstRegistered) {
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_block_type* first = zt_type_create(c, "Test.Same", nullptr, 0, nullptr, 0, nullptr);
    zt_type_create(c, "Test.Same", nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(zt_runtime_find_type(c, "Test.Same"), first);
    EXPECT_EQ(zt_type_find(c, "Test.Same"), first);
    // A name that is only the beginning of a registered one must not match.
    EXPECT_EQ(zt_runtime_find_type(c, "Test.Sam"), nullptr);
    EXPECT_EQ(zt_runtime_type_count(c), 2);
    // With two types the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(zt_runtime_type_at(c, 2), nullptr);
    EXPECT_EQ(zt_runtime_type_at(c, -1), nullptr);
    EXPECT_EQ(zt_runtime_type_count(nullptr), 0);
    zt_runtime_destroy(&c);
}

TEST(Runtime, ErrorTextIsReplacedAndCutOnACharacterBoundary) {
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    EXPECT_STREQ(zt_runtime_error(c), "");
    zt_runtime_set_error(c, "falhou %d", 3);
    EXPECT_STREQ(zt_runtime_error(c), "falhou 3");
    // 510 ASCII bytes then "é" (2 bytes) would end at byte 512: the é must go whole.
    std::string long_text(510, 'a');
    long_text += "éxyz";
    zt_runtime_set_error(c, "%s", long_text.c_str());
    EXPECT_EQ(std::strlen(zt_runtime_error(c)), 510u);
    zt_runtime_clear_error(c);
    EXPECT_STREQ(zt_runtime_error(c), "");

    zt_runtime_set_message(c, "capturado");
    EXPECT_STREQ(zt_runtime_message(c), "capturado");
    zt_runtime_set_message(c, nullptr);
    EXPECT_STREQ(zt_runtime_message(c), "");
    std::string long_message(600, 'b');
    zt_runtime_set_message(c, long_message.c_str());
    // One-byte characters can be cut anywhere, so 600 of them fill the text to its limit of 511
    // bytes before the terminator.
    EXPECT_EQ(std::strlen(zt_runtime_message(c)), 511u);
    zt_runtime_destroy(&c);
}

TEST(Runtime, ErrorAndCaughtTextsMayQuoteThemselves) {
    // A handler that prefixes the current error, or copies the caught text
    // onto itself, must see its own old text, not a half-overwritten one.
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_runtime_set_error(c, "falha original");
    // Both arguments point at the text being replaced, so the new text has to be formatted
    // completely before the old one is overwritten.
    zt_runtime_set_error(c, "bloco X: %s (%s)", zt_runtime_error(c), zt_runtime_error(c));
    EXPECT_STREQ(zt_runtime_error(c), "bloco X: falha original (falha original)");
    // Quoting itself past the limit still cuts on a character boundary.
    // 2 + 255 + 255 bytes: the second "é" would take bytes 510 and 511.
    zt_runtime_set_error(c, "%s", (std::string(253, 'a') + "é").c_str());
    // The stored text is now 253 + 2 = 255 bytes long, and it is quoted twice after the two
    // letters.
    zt_runtime_set_error(c, "xy%s%s", zt_runtime_error(c), zt_runtime_error(c));
    EXPECT_EQ(std::strlen(zt_runtime_error(c)), 510u);
    EXPECT_EQ(std::string(zt_runtime_error(c)).substr(0, 4), "xyaa");
    zt_runtime_set_message(c, "capturado");
    zt_runtime_set_message(c, zt_runtime_message(c));
    EXPECT_STREQ(zt_runtime_message(c), "capturado");
    // Here the source starts inside the destination, three bytes in, so the copy overlaps itself.
    // Losing "cap" leaves "turado".
    zt_runtime_set_message(c, zt_runtime_message(c) + 3);
    EXPECT_STREQ(zt_runtime_message(c), "turado");
    zt_runtime_destroy(&c);
}

// The base directory belongs to the process and not to a context, so the test sets it back to null
// before the last check and leaves nothing behind for other tests.
TEST(Runtime, ResolvesPathsAgainstTheBaseDirectory) {
    char buffer[64];
    zt_runtime_set_base_dir("/home/u/proj");
    EXPECT_STREQ(zt_runtime_resolve_path("img.png", buffer, sizeof buffer), "/home/u/proj/img.png");
    EXPECT_STREQ(zt_runtime_resolve_path("/tmp/a.png", buffer, sizeof buffer), "/tmp/a.png");
    const char* plain = "img.png";
    // With no buffer to join into, the path comes back as the very same pointer, even though a
    // base directory is set.
    EXPECT_EQ(zt_runtime_resolve_path(plain, nullptr, 0), plain);
    EXPECT_STREQ(zt_runtime_resolve_path(nullptr, nullptr, 0), "");
    char small[8];
    // Eight bytes hold seven characters and the terminator, so the joined path is cut right after
    // "/home/u".
    EXPECT_STREQ(zt_runtime_resolve_path("img.png", small, sizeof small), "/home/u");
    zt_runtime_set_base_dir(nullptr);
    EXPECT_STREQ(zt_runtime_resolve_path("img.png", buffer, sizeof buffer), "img.png");
}

// An instance whose deinit destroys a partner instance.
struct Pair {
    zt_block* partner;
};
int g_pair_deinits = 0;

// Destroying the partner re-enters this function for the partner. Both links are cleared before
// that call, so the inner run finds no partner and stops, and the recursion is never more than two
// deep.
void pair_deinit(zt_block* block, zt_runtime_context* context) {
    g_pair_deinits++;
    auto* state = static_cast<Pair*>(block->state);
    if (state != nullptr && state->partner != nullptr) {
        auto* partner_state = static_cast<Pair*>(state->partner->state);
        partner_state->partner = nullptr;  // the partner must not destroy us back
        zt_block* partner = state->partner;
        state->partner = nullptr;
        zt_block_destroy(partner, context);
    }
}

// Each deinit may take another block out of the list that teardown is walking. A walk that kept a
// stale position or length would skip a block or visit a freed one.
TEST(Runtime, TeardownSurvivesDeinitsThatDestroyOtherInstances) {
    g_pair_deinits = 0;
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_block_type* type = zt_type_create(c, "Test.Pair", nullptr, 0, nullptr, 0, nullptr);
    zt_type_set_state(type, sizeof(Pair), nullptr, pair_deinit);
    std::vector<zt_block*> blocks;
    for (int i = 0; i < 6; i++) blocks.push_back(zt_block_create(c, type));
    // Pair the first with the last and the others with their neighbours.
    auto pair = [](zt_block* a, zt_block* b) {
        static_cast<Pair*>(a->state)->partner = b;
        static_cast<Pair*>(b->state)->partner = a;
    };
    pair(blocks[0], blocks[5]);
    pair(blocks[1], blocks[2]);
    pair(blocks[3], blocks[4]);
    zt_int_const_new(c, 9);  // a non-instance at the end of the list
    zt_runtime_destroy(&c);
    // Six instances must give exactly six deinits: fewer means one was skipped, more means one was
    // destroyed twice.
    EXPECT_EQ(g_pair_deinits, 6);
}

// Teardown order: instances before libraries, libraries newest first.
std::vector<std::string> g_order;
void order_deinit(zt_block*, zt_runtime_context*) { g_order.push_back("instance"); }
void order_unload_a(zt_library*, zt_runtime_context*) { g_order.push_back("unload a"); }
void order_unload_b(zt_library*, zt_runtime_context*) { g_order.push_back("unload b"); }

TEST(Runtime, TeardownDestroysInstancesThenLibrariesNewestFirst) {
    g_order.clear();
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_library* a = zt_library_new(c, "zentro-a");
    zt_library* b = zt_library_new(c, "zentro-b");
    a->unload = order_unload_a;
    b->unload = order_unload_b;
    zt_block_type* type = zt_type_create(c, "A.T", nullptr, 0, nullptr, 0, nullptr);
    // The type has no state bytes, yet its deinit must still run for the instance.
    zt_type_set_state(type, 0, nullptr, order_deinit);
    zt_library_add_type(a, type);
    zt_block_create(c, type);
    // The type belongs to library a, so the deinit of its instance has to run before a is
    // unloaded. Between the libraries the order is the reverse of their creation.
    zt_runtime_destroy(&c);
    ASSERT_EQ(g_order.size(), 3u);
    EXPECT_EQ(g_order[0], "instance");
    EXPECT_EQ(g_order[1], "unload b");
    EXPECT_EQ(g_order[2], "unload a");
}

}  // namespace
