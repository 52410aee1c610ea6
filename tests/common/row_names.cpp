/*
 * Builds a test name in one pass, with a flag marking where a word begins.
 */
#include "row_names.h"

#include <cctype>

namespace testsupport {

std::string rowName(const std::string& text) {
    std::string out;
    bool start = true;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += start ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            start = false;
        } else {
            // Separators in a row count once: "a--b" gives "AB".
            start = true;
        }
    }
    return out;
}

}  // namespace testsupport
