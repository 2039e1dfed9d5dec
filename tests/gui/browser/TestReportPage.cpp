// The HTML run report as a browser reads it: loaded from its file into an
// offscreen WebEngine page, its warning and failures table read back
// through the page's own document.
#include "EventWait.h"
#include "engine/SilentPage.h"
#include "export/RunReport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Bounds both the page load in Load and each script round trip in Read, in milliseconds.
constexpr int kLoadMs = 20000;

// Builds a report the test expects to give exactly one warning: five rows, every field filled on
// five except the title on six and the price on one, and two failures.
RunReport DriftedReport()
{
    RunReport report;
    report.started = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    report.ended = QDateTime(QDate(2026, 3, 1), QTime(8, 20));
    report.route = QStringLiteral("page");
    report.layout = QStringLiteral("5x");
    report.entries = 6;
    report.tried = 6;
    report.rows = 5;
    report.failed = 1;
    report.filled.fill(5);
    report.filled.at(int(ReportField::Title)) = 6;
    report.filled.at(int(ReportField::Description)) = 5;
    report.filled.at(int(ReportField::Price)) = 1;
    report.rulePages.fill(QStringLiteral("getsp46.htm"));
    // The first failing address holds an ampersand and angle brackets, so the failures table must
    // carry them as text for textContent to read them back unchanged.
    report.failures = {{QStringLiteral("http://127.0.0.2/item.htm?id=1&x=<b>"), FailureReason::HttpStatus,
                        QStringLiteral("500")},
                       {QStringLiteral("http://127.0.0.2/item.htm?id=2"), FailureReason::PictureMissing, QString()}};
    return report;
}

class ReportPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        profile = std::make_unique<QWebEngineProfile>();
        page = std::make_unique<SilentPage>(profile.get());
    }
    // The page was made on this profile, so it is released before the profile.
    void TearDown() override
    {
        page.reset();
        profile.reset();
    }
    // Loads the file and waits up to kLoadMs for loadFinished. The spy is attached before load
    // starts so a quick finish is not missed, and the result is the signal's ok argument.
    bool Load(const QString &path)
    {
        QSignalSpy finished(page.get(), &QWebEnginePage::loadFinished);
        page->load(QUrl::fromLocalFile(path));
        return finished.wait(kLoadMs) && finished.first().first().toBool();
    }
    // The script's value as JSON text.
    QJsonValue Read(const QString &script)
    {
        QVariant result;
        bool done = false;
        // runJavaScript answers through the callback on the event loop, so done is polled by
        // WaitFor. If the wait ends first, the result stays empty.
        page->runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(script), [&](const QVariant &value) {
            result = value;
            done = true;
        });
        (void)WaitFor([&done] { return done; }, kLoadMs);
        // The JSON text is wrapped in brackets so a bare string, number or boolean still parses as
        // a document. An empty result gives an empty array, and at(0) then yields an undefined
        // value.
        return QJsonDocument::fromJson("[" + result.toString().toUtf8() + "]").array().at(0);
    }

    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<QWebEnginePage> page;
};

} // namespace

TEST_F(ReportPage, TheBrowserShowsTheWarningAndTheFailuresTable)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const RunReport report = DriftedReport();
    ASSERT_TRUE(WriteRunReport(folder.path(), report));
    // The report is opened by its local file path, the way a browser opens it from disk.
    ASSERT_TRUE(Load(QDir(folder.path()).filePath(kReportHtmlName)));

    const std::vector<ReportWarning> warnings = ReportWarnings(report);
    ASSERT_EQ(warnings.size(), 1U);
    // The text of each warning list item, in document order, is compared with the one warning
    // computed from the same report.
    const QJsonArray shown = Read(QStringLiteral("[...document.querySelectorAll('.warnings li')]"
                                                 ".map(e => e.textContent)"))
                                 .toArray();
    EXPECT_EQ(shown, QJsonArray{warnings.at(0).text});
    EXPECT_EQ(Read(QStringLiteral("getComputedStyle(document.querySelector('.warnings')).color")).toString(),
              QStringLiteral("rgb(204, 0, 0)"));
    // The warning stands before the fill rates and the failures.
    EXPECT_TRUE(Read(QStringLiteral("!!(document.querySelector('.warnings').compareDocumentPosition("
                                    "document.querySelector('svg.fields')) & Node.DOCUMENT_POSITION_FOLLOWING)"))
                    .toBool());

    // slice(1) drops the first row, the header. Each remaining row becomes the list of its cells'
    // texts.
    const QJsonArray rows = Read(QStringLiteral("[...document.querySelectorAll('table.failures tr')].slice(1)"
                                                ".map(r => [...r.cells].map(c => c.textContent))"))
                                .toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{QStringLiteral("http://127.0.0.2/item.htm?id=1&x=<b>"),
                                             FailureReasonCaption(FailureReason::HttpStatus), QStringLiteral("500")}));
    EXPECT_EQ(rows[1].toArray().at(1).toString(), FailureReasonCaption(FailureReason::PictureMissing));
    // A bar for each field, drawn without a script.
    EXPECT_EQ(Read(QStringLiteral("document.querySelectorAll('svg.fields rect').length")).toInt(),
              2 * kReportFieldCount);
    // There is no script element at all, so the bars counted above come from static markup.
    EXPECT_EQ(Read(QStringLiteral("document.scripts.length")).toInt(), 0);
    EXPECT_EQ(Read(QStringLiteral("document.characterSet")).toString(), QStringLiteral("UTF-8"));
}
