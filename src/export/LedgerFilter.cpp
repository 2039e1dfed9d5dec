/*
 * Builds ledger snapshots and skip messages, and runs a LedgerFilter over an ExportLedger for one
 * export run. Open yields either a filter or a message, with a refusal when the run asked to
 * filter. StartFile or Reconcile runs before the positions. PassesOver or ChangesOf then decides
 * each item, and Record stores each written row and gathers its changes for the report. Records
 * dropped by StartFile stay in m_earlier, so Latest still weighs them during the same run.
 */
#include "export/LedgerFilter.h"

#include "core/TextHelpers.h"
#include "export/ExportJournal.h"
#include "export/ExportLog.h"
#include "sources/ItemList.h"

#include <QCryptographicHash>

#include <set>

namespace velmora {

// The description is kept only as its SHA-256 hex digest, so any change in it shows as a different
// digest. The main pictures are split on ';', blanks dropped and the rest trimmed: " a.jpg;
// ;b.jpg" becomes "a.jpg\nb.jpg".
LedgerSnapshot SnapshotOf(const SnapshotInputs &inputs)
{
    LedgerSnapshot snapshot;
    snapshot.title = inputs.title;
    snapshot.price = TrimSpaces(inputs.price);
    snapshot.stock = TrimSpaces(inputs.stock);
    snapshot.skus = inputs.skus;
    snapshot.descriptionDigest = QString::fromLatin1(
        QCryptographicHash::hash(inputs.description.toUtf8(), QCryptographicHash::Sha256).toHex());
    QStringList pictures;
    for (const QString &entry : inputs.mainPictures.split(QLatin1Char(';'))) {
        if (!IsBlank(entry))
            pictures << TrimSpaces(entry);
    }
    snapshot.mainPictures = pictures.join(QLatin1Char('\n'));
    return snapshot;
}

QString SkippedEntriesText(OnlyItems only, int count)
{
    switch (only) {
    case OnlyItems::All:
        break;
    case OnlyItems::New:
        return QStringLiteral("跳过已导出过的商品%1个").arg(count);
    case OnlyItems::Changed:
        return QStringLiteral("跳过未变化的商品%1个").arg(count);
    }
    return QString();
}

LedgerFilter::Opening LedgerFilter::Open(const QString &appFolder, OnlyItems only)
{
    Opening opening;
    LedgerOpening ledger = ExportLedger::Open(appFolder);
    if (ledger.ledger) {
        opening.filter = std::make_unique<LedgerFilter>(std::move(ledger.ledger), only);
        return opening;
    }
    // With no ledger, only a run that exports everything goes on, and it goes on without a filter;
    // a new-items or changed-items run is refused.
    opening.refuse = only != OnlyItems::All;
    opening.message = ledger.message
                      + (opening.refuse ? QStringLiteral("。无法只导出新的或有变化的商品，导出没有开始。")
                                        : QStringLiteral("。这次导出不记录导出过的商品。"));
    return opening;
}

LedgerFilter::LedgerFilter(std::unique_ptr<ExportLedger> ledger, OnlyItems only)
    : m_ledger(std::move(ledger)), m_only(only)
{
}

void LedgerFilter::StartFile(const QString &uploadPath)
{
    // The file's records are copied into m_earlier before DropFile removes them; reversing the
    // order would lose what earlier runs recorded.
    for (const LedgerRecord &record : m_ledger->List()) {
        if (record.uploadPath == uploadPath)
            m_earlier.emplace(record.itemNumber, record);
    }
    if (!m_ledger->DropFile(uploadPath))
        qCWarning(lcExport) << "the ledger's records of" << uploadPath << "could not be dropped";
}

void LedgerFilter::Reconcile(const QString &uploadPath, const JournalState &journal, UploadLayout layout,
                             const QDateTime &time)
{
    // Records at or past the journal's next position are dropped first, so the recorded positions
    // read next match what the journal holds.
    if (!m_ledger->DropFrom(uploadPath, journal.NextPosition()))
        qCWarning(lcExport) << "the ledger's records past the journal of" << uploadPath << "could not be dropped";
    const std::set<int> recorded = m_ledger->Positions(uploadPath);
    for (const JournalStep &step : journal.steps) {
        // Blank steps count as skipped only in a filtering run; an All run never reports skips.
        if (step.outcome == StepOutcome::Blank && m_only != OnlyItems::All)
            ++m_skipped;
        // Only written steps that still lack a record get one, and that record carries no
        // snapshot.
        if (step.outcome != StepOutcome::Written || recorded.count(step.position) > 0)
            continue;
        LedgerRecord record;
        record.itemNumber = EntryItemNumber(journal.entries.value(step.position));
        record.uploadPath = uploadPath;
        record.position = step.position;
        record.layout = layout;
        record.time = time;
        if (!m_ledger->Record(record))
            qCWarning(lcExport) << "the ledger could not record position" << step.position << "of" << uploadPath;
    }
}

// Starts from the ledger's own latest record and replaces it with any m_earlier record of the same
// layout that has a later time.
std::optional<LedgerRecord> LedgerFilter::Latest(const QString &itemNumber, UploadLayout layout) const
{
    std::optional<LedgerRecord> latest = m_ledger->Latest(itemNumber, layout);
    const auto [from, to] = m_earlier.equal_range(itemNumber);
    for (auto it = from; it != to; ++it) {
        if (it->second.layout == layout && (!latest || it->second.time > latest->time))
            latest = it->second;
    }
    return latest;
}

bool LedgerFilter::PassesOver(const QString &itemNumber, UploadLayout layout) const
{
    return m_only == OnlyItems::New && Latest(itemNumber, layout).has_value();
}

std::optional<std::vector<LedgerChange>> LedgerFilter::ChangesOf(const QString &itemNumber, UploadLayout layout,
                                                                 const LedgerSnapshot &snapshot) const
{
    const std::optional<LedgerRecord> last = Latest(itemNumber, layout);
    // With no earlier row, the item is new: an empty change list means it is exported.
    if (!last)
        return std::vector<LedgerChange>();
    std::vector<LedgerChange> changes = ChangesBetween(last->snapshot, snapshot);
    // An earlier row with no differences gives nothing, which makes the caller pass the item over.
    if (changes.empty())
        return std::nullopt;
    return changes;
}

void LedgerFilter::Record(const LedgerRecord &record, const std::vector<LedgerChange> &changes)
{
    // When the ledger cannot record the row, its changes are left out of the run report as well.
    if (!m_ledger->Record(record)) {
        qCWarning(lcExport) << "the ledger could not record position" << record.position << "of" << record.uploadPath;
        return;
    }
    for (const LedgerChange &change : changes)
        m_changes.push_back({record.itemNumber, LedgerFieldName(change.field), change.before, change.after});
}

} // namespace velmora
