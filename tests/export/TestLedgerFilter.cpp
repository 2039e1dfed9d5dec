#include "export/LedgerFilter.h"

#include "TestFiles.h"
#include "export/ExportJournal.h"
#include "sources/ItemList.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QDateTime kEarlier(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
const QDateTime kLater(QDate(2026, 12, 8), QTime(8, 0), Qt::UTC);

SnapshotInputs Towel()
{
    SnapshotInputs inputs;
    inputs.title = QStringLiteral("纯棉毛巾");
    inputs.price = QStringLiteral("19.00");
    inputs.stock = QStringLiteral("5");
    inputs.skus = QStringLiteral("\"19.00:5::1627207:28341;\"");
    inputs.description = QStringLiteral("<p>柔软</p>");
    inputs.mainPictures = QStringLiteral("http://127.0.0.5/img/a.jpg;http://127.0.0.5/img/b.jpg;");
    return inputs;
}

LedgerRecord RecordOf(const QString &item, const QString &upload, int position, const QDateTime &time,
                      const SnapshotInputs &inputs = Towel(), UploadLayout layout = UploadLayout::V5)
{
    LedgerRecord record;
    record.itemNumber = item;
    record.uploadPath = upload;
    record.position = position;
    record.layout = layout;
    record.time = time;
    record.snapshot = SnapshotOf(inputs);
    return record;
}

std::unique_ptr<LedgerFilter> FilterIn(const QTemporaryDir &dir, OnlyItems only)
{
    LedgerFilter::Opening opening = LedgerFilter::Open(dir.path(), only);
    EXPECT_TRUE(opening.filter) << opening.message.toStdString();
    return std::move(opening.filter);
}

std::unique_ptr<ExportLedger> LedgerIn(const QTemporaryDir &dir)
{
    return std::move(ExportLedger::Open(dir.path()).ledger);
}

} // namespace

// The snapshot keeps the values as given, the description as a digest and
// the main pictures one a line.
TEST(LedgerFilter, SnapshotDigestsTheDescriptionAndListsTheMainPictures)
{
    const LedgerSnapshot snapshot = SnapshotOf(Towel());
    EXPECT_EQ(snapshot.title, QStringLiteral("纯棉毛巾"));
    EXPECT_EQ(snapshot.price, QStringLiteral("19.00"));
    EXPECT_EQ(snapshot.mainPictures, QStringLiteral("http://127.0.0.5/img/a.jpg\nhttp://127.0.0.5/img/b.jpg"));
    EXPECT_EQ(snapshot.descriptionDigest.size(), 64);
    SnapshotInputs other = Towel();
    other.description += QLatin1Char(' ');
    EXPECT_NE(SnapshotOf(other).descriptionDigest, snapshot.descriptionDigest);
}

// A changed-items run passes over an item only when every field is as its
// last row in the layout had it; a new item has no changes to list.
TEST(LedgerFilter, ChangedItemsAreJudgedFieldByFieldAgainstTheLatestRow)
{
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("a.csv"));
    {
        std::unique_ptr<ExportLedger> ledger = LedgerIn(dir);
        ASSERT_TRUE(ledger);
        SnapshotInputs older = Towel();
        older.price = QStringLiteral("25.00");
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("501"), upload, 0, kEarlier, older)));
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("501"), upload, 1, kLater)));
    }
    const std::unique_ptr<LedgerFilter> filter = FilterIn(dir, OnlyItems::Changed);
    ASSERT_TRUE(filter);
    EXPECT_FALSE(filter->PassesOver(QStringLiteral("501"), UploadLayout::V5));
    EXPECT_FALSE(filter->ChangesOf(QStringLiteral("501"), UploadLayout::V5, SnapshotOf(Towel())).has_value());

    struct Case
    {
        const char *field;
        std::function<void(SnapshotInputs &)> change;
    };
    const Case cases[] = {
        {"title", [](SnapshotInputs &in) { in.title = QStringLiteral("加厚毛巾"); }},
        {"price", [](SnapshotInputs &in) { in.price = QStringLiteral("25.00"); }},
        {"stock", [](SnapshotInputs &in) { in.stock = QStringLiteral("0"); }},
        {"skus", [](SnapshotInputs &in) { in.skus = QStringLiteral("\"17.00:5::1627207:28341;\""); }},
        {"description", [](SnapshotInputs &in) { in.description = QStringLiteral("<p>更柔软</p>"); }},
        {"main_pictures", [](SnapshotInputs &in) { in.mainPictures = QStringLiteral("http://127.0.0.5/img/a.jpg;"); }},
    };
    for (const Case &c : cases) {
        SnapshotInputs now = Towel();
        c.change(now);
        const auto changes = filter->ChangesOf(QStringLiteral("501"), UploadLayout::V5, SnapshotOf(now));
        ASSERT_TRUE(changes.has_value()) << c.field;
        ASSERT_EQ(changes->size(), 1u) << c.field;
        EXPECT_EQ(LedgerFieldName(changes->front().field), QLatin1String(c.field));
    }
    // Never recorded, or not in this layout: new, with nothing to list.
    for (const auto &[item, layout] : {std::pair{"502", UploadLayout::V5}, std::pair{"501", UploadLayout::V4}}) {
        const auto changes = filter->ChangesOf(QLatin1String(item), layout, SnapshotOf(Towel()));
        ASSERT_TRUE(changes.has_value()) << item;
        EXPECT_TRUE(changes->empty()) << item;
    }
}

