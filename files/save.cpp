// The save: finds its way as save.h says, by trying each step on the real
// folder and file, then acts on it. Every way reserves the room for the
// bytes before writing the first.
#include "save.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "attributes.h"
#include "descriptor.h"
#include "file_error.h"
#include "made_file.h"
#include "output.h"
#include "room.h"
#include "save_points.h"

namespace files {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a save writes: its own name, symbolic links followed, and what
// is there now.
struct Target {
    std::string name;  // empty when an existing file cannot be named
    std::optional<struct stat> old;
};

// Follows the links of `path`. A link to a file that is not there names the
// new file, made where the link points. None when the name cannot be looked
// up (no access, a loop of links).
std::optional<Target> findTarget(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                               &std::free);
        return Target{real ? std::string(real.get()) : std::string(), st};
    }
    if (errno != ENOENT) return std::nullopt;
    std::string name = path;
    for (int links = 0; links < 40; ++links) {
        struct stat link {};
        if (::lstat(name.c_str(), &link) != 0)
            return errno == ENOENT ? std::optional<Target>(Target{name, std::nullopt}) : std::nullopt;
        if (!S_ISLNK(link.st_mode)) return std::nullopt;  // it appeared meanwhile
        std::string to(std::size_t(link.st_size) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), to.data(), to.size());
        if (n < 0 || std::size_t(n) >= to.size()) return std::nullopt;
        to.resize(std::size_t(n));
        name = to.starts_with('/') ? to : folderOf(name) + "/" + to;
    }
    return std::nullopt;
}

bool hasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// In a sticky folder only the file's owner, the folder's owner and a process
// with CAP_FOWNER may rename over a file.
bool stickyFolderRefusesRename(const std::string& folder, const struct stat& old) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return true;
    const uid_t me = ::geteuid();
    return (dir.st_mode & S_ISVTX) && me != old.st_uid && me != dir.st_uid &&
           !hasCapability(CAP_FOWNER);
}

// After a rename or a link the folder's new entry reaches the disk only
// when the folder itself is synced. The save has happened by then: a folder
// that cannot be synced is no failure of it.
void syncFolder(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) [[maybe_unused]] const int synced = ::fsync(fd.get());
}

class Saving {
public:
    Saving(const std::string& path, SaveContent& content, SaveDecision* decided)
        : path_(path), content_(content), decided_(decided) {}

    void run() {
        decide(SaveWay::Refuse, Because::CannotCreate);  // until a way is found
        if (path_.empty() || path_.back() == '/') refuse(Because::CannotCreate);
        std::optional<Target> target = findTarget(path_);
        if (!target) refuse(Because::CannotCreate);
        target_ = std::move(*target);
        if (!target_.old) return newFile();
        const struct stat& old = *target_.old;
        if (S_ISDIR(old.st_mode)) refuse(Because::CannotCreate);
        if (!S_ISREG(old.st_mode)) return inPlace(Because::SpecialFile);
        // A read-only file is refused even when the process could write it
        // anyway (as root can).
        if (::access(path_.c_str(), W_OK) != 0 || (old.st_mode & 0222) == 0)
            refuse(Because::CannotCreate);
        if (target_.name.empty()) return inPlace(Because::Folder);
        if (old.st_nlink > 1) return inPlace(Because::SecondName);
        if (stickyFolderRefusesRename(folderOf(target_.name), old)) return inPlace(Because::Folder);
        replace();
    }

private:
    void decide(SaveWay way, Because because) {
        if (decided_) *decided_ = {way, because};
    }
    [[noreturn]] void refuse(Because because) {
        decide(SaveWay::Refuse, because);
        if (because == Because::FullDisk) WriteFailed();
        CannotCreate(path_);
    }
    std::uint64_t size() {
        if (!size_) size_ = content_.size();
        return *size_;
    }
    void write(int fd) {
        OutputSink sink(fd, size());
        content_.writeTo(sink);
        sink.finish();
    }

