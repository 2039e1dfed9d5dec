#include "cli/CliCommands.h"

#include "app/AppContext.h"
#include "app/StartupSequence.h"
#include "cli/CliPrompts.h"
#include "collect/AddAction.h"
#include "collect/ItemList.h"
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

// The start-up sequence, then the add button on one address: every entry
// the list gains, one per line, and the progress label's final text last.
// Window messages go to standard error; an address that the action refuses
// ends with exit code 1.
int RunCollect(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &err)
{
    AddRequest request;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--mode") && hasValue) {
            const QString mode = args.at(++i);
            if (mode == QLatin1String("single"))
                request.mode = CollectMode::SingleItem;
            else if (mode == QLatin1String("shop"))
                request.mode = CollectMode::WholeShop;
            else if (mode == QLatin1String("category"))
                request.mode = CollectMode::ShopCategory;
            else
                return 2;
        } else if (arg == QLatin1String("--first") && hasValue) {
            request.firstPage = args.at(++i);
        } else if (arg == QLatin1String("--last") && hasValue) {
            request.lastPage = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--"))) {
            return 2;
        } else {
            rest << arg;
        }
    }
    if (rest.size() != 1)
        return 2;
    request.address = rest.first();

    WebClient web(context.Web());
    CliPrompts prompts(err, false);
    RunStartupSequence(context, web, prompts, nullptr);
    ItemList list;
    AddAction action(context, web, prompts);
    const AddOutcome outcome = action.Run(list, request);
    for (const QString &entry : outcome.added)
        out << entry << '\n';
    if (outcome.ran)
        out << outcome.progressText << '\n';
    out.flush();
    err.flush();
    return outcome.ran ? 0 : 1;
}

} // namespace

const QList<CliCommand> &CliCommands()
{
    static const QList<CliCommand> commands = {
        {"fetch", "fetch [--utf8] ADDRESS", &RunFetch},
        {"download", "download ADDRESS PATH", &RunDownload},
        {"status", "status [--yes]", &RunStatus},
        {"collect", "collect [--mode single|shop|category] [--first N] [--last M] ADDRESS", &RunCollect},
    };
    return commands;
}

} // namespace velmora
