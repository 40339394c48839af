// What compiled programs do with whole lists: the sum and the length of the
// list a call hands back, read without a runtime block, and a small list of
// numbers made again in the storage of the one made before, and the items
// loops over number locals read.
#include <cmath>

#include "zt_compiler_internal.h"
#include "zt_json.h"
#include "zt_ref.h"
#include "zt_vector.h"

extern "C" {

zt_value zt_compiler_call_list_fold(zt_runtime_context* runtime, zt_value* result, int fold) {
    const bool array = result->tag == ZT_TAG_JSON && result->as.json != nullptr && result->as.json->kind == ZT_JSON_ARRAY;
    zt_json_node* list = array ? result->as.json : zt_vector_list_of_value(result, runtime);
    zt_value value{};
    if (list != nullptr) {
        value = fold == ZT_COMPILER_FOLD_LENGTH ? zt_value_int(list->as.array.count) : zt_vector_sum(list);
        if (!array) zt_json_release(list);
    }
    zt_value_destroy(result);
    return value;
}

double zt_compiler_item_number_at(const zt_json_node* list, double index) {
    const zt_value at = zt_compiler_number(index);
    const int64_t n = zt_value_to_int(&at, 0);
    if (n < 1 || n > list->as.array.count) return 0.0;  // the empty text List.Item gives, read as a number
    zt_value item = zt_vector_item_value(list->as.array.items[n - 1]);
    double x = 0.0;
    if (item.tag == ZT_TAG_INT) {
        x = static_cast<double>(item.as.i);
    } else if (item.tag == ZT_TAG_REAL) {
        x = item.as.d;
    } else {
        x = zt_value_number_or(&item, 0.0);
    }
    zt_value_destroy(&item);
    return x;
}

bool zt_compiler_list_refill(zt_value* held, const zt_value* const* values, int count) {
    if (held->tag != ZT_TAG_JSON || held->as.json == nullptr) return false;
    zt_json_node* list = held->as.json;
    if (list->kind != ZT_JSON_ARRAY || list->marks != 0 || zt_ref_count(list) != 1 || list->as.array.count != count) {
        return false;
    }
    for (int i = 0; i < count; i++) {
        const zt_json_node* item = list->as.array.items[i];
        const int tag = values[i]->tag;
        if ((tag != ZT_TAG_INT && tag != ZT_TAG_REAL) || item->kind != ZT_JSON_NUMBER || item->marks != 0 ||
            zt_ref_count(item) != 1) {
            return false;
        }
    }
    // Numbers as List.Of puts them in a list: NaN and the infinities are 0.
    for (int i = 0; i < count; i++) {
        const zt_value* value = values[i];
        const double x = value->tag == ZT_TAG_INT ? static_cast<double>(value->as.i) : value->as.d;
        list->as.array.items[i]->as.number = std::isfinite(x) ? x : 0.0;
    }
    return true;
}

}  // extern "C"
