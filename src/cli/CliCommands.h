#pragma once

#include <QStringList>
#include <QTextStream>

namespace velmora {

class AppContext;

// The commands of velmora-cli. Run() is called on the worker thread with the
// arguments after the command name; it returns the exit code (2 for usage
// errors) and writes answers to out and messages to err.
struct CliCommand
{
    const char *name;
    const char *usage;
    int (*run)(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &err);
};

const QList<CliCommand> &CliCommands();

} // namespace velmora
