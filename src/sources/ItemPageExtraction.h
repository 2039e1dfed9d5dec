#pragma once

#include "sources/RulePage.h"
#include "web/FetchResult.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmora {

class ProgramState;
class WebClient;

// Fields cut out of an item page by the markers of the item rule page
// ("kavrel/getsp46.htm", sign "找商品内容", slots 0 to 99). The rule page
// is fetched afresh for every field, so a rule change on the server takes
// effect from the next field on, even in the middle of an export.
//
// Field names: "title", "spmd" (selling point), "spjg" (price), "spdate"
// (two dates, "first#second"), "bbflid" (the seller's shop categories),
// "spdz" (location), "cid" (category), "sppic" + layout (main pictures),
// "sxpic" + layout (property pictures "***" property value names) and
// "spxmv" (property values, each followed by a tab). The layout is the last
// character of the name: "5" for the 5.x upload file, "4" for 4.x, anything
// else a plain list. Any other name gives the empty text.
//
// Nothing is reported: what cannot be found comes out empty (a price as
// "0", a date as today). Every loop over the page reads it once, whatever
// the page and the rule page hold.
class ItemPageExtractor
{
public:
    static constexpr int kRuleSlots = 100;

    ItemPageExtractor(WebClient &web, const ProgramState &state);

    // The export option "主图为600X600": "sppic5" entries then name the
    // 600x600 picture after the address.
    void SetMainPicture600(bool on) { m_mainPicture600 = on; }
    // The day that stands in for a date the page does not give; tests fix it.
    void SetToday(std::function<QDate()> today) { m_today = std::move(today); }

    // One field of one item page. A blank page gives the empty text without
    // asking for the rule page.
    QString ExtractItemField(const QString &page, const QString &fieldName);

    // The item rule page as ExtractItemField reads it: the rules base first,
    // the fallback base when the answer lacks the sign.
    RulePage ReadItemRules();

    // The same as ExtractItemField with rules already read. Only "spdz" may
    // fetch a page (the second location page).
    QString ExtractWithRules(const QString &page, const QString &fieldName, const RulePage &rules);

private:
    QString Location(const QString &page, const RulePage &rules);

    WebClient &m_web;
    const ProgramState &m_state;
    bool m_mainPicture600 = false;
    std::function<QDate()> m_today;
};

// An item's page by its number: the market host's page, else the mall's,
// else the page where the browser ends up for the market address.
FetchResult FetchItemPage(WebClient &web, const ProgramState &state, const QString &itemNumber, WaitMode waitMode);

// Picture addresses between m2 and m3 after each m1, each followed by a tab,
// with the thumbnail size suffixes of the item page taken off. The list ends
// once it is past half a million characters, which no item's list comes near.
QString PictureAddressList(const QString &text, const QString &m1, const QString &m2, const QString &m3);

// Width in the GBK code page: 1 for a character written as one byte other
// than 0 (ASCII, the euro sign, and what the code page cannot write, which
// becomes "?"), 2 for every other character.
int TextWidth(QStringView text);

// The start of the text that fits the width limit; a wide character that
// crosses the limit costs the narrow character before it, or itself.
QString CutToWidth(const QString &text, int limit);

// The date of a text that reads as a date, with or without a time of day:
// "2026-10-01", "2026/1/5", "2026.10.01", "2026年10月1日", each optionally
// followed by a space and "8:30" or "08:30:15". Nothing otherwise.
std::optional<QDate> ReadDate(QStringView text);

} // namespace velmora
