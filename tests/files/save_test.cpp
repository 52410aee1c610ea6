// The save's decision, case by case, with what each case then leaves: the
// file's bytes, whether it is the same file, its owner, mode and attributes,
// and the folder's names. Each case runs in a forked child as the user it
// names (fault_child.h); the cases on a full disk mount a small file system
// of their own in the child's own mount namespace. Then a file that appears
// at the name while a new file is written, and every way of saving run in
// this process, where the sanitizer build looks for leaks; and which file
// systems rewrite a block where it lies.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_child.h"
#include "file_checks.h"
#include "folders.h"
#include "row_names.h"
#include "user_folder_test.h"
#include "file_error.h"
#include "room.h"
#include "save.h"
#include "save_points_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define GRAFEDIT_LEAK_CHECK 1
#endif

using namespace faults;
using namespace filechecks;
using namespace testsupport;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr uid_t kOtherUser = 65533;

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t(seed + i * 7 + (i >> 12));
    return b;
}
// The file there before a save (4.5 MiB), the one saved over it (3 MiB) and
// a small one (64 KiB), so that a 6 MiB disk takes one copy and not two.
const Bytes& oldBytes() {
    static const Bytes b = pattern(4608 * 1024, 1);
    return b;
}
const Bytes& newBytes() {
    static const Bytes b = pattern(3 * kMiB, 2);
    return b;
}
const Bytes& smallBytes() {
    static const Bytes b = pattern(64 * 1024, 3);
    return b;
}
// A file as long as the one saved over it, with other bytes.
const Bytes& sameSizeBytes() {
    static const Bytes b = pattern(3 * kMiB, 4);
    return b;
}

// The bytes a save writes, all but the last `unwritten` of them, though it
// announces them all; remembers whether the save asked their size, which it
// does only once it knows the file can be created.
class BytesContent final : public files::SaveContent {
public:
    explicit BytesContent(const Bytes& bytes, std::size_t unwritten = 0)
        : bytes_(bytes), unwritten_(unwritten) {}
    std::uint64_t size() override {
        asked = true;
        return bytes_.size();
    }
    void writeTo(files::ByteSink& sink) override {
        sink.write(std::span(bytes_).first(bytes_.size() - unwritten_));
    }
    bool asked = false;

private:
    const Bytes& bytes_;
    std::size_t unwritten_;
};

void put(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             std::streamsize(b.size()));
}
std::optional<Bytes> contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The folder's names, joined; our temporary name holds the process id,
// which the table cannot know.
std::string shownNames(const fs::path& folder) {
    std::vector<std::string> v = names(folder);
    for (std::string& name : v)
        if (name.starts_with(".grafedit-save-")) name = ".grafedit-save-(pid)-(n).tmp";
    return joined(v);
}

std::map<std::string, std::string> attributesAndOwner(const fs::path& p) {
    return attributes(p, true);
}


// The old file's blocks and modification time, and its file system's free
// blocks.
struct DiskRoom {
    blkcnt_t blocks = 0;
    std::uint64_t free = 0;  // bytes
    timespec modified{};
};

// What a case saves to and what was there.
struct Scene {
    fs::path folder, file;
    const Bytes* old = nullptr;  // none: no file there
    ino_t inodeBefore = 0;
    std::map<std::string, std::string> before;
    bool regular = true;  // false: a FIFO or device, whose bytes are not looked at
    std::optional<DiskRoom> room;  // looked at afterwards when taken before the save
};

DiskRoom roomOf(const Scene& s) {
    struct stat st {};
    struct statfs disk {};
    if (::stat(s.file.c_str(), &st) != 0 || ::statfs(s.folder.c_str(), &disk) != 0) return {};
    return {st.st_blocks, std::uint64_t(disk.f_bfree) * std::uint64_t(disk.f_bsize), st.st_mtim};
}

