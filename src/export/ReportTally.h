#pragma once

#include "export/ExportJournal.h"
#include "export/ExportOptions.h"
#include "export/ItemSource.h"
#include "export/RunReport.h"
#include "web/FetchResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

// What one list position gave the run report.
struct PositionTally
{
    quint32 filled = 0; // a bit per ReportField that the item's source gave
    std::optional<FailureReason> reason; // why it gave no row, or a row without all its pictures
    QString detail;                      // the status code or size, where there is one
    int picturesStored = 0;
    int picturesFailed = 0;
    int picturesLeftRemote = 0;
    // The first request of the item that brought no answer.
    FetchFailure fetchFailure = FetchFailure::None;
    int fetchStatus = 0;

    bool Has(ReportField field) const { return (filled >> int(field)) & 1U; }
    void Set(ReportField field, bool given);
};

// The journal keeps a tally as one word without spaces; a word that is not
// one gives nothing.
QByteArray PositionTallyWord(const PositionTally &tally);
std::optional<PositionTally> PositionTallyFromWord(const QByteArray &word);

// The reason a request's failure gives an item, with its detail (the
// status, or the size limit for a too-large answer); nothing for a failure
// that says nothing of the item (none, the program quitting, an empty answer).
std::optional<FailureReason> FetchFailureReason(FetchFailure failure);
QString FetchFailureDetail(FetchFailure failure, int status, qint64 sizeLimit);

// What became of a position: its row, written or not, and what the item
// had, as the run found it.
struct PositionFacts
{
    StepOutcome outcome = StepOutcome::Blank;
    bool titleGiven = false;
    bool descriptionGiven = false;
    qint64 sizeLimit = 0; // the answers' size limit, the detail of a too-large answer
};
// The tally's reason and detail for what became of the position.
void SetReason(PositionTally &tally, const PositionFacts &facts);

// Reads an item through another reading and notes which fields its source
// gave. Every call goes through as it is; nothing it returns is changed.
class TallyingReading : public ItemReading
{
public:
    TallyingReading(ItemReading &inner, const QString &listTitle, bool openPlatform);

    QString OwnTitle() override;
    QString LocationAnswer() override;
    PictureLists Pictures(UploadLayout layout) override;
    ItemSkus Skus(const ExportOptions &options) override;
    QString Description() override;
    ItemParticulars FoodSafetySizeAndAliases(const PictureLists &lists) override;
    RouteColumns Columns(const ColumnRequest &request) override;
    std::optional<QString> SellingPoint() override { return m_inner.SellingPoint(); }
    ReadingFailure FirstFailure() const override { return m_inner.FirstFailure(); }

    // The fields found so far, and the first failed request.
    PositionTally Tally() const;

private:
    ItemReading &m_inner;
    const bool m_openPlatform;
    PositionTally m_tally;
};

// The route's name in the report: "api" or "page".
QString ReportRouteName(bool openPlatform);
// "4x", "5x" or "auction".
QString ReportLayoutName(UploadLayout layout);
// The rule page whose markers serve each field on the route: the item rule
// page and the export rule page on the item pages, the API method on the
// open platform.
std::array<QString, kReportFieldCount> ReportRulePages(bool openPlatform);
// The options that shape the upload file and the pictures.
QJsonObject ReportOptions(const ExportOptions &options);

// The run report as the run goes: each position's tally as it is done (or
// as the journal of an earlier part of the run kept it).
class ReportTally
{
public:
    void Start(const QDateTime &started, bool openPlatform, const ExportOptions &options, qsizetype entries);
    // A position done. Without a tally (a journal written before tallies
    // were kept) the row or failure counts, but none of its fields.
    void Add(const QString &address, StepOutcome outcome, const std::optional<PositionTally> &tally);
    void AddPastBound(const QStringList &addresses);
    bool OpenPlatform() const { return m_report.route == ReportRouteName(true); }
    RunReport Finish(const QDateTime &ended, bool stopped) const;

private:
    RunReport m_report;
};

} // namespace velmora
