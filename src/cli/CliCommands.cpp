#include "cli/CliCommands.h"

#include "app/StartupSequence.h"
#include "cli/CliCheck.h"
#include "cli/CliClock.h"
#include "cli/CliLedger.h"
#include "cli/CliOptionTables.h"
#include "cli/CliPrompts.h"
#include "cli/CliStop.h"
#include "collect/AddAction.h"
#include "collect/AddressListFiles.h"
#include "collect/ItemList.h"
#include "core/TextHelpers.h"
#include "export/ExportJournal.h"
#include "export/ExportRun.h"
#include "export/PriceRules.h"
#include "export/ReplacementTable.h"
#include "picture/Watermark.h"
#include "picture/WatermarkStamp.h"
#include "shop/OwnShopQuery.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/ItemListModel.h"
#include "sources/Credentials.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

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
bool SaveList(const ItemList &list, ProgramState &context, FileNamePrompts &prompts, const QString &saveName,
              QTextStream &err)
{
    if (saveName.isEmpty() || ExportAddressList(list, context, prompts).ran)
        return true;
    err << "velmora-cli: the list was not saved to " << saveName << Qt::endl;
    return false;
}

// Keeps the command's list as the window keeps its own: an action works on
// a copy of the entries, and every entry it adds joins the list.
class ListKeeper : public ActionObserver
{
public:
    explicit ListKeeper(ItemListModel &items) : m_items(items) {}
    void EntryAdded(const QString &entry) override { m_items.Append(entry); }

private:
    ItemListModel &m_items;
};

// Export's exit code when some items did not make it whole.
constexpr int kExitIncomplete = 3;

std::optional<CollectMode> ModeNamed(const QString &name)
{
    if (name == QLatin1String("single"))
        return CollectMode::SingleItem;
    if (name == QLatin1String("shop"))
        return CollectMode::WholeShop;
    if (name == QLatin1String("category"))
        return CollectMode::ShopCategory;
    return std::nullopt;
}

std::optional<UploadLayout> LayoutNamed(const QString &name)
{
    if (name == QLatin1String("4x"))
        return UploadLayout::V4;
    if (name == QLatin1String("5x"))
        return UploadLayout::V5;
    if (name == QLatin1String("auction"))
        return UploadLayout::Auction;
    return std::nullopt;
}

// --max-in-flight as a count from 1 up; false leaves count as it was.
bool ReadInFlight(const CliArgs &args, int *count)
{
    bool ok = false;
    const int value = args.Value("max-in-flight").toInt(&ok);
    if (!ok || value < 1)
        return false;
    *count = value;
    return true;
}

// The export controls as the options set them; the layout is read apart
// because a wrong name is refused.
ExportOptions ExportOptionsFrom(const CliArgs &args)
{
    ExportOptions options;
    options.outputPath = args.Value("csv");
    // A price option alone turns the adjustment on, as ticking the box and
    // typing would. Beside price rules the decimals alone are those of the
    // ending "none", and only --price-percent prices what no band holds.
    options.usePriceRules = args.IsSet("price-rules");
    options.priceAdjust =
        args.IsSet("price-percent") || (args.IsSet("price-decimals") && !options.usePriceRules);
    if (args.IsSet("price-percent"))
        options.percentText = args.Value("price-percent");
    if (args.IsSet("price-decimals"))
        options.decimalsText = args.Value("price-decimals");
    options.stockAdjust = args.IsSet("stock");
    if (options.stockAdjust)
        options.stockText = args.Value("stock");
    options.onlyMarketPictures = args.IsSet("only-market-pictures");
    options.watermark = args.IsSet("watermark");
    options.useReplacements = args.IsSet("replace");
    options.replaceTitles = args.IsSet("replace-titles");
    options.noDescriptionPictures = args.IsSet("no-description-pictures");
    options.removeItemLinks = args.IsSet("remove-item-links");
    options.sellingPoints = args.IsSet("selling-points");
    options.promoPrice = args.IsSet("promo-price");
    options.mainPicture600 = args.IsSet("main-600");
    const std::pair<const char *, QString ExportOptions::*> texts[] = {
        {"postage-id", &ExportOptions::postageId},
        {"location", &ExportOptions::location},
        {"shop-category-ids", &ExportOptions::shopCategories},
        {"own-shop", &ExportOptions::ownShop},
    };
    for (const auto &[name, field] : texts) {
        if (args.IsSet(name))
            options.*field = args.Value(name);
    }
    return options;
}

