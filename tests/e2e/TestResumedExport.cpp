// An export killed part-way and continued with --resume writes the same
// files as one that ran through: the upload file, the picture folder with
// its failure and missing-picture files, the closing texts and the exit
// code. Without a journal, or with other list files or options, --resume
// refuses and touches nothing.
#include "CliRun.h"
#include "MarketSim.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Search shop items that are written (one of them shares a picture that
// never comes), and two that the open platform does not know, which fail.
const char *const kItems[] = {"890000000001", "890000000002", "999000000001", "890000000003", "890000000004",
                              "1171225801",   "890000000005", "890000000006", "890000000007"};
constexpr int kItemCount = int(std::size(kItems));

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the folder by its relative path, the journal left aside.
QMap<QString, QByteArray> FilesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), ReadAll(path));
    }
    return files;
}

// The run report's two files taken out of the files (they carry times);
// report.json without its times, to compare on its own.
QJsonObject TakeReport(QMap<QString, QByteArray> &files)
{
    EXPECT_TRUE(files.remove(QStringLiteral("upload/导出报告.html")) == 1);
    QJsonObject report = QJsonDocument::fromJson(files.take(QStringLiteral("upload/report.json"))).object();
    EXPECT_FALSE(report.isEmpty());
    report.remove(QStringLiteral("started"));
    report.remove(QStringLiteral("ended"));
    return report;
}

QStringList Names(const QMap<QString, QByteArray> &files)
{
    return files.keys();
}

struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QMap<QString, QByteArray> files;
};

// An export of the items into a folder of its own, against a marketsim
// that answers slowly enough for a kill to land part-way.
class ExportRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(sim.Start());
        // The open platform answers a little slowly, so that a run lasts long
        // enough to be killed at several points.
        MarketSim::Fault slow;
        slow.kind = QStringLiteral("latency");
        slow.host = QStringLiteral("127.0.0.8");
        slow.ms = 10;
        sim.AddFault(slow);
        MarketSim::Fault lost;
        lost.kind = QStringLiteral("500");
        lost.host = QStringLiteral("127.0.0.5");
        lost.path = QStringLiteral("i509397636125");
        sim.AddFault(lost);
        app = sim.MakeAppFolder(2000, 4000);
        list = QDir(work.path()).filePath(QStringLiteral("list.txt"));
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const char *item : kItems)
            file.write((sim.Host(2) + QStringLiteral("/item.htm?id=") + QLatin1String(item) + QStringLiteral("\r\n")).toLatin1());
        out = QDir(work.path()).filePath(QStringLiteral("out"));
        csv = QDir(out).filePath(QStringLiteral("upload.csv"));
        journal = csv + QStringLiteral(".journal");
    }

    QStringList ExportArgs(bool resume, const QStringList &more = {}) const
    {
        QStringList args = {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                            list, QStringLiteral("--csv"), csv, QStringLiteral("--layout"), layout};
        if (resume)
            args << QStringLiteral("--resume");
        return args + options + more;
    }

    Finished RunToEnd(bool resume)
    {
        const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(resume));
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.exitCode << run.err.toStdString();
        return Finished{run.exitCode, run.out, FilesUnder(out)};
    }

    int JournalledSteps() const { return int(ReadAll(journal).count("\nstep ")); }

    // Starts an export (resumed or not) and kills it once the journal names
    // `steps` positions, or after `ms` milliseconds when steps is negative.
    // What the run gave when it ended on its own first.
    std::optional<Finished> Interrupt(bool resume, int steps, int ms = 0)
    {
        QProcess process;
        process.start(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(resume));
        EXPECT_TRUE(process.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!process.waitForFinished(5)) {
            const bool due = steps >= 0 ? QFile::exists(journal) && JournalledSteps() >= steps : timer.elapsed() >= ms;
            if (due || timer.elapsed() > 60000) {
                process.kill();
                process.waitForFinished(10000);
                // What the kill left is whole rows behind the mark.
                const QByteArray upload = ReadAll(csv);
                EXPECT_TRUE(upload.isEmpty() || upload.startsWith("\xFF\xFE"));
                EXPECT_EQ(upload.size() % 2, 0);
                return std::nullopt;
            }
        }
        const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return Finished{exitCode, process.readAllStandardOutput(), FilesUnder(out)};
    }

    void ExpectSame(const Finished &resumed, const Finished &whole, const std::string &what)
    {
        EXPECT_EQ(resumed.exitCode, whole.exitCode) << what;
        EXPECT_EQ(resumed.out, whole.out) << what;
        QMap<QString, QByteArray> resumedFiles = resumed.files;
        QMap<QString, QByteArray> wholeFiles = whole.files;
        // The resumed run reports on the whole list, as the uninterrupted one.
        EXPECT_EQ(TakeReport(resumedFiles), TakeReport(wholeFiles)) << what;
        EXPECT_EQ(Names(resumedFiles), Names(wholeFiles)) << what;
        for (auto it = wholeFiles.cbegin(); it != wholeFiles.cend(); ++it)
            EXPECT_TRUE(resumedFiles.value(it.key()) == it.value()) << what << ": " << it.key().toStdString();
        EXPECT_FALSE(QFile::exists(journal)) << what << ": the journal outlived the run";
    }

    // The run as it goes uninterrupted, in the same folder (the folder is
    // part of the picture addresses), which is then emptied again.
    Finished Uninterrupted()
    {
        QElapsedTimer timer;
        timer.start();
        Finished whole = RunToEnd(false);
        wholeMs = int(timer.elapsed());
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_TRUE(QDir(out).removeRecursively());
        return whole;
    }

    QString layout = QStringLiteral("5x");
    QStringList options; // every run's options past the layout
    QTemporaryDir work;
    MarketSim sim;
    QString app;
    QString list;
    QString out;
    QString csv;
    QString journal;
    int wholeMs = 0; // how long the uninterrupted run took
};

