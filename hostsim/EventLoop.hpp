#pragma once

#include "HostInterface/AddOnIdentity.hpp"
#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/FourCharCode.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace hostsim {

// A command posted to the host's main loop.
struct PostedCommand {
    HostAddOnIdentity identity;
    GSType code = 0;
    Int32 version = 0;
    HostCommandParamList* list = nullptr;
    HostCommandCompletion completion = nullptr;
};

// The host's main event loop: any thread posts, the main thread runs the posts in their order. A test can
// hold the queue, so that posted commands stay unprocessed until it lets them run.
class EventLoop {
public:
    void Post(const PostedCommand& command);

    // Runs, in post order, the commands that were queued when it was called (commands they post wait for
    // the next call). Nothing runs while the loop is held. Returns how many ran.
    std::size_t RunPending(const std::function<void(const PostedCommand&)>& run);

    void Hold(bool hold);
    // Drops the queued commands without running them; returns how many there were.
    std::size_t DiscardPending();
    std::size_t PendingCount() const;
    std::size_t PostedCount() const;
    // Waits until at least `count` commands have been posted in all, or the time is up.
    bool WaitForPosted(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable posted_;
    std::deque<PostedCommand> queue_;
    std::size_t postedCount_ = 0;
    bool held_ = false;
};

} // namespace hostsim
