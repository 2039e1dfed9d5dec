/*
 * Searches a shop's result pages using the search rule page and adds each new item to the item
 * list, optionally keeping only items of one shop category. PrepareInputs reads the shop key from
 * the home page and, in category mode, the category, price range and keyword from the entered
 * address; SearchTemplate fills the result address with them. Run walks the result offsets and
 * scans each page in order. Each candidate passes the duplicate set, then goes straight to Take
 * or, with a category filter, waits in a queue while its item page is fetched ahead. The tally,
 * duplicate set and queue are reset per Run.
 */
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
#include <optional>
#include <utility>

namespace velmora {

namespace {

constexpr WaitMode kPageWait = WaitMode::Long;
// The item pages that the category filter asks for ahead.
const QString kAheadGroup = QStringLiteral("shop-search-category");
// The item page address of the category filter, as the shop's own links
// write it.
const QString kItemPageQuery = QStringLiteral("/item.htm?spm=a1z10.3.w4002-7490837665.50.FUhJLq&id=");

// A slot that does not read as a number gives the fallback; for example, an empty offset-step slot
// gives kDefaultOffsetStep.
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

// Non-numeric ids and bounds become empty, so SearchTemplate keeps the template's range and Run
// leaves the category filter off.
QString NumberOrEmpty(const QString &value)
{
    return ReadsAsNumber(value) ? value : QString();
}

// Keys and keywords go into the address percent-encoded, unless they are already.
QString EncodedUnlessEncoded(const QString &value)
{
    // A value containing any "%" is taken as already encoded and left alone, so it is never
    // encoded twice.
    return value.contains(QLatin1Char('%')) ? value : PercentEncodeUtf8(value);
}

} // namespace

ShopSearch::ShopSearch(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer,
                       ItemList &list)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer), m_list(list)
{
}

ShopSearch::~ShopSearch() = default;

// Outside category mode only the shop key is read, and the other inputs stay empty.
ShopSearchInputs ShopSearch::PrepareInputs(const QString &homePage, const QString &address, CollectMode mode,
                                           const RulePage &rules)
{
    ShopSearchInputs inputs;
    inputs.ShopKey = EncodedUnlessEncoded(ExtractMarked(homePage, rules.Slot(CrawlSlot::ShopKeyAnchor),
                                                        rules.Slot(CrawlSlot::ShopKeyStart),
                                                        rules.Slot(CrawlSlot::ShopKeyEnd)));
    if (mode != CollectMode::ShopCategory)
        return inputs;
    // Three marker pairs are tried in order, and the first non-blank value is the category id.
    inputs.CategoryId = NumberOrEmpty(FirstQueryValue(address, rules,
                                                      {{CrawlSlot::CategoryIdStart, CrawlSlot::CategoryIdEnd},
                                                       {CrawlSlot::CategoryIdSecondStart, CrawlSlot::QueryValueEnd},
                                                       {CrawlSlot::CategoryIdThirdStart, CrawlSlot::QueryValueEnd}}));
    inputs.RangeLow = NumberOrEmpty(FirstQueryValue(address, rules, {{CrawlSlot::RangeLowStart, CrawlSlot::QueryValueEnd}}));
    inputs.RangeHigh = NumberOrEmpty(FirstQueryValue(address, rules, {{CrawlSlot::RangeHighStart, CrawlSlot::QueryValueEnd}}));
    const QString keyword = FirstQueryValue(address, rules,
                                            {{CrawlSlot::KeywordStart, CrawlSlot::QueryValueEnd},
                                             {CrawlSlot::KeywordSecondStart, CrawlSlot::QueryValueEnd}});
    // A keyword whose trimmed length reaches kMaxKeywordLength is dropped, so the search runs
    // without a keyword.
    if (TrimSpaces(keyword).size() < kMaxKeywordLength)
        inputs.Keyword = EncodedUnlessEncoded(keyword);
    return inputs;
}

// Example: low "50" and high "300" turn "%5B0%" into "%5B50%" and "%2C100000000%" into "%2C300%".
// Blank bounds keep the template's range, and a keyword is appended as "&q=" plus its text. "{n}"
// is left for Run to fill per page.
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

