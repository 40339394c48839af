// Label layout of a block type whose display spec comes from a library module:
// the spec and the input texts are arbitrary bytes. The input is one byte of
// input count and flags, then the spec, then the input texts, NUL-separated.
// Every segment must lie inside the block's record and every size be finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_eblock.h"
#include "zt_eblock_hit.h"
#include "zt_eblock_layout.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Aborting makes the fuzzer report the input, and unlike assert it also works in builds that
// define NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// One runtime is made on first use and shared by all inputs; if that leaves it null, every input
// is skipped.
zt_runtime_context* context() {
    static zt_runtime_context* shared = [] {
        zt_runtime_context* made = nullptr;
        zt_runtime_create(&made, nullptr);
        return made;
    }();
    return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || context() == nullptr) return 0;
    // Both values come from the same byte: 0x35 is 53, which gives 53 % 17 = 2 inputs and flags 3.
    int inputs = data[0] % 17;
    int flags = (data[0] >> 4) & 0x0F;
    // Starting with one empty part means parts[0], the spec, exists even when the input is a
    // single byte.
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0) parts.emplace_back();
        else parts.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<zt_port_spec> ports(static_cast<size_t>(inputs), zt_port_spec{"porta", 0});
    zt_block_type* type = zt_type_create(context(), "Fuzz.Label", ports.data(), inputs, nullptr, 0, nullptr);
    if (type == nullptr) return 0;
    zt_type_set_spec(type, parts[0].c_str(), nullptr);
    // The shift varies the flags between inputs: flags 6 gives 6, 3, 1, 0 and then repeats from
    // input 4.
    for (int k = 0; k < inputs; k++) zt_type_set_input_flags(type, k, (flags >> (k % 4)) & 0x0F);

    zt_block_store store{};
    int b = zt_eblock_create_from_type(&store, type);
    if (b >= 0) {
        // Inputs without a part keep the text they were created with; longer parts are cut to the
        // field's size.
        for (int k = 0; k < inputs && k + 1 < static_cast<int>(parts.size()); k++) {
            std::snprintf(store.blocks[b].input_texts[k], ZT_EBLOCK_TEXT_SIZE, "%s", parts[static_cast<size_t>(k) + 1].c_str());
        }
        zt_eblock_stack_add(&store, b);
        // Layout runs after the texts are in place, so the checks below see sizes made from them.
        zt_eblock_relayout_all(&store);
        const zt_eblock& block = store.blocks[b];
        check(block.segment_count >= 0 && block.segment_count <= ZT_EBLOCK_MAX_SEGMENTS);
        check(std::isfinite(block.width) && std::isfinite(block.height) && block.width > 0 && block.height > 0);
        for (int s = 0; s < block.segment_count; s++) {
            const zt_label_segment& segment = block.segments[s];
            // An input of -1 marks literal label text, 0 and up name an input, and -2 is the one
            // other value allowed.
            check(segment.input >= -2 && segment.input < inputs);
            if (segment.input == -1) {
                check(segment.text != nullptr && segment.length > 0);
                const char* spec = parts[0].c_str();
                // Only text that points into the spec can be held to its end: in a spec of 5
                // bytes, a segment starting at 3 may be at most 2 long.
                if (segment.text >= spec && segment.text <= spec + parts[0].size()) {
                    check(segment.text + segment.length <= spec + parts[0].size());
                }
            }
        }
        // The results of the hit test and the line reads are ignored; these calls only have to
        // survive the arbitrary texts.
        zt_eblock_hit_test(&store, block.width / 2, block.height / 2);
        char line[ZT_TEXT_LINE_SIZE];
        for (int k = 0; k < inputs; k++) zt_eblock_text_line(block.input_texts[k], 1, line);
    }
    // The store goes before the type its block was made from. The type must go too, or types would
    // pile up in the shared context.
    zt_eblock_store_free(&store);
    zt_block_destroy(type, context());
    return 0;
}
