#include "app/AppContext.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));

    QString appFolder;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--app-folder"));
    if (at >= 0 && at + 1 < args.size())
        appFolder = args.at(at + 1);

    velmora::MainWindow window(velmora::ResolveAppFolder(appFolder));
    window.show();
    return app.exec();
}
