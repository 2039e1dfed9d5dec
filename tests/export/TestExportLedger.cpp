/*
 * Tests ExportLedger, a store of export records that is opened from a folder and keeps its records
 * when opened again. Records are keyed by upload file and position, and recording the same pair
 * again replaces the earlier record. Records are read back by position, by item and layout, or as
 * a list, and are removed by position range, by item number, by file, or all at once.
 * ChangesBetween compares two snapshots field by field. Open reports a damaged file or a folder it
 * cannot use as a failure with one message, and two ledgers open on one folder at the same time
 * can both write.
 */
#include "export/ExportLedger.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Builds a record whose snapshot is fixed apart from the title, which carries the item number, and
// the price; minute goes into QTime(10, minute), so it must stay in 0..59.
LedgerRecord Row(const QString &item, const QString &upload, int position, UploadLayout layout, int minute,
                 const QString &price = QStringLiteral("10"))
{
    LedgerRecord record;
    record.itemNumber = item;
    record.uploadPath = upload;
    record.position = position;
    record.layout = layout;
    record.time = QDateTime(QDate(2026, 12, 13), QTime(10, minute), Qt::UTC);
    record.snapshot = {QStringLiteral("标题") + item, price, QStringLiteral("5"), QStringLiteral("1627207:28341:红色"),
                       QStringLiteral("ab12"), QStringLiteral("https://img.example/1.jpg")};
    return record;
}

// EXPECT_EQ only records a failure together with the ledger's message and still returns the
// pointer, which may be null, so every caller ASSERTs on it before use.
std::unique_ptr<ExportLedger> OpenIn(const QTemporaryDir &dir)
{
    LedgerOpening opening = ExportLedger::Open(dir.path());
    EXPECT_EQ(opening.failure, LedgerFailure::None) << opening.message.toStdString();
    return std::move(opening.ledger);
}

} // namespace

TEST(ExportLedger, RecordsAreKeyedByFileAndPositionAndKeptAcrossOpenings)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.csv"));
    const QString b = dir.filePath(QStringLiteral("b.csv"));
    {
        // This ledger is destroyed at the end of the inner block, so the opening below can only
        // see what was written to the folder.
        std::unique_ptr<ExportLedger> ledger = OpenIn(dir);
        ASSERT_TRUE(ledger);
        ASSERT_TRUE(ledger->Record(Row(QStringLiteral("101"), a, 0, UploadLayout::V5, 1)));
        ASSERT_TRUE(ledger->Record(Row(QStringLiteral("102"), a, 1, UploadLayout::V5, 2)));
        ASSERT_TRUE(ledger->Record(Row(QStringLiteral("101"), b, 0, UploadLayout::V4, 3, QStringLiteral("12"))));
        // The same position again replaces its record.
        ASSERT_TRUE(ledger->Record(Row(QStringLiteral("103"), a, 1, UploadLayout::V5, 4)));
    }
    std::unique_ptr<ExportLedger> ledger = OpenIn(dir);
    ASSERT_TRUE(ledger);
    // a/1 was recorded twice but holds only its latest record, so file a still has just positions
    // 0 and 1.
    EXPECT_EQ(ledger->Positions(a), (std::set<int>{0, 1}));
    EXPECT_TRUE(ledger->Knows(QStringLiteral("101"), UploadLayout::V5));
    EXPECT_TRUE(ledger->Knows(QStringLiteral("101"), UploadLayout::V4));
    // 102 is no longer known because its only record, at a/1, was replaced by 103.
    EXPECT_FALSE(ledger->Knows(QStringLiteral("102"), UploadLayout::V5));
    // Knowledge is per item and layout: 103 was recorded only as V5.
    EXPECT_FALSE(ledger->Knows(QStringLiteral("103"), UploadLayout::Auction));

    // 101 has records in two layouts; asking for V4 must give the one in b, with price 12 and the
    // title built by Row.
    const std::optional<LedgerRecord> latest = ledger->Latest(QStringLiteral("101"), UploadLayout::V4);
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->uploadPath, b);
    EXPECT_EQ(latest->snapshot.price, QStringLiteral("12"));
    EXPECT_EQ(latest->snapshot.title, QStringLiteral("标题101"));
    EXPECT_EQ(latest->time, QDateTime(QDate(2026, 12, 13), QTime(10, 3), Qt::UTC));

    // Three records survive: 101 at a/0, 101 at b/0 and 103 at a/1; 101 comes first and 103 last,
    // which is the order both of recording and of time.
    const std::vector<LedgerRecord> all = ledger->List();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().itemNumber, QStringLiteral("101"));
    EXPECT_EQ(all.back().itemNumber, QStringLiteral("103"));
    // Listing by item gives 101's two records, one for each upload file.
    EXPECT_EQ(ledger->List(QStringLiteral("101")).size(), 2u);
}