class ResumedExport : public ExportRuns, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        layout = QLatin1String(GetParam());
        ExportRuns::SetUp();
    }
};

TEST_P(ResumedExport, KilledAfterSomeItemsAndResumedEqualsAnUninterruptedRun)
{
    const Finished whole = Uninterrupted();
    // The failure and missing-picture files have lines to compare.
    ASSERT_EQ(whole.exitCode, 3);
    ASSERT_FALSE(whole.files.value(QStringLiteral("upload/未下载成功的商品网址.txt")).isEmpty());
    ASSERT_FALSE(whole.files.value(QStringLiteral("upload/图片未下载成功的商品网址.txt")).isEmpty());

    for (int steps : {0, 2, 5}) {
        const std::string what = "killed after " + std::to_string(steps) + " items";
        ASSERT_FALSE(Interrupt(false, steps)) << what << ": the run ended before the kill";
        ASSERT_TRUE(QFile::exists(journal)) << what;
        ExpectSame(RunToEnd(true), whole, what);
        ASSERT_TRUE(QDir(out).removeRecursively());
    }
}

TEST_P(ResumedExport, KilledAgainAndAgainAtRandomMomentsStillEqualsAnUninterruptedRun)
{
    const Finished whole = Uninterrupted();
    QStringList moments;
    std::optional<Finished> last;
    for (int kill = 0; kill < 4 && !last; ++kill) {
        const int ms = 100 + int(QRandomGenerator::global()->bounded(std::max(wholeMs, 200)));
        moments << QString::number(ms);
        // A kill before the journal was begun leaves nothing to resume: the
        // next run starts afresh.
        last = Interrupt(QFile::exists(journal), -1, ms);
    }
    const std::string what = "killed after " + moments.join(QStringLiteral(", ")).toStdString() + " ms";
    ExpectSame(last ? *last : RunToEnd(QFile::exists(journal)), whole, what);
}

// The lengths the journal's last whole step line recorded: upload file,
// failure file.
std::pair<qint64, qint64> JournalledLengths(const QByteArray &journal)
{
    const QList<QByteArray> lines = journal.left(journal.lastIndexOf('\n')).split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QList<QByteArray> fields = line->split(' ');
        if (fields.size() >= 5 && fields.at(0) == "step")
            return {fields.at(3).toLongLong(), fields.at(4).toLongLong()};
    }
    return {-1, -1};
}

// Where the next line break of a UTF-16LE text comes after the character at
// `from` (rows end with a line feed in the shop-assistant layouts and begin
// with a carriage return in the auction layout); -1 when none does.
qsizetype NextLineEnd(const QByteArray &utf16, qsizetype from)
{
    for (qsizetype at = from + 2; at + 1 < utf16.size(); at += 2) {
        if ((utf16.at(at) == '\n' || utf16.at(at) == '\r') && utf16.at(at + 1) == '\0')
            return at;
    }
    return -1;
}

void CutAndAppend(const QString &path, qint64 length, const QByteArray &tail)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.resize(length)) << path.toStdString();
    ASSERT_TRUE(file.seek(length));
    ASSERT_EQ(file.write(tail), tail.size());
}