// The file's bytes, whether it is the same file, whether its owner, group,
// mode and attributes are as before, and the folder's names.
std::string outcome(const Scene& s) {
    if (!s.regular) return s.folder.empty() ? "" : shownNames(s.folder);
    const std::optional<Bytes> now = contents(s.file);
    const char* bytes = !now                 ? "no file"
                        : *now == newBytes() ? "new bytes"
                        : s.old && *now == *s.old ? "old bytes"
                                                  : "other bytes";
    std::string text = bytes;
    if (now && s.old) {
        text += inode(s.file) == s.inodeBefore ? ", same file" : ", replaced";
        text += attributesAndOwner(s.file) == s.before ? ", kept" : ", owner, mode or attributes changed";
    } else if (now) {
        text += ", made";
    }
    text += "; " + shownNames(s.folder);
    if (s.room) {
        const DiskRoom after = roomOf(s);
        const auto kib = [](std::int64_t n) { return std::to_string(n / 1024) + " KiB"; };
        text += after.blocks == s.room->blocks && after.free == s.room->free
                    ? "; blocks and free space kept"
                    : "; the file's blocks " + kib(std::int64_t(after.blocks - s.room->blocks) * 512) +
                          " more, free space " +
                          kib(std::int64_t(s.room->free) - std::int64_t(after.free)) + " less";
        const bool sameTime = after.modified.tv_sec == s.room->modified.tv_sec &&
                              after.modified.tv_nsec == s.room->modified.tv_nsec;
        text += sameTime ? ", modified when it was" : ", modified anew";
    }
    return text;
}

// A file system made by `make` (a mkfs command line) in a sparse file of
// `bytes` beside `at`, loop-mounted on it (the loop device goes with the
// mount).
bool mountImage(const fs::path& at, std::size_t bytes, const std::string& make) {
    const fs::path image = at.string() + ".img";
    {
        std::ofstream(image).close();
    }
    fs::resize_file(image, bytes);
    const std::string made = make + " " + image.string() + " >/dev/null 2>&1";
    const std::string mount = "mount -o loop " + image.string() + " " + at.string() + " 2>/dev/null";
    return std::system(made.c_str()) == 0 && ownMountNamespace() && std::system(mount.c_str()) == 0;
}
bool mountBtrfs(const fs::path& at) { return mountImage(at, 32 * kMiB, "mkfs.btrfs -q --mixed"); }
bool mountExt4(const fs::path& at) { return mountImage(at, 32 * kMiB, "mkfs.ext4 -q -F -b 4096"); }
// XFS with shared extents (reflink), at its smallest size.
bool mountXfs(const fs::path& at) { return mountImage(at, 300 * kMiB, "mkfs.xfs -q -m reflink=1"); }

// Fills the file system of `folder` until no byte more fits, then gives
// `leave` bytes back.
void fill(const fs::path& folder, std::size_t leave = 0) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const Bytes block(64 * 1024, 0x55);
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    if (leave > 0) [[maybe_unused]] const int cut = ::ftruncate(fd, std::max<off_t>(0, size - off_t(leave)));
    ::fsync(fd);
    ::close(fd);
}

enum class Needs { Nothing, Root };

struct Case {
    const char* name;
    Needs needs;
    Who who;
    // In the parent: what is there (made as root where the case needs it);
    // a reason to skip when the machine cannot make it.
    std::function<std::optional<std::string>(Scene&)> prepare;
    // In the child, before the save: a file system, a root folder or a
    // working folder of its own.
    std::function<std::optional<std::string>(Scene&)> enter;
    std::string expected;  // {file} stands for the path saved to
    // The system calls that the child's kernel answers otherwise during the
    // save. Where one is watched, the result ends with what the child noted:
    // the watched calls and the save's named points, in order.
    std::vector<Syscall> calls = {};
    // How many of its bytes the content leaves unwritten, though it
    // announces them.
    std::size_t unwritten = 0;
};

// Shown by its name where GoogleTest shows a row (a ctest name among them).
inline void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

std::optional<std::string> nothing(Scene&) { return std::nullopt; }

// An old file at the scene's name, the user's unless the case gives it away.
std::optional<std::string> oldFile(Scene& s, const Bytes& bytes, mode_t mode, uid_t uid, gid_t gid) {
    put(s.file, bytes);
    if (::chown(s.file.c_str(), uid, gid) != 0 || ::chmod(s.file.c_str(), mode) != 0)
        return "cannot give the file away";
    s.old = &bytes;
    s.inodeBefore = inode(s.file);
    s.before = attributesAndOwner(s.file);
    return std::nullopt;
}
auto own(mode_t mode = 0644) {
    return [mode](Scene& s) { return oldFile(s, oldBytes(), mode, userId(), userGroup()); };
}

