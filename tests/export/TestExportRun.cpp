/*
 * Tests ExportRun, which exports an item list using ProgramState, WebClient, prompts and an
 * optional ActionObserver, and returns an ExportOutcome with counts, paths and a closing text.
 * Most tests use DeadNetworkRun, whose settings point every endpoint at a closed port so each item
 * fails at once; they check the position bound, the failure and past-the-bound lists, the exact
 * bytes of the upload file, and refusals that leave nothing behind. The tests that use MarketSim
 * check which rule pages the run fetches and that every picture is stamped with the watermark as
 * the hook gives it at that moment. The static helpers for the output folder, base name, progress
 * text and accepted paths are checked directly.
 */
#include "export/ExportRun.h"
#include "app/StartupSequence.h"

#include "FakePrompts.h"
#include "MarketSim.h"
#include "TestFiles.h"
#include "LongActionName.h"
#include "sources/ItemList.h"
#include "export/AuctionCsv.h"
#include "export/RunReport.h"
#include "export/ShopAssistantCsv.h"
#include "picture/Watermark.h"
#include "sources/ActionObserver.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Everything the run shows, in order.
class RecordingObserver : public ActionObserver
{
public:
    // Status texts, started positions and other events go to three separate lists, so a test can
    // check the order within each kind.
    void StatusReported(const QString &text) override { progress << text; }
    void ItemStarted(qsizetype position) override { selected << position; }
    void ExportPreparing() override { events << QStringLiteral("preparing"); }
    void UploadFileRejected() override { events << QStringLiteral("upload file rejected"); }
    void ExportRefused() override { events << QStringLiteral("refused"); }
    void ControlsHeld(LongAction action) override { events << QStringLiteral("hold ") + LongActionName(action); }
    void ControlsReleased(LongAction action) override
    {
        events << QStringLiteral("release ") + LongActionName(action);
    }
    QStringList progress;
    QList<qsizetype> selected;
    QStringList events;
};

// An app folder whose every address is a closed port: each request fails at
// once, so items cost no time and all of them fail.
class DeadNetworkRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid());
        QFile ini(QDir(app.path()).filePath(QStringLiteral("velmora.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        QByteArray text = "[endpoints]\n";
        for (const char *role : {"RulesServer", "MarketItemPage", "MallItemPage", "RegionalItemPage", "MarketHome",
                                 "MarketImageHost"})
            text += QByteArray(role) + "=http://127.0.0.1:1\n";
        text += "[web]\nShortWaitMs=2000\nLongWaitMs=2000\n";
        ini.write(text);
        ini.close();
        state = std::make_unique<ProgramState>(app.path());
        // WebClient is built from state->Web(), so the state must exist first; the quitting test
        // sets that same Web().cancelled to stop a run.
        web = std::make_unique<WebClient>(state->Web());
    }

    // Each call makes a fresh ExportRun; the options come through a lambda that returns a copy
    // when the run asks for them.
    ExportOutcome Run(const ItemList &list, const ExportOptions &options)
    {
        ExportRun run(*state, *web, prompts, &observer);
        return run.Run(list, [&options] { return options; });
    }

    QTemporaryDir app;
    QTemporaryDir out;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    FakePrompts prompts;
    RecordingObserver observer;
};

// Entry i gets item number 500000000000 + i, so entry i's failure line ends in id=500000000000+i.
ItemList Entries(int count)
{
    ItemList list;
    for (int i = 0; i < count; ++i)
        list.Append(ItemList::MakeEntry(QString::number(500000000000LL + i), QStringLiteral("商品%1").arg(i)));
    return list;
}

} // namespace

