// What a call threw, as the error display shows it, and the expected texts
// of the tables with a path filled in.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

inline constexpr const char* kNoError = "(no error)";

// What `f` threw: a ShownError's what(); any other exception marked as
// "not a ShownError: " and its what(); kNoError when it threw nothing.
std::string messageOf(const std::function<void()>& f);

// `s` with every `what` replaced by `by` ("{file}" by the path, say).
std::string replaceAll(std::string s, const std::string& what, const std::string& by);

}  // namespace testsupport
