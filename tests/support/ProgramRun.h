#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>

// What a program run by a test printed and how it ended, and what memory it
// and the processes it started (a browser's, say) took at their peaks.
struct ProgramRun
{
    int exitCode = -1; // -1 when it crashed or did not end in time
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
    // Each process's high-water mark of resident memory in KiB, by process
    // id, the program first. Looked at every few milliseconds while the
    // program runs, so what a process gained in its last moments may be
    // missing; empty where the system does not tell (only Linux does).
    QMap<qint64, qint64> peakKb;
    qint64 programPid = 0;

    // The program's own peak.
    qint64 ProgramPeakKb() const { return peakKb.value(programPid); }
    // The largest peak of any one process.
    qint64 LargestPeakKb() const
    {
        qint64 largest = 0;
        for (const qint64 kb : peakKb)
            largest = std::max(largest, kb);
        return largest;
    }
    // The peaks added up: more than the processes ever held at once.
    qint64 TreePeakKb() const
    {
        qint64 total = 0;
        for (const qint64 kb : peakKb)
            total += kb;
        return total;
    }
};

namespace program_run_detail {

inline QByteArray ReadProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes started by any thread of the process.
inline QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray &part : ReadProcFile(tasks.filePath(task + QStringLiteral("/children"))).split(' ')) {
            if (const qint64 child = part.trimmed().toLongLong(); child > 0)
                children << child;
        }
    }
    return children;
}

// VmHWM, the process's high-water mark of resident memory, in KiB; 0 when
// the process is gone.
inline qint64 HighWaterKb(qint64 pid)
{
    const QByteArray status = ReadProcFile(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("\nVmHWM:");
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at + 1);
    const QByteArray value = status.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed();
    return value.left(value.indexOf(' ')).toLongLong();
}

// Raises each peak of the program's process tree to what it is now.
inline void SamplePeaks(qint64 root, QMap<qint64, qint64> &peaks)
{
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        if (const qint64 kb = HighWaterKb(pid); kb > 0)
            peaks[pid] = std::max(peaks.value(pid), kb);
        pending += ChildrenOf(pid);
    }
}

} // namespace program_run_detail

// Runs the program to its end, killing it after timeoutMs; in the working
// folder when one is given, else in the test's own.
inline ProgramRun RunProgram(const QString &program, const QStringList &args, int timeoutMs = 60000,
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                             const QString &workingFolder = QString())
{
    // Often enough that a browser's process which grows for a second is seen.
    constexpr int kSampleMs = 20;
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    ProgramRun run;
    if (!process.waitForStarted(timeoutMs))
        return run;
    run.programPid = process.processId();
    bool finished = false;
    while (!finished && clock.elapsed() < timeoutMs) {
        program_run_detail::SamplePeaks(run.programPid, run.peakKb);
        finished = process.waitForFinished(kSampleMs) || process.state() == QProcess::NotRunning;
    }
    run.elapsedMs = clock.elapsed();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
