/*
 * Gathers the command-line folder, the VELMORA_APP_FOLDER variable, the program's folder and the
 * user data location, lets ChooseAppFolder pick one, creates it and returns its absolute path.
 */
#include "app/AppContext.h"

#include "app/AppFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace velmora {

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
