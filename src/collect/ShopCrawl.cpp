/*
 * Crawls a shop's own list pages and adds each new item number with its title to the item list.
 * Run builds the list address for the chosen mode and fetches the first page, with a login
 * hand-off and an embedded-address follow-up. It then either hands the home page back for the shop
 * search or walks the page range. Each page's item area is scanned, and every number passes the
 * duplicate set and the tally's entry limit; a blank scanned title is looked up through the open
 * platform. The tally is made anew at the start of each Run, and its counts are copied into the
 * outcome at the end.
 */
#include "collect/ShopCrawl.h"

#include "collect/AddAction.h"
#include "collect/CollectLog.h"
#include "collect/CrawlRules.h"
#include "collect/CrawlScan.h"
#include "collect/ItemList.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/ItemAddress.h"
#include "web/WebClient.h"

#include <QUrl>

namespace velmora {

namespace {

// Every page of the crawl is asked for with the long wait.
constexpr WaitMode kPageWait = WaitMode::Long;
// Longer session cookies mean the user has logged in already.
constexpr int kLoggedOutCookieLength = 99;
// Defaults for page boxes that hold no number: start at page 1; the last-page default caps only a
// shop whose page count is above it.
constexpr qint64 kFirstPageFallback = 1;
constexpr qint64 kLastPageFallback = 9999;

bool Contains(const QString &text, const QString &marker)
{
    return FindMarker(text, marker) >= 0;
}

// A box that does not read as a number gives the fallback, so a blank box or one holding text
// means the default page.
qint64 BoxValue(const QString &box, qint64 fallback)
{
    return ReadsAsNumber(box) ? WholeNumberValue(box) : fallback;
}

// The marketplace login role followed by the fixed member login path; FirstPage adds a redirect
// parameter to it, and ListMethod uses it bare.
QString LoginPage(const Endpoints &roles)
{
    return roles.MarketLoginPage + QStringLiteral("/member/login.jhtml");
}

} // namespace

// Asked when the first list page gives no page count; a yes sets the hand-off address and opens
// the login window.
const QString ShopCrawl::kLoginQuestion = QStringLiteral("你可能需要登录淘宝后，再来添加网址。是否现在去登录淘宝？");

// Fills the duplicate set from the add action's comma list. SkipEmptyParts drops the empty pieces
// that the leading comma and any trailing one would make. The API client is made once here and
// serves every title lookup of the crawl.
ShopCrawl::ShopCrawl(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer,
                     const RulePage &crawlRules, ItemList &list, const QString &seenNumbers)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer), m_rules(crawlRules), m_list(list),
      m_api(std::make_unique<ApiClient>(web, state))
{
    // Numbers are compared without their leading zeros: "007" is item 7.
    for (const QString &number : seenNumbers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString canonical = CanonicalItemNumber(number);
        // A piece that gives no canonical number is kept as written, so the same text is still
        // blocked later.
        m_seen.insert(canonical.isEmpty() ? number : canonical);
    }
}

// Defaulted here, where ApiClient is a complete type, which its unique_ptr member needs in order
// to be destroyed.
ShopCrawl::~ShopCrawl() = default;

// Whole-shop mode fills the rule page's list template: each "{tburl}" becomes the entered
// address's scheme and host. A template without it comes back unchanged.
QString ShopCrawl::WholeShopListAddress(const QString &address, const QString &listTemplate)
{
    QString list = listTemplate;
    list.replace(QStringLiteral("{tburl}"), ShopSchemeAndHost(address));
    return list;
}

// Category mode drops the page-number parameter from the entered address, because CrawlPage
// appends its own. Example with key "p=", end "&" and separator "&": "…?c=5&p=3&s=1" gives value
// "3", so "&p=3" is found and removed, leaving "…?c=5&s=1". An address without the key comes back
// as is.
QString ShopCrawl::CategoryListAddress(const QString &address, const RulePage &rules)
{
    const QString key = rules.Slot(CrawlSlot::PageNumberKey);
    const qsizetype at = FindMarker(address, key);
    if (at < 0)
        return address;
    const qsizetype from = at + key.size();
    const qsizetype end = FindMarker(address, rules.Slot(CrawlSlot::PageNumberEnd), from);
    // Without an end marker after the key, the value runs to the end of the address.
    const QString value = address.mid(from, end < 0 ? -1 : end - from);
    const QString withSeparator = rules.Slot(CrawlSlot::PageNumberSeparator) + key + value;
    QString list = address;
    if (Contains(list, withSeparator)) {
        if (!withSeparator.isEmpty())
            list.remove(withSeparator);
    } else if (!(key + value).isEmpty()) {
        list.remove(key + value);
    }
    return list;
}

