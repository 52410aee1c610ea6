// A file system that stops answering: a FUSE mount served by the test
// itself, on which a read of a held file blocks in the kernel, as on a
// network share that went silent, until the test lets it go. The reading
// thread really waits in read(2); nothing in the program knows it is a test.
// Mounting needs root (or the right to mount FUSE) and /dev/fuse; why()
// says what was missing when it could not be mounted.
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stalling {

struct File {
    std::string name;
    std::vector<std::uint8_t> head;  // its first bytes; the rest, up to `size`, are zero
    std::uint64_t size;
    // A read that starts at or beyond this byte is held.
    std::uint64_t holdFrom;
};

class Mount {
public:
    explicit Mount(std::vector<File> files) : files_(std::move(files)) {
        char dir[] = "/tmp/grafedit-stalling-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            why_ = "no folder to mount on";
            return;
        }
        dir_ = dir;
        fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse_ < 0) {
            why_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
            return;
        }
        const std::string options = "fd=" + std::to_string(fuse_) + ",rootmode=40000,user_id=" +
                                    std::to_string(::getuid()) +
                                    ",group_id=" + std::to_string(::getgid());
        if (::mount("grafedit-stalling", dir_.c_str(), "fuse.grafedit-stalling",
                    MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount FUSE here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        server_ = std::thread([this] { serve(); });
    }

    ~Mount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        if (server_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
            server_.join();
        }
        // Closing the device ends the connection: a read still held fails.
        if (fuse_ >= 0) ::close(fuse_);
        if (wake_ >= 0) ::close(wake_);
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }

    bool valid() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // How many reads are held now; waits until there are at least `n`.
    int held() const {
        std::lock_guard lock(mutex_);
        return int(held_.size());
    }
    bool waitForHeld(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return int(held_.size()) >= n; });
    }
    // Whether release() was called.
    bool released() const {
        std::lock_guard lock(mutex_);
        return released_;
    }
    // Answers the held reads with their bytes, and every later read at once.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (const Held& h : held_) answerRead(h.unique, h.file, h.offset, h.size);
        held_.clear();
        changed_.notify_all();
    }
    // How many held reads failed because their reader was killed.
    int interrupted() const {
        std::lock_guard lock(mutex_);
        return interrupted_;
    }
    // How many times a file was closed for the last time (FUSE's release);
    // waits until it is at least `n`.
    bool waitForClosed(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return closed_ >= n; });
    }

private:
    struct Held {
        std::uint64_t unique;
        std::size_t file;
        std::uint64_t offset;
        std::uint32_t size;
    };
    static constexpr std::uint64_t kRoot = FUSE_ROOT_ID;

    void serve() {
        std::vector<char> buffer(std::size_t(1) << 20);
        for (;;) {
            pollfd ready[2] = {{fuse_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (ready[1].revents != 0) return;
            const ssize_t n = ::read(fuse_, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
            if (n < ssize_t(sizeof(fuse_in_header))) return;  // unmounted
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            handle(in, buffer.data() + sizeof in);
        }
    }

    void reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0) {
        fuse_out_header out{std::uint32_t(sizeof(fuse_out_header) + size), -error, unique};
        iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), size}};
        [[maybe_unused]] const ssize_t n = ::writev(fuse_, parts, size > 0 ? 2 : 1);
    }

    fuse_attr attrOf(std::uint64_t node) const {
        fuse_attr a{};
        a.ino = node;
        a.nlink = 1;
        a.uid = ::getuid();
        a.gid = ::getgid();
        a.blksize = 4096;
        if (node == kRoot) {
            a.mode = S_IFDIR | 0755;
            a.nlink = 2;
        } else {
            a.size = files_[node - 2].size;
            a.blocks = (a.size + 511) / 512;
            a.mode = S_IFREG | 0644;
        }
        return a;
    }

    void answerRead(std::uint64_t unique, std::size_t file, std::uint64_t offset,
                    std::uint32_t size) {
        const File& f = files_[file];
        const std::uint64_t end = std::min<std::uint64_t>(f.size, offset + size);
        std::vector<std::uint8_t> bytes(offset < end ? end - offset : 0, 0);
        for (std::uint64_t k = offset; k < end && k < f.head.size(); ++k)
            bytes[k - offset] = f.head[k];
        reply(unique, 0, bytes.data(), bytes.size());
    }

    void handle(const fuse_in_header& in, const char* arg) {
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            std::memcpy(&init, arg, sizeof init);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = FUSE_KERNEL_MINOR_VERSION;
            out.max_readahead = init.max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 65536;
            out.time_gran = 1;
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_LOOKUP: {
            const std::string name(arg);
            for (std::size_t k = 0; k < files_.size(); ++k)
                if (in.nodeid == kRoot && files_[k].name == name) {
                    fuse_entry_out out{};
                    out.nodeid = k + 2;
                    out.entry_valid = out.attr_valid = 3600;
                    out.attr = attrOf(out.nodeid);
                    reply(in.unique, 0, &out, sizeof out);
                    return;
                }
            reply(in.unique, ENOENT);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr_valid = 3600;
            out.attr = attrOf(in.nodeid);
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_OPEN: {
            fuse_open_out out{};
            out.open_flags = FOPEN_DIRECT_IO;  // every read comes here, none from a cache
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_READ: {
            fuse_read_in read;
            std::memcpy(&read, arg, sizeof read);
            const std::size_t file = std::size_t(in.nodeid - 2);
            std::lock_guard lock(mutex_);
            if (!released_ && read.offset >= files_[file].holdFrom) {
                held_.push_back({in.unique, file, read.offset, read.size});
                changed_.notify_all();
                return;
            }
            answerRead(in.unique, file, read.offset, read.size);
            return;
        }
        case FUSE_RELEASE: {
            reply(in.unique, 0);
            std::lock_guard lock(mutex_);
            ++closed_;
            changed_.notify_all();
            return;
        }
        case FUSE_FLUSH:
        case FUSE_OPENDIR:
        case FUSE_RELEASEDIR:
            reply(in.unique, 0);
            return;
        case FUSE_INTERRUPT: {
            // A reader killed while its read is held (as at the end of its
            // process): the read fails, as a server that heeds interrupts
            // makes it. Without this the kernel would keep the dying
            // process until the read is answered.
            fuse_interrupt_in interrupt;
            std::memcpy(&interrupt, arg, sizeof interrupt);
            std::lock_guard lock(mutex_);
            for (auto h = held_.begin(); h != held_.end(); ++h)
                if (h->unique == interrupt.unique) {
                    reply(h->unique, EINTR);
                    held_.erase(h);
                    ++interrupted_;
                    changed_.notify_all();
                    break;
                }
            return;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
            return;  // no answer is expected
        default:
            reply(in.unique, ENOSYS);
            return;
        }
    }

    std::vector<File> files_;
    std::string dir_;
    std::string why_;
    int fuse_ = -1;
    int wake_ = -1;
    bool mounted_ = false;
    std::thread server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Held> held_;
    bool released_ = false;
    int closed_ = 0;
    int interrupted_ = 0;
};

// Lets the mount's held reads go if they are still held after `deadline`, so
// that a thread that wrongly waits for one returns, and the test fails where
// it checks Mount::released() instead of hanging.
class Watchdog {
public:
    Watchdog(Mount& mount, std::chrono::milliseconds deadline)
        : thread_([this, &mount, deadline] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, deadline, [&] { return done_; })) mount.release();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace stalling
