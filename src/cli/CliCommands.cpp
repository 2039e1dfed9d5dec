#include "cli/CliCommands.h"

#include "app/AppContext.h"
#include "web/WebClient.h"

namespace velmora {

namespace {

int RunFetch(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &)
{
    bool utf8 = false;
    QStringList rest;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--utf8"))
            utf8 = true;
        else if (arg.startsWith(QLatin1String("--")))
            return 2;
        else
            rest << arg;
    }
    if (rest.size() != 1)
        return 2;
    WebClient web(context.Web());
    out << (utf8 ? web.FetchPageUtf8(rest.first(), 1) : web.FetchPage(rest.first(), 1));
    out.flush();
    return 0;
}

int RunDownload(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &)
{
    if (args.size() != 2 || args.at(0).startsWith(QLatin1String("--"))
        || args.at(1).startsWith(QLatin1String("--")))
        return 2;
    WebClient web(context.Web());
    out << web.DownloadToFile(args.at(0), args.at(1)) << Qt::endl;
    return 0;
}

} // namespace

const QList<CliCommand> &CliCommands()
{
    static const QList<CliCommand> commands = {
        {"fetch", "fetch [--utf8] ADDRESS", &RunFetch},
        {"download", "download ADDRESS PATH", &RunDownload},
    };
    return commands;
}

} // namespace velmora