// Why a request gave nothing: the log under --verbose has the reason.
int NoAnswer(QTextStream &err, const QString &what)
{
    err << "velmora-cli: " << what << " (--verbose tells why)" << Qt::endl;
    return kExitFailed;
}

int RunFetch(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const QString address = args.Positional(0);
    WebClient web(context.Web());
    const FetchResult page = web.FetchPage(address, WaitMode::Long, args.IsSet("utf8") ? PageText::Utf8 : PageText::Gbk);
    out << page.text;
    out.flush();
    // No answer is a failure, not an empty page.
    if (!page.Ok())
        return NoAnswer(err, QStringLiteral("no answer from %1").arg(address));
    return kExitDone;
}

int RunDownload(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    WebClient web(context.Web());
    const PictureType written = web.DownloadToFile(args.Positional(0), args.Positional(1));
    out << PictureTypeText(written) << Qt::endl;
    if (written == PictureType::None)
        return NoAnswer(err, QStringLiteral("nothing from %1 was saved to %2").arg(args.Positional(0), args.Positional(1)));
    return kExitDone;
}

// Why a list file given on the command line cannot be read; empty when it can.
QString ListFileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a list file").arg(path);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("%1 cannot be read").arg(path);
    return QString();
}

// The list files all readable; false (and the reason) otherwise.
bool ListFilesReadable(const QStringList &paths, QTextStream &err)
{
    for (const QString &path : paths) {
        const QString problem = ListFileProblem(path);
        if (!problem.isEmpty()) {
            err << "velmora-cli: " << problem << Qt::endl;
            return false;
        }
    }
    return true;
}

// The start-up sequence (no updater, questions answered Cancel) and one
// credential refresh as the add action makes it, then what they found.
int RunStatus(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    WebClient web(context.Web());
    CliPrompts prompts(err, args.IsSet("yes"));
    const StartupOutcome outcome = RunStartupSequence(context, web, prompts, nullptr, &CliNow);

    ApiClient api(web, context);
    const bool found = RefreshCredentials(
        context, 6,
        [&api](const QString &item, const CredentialPair &pair) { return api.FindsTitle(item, pair); },
        nullptr, CliNow());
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
    return kExitDone;
}

// The start-up sequence, then the add button on one address: every entry
// the list gains, one per line, and the progress label's final text last.
// Window messages go to standard error; an address that the action refuses
// ends with exit code 1.
int RunCollect(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    AddRequest request;
    if (args.IsSet("mode")) {
        const std::optional<CollectMode> mode = ModeNamed(args.Value("mode"));
        if (!mode)
            return WrongArgument(err, QStringLiteral("--mode takes single, shop or category"));
        request.mode = *mode;
    }
    if (args.IsSet("first"))
        request.firstPage = args.Value("first");
    if (args.IsSet("last"))
        request.lastPage = args.Value("last");
    if (args.IsSet("max-in-flight") && !ReadInFlight(args, &request.itemPagesInFlight))
        return WrongArgument(err, QStringLiteral("--max-in-flight takes a whole number from 1 up"));
    request.address = args.Positional(0);
    const QString saveName = args.Value("save");

    WebClient web(context.Web());
    FileNamePrompts prompts(err, QString(), saveName, args.IsSet("yes"));
    RunStartupSequence(context, web, prompts, nullptr, &CliNow);
    ItemListModel items;
    ListKeeper keeper(items);
    AddAction action(context, web, prompts, &keeper);
    action.SetClock(&CliNow);
    ItemList working = items.List();
    const AddOutcome outcome = action.Run(working, request);
    for (const QString &entry : outcome.added)
        out << entry << '\n';
    if (outcome.ran)
        out << outcome.progressText << '\n';
    out.flush();
    const bool saved = !outcome.ran || SaveList(items.List(), context, prompts, saveName, err);
    err.flush();
    return outcome.ran && saved ? kExitDone : kExitFailed;
}

