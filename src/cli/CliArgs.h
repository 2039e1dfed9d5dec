#pragma once

#include <QCommandLineParser>
#include <QList>
#include <QStringList>
#include <QTextStream>

namespace velmora {

class ProgramState;

// Exit codes that every command shares; a command may add its own (export's
// 3 for items that did not make it whole).
enum CliExit : int {
    kExitDone = 0,
    kExitFailed = 1,
    kExitWrongArguments = 2,
    // velmora.ini is there but cannot be read whole.
    kExitUnreadableSettings = 2,
};

// One option of a command: a switch when valueName is null, else an option
// that takes the value named so in the help text. Repeating an option is
// allowed; Value() gives the last one, Values() all of them. A required
// option is checked before the command runs.
struct CliOption
{
    const char *name;
    const char *valueName;
    const char *description;
    bool required = false;
};

// What the command line gave one command, checked against its options and
// its number of arguments before the command runs.
class CliArgs
{
public:
    explicit CliArgs(const QCommandLineParser &parser) : m_parser(parser) {}

    bool IsSet(const char *option) const { return m_parser.isSet(QString::fromLatin1(option)); }
    QString Value(const char *option) const { return m_parser.value(QString::fromLatin1(option)); }
    QStringList Values(const char *option) const { return m_parser.values(QString::fromLatin1(option)); }
    // The arguments that are not options, in their order.
    QStringList Positional() const { return m_parser.positionalArguments(); }
    QString Positional(qsizetype index) const { return m_parser.positionalArguments().value(index); }

private:
    const QCommandLineParser &m_parser;
};

struct CliCommand;

// The program's part of the command line: its own options, then the
// command's name and everything after it, which belongs to the command.
struct CliProgramArgs
{
    QString appFolder;
    bool verbose = false;
    bool help = false;
    bool version = false;
    QString command;
    QStringList commandArgs;
};

// Reads the whole command line (the program's name first). False with the
// reason in error when an option is unknown or a value is missing; a line
// without a command is read, and the caller decides.
bool ParseProgramArgs(const QStringList &arguments, CliProgramArgs *parsed, QString *error);

// Reads a command's part of the command line (what follows the command's
// name) into parser. False with the reason in error when an option is
// unknown, a value or a required option is missing, or the number of
// arguments is not the command's.
bool ParseCommandArgs(const CliCommand &command, const QStringList &args, QCommandLineParser &parser,
                      QString *error);
// True when the command's part asks for its help.
bool AsksForHelp(const QCommandLineParser &parser);

// A command that a value refused: "velmora-cli: TEXT" on standard error and
// the exit code for wrong arguments (the caller adds the usage line).
int WrongArgument(QTextStream &err, const QString &text);

} // namespace velmora
