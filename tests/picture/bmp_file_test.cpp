// The open and save of picture files: messages, what the surface is
// afterwards, a save that never destroys the file that was there nor
// changes who owns it, and memory that an open gives back.
//
// Faults are real: each case runs in a forked child (fault_child.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "bmp_test_files.h"
#include "fault_child.h"
#include "file_checks.h"
#include "file_fixtures.h"
#include "folders.h"
#include "input_file.h"
#include "memory_block.h"
#include "row_names.h"
#include "sanitizers.h"
#include "user_folder_test.h"

using namespace bmptest;
using namespace testsupport;
using faults::inChild;
using filechecks::peakResident;
using faults::kMiB;
using faults::Limits;
using faults::resident;
using faults::root;
using faults::userGroup;
using faults::userId;
using faults::Who;
namespace fs = std::filesystem;

namespace {

// Another user, for files that are not the user's own (only root makes them).
constexpr uid_t kOtherUser = 65533;

// The suite's folder, for a test alone or a table's row.
template <class Base = testing::Test>
class InBmpFolder : public InUserFolder<Base> {
protected:
    InBmpFolder() : InUserFolder<Base>("bmpfile") {}
    std::string path(const std::string& name) const { return (this->dir_ / name).string(); }
    static void write(const std::string& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 std::streamsize(b.size()));
    }
};
using BmpFile = InBmpFolder<>;

const Surface kSmall = pictureSurface(3, 2);

TEST_F(BmpFile, SaveAndLoadRoundTrip) {
    const std::string p = path("picture");  // no extension: the name is used as given
    SaveToFile(kSmall, p);
    EXPECT_EQ(readFile(p), EncodeBmp(kSmall));
    Surface s;
    LoadFromFile(s, p);
    EXPECT_TRUE(s == kSmall);
    // A new picture, not a change to the old one: the drawing area says it
    // was replaced.
    EXPECT_EQ(s.takeChanged(), PixelRect{});
    EXPECT_EQ(names(dir_), std::vector<std::string>{"picture"});
}

TEST_F(BmpFile, OpenFailuresLeaveTheSurfaceAsItWas) {
    for (const std::string& p : {path("missing.bmp"), dir_.string(), path("no/such/folder.bmp")}) {
        Surface s = kSmall;
        EXPECT_EQ(messageOf([&] { LoadFromFile(s, p); }), "Unable to open file \"" + p + "\"");
        EXPECT_TRUE(s == kSmall) << p;
    }
}

// The files of rules easy to break unseen open as their pictures, written out
// by hand (bmp_test_files.h), as they are and followed by other bytes.
TEST_F(BmpFile, RuleFilesOpenAsTheirPictures) {
    for (const RuleFile& r : readerRuleFiles()) {
        for (const Bytes& file : {r.file, cat({r.file, Bytes(100, 0xA5)})}) {
            SCOPED_TRACE(r.name + ", " + std::to_string(file.size()) + " bytes");
            write(path("rule.bmp"), file);
            Surface s = kSmall;
            EXPECT_EQ(messageOf([&] { LoadFromFile(s, path("rule.bmp")); }), "(no error)");
            EXPECT_TRUE(s == r.expected);
        }
    }
}

TEST_F(BmpFile, EmptyFileGivesAnEmptySurfaceWithoutError) {
    write(path("empty.bmp"), {});
    Surface s = kSmall;
    LoadFromFile(s, path("empty.bmp"));
    EXPECT_TRUE(s == Surface());
}

