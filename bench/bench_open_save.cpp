// Opening and saving a 16384 x 16384 24-bit BMP (768 MiB of file, a 1 GiB
// picture) through LoadFromFile and SaveToFile, beside what any open or save
// must at least do: an open is read against a copy of the picture's bytes
// into fresh memory, a save against writing the file's bytes from memory to
// a new file in the same folder and syncing it.
//
// The file lives in a folder of its own under /var/tmp, which is on the disk
// (not in memory, as /tmp may be), and is removed at the end. A cold open
// is the first open of a process: the picture goes into fresh memory, as the
// limit's copy does; the file's bytes come from the page cache, since a read
// from the disk itself would time the disk. The uncached case drops the
// file's pages from the cache first (posix_fadvise POSIX_FADV_DONTNEED on the
// clean, synced file), outside the timing, and shows what the disk adds.
//
// The run-length case reads a 16384 x 16384 8-bit file from a pipe, as an
// open reads a device or a pipe: each pixel a run of its own, the longest
// data the reader takes for the picture (2 bytes a pixel, 2 a row and 2 at
// the end, 512 MiB), written by a thread as it is read. Its bar is the
// picture plus 16 MiB (peak_bar_bytes).
//
// The cold open and its limit run twice: with transparent huge pages as the
// machine has them, and with them off for the process (the cases named
// ..._4k, bench::withoutHugePages).
//
// Each case reports peak_extra_bytes: how far the process's resident memory
// rose above where it stood when the case began. The peak is reset before
// each operation by writing 5 to /proc/self/clear_refs and read back as
// VmHWM from /proc/self/status. This is exact for our blocks: every block of
// 2 MiB or more is a mapping of its own (memory_block.h) and the kernel
// records the high-water mark before it unmaps anything, so a buffer freed
// before the operation ends still counts; smaller blocks stay resident in
// the allocator after they are freed and are counted as they stand. Page
// cache is not resident memory of the process and is not counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "bmp.h"
#include "input_file.h"
#include "memory_block.h"
#include "workloads.h"

namespace {

using benchmark::State;

constexpr int kSide = 16384;
constexpr std::size_t kRowBytes = std::size_t(kSide) * 3;
constexpr std::size_t kFileBytes = 54 + kRowBytes * kSide;
constexpr std::size_t kPictureBytes = std::size_t(kSide) * kSide * 4;

using bench::resetPeak;
std::size_t peak() { return bench::statusBytes("VmHWM:"); }

// The folder and the test file, made once for the whole run.
class Files {
public:
    static Files& get() {
        static Files f;
        return f;
    }
    ~Files() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    const std::string& picture() const { return picture_; }
    bool ok() const { return ok_; }

    // A pixel that differs in every column and row, so a wrong one shows.
    static std::uint32_t pixel(int x, int y) {
        std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 2246822519u;
        h ^= h >> 15;
        return 0xFF000000u | (h & 0xFFFFFFu);
    }

private:
    Files() {
        std::string tmpl = "/var/tmp/grafedit-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        picture_ = dir_ + "/picture.bmp";
        // Written row by row, bottom row first, as the format stores it.
        std::vector<std::uint8_t> header(54, 0), row(kRowBytes);
        const auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) header[at + i] = std::uint8_t(v >> (8 * i));
        };
        header[0] = 'B';
        header[1] = 'M';
        put32(2, std::uint32_t(kFileBytes));
        put32(10, 54);
        put32(14, 40);
        put32(18, kSide);
        put32(22, kSide);
        header[26] = 1;
        header[28] = 24;
        put32(34, std::uint32_t(kFileBytes - 54));
        put32(38, 100);
        put32(42, 100);
        const int fd = ::open(picture_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        bool written = ::write(fd, header.data(), 54) == 54;
        for (int i = 0; i < kSide && written; ++i) {
            const int y = kSide - 1 - i;
            for (int x = 0; x < kSide; ++x) {
                const std::uint32_t p = pixel(x, y);
                std::memcpy(row.data() + 3 * std::size_t(x), &p, 3);  // little-endian host
            }
            written = ::write(fd, row.data(), row.size()) == ssize_t(row.size());
        }
        ok_ = written && ::fsync(fd) == 0;
        ::close(fd);
    }

    std::string dir_, picture_;
    bool ok_ = false;
};

