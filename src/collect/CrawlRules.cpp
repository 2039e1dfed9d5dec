/*
 * Reads the crawl rule page through the shared rule-page reader, giving it its file name, query,
 * sign and slot count.
 */
#include "collect/CrawlRules.h"

namespace velmora {

const QString CrawlRules::kSentinel = QStringLiteral("找网址参数");

RulePage ReadCrawlRules(WebClient &web, const ProgramState &state)
{
    return ReadRuleSetPage(web, state, QStringLiteral("copy_fwz39.htm"), QStringLiteral("?t=123748121"), CrawlRules::kSentinel,
                           CrawlRules::kSlots);
}

} // namespace velmora
