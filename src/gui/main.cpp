#include "app/AppContext.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // The embedded browser needs shared GL contexts, and its sandbox cannot
    // start for the root user.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    // Message boxes and the secondary windows speak Chinese too.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    QApplication::setFont(font);

    QString appFolder;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--app-folder"));
    if (at >= 0 && at + 1 < args.size())
        appFolder = args.at(at + 1);

    velmora::MainWindow window(velmora::ResolveAppFolder(appFolder));
    velmora::AppController controller(window);

    // The start-up sequence runs before the window shows; taking an update
    // there ends the program before the window ever appears.
    if (!controller.RunStartup())
        return 0;

    window.show();
    return app.exec();
}
