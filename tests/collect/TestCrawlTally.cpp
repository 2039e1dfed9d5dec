// The entry limit's overflow file: appended page by page, bounded, and
// never shared by two crawls at once.
#include "FakePrompts.h"
#include "TestFiles.h"
#include "collect/CrawlOverflowFile.h"
#include "collect/CrawlTally.h"
#include "sources/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Counts CR LF pairs, so each address line the overflow file writes counts once and a file that
// reads as empty counts zero.
qsizetype Lines(const QString &path)
{
    return ReadBytesOrEmpty(path).count("\r\n");
}

// A lock file as a crawl leaves it when its process dies.
void WriteStaleLock(const QString &lockPath)
{
    // Starting and waiting out a short-lived process gives a pid that no running process holds, so
    // the lock below looks left behind by a crawl whose process has died.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // The lock holds the pid, an application name and this host's name on separate lines, the
    // layout QLockFile writes and reads when it judges a lock stale.
    WriteBytes(lockPath, QByteArray::number(pid) + "\nvelmora-cli\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

} // namespace

TEST(CrawlTally, OverflowIsAppendedPageByPageUpToItsBound)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ProgramState state(app.path());
    FakePrompts prompts;
    const QString path = QDir(app.path()).filePath(QStringLiteral("超出的网址.txt"));
    WriteBytes(path, "http://old/item.htm?id=1\r\n");
    {
        CrawlTally tally(state, prompts);
        for (int i = 0; i < CrawlTally::kMaxEntries; ++i)
            tally.Added(QStringLiteral("网址ID:%1：x").arg(i + 1));
        EXPECT_TRUE(tally.AtLimit());
        // The tally is full after kMaxEntries calls to Added, so the next item number goes to the
        // overflow file and is accepted.
        EXPECT_TRUE(tally.Overflow(QStringLiteral("2000")));
        // The first address replaces an older file; what a page adds is on
        // disk when the page ends.
        EXPECT_EQ(Lines(path), 0);
        // Until EndPage the older file is already emptied but the page's address is not yet
        // written.
        tally.EndPage();
        EXPECT_EQ(ReadBytesOrEmpty(path), CrawlTally::OverflowAddress(state.Roles().MarketItemPage,
                                                                       QStringLiteral("2000")).toLatin1()
                                              + "\r\n");
        int taken = 1;
        // Overflow returns false on the call that writes the file's last address. With "2000"
        // already written, the calls for 2001 to 2000+kMaxAddresses-2 return true and the call for
        // 2000+kMaxAddresses-1 fills the file and returns false, so taken stops at kMaxAddresses-1
        // while the file holds kMaxAddresses lines.
        while (taken <= CrawlOverflowFile::kMaxAddresses && tally.Overflow(QString::number(2000 + taken)))
            ++taken;
        EXPECT_EQ(taken, CrawlOverflowFile::kMaxAddresses - 1);
        EXPECT_TRUE(tally.Ended());
        // Once the bound is reached, an address is refused and not written, and the counts stay
        // where they are.
        EXPECT_FALSE(tally.Overflow(QStringLiteral("1")));
        EXPECT_EQ(Lines(path), CrawlOverflowFile::kMaxAddresses);
        EXPECT_EQ(tally.Counts().overflow, CrawlOverflowFile::kMaxAddresses);
        EXPECT_EQ(tally.Counts().accepted, CrawlTally::kMaxEntries + CrawlOverflowFile::kMaxAddresses);
        EXPECT_EQ(tally.Counts().overflowPath, path);
    }
    // The overflow message comes once, with the first overflow, and the full message once, at the
    // bound; the file still holds its lines after the tally goes out of scope.
    EXPECT_EQ(prompts.messages, QStringList({CrawlTally::OverflowMessage(QStringLiteral("超出的网址.txt")),
                                             CrawlTally::FullMessage(QStringLiteral("超出的网址.txt"))}));
    EXPECT_EQ(CrawlTally::FullMessage(QStringLiteral("超出的网址.txt")),
              QStringLiteral("超出的网址已达100000条，已记录在‘超出的网址.txt’，采集到此结束"));
    EXPECT_EQ(Lines(path), CrawlOverflowFile::kMaxAddresses);
}

TEST(CrawlTally, AHeldOverflowFileSendsTheCrawlToTheNextFreeOne)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QDir folder(app.path());
    // Another crawl holds the first file; the second one's crawl is gone.
    QLockFile other(folder.filePath(QStringLiteral("超出的网址.txt.lock")));
    // tryLock(0) takes the lock at once or fails without waiting, so this QLockFile really holds
    // the base file for the whole test.
    ASSERT_TRUE(other.tryLock(0));
    WriteBytes(folder.filePath(QStringLiteral("超出的网址.txt")), "http://x/item.htm?id=1\r\n");
    WriteStaleLock(folder.filePath(QStringLiteral("超出的网址_2.txt.lock")));
    {
        // The base file is held and the _2 lock is stale, so Start passes over the first and takes
        // over the second.
        CrawlOverflowFile first(folder.path());
        ASSERT_TRUE(first.Start());
        EXPECT_EQ(first.FileName(), QStringLiteral("超出的网址_2.txt"));
        EXPECT_EQ(first.Path(), folder.filePath(QStringLiteral("超出的网址_2.txt")));
        // A crawl that starts meanwhile takes the third.
        CrawlOverflowFile second(folder.path());
        ASSERT_TRUE(second.Start());
        EXPECT_EQ(second.FileName(), QStringLiteral("超出的网址_3.txt"));
        first.Add(QStringLiteral("http://x/item.htm?id=2"));
        second.Add(QStringLiteral("http://x/item.htm?id=3"));
    }
    EXPECT_EQ(ReadBytesOrEmpty(folder.filePath(QStringLiteral("超出的网址.txt"))), "http://x/item.htm?id=1\r\n");
    EXPECT_EQ(ReadBytesOrEmpty(folder.filePath(QStringLiteral("超出的网址_2.txt"))), "http://x/item.htm?id=2\r\n");
    EXPECT_EQ(ReadBytesOrEmpty(folder.filePath(QStringLiteral("超出的网址_3.txt"))), "http://x/item.htm?id=3\r\n");
    // Their locks went with them.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("超出的网址_2.txt.lock"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("超出的网址_3.txt.lock"))));
    other.unlock();
    // With the base file's lock released, a new start goes back to the unnumbered name.
    CrawlOverflowFile again(folder.path());
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.FileName(), QStringLiteral("超出的网址.txt"));
}

TEST(CrawlTally, AnOverflowFileThatCannotBeWrittenIsSaidOnce)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    // The program folder does not exist, so the overflow file cannot be written.
    ProgramState state(app.path() + QStringLiteral("/missing"));
    FakePrompts prompts;
    CrawlTally tally(state, prompts);
    for (int i = 0; i < CrawlTally::kMaxEntries; ++i)
        tally.Added(QString());
    EXPECT_TRUE(tally.Overflow(QStringLiteral("1")));
    tally.EndPage();
    // Overflow still accepts addresses when the file cannot be written, and the failure is told
    // only once over both pages.
    EXPECT_TRUE(tally.Overflow(QStringLiteral("2")));
    tally.EndPage();
    EXPECT_EQ(prompts.messages, QStringList({CrawlTally::OverflowMessage(QStringLiteral("超出的网址.txt")),
                                             CrawlTally::NotWrittenMessage(QStringLiteral("超出的网址.txt"))}));
}
