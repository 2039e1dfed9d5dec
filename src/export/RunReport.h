#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <vector>

namespace velmora {

// The fields of an item that a run report counts.
enum class ReportField {
    Title,
    Category,
    Price,
    Stock,
    Location,
    MainPictures,
    PropertyPictures,
    Skus,
    Properties,
    Description,
    DescriptionPictures,
};
inline constexpr int kReportFieldCount = 11;
// "title", "category", ..., "description_pictures": the report's keys.
QString ReportFieldName(ReportField field);
// The field as the seller knows it: "宝贝标题", "宝贝价格", ...
QString ReportFieldCaption(ReportField field);
// Every sound item has these: title, category, price, stock, location, main
// pictures and description. The others are reported but never warn.
bool EverySoundItemHas(ReportField field);

// Why an entry gave no row, or a row without all its pictures.
enum class FailureReason {
    NoTitle,        // the item's source gave no title
    NoDescription,  // the item's source gave no description
    Blocked,        // the marketplace answered with a check page
    Timeout,        // no answer within the wait, the retry included
    HttpStatus,     // an error status (detail: the status code)
    TooLarge,       // an answer past the size limit (detail: the limit)
    Network,        // refused, reset, host not found
    WriteFailed,    // the row or a picture could not be written
    PictureMissing, // a row was written, a main or description picture did not come
    PastBound,      // past the last position a run exports
};
// "no-title", "no-description", "blocked", "timeout", "http-status",
// "too-large", "network", "write-failed", "picture-missing", "past-bound".
QString FailureReasonName(FailureReason reason);
// The reason for people, in the HTML report.
QString FailureReasonCaption(FailureReason reason);

struct ReportFailure
{
    QString address;
    FailureReason reason = FailureReason::NoTitle;
    QString detail; // the status code or size, where there is one
};

// A field of an item that changed since the item's last row in the export
// ledger: field is "title", "price", "stock", "skus", "description" or
// "main_pictures".
struct ReportChange
{
    QString item;
    QString field;
    QString before;
    QString after;
};

// What one export run found, for report.json and 导出报告.html.
struct RunReport
{
    QDateTime started;
    QDateTime ended;
    bool stopped = false;  // the run was stopped before its last entry
    QString route;         // "api" or "page"
    QString layout;        // "4x", "5x", "auction"
    QJsonObject options;   // the options that shape the files
    int entries = 0;
    int tried = 0;         // entries worked on, rows and failures
    int rows = 0;
    int failed = 0;
    int pastBound = 0;
    int picturesStored = 0;
    int picturesFailed = 0;
    int picturesLeftRemote = 0;
    // How many items' sources gave each field, by ReportField.
    std::array<int, kReportFieldCount> filled{};
    // The rule page (on the open-platform route: the API method) whose
    // markers serve each field on the route in use.
    std::array<QString, kReportFieldCount> rulePages;
    std::vector<ReportFailure> failures;
    // The changed items' fields, for a run that exported only changed items.
    std::vector<ReportChange> changes;
    // Rows and items tried that an earlier part of a resumed run journalled
    // without their fields: the fill rates leave them out.
    int untalliedRows = 0;
    int untalliedTried = 0;
};

// What the field's fill rate is counted over: the title and the description
// over the items tried (an item without them fails rather than writing a
// row), the others over the rows written.
int ReportFieldOf(const RunReport &report, ReportField field);

struct ReportWarning
{
    ReportField field = ReportField::Title;
    int filled = 0;
    int of = 0;
    QString rulePage;
    QString text; // for the seller
};
// A warning for each field that every sound item has and that is filled in
// fewer than half of its items, once at least kWarnAfterTried were tried.
inline constexpr int kWarnAfterTried = 4;
std::vector<ReportWarning> ReportWarnings(const RunReport &report);

QByteArray ReportJson(const RunReport &report);
// Valid HTML5 in UTF-8: the summary, then the warnings in red, a bar for each
// field's fill rate (inline SVG), the failures with their reasons. No
// script and no outside file. The changed items' fields, when there are
// any, close it as a table.
QByteArray ReportHtml(const RunReport &report);

inline const QString kReportJsonName = QStringLiteral("report.json");
inline const QString kReportHtmlName = QStringLiteral("导出报告.html");
// Writes both files into the picture folder, each whole (a temporary name,
// then the rename); false when either could not be written.
bool WriteRunReport(const QString &pictureFolder, const RunReport &report);

} // namespace velmora
