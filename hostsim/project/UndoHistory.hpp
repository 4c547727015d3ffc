#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// The project's undo history: one entry per undoable step, each with its name, the operations called
// inside it and the changes it made. The project's stores report every change they make through Record;
// while a step is open the change's inverse joins the step, outside a step nothing is kept (the change
// is not undoable, as the host's own changes outside an undoable command are not).
class UndoHistory {
public:
    struct Step {
        std::string name;
        std::vector<std::string> operations; // host operations called inside the step, in order
        std::vector<std::function<void()>> inverses;
    };

    UndoHistory() = default;
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Opens a step; false when one is open already (steps do not nest).
    bool Begin(std::string name);
    // Closes the open step and keeps it; a step that changed nothing is kept too, as the host lists it.
    void Commit();
    // Closes the open step and takes back every change it made, newest first.
    void Abandon();
    bool InStep() const { return open_.has_value(); }

    // A change that `inverse` takes back.
    void Record(std::function<void()> inverse);
    // An operation called while a step is open.
    void NoteOperation(const std::string& operation);

    // Takes back the newest kept step; false when there is none or a step is open.
    bool Undo();

    const std::vector<Step>& Steps() const { return steps_; }

private:
    static void TakeBack(Step& step);

    std::vector<Step> steps_;
    std::optional<Step> open_;
};

} // namespace hostsim
