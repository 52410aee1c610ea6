/*
 * Lets a test run its own hook at each save point, then kills the process there if the environment
 * names that point, so the hook still runs first.
 */
#include "save_points_test.h"

#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <utility>

#include "save_points.h"

namespace {
std::function<void(const char*)>& hook() {
    static std::function<void(const char*)> h;
    return h;
}
}  // namespace

void savepoints::OnPoint(std::function<void(const char*)> h) { hook() = std::move(h); }

// Replaces the program's weak definition, which does nothing.
void files::PassPoint(const char* name) {
    if (hook()) hook()(name);
    const char* at = ::getenv("GRAFEDIT_KILL_AT");
    if (at && std::strcmp(at, name) == 0) ::raise(SIGKILL);
}
