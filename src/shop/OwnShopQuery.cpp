/*
 * Queries a seller's own shop, driven by marker strings from a RulePage. It first fetches the
 * shop's category page, then fetches the page of the shop's first item. The categories are cut out
 * of the shop page segment by segment and lettered by top-level category; the item page's location
 * becomes "province/city". Run checks the address, tells the observer (when there is one) about
 * each step, and shows prompts through UserPrompts. ChooseCategories later turns a selection over
 * the found entries into the texts the window and the export use.
 */
#include "shop/OwnShopQuery.h"

#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "shop/OwnShopRules.h"
#include "sources/ActionObserver.h"
#include "sources/ItemAddress.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

namespace velmora {

namespace {

constexpr WaitMode kShopPageWait = WaitMode::Short;
constexpr WaitMode kItemPageWait = WaitMode::Long;
// Letter for entries that come before any top-level category.
const QString kFirstLetter = QStringLiteral("A");

// The text after the first marker, less the one character after it; the
// whole text when the marker is missing.
qsizetype StartAfter(const QString &text, const QString &marker)
{
    // The extra character is skipped after the marker, and the result never passes the end of the
    // text. With a 4-character marker at 10, reading starts at 15.
    const qsizetype at = FindMarker(text, marker);
    return at < 0 ? 0 : qMin(text.size(), at + marker.size() + 1);
}

QString Marked(const QString &text, const RulePage &rules, OwnShopSlot anchor, OwnShopSlot start, OwnShopSlot end)
{
    // Looks up the three slots' marker strings in rules and hands them to ExtractMarked.
    return ExtractMarked(text, rules.Slot(anchor), rules.Slot(start), rules.Slot(end));
}

QString EntryNumber(const QString &segment, const RulePage &rules)
{
    // The second anchor and marker pair is tried only when the first gives blank text.
    const QString number = Marked(segment, rules, OwnShopSlot::NumberAnchor, OwnShopSlot::NumberStart,
                                  OwnShopSlot::NumberEnd);
    if (!IsBlank(number))
        return number;
    return Marked(segment, rules, OwnShopSlot::SecondNumberAnchor, OwnShopSlot::SecondNumberStart,
                  OwnShopSlot::SecondNumberEnd);
}

QString EntryName(const QString &segment, const RulePage &rules)
{
    // Tries the name after the first number anchor, then after the second. Removing "  " deletes
    // each pair of spaces, so "a   b" becomes "a b".
    QString name = Marked(segment, rules, OwnShopSlot::NumberAnchor, OwnShopSlot::NameStart, OwnShopSlot::NameEnd);
    if (IsBlank(name))
        name = Marked(segment, rules, OwnShopSlot::SecondNumberAnchor, OwnShopSlot::NameStart, OwnShopSlot::NameEnd);
    name = CleanField(name);
    name.remove(QStringLiteral("  "));
    return name;
}

bool EndsTheList(const QString &segment, const QString &endMarker)
{
    if (endMarker.isEmpty())
        return false;
    // The size difference is the total length of all marker occurrences. For a 5-character marker,
    // three occurrences give 15 > 14 and end the list; two give 10 and do not.
    return segment.size() - QString(segment).remove(endMarker).size() > OwnShopQuery::kListEndLength;
}

} // namespace

const QString OwnShopQuery::kAddressMessageStart = QStringLiteral("输入自己店的首页网址，http://开头，如：");
const QString OwnShopQuery::kTooManyCategories = QStringLiteral("店铺类目超过62个，只列出前62个");
const QString OwnShopQuery::kNoCategories = QStringLiteral("没有找到店铺类目，请检查店铺首页网址");

OwnShopQuery::OwnShopQuery(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer)
{
}

bool OwnShopQuery::AcceptsAddress(const QString &address)
{
    // "http" may appear anywhere in the address, and at most kMaxAddressLength characters are
    // accepted.
    return !IsBlank(address) && address.contains(QLatin1String("http")) && address.size() <= kMaxAddressLength;
}

QString OwnShopQuery::AddressMessage(const Endpoints &roles)
{
    // A numbered and a named shop on the marketplace, a named one on the mall.
    return kAddressMessageStart + QStringLiteral("http://shop12345678.") + roles.MarketDomain + QStringLiteral(" 或 ")
         + QStringLiteral("http://mingzi.") + roles.MarketDomain + QStringLiteral(" 或，") + QStringLiteral("http://mingzi.")
         + roles.MallDomain;
}

QString OwnShopQuery::CategoryPageAddress(const QString &address, const QString &path)
{
    return ShopSchemeAndHost(address) + path;
}

OwnShopCategories OwnShopQuery::ReadCategories(const QString &page, const RulePage &rules)
{
    OwnShopCategories found;
    const QString entryStart = rules.Slot(OwnShopSlot::EntryStart);
    // Entry markers before the category list's start marker are ignored.
    qsizetype pos = StartAfter(page, rules.Slot(OwnShopSlot::CategoryListStart));
    QString letter = kFirstLetter;
    int topLevel = 0;
    // Each segment is the text between one entry marker and the next, so a page with n markers
    // gives n − 1 segments.
    for (qsizetype at = FindMarker(page, entryStart, pos); at >= 0; at = FindMarker(page, entryStart, pos)) {
        pos = at + entryStart.size();
        qsizetype next = FindMarker(page, entryStart, pos);
        if (next < 0)
            break; // the text after the last entry marker is never read
        const QString segment = page.mid(pos, next - pos);
        // An empty entry marker would consume nothing: one character a pass.
        if (entryStart.isEmpty())
            ++pos;
        const QString number = EntryNumber(segment, rules);
        const QString name = EntryName(segment, rules);
        // An entry without both a number and a name is skipped, yet its segment can still end the
        // list below.
        if (!IsBlank(number) && !IsBlank(name)) {
            // Either of the two marks makes an entry top-level.
            if (FindMarker(segment, rules.Slot(OwnShopSlot::TopLevelMark)) >= 0
                || FindMarker(segment, rules.Slot(OwnShopSlot::TopLevelSecondMark)) >= 0) {
                // Past "~" the letters would be no letters.
                if (topLevel == kMaxTopLevel) {
                    found.cut = true;
                    break;
                }
                // topLevel 0 gives "A" and 61 gives "~". Entries below take the latest letter with
                // a full-width colon.
                letter = QString(QChar(char16_t(u'A' + topLevel++)));
                found.entries << letter + QLatin1Char('=') + name;
            } else {
                found.entries << letter + QStringLiteral("：") + name;
            }
            // ids stays parallel to entries: one number is added for each entry added.
            found.ids << number;
        }
        if (EndsTheList(segment, rules.Slot(OwnShopSlot::ListEnd)))
            break;
    }
    return found;
}

QString OwnShopQuery::FirstItemAddress(const QString &page, const RulePage &rules)
{
    // When the link cannot be extracted, only the prefix is returned.
    const QString text = page.mid(StartAfter(page, rules.Slot(OwnShopSlot::FirstItemStart)));
    return rules.Slot(OwnShopSlot::ItemAddressPrefix)
         + Marked(text, rules, OwnShopSlot::FirstItemAnchor, OwnShopSlot::FirstItemLinkStart,
                  OwnShopSlot::FirstItemLinkEnd);
}

QString OwnShopQuery::LocationText(const QString &place)
{
    // Two provinces have three-character names; every other place is split after two characters.
    const bool longProvince = place.startsWith(QStringLiteral("黑龙江")) || place.startsWith(QStringLiteral("内蒙古"));
    const QString province = place.left(longProvince ? 3 : 2);
    QString city = place.mid(province.size());
    // A place of only two characters names itself as both parts, e.g. "北京" gives "北京/北京". A bare
    // long province gives an empty city.
    if (!longProvince && IsBlank(city))
        city = province;
    return province + QLatin1Char('/') + city;
}

QString OwnShopQuery::FetchOrResolve(const QString &address, WaitMode waitMode)
{
    // A failed or blank fetch is retried once at the address ResolveInBrowser gives. That second
    // text is returned even when empty.
    const FetchResult page = m_web.FetchPage(address, waitMode);
    if (page.Ok() && !IsBlank(page.text))
        return page.text;
    return m_web.FetchPage(ResolveInBrowser(m_state.Web(), address), waitMode).text;
}

OwnShopOutcome OwnShopQuery::Run(const QString &address)
{
    OwnShopOutcome outcome;
    // A refused address fetches nothing and leaves ran false.
    if (!AcceptsAddress(address)) {
        m_prompts.Message(AddressMessage(m_state.Roles()));
        if (m_observer)
            m_observer->OwnShopAddressRejected();
        return outcome;
    }
    outcome.ran = true;
    if (m_observer)
        m_observer->ControlsHeld(LongAction::OwnShopQuery);
    const RulePage rules = ReadOwnShopRules(m_web, m_state);
    // The previous list is cleared before the fetch, so a failed query shows no stale categories.
    if (m_observer)
        m_observer->OwnShopCategoriesCleared();

    const QString shopPage =
        FetchOrResolve(CategoryPageAddress(address, rules.Slot(OwnShopSlot::CategoryPagePath)), kShopPageWait);
    if (!IsBlank(shopPage)) {
        outcome.categories = ReadCategories(shopPage, rules);
        // Entries and ids are sent as pairs in page order. The loop does not run without an
        // observer.
        for (qsizetype i = 0; m_observer && i < outcome.categories.entries.size(); ++i)
            m_observer->OwnShopCategoryFound(outcome.categories.entries.at(i), outcome.categories.ids.at(i));
        if (outcome.categories.cut)
            m_prompts.Message(kTooManyCategories);
    }
    // Also reached when the shop page came back blank.
    if (outcome.categories.entries.isEmpty()) {
        // An item's or another page's address: no shop, so no first item
        // whose page would be worth the wait.
        m_prompts.Message(kNoCategories);
        if (m_observer) {
            m_observer->OwnShopCategoriesNotFound();
            m_observer->OwnShopAddressRejected();
        }
        return outcome;
    }

    // The first item's link is read from the same shop page the categories came from.
    const QString itemPage = FetchOrResolve(FirstItemAddress(shopPage, rules), kItemPageWait);
    ItemPageExtractor extractor(m_web, m_state);
    // Entities are decoded before the province and city are split.
    const QString place = DecodeEntities(extractor.ExtractItemField(itemPage, PageField::Location));
    if (!IsBlank(place)) {
        outcome.location = LocationText(place);
        if (m_observer)
            m_observer->OwnShopLocationFound(outcome.location);
    }
    if (m_observer)
        m_observer->ControlsReleased(LongAction::OwnShopQuery);
    return outcome;
}

ChosenCategories ChooseCategories(const OwnShopCategories &categories, const QList<bool> &selected)
{
    ChosenCategories chosen;
    // The leading "," means each chosen id sits between commas. Choosing ids 12 and 34 gives
    // ",12,34,"; choosing none gives ",".
    chosen.ids = QStringLiteral(",");
    for (qsizetype i = 0; i < categories.entries.size(); ++i) {
        // selected.value gives false past its end, so a short selection leaves the remaining
        // entries unchosen.
        if (!selected.value(i))
            continue;
        chosen.names += categories.entries.at(i) + QLatin1Char(',');
        chosen.ids += categories.ids.value(i) + QLatin1Char(',');
    }
    return chosen;
}

} // namespace velmora
