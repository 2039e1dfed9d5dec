// Runs against marketsim and the report they leave in the picture folder:
// rule pages whose markers no longer match, a healthy run, each reason a
// real fault gives, a stopped run and its resume.
#include "export/ExportRun.h"

#include "FakePrompts.h"
#include "MarketSim.h"
#include "TestFiles.h"
#include "app/StartupSequence.h"
#include "export/AuctionDescriptionFiles.h"
#include "export/ExportJournal.h"
#include "export/ItemRecordBuilder.h"
#include "export/RunReport.h"
#include "sources/ActionObserver.h"
#include "sources/ItemList.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;

namespace {

// The demo shop's three household items and the dress: 701356284503 has a
// description of two characters, so it fails without one.
const QStringList kItems = {QStringLiteral("701356284501"), QStringLiteral("701356284502"),
                            QStringLiteral("701356284503"), QStringLiteral("613194640673")};
// Only this item is run in the fault and write-failure tests, and those tests check that each
// failure's address ends with this number.
const QString kDress = QStringLiteral("613194640673");
// The write-failure test passes this title through ExportTitle and FolderTitle to find where the
// Auction layout puts the dress's description file, so it relies on this being the title marketsim
// serves for kDress.
const QString kDressTitle = QStringLiteral("芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙");

using Edit = std::function<void(const QString &relative, QByteArray &bytes)>;

// The published rule set in a folder of its own, on the item pages route
// (start-up slot 35 off), with each page put through the edit.
bool CopyRules(const QString &target, const Edit &edit)
{
    // The rules come from the source tree through the VELMORA_SOURCE_DIR macro spliced into the
    // literal, so every Bench starts from the same published set and edits only its own copy.
    const QString source = QStringLiteral(VELMORA_SOURCE_DIR "/rules");
    // Walks the files in every subfolder; folders themselves are never listed, so they are created
    // below as each file needs one.
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeping the path relative to the source reproduces the same layout under target, e.g.
        // kavrel/kavrel5.9.htm lands at target/kavrel/kavrel5.9.htm.
        const QString relative = QDir(source).relativeFilePath(path);
        // Creates the file's parent folder first, so the write has a folder to go into.
        QDir().mkpath(QFileInfo(QDir(target).filePath(relative)).path());
        QByteArray bytes = ReadBytes(path);
        // Only this page has its start-up slot changed. If the published page no longer holds
        // "#9#35#", the copy returns false and Start fails, so the tests never run on a route they
        // did not choose.
        if (relative == QLatin1String("kavrel/kavrel5.9.htm")) {
            if (!bytes.contains("#9#35#"))
                return false;
            // QByteArray::replace changes every occurrence, not just the first.
            bytes.replace("#9#35#", "#0#35#");
        }
        // The edit runs after the slot change, so an edit aimed at kavrel5.9.htm would see the
        // altered bytes. A default-constructed Edit is empty and is skipped.
        if (edit)
            edit(relative, bytes);
        // A failed write stops the copy at once. Files already written stay in target.
        if (!WriteBytes(QDir(target).filePath(relative), bytes))
            return false;
    }
    // Also true when the source holds no files at all, because the loop never runs.
    return true;
}

// A marker of a rule page that no longer matches what the pages hold.
Edit Drift(const char *page, const QList<QByteArray> &markers)
{
    // The page is kept as a bare pointer, so it must outlive the returned Edit. The cases below
    // pass string literals.
    return [page, markers](const QString &relative, QByteArray &bytes) {
        // Matches by suffix, so a page name matches a file of that name in any subfolder.
        if (!relative.endsWith(QLatin1String(page)))
            return;
        for (const QByteArray &marker : markers) {
            // Each marker followed by '#' must occur exactly once on the page. A different count
            // is reported with the marker itself, so a change in the published page shows up here
            // rather than as a puzzling warning. The replace still runs either way.
            EXPECT_EQ(bytes.count(marker + '#'), 1) << marker.toStdString();
            // The rest of the page is kept and only the marker is broken, e.g. `id="J_StrPrice"#`
            // becomes `id="J_StrPrice"-gone#`.
            bytes.replace(marker + '#', marker + "-gone#");
        }
    };
}

