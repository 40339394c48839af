// What the user-block files share and nothing else calls: the prefixes and
// port type names, the walk bound, small tests on tabs and names, and the
// composite call that every registered "User.%s" type evaluates.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_userblock.h"

struct zt_block;
struct zt_runtime_context;

inline constexpr std::string_view ZT_USERBLOCK_USER_PREFIX = "User.";
inline constexpr std::string_view ZT_USERBLOCK_PORT_DEFINE = "Port.Define";
inline constexpr std::string_view ZT_USERBLOCK_PORT_IN = "Port.In";
inline constexpr std::string_view ZT_USERBLOCK_PORT_OUT = "Port.Out";
inline constexpr int ZT_USERBLOCK_MAX_WALK_NESTING = ZT_EBLOCK_MAX_NESTING;

inline int zt_userblock_tab_count(const zt_engine* engine) { return std::clamp(engine->tab_count, 0, ZT_MAX_TABS); }

inline bool zt_userblock_same_text(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

inline zt_user_block* zt_userblock_definitions(zt_engine* engine) {
    return engine != nullptr && engine->user_blocks != nullptr ? engine->user_blocks : nullptr;
}

inline int zt_userblock_definition_count(const zt_engine* engine) {
    return engine != nullptr && engine->user_blocks != nullptr
               ? std::clamp(engine->user_block_count, 0, engine->user_block_capacity)
               : 0;
}

// The newest live top-level "Port.Define" hat with the name and a serial
// below `below`, among the tabs that hold blocks: the highest serial is the
// hat brought in last. -1 for none; its tab goes to *tab.
int zt_userblock_newest_hat(zt_engine* engine, const char* name, uint64_t below, int* tab);
// The results the chain below the hat (in tab `tab`) names, taken into the
// definition when they differ from its registered ones (or it has no type
// yet): true then.
bool zt_userblock_take_changed_outputs(zt_engine* engine, zt_user_block* definition, int tab, int hat);

// Evaluate of every user block type: one composite call (zt_userblock_call.cpp).
void zt_userblock_run(zt_block* block, zt_runtime_context* context);
// The size of a user block instance's state (a call parked while its body
// waits) and the deinit that lets such a call go.
size_t zt_userblock_call_state_size();
void zt_userblock_call_state_deinit(zt_block* block, zt_runtime_context* context);
