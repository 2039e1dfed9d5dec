// One item's way through the export: each stage takes what the ones before
// it gave and returns what it found, empty where it found nothing.
#include "export/ExportRun.h"

#include "core/TextHelpers.h"
#include "export/AheadRequests.h"
#include "export/AuctionCsv.h"
#include "export/CategoryProperties.h"
#include "export/Description.h"
#include "export/ExportLog.h"
#include "export/ItemPictures.h"
#include "export/ItemRecordBuilder.h"
#include "export/PreparedDescription.h"
#include "export/LedgerFilter.h"
#include "export/PropertyAliases.h"
#include "export/ShopAssistantCsv.h"
#include "picture/WatermarkStamp.h"
#include "sources/ItemList.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

namespace velmora {

struct ExportRun::ItemTitles
{
    QString title;       // as the row writes it
    QString sourceTitle; // before replacements
    QString folderTitle; // the picture folders' name, from the title before replacements
};

// The picture column and the pieces of the lists to download.
struct ExportRun::ListPictures
{
    QString column;
    QStringList pieces;
};

struct ExportRun::ItemDescription
{
    QString text;
    QString pictures;      // to download, Tab-joined
    QSet<QString> remote;  // named past the bound: they stay remote addresses
};

struct ExportRun::DownloadedPictures
{
    QList<PictureType> listAnswers; // the list downloads' answers
    QString description;            // with the downloaded pictures' addresses rewritten
    QStringList missing;            // main and description pictures that did not come
    int tried = 0;                  // pictures asked for, list and description
};

// What the stages before the columns found.
struct ExportRun::GatheredItem
{
    QString itemNumber;
    ItemTitles titles;
    QString locationAnswer;
    ListPictures pictures;
    ItemSkus skus;
    ItemSkus sourceSkus;       // without the price and stock adjustments
    QString mainPictures;      // the source's main pictures list
    QString sourceDescription; // as the source gave it
    QString description;
    ItemParticulars particulars;
    QString aliases; // within their budget
};

namespace {

// What did not come is said, so that the seller can take the item again.
QStringList MissingPictures(const QStringList &listPieces, const QList<PictureType> &answers,
                            const ItemPictureDownloader &downloader)
{
    QStringList missing;
    const QStringList &unreadable = downloader.UnreadableListPictures();
    for (qsizetype i = 0; i < listPieces.size(); ++i) {
        if (!IsBlank(listPieces.at(i))
            && (answers.value(i, PictureType::None) == PictureType::None || unreadable.contains(listPieces.at(i))))
            missing << listPieces.at(i);
    }
    missing += downloader.FailedDescriptionPictures();
    return missing;
}

int CountAddresses(const QString &tabJoined)
{
    int count = 0;
    for (const QString &address : tabJoined.split(QLatin1Char('\t')))
        count += IsBlank(address) ? 0 : 1;
    return count;
}

} // namespace

// The stages up to the description, before any picture is downloaded.
ExportRun::GatheredItem ExportRun::GatherItem(const ItemEntry &entry, const ExportOptions &options,
                                              ItemReading &reading, const PictureLists &lists)
{
    GatheredItem item;
    item.itemNumber = entry.itemNumber;
    item.pictures = TakePictureList(lists, options.layout);
    item.mainPictures = lists.main;
    item.skus = TakeSkus(reading, options, item.sourceSkus);
    m_web.ProcessArrivedAnswers();
    item.sourceDescription = reading.Description();
    return item;
}

ExportRun::ItemResult ExportRun::ExportItem(const RunScope &run, const ItemEntry &entry, const ExportOptions &options,
                                            ItemReading &reading)
{
    // Between the stages, answers that came meanwhile end their requests,
    // so that what waits ahead goes out while this item is worked on.
    m_web.ProcessArrivedAnswers();
    const ItemTitles titles = TakeTitle(reading, entry.listTitle, options);
    const QString locationAnswer = reading.LocationAnswer();
    m_web.ProcessArrivedAnswers();
    const PictureLists lists = reading.Pictures(options.layout);
    GatheredItem item = GatherItem(entry, options, reading, lists);
    item.titles = titles;
    item.locationAnswer = locationAnswer;
    const ItemDescription description =
        TakeDescription(item.sourceDescription, entry.itemNumber, run.pages.pictureHostMarker, options);
    m_web.ProcessArrivedAnswers();
    ItemResult result;
    std::optional<RouteColumns> route;
    // A run that exports only changed items judges the item before any of
    // its pictures is downloaded; an unchanged one ends here.
    if (m_ledger && m_ledger->DecidesByContent()) {
        route = TakeRoute(item, reading, lists);
        result.snapshot = SnapshotOfItem(item, *route);
        const std::optional<std::vector<LedgerChange>> changes =
            m_ledger->ChangesOf(entry.itemNumber, options.layout, result.snapshot);
        result.passedOver = !changes.has_value();
        if (result.passedOver)
            return result;
        result.changes = *changes;
    }
    // The later items' picture answers may have come meanwhile.
    run.ahead.AskPicturesFrom(entry.position, options.layout);
    const DownloadedPictures downloaded =
        DownloadPictures(run, entry, item.titles.folderTitle, options, item.pictures.pieces, description);
    item.description =
        FinishDescription(downloaded.description, description.remote, run.pages.pictureHostMarker, options);
    if (!route) {
        route = TakeRoute(item, reading, lists);
        if (m_ledger)
            result.snapshot = SnapshotOfItem(item, *route);
    }
    const ItemRecord record = TakeColumns(item, *route, reading, run.pages.sizeCodePage, options);

    result.row = MakeRow(record, options, item.pictures.pieces, downloaded.listAnswers);
    result.title = record.title;
    result.folderTitle = record.folderTitle;
    result.description = item.description;
    result.missingPictures = downloaded.missing;
    result.picturesStored = std::max(0, downloaded.tried - int(downloaded.missing.size()));
    result.picturesLeftRemote = int(description.remote.size());
    result.descriptionPictures = CountAddresses(description.pictures) + result.picturesLeftRemote;
    return result;
}

// The SKUs as the row writes them. With the ledger in use, also as the
// source gave them: read once more when the seller adjusts prices or stock.
ItemSkus ExportRun::TakeSkus(ItemReading &reading, const ExportOptions &options, ItemSkus &sourceSkus) const
{
    if (!m_ledger)
        return reading.Skus(options);
    ExportOptions unadjusted = options;
    unadjusted.priceAdjust = false;
    unadjusted.stockAdjust = false;
    sourceSkus = reading.Skus(unadjusted);
    return options.priceAdjust || options.stockAdjust ? reading.Skus(options) : sourceSkus;
}

// The food safety, size and aliases, then what the route gives the columns.
RouteColumns ExportRun::TakeRoute(GatheredItem &item, ItemReading &reading, const PictureLists &lists)
{
    item.particulars = reading.FoodSafetySizeAndAliases(lists);
    item.aliases = AliasesWithinBudget(item.particulars.aliases);
    return reading.Columns(ColumnRequest{item.skus.skuPropertyList, item.aliases});
}

// What the ledger judges a change by: the open platform's row answer holds
// the price and the stock in their columns, the item page gives its price
// and the SKUs their total stock.
LedgerSnapshot ExportRun::SnapshotOfItem(const GatheredItem &item, const RouteColumns &route)
{
    SnapshotInputs inputs;
    inputs.title = item.titles.sourceTitle;
    if (route.fromOpenPlatform) {
        const QStringList columns = route.rowAnswer.split(QLatin1Char('\t'));
        inputs.price = columns.value(7);
        inputs.stock = columns.value(9);
    } else {
        inputs.price = route.price;
        inputs.stock = item.sourceSkus.stockTotal;
    }
    inputs.skus = item.sourceSkus.skuList;
    inputs.description = item.sourceDescription;
    inputs.mainPictures = item.mainPictures;
    return SnapshotOf(inputs);
}

// The title (the list's, else the item's own) and its folder form.
ExportRun::ItemTitles ExportRun::TakeTitle(ItemReading &reading, const QString &listTitle,
                                           const ExportOptions &options)
{
    QString title = listTitle;
    if (IsBlank(title))
        title = reading.OwnTitle();
    title = ExportTitle(title);
    ItemTitles titles;
    titles.sourceTitle = title;
    // The picture folders keep the names the item's own title gives them.
    titles.folderTitle = FolderTitle(title);
    if (options.useReplacements && options.replaceTitles)
        title = ReplacedTitle(title, options.replacements);
    titles.title = title;
    return titles;
}

// Main and property pictures with their codes. The auction site names and
// downloads its main pictures only.
ExportRun::ListPictures ExportRun::TakePictureList(const PictureLists &lists, UploadLayout layout)
{
    const CutPictureList cut = CutPictures(lists.main + lists.properties);
    return ListPictures{cut.column, ListPieces(lists, layout, cut)};
}

// The description: cleaned, replaced, bounded; then the pictures it names,
// unless they are left alone.
ExportRun::ItemDescription ExportRun::TakeDescription(const QString &obtained, const QString &itemNumber,
                                                      const QString &pictureHostMarker,
                                                      const ExportOptions &options) const
{
    PreparedDescription prepared = PrepareDescription(obtained, pictureHostMarker, options, m_state);
    // An item whose description would swell the upload file goes to the
    // failure file instead: without a description it gives no row.
    if (prepared.droppedBytes > 0)
        qCWarning(lcExport).noquote() << "item" << itemNumber << "description of" << prepared.droppedBytes
                                      << "bytes is over the limit of"
                                      << m_state.Web().config.exportLimits.MaxDescriptionBytes;
    const DescriptionPictures &pictures = prepared.pictures;
    if (!pictures.remote.isEmpty())
        qCWarning(lcExport).noquote() << "item" << itemNumber << "names"
                                      << pictures.listedCount + pictures.remote.size()
                                      << "description pictures; the first" << pictures.listedCount
                                      << "are downloaded, the others stay remote addresses";
    ItemDescription result;
    result.text = prepared.text;
    result.pictures = pictures.listed;
    result.remote = pictures.remote;
    return result;
}

// The list pictures first, then the description's, whose addresses are
// rewritten in the description. The progress counts every piece of the list
// given, then the description pictures.
ExportRun::DownloadedPictures ExportRun::DownloadPictures(const RunScope &run, const ItemEntry &entry,
                                                          const QString &folderTitle, const ExportOptions &options,
                                                          const QStringList &listPieces,
                                                          const ItemDescription &description)
{
    const int listCount = int(listPieces.size());
    const int descriptionCount = CountAddresses(description.pictures);
    const int total = listCount + (options.noDescriptionPictures ? 0 : descriptionCount);
    const qsizetype entries = run.list.Count();
    PictureProgress progress;
    progress.before = [&](int number, int all) {
        Progress(PictureProgressText(entries, entry.position, all, number));
    };
    ItemPictureDownloader downloader(m_web, m_state, InFlightPerHost());
    if (options.watermark)
        downloader.SetStamp([this, &options](const QString &path) { StampPicture(path, options); });
    DownloadedPictures downloaded;
    downloaded.description = description.text;
    downloaded.tried = int(std::count_if(listPieces.cbegin(), listPieces.cend(),
                                         [](const QString &piece) { return !IsBlank(piece); }))
                       + (options.noDescriptionPictures ? 0 : descriptionCount);
    const QString &folder = run.place.pictureFolder;
    if (listCount > 0)
        downloaded.listAnswers = downloader.DownloadListPictures(listPieces, folder, options.layout, 1, total, progress);
    if (!options.noDescriptionPictures && descriptionCount > 0) {
        downloaded.description = downloader.DownloadDescriptionPictures(
            description.text, description.pictures, folder, OutputBaseName(options.outputPath),
            run.place.outputFolder, folderTitle, entry.itemNumber, run.pages.pictureHostMarker, options.layout,
            listCount + 1, total, progress);
    }
    downloaded.missing = MissingPictures(listPieces, downloaded.listAnswers, downloader);
    for (const QString &address : std::as_const(downloaded.missing))
        qCWarning(lcExport).noquote() << "item" << entry.itemNumber << "picture not downloaded:" << address;
    return downloaded;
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

// The description's tags that are to go: the picture host's (but those of
// pictures that stay remote addresses) and the item links.
QString ExportRun::FinishDescription(const QString &description, const QSet<QString> &remotePictures,
                                     const QString &pictureHostMarker, const ExportOptions &options) const
{
    const TagFilter keepRemote = [&remotePictures, this](QStringView tag) {
        return TagNamesRemotePicture(tag, remotePictures, m_state);
    };
    return RemoveDescriptionTags(description, pictureHostMarker, !options.noDescriptionPictures,
                                 options.removeItemLinks, m_state,
                                 remotePictures.isEmpty() ? TagFilter() : keepRemote);
}

// The column rules' inputs from what the stages found and what the route
// gives the columns.
RecordInputs ExportRun::InputsOf(const GatheredItem &item, const RouteColumns &route, const QString &sizeCodePage)
{
    RecordInputs inputs;
    inputs.apiMode = route.fromOpenPlatform;
    inputs.title = item.titles.title;
    inputs.description = item.description;
    inputs.pictureColumn = item.pictures.column;
    inputs.skuList = ApplySizeCodes(sizeCodePage, item.skus.skuList);
    inputs.stockTotal = item.skus.stockTotal;
    inputs.promotionalPrice = item.skus.promotionalPrice;
    inputs.locationAnswer = item.locationAnswer;
    inputs.pageCategory = route.category;
    inputs.pagePrice = route.price;
    inputs.pageLocation = route.location;
    inputs.pageProperties = route.properties;
    inputs.pageInputIds = route.inputIds;
    inputs.pageInputValues = route.inputValues;
    inputs.propertyAliases = ApplySizeCodes(sizeCodePage, route.aliases);
    return inputs;
}

// The record's columns and every column rule, with what the route adds.
ItemRecord ExportRun::TakeColumns(const GatheredItem &item, const RouteColumns &route, ItemReading &reading,
                                  const QString &sizeCodePage, const ExportOptions &options) const
{
    ItemRecord record;
    record.itemNumber = item.itemNumber;
    record.title = item.titles.title;
    record.folderTitle = item.titles.folderTitle;
    record.foodSafety = item.particulars.foodSafety;
    record.subStock = item.particulars.subStock;
    record.itemSize = item.particulars.itemSize;
    record.itemWeight = item.particulars.itemWeight;
    StartColumns(record, route.fromOpenPlatform, route.rowAnswer);
    if (route.foodSafety)
        record.foodSafety = *route.foodSafety;
    ApplyColumnRules(record, InputsOf(item, route, sizeCodePage), options);
    if (options.sellingPoints) {
        if (const std::optional<QString> point = reading.SellingPoint())
            record.sellingPoint = CleanField(*point);
    }
    return record;
}

QString ExportRun::MakeRow(const ItemRecord &record, const ExportOptions &options, const QStringList &listPieces,
                           const QList<PictureType> &listAnswers)
{
    switch (options.layout) {
    case UploadLayout::V4:
        return ShopAssistant4Row(record);
    case UploadLayout::V5:
        return ShopAssistant5Row(record, options.ownShop);
    case UploadLayout::Auction:
        return AuctionRow(record, AuctionPictureNames(listPieces, listAnswers));
    }
    return QString();
}

} // namespace velmora
