// Faults that once hung the window, spoiled the picture or left files
// behind, each made real in a forked child (fault_child.h): fills within
// and out of address space, FIFOs with and without the other end, a reader
// that leaves early or never reads, a terminal whose writer stalls, devices
// that never end, a file with extended attributes and an ACL replaced (one
// row of the files suite's decision table, which holds the rest of that
// rule: owners, modes, capabilities, full disks), and a save killed with
// SIGKILL at each named point it passes (the test build's save points,
// save_points_test.h), also where the kernel refuses the direct link, and
// where a file system without unnamed files meets a file that cannot be
// replaced.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bmp_test_files.h"
#include "canvas.h"
#include "colours.h"
#include "fault_child.h"
#include "file_checks.h"
#include "file_fixtures.h"
#include "folders.h"
#include "memory_block.h"
#include "row_names.h"
#include "user_folder_test.h"

using namespace bmptest;
using namespace colours;
using namespace faults;
using namespace filechecks;
using namespace testsupport;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// White lines on every second row and column, black between: one region
// with a run at every crossing.
Surface mesh(int size) {
    Surface s(size, size, kBlackPx);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x % 2 == 0 || y % 2 == 0) s.row(y)[x] = kWhitePx;
    return s;
}

// Runs of 3 white pixels with gaps of 1, shifted by 2 on every other row:
// one region with a run every 4 pixels of every row (a dithered area).
Surface zigzag(int size) {
    Surface s(size, size, kBlackPx);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x % 4 != (y % 2 == 0 ? 3 : 1)) s.row(y)[x] = kWhitePx;
    return s;
}

void write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             std::streamsize(b.size()));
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


// ---------------------------------------------------------------- the acts

// A red fill from (0, 0) of a picture whose white pixels are one region:
// the message, and " [filled]" when exactly the white pixels on the brush's
// hatch turned red, " [the picture changed]" for any other change.
std::string fill(Scene& scene, TBrushStyle style) {
    TCanvas& canvas = *scene.canvas;
    canvas.Brush.Color = kRed;
    canvas.Brush.Style = style;
    std::string message = messageOf([&] { canvas.FloodFill(0, 0, clWhite, fsSurface); });
    const Surface& now = canvas.surface();
    if (now == scene.before) return message;
    bool filled = true;
    for (int y = 0; y < now.height() && filled; ++y)
        for (int x = 0; x < now.width(); ++x) {
            const bool hatch = style == bsSolid || (style != bsVertical && y % 8 == 0) ||
                               (style != bsHorizontal && x % 8 == 0);
            const std::uint32_t old = scene.before.row(y)[x];
            if (now.row(y)[x] != (old == kWhitePx && hatch ? 0xFFFF0000u : old)) filled = false;
        }
    return message + (filled ? " [filled]" : " [the picture changed]");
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
    // In the parent afterwards, added to the child's result.
    std::function<std::string(const Scene&)> after;
    std::string expected;  // {file} stands for the file's path
    // The act measures the peak of its resident memory, which is skipped
    // (once the message is checked) where it is not the program's own.
    bool measuresPeak = false;
};

// Shown by its name where GoogleTest shows a row (a ctest name among them).
inline void PrintTo(const FaultCase& row, std::ostream* os) { *os << row.name; }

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

std::optional<std::string> fillPicture(Scene& s, Surface picture) {
    s.canvas.emplace(std::move(picture));
    s.before = s.canvas->surface();
    return std::nullopt;
}
std::optional<std::string> meshPicture(Scene& s, int size) { return fillPicture(s, mesh(size)); }
std::optional<std::string> zigzagPicture(Scene& s, int size) { return fillPicture(s, zigzag(size)); }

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

// ---------------------------------------------------------------- streams

// A FIFO with a reader that opened it and never reads: the save fails once
// the pipe is full and nothing more is taken.
std::string saveToFifoNobodyReads(Scene& s) {
    const int reader = ::open(s.file.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0) return "(no reader)";
    const std::string message = saveIt(s, newPicture());
    ::close(reader);
    return message + goesOn(s);
}