std::optional<std::string> folderMode(Scene& s, mode_t mode, uid_t uid) {
    if (::chown(s.folder.c_str(), uid, uid) != 0 || ::chmod(s.folder.c_str(), mode) != 0)
        return "cannot change the folder";
    return std::nullopt;
}

// On a small disk mounted in the child: `disk` bytes, a filler of `filler`
// bytes, then the old file.
auto onTmpfs(std::size_t disk, std::size_t filler, const Bytes& old, const std::string& more = "") {
    return [=, &old](Scene& s) -> std::optional<std::string> {
        if (!mountTmpfs(s.folder, disk, more)) return "no tmpfs can be mounted here";
        if (filler > 0) put(s.folder / "filler", Bytes(filler, 0x55));
        return oldFile(s, old, 0644, ::getuid(), ::getgid());
    };
}

// The old file's blocks and the free space, taken once `enter` has made the
// scene, are looked at after the save.
auto roomLookedAt(std::function<std::optional<std::string>(Scene&)> enter) {
    return [enter](Scene& s) {
        auto skip = enter(s);
        if (!skip) s.room = roomOf(s);
        return skip;
    };
}

// A full XFS: it reserves room for the whole range anew, even where the old
// file's blocks are, so the old file's room cannot be reserved either.
std::optional<std::string> onFullXfs(Scene& s) {
    if (!mountXfs(s.folder)) return "no XFS can be made and mounted here";
    if (auto skip = oldFile(s, oldBytes(), 0644, 0, 0)) return skip;
    fill(s.folder, kMiB);
    return std::nullopt;
}

// A full ext4 holding `old`, with `leave` bytes given back. ext4 keeps what
// a refused fallocate allocated past the file's end until the file is
// truncated to its length.
auto onFullExt4(const Bytes& old, std::size_t leave = kMiB) {
    return [&old, leave](Scene& s) -> std::optional<std::string> {
        if (!mountExt4(s.folder)) return "no ext4 can be made and mounted here";
        if (auto skip = oldFile(s, old, 0644, 0, 0)) return skip;
        fill(s.folder, leave);
        return std::nullopt;
    };
}

// A tmpfs of 6 MiB holding a file as long as the one saved over it, and
// nothing more: the old file's own room is all there is.
std::optional<std::string> onTmpfsFullToTheFile(Scene& s) {
    if (!mountTmpfs(s.folder, 6 * kMiB)) return "no tmpfs can be mounted here";
    if (auto skip = oldFile(s, sameSizeBytes(), 0644, ::getuid(), ::getgid())) return skip;
    fill(s.folder);
    return std::nullopt;
}

// At the point "named" the folder becomes sticky and another's (kOtherUser),
// so that the rename of the named new file over the old one is refused.
std::optional<std::string> folderTurnsStickyWhenNamed(Scene& s) {
    savepoints::OnPoint([folder = s.folder](const char* point) {
        if (std::strcmp(point, "named") != 0) return;
        // Root without CAP_FOWNER changes the mode of its own folder only.
        [[maybe_unused]] const bool changed = ::chown(folder.c_str(), 0, 0) == 0 &&
                                              ::chmod(folder.c_str(), 01777) == 0 &&
                                              ::chown(folder.c_str(), kOtherUser, kOtherUser) == 0;
    });
    return std::nullopt;
}

// The user's file, with a second name.
std::optional<std::string> secondName(Scene& s) {
    auto skip = own()(s);
    fs::create_hard_link(s.file, s.folder / "second.bmp");
    s.before = attributesAndOwner(s.file);  // two links now
    return skip;
}

// A link to a file that is not there.
std::optional<std::string> danglingLink(Scene& s) {
    fs::create_symlink("target.bmp", s.file);
    return std::nullopt;
}

// The case's folder as the child's root: the file is saved directly in `/`.
std::optional<std::string> folderAsRoot(Scene& s) {
    if (::chroot(s.folder.c_str()) != 0 || ::chdir("/") != 0) return "no chroot here";
    s.folder = "/";
    s.file = "/picture.bmp";
    return std::nullopt;
}

// A relative name in a folder of one letter, from the case's folder.
std::optional<std::string> oneLetterFolder(Scene& s) {
    if (::chdir(s.folder.c_str()) != 0) return "cannot enter the folder";
    s.folder /= "d";
    s.file = "d/picture.bmp";
    return std::nullopt;
}
std::optional<std::string> makeOneLetterFolder(Scene& s) {
    const fs::path d = s.folder / "d";
    if (::mkdir(d.c_str(), 0755) != 0 || ::chown(d.c_str(), userId(), userGroup()) != 0)
        return "cannot make the folder";
    return std::nullopt;
}

