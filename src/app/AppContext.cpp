#include "app/AppContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velmora {

QString ResolveAppFolder(const QString &commandLineFolder)
{
    QString folder = commandLineFolder;
    if (folder.isEmpty())
        folder = qEnvironmentVariable("VELMORA_APP_FOLDER");
    if (folder.isEmpty()) {
        const QString own = QCoreApplication::applicationDirPath();
        const QFileInfo info(own);
        if (!own.isEmpty() && info.isDir() && info.isWritable())
            folder = own;
    }
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

} // namespace velmora
