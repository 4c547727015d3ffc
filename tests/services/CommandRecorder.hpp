#pragma once

#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/HostOperations.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Handlers that a test registers for the add-on's commands ZV01 and ZV02 with the simulated host, standing
// in for the add-on's own: each records what it ran with, and on which thread, then calls the test's
// reaction (for ZV02: notify the timer's trigger, as the add-on's handler does once its check has run).
namespace zvtest {

struct RanCommand {
    GSType code = 0;
    std::string name;
    Int32 type = 0;
    const void* value = nullptr;
    // The value read as a zero-terminated text, for the commands whose values are texts.
    std::string text;
    bool onMainThread = false;
};

class CommandRecorder {
public:
    // Declares code (version 1) and registers the recording handler for it, on the host's main thread. Values
    // of ZV01 are read as texts; values of other commands are kept as pointers only.
    static GSErrCode Install(GSType code) {
        std::lock_guard lock(Mutex());
        MainThread() = std::this_thread::get_id();
        const GSErrCode declared = HostCommandDeclare(code, 1);
        if (declared != NoError)
            return declared;
        return HostCommandSetHandler(code, 1, code == FourCharCode("ZV01") ? &HandleTexts : &HandlePointers);
    }
    static void OnRun(std::function<void(const RanCommand&)> reaction) {
        std::lock_guard lock(Mutex());
        Reaction() = std::move(reaction);
    }
    static std::vector<RanCommand> Ran() {
        std::lock_guard lock(Mutex());
        return Commands();
    }
    static void Clear() {
        std::lock_guard lock(Mutex());
        Commands().clear();
        Reaction() = nullptr;
    }

private:
    static GSErrCode HandleTexts(HostCommandParamList* list) {
        return Handle(FourCharCode("ZV01"), list, true);
    }
    static GSErrCode HandlePointers(HostCommandParamList* list) {
        return Handle(FourCharCode("ZV02"), list, false);
    }

    static GSErrCode Handle(GSType code, HostCommandParamList* list, bool texts) {
        Int32 count = 0;
        if (HostCommandParamsCount(list, &count) != NoError)
            return NoError;
        std::function<void(const RanCommand&)> reaction;
        std::vector<RanCommand> ran;
        for (Int32 i = 0; i < count; ++i) {
            HostCommandParam param;
            param.index = i;
            if (HostCommandParamsAt(list, &param) != NoError)
                continue;
            RanCommand command{code, param.name, param.type, param.value, "", false};
            if (texts && param.value != nullptr)
                command.text = static_cast<const char*>(param.value);
            ran.push_back(command);
        }
        {
            std::lock_guard lock(Mutex());
            for (RanCommand& command : ran) {
                command.onMainThread = std::this_thread::get_id() == MainThread();
                Commands().push_back(command);
            }
            reaction = Reaction();
        }
        if (reaction)
            for (const RanCommand& command : ran)
                reaction(command);
        return NoError;
    }

    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<RanCommand>& Commands() {
        static std::vector<RanCommand> commands;
        return commands;
    }
    static std::function<void(const RanCommand&)>& Reaction() {
        static std::function<void(const RanCommand&)> reaction;
        return reaction;
    }
    static std::thread::id& MainThread() {
        static std::thread::id id;
        return id;
    }
};

} // namespace zvtest
