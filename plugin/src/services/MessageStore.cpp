#include "services/MessageStore.hpp"

#include <utility>

namespace zorvane::services {

std::atomic<std::shared_ptr<MessageStore>> MessageStore::instance;
std::mutex MessageStore::instanceMutex;

std::shared_ptr<MessageStore> MessageStore::getInstance() {
    if (auto existing = instance.load())
        return existing;
    std::lock_guard lock(instanceMutex);
    if (auto existing = instance.load())
        return existing;
    std::shared_ptr<MessageStore> created(new MessageStore());
    instance.store(created);
    return created;
}

void MessageStore::post(zorvane::models::Message posted) {
    message = std::move(posted);
}

std::optional<zorvane::models::Message> MessageStore::getMessage() const {
    return message;
}

} // namespace zorvane::services
