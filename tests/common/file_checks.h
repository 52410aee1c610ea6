// What the file tests look at beside a file's bytes: its extended
// attributes, owner and mode, as getfattr and stat show them; POSIX ACLs
// made by hand; and the process's peak resident memory.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

namespace filechecks {

// Every extended attribute of a file by name (the ACL among them, as
// system.posix_acl_access), its mode, and with `owner` also its owner and
// group.
inline std::map<std::string, std::string> attributes(const std::filesystem::path& p,
                                                     bool owner = false) {
    std::map<std::string, std::string> found;
    char list[4096];
    const ssize_t n = ::listxattr(p.c_str(), list, sizeof list);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(list + at)) + 1) {
        char value[4096];
        const ssize_t size = ::getxattr(p.c_str(), list + at, value, sizeof value);
        found[list + at] = size < 0 ? "(unreadable)" : std::string(value, std::size_t(size));
    }
    struct stat st {};
    ::stat(p.c_str(), &st);
    found["(mode)"] = std::to_string(st.st_mode & 07777);
    if (owner) found["(owner)"] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    return found;
}

inline bool setAttribute(const std::filesystem::path& p, const char* name, const std::string& value) {
    return ::setxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

// A POSIX access ACL as the kernel stores it: version 2, then (tag,
// permissions, id) entries in tag order.
inline std::string acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string raw;
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) raw += char((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return raw;
}
inline constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                               kOther = 0x20, kNoId = 0xFFFFFFFFu;

// A file capability as security.capability holds it: revision 2,
// effective, cap_net_raw (bit 13) permitted.
inline std::string netRawCapability() {
    std::string caps(20, '\0');
    caps[0] = 0x01, caps[3] = 0x02;
    caps[5] = 0x20;
    return caps;
}

// /proc/self/status: the peak resident memory since it was last reset.
inline std::size_t peakResident() {
    std::ifstream in("/proc/self/status");
    std::string key;
    std::size_t kib = 0;
    while (in >> key)
        if (key == "VmHWM:" && in >> kib) break;
    return kib * 1024;
}
// Resets the peak to what is resident now.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace filechecks