// Examples: page count 12 with blank boxes gives pages 1 to 12; boxes "3" and "5" give 3 to 5; a
// first box of "20" is pulled down to 12. A page count of 0 keeps last at 0, so first also drops
// to 0 and ListMethod crawls nothing.
ShopCrawl::PageRange ShopCrawl::PagesToCrawl(int pageCount, const QString &firstBox, const QString &lastBox)
{
    PageRange range;
    range.last = pageCount;
    const qint64 lastWanted = BoxValue(lastBox, kLastPageFallback);
    if (range.last > 0 && lastWanted < range.last)
        range.last = lastWanted;
    range.first = qMax(kFirstPageFallback, BoxValue(firstBox, kFirstPageFallback));
    if (range.first > range.last)
        range.first = range.last;
    return range;
}

QString ShopCrawl::OverflowSummary(int accepted, int duplicates, int overflow)
{
    return QStringLiteral("网址采集完成，成功采集") + QString::number(accepted) + QStringLiteral("条记录，重复记录")
         + QString::number(duplicates) + QStringLiteral("条，超出的") + QString::number(overflow)
         + QStringLiteral("条");
}

QString ShopCrawl::PageProgress(qint64 lastPage, qint64 page)
{
    return QStringLiteral("共需采集商品列表") + QString::number(lastPage) + QStringLiteral("页，正在采集第")
         + QString::number(page) + QStringLiteral("页");
}

QString ShopCrawl::OverflowProgress(qint64 lastPage, qint64 page, int overflow)
{
    return PageProgress(lastPage, page) + QStringLiteral("，超出的商品网址") + QString::number(overflow)
         + QStringLiteral("条");
}

// Reads the shared atomic cancel flag of the web state; each loop of the crawl checks it before
// its next step.
bool ShopCrawl::Cancelled() const
{
    return m_state.Web().cancelled.load();
}

FetchResult ShopCrawl::Fetch(const QString &address)
{
    return m_web.FetchPage(address, kPageWait);
}

// A failed or blank answer is retried once at the address the browser resolves to. The second
// answer's text is returned even if it is blank.
QString ShopCrawl::FetchOrResolve(const QString &address)
{
    const FetchResult page = Fetch(address);
    if (page.Ok() && !IsBlank(page.text))
        return page.text;
    return Fetch(ResolveInBrowser(m_state.Web(), address)).text;
}

QString ShopCrawl::EmbeddedListAddress(const QString &listAddress, const QString &embedded)
{
    const QString prefix = AddressPrefix(listAddress, PrefixMode::Host);
    const QString address = prefix + embedded;
    // Read the way the request will read it: "@host" after the shop's
    // address would make the shop's host a user name, and the request would
    // go elsewhere.
    const QUrl shop(prefix, QUrl::TolerantMode);
    const QUrl list(address, QUrl::TolerantMode);
    // Scheme and host are compared case-insensitively, and port and user info must match exactly.
    // Because a prefix that parses without a host never matches, an empty result is returned for
    // it.
    const bool sameShop = list.isValid() && !shop.host().isEmpty()
        && list.scheme().compare(shop.scheme(), Qt::CaseInsensitive) == 0
        && list.host().compare(shop.host(), Qt::CaseInsensitive) == 0 && list.port() == shop.port()
        && list.userInfo() == shop.userInfo();
    return sameShop ? address : QString();
}

// The outcome is reset on each call, so the object can run again. The session cookie and the pair
// draw happen before any list page is fetched, and the tally exists before ListMethod counts into
// it.
ShopCrawlOutcome ShopCrawl::Run(const AddRequest &request)
{
    m_outcome = ShopCrawlOutcome();
    m_tally = std::make_unique<CrawlTally>(m_state, m_prompts);
    if (!m_rules.found)
        qCWarning(lcCollect) << "crawl rule page missing: every marker is empty";
    // Without a session the browser first visits the account page, which
    // gives it the marketplace's cookies; where it ends up does not matter.
    if (IsBlank(m_state.Web().sessionCookie.Get()))
        ResolveInBrowser(m_state.Web(), m_state.Roles().MarketAccountPage);
    // Only when the API route is in use are the pairs asked to draw an active one, and this
    // happens before any title lookup.
    if (AddAction::ApiInUse(m_state.Parameter(Startup::ApiRoute)))
        m_state.Pairs.DrawActive();

    QString listAddress = request.mode == CollectMode::WholeShop
                              ? WholeShopListAddress(request.address, m_rules.Slot(CrawlSlot::ListTemplate))
                              : CategoryListAddress(request.address, m_rules);
    const QString page = FirstPage(listAddress);
    // The search fallback is taken only if the first page has neither anchor, the crawl is not
    // cancelled, and the home page answers with text. Otherwise ListMethod still runs and deals
    // with a missing page count.
    if (!IsListPage(page) && !Cancelled()) {
        // A shop without list pages is searched instead, when its home page answers.
        const FetchResult home = Fetch(AddressPrefix(request.address, PrefixMode::Host));
        if (home.Ok() && !IsBlank(home.text)) {
            qCInfo(lcCollect) << "no list page at" << listAddress << "- searching the shop instead";
            m_outcome.searchInstead = true;
            m_outcome.homePage = home.text;
            return m_outcome;
        }
    }
    ListMethod(page, listAddress, request);
    // Only the counts part of the outcome is overwritten, so searchInstead stays false on this
    // path.
    static_cast<CrawlCounts &>(m_outcome) = m_tally->Counts();
    return m_outcome;
}

