// What the file tests save and look at: the picture a file holds before a
// save and the one saved over it.
#pragma once

#include "bmp_test_files.h"

namespace bmptest {

// The picture that files hold before a save (4.5 MiB as a file), and the
// one saved over them (3 MiB): both need large blocks.
inline const Surface& oldPicture() {
    static const Surface s = pictureSurface(1024, 1536);
    return s;
}
inline const Surface& newPicture() {
    static const Surface s(1024, 1024, 0xFF20C0E0u);
    return s;
}

}  // namespace bmptest
