#pragma once

#include "sources/RulePage.h"

namespace velmora {

class ProgramState;
class WebClient;

// The slots of the shop search rule page, by what they mark.
enum class SearchSlot {
    AddressTemplate = 1,   // the result address: "{zg}" shop key, "{n}" result offset and the
                           // price range texts "%5B0%" and "%2C100000000%"
    LastPageIndex = 2,     // the last result page index (20 when no number)
    OffsetStep = 3,        // result offset step per page (95 when no number)
    ItemMarker = 4,        // begins every result; a page without it is not a result page
    TitleEnd = 5,          // the title runs from the item marker up to 5
    NumberStart = 6,       // the item number after 6,
    NumberEnd = 7,         // up to 7
    TitleRemovedFirst = 8, // texts removed from every title
    TitleRemovedSecond = 9,
    CategoryListStart = 10, // item page: the item's shop categories between 10 and 11
    CategoryListEnd = 11,
    // Slot 0 and slots 12 to 99 are not read.
};

// The shop search rule page "copy_fdp49.htm" of the rule set folder (sign
// "copy_fdp", slots 0 to 99). Every slot is empty when neither rules base
// answers with the sign.
struct SearchRules
{
    static constexpr int kSlots = 100;
    static const QString kSentinel;
};

RulePage ReadSearchRules(WebClient &web, const ProgramState &state);

} // namespace velmora
