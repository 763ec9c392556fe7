#include "huge_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace lumivane::tool {
namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
// The largest threshold glibc takes on a 64-bit system.
constexpr int largestMmapThreshold = 32 << 20;
constexpr int defaultTopPad = 128 << 10;

std::uintptr_t programBreak() {
    return reinterpret_cast<std::uintptr_t>(::sbrk(0));
}

// Set aside for the life of the process and never touched (so never given pages): it covers the
// heap up to a 2 MiB boundary, below which only small pages can back it. Kept reachable here, so
// leak checkers do not count it.
void* setAside = nullptr;

} // namespace

void reserveHugePageHeap(std::size_t bytes) {
    const auto reserve = static_cast<int>(
        std::min<std::size_t>(bytes, INT_MAX - hugePage) / hugePage * hugePage + hugePage);
    // Blocks up to 32 MiB come from the heap instead of a mapping of their own each (which would
    // need marking one by one and start anywhere in a 2 MiB page), and the heap keeps what is
    // freed.
    if (setAside || mallopt(M_MMAP_THRESHOLD, largestMmapThreshold) == 0 ||
        mallopt(M_TRIM_THRESHOLD, INT_MAX) == 0 || mallopt(M_TOP_PAD, reserve) == 0)
        return;
    // Taking the block set aside grows the heap by the whole reserve at once (the top pad),
    // before the region is marked: growth after the mark would come as a region of its own,
    // unmarked. So it must be more than the heap has free, and it must end below the boundary:
    // the allocator writes behind each block it carves, and a 2 MiB page with one small page in
    // it before the mark stays made of small pages.
    const std::uintptr_t start = programBreak();
    const std::size_t topFree = mallinfo2().keepcost;
    std::uintptr_t boundary = (start + hugePage - 1) & ~(hugePage - 1);
    while (boundary - start <= topFree)
        boundary += hugePage;
    setAside = std::malloc(boundary - start);
    mallopt(M_TOP_PAD, defaultTopPad);
    const std::uintptr_t end = programBreak() & ~(hugePage - 1);
    if (end > boundary)
        ::madvise(reinterpret_cast<void*>(boundary), end - boundary, MADV_HUGEPAGE);
}

} // namespace lumivane::tool
