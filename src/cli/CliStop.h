#pragma once

#include <QStringList>
#include <QTimer>

class QTextStream;

namespace velmora {

class QuitFlag;

// SIGINT and SIGTERM stop velmora-cli as the window's stop does: the quit
// flag goes up, the item at hand is given up (a resume does it again), the
// journal stays, the run report is written, and the program ends with 128
// plus the signal's number (130, 143). While one lives, the first signal
// raises the flag; a second one ends the program at once.
class CliStop
{
public:
    explicit CliStop(QuitFlag &quit);
    ~CliStop();
    CliStop(const CliStop &) = delete;
    CliStop &operator=(const CliStop &) = delete;

    // The signal that came, 0 for none.
    int Signal() const;
    // 128 + the signal, or the code given when none came.
    int ExitCode(int otherwise) const { return Signal() != 0 ? 128 + Signal() : otherwise; }

private:
    QuitFlag &m_quit;
    QTimer m_watch; // a handler may only note the signal; the flag goes up here
};

// Each of the run report's warnings as a line "warning: TEXT".
void PrintReportWarnings(const QStringList &warnings, QTextStream &err);

} // namespace velmora
