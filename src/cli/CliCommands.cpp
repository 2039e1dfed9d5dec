#include "cli/CliCommands.h"

#include "app/AppContext.h"
#include "app/StartupSequence.h"
#include "cli/CliPrompts.h"
#include "collect/AddAction.h"
#include "collect/AddressListFiles.h"
#include "collect/ItemList.h"
#include "core/TextHelpers.h"
#include "export/ExportRun.h"
#include "export/ReplacementTable.h"
#include "picture/Watermark.h"
#include "picture/WatermarkStamp.h"
#include "shop/OwnShopQuery.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/Credentials.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

// The file names given on the command line stand in for the file dialogs.
class FileNamePrompts : public CliPrompts
{
public:
    FileNamePrompts(QTextStream &err, const QString &openName, const QString &saveName, bool yes = false)
        : CliPrompts(err, yes), m_open(openName), m_save(saveName)
    {
    }
    QString OpenFileName(const QString &, const QString &) override { return m_open; }
    QString SaveFileName(const QString &, const QString &) override { return m_save; }

private:
    QString m_open;
    QString m_save;
};

// "导出网址" into the file named by --save; false (and a note) when the name
// was refused or the file could not be written.
bool SaveList(const ItemList &list, AppContext &context, FileNamePrompts &prompts, const QString &saveName,
              QTextStream &err)
{
    if (saveName.isEmpty() || ExportAddressList(list, context, prompts).ran)
        return true;
    err << "velmora-cli: the list was not saved to " << saveName << Qt::endl;
    return false;
}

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
    const QString page = utf8 ? web.FetchPageUtf8(rest.first(), 1) : web.FetchPage(rest.first(), 1);
    out << page;
    out.flush();
    // No answer is a failure, not an empty page.
    return page.isEmpty() ? 1 : 0;
}

int RunDownload(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &)
{
    if (args.size() != 2 || args.at(0).startsWith(QLatin1String("--"))
        || args.at(1).startsWith(QLatin1String("--")))
        return 2;
    WebClient web(context.Web());
    const QString written = web.DownloadToFile(args.at(0), args.at(1));
    out << written << Qt::endl;
    return written.isEmpty() ? 1 : 0;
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
        context.SetParameter(Startup::ApiRoute, QStringLiteral("0"));

    int candidatePairs = 0;
    const QVector<QString> &candidates = context.Credentials.Candidates;
    for (qsizetype i = 1; i < candidates.size(); i += 2) {
        if (!IsBlank(candidates.at(i)) && TrimSpaces(candidates.at(i)) != QLatin1String("app"))
            ++candidatePairs;
    }
    out << "rules-base: " << context.RulesBase << '\n'
        << "rules-folder: " << context.RulesFolder << '\n'
        << "startup-page: " << StartupPageName(outcome.startupPage) << '\n'
        << "api-route: " << (TrimSpaces(context.Parameter(Startup::ApiRoute)) == QLatin1String("0") ? "off" : "on") << '\n'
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
    QString saveName;
    QStringList rest;
    bool yes = false;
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
        } else if (arg == QLatin1String("--save") && hasValue) {
            saveName = args.at(++i);
        } else if (arg == QLatin1String("--max-in-flight") && hasValue) {
            bool ok = false;
            request.itemPagesInFlight = args.at(++i).toInt(&ok);
            if (!ok || request.itemPagesInFlight < 1)
                return 2;
        } else if (arg == QLatin1String("--yes")) {
            yes = true;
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
    FileNamePrompts prompts(err, QString(), saveName, yes);
    RunStartupSequence(context, web, prompts, nullptr);
    ItemList list;
    AddAction action(context, web, prompts);
    const AddOutcome outcome = action.Run(list, request);
    for (const QString &entry : outcome.added)
        out << entry << '\n';
    if (outcome.ran)
        out << outcome.progressText << '\n';
    out.flush();
    const bool saved = !outcome.ran || SaveList(list, context, prompts, saveName, err);
    err.flush();
    return outcome.ran && saved ? 0 : 1;
}

// What the own-shop query would put into the window.
class OwnShopLines : public ActionObserver
{
public:
    void ClearOwnShopCategories() override { lines.clear(); }
    void OwnShopCategoryAdded(const QString &entry, const QString &id) override
    {
        lines << entry + QLatin1Char('\t') + id;
    }
    void SetOwnShopLocation(const QString &text) override { location = text; }

    QStringList lines;
    QString location;
};

