// The numbers a value holds, as the series blocks read them: a tensor's
// elements, a list's items, a single number, or the numbers written in a
// text; and the numbers of a block's input held as a work's own, so that a
// long list or text is read on a worker.
#pragma once

#include <cstddef>

#include "zt_work_job.h"

struct zt_block;
struct zt_json_node;
struct zt_runtime_context;
struct zt_value;

// The numbers of one input of a block. take() reads at once what is quick to
// read (a tensor's elements, a number); a text is kept as the work's own text
// and a list as a list of its own (its items shared), and read() reads them,
// asking zt_work_cancelled as it goes. A list is let go only on the blocks'
// thread: a work that holds one joins (or is set aside) when let go.
class zt_plot_numbers {
  public:
    zt_plot_numbers() = default;
    zt_plot_numbers(zt_plot_numbers&& other) noexcept;
    zt_plot_numbers& operator=(zt_plot_numbers&&) = delete;
    zt_plot_numbers(const zt_plot_numbers&) = delete;
    zt_plot_numbers& operator=(const zt_plot_numbers&) = delete;
    ~zt_plot_numbers();

    // Takes what input `input` of the block holds; false, with the runtime
    // error set, when memory runs out.
    bool take(zt_block* block, zt_runtime_context* runtime, int input);
    // Whether reading the kept list or text is long enough for a worker.
    bool long_read() const;
    // Takes input `input` as the names of bars instead: a list's items, or
    // the display text of any other value (nada keeps nothing); as take().
    bool take_names(zt_block* block, zt_runtime_context* runtime, int input);
    // Reads the kept text or list; false when a stop request cut it short.
    bool read();
    // The names of `count` bars: the texts of the kept list's first items,
    // or the pieces of the kept text between commas (spaces around them cut).
    // A malloc'ed array of max(count, 1) malloc'ed texts (NULL past the names
    // given); NULL when nothing was kept, memory ran out or a stop request
    // cut it short (*stopped set then).
    char** read_names(int count, bool* stopped);
    // The numbers read (a malloc'ed array, NULL when there are none), handed
    // to the caller, who frees it.
    float* release(int* count);
    int count() const { return count_; }
    const float* data() const { return numbers_; }

  private:
    // Keeps the value's display text; as take().
    bool take_written(const zt_value* value, zt_runtime_context* runtime);

    zt_work_text text_;
    bool written_ = false;  // text_ is a value's display text, not a text value
    zt_json_node* list_ = nullptr;  // one reference
    float* numbers_ = nullptr;      // malloc'ed
    int count_ = 0;
};

extern "C" {

// Every number written in the text, in order (see zt_plot_read_numbers).
float* zt_plot_numbers_of_text(const char* text, int* count);
// The numbers of a JSON array's items: a string item by the C library's rules
// (0 when it is no number), other items as JSON numbers (a bool gives 1 or 0).
float* zt_plot_numbers_of_array(const zt_json_node* array, int* count);

}  // extern "C"
