// The parts of ExportRun that keep the export ledger: opening it, starting
// or reconciling the upload file's records, recording each row written,
// and the entries a run of new items passes over without asking.
#include "export/ExportRun.h"

#include "core/UserPrompts.h"
#include "export/AheadRequests.h"
#include "export/ExportLog.h"
#include "export/LedgerFilter.h"
#include "sources/ProgramState.h"

#include <QFileInfo>

namespace velmora {

// A ledger that cannot be used is said once. The run goes on without it,
// unless it was to export only new or changed items.
bool ExportRun::OpenLedger(const ExportOptions &first)
{
    LedgerFilter::Opening opening = LedgerFilter::Open(m_state.AppFolder(), first.only);
    m_ledger = std::move(opening.filter);
    if (m_ledger)
        return true;
    if (opening.refuse) {
        m_refusal = ExportRefusal::LedgerUnusable;
        Refuse(opening.message, false);
        return false;
    }
    m_prompts.Message(opening.message);
    return true;
}

void ExportRun::StartLedger(const OutputPlace &place, const ExportOptions &first)
{
    if (!m_ledger)
        return;
    const QString upload = QFileInfo(place.uploadPath).absoluteFilePath();
    if (m_resume)
        m_ledger->Reconcile(upload, *m_resume, first.layout, m_clock());
    else
        m_ledger->StartFile(upload);
}

// Once the row is on disk, and before the journal names its position: a
// kill in between leaves a record past the journal, which the resume drops.
void ExportRun::RecordInLedger(const RunScope &run, const ItemEntry &entry, UploadLayout layout,
                               const ItemResult &item)
{
    if (!m_ledger)
        return;
    LedgerRecord record;
    record.itemNumber = entry.itemNumber;
    record.uploadPath = QFileInfo(run.place.uploadPath).absoluteFilePath();
    record.position = entry.position;
    record.layout = layout;
    record.time = m_clock();
    record.snapshot = item.snapshot;
    m_ledger->Record(record, item.changes);
}

// A run of new items asks nothing ahead for the entries it passes over; a
// run of changed items asks no picture ahead, since it may pass over an
// item once it has read it.
void ExportRun::PassOverInAhead(AheadRequests &ahead, const ItemList &list, UploadLayout layout) const
{
    if (!m_ledger || m_ledger->Only() == OnlyItems::All)
        return;
    LedgerFilter *ledger = m_ledger.get();
    ahead.SetPassOver(
        [ledger, &list, layout](int position) {
            return ledger->PassesOver(ItemEntryAt(list, position).itemNumber, layout);
        },
        !m_ledger->DecidesByContent());
}

} // namespace velmora