bool ShopCrawl::IsListPage(const QString &page) const
{
    return Contains(page, m_rules.Slot(CrawlSlot::PageCountAnchor))
        || Contains(page, m_rules.Slot(CrawlSlot::SecondPageCountAnchor));
}

// listAddress is replaced in place when the page names an embedded list, so CrawlPage builds every
// page address on the followed one.
QString ShopCrawl::FirstPage(QString &listAddress)
{
    // A list page is known by its anchors, whatever the request gave.
    QString page = Fetch(listAddress).text;
    // A session cookie of kLoggedOutCookieLength characters or fewer counts as logged out; a
    // longer one skips the login hand-off.
    if (!IsListPage(page) && m_state.Web().sessionCookie.Get().size() <= kLoggedOutCookieLength) {
        // Probably not logged in: the login window gets its chance, then
        // the list is asked for again.
        if (BrowserBridge *bridge = m_state.Web().bridge)
            bridge->LoginHandOff(LoginPage(m_state.Roles()) + QStringLiteral("?redirectURL=")
                                 + FormEncodeGbk(listAddress));
        // Asked again whether or not a bridge exists.
        page = Fetch(listAddress).text;
    }
    if (IsListPage(page))
        return page;
    // Some shops load their list into the page afterwards, from an address
    // the page names.
    const QString embedded = DecodeEntities(ExtractMarked(page, m_rules.Slot(CrawlSlot::EmbeddedListAnchor),
                                                          m_rules.Slot(CrawlSlot::EmbeddedListStart),
                                                          m_rules.Slot(CrawlSlot::EmbeddedListEnd)));
    // Without an embedded address the non-list page is returned, and PageCount will then find no
    // count in it.
    if (IsBlank(embedded))
        return page;
    const QString address = EmbeddedListAddress(listAddress, embedded);
    if (address.isEmpty()) {
        qCWarning(lcCollect) << "embedded list address leads away from the shop, not followed:" << embedded.left(200);
        return page;
    }
    listAddress = address;
    return PrepareListPage(Fetch(listAddress).text);
}

// The count comes from the first anchor's markers, or else from the second's. A value that does
// not read as a number gives 0, which ListMethod answers with the login question.
int ShopCrawl::PageCount(const QString &page) const
{
    if (IsBlank(page))
        return 0;
    QString count = CleanField(ExtractMarked(page, m_rules.Slot(CrawlSlot::PageCountAnchor),
                                             m_rules.Slot(CrawlSlot::PageCountStart),
                                             m_rules.Slot(CrawlSlot::PageCountEnd)));
    if (IsBlank(count))
        count = ExtractMarked(page, m_rules.Slot(CrawlSlot::SecondPageCountAnchor),
                              m_rules.Slot(CrawlSlot::SecondPageCountStart),
                              m_rules.Slot(CrawlSlot::SecondPageCountEnd));
    return ReadsAsNumber(count) ? WholeNumberValue(count) : 0;
}

// A blank first page is fetched once more, at the address the browser resolves the list address
// to.
void ShopCrawl::ListMethod(QString page, const QString &listAddress, const AddRequest &request)
{
    if (IsBlank(page))
        page = Fetch(ResolveInBrowser(m_state.Web(), listAddress)).text;
    const int pageCount = PageCount(page);
    qCInfo(lcCollect) << "list method on" << listAddress << "with" << pageCount << "pages";
    // With no page count the user may log in, but either way this crawl ends here with no items.
    if (pageCount == 0) {
        if (m_prompts.Question(kLoginQuestion)) {
            m_state.HandOff.Address.Set(LoginPage(m_state.Roles()));
            if (BrowserBridge *bridge = m_state.Web().bridge)
                bridge->ShowLoginWindow();
        }
        return;
    }
    const PageRange range = PagesToCrawl(pageCount, request.firstPage, request.lastPage);
    if (range.last <= 0)
        return;
    // Progress counts finished pages from 0. For pages 3 to 5 it reports 0/3, 1/3 and 2/3 before
    // each page, then 3/3 after the loop unless cancelled.
    const qint64 pages = range.last - range.first + 1;
    // The loop also stops once the tally reports the crawl as ended.
    for (qint64 p = range.first; p <= range.last && !Cancelled() && !m_tally->Ended(); ++p) {
        if (m_observer)
            m_observer->ProgressReported(p - range.first, pages);
        CrawlPage(listAddress, p, range.last);
    }
    if (m_observer && !Cancelled())
        m_observer->ProgressReported(pages, pages);
}

