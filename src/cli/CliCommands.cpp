#include "cli/CliCommands.h"

#include "app/AppContext.h"
#include "app/StartupSequence.h"
#include "cli/CliPrompts.h"
#include "core/TextHelpers.h"
#include "sources/ApiClient.h"
#include "sources/Credentials.h"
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

// The start-up sequence (no updater, questions answered Cancel) and one
// credential refresh as the add action makes it, then what they found.
int RunStatus(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &err)
{
    bool yes = false;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--yes"))
            yes = true;
        else
            return 2;
    }
    WebClient web(context.Web());
    CliPrompts prompts(err, yes);
    const StartupOutcome outcome = RunStartupSequence(context, web, prompts, nullptr);

    ApiClient api(web, context);
    const bool found = RefreshCredentials(
        context, 6,
        [&api](const QString &item) { return !IsBlank(CleanField(api.ItemGet(item, QStringLiteral("title")))); },
        nullptr, QDateTime::currentDateTime());
    if (!found)
        context.StartupParameters[35] = QStringLiteral("0");

    int candidatePairs = 0;
    const QVector<QString> &candidates = context.Credentials.Candidates;
    for (qsizetype i = 1; i < candidates.size(); i += 2) {
        if (!IsBlank(candidates.at(i)) && TrimSpaces(candidates.at(i)) != QLatin1String("app"))
            ++candidatePairs;
    }
    out << "rules-base: " << context.RulesBase << '\n'
        << "rules-folder: " << context.RulesFolder << '\n'
        << "startup-page: " << StartupPageName(outcome.startupPage) << '\n'
        << "api-route: " << (TrimSpaces(context.Parameter(35)) == QLatin1String("0") ? "off" : "on") << '\n'
        << "candidate-pairs: " << candidatePairs << '\n'
        << "working-pairs: " << context.Credentials.Working.size() << '\n'
        << "published-version: " << outcome.publishedVersion << Qt::endl;
    return 0;
}

} // namespace

const QList<CliCommand> &CliCommands()
{
    static const QList<CliCommand> commands = {
        {"fetch", "fetch [--utf8] ADDRESS", &RunFetch},
        {"download", "download ADDRESS PATH", &RunDownload},
        {"status", "status [--yes]", &RunStatus},
    };
    return commands;
}

} // namespace velmora