// Drops the file's pages from the page cache.
void makeCold(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

bool rightPicture(const Surface& s) {
    if (s.width() != kSide || s.height() != kSide) return false;
    for (const int y : {0, 1, kSide / 2, kSide - 1})
        for (const int x : {0, 7, kSide / 3, kSide - 1})
            if (s.row(y)[x] != Files::pixel(x, y)) return false;
    return true;
}

// Reads the whole file once, so that its pages are in the cache.
void makeCached(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> buffer(std::size_t(1) << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

void bm_open_project(State& st, bool uncached) {
    Files& f = Files::get();
    if (!f.ok()) return st.SkipWithError("the test file could not be written");
    std::size_t worst = 0;
    for (auto _ : st) {
        st.PauseTiming();
        if (uncached)
            makeCold(f.picture());
        else
            makeCached(f.picture());
        Surface s;
        const std::size_t before = resetPeak();
        st.ResumeTiming();
        LoadFromFile(s, f.picture());
        st.PauseTiming();
        worst = std::max(worst, peak() - before);
        if (!rightPicture(s)) return st.SkipWithError("the open gave the wrong picture");
        s = Surface();
        st.ResumeTiming();
    }
    st.counters["peak_extra_bytes"] = double(worst);
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kFileBytes));
}

// The picture's bytes copied into fresh memory.
void bm_open_memcpy_fresh_limit(State& st) {
    std::vector<unsigned char> source(kPictureBytes, 0x5A);
    std::size_t worst = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const std::size_t before = resetPeak();
        st.ResumeTiming();
        {
            MemoryBlock fresh(kPictureBytes);
            std::memcpy(fresh.data(), source.data(), kPictureBytes);
            benchmark::DoNotOptimize(fresh.data());
            benchmark::ClobberMemory();
            st.PauseTiming();
        }
        worst = std::max(worst, peak() - before);
        st.ResumeTiming();
    }
    st.counters["peak_extra_bytes"] = double(worst);
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kPictureBytes));
}

const Surface& savedPicture() {
    static Surface s = [] {
        Surface p = Surface::uninitialized(kSide, kSide, Surface::Form::Rgb);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) p.row(y)[x] = Files::pixel(x, y);
        return p;
    }();
    return s;
}

void bm_save_project(State& st) {
    Files& f = Files::get();
    if (f.dir().empty()) return st.SkipWithError("no folder for the file");
    const Surface& s = savedPicture();
    const std::string path = f.dir() + "/saved.bmp";
    std::size_t worst = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::filesystem::remove(path);
        const std::size_t before = resetPeak();
        st.ResumeTiming();
        SaveToFile(s, path);
        st.PauseTiming();
        worst = std::max(worst, peak() - before);
        if (std::filesystem::file_size(path) != kFileBytes)
            return st.SkipWithError("the saved file has the wrong length");
        st.ResumeTiming();
    }
    std::filesystem::remove(path);
    st.counters["peak_extra_bytes"] = double(worst);
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kFileBytes));
}

// The file's bytes written from memory to a new file beside it, and synced.
void bm_save_write_fsync_limit(State& st) {
    Files& f = Files::get();
    if (f.dir().empty()) return st.SkipWithError("no folder for the file");
    std::vector<unsigned char> bytes(kFileBytes, 0x5A);
    const std::string path = f.dir() + "/written.bin";
    std::size_t worst = 0;
    for (auto _ : st) {
        st.PauseTiming();
        std::filesystem::remove(path);
        const std::size_t before = resetPeak();
        st.ResumeTiming();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        const bool ok = fd >= 0 && done == bytes.size() && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        st.PauseTiming();
        worst = std::max(worst, peak() - before);
        if (!ok) return st.SkipWithError("the write failed");
        st.ResumeTiming();
    }
    std::filesystem::remove(path);
    st.counters["peak_extra_bytes"] = double(worst);
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kFileBytes));
}

// The run-length file's pixel index, and the colour of an index
// (workloads.h's palette).
std::uint8_t runIndex(int x, int y) { return std::uint8_t(x * 7 + y * 13 + (x >> 8)); }
std::uint32_t paletteColour(int i) {
    const wl::Rgb c = wl::palette_rgb(i);
    return 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

// Writes the run-length file to `fd` and closes it; stops at the first
// failed write (the reader gone).
void writeRunLengthFile(int fd) {
    std::vector<std::uint8_t> head;
    const std::uint64_t data = 2 * (std::uint64_t(kSide) * kSide + kSide + 1);
    wl::detail::headers(head, 40, kSide, kSide, 8, 1, 256);
    wl::detail::palette(head);
    wl::detail::patch32(head, 2, std::uint32_t(head.size() + data));
    wl::detail::patch32(head, 34, std::uint32_t(data));
    const auto put = [fd](const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::write(fd, p, n);
            if (k <= 0) return false;
            p += k, n -= std::size_t(k);
        }
        return true;
    };
    bool ok = put(head.data(), head.size());
    std::vector<std::uint8_t> row(2 * std::size_t(kSide) + 2);
    for (int i = 0; i < kSide && ok; ++i) {
        const int y = kSide - 1 - i;  // bottom row first
        for (int x = 0; x < kSide; ++x) {
            row[2 * std::size_t(x)] = 1;
            row[2 * std::size_t(x) + 1] = runIndex(x, y);
        }
        row[2 * std::size_t(kSide)] = 0;  // end of the row
        row[2 * std::size_t(kSide) + 1] = i + 1 < kSide ? 0 : 1;  // the last: end of the picture
        ok = put(row.data(), row.size());
    }
    ::close(fd);
}

