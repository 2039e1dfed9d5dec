#pragma once

#include "sources/ItemRules.h"
#include "sources/RulePage.h"
#include "web/FetchResult.h"

#include <QDate>
#include <QString>

#include <functional>

namespace velmora {

class ProgramState;
class WebClient;

// The fields of an item page (PageField), each cut out by the markers of
// the item rule page. The rule page is fetched afresh for every field
// ExtractItemField reads, so a rule change on the server takes effect from
// the next field on, even in the middle of an export.
//
// Nothing is reported: what cannot be found comes out empty (a price as
// "0", a date as today). Every loop over the page reads it once, whatever
// the page and the rule page hold.
class ItemPageExtractor
{
public:
    static constexpr int kRuleSlots = ItemRule::kSlots;
    // The item rule page, in the rules folder "kavrel/".
    static inline const QString kItemRulesPage = QStringLiteral("getsp46.htm");

    ItemPageExtractor(WebClient &web, const ProgramState &state);

    // The export option "主图为600X600": 5.x main picture entries then name
    // the 600x600 picture after the address.
    void SetMainPicture600(bool on) { m_mainPicture600 = on; }
    // The day that stands in for a date the page does not give; tests fix it.
    void SetToday(std::function<QDate()> today) { m_today = std::move(today); }

    // One field of one item page; the layout applies to the picture lists
    // only. A blank page gives the empty text without asking for the rule
    // page.
    QString ExtractItemField(const QString &page, PageField field, PictureLayout layout = PictureLayout::Plain);

    // The item rule page as ExtractItemField reads it: the rules base first,
    // the fallback base when the answer lacks the sign.
    RulePage ReadItemRules();

    // The same as ExtractItemField with rules already read. Only the
    // location may fetch a page (the second location page).
    QString ExtractWithRules(const QString &page, PageField field, const RulePage &rules,
                             PictureLayout layout = PictureLayout::Plain);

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

} // namespace velmora
