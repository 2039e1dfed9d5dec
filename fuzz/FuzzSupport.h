#pragma once

#include "sources/ProgramState.h"
#include "sources/RulePage.h"

#include <memory>

// What several targets share: rule pages and start-up parameters read from
// fuzzed text as the program reads them, and a program state whose web
// client never sends anything.
namespace velmora::fuzz {

// A rule page as its reader keeps it after the sign was found.
inline RulePage FuzzRulePage(const QString &text, int slotCount)
{
    RulePage page;
    page.text = text;
    page.found = true;
    page.values = ParseNumberedValues(text, slotCount);
    return page;
}

// A program state of no app folder, the start-up page's slots read from the
// text over the design values, and every request refused at once (the quit
// flag), so that what a page names is never fetched.
inline std::unique_ptr<ProgramState> OfflineState(const QString &startupPage)
{
    auto state = std::make_unique<ProgramState>(QString());
    state->Web().cancelled = true;
    ForEachNumberedValue(startupPage, ProgramState::kStartupParameterCount,
                         [&state](int slot, QString value) { state->StartupParameters[slot] = std::move(value); });
    return state;
}

} // namespace velmora::fuzz
