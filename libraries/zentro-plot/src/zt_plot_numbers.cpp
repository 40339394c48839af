// Reading the numbers a value holds for the series blocks, in place or, for a
// long list or text, on a worker over the work's own text or list.
#include "zt_plot_numbers.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "zt_block.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_plot.h"
#include "zt_ref.h"
#include "zt_runtime.h"
#include "zt_tensor_api.h"
#include "zt_value.h"
#include "zt_vector.h"
#include "zt_work.h"

namespace {

constexpr const char* TENSOR_LIBRARY = "zentro-tensor";
constexpr int SCAN_FIRST_CAPACITY = 64;
// Items or numbers read between two looks at a stop request.
constexpr int READS_PER_LOOK = 1 << 14;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A double as a float: beyond the float range it becomes an infinity.
float narrow(double v) {
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return static_cast<float>(v);
}

// A growable float array that reports a failed growth instead of throwing.
struct number_buffer {
    float* data = nullptr;
    int count = 0;
    int capacity = 0;

    bool push(float v) {
        if (count == capacity) {
            if (capacity > INT_MAX / 2) return false;
            const int grown = capacity == 0 ? SCAN_FIRST_CAPACITY : capacity * 2;
            auto* bigger = static_cast<float*>(std::realloc(data, sizeof(float) * static_cast<size_t>(grown)));
            if (bigger == nullptr) return false;
            data = bigger;
            capacity = grown;
        }
        data[count++] = v;
        return true;
    }
    float* take(int* out_count) {
        *out_count = count;
        if (count == 0) {
            std::free(data);
            data = nullptr;
        }
        float* result = data;
        data = nullptr;
        count = capacity = 0;
        return result;
    }
    ~number_buffer() { std::free(data); }
};

// A string item by the C library's rules (0 when it is no number); other items
// as JSON numbers (a bool gives 1 or 0).
double item_number(const zt_json_node* item) {
    if (item != nullptr && item->kind == ZT_JSON_STRING) {
        return item->as.string != nullptr ? std::strtod(item->as.string, nullptr) : 0.0;
    }
    return zt_json_as_number(item, 0.0);
}

// The numbers of the array's items into the buffer; false when a stop request
// cut the reading short. Memory running out ends it with what was read.
bool read_array(const zt_json_node* array, number_buffer& buffer) {
    for (int i = 0; i < array->as.array.count; i++) {
        if (i % READS_PER_LOOK == 0 && zt_work_cancelled()) return false;
        if (!buffer.push(narrow(item_number(array->as.array.items[i])))) break;
    }
    return true;
}

// Every number written in the text, in order, into the buffer; as read_array.
bool read_text(const char* text, number_buffer& buffer) {
    const char* p = text;
    int looked = 0;
    while (*p != '\0') {
        const char c = *p;
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '+')) {
            p++;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
            p++;
            continue;
        }
        if (++looked % READS_PER_LOOK == 0 && zt_work_cancelled()) return false;
        if (!buffer.push(narrow(v))) break;
        p = end;
    }
    return true;
}

// A text that opens with '[' read as a JSON list when it is one, else as
// written numbers.
bool read_list_text(const char* text, number_buffer& buffer) {
    const char* start = text;
    while (is_space(*start)) start++;
    if (*start == '[') {
        zt_json_held parsed(zt_json_parse(start, nullptr, 0));
        if (zt_work_cancelled()) return false;
        if (parsed.node != nullptr && parsed.node->kind == ZT_JSON_ARRAY) return read_array(parsed.node, buffer);
    }
    return read_text(text, buffer);
}

float* copy_floats(const float* data, size_t count, int* out_count) {
    *out_count = 0;
    if (count == 0 || count > static_cast<size_t>(INT_MAX)) return nullptr;
    auto* copy = static_cast<float*>(std::malloc(sizeof(float) * count));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, data, sizeof(float) * count);
    *out_count = static_cast<int>(count);
    return copy;
}