// A terminal (a pseudo-terminal) whose other end wrote the first bytes of a
// BMP and stalls: the open fails instead of waiting for the rest.
std::string openTerminalThatStalls(Scene& s) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "(no terminal)";
    s.file = ::ptsname(master);
    const Bytes start = EncodeBmp(kSmall);
    if (::write(master, start.data(), 20) != 20) return "(no write)";
    Surface picture = kSmall;
    std::string message = messageOf([&] { LoadFromFile(picture, s.file.string()); });
    ::close(master);
    return message + (picture == Surface() ? "; empty" : "; not empty") + goesOn(s);
}

// A device that never ends is refused from its first bytes, with less than
// 1 MiB more resident memory at the peak (not measured under the sanitizer,
// whose own memory grows, nor under an emulator, whose resident memory
// holds the code it translates).
std::string openEndlessDevice(Scene& s) {
    Surface picture = kSmall;
    const fs::path warm = s.folder / "warm.bin";
    write(warm, Bytes(64, 0));
    (void)messageOf([&] { LoadFromFile(picture, warm.string()); });
    resetPeak();
    const std::size_t before = peakResident();
    std::string message = messageOf([&] { LoadFromFile(picture, s.file.string()); });
    const std::size_t growth = peakResident() - before;
    // Where it is not measured, the case says so once its message is checked
    // (FaultCase::measuresPeak).
    if (!kAddressSanitizerBuild && addressSpaceLimitHolds() && growth >= kMiB) {
        message += "; peak grew by " + std::to_string(growth >> 10) + " KiB";
    }
    return message + (picture == Surface() ? "; empty" : "; not empty");
}

// ---------------------------------------------------------------- kills

// The save of newPicture(), killed at the named point.
std::string saveKilledAt(Scene& s, const std::string& point) {
    ::setenv("GRAFEDIT_KILL_AT", point.c_str(), 1);
    return saveIt(s, newPicture());
}

// What a file holds after a kill: nothing, the old or the new bytes, or the
// new bytes up to an eighth and the old after it (a write in place).
std::string bytesAfterKill(const fs::path& file) {
    if (!fs::exists(file)) return "no file";
    const Bytes now = readFile(file), old = EncodeBmp(oldPicture()), fresh = EncodeBmp(newPicture());
    if (now == fresh) return "new bytes";
    if (now == old) return "old bytes";
    for (int k = 1; k <= 8; ++k) {
        const std::size_t cut = fresh.size() * std::size_t(k) / 8;
        if (now.size() == old.size() && std::equal(fresh.begin(), fresh.begin() + std::ptrdiff_t(cut), now.begin()) &&
            std::equal(old.begin() + std::ptrdiff_t(cut), old.end(), now.begin() + std::ptrdiff_t(cut)))
            return "new bytes to " + std::to_string(k) + "/8, old after";
    }
    return "other bytes";
}

// The file, and the folder's names; our temporary name holds the killed
// child's process id, which the table cannot know, and is shown with what
// it holds.
std::string afterKill(const Scene& s) {
    std::string text = bytesAfterKill(s.file) + ";";
    for (const std::string& name : names(s.folder)) {
        if (name.starts_with(".grafedit-save-"))
            text += " .grafedit-save-(pid)-(n).tmp (" + bytesAfterKill(s.folder / name) + ")";
        else
            text += " " + name;
    }
    return text;
}

std::optional<std::string> hardLinked(Scene& s) {
    if (auto skip = oldFile(s, oldPicture())) return skip;
    fs::create_hard_link(s.file, s.folder / "second.bmp");
    return std::nullopt;
}