// A new-items run passes over an item recorded in the layout, into any
// file; a run of every item passes over nothing.
TEST(LedgerFilter, NewItemsRunPassesOverItemsRecordedInTheLayout)
{
    QTemporaryDir dir;
    {
        std::unique_ptr<ExportLedger> ledger = LedgerIn(dir);
        ASSERT_TRUE(ledger);
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("501"), dir.filePath(QStringLiteral("old.csv")), 0, kEarlier)));
    }
    const std::unique_ptr<LedgerFilter> only = FilterIn(dir, OnlyItems::New);
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->PassesOver(QStringLiteral("501"), UploadLayout::V5));
    EXPECT_FALSE(only->PassesOver(QStringLiteral("501"), UploadLayout::Auction));
    EXPECT_FALSE(only->PassesOver(QStringLiteral("502"), UploadLayout::V5));
    const std::unique_ptr<LedgerFilter> all = FilterIn(dir, OnlyItems::All);
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->PassesOver(QStringLiteral("501"), UploadLayout::V5));
}

// A run that starts a file anew drops its records, but what they said still
// decides for that run: a repeat run into the same file is a repeat run.
TEST(LedgerFilter, StartingAFileAnewDropsItsRecordsButTheRunStillKnowsThem)
{
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("goods.csv"));
    {
        std::unique_ptr<ExportLedger> ledger = LedgerIn(dir);
        ASSERT_TRUE(ledger);
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("501"), upload, 0, kEarlier)));
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("502"), upload, 1, kEarlier)));
    }
    const std::unique_ptr<LedgerFilter> filter = FilterIn(dir, OnlyItems::New);
    ASSERT_TRUE(filter);
    filter->StartFile(upload);
    EXPECT_TRUE(LedgerIn(dir)->Positions(upload).empty());
    EXPECT_TRUE(filter->PassesOver(QStringLiteral("501"), UploadLayout::V5));
    EXPECT_FALSE(filter->PassesOver(QStringLiteral("503"), UploadLayout::V5));

    filter->Record(RecordOf(QStringLiteral("503"), upload, 2, kLater), {});
    EXPECT_EQ(LedgerIn(dir)->Positions(upload), (std::set<int>{2}));
    EXPECT_TRUE(filter->Changes().empty());
}

