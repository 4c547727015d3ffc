#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace zorvane::services {

// The holder of a process-wide service: made on first use with double-checked creation under its own
// mutex, handed out as shared pointers, and dropped again where a service must be looked up anew. The
// pointer itself is atomic, so the first test outside the lock is no data race.
template <typename T>
class SingletonHolder {
public:
    std::shared_ptr<T> Get() {
        if (auto existing = instance_.load())
            return existing;
        std::lock_guard lock(mutex_);
        if (auto existing = instance_.load())
            return existing;
        std::shared_ptr<T> created(new T());
        instance_.store(created);
        return created;
    }

    // The service when it has been made, else null; never makes it. For work that only concerns a service
    // already in use, such as clearing a count that nothing has started yet.
    std::shared_ptr<T> Existing() const { return instance_.load(); }

    void Reset() {
        std::lock_guard lock(mutex_);
        instance_.store(nullptr);
    }

private:
    std::atomic<std::shared_ptr<T>> instance_;
    std::mutex mutex_;
};

} // namespace zorvane::services