// The overflow count is read before this page is scanned, so the status line shows the total from
// earlier pages.
void ShopCrawl::CrawlPage(const QString &listAddress, qint64 page, qint64 lastPage)
{
    // Which page of how many, with the overflow count once there is one.
    const int overflow = m_tally->Counts().overflow;
    if (m_observer)
        m_observer->StatusReported(overflow > 0 ? OverflowProgress(lastPage, page, overflow)
                                                 : PageProgress(lastPage, page));
    // The page address is the list address, the rules' join text and the page number; for example,
    // join "&p=" and page 4 give list + "&p=4".
    const QString address = listAddress + m_rules.Slot(CrawlSlot::PageNumberJoin) + QString::number(page);
    // The buffer is free again here: the last page's scan has ended.
    PrepareListPage(FetchOrResolve(address), m_listPage);
    const QString &text = m_listPage;
    // A page that does not come is logged and skipped without EndPage, and the loop moves on to
    // the next page.
    if (IsBlank(text)) {
        qCWarning(lcCollect) << "list page" << page << "did not come:" << address;
        return;
    }
    ScanArea(ChooseListArea(text, m_rules), page, lastPage);
    m_tally->EndPage();
}

// Numbers past the tally's limit go to the overflow without a title lookup. Only a title that is
// still blank after cleaning triggers the API lookup.
void ShopCrawl::ScanArea(const ListArea &area, qint64 page, qint64 lastPage)
{
    ListAreaScanner scanner(area, m_rules);
    while (!Cancelled() && !m_tally->Ended() && scanner.Next()) {
        const QString number = scanner.Number();
        if (number.isEmpty())
            continue;
        if (m_tally->AtLimit()) {
            Overflow(number, page, lastPage);
            continue;
        }
        QString title = CleanScannedTitle(scanner.ReadTitle(), m_rules.Slot(CrawlSlot::TitleRemovedFirst),
                                          m_rules.Slot(CrawlSlot::TitleRemovedSecond));
        if (IsBlank(title))
            title = TitleFromApi(number);
        AcceptCandidate(number, title);
    }
}

// WithFallback runs the lookup with one pair after another until the second lambda accepts an
// answer, meaning one whose title is not blank after CleanField.
QString ShopCrawl::TitleFromApi(const QString &number)
{
    const QString field = QStringLiteral("title");
    // The pair in force first, whether or not the export uses the open
    // platform; then every working pair until one knows the item.
    const ApiClient::ItemValues answer = m_state.Pairs.WithFallback(
        [this, &number, &field](const CredentialPair &pair) { return m_api->ItemGet(number, field, pair); },
        [](const ApiClient::ItemValues &title) { return title && !IsBlank(CleanField(*title)); });
    // An item nobody knows keeps the tabs it has always been listed with.
    return DecodeEntities(answer.value_or(ApiClient::EmptyItemText()));
}

// Duplicates are counted and dropped against numbers listed before the crawl and those added
// during it. An accepted number joins the set so a later page cannot add it twice. The entry
// reaches the list before the tally and the observer hear of it.
void ShopCrawl::AcceptCandidate(const QString &number, const QString &title)
{
    if (m_seen.contains(number)) {
        m_tally->Duplicate();
        return;
    }
    const QString entry = ItemList::MakeEntry(number, title);
    m_list.Append(entry);
    m_tally->Added(entry);
    m_seen.insert(number);
    if (m_observer) {
        m_observer->EntryAdded(entry);
        // The count of this crawl, not of the whole list.
        m_observer->ItemCountReported(m_tally->Counts().accepted);
    }
}

// The status line shows the new overflow total at once, without waiting for the next page.
void ShopCrawl::Overflow(const QString &number, qint64 page, qint64 lastPage)
{
    m_tally->Overflow(number);
    if (m_observer)
        m_observer->StatusReported(OverflowProgress(lastPage, page, m_tally->Counts().overflow));
}

} // namespace velmora
