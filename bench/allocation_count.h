#pragma once
// Heap allocations made through operator new, counted, for the benches that report allocations
// per frame. A bench that includes this header gets allocation_count.cpp linked in, which
// replaces the global operators.

#include <cstdint>

namespace vantrok::bench {

// Every thread's allocations so far.
uint64_t AllocationsInProcess();
// The calling thread's allocations so far.
uint64_t AllocationsOnThisThread();

} // namespace vantrok::bench
