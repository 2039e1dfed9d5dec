/*
 * Tests the pure parts of RunReport. ReportWarnings decides which fields warn from their filled
 * counts, ReportJson and ReportHtml render a report, and WriteRunReport puts both files into a
 * folder. Healthy() builds a baseline report that each test changes in one place.
 */
#include "export/RunReport.h"

#include "TestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A page-route run of 20 entries: 18 rows, 2 failures, every field filled
// in every row unless a case says otherwise.
RunReport Healthy()
{
    RunReport report;
    report.started = QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::UTC);
    report.ended = QDateTime(QDate(2026, 12, 13), QTime(9, 5), Qt::UTC);
    report.route = QStringLiteral("page");
    report.layout = QStringLiteral("5x");
    report.entries = 20;
    report.tried = 20;
    report.rows = 18;
    report.failed = 2;
    // Every field starts filled in all 18 rows; title and description are then counted over the 20
    // tried.
    report.filled.fill(18);
    report.filled[int(ReportField::Title)] = 20;
    report.filled[int(ReportField::Description)] = 19;
    report.rulePages.fill(QStringLiteral("getsp46.htm"));
    // Price gets a page of its own, so a price warning can be told apart by its page name.
    report.rulePages[int(ReportField::Price)] = QStringLiteral("copy_s3.asp");
    return report;
}

QJsonObject Json(const RunReport &report)
{
    // Text that does not parse gives an empty object, so the checks fail rather than crash.
    return QJsonDocument::fromJson(ReportJson(report)).object();
}

} // namespace

TEST(RunReport, AFieldWarnsWhenFilledInFewerThanHalfItsItems)
{
    const struct {
        const char *name;
        ReportField field;
        int filled;
        int tried;
        bool warns;
    } cases[] = {
        {"price empty in 16 of 18 rows", ReportField::Price, 2, 20, true},
        {"price filled in exactly half", ReportField::Price, 9, 20, false},
        {"title counted over the items tried", ReportField::Title, 9, 20, true},
        {"title filled in half of those tried", ReportField::Title, 10, 20, false},
        {"an optional field never warns", ReportField::Skus, 0, 20, false},
        {"description pictures are optional", ReportField::DescriptionPictures, 0, 20, false},
        {"three tried are too few to tell", ReportField::Price, 0, 3, false},
        {"four tried are enough", ReportField::Location, 0, 4, true},
    };
    for (const auto &c : cases) {
        RunReport report = Healthy();
        report.tried = c.tried;
        // Rows can never exceed tried, so with 3 tried rows drop to 3.
        report.rows = std::min(report.rows, c.tried);
        report.filled.fill(report.rows);
        report.filled[int(ReportField::Title)] = c.tried;
        report.filled[int(ReportField::Description)] = c.tried;
        report.filled[int(c.field)] = c.filled;
        const std::vector<ReportWarning> warnings = ReportWarnings(report);
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.name;
        if (c.warns) {
            EXPECT_EQ(warnings.front().field, c.field) << c.name;
            EXPECT_EQ(warnings.front().filled, c.filled) << c.name;
        }
    }
}

TEST(RunReport, JsonHoldsCountsFieldsFailuresAndWarnings)
{
    RunReport report = Healthy();
    report.filled[int(ReportField::Price)] = 2;
    report.picturesStored = 40;
    report.picturesFailed = 1;
    report.picturesLeftRemote = 3;
    report.options = QJsonObject{{QStringLiteral("watermark"), true}};
    report.failures = {{QStringLiteral("https://item.example/1"), FailureReason::HttpStatus, QStringLiteral("500")},
                       {QStringLiteral("https://item.example/2"), FailureReason::Timeout, QString()}};
    const QJsonObject json = Json(report);
    EXPECT_EQ(json.value(QStringLiteral("started")).toString(), QStringLiteral("2026-12-13T09:00:00Z"));
    EXPECT_EQ(json.value(QStringLiteral("route")).toString(), QStringLiteral("page"));
    EXPECT_EQ(json.value(QStringLiteral("rows")).toInt(), 18);
    EXPECT_EQ(json.value(QStringLiteral("pictures")).toObject().value(QStringLiteral("left_remote")).toInt(), 3);
    EXPECT_TRUE(json.value(QStringLiteral("options")).toObject().value(QStringLiteral("watermark")).toBool());
    const QJsonObject fields = json.value(QStringLiteral("fields")).toObject();
    // Holds one entry for every report field.
    EXPECT_EQ(fields.size(), kReportFieldCount);
    EXPECT_EQ(fields.value(QStringLiteral("price")).toObject().value(QStringLiteral("filled")).toInt(), 2);
    // Price is counted over the 18 rows, while title is counted over the 20 tried.
    EXPECT_EQ(fields.value(QStringLiteral("price")).toObject().value(QStringLiteral("of")).toInt(), 18);
    EXPECT_EQ(fields.value(QStringLiteral("title")).toObject().value(QStringLiteral("of")).toInt(), 20);
    const QJsonArray failures = json.value(QStringLiteral("failures")).toArray();
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures.at(0).toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("http-status"));
    EXPECT_EQ(failures.at(0).toObject().value(QStringLiteral("detail")).toString(), QStringLiteral("500"));
    const QJsonArray warnings = json.value(QStringLiteral("warnings")).toArray();
    ASSERT_EQ(warnings.size(), 1);
    const QJsonObject warning = warnings.at(0).toObject();
    EXPECT_EQ(warning.value(QStringLiteral("field")).toString(), QStringLiteral("price"));
    // The warning names price's own rule page, not the one shared by the other fields.
    EXPECT_EQ(warning.value(QStringLiteral("rule_page")).toString(), QStringLiteral("copy_s3.asp"));
    // The text holds 18 rows, 16 empty (18 minus the 2 filled) and the page name.
    EXPECT_EQ(warning.value(QStringLiteral("text")).toString(),
              QStringLiteral("宝贝价格在18件商品中有16件为空，规则页copy_s3.asp可能已过期"));
}

