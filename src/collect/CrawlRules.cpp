#include "collect/CrawlRules.h"

#include "core/TextHelpers.h"
#include "sources/ProgramState.h"

namespace velmora {

const QString CrawlRules::kSentinel = QStringLiteral("找网址参数");

RulePage ReadCrawlRules(WebClient &web, const ProgramState &state)
{
    RulePageRequest request;
    request.path = QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QStringLiteral("/copy_fwz39.htm");
    request.query = QStringLiteral("?t=123748121");
    request.sentinel = CrawlRules::kSentinel;
    request.slotCount = CrawlRules::kSlots;
    request.waitMode = 1;
    return ReadRulePage(web, state.RulesBase, state.FallbackRulesBase, request);
}

} // namespace velmora
