#include "export/ExportRun.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "export/AuctionCsv.h"
#include "export/AuctionDescriptionFiles.h"
#include "export/CategoryProperties.h"
#include "export/ExportJournal.h"
#include "export/ExportLog.h"
#include "export/Description.h"
#include "export/ItemPictures.h"
#include "export/ItemRecordBuilder.h"
#include "export/PageSkus.h"
#include "export/PropertyAliases.h"
#include "export/ShopAssistantCsv.h"
#include "export/UploadFile.h"
#include "export/UploadFileCheck.h"
#include "picture/WatermarkStamp.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/Credentials.h"
#include "sources/ItemAddress.h"
#include "sources/ItemList.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace velmora {

const QString ExportRun::kWrongExtension = QStringLiteral("文件名要‘.csv’为扩展名");
const QString ExportRun::kStarting = QStringLiteral("开始下载商品内容...");
const QString ExportRun::kAllDone = QStringLiteral("下载完成。");
const QString ExportRun::kSomeFailed =
    QStringLiteral("有部分商品没有下载成功，请到：未下载成功的商品网址.txt查看，可用‘导入网址’重新导入");
const QString ExportRun::kCannotCreateUploadFile = QStringLiteral("无法创建文件：");
const QString ExportRun::kCannotResume = QStringLiteral("无法接着上次的导出继续，文件比记录的短：");
const QString ExportRun::kUploadLocked = QStringLiteral("另一个导出正在写入这个文件：");
const QString ExportRun::kJournalDoesNotAddUp = QStringLiteral("无法接着上次的导出继续，导出记录与文件不符：");
const QString ExportRun::kUploadChangedByOther = QStringLiteral("上传文件在导出时被其他程序改动，导出已停止：");
const QString ExportRun::kFailureFileName = QStringLiteral("未下载成功的商品网址.txt");
const QString ExportRun::kPastTheBoundFileName = QStringLiteral("超出的网址.txt");
const QString ExportRun::kMissingPicturesFileName = QStringLiteral("图片未下载成功的商品网址.txt");

namespace {

constexpr WaitMode kShortWait = WaitMode::Short;
constexpr WaitMode kLongWait = WaitMode::Long;
const QString kItemImgFields = QStringLiteral("item_img.position,item_img.url");
const QString kPropImgFields = QStringLiteral("prop_img.properties,prop_img.url");

QString RulesFolderPage(const ProgramState &state, const QString &base, const QString &page)
{
    return base + QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QLatin1Char('/') + page;
}

// The failure file: one item address per line, GBK with CR LF, flushed
// line by line so that a run that ends early still leaves what it found.
class FailureFile
{
public:
    // The file is made empty before the run starts (or cut back to its last
    // whole line when a run is resumed); lines go at its end.
    explicit FailureFile(const QString &path) : m_file(path)
    {
        m_open = m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    bool AppendLine(const QString &line)
    {
        if (!m_open)
            return false;
        const QByteArray bytes = TextToGbk(line) + QByteArrayLiteral("\r\n");
        const bool ok = m_file.write(bytes) == bytes.size() && m_file.flush();
        return ok;
    }
    qint64 Size() const { return m_file.size(); }

private:
    QFile m_file;
    bool m_open = false;
};

QString UploadHeader(UploadLayout layout)
{
    switch (layout) {
    case UploadLayout::V4:
        return ShopAssistantHeader(ShopAssistantLayout::V4);
    case UploadLayout::V5:
        return ShopAssistantHeader(ShopAssistantLayout::V5);
    case UploadLayout::Auction:
        return AuctionHeader();
    }
    return QString();
}

} // namespace

struct ExportRun::PictureLists
{
    QString main;        // the main pictures, each entry followed by ";"
    QString properties;  // the property pictures, likewise
    QString pageAliases; // page mode: the property value names after "***"
};

// Where one item stands in the run and where its files go.
struct ExportRun::ItemPlace
{
    int position = 0;
    qsizetype entries = 0;
    QString itemNumber;
    QString folderTitle;
    QString pictureFolder;
    QString outputFolder;
};

struct ExportRun::ItemResult
{
    QString row;
    QString title;
    QString folderTitle;
    QString description;
    QStringList missingPictures; // main and description pictures that did not come
};

ExportRun::ExportRun(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer),
      m_clock([] { return QDateTime::currentDateTime(); })
{
}

QString ExportRun::OutputFolder(const QString &outputPath, const QString &appFolder)
{
    const QString path = QDir::fromNativeSeparators(outputPath);
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (separator >= 0)
        return QDir::toNativeSeparators(path.left(separator));
    if (appFolder.size() < 4)
        return appFolder.left(2);
    return appFolder;
}

QString ExportRun::OutputBaseName(const QString &outputPath)
{
    return PictureFileName(outputPath, PictureNameForm::Base);
}

QString ExportRun::ItemProgressText(qsizetype entries, int position)
{
    return QStringLiteral("共") + QString::number(entries) + QStringLiteral("件商品，正在下载第")
           + QString::number(position + 1) + QStringLiteral("件商品");
}

QString ExportRun::PictureProgressText(qsizetype entries, int position, int total, int number)
{
    return ItemProgressText(entries, position) + QStringLiteral("，共需下载") + QString::number(total)
           + QStringLiteral("张图片，正在下载第") + QString::number(number) + QStringLiteral("张");
}

QString ExportRun::ClosingText(qsizetype entries, int successes, int failures)
{
    return QStringLiteral("下载完成,共下载") + QString::number(entries) + QStringLiteral("个，成功下载")
           + QString::number(successes) + QStringLiteral("个，下载失败") + QString::number(failures)
           + QStringLiteral("个");
}

void ExportRun::Progress(const QString &text)
{
    if (m_observer)
        m_observer->StatusReported(text);
}

QString ExportRun::WithFallback(const std::function<QString()> &request)
{
    QString answer = request();
    // A failed request answers Tabs only, which trimming alone would take
    // for an answer; every answer is therefore judged by its cleaned text.
    if (!CleanField(answer).isEmpty())
        return answer;
    const auto working = m_state.Credentials.Working;
    for (const auto &pair : working) {
        m_state.Credentials.ActiveSecret = pair.first;
        m_state.Credentials.ActiveKey = pair.second;
        answer = request();
        if (!CleanField(answer).isEmpty())
            return answer;
    }
    return answer;
}

void ExportRun::PageModeCredentials()
{
    const QString text = m_web.FetchPage(m_state.Parameter(Startup::PageModeCredentials), kShortWait);
    if (IsBlank(text))
        return;
    if (TrimSpaces(text).contains(QLatin1String("app")) && text.contains(QLatin1Char('#'))) {
        QVector<QString> candidates = CutCredentials(text, false);
        m_state.Credentials.PageModeCandidates = candidates;
    }
    const QVector<QString> &candidates = m_state.Credentials.PageModeCandidates;
    const QString testItem = TrimSpaces(ItemNumberFromAddress(m_state.Parameter(Startup::TestItem)));
    ApiClient api(m_web, m_state);
    for (qsizetype k = 1; k < candidates.size(); k += 2) {
        if (IsBlank(candidates.at(k)))
            continue;
        m_state.Credentials.ActiveSecret = candidates.at(k - 1);
        m_state.Credentials.ActiveKey = candidates.at(k);
        if (!CleanField(api.ItemGet(testItem, QStringLiteral("title"))).isEmpty())
            return;
    }
}

QString ExportRun::RegionalPageAddress(const QString &itemNumber) const
{
    return m_state.Roles().RegionalItemPage + QStringLiteral("/item/") + itemNumber + QStringLiteral(".htm");
}

QString ExportRun::FetchItemPage(const QString &itemNumber)
{
    if (m_state.RegionalPageFlag != QLatin1String("1"))
        return velmora::FetchItemPage(m_web, m_state, itemNumber, kShortWait);
    const QString regional = RegionalPageAddress(itemNumber);
    QString page = m_web.FetchPageUtf8(regional, kShortWait);
    if (IsBlank(page)) {
        const QString resolved = ResolveInBrowser(m_state.Web(), regional);
        if (!IsBlank(resolved))
            page = m_web.FetchPage(resolved, kShortWait);
    }
    return page;
}

// One item on its way through the stages of ExportItem: what each stage
// found, for the stages after it.
struct ExportRun::ItemWork
{
    ItemWork(WebClient &web, ProgramState &state, const ExportOptions &options) :
        options(options), api(web, state), extractor(web, state)
    {
    }

