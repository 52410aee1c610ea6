// The file layer: messages, what the surface is afterwards, and a save that
// never destroys the file that was there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "bmp_test_files.h"

using namespace bmptest;
namespace fs = std::filesystem;

namespace {

class BmpFile : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "bmpfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static void write(const std::string& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 std::streamsize(b.size()));
    }
    // Names in the folder: a save leaves no temporary file behind.
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }
    static bool root() { return ::geteuid() == 0; }

    fs::path dir_;
};

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PictureError& e) {
        return e.what();
    }
    return "(no error)";
}

const Surface kSmall = pictureSurface(3, 2);

TEST_F(BmpFile, SaveAndLoadRoundTrip) {
    const std::string p = path("picture");  // no extension: the name is used as given
    SaveToFile(kSmall, p);
    EXPECT_EQ(readFile(p), EncodeBmp(kSmall));
    Surface s;
    LoadFromFile(s, p);
    EXPECT_TRUE(s == kSmall);
    EXPECT_EQ(s.takeChanged(), (PixelRect{0, 0, 3, 2}));  // the display repaints all of it
    EXPECT_EQ(names(), std::vector<std::string>{"picture"});
}

TEST_F(BmpFile, OpenFailuresLeaveTheSurfaceAsItWas) {
    for (const std::string& p : {path("missing.bmp"), dir_.string(), path("no/such/folder.bmp")}) {
        Surface s = kSmall;
        EXPECT_EQ(messageOf([&] { LoadFromFile(s, p); }), "Unable to open file \"" + p + "\"");
        EXPECT_TRUE(s == kSmall) << p;
    }
}

TEST_F(BmpFile, EmptyFileGivesAnEmptySurfaceWithoutError) {
    write(path("empty.bmp"), {});
    Surface s = kSmall;
    LoadFromFile(s, path("empty.bmp"));
    EXPECT_TRUE(s == Surface());
}

// Failures after the file was opened leave the surface empty.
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
    EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

// Refused even as root, who could write it anyway.
TEST_F(BmpFile, ReadOnlyFileIsRefusedAndKept) {
    const std::string p = path("locked.bmp");
    write(p, {1, 2, 3});
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(messageOf([&] { SaveToFile(kSmall, p); }), "Unable to create file \"" + p + "\"");
    EXPECT_EQ(readFile(p), (Bytes{1, 2, 3}));
    EXPECT_EQ(names(), std::vector<std::string>{"locked.bmp"});
}

TEST_F(BmpFile, NoAccessCasesWhenNotRoot) {
    if (root()) GTEST_SKIP() << "running as root: permission bits stop nothing";
    const std::string unreadable = path("unreadable.bmp");
    write(unreadable, EncodeBmp(kSmall));
    fs::permissions(unreadable, fs::perms::none);
    Surface s = kSmall;
    EXPECT_EQ(messageOf([&] { LoadFromFile(s, unreadable); }),
              "Unable to open file \"" + unreadable + "\"");
    EXPECT_TRUE(s == kSmall);

    fs::create_directory(path("closed"));
    fs::permissions(path("closed"), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string inside = path("closed/new.bmp");
    EXPECT_EQ(messageOf([&] { SaveToFile(kSmall, inside); }), "Unable to create file \"" + inside + "\"");
}

TEST_F(BmpFile, ReplacingKeepsThePermissionBits) {
    const std::string p = path("kept.bmp");
    write(p, {1, 2, 3});
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SaveToFile(kSmall, p);
    EXPECT_EQ(readFile(p), EncodeBmp(kSmall));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names(), std::vector<std::string>{"kept.bmp"});
}

TEST_F(BmpFile, SavingThroughALinkReplacesTheFileItNames) {
    write(path("real.bmp"), {1, 2, 3});
    fs::create_symlink("real.bmp", path("link.bmp"));
    SaveToFile(kSmall, path("link.bmp"));
    EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
    EXPECT_EQ(readFile(path("real.bmp")), EncodeBmp(kSmall));
}

TEST_F(BmpFile, FullDeviceGivesStreamWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(messageOf([] { SaveToFile(kSmall, "/dev/full"); }), "Stream write error");
}

// A file-size limit makes the write of a regular file fail part-way, as a
// full disk does. It runs in a child process so the limit ends with it.
TEST_F(BmpFile, FailedSaveLeavesThePreviousFileByteForByte) {
    const std::string p = path("previous.bmp");
    const Bytes previous = EncodeBmp(kSmall);
    write(p, previous);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string m = messageOf([&] { SaveToFile(pictureSurface(100, 100), p); });
        ::_exit(m == "Stream write error" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with \"Stream write error\"";
    EXPECT_EQ(readFile(p), previous);
    EXPECT_EQ(names(), std::vector<std::string>{"previous.bmp"});
}

}  // namespace
