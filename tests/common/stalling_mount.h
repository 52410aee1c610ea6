// A file system that stops answering: a FUSE mount on which a read of a held
// file blocks in the kernel, as on a network share that went silent, until
// the test lets it go. The reading thread really waits in read(2); nothing
// in the program knows it is a test. Mounting needs root (or the right to
// mount FUSE) and /dev/fuse; why() says what was missing when it could not
// be mounted.
//
// The mount is served by a forked process, the only holder of the FUSE
// connection, so that a test process that dies with a read held cannot hang
// for ever: the kernel keeps a dying process until its held reads are
// answered, and the server's end (it unmounts and ends when the thread that
// made it is gone) fails them. (A kill of the whole process group, as
// `timeout` sends, ends the server at once: the reads fail all the same,
// but the dead mount stays in the temporary folder.) A read is never held longer than the hold limit either, so a
// thread that wrongly waits for one returns and the test fails where it
// checks released(), instead of hanging.
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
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
    explicit Mount(std::vector<File> files,
                   std::chrono::milliseconds holdLimit = std::chrono::seconds(10))
        : files_(std::move(files)), holdLimit_(holdLimit) {
        void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            why_ = "no shared memory";
            return;
        }
        shared_ = new (shared) Shared;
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
            ::close(fuse_);
            return;
        }
        mounted_ = true;
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        // The server is forked by a thread that lives as long as the mount:
        // the server dies with that thread (PR_SET_PDEATHSIG).
        std::promise<pid_t> forked;
        std::future<pid_t> server = forked.get_future();
        keeper_ = std::thread([this, &forked, parent = ::getpid()] {
            const pid_t child = ::fork();
            if (child == 0) {
                struct sigaction orphaned {};
                orphaned.sa_handler = [](int) { serverOrphaned() = 1; };
                ::sigaction(SIGUSR1, &orphaned, nullptr);
                ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
                if (::getppid() == parent) serve();
                // A test process that died leaves no dead mount behind.
                if (serverOrphaned()) ::umount2(dir_.c_str(), MNT_DETACH);
                ::_exit(0);
            }
            forked.set_value(child);
            if (child < 0) return;
            pollfd ready{stop_, POLLIN, 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
            }
            int status = 0;
            ::waitpid(child, &status, 0);
        });
        if (server.get() < 0) why_ = "cannot fork the server";
        if (why_.empty() &&
            !waitFor([&] { return shared_->spoken != 0; }, std::chrono::seconds(5)))
            why_ = "the FUSE server had no message from the kernel within 5 s";
        else if (why_.empty() && shared_->spoken == -1)
            why_ = "the FUSE server cannot read the kernel's messages (a target of another byte "
                   "order under an emulator)";
        // The server alone holds the connection now.
        ::close(fuse_);
    }

    ~Mount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        if (keeper_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
            // The server ends, and with it the connection: a read still held fails.
            keeper_.join();
        }
        if (stop_ >= 0) ::close(stop_);
        if (!dir_.empty()) ::rmdir(dir_.c_str());
        if (shared_) ::munmap(shared_, sizeof(Shared));
    }

    bool valid() const { return mounted_ && why_.empty(); }
    const std::string& why() const { return why_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // How many reads are held now.
    int held() const { return shared_->held; }
    // Waits until at least `n` reads are held.
    bool waitForHeld(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return waitFor([&] { return shared_->held >= n; }, timeout);
    }
    // Whether the held reads were let go: by release(), or by the hold limit.
    bool released() const { return shared_->released; }
    // Answers the held reads with their bytes, and every later read at once.
    void release() {
        shared_->released = true;
        (void)waitFor([&] { return shared_->held == 0; }, std::chrono::seconds(10));
    }
    // Answers the read held longest with its bytes; the others stay held.
    void releaseOldest() {
        const int before = shared_->held;
        ++shared_->releaseOldest;
        (void)waitFor([&] { return shared_->held < before; }, std::chrono::seconds(10));
    }
    // How many held reads failed because their reader was killed.
    int interrupted() const { return shared_->interrupted; }
    // Waits until files were closed for the last time (FUSE's release) at
    // least `n` times.
    bool waitForClosed(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return waitFor([&] { return shared_->closed >= n; }, timeout);
    }

private:
    // What the server tells the test, in memory they share.
    struct Shared {
        std::atomic<int> held{0};
        std::atomic<int> closed{0};
        std::atomic<int> interrupted{0};
        std::atomic<bool> released{false};
        std::atomic<int> releaseOldest{0};  // how many of the oldest held reads to answer
        // 1 once the kernel's first message was answered, -1 if it could
        // not be read as a message of this target's layout.
        std::atomic<int> spoken{0};
    };
    struct Held {
        std::uint64_t unique;
        std::size_t file;
        std::uint64_t offset;
        std::uint32_t size;
        std::chrono::steady_clock::time_point since;
    };
    static constexpr std::uint64_t kRoot = FUSE_ROOT_ID;

    template <class Done>
    static bool waitFor(Done done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Set in the server when the thread that made it is gone.
    static volatile sig_atomic_t& serverOrphaned() {
        static volatile sig_atomic_t orphaned = 0;
        return orphaned;
    }

    // The server's loop, in the forked process.
    void serve() {
        std::vector<char> buffer(std::size_t(1) << 20);
        for (;;) {
            pollfd ready[2] = {{fuse_, POLLIN, 0}, {stop_, POLLIN, 0}};
            const int polled = ::poll(ready, 2, 5);
            if (serverOrphaned()) return;
            if (polled < 0 && errno != EINTR) return;
            if (ready[1].revents != 0) return;
            const auto now = std::chrono::steady_clock::now();
            if (!held_.empty() && now - held_.front().since > holdLimit_) shared_->released = true;
            for (; shared_->releaseOldest > 0 && !held_.empty(); --shared_->releaseOldest) {
                const Held& h = held_.front();
                answerRead(h.unique, h.file, h.offset, h.size);
                held_.erase(held_.begin());
                shared_->held = int(held_.size());
            }
            if (shared_->released) {
                for (const Held& h : held_) answerRead(h.unique, h.file, h.offset, h.size);
                held_.clear();
                shared_->held = 0;
            }
            if (polled <= 0 || (ready[0].revents & POLLIN) == 0) {
                if (ready[0].revents & (POLLERR | POLLHUP)) return;
                continue;
            }
            const ssize_t n = ::read(fuse_, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
            if (n < ssize_t(sizeof(fuse_in_header))) return;  // unmounted
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            if (shared_->spoken == 0) {
                // The kernel's messages are in its own byte order: under
                // qemu-user for a target of the other order (s390x on
                // x86-64) they cannot be read, and the server ends at once,
                // so that no access waits for an answer that never comes.
                if (in.len != std::uint32_t(n) || in.opcode != FUSE_INIT) {
                    shared_->spoken = -1;
                    return;
                }
                shared_->spoken = 1;
            }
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
            if (!shared_->released && read.offset >= files_[file].holdFrom) {
                held_.push_back({in.unique, file, read.offset, read.size,
                                 std::chrono::steady_clock::now()});
                shared_->held = int(held_.size());
                return;
            }
            answerRead(in.unique, file, read.offset, read.size);
            return;
        }
        case FUSE_INTERRUPT: {
            // A reader killed while its read is held (as at the end of its
            // process): the read fails, as a server that heeds interrupts
            // makes it. Without this the kernel would keep the dying
            // process until the read is answered.
            fuse_interrupt_in interrupt;
            std::memcpy(&interrupt, arg, sizeof interrupt);
            for (auto h = held_.begin(); h != held_.end(); ++h)
                if (h->unique == interrupt.unique) {
                    reply(h->unique, EINTR);
                    held_.erase(h);
                    shared_->held = int(held_.size());
                    ++shared_->interrupted;
                    break;
                }
            return;
        }
        case FUSE_RELEASE:
            reply(in.unique, 0);
            ++shared_->closed;
            return;
        case FUSE_FLUSH:
        case FUSE_OPENDIR:
        case FUSE_RELEASEDIR:
            reply(in.unique, 0);
            return;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
            return;  // no answer is expected
        default:
            reply(in.unique, ENOSYS);
            return;
        }
    }

    std::vector<File> files_;
    std::chrono::milliseconds holdLimit_;
    Shared* shared_ = nullptr;
    std::string dir_;
    std::string why_;
    int fuse_ = -1;
    int stop_ = -1;
    bool mounted_ = false;
    std::thread keeper_;
    std::vector<Held> held_;  // the server's
};

}  // namespace stalling
