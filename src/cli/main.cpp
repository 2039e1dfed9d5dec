#include "app/ActionWorker.h"
#include "app/AppFolder.h"
#include "app/SelfUpdate.h"
#include "cli/CliArgs.h"
#include "cli/CliCommands.h"
#include "sources/ProgramState.h"
#include "web/BrowserBridge.h"

#ifdef VELMORA_CLI_BROWSER
#include "cli/CliBrowserBridge.h"
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

using namespace velmora;

namespace {

const CliCommand *CommandNamed(const QString &name)
{
    for (const CliCommand &command : CliCommands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

// A command line that cannot run: one line naming what is wrong, and the
// usage to follow.
int RefuseCommandLine(QTextStream &err, const QString &reason, const QString &usage)
{
    err << "velmora-cli: " << reason << '\n' << usage;
    err.flush();
    return kExitWrongArguments;
}

QString ProgramUsage()
{
    return QStringLiteral("usage: velmora-cli [--app-folder DIR] [--verbose] COMMAND [OPTIONS] [ARGUMENTS]\n"
                          "velmora-cli --help lists the commands.\n");
}

// Reads the command line into program, command and commandLine. An exit
// code when the program ends here (help, version, a line that cannot run),
// else nothing.
std::optional<int> ReadCommandLine(const QStringList &arguments, QTextStream &out, QTextStream &err,
                                   CliProgramArgs &program, const CliCommand *&command,
                                   QCommandLineParser &commandLine)
{
    QString problem;
    if (!ParseProgramArgs(arguments, &program, &problem))
        return RefuseCommandLine(err, problem, ProgramUsage());
    if (program.help) {
        out << CliProgramHelp();
        return kExitDone;
    }
    if (program.version) {
        out << "velmora-cli " << BuiltInVersion() << Qt::endl;
        return kExitDone;
    }
    if (program.command.isEmpty())
        return RefuseCommandLine(err, QStringLiteral("no command given"), ProgramUsage());
    command = CommandNamed(program.command);
    if (!command)
        return RefuseCommandLine(err, QStringLiteral("unknown command '%1'").arg(program.command), ProgramUsage());
    if (!ParseCommandArgs(*command, program.commandArgs, commandLine, &problem))
        return RefuseCommandLine(err, problem, CliUsageLine(*command) + QLatin1Char('\n'));
    if (AsksForHelp(commandLine)) {
        out << CliCommandHelp(*command);
        return kExitDone;
    }
    return std::nullopt;
}

// Runs the command on a worker while this thread serves what it asks of the
// browser; its exit code.
int RunCommand(QGuiApplication &app, const CliProgramArgs &program, const CliCommand &command,
               const QCommandLineParser &commandLine, QTextStream &out, QTextStream &err)
{
    if (program.verbose) {
        // Every layer's debug messages (failed requests with their
        // reasons, the crawl's route) on standard error.
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*=true"));
    }

    ProgramState context(ResolveAppFolder(program.appFolder));
    if (!context.SettingsError().isEmpty()) {
        err << "velmora-cli: " << context.SettingsError() << Qt::endl;
        return kExitUnreadableSettings;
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
        worker.Start([&] { exitCode = command.run(context, CliArgs(commandLine), out, err); },
                     [&] { QCoreApplication::quit(); });
    });
    app.exec();
    worker.Join();
    if (exitCode == kExitWrongArguments) {
        err << CliUsageLine(command) << Qt::endl;
    }
    return exitCode;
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

    CliProgramArgs program;
    const CliCommand *command = nullptr;
    QCommandLineParser commandLine;
    if (const std::optional<int> ended = ReadCommandLine(app.arguments(), out, err, program, command, commandLine))
        return *ended;
    return RunCommand(app, program, *command, commandLine, out, err);
}
