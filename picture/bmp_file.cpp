// Reading and writing picture files by full path, with the messages that the
// error display shows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bmp.h"
#include "bmp_source.h"

namespace {

[[noreturn]] void cannotOpen(const std::string& path) {
    throw PictureError("Unable to open file \"" + path + "\"");
}
[[noreturn]] void cannotCreate(const std::string& path) {
    throw PictureError("Unable to create file \"" + path + "\"");
}
[[noreturn]] void readFailed() { throw PictureError("Stream read error"); }
[[noreturn]] void writeFailed() { throw PictureError("Stream write error"); }
[[noreturn]] void noMemoryToRead(const std::string& path) {
    throw PictureError("Not enough memory to read the file \"" + path + "\"");
}
[[noreturn]] void noMemoryToSave(const std::string& path) {
    throw PictureError("Not enough memory to save the file \"" + path + "\"");
}

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports whether the close succeeded (a write error can
    // first show up here).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens without waiting for the other end of a FIFO, which a plain open
// would do for as long as none comes, with the window frozen. Once open,
// reads and writes wait for their bytes as usual. -1 when it cannot be
// opened.
int openWithoutWaiting(const std::string& path, int flags) {
    Fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666));
    const int now = fd.get() < 0 ? -1 : ::fcntl(fd.get(), F_GETFL);
    if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}

// ---------------------------------------------------------------- reading

// The whole file's bytes. The buffer is not zeroed first: the read fills it.
struct FileBytes {
    MemoryBlock block;
    std::size_t size = 0;
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(block.data()); }
};

// A buffer for the file's bytes. Should memory run short while `spare` (the
// previous picture's memory, kept for the next one) is still held, the spare
// goes first.
MemoryBlock readBuffer(std::size_t bytes, MemoryBlock& spare, const std::string& path) {
    try {
        return MemoryBlock(bytes);
    } catch (const std::bad_alloc&) {
        if (spare.size() == 0) noMemoryToRead(path);
    }
    spare = MemoryBlock();
    try {
        return MemoryBlock(bytes);
    } catch (const std::bad_alloc&) {
        noMemoryToRead(path);
    }
}

// Reads until the end of the file (a regular file's size is only a hint, it
// may change while we read), or until `limit` bytes.
FileBytes readAll(int fd, std::size_t sizeHint, std::uint64_t limit, MemoryBlock& spare,
                  const std::string& path) {
    FileBytes out;
    const std::uint64_t first = sizeHint > 0 ? std::uint64_t(sizeHint) + 1 : 65536;
    out.block = readBuffer(std::size_t(std::min(first, limit)), spare, path);
    for (;;) {
        if (out.size == limit) return out;
        if (out.size == out.block.size()) {
            if (out.size > std::size_t(-1) / 2) noMemoryToRead(path);
            MemoryBlock bigger =
                readBuffer(std::size_t(std::min<std::uint64_t>(out.size * 2, limit)), spare, path);
            std::memcpy(bigger.data(), out.block.data(), out.size);
            out.block = std::move(bigger);
        }
        auto* const at = static_cast<std::uint8_t*>(out.block.data()) + out.size;
        const ssize_t n = ::read(fd, at, out.block.size() - out.size);
        if (n < 0) {
            if (errno == EINTR) continue;
            readFailed();
        }
        if (n == 0) return out;
        out.size += std::size_t(n);
    }
}

void load(Surface& surface, const std::string& path) {
    struct stat st {};
    Fd fd(OpenForReading(path, st));
    // The surface is emptied now; its memory waits for the next picture and
    // is freed if the file is refused.
    MemoryBlock previous = surface.takeMemory();
    if (S_ISREG(st.st_mode)) {
        // Read in order through the reader's own buffer, never whole.
        FdSource file(fd.get());
        BmpInput input(file);
        if (input.view(0, 1).empty()) return;
        surface = DecodeBmp(input, std::move(previous));
        return;
    }
    // A device is read to its end first. Glue until the file layer gives
    // the reader its source of a stream.
    const FileBytes bytes =
        readAll(fd.get(), 0, std::numeric_limits<std::uint64_t>::max(), previous, path);
    fd.close();
    if (bytes.size == 0) return;
    surface = DecodeBmp({bytes.data(), bytes.size}, std::move(previous));
}

