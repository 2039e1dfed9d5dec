#pragma once

#include "export/ExportJournal.h"
#include "export/ExportLedger.h"
#include "export/ExportOptions.h"
#include "export/ItemRecord.h"
#include "export/ItemSource.h"
#include "export/RunReport.h"
#include "export/ReportTally.h"
#include "export/UploadLock.h"
#include "sources/RulePage.h"
#include "web/WebConfig.h"

#include <QDateTime>
#include <QString>

#include <QList>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class ActionObserver;
class AheadRequests;
class AuctionDescriptionFiles;
class ItemList;
class LedgerFilter;
struct RecordInputs;
class ProgramState;
class UploadFile;
enum class PictureType;
class UserPrompts;
class WebClient;

// Why a run was refused before it wrote anything.
enum class ExportRefusal {
    None,
    WrongName,           // the output file box does not end with ".csv"
    CannotCreate,        // the upload file or its picture folder cannot be made
    Locked,              // another export writes into the same upload file
    CannotResume,        // the files are shorter than the journal says
    JournalDoesNotAddUp, // the files do not hold what the journal says was written
    LedgerUnusable,      // only new or changed items were asked for, and the ledger cannot be used
};

struct ExportOutcome
{
    // False when the run was refused before it wrote anything (a wrong file
    // name, an upload file that cannot be created or is locked).
    bool ran = false;
    ExportRefusal refusal = ExportRefusal::None;
    // Another program wrote into the upload file: the run stopped there, its
    // journal kept, so that a resume cuts the foreign bytes off again.
    bool uploadChangedByOther = false;
    qsizetype entries = 0;
    int successes = 0;
    int failures = 0;
    QString uploadPath;
    QString pictureFolder;
    QString failurePath;
    QString closingText;    // the progress label at the end
    QString closingMessage; // the message box at the end
    // Written items with a main or description picture that did not come,
    // listed in a file beside the failure file.
    int missingPictures = 0;
    QString missingPicturesPath;
    // Entries past the last position, written to a list file of their own.
    int pastTheBound = 0;
    QString pastTheBoundPath;
    // Entries the ledger passed over (only new or changed items asked for):
    // neither successes nor failures. skippedText is the line shown before
    // the closing text, empty when the run did not filter.
    int skipped = 0;
    QString skippedText;
    // What changed in each item exported again, as the ledger found it:
    // where the run ends, this is what the run report lists as "changes".
    std::vector<ReportChange> changes;
    // The run report in the picture folder (the HTML one; report.json beside
    // it), empty when it could not be written, and its warnings' texts.
    QString reportPath;
    QStringList reportWarnings;
};

// "制作复制数据": one row of the upload file per list entry, the
// item's pictures into the picture folder beside the file, and the address
// of every item that gave no row into the failure file. Data comes from the
// open platform or from the item pages, as start-up parameter 35 says, for
// the whole run. No step's failure ends the run: the item goes on with what
// it has, and the run with the next item.
class ExportRun
{
public:
    using OptionsSource = std::function<ExportOptions()>;
    using Clock = std::function<QDateTime()>;

    // Positions 0 to this one are exported; later entries are left alone.
    static constexpr int kLastPosition = 2000;
    // The run's credential refresh keeps up to this many working pairs.
    static constexpr int kPairLimit = 11;
    static const QString kWrongExtension;
    static const QString kStarting;
    static const QString kAllDone;
    static const QString kSomeFailed;
    static const QString kCannotCreateUploadFile;
    static const QString kCannotResume;
    static const QString kUploadLocked;
    static const QString kJournalDoesNotAddUp;
    static const QString kUploadChangedByOther;
    static const QString kFailureFileName;
    // The list file, in the picture folder, of the entries past the last position.
    static const QString kPastTheBoundFileName;
    // Beside the failure file: written items that lack a picture.
    static const QString kMissingPicturesFileName;

    ExportRun(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer = nullptr);
    ~ExportRun();

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // How many requests of the run may be in flight at once to one host,
    // the picture downloads and the requests asked ahead for later items
    // included; 0 (the start) for what [web] MaxInFlightPerHost says.
    void SetMaxInFlight(int count) { m_maxInFlight = count < 1 ? 0 : count; }

    // Keeps a journal beside the upload file (ExportJournal), so that a run
    // cut short can be resumed. listDigest names what the list was made
    // from (hex digits), for the caller to compare when it resumes.
    void KeepJournal(const QByteArray &listDigest)
    {
        m_journalled = true;
        m_listDigest = listDigest;
    }
    // Goes on with the run that the journal describes instead of starting
    // anew: its files are kept up to the last position it names, and the
    // run continues after that position. The list must be the journal's.
    void ResumeFrom(JournalState journal)
    {
        m_journalled = true;
        m_resume = std::move(journal);
    }