std::vector<Case> cases() {
    return {
        {"new file", Needs::Nothing, Who::User, nothing, {},
         "new file; (no error); new bytes, made; picture.bmp"},
        {"plain replacement", Needs::Nothing, Who::User, own(0640), {},
         "replace; (no error); new bytes, replaced, kept; picture.bmp"},
        {"second name", Needs::Nothing, Who::User,
         secondName,
         {}, "in place: second name; (no error); new bytes, same file, kept; picture.bmp, second.bmp"},
        // An ordinary user on a kernel that links a descriptor to a name only
        // for a process that may read any file (Debian 12's 6.1): the link
        // goes through /proc instead.
        {"new file, the direct link refused", Needs::Nothing, Who::User, nothing, {},
         "new file; (no error); new bytes, made; picture.bmp", directLinkRefused()},
        {"plain replacement, the direct link refused", Needs::Nothing, Who::User, own(0640), {},
         "replace; (no error); new bytes, replaced, kept; picture.bmp", directLinkRefused()},
        {"second name, the direct link refused", Needs::Nothing, Who::User,
         secondName,
         {}, "in place: second name; (no error); new bytes, same file, kept; picture.bmp, second.bmp",
         directLinkRefused()},
        {"a link to a missing file, the direct link refused", Needs::Nothing, Who::User,
         danglingLink,
         {}, "new file; (no error); new bytes, made; picture.bmp, target.bmp", directLinkRefused()},
        // The folder's new entry is synced after the file's bytes, once it
        // has its name.
        {"new file: the folder synced after the link", Needs::Nothing, Who::User, nothing, {},
         "new file; (no error); new bytes, made; picture.bmp; created, 1/8, 2/8, 3/8, 4/8, 5/8, "
         "6/8, 7/8, 8/8, fsync(file), synced, named, fsync(folder)",
         syncsWatched()},
        {"plain replacement: the folder synced after the rename", Needs::Nothing, Who::User,
         own(0640), {},
         "replace; (no error); new bytes, replaced, kept; picture.bmp; created, 1/8, 2/8, 3/8, "
         "4/8, 5/8, 6/8, 7/8, 8/8, fsync(file), synced, named, renamed, fsync(folder)",
         syncsWatched()},
        // A file system without extended attributes has none to carry over.
        {"plain replacement, no extended attributes (ENOTSUP)", Needs::Nothing, Who::User,
         own(0640), {}, "replace; (no error); new bytes, replaced, kept; picture.bmp",
         noAttributes()},
        {"an unnamed file that cannot be made (EIO)", Needs::Nothing, Who::User, own(), {},
         "refuse: cannot create; Unable to create file \"{file}\" (size never asked); old bytes, "
         "same file, kept; picture.bmp",
         unnamedFileFails()},
        {"a new file directly in /", Needs::Root, Who::Self, nothing, folderAsRoot,
         "new file; (no error); new bytes, made; picture.bmp"},
        {"a replacement directly in /", Needs::Root, Who::Self, own(0640), folderAsRoot,
         "replace; (no error); new bytes, replaced, kept; picture.bmp"},
        {"a new file in a one-letter folder, by a relative name", Needs::Nothing, Who::User,
         makeOneLetterFolder, oneLetterFolder, "new file; (no error); new bytes, made; picture.bmp"},
        {"another owner: root's file open to all", Needs::Root, Who::User,
         [](Scene& s) { return oldFile(s, oldBytes(), 0666, 0, 0); }, {},
         "in place: owner; (no error); new bytes, same file, kept; picture.bmp"},
        {"read-only folder", Needs::Nothing, Who::User,
         [](Scene& s) {
             auto skip = own()(s);
             return skip ? skip : folderMode(s, 0555, userId());
         },
         {}, "in place: folder; (no error); new bytes, same file, kept; picture.bmp"},
        // The new file is given away first; its mode, the same already, is
        // not set again, which only the owner (or CAP_FOWNER) may.
        {"root without CAP_FOWNER: another's 0600 file", Needs::Root, Who::RootWithoutFowner,
         [](Scene& s) { return oldFile(s, oldBytes(), 0600, userId(), userGroup()); }, {},
         "replace; (no error); new bytes, replaced, kept; picture.bmp"},
        // A rename refused after the new file was named and given away: it
        // is taken back, so that its name can be removed in the sticky
        // folder.
        {"root without CAP_FOWNER: another's 0600 file, the rename refused", Needs::Root,
         Who::RootWithoutFowner,
         [](Scene& s) { return oldFile(s, oldBytes(), 0600, userId(), userGroup()); },
         folderTurnsStickyWhenNamed,
         "replace; Stream write error; old bytes, same file, kept; picture.bmp"},
        // A content that writes less than it announced.
        {"a short content over a file", Needs::Nothing, Who::User, own(0640), {},
         "replace; Stream write error; old bytes, same file, kept; picture.bmp", {}, kMiB},
        {"a short content as a new file", Needs::Nothing, Who::User, nothing, {},
         "new file; Stream write error; no file; ", {}, kMiB},
        {"sticky folder: another's file", Needs::Root, Who::User,
         [](Scene& s) {
             auto skip = oldFile(s, oldBytes(), 0666, kOtherUser, kOtherUser);
             return skip ? skip : folderMode(s, 01777, 0);
         },
         {}, "in place: folder; (no error); new bytes, same file, kept; picture.bmp"},
        {"ACL and user attributes", Needs::Nothing, Who::User,
         [](Scene& s) -> std::optional<std::string> {
             if (auto skip = own()(s)) return skip;
             if (!setAttribute(s.file, "user.origin", "scanner") ||
                 !setAttribute(s.file, "user.note", "кадр 7"))
                 return "the file system keeps no user attributes";
             // Its group entry (r--) differs from its mask (rw-), which the
             // mode's group bits show.
             if (!setAttribute(s.file, "system.posix_acl_access",
                               acl({{kUserObj, 6, kNoId}, {kUser, 6, kOtherUser}, {kGroupObj, 4, kNoId},
                                    {kMask, 6, kNoId}, {kOther, 4, kNoId}})))
                 return "the file system keeps no ACLs";
             s.before = attributesAndOwner(s.file);
             return std::nullopt;
         },
         {}, "replace; (no error); new bytes, replaced, kept; picture.bmp"},
        {"a capability, saved by root", Needs::Root, Who::Self,
         [](Scene& s) -> std::optional<std::string> {
             if (auto skip = oldFile(s, oldBytes(), 0755, 0, 0)) return skip;
             if (!setAttribute(s.file, "user.origin", "scanner") ||
                 !setAttribute(s.file, "security.capability", netRawCapability()))
                 return "no file capabilities here";
             s.before = attributesAndOwner(s.file);
             return std::nullopt;
         },
         {}, "replace; (no error); new bytes, replaced, kept; picture.bmp"},
        // Only root may set a capability: the user's own file is written in
        // place, and the write takes the capability away, as any write does.
        {"a capability on the user's file, saved by the user", Needs::Root, Who::User,
         [](Scene& s) -> std::optional<std::string> {
             if (auto skip = own(0755)(s)) return skip;
             if (!setAttribute(s.file, "security.capability", netRawCapability()))
                 return "no file capabilities here";
             s.before = attributesAndOwner(s.file);
             return std::nullopt;
         },
         {},
         "in place: attributes; (no error); new bytes, same file, owner, mode or attributes "
         "changed; picture.bmp"},
        {"full disk on tmpfs: only in place fits", Needs::Root, Who::Self, nothing,
         onTmpfs(6 * kMiB, 0, oldBytes()),
         "in place: full disk; (no error); new bytes, same file, kept; picture.bmp"},
        // No inode left for the new file: its create fails for lack of room,
        // which is the same full disk.
        {"full disk on tmpfs: no room to create a file", Needs::Root, Who::Self, nothing,
         onTmpfs(16 * kMiB, 0, oldBytes(), ",nr_inodes=2"),
         "in place: full disk; (no error); new bytes, same file, kept; picture.bmp"},
        // The room reserved in place is the new bytes' own, from the file's
        // first byte: not a page more.
        {"full disk on tmpfs: the old file's own room is all there is", Needs::Root, Who::Self,
         nothing, onTmpfsFullToTheFile,
         "in place: full disk; (no error); new bytes, same file, kept; filler, picture.bmp"},
        // A refusal for room gives back every block that its reservations
        // took, here and on each file system below.
        {"full disk on tmpfs: not even in place", Needs::Root, Who::Self, nothing,
         roomLookedAt(onTmpfs(6 * kMiB, 4 * kMiB, smallBytes())),
         "refuse: full disk; Stream write error; old bytes, same file, kept; filler, picture.bmp; "
         "blocks and free space kept, modified when it was"},
        {"full disk on ext4: only in place fits", Needs::Root, Who::Self, nothing,
         onFullExt4(oldBytes()),
         "in place: full disk; (no error); new bytes, same file, kept; filler, lost+found, "
         "picture.bmp"},
        // ext4 keeps what a refused reservation allocated past the file's end
        // until the file is truncated to its own length.
        {"full disk on ext4: not even in place", Needs::Root, Who::Self, nothing,
         roomLookedAt(onFullExt4(smallBytes())),
         "refuse: full disk; Stream write error; old bytes, same file, kept; filler, lost+found, "
         "picture.bmp; blocks and free space kept, modified when it was"},
        // A file-size limit below the new bytes, on a disk with room: ext4
        // allocates the reserved range past the limit, and gives it back.
        {"a file-size limit on ext4", Needs::Root, Who::Self, nothing,
         roomLookedAt([](Scene& s) -> std::optional<std::string> {
             if (!mountExt4(s.folder)) return "no ext4 can be made and mounted here";
             if (auto skip = oldFile(s, smallBytes(), 0644, 0, 0)) return skip;
             const rlimit limit{kMiB, kMiB};
             if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no file-size limit can be set";
             return std::nullopt;
         }),
         "refuse: full disk; Stream write error; old bytes, same file, kept; lost+found, "
         "picture.bmp; blocks and free space kept, modified when it was"},
        // 128 KiB short: the free blocks that ext4 counts (its reserve for
        // its own blocks among them) hold the bytes, but fallocate does not,
        // and takes what it can before it fails. Those blocks go back; the
        // block that the file's extent tree grew by for them stays.
        {"full disk on ext4: in place a little short", Needs::Root, Who::Self, nothing,
         roomLookedAt(onFullExt4(smallBytes(), 3 * kMiB - 64 * 1024 - 128 * 1024)),
         "refuse: full disk; Stream write error; old bytes, same file, kept; filler, lost+found, "
         "picture.bmp; the file's blocks 4 KiB more, free space 4 KiB less, modified when it was"},
        // btrfs writes every changed block anew: writing in place needs the
        // room that is not there, and would leave a damaged file.
        {"full disk on btrfs", Needs::Root, Who::Self, nothing,
         roomLookedAt([](Scene& s) -> std::optional<std::string> {
             if (!mountBtrfs(s.folder)) return "no btrfs can be made and mounted here";
             if (auto skip = oldFile(s, oldBytes(), 0644, 0, 0)) return skip;
             fill(s.folder);
             return std::nullopt;
         }),
         "refuse: full disk; Stream write error (size never asked); old bytes, same file, kept; "
         "filler, picture.bmp; blocks and free space kept, modified when it was"},
        {"full disk on XFS", Needs::Root, Who::Self, nothing, roomLookedAt(onFullXfs),
         "refuse: full disk; Stream write error; old bytes, same file, kept; filler, picture.bmp; "
         "blocks and free space kept, modified when it was"},
        {"FIFO with a reader", Needs::Nothing, Who::User,
         [](Scene& s) -> std::optional<std::string> {
             s.regular = false;
             if (::mkfifo(s.file.c_str(), 0666) != 0 || ::chmod(s.file.c_str(), 0666) != 0)
                 return "no FIFO here";
             return std::nullopt;
         },
         {}, "in place: special file; (no error); picture.bmp"},
        {"FIFO without a reader", Needs::Nothing, Who::User,
         [](Scene& s) -> std::optional<std::string> {
             s.regular = false;
             if (::mkfifo(s.file.c_str(), 0666) != 0 || ::chmod(s.file.c_str(), 0666) != 0)
                 return "no FIFO here";
             return std::nullopt;
         },
         {}, "refuse: cannot create; Unable to create file \"{file}\" (size never asked); picture.bmp"},
        {"character device /dev/null", Needs::Nothing, Who::User,
         [](Scene& s) {
             s.file = "/dev/null", s.folder.clear(), s.regular = false;
             return std::nullopt;
         },
         {}, "in place: special file; (no error); "},
        {"character device /dev/full", Needs::Nothing, Who::User,
         [](Scene& s) {
             s.file = "/dev/full", s.folder.clear(), s.regular = false;
             return std::nullopt;
         },
         {}, "in place: special file; Stream write error; "},
        {"a link to a missing file: made where it points", Needs::Nothing, Who::User,
         danglingLink,
         {}, "new file; (no error); new bytes, made; picture.bmp, target.bmp"},
        {"a read-only file", Needs::Nothing, Who::Self, own(0444), {},
         "refuse: cannot create; Unable to create file \"{file}\" (size never asked); old bytes, "
         "same file, kept; picture.bmp"},
        {"a folder", Needs::Nothing, Who::User,
         [](Scene& s) {
             fs::create_directory(s.file);
             s.regular = false;
             return std::nullopt;
         },
         {}, "refuse: cannot create; Unable to create file \"{file}\" (size never asked); picture.bmp"},
        {"no such folder", Needs::Nothing, Who::User,
         [](Scene& s) {
             s.file = s.folder / "missing" / "picture.bmp";
             return std::nullopt;
         },
         {}, "refuse: cannot create; Unable to create file \"{file}\" (size never asked); no file; "},
    };
}

