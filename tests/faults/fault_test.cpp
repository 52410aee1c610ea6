// Faults that once hung the window, spoiled the picture or left files
// behind, each made real in a forked child (fault_child.h): a fill that runs
// out of address space, FIFOs with and without the other end, a reader that
// leaves early, a file with extended attributes and an ACL replaced, a save
// killed with SIGKILL, and a small file system too full for a second copy.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bmp_test_files.h"
#include "file_fixtures.h"
#include "canvas.h"
#include "fault_child.h"
#include "memory_block.h"

using namespace bmptest;
using namespace faults;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr TColor kRed = 0x000000FF;
constexpr std::uint32_t kWhitePx = 0xFFFFFFFFu, kBlackPx = 0xFF000000u;

// White lines on every second row and column, black between: one region
// with a run at every crossing, the most runs a fill of its size records.
Surface grid(int size) {
    Surface s(size, size, kBlackPx);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x % 2 == 0 || y % 2 == 0) s.row(y)[x] = kWhitePx;
    return s;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

void write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             std::streamsize(b.size()));
}

ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every extended attribute of a file by name (the ACL among them, as
// system.posix_acl_access), and its mode: what getfacl and getfattr show.
std::map<std::string, std::string> attributes(const fs::path& p) {
    std::map<std::string, std::string> found;
    char list[4096];
    const ssize_t n = ::listxattr(p.c_str(), list, sizeof list);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(list + at)) + 1) {
        char value[4096];
        const ssize_t size = ::getxattr(p.c_str(), list + at, value, sizeof value);
        found[list + at] = size < 0 ? "(unreadable)" : std::string(value, std::size_t(size));
    }
    struct stat st {};
    ::stat(p.c_str(), &st);
    found["(mode)"] = std::to_string(st.st_mode & 07777);
    return found;
}