// What the own-shop query would put into the window.
class OwnShopLines : public ActionObserver
{
public:
    void OwnShopCategoriesCleared() override { lines.clear(); }
    void OwnShopCategoryFound(const QString &entry, const QString &id) override
    {
        lines << entry + QLatin1Char('\t') + id;
    }
    void OwnShopLocationFound(const QString &text) override { location = text; }

    QStringList lines;
    QString location;
};

// The start-up sequence, then "查 询" with ADDRESS in the own-shop box: each
// category list entry with a Tab and its number, then the location box. An
// address the query refuses ends with exit code 1.
int RunOwnShop(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    WebClient web(context.Web());
    CliPrompts prompts(err, false);
    RunStartupSequence(context, web, prompts, nullptr, &CliNow);
    OwnShopLines shown;
    OwnShopQuery query(context, web, prompts, &shown);
    const OwnShopOutcome outcome = query.Run(args.Positional(0));
    // No category found is said on standard error and ends like a refusal.
    if (!outcome.ran || outcome.categories.entries.isEmpty()) {
        err.flush();
        return kExitFailed;
    }
    for (const QString &line : shown.lines)
        out << line << '\n';
    out << shown.location << Qt::endl;
    return kExitDone;
}

// The start-up sequence, then "导入网址" on FILE: every entry added, one per
// line. With --save the resulting list is exported as "导出网址" does. A file
// name the import refuses (no "txt", unreadable) ends with exit code 1.
int RunImport(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const QString listFile = args.Positional(0);
    const QString saveName = args.Value("save");
    if (!ListFilesReadable({listFile}, err))
        return kExitFailed;
    WebClient web(context.Web());
    FileNamePrompts prompts(err, listFile, saveName);
    RunStartupSequence(context, web, prompts, nullptr, &CliNow);
    ItemListModel items;
    ListKeeper keeper(items);
    ImportAction action(context, web, prompts, &keeper);
    action.SetClock(&CliNow);
    ItemList working = items.List();
    const ImportOutcome outcome = action.Run(working);
    for (const QString &entry : outcome.added)
        out << entry << '\n';
    out.flush();
    if (!outcome.summary.isEmpty())
        err << outcome.summary << Qt::endl;
    if (!outcome.ran) {
        err << "velmora-cli: nothing imported from " << listFile << Qt::endl;
        return kExitFailed;
    }
    const bool saved = SaveList(items.List(), context, prompts, saveName, err);
    err.flush();
    return saved ? kExitDone : kExitFailed;
}

// What the list files hold, byte for byte and in their order: a resumed
// export must be given the files of the run it continues.
QByteArray ListFilesDigest(const QStringList &listFiles)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &path : listFiles) {
        QFile file(path);
        // An unreadable file is refused by the import; here it counts as its
        // name only.
        const QByteArray name = QFileInfo(path).absoluteFilePath().toUtf8();
        hash.addData(QByteArray::number(name.size()) + ':' + name);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result().toHex();
}

// The journal of the interrupted run that --resume continues; nothing (and
// a message) when there is none, it is not whole, or it belongs to other
// lists, options or another watermark. Whether the files still hold what
// it says is seen by the run, under the upload file's lock.
std::optional<JournalState> JournalToResume(const QString &uploadPath, const QByteArray &listDigest,
                                            const ExportOptions &options, QTextStream &err)
{
    const QString path = ExportJournal::PathFor(uploadPath);
    JournalProblem problem;
    const std::optional<JournalState> journal = ExportJournal::Read(path, &problem);
    QString refusal;
    if (!journal && problem.kind == JournalProblem::Kind::Missing)
        refusal = QStringLiteral("--resume: no interrupted export of %1 to resume (%2 is not there)");
    else if (!journal)
        refusal = QStringLiteral("--resume: the journal %2 of %1 cannot be read (") + JournalProblemText(problem)
                + QStringLiteral("); export again without --resume");
    else if (journal->listDigest != listDigest)
        refusal = QStringLiteral("--resume: the --list files are not those of the interrupted export of %1");
    else if (const std::optional<ResumeMismatch> mismatch = ResumeMismatchOf(*journal, options))
        refusal = *mismatch == ResumeMismatch::Options
                    ? QStringLiteral("--resume: the options (or re.txt) differ from those of the interrupted export of %1")
                    : QStringLiteral("--resume: the watermark (setsy.txt and its picture) differs from the one the "
                                     "interrupted export of %1 last stamped with");
    if (refusal.isEmpty())
        return journal;
    err << "velmora-cli: " << refusal.arg(uploadPath, path) << Qt::endl;
    return std::nullopt;
}

