// The folders and files the file suites make and look at: a folder's names,
// a file's inode, a folder removed whatever its modes, and a small tmpfs
// mounted in a child's own mount namespace.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The names in `folder`, sorted; none when it cannot be read.
std::vector<std::string> names(const std::filesystem::path& folder);
// `v` joined by ", ".
std::string joined(const std::vector<std::string>& v);

// The inode of the file at `p` (links followed); 0 when there is none.
ino_t inode(const std::filesystem::path& p);

// Removes `folder` and all below it, first giving its owner every right on
// each folder in it (a case may leave one read-only). Errors are ignored.
void removeFolder(const std::filesystem::path& folder);

// Moves the calling process (a forked child) into a mount namespace of its
// own, whose mounts go when it ends, however it ends. False when it cannot.
bool ownMountNamespace();
// A tmpfs of `bytes` (and the mount options `more`, each after a comma) on
// the folder `at`, in a mount namespace of the caller's own.
bool mountTmpfs(const std::filesystem::path& at, std::size_t bytes, const std::string& more = "");

}  // namespace testsupport
