#pragma once

// The rows of the hostile tables of velmora-cli's file-reading commands: each
// row prepares a folder of its own (an app folder, inputs, an output folder),
// runs one command, and holds it to its exit code, a message that says what
// went wrong, a time bound and a bound on the program's peak memory.
#include "CliRun.h"
#include "Confinement.h"
#include "HostileBounds.h"
#include "MarketSim.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

namespace hostile {

// What start-up and a busy machine may add to any row.
constexpr int kSlackMs = 15000;

// Search shop items the open platform answers, with a picture or two each.
inline const QStringList kItems = {QStringLiteral("890000000001"), QStringLiteral("890000000002"),
                                   QStringLiteral("890000000003"), QStringLiteral("890000000004"),
                                   QStringLiteral("890000000005"), QStringLiteral("890000000006")};

struct Box
{
    QTemporaryDir root;
    MarketSim *sim = nullptr;
    QString app;
    QProcess *other = nullptr; // a second program a row runs beside the first

    ~Box()
    {
        if (other) {
            other->kill();
            other->waitForFinished();
            delete other;
        }
    }
    QString Path(const QString &relative) const { return QDir(root.path()).filePath(relative); }
    QString AppFile(const char *name) const { return QDir(app).filePath(QLatin1String(name)); }
    void Write(const QString &path, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(WriteBytes(path, bytes)) << path.toStdString();
    }
    // in/list.txt with the items' addresses; out/u.csv is the upload file.
    QString List() const { return Path(QStringLiteral("in/list.txt")); }
    QString Csv() const { return Path(QStringLiteral("out/u.csv")); }
    QString Pictures() const { return Path(QStringLiteral("out/u")); }
    QString Journal() const { return Csv() + QStringLiteral(".journal"); }
    void WriteList(const QStringList &items = kItems) const
    {
        QByteArray lines;
        for (const QString &item : items)
            lines += (sim->Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=") + item + QStringLiteral("\r\n")).toLatin1();
        Write(List(), lines);
    }
    QStringList Export(const QStringList &more = {}) const
    {
        return QStringList{QStringLiteral("export"), QStringLiteral("--list"), List(), QStringLiteral("--csv"), Csv()}
               + more;
    }
    QStringList Cli(const QStringList &args) const { return QStringList{QStringLiteral("--app-folder"), app} + args; }
};

struct Row
{
    const char *name;
    std::function<void(Box &)> prepare;
    std::function<QStringList(const Box &)> args; // after "--app-folder APP"
    int exitCode;
    const char *said; // in what the program printed, either stream
    int maxMs;        // the row's own time bound
    qint64 maxKb;     // the program's peak memory
    std::function<void(Box &, const CliRun &)> check = nullptr;
};

inline void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

inline std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// The row runs confined to its box: nothing may appear or change outside
// the app folder and the output folder.
inline void RunRow(const Row &row, MarketSim *sim)
{
    Box box;
    box.sim = sim;
    ASSERT_TRUE(box.root.isValid());
    for (const char *folder : {"app", "in", "out"})
        ASSERT_TRUE(QDir().mkpath(box.Path(QLatin1String(folder))));
    box.app = box.Path(QStringLiteral("app"));
    ASSERT_TRUE(QFile::copy(QDir(sim->MakeAppFolder(1000, 2000)).filePath(QStringLiteral("velmora.ini")),
                            box.AppFile("velmora.ini")));
    Confinement confined(box.root.path());
    row.prepare(box);
    if (::testing::Test::HasFatalFailure())
        return;
    confined.NoteContents();
    const int boundMs = TimeBoundMs(row.maxMs) + kSlackMs;
    const qint64 boundKb = PeakBoundKb(row.maxKb);
    const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH), box.Cli(row.args(box)), boundMs,
                                  confined.Environment(), confined.WorkingFolder());
    std::cout << row.name << ": " << run.elapsedMs << " ms of " << boundMs << ", " << run.ProgramPeakKb() / 1024
              << " MB of " << boundKb / 1024 << std::endl;
    ASSERT_NE(run.exitCode, -1) << "crashed or still running after " << boundMs << " ms";
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.right(3000).toStdString();
    EXPECT_TRUE(run.out.contains(row.said) || run.err.contains(row.said))
        << "expected \"" << row.said << "\" in:\n" << (run.out.right(1500) + run.err.right(1500)).toStdString();
    EXPECT_LE(run.elapsedMs, boundMs);
    if (!run.peakKb.isEmpty()) { // only where the system tells
        EXPECT_LE(run.ProgramPeakKb(), boundKb);
    }
    confined.ExpectWrittenOnlyIn({QStringLiteral("app"), QStringLiteral("out")});
    if (row.check)
        row.check(box, run);
}

// Starts an export of the items and kills it once its journal names `steps`
// positions; the open platform answers slowly enough for that.
inline void InterruptedExport(Box &box, int steps, const QStringList &more = {})
{
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.host = QStringLiteral("127.0.0.8");
    slow.ms = 40;
    box.sim->AddFault(slow);
    box.WriteList();
    QProcess process;
    process.start(QStringLiteral(VELMORA_CLI_PATH), box.Cli(box.Export(more)));
    ASSERT_TRUE(process.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (!process.waitForFinished(5)) {
        if (QFile::exists(box.Journal()) && ReadBytesOrEmpty(box.Journal()).count("\nstep ") >= steps)
            break;
        ASSERT_LT(timer.elapsed(), 60000) << "the export never got that far";
    }
    ASSERT_EQ(process.state(), QProcess::Running) << "the export ended before it was killed";
    process.kill();
    process.waitForFinished(10000);
    box.sim->ClearFaults();
}

// The journal's lines, and the journal written back from them.
inline QList<QByteArray> JournalLines(const Box &box)
{
    QByteArray text = ReadBytesOrEmpty(box.Journal());
    text.truncate(text.lastIndexOf('\n'));
    return text.split('\n');
}

inline void WriteJournal(const Box &box, const QList<QByteArray> &lines)
{
    box.Write(box.Journal(), lines.join('\n') + '\n');
}

// The index of the journal's last line that begins with the word.
inline qsizetype LastLine(const QList<QByteArray> &lines, const QByteArray &word)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith(word + ' '))
            return i;
    }
    return -1;
}

} // namespace hostile
