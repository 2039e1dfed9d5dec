#include "export/UploadLock.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

// One export holds the upload file; a second is refused until the first lets
// go, and a lock whose holder is gone is taken over however young it is.
TEST(UploadLock, OneHolderAtATimeAndTheLockOfADeadHolderIsTakenOver)
{
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("u.csv"));
    EXPECT_EQ(UploadLock::PathFor(upload), upload + QStringLiteral(".lock"));

    UploadLock first;
    ASSERT_EQ(first.Take(upload), UploadLock::Outcome::Taken);
    EXPECT_TRUE(QFile::exists(UploadLock::PathFor(upload)));
    UploadLock second;
    EXPECT_EQ(second.Take(upload), UploadLock::Outcome::HeldByAnother);
    first.Release();
    EXPECT_FALSE(QFile::exists(UploadLock::PathFor(upload)));
    EXPECT_EQ(second.Take(upload), UploadLock::Outcome::Taken);
    second.Release();

    // The lock file a process left when it died, as QLockFile writes it.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    QFile stale(UploadLock::PathFor(upload));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(pid) + "\ntrue\n" + QSysInfo::machineHostName().toUtf8() + '\n'
                + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n');
    stale.close();
    UploadLock third;
    EXPECT_EQ(third.Take(upload), UploadLock::Outcome::Taken);

    // A folder that is not there takes no lock.
    UploadLock nowhere;
    EXPECT_EQ(nowhere.Take(dir.filePath(QStringLiteral("missing/u.csv"))), UploadLock::Outcome::CannotLock);
}