    ExportOutcome Run(const ItemList &list, const OptionsSource &options);

    // The seller changed the watermark during the run: the journal records
    // it, in force from the position being exported, so that a resumed run
    // compares against it. Safe to call from any thread while the run goes;
    // the same watermark again records nothing. (The run itself records the
    // watermark of its options at every position where it changed.)
    void RecordWatermark(const Watermark &watermark);

    // The watermark window stays open to edits while the run stamps: where
    // each picture's stamping takes its watermark (nothing, or no hook: the
    // item's options), and who is told of each picture stamped (the
    // window's preview). Both are called on the run's thread.
    struct StampHooks
    {
        std::function<std::optional<Watermark>()> watermarkNow;
        std::function<void(const QString &path)> stamped;
    };
    void SetStampHooks(StampHooks hooks) { m_stampHooks = std::move(hooks); }

    // Where the upload file of the output file box goes.
    static QString UploadPath(const QString &outputPath, const QString &appFolder);

    // The folder of the output file box: the text before its last separator;
    // without one, the app folder (its first two characters when it is
    // shorter than 4, a drive root).
    static QString OutputFolder(const QString &outputPath, const QString &appFolder);
    // The output file box's file name without its extension.
    static QString OutputBaseName(const QString &outputPath);
    // "共" + entries + "件商品，正在下载第" + (position + 1) + "件商品".
    static QString ItemProgressText(qsizetype entries, int position);
    // While a host that asked to slow down cools down.
    static QString CoolDownText(int seconds);
    // ... + "，共需下载" + total + "张图片，正在下载第" + number + "张".
    static QString PictureProgressText(qsizetype entries, int position, int total, int number);
    // "下载完成,共下载" + entries + "个，成功下载" + successes + "个，下载失败" + failures + "个".
    static QString ClosingText(qsizetype entries, int successes, int failures);
    // What the closing message adds when entries were past the last position.
    static QString PastTheBoundText(int count);
    // A name ending in ".csv" with something other than dots before it.
    static bool AcceptsOutputPath(const QString &outputPath);

private:
    // Where a run writes: the upload file, the picture folder beside it and
    // the failure file inside that.
    struct OutputPlace
    {
        QString outputFolder;
        QString pictureFolder;
        QString uploadPath;
        QString failurePath;
    };
    // The pages a run reads once, when it starts: they cannot change within it.
    struct RunPages
    {
        RulePage exportRules;
        QString apiRowFields;      // the fields text of the open platform's row
        QString pictureHostMarker; // in the addresses of the marketplace's pictures
        QString sizeCodePage;
    };
    // What one run works with at every position.
    struct RunScope
    {
        const ItemList &list;
        const OutputPlace &place;
        const RunPages &pages;
        ItemSource &source;
        AheadRequests &ahead;
        int first;
        qsizetype last;
    };
    // What one position gives the files.
    struct ItemResult
    {
        bool passedOver = false; // the ledger found the item unchanged: no row
        LedgerSnapshot snapshot; // what the ledger records with the row
        std::vector<LedgerChange> changes;
        QString row;
        QString title;
        QString folderTitle;
        QString description;
        QStringList missingPictures; // main and description pictures that did not come
        int picturesStored = 0;
        int picturesLeftRemote = 0;     // description pictures past the bound
        int descriptionPictures = 0;    // named by the description
    };
    struct RunFiles;
    struct ItemTitles;
    struct ListPictures;
    struct ItemDescription;
    struct DownloadedPictures;
    struct GatheredItem;

    // Before the files: the rule pages and the pairs.
    RulePage ReadExportRules();
    void RefreshCredentialsIfDue();
    // The run's files, made empty; nothing when one of them cannot be made
    // (the user is told, and a folder the run made is removed again).
    std::optional<OutputPlace> PrepareOutput(const QString &outputPath);
    std::optional<OutputPlace> ResumeOutput(const QString &outputPath);
    OutputPlace PlaceOf(const QString &outputPath) const;
    void StartJournal(const ItemList &list, const ExportOptions &first, const OutputPlace &place);
    // The lock on the upload file; false (the user told) when another run holds it.
    bool TakeLock(const OutputPlace &place);
    // The resumed files hold what the journal says; false (the user told) otherwise.
    bool JournalAddsUp(const OutputPlace &place);
    // Tells the user why the run does not go and reports the refusal; the
    // window gives the export button back on it.
    void Refuse(const QString &message, bool uploadFileAtFault);
    RunPages ReadRunPages(RulePage exportRules);
    // A rules folder page under this query, with a fresh number after it;
    // its text, empty when it did not come.
    QString FetchRulesText(const QString &query);
    // The item source of the route start-up parameter 35 names, for the whole run.
    std::unique_ptr<ItemSource> ChooseSource(const RunPages &pages);

