/*
 * Checks the command-line tool's own interface: the top-level help and version, each command's
 * help with the option synopses it shows, and malformed command lines. Help and version go to
 * standard output with exit 0. A command line that cannot run exits 2 with nothing on standard
 * output, its fault on the first line of standard error and the usage after it. kCommands is the
 * list both help tests walk.
 */
#include "CliRun.h"

#include <gtest/gtest.h>

namespace {

// The commands the top-level help must list, each of which must answer --help with its own usage.
const char *const kCommands[] = {"fetch", "download", "status", "collect", "import", "own-shop", "export", "stamp"};

// The text before the first newline, or all of it when there is none.
QString FirstLine(const QByteArray &text)
{
    return QString::fromUtf8(text).section(QLatin1Char('\n'), 0, 0);
}

} // namespace

TEST(CliCommandLine, HelpListsEveryCommandOnStandardOutput)
{
    for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const CliRun run = RunCli({help});
        ASSERT_EQ(run.exitCode, 0) << run.err.data();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.data();
        EXPECT_TRUE(run.out.startsWith("usage: velmora-cli [--app-folder DIR] [--verbose] COMMAND")) << run.out.data();
        for (const char *command : kCommands)
            EXPECT_TRUE(run.out.contains(QByteArray("\n  ") + command + ' ')) << command;
    }
}

TEST(CliCommandLine, EachCommandsHelpShowsItsUsageAndOptions)
{
    for (const char *command : kCommands) {
        const CliRun run = RunCli({QString::fromLatin1(command), QStringLiteral("--help")});
        ASSERT_EQ(run.exitCode, 0) << command << ": " << run.err.data();
        // Words 0 to 5 of the first line are the six-word prefix that ends with the command's
        // name.
        EXPECT_EQ(FirstLine(run.out).section(QLatin1Char(' '), 0, 5).toStdString(),
                  std::string("usage: velmora-cli [--app-folder DIR] [--verbose] ") + command);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.data();
    }
    // Options with their values, the required ones without brackets.
    const struct
    {
        const char *command;
        const char *shown;
    } options[] = {
        {"collect", "[--mode single|shop|category]"}, {"collect", "[--max-in-flight N]"},
        {"collect", "ADDRESS\n"},                     {"export", " --list FILE --csv OUT.csv "},
        {"export", "[--layout 4x|5x|auction]"},       {"export", "\n  --only-market-pictures "},
        {"download", " ADDRESS PATH\n"},              {"fetch", "[--utf8] ADDRESS\n"},
    };
    for (const auto &option : options) {
        const CliRun run = RunCli({QString::fromLatin1(option.command), QStringLiteral("--help")});
        // Each expected text carries its surrounding space or newline, so it matches a whole
        // option or argument list.
        EXPECT_TRUE(run.out.contains(option.shown)) << option.command << " lacks " << option.shown;
    }
}

TEST(CliCommandLine, VersionAnswersOnStandardOutput)
{
    const CliRun run = RunCli({QStringLiteral("--version")});
    ASSERT_EQ(run.exitCode, 0);
    // The exact bytes, including the final newline.
    EXPECT_EQ(run.out, QByteArray("velmora-cli 6.0\n"));
    EXPECT_TRUE(run.err.isEmpty());
}

// A command line that cannot run names its fault on the first line of
// standard error, gives the usage, and runs nothing.
TEST(CliCommandLine, WrongCommandLinesNameTheirFault)
{
    const struct
    {
        QStringList args;
        const char *firstLine;
    } cases[] = {
        {{QStringLiteral("--bogus"), QStringLiteral("fetch")}, "velmora-cli: Unknown option 'bogus'."},
        {{QStringLiteral("fetch"), QStringLiteral("--bogus"), QStringLiteral("a")}, "velmora-cli: Unknown option 'bogus'."},
        // The program's options come before the command.
        {{QStringLiteral("fetch"), QStringLiteral("--verbose"), QStringLiteral("a")},
         "velmora-cli: Unknown option 'verbose'."},
        {{QStringLiteral("collect"), QStringLiteral("http://x/item.htm?id=1"), QStringLiteral("--first")},
         "velmora-cli: Missing value after '--first'."},
        {{QStringLiteral("--app-folder")}, "velmora-cli: Missing value after '--app-folder'."},
        {{QStringLiteral("status"), QStringLiteral("--yes=1")}, "velmora-cli: Unexpected value after '--yes'."},
        {{QStringLiteral("export"), QStringLiteral("--list"), QStringLiteral("a.txt")}, "velmora-cli: export needs --csv"},
        {{QStringLiteral("download"), QStringLiteral("a")}, "velmora-cli: download takes 2 argument(s), 1 given"},
        {{QStringLiteral("nosuchcommand")}, "velmora-cli: unknown command 'nosuchcommand'"},
        {{}, "velmora-cli: no command given"},
        {{QStringLiteral("export"), QStringLiteral("--list"), QStringLiteral("a.txt"), QStringLiteral("--csv"),
          QStringLiteral("b.csv"), QStringLiteral("--layout"), QStringLiteral("6x")},
         "velmora-cli: --layout takes 4x, 5x or auction"},
    };
    for (const auto &c : cases) {
        const CliRun run = RunCli(c.args);
        const std::string line = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 2) << line;
        // Only the first line is compared; the usage that follows is checked on the next line.
        EXPECT_EQ(FirstLine(run.err).toStdString(), c.firstLine) << line;
        EXPECT_TRUE(run.err.contains("\nusage: velmora-cli")) << line << ": " << run.err.data();
        EXPECT_TRUE(run.out.isEmpty()) << line;
    }
}
