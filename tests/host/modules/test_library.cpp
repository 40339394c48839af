// A block library module for tests: "zentro-testlib" with one block type,
// TestLib.Version, whose output is the version this build was made with.
// Built twice, as version 1 and as version 2, for the reload tests. Its init
// gives the type a display spec and documents it with texts that live in the
// module, and fails when
// ZT_TEST_LIBRARY_FAIL is set (to this build's version or anything that is
// not a version), for the registration-failure tests; while
// ZT_TEST_LIBRARY_ID is set, the library takes that id instead, so a test can
// hold two of them at once.
#include <cstdlib>

#include "zt_block.h"
#include "zt_doc.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

#ifndef ZT_TEST_LIBRARY_VERSION
#define ZT_TEST_LIBRARY_VERSION 1
#endif

#define ZT_TEST_STRINGIFY_(x) #x
#define ZT_TEST_STRINGIFY(x) ZT_TEST_STRINGIFY_(x)

namespace {

const zt_category_record CATEGORY = {"Teste", 0.2f, 0.6f, 0.4f, 1.0f, 0.1f, 0.3f, 0.2f, 1.0f};
const zt_port_spec OUTPUTS[] = {{"versão", ZT_TAG_INT}};

// Static texts of this module, handed to the type and the documentation registry.
constexpr char SPEC[] = "versão " ZT_TEST_STRINGIFY(ZT_TEST_LIBRARY_VERSION) " de %1";
constexpr char DEFAULTS[] = "módulo";
constexpr char DOC_BLOCK_ID[] = "TestLib.Version";
constexpr char DOC_FUNCTION[] = "version_evaluate";
constexpr char DOC_SOURCE[] = "libraries/zentro-testlib/src/test_library.cpp";
constexpr char DOC_DESCRIPTION[] = "responde a versão " ZT_TEST_STRINGIFY(ZT_TEST_LIBRARY_VERSION) " do módulo";

// Module-owned state that the instance and library hooks touch, so a hook that
// ran after the module was closed would fault.
int g_live_instances = 0;
int g_deinit_calls = 0;

void version_evaluate(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(ZT_TEST_LIBRARY_VERSION));
}

bool version_init(zt_block* block, zt_runtime_context*) {
    *static_cast<int*>(block->state) = ZT_TEST_LIBRARY_VERSION;
    g_live_instances++;
    return true;
}

void version_deinit(zt_block* block, zt_runtime_context*) {
    *static_cast<int*>(block->state) = 0;
    g_live_instances--;
}

bool library_init(zt_runtime_context* context, zt_library* library) {
    // A version number in the variable fails that build only.
    if (const char* fail = std::getenv("ZT_TEST_LIBRARY_FAIL");
        fail != nullptr && (std::atoi(fail) == 0 || std::atoi(fail) == ZT_TEST_LIBRARY_VERSION)) {
        return false;
    }
    zt_block_type* type = zt_type_create(context, "TestLib.Version", nullptr, 0, OUTPUTS, 1, version_evaluate);
    if (type == nullptr) return false;
    zt_type_set_shape(type, ZT_SHAPE_REPORTER);
    zt_type_set_state(type, sizeof(int), version_init, version_deinit);
    zt_type_set_spec(type, SPEC, DEFAULTS);
    zt_library_set_category(library, &CATEGORY);
    zt_doc_register(DOC_BLOCK_ID, DOC_FUNCTION, DOC_SOURCE, DOC_DESCRIPTION);
    return zt_library_add_type(library, type);
}

void library_deinit(zt_runtime_context*, zt_library*) { g_deinit_calls++; }

const zt_library_descriptor DESCRIPTOR = {"zentro-testlib", "1.0.0", library_init, library_deinit};

}  // namespace

extern "C" const zt_library_descriptor* zentro_library_descriptor(void) {
    static zt_library_descriptor renamed = DESCRIPTOR;
    const char* id = std::getenv("ZT_TEST_LIBRARY_ID");
    if (id == nullptr) return &DESCRIPTOR;
    renamed.id = id;  // the registry copies it
    return &renamed;
}