std::vector<FaultCase> cases() {
    const auto none = [](const Scene&) { return std::string(); };
    const auto newName = [](Scene& s) -> std::optional<std::string> {
        s.file = s.folder / "picture.bmp";
        return std::nullopt;
    };
    std::vector<FaultCase> v = {
        // A fill takes one bit a pixel, or fails before a pixel changes:
        // the 4096 x 4096 pictures (64 MiB) fill within a sixteenth of
        // their size (4 MiB) whatever the pattern, and within less than
        // their 2 MiB they leave every pixel as it was.
        {"solid fill, small picture, a quarter MiB", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB / 4}, kSlow, [](Scene& s) { return meshPicture(s, 512); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "(no error) [filled]"},
        {"hatched fill, small picture, a quarter MiB", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB / 4}, kSlow, [](Scene& s) { return meshPicture(s, 512); },
         [](Scene& s) { return fill(s, bsCross); }, none, "(no error) [filled]"},
        {"solid fill, large mesh, a sixteenth", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, 4 * kMiB}, kSlow, [](Scene& s) { return meshPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "(no error) [filled]"},
        {"solid fill, large zigzag, a sixteenth", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, 4 * kMiB}, kSlow, [](Scene& s) { return zigzagPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "(no error) [filled]"},
        {"hatched fill, large zigzag, a sixteenth", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, 4 * kMiB}, kSlow, [](Scene& s) { return zigzagPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsCross); }, none, "(no error) [filled]"},
        {"solid fill, large mesh, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB}, kSlow, [](Scene& s) { return meshPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "Not enough memory to fill the area"},
        {"hatched fill, large mesh, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB}, kSlow, [](Scene& s) { return meshPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsHorizontal); }, none,
         "Not enough memory to fill the area"},
        {"solid fill, large zigzag, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB}, kSlow, [](Scene& s) { return zigzagPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsSolid); }, none, "Not enough memory to fill the area"},
        {"hatched fill, large zigzag, no memory", Needs::NoSanitizer, Who::Self,
         {RLIM_INFINITY, kMiB}, kSlow, [](Scene& s) { return zigzagPicture(s, 4096); },
         [](Scene& s) { return fill(s, bsCross); }, none, "Not enough memory to fill the area"},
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
        {"save to a FIFO whose reader never reads", Needs::Nothing, Who::Self, {}, kQuick, fifo,
         saveToFifoNobodyReads, none, "Stream write error; goes on"},
        {"open a terminal whose writer stalls after a few bytes", Needs::Nothing, Who::Self, {},
         kQuick, newName, openTerminalThatStalls, none, "Stream read error; empty; goes on"},
        {"open /dev/zero", Needs::Nothing, Who::Self, {}, kQuick, device("/dev/zero"),
         openEndlessDevice, none, "Wrong image format; empty", true},
        {"open /dev/urandom", Needs::Nothing, Who::Self, {}, kQuick, device("/dev/urandom"),
         openEndlessDevice, none, "Wrong image format; empty", true},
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
        // A replaced file keeps its attributes: the files suite's table has
        // every case of that rule; this one shows a picture's save keeps it.
        {"user attributes and an ACL", Needs::Nothing, Who::User, {}, kSlow, fileWithAcl,
         [](Scene& s) { return saveIt(s, newPicture()); }, keptAttributes,
         "(no error); attributes kept; new bytes; replaced; picture.bmp"},
    };
    // A save killed at each point it passes. A new file is there whole or
    // not at all; a replaced file is the old or the whole new one, with the
    // new one also under its temporary name when the kill falls between
    // naming and rename; a write in place is damaged part-way.
    struct Kill {
        const char* way;
        std::function<std::optional<std::string>(Scene&)> prepare;
        std::vector<std::pair<std::string, std::string>> points;  // and what is left
    };
    const std::string eighths[] = {"1/8", "2/8", "3/8", "4/8", "5/8", "6/8", "7/8", "8/8"};
    Kill kills[] = {
        {"a new file", newName, {{"created", "no file;"}}},
        {"a replacement", [](Scene& s) { return oldFile(s, oldPicture()); },
         {{"created", "old bytes; picture.bmp"}}},
        {"a write in place (a second name)", hardLinked,
         {{"created", "old bytes; picture.bmp second.bmp"}}},
    };
    for (const std::string& e : eighths) {
        kills[0].points.push_back({e, "no file;"});
        kills[1].points.push_back({e, "old bytes; picture.bmp"});
        kills[2].points.push_back({e, "new bytes to " + e + ", old after; picture.bmp second.bmp"});
    }
    kills[0].points.push_back({"synced", "no file;"});
    kills[0].points.push_back({"named", "new bytes; picture.bmp"});
    kills[1].points.push_back({"synced", "old bytes; picture.bmp"});
    kills[1].points.push_back(
        {"named", "old bytes; .grafedit-save-(pid)-(n).tmp (new bytes) picture.bmp"});
    kills[1].points.push_back({"renamed", "new bytes; picture.bmp"});
    kills[2].points.push_back({"synced", "new bytes; picture.bmp second.bmp"});
    for (const Kill& k : kills)
        for (const auto& [point, left] : k.points)
            v.push_back({std::string(k.way) + " killed at " + point, Needs::Nothing, Who::Self, {},
                         kSlow, k.prepare,
                         [point](Scene& s) { return saveKilledAt(s, point); }, afterKill,
                         "(child killed by signal 9)" + left});
    // From the fsync on, the same as an ordinary user whose kernel refuses
    // the direct link (Debian 12's): the name comes through /proc.
    for (const Kill& k : {kills[0], kills[1]})
        for (const auto& [point, left] : k.points)
            if (point == "synced" || point == "named" || point == "renamed")
                v.push_back({std::string(k.way) + " killed at " + point + ", the direct link refused",
                             Needs::Nothing, Who::User, {}, kSlow, k.prepare,
                             [point](Scene& s) {
                                 if (!answerCalls(directLinkRefused())) return std::string("(no filter)");
                                 return saveKilledAt(s, point);
                             },
                             afterKill, "(child killed by signal 9)" + left});
    // A file of another owner that the user may write (its group's), on a
    // file system without unnamed files: the replacement's file, made under
    // a temporary name, cannot take the owner, and is removed before the
    // write in place begins, so that a kill part-way leaves nothing beside
    // the file.
    const auto othersFile = [](Scene& s) -> std::optional<std::string> {
        if (auto skip = oldFile(s, oldPicture())) return skip;
        if (::chown(s.file.c_str(), 65533, userGroup()) != 0 || ::chmod(s.file.c_str(), 0664) != 0)
            return "cannot give the file away";
        return std::nullopt;
    };
    // The same where the file's attributes cannot be given: a capability,
    // which only root may set.
    const auto capability = [](Scene& s) -> std::optional<std::string> {
        if (auto skip = oldFile(s, oldPicture())) return skip;
        if (!setAttribute(s.file, "security.capability", netRawCapability()))
            return "no file capabilities here";
        return std::nullopt;
    };
    const struct {
        const char* what;
        std::function<std::optional<std::string>(Scene&)> prepare;
    } cannotReplace[] = {{"another's file", othersFile}, {"a capability", capability}};
    for (const auto& c : cannotReplace)
        for (const auto& [point, left] : kills[2].points)
            v.push_back({std::string("a write in place (") + c.what + ", no unnamed files) killed at " +
                             point,
                         Needs::Root, Who::User, {}, kSlow, c.prepare,
                         [point](Scene& s) {
                             if (!answerCalls(unnamedFileFails(EOPNOTSUPP)))
                                 return std::string("(no filter)");
                             return saveKilledAt(s, point);
                         },
                         afterKill, "(child killed by signal 9)" + replaceAll(left, " second.bmp", "")});
    return v;
}

