#pragma once

#include "export/ExportLedger.h"
#include "export/ExportOptions.h"
#include "export/RunReport.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

struct JournalState;
struct PictureLists;

// What the ledger snapshot of an item is made from, as its source gave it
// before any of the seller's adjustments.
struct SnapshotInputs
{
    QString title;       // through ExportTitle, before replacements
    QString price;
    QString stock;
    QString skus;        // the SKU lines without the price and stock adjustments
    QString description; // as the source gave it
    QString mainPictures;
};
LedgerSnapshot SnapshotOf(const SnapshotInputs &inputs);

// "跳过已导出过的商品N个" or "跳过未变化的商品N个"; empty for OnlyItems::All.
QString SkippedEntriesText(OnlyItems only, int count);

// An export run's side of the ledger: it decides which entries the run
// passes over, records every row the run writes, and collects what changed
// in the items it exported again. It belongs to the run's thread.
class LedgerFilter
{
public:
    struct Opening
    {
        std::unique_ptr<LedgerFilter> filter; // set when the ledger opened
        QString message;                      // for people, when it did not
        bool refuse = false;                  // the run asked to filter and cannot
    };
    // The ledger of the app folder, for a run that exports `only` these.
    static Opening Open(const QString &appFolder, OnlyItems only);

    LedgerFilter(std::unique_ptr<ExportLedger> ledger, OnlyItems only);

    OnlyItems Only() const { return m_only; }
    // Whether the item number alone decides (new items only).
    bool DecidesByNumber() const { return m_only == OnlyItems::New; }
    // Whether an item is read before it may be passed over (changed items only).
    bool DecidesByContent() const { return m_only == OnlyItems::Changed; }

    // A run starts the upload file anew: its records go. What they said
    // still counts for this run's decisions.
    void StartFile(const QString &uploadPath);
    // A resumed run: records past what the journal holds go, and each row
    // the journal holds without its record is recorded (without the
    // snapshot, which the journal does not keep: a later run with changed
    // items exports it again). The entries the journal passed over count as
    // skipped again.
    void Reconcile(const QString &uploadPath, const JournalState &journal, UploadLayout layout,
                   const QDateTime &time);

    // Whether a new-items run passes over the item.
    bool PassesOver(const QString &itemNumber, UploadLayout layout) const;
    // For a changed-items run: nothing when the item is unchanged since its
    // last row (it is passed over), else its changes (none for a new item).
    std::optional<std::vector<LedgerChange>> ChangesOf(const QString &itemNumber, UploadLayout layout,
                                                       const LedgerSnapshot &snapshot) const;
    void CountSkipped() { ++m_skipped; }
    int Skipped() const { return m_skipped; }

    // The row at the position is on disk: it is recorded, and the item's
    // changes join the run's.
    void Record(const LedgerRecord &record, const std::vector<LedgerChange> &changes);

    // The changes of every item the run exported again, in the order of
    // the rows, for the run report.
    const std::vector<ReportChange> &Changes() const { return m_changes; }

private:
    std::optional<LedgerRecord> Latest(const QString &itemNumber, UploadLayout layout) const;

    std::unique_ptr<ExportLedger> m_ledger;
    OnlyItems m_only;
    // The records of the upload file that the run started anew, by item.
    std::multimap<QString, LedgerRecord> m_earlier;
    int m_skipped = 0;
    std::vector<ReportChange> m_changes;
};

} // namespace velmora
