/*
 * Keeps one process-wide set of hooks behind a mutex. Readers get a copy, so they call hooks
 * without holding the lock.
 */
#include "base/VTDesktopHooks.h"

#include <mutex>

namespace {
std::mutex hooksMutex;
VTDesktopHooks& current() {
    static VTDesktopHooks hooks;
    return hooks;
}
} // namespace

void VTDesktopHooks::install(VTDesktopHooks hooks) {
    std::lock_guard lock(hooksMutex);
    current() = std::move(hooks);
}

VTDesktopHooks VTDesktopHooks::installed() {
    std::lock_guard lock(hooksMutex);
    return current();
}
