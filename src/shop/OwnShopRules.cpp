#include "shop/OwnShopRules.h"

#include "core/TextHelpers.h"
#include "sources/ProgramState.h"

namespace velmora {

const QString OwnShopRules::kSentinel = QStringLiteral("c_f_mydp");

RulePage ReadOwnShopRules(WebClient &web, const ProgramState &state)
{
    RulePageRequest request;
    request.path = QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QStringLiteral("/c_f_mydp.htm");
    request.query = QStringLiteral("?t=5766785345");
    request.sentinel = OwnShopRules::kSentinel;
    request.slotCount = OwnShopRules::kSlots;
    request.waitMode = 1;
    return ReadRulePage(web, state.RulesBase, state.FallbackRulesBase, request);
}

} // namespace velmora
