// What the file tests save and look at: the picture a file holds before a
// save and the one saved over it, a folder's names, and messages with the
// file's path filled in.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_test_files.h"

namespace bmptest {

// The picture that files hold before a save (4.5 MiB as a file), and the
// one saved over them (3 MiB): both need large blocks.
inline const Surface& oldPicture() {
    static const Surface s = pictureSurface(1024, 1536);
    return s;
}
inline const Surface& newPicture() {
    static const Surface s(1024, 1024, 0xFF20C0E0u);
    return s;
}

// The names in a folder, sorted: a save leaves no file of its own behind.
inline std::vector<std::string> names(const std::filesystem::path& folder) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

inline std::string replaceAll(std::string s, const std::string& what, const std::string& by) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + by.size()))
        s.replace(at, what.size(), by);
    return s;
}

}  // namespace bmptest