// ---------------------------------------------------------------- writing

// The picture's encoder, made once, when first needed: after the file is
// known to be creatable, before any byte of it changes (it checks the size
// and takes its buffer).
class Encoded {
public:
    explicit Encoded(const Surface& surface) : surface_(surface) {}
    const BmpEncoder& encoder() {
        if (!encoder_) encoder_.emplace(surface_);
        return *encoder_;
    }

private:
    const Surface& surface_;
    std::optional<BmpEncoder> encoder_;
};

// The encoder's pieces written to a descriptor; a failed write stops the
// encoder with the write's errno.
class FdSink final : public files::ByteSink {
public:
    struct Failed {
        int error;
    };
    explicit FdSink(int fd) : fd_(fd) {}
    void write(std::span<const std::uint8_t> bytes) override {
        const std::uint8_t* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Failed{errno};
            }
            p += n;
            left -= std::size_t(n);
        }
    }

private:
    int fd_;
};

// False, with errno set, when a write fails.
bool writeAll(int fd, const BmpEncoder& encoder) {
    FdSink sink(fd);
    try {
        encoder.write(sink);
    } catch (const FdSink::Failed& failed) {
        errno = failed.error;
        return false;
    }
    return true;
}

// Whether an error says that the disk (or the user's quota, or the
// file-size limit) has no room for the bytes.
bool noRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Makes sure that `size` bytes fit in the regular file before any of its
// bytes is changed. False when they do not (full disk, quota, file-size
// limit); the file is then as it was. A file system that cannot reserve
// space is written without.
bool reserve(int fd, off_t oldSize, off_t size) {
    int error;
    do error = ::posix_fallocate(fd, 0, size);
    while (error == EINTR);
    if (noRoom(error)) {
        // A reservation that failed part-way may have lengthened the file.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && now.st_size != oldSize) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, oldSize);
        }
        errno = error;
        return false;
    }
    // A file-size limit stops every write past it, also inside a file that
    // is already that long, where reserving had nothing to refuse.
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        rlim_t(size) <= limit.rlim_cur)
        return true;
    errno = EFBIG;
    return false;
}

