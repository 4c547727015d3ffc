/*
 * Keeps the host's parameter lists for add-on commands and checks every pointer the add-on passes
 * back. New makes a list, numbers it and records its address in known_. Append, Count, At and
 * Release go through FindLive, which rejects null, unknown and released pointers and records a
 * fault for the last two. Released lists stay in lists_ with their parameters cleared, so their
 * addresses are never reused while the object lives and a late use is reported. Public methods
 * take mutex_; Find and FindLive expect the caller to hold it.
 */
#include "hostsim/CommandParamLists.hpp"

#include "hostsim/HostOperation.hpp"

#include "HostInterface/HostErrors.hpp"

#include <algorithm>
#include <cstring>

// The host's parameter list; the add-on sees only pointers to it.
struct HostCommandParamList {
    // Numbered from 1 in the order made; Describe and the fault texts show it.
    std::size_t number = 0;
    bool released = false;
    std::vector<hostsim::StoredCommandParam> params;
};

namespace hostsim {

namespace {
// Append returns HostErr_Refused once a list holds this many parameters.
constexpr std::size_t MaxParamsPerList = 1024;
}

CommandParamLists::CommandParamLists() = default;
CommandParamLists::~CommandParamLists() = default;

HostCommandParamList* CommandParamLists::Find(const HostCommandParamList* list) const {
    // Only the address is compared with known_; an unknown pointer is never dereferenced.
    if (list == nullptr || !known_.contains(list))
        return nullptr;
    return const_cast<HostCommandParamList*>(list);
}

HostCommandParamList* CommandParamLists::FindLive(const HostCommandParamList* list, const char* operation) {
    HostCommandParamList* found = Find(list);
    // Null is not recorded as a fault; each caller maps it to its own error code.
    if (list == nullptr)
        return nullptr;
    if (found == nullptr) {
        faults_.push_back(std::string(operation) + " on a pointer that is no parameter list");
        return nullptr;
    }
    if (found->released) {
        faults_.push_back(std::string(operation) + " on list " + std::to_string(found->number) +
                          " after its release");
        return nullptr;
    }
    return found;
}

GSErrCode CommandParamLists::New(HostCommandParamList** list) {
    if (list == nullptr)
        return HostErr_BadParameter;
    std::lock_guard lock(mutex_);
    auto made = std::make_unique<HostCommandParamList>();
    // Lists are never removed from lists_, so size plus one gives each list a distinct number: the
    // third list made is "list 3".
    made->number = lists_.size() + 1;
    *list = made.get();
    known_.insert(made.get());
    lists_.push_back(std::move(made));
    return NoError;
}

GSErrCode CommandParamLists::Append(HostCommandParamList* list, const HostCommandParam* param) {
    std::lock_guard lock(mutex_);
    HostCommandParamList* found = FindLive(list, OperationName(HostOperation::CommandParamsAppend));
    // A bad list outranks a bad param: with both null the result is HostErr_NotFound.
    if (found == nullptr || param == nullptr)
        return found == nullptr ? HostErr_NotFound : HostErr_BadParameter;
    if (found->params.size() >= MaxParamsPerList)
        return HostErr_Refused;
    // The name field need not be terminated: read at most its size.
    const std::size_t nameLength = strnlen(param->name, sizeof param->name);
    found->params.push_back(
        StoredCommandParam{std::string(param->name, nameLength), param->type, param->value});
    return NoError;
}

GSErrCode CommandParamLists::Count(const HostCommandParamList* list, Int32* count) {
    std::lock_guard lock(mutex_);
    HostCommandParamList* found = FindLive(list, OperationName(HostOperation::CommandParamsCount));
    if (found == nullptr || count == nullptr)
        return found == nullptr ? HostErr_NotFound : HostErr_BadParameter;
    *count = static_cast<Int32>(found->params.size());
    return NoError;
}

GSErrCode CommandParamLists::At(const HostCommandParamList* list, HostCommandParam* param) {
    std::lock_guard lock(mutex_);
    HostCommandParamList* found = FindLive(list, OperationName(HostOperation::CommandParamsAt));
    if (found == nullptr || param == nullptr)
        return found == nullptr ? HostErr_NotFound : HostErr_BadParameter;
    // The caller sets index and gets the other fields filled in; a negative or past-end index
    // gives HostErr_NotFound.
    if (param->index < 0 || static_cast<std::size_t>(param->index) >= found->params.size())
        return HostErr_NotFound;
    const StoredCommandParam& stored = found->params[static_cast<std::size_t>(param->index)];
    std::memset(param->name, 0, sizeof param->name);
    // At most one byte less than the field is copied after zeroing it, so the returned name is
    // always terminated; a stored name that fills the whole field loses its last character.
    std::memcpy(param->name, stored.name.data(), std::min(stored.name.size(), sizeof param->name - 1));
    param->type = stored.type;
    param->value = stored.value;
    return NoError;
}

GSErrCode CommandParamLists::Release(HostCommandParamList* list) {
    std::lock_guard lock(mutex_);
    HostCommandParamList* found = FindLive(list, OperationName(HostOperation::CommandParamsRelease));
    if (found == nullptr)
        return list == nullptr ? HostErr_BadParameter : HostErr_NotFound;
    // The list is marked rather than freed: its address stays in known_, so a second Release is
    // recorded as a fault and returns HostErr_NotFound.
    found->released = true;
    found->params.clear();
    return NoError;
}

std::string CommandParamLists::Describe(const HostCommandParamList* list) const {
    if (list == nullptr)
        return "null";
    std::lock_guard lock(mutex_);
    const HostCommandParamList* found = Find(list);
    if (found == nullptr)
        return "unknown list";
    return "list " + std::to_string(found->number) + (found->released ? " (released)" : "");
}

bool CommandParamLists::IsLive(const HostCommandParamList* list) const {
    std::lock_guard lock(mutex_);
    const HostCommandParamList* found = Find(list);
    return found != nullptr && !found->released;
}

std::vector<StoredCommandParam> CommandParamLists::Params(const HostCommandParamList* list) const {
    std::lock_guard lock(mutex_);
    const HostCommandParamList* found = Find(list);
    // A released list yields an empty vector because Release cleared it; an unknown pointer yields
    // one too.
    return found != nullptr ? found->params : std::vector<StoredCommandParam>{};
}

std::size_t CommandParamLists::LiveCount() const {
    std::lock_guard lock(mutex_);
    std::size_t live = 0;
    for (const auto& list : lists_)
        live += list->released ? 0 : 1;
    return live;
}

std::size_t CommandParamLists::MadeCount() const {
    std::lock_guard lock(mutex_);
    return lists_.size();
}

std::vector<std::string> CommandParamLists::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

} // namespace hostsim
