// The parts of ExportRun that keep its files its own and resumable: the
// lock on the upload file, the journal, and the checks a resumed run makes
// before it writes.
#include "export/ExportRun.h"

#include "core/UserPrompts.h"
#include "export/ExportLog.h"
#include "sources/ActionObserver.h"
#include "sources/ItemList.h"
#include "sources/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

bool ExportRun::TakeLock(const OutputPlace &place)
{
    switch (m_lock.Take(place.uploadPath)) {
    case UploadLock::Outcome::Taken:
        return true;
    case UploadLock::Outcome::HeldByAnother:
        m_refusal = ExportRefusal::Locked;
        qCWarning(lcExport) << "another export holds" << UploadLock::PathFor(place.uploadPath);
        Refuse(kUploadLocked + place.uploadPath, false);
        return false;
    case UploadLock::Outcome::CannotLock:
        break;
    }
    m_refusal = ExportRefusal::CannotCreate;
    Refuse(kCannotCreateUploadFile + UploadLock::PathFor(place.uploadPath), false);
    return false;
}

bool ExportRun::JournalAddsUp(const OutputPlace &place)
{
    const std::optional<JournalProblem> problem
        = ExportJournal::Verify(*m_resume, JournalFiles{place.uploadPath, place.failurePath});
    if (!problem)
        return true;
    const QString journal = ExportJournal::PathFor(place.uploadPath);
    qCWarning(lcExport).noquote() << "the journal" << journal << "does not add up," << JournalProblemText(*problem);
    m_refusal = ExportRefusal::JournalDoesNotAddUp;
    Refuse(kJournalDoesNotAddUp + journal + QLatin1Char(' ') + JournalProblemText(*problem), false);
    return false;
}

// A resumed run keeps its files, cut back to the last position the journal
// names: what a kill left after it is done again. Before a byte changes, the
// run holds the file's lock and the files are seen to hold what the journal
// says the run wrote.
std::optional<ExportRun::OutputPlace> ExportRun::ResumeOutput(const QString &outputPath)
{
    if (!AcceptsOutputPath(outputPath)) {
        m_refusal = ExportRefusal::WrongName;
        Refuse(kWrongExtension, true);
        return std::nullopt;
    }
    const OutputPlace place = PlaceOf(outputPath);
    if (!TakeLock(place) || !JournalAddsUp(place))
        return std::nullopt;
    m_refusal = ExportRefusal::CannotResume;
    QFile upload(place.uploadPath);
    const qint64 uploadBytes = m_resume->UploadBytesSoFar();
    if (!QFileInfo(place.uploadPath).isFile() || upload.size() < uploadBytes || uploadBytes < 2
        || !upload.resize(uploadBytes)) {
        Refuse(kCannotResume + place.uploadPath, false);
        return std::nullopt;
    }
    if (!QDir().mkpath(place.pictureFolder)) {
        m_refusal = ExportRefusal::CannotCreate;
        Refuse(kCannotCreateUploadFile + place.pictureFolder, false);
        return std::nullopt;
    }
    QFile failures(place.failurePath);
    const qint64 failureBytes = m_resume->FailureBytesSoFar();
    // A picture folder deleted since takes its failure file with it: the
    // file is made again when the journal says it was empty.
    const QFileInfo failureInfo(place.failurePath);
    if ((failureInfo.exists() && !failureInfo.isFile()) || !failures.open(QIODevice::ReadWrite)
        || failures.size() < failureBytes || !failures.resize(failureBytes)) {
        Refuse(kCannotResume + place.failurePath, false);
        return std::nullopt;
    }
    m_refusal = ExportRefusal::None;
    return place;
}

void ExportRun::StartJournal(const ItemList &list, const ExportOptions &first, const OutputPlace &place)
{
    if (!m_journalled)
        return;
    const QString path = ExportJournal::PathFor(place.uploadPath);
    const JournalFiles files{place.uploadPath, place.failurePath};
    bool started = false;
    if (m_resume) {
        started = m_journal.Continue(path, *m_resume, files);
    } else {
        JournalState start;
        start.listDigest = m_listDigest;
        start.optionsDigest = ExportOptionsDigest(first);
        start.entries = list.Entries();
        start.uploadBytes = QFileInfo(place.uploadPath).size();
        start.failureBytes = QFileInfo(place.failurePath).size();
        started = m_journal.Begin(path, start, files, first.watermark ? std::optional<Watermark>(first.stamp)
                                                                       : std::nullopt);
    }
    if (!started)
        qCWarning(lcExport) << "no journal for the run at" << path << "; it cannot be resumed if cut short";
}

void ExportRun::JournalOptions(int position, const ExportOptions &options)
{
    if (!m_journal.IsOpen())
        return;
    if (!m_journal.RecordOptions(position, ExportOptionsDigest(options)))
        qCWarning(lcExport) << "the options of position" << position << "could not be written to the run's journal";
    if (options.watermark)
        m_journal.RecordWatermark(position, options.stamp);
}

void ExportRun::RecordWatermark(const Watermark &watermark)
{
    if (m_journal.IsOpen() && !m_journal.RecordWatermark(m_position.load(), watermark))
        qCWarning(lcExport) << "the watermark change could not be written to the run's journal";
}

} // namespace velmora