// The start-up sequence, then "查 询" with ADDRESS in the own-shop box: each
// category list entry with a Tab and its number, then the location box. An
// address the query refuses ends with exit code 1.
int RunOwnShop(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return 2;
    WebClient web(context.Web());
    CliPrompts prompts(err, false);
    RunStartupSequence(context, web, prompts, nullptr);
    OwnShopLines shown;
    OwnShopQuery query(context, web, prompts, &shown);
    if (!query.Run(args.first()).ran) {
        err.flush();
        return 1;
    }
    for (const QString &line : shown.lines)
        out << line << '\n';
    out << shown.location << Qt::endl;
    return 0;
}

// The start-up sequence, then "导入网址" on FILE: every entry added, one per
// line. With --save the resulting list is exported as "导出网址" does. A file
// name the import refuses (no "txt", unreadable) ends with exit code 1.
int RunImport(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString saveName;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--save") && i + 1 < args.size())
            saveName = args.at(++i);
        else if (arg.startsWith(QLatin1String("--")))
            return 2;
        else
            rest << arg;
    }
    if (rest.size() != 1)
        return 2;

    WebClient web(context.Web());
    FileNamePrompts prompts(err, rest.first(), saveName);
    RunStartupSequence(context, web, prompts, nullptr);
    ItemList list;
    ImportAction action(context, web, prompts);
    const ImportOutcome outcome = action.Run(list);
    for (const QString &entry : outcome.added)
        out << entry << '\n';
    out.flush();
    if (!outcome.ran) {
        err << "velmora-cli: nothing imported from " << rest.first() << Qt::endl;
        return 1;
    }
    const bool saved = SaveList(list, context, prompts, saveName, err);
    err.flush();
    return saved ? 0 : 1;
}

// What the window would show during an export: progress texts go to
// standard error as they come.
class ExportProgressPrinter : public ActionObserver
{
public:
    explicit ExportProgressPrinter(QTextStream &err) : m_err(err) {}
    void SetProgressText(const QString &text) override { m_err << text << Qt::endl; }

private:
    QTextStream &m_err;
};

