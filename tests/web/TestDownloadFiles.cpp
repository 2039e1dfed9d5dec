#include "WebTestBase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace velmora;

namespace {

class DownloadFilesTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    QString Target(const QString &name) const { return folder.filePath(name); }
    QStringList Files() const
    {
        QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }
    QString Picture(const char *name) const { return sim->Host(5) + QStringLiteral("/img/") + QLatin1String(name); }
    void Latency(const QString &pathPattern, int ms)
    {
        sim->AddFault({QStringLiteral("latency"), pathPattern, {}, ms, 0, 0, {}});
    }

    QTemporaryDir folder;
};

TEST_F(DownloadFilesTest, AnswersComeInJobOrderWhateverFinishesFirst)
{
    // The first job is the slowest: it ends after the other two.
    Latency(QStringLiteral("^/img/slow"), 400);
    const QList<DownloadJob> jobs = {
        {Picture("slow_one.jpg"), Target(QStringLiteral("a"))},
        {Picture("quick.png"), Target(QStringLiteral("b"))},
        {Picture("quick.gif"), Target(QStringLiteral("c.jpg"))},
    };
    QList<int> started;
    const QList<PictureType> answers = web->DownloadFiles(jobs, 3, [&](int i) { started << i; });
    EXPECT_EQ(answers, (QList<PictureType>{PictureType::Jpg, PictureType::Png, PictureType::Gif}));
    EXPECT_EQ(started, (QList<int>{0, 1, 2}));
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("a.JPG"), QStringLiteral("b.PNG"), QStringLiteral("c.GIF")}));
}

TEST_F(DownloadFilesTest, FailingJobsAmongGoodOnes)
{
    const QList<DownloadJob> jobs = {
        {Picture("shirt_red.jpg?x=1"), Target(QStringLiteral("1"))},
        {Picture("gone_shirt.jpg"), Target(QStringLiteral("2"))},                        // 404
        {QStringLiteral("ftp://127.0.0.5/img/a.jpg"), Target(QStringLiteral("3"))},      // not sent
        {Picture("mug_blue.png_.webp"), Target(QStringLiteral("4.tbi"))},
        {sim->RulesBase() + QStringLiteral("kavrel/plain.htm"), Target(QStringLiteral("5.jpg"))}, // no picture
        {sim->RulesBase() + QStringLiteral("kavrel/plain.htm"), Target(QStringLiteral("6.tbi"))},
        {Picture("cap.gif"), Target(QStringLiteral("no/such/folder/7"))},                // unwritable
    };
    QList<int> started;
    const QList<PictureType> answers = web->DownloadFiles(jobs, 6, [&](int i) { started << i; });
    EXPECT_EQ(answers, (QList<PictureType>{PictureType::Jpg, PictureType::None, PictureType::None,
                                           PictureType::AsReceived, PictureType::None, PictureType::AsReceived,
                                           PictureType::None}));
    EXPECT_EQ(started, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("1.JPG"), QStringLiteral("4.tbi"), QStringLiteral("6.tbi")}));
    QFile raw(Target(QStringLiteral("6.tbi")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), QByteArray("<html>plain ascii page</html>"));
    // Queries and the WebP variant are cut as for one download; the ftp job never left.
    QStringList requests = Requests();
    requests.sort();
    EXPECT_EQ(requests, (QStringList{QStringLiteral("/img/cap.gif"), QStringLiteral("/img/gone_shirt.jpg"),
                                     QStringLiteral("/img/mug_blue.png"), QStringLiteral("/img/shirt_red.jpg"),
                                     QStringLiteral("/soft/kavrel/plain.htm"),
                                     QStringLiteral("/soft/kavrel/plain.htm")}));
}

