#include "collect/ShopSearch.h"

#include "collect/AddAction.h"
#include "collect/CollectLog.h"
#include "collect/CrawlRules.h"
#include "collect/CrawlScan.h"
#include "collect/ItemList.h"
#include "collect/SearchRules.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "sources/ActionObserver.h"
#include "sources/ItemAddress.h"
#include "web/WebClient.h"

#include <initializer_list>
#include <utility>

namespace velmora {

namespace {

constexpr WaitMode kPageWait = WaitMode::Long;
// The item page address of the category filter, as the shop's own links
// write it.
const QString kItemPageQuery = QStringLiteral("/item.htm?spm=a1z10.3.w4002-7490837665.50.FUhJLq&id=");

qint64 SlotNumber(const RulePage &rules, SearchSlot slot, qint64 fallback)
{
    const QString value = rules.Slot(slot);
    return ReadsAsNumber(value) ? WholeNumberValue(value) : fallback;
}

// The first non-blank value that the marker pairs give, in order.
QString FirstQueryValue(const QString &address, const RulePage &rules,
                        std::initializer_list<std::pair<CrawlSlot, CrawlSlot>> pairs)
{
    for (const auto &[start, end] : pairs) {
        const QString value = QueryValue(address, rules.Slot(start), rules.Slot(end));
        if (!IsBlank(value))
            return value;
    }
    return QString();
}

QString NumberOrEmpty(const QString &value)
{
    return ReadsAsNumber(value) ? value : QString();
}

// Keys and keywords go into the address percent-encoded, unless they are already.
QString EncodedUnlessEncoded(const QString &value)
{
    return value.contains(QLatin1Char('%')) ? value : PercentEncodeUtf8(value);
}

} // namespace

ShopSearch::ShopSearch(ProgramState &state, WebClient &web, ActionObserver *observer, ItemList &list)
    : m_state(state), m_web(web), m_observer(observer), m_list(list)
{
}

ShopSearchInputs ShopSearch::PrepareInputs(const QString &homePage, const QString &address, CollectMode mode,
                                           const RulePage &rules)
{
    ShopSearchInputs inputs;
    inputs.ShopKey = EncodedUnlessEncoded(ExtractMarked(homePage, rules.Slot(CrawlSlot::ShopKeyAnchor),
                                                        rules.Slot(CrawlSlot::ShopKeyStart),
                                                        rules.Slot(CrawlSlot::ShopKeyEnd)));
    if (mode != CollectMode::ShopCategory)
        return inputs;
    inputs.CategoryId = NumberOrEmpty(FirstQueryValue(address, rules,
                                                      {{CrawlSlot::CategoryIdStart, CrawlSlot::CategoryIdEnd},
                                                       {CrawlSlot::CategoryIdSecondStart, CrawlSlot::QueryValueEnd},
                                                       {CrawlSlot::CategoryIdThirdStart, CrawlSlot::QueryValueEnd}}));
    inputs.RangeLow = NumberOrEmpty(FirstQueryValue(address, rules, {{CrawlSlot::RangeLowStart, CrawlSlot::QueryValueEnd}}));
    inputs.RangeHigh = NumberOrEmpty(FirstQueryValue(address, rules, {{CrawlSlot::RangeHighStart, CrawlSlot::QueryValueEnd}}));
    const QString keyword = FirstQueryValue(address, rules,
                                            {{CrawlSlot::KeywordStart, CrawlSlot::QueryValueEnd},
                                             {CrawlSlot::KeywordSecondStart, CrawlSlot::QueryValueEnd}});
    if (TrimSpaces(keyword).size() < kMaxKeywordLength)
        inputs.Keyword = EncodedUnlessEncoded(keyword);
    return inputs;
}

QString ShopSearch::SearchTemplate(const QString &addressTemplate, const ShopSearchInputs &inputs)
{
    QString address = addressTemplate;
    address.replace(QStringLiteral("{zg}"), inputs.ShopKey);
    const QString low = TrimSpaces(inputs.RangeLow);
    if (!low.isEmpty())
        address.replace(QStringLiteral("%5B0%"), QStringLiteral("%5B") + low + QLatin1Char('%'));
    const QString high = TrimSpaces(inputs.RangeHigh);
    if (!high.isEmpty())
        address.replace(QStringLiteral("%2C100000000%"), QStringLiteral("%2C") + high + QLatin1Char('%'));
    if (!IsBlank(inputs.Keyword))
        address += QStringLiteral("&q=") + inputs.Keyword;
    return address;
}

QString ShopSearch::SummaryText(qsizetype count)
{
    return QStringLiteral("网址采集完成，成功采集") + QString::number(count) + QStringLiteral("条记录");
}

QStringList ShopSearch::Run(const ShopSearchInputs &inputs, bool categoryFilter)
{
    m_added.clear();
    m_seen.clear();
    m_rules = ReadSearchRules(m_web, m_state);
    if (!m_rules.found)
        qCWarning(lcCollect) << "search rule page missing: nothing can be searched";
    m_categoryId = categoryFilter ? TrimSpaces(inputs.CategoryId) : QString();
    const QString addressTemplate = SearchTemplate(m_rules.Slot(SearchSlot::AddressTemplate), inputs);
    const qint64 last = SlotNumber(m_rules, SearchSlot::LastPageIndex, kDefaultLastPage);
    const qint64 step = SlotNumber(m_rules, SearchSlot::OffsetStep, kDefaultOffsetStep);
    for (qint64 i = 0; i <= last && !m_state.Web().cancelled.load(); ++i) {
        if (m_observer)
            m_observer->SetProgress(i, last + 1);
        QString address = addressTemplate;
        address.replace(QStringLiteral("{n}"), QString::number(step * i));
        const QList<Candidate> candidates = ReadResultPage(address);
        const QStringList itemPages = PrefetchItemPages(candidates);
        for (qsizetype k = 0; k < candidates.size(); ++k) {
            const Candidate &candidate = candidates.at(k);
            if (!m_seen.contains(candidate.number)
                && (m_categoryId.isEmpty() || InCategory(itemPages.at(k), ItemPageAddress(candidate.number)))) {
                const QString entry = ItemList::MakeEntry(candidate.number, candidate.title);
                m_list.Append(entry);
                m_added << entry;
                if (m_observer) {
                    m_observer->EntryAdded(entry);
                    m_observer->SetCountText(ItemList::CountText(m_list.Count()));
                }
            }
            m_seen.insert(candidate.number);
        }
    }
    if (m_observer && !m_state.Web().cancelled.load())
        m_observer->SetProgress(last + 1, last + 1);
    return m_added;
}

QList<ShopSearch::Candidate> ShopSearch::ReadResultPage(const QString &address)
{
    QString page = m_web.FetchPage(address, kPageWait);
    if (FindMarker(TrimSpaces(page), m_rules.Slot(SearchSlot::ItemMarker)) < 0)
        page = m_web.SessionGet(address, m_state.Roles().MarketHome);
    if (IsBlank(page))
        page = m_web.FetchPage(ResolveInBrowser(m_state.Web(), address), kPageWait);
    QList<Candidate> candidates;
    if (IsBlank(page)) {
        qCWarning(lcCollect) << "search result page did not come:" << address;
        return candidates;
    }
    SearchPageScanner scanner(page, m_rules);
    while (scanner.Next()) {
        // A candidate without a number (no markers before any number was
        // read) names no item.
        const QString number = TrimSpaces(scanner.Number());
        if (number.isEmpty())
            continue;
        candidates.append({number, CleanScannedTitle(scanner.Title(), m_rules.Slot(SearchSlot::TitleRemovedFirst),
                                                     m_rules.Slot(SearchSlot::TitleRemovedSecond))});
    }
    return candidates;
}

QStringList ShopSearch::PrefetchItemPages(const QList<Candidate> &candidates)
{
    QStringList pages(candidates.size());
    if (m_categoryId.isEmpty())
        return pages;
    // The pages the filter will read, one per number not seen before it,
    // asked for together; they are read in candidate order as before.
    QSet<QString> seen = m_seen;
    QList<qsizetype> wanted;
    QStringList addresses;
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        const QString &number = candidates.at(k).number;
        if (!seen.contains(number)) {
            wanted << k;
            addresses << ItemPageAddress(number);
        }
        seen.insert(number);
    }
    const QStringList answers = m_web.FetchPages(addresses, kPageWait, m_inFlight);
    for (qsizetype i = 0; i < wanted.size(); ++i)
        pages[wanted.at(i)] = answers.value(i);
    return pages;
}

bool ShopSearch::InCategory(const QString &itemPage, const QString &address)
{
    QString page = itemPage;
    if (IsBlank(page))
        page = m_web.FetchPage(ResolveInBrowser(m_state.Web(), address), kPageWait);
    if (IsBlank(page))
        return false;
    return QueryValue(page, m_rules.Slot(SearchSlot::CategoryListStart), m_rules.Slot(SearchSlot::CategoryListEnd))
        .contains(m_categoryId);
}

QString ShopSearch::ItemPageAddress(const QString &number) const
{
    return QStringLiteral("http://") + BaseHost(m_state.Roles().MarketItemPage) + kItemPageQuery + number;
}

} // namespace velmora