// The start-up sequence, "导入网址" on each list file, then "制作复制数据" with
// the options given: progress on standard error, the progress label's
// closing text and the closing message as the last two lines of standard
// output. Exit 0 when every item was written, 3 when some went to the
// failure file, 1 when the import or the export refused to run.
int RunExport(AppContext &context, const QStringList &args, QTextStream &out, QTextStream &err)
{
    QStringList listFiles;
    ExportOptions options;
    options.outputPath.clear();
    int maxInFlight = 6;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        const auto value = [&]() { return args.at(++i); };
        if (arg == QLatin1String("--list") && hasValue) {
            listFiles << value();
        } else if (arg == QLatin1String("--csv") && hasValue) {
            options.outputPath = value();
        } else if (arg == QLatin1String("--layout") && hasValue) {
            const QString layout = value();
            if (layout == QLatin1String("4x"))
                options.layout = UploadLayout::V4;
            else if (layout == QLatin1String("5x"))
                options.layout = UploadLayout::V5;
            else if (layout == QLatin1String("auction"))
                options.layout = UploadLayout::Auction;
            else
                return 2;
        } else if (arg == QLatin1String("--price-percent") && hasValue) {
            options.priceAdjust = true;
            options.percentText = value();
        } else if (arg == QLatin1String("--price-decimals") && hasValue) {
            options.priceAdjust = true;
            options.decimalsText = value();
        } else if (arg == QLatin1String("--stock") && hasValue) {
            options.stockAdjust = true;
            options.stockText = value();
        } else if (arg == QLatin1String("--only-market-pictures")) {
            options.onlyMarketPictures = true;
        } else if (arg == QLatin1String("--watermark")) {
            options.watermark = true;
        } else if (arg == QLatin1String("--replace")) {
            options.useReplacements = true;
        } else if (arg == QLatin1String("--no-description-pictures")) {
            options.noDescriptionPictures = true;
        } else if (arg == QLatin1String("--remove-item-links")) {
            options.removeItemLinks = true;
        } else if (arg == QLatin1String("--selling-points")) {
            options.sellingPoints = true;
        } else if (arg == QLatin1String("--promo-price")) {
            options.promoPrice = true;
        } else if (arg == QLatin1String("--main-600")) {
            options.mainPicture600 = true;
        } else if (arg == QLatin1String("--postage-id") && hasValue) {
            options.postageId = value();
        } else if (arg == QLatin1String("--location") && hasValue) {
            options.location = value();
        } else if (arg == QLatin1String("--shop-category-ids") && hasValue) {
            options.shopCategories = value();
        } else if (arg == QLatin1String("--own-shop") && hasValue) {
            options.ownShop = value();
        } else if (arg == QLatin1String("--max-in-flight") && hasValue) {
            bool ok = false;
            maxInFlight = value().toInt(&ok);
            if (!ok || maxInFlight < 1)
                return 2;
        } else {
            return 2;
        }
    }
    // Description pictures are named by their full path in the upload file:
    // a relative path would point them under the root folder. (A bare file
    // name goes into the app folder, as the window's box does.)
    const QString given = QDir::fromNativeSeparators(options.outputPath);
    if (given.contains(QLatin1Char('/')) && QFileInfo(given).isRelative())
        options.outputPath = QDir::toNativeSeparators(QFileInfo(given).absoluteFilePath());
    if (listFiles.isEmpty() || options.outputPath.isEmpty())
        return 2;
    if (options.useReplacements)
        options.replacements = LoadReplacementTable(context.AppFile(QStringLiteral("re.txt")));
    if (options.watermark)
        options.stamp = LoadWatermark(context.AppFolder());

    WebClient web(context.Web());
    FileNamePrompts startupPrompts(err, QString(), QString());
    RunStartupSequence(context, web, startupPrompts, nullptr);
    // Each list file as one press of "导入网址": the list grows by each.
    ItemList list;
    for (const QString &listFile : std::as_const(listFiles)) {
        FileNamePrompts importPrompts(err, listFile, QString());
        ImportAction import(context, web, importPrompts);
        if (!import.Run(list).ran) {
            err << "velmora-cli: nothing imported from " << listFile << Qt::endl;
            return 1;
        }
    }
    FileNamePrompts prompts(err, QString(), QString());
    ExportProgressPrinter printer(err);
    ExportRun run(context, web, prompts, &printer);
    run.SetMaxInFlight(maxInFlight);
    const ExportOutcome outcome = run.Run(list, [&options] { return options; });
    err.flush();
    if (!outcome.ran)
        return 1;
    out << outcome.closingText << '\n' << outcome.closingMessage << '\n';
    out.flush();
    // Entries left for a later run count like failures: not everything was written.
    return outcome.failures == 0 && outcome.pastTheBound == 0 && outcome.missingPictures == 0 ? 0 : 3;
}

// The export's stamping of FILE, with the watermark as the window loads it
// from the app folder (the design values without "setsy.txt"). Exit 0 when
// the file was stamped, 1 and the reason on standard error when it was left
// as it was.
int RunStamp(AppContext &context, const QStringList &args, QTextStream &, QTextStream &err)
{
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return 2;
    const QString &path = args.first();
    const StampOutcome outcome = StampPictureFile(path, LoadWatermark(context.AppFolder()),
                                                  context.Roles().LinkTrackerHost);
    if (outcome == StampOutcome::Stamped)
        return 0;
    err << "velmora-cli: " << path << " was left as it was: " << StampOutcomeReason(outcome) << Qt::endl;
    return 1;
}

} // namespace

const QList<CliCommand> &CliCommands()
{
    static const QList<CliCommand> commands = {
        {"fetch", "fetch [--utf8] ADDRESS", &RunFetch},
        {"download", "download ADDRESS PATH", &RunDownload},
        {"status", "status [--yes]", &RunStatus},
        {"collect",
         "collect [--mode single|shop|category] [--first N] [--last M] [--yes] [--max-in-flight N] [--save FILE] ADDRESS",
         &RunCollect},
        {"import", "import [--save FILE] FILE", &RunImport},
        {"own-shop", "own-shop ADDRESS", &RunOwnShop},
        {"export",
         "export --list FILE [--list FILE2 ...] --csv OUT.csv [--layout 4x|5x|auction] [--price-percent P] [--price-decimals D]\n"
         "         [--stock N] [--only-market-pictures] [--watermark] [--replace] [--no-description-pictures]\n"
         "         [--remove-item-links] [--selling-points] [--promo-price] [--main-600] [--postage-id ID]\n"
         "         [--location TEXT] [--shop-category-ids TEXT] [--own-shop TEXT] [--max-in-flight N]",
         &RunExport},
        {"stamp", "stamp FILE", &RunStamp},
    };
    return commands;
}

} // namespace velmora
