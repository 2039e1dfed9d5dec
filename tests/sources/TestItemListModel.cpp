/*
 * Checks that ItemListModel shows each entry of its ItemList as one flat, display-only text row,
 * and that the list and the rows stay in step through append, removal, reset and clear. Each test
 * attaches a QAbstractItemModelTester in Fatal mode, so any inconsistent signal or index stops the
 * test. QSignalSpy counts the insert, remove and reset signals.
 */
#include "sources/ItemListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Builds a full entry with ItemList::MakeEntry from a number and the fixed text "t", so tests
// compare whole entry strings.
QString Entry(const char *number)
{
    return ItemList::MakeEntry(QString::fromLatin1(number), QStringLiteral("t"));
}

// Reads the display text of every top-level row in row order, so it can be compared with
// List().Entries().
QStringList Shown(const ItemListModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row).data().toString();
    return texts;
}

} // namespace

TEST(ItemListModel, AppendedEntriesShowAsRowsInTheirOrder)
{
    ItemListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.Append(Entry("1"));
    model.Append(Entry("2"));
    ASSERT_EQ(inserted.size(), 2);
    // rowsInserted carries (parent, first, last). The second append adds only row 1, so both first
    // and last are 1.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1);
    EXPECT_EQ(Shown(model), (QStringList{Entry("1"), Entry("2")}));
    EXPECT_EQ(model.List().Entries(), Shown(model));
    EXPECT_EQ(model.Count(), 2);
    // The text only, and no rows below a row.
    EXPECT_FALSE(model.index(0).data(Qt::EditRole).isValid());
    EXPECT_FALSE(model.index(2).data().isValid());
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
}

TEST(ItemListModel, RemovesTheRowsNamedOnceEach)
{
    // In the first case, 3 appears twice and 9 and -1 are out of range. Only rows 0 and 3 go,
    // leaving entries 2, 3 and 5. The two rowsRemoved signals, and five in the third case, show
    // one signal per removed row.
    const struct {
        QList<qsizetype> rows;
        QStringList left;
        int removed;
    } cases[] = {
        {{3, 0, 3, 9, -1}, {Entry("2"), Entry("3"), Entry("5")}, 2},
        {{}, {Entry("1"), Entry("2"), Entry("3"), Entry("4"), Entry("5")}, 0},
        {{4, 3, 2, 1, 0}, {}, 5},
        {{5}, {Entry("1"), Entry("2"), Entry("3"), Entry("4"), Entry("5")}, 0},
    };
    for (const auto &c : cases) {
        ItemListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        for (const char *n : {"1", "2", "3", "4", "5"})
            model.Append(Entry(n));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.RemoveRows(c.rows);
        EXPECT_EQ(Shown(model), c.left);
        EXPECT_EQ(model.List().Entries(), c.left);
        EXPECT_EQ(removed.size(), c.removed);
    }
}

TEST(ItemListModel, ResetAndClearReplaceEveryRow)
{
    ItemListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Append(Entry("1"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.Reset({Entry("7"), Entry("8")});
    EXPECT_EQ(Shown(model), (QStringList{Entry("7"), Entry("8")}));
    // After the reset the seen numbers hold only the new entries, comma-delimited at both ends, so
    // entry 1 from before is forgotten.
    EXPECT_EQ(model.List().SeenNumbers(), QStringLiteral(",7,8,"));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.List().Count(), 0);
    // Reset and Clear each give exactly one modelReset, and no row-by-row signals.
    EXPECT_EQ(reset.size(), 2);
}
