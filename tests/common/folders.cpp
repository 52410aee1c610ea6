/*
 * Lists, inspects and clears test folders, and mounts a tmpfs that only the calling process's own
 * mount namespace sees.
 */
#include "folders.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

void removeFolder(const fs::path& folder) {
    std::error_code ec;
    // The iterator below never yields `folder` itself, so its rights are set first.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each folder gets its rights when visited, before the iterator's next step opens it to
    // descend.
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
}

bool ownMountNamespace() {
    // Where mounts are shared, a new namespace still passes its own back; making the whole tree
    // private stops that.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountTmpfs(const fs::path& at, std::size_t bytes, const std::string& more) {
    // With `bytes` 4096 and `more` ",mode=700" this is "size=4096,mode=700".
    const std::string options = "size=" + std::to_string(bytes) + more;
    return ownMountNamespace() && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace testsupport
