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

}  // namespace

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

Reserved Reserve(int fd, std::uint64_t oldSize, std::uint64_t size) {
    if (size > 0) {
        int result;
        // The length stays as it is, so the file reads as before until its
        // bytes are written.
        do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            if (!NoRoom(error)) return Reserved::Unsupported;
            // Blocks allocated past the end before the room ran out go back.
            if (size > oldSize) {
                [[maybe_unused]] const int freed =
                    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(oldSize),
                                off_t(size - oldSize));
            }
            errno = error;
            return Reserved::NoRoom;
        }
    }
    // A file-size limit stops every write past it, also inside a file that
    // is already that long, where allocating had nothing to refuse.
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(size) > limit.rlim_cur) {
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
