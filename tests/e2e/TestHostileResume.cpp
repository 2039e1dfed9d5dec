// velmora-cli export --resume against a journal and files that do not add up
// (a FIFO, a link to /dev/zero, a length inside a row or of half a
// character, a step that wrote nothing, an entry list swapped, an upload
// file edited, a picture folder gone, another watermark), and two writers on
// one upload file (a second export, another program appending, the lock of
// a killed export). Each row ends with its exit code and a message naming
// the file or the journal line, within its time and its memory bound.
#include "HostileRows.h"
#include "MarketSimSuite.h"

#include <QStringEncoder>

#include <sys/stat.h>

namespace {

using hostile::Box;
using hostile::Row;

constexpr qint64 kCliKb = 160 * 1024; // velmora-cli without its browser

QStringList Resume(const Box &box)
{
    return box.Export({QStringLiteral("--resume")});
}

// The last step line's fields, changed by edit, the line's digest kept.
void EditLastStep(Box &box, const std::function<void(QList<QByteArray> &)> &edit)
{
    hostile::InterruptedExport(box, 3);
    QList<QByteArray> lines = hostile::JournalLines(box);
    const qsizetype at = hostile::LastLine(lines, "step");
    ASSERT_GE(at, 0);
    QList<QByteArray> fields = lines[at].split(' ');
    edit(fields);
    lines[at] = fields.join(' ');
    hostile::WriteJournal(box, lines);
}

// The upload file's rows, counted by their line ends.
int Rows(const Box &box)
{
    return int(ReadBytesOrEmpty(box.Csv()).count(QByteArray("\n\0", 2))) - 3;
}

void NothingChanged(Box &box, const CliRun &)
{
    EXPECT_TRUE(QFileInfo::exists(box.Journal()));
}

const Row kResumeRows[] = {
    {"a journal that is a FIFO",
     [](Box &box) {
         hostile::InterruptedExport(box, 2);
         QFile::remove(box.Journal());
         ASSERT_EQ(mkfifo(QFile::encodeName(box.Journal()).constData(), 0600), 0);
     },
     Resume, 2, "u.csv.journal is not a regular file", 5000, kCliKb},
    {"a journal that is a link to /dev/zero",
     [](Box &box) {
         hostile::InterruptedExport(box, 2);
         QFile::remove(box.Journal());
         ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), box.Journal()));
     },
     Resume, 2, "u.csv.journal is not a regular file", 5000, kCliKb},
    {"a recorded length inside a row",
     [](Box &box) { EditLastStep(box, [](QList<QByteArray> &f) { f[3] = QByteArray::number(f[3].toLongLong() - 40); }); },
     Resume, 2, "its digest does not add up", 5000, kCliKb, NothingChanged},
    {"a recorded length of half a character",
     [](Box &box) { EditLastStep(box, [](QList<QByteArray> &f) { f[3] = QByteArray::number(f[3].toLongLong() - 1); }); },
     Resume, 2, "its digest does not add up", 5000, kCliKb, NothingChanged},
    {"a step that says a row was written but adds no bytes",
     [](Box &box) {
         hostile::InterruptedExport(box, 3);
         QList<QByteArray> lines = hostile::JournalLines(box);
         const qsizetype last = hostile::LastLine(lines, "step");
         ASSERT_GT(last, 0);
         QList<QByteArray> before = lines[last - 1].split(' ');
         QList<QByteArray> fields = lines[last].split(' ');
         fields[3] = before.value(3);
         lines[last] = fields.join(' ');
         hostile::WriteJournal(box, lines);
     },
     Resume, 2, "line", 5000, kCliKb, NothingChanged},
    {"an entry list swapped for other items",
     [](Box &box) {
         hostile::InterruptedExport(box, 2);
         QByteArray journal = ReadBytes(box.Journal());
         journal.replace("890000000005", "890000000009");
         box.Write(box.Journal(), journal);
     },
     Resume, 2, "its start (the entry list) does not add up", 5000, kCliKb, NothingChanged},
    {"an upload file whose rows were merged",
     [](Box &box) {
         hostile::InterruptedExport(box, 3);
         QByteArray upload = ReadBytes(box.Csv());
         const qsizetype firstRowEnd = upload.indexOf(QByteArray("\n\0", 2), upload.indexOf(QByteArray("\n\0", 2)) + 2);
         const qsizetype rowEnd = upload.indexOf(QByteArray("\n\0", 2), upload.indexOf(QByteArray("\n\0", 2), firstRowEnd + 2) + 2);
         upload.remove(rowEnd, 2);
         box.Write(box.Csv(), upload + QByteArray("\n\0", 2));
     },
     Resume, 2, "the upload or failure file does not hold what position", 5000, kCliKb, NothingChanged},
    {"a picture folder deleted before the resume",
     [](Box &box) {
         hostile::InterruptedExport(box, 3);
         ASSERT_TRUE(QDir(box.Pictures()).removeRecursively());
     },
     Resume, 3, "no longer in", 20000, kCliKb,
     [](Box &box, const CliRun &) {
         const QByteArray missing = ReadBytes(QDir(box.Pictures()).filePath(QStringLiteral("图片未下载成功的商品网址.txt")));
         // The three items written before the kill, whose pictures went.
         for (const QString &item : hostile::kItems.mid(0, 3))
             EXPECT_TRUE(missing.contains(item.toLatin1())) << item.toStdString();
         EXPECT_EQ(Rows(box), int(hostile::kItems.size()));
     }},
    {"a watermark other than the one the run last stamped with",
     [](Box &box) {
         QStringEncoder gbk("GBK");
         box.Write(box.AppFile("setsy.txt"), gbk.encode(QStringLiteral("文字水印#店铺一#16#30#255#0#0#50#50#\r\n")));
         hostile::InterruptedExport(box, 2, {QStringLiteral("--watermark")});
         box.Write(box.AppFile("setsy.txt"), gbk.encode(QStringLiteral("文字水印#店铺二#16#30#255#0#0#50#50#\r\n")));
     },
     [](const Box &box) { return box.Export({QStringLiteral("--watermark"), QStringLiteral("--resume")}); }, 2,
     "the watermark (setsy.txt and its picture) differs", 5000, kCliKb, NothingChanged},
    // Against that one: the watermark the run stamped with goes on.
    {"the watermark the run last stamped with",
     [](Box &box) {
         QStringEncoder gbk("GBK");
         box.Write(box.AppFile("setsy.txt"), gbk.encode(QStringLiteral("文字水印#店铺一#16#30#255#0#0#50#50#\r\n")));
         hostile::InterruptedExport(box, 2, {QStringLiteral("--watermark")});
     },
     [](const Box &box) { return box.Export({QStringLiteral("--watermark"), QStringLiteral("--resume")}); }, 0,
     "下载完成。", 20000, kCliKb, [](Box &box, const CliRun &) { EXPECT_EQ(Rows(box), int(hostile::kItems.size())); }},
    {"the lock a killed export left is taken over",
     [](Box &box) {
         hostile::InterruptedExport(box, 2);
         ASSERT_TRUE(QFileInfo::exists(box.Csv() + QStringLiteral(".lock")));
     },
     Resume, 0, "下载完成。", 20000, kCliKb,
     [](Box &box, const CliRun &) {
         EXPECT_EQ(Rows(box), int(hostile::kItems.size()));
         EXPECT_FALSE(QFileInfo::exists(box.Csv() + QStringLiteral(".lock")));
     }},
};