    void newFile() {
        MadeFile made;
        if (!made.create(folderOf(target_.name), 0666, target_.name))
            refuse(NoRoom(errno) ? Because::FullDisk : Because::CannotCreate);
        if (Reserve(made.fd(), size()) == Reserved::NoRoom) refuse(Because::FullDisk);
        decide(SaveWay::NewFile, Because::Nothing);
        PassPoint("created");
        write(made.fd());
        if (::fsync(made.fd()) != 0) WriteFailed();
        PassPoint("synced");
        if (!made.link(target_.name)) {
            if (errno == EEXIST) CannotCreate(path_);  // never over a file that appeared
            WriteFailed();
        }
        PassPoint("named");
        if (!made.close()) WriteFailed();
        made.keep();
        syncFolder(folderOf(target_.name));
    }

    // A replacement, or the way left when none can be made, taken once the
    // made file is gone: a kill part-way through a write in place leaves no
    // made file beside the old one (one that has a name where unnamed files
    // are not), and the blocks that its reservation took are back.
    void replace() {
        const std::optional<Because> left = replacement();
        if (left == Because::FullDisk)
            fullDisk();
        else if (left)
            inPlace(*left);
    }

    std::optional<Because> replacement() {
        const struct stat& old = *target_.old;
        const std::string folder = folderOf(target_.name);
        MadeFile made;
        if (!made.create(folder, 0600, std::string())) {
            if (NoRoom(errno)) return Because::FullDisk;
            if (errno == EACCES || errno == EPERM || errno == EROFS) return Because::Folder;
            refuse(Because::CannotCreate);
        }
        if (!CopyOwnerAndMode(old, made.fd())) return Because::Owner;
        if (!CopyAttributes(target_.name, old, made.fd())) return Because::Attributes;
        if (Reserve(made.fd(), size()) == Reserved::NoRoom) return Because::FullDisk;
        decide(SaveWay::Replace, Because::Nothing);
        PassPoint("created");
        write(made.fd());
        // A write took the capabilities and the set-user and set-group bits.
        if (!CopyAttributes(target_.name, old, made.fd()) || ::fsync(made.fd()) != 0) WriteFailed();
        PassPoint("synced");
        if (!made.linkTemporarily()) WriteFailed();
        PassPoint("named");
        if (!made.close() || !made.renameOver(target_.name)) WriteFailed();
        PassPoint("renamed");
        syncFolder(folder);
        return std::nullopt;
    }

    // No room for a second copy: the old file's own blocks take the new
    // bytes, where they can be reserved and are rewritten where they lie.
    void fullDisk() {
        Descriptor fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid()) refuse(Because::CannotCreate);
        if (!RewritesInPlace(fd.get()) ||
            Reserve(fd.get(), size()) != Reserved::Yes)
            refuse(Because::FullDisk);
        decide(SaveWay::InPlace, Because::FullDisk);
        writeOver(std::move(fd), true);
    }

    void inPlace(Because because) {
        // A FIFO without a reader, or a socket, refuses at once (ENXIO).
        Descriptor fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) refuse(Because::CannotCreate);
        const bool regular = S_ISREG(st.st_mode);
        if (regular) {
            const int flags = ::fcntl(fd.get(), F_GETFL);
            if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) WriteFailed();
            // Where room cannot be reserved at all, the write goes unprotected.
            if (Reserve(fd.get(), size()) == Reserved::NoRoom)
                refuse(Because::FullDisk);
        }
        decide(SaveWay::InPlace, because);
        writeOver(std::move(fd), regular);
    }

    // From here on the old bytes are overwritten: an I/O error or a kill
    // part-way leaves a damaged file.
    void writeOver(Descriptor fd, bool regular) {
        size();
        PassPoint("created");
        write(fd.get());
        if (regular) {
            if (::ftruncate(fd.get(), off_t(size())) != 0 || ::fsync(fd.get()) != 0) WriteFailed();
            PassPoint("synced");
        }
        if (!fd.close()) WriteFailed();
    }

    const std::string& path_;
    SaveContent& content_;
    SaveDecision* decided_;
    Target target_;
    std::optional<std::uint64_t> size_;
};

}  // namespace

std::string Describe(SaveDecision d) {
    static const char* const ways[] = {"new file", "replace", "in place", "refuse"};
    static const char* const reasons[] = {"",           "second name", "owner",
                                          "folder",     "attributes",  "full disk",
                                          "special file", "cannot create"};
    std::string text = ways[int(d.way)];
    if (d.because != Because::Nothing) text += std::string(": ") + reasons[int(d.because)];
    return text;
}

void Save(const std::string& path, SaveContent& content, SaveDecision* decided) {
    Saving(path, content, decided).run();
}

}  // namespace files