    // The app folder's ledger; false (the user told) when the run asked to
    // filter and it cannot be used.
    bool OpenLedger(const ExportOptions &first);
    void StartLedger(const OutputPlace &place, const ExportOptions &first);
    void RecordInLedger(const RunScope &run, const ItemEntry &entry, UploadLayout layout, const ItemResult &item);
    void PassOverInAhead(AheadRequests &ahead, const ItemList &list, UploadLayout layout) const;

    // The positions, one after the other, and the files they leave. False
    // when the run was cut short before its last position.
    bool ExportEntries(const ItemList &list, const OutputPlace &place, const RunPages &pages,
                       const OptionsSource &optionsSource, ExportOutcome &outcome);
    bool ExportPositions(const RunScope &run, const OptionsSource &optionsSource, RunFiles &files,
                         ExportOutcome &outcome);
    void TakeJournalledSteps(const ItemList &list, const OutputPlace &place, RunFiles &files,
                             ExportOutcome &outcome);
    JournalStep ExportPosition(const RunScope &run, int position, const ExportOptions &options, RunFiles &files,
                               ExportOutcome &outcome);
    void RecordStep(JournalStep step, const RunFiles &files);
    // The options an item exports with (read afresh for every item) and their
    // watermark, into the journal where they changed.
    void JournalOptions(int position, const ExportOptions &options);
    void WriteMissingPicturesFile(const OutputPlace &place, const RunFiles &files, ExportOutcome &outcome);
    void KeepEntriesPastTheBound(const ItemList &list, ExportOutcome &outcome);
    void CloseRun(bool completed, ExportOutcome &outcome);
    // The position's part of the run report, into the journal's step too.
    void TallyPosition(const QString &address, const TallyingReading &reading, const ItemResult &item,
                       JournalStep &step);
    void WriteReport(const OutputPlace &place, bool completed, ExportOutcome &outcome);

    // One item, stage by stage (ExportItem.cpp).
    ItemResult ExportItem(const RunScope &run, const ItemEntry &entry, const ExportOptions &options,
                          ItemReading &reading);
    GatheredItem GatherItem(const ItemEntry &entry, const ExportOptions &options, ItemReading &reading,
                            const PictureLists &lists);
    ItemSkus TakeSkus(ItemReading &reading, const ExportOptions &options, ItemSkus &sourceSkus) const;
    static RouteColumns TakeRoute(GatheredItem &item, ItemReading &reading, const PictureLists &lists);
    static LedgerSnapshot SnapshotOfItem(const GatheredItem &item, const RouteColumns &route);
    static ItemTitles TakeTitle(ItemReading &reading, const QString &listTitle, const ExportOptions &options);
    static ListPictures TakePictureList(const PictureLists &lists, UploadLayout layout);
    ItemDescription TakeDescription(const QString &obtained, const QString &itemNumber,
                                    const QString &pictureHostMarker, const ExportOptions &options) const;
    DownloadedPictures DownloadPictures(const RunScope &run, const ItemEntry &entry, const QString &folderTitle,
                                        const ExportOptions &options, const QStringList &listPieces,
                                        const ItemDescription &description);
    void StampPicture(const QString &path, const ExportOptions &options);
    QString FinishDescription(const QString &description, const QSet<QString> &remotePictures,
                              const QString &pictureHostMarker, const ExportOptions &options) const;
    static RecordInputs InputsOf(const GatheredItem &item, const RouteColumns &route, const QString &sizeCodePage);
    ItemRecord TakeColumns(const GatheredItem &item, const RouteColumns &route, ItemReading &reading,
                           const QString &sizeCodePage, const ExportOptions &options) const;
    static QString MakeRow(const ItemRecord &record, const ExportOptions &options, const QStringList &listPieces,
                           const QList<PictureType> &listAnswers);
    // described: the item's auction description file is there.
    bool StoreItem(const ItemResult &item, UploadLayout layout, UploadFile &upload,
                   AuctionDescriptionFiles &descriptions, bool &described);
    void Progress(const QString &text);
    int InFlightPerHost() const;

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    ActionObserver *m_observer;
    Clock m_clock;
    int m_maxInFlight = 0;
    StampHooks m_stampHooks;
    bool m_journalled = false;
    QByteArray m_listDigest;
    std::optional<JournalState> m_resume;
    std::unique_ptr<LedgerFilter> m_ledger; // none when the ledger cannot be used
    ExportJournal m_journal;
    UploadLock m_lock;
    ExportRefusal m_refusal = ExportRefusal::None;
    ReportTally m_report;
    std::atomic<int> m_position{0}; // the position being exported, for the watermark's journal entries
};

} // namespace velmora
