#include "app/AppFolder.h"
#include "app/SelfUpdate.h"
#include "gui/AppController.h"
#include "gui/GuiLog.h"
#include "gui/LogFile.h"
#include "gui/MainWindow.h"
#include "gui/QtTranslations.h"
#include "engine/EngineSandbox.h"
#include "sources/ProgramState.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFont>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <optional>


namespace {

const char kUsage[] = "usage: velmora [--app-folder DIR]\n"
                      "  --app-folder DIR  settings, downloads and output beside them in DIR\n"
                      "  --help            this text\n"
                      "  --version         the program's version\n";

// The command line, read before any window or display is needed: an exit
// code when the program is only to answer (help, version, a wrong option).
std::optional<int> AnswerCommandLine(int argc, char *argv[], QString *appFolder)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // Qt's own options ("-platform offscreen", "-style fusion", ...) go on
    // to QApplication untouched.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "style", "stylesheet",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "display", "session"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption folder(QStringLiteral("app-folder"), QString(), QStringLiteral("DIR"));
    parser.addOptions({help, version, folder});
    if (!parser.parse(args)) {
        std::fprintf(stderr, "velmora: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("velmora %s\n", qPrintable(velmora::BuiltInVersion()));
        return 0;
    }
    *appFolder = parser.value(folder);
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QString appFolder;
    if (const std::optional<int> answered = AnswerCommandLine(argc, argv, &appFolder))
        return *answered;

    // The embedded browser needs shared GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    velmora::AllowEngineWithoutSandboxForRoot();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    // Message boxes and the secondary windows speak Chinese too.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    QApplication::setFont(font);

    const QString folder = velmora::ResolveAppFolder(appFolder);
    // Everything the program's layers log, failed requests included, goes
    // to the app folder's log, kept small.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
    velmora::LogFile::Install(QDir(folder).filePath(QStringLiteral("velmora.log")));
    // Qt's own dialogs and buttons as well.
    velmora::InstallQtTranslations(app);

    velmora::MainWindow window(folder);
    if (!window.Context().SettingsError().isEmpty()) {
        // Better no start at all than one against addresses nobody chose.
        qCCritical(lcGui).noquote() << "the settings file cannot be read:" << window.Context().SettingsPath();
        QMessageBox::critical(nullptr, QStringLiteral("Velmora"),
                              QStringLiteral("设置文件无法读取，请检查或删除该文件后再启动软件：\n")
                                  + window.Context().SettingsPath());
        return 2;
    }
    velmora::AppController controller(window);

    // The start-up sequence runs before the window shows; taking an update
    // there ends the program before the window ever appears.
    if (!controller.RunStartup())
        return 0;

    window.show();
    // Once the window shows: an export that its closing cut short.
    QMetaObject::invokeMethod(&controller, &velmora::AppController::OfferToContinueExport, Qt::QueuedConnection);
    return app.exec();
}
