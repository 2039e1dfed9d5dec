/*
 * Keeps the export ledger in an SQLite file. Open registers a uniquely named Qt connection, opens
 * the file with a busy time-out, and has Prepare check its integrity and schema version before it
 * creates the rows table and the item index. Every writing method (Record, DropFrom, Forget,
 * Clear) goes through InTransaction, which begins with BEGIN IMMEDIATE and rolls back when any
 * step fails. Reads go through Run and Select, and RecordOf turns each result row back into a
 * LedgerRecord by column index. Rows are keyed by upload path and position, so recording at a
 * taken position replaces that row.
 */
#include "export/ExportLedger.h"

#include "export/ExportLog.h"

#include <QAtomicInt>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>

namespace velmora {

const QString ExportLedger::kFileName = QStringLiteral("velmora-ledger.sqlite");

namespace {

constexpr int kSchemaVersion = 1;

// The (upload, position) key is what lets Record's INSERT OR REPLACE overwrite whatever row was
// recorded at the same place in the same file.
const char *const kCreateRows = "CREATE TABLE IF NOT EXISTS rows ("
                                " upload TEXT NOT NULL, position INTEGER NOT NULL,"
                                " item TEXT NOT NULL, layout TEXT NOT NULL, time TEXT NOT NULL,"
                                " title TEXT NOT NULL, price TEXT NOT NULL, stock TEXT NOT NULL,"
                                " skus TEXT NOT NULL, description_digest TEXT NOT NULL,"
                                " main_pictures TEXT NOT NULL,"
                                " PRIMARY KEY (upload, position))";
// Serves Latest and List, which filter by item (and layout) and order by time.
const char *const kCreateItemIndex = "CREATE INDEX IF NOT EXISTS rows_by_item ON rows (item, layout, time)";
// RecordOf reads the result by index in this order (0 item, 1 upload, 2 position, 3 layout, 4
// time, 5–10 snapshot), so the two must change together.
const char *const kColumns = "item, upload, position, layout, time, title, price, stock, skus,"
                             " description_digest, main_pictures";

QString TimeText(const QDateTime &time)
{
    // UTC with milliseconds gives each valid time one fixed-width text ending in Z. Comparing the
    // texts, as ORDER BY time does, then compares the times.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<UploadLayout> LayoutOfName(const QString &name)
{
    // Reverses LedgerLayoutName by trying each layout in turn. A name none of them gives yields
    // nullopt.
    for (UploadLayout layout : {UploadLayout::V4, UploadLayout::V5, UploadLayout::Auction}) {
        if (LedgerLayoutName(layout) == name)
            return layout;
    }
    return std::nullopt;
}

LedgerRecord RecordOf(const QSqlQuery &query)
{
    LedgerRecord record;
    record.itemNumber = query.value(0).toString();
    record.uploadPath = query.value(1).toString();
    record.position = query.value(2).toInt();
    // A stored layout name this code does not know is read back as V5.
    record.layout = LayoutOfName(query.value(3).toString()).value_or(UploadLayout::V5);
    // A text that does not parse gives an invalid QDateTime rather than a failure.
    record.time = QDateTime::fromString(query.value(4).toString(), Qt::ISODateWithMs);
    record.snapshot = {query.value(5).toString(), query.value(6).toString(), query.value(7).toString(),
                       query.value(8).toString(), query.value(9).toString(), query.value(10).toString()};
    return record;
}

// Runs one statement with its values bound in order; logs a failure.
bool Run(QSqlQuery &query, const QString &statement, const QVariantList &values = {})
{
    // On a failure the statement is logged and false is returned, and nothing is bound or run.
    if (!query.prepare(statement)) {
        qCWarning(lcExport) << "ledger statement not prepared:" << query.lastError().text();
        return false;
    }
    // addBindValue binds by position, so `values` must follow the order of the ? marks in the
    // statement.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcExport) << "ledger statement failed:" << query.lastError().text();
        return false;
    }
    return true;
}

// Runs `work` inside a transaction that commits only when it succeeded. The
// transaction takes the write lock as it begins, so that two programs
// writing at once wait for each other (the busy time-out) instead of
// failing on the upgrade of a read lock.
bool InTransaction(const QSqlDatabase &database, const std::function<bool(QSqlQuery &)> &work)
{
    QSqlQuery query(database);
    if (!Run(query, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    if (work(query) && Run(query, QStringLiteral("COMMIT")))
        return true;
    // Reached when `work` or COMMIT failed. The rollback's own failure is only logged, and the
    // result is false either way.
    Run(query, QStringLiteral("ROLLBACK"));
    return false;
}

QString UniqueConnectionName()
{
    // Qt keeps connections in a registry keyed by name. The atomic counter gives each ledger its
    // own name even when ledgers are opened on several threads, so the first is
    // "velmora-ledger-0", the next "velmora-ledger-1".
    static QAtomicInt counter;
    return QStringLiteral("velmora-ledger-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

QString LedgerFieldName(LedgerField field)
{
    switch (field) {
    case LedgerField::Title:
        return QStringLiteral("title");
    case LedgerField::Price:
        return QStringLiteral("price");
    case LedgerField::Stock:
        return QStringLiteral("stock");
    case LedgerField::Skus:
        return QStringLiteral("skus");
    case LedgerField::Description:
        return QStringLiteral("description");
    case LedgerField::MainPictures:
        return QStringLiteral("main_pictures");
    }
    return QString();
}

std::vector<LedgerChange> ChangesBetween(const LedgerSnapshot &before, const LedgerSnapshot &after)
{
    const std::pair<LedgerField, QString LedgerSnapshot::*> fields[] = {
        {LedgerField::Title, &LedgerSnapshot::title},
        {LedgerField::Price, &LedgerSnapshot::price},
        {LedgerField::Stock, &LedgerSnapshot::stock},
        {LedgerField::Skus, &LedgerSnapshot::skus},
        {LedgerField::Description, &LedgerSnapshot::descriptionDigest},
        {LedgerField::MainPictures, &LedgerSnapshot::mainPictures},
    };
    std::vector<LedgerChange> changes;
    for (const auto &[field, member] : fields) {
        if (before.*member != after.*member)
            changes.push_back({field, before.*member, after.*member});
    }
    return changes;
}

QString LedgerLayoutName(UploadLayout layout)
{
    switch (layout) {
    case UploadLayout::V4:
        // These texts are what the layout column stores and LayoutOfName matches. Renaming one
        // would make rows recorded under the old name read back as V5 and stop matching Latest.
        return QStringLiteral("4x");
    case UploadLayout::V5:
        return QStringLiteral("5x");
    case UploadLayout::Auction:
        return QStringLiteral("auction");
    }
    return QString();
}

// Private: only Open builds a ledger, and only after its connection has been registered.
ExportLedger::ExportLedger(QString connection) : m_connection(std::move(connection)) {}

ExportLedger::~ExportLedger()
{
    {
        // The block ends this handle before removeDatabase, which Qt warns about while a handle to
        // the connection is still alive.
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

LedgerOpening ExportLedger::Open(const QString &appFolder)
{
    LedgerOpening opening;
    const QString path = QDir(appFolder).absoluteFilePath(kFileName);
    const QString connection = UniqueConnectionName();
    // The ledger is made before the connection is registered. When opening fails, the unique_ptr
    // destroys it on return, and its destructor closes and removes the connection.
    std::unique_ptr<ExportLedger> ledger(new ExportLedger(connection));
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    database.setDatabaseName(path);
    // The time a statement waits on another program's lock before it fails.
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!database.open()) {
        qCWarning(lcExport) << "ledger not opened:" << database.lastError().text();
        opening.failure = LedgerFailure::CannotOpen;
    } else {
        opening.failure = ledger->Prepare();
    }
    if (opening.failure == LedgerFailure::None) {
        opening.ledger = std::move(ledger);
        return opening;
    }
    // The message tells a damaged file apart from one that cannot be opened, and names the file
    // with native separators.
    opening.message = opening.failure == LedgerFailure::Damaged
                          ? QStringLiteral("导出记录已损坏，无法使用：%1").arg(QDir::toNativeSeparators(path))
                          : QStringLiteral("导出记录无法打开：%1").arg(QDir::toNativeSeparators(path));
    return opening;
}

LedgerFailure ExportLedger::Prepare()
{
    // The connection was already opened by Open, so it is only looked up here (false: no new
    // open).
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(database);
    // A file that is not a database, or a damaged one, fails here.
    if (!Run(query, QStringLiteral("PRAGMA quick_check")) || !query.next()
        || query.value(0).toString() != QLatin1String("ok"))
        return LedgerFailure::Damaged;
    if (!Run(query, QStringLiteral("PRAGMA user_version")) || !query.next())
        return LedgerFailure::Damaged;
    const int version = query.value(0).toInt();
    // A read left open would hold its lock into the transaction below, and
    // two programs opening at once would each wait for the other.
    query.finish();
    if (version > kSchemaVersion)
        return LedgerFailure::Damaged;
    // The CREATE statements use IF NOT EXISTS, so running them on every open changes nothing in a
    // ledger already made, and a new file gets its table, index and version in one transaction.
    const bool made = InTransaction(database, [](QSqlQuery &q) {
        return Run(q, QLatin1String(kCreateRows)) && Run(q, QLatin1String(kCreateItemIndex))
               && Run(q, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    });
    return made ? LedgerFailure::None : LedgerFailure::CannotOpen;
}

// A field the source left out (a null text) is recorded as empty.
bool ExportLedger::Record(const LedgerRecord &record)
{
    // These values follow the INSERT's column list (upload first), not kColumns. Positions 5–10
    // sit inside COALESCE, so a snapshot value bound as NULL is stored as ''.
    const QVariantList values{record.uploadPath,        record.position,
                              record.itemNumber,        LedgerLayoutName(record.layout),
                              TimeText(record.time),    record.snapshot.title,
                              record.snapshot.price,    record.snapshot.stock,
                              record.snapshot.skus,     record.snapshot.descriptionDigest,
                              record.snapshot.mainPictures};
    return InTransaction(QSqlDatabase::database(m_connection, false), [&values](QSqlQuery &query) {
        return Run(query,
                   QStringLiteral("INSERT OR REPLACE INTO rows (upload, position, item, layout, time, title,"
                                  " price, stock, skus, description_digest, main_pictures)"
                                  " VALUES (?, ?, ?, ?, ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''),"
                                  " COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''))"),
                   values);
    });
}

std::set<int> ExportLedger::Positions(const QString &uploadPath) const
{
    std::set<int> positions;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // A failed query returns an empty set, the same as a file with no recorded positions.
    if (!Run(query, QStringLiteral("SELECT position FROM rows WHERE upload = ?"), {uploadPath}))
        return positions;
    while (query.next())
        positions.insert(query.value(0).toInt());
    return positions;
}

// `positions` is the first position dropped. DropFrom(path, 5) deletes positions 5, 6, … of that
// file and keeps 0–4.
bool ExportLedger::DropFrom(const QString &uploadPath, int positions)
{
    return InTransaction(QSqlDatabase::database(m_connection, false), [&](QSqlQuery &query) {
        return Run(query, QStringLiteral("DELETE FROM rows WHERE upload = ? AND position >= ?"),
                   {uploadPath, positions});
    });
}

bool ExportLedger::DropFile(const QString &uploadPath)
{
    // Starting at 0 deletes every position from 0 on.
    return DropFrom(uploadPath, 0);
}

bool ExportLedger::Knows(const QString &itemNumber, UploadLayout layout) const
{
    return Latest(itemNumber, layout).has_value();
}

std::optional<LedgerRecord> ExportLedger::Latest(const QString &itemNumber, UploadLayout layout) const
{
    // Rows with equal times are ordered by the higher rowid, so the later insert is taken as
    // latest.
    const std::vector<LedgerRecord> records =
        Select(QStringLiteral("WHERE item = ? AND layout = ? ORDER BY time DESC, rowid DESC LIMIT 1"),
               {itemNumber, LedgerLayoutName(layout)});
    if (records.empty())
        return std::nullopt;
    return records.front();
}

std::vector<LedgerRecord> ExportLedger::List(const std::optional<QString> &itemNumber) const
{
    if (itemNumber)
        return Select(QStringLiteral("WHERE item = ? ORDER BY time, rowid"), {*itemNumber});
    return Select(QStringLiteral("ORDER BY time, rowid"), {});
}

std::vector<LedgerRecord> ExportLedger::Select(const QString &where, const QVariantList &values) const
{
    std::vector<LedgerRecord> records;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Rows are read once in order, so the query need not keep them for going back.
    query.setForwardOnly(true);
    // `where` is appended after the table name and may hold only ORDER BY. Its ? marks take
    // `values` in order.
    if (!Run(query, QStringLiteral("SELECT %1 FROM rows ").arg(QLatin1String(kColumns)) + where, values))
        return records;
    while (query.next())
        records.push_back(RecordOf(query));
    return records;
}

std::optional<int> ExportLedger::Forget(const QStringList &itemNumbers)
{
    int removed = 0;
    const bool done = InTransaction(QSqlDatabase::database(m_connection, false), [&](QSqlQuery &query) {
        for (const QString &item : itemNumbers) {
            // When any DELETE fails, the whole transaction rolls back and nullopt is returned, so
            // no partial count is reported.
            if (!Run(query, QStringLiteral("DELETE FROM rows WHERE item = ?"), {item}))
                return false;
            // Counts per item. An item that is listed twice or was never recorded adds 0.
            removed += query.numRowsAffected();
        }
        return true;
    });
    return done ? std::optional<int>(removed) : std::nullopt;
}

bool ExportLedger::Clear()
{
    // Deletes only the rows: the table, the index and the schema version stay.
    return InTransaction(QSqlDatabase::database(m_connection, false),
                         [](QSqlQuery &query) { return Run(query, QStringLiteral("DELETE FROM rows")); });
}

} // namespace velmora
