#pragma once
// Runs an HTTP completion's follow-up on the main thread, unless its owner went away meanwhile.
// The owner keeps one; a completion captures its ticket (a copy may outlive the owner).

#include "base/VTService.h"

#include <atomic>
#include <functional>
#include <memory>

class VTMainThreadPost {
public:
    using Ticket = std::shared_ptr<std::atomic<bool>>;

    VTMainThreadPost() : alive_(std::make_shared<std::atomic<bool>>(true)) {}
    ~VTMainThreadPost() { alive_->store(false); }
    VTMainThreadPost(const VTMainThreadPost&) = delete;
    VTMainThreadPost& operator=(const VTMainThreadPost&) = delete;

    Ticket ticket() const { return alive_; }

    // Callable from any thread; `work` runs on the application's thread if the owner of the
    // ticket still lives then.
    static void post(const Ticket& ticket, std::function<void()> work) {
        // The main queue hands the work over under a lock every tool sees (not Qt's event alone).
        VTService::performOnMainQueue([alive = ticket, work = std::move(work)] {
            if (alive->load())
                work();
        });
    }
    void post(std::function<void()> work) const { post(alive_, std::move(work)); }

private:
    Ticket alive_;
};
