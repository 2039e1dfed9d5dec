/*
 * Runs the CLI at its build-time path with the given arguments and returns its exit code and both
 * output streams, with exit code -1 after a timeout or crash.
 */
#pragma once

#include <QProcess>
#include <QStringList>

// Runs velmora-cli with the arguments and collects what it printed.
struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun RunCli(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_CLI_PATH), args);
    CliRun run;
    // After 60 seconds the process is killed and reaped, and the run comes back with -1 and empty
    // output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