// Raises the quit flag when the item at one list position starts. The stop test uses position 2
// and then finds two rows and two journal steps.
class StopAt : public ActionObserver
{
public:
    // Holds a reference, so the flag must outlive the observer. The stop test passes
    // state->Web().cancelled.
    StopAt(QuitFlag &quit, qsizetype position) : m_quit(quit), m_position(position) {}
    void ItemStarted(qsizetype position) override
    {
        // Only the exact position trips the flag. Nothing here clears it again; the test resets it
        // itself before resuming.
        if (position == m_position)
            m_quit = true;
    }

private:
    QuitFlag &m_quit;
    qsizetype m_position;
};

// One marketsim on its own rules for each run; the run in this process.
class Bench
{
public:
    // The order matters: copy rules, start the sim on them, build state from the sim's app folder,
    // make the web client, then run the start-up sequence. Any failure returns false before state
    // and web exist, so Run must not be called after a false.
    bool Start(const Edit &edit = {})
    {
        // isValid checks that each temporary folder was created. Short-circuiting skips the copy
        // and the sim when either folder is missing.
        if (!rules.isValid() || !out.isValid() || !CopyRules(rules.path(), edit) || !sim.Start(rules.path()))
            return false;
        state = std::make_unique<ProgramState>(sim.MakeAppFolder(1500, 3000));
        // The web client is declared after state, so it is destroyed before the state it was built
        // from.
        web = std::make_unique<WebClient>(state->Web());
        // This prompt set is only for start-up; runs use the prompts member.
        FakePrompts startup;
        RunStartupSequence(*state, *web, startup, nullptr);
        // The write-failure test expects the picture folder to be out/report, named after this
        // file beside it.
        options.outputPath = QDir(out.path()).filePath(QStringLiteral("report.csv"));
        return true;
    }

    // Builds a fresh list for each call. Without a resume state the run starts a new journal; with
    // one it continues where that journal stopped.
    ExportOutcome Run(const QStringList &items, ActionObserver *observer = nullptr,
                      std::optional<JournalState> resume = std::nullopt)
    {
        ItemList list;
        for (const QString &item : items)
            list.Append(ItemList::MakeEntry(item, QString()));
        ExportRun run(*state, *web, prompts, observer);
        if (resume)
            run.ResumeFrom(std::move(*resume));
        else
            run.KeepJournal(QByteArrayLiteral("00"));
        // The lambda copies options when the run asks for them, so layout changes a test makes
        // before Run take effect.
        return run.Run(list, [this] { return options; });
    }

    // If the JSON file is missing or does not parse, fromJson gives a null document and object()
    // is empty. Checks then fail on default values instead of crashing.
    static QJsonObject Report(const ExportOutcome &outcome)
    {
        return QJsonDocument::fromJson(ReadBytes(QDir(outcome.pictureFolder).filePath(kReportJsonName))).object();
    }

    static QStringList WarnedFields(const QJsonObject &report)
    {
        QStringList fields;
        for (const QJsonValue &warning : report.value(QStringLiteral("warnings")).toArray())
            fields << warning[QStringLiteral("field")].toString() + QLatin1Char('@')
                          + warning[QStringLiteral("rule_page")].toString();
        return fields;
    }

    // Both folders are deleted with the Bench, so each Bench has its own rules and output.
    QTemporaryDir rules;
    QTemporaryDir out;
    MarketSim sim;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    FakePrompts prompts;
    ExportOptions options;
};

} // namespace

