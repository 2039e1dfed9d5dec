#pragma once

#include "sources/RulePage.h"

namespace velmora {

class ProgramState;
class WebClient;

// The slots of the own-shop rule page, by what they mark on the seller's
// own shop page. "After a, after b, up to c" is ExtractMarked.
enum class OwnShopSlot {
    CategoryPagePath = 0,    // appended to the shop's scheme and host: the page listing the categories
    CategoryListStart = 1,   // the category list begins after it (and one more character)
    EntryStart = 3,          // begins every category entry
    ListEnd = 4,             // in an entry's text, more than 14 characters of it end the list
    TopLevelMark = 5,        // found only in a top-level entry,
    TopLevelSecondMark = 6,  // as is this
    NumberAnchor = 7,        // the category number after 7, after 8, up to 9,
    NumberStart = 8,
    NumberEnd = 9,
    SecondNumberAnchor = 10, // else after 10, after 11, up to 12
    SecondNumberStart = 11,
    SecondNumberEnd = 12,
    NameStart = 13,          // the name after anchor 7 (else 10), after 13, up to 14
    NameEnd = 14,
    FirstItemStart = 15,     // the first item link is looked for after it (and one more character)
    FirstItemAnchor = 16,    // the link after 16, after 17, up to 18
    FirstItemLinkStart = 17,
    FirstItemLinkEnd = 18,
    ItemAddressPrefix = 19,  // put in front of the link to make the item page address
    // Slot 2 and slots 20 to 99 are not read.
};

// The own-shop rule page "c_f_mydp.htm" of the rule set folder (sign
// "c_f_mydp", slots 0 to 99), read afresh for every query. Every slot is
// empty when neither rules base answers with the sign.
struct OwnShopRules
{
    static constexpr int kSlots = 100;
    static const QString kSentinel;
};

RulePage ReadOwnShopRules(WebClient &web, const ProgramState &state);

} // namespace velmora
