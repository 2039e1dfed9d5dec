#include "app/ActionWorker.h"
#include "app/AppContext.h"
#include "cli/CliCommands.h"
#include "web/BrowserBridge.h"

#ifdef VELMORA_CLI_BROWSER
#include "cli/CliBrowserBridge.h"
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

void PrintUsage(QTextStream &err)
{
    err << "usage: velmora-cli [--app-folder DIR] [--verbose] COMMAND [ARGS]\ncommands:\n";
    for (const CliCommand &command : CliCommands())
        err << "  " << command.usage << '\n';
    err.flush();
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef VELMORA_CLI_BROWSER
    const std::unique_ptr<QGuiApplication> application = CliBrowserBridge::MakeApplication(argc, argv);
    QGuiApplication &app = *application;
#else
    // The watermark text needs the fonts of a GUI application; no window
    // is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#endif
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);

    QStringList args = app.arguments().mid(1);
    QString appFolder;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--app-folder") && !args.isEmpty()) {
            appFolder = args.takeFirst();
        } else if (option == QLatin1String("--verbose")) {
            // Every layer's debug messages (failed requests with their
            // reasons, the crawl's route) on standard error.
            QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
        } else {
            PrintUsage(err);
            return 2;
        }
    }
    if (args.isEmpty()) {
        PrintUsage(err);
        return 2;
    }
    const QString name = args.takeFirst();
    const CliCommand *command = nullptr;
    for (const CliCommand &candidate : CliCommands()) {
        if (name == QLatin1String(candidate.name))
            command = &candidate;
    }
    if (!command) {
        PrintUsage(err);
        return 2;
    }

    AppContext context(ResolveAppFolder(appFolder));
    if (!context.SettingsError().isEmpty()) {
        err << "velmora-cli: " << context.SettingsError() << Qt::endl;
        return 2;
    }
#ifdef VELMORA_CLI_BROWSER
    CliBrowserBridge bridge(context.Web());
#else
    NoBrowserBridge bridge;
#endif
    context.Web().bridge = &bridge;

    int exitCode = 0;
    ActionWorker worker;
    QTimer::singleShot(0, &app, [&] {
        worker.Start([&] { exitCode = command->run(context, args, out, err); },
                     [&] { QCoreApplication::quit(); });
    });
    app.exec();
    worker.Join();
    if (exitCode == 2)
        PrintUsage(err);
    return exitCode;
}
