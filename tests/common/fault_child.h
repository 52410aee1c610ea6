// Faults made real in a forked child: a file-size limit (a full disk), an
// address-space limit (memory), the unprivileged user 65534 (permissions,
// also when the suite runs as root), system calls that the kernel answers
// with an error of the case's choice (a seccomp filter), and a deadline past
// which the child is killed, so that a case that would hang fails instead.
// The child ignores SIGXFSZ and SIGPIPE, as the program does.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messages.h"

namespace faults {

using testsupport::messageOf;

inline constexpr std::size_t kMiB = std::size_t(1) << 20;

inline bool root() { return ::geteuid() == 0; }

// The unprivileged user the cases run as: 65534 under root, else ourselves.
inline uid_t userId() { return root() ? 65534 : ::getuid(); }
inline gid_t userGroup() { return root() ? 65534 : ::getgid(); }

// A fresh folder below the temporary folder, given to the unprivileged
// user, who works in it; empty when it cannot be made.
inline std::filesystem::path userFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr || ::chown(tmpl.c_str(), userId(), userGroup()) != 0)
        return {};
    return tmpl;
}

// /proc/self/statm: field 0 is the address space, field 1 the resident
// memory, in pages.
inline std::size_t statm(int field) {
    std::ifstream in("/proc/self/statm");
    std::size_t v[2] = {0, 0};
    in >> v[0] >> v[1];
    return v[field] * std::size_t(::sysconf(_SC_PAGESIZE));
}
inline std::size_t addressSpace() { return statm(0); }
inline std::size_t resident() { return statm(1); }

enum class Who { Self, User, RootWithoutFowner };

struct Limits {
    rlim_t fileSize = RLIM_INFINITY;
    std::size_t memory = 0;  // address space allowed beyond what the child has; 0: no limit
};

inline bool dropCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[capability / 32].effective &= ~(1u << (capability % 32));
    data[capability / 32].permitted &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a forked child as `who` under `limits`; returns what it
// returned, or how the child ended. A child still running after `deadline`
// is killed with SIGKILL and the result ends in "(timed out)".
inline std::string inChild(Who who, Limits limits, const std::function<std::string()>& body,
                           std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "(no pipe)";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "(no fork)";
    if (child == 0) {
        ::close(pipe[0]);
        bool ready = true;
        if (who == Who::User && root())
            ready = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        if (who == Who::RootWithoutFowner) ready = dropCapability(CAP_FOWNER);
        ::signal(SIGXFSZ, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        const rlimit fileSize{limits.fileSize, limits.fileSize};
        ready = ready && ::setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
        if (limits.memory > 0) {
            const rlim_t cap = addressSpace() + limits.memory;
            const rlimit memory{cap, cap};
            ready = ready && ::setrlimit(RLIMIT_AS, &memory) == 0;
        }
        const std::string result = ready ? body() : "(could not set the child up)";
        const ssize_t written = ::write(pipe[1], result.data(), result.size());
        ::_exit(written == ssize_t(result.size()) ? 0 : 3);
    }
    ::close(pipe[1]);
    std::string result;
    bool timedOut = false;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd ready{pipe[0], POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) {
            timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.append(buffer, std::size_t(n));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (timedOut) return result + "(timed out)";
    if (WIFSIGNALED(status))
        return result + "(child killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    if (WEXITSTATUS(status) != 0)
        return result + "(child exit " + std::to_string(WEXITSTATUS(status)) + ")";
    return result;
}

// Whether an address-space limit holds here: a child sets one 64 MiB above
// what it has and maps 256 MiB, which must be refused. An emulator may keep
// the limit to itself (qemu-user does: it would bind the emulator), and
// then the cases that need it are skipped with kNoAddressSpaceLimit, the
// same however the suite is started. Asked once.
inline bool addressSpaceLimitHolds() {
    static const bool holds = inChild(Who::Self, {RLIM_INFINITY, 64 * kMiB}, [] {
        void* p = ::mmap(nullptr, 256 * kMiB, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return std::string(p == MAP_FAILED ? "refused" : "granted");
    }) == "refused";
    return holds;
}
inline constexpr const char* kNoAddressSpaceLimit =
    "an address-space limit does not hold here (a child under one mapped more than it allows; "
    "qemu-user does not pass the limit on)";
// Where the limit does not hold, the process is an emulator's as well, and
// its resident memory holds the emulator's own (the code it translates as
// the program runs): a peak measured there is not the program's alone.
inline constexpr const char* kNotTheProgramsOwnMemory =
    "resident memory here is not the program's alone (an address-space limit does not hold: "
    "qemu-user runs the program in its own process, with the code it translates)";

// A system call that the child's kernel answers otherwise: refused with
// `error`, as another kernel or a file system refuses it, or, with error 0,
// carried out and noted (see noted()). With `arg` at 0 to 5, only the calls
// whose argument `arg` has every bit of `bits` set.
struct Syscall {
    const char* name;
    long number;
    int error = 0;
    int arg = -1;
    std::uint32_t bits = 0;
};

// What the child has noted so far, in order, joined by ", ": each watched
// call as its name and what its first argument, a descriptor, is
// ("fsync(folder)", "fsync(file)"), and whatever the case noted itself.
inline std::vector<std::string>& notes() {
    static std::vector<std::string> v;
    return v;
}
inline std::mutex& notesLock() {
    static std::mutex m;
    return m;
}
inline void note(const std::string& what) {
    const std::lock_guard<std::mutex> hold(notesLock());
    notes().push_back(what);
}
inline std::string noted() {
    const std::lock_guard<std::mutex> hold(notesLock());
    std::string out;
    for (const std::string& s : notes()) out += (out.empty() ? "" : ", ") + s;
    return out;
}

inline constexpr const char* kNoSyscallFilter =
    "no system call filter can be installed here (qemu-user refuses seccomp)";

// Installs `calls` in the calling process (a child of inChild) for the rest
// of its life. A watched call waits, while a thread of the child notes it,
// and then goes on as it would have. False when no filter can be installed.
inline bool answerCalls(const std::vector<Syscall>& calls) {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    constexpr std::uint32_t arch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
    constexpr std::uint32_t arch = AUDIT_ARCH_S390X;
#else
    return false;
#endif
    // The low 32 bits of an argument, which is all a classic filter loads.
    constexpr std::size_t low = std::endian::native == std::endian::little ? 0 : 4;
    std::vector<sock_filter> f = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    bool watches = false;
    for (const Syscall& c : calls) {
        const std::uint32_t action = c.error != 0 ? SECCOMP_RET_ERRNO | (std::uint32_t(c.error) & SECCOMP_RET_DATA)
                                                  : SECCOMP_RET_USER_NOTIF;
        watches = watches || c.error == 0;
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (c.arg < 0) {
            f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(c.number), 0, 1));
        } else {
            f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(c.number), 0, 4));
            f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                 std::uint32_t(offsetof(seccomp_data, args) + 8 * c.arg + low)));
            f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, c.bits));
            f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, c.bits, 0, 1));
        }
        f.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    const long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                    watches ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &program);
    if (listener < 0) return false;
    if (!watches) return true;
    std::thread([fd = int(listener), calls] {
        for (;;) {
            seccomp_notif request {};
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::string name = "?";
            for (const Syscall& c : calls)
                if (c.number == request.data.nr && c.error == 0) name = c.name;
            const std::string at = "/proc/" + std::to_string(request.pid) + "/fd/" +
                                   std::to_string(int(request.data.args[0]));
            struct stat st {};
            const char* what = ::stat(at.c_str(), &st) != 0 ? "?"
                               : S_ISDIR(st.st_mode)         ? "folder"
                               : S_ISREG(st.st_mode)         ? "file"
                                                             : "other";
            note(name + "(" + what + ")");
            seccomp_notif_resp response {};
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response) != 0 && errno != ENOENT) return;
        }
    }).detach();
    return true;
}

