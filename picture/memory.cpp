#include "memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace picture_detail {

// Every open and save allocates a buffer of the picture's size and frees the
// previous one. glibc serves large blocks with fresh mappings and unmaps them
// when freed (its mapping threshold cannot be raised above 32 MiB), so each
// 4096 x 4096 open or save would fault in every page of 50 to 70 MiB again;
// on virtual machines a page fault can cost tens of microseconds, far more
// than decoding or encoding the page. Serving every block from the heap, and
// not trimming the heap when blocks are freed, lets the next picture reuse
// the pages. The price is that the process keeps its peak heap.
void keepLargeBuffersForReuse() {
#if defined(__GLIBC__)
    static const bool done = [] {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)done;
#endif
}

}  // namespace picture_detail