// The tensor in a value, through the tensor library's table; NULL without it.
const zt_tensor* tensor_in(zt_runtime_context* runtime, const zt_value* value) {
    if (runtime == nullptr) return nullptr;
    const void* table = zt_library_interface_table(zt_runtime_find_library(runtime, TENSOR_LIBRARY));
    const auto* api = static_cast<const zt_tensor_api*>(table);
    if (api == nullptr || api->version != ZT_TENSOR_API_VERSION || api->of_value == nullptr) return nullptr;
    return api->of_value(*value);
}

// A single number as a malloc'ed array of one.
float* one_number(double number, int* count) {
    auto* one = static_cast<float*>(std::malloc(sizeof(float)));
    if (one == nullptr) return nullptr;
    one[0] = narrow(number);
    *count = 1;
    return one;
}

}  // namespace

extern "C" {

float* zt_plot_numbers_of_text(const char* text, int* count) {
    number_buffer buffer;
    read_text(text != nullptr ? text : "", buffer);
    return buffer.take(count);
}

float* zt_plot_numbers_of_array(const zt_json_node* array, int* count) {
    number_buffer buffer;
    if (array != nullptr && array->kind == ZT_JSON_ARRAY) read_array(array, buffer);
    return buffer.take(count);
}

float* zt_plot_read_numbers(zt_runtime_context* runtime, const zt_value* value, int* count) {
    *count = 0;
    if (value == nullptr) return nullptr;
    if (const zt_tensor* t = tensor_in(runtime, value)) return copy_floats(t->data, t->count, count);
    const zt_json_node* json = value->tag == ZT_TAG_JSON ? value->as.json : nullptr;
    if (json != nullptr && json->kind == ZT_JSON_ARRAY) return zt_plot_numbers_of_array(json, count);
    number_buffer buffer;
    if (value->tag == ZT_TAG_TEXT) {
        read_list_text(value->as.s != nullptr ? value->as.s : "", buffer);
        return buffer.take(count);
    }
    double number = 0.0;
    if (zt_value_to_number(value, &number)) return one_number(number, count);
    char* text = zt_value_to_text(value);
    if (text == nullptr) return nullptr;
    read_text(text, buffer);
    std::free(text);
    return buffer.take(count);
}

}  // extern "C"

zt_plot_numbers::zt_plot_numbers(zt_plot_numbers&& other) noexcept
    : text_(std::move(other.text_)), written_(other.written_), list_(other.list_), numbers_(other.numbers_),
      count_(other.count_) {
    other.list_ = nullptr;
    other.numbers_ = nullptr;
    other.count_ = 0;
}

zt_plot_numbers::~zt_plot_numbers() {
    zt_json_release(list_);
    std::free(numbers_);
}

// A list is kept as the work's: a long one that only the block making it
// holds is taken from that block (which makes it again when next pulled); a
// list that nothing changes in place is shared; a named list's own array
// (which the list commands change in place) is copied into a new list of the
// same items, each retained, so that what a script does to the named list
// while the work reads leaves the work's items as they were.
bool zt_plot_numbers::take(zt_block* block, zt_runtime_context* runtime, int input) {
    const zt_value* value = zt_block_get_input(block, runtime, input);
    if (value == nullptr) return true;
    if (const zt_tensor* t = tensor_in(runtime, value)) {
        numbers_ = copy_floats(t->data, t->count, &count_);
        if (numbers_ == nullptr && t->count > 0) {
            zt_runtime_set_error(runtime, "sem memória");
            return false;
        }
        return true;
    }
    zt_json_node* json = value->tag == ZT_TAG_JSON ? value->as.json : nullptr;
    if (json != nullptr && json->kind == ZT_JSON_ARRAY) {
        const bool long_list = zt_park_long_items(static_cast<size_t>(json->as.array.count));
        zt_block* producer =
            long_list && zt_ref_count(json) == 1 ? zt_work_sole_producer(block, input, value) : nullptr;
        if (producer != nullptr) {
            zt_value taken = zt_work_take_output(producer, const_cast<zt_value*>(value), runtime);
            list_ = taken.as.json;
        } else if (!zt_vector_is_named_list(json)) {
            zt_json_retain(json);
            list_ = json;
        } else {
            list_ = zt_json_new_array_from(json->as.array.count, json->as.array.items);
            if (list_ == nullptr) {
                zt_runtime_set_error(runtime, "sem memória");
                return false;
            }
        }
        return true;
    }
    if (value->tag == ZT_TAG_TEXT) {
        std::optional<zt_work_text> text = zt_work_take_text(block, runtime, input, false);
        if (!text) return false;
        text_ = std::move(*text);
        return true;
    }
    double number = 0.0;
    if (zt_value_to_number(value, &number)) {
        numbers_ = one_number(number, &count_);
        if (numbers_ == nullptr) {
            zt_runtime_set_error(runtime, "sem memória");
            return false;
        }
        return true;
    }
    return take_written(value, runtime);
}

