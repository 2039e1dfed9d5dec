// Exports through velmora-cli against a marketplace that misbehaves on
// purpose, one case a way of misbehaving, with small bounds in velmora.ini.
// Whatever the case, every list entry ends up exactly once (a row of the
// upload file or a line of the failure file), an item written without all
// its pictures is listed for another try, the exit code says whether all
// came, nothing is written outside the upload file, its picture folder and
// the app folder, the files stay few and small, and the memory of the
// program and of the browser it falls back on stays under the case's bound.
#include "CliRun.h"
#include "Confinement.h"
#include "HostileBounds.h"
#include "MarketSim.h"
#include "TestCatalog.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMaxBodyBytes = 1024 * 1024;
const QString kBedding = QStringLiteral("701356284501"); // twelve pictures, eight of them main or colour ones
const QString kDress = QStringLiteral("613194640673");
const QString kManyPictures = QStringLiteral("701356284595");
constexpr int kDescriptionPictures = 5000;
constexpr int kMaxDescriptionPictures = 5;
const QString kWebClientOnly = QStringLiteral("^(?!.*QtWebEngine)");
const QString kBrowserOnly = QStringLiteral("QtWebEngine");
const QString kFailedFile = QStringLiteral("未下载成功的商品网址.txt");
const QString kMissingPicturesFile = QStringLiteral("图片未下载成功的商品网址.txt");

// The demo catalog and one more item whose description names thousands of
// different pictures.
QString WriteCatalogWithManyPictures(const QString &folder)
{
    QString description;
    for (int i = 1; i <= kDescriptionPictures; ++i)
        description += QStringLiteral("<img src=\"{img}/img/many_%1.jpg\">").arg(i);
    return WriteDemoCatalogWith(folder,
                                {PlainCatalogItem(kManyPictures, QStringLiteral("五千张详情图的毛巾"), description)});
}

MarketSim::Fault Fault(const char *kind, const QString &path, const QString &agent, qint64 bytes = 0)
{
    MarketSim::Fault fault;
    fault.kind = QString::fromLatin1(kind);
    fault.path = path;
    fault.agent = agent;
    fault.bytes = bytes;
    return fault;
}

// What one export left behind.
struct Outcome
{
    CliRun run;
    QString upload;            // the upload file's text
    QStringList failed;        // the failure file's lines
    QStringList missing;       // the items written without all their pictures
    QStringList stray;         // files written outside the upload file and its picture folder
    QStringList outside;       // files written outside the app folder and out/
    int files = 0;             // files in the picture folder
    qint64 largestFile = 0;    // bytes of the largest file written
    QJsonArray log;            // marketsim's requests
};

struct HostileCase
{
    const char *name;
    QStringList items;
    // Sets faults, velmora.ini values and app files before the run.
    std::function<void(MarketSim &, QSettings &ini, const QString &app)> arrange;
    bool manyPictures = false; // the catalog with the item of thousands of pictures
    int exitCode = 0;
    QStringList failed;  // the items expected in the failure file
    QStringList missing; // the items expected among those lacking a picture
    int maxFiles = 0;
    qint64 maxFileBytes = 0;
    qint64 maxProgramKb = 0; // velmora-cli's own peak
    qint64 maxProcessKb = 0; // the peak of any one process of the run, the browser's included
    std::function<void(const Outcome &, const MarketSim &)> check;
};

