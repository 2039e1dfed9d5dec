// Description cleaning, the user's replacements and the tag removals.
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "export/Description.h"
#include "web/WebClient.h"

using namespace velmora;

namespace {

enum Part { Text, Marker, StartupPage, ExportRules, Switches, FirstPair };
constexpr int kExportSlots = 101;

ReplacementTable Replacements(const fuzz::FuzzInput &in)
{
    ReplacementTable table;
    // Pair i takes parts FirstPair + 2i and FirstPair + 2i + 1, so pair 4 takes parts 13 and 14.
    for (int i = 0; i < 5; ++i) {
        table.find[i] = in.Text(FirstPair + 2 * i);
        table.replace[i] = in.Text(FirstPair + 2 * i + 1);
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    const QString text = in.Text(Text);
    const QString marker = in.Text(Marker);
    // Built from the startup page part and passed to every call below that takes a state.
    const std::unique_ptr<ProgramState> state = fuzz::OfflineState(in.Text(StartupPage));
    const RulePage rules = fuzz::FuzzRulePage(in.Text(ExportRules), kExportSlots);

    // Each call gets the raw text, not the result of the call before it.
    CleanDescription(text);
    RemoveMarkedTags(text, marker);
    CleanScriptDescription(text, *state);
    DescriptionAddress(text, rules, *state);
    RemoveDescriptionTags(text, marker, in.Bit(Switches, 0), in.Bit(Switches, 1), *state);
    ApplyReplacements(text, Replacements(in));
    // The first pair's find text stands in as the replacement for every marker.
    ReplaceEvery(text, marker, in.Text(FirstPair));
    WebClient web(state->Web());
    ObtainPageDescription(web, text, rules, *state);
    return 0;
}
