/*
 * Decides where settings live: IsInstalledProgramFolder recognises an installation's bin folder by
 * the desktop entry in ../share/applications, ChooseAppFolder asks the places in fixed priority,
 * and ResolveAppFolder feeds it the running program's places and creates the result.
 */
#include "app/AppFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora {

bool IsInstalledProgramFolder(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return false;
    const QDir bin(programFolder);
    // Only a folder named exactly bin counts: /opt/velmora/bin is installed when
    // /opt/velmora/share/applications holds the entry as a file, /opt/velmora/lib never is.
    if (bin.dirName() != QLatin1String("bin"))
        return false;
    const QString entry = QStringLiteral("../share/applications/") + QLatin1String(kDesktopEntryName);
    return QFileInfo(bin.filePath(entry)).isFile();
}

AppFolderChoice ChooseAppFolder(const AppFolderPlaces &places)
{
    if (!places.commandLine.isEmpty())
        return {places.commandLine, AppFolderSource::CommandLine};
    if (!places.environment.isEmpty())
        return {places.environment, AppFolderSource::Environment};
    const QFileInfo own(places.programFolder);
    // An empty, missing, read-only or installed program folder falls through to the user data
    // folder.
    if (!places.programFolder.isEmpty() && own.isDir() && own.isWritable()
        && !IsInstalledProgramFolder(places.programFolder))
        return {places.programFolder, AppFolderSource::ProgramFolder};
    return {places.userDataFolder, AppFolderSource::UserDataFolder};
}

QString ResolveAppFolder(const QString &commandLineFolder)
{
    AppFolderPlaces places;
    places.commandLine = commandLineFolder;
    places.environment = qEnvironmentVariable("VELMORA_APP_FOLDER");
    places.programFolder = QCoreApplication::applicationDirPath();
    places.userDataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString folder = ChooseAppFolder(places).folder;
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

} // namespace velmora
