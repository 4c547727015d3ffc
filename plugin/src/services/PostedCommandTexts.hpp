#pragma once

#include "HostInterface/CommandRecords.hpp"

#include <cstddef>
#include <string>

// Texts that posted add-on commands carry as parameter values. The host keeps only the pointer, so each
// text must stay unchanged and valid until the command has run and completed; it is held here under its
// parameter list until EventLoopCommandDone drops it (or the poster does, when the post was refused).
// Texts of commands that the host never completes stay until the module unloads. Any thread.
namespace zorvane::services {

// Keeps a copy of text under list and returns its zero-terminated bytes, valid until DropCommandTexts(list).
const char* HoldCommandText(const HostCommandParamList* list, std::string text);
// Frees every text held under list. Call it before the list is released, so that a list the host makes
// later at the same address cannot lose its own texts.
void DropCommandTexts(const HostCommandParamList* list);
// How many texts are held, for all lists together.
std::size_t HeldCommandTextCount();

} // namespace zorvane::services