TEST_F(DeadNetworkRun, HandlesPositionsUpTo2000AndCountsEveryEntry)
{
    ExportOptions options;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("big.csv"));
    // 2005 entries: positions 0..2000 (2001 of them) are tried and the remaining 4 are past the
    // bound.
    const ExportOutcome outcome = Run(Entries(2005), options);

    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.successes, 0);
    // Only the 2001 tried items count as failures, while the closing text counts all 2005 entries,
    // with 0 successes and 2001 failures.
    EXPECT_EQ(outcome.failures, 2001);
    EXPECT_EQ(outcome.closingText, QStringLiteral("下载完成,共下载2005个，成功下载0个，下载失败2001个"));
    EXPECT_EQ(observer.progress.last(), outcome.closingText);
    // A single prompt: the some-failed message followed by the text for 4 entries past the bound.
    EXPECT_EQ(prompts.messages, QStringList{ExportRun::kSomeFailed + ExportRun::PastTheBoundText(4)});
    ASSERT_EQ(observer.selected.size(), 2001);
    // Every tried position is reported once, and the highest is 2000.
    EXPECT_EQ(observer.selected.last(), 2000);

    const QStringList lines = QString::fromLatin1(ReadBytes(outcome.failurePath)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2002); // 2001 lines, each ended by CR LF
    // Each failure line is the MarketItemPage address with the item number as id, in position
    // order.
    EXPECT_EQ(lines.at(0), QStringLiteral("http://127.0.0.1:1/item.htm?id=500000000000"));
    EXPECT_EQ(lines.at(2000), QStringLiteral("http://127.0.0.1:1/item.htm?id=500000002000"));
    // The four entries past the bound are kept for a later run, and said so.
    EXPECT_EQ(outcome.pastTheBound, 4);
    // The past-the-bound list lies in the picture folder, in the same CR LF line format as the
    // failure list.
    EXPECT_EQ(outcome.pastTheBoundPath, QDir(outcome.pictureFolder).filePath(ExportRun::kPastTheBoundFileName));
    EXPECT_EQ(ReadBytes(outcome.pastTheBoundPath), QByteArray("http://127.0.0.1:1/item.htm?id=500000002001\r\n"
                                                              "http://127.0.0.1:1/item.htm?id=500000002002\r\n"
                                                              "http://127.0.0.1:1/item.htm?id=500000002003\r\n"
                                                              "http://127.0.0.1:1/item.htm?id=500000002004\r\n"));
    // A run that goes ahead holds the export controls and releases them, with no refusal in
    // between.
    EXPECT_EQ(observer.events, QStringList({QStringLiteral("preparing"), QStringLiteral("hold export"),
                                            QStringLiteral("release export")}));
}

TEST_F(DeadNetworkRun, ReplacesALongerEarlierUploadFileWhole)
{
    ExportOptions options;
    options.layout = UploadLayout::V4;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("again.csv"));
    QFile old(options.outputPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // 20000 bytes of an earlier file; afterwards the file must be exactly the new content, with no
    // old bytes left after it.
    old.write(QByteArray(20000, 'x'));
    old.close();

    const ExportOutcome outcome = Run(Entries(1), options);
    ASSERT_TRUE(outcome.ran);
    const QString header = ShopAssistantHeader(ShopAssistantLayout::V4);
    QByteArray expected("\xFF\xFE", 2);
    // Expected content is the FF FE mark followed by the header's UTF-16 code units as they sit in
    // memory, two bytes each; the one item failed, so no row follows.
    expected += QByteArray(reinterpret_cast<const char *>(header.utf16()), header.size() * 2);
    EXPECT_EQ(ReadBytes(options.outputPath), expected);
    // The picture folder is the output folder joined with the file name minus .csv.
    EXPECT_EQ(outcome.pictureFolder, QDir(out.path()).filePath(QStringLiteral("again")));
}

