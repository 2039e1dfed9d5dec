#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora {

// The window's log: every message of the program's logging categories goes
// to "velmora.log" in the app folder, one line each with time, category and
// level. Past maxBytes the file becomes "velmora.log.1" (replacing an older
// one) and a new one starts, so the log never holds more than about twice
// that. Messages of other categories keep going where they went before.
class LogFile
{
public:
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;

    // Installs the message handler; any thread may log afterwards.
    static void Install(const QString &path, qint64 maxBytes = kDefaultMaxBytes);
    // Removes it again (tests).
    static void Uninstall();
    // One line as the log writes it.
    static QByteArray Line(QtMsgType type, const char *category, const QString &text);
};

} // namespace velmora
