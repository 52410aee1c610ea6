// The reader's bands: the uncompressed rows of a file that threads may read
// side by side, read by several threads at once. That they give the single
// pass's picture or message over the corpus and the reader's tables is
// checked there (bmp_corpus_test.cpp, bmp_read_test.cpp); here: which
// failure is reported when several bands fail, that no thread outlives a
// decode, which pictures start threads at all, that a file cut short while
// it is read gives an error or its picture, and that a read held by a mount
// that stopped answering is waited for as the single pass waits for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "bmp_decode.h"
#include "bmp_source.h"
#include "bmp_test_files.h"
#include "fault_child.h"
#include "file_error.h"
#include "input_file.h"
#include "stalling_mount.h"

using namespace bmptest;
using namespace std::chrono_literals;

namespace {

// The threads of this process now.
int threadsNow() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) n += task.exists();
    return n;
}

// A file's bytes as a source that threads may read side by side. Before
// each read it notes how many threads the process has, and lets `onRead`
// (given the read's offset) wait or throw.
class WatchedSource final : public files::ByteSource {
public:
    explicit WatchedSource(std::span<const std::uint8_t> bytes,
                           std::function<void(std::uint64_t)> onRead = {})
        : bytes_(bytes), onRead_(std::move(onRead)) {}
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const int now = threadsNow();
        for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
        }
        if (onRead_) onRead_(offset);
        return bytes_.readAt(offset, into);
    }
    std::optional<std::uint64_t> length() override { return bytes_.length(); }
    bool readsInParallel() const override { return true; }
    // The most threads seen during a read.
    int most() const { return most_.load(); }

private:
    MemorySource bytes_;
    std::function<void(std::uint64_t)> onRead_;
    std::atomic<int> most_{0};
};

// A 24-bit picture of w x h, bottom-up, its rows from offset 54.
Bytes file24(int w, int h) { return EncodeBmp(pictureSurface(w, h)); }

// File row r of file24(w, h) starts at this offset.
std::uint64_t rowAt(int w, int r) { return 54 + std::uint64_t(r) * ((std::uint64_t(w) * 3 + 3) / 4 * 4); }

// Bands of one row, read by four threads through buffers of one row.
RowBands oneRowBands(int w) {
    return RowBands{.threads = 4, .bufferBytes = std::size_t(rowAt(w, 1) - 54), .bandPictureBytes = 1};
}

// The threads of this process once no more than `expected` are left, or
// after 100 ms: a joined thread has ended, but the kernel may list it for a
// moment after, and a thread of another part (an emulator's, a mount's) may
// end meanwhile.
int threadsSettledAt(int expected) {
    for (int i = 0; i < 100 && threadsNow() > expected; ++i) std::this_thread::sleep_for(1ms);
    return threadsNow();
}

// A decode with threads once, so that whatever the runtime starts with the
// first thread (a sanitizer's own) is there before threads are counted.
void startTheRuntimesThreads() {
    const Bytes bytes = file24(8, 8);
    WatchedSource source(bytes);
    BmpInput input(source);
    (void)DecodeBmp(input, {}, oneRowBands(8));
}

// ---------------------------------------------------------------- failures

struct FailureCase {
    const char* name;
    // Rows whose read fails with "row <r>", and the rows among them whose
    // failure comes only after a wait.
    std::vector<int> failing, slow;
    const char* message;
};

