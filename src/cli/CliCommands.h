#pragma once

#include "cli/CliArgs.h"

#include <QList>
#include <QTextStream>

namespace velmora {

class ProgramState;

// A command's work: called on the worker thread once the command line has
// been checked against the command's options and arguments. It returns the
// exit code and writes answers to out and messages to err.
using CliRun = int (*)(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err);

// One command of velmora-cli, as one line of the table in CliCommands():
// its name, what it does (one line of the help), the arguments it takes
// (exactly these, by the names the help shows, unless moreArguments), its options and its work.
struct CliCommand
{
    const char *name;
    const char *summary;
    QList<const char *> arguments;
    QList<CliOption> options;
    CliRun run;
    // The last argument may be left out or repeated; the command checks
    // the arguments it was given.
    bool moreArguments = false;
};

const QList<CliCommand> &CliCommands();

// The help texts, on the command line's own terms.
QString CliUsageLine(const CliCommand &command);
QString CliCommandHelp(const CliCommand &command);
QString CliProgramHelp();

} // namespace velmora