TEST(ReportRun, AHealthyRunWarnsOfNothingAndCountsWhatItFound)
{
    Bench run;
    ASSERT_TRUE(run.Start());
    const ExportOutcome outcome = run.Run(kItems);
    ASSERT_TRUE(outcome.ran);
    const QJsonObject report = Bench::Report(outcome);
    // "page" is the route that CopyRules selects by turning slot 35 off.
    EXPECT_EQ(report[QStringLiteral("route")].toString(), QStringLiteral("page"));
    EXPECT_EQ(report[QStringLiteral("layout")].toString(), QStringLiteral("5x"));
    // Counts all four list items, both those written and those that failed.
    EXPECT_EQ(report[QStringLiteral("entries")].toInt(), 4);
    EXPECT_EQ(report[QStringLiteral("rows")].toInt(), outcome.successes);
    EXPECT_EQ(report[QStringLiteral("failed")].toInt(), outcome.failures);
    EXPECT_FALSE(report[QStringLiteral("stopped")].toBool());
    // On failure, prints the raw report JSON for diagnosis.
    EXPECT_TRUE(report[QStringLiteral("warnings")].toArray().isEmpty()) << ReadBytes(
        QDir(outcome.pictureFolder).filePath(kReportJsonName)).toStdString();
    EXPECT_TRUE(outcome.reportWarnings.isEmpty());
    const QJsonObject price = report[QStringLiteral("fields")][QStringLiteral("price")].toObject();
    // Price is counted over written rows only, so both its base and its count equal the successes.
    EXPECT_EQ(price[QStringLiteral("of")].toInt(), outcome.successes);
    EXPECT_EQ(price[QStringLiteral("filled")].toInt(), outcome.successes);
    EXPECT_GT(report[QStringLiteral("pictures")][QStringLiteral("stored")].toInt(), 10);
    // The pillow case without a description, and the item that lost a picture.
    QStringList reasons;
    // The part after the last '=' in each address is compared with the item numbers.
    for (const QJsonValue &failure : report[QStringLiteral("failures")].toArray())
        reasons << failure[QStringLiteral("address")].toString().section(QLatin1Char('='), -1) + QLatin1Char(' ')
                       + failure[QStringLiteral("reason")].toString();
    // Compared as an ordered list, so the report must give failures in the list's order.
    EXPECT_EQ(reasons, QStringList({QStringLiteral("701356284502 picture-missing"),
                                    QStringLiteral("701356284503 no-description")}));
    EXPECT_TRUE(QFileInfo(outcome.reportPath).isFile());
    EXPECT_EQ(QFileInfo(outcome.reportPath).fileName(), kReportHtmlName);
}

TEST(ReportRun, ARulePageThatDriftedIsNamedWithItsField)
{
    const struct {
        const char *name;
        Edit edit;
        QString warned;
    } cases[] = {
        {"price", Drift("getsp46.htm", {"id=\"J_StrPrice\"", "name=\"current_price\"", "id=\"J_StrPriceModBox\""}),
         QStringLiteral("price@getsp46.htm")},
        {"main pictures", Drift("getsp46.htm", {"<ul id=\"J_UlThumb\""}), QStringLiteral("main_pictures@getsp46.htm")},
        {"description", Drift("copy_zzcsv60.htm", {"descUrl:'", "\"descUrl\":\""}),
         QStringLiteral("description@copy_zzcsv60.htm")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bench run; // a marketsim of its own on the drifted rules
        ASSERT_TRUE(run.Start(c.edit));
        const ExportOutcome outcome = run.Run(kItems);
        ASSERT_TRUE(outcome.ran);
        const QJsonObject report = Bench::Report(outcome);
        // Exactly one field warns, and it names the page that was drifted.
        EXPECT_EQ(Bench::WarnedFields(report), QStringList{c.warned})
            << ReadBytes(QDir(outcome.pictureFolder).filePath(kReportJsonName)).toStdString();
        ASSERT_EQ(outcome.reportWarnings.size(), 1);
        // The warning text names the drifted rule page, which is the part after '@'.
        EXPECT_TRUE(outcome.reportWarnings.at(0).contains(c.warned.section(QLatin1Char('@'), 1)));
        const QString html = QString::fromUtf8(ReadBytes(outcome.reportPath));
        // The HTML report carries the same warning text, HTML-escaped.
        EXPECT_TRUE(html.contains(outcome.reportWarnings.at(0).toHtmlEscaped()));
    }
}

TEST(ReportRun, EachFaultGivesItsReason)
{
    const struct {
        const char *kind;
        qint64 bytes;
        const char *reason;
        const char *detail;
    } cases[] = {
        {"captcha", 0, "blocked", nullptr},
        {"stall", 0, "timeout", ""},
        {"500", 0, "http-status", "500"},
        {"big", 400000, "too-large", "200000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        Bench run;
        ASSERT_TRUE(run.Start());
        // Set after Start so that it applies to this run; the too-large detail then reads 200000.
        run.state->Web().config.limits.MaxBodyBytes = 200000;
        MarketSim::Fault fault;
        fault.kind = QString::fromLatin1(c.kind);
        // The fault hits only item-page paths and only requests to 127.0.0.2.
        fault.path = QStringLiteral("^/item\\.htm");
        fault.host = QStringLiteral("127.0.0.2");
        fault.bytes = c.bytes;
        run.sim.AddFault(fault);
        // Only the dress is run, so the one failure must be its own.
        const ExportOutcome outcome = run.Run({kDress});
        ASSERT_TRUE(outcome.ran);
        ASSERT_EQ(outcome.failures, 1);
        const QJsonArray failures = Bench::Report(outcome)[QStringLiteral("failures")].toArray();
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0][QStringLiteral("reason")].toString(), QLatin1String(c.reason));
        if (c.detail)
            EXPECT_EQ(failures[0][QStringLiteral("detail")].toString(), QLatin1String(c.detail));
        EXPECT_TRUE(failures[0][QStringLiteral("address")].toString().endsWith(kDress));
    }
}

