/*
 * Reads the shop search rule page by passing its page name, query, sign and slot count to the
 * rule-page reader.
 */
#include "collect/SearchRules.h"

namespace velmora {

const QString SearchRules::kSentinel = QStringLiteral("copy_fdp");

RulePage ReadSearchRules(WebClient &web, const ProgramState &state)
{
    return ReadRuleSetPage(web, state, QStringLiteral("copy_fdp49.htm"), QStringLiteral("?t=213745211432"), SearchRules::kSentinel,
                           SearchRules::kSlots);
}

} // namespace velmora