// As Debian 12's kernel (6.1) answers an ordinary user, one without
// CAP_DAC_READ_SEARCH: a descriptor cannot be linked to a name directly.
inline std::vector<Syscall> directLinkRefused() {
    return {{"linkat", SYS_linkat, ENOENT, 4, AT_EMPTY_PATH}};
}
// As a file system that keeps no extended attributes answers (some FUSE
// file systems): every attribute call is refused with ENOTSUP.
inline std::vector<Syscall> noAttributes() {
    return {{"listxattr", SYS_listxattr, ENOTSUP},   {"llistxattr", SYS_llistxattr, ENOTSUP},
            {"flistxattr", SYS_flistxattr, ENOTSUP}, {"getxattr", SYS_getxattr, ENOTSUP},
            {"lgetxattr", SYS_lgetxattr, ENOTSUP},   {"fgetxattr", SYS_fgetxattr, ENOTSUP},
            {"setxattr", SYS_setxattr, ENOTSUP},     {"lsetxattr", SYS_lsetxattr, ENOTSUP},
            {"fsetxattr", SYS_fsetxattr, ENOTSUP},   {"removexattr", SYS_removexattr, ENOTSUP},
            {"lremovexattr", SYS_lremovexattr, ENOTSUP}, {"fremovexattr", SYS_fremovexattr, ENOTSUP}};
}
// An unnamed file (O_TMPFILE) that cannot be made, refused with `error`:
// EIO, an I/O error; EOPNOTSUPP, as a file system without unnamed files
// (NFS, many FUSE file systems) refuses it.
inline std::vector<Syscall> unnamedFileFails(int error = EIO) {
    std::vector<Syscall> v = {{"openat", SYS_openat, error, 2, O_TMPFILE}};
#ifdef SYS_open
    v.push_back({"open", SYS_open, error, 1, O_TMPFILE});
#endif
    return v;
}
// Every sync carried out and noted.
inline std::vector<Syscall> syncsWatched() {
    return {{"fsync", SYS_fsync}, {"fdatasync", SYS_fdatasync}};
}

}  // namespace faults
