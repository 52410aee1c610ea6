// O_TMPFILE, linkat and rename, with the fallbacks for file systems without
// unnamed files.
#include "made_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace files {

bool MadeFile::create(const std::string& folder, mode_t mode, const std::string& fallbackName) {
    folder_ = folder;
    fd_ = Descriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_.valid()) return identify();
    // A file system or kernel without unnamed files.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    if (fallbackName.empty())
        return withTemporaryName([&](const std::string& name) {
            fd_ = Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            return fd_.valid();
        });
    fd_ = Descriptor(::open(fallbackName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd_.valid()) return false;
    name_ = fallbackName;
    return identify();
}

bool MadeFile::identify() {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return false;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

// With the right to read any file, straight from the descriptor; otherwise
// through /proc. linkat never replaces a name that exists.
bool MadeFile::link(const std::string& name) {
    if (!name_.empty()) return name_ == name || (errno = EEXIST, false);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(fd_.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0 &&
        (errno == EEXIST ||
         ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0))
        return false;
    name_ = name;
    return true;
}

bool MadeFile::linkTemporarily() {
    if (!name_.empty()) return true;
    return withTemporaryName([&](const std::string& name) { return link(name); });
}

// The process id and a count make the name unique among our own saves;
// `make` refuses (EEXIST) a name that another program took.
template <class Make>
bool MadeFile::withTemporaryName(Make make) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder_ + "/.grafedit-save-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + ".tmp";
        if (make(name)) {
            name_ = name;
            return identify();
        }
        if (errno != EEXIST) break;
    }
    return false;
}

bool MadeFile::close() {
    if (fd_.close()) return true;
    discard();
    return false;
}

bool MadeFile::renameOver(const std::string& target) {
    if (::rename(name_.c_str(), target.c_str()) == 0) {
        name_.clear();
        return true;
    }
    discard();
    return false;
}

void MadeFile::discard() {
    if (fd_.valid()) fd_.close();
    if (name_.empty()) return;
    const std::string name = std::exchange(name_, std::string());
    struct stat now {};
    if (::lstat(name.c_str(), &now) != 0 || now.st_dev != dev_ || now.st_ino != ino_) return;
    if (::unlink(name.c_str()) == 0 || errno != EPERM) return;
    // Given away in a sticky folder, the file may be removed only by its
    // owner: take it back first.
    if (::chown(name.c_str(), ::geteuid(), ::getegid()) == 0) ::unlink(name.c_str());
}

}  // namespace files
