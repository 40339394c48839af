// A library module for running the real program in tests: "zentro-relabel",
// built twice (as version 1 and version 2) so that a test can rebuild it
// under a live editor. Every text its blocks show names the version: the
// display spec of Relabel.Say and the mouth label of the C-block
// Relabel.Choose, both texts of this module handed to the runtime.
#include "zt_block.h"
#include "zt_doc.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"

#ifndef ZT_RELABEL_VERSION
#define ZT_RELABEL_VERSION 1
#endif

#define ZT_RELABEL_STRINGIFY_(x) #x
#define ZT_RELABEL_STRINGIFY(x) ZT_RELABEL_STRINGIFY_(x)
#define ZT_RELABEL_V ZT_RELABEL_STRINGIFY(ZT_RELABEL_VERSION)

namespace {

const zt_category_record CATEGORY = {"Rótulos v" ZT_RELABEL_V, 0.8f, 0.4f, 0.1f, 1.0f, 0.6f, 0.3f, 0.1f, 1.0f};
const zt_port_spec SAY_INPUTS[] = {{"texto", 0}};
const zt_port_spec CHOOSE_INPUTS[] = {{"condição", 0}};

void say_evaluate(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

int choose_next(zt_control_frame_state*) { return ZT_MOUTH_DONE; }

const zt_cblock_descriptor CHOOSE = {2, "senão na versão " ZT_RELABEL_V, nullptr, 0, choose_next, nullptr};

bool relabel_init(zt_runtime_context* context, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_block_type* say = zt_type_create(context, "Relabel.Say", SAY_INPUTS, 1, nullptr, 0, say_evaluate);
    if (say == nullptr) return false;
    zt_type_set_spec(say, "rótulo da versão " ZT_RELABEL_V " diz %1", "oi");
    zt_doc_register("Relabel.Say", "say_evaluate", "tests/app/modules/relabel_library.cpp",
                    "diz um texto (versão " ZT_RELABEL_V ")");
    if (!zt_library_add_type(library, say)) return false;
    zt_block_type* choose = zt_type_create(context, "Relabel.Choose", CHOOSE_INPUTS, 1, nullptr, 0, say_evaluate);
    if (choose == nullptr) return false;
    zt_type_set_spec(choose, "escolha da versão " ZT_RELABEL_V " se %1", nullptr);
    zt_type_set_cblock(choose, &CHOOSE);
    zt_type_set_input_flags(choose, 0, ZT_INPUT_BOOLEAN);
    return zt_library_add_type(library, choose);
}

const zt_library_descriptor DESCRIPTOR = {"zentro-relabel", ZT_RELABEL_V ".0.0", relabel_init, nullptr};

}  // namespace

extern "C" const zt_library_descriptor* zentro_library_descriptor(void) { return &DESCRIPTOR; }