// The slot holds the last zero-based page index, so index N means N+1 pages. The cap of
// kMaxResultPages - 1 keeps the request at no more than kMaxResultPages pages.
qint64 ShopSearch::LastPageIndex(const RulePage &rules)
{
    const qint64 asked = SlotNumber(rules, SearchSlot::LastPageIndex, kDefaultLastPage);
    if (asked >= kMaxResultPages)
        qCWarning(lcCollect) << "search rule page asks for" << asked + 1 << "result pages; taking" << kMaxResultPages;
    return qMin<qint64>(asked, kMaxResultPages - 1);
}

// The byte budget is divided by the largest body allowed, and the result is bounded between 1 and
// inFlight, with inFlight itself at least 1. Example: a budget eight times the body limit and 4 in
// flight give 4; a body limit above the budget gives 1. A body limit of 0 is divided as 1.
int ShopSearch::ItemPagesAhead(int inFlight, qint64 maxBodyBytes)
{
    const qint64 byBytes = kMaxItemPageBytesAhead / qMax<qint64>(1, maxBodyBytes);
    return int(qBound(qint64(1), byBytes, qint64(qMax(1, inFlight))));
}

bool ShopSearch::Stopped() const
{
    return m_state.Web().cancelled.load() || m_tally->Ended();
}

// The rule page is read anew on each run; if it is missing, every slot is empty, and the template
// and markers are empty too.
CrawlCounts ShopSearch::Run(const ShopSearchInputs &inputs, bool categoryFilter)
{
    m_seen.clear();
    m_waiting.clear();
    m_tally = std::make_unique<CrawlTally>(m_state, m_prompts);
    m_rules = ReadSearchRules(m_web, m_state);
    if (!m_rules.found)
        qCWarning(lcCollect) << "search rule page missing: nothing can be searched";
    m_categoryId = categoryFilter ? TrimSpaces(inputs.CategoryId) : QString();
    m_ahead = ItemPagesAhead(m_inFlight, m_state.Web().config.limits.MaxBodyBytes);
    const QString addressTemplate = SearchTemplate(m_rules.Slot(SearchSlot::AddressTemplate), inputs);
    const qint64 last = LastPageIndex(m_rules);
    const qint64 step = SlotNumber(m_rules, SearchSlot::OffsetStep, kDefaultOffsetStep);
    for (qint64 i = 0; i <= last && !Stopped(); ++i) {
        if (m_observer)
            m_observer->ProgressReported(i, last + 1);
        QString address = addressTemplate;
        // Each page's "{n}" is the step times the page index; with step 95, index 2 asks for
        // offset 190.
        address.replace(QStringLiteral("{n}"), QString::number(step * i));
        SearchResultPage(address);
        m_tally->EndPage();
    }
    // Item pages fetched ahead for candidates that were never decided, as after a stop, are
    // dropped here.
    m_web.DropAhead(kAheadGroup);
    // The final full progress is skipped when cancelled, and also when the last index is below 0,
    // since then no page was walked.
    if (m_observer && !m_state.Web().cancelled.load() && last >= 0)
        m_observer->ProgressReported(last + 1, last + 1);
    return m_tally->Counts();
}

// Three tries, in order. First comes the normal fetch. If the trimmed text lacks the item marker,
// a session GET with the marketplace home role follows. If that answer failed or is blank, the
// address the browser resolves to is fetched. The last answer's text is returned, blank or not.
QString ShopSearch::FetchResultPage(const QString &address)
{
    // A result page is known by its item marker, whatever the request gave.
    FetchResult page = m_web.FetchPage(address, kPageWait);
    if (FindMarker(TrimSpaces(page.text), m_rules.Slot(SearchSlot::ItemMarker)) < 0)
        page = m_web.SessionGet(address, m_state.Roles().MarketHome);
    if (!page.Ok() || IsBlank(page.text))
        page = m_web.FetchPage(ResolveInBrowser(m_state.Web(), address), kPageWait);
    return page.text;
}