// A kill in the middle of a write leaves half a row (and here a stray odd
// byte) behind the length the journal recorded, and perhaps a piece of a
// failure line: the resume cuts both files back and writes them again.
TEST_P(ResumedExport, BytesPastTheJournalledLengthsAreCutBackOnResume)
{
    const Finished whole = Uninterrupted();
    const QString csvName = QStringLiteral("upload.csv");
    const QString failuresName = QStringLiteral("upload/未下载成功的商品网址.txt");
    const QByteArray wholeUpload = whole.files.value(csvName);
    ASSERT_FALSE(wholeUpload.isEmpty());

    for (const bool failureTail : {false, true}) {
        const std::string what = failureTail ? "with a failure line cut short" : "upload file only";
        ASSERT_FALSE(Interrupt(false, 4)) << what << ": the run ended before the kill";
        const auto [uploadBytes, failureBytes] = JournalledLengths(ReadAll(journal));
        ASSERT_GT(uploadBytes, 2) << what;
        ASSERT_LT(uploadBytes, wholeUpload.size()) << what;

        const qsizetype rowEnd = NextLineEnd(wholeUpload, uploadBytes);
        ASSERT_GT(rowEnd, uploadBytes) << what;
        const QByteArray halfRow = wholeUpload.mid(uploadBytes, ((rowEnd - uploadBytes) / 2) & ~qsizetype(1));
        CutAndAppend(csv, uploadBytes, halfRow + "\x7F");
        if (failureTail)
            CutAndAppend(QDir(out).filePath(failuresName), failureBytes, sim.Host(2).toLatin1() + "/item.htm?id=8900");

        ExpectSame(RunToEnd(true), whole, what);
        ASSERT_TRUE(QDir(out).removeRecursively());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResumedExport, ::testing::Values("5x", "auction"));

// --resume without a journal, or with one of other list files or options:
// exit 2, one line saying why, and nothing written or removed.
TEST_F(ExportRuns, ResumeWithoutAJournalOrWithAnotherRunsJournalIsRefusedAndTouchesNothing)
{
    const CliRun none = RunProgram(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(true));
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("no interrupted export")) << none.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    ASSERT_FALSE(Interrupt(false, 1));
    const QMap<QString, QByteArray> left = FilesUnder(work.path());
    ASSERT_TRUE(left.contains(QStringLiteral("out/upload.csv.journal")));
    const QString otherList = QDir(work.path()).filePath(QStringLiteral("other.txt"));
    QFile::copy(list, otherList);
    {
        QFile file(otherList);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write((sim.Host(2) + QStringLiteral("/item.htm?id=890000000008\r\n")).toLatin1());
    }
    const struct {
        QStringList args;
        const char *said;
    } refusals[] = {
        {ExportArgs(true, {QStringLiteral("--stock"), QStringLiteral("5")}), "the options"},
        {ExportArgs(true, {QStringLiteral("--layout"), QStringLiteral("4x")}), "the options"},
        {ExportArgs(true, {QStringLiteral("--list"), otherList}), "the --list files"},
    };
    for (const auto &refusal : refusals) {
        QStringList args = refusal.args;
        if (refusal.args.count(QStringLiteral("--list")) > 1)
            args.remove(args.indexOf(QStringLiteral("--list")), 2); // only the other list
        const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH), args);
        EXPECT_EQ(run.exitCode, 2) << refusal.said;
        EXPECT_TRUE(run.err.contains(refusal.said)) << run.err.toStdString();
        QMap<QString, QByteArray> now = FilesUnder(work.path());
        now.remove(QStringLiteral("other.txt"));
        EXPECT_TRUE(now == left) << refusal.said << ": files changed";
    }

    // A journal damaged in its first lines is not taken for one.
    QFile damaged(journal);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.write("velmora export journal 9\n");
    damaged.close();
    const CliRun broken = RunProgram(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(true));
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(broken.err.contains("cannot be read")) << broken.err.toStdString();
}

// Whether the replacement pairs reach the titles is part of the options:
// a resume with the other choice is refused and touches nothing, one with
// the same choice goes on.
TEST_F(ExportRuns, ResumeWithTheOtherTitlesChoiceIsRefusedAndTouchesNothing)
{
    QFile pairs(QDir(app).filePath(QStringLiteral("re.txt")));
    ASSERT_TRUE(pairs.open(QIODevice::WriteOnly));
    pairs.write("No.^Nr.^^^^^^^^^\r\n");
    pairs.close();
    const QStringList replace = {QStringLiteral("--replace")};
    const QStringList titles = {QStringLiteral("--replace"), QStringLiteral("--replace-titles")};
    const struct {
        const char *what;
        QStringList interrupted;
        QStringList resumed;
    } cases[] = {
        {"titles on when resumed", replace, titles},
        {"titles off when resumed", titles, replace},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(!QFileInfo::exists(out) || QDir(out).removeRecursively()) << c.what;
        options = c.interrupted;
        ASSERT_FALSE(Interrupt(false, 1)) << c.what;
        const QMap<QString, QByteArray> left = FilesUnder(work.path());
        ASSERT_TRUE(left.contains(QStringLiteral("out/upload.csv.journal"))) << c.what;
        options = c.resumed;
        const CliRun refused = RunProgram(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(true));
        EXPECT_EQ(refused.exitCode, 2) << c.what;
        EXPECT_TRUE(refused.err.contains("the options")) << c.what << ": " << refused.err.toStdString();
        EXPECT_TRUE(FilesUnder(work.path()) == left) << c.what << ": files changed";
        options = c.interrupted;
        const CliRun resumed = RunProgram(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(true));
        EXPECT_TRUE(resumed.exitCode == 0 || resumed.exitCode == 3) << c.what << ": " << resumed.err.toStdString();
        EXPECT_FALSE(QFile::exists(journal)) << c.what;
    }
}

} // namespace
