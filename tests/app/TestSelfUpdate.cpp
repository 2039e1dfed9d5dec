/*
 * Tests SelfUpdate against a MarketSim that serves the files TempRules writes. Publish rebuilds
 * the rules, server, ProgramState, WebClient and SelfUpdate for each case, so every case starts
 * fresh. FakePrompts records the questions and messages and gives a set answer. FakeLauncher
 * records the bytes it would have run instead of running them. The server's request log shows what
 * SelfUpdate asked for, which lets the tests prove what was fetched and what was never requested.
 */
#include "app/SelfUpdate.h"

#include "FakePrompts.h"
#include "MarketSim.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

class FakeLauncher : public UpdaterLauncher
{
public:
    // The file is read at start time, so the test sees exactly what was on disk when it was
    // launched. A file that cannot be read is recorded as empty, and the start always reports
    // success.
    bool Start(const QString &path) override
    {
        QFile file(path);
        startedBytes << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return true;
    }
    QList<QByteArray> startedBytes;
};

// Two different scripts, so that an updater can fail to match a published digest.
const QByteArray kUpdater("#!/bin/sh\necho updated\n");
const QByteArray kOldUpdater("#!/bin/sh\necho old\n");

QByteArray DigestLine(const QByteArray &bytes)
{
    // One line: the SHA-256 of the bytes in hex, two spaces, the updater's file name and a
    // newline.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  upsoft.jpg\n";
}

} // namespace

TEST(SelfUpdateVersions, OneDecimal)
{
    const struct {
        const char *text;
        const char *formatted;
    } cases[] = {
        {"6.04", "6.0"}, {"6.1", "6.1"}, {"6.05", "6.1"}, {"10", "10.0"}, {"6.1\r\n", "6.1"}, {"abc", ""}, {"", ""},
    };
    // As the cases show, the text is rounded to one decimal: 6.04 gives 6.0, 6.05 gives 6.1, 10
    // gives 10.0. A trailing CR LF is ignored, and text that is not a number gives empty.
    for (const auto &c : cases)
        EXPECT_EQ(SelfUpdate::OneDecimal(QString::fromLatin1(c.text)), QString::fromLatin1(c.formatted)) << c.text;
}

