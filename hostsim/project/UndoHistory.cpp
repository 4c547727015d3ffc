/*
 * Collects inverses into the open step and keeps the step on Commit. The step's inverses run
 * newest first on Abandon, or, for the newest kept step, on Undo.
 */
#include "hostsim/project/UndoHistory.hpp"

#include <utility>

namespace hostsim {

bool UndoHistory::Begin(std::string name) {
    if (open_)
        return false;
    // The new step starts with no operations and no inverses.
    open_ = Step{std::move(name), {}, {}};
    return true;
}

void UndoHistory::Commit() {
    if (!open_)
        return;
    steps_.push_back(std::move(*open_));
    open_.reset();
}

void UndoHistory::Abandon() {
    if (!open_)
        return;
    TakeBack(*open_);
    open_.reset();
}

void UndoHistory::Record(std::function<void()> inverse) {
    if (open_)
        open_->inverses.push_back(std::move(inverse));
}

void UndoHistory::NoteOperation(const std::string& operation) {
    if (open_)
        open_->operations.push_back(operation);
}

bool UndoHistory::Undo() {
    if (open_ || steps_.empty())
        return false;
    Step step = std::move(steps_.back());
    steps_.pop_back();
    TakeBack(step);
    return true;
}

void UndoHistory::TakeBack(Step& step) {
    // Reverse order: after a group and then a definition were added, the definition is erased
    // first, then the group.
    for (auto inverse = step.inverses.rbegin(); inverse != step.inverses.rend(); ++inverse)
        (*inverse)();
}

} // namespace hostsim