bool zt_plot_numbers::take_names(zt_block* block, zt_runtime_context* runtime, int input) {
    const zt_value* value = zt_block_get_input(block, runtime, input);
    if (value == nullptr || value->tag == ZT_TAG_NADA) return true;
    const zt_json_node* json = value->tag == ZT_TAG_JSON ? value->as.json : nullptr;
    if ((json != nullptr && json->kind == ZT_JSON_ARRAY) || value->tag == ZT_TAG_TEXT) return take(block, runtime, input);
    return take_written(value, runtime);
}

bool zt_plot_numbers::take_written(const zt_value* value, zt_runtime_context* runtime) {
    char* text = zt_value_to_text(value);
    if (text == nullptr) {
        zt_runtime_set_error(runtime, "sem memória");
        return false;
    }
    text_ = zt_work_text(text, std::strlen(text));
    written_ = true;
    return true;
}

bool zt_plot_numbers::long_read() const {
    if (list_ != nullptr) return zt_park_long_items(static_cast<size_t>(list_->as.array.count));
    return zt_park_long_bytes(text_.size());
}

bool zt_plot_numbers::read() {
    if (numbers_ != nullptr) return true;
    number_buffer buffer;
    bool read = true;
    if (list_ != nullptr) {
        read = read_array(list_, buffer);
    } else if (text_.size() > 0) {
        read = written_ ? read_text(text_.c_str(), buffer) : read_list_text(text_.c_str(), buffer);
        text_ = zt_work_text();
    }
    if (!read) return false;
    numbers_ = buffer.take(&count_);
    return true;
}

namespace {

// The name of a list item: a string's own text, any other item's JSON text.
char* item_name(const zt_json_node* item) {
    if (item->kind == ZT_JSON_STRING) return strdup(item->as.string != nullptr ? item->as.string : "");
    return zt_json_to_text(item);
}

}  // namespace

char** zt_plot_numbers::read_names(int count, bool* stopped) {
    *stopped = false;
    if (list_ == nullptr && text_.size() == 0) return nullptr;
    const size_t room = static_cast<size_t>(std::max(count, 1));
    auto** names = static_cast<char**>(std::calloc(room, sizeof(char*)));
    if (names == nullptr) return nullptr;
    if (list_ != nullptr) {
        for (int i = 0; i < count && i < list_->as.array.count; i++) {
            if (i % READS_PER_LOOK == 0 && zt_work_cancelled()) *stopped = true;
            if (*stopped) break;
            names[i] = item_name(list_->as.array.items[i]);
        }
    } else {
        const char* p = text_.c_str();
        for (int i = 0; i < count && *p != '\0'; i++) {
            if (i % READS_PER_LOOK == 0 && zt_work_cancelled()) {
                *stopped = true;
                break;
            }
            const char* comma = std::strchr(p, ',');
            const char* end = comma != nullptr ? comma : p + std::strlen(p);
            const char* from = p;
            const char* to = end;
            while (from < to && is_space(*from)) from++;
            while (to > from && is_space(to[-1])) to--;
            names[i] = strndup(from, static_cast<size_t>(to - from));
            if (comma == nullptr) break;
            p = comma + 1;
        }
    }
    if (*stopped) {
        for (size_t i = 0; i < room; i++) std::free(names[i]);
        std::free(names);
        return nullptr;
    }
    return names;
}

float* zt_plot_numbers::release(int* count) {
    *count = count_;
    float* numbers = numbers_;
    numbers_ = nullptr;
    count_ = 0;
    return numbers;
}
