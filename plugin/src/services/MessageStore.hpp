#pragma once

#include "services/SingletonHolder.hpp"

#include "models/BrowserModels.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zorvane::services {

// Carries the message of the last import to the page of the message window, which fetches it once shown.
// Used on the host's main thread only; the message itself is not locked.
class MessageStore {
public:
    // The process's one store, made on first use.
    static std::shared_ptr<MessageStore> getInstance();

    // The add-on uses getInstance; a store of its own lets a caller (a test) start empty.
    MessageStore() = default;
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    // Replaces any earlier message whole.
    void post(zorvane::models::Message message);
    // A copy of the last message posted, empty before the first; the store keeps its own.
    std::optional<zorvane::models::Message> getMessage() const;

private:
    std::optional<zorvane::models::Message> message;

    static SingletonHolder<MessageStore> holder;
};

} // namespace zorvane::services
