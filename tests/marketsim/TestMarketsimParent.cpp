// A test process that dies abruptly (a sanitizer report ends it with _exit,
// no destructor runs) leaves no marketsim behind.
#include "MarketSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Set in the process the test starts: the file it leaves its marketsim's
// process id in before it dies.
const char *const kOrphanFile = "VELMORA_MARKETSIM_ORPHAN_FILE";

// Running, and not a zombie waiting for a parent that no longer looks.
bool Running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

// The dying side: marketsim started, its id written down, then an exit
// that runs no destructor.
[[noreturn]] void StartMarketSimAndDie(const QString &pidFile)
{
    MarketSim sim;
    if (!sim.Start())
        ::_exit(2);
    QFile file(pidFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(sim.ProcessId())) <= 0)
        ::_exit(3);
    file.close();
    ::_exit(0);
}

} // namespace

TEST(MarketSimParent, EndsWhenTheProcessThatStartedItDiesAbruptly)
{
    if (qEnvironmentVariableIsSet(kOrphanFile))
        StartMarketSimAndDie(qEnvironmentVariable(kOrphanFile));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("marketsim.pid"));
    // This very test, run again in a process of its own as the dying side.
    QProcess dying;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kOrphanFile), pidFile);
    dying.setProcessEnvironment(env);
    dying.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MarketSimParent.EndsWhenTheProcessThatStartedItDiesAbruptly")});
    ASSERT_TRUE(dying.waitForFinished(30000));
    ASSERT_EQ(dying.exitCode(), 0) << dying.readAllStandardError().toStdString();
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().toLongLong();
    ASSERT_GT(pid, 0);
    QElapsedTimer timer;
    timer.start();
    while (Running(pid) && timer.elapsed() < 10000)
        QThread::msleep(20);
    const bool outlived = Running(pid);
    if (outlived)
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_FALSE(outlived) << "marketsim " << pid << " outlived the process that started it";
}