// Removes the file that the save made when the save fails.
class MadeFile {
public:
    MadeFile(const std::string& path, int fd) : fd_(fd) {
        // Where a link led: the file's own name, now that it exists.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;
    void keep() { path_.clear(); }
    ~MadeFile() {
        struct stat byName {}, byFd {};
        if (!path_.empty() && ::stat(path_.c_str(), &byName) == 0 && ::fstat(fd_, &byFd) == 0 &&
            byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino)
            ::unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_;
};

enum class Make { No, Yes };

// Writes over the file itself, for what cannot be replaced: devices, FIFOs,
// a link's target that is not there yet (made here), files whose owner,
// group, other names or attributes a replacement would not keep, and a disk
// without room for a second copy. The picture is encoded and its room
// reserved before a byte of the file changes; then it is written from the
// start and the file cut to its length.
void writeInPlace(const std::string& path, Encoded& encoded, Make make) {
    // A FIFO without a reader, or a socket, refuses at once (ENXIO).
    Fd fd(openWithoutWaiting(path, O_WRONLY | (make == Make::Yes ? O_CREAT : 0)));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) cannotCreate(path);
    std::optional<MadeFile> made;
    if (make == Make::Yes && S_ISREG(st.st_mode) && st.st_size == 0) made.emplace(path, fd.get());

    const BmpEncoder& bytes = encoded.encoder();
    if (S_ISREG(st.st_mode)) {
        const auto size = off_t(bytes.size());
        if (!reserve(fd.get(), st.st_size, size)) writeFailed();
        // From here on the old bytes are overwritten. With the room reserved
        // only an I/O error can still stop the write part-way (or a full
        // disk on a file system that cannot reserve, or that copies every
        // block it rewrites): the one case in which a failed save leaves a
        // damaged file.
        if (!writeAll(fd.get(), bytes) || ::ftruncate(fd.get(), size) != 0 ||
            ::fsync(fd.get()) != 0)
            writeFailed();
    } else if (!writeAll(fd.get(), bytes)) {
        // A reader that went away gives EPIPE: the program ignores SIGPIPE.
        writeFailed();
    }
    if (!fd.close()) writeFailed();
    if (made) made->keep();
}

// The names of a file's extended attributes; `list` is listxattr or
// flistxattr bound to the file. Nothing when they cannot be read; none
// where the file system keeps no attributes.
template <class List>
std::optional<std::vector<std::string>> attributeNames(List list) {
    std::vector<char> buffer;
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        buffer.resize(std::size_t(size));
        const ssize_t got = list(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < buffer.size();) {
        names.emplace_back(buffer.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// One attribute's value; `get` is getxattr or fgetxattr bound to the file
// and the name.
template <class Get>
std::optional<std::string> attributeValue(Get get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(std::size_t(size), '\0');
        const ssize_t got = get(value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

// Gives the new file `to` exactly the extended attributes of the old file
// `from`: user attributes, the POSIX access ACL (which sets the group-class
// bits of the mode to its mask), file capabilities, security labels. They
// are set after the bytes are written, since a write removes a file's
// capabilities. False when one cannot be read, set or removed.
bool copyAttributes(const std::string& from, int to) {
    const char* const old = from.c_str();
    const auto had = attributeNames([&](char* list, std::size_t size) {
        return ::listxattr(old, list, size);
    });
    const auto has = attributeNames([&](char* list, std::size_t size) {
        return ::flistxattr(to, list, size);
    });
    if (!had || !has) return false;
    for (const std::string& name : *had) {
        const auto value = attributeValue([&](void* v, std::size_t size) {
            return ::getxattr(old, name.c_str(), v, size);
        });
        if (!value) return false;
        const auto now = attributeValue([&](void* v, std::size_t size) {
            return ::fgetxattr(to, name.c_str(), v, size);
        });
        if (now != value && ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    // What the new file got from its folder alone (a default ACL) goes.
    for (const std::string& name : *has)
        if (std::find(had->begin(), had->end(), name) == had->end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    return true;
}

// A new file beside the target, removed again unless it replaces the target.
// Where the file system allows, it has no name while it is written, so a
// kill leaves nothing behind; it is named just before the rename.
class TempFile {
public:
    // Creates it in `folder` with the permissions `mode` (the umask applies);
    // false, with errno set, when the folder does not let us create one.
    bool create(const std::string& folder, mode_t mode) {
        folder_ = folder;
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) return true;
        // A file system or kernel without unnamed files: a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        return makeName([&](const std::string& name) {
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return fd_ >= 0;
        });
    }
    int fd() const { return fd_; }
    // Gives the unnamed file its name beside the target: with the right to
    // read any file, straight from the descriptor, otherwise through /proc.
    bool name() {
        if (!path_.empty()) return true;
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        return makeName([&](const std::string& name) {
            return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                   (errno != EEXIST &&
                    ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
        });
    }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    bool replace(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        return true;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (path_.empty() || ::unlink(path_.c_str()) == 0 || errno != EPERM) return;
        // Given away in a sticky folder, the file may be removed only by its
        // owner: take it back first.
        if (::chown(path_.c_str(), ::geteuid(), ::getegid()) == 0) ::unlink(path_.c_str());
    }

private:
    // The process id and a count make the name unique among our own saves;
    // `make` refuses (EEXIST) a name that another program took.
    template <class Make>
    bool makeName(Make make) {
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = folder_ + "/.grafedit-save-" + std::to_string(::getpid()) +
                                     "-" + std::to_string(counter++) + ".tmp";
            if (make(name)) {
                path_ = name;
                return true;
            }
            if (errno != EEXIST) break;
        }
        return false;
    }

    std::string folder_, path_;
    int fd_ = -1;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// After a rename, the folder's new entry reaches the disk only when the
// folder itself is synced. A folder that cannot be opened for reading
// cannot be synced, and a file system that syncs no folders says so
// (EINVAL); neither is an error of the save.
void syncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0 && ::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        writeFailed();
}

// Writes the picture to a new file beside `target` and renames it over the
// target once it is complete and synced, so a failure leaves the target as
// it was. `old` is the file there now, if any: its replacement must keep its
// owner, group, mode and extended attributes, and it must have no other
// name. False when that cannot be, when the disk has no room for the new
// file beside the old one, or when the rename is refused (a sticky folder,
// for one): then the file is to be written in place.
bool replaceByRename(const std::string& path, const std::string& target, const struct stat* old,
                     Encoded& encoded) {
    if (old && old->st_nlink > 1) return false;
    TempFile temp;
    if (!temp.create(folderOf(target), old ? 0600 : 0666)) {
        // A folder that lets nobody add files may still hold a writable file.
        if (old && (errno == EACCES || errno == EPERM || errno == EROFS)) return false;
        cannotCreate(path);
    }
    if (old) {
        // Only a privileged process may give a file away, and only a member
        // of a group may give a file to it. The mode is set after the owner,
        // which clears the set-user and set-group bits, and only when it
        // differs: a file given away may no longer be ours to change.
        struct stat made {};
        if (::fchown(temp.fd(), old->st_uid, old->st_gid) != 0 || ::fstat(temp.fd(), &made) != 0)
            return false;
        if ((made.st_mode & 07777) != (old->st_mode & 07777) &&
            ::fchmod(temp.fd(), old->st_mode & 07777) != 0)
            return false;
    }
    const BmpEncoder& bytes = encoded.encoder();
    const auto size = off_t(bytes.size());
    if (!reserve(temp.fd(), 0, size) || !writeAll(temp.fd(), bytes)) {
        // The old file's own blocks may still take the picture.
        if (old && noRoom(errno)) return false;
        writeFailed();
    }
    if (old) {
        // A write by an unprivileged process clears the set-user and
        // set-group bits; the old file's attributes come last, as a write
        // would remove its capabilities.
        struct stat written {};
        if (!copyAttributes(target, temp.fd()) || ::fstat(temp.fd(), &written) != 0 ||
            ((written.st_mode & 07777) != (old->st_mode & 07777) &&
             ::fchmod(temp.fd(), old->st_mode & 07777) != 0))
            return false;
    }
    if (::fsync(temp.fd()) != 0) writeFailed();
    if (!temp.name()) {
        if (!old) cannotCreate(path);
        return false;
    }
    if (!temp.close()) writeFailed();
    if (temp.replace(target)) {
        syncFolder(folderOf(target));
        return true;
    }
    if (!old) cannotCreate(path);
    return false;
}

void save(const Surface& surface, const std::string& path) {
    if (path.empty() || path.back() == '/') cannotCreate(path);
    Encoded encoded(surface);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) cannotCreate(path);
        struct stat link {};
        // A link to a file not there yet: the file is made where it points.
        if (::lstat(path.c_str(), &link) == 0) return writeInPlace(path, encoded, Make::Yes);
        replaceByRename(path, path, nullptr, encoded);
        return;
    }
    if (S_ISDIR(st.st_mode)) cannotCreate(path);
    if (!S_ISREG(st.st_mode)) return writeInPlace(path, encoded, Make::No);
    // A read-only file is refused even when the process could write it
    // anyway (as root can).
    if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) cannotCreate(path);
    // Through a symbolic link the file it names is replaced, not the link;
    // where that file cannot be named, it is written in place.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (!real || !replaceByRename(path, real.get(), &st, encoded))
        writeInPlace(path, encoded, Make::No);
}

}  // namespace

// Opens the file for reading without ever waiting: a FIFO (which would
// wait for a writer) or a socket is refused, and so is a folder, which opens
// but is no file to load. Only regular files and, where taken, character
// devices are read.
int OpenForReading(const std::string& path, struct stat& st, Readable what) {
    Fd fd(openWithoutWaiting(path, O_RDONLY));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || (what == Readable::FilesAndDevices && S_ISCHR(st.st_mode))))
        cannotOpen(path);
    return fd.release();
}

void LoadFromFile(Surface& surface, const std::string& path) {
    try {
        load(surface, path);
    } catch (const std::bad_alloc&) {
        noMemoryToRead(path);
    }
}

// A save never destroys the file that was there: the new bytes go to a file
// beside it, which replaces it only once they are all written and synced;
// what cannot be replaced that way is written in place, after its room is
// reserved.
void SaveToFile(const Surface& surface, const std::string& path) {
    try {
        save(surface, path);
    } catch (const std::bad_alloc&) {
        noMemoryToSave(path);
    }
}
