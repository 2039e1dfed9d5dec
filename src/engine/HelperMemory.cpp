/*
 * Records, by process id, the anonymous resident memory of every descendant of this process. On
 * Linux it walks /proc: ChildrenOf reads each thread's children list, ResidentBytes parses the
 * RssAnon line of the status file, and ReadHelperMemory follows the tree from this process down.
 * Elsewhere the map is left empty and false is returned.
 */
#include "engine/HelperMemory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace velmora {

#ifdef Q_OS_LINUX

namespace {

QByteArray ReadProcFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened, as when the process has just exited, reads as empty and so
    // gives no children and no memory.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes started by any thread of the process.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // Each thread's children file lists only the children that thread started, so every thread is
    // read.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray listed = ReadProcFile(tasks.filePath(task + QStringLiteral("/children")));
        for (const QByteArray &part : listed.split(' ')) {
            // toLongLong gives 0 for an empty or unreadable piece, such as the one after a
            // trailing space, so the check drops it.
            if (const qint64 child = part.trimmed().toLongLong(); child > 0)
                children << child;
        }
    }
    return children;
}

// The process's anonymous resident memory: what it made for itself (pages,
// scripts, pictures), not the program files it shares with the others.
qint64 ResidentBytes(qint64 pid)
{
    const QByteArray status = ReadProcFile(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("\nRssAnon:");
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at + 1);
    // at is the newline before the 9-character "RssAnon:", so the value starts past it;
    // "\nRssAnon:\t  1234 kB" trims to "1234 kB".
    const QByteArray kb = status.mid(at + 10, end < 0 ? -1 : end - at - 10).trimmed();
    // The figure is in kB: "1234 kB" gives 1234 * 1024 = 1263616 bytes.
    return kb.left(kb.indexOf(' ')).toLongLong() * 1024;
}

} // namespace

bool ReadHelperMemory(QHash<qint64, qint64> *bytesByProcess)
{
    bytesByProcess->clear();
    QList<qint64> pending = ChildrenOf(getpid());
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        // A process already recorded is neither read nor expanded again, so a pid listed twice
        // counts once.
        if (bytesByProcess->contains(pid))
            continue;
        bytesByProcess->insert(pid, ResidentBytes(pid));
        pending += ChildrenOf(pid);
    }
    return true;
}

#else

bool ReadHelperMemory(QHash<qint64, qint64> *bytesByProcess)
{
    bytesByProcess->clear();
    return false;
}

#endif

} // namespace velmora