    const ExportOptions &options;
    ItemPlace place;
    QString page;      // page mode: the item page
    QString listTitle; // the title the list entry carries
    ApiClient api;
    ItemPageExtractor extractor;
    RulePage itemRules;
    ItemRecord record;
    RecordInputs inputs;
    QString pageAliases;     // page mode: the property value names of the picture list
    QStringList listPieces;  // main (and property) picture addresses to download
    QList<PictureType> listAnswers; // their download answers
    QString skuPropertyList; // page mode: the SKUs' properties for the category step
    QString description;
    QString descriptionPictures;
    QSet<QString> remotePictures; // named past the bound: they stay remote addresses
    QString aliases;
    QStringList missingPictures;

    bool ApiMode() const { return inputs.apiMode; }
    const QString &ItemNumber() const { return place.itemNumber; }
    QString PageField(const QString &name) { return extractor.ExtractWithRules(page, name, itemRules); }
};

// Gathers one item's record, downloads its pictures and makes its row, in
// the order of the stages below; each works with what the earlier ones
// found, empty where they found nothing.
ExportRun::ItemResult ExportRun::ExportItem(const ItemPlace &place, const QString &entry,
                                            const ExportOptions &options, const QString &page)
{
    ItemWork item(m_web, m_state, options);
    item.place = place;
    item.page = page;
    item.inputs.apiMode = m_apiMode;
    item.record.itemNumber = place.itemNumber;
    item.listTitle = ListTitle(entry);
    item.extractor.SetMainPicture600(options.mainPicture600);
    // The page's dates that fall back on today take the run's day.
    item.extractor.SetToday([this] { return m_clock().date(); });

    // Between the stages, answers that came meanwhile end their requests,
    // so that what waits ahead goes out while this item is worked on.
    BeginItem(item);
    m_web.TakeArrivedAnswers();
    TakeTitle(item);
    TakeLocation(item);
    m_web.TakeArrivedAnswers();
    TakePictureLists(item);
    TakeSkus(item);
    m_web.TakeArrivedAnswers();
    TakeDescription(item);
    m_web.TakeArrivedAnswers();
    // The later items' picture answers may have come meanwhile.
    if (m_picturesAheadAgain)
        m_picturesAheadAgain();
    item.listAnswers = DownloadPictures(item.place, options, item.listPieces, item.descriptionPictures,
                                        item.description);
    item.missingPictures = m_missingPictures;
    const TagFilter keepRemote = [&item, this](QStringView tag) {
        return TagNamesRemotePicture(tag, item.remotePictures, m_state);
    };
    item.description = RemoveDescriptionTags(item.description, m_pictureHostMarker, !options.noDescriptionPictures,
                                             options.removeItemLinks, m_state,
                                             item.remotePictures.isEmpty() ? TagFilter() : keepRemote);
    item.inputs.description = item.description;
    TakeStockFigures(item);
    TakeColumns(item);

    ItemResult result;
    result.row = MakeRow(item);
    result.title = item.record.title;
    result.folderTitle = item.record.folderTitle;
    result.description = item.description;
    result.missingPictures = item.missingPictures;
    return result;
}

void ExportRun::BeginItem(ItemWork &item)
{
    // The item rule page is read once per item: a rule change on the server
    // takes effect from the next item on. A blank page needs no rules.
    if (!item.ApiMode() && !IsBlank(item.page))
        item.itemRules = item.extractor.ReadItemRules();
    if (!item.ApiMode())
        return;
    // The item's open-platform requests do not depend on one another: they
    // go out together (most were asked for ahead already), and the stages
    // take their answers in order.
    item.api.FetchAhead(item.ItemNumber(), ApiFields(item.listTitle), m_state.Credentials.ActiveSecret,
                        m_state.Credentials.ActiveKey);
}

// Every fields text that the stages ask the open platform for, in order.
QStringList ExportRun::ApiFields(const QString &listTitle) const
{
    QStringList fields = {QStringLiteral("location"), kItemImgFields, kPropImgFields, ApiClient::kSkuListFields,
                          QStringLiteral("desc"), ApiClient::kFoodSecurityFields, QStringLiteral("sub_stock"),
                          QStringLiteral("item_size"), QStringLiteral("item_weight"),
                          QStringLiteral("property_alias"), m_apiRowFields};
    if (IsBlank(listTitle))
        fields.prepend(QStringLiteral("title"));
    return fields;
}

QString ExportRun::ListTitle(const QString &entry)
{
    const qsizetype titleAt = entry.indexOf(QStringLiteral("："));
    return titleAt >= 0 ? CleanField(entry.mid(titleAt + 1)) : QString();
}

// The active pair at every seventh position is drawn when a request ahead
// needs it, and put in force when the run gets there: the same draw as
// there and then, since the working pairs do not change within the run.
std::optional<ExportRun::Pair> ExportRun::RotationPair(int position)
{
    const auto drawn = m_drawnPairs.find(position);
    if (drawn != m_drawnPairs.end())
        return drawn->second;
    const std::optional<Pair> pair = DrawWorkingPair(m_state.Credentials);
    if (pair)
        m_drawnPairs.emplace(position, *pair);
    return pair;
}

void ExportRun::RotatePair(int position)
{
    if (const std::optional<Pair> pair = RotationPair(position)) {
        m_state.Credentials.ActiveSecret = pair->first;
        m_state.Credentials.ActiveKey = pair->second;
    }
    m_drawnPairs.erase(position);
}

void ExportRun::WalkAhead(int first, int position, qsizetype last,
                          const std::function<void(int, const Pair &)> &visit)
{
    Pair pair{m_state.Credentials.ActiveSecret, m_state.Credentials.ActiveKey};
    const qsizetype end = std::min<qsizetype>(last, qsizetype(position) + kItemsAhead);
    for (int j = position; j <= end; ++j) {
        if (m_apiMode && j > position && j % kPairRotation == 0) {
            if (const std::optional<Pair> drawn = RotationPair(j))
                pair = *drawn;
        }
        if (j >= first)
            visit(j, pair);
    }
}

// Asks ahead for what the items from this position to kItemsAhead later ones
// will ask first, each under the pair it will have in force unless a
// fallback changes it; such answers are then not taken. Page mode: the item
// page and the open platform's category answers.
void ExportRun::FetchAheadFrom(const ItemList &list, int position, qsizetype last, UploadLayout layout)
{
    WalkAhead(position, position, last, [this, &list](int j, const Pair &pair) {
        const QString entry = list.At(j);
        const QString itemNumber = EntryItemNumber(entry);
        ApiClient api(m_web, m_state);
        if (m_apiMode) {
            api.FetchAhead(itemNumber, ApiFields(ListTitle(entry)), pair.first, pair.second);
            return;
        }
        if (m_state.RegionalPageFlag != QLatin1String("1"))
            m_web.FetchAhead(QString(), itemNumber, ItemPageAddress(m_state.Roles().MarketItemPage, itemNumber),
                             kShortWait, PageText::Gbk);
        else
            m_web.FetchAhead(QString(), itemNumber, RegionalPageAddress(itemNumber), kShortWait, PageText::Utf8);
        // What the category step asks first (the same fields text).
        api.FetchAhead(itemNumber, {QStringLiteral("props,input_pids,input_str")}, pair.first, pair.second);
    });
    FetchPicturesAheadFrom(list, position, last, layout);
}

// Pictures are asked for ahead only from answers that came under the pair
// the item will have in force, so they are the pictures its own stage will
// download; the downloads take them from memory and store them as their own.
void ExportRun::FetchPicturesAheadFrom(const ItemList &list, int position, qsizetype last, UploadLayout layout)
{
    if (!m_apiMode)
        return;
    WalkAhead(position + 1, position, last, [this, &list, layout](int j, const Pair &pair) {
        if (m_picturesAhead.count(j) == 0 && FetchPicturesAhead(EntryItemNumber(list.At(j)), pair, layout))
            m_picturesAhead.insert(j);
    });
    // Positions already passed are of no more use.
    m_picturesAhead.erase(m_picturesAhead.begin(), m_picturesAhead.upper_bound(position));
}

// False while the item's picture answers have not come.
bool ExportRun::FetchPicturesAhead(const QString &itemNumber, const Pair &pair, UploadLayout layout)
{
    ApiClient api(m_web, m_state);
    const std::optional<QString> main = api.PeekItemGet(itemNumber, kItemImgFields, pair.first, pair.second);
    const std::optional<QString> properties = api.PeekItemGet(itemNumber, kPropImgFields, pair.first, pair.second);
    if (!main || !properties)
        return false;
    const PictureLists lists = ApiPictureLists(*main, *properties, layout);
    for (const QString &piece : ListPieces(lists, layout, CutPictures(lists.main + lists.properties))) {
        if (!IsBlank(piece))
            m_web.DownloadAhead(itemNumber, piece);
    }
    return true;
}

// The title (the list's, else the item's own) and its folder form.
void ExportRun::TakeTitle(ItemWork &item)
{
    QString title = item.listTitle;
    if (IsBlank(title)) {
        if (item.ApiMode())
            title = CleanField(ApiAnswer(item, QStringLiteral("title")));
        else
            title = item.PageField(QStringLiteral("title"));
    }
    title = ExportTitle(title);
    // The picture folders keep the names the item's own title gives them.
    item.record.folderTitle = FolderTitle(title);
    if (item.options.useReplacements && item.options.replaceTitles)
        title = ReplacedTitle(title, item.options.replacements);
    item.record.title = title;
    item.inputs.title = title;
    item.place.folderTitle = item.record.folderTitle;
}

// The location, from the open platform only.
void ExportRun::TakeLocation(ItemWork &item)
{
    if (item.ApiMode())
        item.inputs.locationAnswer = DecodeEntities(CleanField(ApiAnswer(item, QStringLiteral("location"))));
}

// Main and property pictures with their codes. The auction site names and
// downloads its main pictures only.
void ExportRun::TakePictureLists(ItemWork &item)
{
    const PictureLists lists = GatherPictureLists(item);
    item.pageAliases = lists.pageAliases;
    const CutPictureList cut = CutPictures(lists.main + lists.properties);
    item.inputs.pictureColumn = cut.column;
    item.listPieces = ListPieces(lists, item.options.layout, cut);
}

void ExportRun::TakeSkus(ItemWork &item)
{
    const ExportOptions &options = item.options;
    if (item.ApiMode()) {
        SkuListOptions skuOptions;
        skuOptions.priceAdjust = options.priceAdjust;
        skuOptions.percentText = options.percentText;
        skuOptions.decimalsText = options.decimalsText;
        skuOptions.stockAdjust = options.stockAdjust;
        skuOptions.stockText = options.stockText;
        const QString skus = WithFallback([&] { return item.api.ItemSkuList(item.ItemNumber(), skuOptions); });
        item.inputs.skuList = QLatin1Char('"') + skus + QLatin1Char('"');
        return;
    }
    const PageSkuResult skus = PageSkus(m_web, item.page, item.ItemNumber(), options, m_exportRules, m_state);
    item.inputs.skuList = skus.skuList;
    item.inputs.stockTotal = skus.stockTotal;
    item.inputs.promotionalPrice = skus.promotionalPrice;
    item.skuPropertyList = skus.skuPropertyList;
}

// The description: obtained, cleaned, replaced, bounded; then the pictures
// it names, unless they are left alone.
void ExportRun::TakeDescription(ItemWork &item)
{
    const ExportOptions &options = item.options;
    QString description;
    if (item.ApiMode())
        description = DecodeEntities(ApiAnswer(item, QStringLiteral("desc")));
    else
        description = ObtainPageDescription(m_web, item.page, m_exportRules, m_state);
    description = CleanDescription(description);
    if (options.useReplacements)
        description = ReplacedDescription(description, options.replacements);
    const ExportLimits &limits = m_state.Web().config.exportLimits;
    if (description.size() * 2 > limits.MaxDescriptionBytes) {
        // An item whose description would swell the upload file goes to the
        // failure file instead: without a description it gives no row.
        qCWarning(lcExport).noquote() << "item" << item.ItemNumber() << "description of" << description.size() * 2
                                      << "bytes is over the limit of" << limits.MaxDescriptionBytes;
        description.clear();
    }
    item.description = description;
    if (options.noDescriptionPictures)
        return;
    DescriptionPictures pictures = BoundedDescriptionPictureList(
        description, m_pictureHostMarker, options.onlyMarketPictures, m_state, limits.MaxDescriptionPictures);
    if (!pictures.remote.isEmpty())
        qCWarning(lcExport).noquote() << "item" << item.ItemNumber() << "names"
                                      << pictures.listedCount + pictures.remote.size()
                                      << "description pictures; the first" << pictures.listedCount
                                      << "are downloaded, the others stay remote addresses";
    item.descriptionPictures = pictures.listed;
    item.remotePictures = std::move(pictures.remote);
}

// Food safety, the stock figures and the property aliases.
void ExportRun::TakeStockFigures(ItemWork &item)
{
    ItemRecord &record = item.record;
    QString aliases;
    if (item.ApiMode()) {
        const QString &itemNumber = item.ItemNumber();
        record.foodSafety = WithFallback([&] { return item.api.ItemFoodSecurity(itemNumber); });
        const QString subStock = CleanField(item.api.ItemGet(itemNumber, QStringLiteral("sub_stock")));
        record.subStock = IsBlank(subStock) ? QStringLiteral("0") : subStock;
        record.itemSize = CleanField(item.api.ItemGet(itemNumber, QStringLiteral("item_size")));
        record.itemWeight = CleanField(item.api.ItemGet(itemNumber, QStringLiteral("item_weight")));
        aliases = CleanField(ApiAnswer(item, QStringLiteral("property_alias")));
    } else {
        record.subStock = QStringLiteral("0");
        record.itemSize = QStringLiteral("bulk:0.000000");
        record.itemWeight = QStringLiteral("0");
        aliases = item.pageAliases;
    }
    item.aliases = AliasesWithinBudget(aliases);
}

// The record's columns and every column rule; in page mode with the page's
// category, price, location and category properties.
void ExportRun::TakeColumns(ItemWork &item)
{
    RecordInputs &inputs = item.inputs;
    if (item.ApiMode()) {
        StartColumns(item.record, true, ApiAnswer(item, m_apiRowFields));
    } else {
        StartColumns(item.record, false, QString());
        inputs.pageCategory = item.PageField(QStringLiteral("cid"));
        inputs.pagePrice = item.PageField(QStringLiteral("spjg"));
        inputs.pageLocation = item.PageField(QStringLiteral("spdz"));
        // Category properties: the open platform's own when it answers, else
        // the page's properties mapped through the category's schema.
        const CategoryPropertiesResult properties = CategoryProperties(
            m_web, item.api, m_state, item.ItemNumber(), item.page, inputs.pageCategory, item.skuPropertyList,
            item.aliases, m_clock().date(), CategoryRulePages{item.itemRules, m_sizeCodePage});
        inputs.pageProperties = properties.properties;
        inputs.pageInputIds = properties.inputIds;
        inputs.pageInputValues = properties.inputValues;
        item.record.foodSafety = properties.foodSafety;
        item.aliases = properties.aliases;
    }
    inputs.skuList = ApplySizeCodes(m_sizeCodePage, inputs.skuList);
    inputs.propertyAliases = ApplySizeCodes(m_sizeCodePage, item.aliases);
    ApplyColumnRules(item.record, inputs, item.options);
    if (item.options.sellingPoints && !item.ApiMode())
        item.record.sellingPoint = CleanField(item.PageField(QStringLiteral("spmd")));
}

QString ExportRun::MakeRow(const ItemWork &item) const
{
    switch (item.options.layout) {
    case UploadLayout::V4:
        return ShopAssistant4Row(item.record);
    case UploadLayout::V5:
        return ShopAssistant5Row(item.record, item.options.ownShop);
    case UploadLayout::Auction:
        return AuctionRow(item.record, AuctionPictureNames(item.listPieces, item.listAnswers));
    }
    return QString();
}

QString ExportRun::ApiAnswer(ItemWork &item, const QString &fields)
{
    return WithFallback([&] { return item.api.ItemGet(item.ItemNumber(), fields); });
}

ExportRun::PictureLists ExportRun::GatherPictureLists(ItemWork &item)
{
    PictureLists lists;
    const UploadLayout layout = item.options.layout;
    if (item.ApiMode())
        return ApiPictureLists(ApiAnswer(item, kItemImgFields), ApiAnswer(item, kPropImgFields), layout);
    const QString suffix = layout == UploadLayout::V4 ? QStringLiteral("4")
                           : layout == UploadLayout::V5 ? QStringLiteral("5")
                                                        : QStringLiteral("0");
    lists.properties = item.PageField(QStringLiteral("sxpic") + suffix);
    const qsizetype stars = lists.properties.indexOf(QStringLiteral("***"));
    if (stars >= 0) {
        lists.pageAliases = lists.properties.mid(stars + 3);
        lists.properties.truncate(stars);
    }
    lists.main = item.PageField(QStringLiteral("sppic") + suffix);
    return lists;
}

ExportRun::PictureLists ExportRun::ApiPictureLists(const QString &mainAnswer, const QString &propertyAnswer,
                                                  UploadLayout layout)
{
    const int codeMode = PictureCodeMode(layout);
    PictureLists lists;
    lists.main = PictureCodeList(DecodeEntities(mainAnswer), QStringLiteral("</item_img>"), codeMode);
    lists.properties = PictureCodeList(DecodeEntities(propertyAnswer), QStringLiteral("</prop_img>"), codeMode);
    return lists;
}

// The auction site names and downloads its main pictures only.
QStringList ExportRun::ListPieces(const PictureLists &lists, UploadLayout layout, const CutPictureList &all)
{
    return layout == UploadLayout::Auction ? CutPictures(lists.main).pieces : all.pieces;
}

// One picture stamped with the watermark as it stands at this moment; a
// change from the one recorded last goes into the journal first.
void ExportRun::StampPicture(const QString &path, const ExportOptions &options)
{
    const std::optional<Watermark> now = m_stampHooks.watermarkNow ? m_stampHooks.watermarkNow() : std::nullopt;
    const Watermark &watermark = now ? *now : options.stamp;
    if (now && m_journal.IsOpen())
        m_journal.RecordWatermark(m_position, watermark);
    if (StampPictureFile(path, watermark, m_state.Roles().LinkTrackerHost) == StampOutcome::Stamped
        && m_stampHooks.stamped)
        m_stampHooks.stamped(path);
}

// The list pictures first, then the description's, whose addresses are
// rewritten in the description. The progress counts every piece of the list
// given, then the description pictures. Returns the list downloads' answers.
QList<PictureType> ExportRun::DownloadPictures(const ItemPlace &place, const ExportOptions &options,
                                        const QStringList &listPieces, const QString &descriptionPictures,
                                        QString &description)
{
    const int listCount = int(listPieces.size());
    int descriptionCount = 0;
    for (const QString &address : descriptionPictures.split(QLatin1Char('\t')))
        descriptionCount += IsBlank(address) ? 0 : 1;
    const int total = listCount + (options.noDescriptionPictures ? 0 : descriptionCount);
    PictureProgress progress;
    progress.before = [&](int number, int all) {
        Progress(PictureProgressText(place.entries, place.position, all, number));
    };
    ItemPictureDownloader downloader(m_web, m_state, m_maxInFlight);
    if (options.watermark)
        downloader.SetStamp([this, &options](const QString &path) { StampPicture(path, options); });
    QList<PictureType> answers;
    if (listCount > 0)
        answers = downloader.DownloadListPictures(listPieces, place.pictureFolder, options.layout, 1, total, progress);
    if (!options.noDescriptionPictures && descriptionCount > 0) {
        description = downloader.DownloadDescriptionPictures(
            description, descriptionPictures, place.pictureFolder, OutputBaseName(options.outputPath),
            place.outputFolder, place.folderTitle, place.itemNumber, m_pictureHostMarker, options.layout,
            listCount + 1, total, progress);
    }
    // What did not come is said, so that the seller can take the item again.
    m_missingPictures.clear();
    const QStringList &unreadable = downloader.UnreadableListPictures();
    for (qsizetype i = 0; i < listPieces.size(); ++i) {
        if (!IsBlank(listPieces.at(i))
            && (answers.value(i, PictureType::None) == PictureType::None || unreadable.contains(listPieces.at(i))))
            m_missingPictures << listPieces.at(i);
    }
    m_missingPictures += downloader.FailedDescriptionPictures();
    for (const QString &address : std::as_const(m_missingPictures))
        qCWarning(lcExport).noquote() << "item" << place.itemNumber << "picture not downloaded:" << address;
    return answers;
}

// The auction site's row names the item's description file, so the row goes
// in only when that file is there.
bool ExportRun::StoreItem(const ItemResult &item, UploadLayout layout, UploadFile &upload,
                          AuctionDescriptionFiles &descriptions, bool &described)
{
    if (layout == UploadLayout::Auction) {
        if (descriptions.Write(item.folderTitle, item.description) == AuctionDescriptionFiles::Outcome::Failed)
            return false;
        described = true;
    }
    return upload.AppendRow(item.row);
}

void ExportRun::ReadExportRules()
{
    const QString page = QStringLiteral("copy_zzcsv60.htm");
    QString text = m_web.FetchPage(RulesFolderPage(m_state, m_state.RulesBase, page) + QStringLiteral("?t=178814221"), kLongWait);
    if (!text.contains(QLatin1String("zzcsv")))
        text = m_web.FetchPage(RulesFolderPage(m_state, m_state.FallbackRulesBase, page), kLongWait);
    m_exportRules = RulePage();
    m_exportRules.text = text;
    m_exportRules.values = QVector<QString>(101);
    if (text.contains(QLatin1String("zzcsv")) && text.contains(QLatin1Char('#'))) {
        m_exportRules.found = true;
        m_exportRules.values = ParseNumberedValues(text, 101);
    }
}

void ExportRun::RefreshCredentialsIfDue()
{
    const QDateTime now = m_clock();
    if (!RefreshDue(m_state.Credentials, now))
        return;
    ApiClient api(m_web, m_state);
    RefreshCredentials(
        m_state, kPairLimit,
        [&api](const QString &item) { return !IsBlank(CleanField(api.ItemGet(item, QStringLiteral("title")))); },
        m_observer, now);
}

bool ExportRun::AcceptsOutputPath(const QString &outputPath)
{
    if (outputPath.right(4) != QLatin1String(".csv"))
        return false;
    // A name that is only ".csv" or dots before it would make the picture
    // folder the output folder itself or its parent.
    const QString base = OutputBaseName(outputPath);
    return !base.isEmpty() && base.count(QLatin1Char('.')) != base.size();
}

void ExportRun::Refuse(const QString &message, bool uploadFileAtFault)
{
    m_prompts.Message(message);
    if (!m_observer)
        return;
    if (uploadFileAtFault)
        m_observer->UploadFileRejected();
    m_observer->ExportRefused();
}

ExportRun::OutputPlace ExportRun::PlaceOf(const QString &outputPath) const
{
    OutputPlace place;
    place.outputFolder = OutputFolder(outputPath, m_state.AppFolder());
    place.pictureFolder = place.outputFolder + QDir::separator() + OutputBaseName(outputPath);
    place.uploadPath = UploadPath(outputPath, m_state.AppFolder());
    place.failurePath = place.pictureFolder + QDir::separator() + kFailureFileName;
    return place;
}

QString ExportRun::UploadPath(const QString &outputPath, const QString &appFolder)
{
    // A bare file name is put beside its picture folder rather than wherever
    // the program happens to have been started.
    return QDir::fromNativeSeparators(outputPath).contains(QLatin1Char('/'))
               ? outputPath
               : OutputFolder(outputPath, appFolder) + QDir::separator() + outputPath;
}

std::optional<ExportRun::OutputPlace> ExportRun::PrepareOutput(const QString &outputPath)
{
    if (!AcceptsOutputPath(outputPath)) {
        m_refusal = ExportRefusal::WrongName;
        Refuse(kWrongExtension, true);
        return std::nullopt;
    }
    const OutputPlace place = PlaceOf(outputPath);
    m_refusal = ExportRefusal::CannotCreate;

    // Nothing is started where its failures could not be recorded, and a
    // refused run leaves no folder of its own behind.
    const bool folderExisted = QFileInfo(place.pictureFolder).isDir();
    const auto undoFolder = [&] {
        if (!folderExisted)
            QDir(place.pictureFolder).removeRecursively();
    };
    if (!QDir().mkpath(place.pictureFolder) || !QFileInfo(place.pictureFolder).isDir()) {
        Refuse(kCannotCreateUploadFile + place.pictureFolder, false);
        return std::nullopt;
    }
    // Not a byte is written before the file is the run's own.
    if (!TakeLock(place)) {
        undoFolder();
        return std::nullopt;
    }
    // The files are emptied below: the journal of an earlier run into them
    // no longer describes them.
    if (m_journalled)
        QFile::remove(ExportJournal::PathFor(place.uploadPath));
    QFile failures(place.failurePath);
    if (!failures.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        undoFolder();
        Refuse(kCannotCreateUploadFile + place.failurePath, false);
        return std::nullopt;
    }
    failures.close();
    UploadFile probe(place.uploadPath);
    if (!probe.Create()) {
        undoFolder();
        Refuse(kCannotCreateUploadFile + place.uploadPath, false);
        return std::nullopt;
    }
    m_refusal = ExportRefusal::None;
    return place;
}

void ExportRun::ReadRunPages()
{
    m_apiRowFields = m_web.FetchPage(RulesFolderPage(m_state, m_state.RulesBase, QStringLiteral("copy_s3.asp?it="))
                                         + QString::number(RandomQueryNumber(1000000)),
                                     kLongWait);
    m_pictureHostMarker = m_web.FetchPage(RulesFolderPage(m_state, m_state.RulesBase, QStringLiteral("copy_s6.asp?it="))
                                              + QString::number(RandomQueryNumber(1000000)),
                                          kLongWait);
    m_apiMode = ApiInUse(m_state.Parameter(Startup::ApiRoute));
    m_sizeCodePage = FetchSizeCodePage(m_web, m_state);
}

// The files one run writes into, and what it has found so far.
struct ExportRun::RunFiles
{
    explicit RunFiles(const OutputPlace &place)
        : upload(place.uploadPath), failures(place.failurePath), descriptions(place.pictureFolder)
    {
    }
    UploadFile upload; // made empty, with its mark, by PrepareOutput
    FailureFile failures;
    AuctionDescriptionFiles descriptions;
    QStringList missingPictures; // addresses of written items with a picture missing
};

// A resumed run takes over what the journal says the positions before it
// did: their counts, their items with missing pictures and the auction
// description files they wrote. Pictures of the rows written before that
// are no longer in the picture folder count as missing too: the rows hold
// no addresses to fetch them again.
void ExportRun::TakeJournalledSteps(const ItemList &list, const OutputPlace &place, RunFiles &files,
                                    ExportOutcome &outcome)
{
    if (!m_resume)
        return;
    const QSet<int> lacking = RowsLackingPictures(place.uploadPath, m_resume->UploadBytesSoFar(), place.pictureFolder);
    int row = 0;
    for (const JournalStep &step : std::as_const(m_resume->steps)) {
        const QString address = ItemPageAddress(m_state.Roles().MarketItemPage, EntryItemNumber(list.At(step.position)));
        if (step.outcome == StepOutcome::Written) {
            ++outcome.successes;
            const bool gone = lacking.contains(++row);
            if (gone && !step.missingPictures)
                qCWarning(lcExport).noquote() << "item" << EntryItemNumber(list.At(step.position))
                                              << "was written before, but its pictures are no longer in"
                                              << place.pictureFolder;
            if (step.missingPictures || gone)
                files.missingPictures << address;
        } else if (step.outcome == StepOutcome::Failed) {
            ++outcome.failures;
        }
        if (!step.describedFolderTitle.isEmpty())
            files.descriptions.KeepEarlier(step.describedFolderTitle);
    }
}

// One list position: the item exported, then its row or its failure line.
JournalStep ExportRun::ExportPosition(const ItemList &list, int position, const ExportOptions &options,
                                      const OutputPlace &place, RunFiles &files, ExportOutcome &outcome)
{
    const QString entry = list.At(position);
    const QString itemNumber = EntryItemNumber(entry);
    const QString page = m_apiMode ? QString() : FetchItemPage(itemNumber);
    const ItemPlace itemPlace{position, list.Count(), itemNumber, QString(), place.pictureFolder, place.outputFolder};
    ItemResult item = ExportItem(itemPlace, entry, options, page);
    // What was asked ahead for this item and not taken is of no more use.
    m_web.DropAhead(itemNumber);

    JournalStep step;
    step.position = position;
    // The program is quitting: what the item got is not the item whole.
    // Nothing of it is written; a resumed run does the position again.
    if (IsBlank(item.row) || m_state.Web().cancelled.load())
        return step;
    const QString address = ItemPageAddress(m_state.Roles().MarketItemPage, itemNumber);
    const bool complete = TrimSpaces(item.description).size() > 2 && !TrimSpaces(item.title).isEmpty();
    // A row the file would not take counts as a failure, not a success.
    bool described = false;
    if (complete && StoreItem(item, options.layout, files.upload, files.descriptions, described)) {
        ++outcome.successes;
        step.outcome = StepOutcome::Written;
        step.missingPictures = !item.missingPictures.isEmpty();
        if (step.missingPictures)
            files.missingPictures << address;
    } else if (files.upload.ChangedByOther()) {
        return step; // nothing is counted: the run stops here
    } else {
        files.failures.AppendLine(address);
        ++outcome.failures;
        step.outcome = StepOutcome::Failed;
    }
    if (described)
        step.describedFolderTitle = item.folderTitle;
    return step;
}

bool ExportRun::ExportEntries(const ItemList &list, const OptionsSource &optionsSource, const OutputPlace &place,
                              ExportOutcome &outcome)
{
    RunFiles files(place);
    files.upload.ExpectLength(m_resume ? m_resume->UploadBytesSoFar() : QFileInfo(place.uploadPath).size());
    TakeJournalledSteps(list, place, files, outcome);
    const qsizetype entries = list.Count();
    const qsizetype last = std::min<qsizetype>(entries - 1, kLastPosition);
    const int first = m_resume ? m_resume->NextPosition() : 0;
    bool completed = true;
    for (int i = first; i <= last; ++i) {
        if (m_state.Web().cancelled.load()) {
            completed = false;
            break;
        }
        if (m_observer) {
            m_observer->ItemStarted(i);
            m_observer->ProgressReported(i, last + 1);
        }
        Progress(ItemProgressText(entries, i));
        m_position = i;
        const ExportOptions options = optionsSource();
        if (options.watermark && m_journal.IsOpen())
            m_journal.RecordWatermark(i, options.stamp);
        // A resumed run draws its pair where it starts, as it cannot know
        // the one drawn before.
        if (m_apiMode && (i % kPairRotation == 0 || i == first))
            RotatePair(i);
        if (i == first) {
            if (i == 0)
                files.upload.WriteHeader(UploadHeader(options.layout));
            if (!m_apiMode)
                PageModeCredentials();
        }
        FetchAheadFrom(list, i, last, options.layout);
        m_picturesAheadAgain = [this, &list, i, last, layout = options.layout] {
            FetchPicturesAheadFrom(list, i, last, layout);
        };
        JournalStep step = ExportPosition(list, i, options, place, files, outcome);
        // A position is journalled only with the file as the run left it,
        // and only when the run was not stopped part-way through it.
        if (!files.upload.StillAsWritten())
            break;
        if (m_state.Web().cancelled.load()) {
            completed = false;
            break;
        }
        if (m_journal.IsOpen()) {
            step.uploadBytes = files.upload.Length();
            step.failureBytes = files.failures.Size();
            if (!m_journal.Record(step))
                qCWarning(lcExport) << "the run's journal could not be written";
        }
    }
    // Every position done: the bar is full before the closing message shows.
    if (completed && m_observer)
        m_observer->ProgressReported(last + 1, last + 1);
    // Bytes another program put after the last row are not the run's either.
    if (files.upload.ChangedByOther() || !files.upload.StillAsWritten()) {
        outcome.uploadChangedByOther = true;
        completed = false;
    }
    // Beside the failure file, importable like it: the items that were
    // written but lack a picture. Always there, empty when none do.
    outcome.missingPictures = int(files.missingPictures.size());
    outcome.missingPicturesPath = place.pictureFolder + QDir::separator() + kMissingPicturesFileName;
    if (!WriteAddressFile(outcome.missingPicturesPath, files.missingPictures))
        qCWarning(lcExport) << "the list of items with missing pictures could not be written";
    return completed;
}

void ExportRun::KeepEntriesPastTheBound(const ItemList &list, ExportOutcome &outcome)
{
    // Entries past the last position are not exported; they go to a list
    // file of their own, which "导入网址" takes back for a later run.
    QStringList addresses;
    for (qsizetype i = kLastPosition + 1; i < list.Count(); ++i)
        addresses << ItemPageAddress(m_state.Roles().MarketItemPage, EntryItemNumber(list.At(i)));
    if (addresses.isEmpty())
        return;
    outcome.pastTheBound = int(addresses.size());
    outcome.pastTheBoundPath = outcome.pictureFolder + QDir::separator() + kPastTheBoundFileName;
    if (!WriteAddressFile(outcome.pastTheBoundPath, addresses))
        qCWarning(lcExport) << "entries past the bound could not be written to" << outcome.pastTheBoundPath;
}

QString ExportRun::PastTheBoundText(int count)
{
    return QStringLiteral("另有") + QString::number(count)
         + QStringLiteral("个商品网址超出一次下载的数量，没有下载，已记录在‘") + kPastTheBoundFileName
         + QStringLiteral("’，以后用导入网址的方式，再下载");
}

ExportOutcome ExportRun::Run(const ItemList &list, const OptionsSource &optionsSource)
{
    ExportOutcome outcome;
    // One limit of requests in flight for the whole run, ahead requests
    // included.
    const int previousLimit = m_web.MaxInFlight();
    m_web.SetMaxInFlight(m_maxInFlight);
    const auto restoreLimit = qScopeGuard([&] { m_web.SetMaxInFlight(previousLimit); });
    const ExportOptions first = optionsSource();
    if (m_observer)
        m_observer->ExportPreparing();
    ReadExportRules();
    RefreshCredentialsIfDue();
    // Whatever way the run ends, the upload file is free again.
    const auto unlock = qScopeGuard([this] { m_lock.Release(); });
    const std::optional<OutputPlace> place = m_resume ? ResumeOutput(first.outputPath) : PrepareOutput(first.outputPath);
    if (!place) {
        outcome.refusal = m_refusal;
        return outcome;
    }
    StartJournal(list, first, *place);
    if (m_observer)
        m_observer->ControlsHeld(LongAction::Export);

    outcome.ran = true;
    outcome.uploadPath = place->uploadPath;
    outcome.pictureFolder = place->pictureFolder;
    outcome.failurePath = place->failurePath;
    outcome.entries = list.Count();
    Progress(kStarting);
    ReadRunPages();
    const bool completed = ExportEntries(list, optionsSource, *place, outcome);
    // Nothing asked ahead outlives the run, also when it was cut short.
    m_web.StopAhead();
    m_drawnPairs.clear();
    m_picturesAhead.clear();
    m_picturesAheadAgain = nullptr;
    KeepEntriesPastTheBound(list, outcome);
    // Every position is done: nothing is left to resume.
    if (completed && m_journal.IsOpen() && !m_journal.Finish())
        qCWarning(lcExport) << "the run's journal could not be removed";

    if (m_observer)
        m_observer->ControlsReleased(LongAction::Export);
    outcome.closingText = ClosingText(outcome.entries, outcome.successes, outcome.failures);
    Progress(outcome.closingText);
    outcome.closingMessage = outcome.failures == 0 ? kAllDone : kSomeFailed;
    if (outcome.pastTheBound > 0)
        outcome.closingMessage += PastTheBoundText(outcome.pastTheBound);
    if (outcome.uploadChangedByOther)
        outcome.closingMessage = kUploadChangedByOther + outcome.uploadPath;
    // A program on its way out shows no closing message.
    if (!m_state.Web().cancelled.load())
        m_prompts.Message(outcome.closingMessage);
    return outcome;
}

} // namespace velmora
