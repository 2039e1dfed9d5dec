#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// What a program run by a test printed and how it ended.
struct ProgramRun
{
    int exitCode = -1; // -1 when it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end, killing it after timeoutMs.
inline ProgramRun RunProgram(const QString &program, const QStringList &args, int timeoutMs = 60000,
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProgramRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
