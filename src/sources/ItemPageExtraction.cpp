/*
 * Reads the fields of item pages one at a time through the marker slots of the item rule page.
 * ExtractItemField fetches that rule page for each call and hands it to ExtractWithRules, which
 * picks the field function; callers that read many fields can read the rules once and call
 * ExtractWithRules themselves. FetchItemPage gets the page, first from the market host, then from
 * the mall host, then from the address the browser resolves.
 */
#include "sources/ItemPageExtraction.h"

#include "core/TextHelpers.h"
#include "sources/ItemAddress.h"
#include "sources/ItemPageFields.h"
#include "sources/ItemPagePictures.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

namespace velmora {

using namespace ItemRule;

ItemPageExtractor::ItemPageExtractor(WebClient &web, const ProgramState &state)
    : m_web(web), m_state(state), m_today([] { return QDate::currentDate(); })
{
}

RulePage ItemPageExtractor::ReadItemRules()
{
    RulePageRequest request;
    request.path = QStringLiteral("kavrel/") + kItemRulesPage;
    request.query = QStringLiteral("?t=81745886");
    request.sentinel = QStringLiteral("找商品内容");
    request.slotCount = kRuleSlots;
    request.waitMode = WaitMode::Long;
    return ReadRulePage(m_web, m_state.RulesBase, m_state.FallbackRulesBase, request);
}

QString ItemPageExtractor::ExtractItemField(const QString &page, PageField field, PictureLayout layout)
{
    // A blank page returns before ReadItemRules, so no rule page is fetched.
    if (IsBlank(page))
        return QString();
    return ExtractWithRules(page, field, ReadItemRules(), layout);
}

QString ItemPageExtractor::ExtractWithRules(const QString &page, PageField field, const RulePage &rules,
                                            PictureLayout layout)
{
    if (IsBlank(page))
        return QString();
    switch (field) {
    case PageField::Title:
        return PageTitle(page, rules, m_state.Roles().GlobalMallDomain);
    case PageField::SellingPoint:
        return PageSellingPoint(page, rules);
    case PageField::Price:
        return PagePrice(page, rules);
    case PageField::Dates:
        return PageDates(page, rules, m_today());
    case PageField::ShopCategories:
        return PageShopCategories(page);
    case PageField::Location:
        return Location(page, rules);
    case PageField::Category:
        return PageCategoryId(page, rules);
    case PageField::MainPictures:
        return PageMainPictures(page, rules, layout, m_mainPicture600);
    case PageField::PropertyPictures:
        return PagePropertyPictures(page, rules, layout);
    case PageField::PropertyValues:
        return PagePropertyValues(page, rules);
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

QString ItemPageExtractor::Location(const QString &page, const RulePage &rules)
{
    // First the location on the page itself; the second page is fetched only when this comes out
    // empty after CleanField.
    const QString value = CleanField(MarkedBySlots(page, rules, PlaceAnchor, PlaceStart, PlaceEnd));
    if (!value.isEmpty())
        return value;
    // Pages that load the location later name the address it comes from.
    const QString address = MarkedBySlots(page, rules, PlacePageAnchor, PlacePageStart, PlacePageEnd);
    // A short-wait fetch first, then a session request that also passes the market home.
    FetchResult second = m_web.FetchPage(address, WaitMode::Short);
    if (!second.Ok() || IsBlank(second.text))
        second = m_web.SessionGet(address, m_state.Roles().MarketHome);
    if (!second.Ok() || IsBlank(second.text))
        return QString();
    const QString found = MarkedBySlots(second.text, rules, PlaceDataAnchor, PlaceDataStart, PlaceDataEnd);
    // Whitespace-only text from the second page counts as no location.
    return IsBlank(found) ? QString() : found;
}

FetchResult FetchItemPage(WebClient &web, const ProgramState &state, const QString &itemNumber, WaitMode waitMode)
{
    const QString market = ItemPageAddress(state.Roles().MarketItemPage, itemNumber);
    FetchResult page = web.FetchPage(market, waitMode);
    // The mall page is asked when the market fetch failed or gave blank text.
    if (!page.Ok() || IsBlank(page.text))
        page = web.FetchPage(ItemPageAddress(state.Roles().MallItemPage, itemNumber), waitMode);
    if (!page.Ok() || IsBlank(page.text)) {
        // The browser is asked to resolve the market address, not the mall one.
        const QString resolved = ResolveInBrowser(state.Web(), market);
        if (!IsBlank(resolved))
            page = web.FetchPage(resolved, waitMode);
    }
    return page;
}

} // namespace velmora
