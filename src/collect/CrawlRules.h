#pragma once

#include "sources/RulePage.h"

namespace velmora {

class ProgramState;
class WebClient;

// The crawl rule page "copy_fwz39.htm" of the rule set folder (sign
// "找网址参数", slots 0 to 90): the markers of the shop list and search pages.
// Every slot is empty when neither rules base answers with the sign.
struct CrawlRules
{
    static constexpr int kSlots = 91;
    static const QString kSentinel;
};

RulePage ReadCrawlRules(WebClient &web, const ProgramState &state);

} // namespace velmora
