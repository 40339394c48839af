// The optimisers: Adam and SGD over the parameter registry.
#include "zt_ai_blocks.h"

// Not built yet: these evaluators do nothing.
void eval_adam(zt_block*, zt_runtime_context*) {}
void eval_sgd(zt_block*, zt_runtime_context*) {}
