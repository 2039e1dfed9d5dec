/*
 * Reads items from their web pages. BeforeFirstPosition picks the category step's credential pair
 * by testing each page-mode candidate on a sample item. Open fetches the item page, as a regional
 * page or through FetchItemPage, and wraps it in a PageItemReading. That reading cuts each field
 * out of the page with the item rule page it read once, while the SKUs, description and category
 * properties fetch further pages. AskAhead prefetches the page and the category answer for a later
 * item. Each reading keeps references to the source's API client, rule pages and day function, so
 * the source must outlive its readings.
 */
#include "export/PageItemSource.h"

#include "core/TextHelpers.h"
#include "export/CategoryProperties.h"
#include "export/Description.h"
#include "export/PageSkus.h"
#include "sources/Credentials.h"
#include "sources/CredentialRing.h"
#include "sources/ItemAddress.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

namespace velmora {

namespace {

// Every page fetch in this file uses the short wait.
constexpr WaitMode kShortWait = WaitMode::Short;
// What the category step asks the open platform first.
const QString kCategoryFields = QStringLiteral("props,input_pids,input_str");

// Holds one item's page text and the outcome of its fetch; every field is read from that one text.
class PageItemReading : public ItemReading
{
public:
    // All members are references to the source's objects; the context is copied into each reading,
    // but what it refers to is not.
    struct Context
    {
        WebClient &web;
        const ProgramState &state;
        const CredentialRing &ring;
        ApiClient &api;
        const RulePage &exportRules;
        const QString &sizeCodePage;
    };

    // The failure and status are kept so that FirstFailure can report the page request even when
    // the text is blank.
    PageItemReading(const Context &context, QString itemNumber, const FetchResult &page,
                    const ExportOptions &options, const PageItemSource::Today &today)
        : m_context(context), m_itemNumber(std::move(itemNumber)), m_page(page.text),
          m_pageFailure{page.failure, page.status}, m_extractor(context.web, context.state), m_today(today)
    {
        m_extractor.SetMainPicture600(options.mainPicture600);
        m_extractor.SetToday(today);
        // The item rule page is read once per item: a rule change on the
        // server takes effect from the next item on. A blank page needs none.
        if (!IsBlank(m_page))
            m_itemRules = m_extractor.ReadItemRules();
    }

    QString OwnTitle() override { return Field(PageField::Title); }
    QString LocationAnswer() override { return QString(); }

    PictureLists Pictures(UploadLayout layout) override
    {
        // V4 and V5 get their own picture layouts; every other upload layout takes the plain one.
        const PictureLayout pictureLayout = layout == UploadLayout::V4   ? PictureLayout::V4
                                            : layout == UploadLayout::V5 ? PictureLayout::V5
                                                                         : PictureLayout::Plain;
        PictureLists lists;
        lists.properties = Field(PageField::PropertyPictures, pictureLayout);
        // The property-pictures field can carry the page's aliases after the first "***":
        // "p1;p2***a:b" gives properties "p1;p2" and pageAliases "a:b".
        const qsizetype stars = lists.properties.indexOf(QStringLiteral("***"));
        if (stars >= 0) {
            lists.pageAliases = lists.properties.mid(stars + 3);
            lists.properties.truncate(stars);
        }
        lists.main = Field(PageField::MainPictures, pictureLayout);
        return lists;
    }

    ItemSkus Skus(const ExportOptions &options) override
    {
        const PageSkuResult found =
            PageSkus(m_context.web, m_page, m_itemNumber, options, m_context.exportRules, m_context.state);
        return ItemSkus{found.skuList, found.stockTotal, found.promotionalPrice, found.skuPropertyList};
    }

    QString Description() override
    {
        return ObtainPageDescription(m_context.web, m_page, m_context.exportRules, m_context.state);
    }

    // Item pages give no figures: the upload file's defaults stand for them.
    ItemParticulars FoodSafetySizeAndAliases(const PictureLists &lists) override
    {
        // The aliases come from the lists Pictures produced, so the caller passes this reading's
        // own lists; the other values are fixed defaults.
        return ItemParticulars{QString(), QStringLiteral("0"), QStringLiteral("bulk:0.000000"), QStringLiteral("0"),
                               lists.pageAliases};
    }

    // The page's category, price and location, and the category properties:
    // the open platform's own when it answers, else the page's properties
    // mapped through the category's schema.
    RouteColumns Columns(const ColumnRequest &request) override
    {
        RouteColumns columns;
        columns.category = Field(PageField::Category);
        columns.price = Field(PageField::Price);
        columns.location = Field(PageField::Location);
        // The pair used is whichever is active in the ring at this call, and the day is asked for
        // anew through m_today.
        const CategoryPropertiesResult properties = CategoryProperties(
            m_context.web, m_context.api, m_context.ring.Active(), m_context.state, m_itemNumber, m_page,
            columns.category, request.skuPropertyList, request.aliases, m_today(),
            CategoryRulePages{m_itemRules, m_context.sizeCodePage});
        columns.properties = properties.properties;
        columns.inputIds = properties.inputIds;
        columns.inputValues = properties.inputValues;
        columns.foodSafety = properties.foodSafety;
        columns.aliases = properties.aliases;
        return columns;
    }

