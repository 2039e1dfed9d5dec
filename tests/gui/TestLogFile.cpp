/*
 * Checks two things: that the log file keeps only messages of the program's own categories and
 * rotates at a size bound, and that the built program answers help, version and bad options
 * without a display. LogFile::Install points Qt's message output at a file, and Uninstall ends
 * that before the file is read back. The second test starts the GUI binary as a child process
 * through RunProgram and compares its exit code and the start of each output stream.
 */
#include "gui/LogFile.h"

#include "ProgramRun.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The two categories differ only in their prefix: the first is expected in the file, the second
// never.
Q_LOGGING_CATEGORY(lcTestOurs, "velmora.test")
Q_LOGGING_CATEGORY(lcTestOther, "other.test")

QByteArray Read(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing rotated file fails the isEmpty
    // check rather than the read.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(LogFile, WritesOurCategoriesAndRotates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("velmora.log"));
    // 2048 is the byte bound for each of velmora.log and velmora.log.1.
    LogFile::Install(path, 2048);
    qCWarning(lcTestOurs) << "first line" << 42;
    qCWarning(lcTestOther) << "not ours";
    const QByteArray first = Read(path);
    EXPECT_TRUE(first.contains("velmora.test warning: first line 42\n")) << first.toStdString();
    EXPECT_FALSE(first.contains("not ours"));

    // Past the bound the file moves to velmora.log.1 and starts again.
    for (int i = 0; i < 100; ++i)
        qCWarning(lcTestOurs) << "line" << i << QString(20, QLatin1Char('x'));
    // The hundred messages, each with an index and twenty x's, come to several times the bound, so
    // rotation has happened at least once by now and the first line has left the current file.
    LogFile::Uninstall();
    const QByteArray now = Read(path);
    const QByteArray older = Read(path + QStringLiteral(".1"));
    EXPECT_LE(now.size(), 2048);
    EXPECT_LE(older.size(), 2048);
    EXPECT_TRUE(now.contains("line 99 "));
    EXPECT_FALSE(now.contains("first line"));
    EXPECT_FALSE(older.isEmpty());
    // One message, one line, whatever it holds.
    EXPECT_TRUE(LogFile::Line(QtDebugMsg, "velmora.web", QStringLiteral("a\nb")).endsWith(" velmora.web debug: a b\n"));
}

TEST(ProgramOptions, HelpAndVersionAnswerWithoutAWindow)
{
    // No display and no offscreen platform: answering must not need one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const struct {
        QStringList args;
        int exitCode;
        const char *out;
        const char *err;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: velmora", ""},
        {{QStringLiteral("--version")}, 0, "velmora 6.0\n", ""},
        {{QStringLiteral("--bogus")}, 2, "", "velmora: Unknown option 'bogus'."},
        // Qt's own options pass; help still answers first.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")}, 0, "usage: velmora", ""},
    };
    // An empty expected text passes any stream, since every string starts with the empty string;
    // only the named stream is checked.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = RunProgram(QStringLiteral(VELMORA_GUI_PATH), c.args, 20000, environment);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.out.startsWith(c.out));
        EXPECT_TRUE(run.err.startsWith(c.err));
    }
}
