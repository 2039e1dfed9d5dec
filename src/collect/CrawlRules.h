#pragma once

#include "sources/RulePage.h"

namespace velmora {

class ProgramState;
class WebClient;

// The slots of the crawl rule page, by what they mark on a shop's pages.
// "After a, after b, up to c" is ExtractMarked with the three slots.
enum class CrawlSlot {
    ListTemplate = 0,          // whole shop: the list address, "{tburl}" standing for the shop root
    PageNumberKey = 0,         // shop category: the page-number key taken out of the category address
    PageNumberEnd = 2,         // shop category: ends the page-number value in the category address
    PageNumberSeparator = 3,   // shop category: the separator in front of the page-number key
    PageCountAnchor = 4,       // list page mark; page count after 4, after 5, up to 6
    PageCountStart = 5,
    PageCountEnd = 6,
    PageNumberJoin = 7,        // put between the list address and a page number
    Layout1AreaStart = 8,      // layout 1: the item area lies between 8 and 9
    Layout1AreaEnd = 9,
    Layout1ItemMarker = 10,
    ItemNumberStart = 11,      // every layout: the item number starts after 11
    ItemNumberEnd = 12,        // and ends before 12
    ItemNumberCut = 13,        // a number that is no number is cut before 13
    Layout2AreaStart = 14,     // layout 2: the item area lies between 14 and 15
    Layout2AreaEnd = 15,
    Layout2ItemMarker = 16,
    TitleAnchor = 17,          // layouts 1 and 2: title after 17, after 18, up to 19
    TitleStart = 18,
    TitleEnd = 19,
    TitleRemovedFirst = 20,    // texts removed from every title
    TitleRemovedSecond = 21,
    Layout3AreaStart = 22,     // layout 3: the item area lies between 22 and 23
    Layout3AreaEnd = 23,
    Layout3ItemMarker = 24,
    Layout3TitleStart = 25,    // layout 3: title after 27, after 25, up to 26
    Layout3TitleEnd = 26,
    Layout3TitleAnchor = 27,
    SecondPageCountAnchor = 28, // second list page mark; page count after 28, after 29, up to 30
    SecondPageCountStart = 29,
    SecondPageCountEnd = 30,
    ShopKeyAnchor = 31,        // shop home page: the shop key after 31, after 32, up to 33
    ShopKeyStart = 32,
    ShopKeyEnd = 33,
    CategoryIdStart = 34,      // category address: the category id between 34 and 35,
    CategoryIdEnd = 35,
    CategoryIdSecondStart = 36, // else between 36 and 37,
    QueryValueEnd = 37,        // (ends every other value of the category address)
    RangeLowStart = 38,        // the price range's low bound after 38
    RangeHighStart = 39,       // its high bound after 39
    KeywordStart = 40,         // the keyword after 40,
    KeywordSecondStart = 41,   // else after 41
    CategoryIdThirdStart = 42, // else the category id between 42 and 37
    EmbeddedListAnchor = 43,   // a list address embedded in a page: after 43, after 44, up to 45
    EmbeddedListStart = 44,
    EmbeddedListEnd = 45,
    // Slot 1 and slots 46 to 90 are not read.
};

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
