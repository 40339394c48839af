// The genetic algorithm: populations of gene vectors evolved by score.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_ga_pop(zt_block*, zt_runtime_context*) {}
void eval_ga_next(zt_block*, zt_runtime_context*) {}
void eval_ga_best(zt_block*, zt_runtime_context*) {}
