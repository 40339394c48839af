// The entry point of a library module: answers the descriptor of the library
// the module carries (ZT_MODULE_DESCRIPTOR names its getter at build time).
#include "zt_library.h"

#ifndef ZT_MODULE_DESCRIPTOR
#error "ZT_MODULE_DESCRIPTOR names the library's descriptor getter"
#endif

extern "C" const zt_library_descriptor* ZT_MODULE_DESCRIPTOR(void);

extern "C" __attribute__((visibility("default"))) const zt_library_descriptor* zentro_library_descriptor(void) {
    return ZT_MODULE_DESCRIPTOR();
}