std::string saveIn(const Scene& s, BytesContent& content) {
    files::SaveDecision decision;
    std::string message = "(no error)";
    try {
        files::Save(s.file.string(), content, &decision);
    } catch (const ShownError& e) {
        message = e.what();
    }
    return Describe(decision) + "; " + message + (content.asked ? "" : " (size never asked)");
}

class Save : public InUserFolder<> {
protected:
    Save() : InUserFolder("files") {}
};

class SaveCase : public InUserFolder<testing::TestWithParam<Case>> {
protected:
    SaveCase() : InUserFolder("files") {}
};

}  // namespace

// Each case: the decision the save takes, its message, and what it leaves.
TEST_P(SaveCase, TakesItsDecisionAndKeepsWhatItPromises) {
    const Case& c = GetParam();
    if (c.needs == Needs::Root && !root()) GTEST_SKIP() << "needs root";
    oldBytes(), newBytes(), smallBytes(), sameSizeBytes();  // made once, here, not in every child
    Scene scene;
    scene.folder = dir_ / "case";
    fs::create_directory(scene.folder);
    ASSERT_EQ(::chown(scene.folder.c_str(), userId(), userGroup()), 0);
    scene.file = scene.folder / "picture.bmp";
    if (const auto skip = c.prepare(scene)) GTEST_SKIP() << *skip;
    const std::string result = inChild(c.who, {}, [&]() -> std::string {
        if (c.enter)
            if (const auto skip = c.enter(scene)) return "(skip) " + *skip;
        if (!c.calls.empty() && !answerCalls(c.calls)) return std::string("(skip) ") + kNoSyscallFilter;
        const bool watched = std::any_of(c.calls.begin(), c.calls.end(),
                                         [](const Syscall& call) { return call.error == 0; });
        if (watched) savepoints::OnPoint([](const char* point) { note(point); });
        // A FIFO's reader in a thread of the child's own, taking it all.
        std::thread reader;
        if (!scene.regular && c.expected.starts_with("in place: special file") &&
            !scene.folder.empty()) {
            const int fd = ::open(scene.file.c_str(), O_RDONLY | O_NONBLOCK);
            reader = std::thread([fd] {
                char buffer[65536];
                for (;;) {
                    pollfd ready{fd, POLLIN, 0};
                    if (::poll(&ready, 1, 5000) <= 0) break;
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) break;
                }
                ::close(fd);
            });
        }
        BytesContent content(newBytes(), c.unwritten);
        std::string text = saveIn(scene, content);
        if (reader.joinable()) reader.join();
        text += "; " + outcome(scene);
        return watched ? text + "; " + noted() : text;
    }, std::chrono::seconds(60));
    if (result.starts_with("(skip) ")) GTEST_SKIP() << result.substr(7);
    EXPECT_EQ(result, replaceAll(c.expected, "{file}", scene.file.string()));
}
INSTANTIATE_TEST_SUITE_P(Table, SaveCase, testing::ValuesIn(cases()), RowName());

