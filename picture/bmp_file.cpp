// Reading and writing picture files by full path, with the messages that the
// error display shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "bmp.h"

namespace {

[[noreturn]] void cannotOpen(const std::string& path) {
    throw PictureError("Unable to open file \"" + path + "\"");
}
[[noreturn]] void cannotCreate(const std::string& path) {
    throw PictureError("Unable to create file \"" + path + "\"");
}
[[noreturn]] void readFailed() { throw PictureError("Stream read error"); }
[[noreturn]] void writeFailed() { throw PictureError("Stream write error"); }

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

// The whole file's bytes. The buffer is not zeroed first: the read fills it.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
};

// Reads until the end of the file (a regular file's size is only a hint, it
// may change while we read); false on a read error.
bool readAll(int fd, std::size_t sizeHint, FileBytes& out) {
    std::size_t capacity = sizeHint > 0 ? sizeHint + 1 : 65536;
    out.data.reset(new std::uint8_t[capacity]);
    for (;;) {
        if (out.size == capacity) {
            std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[capacity * 2]);
            std::copy_n(out.data.get(), out.size, bigger.get());
            out.data = std::move(bigger);
            capacity *= 2;
        }
        const ssize_t n = ::read(fd, out.data.get() + out.size, capacity - out.size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.size += std::size_t(n);
    }
}

bool writeAll(int fd, const BmpBytes& bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// Writes in place: special files such as devices cannot be replaced.
void writeInPlace(const Surface& surface, const std::string& path, int flags) {
    Fd fd(::open(path.c_str(), flags | O_CLOEXEC, 0666));
    if (fd.get() < 0) cannotCreate(path);
    const BmpBytes bytes = EncodeBmp(surface);
    if (!writeAll(fd.get(), bytes) || !fd.close()) writeFailed();
}

// A new file beside the target, removed again unless it replaces the target.
class TempFile {
public:
    // Creates it in `folder` with the permissions `mode` (the umask applies);
    // false when the folder does not let us create one.
    bool create(const std::string& folder, mode_t mode) {
        static std::atomic<unsigned> counter{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const unsigned long tag = static_cast<unsigned long>(now) ^
                                      (static_cast<unsigned long>(::getpid()) << 20) ^
                                      (counter++ * 2654435761u);
            path_ = folder + "/.grafedit-save-" + std::to_string(tag % 1000000000u) + ".tmp";
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ >= 0) return true;
            if (errno != EEXIST) break;
        }
        path_.clear();
        return false;
    }
    int fd() const { return fd_; }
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
        if (!path_.empty()) ::unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_ = -1;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void LoadFromFile(Surface& surface, const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A folder opens for reading here, but it is no file to load.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) cannotOpen(path);

    surface = Surface();
    FileBytes bytes;
    if (!readAll(fd.get(), S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0, bytes))
        readFailed();
    fd.close();
    if (bytes.size == 0) return;
    surface = DecodeBmp({bytes.data.get(), bytes.size});
    // The display repaints what changed: after an open, all of it.
    surface.markAllChanged();
}

// A save never destroys the file that was there: the new bytes go to a file
// beside it, which replaces it only once they are all written and synced.
// Devices and other special files are written in place.
void SaveToFile(const Surface& surface, const std::string& path) {
    if (path.empty() || path.back() == '/') cannotCreate(path);

    // Through a symbolic link the file it names is replaced, not the link.
    std::string target = path;
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) cannotCreate(path);
    if (exists) {
        if (S_ISDIR(st.st_mode)) cannotCreate(path);
        if (!S_ISREG(st.st_mode)) return writeInPlace(surface, path, O_WRONLY | O_TRUNC);
        // A read-only file is refused even when the process could write it
        // anyway (as root can).
        if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) cannotCreate(path);
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    } else {
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0)  // a link to a file not there yet
            return writeInPlace(surface, path, O_WRONLY | O_CREAT | O_TRUNC);
    }

    TempFile temp;
    if (!temp.create(folderOf(target), exists ? 0600 : 0666)) {
        // A folder that lets nobody add files may still hold a writable file:
        // then the file can only be written in place.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return writeInPlace(surface, path, O_WRONLY | O_TRUNC);
        cannotCreate(path);
    }
    if (exists) {
        // The replacement keeps the permissions (and, where allowed, the
        // owner) of the file it replaces.
        // Only a privileged process may give a file away; otherwise the new
        // file stays ours.
        [[maybe_unused]] const int chowned = ::fchown(temp.fd(), st.st_uid, st.st_gid);
        [[maybe_unused]] const int chmodded = ::fchmod(temp.fd(), st.st_mode & 07777);
    }
    const BmpBytes bytes = EncodeBmp(surface);
    if (!writeAll(temp.fd(), bytes) || ::fsync(temp.fd()) != 0 || !temp.close()) writeFailed();
    if (!temp.replace(target)) cannotCreate(path);
}
