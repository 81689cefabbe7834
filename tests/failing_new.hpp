// An operator new that fails when told to, for the programs that replace
// it (failing_new.cpp): so that the allocation that fails can be chosen.
#pragma once

#include <atomic>

// Allocations this thread has left before one fails; -1: none fails.
extern thread_local long allocations_left;

// The same for every thread at once, counted across them; -1: none fails.
extern std::atomic<long> shared_allocations_left;