// Recording a row adds the item's changes to the run's, in the order of
// the rows.
TEST(LedgerFilter, RecordedRowsCollectTheirChanges)
{
    QTemporaryDir dir;
    const std::unique_ptr<LedgerFilter> filter = FilterIn(dir, OnlyItems::Changed);
    ASSERT_TRUE(filter);
    const QString upload = dir.filePath(QStringLiteral("a.csv"));
    filter->Record(RecordOf(QStringLiteral("501"), upload, 0, kLater),
                   {{LedgerField::Price, QStringLiteral("25.00"), QStringLiteral("19.00")}});
    filter->Record(RecordOf(QStringLiteral("502"), upload, 1, kLater),
                   {{LedgerField::Title, QStringLiteral("旧"), QStringLiteral("新")},
                    {LedgerField::Stock, QStringLiteral("1"), QStringLiteral("5")}});
    const std::vector<ReportChange> &changes = filter->Changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.at(0).item, QStringLiteral("501"));
    EXPECT_EQ(changes.at(0).field, QStringLiteral("price"));
    EXPECT_EQ(changes.at(0).before, QStringLiteral("25.00"));
    EXPECT_EQ(changes.at(0).after, QStringLiteral("19.00"));
    EXPECT_EQ(changes.at(2).field, QStringLiteral("stock"));
    EXPECT_EQ(LedgerIn(dir)->List().size(), 2u);
}

// A resumed run: a record past the journal's last step goes, a written step
// without its record gets one, and the entries the journal passed over count
// as skipped again.
TEST(LedgerFilter, AResumeReconcilesTheRecordsWithTheJournal)
{
    QTemporaryDir dir;
    const QString upload = dir.filePath(QStringLiteral("a.csv"));
    {
        std::unique_ptr<ExportLedger> ledger = LedgerIn(dir);
        ASSERT_TRUE(ledger);
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("501"), upload, 0, kEarlier)));
        // Recorded, but the kill came before the journal named it.
        ASSERT_TRUE(ledger->Record(RecordOf(QStringLiteral("504"), upload, 3, kEarlier)));
    }
    JournalState journal;
    for (const char *item : {"501", "502", "503", "504"})
        journal.entries << ItemList::MakeEntry(QLatin1String(item), QStringLiteral("毛巾"));
    const auto step = [](int position, StepOutcome outcome) {
        JournalStep s;
        s.position = position;
        s.outcome = outcome;
        return s;
    };
    journal.steps = {step(0, StepOutcome::Written), step(1, StepOutcome::Blank), step(2, StepOutcome::Written)};
    const std::unique_ptr<LedgerFilter> filter = FilterIn(dir, OnlyItems::Changed);
    ASSERT_TRUE(filter);
    filter->Reconcile(upload, journal, UploadLayout::V5, kLater);

    const std::unique_ptr<ExportLedger> ledger = LedgerIn(dir);
    EXPECT_EQ(ledger->Positions(upload), (std::set<int>{0, 2}));
    ASSERT_EQ(ledger->List(QStringLiteral("503")).size(), 1u);
    EXPECT_EQ(ledger->List(QStringLiteral("503")).front().position, 2);
    EXPECT_TRUE(ledger->List(QStringLiteral("504")).empty());
    // The first record was there already and stays as it was.
    EXPECT_EQ(ledger->List(QStringLiteral("501")).front().time, kEarlier);
    EXPECT_EQ(filter->Skipped(), 1);
}

// A damaged ledger: a run of every item goes on with a message, a run that
// filters is refused.
TEST(LedgerFilter, ADamagedLedgerRefusesOnlyTheRunsThatFilter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(QDir(dir.path()).filePath(ExportLedger::kFileName), QByteArray(4096, 'x')));
    for (OnlyItems only : {OnlyItems::All, OnlyItems::New, OnlyItems::Changed}) {
        const LedgerFilter::Opening opening = LedgerFilter::Open(dir.path(), only);
        EXPECT_FALSE(opening.filter);
        EXPECT_EQ(opening.refuse, only != OnlyItems::All);
        EXPECT_TRUE(opening.message.contains(ExportLedger::kFileName)) << opening.message.toStdString();
    }
}

TEST(LedgerFilter, SkippedEntriesTextNamesTheChoice)
{
    EXPECT_EQ(SkippedEntriesText(OnlyItems::New, 3), QStringLiteral("跳过已导出过的商品3个"));
    EXPECT_EQ(SkippedEntriesText(OnlyItems::Changed, 0), QStringLiteral("跳过未变化的商品0个"));
    EXPECT_TRUE(SkippedEntriesText(OnlyItems::All, 3).isEmpty());
}
