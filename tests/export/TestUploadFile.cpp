/*
 * Tests UploadFile, which creates an upload file holding only the UTF-16LE byte order mark, writes
 * a header right after it and appends rows at the end, each encoded through Utf16LeBytes. Create
 * has to come first: header and row writes on a file that was never created fail without making
 * one. The object keeps track of the length it has written. A partial write is therefore cut back
 * again, and bytes from anyone else make every later write fail until a new object is told what
 * length to expect.
 */
#include "export/UploadFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace velmora;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A marker instead of an empty array, so an unopened file never matches expected bytes.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(UploadFile, Utf16LeBytes)
{
    // The character outside the basic plane becomes a surrogate pair, two code units of two bytes
    // each.
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("A"), QByteArray("A\0", 2)},
        {QStringLiteral("\t\r\n"), QByteArray("\t\0\r\0\n\0", 6)},
        {QStringLiteral("宝贝"), QByteArray("\x9D\x5B\x1D\x8D", 4)},
        {QStringLiteral("，"), QByteArray("\x0C\xFF", 2)},
        {QString::fromUtf16(u"\U0001F600"), QByteArray("\x3D\xD8\x00\xDE", 4)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf16LeBytes(c.text), c.bytes) << c.text.toStdString();
}

TEST(UploadFile, CreateWritesOnlyTheMarkAndEmptiesAnOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("up.csv"));
    // Old content is put in place first to show that Create truncates rather than appends.
    ASSERT_TRUE(WriteRaw(path, QByteArray("old content of a previous run")));
    UploadFile file(path);
    ASSERT_TRUE(file.Create());
    EXPECT_EQ(ReadAll(path), QByteArray("\xFF\xFE", 2));
}

TEST(UploadFile, HeaderGoesRightAfterTheMarkAndRowsAtTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UploadFile file(dir.filePath(QStringLiteral("up.csv")));
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.WriteHeader(QStringLiteral("H")));
    ASSERT_TRUE(file.AppendRow(QStringLiteral("\r1\t")));
    ASSERT_TRUE(file.AppendRow(QStringLiteral("\r2\t")));
    // The literal is split, and its length given, because "\0" followed directly by a digit would
    // merge into one octal escape.
    EXPECT_EQ(ReadAll(file.path()), QByteArray("\xFF\xFEH\0\r\0" "1\0\t\0\r\0" "2\0\t\0", 16));
}

TEST(UploadFile, WritesFailWithoutTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UploadFile missing(dir.filePath(QStringLiteral("never-created.csv")));
    // These calls do not create the file, so nothing appears on disk.
    EXPECT_FALSE(missing.AppendRow(QStringLiteral("row")));
    EXPECT_FALSE(missing.WriteHeader(QStringLiteral("header")));
    EXPECT_FALSE(QFile::exists(missing.path()));

    UploadFile noFolder(dir.filePath(QStringLiteral("no/such/folder/up.csv")));
    // Create does not make missing parent folders.
    EXPECT_FALSE(noFolder.Create());
}

#ifdef Q_OS_LINUX
// A file size limit lets only part of the row reach the disk: the row is
// reported as not written and the part that did get out is cut off again.
TEST(UploadFile, RowThatDoesNotFitLeavesNoPartBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UploadFile file(dir.filePath(QStringLiteral("up.csv")));
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.WriteHeader(QStringLiteral("header")));
    const QByteArray before = ReadAll(file.path());
    // The mark plus six characters at two bytes each.
    ASSERT_EQ(before.size(), 14);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of ending the test process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // A 100-byte limit lets only part of the 400-byte row follow the 14 bytes already written.
    tight.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = file.AppendRow(QString(200, QLatin1Char('x')));
    // Limit and handler are restored before any ASSERT could return from the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(file.path()), before);
    EXPECT_TRUE(file.AppendRow(QStringLiteral("\rok\t")));
    // The next row lands right after the header, 14 plus the 8 bytes of four characters, so the
    // failed row left nothing behind.
    EXPECT_EQ(ReadAll(file.path()).size(), 14 + 8);
}
#endif

// Bytes the run did not write (another program appending) stop every later
// write, and the file is left as the other program left it.
TEST(UploadFile, BytesOfAnotherProgramStopEveryLaterWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.csv"));
    UploadFile upload(path);
    ASSERT_TRUE(upload.Create());
    ASSERT_TRUE(upload.WriteHeader(QStringLiteral("h")));
    ASSERT_TRUE(upload.AppendRow(QStringLiteral("r1")));
    EXPECT_TRUE(upload.StillAsWritten());
    // Mark, "h" and "r1": 2 + 2 + 4 bytes.
    EXPECT_EQ(upload.Length(), 8);
    {
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write(QByteArray("j\0", 2));
    }
    EXPECT_FALSE(upload.StillAsWritten());
    EXPECT_FALSE(upload.AppendRow(QStringLiteral("r2")));
    EXPECT_TRUE(upload.ChangedByOther());
    // \x31 is the digit 1, written in hex so that it does not join the preceding \0 escape. The
    // foreign bytes stay in the file.
    EXPECT_EQ(ReadAll(path), QByteArray("\xFF\xFEh\0r\0\x31\0j\0", 10));

    // A resumed run's file is the run's up to the length it was cut back to.
    UploadFile resumed(path);
    // Without Create, the object is told the 10 bytes are its own, so the append continues from
    // there.
    resumed.ExpectLength(10);
    EXPECT_TRUE(resumed.AppendRow(QStringLiteral("r")));
    EXPECT_FALSE(resumed.ChangedByOther());
}