// Failures after the file was opened leave the surface empty.
// An open looks at the headers before it reads on: a 1 GiB file (sparse, so
// it costs no disk) that they refuse is refused with at most 1 MiB more
// resident memory at the peak, and an uncompressed BMP followed by 1 GiB of
// other bytes is read only up to the end of its rows. Each open runs in a
// child of its own, which resets its peak.
TEST_F(BmpFile, AnOpenReadsTheHeadersFirstAndNoFurtherThanTheRows) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "the sanitizer keeps memory of its own";
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    const Bytes small = EncodeBmp(pictureSurface(64, 64));
    const struct {
        const char* name;
        Bytes start;  // the rest of the 1 GiB is a hole
        const char* message;
    } cases[] = {
        {"no BMP", {'P', 'K', 3, 4}, "Wrong image format"},
        {"2-bit BMP", TestBmp{.bitCount = 2}.bytes(), "Wrong bitmap bit count: 2"},
        {"BMP before other bytes", small, "(no error)"},
    };
    const bool measured = faults::addressSpaceLimitHolds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("large.bin"), warm = path("warm.bin");
        write(file, c.start);
        write(warm, c.start);
        fs::resize_file(file, kGiB);
        const std::string result = inChild(Who::Self, {}, [&] {
            Surface surface;
            // The same open of the bytes alone first, so that the code and
            // the unwinding tables it runs are in memory.
            (void)messageOf([&] { LoadFromFile(surface, warm); });
            filechecks::resetPeak();
            const std::size_t before = peakResident();
            const std::string message = messageOf([&] { LoadFromFile(surface, file); });
            const std::size_t growth = peakResident() - before;
            return message + (growth < kMiB || !measured
                                  ? "" : "; peak grew by " + std::to_string(growth >> 10) + " KiB");
        });
        EXPECT_EQ(result, c.message);
    }
    if (!measured) GTEST_SKIP() << "peak growth: " << faults::kNotTheProgramsOwnMemory;
}

