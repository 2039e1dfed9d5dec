#include "export/ExportRun.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "export/AheadRequests.h"
#include "export/ApiItemSource.h"
#include "export/AuctionCsv.h"
#include "export/AuctionDescriptionFiles.h"
#include "export/CategoryProperties.h"
#include "export/ExportJournal.h"
#include "export/ExportLog.h"
#include "export/LedgerFilter.h"
#include "export/ExportRules.h"
#include "export/PageItemSource.h"
#include "export/PreparedDescription.h"
#include "export/PropertyAliases.h"
#include "export/ShopAssistantCsv.h"
#include "export/UploadFile.h"
#include "export/UploadFileCheck.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/Credentials.h"
#include "sources/CredentialRing.h"
#include "sources/ItemAddress.h"
#include "sources/ItemList.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace velmora {

namespace {

constexpr WaitMode kLongWait = WaitMode::Long;

QString RulesFolderPage(const ProgramState &state, const QString &base, const QString &page)
{
    return base + QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QLatin1Char('/') + page;
}

// The failure file: one item address per line, GBK with CR LF, flushed
// line by line so that a run that ends early still leaves what it found.
class FailureFile
{
public:
    // The file is made empty before the run starts (or cut back to its last
    // whole line when a run is resumed); lines go at its end.
    explicit FailureFile(const QString &path) : m_file(path)
    {
        m_open = m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    bool AppendLine(const QString &line)
    {
        if (!m_open)
            return false;
        const QByteArray bytes = TextToGbk(line) + QByteArrayLiteral("\r\n");
        const bool ok = m_file.write(bytes) == bytes.size() && m_file.flush();
        return ok;
    }
    qint64 Size() const { return m_file.size(); }

private:
    QFile m_file;
    bool m_open = false;
};

QString UploadHeader(UploadLayout layout)
{
    switch (layout) {
    case UploadLayout::V4:
        return ShopAssistantHeader(ShopAssistantLayout::V4);
    case UploadLayout::V5:
        return ShopAssistantHeader(ShopAssistantLayout::V5);
    case UploadLayout::Auction:
        return AuctionHeader();
    }
    return QString();
}

} // namespace

// The files one run writes into, and what it has found so far.
struct ExportRun::RunFiles
{
    explicit RunFiles(const OutputPlace &place)
        : upload(place.uploadPath), failures(place.failurePath), descriptions(place.pictureFolder)
    {
    }
    UploadFile upload; // made empty, with its mark, by PrepareOutput
    FailureFile failures;
    AuctionDescriptionFiles descriptions;
    QStringList missingPictures; // addresses of written items with a picture missing
};

ExportRun::ExportRun(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer),
      m_clock([] { return QDateTime::currentDateTime(); })
{
}

ExportRun::~ExportRun() = default;

int ExportRun::InFlightPerHost() const
{
    return m_maxInFlight > 0 ? m_maxInFlight : m_state.Web().config.limits.MaxInFlightPerHost;
}

void ExportRun::Progress(const QString &text)
{
    if (m_observer)
        m_observer->StatusReported(text);
}

// The run: its rule pages and pairs, its files, then every position in
// turn, and at the end what it did.
ExportOutcome ExportRun::Run(const ItemList &list, const OptionsSource &optionsSource)
{
    ExportOutcome outcome;
    const QDateTime started = m_clock();
    // One limit of requests in flight per host for the whole run, ahead
    // requests included; a host that asks to slow down is shown waiting.
    const int previousLimit = m_web.MaxInFlight();
    m_web.SetMaxInFlight(m_maxInFlight);
    m_web.SetCoolDownNotice([this](const QString &host, int seconds) {
        Progress(CoolDownText(seconds));
        if (m_observer)
            m_observer->HostAskedToSlowDown(host, seconds);
    });
    const auto restoreLimit = qScopeGuard([&] {
        m_web.SetMaxInFlight(previousLimit);
        m_web.SetCoolDownNotice({});
    });
    const ExportOptions first = optionsSource();
    if (m_observer)
        m_observer->ExportPreparing();
    RulePage exportRules = ReadExportRules();
    RefreshCredentialsIfDue();
    // Whatever way the run ends, the upload file is free again.
    const auto unlock = qScopeGuard([this] { m_lock.Release(); });
    const std::optional<OutputPlace> place = !OpenLedger(first) ? std::nullopt
                                             : m_resume         ? ResumeOutput(first.outputPath)
                                                                : PrepareOutput(first.outputPath);
    if (!place) {
        outcome.refusal = m_refusal;
        return outcome;
    }
    StartLedger(*place, first);
    StartJournal(list, first, *place);
    m_report.Start(started, ApiInUse(m_state.Parameter(Startup::ApiRoute)), first, list.Count());
    if (m_observer)
        m_observer->ControlsHeld(LongAction::Export);

    outcome.ran = true;
    outcome.uploadPath = place->uploadPath;
    outcome.pictureFolder = place->pictureFolder;
    outcome.failurePath = place->failurePath;
    outcome.entries = list.Count();
    Progress(kStarting);
    const RunPages pages = ReadRunPages(std::move(exportRules));
    const bool completed = ExportEntries(list, *place, pages, optionsSource, outcome);
    KeepEntriesPastTheBound(list, outcome);
    WriteReport(*place, completed, outcome);
    CloseRun(completed, outcome);
    return outcome;
}

RulePage ExportRun::ReadExportRules()
{
    const QString &page = kExportRulesPage;
    // The page counts by its sign, whatever the request gave.
    QString text =
        m_web.FetchPage(RulesFolderPage(m_state, m_state.RulesBase, page) + QStringLiteral("?t=178814221"), kLongWait)
            .text;
    if (!text.contains(QLatin1String("zzcsv")))
        text = m_web.FetchPage(RulesFolderPage(m_state, m_state.FallbackRulesBase, page), kLongWait).text;
    RulePage rules;
    rules.text = text;
    rules.values = QVector<QString>(101);
    if (text.contains(QLatin1String("zzcsv")) && text.contains(QLatin1Char('#'))) {
        rules.found = true;
        rules.values = ParseNumberedValues(text, 101);
    }
    return rules;
}

void ExportRun::RefreshCredentialsIfDue()
{
    const QDateTime now = m_clock();
    if (!RefreshDue(m_state.Credentials, m_state.Pairs.Active(), now))
        return;
    ApiClient api(m_web, m_state);
    RefreshCredentials(
        m_state, kPairLimit,
        [&api](const QString &item, const CredentialPair &pair) { return api.FindsTitle(item, pair); },
        m_observer, now);
}

ExportRun::RunPages ExportRun::ReadRunPages(RulePage exportRules)
{
    RunPages pages;
    pages.exportRules = std::move(exportRules);
    pages.apiRowFields = FetchRulesText(QStringLiteral("copy_s3.asp?it="));
    pages.pictureHostMarker = FetchRulesText(QStringLiteral("copy_s6.asp?it="));
    pages.sizeCodePage = FetchSizeCodePage(m_web, m_state);
    return pages;
}

QString ExportRun::FetchRulesText(const QString &query)
{
    const QString address =
        RulesFolderPage(m_state, m_state.RulesBase, query) + QString::number(RandomQueryNumber(1000000));
    return m_web.FetchPage(address, kLongWait).text;
}

std::unique_ptr<ItemSource> ExportRun::ChooseSource(const RunPages &pages)
{
    if (ApiInUse(m_state.Parameter(Startup::ApiRoute)))
        return std::make_unique<ApiItemSource>(m_web, m_state, m_state.Pairs, pages.apiRowFields);
    // The page's dates that fall back on today take the run's day.
    return std::make_unique<PageItemSource>(m_web, m_state, m_state.Pairs, pages.exportRules, pages.sizeCodePage,
                                            [this] { return m_clock().date(); });
}

bool ExportRun::ExportEntries(const ItemList &list, const OutputPlace &place, const RunPages &pages,
                              const OptionsSource &optionsSource, ExportOutcome &outcome)
{
    RunFiles files(place);
    files.upload.ExpectLength(m_resume ? m_resume->UploadBytesSoFar() : QFileInfo(place.uploadPath).size());
    TakeJournalledSteps(list, place, files, outcome);
    const qsizetype last = std::min<qsizetype>(list.Count() - 1, kLastPosition);
    const int first = m_resume ? m_resume->NextPosition() : 0;
    const std::unique_ptr<ItemSource> source = ChooseSource(pages);
    AheadRequests ahead(m_web, *source, m_state.Pairs, list, last);
    PassOverInAhead(ahead, list, optionsSource().layout);
    const RunScope run{list, place, pages, *source, ahead, first, last};

    bool completed = ExportPositions(run, optionsSource, files, outcome);
    // Every position done: the bar is full before the closing message shows.
    if (completed && m_observer)
        m_observer->ProgressReported(last + 1, last + 1);
    // Bytes another program put after the last row are not the run's either.
    if (files.upload.ChangedByOther() || !files.upload.StillAsWritten()) {
        outcome.uploadChangedByOther = true;
        completed = false;
    }
    WriteMissingPicturesFile(place, files, outcome);
    return completed;
}

bool ExportRun::ExportPositions(const RunScope &run, const OptionsSource &optionsSource, RunFiles &files,
                                ExportOutcome &outcome)
{
    for (int i = run.first; i <= run.last; ++i) {
        if (m_state.Web().cancelled.load())
            return false;
        if (m_observer) {
            m_observer->ItemStarted(i);
            m_observer->ProgressReported(i, run.last + 1);
        }
        Progress(ItemProgressText(run.list.Count(), i));
        m_position = i;
        const ExportOptions options = optionsSource();
        JournalOptions(i, options);
        run.ahead.EnterPosition(i, i == run.first);
        if (i == run.first) {
            if (i == 0)
                files.upload.WriteHeader(UploadHeader(options.layout));
            run.source.BeforeFirstPosition();
        }
        run.ahead.DescribeWith([this, &run, options](const QString &description) {
            return DescriptionDownloads(PrepareDescription(description, run.pages.pictureHostMarker, options, m_state));
        });
        run.ahead.AskFrom(i, options.layout);
        const JournalStep step = ExportPosition(run, i, options, files, outcome);
        // A position is journalled only with the file as the run left it,
        // and only when the run was not stopped part-way through it.
        if (!files.upload.StillAsWritten())
            return true;
        if (m_state.Web().cancelled.load())
            return false;
        RecordStep(step, files);
    }
    return true;
}

// One list position: the item exported, then its row or its failure line.
JournalStep ExportRun::ExportPosition(const RunScope &run, int position, const ExportOptions &options,
                                      RunFiles &files, ExportOutcome &outcome)
{
    const ItemEntry entry = ItemEntryAt(run.list, position);
    JournalStep step;
    step.position = position;
    // An item exported before: a run of new items only asks nothing for it.
    if (m_ledger && m_ledger->PassesOver(entry.itemNumber, options.layout)) {
        m_ledger->CountSkipped();
        return step;
    }
    const std::unique_ptr<ItemReading> opened = run.source.Open(entry, options);
    TallyingReading reading(*opened, entry.listTitle, m_report.OpenPlatform());
    const ItemResult item = ExportItem(run, entry, options, reading);
    // What was asked ahead for this item and not taken is of no more use.
    run.ahead.DropItem(entry.itemNumber);
    if (item.passedOver && !m_state.Web().cancelled.load()) {
        m_ledger->CountSkipped();
        return step;
    }
    // The program is quitting: what the item got is not the item whole.
    // Nothing of it is written; a resumed run does the position again.
    if (IsBlank(item.row) || m_state.Web().cancelled.load())
        return step;
    const QString address = ItemPageAddress(m_state.Roles().MarketItemPage, entry.itemNumber);
    const bool complete = TrimSpaces(item.description).size() > 2 && !TrimSpaces(item.title).isEmpty();
    // A row the file would not take counts as a failure, not a success.
    bool described = false;
    if (complete && StoreItem(item, options.layout, files.upload, files.descriptions, described)) {
        ++outcome.successes;
        RecordInLedger(run, entry, options.layout, item);
        step.outcome = StepOutcome::Written;
        step.missingPictures = !item.missingPictures.isEmpty();
        if (step.missingPictures)
            files.missingPictures << address;
    } else if (files.upload.ChangedByOther()) {
        return step; // nothing is counted: the run stops here
    } else {
        files.failures.AppendLine(address);
        ++outcome.failures;
        step.outcome = StepOutcome::Failed;
    }
    if (described)
        step.describedFolderTitle = item.folderTitle;
    TallyPosition(address, reading, item, step);
    return step;
}

void ExportRun::TallyPosition(const QString &address, const TallyingReading &reading, const ItemResult &item,
                              JournalStep &step)
{
    PositionTally tally = reading.Tally();
    tally.Set(ReportField::DescriptionPictures, item.descriptionPictures > 0);
    tally.picturesStored = item.picturesStored;
    tally.picturesFailed = int(item.missingPictures.size());
    tally.picturesLeftRemote = item.picturesLeftRemote;
    PositionFacts facts;
    facts.outcome = step.outcome;
    facts.titleGiven = !TrimSpaces(item.title).isEmpty();
    facts.descriptionGiven = TrimSpaces(item.description).size() > 2;
    facts.sizeLimit = m_state.Web().config.limits.MaxBodyBytes;
    SetReason(tally, facts);
    step.report = PositionTallyWord(tally);
    m_report.Add(address, step.outcome, tally);
}

// The auction site's row names the item's description file, so the row goes
// in only when that file is there.
bool ExportRun::StoreItem(const ItemResult &item, UploadLayout layout, UploadFile &upload,
                          AuctionDescriptionFiles &descriptions, bool &described)
{
    if (layout == UploadLayout::Auction) {
        if (descriptions.Write(item.folderTitle, item.description) == AuctionDescriptionFiles::Outcome::Failed)
            return false;
        described = true;
    }
    return upload.AppendRow(item.row);
}

void ExportRun::RecordStep(JournalStep step, const RunFiles &files)
{
    if (!m_journal.IsOpen())
        return;
    step.uploadBytes = files.upload.Length();
    step.failureBytes = files.failures.Size();
    if (!m_journal.Record(step))
        qCWarning(lcExport) << "the run's journal could not be written";
}

// A resumed run takes over what the journal says the positions before it
// did: their counts, their items with missing pictures and the auction
// description files they wrote. Pictures of the rows written before that
// are no longer in the picture folder count as missing too: the rows hold
// no addresses to fetch them again.
void ExportRun::TakeJournalledSteps(const ItemList &list, const OutputPlace &place, RunFiles &files,
                                    ExportOutcome &outcome)
{
    if (!m_resume)
        return;
    const QSet<int> lacking = RowsLackingPictures(place.uploadPath, m_resume->UploadBytesSoFar(), place.pictureFolder);
    int row = 0;
    for (const JournalStep &step : std::as_const(m_resume->steps)) {
        const QString address = ItemPageAddress(m_state.Roles().MarketItemPage, EntryItemNumber(list.At(step.position)));
        if (step.outcome == StepOutcome::Written) {
            ++outcome.successes;
            const bool gone = lacking.contains(++row);
            if (gone && !step.missingPictures)
                qCWarning(lcExport).noquote() << "item" << EntryItemNumber(list.At(step.position))
                                              << "was written before, but its pictures are no longer in"
                                              << place.pictureFolder;
            if (step.missingPictures || gone)
                files.missingPictures << address;
        } else if (step.outcome == StepOutcome::Failed) {
            ++outcome.failures;
        }
        if (!step.describedFolderTitle.isEmpty())
            files.descriptions.KeepEarlier(step.describedFolderTitle);
        m_report.Add(address, step.outcome, PositionTallyFromWord(step.report));
    }
}

// Beside the failure file, importable like it: the items that were written
// but lack a picture. Always there, empty when none do.
void ExportRun::WriteMissingPicturesFile(const OutputPlace &place, const RunFiles &files, ExportOutcome &outcome)
{
    outcome.missingPictures = int(files.missingPictures.size());
    outcome.missingPicturesPath = place.pictureFolder + QDir::separator() + kMissingPicturesFileName;
    if (!WriteAddressFile(outcome.missingPicturesPath, files.missingPictures))
        qCWarning(lcExport) << "the list of items with missing pictures could not be written";
}

void ExportRun::KeepEntriesPastTheBound(const ItemList &list, ExportOutcome &outcome)
{
    // Entries past the last position are not exported; they go to a list
    // file of their own, which "导入网址" takes back for a later run.
    QStringList addresses;
    for (qsizetype i = kLastPosition + 1; i < list.Count(); ++i)
        addresses << ItemPageAddress(m_state.Roles().MarketItemPage, EntryItemNumber(list.At(i)));
    if (addresses.isEmpty())
        return;
    m_report.AddPastBound(addresses);
    outcome.pastTheBound = int(addresses.size());
    outcome.pastTheBoundPath = outcome.pictureFolder + QDir::separator() + kPastTheBoundFileName;
    if (!WriteAddressFile(outcome.pastTheBoundPath, addresses))
        qCWarning(lcExport) << "entries past the bound could not be written to" << outcome.pastTheBoundPath;
}

// The run report goes into the picture folder whichever way the run ended.
void ExportRun::WriteReport(const OutputPlace &place, bool completed, ExportOutcome &outcome)
{
    RunReport report = m_report.Finish(m_clock(), !completed);
    // The items a run of changed items exported again, with what changed.
    if (m_ledger)
        report.changes = m_ledger->Changes();
    if (!WriteRunReport(place.pictureFolder, report)) {
        qCWarning(lcExport) << "the run report could not be written into" << place.pictureFolder;
        return;
    }
    outcome.reportPath = QDir(place.pictureFolder).filePath(kReportHtmlName);
    for (const ReportWarning &warning : ReportWarnings(report))
        outcome.reportWarnings << warning.text;
}

// The journal goes when every position is done, the controls come back and
// the closing text and message say what the run did.
void ExportRun::CloseRun(bool completed, ExportOutcome &outcome)
{
    // Every position is done: nothing is left to resume.
    if (completed && m_journal.IsOpen() && !m_journal.Finish())
        qCWarning(lcExport) << "the run's journal could not be removed";

    if (m_observer)
        m_observer->ControlsReleased(LongAction::Export);
    if (m_ledger && m_ledger->Only() != OnlyItems::All) {
        outcome.skipped = m_ledger->Skipped();
        outcome.skippedText = SkippedEntriesText(m_ledger->Only(), outcome.skipped);
    }
    if (m_ledger)
        outcome.changes = m_ledger->Changes();
    outcome.closingText = ClosingText(outcome.entries, outcome.successes, outcome.failures);
    // The entries passed over are told in a line of their own before it.
    Progress(outcome.skippedText.isEmpty() ? outcome.closingText
                                           : outcome.skippedText + QLatin1Char('\n') + outcome.closingText);
    outcome.closingMessage = outcome.failures == 0 ? kAllDone : kSomeFailed;
    if (outcome.pastTheBound > 0)
        outcome.closingMessage += PastTheBoundText(outcome.pastTheBound);
    if (outcome.uploadChangedByOther)
        outcome.closingMessage = kUploadChangedByOther + outcome.uploadPath;
    // A program on its way out shows no closing message.
    if (!m_state.Web().cancelled.load())
        m_prompts.Message(outcome.closingMessage);
}

} // namespace velmora
