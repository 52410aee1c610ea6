// Extended attributes read and written through the descriptor where one is
// open, so that the new file is the one given them.
#include "attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace files {

namespace {

// The names of a file's extended attributes; `list` is listxattr or
// flistxattr bound to the file. Nothing when they cannot be read; none
// where the file system keeps no attributes.
template <class List>
std::optional<std::vector<std::string>> attributeNames(List list) {
    std::vector<char> buffer;
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        buffer.resize(std::size_t(size));
        const ssize_t got = list(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(std::size_t(got));
            break;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < buffer.size();) {
        names.emplace_back(buffer.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// One attribute's value; `get` is getxattr or fgetxattr bound to the file
// and the name.
template <class Get>
std::optional<std::string> attributeValue(Get get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(std::size_t(size), '\0');
        const ssize_t got = get(value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

// The mode is set only when it differs: a file given away may no longer be
// ours to change.
bool sameMode(const struct stat& old, int to) {
    struct stat now {};
    if (::fstat(to, &now) != 0) return false;
    return (now.st_mode & 07777) == (old.st_mode & 07777) || ::fchmod(to, old.st_mode & 07777) == 0;
}

}  // namespace

// Only a privileged process may give a file away, and only a member of a
// group may give a file to it. The mode comes after the owner, whose change
// clears the set-user and set-group bits.
bool CopyOwnerAndMode(const struct stat& old, int to) {
    return ::fchown(to, old.st_uid, old.st_gid) == 0 && sameMode(old, to);
}

bool CopyAttributes(const std::string& from, const struct stat& old, int to) {
    const char* const path = from.c_str();
    const auto had = attributeNames([&](char* list, std::size_t size) {
        return ::listxattr(path, list, size);
    });
    const auto has = attributeNames([&](char* list, std::size_t size) {
        return ::flistxattr(to, list, size);
    });
    if (!had || !has) return false;
    for (const std::string& name : *had) {
        const auto value = attributeValue([&](void* v, std::size_t size) {
            return ::getxattr(path, name.c_str(), v, size);
        });
        if (!value) return false;
        const auto now = attributeValue([&](void* v, std::size_t size) {
            return ::fgetxattr(to, name.c_str(), v, size);
        });
        if (now != value && ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    // What the new file got from its folder alone (a default ACL) goes.
    for (const std::string& name : *has)
        if (std::find(had->begin(), had->end(), name) == had->end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    return sameMode(old, to);
}

}  // namespace files
