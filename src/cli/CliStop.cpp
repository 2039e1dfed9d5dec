/*
 * Turns SIGINT and SIGTERM into the quit flag. The handler only records the signal in g_caught,
 * and a 50 ms Qt timer raises the flag, so the flag is never touched inside a handler. The timer
 * needs a running event loop. The constructor clears the record, and the destructor restores the
 * default handlers.
 */
#include "cli/CliStop.h"

#include "web/QuitFlag.h"

#include <QTextStream>

#include <csignal>

namespace velmora {

namespace {

volatile std::sig_atomic_t g_caught = 0;

extern "C" void NoteSignal(int signal)
{
    g_caught = signal;
    // A second signal is not waited for.
    std::signal(signal, SIG_DFL);
}

constexpr int kWatchMs = 50;

} // namespace

CliStop::CliStop(QuitFlag &quit) : m_quit(quit)
{
    g_caught = 0;
    std::signal(SIGINT, NoteSignal);
    std::signal(SIGTERM, NoteSignal);
    m_watch.setInterval(kWatchMs);
    QObject::connect(&m_watch, &QTimer::timeout, [this] {
        if (g_caught != 0 && !m_quit.load())
            m_quit = true;
    });
    m_watch.start();
}

CliStop::~CliStop()
{
    m_watch.stop();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int CliStop::Signal() const
{
    return int(g_caught);
}

void PrintReportWarnings(const QStringList &warnings, QTextStream &err)
{
    for (const QString &warning : warnings)
        err << "warning: " << warning << Qt::endl;
}

} // namespace velmora
