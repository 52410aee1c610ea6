// The named points that a save passes, in order: "created" (the file that
// takes the bytes exists, its room reserved, no byte written), "1/8" to
// "8/8" (each eighth of the bytes written), "synced" (the bytes are on the
// disk), "named" (the new file has a name in the folder) and "renamed" (it
// has replaced the old one). A replacement passes all of them, a new file
// all but "renamed", a write in place none after "synced".
//
// The program passes them doing nothing. The test build links a definition
// of its own in their place (tests/common/save_points_test.cpp), which can
// make the process kill itself at a point, so that a kill table lands
// exactly where it means to.
#pragma once

namespace files {

void PassPoint(const char* name);

}  // namespace files