// Files past 4 GiB (sparse: no disk used) open on every target, 32-bit
// ones included: file offsets and sizes are 64-bit everywhere.
TEST_F(BmpFile, FilesLargerThan4GiBOpen) {
    constexpr std::uint64_t kSize = (std::uint64_t(5) << 30) + 7;
    const Surface picture = pictureSurface(64, 64);
    const struct {
        const char* name;
        Bytes start;
        const char* message;
    } cases[] = {
        {"a BMP before other bytes", EncodeBmp(picture), "(no error)"},
        {"no BMP", {'P', 'K', 3, 4}, "Wrong image format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("large.bin");
        write(file, c.start);
        fs::resize_file(file, kSize);
        Surface surface = kSmall;
        EXPECT_EQ(messageOf([&] { LoadFromFile(surface, file); }), c.message);
        EXPECT_TRUE(surface == (c.start.size() > 4 ? picture : Surface()));
        fs::remove(file);
    }
}

TEST_F(BmpFile, ReadAndDecodingFailuresEmptyTheSurface) {
    write(path("cat.png"), {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    const Bytes whole = EncodeBmp(kSmall);
    write(path("short.bmp"), Bytes(whole.begin(), whole.begin() + 60));
    const struct {
        std::string path, message;
    } cases[] = {
        {path("cat.png"), "Wrong image format"},
        {path("short.bmp"), "Stream read error"},
        // Opens, but reading its first bytes fails.
        {"/proc/self/mem", "Stream read error"},
    };
    for (const auto& c : cases) {
        Surface s = kSmall;
        EXPECT_EQ(messageOf([&] { LoadFromFile(s, c.path); }), c.message);
        EXPECT_TRUE(s == Surface()) << c.path;
    }
}

TEST_F(BmpFile, NamesThatCannotBeCreated) {
    fs::create_directory(path("sub"));
    for (const std::string& p : {path("no/such/folder.bmp"), path("sub"), path("sub/"), std::string()}) {
        EXPECT_EQ(messageOf([&] { SaveToFile(kSmall, p); }), "Unable to create file \"" + p + "\"");
    }
    EXPECT_EQ(names(dir_), std::vector<std::string>{"sub"});
}

// ---------------------------------------------------------------- faults
//
// Each case has a folder of its own, holding the file a save replaces or an
// open reads, made as the case says.

enum class Place {
    Folder,          // the user's, 0755
    ReadOnlyFolder,  // the user's, 0555: no file can be added
    Sticky,          // root's, 01777
    StickyOfOther,   // another user's, 01777
};

enum class Old {
    None,           // no file there
    Own,            // the user's, 0644
    OwnSmall,       // the user's, 0644, holding a 3 x 2 picture
    OwnPrivate,     // the user's, 0600
    OwnMode0640,    // the user's, 0640
    ForeignGroup,   // the user's, of root's group (not the user's), 0666
    Roots,          // root's, 0666
    Others,         // another user's, 0666
    HardLinked,     // the user's, a second name "second.bmp"
    ReadOnly,       // the user's, 0444
    Unreadable,     // the user's, 0000
    Link,           // "picture.bmp" a symbolic link to the user's "target.bmp"
    DanglingLink,   // "picture.bmp" a symbolic link to "target.bmp", not there
    Device,         // /dev/full
};

bool needsRoot(Place place, Old old) {
    return place == Place::Sticky || place == Place::StickyOfOther || old == Old::ForeignGroup ||
           old == Old::Roots || old == Old::Others;
}

const Bytes& oldBytes() {
    static const Bytes b = EncodeBmp(oldPicture());
    return b;
}

struct Fixture {
    fs::path folder;
    std::string file;                  // what the case saves to or opens
    std::map<std::string, Bytes> old;  // the files there and their bytes
};

Fixture makeFixture(const fs::path& folder, Place place, Old old) {
    fs::create_directory(folder);
    const std::string picture = (folder / "picture.bmp").string();
    Fixture f{folder, picture, {}};
    const auto file = [&](const fs::path& p, mode_t mode, uid_t uid, gid_t gid,
                          const Bytes& bytes = oldBytes()) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_EQ(::chown(p.c_str(), uid, gid), 0);
        EXPECT_EQ(::chmod(p.c_str(), mode), 0);
        f.old[p] = bytes;
    };
    switch (old) {
    case Old::None: break;
    case Old::Own: file(picture, 0644, userId(), userGroup()); break;
    case Old::OwnSmall: file(picture, 0644, userId(), userGroup(), EncodeBmp(kSmall)); break;
    case Old::OwnPrivate: file(picture, 0600, userId(), userGroup()); break;
    case Old::OwnMode0640: file(picture, 0640, userId(), userGroup()); break;
    case Old::ForeignGroup: file(picture, 0666, userId(), 0); break;
    case Old::Roots: file(picture, 0666, 0, 0); break;
    case Old::Others: file(picture, 0666, kOtherUser, kOtherUser); break;
    case Old::HardLinked:
        file(picture, 0644, userId(), userGroup());
        fs::create_hard_link(picture, folder / "second.bmp");
        f.old[(folder / "second.bmp").string()] = oldBytes();
        break;
    case Old::ReadOnly: file(picture, 0444, userId(), userGroup()); break;
    case Old::Unreadable: file(picture, 0000, userId(), userGroup()); break;
    case Old::Link:
        file(folder / "target.bmp", 0644, userId(), userGroup());
        fs::create_symlink("target.bmp", picture);
        break;
    case Old::DanglingLink: fs::create_symlink("target.bmp", picture); break;
    case Old::Device: f.file = "/dev/full"; break;
    }
    switch (place) {
    case Place::Folder:
        EXPECT_EQ(::chown(folder.c_str(), userId(), userGroup()), 0);
        EXPECT_EQ(::chmod(folder.c_str(), 0755), 0);
        break;
    case Place::ReadOnlyFolder:
        EXPECT_EQ(::chown(folder.c_str(), userId(), userGroup()), 0);
        EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
        break;
    case Place::Sticky:
        EXPECT_EQ(::chown(folder.c_str(), 0, 0), 0);
        EXPECT_EQ(::chmod(folder.c_str(), 01777), 0);
        break;
    case Place::StickyOfOther:
        EXPECT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(::chmod(folder.c_str(), 01777), 0);
        break;
    }
    return f;
}

enum class Act { Save, Open };
// The surface after a failed open.
enum class After { Unchanged, Empty };

// Full disk: 1 MiB fits, less than the new file (3 MiB) and the old one
// (4.5 MiB), more than the small old one. A file already longer than the
// limit lets room be reserved, but not written.
constexpr Limits kFullDisk{kMiB, 0};
// No room for a large block: the reader's or the writer's buffer (2 MiB for
// files this long), let alone the picture.
constexpr Limits kNoMemory{RLIM_INFINITY, kMiB};
// Room for the reader's buffer (2 MiB), not also for the picture (6 MiB).
constexpr Limits kNoMemoryForThePicture{RLIM_INFINITY, 8 * kMiB};

// Every failure leaves the old file byte for byte, no file of its own, and
// a program that goes on: after it, the same process opens a small file.
struct FaultCase {
    const char* name;
    Act act;
    Place place;
    Old old;
    Who who;
    Limits limits;
    std::string message;  // {path} stands for the file's path
    After after;          // of an open
};
// Shown by its name where GoogleTest shows a row (a ctest name among them).
inline void PrintTo(const FaultCase& row, std::ostream* os) { *os << row.name; }
const std::string kSaveMemory = "Not enough memory to save a bitmap of 1024 x 1024 pixels";
const FaultCase kFaultCases[] = {
    {"full disk: the new file beside it", Act::Save, Place::Folder, Old::Own, Who::User,
     kFullDisk, "Stream write error", {}},
    {"full disk: in place, read-only folder", Act::Save, Place::ReadOnlyFolder,
     Old::OwnSmall, Who::User, kFullDisk, "Stream write error", {}},
    {"full disk: in place, a file longer than the limit", Act::Save, Place::ReadOnlyFolder,
     Old::Own, Who::User, kFullDisk, "Stream write error", {}},
    {"full disk: in place, a second name", Act::Save, Place::Folder, Old::HardLinked, Who::User,
     kFullDisk, "Stream write error", {}},
    {"full disk: in place, root's file", Act::Save, Place::Folder, Old::Roots, Who::User,
     kFullDisk, "Stream write error", {}},
    {"full disk: in place, another's file in a sticky folder", Act::Save, Place::Sticky,
     Old::Others, Who::User, kFullDisk, "Stream write error", {}},
    {"full disk: a link to a missing file", Act::Save, Place::Folder, Old::DanglingLink,
     Who::User, kFullDisk, "Stream write error", {}},
    {"full device", Act::Save, Place::Folder, Old::Device, Who::Self, {}, "Stream write error", {}},
    {"no memory: the new file beside it", Act::Save, Place::Folder, Old::Own, Who::User,
     kNoMemory, kSaveMemory, {}},
    {"no memory: in place, read-only folder", Act::Save, Place::ReadOnlyFolder, Old::Own,
     Who::User, kNoMemory, kSaveMemory, {}},
    {"no memory: a link to a missing file", Act::Save, Place::Folder, Old::DanglingLink,
     Who::User, kNoMemory, kSaveMemory, {}},
    {"read-only file, even as root", Act::Save, Place::Folder, Old::ReadOnly, Who::Self, {},
     "Unable to create file \"{path}\"", {}},
    {"read-only folder: no new file", Act::Save, Place::ReadOnlyFolder, Old::None, Who::User, {},
     "Unable to create file \"{path}\"", {}},
    {"unreadable file", Act::Open, Place::Folder, Old::Unreadable, Who::User, {},
     "Unable to open file \"{path}\"", After::Unchanged},
    {"no memory for the reader's buffer", Act::Open, Place::Folder, Old::Own, Who::User,
     kNoMemory, "Not enough memory to read the file \"{path}\"", After::Empty},
    {"no memory for the picture", Act::Open, Place::Folder, Old::Own, Who::User,
     kNoMemoryForThePicture, "Not enough memory for a bitmap of 1024 x 1536 pixels",
     After::Empty},
};
using BmpFileFault = InBmpFolder<testing::TestWithParam<FaultCase>>;

TEST_P(BmpFileFault, KeepsTheOldFileAndTheProgramGoesOn) {
    const FaultCase& c = GetParam();
    if (needsRoot(c.place, c.old) && !root()) GTEST_SKIP() << "needs root: only root makes others' files";
    if (c.limits.memory > 0 && kAddressSanitizerBuild)
        GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    if (c.limits.memory > 0 && !faults::addressSpaceLimitHolds()) GTEST_SKIP() << faults::kNoAddressSpaceLimit;
    const std::string small = path("small.bmp");
    write(small, EncodeBmp(kSmall));
    oldBytes();
    newPicture();
    const Fixture f = makeFixture(dir_ / "case", c.place, c.old);
    const std::vector<std::string> before = names(f.folder);

    const std::string result = inChild(c.who, c.limits, [&] {
        Surface surface = kSmall;
        std::string message = c.act == Act::Save
                                  ? messageOf([&] { SaveToFile(newPicture(), f.file); })
                                  : messageOf([&] { LoadFromFile(surface, f.file); });
        if (c.act == Act::Open && !(surface == (c.after == After::Empty ? Surface() : kSmall)))
            message += " [the surface is wrong]";
        // The program goes on: the next open works.
        surface = Surface();
        const std::string next = messageOf([&] { LoadFromFile(surface, small); });
        if (next != "(no error)" || !(surface == kSmall)) message += " [then: " + next + "]";
        return message;
    });
    EXPECT_EQ(result, replaceAll(c.message, "{path}", f.file));
    for (const auto& [p, bytes] : f.old) {
        // A file no one but root may read is compared as its owner can:
        // with the owner's read bit given back first.
        if (::access(p.c_str(), R_OK) != 0) {
            EXPECT_EQ(::chmod(p.c_str(), 0400), 0) << p;
        }
        EXPECT_TRUE(readFile(p) == bytes) << p;
    }
    EXPECT_EQ(names(f.folder), before);
}
INSTANTIATE_TEST_SUITE_P(Table, BmpFileFault, testing::ValuesIn(kFaultCases), RowName());

// A save replaces a file by a new one only when that keeps the file's
// owner, group, mode and names; otherwise it writes the file in place.
// The files suite's decision table holds every case of the rule; these are
// the ones it has not, and one it has (a second name), which shows that a
// save of a picture passes the rule on.
enum class Way { Replaced, InPlace, Made };
struct OwnerCase {
    const char* name;
    Place place;
    Old old;
    Who who;
    Way way;
};
// Shown by its name where GoogleTest shows a row (a ctest name among them).
inline void PrintTo(const OwnerCase& row, std::ostream* os) { *os << row.name; }
const OwnerCase kOwnerCases[] = {
    {"through a link: the file it names", Place::Folder, Old::Link, Who::User, Way::Replaced},
    {"a file with a second name", Place::Folder, Old::HardLinked, Who::User, Way::InPlace},
    {"own file of a group the user is not in", Place::Folder, Old::ForeignGroup, Who::User,
     Way::InPlace},
    // Root may give the new file to the user, but without CAP_FOWNER the
    // sticky folder refuses the rename.
    {"rename refused in a sticky folder", Place::StickyOfOther, Old::OwnPrivate,
     Who::RootWithoutFowner, Way::InPlace},
};
using BmpFileOwner = InBmpFolder<testing::TestWithParam<OwnerCase>>;

TEST_P(BmpFileOwner, SavingKeepsOwnerGroupModeAndNames) {
    const OwnerCase& c = GetParam();
    if ((needsRoot(c.place, c.old) || c.who == Who::RootWithoutFowner) && !root())
        GTEST_SKIP() << "needs root: only root makes others' files and drops a capability";
    const Bytes expected = EncodeBmp(newPicture());
    const Fixture f = makeFixture(dir_ / "case", c.place, c.old);
    std::map<std::string, struct stat> before;
    for (const auto& [p, bytes] : f.old) ::stat(p.c_str(), &before[p]);
    const std::vector<std::string> namesBefore = names(f.folder);

    EXPECT_EQ(inChild(c.who, {}, [&] { return messageOf([&] { SaveToFile(newPicture(), f.file); }); }),
              "(no error)");
    const std::vector<std::string> made{"picture.bmp", "target.bmp"};
    EXPECT_EQ(names(f.folder), c.way == Way::Made ? made : namesBefore);
    if (c.way == Way::Made) {
        EXPECT_TRUE(fs::is_symlink(f.file));
        EXPECT_TRUE(readFile(f.folder / "target.bmp") == expected);
        return;
    }
    EXPECT_TRUE(fs::is_symlink(f.file) == (c.old == Old::Link));
    for (const auto& [p, bytes] : f.old) {
        struct stat now {};
        ASSERT_EQ(::stat(p.c_str(), &now), 0) << p;
        const struct stat& was = before[p];
        EXPECT_TRUE(readFile(p) == expected) << p;
        EXPECT_EQ(now.st_uid, was.st_uid) << p;
        EXPECT_EQ(now.st_gid, was.st_gid) << p;
        EXPECT_EQ(now.st_mode, was.st_mode) << p;
        EXPECT_EQ(now.st_nlink, was.st_nlink) << p;
        // Replaced: a reader that has the old file open keeps it whole.
        EXPECT_EQ(now.st_ino == was.st_ino, c.way == Way::InPlace) << p;
    }
}
INSTANTIATE_TEST_SUITE_P(Table, BmpFileOwner, testing::ValuesIn(kOwnerCases), RowName());

// Every allocation failure of an open or a save, wherever the limit falls,
// is "Not enough memory ..."; the next open works, and with enough memory
// both succeed.
TEST_F(BmpFile, AnyMemoryLimitGivesNotEnoughMemoryOrSuccess) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    if (!faults::addressSpaceLimitHolds()) GTEST_SKIP() << faults::kNoAddressSpaceLimit;
    const std::string file = path("picture.bmp"), saved = path("saved.bmp"), small = path("small.bmp");
    write(file, oldBytes());
    write(small, EncodeBmp(kSmall));
    newPicture();
    int successes = 0;
    for (std::size_t memory = kMiB / 4; memory <= 24 * kMiB; memory += kMiB / 2) {
        SCOPED_TRACE(std::to_string(memory) + " bytes");
        fs::remove(saved);
        const std::string result = inChild(Who::Self, {RLIM_INFINITY, memory}, [&] {
            std::string outcome;
            Surface surface = kSmall;
            const std::string opened = messageOf([&] { LoadFromFile(surface, file); });
            if (opened == "(no error)")
                outcome += surface == oldPicture() ? "opened;" : "opened wrongly;";
            else if (opened.rfind("Not enough memory", 0) == 0)
                outcome += "no memory to open;";
            else
                outcome += opened + ";";
            surface = Surface();
            const std::string save = messageOf([&] { SaveToFile(newPicture(), saved); });
            outcome += save == "(no error)" ? "saved;"
                       : save.rfind("Not enough memory", 0) == 0 ? "no memory to save;"
                                                                 : save + ";";
            const std::string next = messageOf([&] { LoadFromFile(surface, small); });
            if (next != "(no error)" || !(surface == kSmall)) outcome += "then: " + next;
            return outcome;
        });
        const bool ok = result == "opened;saved;";
        EXPECT_TRUE(ok || result == "opened;no memory to save;" ||
                    result == "no memory to open;saved;" ||
                    result == "no memory to open;no memory to save;")
            << result;
        successes += ok;
        // A save holds no more than its buffer (a 2 MiB block, 4 MiB of
        // address space while it is aligned) beside the picture, whatever
        // the picture's size (4 MiB here, 3 MiB as a file).
        if (memory >= 5 * kMiB) {
            EXPECT_NE(result.find("saved;"), std::string::npos) << result;
        }
        // A failed save leaves nothing; a successful one the whole file.
        const bool kept = fs::exists(saved);
        if (kept) {
            EXPECT_TRUE(readFile(saved) == EncodeBmp(newPicture()));
        }
        const std::vector<std::string> withSaved{"picture.bmp", "saved.bmp", "small.bmp"},
            without{"picture.bmp", "small.bmp"};
        EXPECT_EQ(names(dir_), kept ? withSaved : without);
    }
    EXPECT_GT(successes, 0) << "no limit was high enough for both";
}

// At its peak an open holds the picture and at most the reader's buffer
// (2 MiB, which the threads that read a large picture's bands share) beside it, never the file's bytes (48 MiB for 4096 x 4096), and a
// save at most the writer's buffer, whatever the picture's size: a 4096 x
// 4096 picture and a 4096 x 1 one cost the same. Each runs in a child of its
// own, which resets its peak first.
TEST_F(BmpFile, OpenAndSaveHoldOnlyASmallBufferBesideThePicture) {
    if (kSanitizerKeepsMemory) GTEST_SKIP() << "the sanitizer keeps memory of its own";
    if (!faults::addressSpaceLimitHolds()) GTEST_SKIP() << faults::kNotTheProgramsOwnMemory;
    const std::string large = path("large.bmp"), saved = path("saved.bmp");
    write(large, EncodeBmp(pictureSurface(4096, 4096)));
    const std::size_t picture = std::size_t(4096) * 4096 * 4;
    for (const int height : {4096, 1}) {
        SCOPED_TRACE(height);
        const std::string result = inChild(Who::Self, {}, [&] {
            std::string out;
            const Surface toSave = pictureSurface(4096, height);
            // The same steps once first, so that the code they run is in
            // memory.
            Surface warm;
            (void)messageOf([&] { LoadFromFile(warm, path("large.bmp")); });
            warm = Surface();
            (void)messageOf([&] { SaveToFile(toSave, saved); });
            filechecks::resetPeak();
            std::size_t before = peakResident();
            const std::string saving = messageOf([&] { SaveToFile(toSave, saved); });
            const std::size_t saveGrowth = peakResident() - before;
            if (saving != "(no error)") out += "save: " + saving + "; ";
            if (saveGrowth > 4 * kMiB) out += "a save grew by " + std::to_string(saveGrowth >> 10) + " KiB; ";
            if (height == 1) return out;
            filechecks::resetPeak();
            before = peakResident();
            Surface opened;
            const std::string opening = messageOf([&] { LoadFromFile(opened, large); });
            const std::size_t openGrowth = peakResident() - before;
            if (opening != "(no error)") out += "open: " + opening + "; ";
            if (openGrowth > picture + 4 * kMiB)
                out += "an open grew by " + std::to_string((openGrowth - picture) >> 10) +
                       " KiB beside the picture; ";
            return out;
        });
        EXPECT_EQ(result, "");
    }
}

// A stream is kept no more than the file: a 4096 x 4096 run-length picture
// whose every pixel is a run of its own (32 MiB of codes) read from a pipe
// as a thread writes it holds the picture and at most the same small buffer
// beside it, and its pixels are the file's. In a child of its own, which
// resets its peak first.
TEST_F(BmpFile, AnOpenFromAPipeHoldsOnlyASmallBufferBesideThePicture) {
    if (kSanitizerKeepsMemory) GTEST_SKIP() << "the sanitizer keeps memory of its own";
    if (!faults::addressSpaceLimitHolds()) GTEST_SKIP() << faults::kNotTheProgramsOwnMemory;
    constexpr int kSide = 4096;
    const auto index = [](int x, int y) { return std::uint8_t(x * 7 + y * 13 + (x >> 8)); };
    const auto colour = [](std::uint32_t i) { return i << 16 | (255 - i) << 8 | (i * 5 & 255); };
    Bytes table, codes;
    for (std::uint32_t i = 0; i < 256; ++i) append(table, colour(i), 4);
    for (int i = 0; i < kSide; ++i) {
        for (int x = 0; x < kSide; ++x) codes.insert(codes.end(), {1, index(x, kSide - 1 - i)});
        codes.insert(codes.end(), {0, std::uint8_t(i + 1 < kSide ? 0 : 1)});
    }
    const Bytes file = TestBmp{.width = kSide, .height = kSide, .bitCount = 8, .compression = 1,
                               .table = table, .pixels = codes}.bytes();
    const std::size_t picture = std::size_t(kSide) * kSide * 4;
    const std::string result = inChild(Who::Self, {}, [&] {
        ::signal(SIGPIPE, SIG_IGN);  // a refused file leaves the writer without a reader
        const auto open = [&](Surface& into) {
            int p[2];
            if (::pipe(p) != 0) return std::string("(no pipe)");
            std::thread writer([&] {
                for (std::size_t done = 0; done < file.size();) {
                    const ssize_t n = ::write(p[1], file.data() + done, file.size() - done);
                    if (n <= 0) break;
                    done += std::size_t(n);
                }
                ::close(p[1]);
            });
            const std::string message = messageOf([&] {
                files::InputFile pipe{files::Descriptor(p[0])};
                into = DecodeBmp(pipe);
            });
            writer.join();
            return message;
        };
        // The same open once first, so that the code it runs is in memory.
        Surface warm;
        (void)open(warm);
        warm = Surface();
        filechecks::resetPeak();
        const std::size_t before = peakResident();
        Surface opened;
        std::string out = open(opened);
        const std::size_t growth = peakResident() - before;
        if (growth > picture + 4 * kMiB)
            out += "; grew by " + std::to_string((growth - picture) >> 10) + " KiB beside the picture";
        for (const int y : {0, 1, kSide / 2, kSide - 1})
            for (const int x : {0, 255, 256, kSide - 1})
                if (opened.width() != kSide || opened.row(y)[x] != (0xFF000000u | colour(index(x, y))))
                    return out + "; wrong pixel at " + std::to_string(x) + ", " + std::to_string(y);
        return out;
    });
    EXPECT_EQ(result, "(no error)");
}

// An open keeps the picture's pixels and gives every other byte back: the
// file's bytes (48 MiB for 4096 x 4096) are not kept, a smaller picture
// after a larger one gives the rest of its memory back, and a failed open
// keeps nothing. Resident memory is measured in a child of its own.
TEST_F(BmpFile, AnOpenKeepsOnlyThePicturesMemory) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
    if (kThreadSanitizerBuild) GTEST_SKIP() << "the sanitizer keeps a shadow of the memory touched";
    const std::string large = path("large.bmp"), small = path("small.bmp"), cut = path("cut.bmp");
    {
        const Bytes bytes = EncodeBmp(Surface(4096, 4096, 0xFF102030u));
        write(large, bytes);
        write(cut, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
        write(small, EncodeBmp(Surface(1024, 1024, 0xFF302010u)));
    }
    const struct {
        std::string file, message;
        std::size_t picture;  // its pixels' bytes
    } steps[] = {
        {large, "(no error)", std::size_t(4096) * 4096 * 4},
        {large, "(no error)", std::size_t(4096) * 4096 * 4},
        {small, "(no error)", std::size_t(1024) * 1024 * 4},
        {cut, "Stream read error", 0},
    };
    const std::string result = inChild(Who::Self, {}, [&] {
        std::string out;
        // The large file opened and let go first, so that what any first
        // open leaves for good (the threads' allocator state and stacks,
        // code that an emulator translated once) is there before the steps
        // are measured; that open itself may leave no more than that (16 MiB:
        // under qemu-user a first open leaves some 11 MiB), far below the
        // 48 MiB of the file's bytes.
        const std::size_t start = resident();
        (void)messageOf([&] {
            Surface warm;
            LoadFromFile(warm, large);
        });
        const std::size_t before = resident();
        if (before > start + 16 * kMiB)
            out += "a first open let go keeps " + std::to_string((before - start) >> 20) + " MiB; ";
        Surface surface;
        for (const auto& step : steps) {
            const std::string message = messageOf([&] { LoadFromFile(surface, step.file); });
            const std::size_t after = resident();
            if (message != step.message) out += step.file + ": " + message + "; ";
            if (after > before + step.picture + 10 * kMiB)
                out += step.file + " keeps " + std::to_string((after - before) >> 20) + " MiB; ";
        }
        return out;
    });
    EXPECT_EQ(result, "");
}

}  // namespace