// A file that appears at the name while a new file is written is never
// written over, and the save says it could not create the file: the
// unnamed file is never linked, and nothing of it stays.
TEST_F(Save, ANewFileIsNeverLinkedOverAFileThatAppeared) {
    const fs::path file = dir_ / "picture.bmp";
    savepoints::OnPoint([&](const char* point) {
        if (std::strcmp(point, "synced") == 0) put(file, smallBytes());
    });
    BytesContent content(newBytes());
    files::SaveDecision decision;
    std::string message = "(no error)";
    try {
        files::Save(file.string(), content, &decision);
    } catch (const ShownError& e) {
        message = e.what();
    }
    savepoints::OnPoint({});
    EXPECT_EQ(Describe(decision), "new file");
    EXPECT_EQ(message, "Unable to create file \"" + file.string() + "\"");
    EXPECT_EQ(contents(file), smallBytes());
    EXPECT_EQ(shownNames(dir_), "picture.bmp");
}

// Every way of saving, and every refusal, run here rather than in a child
// (a child ends without the leak check): the sanitizer build checks that
// none leaves memory behind, a link to a missing file's included.
TEST_F(Save, NoWayOfSavingLeaks) {
    const fs::path file = dir_ / "picture.bmp", linked = dir_ / "link.bmp",
                   second = dir_ / "second.bmp";
    fs::create_symlink("missing.bmp", linked);
    const struct {
        fs::path path;
        const char* decision;
    } saves[] = {
        {file, "new file"},
        {file, "replace"},
        {linked, "new file"},
        {linked, "replace"},
        {dir_, "refuse: cannot create"},
        {"/dev/null", "in place: special file"},
    };
    for (const auto& s : saves) {
        BytesContent content(smallBytes());
        files::SaveDecision decision;
        try {
            files::Save(s.path.string(), content, &decision);
        } catch (const ShownError&) {
        }
        EXPECT_EQ(Describe(decision), s.decision) << s.path;
    }
    fs::create_hard_link(file, second);
    BytesContent content(smallBytes());
    files::SaveDecision decision;
    files::Save(file.string(), content, &decision);
    EXPECT_EQ(Describe(decision), "in place: second name");
#ifdef GRAFEDIT_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a save leaked";
#endif
}

