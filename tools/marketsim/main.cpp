// marketsim: serves the marketplace hosts and the rules server on loopback
// addresses for tests, the demo and benchmarks.

#include "Catalog.h"
#include "SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringEncoder>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// How often a server started with --parent looks whether its parent is gone.
constexpr int kParentPollMs = 200;

// Ends the server when the process that started it is gone, also when that
// process died without a word (a test that _exits after a sanitizer
// report): an orphan gets another parent, which a poll notices. (A death
// signal from the kernel would come when the parent's starting thread ends,
// not the parent, so it is not used.)
bool endWithParent(QCoreApplication &app, pid_t parent)
{
    if (::getppid() != parent)
        return false;
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&app, parent] {
        if (::getppid() != parent)
            app.quit();
    });
    poll->start(kParentPollMs);
    return true;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "marketsim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marketsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the marketplace hosts and the rules server."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port for all hosts; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption catalogOption(QStringLiteral("catalog"), QStringLiteral("Catalog JSON file."), QStringLiteral("FILE"));
    const QCommandLineOption rulesOption(QStringLiteral("rules"), QStringLiteral("Folder served at /soft/ on the rules host."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption latencyOption(QStringLiteral("latency"), QStringLiteral("Delay every answer by MS milliseconds."),
                                           QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption iniOption(QStringLiteral("write-ini"), QStringLiteral("Write the [endpoints] settings to FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption parentOption(QStringLiteral("parent"),
                                          QStringLiteral("End when process PID, which started this one, is gone."),
                                          QStringLiteral("PID"));
    parser.addOptions({portOption, catalogOption, rulesOption, latencyOption, iniOption, parentOption});
    parser.process(app);
    if (parser.isSet(parentOption)) {
        bool numeric = false;
        const qint64 parent = parser.value(parentOption).toLongLong(&numeric);
        if (!numeric || parent < 1)
            return fail(QStringLiteral("--parent must be a process id"));
        if (!endWithParent(app, pid_t(parent)))
            return fail(QStringLiteral("the process that started marketsim is gone"));
    }

    // Every marketplace page and rule page goes out as GBK.
    if (!QStringEncoder("GBK").isValid())
        return fail(QStringLiteral("this Qt build has no GBK codec (Qt needs ICU)"));

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    const int latency = parser.value(latencyOption).toInt(&ok);
    if (!ok || latency < 0)
        return fail(QStringLiteral("--latency must be a number of milliseconds"));
    if (!parser.isSet(catalogOption))
        return fail(QStringLiteral("--catalog FILE is required"));
    if (!parser.isSet(rulesOption))
        return fail(QStringLiteral("--rules DIR is required"));
    const QString rulesDir = parser.value(rulesOption);
    if (!QFileInfo(rulesDir).isDir())
        return fail(QStringLiteral("rules folder %1 does not exist").arg(rulesDir));

    QStringList errors;
    auto catalog = Catalog::load(parser.value(catalogOption), &errors);
    if (!catalog)
        return fail(QStringLiteral("bad catalog:\n  ") + errors.join(QStringLiteral("\n  ")));

    SimServer sim(std::move(*catalog), rulesDir);
    sim.setLatency(latency);
    QString error;
    if (!sim.start(quint16(port), &error))
        return fail(error);
    if (parser.isSet(iniOption) && !sim.writeIni(parser.value(iniOption), &error))
        return fail(error);

    quitOnSignals(app);
    // Whoever started us waits for this line to learn the port.
    std::printf("%s\n", qPrintable(sim.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
