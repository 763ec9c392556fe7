#pragma once

#include <cstddef>

namespace lumivane::tool {

// Sets the heap up so that the next `bytes` of allocations, large blocks included, come from
// memory that the kernel may back with 2 MiB pages. The tool is a short process that touches tens
// of megabytes of fresh memory once (the JSON reader's buffers for a 2 MiB text alone are about
// 28 MB of address space): on a virtual machine every 4 KiB page of it costs a fault that takes
// longer than the work done in it. Only a hint: where the kernel or the allocator does not go
// along, memory comes as before.
void reserveHugePageHeap(std::size_t bytes);

} // namespace lumivane::tool