class HostileResume : public MarketSimSuite, public ::testing::WithParamInterface<Row>
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_P(HostileResume, RefusesWhatDoesNotAddUpInTimeAndMemory)
{
    hostile::RunRow(GetParam(), sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileResume, ::testing::ValuesIn(kResumeRows), hostile::RowName);

// A slow export into out/u.csv, started beside the row's own command; the
// row waits until it holds the file.
void SlowExportBeside(Box &box)
{
    // Slow enough that the second export meets the first one still running.
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.host = QStringLiteral("127.0.0.8");
    slow.ms = 100;
    box.sim->AddFault(slow);
    box.WriteList();
    box.other = new QProcess;
    box.other->start(QStringLiteral(VELMORA_CLI_PATH), box.Cli(box.Export()));
    ASSERT_TRUE(box.other->waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(box.Journal()) && box.other->state() == QProcess::Running)
        ASSERT_LT(timer.elapsed(), 60000);
    ASSERT_EQ(box.other->state(), QProcess::Running);
}

const Row kTwoWriterRows[] = {
    {"a second export into the same upload file",
     SlowExportBeside, [](const Box &box) { return box.Export(); }, 1, "另一个导出正在写入这个文件", 5000, kCliKb,
     [](Box &box, const CliRun &run) {
         EXPECT_TRUE(run.err.contains(box.Csv().toUtf8())) << run.err.toStdString();
         ASSERT_TRUE(box.other->waitForFinished(60000));
         EXPECT_EQ(box.other->exitCode(), 0) << box.other->readAllStandardError().toStdString();
         EXPECT_EQ(Rows(box), int(hostile::kItems.size()));
     }},
    {"another program appending to the upload file during the export",
     [](Box &box) {
         MarketSim::Fault slow;
         slow.kind = QStringLiteral("latency");
         slow.host = QStringLiteral("127.0.0.8");
         slow.ms = 40;
         box.sim->AddFault(slow);
         box.WriteList();
         box.other = new QProcess;
         // Junk rows, a few a second, once the file is there.
         box.other->start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("while sleep 0.2; do [ -f '%1' ] && printf 'j\\0u\\0n\\0k\\0\\n\\0' >> '%1'; done")
                                                     .arg(box.Csv())});
         ASSERT_TRUE(box.other->waitForStarted(10000));
     },
     [](const Box &box) { return box.Export(); }, 1, "上传文件在导出时被其他程序改动，导出已停止", 20000, kCliKb,
     [](Box &box, const CliRun &) {
         box.other->kill();
         box.other->waitForFinished();
         // The journal stays: a resume cuts the junk off and goes on.
         ASSERT_TRUE(QFileInfo::exists(box.Journal()));
         const CliRun resumed = RunProgram(QStringLiteral(VELMORA_CLI_PATH), box.Cli(Resume(box)));
         EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
         EXPECT_EQ(Rows(box), int(hostile::kItems.size()));
         EXPECT_FALSE(ReadBytes(box.Csv()).contains(QByteArray("j\0u\0n\0k\0", 8)));
     }},
};

class HostileTwoWriters : public MarketSimSuite, public ::testing::WithParamInterface<Row>
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_P(HostileTwoWriters, OneUploadFileHasOneWriter)
{
    hostile::RunRow(GetParam(), sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileTwoWriters, ::testing::ValuesIn(kTwoWriterRows), hostile::RowName);

} // namespace