QStringList AddressLines(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString ItemOfLine(const QString &line)
{
    return line.mid(line.lastIndexOf(QLatin1Char('=')) + 1);
}

// The run is confined to the work folder: it writes into the app folder
// and out/ only.
Outcome RunCase(const HostileCase &c, const QString &work, MarketSim &sim)
{
    const QString app = QDir(work).filePath(QStringLiteral("app"));
    QDir().mkpath(app);
    QFile::copy(QDir(sim.MakeAppFolder(1000, 2000)).filePath(QStringLiteral("velmora.ini")),
                QDir(app).filePath(QStringLiteral("velmora.ini")));
    {
        QSettings ini(QDir(app).filePath(QStringLiteral("velmora.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("web/MaxBodyBytes"), kMaxBodyBytes);
        if (c.arrange)
            c.arrange(sim, ini, app);
    }
    const QString market = sim.Endpoint("MarketItemPage");
    const QString out = QDir(work).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QByteArray list;
    for (const QString &item : c.items)
        list += (market + QStringLiteral("/item.htm?id=") + item + QStringLiteral("\r\n")).toLatin1();
    const QString listPath = QDir(work).filePath(QStringLiteral("list.txt"));
    WriteBytes(listPath, list);

    Outcome outcome;
    const QString csv = QDir(out).filePath(QStringLiteral("hostile.csv"));
    Confinement confined(work);
    confined.NoteContents();
    outcome.run = RunProgram(QStringLiteral(VELMORA_CLI_PATH),
                             {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                              listPath, QStringLiteral("--csv"), csv, QStringLiteral("--replace")},
                             60000, confined.Environment(), confined.WorkingFolder());
    outcome.outside = confined.WrittenOutside({QStringLiteral("app"), QStringLiteral("out")});
    const QByteArray upload = ReadBytesOrEmpty(csv);
    outcome.upload = QString::fromUtf16(reinterpret_cast<const char16_t *>(upload.constData() + 2),
                                        qMax<qsizetype>(0, (upload.size() - 2) / 2));
    const QString pictures = QDir(out).filePath(QStringLiteral("hostile"));
    outcome.failed = AddressLines(ReadBytesOrEmpty(QDir(pictures).filePath(kFailedFile)));
    for (const QString &line : AddressLines(ReadBytesOrEmpty(QDir(pictures).filePath(kMissingPicturesFile))))
        outcome.missing << ItemOfLine(line);
    QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        outcome.largestFile = qMax(outcome.largestFile, QFileInfo(path).size());
        if (path.startsWith(pictures + QLatin1Char('/')))
            ++outcome.files;
        else if (path != csv)
            outcome.stray << path;
    }
    outcome.log = sim.Log();
    return outcome;
}

// How often the browser asked for a path.
int BrowserRequests(const QJsonArray &log, const QString &path)
{
    int count = 0;
    for (const QJsonValue &entry : log) {
        const QJsonObject request = entry.toObject();
        if (request.value(QStringLiteral("path")).toString() != path)
            continue;
        for (const QJsonValue &header : request.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = header.toArray();
            count += pair.at(0).toString() == QLatin1String("User-Agent")
                && pair.at(1).toString().contains(kBrowserOnly);
        }
    }
    return count;
}

class HostileExport : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileExport, AccountsForEveryEntryWithinItsBounds)
{
    const HostileCase &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString catalog = c.manyPictures ? WriteCatalogWithManyPictures(work.path()) : QString();
    if (c.manyPictures) {
        ASSERT_FALSE(catalog.isEmpty());
    }
    MarketSim sim;
    ASSERT_TRUE(sim.Start(QString(), catalog));
    const Outcome outcome = RunCase(c, work.path(), sim);
    const CliRun &run = outcome.run;
    std::cout << c.name << ": " << run.elapsedMs << " ms, velmora-cli " << run.ProgramPeakKb() / 1024
              << " MB, largest process " << run.LargestPeakKb() / 1024 << " MB, all processes "
              << run.TreePeakKb() / 1024 << " MB, " << outcome.files << " files" << std::endl;

    ASSERT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    // Every entry once: a row, or a line of the failure file.
    QStringList failedItems;
    for (const QString &line : outcome.failed)
        failedItems << ItemOfLine(line);
    for (const QString &item : c.items) {
        const int rows = int(outcome.upload.count(QLatin1Char('\t') + item + QLatin1Char('\t')));
        EXPECT_EQ(rows + failedItems.count(item), 1) << item.toStdString();
        EXPECT_EQ(failedItems.contains(item), c.failed.contains(item)) << item.toStdString();
        // Those lacking a picture are written ones, listed once.
        EXPECT_EQ(outcome.missing.count(item), c.missing.contains(item) ? 1 : 0) << item.toStdString();
    }
    EXPECT_EQ(failedItems.size(), c.failed.size());
    EXPECT_EQ(outcome.missing.size(), c.missing.size());

    EXPECT_EQ(outcome.stray, QStringList());
    EXPECT_EQ(outcome.outside, QStringList());
    EXPECT_LE(outcome.files, c.maxFiles);
    EXPECT_LE(outcome.largestFile, c.maxFileBytes);
    if (!run.peakKb.isEmpty()) { // only where the system tells
        EXPECT_LE(run.ProgramPeakKb(), c.maxProgramKb);
        EXPECT_LE(run.LargestPeakKb(), c.maxProcessKb);
    }
    if (c.check)
        c.check(outcome, sim);
}

// The bedding set's pictures that fail, each its own way, for the program's
// own requests; the browser it falls back on gets them.
const struct {
    const char *kind;
    const char *picture;
    qint64 bytes;
} kFailingPictures[] = {
    {"stall", "i701356284501_2.png", 0},
    {"reset", "i701356284501_4.jpg", 0},
    {"truncate", "i701356284501_3.gif", 100},
    {"500", "d701356284501_2.png", 0},
    {"big", "i701356284501_5.jpg", 3 * kMaxBodyBytes},
};

// Two items' pictures, the address lists beside them, and a little room.
constexpr int kMaxFiles = 20;
// velmora-cli with its browser started takes about 120 MB, the browser's
// render process about 100 MB and at most its growth limit more.
constexpr qint64 kProgramKb = hostile::PeakBoundKb(200 * 1024);
constexpr qint64 kBrowserProcessKb = hostile::PeakBoundKb(250 * 1024);

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileExport,
    ::testing::Values(
        HostileCase{"PicturesFailingFiveWays",
                    {kBedding, kDress},
                    [](MarketSim &sim, QSettings &, const QString &) {
                        for (const auto &p : kFailingPictures)
                            sim.AddFault(Fault(p.kind, QStringLiteral("/img/") + QLatin1String(p.picture) + QLatin1Char('$'),
                                               kWebClientOnly, p.bytes));
                    },
                    false, 3, {}, {kBedding}, kMaxFiles, kMaxBodyBytes, kProgramKb, kBrowserProcessKb,
                    [](const Outcome &outcome, const MarketSim &) {
                        // Each picture that did not come is named with its reason.
                        for (const auto &p : kFailingPictures)
                            EXPECT_TRUE(outcome.run.err.contains(p.picture)) << p.picture;
                    }},
        HostileCase{"ADescriptionNamingThousandsOfPictures",
                    {kManyPictures, kDress},
                    [](MarketSim &, QSettings &ini, const QString &) {
                        ini.setValue(QStringLiteral("export/MaxDescriptionPictures"), kMaxDescriptionPictures);
                    },
                    true, 0, {}, {}, kMaxFiles, kMaxBodyBytes, kProgramKb, kProgramKb,
                    [](const Outcome &outcome, const MarketSim &) {
                        // The first ones are stored, the rest stay remote addresses.
                        EXPECT_EQ(outcome.upload.count(QStringLiteral("/img/many_")),
                                  kDescriptionPictures - kMaxDescriptionPictures);
                        int requested = 0;
                        for (const QJsonValue &entry : outcome.log)
                            requested += entry.toObject().value(QStringLiteral("path")).toString().startsWith(
                                QLatin1String("/img/many_"));
                        EXPECT_EQ(requested, kMaxDescriptionPictures);
                    }},
        HostileCase{"AReplacementThatGrowsEveryTag",
                    {kBedding, kDress},
                    [](MarketSim &, QSettings &ini, const QString &app) {
                        ini.setValue(QStringLiteral("export/MaxDescriptionBytes"), 64 * 1024);
                        // re.txt: every "<" becomes a million characters.
                        WriteBytes(QDir(app).filePath(QStringLiteral("re.txt")),
                                   "<^" + QByteArray(1000 * 1000, 'x') + "^^^^^^^^^\r\n");
                    },
                    false, 3, {kBedding, kDress}, {}, kMaxFiles, kMaxBodyBytes, kProgramKb, kBrowserProcessKb, {}},
        HostileCase{"APageTooBigForTheBrowser",
                    {kBedding, kDress},
                    [](MarketSim &sim, QSettings &ini, const QString &) {
                        // The browser could take its time: only the memory ends
                        // the load of the huge page early.
                        ini.setValue(QStringLiteral("web/LongWaitMs"), 30000);
                        // A description picture fails for the program, which then
                        // shows the item page to its browser; that page is huge,
                        // for the browser only. Another picture is too big for
                        // everyone.
                        sim.AddFault(Fault("500", QStringLiteral("/img/d701356284501_1\\.jpg$"), kWebClientOnly));
                        sim.AddFault(Fault("big", QStringLiteral("^/item\\.htm"), kBrowserOnly, 400LL * 1000 * 1000));
                        sim.AddFault(Fault("big", QStringLiteral("/img/i701356284501_4\\.jpg$"), QString(),
                                           100LL * 1000 * 1000));
                    },
                    false, 3, {}, {kBedding}, kMaxFiles, kMaxBodyBytes, kProgramKb, kBrowserProcessKb,
                    [](const Outcome &outcome, const MarketSim &) {
                        EXPECT_GE(BrowserRequests(outcome.log, QStringLiteral("/item.htm")), 1);
                        // What the program refused for its size never reached the browser.
                        EXPECT_EQ(BrowserRequests(outcome.log, QStringLiteral("/img/i701356284501_4.jpg")), 0);
                        EXPECT_LT(outcome.run.elapsedMs, 30000);
                    }}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

} // namespace