TEST(ReportRun, AFileThatCannotBeWrittenIsAWriteFailure)
{
    Bench run;
    ASSERT_TRUE(run.Start());
    run.options.layout = UploadLayout::Auction;
    // A folder stands where the dress's description file goes.
    const QString pictureFolder = QDir(run.out.path()).filePath(QStringLiteral("report"));
    const AuctionDescriptionFiles files(pictureFolder);
    // A directory made at the description file's path leaves the run no way to write that file
    // there.
    ASSERT_TRUE(QDir().mkpath(files.FilePath(FolderTitle(ExportTitle(kDressTitle)))));
    const ExportOutcome outcome = run.Run({kDress});
    ASSERT_EQ(outcome.failures, 1);
    const QJsonObject report = Bench::Report(outcome);
    EXPECT_EQ(report[QStringLiteral("layout")].toString(), QStringLiteral("auction"));
    const QJsonArray failures = report[QStringLiteral("failures")].toArray();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][QStringLiteral("reason")].toString(), QStringLiteral("write-failed"));
}

TEST(ReportRun, AStoppedRunLeavesBothFilesAndItsResumeReportsOnTheWholeList)
{
    Bench run;
    ASSERT_TRUE(run.Start());
    run.options.layout = UploadLayout::V4;
    // Passes the run's own cancellation flag, so the observer stops the run from inside
    // ItemStarted.
    StopAt stop(run.state->Web().cancelled, 2);
    const ExportOutcome stopped = run.Run(kItems, &stop);
    ASSERT_TRUE(stopped.ran);
    const QJsonObject first = Bench::Report(stopped);
    EXPECT_TRUE(first[QStringLiteral("stopped")].toBool());
    // Only the two positions finished before the stop became rows.
    EXPECT_EQ(first[QStringLiteral("rows")].toInt(), 2);
    EXPECT_TRUE(QFileInfo(stopped.reportPath).isFile());
    EXPECT_TRUE(ReadBytes(stopped.reportPath).startsWith("<!DOCTYPE html>"));

    // The flag stays raised after the stop, so it is cleared before the run is resumed.
    run.state->Web().cancelled = false;
    // The journal sits at a path derived from the stopped run's upload file.
    std::optional<JournalState> journal = ExportJournal::Read(ExportJournal::PathFor(stopped.uploadPath));
    ASSERT_TRUE(journal);
    // Two journal steps, one for each row written before the stop.
    ASSERT_EQ(journal->steps.size(), 2);
    const ExportOutcome resumed = run.Run(kItems, nullptr, std::move(journal));
    const QJsonObject whole = Bench::Report(resumed);
    EXPECT_FALSE(whole[QStringLiteral("stopped")].toBool());
    // 3 rows plus 1 failed make the 4 entries. The picture-missing item is written, so it counts
    // as a row yet still appears among the failures.
    EXPECT_EQ(whole[QStringLiteral("rows")].toInt(), 3);
    EXPECT_EQ(whole[QStringLiteral("failed")].toInt(), 1);
    const QJsonObject title = whole[QStringLiteral("fields")][QStringLiteral("title")].toObject();
    // Title is counted over all 4 items, including the two written before the stop, so those
    // positions' tallies come back from the journal.
    EXPECT_EQ(title[QStringLiteral("filled")].toInt(), 4);
    EXPECT_EQ(title[QStringLiteral("of")].toInt(), 4);
    EXPECT_EQ(whole[QStringLiteral("failures")].toArray().size(), 2); // the lost picture and the pillow case
}
