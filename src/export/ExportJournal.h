#pragma once

#include "core/RegularFile.h"
#include "export/ExportOptions.h"
#include "picture/Watermark.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace velmora {

// What became of one list position of an export run.
enum class StepOutcome {
    Written, // a row went into the upload file
    Failed,  // a line went into the failure file
    Blank,   // the item gave a blank row: nothing written, nothing counted
};

// One position done, and how long the run's files were right after it.
struct JournalStep
{
    int position = 0;
    StepOutcome outcome = StepOutcome::Blank;
    qint64 uploadBytes = 0;
    qint64 failureBytes = 0;
    bool missingPictures = false; // written, but a picture did not come
    // The auction layout's description file that this item wrote (or found
    // written by an earlier item); empty in the other layouts.
    QString describedFolderTitle;
    // Of the two files' bytes up to the lengths above (set by the journal).
    QByteArray filesDigest;
    // What the run report keeps of the position, one word without spaces;
    // empty in the steps of journals written before reports were kept.
    QByteArray report;
};

// The watermark the run stamps with from a position on: the window's values
// may change during a run, and a resumed run must stamp as the run it
// continues last did.
struct RecordedWatermark
{
    int position = 0;
    WatermarkSettings settings;
    QByteArray pictureDigest; // of the watermark picture canvas
};

// The options the run exports with from a position on: the replacement
// window stays open to edits during a run, and a resumed run must go on
// with the options the run it continues last read.
struct RecordedOptions
{
    int position = 0;
    QByteArray digest; // ExportOptionsDigest
};

// The digest RecordedWatermark keeps of a watermark picture.
QByteArray WatermarkPictureDigest(const QImage &picture);

// What a journal says about the run it belongs to.
struct JournalState
{
    QByteArray listDigest;    // of what the list was made from
    QByteArray optionsDigest; // of the export options the run began with, the watermark's values aside
    QStringList entries;      // the list as the run exported it
    qint64 uploadBytes = 0;   // the upload file before the first position
    qint64 failureBytes = 0;
    QByteArray startFilesDigest; // of the two files' bytes before the first position
    QByteArray lastLineDigest;   // where the journal's chain of digests goes on
    QVector<JournalStep> steps;
    QVector<RecordedWatermark> watermarks;
    QVector<RecordedOptions> optionChanges; // the options as they changed after the start

    // The position the run goes on from.
    int NextPosition() const { return steps.isEmpty() ? 0 : steps.last().position + 1; }
    qint64 UploadBytesSoFar() const { return steps.isEmpty() ? uploadBytes : steps.last().uploadBytes; }
    qint64 FailureBytesSoFar() const { return steps.isEmpty() ? failureBytes : steps.last().failureBytes; }
    QByteArray FilesDigestSoFar() const { return steps.isEmpty() ? startFilesDigest : steps.last().filesDigest; }
    QByteArray LastOptionsDigest() const
    {
        return optionChanges.isEmpty() ? optionsDigest : optionChanges.last().digest;
    }
    std::optional<RecordedWatermark> LastWatermark() const
    {
        return watermarks.isEmpty() ? std::nullopt : std::optional<RecordedWatermark>(watermarks.last());
    }
};

// The run's two files, whose bytes the journal's lines digest.
struct JournalFiles
{
    QString uploadPath;
    QString failurePath;
};

// Why a journal cannot be resumed from; line counts from 1 (0: the file).
struct JournalProblem
{
    enum class Kind {
        Missing,
        Unreadable,  // not a regular file, too large, or a line past the bound
        Damaged,     // a line that is not one of ours, or whose digest does not add up
        FilesDiffer, // the upload or failure file does not hold what a line says
    };
    Kind kind = Kind::Damaged;
    int line = 0;
    QString detail;
    std::optional<RefusedFile> file; // set when the file itself was refused
};

// The journal of an export run, a small text file beside the upload file.
// It is started whole (written under another name and renamed), then grows
// by a line per list position, each appended in one write after the
// position's row or failure line is on disk, and by a line whenever the
// watermark or the options change. A run killed at any moment therefore leaves a journal
// whose last whole line names file lengths that end on whole rows; a line
// cut short by the kill is not read. The journal goes when the run has done
// every position.
//
// Every line ends with a digest of itself and of the line before it, so
// that the start (the entry list with it) and every later line are proven
// whole; a step line also carries a digest of the upload and failure files'
// bytes up to its lengths, chained from the start's, so that a resume can
// tell whether the files still hold what the run wrote.
class ExportJournal
{
public:
    // "OUT.csv" -> "OUT.csv.journal".
    static QString PathFor(const QString &uploadPath);

    // Replaces any earlier journal at path with the start of a new one, the
    // watermark that the run starts with included (when it stamps).
    bool Begin(const QString &path, const JournalState &start, const JournalFiles &files,
               const std::optional<Watermark> &watermark);
    // Continues the journal at path, as read, as a resumed run does.
    bool Continue(const QString &path, const JournalState &state, const JournalFiles &files);
    // The step's files digest is made from the files as they are on disk.
    bool Record(JournalStep step);
    // From the position on (the position being exported at the earliest),
    // the run stamps with this watermark. The watermark last recorded again
    // writes nothing. Safe to call from another thread than the run's.
    bool RecordWatermark(int position, const Watermark &watermark);
    // From the position on (the position being exported at the earliest),
    // the run exports with options of this digest (ExportOptionsDigest). The
    // digest last recorded (or the start's) again writes nothing.
    bool RecordOptions(int position, const QByteArray &optionsDigest);
    // The run is done: the journal goes.
    bool Finish();
    bool IsOpen() const;

    static std::optional<JournalState> Read(const QString &path, JournalProblem *problem = nullptr);
    // Whether the files hold, up to the last step's lengths, the bytes the
    // journal's lines digest (bytes past them are what a kill left halfway).
    static std::optional<JournalProblem> Verify(const JournalState &state, const JournalFiles &files);

private:
    bool AppendLine(const QByteArray &text);

    mutable QMutex m_mutex;
    QFile m_file;
    JournalFiles m_files;
    qint64 m_uploadDone = 0;  // the files' bytes that m_filesDigest covers
    qint64 m_failureDone = 0;
    QByteArray m_filesDigest;
    QByteArray m_lineDigest;
    int m_nextPosition = 0;
    // The watermark last recorded; its picture once it was compared whole.
    std::optional<WatermarkSettings> m_watermarkSettings;
    QByteArray m_watermarkDigest;
    QImage m_watermarkPicture;
    QByteArray m_optionsDigest; // the options last recorded
};

// A journal that lines are longer than this, or that is larger than the
// second bound, is not one of ours.
inline constexpr qint64 kMaxJournalLineBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxJournalBytes = 64 * 1024 * 1024;

// "line N: ..." or "the journal: ..." for people.
QString JournalProblemText(const JournalProblem &problem);

// A digest of every export option that shapes the run's files: the boxes,
// the layout and the replacement pairs when they are used. The watermark's
// values are recorded in the journal's own lines (they may change during a
// run); only whether pictures are stamped counts here.
QByteArray ExportOptionsDigest(const ExportOptions &options);

// What keeps a journal from being resumed with these options: they are
// compared with the options and the watermark the run last recorded.
enum class ResumeMismatch {
    Options,   // another layout, other boxes, replacement pairs or titles choice
    Watermark, // not the watermark the run last stamped with
};
std::optional<ResumeMismatch> ResumeMismatchOf(const JournalState &journal, const ExportOptions &options);

} // namespace velmora
