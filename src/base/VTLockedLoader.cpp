/*
 * Hands a mutex to a new thread, with a promise telling the caller when the lock is taken.
 */
#include "base/VTLockedLoader.h"

#include <future>

std::thread VTLockedLoader::start(std::mutex& mutex, std::function<void()> work) {
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    std::thread thread([&mutex, work = std::move(work), holding = std::move(holding)]() mutable {
        std::lock_guard lock(mutex);
        holding.set_value();
        work();
    });
    // Returning earlier would let the caller lock the mutex first.
    held.wait();
    return thread;
}
