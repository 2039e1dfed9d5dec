/*
 * Checks the built package by unpacking it once with dpkg-deb into a temporary root and inspecting
 * the result, without installing it. The fixture's suite setup does the unpacking and records
 * success in s_unpacked, and every test asserts on that flag first. The package path comes from
 * the build as a macro. The tests check the file list, check that the unpacked CLI reports the
 * package's Version field, and check that a CLI run against the simulator takes its settings from
 * the user's data folder and writes nothing into the unpacked tree.
 */
#include "MarketSim.h"
#include "ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Unpacking and the first start of the unpacked programs may take a while.
constexpr int kWaitMs = 120000;

// Lists every file under folder, hidden ones included, as sorted relative paths, so two listings
// compare equal whatever the traversal order.
QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The package unpacked once into a temporary root, as dpkg would lay it
// out under "/", without installing anything on the machine.
class Package : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // s_unpacked is false if the temporary folder could not be made or dpkg-deb exits
        // non-zero. The folder is allocated on the heap so that it lives for the whole suite.
        s_root = new QTemporaryDir;
        s_unpacked = s_root->isValid()
            && RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), QStringLiteral(VELMORA_PACKAGE_FILE), s_root->path()},
                          kWaitMs)
                       .exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }
    // When unpacking failed, every test stops at once and reports the package path.
    void SetUp() override { ASSERT_TRUE(s_unpacked) << VELMORA_PACKAGE_FILE; }

    // Maps a package-relative path into the temporary root.
    static QString Path(const QString &relative) { return QDir(s_root->path()).filePath(relative); }
    static QString Cli() { return Path(QStringLiteral("usr/bin/velmora-cli")); }

    static QTemporaryDir *s_root;
    static bool s_unpacked;
};

QTemporaryDir *Package::s_root = nullptr;
bool Package::s_unpacked = false;

} // namespace

TEST_F(Package, HoldsBothProgramsAndWhatTheDesktopNeedsButNotMarketsim)
{
    const QStringList files = FilesUnder(s_root->path());
    for (const char *expected :
         {"usr/bin/velmora", "usr/bin/velmora-cli", "usr/share/applications/org.velmora.Velmora.desktop",
          "usr/share/metainfo/org.velmora.Velmora.metainfo.xml",
          "usr/share/icons/hicolor/scalable/apps/org.velmora.Velmora.svg",
          "usr/share/icons/hicolor/16x16/apps/org.velmora.Velmora.png",
          "usr/share/icons/hicolor/48x48/apps/org.velmora.Velmora.png",
          "usr/share/icons/hicolor/256x256/apps/org.velmora.Velmora.png", "usr/share/man/man1/velmora-cli.1.gz",
          "usr/share/man/man1/velmora.1.gz", "usr/share/doc/velmora/copyright", "usr/share/doc/velmora/changelog.gz"})
        EXPECT_TRUE(files.contains(QLatin1String(expected))) << expected;
    // Every file must sit under usr/, and none may belong to the simulator.
    for (const QString &file : files) {
        EXPECT_FALSE(file.contains(QLatin1String("marketsim"))) << file.toStdString();
        EXPECT_TRUE(file.startsWith(QLatin1String("usr/"))) << file.toStdString();
    }
    EXPECT_TRUE(QFileInfo(Cli()).isExecutable());
}

TEST_F(Package, TheUnpackedCliSaysThePackagesVersion)
{
    // dpkg-deb -f prints the package's Version control field, which is the value the CLI must
    // report.
    const ProgramRun field = RunProgram(QStringLiteral("dpkg-deb"),
                                 {QStringLiteral("-f"), QStringLiteral(VELMORA_PACKAGE_FILE), QStringLiteral("Version")});
    ASSERT_EQ(field.exitCode, 0) << field.err.data();
    const ProgramRun version = RunProgram(Cli(), {QStringLiteral("--version")}, kWaitMs);
    ASSERT_EQ(version.exitCode, 0) << version.err.data();
    // The CLI answers with its name and then the version, both compared with line endings trimmed.
    EXPECT_EQ(version.out.trimmed(), "velmora-cli " + field.out.trimmed());
}

// Unpacked under a root of its own, the program counts as installed (its
// desktop entry lies beside bin/): without --app-folder its settings come
// from the user's data folder, where marketsim's velmora.ini is put, and
// nothing is written beside the program.
TEST_F(Package, TheUnpackedCliCollectsWithTheUsersDataFolder)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = QDir(home.path()).filePath(QStringLiteral("data"));
    const QString appFolder = QDir(data).filePath(QStringLiteral("velmora"));
    ASSERT_TRUE(QDir().mkpath(appFolder));
    // The simulator builds an app folder for itself. Only its ini file is copied, into the user's
    // data folder, where the CLI is expected to look.
    ASSERT_TRUE(QFile::copy(QDir(sim.MakeAppFolder(2000, 4000)).filePath(QStringLiteral("velmora.ini")),
                            QDir(appFolder).filePath(QStringLiteral("velmora.ini"))));
    // This listing is compared with one taken after the run, to show that nothing was written into
    // the unpacked tree.
    const QStringList before = FilesUnder(Path(QStringLiteral("usr")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The app-folder variable is removed and HOME and XDG_DATA_HOME point into the temporary home,
    // so the CLI can find its settings only through the user's data folder.
    env.remove(QStringLiteral("VELMORA_APP_FOLDER"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    const QString item = sim.Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=613194640673");
    const ProgramRun run = RunProgram(Cli(), {QStringLiteral("collect"), item}, kWaitMs, env);
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    // The output must be exactly the line for the one collected item followed by the summary line,
    // with blank lines ignored.
    EXPECT_EQ(QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("网址ID:613194640673：芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙"),
                           QStringLiteral("网址采集完成，成功采集1条记录，重复记录0条")}));
    EXPECT_EQ(FilesUnder(Path(QStringLiteral("usr"))), before);
}