// A settings file of the app folder that is there but was refused ends the
// command: what it would do then is not what the seller saved.
bool SettingsFileRefused(const std::optional<RefusedFile> &refused, QTextStream &err)
{
    if (!refused)
        return false;
    err << "velmora-cli: " << RefusedFileText(*refused) << "; nothing was done" << Qt::endl;
    return true;
}

// What the window would show during an export: progress texts go to
// standard error as they come.
class ExportProgressPrinter : public ActionObserver
{
public:
    explicit ExportProgressPrinter(QTextStream &err) : m_err(err) {}
    void StatusReported(const QString &text) override { m_err << text << Qt::endl; }
    void HostAskedToSlowDown(const QString &host, int seconds) override
    {
        m_err << "waiting " << seconds << " s: " << host << " asked to slow down" << Qt::endl;
    }

private:
    QTextStream &m_err;
};

// An exit code that ends a command early; nothing when it goes on.
using EarlyExit = std::optional<int>;

// What the export command was asked for, once its command line was read.
struct ExportRequest
{
    QStringList listFiles;
    int maxInFlight = 0; // per host; 0 for what velmora.ini says
    int maxPerSecond = 0; // no pace unless asked for (or set in velmora.ini)
    ExportOptions options;
};

// --max-in-flight and --max-per-second.
EarlyExit ReadExportPace(const CliArgs &args, QTextStream &err, ExportRequest &request)
{
    if (args.IsSet("max-in-flight") && !ReadInFlight(args, &request.maxInFlight))
        return WrongArgument(err, QStringLiteral("--max-in-flight takes a whole number from 1 up"));
    if (args.IsSet("max-per-second")) {
        bool ok = false;
        request.maxPerSecond = args.Value("max-per-second").toInt(&ok);
        if (!ok || request.maxPerSecond < 1)
            return WrongArgument(err, QStringLiteral("--max-per-second takes a whole number from 1 up"));
    }
    return std::nullopt;
}

// The export controls as the options set them, the layout and the upload
// file's name checked.
EarlyExit ReadExportControls(const CliArgs &args, QTextStream &err, ExportOptions &options)
{
    options = ExportOptionsFrom(args);
    if (args.IsSet("layout")) {
        const std::optional<UploadLayout> layout = LayoutNamed(args.Value("layout"));
        if (!layout)
            return WrongArgument(err, QStringLiteral("--layout takes 4x, 5x or auction"));
        options.layout = *layout;
    }
    // Description pictures are named by their full path in the upload file:
    // a relative path would point them under the root folder. (A bare file
    // name goes into the app folder, as the window's box does.)
    const QString given = QDir::fromNativeSeparators(options.outputPath);
    if (given.contains(QLatin1Char('/')) && QFileInfo(given).isRelative())
        options.outputPath = QDir::toNativeSeparators(QFileInfo(given).absoluteFilePath());
    if (options.outputPath.isEmpty())
        return WrongArgument(err, QStringLiteral("--csv needs a file name"));
    if (options.replaceTitles && !options.useReplacements)
        return WrongArgument(err, QStringLiteral("--replace-titles needs --replace"));
    if (args.IsSet("only")) {
        const std::optional<OnlyItems> only = OnlyItemsNamed(args.Value("only"));
        if (!only)
            return WrongArgument(err, QStringLiteral("--only takes new or changed"));
        options.only = *only;
    }
    return std::nullopt;
}

// The rule file of --price-rules, read as the app folder's settings files
// are; one that cannot be read or holds a faulty line is a wrong argument.
EarlyExit ReadPriceRulesOption(const CliArgs &args, QTextStream &err, ExportOptions &options)
{
    if (!options.usePriceRules)
        return std::nullopt;
    const QString path = args.Value("price-rules");
    const PriceRulesFile file = ReadPriceRulesFile(path);
    if (!file.refusal.isEmpty())
        return WrongArgument(err, QStringLiteral("--price-rules: ") + file.refusal);
    if (!file.read.rules)
        return WrongArgument(err, QStringLiteral("--price-rules ") + path + QStringLiteral(": ")
                                      + PriceRulesReadText(file.read));
    options.priceRules = *file.read.rules;
    return std::nullopt;
}

