#include "collect/SearchRules.h"

#include "core/TextHelpers.h"
#include "sources/ProgramState.h"

namespace velmora {

const QString SearchRules::kSentinel = QStringLiteral("copy_fdp");

RulePage ReadSearchRules(WebClient &web, const ProgramState &state)
{
    RulePageRequest request;
    request.path = QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QStringLiteral("/copy_fdp49.htm");
    request.query = QStringLiteral("?t=213745211432");
    request.sentinel = SearchRules::kSentinel;
    request.slotCount = SearchRules::kSlots;
    request.waitMode = 1;
    return ReadRulePage(web, state.RulesBase, state.FallbackRulesBase, request);
}

} // namespace velmora