class SelfUpdateTest : public ::testing::Test
{
protected:
    // A rules server publishing the given version, updater and digest.
    void Publish(const QByteArray &version, const QByteArray &updater, const QByteArray &digest,
                 UpdateRoute route = UpdateRoute::Updater)
    {
        rules = std::make_unique<TempRules>();
        // A null array leaves the file unwritten, so QByteArray() stands for a file that is
        // absent. An empty literal would write an empty file instead.
        if (!version.isNull())
            rules->Write(QStringLiteral("kavrel/s_ver.txt"), version);
        if (!updater.isNull())
            rules->Write(QStringLiteral("kavrel/upsoft.jpg"), updater);
        if (!digest.isNull())
            rules->Write(QStringLiteral("kavrel/upsoft.sha256"), digest);
        sim = std::make_unique<MarketSim>();
        ASSERT_TRUE(sim->Start(rules->Path()));
        context = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        web = std::make_unique<WebClient>(context->Web());
        // The launcher is passed by address, so every start lands in launcher.startedBytes.
        update = std::make_unique<SelfUpdate>(*context, *web, prompts, &launcher, route);
    }
    QByteArray Installed() const
    {
        // Empty when no updater is installed.
        QFile file(context->AppFile(QStringLiteral("upsoft.exe")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool UpdaterWasDownloaded()
    {
        for (const QJsonValue &entry : sim->Log()) {
            if (entry.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1String("upsoft.jpg")))
                return true;
        }
        return false;
    }
    bool UpdaterWasAskedFor()
    {
        // This matches any path containing "upsoft", the digest file included. That is stricter
        // than UpdaterWasDownloaded, which matches only the updater itself.
        for (const QJsonValue &entry : sim->Log()) {
            if (entry.toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("upsoft")))
                return true;
        }
        return false;
    }

    std::unique_ptr<TempRules> rules;
    std::unique_ptr<MarketSim> sim;
    std::unique_ptr<ProgramState> context;
    std::unique_ptr<WebClient> web;
    std::unique_ptr<SelfUpdate> update;
    FakePrompts prompts;
    FakeLauncher launcher;
};

TEST_F(SelfUpdateTest, StartupCheckOffersOnlyANewerVersion)
{
    const struct {
        QByteArray published;
        bool offered;
    } cases[] = {
        {"6.04", false}, {"6.0", false}, {"abc", false}, {QByteArray(), false}, {"6.1", true}, {"12", true},
    };
    // Only 6.1 and 12 get a question. 6.04 rounds to 6.0 and is not offered, just as 6.0 and an
    // unreadable or absent version are not.
    for (const auto &c : cases) {
        Publish(c.published, kUpdater, DigestLine(kUpdater));
        prompts.questions.clear();
        prompts.answer = false;
        // The answer is no, so the check returns false and nothing starts.
        EXPECT_FALSE(update->StartupVersionCheck()) << c.published.data();
        EXPECT_EQ(prompts.questions.size(), c.offered ? 1 : 0) << c.published.data();
        EXPECT_TRUE(launcher.startedBytes.isEmpty());
    }
    prompts.answer = true;
    // The loop ended with "12" published, so with the answer yes the check returns true and
    // launches the published updater's bytes.
    EXPECT_TRUE(update->StartupVersionCheck());
    EXPECT_EQ(prompts.questions.last(), QStringLiteral("已有最新版本,请下载更新"));
    ASSERT_EQ(launcher.startedBytes.size(), 1);
    EXPECT_EQ(launcher.startedBytes.first(), kUpdater);
}

TEST_F(SelfUpdateTest, ManualCheckQuestions)
{
    const struct {
        QByteArray published;
        const char *installed;
        QString question; // empty: none asked
    } cases[] = {
        {"10.0", "9.5", QStringLiteral("现在已是最新版本：10.0，是否需要强制升级？")},
        {"6.1", "6.0", QStringLiteral("最新版本是：6.1，需要升级，是否现在升级？")},
        {QByteArray(), "6.0", QStringLiteral("现在已是最新版本：，是否需要强制升级？")},
        {"6.1", "", QString()},
        {"6.1", "v6", QString()},
    };
    for (const auto &c : cases) {
        Publish(c.published, kUpdater, DigestLine(kUpdater));
        prompts.questions.clear();
        prompts.answer = false;
        launcher.startedBytes.clear();
        // The installed version comes as the argument. The 10.0 over 9.5 case gets the same
        // question as an absent published version, not the one that 6.1 over 6.0 gets.
        const bool started = update->ManualVersionCheck(QString::fromLatin1(c.installed));
        if (c.question.isEmpty()) {
            // Not a number: straight to the updater, without asking.
            EXPECT_TRUE(prompts.questions.isEmpty()) << c.installed;
            EXPECT_TRUE(started) << c.installed;
        } else {
            EXPECT_EQ(prompts.questions, QStringList{c.question}) << c.installed;
            // The answer is no, so nothing is started.
            EXPECT_FALSE(started);
            EXPECT_TRUE(launcher.startedBytes.isEmpty());
        }
    }
}

TEST_F(SelfUpdateTest, UpdaterRunsOnlyWithThePublishedDigest)
{
    // An updater left from an earlier update that matches is used as it is.
    Publish("6.1", kUpdater, DigestLine(kUpdater));
    // Written after Publish, because Publish makes the ProgramState whose app folder holds
    // upsoft.exe.
    QFile kept(context->AppFile(QStringLiteral("upsoft.exe")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(kUpdater);
    kept.close();
    EXPECT_TRUE(update->RunUpdater());
    EXPECT_FALSE(UpdaterWasDownloaded());
    EXPECT_EQ(launcher.startedBytes, QList<QByteArray>{kUpdater});

    // One that does not match is fetched again.
    Publish("6.1", kUpdater, DigestLine(kUpdater));
    QFile old(context->AppFile(QStringLiteral("upsoft.exe")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(kOldUpdater);
    old.close();
    launcher.startedBytes.clear();
    EXPECT_TRUE(update->RunUpdater());
    EXPECT_TRUE(UpdaterWasDownloaded());
    EXPECT_EQ(launcher.startedBytes, QList<QByteArray>{kUpdater});
    // The mismatching file was replaced on disk by the published bytes.
    EXPECT_EQ(Installed(), kUpdater);
}

TEST_F(SelfUpdateTest, UnverifiedUpdaterIsNeverStarted)
{
    const struct {
        QByteArray updater;
        QByteArray digest;
    } cases[] = {
        {kOldUpdater, DigestLine(kUpdater)}, // bytes that do not match
        {kUpdater, QByteArray()},            // no digest published
        {kUpdater, QByteArray("not a digest")},
        {QByteArray(), DigestLine(kUpdater)}, // nothing to download
    };
    for (const auto &c : cases) {
        Publish("6.1", c.updater, c.digest);
        prompts.messages.clear();
        launcher.startedBytes.clear();
        EXPECT_FALSE(update->RunUpdater());
        EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("升级失败,尝试退出软件重来")});
        EXPECT_TRUE(launcher.startedBytes.isEmpty());
        // Whatever was downloaded is not left installed when it fails the check.
        EXPECT_FALSE(QFile::exists(context->AppFile(QStringLiteral("upsoft.exe"))));
    }
}

TEST_F(SelfUpdateTest, ResourcesAreFetchedOnceUnderTheirNames)
{
    Publish("6.0", kUpdater, DigestLine(kUpdater));
    rules->Write(QStringLiteral("kavrel/skin.jpg"), QByteArray("not a picture, kept anyway"));
    rules->Write(QStringLiteral("kavrel/sy_pic1.jpg"), QByteArray("\xFF\xD8\xFF\xE0 jpeg", 9));
    rules->Write(QStringLiteral("kavrel/sy_pic2.jpg"), QByteArray("<html>missing</html>"));
    // The skin is stored as skin.jss whatever its body. A sample picture is stored only when its
    // body is a picture, so sy_pic2's HTML leaves no file.
    update->FetchStartupResources(SelfUpdate::Resources::Skin);
    update->FetchStartupResources(SelfUpdate::Resources::SamplePictures);
    QFile skin(context->AppFile(QStringLiteral("skin.jss")));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
    EXPECT_EQ(skin.readAll(), QByteArray("not a picture, kept anyway"));
    EXPECT_TRUE(QFile::exists(context->AppFile(QStringLiteral("sy_pic1.jpg"))));
    // Stored under the name as given, with no case change to its extension.
    EXPECT_FALSE(QFile::exists(context->AppFile(QStringLiteral("sy_pic1.JPG"))));
    EXPECT_FALSE(QFile::exists(context->AppFile(QStringLiteral("sy_pic2.jpg"))));
    // Present files are not fetched again.
    sim->ClearLog();
    update->FetchStartupResources(SelfUpdate::Resources::Skin);
    update->FetchStartupResources(SelfUpdate::Resources::SamplePictures);
    QStringList paths;
    for (const QJsonValue &entry : sim->Log())
        paths << entry.toObject().value(QStringLiteral("path")).toString();
    EXPECT_EQ(paths, QStringList{QStringLiteral("/soft/kavrel/sy_pic2.jpg")});
}

// An installed copy reads the published version and says when it is newer,
// but never asks for, fetches or starts the updater, also when asked to run
// it or when the user would say yes.
TEST_F(SelfUpdateTest, InstalledCopyLeavesUpdatesToThePackageManager)
{
    const QString newer = QStringLiteral("发现新版本6.1，请通过系统的软件包管理器更新。");
    const struct {
        const char *check;
        QByteArray published;
        QString message; // empty: none
    } cases[] = {
        {"startup", "6.1", newer},
        {"startup", "6.0", QString()},
        {"startup", "abc", QString()},
        {"manual", "6.1", newer},
        {"manual", "6.0", QStringLiteral("现在已是最新版本：6.0")},
        // Compared as numbers: 10.0 is newer than 6.0 here.
        {"manual", "10", QStringLiteral("发现新版本10.0，请通过系统的软件包管理器更新。")},
        {"manual", QByteArray(), QStringLiteral("现在已是最新版本：6.0")},
        {"updater", "6.1", QString()},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.check) + " " + c.published.data();
        Publish(c.published, kUpdater, DigestLine(kUpdater), UpdateRoute::PackageManager);
        prompts.messages.clear();
        prompts.questions.clear();
        // Answering yes shows that even a willing user never gets the updater started on this
        // route.
        prompts.answer = true;
        launcher.startedBytes.clear();
        const QString check = QLatin1String(c.check);
        // One fixture serves all three calls. The manual check always passes "5.0" as the
        // installed version.
        const bool ends = check == QLatin1String("startup") ? update->StartupVersionCheck()
            : check == QLatin1String("manual")              ? update->ManualVersionCheck(QStringLiteral("5.0"))
                                                            : update->RunUpdater();
        EXPECT_FALSE(ends) << what;
        EXPECT_EQ(prompts.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << what;
        EXPECT_TRUE(prompts.questions.isEmpty()) << what;
        EXPECT_TRUE(launcher.startedBytes.isEmpty()) << what;
        // Neither the updater nor its digest was requested.
        EXPECT_FALSE(UpdaterWasAskedFor()) << what;
        EXPECT_FALSE(QFile::exists(context->AppFile(QStringLiteral("upsoft.exe")))) << what;
    }
}

TEST(SelfUpdateRoute, AnInstallationsBinFolderGoesToThePackageManager)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // Until share/applications beside it holds the program's entry, a bin folder takes the Updater
    // route.
    EXPECT_EQ(UpdateRouteOf(bin), UpdateRoute::Updater);
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("share/applications"))));
    QFile entry(prefix.filePath(QStringLiteral("share/applications/org.velmora.Velmora.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    EXPECT_EQ(UpdateRouteOf(bin), UpdateRoute::PackageManager);
    // The prefix itself is not a bin folder, so the entry inside it does not change its route.
    EXPECT_EQ(UpdateRouteOf(prefix.path()), UpdateRoute::Updater);
    // The version a build reports is the project's, not a file's.
    EXPECT_EQ(BuiltInVersion(), QStringLiteral(VELMORA_PROJECT_VERSION));
}
