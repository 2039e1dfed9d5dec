#pragma once

#include "ProgramRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

// Runs velmora-cli with the arguments and collects what it printed.
using CliRun = ProgramRun;

inline CliRun RunCliOnly(const QStringList &args)
{
    return RunProgram(QStringLiteral(VELMORA_CLI_PATH), args);
}

// Holds velmora-cli's clock at a local date and time for the programs that
// the test runs while it lives.
class FixedCliClock
{
public:
    explicit FixedCliClock(const QDateTime &now)
    {
        qputenv(kVariable, now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1());
    }
    ~FixedCliClock() { qunsetenv(kVariable); }
    FixedCliClock(const FixedCliClock &) = delete;
    FixedCliClock &operator=(const FixedCliClock &) = delete;

private:
    static constexpr char kVariable[] = "VELMORA_CLI_NOW";
};

// The upload file that an export run with these arguments writes (a bare
// file name lands in the app folder); empty for other commands.
inline QString UploadFileOfExport(const QStringList &args)
{
    if (!args.contains(QStringLiteral("export")))
        return QString();
    const auto value = [&args](const char *option) {
        const qsizetype at = args.indexOf(QLatin1String(option));
        return at >= 0 ? args.value(at + 1) : QString();
    };
    const QString csv = value("--csv");
    if (csv.isEmpty() || csv.contains(QLatin1Char('/')))
        return csv;
    return QDir(value("--app-folder")).filePath(csv);
}

// Runs velmora-cli with the arguments. After an export, "velmora-cli check"
// goes over the upload file it wrote: it must name the export's layout and
// find nothing but the findings given (lines past the layout and the rows).
inline CliRun RunCli(const QStringList &args, const QStringList &expectedCheckFindings = {})
{
    const CliRun run = RunCliOnly(args);
    const QString upload = UploadFileOfExport(args);
    if (upload.isEmpty() || !QFileInfo(upload).isFile())
        return run;
    const qsizetype layoutAt = args.indexOf(QStringLiteral("--layout"));
    const QString layout = layoutAt >= 0 ? args.value(layoutAt + 1) : QStringLiteral("5x");
    const CliRun check = RunCliOnly({QStringLiteral("check"), upload});
    const QStringList lines = QString::fromUtf8(check.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString named = layout == QLatin1String("auction") ? layout : layout.left(1) + QStringLiteral(".x");
    EXPECT_EQ(lines.value(0), QStringLiteral("layout: ") + named) << upload.toStdString();
    EXPECT_EQ(lines.mid(2), expectedCheckFindings) << check.out.toStdString();
    EXPECT_EQ(check.exitCode, expectedCheckFindings.isEmpty() ? 0 : 1) << check.err.toStdString();
    return run;
}
