/*
 * Runs the add action. Run checks the address, holds the controls, reads the crawl rules,
 * refreshes the credentials when due and sets the regional page flag. Single-item mode then adds
 * one entry titled from the open platform or the item page. The shop modes hand over to ShopCrawl,
 * and to ShopSearch when the crawl asks for a search instead. Close sets the output path and
 * summary and releases the controls. The comma-separated `seen` string of item numbers and
 * `m_state.RegionalPageFlag` carry state from Run into the steps after it.
 */
#include "collect/AddAction.h"

#include "collect/CrawlRules.h"
#include "collect/CrawlScan.h"
#include "collect/ItemList.h"
#include "collect/ShopCrawl.h"
#include "collect/ShopSearch.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/Credentials.h"
#include "sources/ItemAddress.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QRandomGenerator>

namespace velmora {

namespace {

// CollectModeFromText compares the selector text against these exactly, so changing one changes
// which typed text selects which mode.
const QString kSingleItemText = QStringLiteral("单件商品");
const QString kWholeShopText = QStringLiteral("整个店铺");
const QString kShopCategoryText = QStringLiteral("店铺分类");
// The add action takes at most this many working pairs from a refresh.
constexpr int kPairLimit = 6;
// The item page requests wait the short time.
constexpr WaitMode kShortWait = WaitMode::Short;

// FindMarker gives a position, which is negative when the marker is absent.
bool Contains(const QString &text, const QString &marker)
{
    return FindMarker(text, marker) >= 0;
}

} // namespace

const QString AddAction::kWrongItemAddress = QStringLiteral("输入的商品网址有误，请检查！");
const QString AddAction::kNoItemNumber = QStringLiteral("网址中没有商品ID，请输入商品网址");
const QString AddAction::kWrongShopAddress = QStringLiteral("输入有误，请检查！");
const QString AddAction::kAuctionSite =
    QStringLiteral("你输入的是拍拍商品,如果你需要拍拍商品复制到淘宝或拍拍,请用另一个软件");
const QString AddAction::kWholesaleSite = QStringLiteral("你输入的是阿里巴巴商品,请用另一个软件");
const QString AddAction::kLoginFirst = QStringLiteral("采集商品网址不成功，你可能需要先登录淘宝，再来采集。");
const QString AddAction::kCollecting = QStringLiteral("正在采集网址...");

// Candidate pairs are tested by asking the open platform for an item's title, and at most
// kPairLimit working pairs are taken.
void RefreshCollectCredentials(ProgramState &state, WebClient &web, ActionObserver *observer,
                               const QDateTime &now)
{
    if (!RefreshDue(state.Credentials, state.Pairs.Active(), now))
        return;
    ApiClient api(web, state);
    const bool found = RefreshCredentials(
        state, kPairLimit,
        [&api](const QString &item, const CredentialPair &pair) { return api.FindsTitle(item, pair); },
        observer, now);
    // Without a working pair the open-platform route stays off for the rest
    // of the run.
    if (!found)
        state.SetParameter(Startup::ApiRoute, QStringLiteral("0"));
}

// ShopCategory leaves the switch, so only the two named modes get their own text.
QString CollectModeText(CollectMode mode)
{
    switch (mode) {
    case CollectMode::SingleItem:
        return kSingleItemText;
    case CollectMode::WholeShop:
        return kWholeShopText;
    case CollectMode::ShopCategory:
        break;
    }
    return kShopCategoryText;
}

// A typed text wins over the mode's own text. Search compares this exact value with the category
// text.
QString AddRequest::ModeText() const
{
    return modeText.isEmpty() ? CollectModeText(mode) : modeText;
}

// Only exact matches count. For example, "整个店铺 " with a trailing space selects ShopCategory.
CollectMode CollectModeFromText(const QString &text)
{
    if (text == kSingleItemText)
        return CollectMode::SingleItem;
    if (text == kWholeShopText)
        return CollectMode::WholeShop;
    return CollectMode::ShopCategory;
}

QString ModeAddressPrompt(CollectMode mode)
{
    switch (mode) {
    case CollectMode::SingleItem:
        return QStringLiteral("输入商品网址，http://开头");
    case CollectMode::WholeShop:
        return QStringLiteral("输入店铺首页网址");
    case CollectMode::ShopCategory:
        break;
    }
    return QStringLiteral("输入店铺分类网址，http://开头");
}

AddAction::AddAction(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer),
      m_clock(&QDateTime::currentDateTime)
{
}

// For example, count 5 and duplicates 2 give "网址采集完成，成功采集5条记录，重复记录2条".
QString AddAction::SummaryText(qsizetype count, int duplicates)
{
    return QStringLiteral("网址采集完成，成功采集") + QString::number(count) + QStringLiteral("条记录，重复记录")
         + QString::number(duplicates) + QStringLiteral("条");
}

// QString::remove drops every occurrence, not only the first, and the rest of the title keeps its
// order.
QString AddAction::CleanTitle(const QString &title)
{
    QString cleaned = title;
    cleaned.remove(QChar(0x0001));
    cleaned.remove(QStringLiteral("26479;"));
    return cleaned;
}

QString AddAction::RegionalFlag(const QString &address, const QString &regionalMarker)
{
    return Contains(address, regionalMarker) || address.contains(QLatin1String(".ny."))
               ? QStringLiteral("1")
               : QStringLiteral("0");
}

// The page name is appended straight to RulesServer with no separator added.
QString AddAction::AuctionToolPage() const
{
    return m_state.Roles().RulesServer + QStringLiteral("/auction_copy.htm");
}

QString AddAction::WholesaleToolPage() const
{
    return m_state.Roles().RulesServer + QStringLiteral("/wholesale_copy.htm");
}

// progressText ends as the text of the last call, so the outcome's label matches what the observer
// last heard.
void AddAction::SetProgress(AddOutcome &outcome, const QString &text)
{
    outcome.progressText = text;
    if (m_observer)
        m_observer->StatusReported(text);
}

// Uses the pair that AddSingleItem drew with DrawActive just before. When ItemGet returns nothing,
// the empty-item text stands in for the title.
QString AddAction::TitleFromApi(const QString &itemNumber)
{
    ApiClient api(m_web, m_state);
    // An item nobody knows is listed with the tabs it has always had.
    return DecodeEntities(api.ItemGet(itemNumber, QStringLiteral("title"), m_state.Pairs.Active())
                              .value_or(ApiClient::EmptyItemText()));
}

// There are up to three attempts: the address itself in the regional encoding, then the browser's
// final address in that encoding, then the final address as GBK. The address is resolved again on
// each fallback.
QString AddAction::TitleFromPage(const QString &address)
{
    // A page that does not come the first time may come from where the
    // browser ends up (a short address, a moved item).
    const auto fetchResolved = [this, &address](PageText form) {
        const QString resolved = ResolveInBrowser(m_state.Web(), address);
        if (IsBlank(resolved))
            return FetchResult::Failed(FetchFailure::RefusedAddress);
        return m_web.FetchPage(resolved, kShortWait, form);
    };
    const auto blank = [](const FetchResult &page) { return !page.Ok() || IsBlank(page.text); };
    // RegionalPageFlag is set by Run before any title is read. "1" selects UTF-8 and anything else
    // selects GBK.
    const PageText form = m_state.RegionalPageFlag == QLatin1String("1") ? PageText::Utf8 : PageText::Gbk;
    FetchResult page = m_web.FetchPage(address, kShortWait, form);
    if (blank(page))
        page = fetchResolved(form);
    if (blank(page))
        page = fetchResolved(PageText::Gbk);
    // When all three attempts fail, the last result's text, possibly empty, still goes to the
    // extractor.
    ItemPageExtractor extractor(m_web, m_state);
    return DecodeEntities(extractor.ExtractItemField(page.text, PageField::Title));
}

bool AddAction::AcceptsAddress(const AddRequest &request)
{
    const QString &address = request.address;
    const Endpoints &roles = m_state.Roles();
    // Wrong input and other sites end the action before anything is disabled.
    if (address.mid(1, 3) != QLatin1String("ttp")) {
        m_prompts.Message(request.mode == CollectMode::SingleItem ? kWrongItemAddress : kWrongShopAddress);
        if (m_observer)
            m_observer->ItemAddressRejected();
        return false;
    }
    // These messages open the sibling tool's page in the user's browser only when a browser bridge
    // exists.
    if (Contains(address, roles.AuctionDomain) || Contains(address, roles.PortalDomain)) {
        m_prompts.Message(kAuctionSite);
        if (BrowserBridge *bridge = m_state.Web().bridge)
            bridge->OpenInUserBrowser(AuctionToolPage());
        return false;
    }
    if (Contains(address, roles.WholesaleDomain)) {
        m_prompts.Message(kWholesaleSite);
        if (BrowserBridge *bridge = m_state.Web().bridge)
            bridge->OpenInUserBrowser(WholesaleToolPage());
        return false;
    }
    return true;
}

// AcceptsAddress runs before ControlsHeld, so a refused address leaves ran false and the controls
// untouched.
AddOutcome AddAction::Run(ItemList &list, const AddRequest &request)
{
    AddOutcome outcome;
    if (!AcceptsAddress(request))
        return outcome;
    outcome.ran = true;
    if (m_observer)
        m_observer->ControlsHeld(LongAction::Add);
    // The rules are stored in the outcome because the shop crawl and the search preparation both
    // take them from there.
    outcome.crawlRules = ReadCrawlRules(m_web, m_state);
    RefreshCollectCredentials(m_state, m_web, m_observer, m_clock());
    // `seen` is a local copy that AddSingleItem extends with "number," so repeats within this run
    // are caught.
    QString seen = list.SeenNumbers();
    SetProgress(outcome, kCollecting);
    // This flag must be set before TitleFromPage, which picks the page encoding from it.
    m_state.RegionalPageFlag = RegionalFlag(request.address, m_state.Parameter(Startup::RegionalMarker));

    if (request.mode == CollectMode::SingleItem) {
        // This failure path does not call Close. It resets ran, releases the controls itself and
        // proposes no output file.
        if (!AddSingleItem(list, request.address, seen, outcome)) {
            outcome.ran = false;
            m_prompts.Message(kNoItemNumber);
            SetProgress(outcome, kNoItemNumber);
            if (m_observer) {
                m_observer->ControlsReleased(LongAction::Add);
                m_observer->ItemAddressRejected();
            }
            return outcome;
        }
        // The count is the whole list's size, not just this run's additions. For example, 10
        // earlier entries plus one new one report 11.
        Close(list, outcome, SummaryText(list.Count(), outcome.duplicates));
    } else {
        CrawlShop(list, request, seen, outcome);
    }
    return outcome;
}

// The address's own number is tried first. Only when it has none is the browser asked, and a blank
// final address returns an empty pair.
std::pair<QString, QString> AddAction::ItemOfAddress(const QString &address)
{
    const QString number = CanonicalItemNumber(ItemNumberFromAddress(address));
    if (!number.isEmpty())
        return {number, address};
    const QString resolved = ResolveInBrowser(m_state.Web(), address);
    if (IsBlank(resolved))
        return {};
    return {CanonicalItemNumber(ItemNumberFromAddress(resolved)), resolved};
}

bool AddAction::AddSingleItem(ItemList &list, const QString &address, QString &seen, AddOutcome &outcome)
{
    const auto [number, itemAddress] = ItemOfAddress(address);
    if (number.isEmpty())
        return false;
    // The route is read from the start-up parameter on every add. DrawActive picks the pair that
    // TitleFromApi will use.
    const bool api = ApiInUse(m_state.Parameter(Startup::ApiRoute));
    if (api)
        m_state.Pairs.DrawActive();
    // The title is fetched before the duplicate check, so a repeated item still costs one lookup.
    const QString title = CleanTitle(api ? TitleFromApi(number) : TitleFromPage(itemAddress));
    // A duplicate counts as success: nothing is appended, and Run goes on to Close.
    if (SeenContains(seen, number)) {
        ++outcome.duplicates;
        return true;
    }
    const QString entry = ItemList::MakeEntry(number, title);
    list.Append(entry);
    outcome.added << entry;
    seen += number + QLatin1Char(',');
    if (m_observer) {
        m_observer->EntryAdded(entry);
        m_observer->ItemCountReported(list.Count());
    }
    return true;
}

void AddAction::CrawlShop(ItemList &list, const AddRequest &request, const QString &seen, AddOutcome &outcome)
{
    ShopCrawl crawl(m_state, m_web, m_prompts, m_observer, outcome.crawlRules, list, seen);
    const ShopCrawlOutcome crawled = crawl.Run(request);
    outcome.added = crawled.added;
    outcome.duplicates = crawled.duplicates;
    outcome.overflow = crawled.overflow;
    outcome.overflowPath = crawled.overflowPath;
    // searchInstead means the shop showed no list pages. The search then closes the action in
    // place of this branch.
    if (!crawled.searchInstead) {
        Close(list, outcome,
              crawled.overflow > 0 ? ShopCrawl::OverflowSummary(crawled.accepted, crawled.duplicates, crawled.overflow)
                                   : SummaryText(list.Count(), crawled.duplicates));
        return;
    }
    // The hand-over to the shop search: its inputs are told first, and the
    // search closes the action itself.
    m_state.SearchInputs =
        ShopSearch::PrepareInputs(crawled.homePage, request.address, request.mode, outcome.crawlRules);
    if (m_observer)
        m_observer->SearchInputsPrepared(m_state.SearchInputs);
    Search(list, request, m_state.SearchInputs, outcome);
}

void AddAction::Search(ItemList &list, const AddRequest &request, const ShopSearchInputs &inputs,
                       AddOutcome &outcome)
{
    outcome.searched = true;
    ShopSearch search(m_state, m_web, m_prompts, m_observer, list);
    search.SetItemPagesInFlight(request.itemPagesInFlight);
    // Category checking is on only when the request's mode text equals the category text exactly.
    const CrawlCounts searched = search.Run(inputs, request.ModeText() == kShopCategoryText);
    // Added entries accumulate after any from the crawl, but duplicates and overflow take the
    // search's values alone.
    outcome.added += searched.added;
    outcome.duplicates = searched.duplicates;
    outcome.overflow = searched.overflow;
    outcome.overflowPath = searched.overflowPath;
    // Past the entry limit the summary is the list crawl's.
    Close(list, outcome,
          searched.overflow > 0 ? ShopCrawl::OverflowSummary(searched.accepted, searched.duplicates, searched.overflow)
                                : ShopSearch::SummaryText(list.Count()));
}

// Skips the address check, crawl rules, credential refresh and regional flag, and works on the
// inputs exactly as given.
AddOutcome AddAction::RunShopSearch(ItemList &list, const AddRequest &request, const ShopSearchInputs &inputs)
{
    AddOutcome outcome;
    outcome.ran = true;
    if (m_observer)
        m_observer->ControlsHeld(LongAction::Add);
    SetProgress(outcome, kCollecting);
    Search(list, request, inputs, outcome);
    return outcome;
}

void AddAction::Close(ItemList &list, AddOutcome &outcome, const QString &summary)
{
    // The path comes from the app folder and the injected clock, so SetClock makes it
    // reproducible.
    outcome.outputPath = DefaultCsvPath(m_state.AppFolder(), m_clock());
    if (m_observer)
        m_observer->UploadFileProposed(outcome.outputPath);
    SetProgress(outcome, summary);
    // Nobody is there to read a message while the program quits.
    if (list.Count() > 0 && list.At(0).size() > kLongFirstEntry && !m_state.Web().cancelled.load())
        m_prompts.Message(kLoginFirst);
    // Releasing the controls is the last step, after the summary and any message.
    if (m_observer)
        m_observer->ControlsReleased(LongAction::Add);
}

} // namespace velmora
