/*
 * Checks how the program chooses its folder. ChooseAppFolder takes the first place given, in this
 * order: the command line, then the environment, then the program's own folder unless that folder
 * is an installation, and last the user's data folder. IsInstalledProgramFolder decides what
 * counts as an installation: a folder named bin whose parent holds share/applications with the
 * entry named kDesktopEntryName. The helpers build such trees under a temporary root, which is
 * removed when the test ends.
 */
#include "app/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A tree of folders under a temporary root: "usr/bin" and, when installed,
// the desktop entry in "usr/share/applications".
QString MakeFolder(const QTemporaryDir &root, const QString &relative)
{
    const QString path = QDir(root.path()).filePath(relative);
    // A failed mkpath gives an empty path, so a later step sees no folder rather than a wrong one.
    return QDir().mkpath(path) ? path : QString();
}

bool PutDesktopEntry(const QTemporaryDir &root, const QString &prefix)
{
    // The entry goes under prefix/share/applications, which makes prefix/bin its sibling bin
    // folder. For example, "usr" marks usr/bin as installed.
    const QString applications = MakeFolder(root, prefix + QStringLiteral("/share/applications"));
    QFile entry(QDir(applications).filePath(QLatin1String(kDesktopEntryName)));
    // The entry only counts as written when the file opened and took at least one byte.
    return entry.open(QIODevice::WriteOnly) && entry.write("[Desktop Entry]\n") > 0;
}

} // namespace

TEST(AppFolder, TheFirstPlaceGivenWins)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString portable = MakeFolder(root, QStringLiteral("portable"));
    const QString installed = MakeFolder(root, QStringLiteral("usr/bin"));
    ASSERT_TRUE(PutDesktopEntry(root, QStringLiteral("usr")));
    const QString build = MakeFolder(root, QStringLiteral("build/bin"));
    // Neither data nor missing is created. The user data folder is still chosen as given, and a
    // program folder that does not exist falls through to it.
    const QString data = QDir(root.path()).filePath(QStringLiteral("home/.local/share/velmora"));
    const QString missing = QDir(root.path()).filePath(QStringLiteral("gone"));

    const struct {
        const char *name;
        AppFolderPlaces places;
        AppFolderSource source;
        QString folder;
    } cases[] = {
        {"command line first", {QStringLiteral("/given"), QStringLiteral("/env"), portable, data},
         AppFolderSource::CommandLine, QStringLiteral("/given")},
        {"then the environment", {QString(), QStringLiteral("/env"), portable, data}, AppFolderSource::Environment,
         QStringLiteral("/env")},
        {"a portable copy keeps its settings beside itself", {QString(), QString(), portable, data},
         AppFolderSource::ProgramFolder, portable},
        {"a bin folder of a build tree is portable too", {QString(), QString(), build, data},
         AppFolderSource::ProgramFolder, build},
        // Writable here (and for root under /usr), but an installation all the same.
        {"an installed program uses the user's data folder", {QString(), QString(), installed, data},
         AppFolderSource::UserDataFolder, data},
        {"a program folder that is not there", {QString(), QString(), missing, data}, AppFolderSource::UserDataFolder,
         data},
        {"no program folder known", {QString(), QString(), QString(), data}, AppFolderSource::UserDataFolder, data},
    };
    // The case name is streamed with each check, so a failure names its case and the remaining
    // cases still run.
    for (const auto &c : cases) {
        const AppFolderChoice choice = ChooseAppFolder(c.places);
        EXPECT_EQ(choice.source, c.source) << c.name;
        EXPECT_EQ(choice.folder, c.folder) << c.name;
    }
}

TEST(AppFolder, AnInstallationIsABinFolderBesideOurDesktopEntry)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(PutDesktopEntry(root, QStringLiteral("usr")));
    ASSERT_TRUE(PutDesktopEntry(root, QStringLiteral("opt/velmora")));
    // Another program's entry under other/share/applications shows that only our entry's name
    // makes other/bin an installation.
    const QString other = MakeFolder(root, QStringLiteral("other/share/applications"));
    QFile foreign(QDir(other).filePath(QStringLiteral("someone.else.desktop")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    const struct {
        const char *folder;
        bool installed;
    } cases[] = {
        {"usr/bin", true},
        {"usr/bin/", true},
        {"opt/velmora/bin", true},
        {"usr/lib", false},         // not a bin folder
        {"usr/share/bin", false},   // no entry under usr/share/share
        {"other/bin", false},       // another program's entry only
        {"elsewhere/bin", false},
    };
    for (const auto &c : cases) {
        // Every folder is created first, so a false answer never comes from a folder that does not
        // exist.
        const QString folder = MakeFolder(root, QString::fromLatin1(c.folder));
        EXPECT_EQ(IsInstalledProgramFolder(folder), c.installed) << c.folder;
    }
    EXPECT_FALSE(IsInstalledProgramFolder(QString()));
}
