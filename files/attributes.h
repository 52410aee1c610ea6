// What a replacement must carry over from the file it replaces so that
// nobody can tell it was replaced: owner, group, mode and extended
// attributes (user attributes, the POSIX ACL, file capabilities, security
// labels).
#pragma once

#include <sys/stat.h>

#include <string>

namespace files {

// Gives the open new file `to` the owner, group and mode of `old`. False
// when they cannot be given (another's file, a group the user is not in).
bool CopyOwnerAndMode(const struct stat& old, int to);

// Gives the open new file `to` exactly the extended attributes of the file
// named `from`, and then `old`'s mode again (an ACL sets the group bits).
// False when one cannot be read, set or removed. A write by an unprivileged
// process removes file capabilities and the set-user and set-group bits:
// call it again after the bytes are written.
bool CopyAttributes(const std::string& from, const struct stat& old, int to);

}  // namespace files