TEST_F(DownloadFilesTest, TransfersOverlapUpToTheLimit)
{
    constexpr int kLatency = 300;
    constexpr int kJobs = 6;
    const struct {
        int maxInFlight;
        int waves; // rounds of transfers the jobs need
    } cases[] = {{1, 6}, {2, 3}, {4, 2}, {6, 1}, {20, 1}};
    for (const auto &c : cases) {
        sim->ClearFaults();
        Latency(QStringLiteral("^/img/"), kLatency);
        QList<DownloadJob> jobs;
        for (int i = 0; i < kJobs; ++i)
            jobs.append({Picture("p") + QString::number(i) + QStringLiteral(".jpg"),
                         Target(QStringLiteral("w%1_%2").arg(c.maxInFlight).arg(i))});
        // How many of this case's pictures were stored as each job started.
        const QString prefix = QStringLiteral("w%1_").arg(c.maxInFlight);
        QList<int> storedAtStart;
        const auto started = [&](int) { storedAtStart << int(Files().filter(prefix).size()); };
        QElapsedTimer timer;
        timer.start();
        const QList<PictureType> answers = web->DownloadFiles(jobs, c.maxInFlight, started);
        EXPECT_EQ(answers, QList<PictureType>(kJobs, PictureType::Jpg)) << c.maxInFlight;
        // No more than the limit at once: a wave after the other.
        EXPECT_GE(timer.elapsed(), c.waves * kLatency) << c.maxInFlight;
        ASSERT_EQ(storedAtStart.size(), kJobs) << c.maxInFlight;
        const int width = std::min(c.maxInFlight, kJobs);
        for (int i = 0; i < kJobs; ++i) {
            // The first wave's transfers overlap: all of them start before
            // any answer is in; a later job waits for room.
            if (i < width)
                EXPECT_EQ(storedAtStart[i], 0) << c.maxInFlight << " job " << i;
            else
                EXPECT_GE(storedAtStart[i], i - width + 1) << c.maxInFlight << " job " << i;
        }
    }
    EXPECT_EQ(Files().size(), 5 * kJobs);
}

TEST_F(DownloadFilesTest, StalledJobIsRetriedOnceWhileTheOthersGoOn)
{
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/img/stuck"), {}, 0, 0, 0, {}});
    const QList<DownloadJob> jobs = {
        {Picture("stuck.jpg"), Target(QStringLiteral("s"))},
        {Picture("fine.jpg"), Target(QStringLiteral("f"))},
        {Picture("fine2.png"), Target(QStringLiteral("g"))},
    };
    QElapsedTimer timer;
    timer.start();
    const QList<PictureType> answers = web->DownloadFiles(jobs, 2);
    EXPECT_EQ(answers, (QList<PictureType>{PictureType::None, PictureType::Jpg, PictureType::Png}));
    // The stall never ends: the job gave up after the limit, twice.
    EXPECT_GE(timer.elapsed(), 2 * kLongMs);
    EXPECT_EQ(Requests().count(QStringLiteral("/img/stuck.jpg")), 2);
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("f.JPG"), QStringLiteral("g.PNG")}));
}

TEST_F(DownloadFilesTest, QuittingEndsTheBatchAtOnce)
{
    // Only the quit can end this wait: one that waited for the limit would
    // hang the test instead of passing it.
    context->config.limits.LongWaitMs = kNeverMs;
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/img/"), {}, 0, 0, 0, {}});
    QList<DownloadJob> jobs;
    for (int i = 0; i < 5; ++i)
        jobs.append({Picture("q") + QString::number(i) + QStringLiteral(".jpg"), Target(QString::number(i))});
    QList<int> started;
    QTimer::singleShot(200, [this] { context->cancelled = true; });
    const QList<PictureType> answers = web->DownloadFiles(jobs, 2, [&](int i) { started << i; });
    EXPECT_EQ(answers, QList<PictureType>(5, PictureType::None));
    // Only the first two were ever sent, and none again (waiting the limit
    // out would have sent them again).
    EXPECT_EQ(started, (QList<int>{0, 1}));
    EXPECT_EQ(Requests().size(), 2);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(DownloadFilesTest, NoJobsNoRequests)
{
    EXPECT_TRUE(web->DownloadFiles({}, 6).isEmpty());
    EXPECT_TRUE(Requests().isEmpty());
}

} // namespace