    std::optional<QString> SellingPoint() override { return Field(PageField::SellingPoint); }
    // The item page's own request: the others follow from it.
    ReadingFailure FirstFailure() const override { return m_pageFailure; }

private:
    // The extraction always uses m_itemRules, which stays empty for a blank page.
    QString Field(PageField field, PictureLayout layout = PictureLayout::Plain)
    {
        return m_extractor.ExtractWithRules(m_page, field, m_itemRules, layout);
    }

    Context m_context;
    const QString m_itemNumber;
    const QString m_page;
    const ReadingFailure m_pageFailure;
    ItemPageExtractor m_extractor;
    // A reference to the source's function, valid only while the source lives.
    const PageItemSource::Today &m_today;
    RulePage m_itemRules;
};

} // namespace

PageItemSource::PageItemSource(WebClient &web, ProgramState &state, CredentialRing &ring, RulePage exportRules,
                               QString sizeCodePage, Today today)
    : m_web(web), m_state(state), m_ring(ring), m_api(web, state), m_exportRules(std::move(exportRules)),
      m_sizeCodePage(std::move(sizeCodePage)), m_today(std::move(today))
{
}

void PageItemSource::BeforeFirstPosition()
{
    // When the credentials page fails or comes back blank, nothing changes: the candidates and the
    // ring stay as they were.
    const FetchResult page = m_web.FetchPage(m_state.Parameter(Startup::PageModeCredentials), kShortWait);
    if (!page.Ok() || IsBlank(page.text))
        return;
    const QString &text = page.text;
    // The candidates are kept from one run to the next: a run whose page
    // has none tries the last ones found.
    if (TrimSpaces(text).contains(QLatin1String("app")) && text.contains(QLatin1Char('#')))
        m_state.Credentials.PageModeCandidates = CutCredentials(text, false);
    const QString testItem = TrimSpaces(ItemNumberFromAddress(m_state.Parameter(Startup::TestItem)));
    // A candidate passes when ItemGet for the test item returns a title that is still non-empty
    // after CleanField.
    m_ring.TryCandidates(m_state.Credentials.PageModeCandidates, [this, &testItem](const CredentialPair &pair) {
        const ApiClient::ItemValues title = m_api.ItemGet(testItem, QStringLiteral("title"), pair);
        return title && !CleanField(*title).isEmpty();
    });
}

std::unique_ptr<ItemReading> PageItemSource::Open(const ItemEntry &entry, const ExportOptions &options)
{
    const PageItemReading::Context context{m_web, m_state, m_ring, m_api, m_exportRules, m_sizeCodePage};
    // The page is fetched at once, before the reading is built, so any later item reading starts
    // from its text.
    return std::make_unique<PageItemReading>(context, entry.itemNumber, FetchPage(entry.itemNumber), options,
                                             m_today);
}

// The item page and the open platform's category answers.
void PageItemSource::AskAhead(const ItemEntry &entry, const CredentialPair &pair)
{
    const QString &itemNumber = entry.itemNumber;
    // The prefetch is keyed by item number and uses the same address and encoding that FetchPage
    // would use for that mode.
    if (!RegionalPages())
        m_web.FetchAhead(QString(), itemNumber, ItemPageAddress(m_state.Roles().MarketItemPage, itemNumber),
                         kShortWait, PageText::Gbk);
    else
        m_web.FetchAhead(QString(), itemNumber, RegionalPageAddress(itemNumber), kShortWait, PageText::Utf8);
    // Only the category fields are asked ahead, under the pair given for the later item.
    m_api.FetchAhead(itemNumber, {kCategoryFields}, pair);
}

bool PageItemSource::RegionalPages() const
{
    // Regional mode holds only when the flag is exactly "1".
    return m_state.RegionalPageFlag == QLatin1String("1");
}

QString PageItemSource::RegionalPageAddress(const QString &itemNumber) const
{
    // For base "B" and item "123" this gives "B/item/123.htm".
    return m_state.Roles().RegionalItemPage + QStringLiteral("/item/") + itemNumber + QStringLiteral(".htm");
}

FetchResult PageItemSource::FetchPage(const QString &itemNumber)
{
    if (!RegionalPages())
        return FetchItemPage(m_web, m_state, itemNumber, kShortWait);
    const QString regional = RegionalPageAddress(itemNumber);
    FetchResult page = m_web.FetchPage(regional, kShortWait, PageText::Utf8);
    // When the regional fetch fails or is blank, the browser resolves the address. A non-blank
    // result is fetched without the UTF-8 choice; otherwise the failed regional result is
    // returned.
    if (!page.Ok() || IsBlank(page.text)) {
        const QString resolved = ResolveInBrowser(m_state.Web(), regional);
        if (!IsBlank(resolved))
            page = m_web.FetchPage(resolved, kShortWait);
    }
    return page;
}

} // namespace velmora
