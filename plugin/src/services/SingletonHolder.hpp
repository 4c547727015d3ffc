#pragma once

#include <memory>
#include <mutex>

namespace zorvane::services {

// The holder of a process-wide service: made on first use, handed out as shared pointers, and dropped again
// where a service must be looked up anew.
//
// Every look takes the holder's mutex. The lock-free first test of double-checked creation would need an
// atomic shared pointer, and the standard library's (GCC 12) releases its internal lock after a load with
// relaxed ordering, so a later store is not ordered after that load's read: a data race that ThreadSanitizer
// reports. An uncontended lock costs next to nothing beside the services' own work.
template <typename T>
class SingletonHolder {
public:
    std::shared_ptr<T> Get() {
        std::lock_guard lock(mutex_);
        if (instance_ == nullptr)
            instance_ = std::shared_ptr<T>(new T());
        return instance_;
    }

    // The service when it has been made, else null; never makes it. For work that only concerns a service
    // already in use, such as clearing a count that nothing has started yet.
    std::shared_ptr<T> Existing() const {
        std::lock_guard lock(mutex_);
        return instance_;
    }

    // Drops the holder's reference: the next Get makes a new service, while copies handed out keep the old
    // one alive until they go.
    void Reset() {
        std::shared_ptr<T> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(instance_);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

} // namespace zorvane::services