TEST_F(DeadNetworkRun, RefusesAFileNameThatDoesNotEndInCsv)
{
    // The check is case-sensitive, and the name must end in .csv: .CSV, .csv.txt and a name with
    // no extension are all refused.
    for (const QString &name : {QStringLiteral("goods.CSV"), QStringLiteral("goods.csv.txt"), QStringLiteral("goods")}) {
        observer.events.clear();
        prompts.messages.clear();
        ExportOptions options;
        options.outputPath = QDir(out.path()).filePath(name);
        const ExportOutcome outcome = Run(Entries(3), options);
        EXPECT_FALSE(outcome.ran);
        EXPECT_EQ(prompts.messages, QStringList{ExportRun::kWrongExtension});
        // The refusal is told, with the file name at fault.
        EXPECT_EQ(observer.events, QStringList({QStringLiteral("preparing"), QStringLiteral("upload file rejected"),
                                                QStringLiteral("refused")}));
        // A refused run creates nothing in the output folder, neither an upload file nor a picture
        // folder.
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

TEST_F(DeadNetworkRun, TheAuctionLayoutWritesItsHeaderAndNoFileForAFailedItem)
{
    ExportOptions options;
    options.layout = UploadLayout::Auction;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("auction.csv"));
    const ExportOutcome outcome = Run(Entries(2), options);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.failures, 2);
    const QString header = AuctionHeader();
    QByteArray expected("\xFF\xFE", 2);
    expected += QByteArray(reinterpret_cast<const char *>(header.utf16()), header.size() * 2);
    EXPECT_EQ(ReadBytes(options.outputPath), expected);
    // Items that give no row leave neither a description file nor a folder;
    // the run report is there beside the lists.
    QStringList entries = QDir(outcome.pictureFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
    // removeAll returning 1 proves there is exactly one of each report file; what remains must be
    // exactly the missing-pictures list and the failure list, in name order.
    EXPECT_EQ(entries.removeAll(kReportJsonName), 1);
    EXPECT_EQ(entries.removeAll(kReportHtmlName), 1);
    EXPECT_EQ(entries, QStringList({ExportRun::kMissingPicturesFileName, ExportRun::kFailureFileName}));
    // Items that gave no row are in the failure file, not in the list of missing pictures.
    EXPECT_EQ(outcome.missingPictures, 0);
    // With only two entries none is past the bound, so the prompt is the some-failed message
    // alone.
    EXPECT_EQ(prompts.messages, QStringList{ExportRun::kSomeFailed});
}

TEST_F(DeadNetworkRun, AnUploadFileThatCannotBeCreatedEndsTheRunWithAMessage)
{
    ExportOptions options;
    // A folder stands where the file would go.
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("taken.csv"));
    // A folder made at the .csv path itself, so the upload file cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(options.outputPath));
    const ExportOutcome outcome = Run(Entries(2), options);
    EXPECT_FALSE(outcome.ran);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages.first().startsWith(ExportRun::kCannotCreateUploadFile));
    EXPECT_EQ(observer.events.last(), QStringLiteral("refused"));
}

