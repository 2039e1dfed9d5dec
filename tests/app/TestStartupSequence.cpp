/*
 * Tests the start-up sequence against a simulated market that is started once for the whole suite
 * on the published rule set. Each fixture test gets a new program state in its own app folder and
 * an empty bak.exe. It then runs RunStartupSequence with fake prompts, a launcher that only
 * records paths, and a fixed clock. The checks cover which start-up page was read (primary,
 * fallback or none), the parameters, rules folder and credentials left in the state, and the paths
 * the simulator logged. Every fixture test ends with the closing steps that run whatever became of
 * the page. A separate table test covers UnscrambleFolder.
 */
#include "app/StartupSequence.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "app/SelfUpdate.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Records each path it is asked to start and reports success without starting anything, so a test
// can check whether the sequence tried to launch an updater.
class FakeLauncher : public UpdaterLauncher
{
public:
    bool Start(const QString &path) override
    {
        started << path;
        return true;
    }
    QStringList started;
};

} // namespace

// Each case pairs a published name with the folder name it must give; the 15-character name comes
// back unchanged, and an empty name gives an empty folder.
TEST(UnscrambleFolder, Lengths)
{
    const struct {
        const char *published;
        const char *folder;
    } cases[] = {
        {"abcdefghijklmno", "abcdefghijklmno"},   // 15: as it is
        {"abcdefghijklmnop", "abgjefchidklmnop"}, // 16: 2<->6, 3<->9
        {"veauorl_rmles_v1", "velmora_rules_v1"},
        {"", ""},
    };
    // Streaming the published text names the failing case in the message.
    for (const auto &c : cases)
        EXPECT_EQ(UnscrambleFolder(QString::fromLatin1(c.published)), QString::fromLatin1(c.folder)) << c.published;
}

class StartupTest : public MarketSimSuite
{
protected:
    // Static: the simulator and its request log are shared by every test of the suite.
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        context = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        web = std::make_unique<WebClient>(context->Web());
        // An empty bak.exe that the closing steps are expected to delete; if it cannot be created
        // the test stops here.
        QFile bak(context->AppFile(QStringLiteral("bak.exe")));
        ASSERT_TRUE(bak.open(QIODevice::WriteOnly));
    }

    // The clock always answers 10:59 on one day, the time the credential page choice depends on,
    // and the same instant must come back as CredentialStamp.
    StartupOutcome Run()
    {
        return RunStartupSequence(*context, *web, prompts, &launcher,
                                  [] { return QDateTime(QDate(2026, 12, 12), QTime(10, 59, 0)); });
    }
    // The paths of the requests the shared simulator has logged, in log order, so a test can check
    // which rule files were fetched or skipped.
    static QStringList Requested()
    {
        QStringList paths;
        for (const QJsonValue &entry : sim->Log())
            paths << entry.toObject().value(QStringLiteral("path")).toString();
        return paths;
    }
    // What happens whatever became of the start-up page.
    void ExpectTheClosingSteps()
    {
        EXPECT_FALSE(QFile::exists(context->AppFile(QStringLiteral("bak.exe"))));
        // The two pictures must load as images, not merely exist.
        EXPECT_FALSE(QImage(context->AppFile(QStringLiteral("sy_pic1.jpg"))).isNull());
        EXPECT_FALSE(QImage(context->AppFile(QStringLiteral("sy_pic2.jpg"))).isNull());
        EXPECT_TRUE(QFile::exists(context->AppFile(QStringLiteral("skin.jss"))));
        EXPECT_EQ(context->Credentials.CredentialStamp, QDateTime(QDate(2026, 12, 12), QTime(10, 59, 0)));
    }

    std::unique_ptr<ProgramState> context;
    std::unique_ptr<WebClient> web;
    FakePrompts prompts;
    FakeLauncher launcher;
};

