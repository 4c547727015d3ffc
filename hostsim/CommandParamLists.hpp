#pragma once

#include "HostInterface/CommandRecords.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace hostsim {

// A parameter as the host stores it: the value pointer exactly as the add-on gave it, never read.
struct StoredCommandParam {
    std::string name;
    Int32 type = 0;
    const void* value = nullptr;
};

// The parameter lists of add-on commands. Lists are made, filled and released from any thread. A released
// list is kept (marked released) until the host ends, so that a second release or a late use of the same
// pointer is recognised rather than hitting freed memory or a newer list at the same address.
class CommandParamLists {
public:
    CommandParamLists();
    ~CommandParamLists();
    CommandParamLists(const CommandParamLists&) = delete;
    CommandParamLists& operator=(const CommandParamLists&) = delete;

    GSErrCode New(HostCommandParamList** list);
    GSErrCode Append(HostCommandParamList* list, const HostCommandParam* param);
    GSErrCode Count(const HostCommandParamList* list, Int32* count);
    GSErrCode At(const HostCommandParamList* list, HostCommandParam* param);
    GSErrCode Release(HostCommandParamList* list);

    // "list <n>" for a list made here (with " (released)" once released), "null", or "unknown list".
    std::string Describe(const HostCommandParamList* list) const;
    // A list made here and not yet released.
    bool IsLive(const HostCommandParamList* list) const;
    std::vector<StoredCommandParam> Params(const HostCommandParamList* list) const;
    // Lists made and never released so far.
    std::size_t LiveCount() const;
    std::size_t MadeCount() const;
    // What went wrong with lists so far: second releases, uses after release, pointers that are no list.
    std::vector<std::string> Faults() const;

private:
    // Null when the pointer is not one of ours. Needs the lock.
    HostCommandParamList* Find(const HostCommandParamList* list) const;
    // Null and a fault recorded when the list is not ours or released. Needs the lock.
    HostCommandParamList* FindLive(const HostCommandParamList* list, const char* operation);

    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<HostCommandParamList>> lists_;
    std::unordered_set<const HostCommandParamList*> known_;
    std::vector<std::string> faults_;
};

} // namespace hostsim