// The replacements and the watermark from the app folder, when the options
// use them.
EarlyExit ReadExportSettingsFiles(const ProgramState &context, QTextStream &err, ExportOptions &options)
{
    if (options.useReplacements) {
        const ReplacementTableRead replacements = ReadReplacementTableFile(context.AppFile(QStringLiteral("re.txt")));
        if (SettingsFileRefused(replacements.refused, err))
            return kExitFailed;
        options.replacements = replacements.table;
    }
    if (options.watermark) {
        const WatermarkRead watermark = ReadWatermark(context.AppFolder());
        if (SettingsFileRefused(watermark.refused, err))
            return kExitFailed;
        options.stamp = watermark.watermark;
    }
    return std::nullopt;
}

// Each list file as one press of "导入网址": the list grows by each. False
// (and a note) when one imported nothing.
bool ImportListFiles(ProgramState &context, WebClient &web, const ExportRequest &request, ItemListModel &items,
                     QTextStream &err)
{
    ListKeeper keeper(items);
    for (const QString &listFile : request.listFiles) {
        FileNamePrompts importPrompts(err, listFile, QString());
        ImportAction import(context, web, importPrompts, &keeper);
        import.SetClock(&CliNow);
        import.SetMaxInFlight(request.maxInFlight);
        ItemList working = items.List();
        if (!import.Run(working).ran) {
            err << "velmora-cli: nothing imported from " << listFile << Qt::endl;
            return false;
        }
    }
    return true;
}

// The closing lines of a run and the exit code it earns.
int ExportExitCode(const ExportOutcome &outcome, QTextStream &out)
{
    if (!outcome.ran)
        return outcome.refusal == ExportRefusal::JournalDoesNotAddUp ? kExitWrongArguments : kExitFailed;
    if (!outcome.skippedText.isEmpty())
        out << outcome.skippedText << '\n';
    out << outcome.closingText << '\n' << outcome.closingMessage << '\n';
    out.flush();
    if (outcome.uploadChangedByOther)
        return kExitFailed;
    // Entries left for a later run count like failures: not everything was written.
    return outcome.failures == 0 && outcome.pastTheBound == 0 && outcome.missingPictures == 0 ? kExitDone
                                                                                                 : kExitIncomplete;
}

// The start-up sequence, "导入网址" on each list file, then "制作复制数据" with
// the options given: progress on standard error, the progress label's
// closing text and the closing message as the last two lines of standard
// output (with --only, the entries passed over in a line before them).
// Exit 0 when every item was written, 3 when some went to the failure file,
// 1 when the import or the export refused to run (another export holds the
// upload file, a settings file was refused, --only without a usable
// ledger) or another
// program wrote into the upload file meanwhile. The run keeps a journal
// beside the upload file until it is done; --resume continues the run it
// describes (exit 2 when there is none to continue, it belongs to other list
// files, options or watermark, or the files do not hold what it says).
// The run report's warnings go to standard error; SIGINT or SIGTERM stop the
// run as the window's stop does, and the exit code is then 130 or 143.
int RunExport(ProgramState &context, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    ExportRequest request;
    request.listFiles = args.Values("list");
    if (const EarlyExit ended = ReadExportPace(args, err, request))
        return *ended;
    if (const EarlyExit ended = ReadExportControls(args, err, request.options))
        return *ended;
    if (const EarlyExit ended = ReadPriceRulesOption(args, err, request.options))
        return *ended;
    if (const EarlyExit ended = ReadExportSettingsFiles(context, err, request.options))
        return *ended;
    if (!ListFilesReadable(request.listFiles, err))
        return kExitFailed;
    const QByteArray listDigest = ListFilesDigest(request.listFiles);
    std::optional<JournalState> journal;
    if (args.IsSet("resume")) {
        journal = JournalToResume(ExportRun::UploadPath(request.options.outputPath, context.AppFolder()),
                                  listDigest, request.options, err);
        if (!journal)
            return kExitWrongArguments;
    }

    const CliStop stop(context.Web().cancelled);
    WebClient web(context.Web());
    // The pace holds for every request of the run, the start-up's included.
    if (request.maxPerSecond > 0)
        web.SetMaxPerSecond(request.maxPerSecond);
    FileNamePrompts startupPrompts(err, QString(), QString());
    RunStartupSequence(context, web, startupPrompts, nullptr, &CliNow);
    // A resumed run takes the list its journal kept and asks for no title again.
    ItemListModel items;
    if (journal)
        items.Reset(journal->entries);
    else if (!ImportListFiles(context, web, request, items, err))
        return kExitFailed;
    FileNamePrompts prompts(err, QString(), QString());
    ExportProgressPrinter printer(err);
    ExportRun run(context, web, prompts, &printer);
    run.SetClock(&CliNow);
    run.SetMaxInFlight(request.maxInFlight);
    if (journal)
        run.ResumeFrom(std::move(*journal));
    else
        run.KeepJournal(listDigest);
    const ExportOptions &options = request.options;
    const ExportOutcome outcome = run.Run(items.List(), [&options] { return options; });
    // What changed in the items exported again, as the run report lists it.
    for (const ReportChange &change : outcome.changes)
        err << "changed " << change.item << ' ' << change.field << ": " << change.before << " -> " << change.after
            << Qt::endl;
    PrintReportWarnings(outcome.reportWarnings, err);
    err.flush();
    return stop.ExitCode(ExportExitCode(outcome, out));
}

