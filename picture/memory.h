// Memory policy of the picture layer (internal).
#pragma once

namespace picture_detail {

// Makes large blocks, such as a picture's pixels or a file's bytes, stay with
// the allocator for reuse when freed, instead of going back to the system.
// Called before such allocations; only the first call does anything.
void keepLargeBuffersForReuse();

}  // namespace picture_detail
