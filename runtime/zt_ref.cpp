// Reference counting shared by every refcounted class, and result objects.
#include "zt_ref.h"

#include <cstdlib>

namespace {

// Runs from zt_ref_release at the last reference. The held value goes first, since its record is
// part of the memory freed next.
void result_destroy(void* object) {
    auto* result = static_cast<zt_result*>(object);
    zt_value_destroy(&result->value);
    std::free(result);
}

const zt_object_class_record RESULT_CLASS = {"resultado", result_destroy};

// Takes over the value: it ends up in the result, or is destroyed here when memory runs out, so
// callers never clean it up after a null.
zt_result* result_new(int is_error, zt_value value) {
    auto* result = static_cast<zt_result*>(std::calloc(1, sizeof(zt_result)));
    if (result == nullptr) {
        zt_value_destroy(&value);
        return nullptr;
    }
    zt_ref_init(result, &RESULT_CLASS);
    result->is_error = is_error;
    result->value = value;
    return result;
}

bool holds_result(const zt_value* value) {
    return value != nullptr && value->tag == ZT_TAG_RESULT && value->as.result != nullptr;
}

}  // namespace

extern "C" {

// The count starts at 1, so the creator already holds a reference and must release it without a
// retain of its own.
void zt_ref_init(zt_refcounted* object, const zt_object_class_record* cls) {
    if (object == nullptr) return;
    object->cls = cls;
    object->refcount = 1;
}

void zt_ref_retain(zt_refcounted* object) {
    if (object != nullptr) object->refcount++;
}

void zt_ref_release(zt_refcounted* object) {
    if (object == nullptr) return;
    object->refcount--;
    // The destroy call may free the object, so nothing here reads it afterwards.
    if (object->refcount <= 0 && object->cls != nullptr && object->cls->destroy != nullptr) {
        object->cls->destroy(object);
    }
}

int zt_ref_count(const zt_refcounted* object) { return object != nullptr ? object->refcount : 0; }

zt_result* zt_result_ok(const zt_value* value) { return result_new(0, zt_value_copy(value)); }

zt_result* zt_result_error(const zt_value* value) { return result_new(1, zt_value_copy(value)); }

zt_result* zt_result_error_text(const char* text) {
    // A null or empty text becomes "erro", so the message is never blank.
    zt_value message = zt_value_text(text != nullptr && text[0] != '\0' ? text : "erro");
    return result_new(1, message);
}

void zt_result_retain(zt_result* result) { zt_ref_retain(result); }

void zt_result_release(zt_result* result) { zt_ref_release(result); }

// False for anything that holds no result, so "not ok" does not imply zt_result_is_error.
bool zt_result_is_ok(const zt_value* value) { return holds_result(value) && !value->as.result->is_error; }

bool zt_result_is_error(const zt_value* value) { return holds_result(value) && value->as.result->is_error; }

}  // extern "C"
