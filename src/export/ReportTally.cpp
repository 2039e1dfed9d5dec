/*
 * Wraps an item reading so that each field it returns sets or clears one bit of a PositionTally,
 * then folds those tallies into the run's RunReport. A TallyingReading passes every call to the
 * inner reading unchanged, and Tally() adds the inner reading's first failed request to the bits
 * gathered so far. SetReason picks the one reason a position failed, or why a written row is short
 * of pictures. PositionTallyWord and PositionTallyFromWord carry a tally through the journal as
 * one comma-separated word. ReportTally needs Start before any Add or AddPastBound; Finish copies
 * the totals, so it may be called more than once.
 */
#include "export/ReportTally.h"

#include "export/ExportLedger.h"

#include "core/Numbers.h"
#include "export/ExportRules.h"
#include "sources/ApiClient.h"
#include "sources/ItemPageExtraction.h"

#include <QJsonObject>
#include <QUrl>

namespace velmora {

namespace {

// Something besides spaces, tabs and line breaks.
bool Given(const QString &text)
{
    // Only surrounding whitespace is trimmed, so " x " counts as given and "\t\n" does not.
    return !text.trimmed().isEmpty();
}

// A page's price reads "0" when the page named none.
bool PriceGiven(const QString &price)
{
    const QString trimmed = price.trimmed();
    // Trimming comes first, so " 0 " also counts as missing, while "0.00" differs from "0" and
    // counts as given.
    return !trimmed.isEmpty() && trimmed != QLatin1String("0");
}

// The open platform's SKU list comes quoted, also when it is empty.
QString Unquoted(const QString &text)
{
    // One outer pair of quotes is removed, so "\"\"" becomes empty. A lone quote character is
    // shorter than two and stays as it is.
    QString inner = text.trimmed();
    if (inner.size() >= 2 && inner.startsWith(QLatin1Char('"')) && inner.endsWith(QLatin1Char('"')))
        inner = inner.mid(1, inner.size() - 2);
    return inner;
}

// The columns of the open platform's row answer (its field list) that the
// report counts.
constexpr int kApiCategoryColumn = 1;
// Indexes into the row answer split at tabs. A row with fewer columns yields an empty text there,
// so that field counts as not given.
constexpr int kApiPriceColumn = 7;
constexpr int kApiStockColumn = 9;
constexpr int kApiPropertiesColumn = 27;

constexpr char kNoReason = '-';

QString ReasonName(const std::optional<FailureReason> &reason)
{
    // The same "-" that PositionTallyFromWord reads back as no reason.
    return reason ? FailureReasonName(*reason) : QString(QLatin1Char(kNoReason));
}

std::optional<FailureReason> ReasonNamed(const QString &name)
{
    // Each value from 0 through PastBound is tried by its name. A name that matches none gives
    // nothing, and PositionTallyFromWord then refuses the whole word.
    for (int i = 0; i <= int(FailureReason::PastBound); ++i) {
        if (FailureReasonName(FailureReason(i)) == name)
            return FailureReason(i);
    }
    return std::nullopt;
}

} // namespace

void PositionTally::Set(ReportField field, bool given)
{
    // Set both sets and clears the bit, so a later call overrides an earlier one. A title found in
    // the list is overridden when OwnTitle returns an empty title.
    const quint32 bit = 1U << int(field);
    filled = given ? (filled | bit) : (filled & ~bit);
}

// "filled,reason,detail,stored,failed,remote": the filled bits in hex, the
// reason's name or "-", the detail percent-encoded.
QByteArray PositionTallyWord(const PositionTally &tally)
{
    // Percent-encoding the detail keeps any comma in it from adding a part. A tally with bits 0
    // and 1, no reason, no detail and two stored pictures gives "3,-,,2,0,0". The fetch failure
    // and status are not written.
    return QByteArray::number(tally.filled, 16) + ',' + ReasonName(tally.reason).toLatin1() + ','
           + QUrl::toPercentEncoding(tally.detail) + ',' + QByteArray::number(tally.picturesStored) + ','
           + QByteArray::number(tally.picturesFailed) + ',' + QByteArray::number(tally.picturesLeftRemote);
}

std::optional<PositionTally> PositionTallyFromWord(const QByteArray &word)
{
    const QList<QByteArray> parts = word.split(',');
    // Exactly six parts; since the detail is encoded, an extra comma means the word is not a
    // tally.
    if (parts.size() != 6)
        return std::nullopt;
    PositionTally tally;
    bool ok = false;
    tally.filled = parts.at(0).toUInt(&ok, 16);
    // A bit at or past the field count means the word came from some other layout of fields, so it
    // is refused.
    if (!ok || tally.filled >= (1U << kReportFieldCount))
        return std::nullopt;
    const QString reason = QString::fromLatin1(parts.at(1));
    if (reason != QLatin1String("-")) {
        tally.reason = ReasonNamed(reason);
        if (!tally.reason)
            return std::nullopt;
    }
    tally.detail = QUrl::fromPercentEncoding(parts.at(2));
    // The counts are read in the order the word writes them: stored, failed, left remote. A count
    // that is not a number, or is negative, refuses the word.
    int *counts[] = {&tally.picturesStored, &tally.picturesFailed, &tally.picturesLeftRemote};
    for (int i = 0; i < 3; ++i) {
        *counts[i] = parts.at(3 + i).toInt(&ok);
        if (!ok || *counts[i] < 0)
            return std::nullopt;
    }
    return tally;
}

std::optional<FailureReason> FetchFailureReason(FetchFailure failure)
{
    // Several transport failures (a refused address, the network, too many redirects) all collapse
    // into Network.
    switch (failure) {
    case FetchFailure::Blocked:
        return FailureReason::Blocked;
    case FetchFailure::TimedOut:
        return FailureReason::Timeout;
    case FetchFailure::Status:
        return FailureReason::HttpStatus;
    case FetchFailure::SizeCap:
        return FailureReason::TooLarge;
    case FetchFailure::RefusedAddress:
    case FetchFailure::Network:
    case FetchFailure::TooManyRedirects:
        return FailureReason::Network;
    case FetchFailure::None:
    case FetchFailure::Cancelled:
    case FetchFailure::Empty:
        break;
    }
    return std::nullopt;
}

QString FetchFailureDetail(FetchFailure failure, int status, qint64 sizeLimit)
{
    // A too-large answer reports the limit, not a status. Otherwise status 404 gives "404" and
    // status 0 gives an empty detail.
    if (failure == FetchFailure::SizeCap)
        return QString::number(sizeLimit);
    return status > 0 ? QString::number(status) : QString();
}

// A failed item: what its requests said, else what it lacked; a row the
// file did not take could not be written. A written row lacks a picture.
void SetReason(PositionTally &tally, const PositionFacts &facts)
{
    // Cleared first, so a tally that had a reason set before does not keep it.
    tally.reason.reset();
    tally.detail.clear();
    // A written row gets a reason only when a picture failed, and it gets no detail.
    if (facts.outcome == StepOutcome::Written) {
        if (tally.picturesFailed > 0)
            tally.reason = FailureReason::PictureMissing;
        return;
    }
    // Blank positions and any other outcome get no reason.
    if (facts.outcome != StepOutcome::Failed)
        return;
    // The order sets which reason wins: a failed request beats a missing title, which beats a
    // missing description. A request that timed out on an item with no title gives Timeout.
    if (const std::optional<FailureReason> fetched = FetchFailureReason(tally.fetchFailure)) {
        tally.reason = fetched;
        tally.detail = FetchFailureDetail(tally.fetchFailure, tally.fetchStatus, facts.sizeLimit);
    } else if (!facts.titleGiven) {
        tally.reason = FailureReason::NoTitle;
    } else if (!facts.descriptionGiven) {
        tally.reason = FailureReason::NoDescription;
    } else {
        tally.reason = FailureReason::WriteFailed;
    }
}

// The title bit starts from the list's title, and OwnTitle may replace it later.
TallyingReading::TallyingReading(ItemReading &inner, const QString &listTitle, bool openPlatform)
    : m_inner(inner), m_openPlatform(openPlatform)
{
    m_tally.Set(ReportField::Title, Given(listTitle));
}

QString TallyingReading::OwnTitle()
{
    QString title = m_inner.OwnTitle();
    m_tally.Set(ReportField::Title, Given(title));
    return title;
}

QString TallyingReading::LocationAnswer()
{
    QString answer = m_inner.LocationAnswer();
    // On the page route the location bit comes from Columns instead.
    if (m_openPlatform)
        m_tally.Set(ReportField::Location, Given(answer));
    return answer;
}

PictureLists TallyingReading::Pictures(UploadLayout layout)
{
    PictureLists lists = m_inner.Pictures(layout);
    m_tally.Set(ReportField::MainPictures, Given(lists.main));
    m_tally.Set(ReportField::PropertyPictures, Given(lists.properties));
    return lists;
}

ItemSkus TallyingReading::Skus(const ExportOptions &options)
{
    ItemSkus skus = m_inner.Skus(options);
    // Unquoted first, so the open platform's empty list "\"\"" counts as no SKUs.
    m_tally.Set(ReportField::Skus, Given(Unquoted(skus.skuList)));
    // On the page route, stock counts when the total parses as a non-zero decimal. "0" or
    // unparsable text counts as missing. The open platform takes stock from its row in Columns.
    if (!m_openPlatform) {
        const std::optional<Decimal> total = Decimal::Parse(skus.stockTotal);
        m_tally.Set(ReportField::Stock, total && !total->IsZero());
    }
    return skus;
}

QString TallyingReading::Description()
{
    QString description = m_inner.Description();
    m_tally.Set(ReportField::Description, Given(description));
    return description;
}

// Sets no bit, since no report field comes from this call.
ItemParticulars TallyingReading::FoodSafetySizeAndAliases(const PictureLists &lists)
{
    return m_inner.FoodSafetySizeAndAliases(lists);
}

RouteColumns TallyingReading::Columns(const ColumnRequest &request)
{
    RouteColumns columns = m_inner.Columns(request);
    if (m_openPlatform) {
        const QStringList row = columns.rowAnswer.split(QLatin1Char('\t'));
        m_tally.Set(ReportField::Category, Given(row.value(kApiCategoryColumn)));
        // Price uses PriceGiven on both routes, so a price of "0" counts as missing.
        m_tally.Set(ReportField::Price, PriceGiven(row.value(kApiPriceColumn)));
        m_tally.Set(ReportField::Stock, Given(row.value(kApiStockColumn)));
        m_tally.Set(ReportField::Properties, Given(row.value(kApiPropertiesColumn)));
    } else {
        m_tally.Set(ReportField::Category, Given(columns.category));
        m_tally.Set(ReportField::Price, PriceGiven(columns.price));
        m_tally.Set(ReportField::Location, Given(columns.location));
        m_tally.Set(ReportField::Properties, Given(columns.properties));
    }
    return columns;
}

PositionTally TallyingReading::Tally() const
{
    // The failure is read when Tally is called, so it should be called after the item's reading is
    // done.
    PositionTally tally = m_tally;
    const ReadingFailure failure = m_inner.FirstFailure();
    tally.fetchFailure = failure.failure;
    tally.fetchStatus = failure.status;
    return tally;
}

QString ReportRouteName(bool openPlatform)
{
    return openPlatform ? QStringLiteral("api") : QStringLiteral("page");
}

QString ReportLayoutName(UploadLayout layout)
{
    // The same names as the ledger and the command line give the layouts.
    return LedgerLayoutName(layout);
}

std::array<QString, kReportFieldCount> ReportRulePages(bool openPlatform)
{
    std::array<QString, kReportFieldCount> pages;
    // On the page route, stock, SKUs, description and description pictures come from the export
    // rule page, and every other field comes from the item rule page. On the open platform every
    // field points to the item-get method.
    for (int i = 0; i < kReportFieldCount; ++i) {
        const auto field = ReportField(i);
        const bool fromExportRules = field == ReportField::Stock || field == ReportField::Skus
                                     || field == ReportField::Description
                                     || field == ReportField::DescriptionPictures;
        if (openPlatform)
            pages.at(i) = kItemGetMethod;
        else
            pages.at(i) = fromExportRules ? kExportRulesPage : ItemPageExtractor::kItemRulesPage;
    }
    return pages;
}

QJsonObject ReportOptions(const ExportOptions &o)
{
    // A price adjustment reads as percent, "%/" and decimals, such as "10%/2", and is empty when
    // off. replace_titles is true only when replacements are also on.
    return QJsonObject{
        {QStringLiteral("csv"), o.outputPath},
        {QStringLiteral("price_adjust"), o.priceAdjust ? o.percentText + QStringLiteral("%/") + o.decimalsText
                                                       : QString()},
        {QStringLiteral("stock_adjust"), o.stockAdjust ? o.stockText : QString()},
        {QStringLiteral("only_market_pictures"), o.onlyMarketPictures},
        {QStringLiteral("watermark"), o.watermark},
        {QStringLiteral("replacements"), o.useReplacements},
        {QStringLiteral("replace_titles"), o.useReplacements && o.replaceTitles},
        {QStringLiteral("no_description_pictures"), o.noDescriptionPictures},
        {QStringLiteral("remove_item_links"), o.removeItemLinks},
        {QStringLiteral("selling_points"), o.sellingPoints},
        {QStringLiteral("promo_price"), o.promoPrice},
        {QStringLiteral("main_picture_600"), o.mainPicture600},
        {QStringLiteral("postage_id"), o.postageId},
        {QStringLiteral("location"), o.location},
        {QStringLiteral("shop_categories"), o.shopCategories},
    };
}

void ReportTally::Start(const QDateTime &started, bool openPlatform, const ExportOptions &options, qsizetype entries)
{
    // The whole report is reset, so a second Start discards everything counted earlier.
    m_report = RunReport();
    m_report.started = started;
    m_report.route = ReportRouteName(openPlatform);
    m_report.layout = ReportLayoutName(options.layout);
    m_report.options = ReportOptions(options);
    m_report.entries = int(entries);
    m_report.rulePages = ReportRulePages(openPlatform);
}

void ReportTally::Add(const QString &address, StepOutcome outcome, const std::optional<PositionTally> &tally)
{
    // Blank positions count nowhere, not even in tried.
    if (outcome == StepOutcome::Blank)
        return;
    const bool written = outcome == StepOutcome::Written;
    ++m_report.tried;
    ++(written ? m_report.rows : m_report.failed);
    // Untallied positions are counted so that ReportFieldOf can leave them out of each field's
    // denominator.
    if (!tally) {
        ++m_report.untalliedTried;
        m_report.untalliedRows += written ? 1 : 0;
        return;
    }
    // Fields counted over the rows count only the items that wrote one.
    for (int i = 0; i < kReportFieldCount; ++i) {
        // Title and description are counted over every tried item, including failed ones, which
        // matches the denominator ReportFieldOf uses for them.
        const bool overTried = ReportField(i) == ReportField::Title || ReportField(i) == ReportField::Description;
        if (tally->Has(ReportField(i)) && (written || overTried))
            ++m_report.filled.at(i);
    }
    // Picture counts add up from failed items as well as written ones.
    m_report.picturesStored += tally->picturesStored;
    m_report.picturesFailed += tally->picturesFailed;
    m_report.picturesLeftRemote += tally->picturesLeftRemote;
    // A written row that lost pictures also lands in the failure list, under its picture-missing
    // reason.
    if (tally->reason)
        m_report.failures.push_back({address, *tally->reason, tally->detail});
}

void ReportTally::AddPastBound(const QStringList &addresses)
{
    // Positions past the bound are kept out of tried, rows and failed, and count none of their
    // fields.
    m_report.pastBound += int(addresses.size());
    for (const QString &address : addresses)
        m_report.failures.push_back({address, FailureReason::PastBound, QString()});
}

RunReport ReportTally::Finish(const QDateTime &ended, bool stopped) const
{
    // The copy leaves m_report untouched, so a later Finish gives the same counts with its own end
    // time.
    RunReport report = m_report;
    report.ended = ended;
    report.stopped = stopped;
    return report;
}

} // namespace velmora