TEST(ExportLedger, DroppingForgettingAndClearing)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.csv"));
    const QString b = dir.filePath(QStringLiteral("b.csv"));
    std::unique_ptr<ExportLedger> ledger = OpenIn(dir);
    ASSERT_TRUE(ledger);
    // Positions 0..3 of a get items 200..203, and b gets one record at position 0 so the removals
    // below can be seen to leave it alone.
    for (int position = 0; position < 4; ++position)
        ASSERT_TRUE(ledger->Record(Row(QString::number(200 + position), a, position, UploadLayout::V5, position)));
    ASSERT_TRUE(ledger->Record(Row(QStringLiteral("300"), b, 0, UploadLayout::V5, 9)));

    // A resume whose journal holds two positions keeps just those.
    ASSERT_TRUE(ledger->DropFrom(a, 2));
    EXPECT_EQ(ledger->Positions(a), (std::set<int>{0, 1}));
    EXPECT_EQ(ledger->Positions(b), (std::set<int>{0}));

    // Forget returns how many records it removed: 200 matches a/0, while 999 matches nothing and
    // is not an error.
    EXPECT_EQ(ledger->Forget({QStringLiteral("200"), QStringLiteral("999")}), std::optional<int>(1));
    EXPECT_EQ(ledger->Positions(a), (std::set<int>{1}));
    // DropFile removes what remains of a (position 1), and Clear then empties the whole ledger.
    ASSERT_TRUE(ledger->DropFile(a));
    EXPECT_TRUE(ledger->Positions(a).empty());
    ASSERT_TRUE(ledger->Clear());
    EXPECT_TRUE(ledger->List().empty());
}

TEST(ExportLedger, ChangesAreListedFieldByField)
{
    const LedgerSnapshot before = Row(QStringLiteral("1"), QString(), 0, UploadLayout::V5, 0).snapshot;
    // Identical snapshots yield an empty list of changes.
    EXPECT_TRUE(ChangesBetween(before, before).empty());
    LedgerSnapshot after = before;
    after.price = QStringLiteral("11");
    after.skus = QStringLiteral("1627207:28341:蓝色");
    after.mainPictures = QStringLiteral("https://img.example/2.jpg");
    // Three fields change, and the changes must come in the order price, skus, main_pictures, each
    // with its field's name and its old and new text.
    const std::vector<LedgerChange> changes = ChangesBetween(before, after);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(LedgerFieldName(changes.at(0).field), QStringLiteral("price"));
    EXPECT_EQ(changes.at(0).before, QStringLiteral("10"));
    EXPECT_EQ(changes.at(0).after, QStringLiteral("11"));
    EXPECT_EQ(LedgerFieldName(changes.at(1).field), QStringLiteral("skus"));
    EXPECT_EQ(LedgerFieldName(changes.at(2).field), QStringLiteral("main_pictures"));
}

TEST(ExportLedger, ADamagedOrUnopenableFileIsReportedInOneMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(ExportLedger::kFileName);
    // Text repeated 200 times under the ledger's own file name, so Open finds a file that is not a
    // database.
    ASSERT_TRUE(WriteBytes(path, QByteArray("this is not a database, only text that fills a page. ").repeated(200)));
    const LedgerOpening damaged = ExportLedger::Open(dir.path());
    EXPECT_FALSE(damaged.ledger);
    EXPECT_EQ(damaged.failure, LedgerFailure::Damaged);
    EXPECT_TRUE(damaged.message.startsWith(QStringLiteral("导出记录已损坏"))) << damaged.message.toStdString();
    EXPECT_TRUE(damaged.message.contains(ExportLedger::kFileName));
    // The damaged file is left for the seller to look at.
    EXPECT_EQ(ReadBytes(path).left(12), QByteArray("this is not "));

    // A folder that does not exist gives CannotOpen rather than Damaged, so Open does not make the
    // missing folders.
    const LedgerOpening missingFolder = ExportLedger::Open(dir.filePath(QStringLiteral("no/such/folder")));
    EXPECT_FALSE(missingFolder.ledger);
    EXPECT_EQ(missingFolder.failure, LedgerFailure::CannotOpen);
}

TEST(ExportLedger, TwoWritersAtOnceBothLand)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.csv"));
    const QString b = dir.filePath(QStringLiteral("b.csv"));
    constexpr int kRows = 150;
    // Each thread opens its own ledger on the same folder and writes a different upload file with
    // its own item numbers (1000+ and 5000+), so neither thread's record can replace one of the
    // other's.
    auto writer = [&dir](const QString &upload, int offset) {
        return QThread::create([&dir, upload, offset] {
            LedgerOpening opening = ExportLedger::Open(dir.path());
            // An ASSERT inside the thread's lambda only leaves that lambda; gtest still records
            // the failure.
            ASSERT_TRUE(opening.ledger) << opening.message.toStdString();
            for (int position = 0; position < kRows; ++position) {
                ASSERT_TRUE(opening.ledger->Record(
                    Row(QString::number(offset + position), upload, position, UploadLayout::V5, position % 60)));
            }
        });
    };
    std::unique_ptr<QThread> first(writer(a, 1000));
    std::unique_ptr<QThread> second(writer(b, 5000));
    first->start();
    second->start();
    first->wait();
    second->wait();
    // Only after both threads have finished does a fresh opening check that all 2 × 150 = 300
    // records landed.
    std::unique_ptr<ExportLedger> ledger = OpenIn(dir);
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->Positions(a).size(), size_t(kRows));
    EXPECT_EQ(ledger->Positions(b).size(), size_t(kRows));
    EXPECT_EQ(ledger->List().size(), size_t(2 * kRows));
}
