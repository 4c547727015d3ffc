/*
 * Keeps posted commands in a mutex-guarded queue, along with a running total of posts. Post
 * appends a command and wakes any waiters. RunPending, when the loop is not held, takes the whole
 * queue in one swap. The total only grows, so DiscardPending never lowers what WaitForPosted waits
 * for.
 */
#include "hostsim/EventLoop.hpp"

namespace hostsim {

void EventLoop::Post(const PostedCommand& command) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(command);
        ++postedCount_;
    }
    posted_.notify_all();
}

std::size_t EventLoop::RunPending(const std::function<void(const PostedCommand&)>& run) {
    std::deque<PostedCommand> batch;
    {
        std::lock_guard lock(mutex_);
        if (held_)
            return 0;
        batch.swap(queue_);
    }
    // The commands run without the lock, so that they (and other threads meanwhile) can post again.
    for (const auto& command : batch)
        run(command);
    return batch.size();
}

void EventLoop::Hold(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
}

std::size_t EventLoop::DiscardPending() {
    std::lock_guard lock(mutex_);
    const std::size_t count = queue_.size();
    queue_.clear();
    return count;
}

std::size_t EventLoop::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t EventLoop::PostedCount() const {
    std::lock_guard lock(mutex_);
    return postedCount_;
}

bool EventLoop::WaitForPosted(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on every wakeup; false means fewer than count commands had
    // been posted when the timeout ran out.
    return posted_.wait_for(lock, timeout, [&] { return postedCount_ >= count; });
}

} // namespace hostsim