class Faults : public InUserFolder<testing::TestWithParam<FaultCase>> {
protected:
    Faults() : InUserFolder("faults") {}
};

}  // namespace

TEST_P(Faults, NothingHangsNothingIsHalfDoneNothingIsLeftBehind) {
    const FaultCase& c = GetParam();
    if (c.needs == Needs::Root && !root()) GTEST_SKIP() << "needs root";
    if (c.needs == Needs::NoSanitizer && kAddressSanitizerBuild)
        GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    if (c.limits.memory > 0 && !addressSpaceLimitHolds()) GTEST_SKIP() << kNoAddressSpaceLimit;
    oldPicture(), newPicture();  // made once, here, not in the child
    Scene scene;
    scene.folder = dir_ / "case";
    fs::create_directory(scene.folder);
    ASSERT_EQ(::chown(scene.folder.c_str(), userId(), userGroup()), 0);
    if (const std::optional<std::string> skip = c.prepare(scene)) GTEST_SKIP() << *skip;
    std::string result = inChild(c.who, c.limits, [&] { return c.act(scene); }, c.deadline);
    if (result == "(no mount)") GTEST_SKIP() << "no tmpfs can be mounted here";
    if (result == "(no filter)") GTEST_SKIP() << kNoSyscallFilter;
    if (result == "(no terminal)") GTEST_SKIP() << "no pseudo-terminal here";
    result += c.after(scene);
    EXPECT_EQ(result, replaceAll(c.expected, "{file}", scene.file.string()));
    if (c.measuresPeak && !kAddressSanitizerBuild && !addressSpaceLimitHolds())
        GTEST_SKIP() << "the peak of the open: " << kNotTheProgramsOwnMemory;
}
INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(cases()), RowName());
