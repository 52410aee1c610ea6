/*
 * Turns a call's outcome into text and fills in expected texts, so that tests compare plain
 * strings.
 */
#include "messages.h"

#include <exception>

#include "shown_error.h"

namespace testsupport {

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ShownError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not a ShownError: ") + e.what();
    }
    return kNoError;
}

std::string replaceAll(std::string s, const std::string& what, const std::string& by) {
    // The search resumes after the inserted text, so "a" by "aa" ends; `what` must not be empty.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + by.size()))
        s.replace(at, what.size(), by);
    return s;
}

}  // namespace testsupport
