// Room on the disk for a file's new bytes, found before a byte is written,
// and whether a file system writes a rewritten block where the old one was.
// A full disk may be written in place only where both hold.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace files {

// Whether an error says that the disk (or the user's quota, or the
// file-size limit) has no room for the bytes.
bool NoRoom(int error);

enum class Reserved { Yes, NoRoom, Unsupported };

// Makes sure that `size` bytes fit in the regular file before any of its
// bytes changes: the blocks are allocated (the length stays what it is),
// and the file-size limit lets writes reach `size`. NoRoom gives back every
// block it allocated, on every file system, with errno saying why: the
// file's blocks (less any it had past its end), its modification time
// (where the file is the process's own to set) and the disk's free space
// are what they were. One exception: on ext4 a range that the free blocks
// seem to hold is tried, and where it fails after all (a quota, another
// writer meanwhile, or for root ext4's own reserve, which the free blocks
// counted for root include) the blocks go back, but the file's extent tree
// keeps the block or so that it grew by for them. Unsupported: the file system
// cannot allocate ahead (NFS, FUSE without fallocate), so nothing is
// promised.
Reserved Reserve(int fd, std::uint64_t size);

// Whether a rewrite of the open file's bytes lands in the blocks that hold
// them now. Not on copy-on-write and log-structured file systems (btrfs,
// ZFS, bcachefs, F2FS, NILFS), nor over an overlay (whose first write copies
// the whole file up), nor for a file whose extents are shared with another
// (XFS reflinks): there every rewritten block needs new room.
bool RewritesInPlace(int fd);

}  // namespace files
