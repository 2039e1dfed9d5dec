#pragma once

#include "export/ItemPictures.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

// What a change of an item is judged by, as its source gave it, before any
// of the seller's adjustments (price rules, stock, replacements).
struct LedgerSnapshot
{
    QString title;
    QString price;
    QString stock;
    QString skus;              // the SKU lines
    QString descriptionDigest; // hex digest of the description text
    QString mainPictures;      // the main pictures' addresses, one a line
};

// One row written to an upload file.
struct LedgerRecord
{
    QString itemNumber;
    QString uploadPath; // absolute
    int position = 0;
    UploadLayout layout = UploadLayout::V5;
    QDateTime time;
    LedgerSnapshot snapshot;
};

enum class LedgerField { Title, Price, Stock, Skus, Description, MainPictures };
// "title", "price", "stock", "skus", "description", "main_pictures".
QString LedgerFieldName(LedgerField field);

struct LedgerChange
{
    LedgerField field = LedgerField::Title;
    QString before;
    QString after;
};
// The fields that differ, in the order of LedgerField.
std::vector<LedgerChange> ChangesBetween(const LedgerSnapshot &before, const LedgerSnapshot &after);

// "4x", "5x", "auction": the layout as the ledger and the command line name it.
QString LedgerLayoutName(UploadLayout layout);

class ExportLedger;
enum class LedgerFailure {
    None,
    CannotOpen, // the file or its folder cannot be opened or written
    Damaged,    // not a ledger, or a damaged database
};
struct LedgerOpening
{
    std::unique_ptr<ExportLedger> ledger; // set when it opened
    LedgerFailure failure = LedgerFailure::None;
    QString message; // for people, when it did not open
};

// The record of every row written to an upload file, kept across runs in
// an SQLite database in the app folder, so that a repeat run can tell new
// and changed items from those exported before. Records are keyed by the
// upload file and the position. A ledger belongs to the thread that opened
// it. Two programs using one ledger wait for each other rather than fail.
class ExportLedger
{
public:
    static const QString kFileName; // "velmora-ledger.sqlite"
    // How long a writer waits for another program's transaction.
    static constexpr int kBusyTimeoutMs = 30000;

    static LedgerOpening Open(const QString &appFolder);
    ~ExportLedger();
    ExportLedger(const ExportLedger &) = delete;
    ExportLedger &operator=(const ExportLedger &) = delete;

    // Records the row at the record's upload file and position, in place of
    // what was recorded there before; in one transaction.
    bool Record(const LedgerRecord &record);
    // The positions recorded for the upload file.
    std::set<int> Positions(const QString &uploadPath) const;
    // Drops the upload file's records at `positions` and past it (a run
    // that resumes keeps what its journal holds, and the file holds no more).
    bool DropFrom(const QString &uploadPath, int positions);
    // Drops every record of the upload file (a run that starts it anew).
    bool DropFile(const QString &uploadPath);

    // Whether the item was ever recorded for the layout, into any file.
    bool Knows(const QString &itemNumber, UploadLayout layout) const;
    // The item's most recent record for the layout.
    std::optional<LedgerRecord> Latest(const QString &itemNumber, UploadLayout layout) const;
    // Every record, or the item's, oldest first.
    std::vector<LedgerRecord> List(const std::optional<QString> &itemNumber = std::nullopt) const;
    // Removes the items' records; the number removed, nothing on a failure.
    std::optional<int> Forget(const QStringList &itemNumbers);
    bool Clear();

private:
    explicit ExportLedger(QString connection);
    LedgerFailure Prepare();
    std::vector<LedgerRecord> Select(const QString &where, const QVariantList &values) const;

    QString m_connection;
};

} // namespace velmora