const FailureCase kFailureCases[] = {
    {"the first failure comes last", {10, 40}, {10}, "row 10"},
    {"the first failure comes first", {10, 40}, {40}, "row 10"},
    {"every row from the eleventh fails, the first of them slowly", {}, {10}, "row 10"},
    {"only the last row fails", {63}, {}, "row 63"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BandFailure : public testing::TestWithParam<FailureCase> {};

// Whatever the order in which the threads meet failures, the one reported
// is that of the first failing row in the file's order, as a single pass
// reports it.
TEST_P(BandFailure, TheFirstInTheFilesOrderIsReported) {
    const FailureCase& c = GetParam();
    constexpr int kW = 64, kH = 64;
    const Bytes bytes = file24(kW, kH);
    const auto fails = [&](int row) {
        if (c.failing.empty()) return row >= 10;
        return std::find(c.failing.begin(), c.failing.end(), row) != c.failing.end();
    };
    const auto onRead = [&](std::uint64_t offset) {
        if (offset < 54) return;
        const int row = int((offset - 54) / (rowAt(kW, 1) - 54));
        if (!fails(row)) return;
        if (std::find(c.slow.begin(), c.slow.end(), row) != c.slow.end()) std::this_thread::sleep_for(100ms);
        throw ShownError("row " + std::to_string(row));
    };
    // One pass through a buffer of a row, and bands of a row.
    WatchedSource source(bytes, onRead);
    BmpInput input(source, std::size_t(rowAt(kW, 1) - 54));
    EXPECT_EQ(outcomeOf([&] { return DecodeBmp(input, {}, RowBands{.threads = 1}); }).message, c.message);
    BmpInput banded(source);
    EXPECT_EQ(outcomeOf([&] { return DecodeBmp(banded, {}, oneRowBands(kW)); }).message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, BandFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
                             return n;
                         });

// ---------------------------------------------------------------- threads

// After a decode that succeeds, fails with a message or throws something
// else, the process has the threads it had before; during it, it had more.
TEST(BandThreads, NoneIsLeftAfterSuccessFailureOrException) {
    startTheRuntimesThreads();
    constexpr int kW = 256, kH = 256;
    const Bytes bytes = file24(kW, kH);
    const struct {
        const char* name;
        std::function<void(std::uint64_t)> onRead;
        const char* message;
    } cases[] = {
        {"success", {}, "(no error)"},
        {"a read fails", [](std::uint64_t at) { if (at >= rowAt(kW, 200)) files::ReadFailed(); },
         "Stream read error"},
        {"memory runs short", [](std::uint64_t at) { if (at >= rowAt(kW, 100)) throw std::bad_alloc(); },
         "std::bad_alloc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = threadsNow();
        WatchedSource source(bytes, c.onRead);
        BmpInput input(source);
        std::string message = "(no error)";
        try {
            (void)DecodeBmp(input, {}, oneRowBands(kW));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_GT(source.most(), before) << "no thread was started";
        EXPECT_LE(threadsSettledAt(before), before);
    }
}

// The threads a picture is read with, by its bytes (4 a pixel) and the cores.
struct ThreadsCase {
    std::uint64_t pictureBytes;
    unsigned cores, threads;
};

TEST(BandThreads, ByThePicturesSizeAndTheCores) {
    constexpr std::uint64_t MiB = 1 << 20;
    const ThreadsCase cases[] = {
        {796 * 650 * 4, 15, 1},  // the editor's own size
        {4 * MiB - 4, 15, 1},    {4 * MiB, 15, 2},     {6 * MiB, 15, 3},   {16 * MiB, 15, 8},
        {64 * MiB, 15, 8},       {64 * MiB, 3, 3},     {64 * MiB, 1, 1},   {64 * MiB, 0, 1},
        {std::uint64_t(16384) * 16384 * 4, 64, 8},
    };
    for (const ThreadsCase& c : cases)
        EXPECT_EQ(RowBands::threadsFor(c.pictureBytes, c.cores), c.threads)
            << c.pictureBytes << " bytes, " << c.cores << " cores";
}

// A decode that chooses for itself starts no thread for a picture of the
// editor's own size (796 x 650), and does for one of 1024 x 1024, given more
// than one core.
TEST(BandThreads, ASmallPictureStartsNone) {
    startTheRuntimesThreads();
    for (const auto& [w, h, more] : {std::tuple{796, 650, false}, std::tuple{1024, 1024, true}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Bytes bytes = file24(w, h);
        const int before = threadsNow();
        WatchedSource source(bytes);
        BmpInput input(source);
        const Surface s = DecodeBmp(input);
        EXPECT_TRUE(s == pictureSurface(w, h));
        if (more && bmp_read::availableCores() > 1)
            EXPECT_GT(source.most(), before);
        else
            EXPECT_EQ(source.most(), before);
        EXPECT_LE(threadsSettledAt(before), before);
    }
}

// ---------------------------------------------------------------- files

// A file cut short while its bands are read, from within a read and by
// another process as the opens go on, gives "Stream read error" or its
// picture, and the process goes on. In a child with a deadline.
TEST(BandFiles, AFileCutShortWhileReadGivesAnErrorOrItsPicture) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    constexpr int kW = 2048, kH = 2048;
    const Bytes bytes = file24(kW, kH);
    const std::string path = folder.write("cut.bmp", bytes);
    const std::string result = faults::inChild(faults::Who::Self, {}, [&] {
        std::string out;
        // Cut to a quarter of its rows by the first read past half of them.
        {
            files::InputFile file(path);
            std::atomic<bool> cut{false};
            struct Cutting final : files::ByteSource {
                files::InputFile& file;
                std::function<void(std::uint64_t)> before;
                Cutting(files::InputFile& f, std::function<void(std::uint64_t)> b) : file(f), before(std::move(b)) {}
                std::size_t readAt(std::uint64_t o, std::span<std::uint8_t> into) override {
                    before(o);
                    return file.readAt(o, into);
                }
                std::optional<std::uint64_t> length() override { return file.length(); }
                bool readsInParallel() const override { return true; }
            } source(file, [&](std::uint64_t at) {
                if (at >= rowAt(kW, kH / 2) && !cut.exchange(true))
                    if (::truncate(path.c_str(), off_t(rowAt(kW, kH / 4))) != 0) out += "(no truncate) ";
            });
            BmpInput input(source);
            out += outcomeOf([&] { return DecodeBmp(input, {}, RowBands{.threads = 4}); }).message + "; ";
        }
        // Cut and made whole again by another process, as opens go on.
        folder.write("cut.bmp", bytes);
        const pid_t cutter = ::fork();
        if (cutter == 0) {
            for (int i = 0;; ++i) {
                if (::truncate(path.c_str(), off_t(rowAt(kW, (i * 37) % kH))) != 0) std::_Exit(4);
                std::this_thread::sleep_for(1ms);
                std::FILE* f = std::fopen(path.c_str(), "r+b");
                if (f) {
                    std::fwrite(bytes.data(), 1, bytes.size(), f);
                    std::fclose(f);
                }
            }
        }
        int pictures = 0, errors = 0;
        for (int i = 0; i < 40; ++i) {
            const Outcome o = opened(path);
            if (o.message.empty() && o.picture.width() == kW && o.picture.height() == kH)
                ++pictures;
            else if (o.message == "Stream read error")
                ++errors;
            else
                out += "[" + o.message + "] ";
        }
        ::kill(cutter, SIGKILL);
        ::waitpid(cutter, nullptr, 0);
        return out + (pictures + errors == 40 ? "40 opens" : "other outcomes");
    }, 60s);
    EXPECT_EQ(result, "Stream read error; 40 opens");
}

// A mount that stops answering holds the reads of the rows' second half:
// the open waits for them as the single pass waits for its one read, neither
// failing nor giving a picture meanwhile, and ends as soon as they are
// answered, with the file's picture and no thread left.
TEST(BandFiles, AReadHeldByAStalledMountIsWaitedForAsInOnePass) {
    constexpr int kW = 2048, kH = 2048;
    const Bytes head = TestBmp{.width = kW, .height = kH}.bytes();
    stalling::Mount mount({{"rows.bmp", {head.begin(), head.end()}, rowAt(kW, kH), rowAt(kW, kH / 2)}});
    if (!mount.valid()) GTEST_SKIP() << mount.why();
    startTheRuntimesThreads();
    const int before = threadsNow();
    auto open = std::async(std::launch::async, [&] { return opened(mount.path("rows.bmp")); });
    ASSERT_TRUE(mount.waitForHeld(1)) << "no read was held";
    EXPECT_EQ(open.wait_for(300ms), std::future_status::timeout) << "the open did not wait";
    const auto released = std::chrono::steady_clock::now();
    mount.release();
    ASSERT_EQ(open.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - released, 5s);
    const Outcome o = open.get();
    EXPECT_EQ(o.message, "");
    EXPECT_TRUE(o.picture == Surface(kW, kH, 0xFF000000u));
    EXPECT_LE(threadsSettledAt(before), before);
}

}  // namespace
