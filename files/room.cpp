// fallocate, the file-size limit, statfs and FIEMAP: what a full disk's
// decision needs to know, in one place.
#include "room.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace files {

namespace {

// statfs's f_type of the file systems that write every changed block anew.
constexpr unsigned long kCopyOnWrite[] = {
    0x9123683E,  // btrfs
    0x2FC12FC1,  // ZFS
    0xCA451A4E,  // bcachefs
    0xF2F52010,  // F2FS
    0x3434,      // NILFS
    0x794C7630,  // overlayfs
};

// Whether FIEMAP reports an extent of the file as shared. A file system
// without FIEMAP (tmpfs) has no shared extents to report.
bool hasSharedExtent(int fd) {
    constexpr unsigned kBatch = 64;
    std::vector<unsigned char> buffer(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    std::uint64_t start = 0;
    for (;;) {
        *map = fiemap{};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
        if (map->fm_mapped_extents == 0) return false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED) return true;
            if (e.fe_flags & FIEMAP_EXTENT_LAST) return false;
            start = e.fe_logical + e.fe_length;
        }
    }
}

constexpr unsigned long kExt4 = 0xEF53;  // also ext2 and ext3

// ext4 allocates what fits of a range that does not, and a file's extent
// tree, once grown for those blocks, keeps its new block when they go back.
// So on ext4 a range that needs more blocks than are free (to root with its
// reserve, to others without) is refused before it is tried. The file's own
// blocks are counted as lying in the range. A user named as the file
// system's reserve user, or given CAP_SYS_RESOURCE, is refused what only
// the reserve would have held.
bool plainlyTooLarge(int fd, const struct stat& file, std::uint64_t size) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0 || (unsigned long)(fs.f_type) != kExt4) return false;
    const std::uint64_t has = std::uint64_t(file.st_blocks) * 512;
    const std::uint64_t free = std::uint64_t(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) *
                               std::uint64_t(fs.f_bsize);
    return size > has && size - has > free;
}

// The blocks that a refused fallocate allocated before the room ran out go
// back, so that the file and the disk are as they were. tmpfs undoes the
// allocation itself; ext4 keeps what it allocated (and XFS may, for a range
// of more than one extent), and frees the blocks past the end only when the
// file is truncated to its own length: it ignores a hole punched there.
// That truncation frees them on XFS, btrfs and tmpfs as well. Only a file
// that grew is truncated, and only while its length is the one it had
// (blocks it had past its end before go too). Its modification time, which
// the truncation changes and XFS's fallocate even when it refuses, is put
// back where the file allows it.
void giveBack(int fd, const struct stat& before) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_size != before.st_size) return;
    if (now.st_blocks > before.st_blocks) {
        if (::ftruncate(fd, before.st_size) != 0) return;
    } else if (now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == before.st_mtim.tv_nsec) {
        return;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    [[maybe_unused]] const int kept = ::futimens(fd, times);
}

}  // namespace

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

Reserved Reserve(int fd, std::uint64_t size) {
    struct stat before {};
    if (size > 0) {
        if (::fstat(fd, &before) != 0) return Reserved::Unsupported;
        if (plainlyTooLarge(fd, before, size)) {
            errno = ENOSPC;
            return Reserved::NoRoom;
        }
        int result;
        // The length stays as it is, so the file reads as before until its
        // bytes are written.
        do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            if (!NoRoom(error)) return Reserved::Unsupported;
            giveBack(fd, before);
            errno = error;
            return Reserved::NoRoom;
        }
    }
    // A file-size limit stops every write past it, also inside a file that
    // is already that long, where allocating had nothing to refuse. An
    // allocation that keeps the length is not held to the limit (ext4 makes
    // it), so what it took goes back.
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(size) > limit.rlim_cur) {
        if (size > 0) giveBack(fd, before);
        errno = EFBIG;
        return Reserved::NoRoom;
    }
    return Reserved::Yes;
}

bool RewritesInPlace(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    for (const unsigned long type : kCopyOnWrite)
        if ((unsigned long)(fs.f_type) == type) return false;
    return !hasSharedExtent(fd);
}

}  // namespace files