TEST_F(StartupTest, PrimaryPage)
{
    const StartupOutcome outcome = Run();
    EXPECT_EQ(outcome.startupPage, StartupOutcome::Page::Primary);
    EXPECT_EQ(outcome.postageCaption, QStringLiteral("邮费模板ID"));
    EXPECT_EQ(outcome.addressText.value_or(QString()), sim->Host(2) + QStringLiteral("/item.htm?id=613194640673"));
    EXPECT_EQ(context->Parameter(Startup::ApiGateway), sim->Host(8) + QStringLiteral("/router/rest"));
    EXPECT_EQ(context->Parameter(Startup::ApiRoute), QStringLiteral("9"));
    EXPECT_EQ(context->Parameter(8), QStringLiteral("参数8")); // not named by the page: design value
    EXPECT_EQ(context->RulesFolder, QStringLiteral("velmora_rules_v1"));
    EXPECT_EQ(context->RulesBase, sim->RulesBase());
    // 10:59 reads the second credentials page: pairs 23019847, 24850193, 21734562.
    const QVector<QString> &candidates = context->Credentials.Candidates;
    ASSERT_GE(candidates.size(), 7);
    EXPECT_EQ(candidates.at(1), QStringLiteral("23019847"));
    EXPECT_EQ(candidates.at(0), QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
    EXPECT_EQ(candidates.at(5), QStringLiteral("21734562"));
    EXPECT_EQ(candidates.at(6), QStringLiteral("app"));
    // With no ifapp.txt in the app folder the downloaded candidates are used.
    EXPECT_FALSE(context->Credentials.UsingOwnCredentials);
    EXPECT_EQ(outcome.publishedVersion, QStringLiteral("6.0"));
    // A published version of 6.0 asks nothing and launches nothing, unlike the 6.1 case in
    // SignWithoutParameters.
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_TRUE(launcher.started.isEmpty());
    // The credentials page is fetched from the rules folder the start-up page named.
    EXPECT_TRUE(Requested().contains(QStringLiteral("/soft/kavrel/velmora_rules_v1/copy_app_2.htm")));
    ExpectTheClosingSteps();
}

TEST_F(StartupTest, FallbackPage)
{
    // A 500 fault on the start-up page's path; with it the page is still read, from the fallback,
    // after two requests to that path.
    sim->AddFault({QStringLiteral("500"), QStringLiteral("kavrel5\\.9"), {}, 0, 0, 1, {}});
    const StartupOutcome outcome = Run();
    EXPECT_EQ(outcome.startupPage, StartupOutcome::Page::Fallback);
    EXPECT_EQ(outcome.postageCaption, QStringLiteral("邮费模板Id"));
    EXPECT_EQ(context->RulesFolder, QStringLiteral("velmora_rules_v1"));
    // Two requests to the same path: the one that failed and the one that was answered.
    EXPECT_EQ(Requested().count(QStringLiteral("/soft/kavrel/kavrel5.9.htm")), 2);
    ExpectTheClosingSteps();
}

TEST_F(StartupTest, NoPageStillFinishesTheSequence)
{
    // The same fault as in FallbackPage but for its sixth field, 0 here; with it no start-up page
    // is read at all.
    sim->AddFault({QStringLiteral("500"), QStringLiteral("kavrel5\\.9"), {}, 0, 0, 0, {}});
    const StartupOutcome outcome = Run();
    EXPECT_EQ(outcome.startupPage, StartupOutcome::Page::Missing);
    // Without a page the parameters keep their design values, as slot 8 does in PrimaryPage.
    EXPECT_EQ(context->Parameter(Startup::TestItem), QStringLiteral("参数7"));
    EXPECT_FALSE(outcome.addressText.has_value());
    EXPECT_EQ(context->Parameter(Startup::ApiGateway), QStringLiteral("bb1.0"));
    EXPECT_TRUE(context->RulesFolder.isEmpty());
    EXPECT_TRUE(context->Credentials.Candidates.isEmpty());
    EXPECT_TRUE(outcome.publishedVersion.isEmpty());
    const QStringList requested = Requested();
    // No rules folder is known, so neither the credentials page nor the version file is asked for.
    EXPECT_FALSE(requested.join(QLatin1Char(' ')).contains(QStringLiteral("copy_app")));
    EXPECT_FALSE(requested.contains(QStringLiteral("/soft/kavrel/s_ver.txt")));
    ExpectTheClosingSteps();
}

TEST_F(StartupTest, SignWithoutParameters)
{
    TempRules rules;
    // A start-up page that carries the sign text but no parameters, and a published version of
    // 6.1.
    rules.Write(QStringLiteral("kavrel/kavrel5.9.htm"), QStringLiteral("店铺复制 only").toUtf8());
    rules.Write(QStringLiteral("kavrel/s_ver.txt"), QByteArray("6.1"));
    // A simulator of this test's own on these rules, so the suite's shared one and its log stay as
    // they were.
    MarketSim own;
    ASSERT_TRUE(own.Start(rules.Path()));
    context = std::make_unique<ProgramState>(own.MakeAppFolder(1000, 2000));
    web = std::make_unique<WebClient>(context->Web());
    const StartupOutcome outcome = RunStartupSequence(*context, *web, prompts, &launcher);
    EXPECT_EQ(outcome.startupPage, StartupOutcome::Page::Primary);
    EXPECT_TRUE(context->RulesFolder.isEmpty());
    EXPECT_EQ(context->Parameter(Startup::TestItem), QStringLiteral("参数7"));
    QStringList requested;
    for (const QJsonValue &entry : own.Log())
        requested << entry.toObject().value(QStringLiteral("path")).toString();
    // The credential and version steps still run.
    EXPECT_TRUE(requested.join(QLatin1Char(' ')).contains(QStringLiteral("/soft/kavrel//copy_app")));
    EXPECT_EQ(outcome.publishedVersion, QStringLiteral("6.1"));
    // The newer published version makes the sequence ask this single question.
    EXPECT_EQ(prompts.questions, QStringList{QStringLiteral("已有最新版本,请下载更新")});
}

TEST_F(StartupTest, OwnCredentialsAreTakenAsWritten)
{
    // ifapp.txt holding 1 makes the sequence read its credentials from app.txt.
    QFile ifapp(context->AppFile(QStringLiteral("ifapp.txt")));
    ASSERT_TRUE(ifapp.open(QIODevice::WriteOnly));
    ifapp.write("1\r\n");
    ifapp.close();
    QFile app(context->AppFile(QStringLiteral("app.txt")));
    ASSERT_TRUE(app.open(QIODevice::WriteOnly));
    // Fields separated by '#': candidate 0 comes from the first field and candidate 1 from the
    // third, as the checks below show.
    app.write("mysecret0123456789abcdef0123#0#12345678#1#app#2#\r\n");
    app.close();
    Run();
    EXPECT_TRUE(context->Credentials.UsingOwnCredentials);
    EXPECT_EQ(context->Credentials.Candidates.at(1), QStringLiteral("12345678"));
    EXPECT_EQ(context->Credentials.Candidates.at(0), QStringLiteral("mysecret0123456789abcdef0123"));
    // With own credentials the credentials page is never fetched.
    EXPECT_FALSE(Requested().join(QLatin1Char(' ')).contains(QStringLiteral("copy_app")));
}
