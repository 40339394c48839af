// A worker that frees memory nothing else can reach any more (a large list
// whose last reference went), so the thread that let it go does not pay for
// it. Tasks run one after another on one worker, started when first needed;
// they are all over before the program ends. A child forked from the
// process hands nothing over (its frees happen in place) and drains nothing.
#pragma once

#include <cstddef>

// At most this many tasks wait at once; past it zt_let_go_later refuses, and
// the caller frees in place, so that memory waiting to be freed stays bounded.
inline constexpr size_t ZT_LET_GO_MAX_PENDING = 16;

// Hands `object` to the worker, which calls free_fn(object) there. The task
// may touch only what nothing but the object reaches, and nothing counted
// that another thread may hold. False, with nothing taken, when no worker
// can be had or too many tasks wait: the caller frees in place then.
bool zt_let_go_later(void (*free_fn)(void*), void* object);

// Has the free memory the allocator holds given back to the system (see
// zt_compat_give_back_memory) by the worker once it has nothing left to free:
// after a large free done in place, a stop or the end of a run, so that the
// thread that freed does not pay for the walk. Asks made while the worker is
// busy come to one give back. Where no worker can be had, memory is given
// back here.
void zt_let_go_give_back();

// Waits until every task handed over, and every give back asked for, is
// done. When the process-wide interrupt is up (a quit), waits at most a short
// while and leaves what remains to the end of the process. Called at the end of the program (and registered to
// run at exit once a task was handed over).
void zt_let_go_drain();

// How many tasks are handed over and not done yet (waiting or running).
size_t zt_let_go_pending();