// Pictures asked for ahead are kept in memory, not written, until a download
// of the same address takes them and stores them as its own answers; one
// that brought nothing is asked again by the download.
TEST_F(DownloadFilesTest, PicturesAskedAheadAreStoredByTheDownloadThatTakesThem)
{
    QTemporaryDir direct;
    ASSERT_TRUE(direct.isValid());
    const char *names[] = {"shirt_red.jpg?x=1", "mug_blue.png_.webp", "gone_shirt.jpg", "cap.gif"};
    QList<DownloadJob> directJobs;
    for (const char *name : names)
        directJobs.append({Picture(name), direct.filePath(QString::number(directJobs.size()))});
    const QList<PictureType> expected = web->DownloadFiles(directJobs, 4);

    sim->ClearLog();
    for (const char *name : {"shirt_red.jpg?x=1", "mug_blue.png_.webp", "gone_shirt.jpg"})
        web->DownloadAhead(QStringLiteral("item"), Picture(name));
    web->DownloadAhead(QStringLiteral("item"), Picture("shirt_red.jpg")); // the same download: asked once
    EXPECT_EQ(web->AheadCount(), 3);
    QList<DownloadJob> jobs;
    for (const char *name : names)
        jobs.append({Picture(name), Target(QString::number(jobs.size()))});
    QList<int> started;
    EXPECT_EQ(web->DownloadFiles(jobs, 4, [&](int i) { started << i; }), expected);
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(web->AheadCount(), 0);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (expected.at(i) == PictureType::None)
            continue;
        const QString name = FitPictureName(QString::number(i), expected.at(i));
        QFile ours(Target(name)), theirs(direct.filePath(name));
        ASSERT_TRUE(ours.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly)) << qPrintable(name);
        EXPECT_EQ(ours.readAll(), theirs.readAll()) << qPrintable(name);
    }
    QStringList requests = Requests();
    requests.sort();
    EXPECT_EQ(requests, (QStringList{QStringLiteral("/img/cap.gif"), QStringLiteral("/img/gone_shirt.jpg"),
                                     QStringLiteral("/img/gone_shirt.jpg"), QStringLiteral("/img/mug_blue.png"),
                                     QStringLiteral("/img/shirt_red.jpg")}));
}

// Nothing asked ahead is written: a dropped group leaves no file, and its
// pictures are asked afresh by a later download. What is waiting or on its
// way ahead is bounded.
TEST_F(DownloadFilesTest, DownloadsAheadLeaveNoFileAndStayBounded)
{
    web->DownloadAhead(QStringLiteral("item"), Picture("cap.gif"));
    ASSERT_EQ(web->AheadCount(), 1);
    web->DropAhead(QStringLiteral("item"));
    EXPECT_EQ(web->AheadCount(), 0);
    EXPECT_TRUE(Files().isEmpty());
    sim->ClearLog();
    EXPECT_EQ(web->DownloadToFile(Picture("cap.gif"), Target(QStringLiteral("cap"))), PictureType::Gif);
    EXPECT_EQ(Requests(), QStringList{QStringLiteral("/img/cap.gif")});

    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/img/stalled"), {}, 0, 0, 0, {}});
    for (int i = 0; i < AheadAnswers::kMaxDownloadsAhead + 5; ++i)
        web->DownloadAhead(QStringLiteral("many"), Picture("stalled") + QString::number(i) + QStringLiteral(".jpg"));
    EXPECT_EQ(web->AheadCount(), AheadAnswers::kMaxDownloadsAhead);
    web->StopAhead();
    EXPECT_EQ(web->AheadCount(), 0);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("cap.GIF")});
}