// The rules folder name has spaces on both sides, and the test checks that the run asks for the
// rule pages under the trimmed name.
TEST(ExportRunRulePages, TheRulesFolderIsTrimmed)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The two numbers are passed to MakeAppFolder as they stand.
    ProgramState state(sim.MakeAppFolder(2000, 4000));
    WebClient web(state.Web());
    FakePrompts prompts;
    state.RulesFolder = QStringLiteral("  velmora_rules_v1 ");
    ItemList list;
    list.Append(ItemList::MakeEntry(QStringLiteral("613194640673"), QStringLiteral("连衣裙")));
    ExportOptions options;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("trim.csv"));
    ExportRun run(state, web, prompts, nullptr);
    ASSERT_TRUE(run.Run(list, [&options] { return options; }).ran);

    QStringList rulePages;
    for (const QJsonValue &entry : sim.Log()) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        // Keeps only paths of the form /soft/kavrel/<folder>/<page>, which have exactly four
        // slashes.
        if (path.startsWith(QLatin1String("/soft/kavrel/")) && path.count(QLatin1Char('/')) == 4)
            rulePages << path;
    }
    // Each page of the rule set once, from its own folder: the first server
    // answered, so no fallback was asked.
    for (const char *page : {"copy_zzcsv60.htm", "copy_s3.asp", "copy_s6.asp"}) {
        // Each page must be asked for exactly once, under the trimmed folder name; the message
        // lists every rule page asked for.
        EXPECT_EQ(rulePages.count(QStringLiteral("/soft/kavrel/velmora_rules_v1/") + QLatin1String(page)), 1)
            << page << "\n" << rulePages.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ExportRunPaths, OutputFolderAndBaseName)
{
    struct Case { const char *text; const char *app; const char *folder; const char *base; };
    // A relative name resolves against the app folder, and only the final .csv is removed, so
    // a.b.csv gives the base a.b.
    const Case cases[] = {
        {"/home/u/out/goods.csv", "/opt/velmora", "/home/u/out", "goods"},
        {"goods.csv", "/opt/velmora", "/opt/velmora", "goods"},
        {"goods.csv", "/a", "/a", "goods"},
        {"/home/u/a.b.csv", "/opt/velmora", "/home/u", "a.b"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ExportRun::OutputFolder(QString::fromLatin1(c.text), QString::fromLatin1(c.app)),
                  QString::fromLatin1(c.folder))
            << c.text;
        EXPECT_EQ(ExportRun::OutputBaseName(QString::fromLatin1(c.text)), QString::fromLatin1(c.base)) << c.text;
    }
    // The item argument 2 shows as item 3, while the picture argument 4 shows unchanged as picture
    // 4; 12 and 9 are the totals.
    EXPECT_EQ(ExportRun::PictureProgressText(12, 2, 9, 4),
              QStringLiteral("共12件商品，正在下载第3件商品，共需下载9张图片，正在下载第4张"));
}

TEST_F(DeadNetworkRun, TheWatermarkIsNoReasonForAMessage)
{
    ExportOptions options;
    options.watermark = true;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("stamped.csv"));
    // The watermark is on but the item fails; the only prompt is the some-failed message.
    const ExportOutcome outcome = Run(Entries(1), options);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(prompts.messages, QStringList{ExportRun::kSomeFailed});
}

TEST_F(DeadNetworkRun, QuittingEndsTheRunWithoutAClosingMessage)
{
    ExportOptions options;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("quit.csv"));
    // Cancelled before the run starts: the run still counts as ran, but no item is started,
    // counted or prompted about.
    state->Web().cancelled = true;
    const ExportOutcome outcome = Run(Entries(5), options);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.successes + outcome.failures, 0);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(observer.selected.isEmpty());
}

TEST_F(DeadNetworkRun, NamesWithNothingBeforeCsvAreRefused)
{
    // The picture folder would be the output folder itself or its parent.
    for (const QString &name : {QStringLiteral(".csv"), QStringLiteral("..csv"), QStringLiteral("...csv")}) {
        SCOPED_TRACE(name.toStdString());
        prompts.messages.clear();
        ExportOptions options;
        options.outputPath = QDir(out.path()).filePath(name);
        EXPECT_FALSE(Run(Entries(1), options).ran);
        EXPECT_EQ(prompts.messages, QStringList{ExportRun::kWrongExtension});
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
    // A name like .b.csv is accepted, because its base .b is neither . nor .. .
    EXPECT_TRUE(ExportRun::AcceptsOutputPath(QStringLiteral("/a/.b.csv")));
}

TEST_F(DeadNetworkRun, AnExportThatCouldNotRecordItsFailuresDoesNotStart)
{
    const struct {
        const char *name;
        const char *blocker;       // what stands in the way, relative to the output folder
        bool blockerIsFolder;
    } cases[] = {
        {"file-folder.csv", "file-folder", false},                     // a file where the picture folder goes
        {"taken-failures.csv", "taken-failures/未下载成功的商品网址.txt", true}, // a folder where the failure file goes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        const QString blocker = QDir(out.path()).filePath(QString::fromUtf8(c.blocker));
        if (c.blockerIsFolder) {
            ASSERT_TRUE(QDir().mkpath(blocker));
        } else {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ExportOptions options;
        options.outputPath = QDir(out.path()).filePath(QString::fromUtf8(c.name));
        const ExportOutcome outcome = Run(Entries(2), options);
        EXPECT_FALSE(outcome.ran);
        ASSERT_EQ(prompts.messages.size(), 1);
        // A blocked picture folder or failure list is reported with the same
        // cannot-create-upload-file message, and no upload file is left behind.
        EXPECT_TRUE(prompts.messages.first().startsWith(ExportRun::kCannotCreateUploadFile));
        EXPECT_FALSE(QFile::exists(options.outputPath));
    }
    // A run refused by its upload file takes away the picture folder it made.
    prompts.messages.clear();
    ExportOptions options;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("blocked.csv"));
    // The upload path is a folder, so the run fails after making the picture folder, and that
    // folder must be gone afterwards.
    ASSERT_TRUE(QDir().mkpath(options.outputPath));
    EXPECT_FALSE(Run(Entries(2), options).ran);
    EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("blocked"))));
}

