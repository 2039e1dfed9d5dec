/*
 * Runs the command-line program through RunCli against one market simulator shared by the whole
 * suite, and checks the exit codes, stdout bytes and written files of fetch and download. Three
 * pages are placed under the simulator's rules base once. Every CliTest call goes through Args, so
 * each run uses the same app folder. The tests pin the exit codes: 0 on success, 1 when nothing
 * answers or nothing is written, and 2 for usage errors or a settings file that cannot be read.
 */
#include "CliRun.h"
#include "MarketSimSuite.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

class CliTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite()
    {
        // The pages exist for the whole suite; empty.htm has a zero-byte body, used below as a
        // fetch that gets no usable answer.
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("kavrel/item.htm"),
                        QStringLiteral("<title>男士纯棉短袖T恤-淘宝网</title>").toUtf8());
            pages.Write(QStringLiteral("kavrel/api.json"), QStringLiteral("{\"title\":\"真丝围巾\"}").toUtf8());
            pages.Write(QStringLiteral("kavrel/empty.htm"), QByteArray());
        });
        // MakeAppFolder is called on sim, so the folder can only be made once StartSuiteSim has
        // run; it is held by pointer so TearDownTestSuite can free it.
        appFolder = new QString(sim->MakeAppFolder(2000, 4000));
    }
    static void TearDownTestSuite()
    {
        MarketSimSuite::TearDownTestSuite();
        delete appFolder;
        appFolder = nullptr;
    }
    static QStringList Args(const QStringList &command)
    {
        // Puts --app-folder ahead of the command, e.g. Args({"fetch", url}) gives ["--app-folder",
        // folder, "fetch", url].
        return QStringList{QStringLiteral("--app-folder"), *appFolder} + command;
    }

    static inline QString *appFolder = nullptr;
};

} // namespace

TEST_F(CliTest, FetchPrintsGbkPagesAsUtf8)
{
    // Without --utf8 the page's title must still come out on stdout as UTF-8 text equal to the
    // title that was written.
    const CliRun run = RunCli(Args({QStringLiteral("fetch"), sim->RulesBase() + QStringLiteral("kavrel/item.htm")}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(run.out), QStringLiteral("<title>男士纯棉短袖T恤-淘宝网</title>"));
}

TEST_F(CliTest, FetchUtf8)
{
    const CliRun run = RunCli(Args({QStringLiteral("fetch"), QStringLiteral("--utf8"),
                                    sim->RulesBase() + QStringLiteral("kavrel/api.json")}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(run.out), QStringLiteral("{\"title\":\"真丝围巾\"}"));
}

TEST_F(CliTest, DownloadPrintsTheTypeWritten)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("main"));
    // The program prints the type it wrote, and the file lands at the target name with ".GIF"
    // appended, which QImage must be able to load.
    const CliRun run = RunCli(Args({QStringLiteral("download"),
                                    sim->Host(5) + QStringLiteral("/img/dress_01.gif?size=2"), target}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.trimmed(), QByteArray("GIF"));
    EXPECT_FALSE(QImage(target + QStringLiteral(".GIF")).isNull());

    // An HTML page asked for as a download must print nothing and leave no file behind.
    const CliRun missing = RunCli(Args({QStringLiteral("download"),
                                        sim->RulesBase() + QStringLiteral("kavrel/item.htm"),
                                        dir.filePath(QStringLiteral("page.jpg"))}));
    // Nothing written is a failure.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out.trimmed(), QByteArray());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("page.jpg"))));
}

TEST_F(CliTest, FetchWithoutAnAnswerExitsWithOne)
{
    // Port 1 on loopback gets no answer and the empty page gets an empty one; both must exit 1
    // with nothing on stdout, and the joined arguments name the failing case.
    for (const QStringList &args : {QStringList{QStringLiteral("fetch"), QStringLiteral("http://127.0.0.1:1/none")},
                                    QStringList{QStringLiteral("fetch"), QStringLiteral("--utf8"),
                                                sim->RulesBase() + QStringLiteral("kavrel/empty.htm")}}) {
        const CliRun run = RunCli(Args(args));
        EXPECT_EQ(run.exitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    // These run without Args, so no app folder is given; the last case has --app-folder with no
    // value. Each must exit 2 and mention "usage" on stderr.
    const QStringList cases[] = {
        {},
        {QStringLiteral("fetch")},
        {QStringLiteral("fetch"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("fetch"), QStringLiteral("--bogus"), QStringLiteral("a")},
        {QStringLiteral("download"), QStringLiteral("a")},
        {QStringLiteral("nosuchcommand")},
        {QStringLiteral("--app-folder")},
    };
    for (const QStringList &args : cases) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains("usage")) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CliSettings, AMalformedSettingsFileStopsTheProgram)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    QFile ini(QDir(app.path()).filePath(QStringLiteral("velmora.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The RulesServer value opens a quote it never closes, so the file cannot be read; the run
    // must exit 2 with empty stdout and name the file's path on stderr.
    ini.write("[endpoints]\nRulesServer=\"http://127.0.0.1:9\nMarketItemPage=http://127.0.0.1:9\n");
    ini.close();
    const CliRun run = RunCli({QStringLiteral("--app-folder"), app.path(), QStringLiteral("fetch"),
                               QStringLiteral("http://127.0.0.1:9/")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(ini.fileName())) << run.err.data();
}
