// The json library's document tree: node constructors, arrays and objects
// that own their children, readers with defaults, and freeing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_jsonlib.h"

namespace {

constexpr int FIRST_CAPACITY = 8;

zt_jsonlib_node* node_new(int kind) {
    auto* node = static_cast<zt_jsonlib_node*>(std::calloc(1, sizeof(zt_jsonlib_node)));
    if (node != nullptr) node->kind = kind;
    return node;
}

// Room for one more item (and key for objects): 8 at first, doubled after.
bool grow(zt_jsonlib_node* node) {
    if (node->count < node->capacity) return true;
    if (node->capacity > INT32_MAX / 2) return false;
    const int capacity = node->capacity == 0 ? FIRST_CAPACITY : node->capacity * 2;
    auto* items =
        static_cast<zt_jsonlib_node**>(std::realloc(node->items, static_cast<size_t>(capacity) * sizeof(zt_jsonlib_node*)));
    if (items == nullptr) return false;
    node->items = items;
    if (node->kind == ZT_JSONLIB_OBJECT) {
        auto* keys = static_cast<char**>(std::realloc(node->keys, static_cast<size_t>(capacity) * sizeof(char*)));
        if (keys == nullptr) return false;  // items grew alone; the capacity stays the smaller one
        node->keys = keys;
    }
    node->capacity = capacity;
    return true;
}

}  // namespace

extern "C" {

zt_jsonlib_node* zt_jsonlib_new_null(void) { return node_new(ZT_JSONLIB_NULL); }

zt_jsonlib_node* zt_jsonlib_new_bool(bool value) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_BOOL);
    if (node != nullptr) node->boolean = value ? 1 : 0;
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_int(int64_t value) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_INT);
    if (node != nullptr) node->integer = value;
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_real(double value) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_REAL);
    if (node != nullptr) node->real = value;
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_string(const char* text) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_STRING);
    if (node == nullptr) return nullptr;
    node->string = strdup(text != nullptr ? text : "");
    if (node->string == nullptr) {
        std::free(node);
        return nullptr;
    }
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_array(void) { return node_new(ZT_JSONLIB_ARRAY); }

zt_jsonlib_node* zt_jsonlib_new_object(void) { return node_new(ZT_JSONLIB_OBJECT); }

void zt_jsonlib_array_append(zt_jsonlib_node* array, zt_jsonlib_node* node) {
    if (node == nullptr || node == array) return;
    if (array == nullptr || array->kind != ZT_JSONLIB_ARRAY || !grow(array)) {
        zt_jsonlib_free(node);
        return;
    }
    array->items[array->count++] = node;
}

void zt_jsonlib_object_set(zt_jsonlib_node* object, const char* key, zt_jsonlib_node* node) {
    if (node == nullptr || node == object) return;
    if (object == nullptr || object->kind != ZT_JSONLIB_OBJECT || key == nullptr) {
        zt_jsonlib_free(node);
        return;
    }
    for (int i = 0; i < object->count; i++) {
        if (std::strcmp(object->keys[i], key) == 0) {
            zt_jsonlib_free(object->items[i]);
            object->items[i] = node;
            return;
        }
    }
    char* copy = grow(object) ? strdup(key) : nullptr;
    if (copy == nullptr) {
        zt_jsonlib_free(node);
        return;
    }
    object->keys[object->count] = copy;
    object->items[object->count] = node;
    object->count++;
}

zt_jsonlib_node* zt_jsonlib_object_get(const zt_jsonlib_node* object, const char* key) {
    if (object == nullptr || object->kind != ZT_JSONLIB_OBJECT || key == nullptr) return nullptr;
    for (int i = 0; i < object->count; i++) {
        if (std::strcmp(object->keys[i], key) == 0) return object->items[i];
    }
    return nullptr;
}

zt_jsonlib_node* zt_jsonlib_array_get(const zt_jsonlib_node* array, int index) {
    if (array == nullptr || array->kind != ZT_JSONLIB_ARRAY || index < 0 || index >= array->count) return nullptr;
    return array->items[index];
}

int zt_jsonlib_count(const zt_jsonlib_node* node) {
    if (node == nullptr || (node->kind != ZT_JSONLIB_ARRAY && node->kind != ZT_JSONLIB_OBJECT)) return 0;
    return node->count;
}

const char* zt_jsonlib_as_string(const zt_jsonlib_node* node, const char* fallback) {
    return node != nullptr && node->kind == ZT_JSONLIB_STRING && node->string != nullptr ? node->string : fallback;
}

int64_t zt_jsonlib_as_int(const zt_jsonlib_node* node, int64_t fallback) {
    if (node == nullptr) return fallback;
    switch (node->kind) {
        case ZT_JSONLIB_BOOL: return node->boolean != 0 ? 1 : 0;
        case ZT_JSONLIB_INT: return node->integer;
        case ZT_JSONLIB_REAL: {
            // Truncated towards zero; out of range saturates, NaN gives 0.
            const double d = node->real;
            if (std::isnan(d)) return 0;
            if (d >= 9223372036854775807.0) return INT64_MAX;
            if (d <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<int64_t>(d);
        }
        default: return fallback;
    }
}

double zt_jsonlib_as_real(const zt_jsonlib_node* node, double fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_JSONLIB_REAL) return node->real;
    if (node->kind == ZT_JSONLIB_INT) return static_cast<double>(node->integer);
    return fallback;
}

bool zt_jsonlib_as_bool(const zt_jsonlib_node* node, bool fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_JSONLIB_BOOL) return node->boolean != 0;
    if (node->kind == ZT_JSONLIB_INT) return node->integer != 0;
    return fallback;
}

void zt_jsonlib_free(zt_jsonlib_node* node) {
    if (node == nullptr) return;
    for (int i = 0; i < node->count; i++) {
        zt_jsonlib_free(node->items[i]);
        if (node->keys != nullptr) std::free(node->keys[i]);
    }
    std::free(node->items);
    std::free(node->keys);
    std::free(node->string);
    std::free(node);
}

}  // extern "C"