TEST(RunReport, BothFilesAreWrittenWholeAndTheHtmlEscapesAddresses)
{
    QTemporaryDir dir;
    RunReport report = Healthy();
    report.failures = {{QStringLiteral("https://item.example/?a=<script>x</script>&b"), FailureReason::Blocked,
                        QString()}};
    ASSERT_TRUE(WriteRunReport(dir.path(), report));
    // The folder holds exactly these two files and nothing else.
    EXPECT_EQ(FilesUnder(dir.path()).keys(), (QStringList{kReportJsonName, kReportHtmlName}));
    // The JSON file holds exactly the bytes ReportJson gives.
    EXPECT_EQ(ReadBytes(dir.filePath(kReportJsonName)), ReportJson(report));
    const QString html = QString::fromUtf8(ReadBytes(dir.filePath(kReportHtmlName)));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    // Angle brackets and the ampersand in the failing address are all escaped.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;&amp;b")));
    EXPECT_TRUE(html.contains(QStringLiteral("data-reason=\"blocked\"")));
    // Writing into a folder that does not exist fails.
    EXPECT_FALSE(WriteRunReport(dir.filePath(QStringLiteral("no/such")), report));
}

// The changed items' fields: a list under "changes" in the JSON, in the
// order the run found them, and a table at the end of the HTML with every
// value escaped. A run without changes has an empty list and no table.
TEST(RunReport, ChangesAreListedInTheJsonAndAsATable)
{
    RunReport report = Healthy();
    // A run without changes still has the key, with an empty list.
    EXPECT_EQ(Json(report).value(QStringLiteral("changes")).toArray(), QJsonArray());
    EXPECT_FALSE(QString::fromUtf8(ReportHtml(report)).contains(QStringLiteral("class=\"changes\"")));

    report.changes = {{QStringLiteral("701356284501"), QStringLiteral("price"), QStringLiteral("89.00"),
                       QStringLiteral("79.00")},
                      {QStringLiteral("701356284502"), QStringLiteral("title"), QStringLiteral("毛巾<旧>"),
                       QStringLiteral("毛巾&新")}};
    const QJsonArray changes = Json(report).value(QStringLiteral("changes")).toArray();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).toObject(),
              (QJsonObject{{QStringLiteral("item"), QStringLiteral("701356284501")},
                           {QStringLiteral("field"), QStringLiteral("price")},
                           {QStringLiteral("old"), QStringLiteral("89.00")},
                           {QStringLiteral("new"), QStringLiteral("79.00")}}));
    // The JSON keeps the raw value; only the HTML escapes it.
    EXPECT_EQ(changes.at(1).toObject().value(QStringLiteral("old")).toString(), QStringLiteral("毛巾<旧>"));

    const QString html = QString::fromUtf8(ReportHtml(report));
    const qsizetype table = html.indexOf(QStringLiteral("<table class=\"changes\">"));
    ASSERT_GE(table, 0);
    // The changes table comes after the failures heading, which must itself be present.
    EXPECT_GT(table, html.indexOf(QStringLiteral("<h2>失败的商品</h2>")));
    EXPECT_GT(html.indexOf(QStringLiteral("<h2>失败的商品</h2>")), 0);
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>701356284501</td><td data-field=\"price\">price</td>"
                                             "<td>89.00</td><td>79.00</td></tr>")));
    // Both the old and new values are escaped in their table cells.
    EXPECT_TRUE(html.contains(QStringLiteral("<td>毛巾&lt;旧&gt;</td><td>毛巾&amp;新</td>")));
    EXPECT_FALSE(html.contains(QStringLiteral("毛巾<旧>")));
}