// Which file systems a full disk may be written in place on: those that
// rewrite a block where it lies, and there only the blocks that no other
// file shares.
struct RoomCase {
    const char* name;
    std::function<bool(const fs::path&)> mount;
    bool shared;  // the file's blocks shared with a reflinked copy
    const char* expected;
};

// Shown by its name where GoogleTest shows a row (a ctest name among them).
inline void PrintTo(const RoomCase& row, std::ostream* os) { *os << row.name; }

class Room : public InUserFolder<testing::TestWithParam<RoomCase>> {
protected:
    Room() : InUserFolder("room") {}
};

TEST_P(Room, RewritesInPlaceOnlyWhereABlockIsRewrittenWhereItLies) {
    if (!root()) GTEST_SKIP() << "mounting needs root";
    const RoomCase& c = GetParam();
    const fs::path at = dir_ / "case";
    fs::create_directory(at);
    const std::string result = inChild(Who::Self, {}, [&]() -> std::string {
        if (c.mount && !c.mount(at)) return "(skip)";
        const fs::path file = at / "picture.bmp";
        put(file, smallBytes());
        const std::string copy = "cp --reflink=always " + file.string() + " " +
                                 (at / "copy.bmp").string() + " 2>/dev/null";
        if (c.shared && std::system(copy.c_str()) != 0) return "(skip)";
        const int fd = ::open(file.c_str(), O_RDONLY);
        const bool inPlace = files::RewritesInPlace(fd);
        ::close(fd);
        return inPlace ? "in place" : "anew";
    }, std::chrono::seconds(60));
    if (result == "(skip)") GTEST_SKIP() << "cannot be made here";
    EXPECT_EQ(result, c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, Room, testing::Values(
    RoomCase{"ext4 or whatever holds the temporary folder", nullptr, false, "in place"},
    RoomCase{"ext4", mountExt4, false, "in place"},
    RoomCase{"tmpfs", [](const fs::path& at) { return mountTmpfs(at, 8 * kMiB); }, false, "in place"},
    RoomCase{"btrfs", mountBtrfs, false, "anew"},
    RoomCase{"XFS", mountXfs, false, "in place"},
    RoomCase{"XFS, blocks shared with a copy", mountXfs, true, "anew"}), RowName());