// A POSIX access ACL as the kernel stores it: version 2, then (tag,
// permissions, id) entries in tag order.
std::string acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string raw;
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) raw += char((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return raw;
}
constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20, kNoId = 0xFFFFFFFFu;

bool setAttribute(const fs::path& p, const char* name, const std::string& value) {
    return ::setxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

// A tmpfs of `bytes` mounted on `at`, in a mount namespace of the calling
// child's own, so that it goes when the child ends, however it ends.
bool mountSmallDisk(const fs::path& at, std::size_t bytes) {
    fs::create_directory(at);
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

// What a case works with, made in the parent before the child starts.
struct Scene {
    fs::path folder;
    fs::path file;  // what the case opens or saves
    std::optional<TCanvas> canvas;
    Surface before;
    std::map<std::string, std::string> attributesBefore;
    ino_t inodeBefore = 0;
};

const Surface kSmall = pictureSurface(3, 2);

// Large enough that a save takes a while to be killed in.
const Surface& largePicture() {
    static const Surface s = pictureSurface(4096, 4096);
    return s;
}

// ---------------------------------------------------------------- the acts

std::string fill(Scene& scene, TBrushStyle style) {
    TCanvas& canvas = *scene.canvas;
    canvas.Brush.Color = kRed;
    canvas.Brush.Style = style;
    std::string message = messageOf([&] { canvas.FloodFill(0, 0, clWhite, fsSurface); });
    if (!(canvas.surface() == scene.before)) message += " [the picture changed]";
    return message;
}

std::string openIt(Scene& scene) {
    Surface s = kSmall;
    std::string message = messageOf([&] { LoadFromFile(s, scene.file.string()); });
    if (!(s == kSmall)) message += " [the picture changed]";
    return message;
}

std::string saveIt(Scene& scene, const Surface& picture) {
    return messageOf([&] { SaveToFile(picture, scene.file.string()); });
}

// After a failure the program goes on: a save and an open beside it work.
std::string goesOn(Scene& scene) {
    const std::string next = (scene.folder / "next.bmp").string();
    Surface s;
    const std::string saved = messageOf([&] { SaveToFile(kSmall, next); });
    const std::string opened = messageOf([&] { LoadFromFile(s, next); });
    ::unlink(next.c_str());
    return saved == "(no error)" && opened == "(no error)" && s == kSmall ? "; goes on"
                                                                        : "; then " + saved + ", " + opened;
}

// A FIFO held open for reading and writing by the child itself, so that a
// save finds a reader; `reader` runs on it in a thread of its own.
std::string saveToFifoWithReader(Scene& scene, std::size_t take) {
    const int fd = ::open(scene.file.c_str(), O_RDWR);
    if (fd < 0) return "(no fifo)";
    const Bytes expected = EncodeBmp(newPicture());
    Bytes got(take);
    std::thread reader([&] {
        std::size_t have = 0;
        while (have < take) {
            const ssize_t n = ::read(fd, got.data() + have, take - have);
            if (n <= 0) break;
            have += std::size_t(n);
        }
        ::close(fd);
    });
    std::string message = saveIt(scene, newPicture());
    reader.join();
    if (take == expected.size() && !std::equal(got.begin(), got.end(), expected.begin()))
        message += " [the reader got other bytes]";
    return message + goesOn(scene);
}

// The file's bytes, its folder and whether it is the same file as before.
std::string fileState(const Scene& scene) {
    const Bytes now = readFile(scene.file);
    const char* bytes = now == EncodeBmp(newPicture())   ? "new bytes"
                        : now == EncodeBmp(oldPicture()) ? "old bytes"
                        : now == EncodeBmp(kSmall)       ? "old small bytes"
                                                         : "other bytes";
    return std::string(bytes) + "; " +
           (inode(scene.file) == scene.inodeBefore ? "same file" : "replaced") + "; " +
           joined(names(scene.folder));
}

// ---------------------------------------------------------------- the table

enum class Needs { Nothing, Root, NoSanitizer };

struct FaultCase {
    std::string name;
    Needs needs;
    Who who;
    Limits limits;
    milliseconds deadline;
    // In the parent: makes the scene; a reason to skip when the machine
    // cannot make the fault.
    std::function<std::optional<std::string>(Scene&)> prepare;
    // In the child, under the fault.
    std::function<std::string(Scene&)> act;
    // In the parent afterwards; the child's result is left out for a kill.
    std::function<std::string(const Scene&)> after;
    std::string expected;  // {file} stands for the file's path
};

constexpr milliseconds kQuick{10000}, kSlow{120000};

std::optional<std::string> fifo(Scene& s) {
    s.file = s.folder / "pipe.bmp";
    if (::mkfifo(s.file.c_str(), 0666) != 0) return "no FIFO here";
    return std::nullopt;
}

auto device(const char* path) {
    return [path](Scene& s) -> std::optional<std::string> {
        s.file = path;
        return std::nullopt;
    };
}

std::optional<std::string> gridPicture(Scene& s, int size) {
    s.canvas.emplace(grid(size));
    s.before = s.canvas->surface();
    return std::nullopt;
}

std::optional<std::string> oldFile(Scene& s, const Surface& picture) {
    s.file = s.folder / "picture.bmp";
    write(s.file, EncodeBmp(picture));
    if (::chown(s.file.c_str(), userId(), userGroup()) != 0) return "cannot give the file away";
    s.inodeBefore = inode(s.file);
    return std::nullopt;
}

std::string keptAttributes(const Scene& s) {
    return (attributes(s.file) == s.attributesBefore ? "; attributes kept; " : "; attributes lost; ") +
           fileState(s);
}

// A file with user attributes and an ACL whose group entry (r--) differs
// from its mask (rw-), which the mode's group bits show.
std::optional<std::string> fileWithAcl(Scene& s) {
    if (auto skip = oldFile(s, oldPicture())) return skip;
    if (!setAttribute(s.file, "user.origin", "scanner") ||
        !setAttribute(s.file, "user.note", "кадр 7"))
        return "the file system keeps no user attributes";
    const std::string access = acl({{kUserObj, 6, kNoId}, {kUser, 6, 65533},
                                    {kGroupObj, 4, kNoId}, {kMask, 6, kNoId},
                                    {kOther, 4, kNoId}});
    if (!setAttribute(s.file, "system.posix_acl_access", access))
        return "the file system keeps no ACLs";
    s.attributesBefore = attributes(s.file);
    return std::nullopt;
}

// Root's file with a file capability (cap_net_raw, permitted and
// effective) and a user attribute.
std::optional<std::string> fileWithCapability(Scene& s) {
    if (auto skip = oldFile(s, oldPicture())) return skip;
    if (::chown(s.file.c_str(), 0, 0) != 0) return "cannot give the file to root";
    std::string caps(20, '\0');
    caps[0] = 0x01, caps[3] = 0x02;  // revision 2, effective
    caps[5] = 0x20;                  // bit 13 of the permitted set
    if (!setAttribute(s.file, "user.origin", "scanner") ||
        !setAttribute(s.file, "security.capability", caps))
        return "no file capabilities here";
    s.attributesBefore = attributes(s.file);
    return std::nullopt;
}

std::string killedSave(Scene& s) {
    return saveIt(s, largePicture());
}

std::string afterKill(const Scene& s) {
    const Bytes now = readFile(s.file);
    const bool whole = now == EncodeBmp(oldPicture()) || now == EncodeBmp(largePicture());
    return std::string(whole ? "old or new bytes" : "a damaged file") + "; " + joined(names(s.folder));
}

// On a small disk of its own: `disk` bytes, a file of `filler` bytes, the
// old picture, then the save of newPicture().
std::string saveOnSmallDisk(Scene& s, std::size_t disk, std::size_t filler, const Surface& old) {
    const fs::path at = s.folder / "disk";
    if (!mountSmallDisk(at, disk)) return "(no mount)";
    Scene onDisk{at, at / "picture.bmp", {}, {}, {}, 0};
    if (filler > 0) write(at / "filler", Bytes(filler, 0x55));
    write(onDisk.file, EncodeBmp(old));
    onDisk.inodeBefore = inode(onDisk.file);
    const std::string message = saveIt(onDisk, newPicture());
    return message + "; " + fileState(onDisk);
}

std::optional<std::string> canMount(Scene&) {
    return root() ? std::nullopt : std::optional<std::string>("mounting needs root");
}

std::vector<FaultCase> cases() {
    const auto none = [](const Scene&) { return std::string(); };
    std::vector<FaultCase> v = {
        // A fill that runs out of memory leaves every pixel as it was.
        {"solid fill, small picture, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB / 4}, kSlow, [](Scene& s) { return gridPicture(s, 512); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "Not enough memory to fill the area"},
        {"hatched fill, small picture, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB / 4}, kSlow, [](Scene& s) { return gridPicture(s, 512); },
         [](Scene& s) { return fill(s, bsCross); }, none, "Not enough memory to fill the area"},
        {"solid fill, large picture, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, 16 * kMiB}, kSlow, [](Scene& s) { return gridPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "Not enough memory to fill the area"},
        {"hatched fill, large picture, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, 16 * kMiB}, kSlow, [](Scene& s) { return gridPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsHorizontal); }, none,
         "Not enough memory to fill the area"},
        // Special files never make the program wait.
        {"open a FIFO without a writer", Needs::Nothing, Who::Self, {}, kQuick, fifo, openIt, none,
         "Unable to open file \"{file}\""},
        {"open a FIFO with a writer and a picture in it", Needs::Nothing, Who::Self, {}, kQuick,
         fifo,
         [](Scene& s) {
             const int fd = ::open(s.file.c_str(), O_RDWR);
             const Bytes bytes = EncodeBmp(kSmall);
             if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                 return std::string("(no writer)");
             std::string message = openIt(s);
             ::close(fd);
             return message;
         },
         none, "Unable to open file \"{file}\""},
        {"save to a FIFO without a reader", Needs::Nothing, Who::Self, {}, kQuick, fifo,
         [](Scene& s) {
             const std::string message = saveIt(s, newPicture());
             return message + goesOn(s);
         },
         none,
         "Unable to create file \"{file}\"; goes on"},
        {"save to a FIFO whose reader takes it all", Needs::Nothing, Who::Self, {}, kQuick, fifo,
         [](Scene& s) { return saveToFifoWithReader(s, EncodeBmp(newPicture()).size()); }, none,
         "(no error); goes on"},
        {"save to a FIFO whose reader leaves after 100 bytes", Needs::Nothing, Who::Self, {},
         kQuick, fifo, [](Scene& s) { return saveToFifoWithReader(s, 100); }, none,
         "Stream write error; goes on"},
        // Character devices are read and written as they always were.
        {"open /dev/null", Needs::Nothing, Who::Self, {}, kQuick, device("/dev/null"),
         [](Scene& s) {
             Surface picture = kSmall;
             const std::string message = messageOf([&] { LoadFromFile(picture, s.file.string()); });
             return message + (picture == Surface() ? "; empty" : "; not empty");
         },
         none, "(no error); empty"},
        {"save to /dev/null", Needs::Nothing, Who::Self, {}, kQuick, device("/dev/null"),
         [](Scene& s) { return saveIt(s, newPicture()); }, none, "(no error)"},
        {"save to /dev/full", Needs::Nothing, Who::Self, {}, kQuick, device("/dev/full"),
         [](Scene& s) { return saveIt(s, newPicture()); }, none, "Stream write error"},
        // A replaced file keeps its attributes.
        {"user attributes and an ACL", Needs::Nothing, Who::User, {}, kSlow, fileWithAcl,
         [](Scene& s) { return saveIt(s, newPicture()); }, keptAttributes,
         "(no error); attributes kept; new bytes; replaced; picture.bmp"},
        {"a file capability, saved by root", Needs::Root, Who::Self, {}, kSlow, fileWithCapability,
         [](Scene& s) { return saveIt(s, newPicture()); }, keptAttributes,
         "(no error); attributes kept; new bytes; replaced; picture.bmp"},
        // Only the old file's own blocks have room for the new one.
        {"a full small disk: only in place fits", Needs::Root, Who::Self, {}, kSlow, canMount,
         [](Scene& s) { return saveOnSmallDisk(s, 6 * kMiB, 0, oldPicture()); }, none,
         "(no error); new bytes; same file; picture.bmp"},
        {"a full small disk: not even in place", Needs::Root, Who::Self, {}, kSlow, canMount,
         [](Scene& s) { return saveOnSmallDisk(s, 6 * kMiB, 4 * kMiB, kSmall); }, none,
         "Stream write error; old small bytes; same file; filler, picture.bmp"},
    };
    // A save killed at several points leaves the folder as it was: the
    // file whole, old or new, and nothing beside it.
    for (const int ms : {0, 5, 20, 50, 100, 200, 400}) {
        v.push_back({"a save killed after " + std::to_string(ms) + " ms", Needs::Nothing, Who::Self, {}, milliseconds(ms),
                     [](Scene& s) { return oldFile(s, oldPicture()); }, killedSave, afterKill,
                     "old or new bytes; picture.bmp"});
    }
    return v;
}

class Faults : public testing::Test {
protected:
    void SetUp() override {
        dir_ = userFolder("faults");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST_F(Faults, NothingHangsNothingIsHalfDoneNothingIsLeftBehind) {
    oldPicture();
    newPicture();
    largePicture();
    int index = 0;
    for (const FaultCase& c : cases()) {
        SCOPED_TRACE(c.name);
        ++index;
        if (c.needs == Needs::Root && !root()) {
            std::printf("[ skipped  ] %s: needs root\n", c.name.c_str());
            continue;
        }
        if (c.needs == Needs::NoSanitizer && kAddressSanitizerBuild) {
            std::printf("[ skipped  ] %s: the sanitizer's shadow memory needs the address space\n",
                        c.name.c_str());
            continue;
        }
        if (c.limits.memory > 0 && !addressSpaceLimitHolds()) {
            std::printf("[ skipped  ] %s: %s\n", c.name.c_str(), kNoAddressSpaceLimit);
            continue;
        }
        Scene scene;
        scene.folder = dir_ / ("case" + std::to_string(index));
        fs::create_directory(scene.folder);
        ASSERT_EQ(::chown(scene.folder.c_str(), userId(), userGroup()), 0);
        if (const std::optional<std::string> skip = c.prepare(scene)) {
            std::printf("[ skipped  ] %s: %s\n", c.name.c_str(), skip->c_str());
            continue;
        }
        const bool killed = c.deadline < kQuick;
        std::string result = inChild(c.who, c.limits, [&] { return c.act(scene); }, c.deadline);
        if (result == "(no mount)") {
            std::printf("[ skipped  ] %s: no tmpfs can be mounted here\n", c.name.c_str());
            continue;
        }
        if (killed) result.clear();
        result += c.after(scene);
        EXPECT_EQ(result, replaceAll(c.expected, "{file}", scene.file.string()));
    }
}
