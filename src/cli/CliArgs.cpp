/*
 * Turns velmora-cli's command line into the program's own options plus one command, then checks
 * that command's options and arguments, and builds every usage and help text from the same
 * CliOption and CliCommand tables. ParseProgramArgs reads the global options and stops at the
 * first plain word, the command's name. What follows goes to ParseCommandArgs with a parser that
 * the caller keeps and then reads through CliArgs. An option added to a table therefore shows up
 * both in parsing and in help.
 */
#include "cli/CliArgs.h"

#include "cli/CliCommands.h"

namespace velmora {

namespace {

// Used in messages, in usage lines, and as the program-name slot that QCommandLineParser::parse
// drops from the front of its list.
const char *const kProgram = "velmora-cli";
const char *const kGlobalSynopsis = "[--app-folder DIR] [--verbose]";
const char *const kHelpOption = "help";

QString Latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// A switch gives "--verbose" and an option with a value gives "--app-folder DIR"; the result is
// bracketed unless the option is required, so {"first","N",..,false} reads "[--first N]".
QString OptionSynopsis(const CliOption &option)
{
    QString text = QStringLiteral("--") + Latin1(option.name);
    if (option.valueName)
        text += QLatin1Char(' ') + Latin1(option.valueName);
    return option.required ? text : QLatin1Char('[') + text + QLatin1Char(']');
}

// "  --name VALUE   what it does", the descriptions in one column.
QString OptionTable(const QList<CliOption> &options)
{
    // Each synopsis is measured as if required, so brackets never widen the column; "--app-folder
    // DIR" is 16 characters, which puts the global descriptions at column 20.
    qsizetype width = 0;
    for (const CliOption &option : options)
        width = std::max(width, OptionSynopsis({option.name, option.valueName, "", true}).size());
    QString text;
    for (const CliOption &option : options) {
        const QString synopsis = OptionSynopsis({option.name, option.valueName, "", true});
        text += QStringLiteral("  ") + synopsis.leftJustified(width + 2) + QString::fromUtf8(option.description)
                + QLatin1Char('\n');
    }
    return text;
}

const QList<CliOption> &GlobalOptions()
{
    static const QList<CliOption> options = {
        {"app-folder", "DIR", "the app folder: settings, rule pages and output (else VELMORA_APP_FOLDER, else "
                              "beside a portable copy of the program, else the user's data folder)"},
        {"verbose", nullptr, "every layer's debug messages on standard error"},
        {"help", nullptr, "this text; after a command, that command's options"},
        {"version", nullptr, "the program's version"},
    };
    return options;
}

// The description stays empty because help text comes from OptionTable, not from the parser's own
// help.
QCommandLineOption ParserOption(const CliOption &option)
{
    return option.valueName ? QCommandLineOption(Latin1(option.name), QString(), Latin1(option.valueName))
                            : QCommandLineOption(Latin1(option.name));
}

} // namespace

bool ParseProgramArgs(const QStringList &arguments, CliProgramArgs *parsed, QString *error)
{
    QCommandLineParser parser;
    // The command's name ends the program's options: what follows is the
    // command's, even where it looks like one of ours.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    for (const CliOption &option : GlobalOptions())
        parser.addOption(ParserOption(option));
    // A separate "-h", not an alias of "help", so both names are checked below.
    parser.addOption(QCommandLineOption(QStringLiteral("h")));
    // The first element is taken as the program's name; an unknown option or a missing value fails
    // here.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    parsed->appFolder = parser.value(QStringLiteral("app-folder"));
    parsed->verbose = parser.isSet(QStringLiteral("verbose"));
    parsed->help = parser.isSet(Latin1(kHelpOption)) || parser.isSet(QStringLiteral("h"));
    parsed->version = parser.isSet(QStringLiteral("version"));
    // The first plain word names the command; every later word, options included, is left for that
    // command's parser.
    QStringList rest = parser.positionalArguments();
    if (!rest.isEmpty())
        parsed->command = rest.takeFirst();
    parsed->commandArgs = rest;
    return true;
}

bool ParseCommandArgs(const CliCommand &command, const QStringList &args, QCommandLineParser &parser,
                      QString *error)
{
    for (const CliOption &option : command.options)
        parser.addOption(ParserOption(option));
    // Here "h" and "help" name one option, so AsksForHelp sees either spelling.
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), Latin1(kHelpOption)}));
    // kProgram fills the program-name slot so that the first real argument is not dropped.
    if (!parser.parse(QStringList{Latin1(kProgram)} + args)) {
        *error = parser.errorText();
        return false;
    }
    // Help skips the required-option and count checks, so "export --help" works without --csv.
    if (AsksForHelp(parser))
        return true;
    for (const CliOption &option : command.options) {
        if (option.required && !parser.isSet(Latin1(option.name))) {
            *error = QStringLiteral("%1 needs --%2").arg(Latin1(command.name), Latin1(option.name));
            return false;
        }
    }
    const qsizetype given = parser.positionalArguments().size();
    // With moreArguments the last listed argument may be absent or repeated; ledger lists two, so
    // it needs at least one.
    if (command.moreArguments && given >= command.arguments.size() - 1)
        return true;
    if (given != command.arguments.size()) {
        *error = QStringLiteral("%1 takes %2 argument(s), %3 given")
                     .arg(Latin1(command.name))
                     .arg(command.arguments.size())
                     .arg(given);
        return false;
    }
    return true;
}

bool AsksForHelp(const QCommandLineParser &parser)
{
    return parser.isSet(Latin1(kHelpOption));
}

int WrongArgument(QTextStream &err, const QString &text)
{
    err << kProgram << ": " << text << Qt::endl;
    return kExitWrongArguments;
}

QString CliUsageLine(const CliCommand &command)
{
    QStringList words{QStringLiteral("usage:"), Latin1(kProgram), Latin1(kGlobalSynopsis), Latin1(command.name)};
    for (const CliOption &option : command.options)
        words << OptionSynopsis(option);
    for (const char *argument : command.arguments)
        words << Latin1(argument);
    return words.join(QLatin1Char(' '));
}

QString CliCommandHelp(const CliCommand &command)
{
    QString text = CliUsageLine(command) + QStringLiteral("\n\n") + QString::fromUtf8(command.summary)
                   + QStringLiteral("\n");
    if (!command.options.isEmpty())
        text += QStringLiteral("\noptions:\n") + OptionTable(command.options);
    return text;
}

QString CliProgramHelp()
{
    QString text = QStringLiteral("usage: %1 %2 COMMAND [OPTIONS] [ARGUMENTS]\n"
                                  "       %1 COMMAND --help\n"
                                  "       %1 --version\n\n"
                                  "Velmora's actions without windows.\n\n"
                                  "options:\n")
                       .arg(Latin1(kProgram), Latin1(kGlobalSynopsis));
    text += OptionTable(GlobalOptions());
    text += QStringLiteral("\ncommands:\n");
    qsizetype width = 0;
    // Names are padded to the longest one plus two; "download" and "own-shop" have 8 characters,
    // so summaries start at column 12.
    for (const CliCommand &command : CliCommands())
        width = std::max(width, qsizetype(qstrlen(command.name)));
    for (const CliCommand &command : CliCommands()) {
        text += QStringLiteral("  ") + Latin1(command.name).leftJustified(width + 2)
                + QString::fromUtf8(command.summary) + QLatin1Char('\n');
    }
    return text;
}

} // namespace velmora