bool rightRunLengthPicture(const Surface& s) {
    if (s.width() != kSide || s.height() != kSide) return false;
    for (const int y : {0, 1, kSide / 2, kSide - 1})
        for (const int x : {0, 7, kSide / 3, kSide - 1})
            if (s.row(y)[x] != paletteColour(runIndex(x, y))) return false;
    return true;
}

// The run-length file read from a pipe that a thread writes as it is read.
void bm_open_fifo(State& st) {
    ::signal(SIGPIPE, SIG_IGN);  // a refused file leaves the writer without a reader
    std::size_t worst = 0;
    for (auto _ : st) {
        st.PauseTiming();
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return st.SkipWithError("no pipe");
        std::thread writer(writeRunLengthFile, p[1]);
        Surface s;
        const std::size_t before = resetPeak();
        st.ResumeTiming();
        try {
            files::InputFile pipe{files::Descriptor(p[0])};
            s = DecodeBmp(pipe);
        } catch (const std::exception& e) {
            st.PauseTiming();
            writer.join();
            return st.SkipWithError(e.what());
        }
        st.PauseTiming();
        worst = std::max(worst, peak() - before);
        writer.join();
        if (!rightRunLengthPicture(s)) return st.SkipWithError("the open gave the wrong picture");
        s = Surface();
        st.ResumeTiming();
    }
    st.counters["peak_extra_bytes"] = double(worst);
    st.counters["peak_bar_bytes"] = double(kPictureBytes + (std::size_t(16) << 20));
    st.SetBytesProcessed(std::int64_t(st.iterations()) *
                         std::int64_t(2 * (std::uint64_t(kSide) * kSide + kSide + 1) + 1078));
}

// A 796 x 650 8-bit file opened again and again into the same surface, as
// one open after another in the program: the file in the page cache, the
// picture's memory reused.
void bm_open_small(State& st, std::vector<std::uint8_t> (*make)(int, int)) {
    Files& f = Files::get();
    if (f.dir().empty()) return st.SkipWithError("no folder for the file");
    const std::string path = f.dir() + "/small.bmp";
    const std::vector<std::uint8_t> bytes = make(wl::kSmallW, wl::kSmallH);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Surface s;
    LoadFromFile(s, path);
    if (s.width() != wl::kSmallW || s.height() != wl::kSmallH)
        return st.SkipWithError("the open gave the wrong size");
    for (auto _ : st) {
        LoadFromFile(s, path);
        benchmark::DoNotOptimize(s.bits());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes.size()));
}

void registerAll() {
    using benchmark::kMillisecond;
    const std::string open = "open/24bit_16384x16384/", save = "save/24bit_16384x16384/";
    // A few iterations each: every one moves 768 MiB through the disk.
    const auto few = [](benchmark::internal::Benchmark* b) { b->Iterations(2); };
    const auto cold = [](State& s) { bm_open_project(s, false); };
    few(bench::reg(open + "project_cold", cold, kMillisecond));
    few(bench::reg(open + "project_uncached", [](State& s) { bm_open_project(s, true); }, kMillisecond));
    few(bench::reg(open + "memcpy_fresh_limit", bm_open_memcpy_fresh_limit, kMillisecond));
    // The same open and its limit in 4 KiB pages.
    few(bench::reg(open + "project_cold_4k", bench::withoutHugePages(cold), kMillisecond));
    few(bench::reg(open + "memcpy_fresh_limit_4k", bench::withoutHugePages(bm_open_memcpy_fresh_limit),
                   kMillisecond));
    few(bench::reg("open/rle8_16384x16384/project_fifo", bm_open_fifo, kMillisecond));
    few(bench::reg(save + "project", bm_save_project, kMillisecond));
    few(bench::reg(save + "write_fsync_limit", bm_save_write_fsync_limit, kMillisecond));
    bench::reg("open/8bit_palette_796x650/project",
               [](State& s) { bm_open_small(s, wl::bmp8_palette_file); }, benchmark::kMicrosecond);
    bench::reg("open/8bit_rle_796x650/project",
               [](State& s) { bm_open_small(s, wl::bmp8_rle_file); }, benchmark::kMicrosecond);
}

}  // namespace

std::shared_ptr<void> bench::RegisterSuite(int&, char**) {
    registerAll();
    return nullptr;
}
