/*
 * Reads the own-shop rule page on each call, handing the shared rule-set reader its file name,
 * sign and slot count.
 */
#include "shop/OwnShopRules.h"

namespace velmora {

const QString OwnShopRules::kSentinel = QStringLiteral("c_f_mydp");

RulePage ReadOwnShopRules(WebClient &web, const ProgramState &state)
{
    return ReadRuleSetPage(web, state, QStringLiteral("c_f_mydp.htm"), QStringLiteral("?t=5766785345"), OwnShopRules::kSentinel,
                           OwnShopRules::kSlots);
}

} // namespace velmora