void ShopSearch::SearchResultPage(const QString &address)
{
    const QString page = FetchResultPage(address);
    if (IsBlank(page)) {
        qCWarning(lcCollect) << "search result page did not come:" << address;
        return;
    }
    // Candidates are taken as the scan meets them; only those waiting for
    // their item page are held, a few at a time.
    SearchPageScanner scanner(page, m_rules);
    while (!Stopped() && scanner.Next()) {
        // A candidate without an item number (no markers before any number
        // was read, or a text that names no item) is passed over.
        const QString number = CanonicalItemNumber(scanner.Number());
        if (number.isEmpty())
            continue;
        Consider({number, CleanScannedTitle(scanner.Title(), m_rules.Slot(SearchSlot::TitleRemovedFirst),
                                            m_rules.Slot(SearchSlot::TitleRemovedSecond))});
    }
    // Queued candidates are decided in order until the queue empties or the search stops; anything
    // left is cleared so the next page starts with an empty queue.
    while (!m_waiting.empty() && !Stopped())
        CheckFirstWaiting();
    m_waiting.clear();
}

// A number is marked seen before the category check, so an item that fails the filter is not
// fetched again on a later page.
void ShopSearch::Consider(Candidate candidate)
{
    if (m_seen.contains(candidate.number)) {
        m_tally->Duplicate();
        return;
    }
    m_seen.insert(candidate.number);
    if (m_categoryId.isEmpty()) {
        Take(candidate);
        return;
    }
    // The item page is asked for now and read in candidate order, when the
    // candidates before it have been decided.
    const QString address = ItemPageAddress(candidate.number);
    m_web.FetchAhead(address, kAheadGroup, address, kPageWait, PageText::Gbk);
    m_waiting.push_back(std::move(candidate));
    // Once m_ahead candidates wait, the oldest is decided, which keeps the queue at most m_ahead
    // long.
    if (qsizetype(m_waiting.size()) >= m_ahead)
        CheckFirstWaiting();
}

void ShopSearch::CheckFirstWaiting()
{
    // The queue is first in, first out, so items reach the list in result order even when their
    // pages come back ahead.
    const Candidate candidate = std::move(m_waiting.front());
    m_waiting.pop_front();
    const QString address = ItemPageAddress(candidate.number);
    // A check page that came ahead is asked for again: a login for an
    // earlier candidate may have lifted the check. Only a page that is still
    // blocked goes to the login window, one at a time, in candidate order.
    std::optional<FetchResult> page = m_web.TakeAhead(address);
    // When no page came ahead for this address, it is fetched now.
    if (!page)
        page = m_web.FetchPage(address, kPageWait);
    if (InCategory(*page, address))
        Take(candidate);
}

// Past the limit the number goes to the overflow instead. The count reported is the whole list's,
// including entries from before this search.
void ShopSearch::Take(const Candidate &candidate)
{
    if (m_tally->AtLimit()) {
        m_tally->Overflow(candidate.number);
        return;
    }
    const QString entry = ItemList::MakeEntry(candidate.number, candidate.title);
    m_list.Append(entry);
    m_tally->Added(entry);
    if (m_observer) {
        m_observer->EntryAdded(entry);
        m_observer->ItemCountReported(m_list.Count());
    }
}

// A failed or blank item page is retried once through the browser, and a page that is still failed
// or blank rejects the candidate. Otherwise the category id must appear within the text between
// the two category markers.
bool ShopSearch::InCategory(const FetchResult &itemPage, const QString &address)
{
    FetchResult page = itemPage;
    if (!page.Ok() || IsBlank(page.text))
        page = m_web.FetchPage(ResolveInBrowser(m_state.Web(), address), kPageWait);
    if (!page.Ok() || IsBlank(page.text))
        return false;
    return QueryValue(page.text, m_rules.Slot(SearchSlot::CategoryListStart), m_rules.Slot(SearchSlot::CategoryListEnd))
        .contains(m_categoryId);
}

// Built from plain http, the item-page role's base host, the fixed item query and the number.
QString ShopSearch::ItemPageAddress(const QString &number) const
{
    return QStringLiteral("http://") + BaseHost(m_state.Roles().MarketItemPage) + kItemPageQuery + number;
}

} // namespace velmora
