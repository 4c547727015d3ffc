/*
 * Keeps the process's one store in a holder and hands back a copy of the last message posted.
 */
#include "services/MessageStore.hpp"

#include <utility>

namespace zorvane::services {

SingletonHolder<MessageStore> MessageStore::holder;

std::shared_ptr<MessageStore> MessageStore::getInstance() {
    return holder.Get();
}

void MessageStore::post(zorvane::models::Message posted) {
    message = std::move(posted);
}

std::optional<zorvane::models::Message> MessageStore::getMessage() const {
    return message;
}

} // namespace zorvane::services
