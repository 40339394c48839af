// Refcounted objects (images, JSON nodes, vector drawings, results, tensors)
// share one header so that one retain and one release serve every class.
// Counts are plain integers: objects live on the main thread.
#pragma once

#include "zt_value.h"

struct zt_object_class_record {
    const char* name;
    void (*destroy)(void* object);
};

struct zt_refcounted {
    const zt_object_class_record* cls;
    int refcount;
};

// A value wrapped with an ok or error state.
struct zt_result : zt_refcounted {
    int is_error;
    zt_value value;  // owned
};

extern "C" {

void zt_ref_init(zt_refcounted* object, const zt_object_class_record* cls);
void zt_ref_retain(zt_refcounted* object);
void zt_ref_release(zt_refcounted* object);
int zt_ref_count(const zt_refcounted* object);

zt_result* zt_result_ok(const zt_value* value);
zt_result* zt_result_error(const zt_value* value);
zt_result* zt_result_error_text(const char* text);
void zt_result_retain(zt_result* result);
void zt_result_release(zt_result* result);
bool zt_result_is_ok(const zt_value* value);
bool zt_result_is_error(const zt_value* value);

}  // extern "C"
