// The file a save makes before it has the target's name: unnamed where the
// file system allows, so that a failure or a kill before it is named leaves
// nothing behind.
// It keeps its own identity (device and inode), so that whatever name it
// was given is removed on failure by that name, and only when a look at the
// name (lstat) just before the removal finds this file there: a file that
// another program has put there by then stays. One put there between that
// look and the removal would be removed instead, as no system call removes
// a name only while it is a given file.
#pragma once

#include <sys/types.h>

#include <string>

#include "descriptor.h"

namespace files {

class MadeFile {
public:
    MadeFile() = default;
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;
    ~MadeFile() { discard(); }

    // Makes it in `folder` with `mode` (the umask applies). Where the file
    // system has no unnamed files it is made under `fallbackName` itself
    // (O_EXCL: never over a file that is there), or, when that is empty,
    // under a temporary name. False, with errno, when it cannot be made.
    bool create(const std::string& folder, mode_t mode, const std::string& fallbackName);
    int fd() const { return fd_.get(); }

    // Gives it the name `name` (a file of its own, not a link), which must
    // be free: false with EEXIST when a file has appeared there. Nothing to
    // do when it was made under that name.
    bool link(const std::string& name);
    // Gives it a temporary name beside the target, for the rename.
    bool linkTemporarily();
    // Closes it; when the close fails, its name is removed.
    bool close();
    // Renames it over `target`; its name is removed when that fails.
    bool renameOver(const std::string& target);
    // The file stays under its name.
    void keep() { name_.clear(); }
    // Closes it and removes its name, if it has one.
    void discard();

private:
    template <class Make>
    bool withTemporaryName(Make make);
    bool identify();

    std::string folder_, name_;
    Descriptor fd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace files