// The export's stamping of FILE, with the watermark as the window loads it
// from the app folder (the design values without "setsy.txt"). Exit 0 when
// the file was stamped, 1 and the reason on standard error when it was left
// as it was.
int RunStamp(ProgramState &context, const CliArgs &args, QTextStream &, QTextStream &err)
{
    const QString path = args.Positional(0);
    const WatermarkRead watermark = ReadWatermark(context.AppFolder());
    if (watermark.refused) {
        err << "velmora-cli: " << path << " was left as it was: " << RefusedFileText(*watermark.refused) << Qt::endl;
        return kExitFailed;
    }
    const StampOutcome outcome = StampPictureFile(path, watermark.watermark, context.Roles().LinkTrackerHost);
    if (outcome == StampOutcome::Stamped)
        return kExitDone;
    err << "velmora-cli: " << path << " was left as it was: " << StampOutcomeReason(outcome) << Qt::endl;
    return kExitFailed;
}

} // namespace

const QList<CliCommand> &CliCommands()
{
    static const QList<CliOption> collectOptions = CollectOptionTable();
    static const QList<CliOption> exportOptions = ExportOptionTable();
    // One line a command: name, what it does, its arguments, its options, its work.
    static const QList<CliCommand> commands = {
        {"fetch", "print the page at ADDRESS (exit 1 when no answer came)", {"ADDRESS"},
         {{"utf8", nullptr, "read the page as UTF-8 (else GBK)"}}, &RunFetch},
        {"download", "save what ADDRESS answers to PATH and print the file written (exit 1 when no answer came)",
         {"ADDRESS", "PATH"}, {}, &RunDownload},
        {"status", "run the start-up and one credential refresh, reported as \"key: value\" lines", {},
         {{"yes", nullptr, "answer the questions OK (else Cancel)"}}, &RunStatus},
        {"collect", "the add button on ADDRESS: every entry the list gains, then the progress text", {"ADDRESS"},
         collectOptions, &RunCollect},
        {"import", "the address list import of FILE: every entry added", {"FILE"},
         {{"save", "FILE", "save the list as \"导出网址\" does"}}, &RunImport},
        {"own-shop", "\"查 询\" on the own shop at ADDRESS: each category with a Tab and its number, then the location",
         {"ADDRESS"}, {}, &RunOwnShop},
        {"export", "import the list files, then make the upload file (exit 3 when some items did not make it whole)",
         {}, exportOptions, &RunExport},
        {"stamp", "stamp the picture FILE with the watermark of setsy.txt (exit 1 when it was left as it was)",
         {"FILE"}, {}, &RunStamp},
        {"check", "check an upload file and its picture folder, one line a finding (exit 1 with findings)",
         {"FILE.csv"}, {}, &RunCheck},
        {"ledger", "list the export ledger's records, forget items' records or clear it (exit 1 when cancelled)",
         {"list|forget|clear", "[ITEM...]"}, LedgerOptions(), &RunLedger, true},
    };
    return commands;
}

} // namespace velmora
