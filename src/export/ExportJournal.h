#pragma once

#include "export/ExportOptions.h"

#include <QByteArray>
#include <QFile>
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
};

// What a journal says about the run it belongs to.
struct JournalState
{
    QByteArray listDigest;    // of what the list was made from
    QByteArray optionsDigest; // of the export options
    QStringList entries;      // the list as the run exported it
    qint64 uploadBytes = 0;   // the upload file before the first position
    qint64 failureBytes = 0;
    QVector<JournalStep> steps;

    // The position the run goes on from.
    int NextPosition() const { return steps.isEmpty() ? 0 : steps.last().position + 1; }
    qint64 UploadBytesSoFar() const { return steps.isEmpty() ? uploadBytes : steps.last().uploadBytes; }
    qint64 FailureBytesSoFar() const { return steps.isEmpty() ? failureBytes : steps.last().failureBytes; }
};

// The journal of an export run, a small text file beside the upload file.
// It is started whole (written under another name and renamed), then grows
// by one line per list position, each line appended in one write after the
// position's row or failure line is on disk. A run killed at any moment
// therefore leaves a journal whose last whole line names file lengths that
// end on whole rows; a line cut short by the kill is not read. The journal
// goes when the run has done every position.
class ExportJournal
{
public:
    enum class ReadProblem { None, Missing, Unreadable, Damaged };

    // "OUT.csv" -> "OUT.csv.journal".
    static QString PathFor(const QString &uploadPath);

    // Replaces any earlier journal at path with the start of a new one.
    bool Begin(const QString &path, const JournalState &start);
    // Continues the journal at path, as a resumed run does.
    bool Continue(const QString &path);
    bool Record(const JournalStep &step);
    // The run is done: the journal goes.
    bool Finish();
    bool IsOpen() const { return m_file.isOpen(); }

    static std::optional<JournalState> Read(const QString &path, ReadProblem *problem = nullptr);

private:
    QFile m_file;
};

// A digest of every export option that shapes the run's files: the boxes,
// the layout, the replacement pairs when they are used and the watermark
// when pictures are stamped.
QByteArray ExportOptionsDigest(const ExportOptions &options);

} // namespace velmora