// The stamping asks for the watermark at each picture: a change made while
// an item's pictures come reaches the pictures after it, and every picture
// stamped is told (the watermark window shows it).
TEST(ExportRunStamping, EachPictureTakesTheWatermarkAsItStandsThen)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ProgramState state(sim.MakeAppFolder(2000, 4000));
    WebClient web(state.Web());
    FakePrompts prompts;
    // Startup runs against the simulator before the export.
    RunStartupSequence(state, web, prompts, nullptr);
    ItemList list;
    list.Append(ItemList::MakeEntry(QStringLiteral("701356284501"), QString()));
    // Builds a picture watermark from a white 40×20 image at the given left, with top 50 and
    // transparency 1.
    const auto markAt = [](const char *left) {
        Watermark watermark;
        watermark.settings.mode = WatermarkMode::Picture;
        watermark.settings.transparency = QStringLiteral("1");
        watermark.settings.left = QString::fromLatin1(left);
        watermark.settings.top = QStringLiteral("50");
        watermark.picture = QImage(40, 20, QImage::Format_RGB32);
        watermark.picture.fill(qRgb(255, 255, 255));
        return watermark;
    };
    ExportOptions options;
    options.outputPath = QDir(out.path()).filePath(QStringLiteral("stamp.csv"));
    options.watermark = true;
    options.stamp = markAt("1");
    ExportRun run(state, web, prompts, nullptr);
    // One request at a time: the pictures are stamped in their order.
    run.SetMaxInFlight(1);
    int asked = 0;
    QStringList stamped;
    // The first hook is asked once for each picture and counts its calls in asked: the first call
    // gets left 1, every later call left 99. The second hook collects the path of each stamped
    // picture.
    run.SetStampHooks({[&] { return std::optional<Watermark>(markAt(asked++ == 0 ? "1" : "99")); },
                       [&](const QString &path) { stamped << path; }});
    const ExportOutcome outcome = run.Run(list, [&options] { return options; });
    ASSERT_TRUE(outcome.ran);
    // At least two stamped pictures are needed so there is a picture after the change, and asked
    // must equal the stamped count: one request per picture.
    ASSERT_GE(stamped.size(), 2) << outcome.closingText.toStdString() << " asked " << asked;
    EXPECT_EQ(asked, stamped.size());
    for (qsizetype i = 0; i < stamped.size(); ++i) {
        const QImage picture(stamped.at(i));
        ASSERT_FALSE(picture.isNull()) << stamped.at(i).toStdString();
        // Samples the middle row 20 pixels in from each edge; a gray level above 235 counts as
        // white watermark.
        const int middle = picture.height() / 2;
        // The first at the left edge, the later ones at the right.
        const bool leftWhite = qGray(picture.pixel(20, middle)) > 235;
        const bool rightWhite = qGray(picture.pixel(picture.width() - 20, middle)) > 235;
        // Only the first picture has white at the left, and only the later ones have it at the
        // right, showing that each picture used the watermark it was given.
        EXPECT_EQ(leftWhite, i == 0) << i;
        EXPECT_EQ(rightWhite, i > 0) << i;
    }
}
