/*
 * Sends Qt messages whose category starts with "velmora." into a size-limited log file, and passes
 * every other message to the handler that was installed before. One function-local LogState holds
 * the path, the limit and that earlier handler. Install fills it and registers Handle only once;
 * Uninstall puts the earlier handler back. Handle checks the category prefix, then, under the
 * mutex, formats the text with Line and gives it to Append, which moves the file aside before
 * writing when the new line would take it past the limit.
 */
#include "gui/LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace velmora {

namespace {

// Shared by every thread that logs. The mutex keeps Install from changing the path or the limit
// while a line is being written.
struct LogState
{
    QMutex mutex;
    QString path;
    qint64 maxBytes = LogFile::kDefaultMaxBytes;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

LogState &State()
{
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe, so logging may start from any thread.
    static LogState state;
    return state;
}

const char *LevelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        break;
    }
    return "fatal";
}

void Append(LogState &state, const QByteArray &line)
{
    QFile file(state.path);
    // With the limit at 1024, a 1000-byte file and a 50-byte line, the file becomes the ".1" file
    // and the line starts a new one. The exists() test keeps a missing file from being renamed
    // when a single line is longer than the limit.
    if (file.size() + line.size() > state.maxBytes && file.exists()) {
        const QString older = state.path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(state.path, older);
    }
    QFile out(state.path);
    if (out.open(QIODevice::Append))
        out.write(line);
}

void Handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogState &state = State();
    // 8 is the length of "velmora.". A null category never counts as ours. Other messages reach
    // the earlier handler only if one existed.
    const bool ours = context.category && qstrncmp(context.category, "velmora.", 8) == 0;
    if (!ours) {
        if (state.previous)
            state.previous(type, context, text);
        return;
    }
    QMutexLocker lock(&state.mutex);
    Append(state, LogFile::Line(type, context.category, text));
}

} // namespace

QByteArray LogFile::Line(QtMsgType type, const char *category, const QString &text)
{
    QString flat = text;
    // Newlines become spaces, so each message stays on one log line.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8() + ' '
         + QByteArray(category) + ' ' + LevelName(type) + ": " + flat.toUtf8() + '\n';
}

void LogFile::Install(const QString &path, qint64 maxBytes)
{
    LogState &state = State();
    QMutexLocker lock(&state.mutex);
    state.path = path;
    // The limit is at least 1024 bytes: a request for 500 gives 1024.
    state.maxBytes = qMax<qint64>(1024, maxBytes);
    if (!state.installed) {
        state.previous = qInstallMessageHandler(Handle);
        state.installed = true;
    }
}

void LogFile::Uninstall()
{
    LogState &state = State();
    QMutexLocker lock(&state.mutex);
    if (state.installed)
        qInstallMessageHandler(state.previous);
    state.installed = false;
}

} // namespace velmora
