/*
 * Checks ItemList and its helpers. Entries have the form "网址ID:" + number + full-width colon +
 * title, and EntryItemNumber reads the number back. Numbers already seen are kept in one
 * comma-framed string that SeenContains searches. RemoveAt, Clear and the count label are tested,
 * and so is the default CSV file name built from the time.
 */
#include "collect/ItemList.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace velmora;

TEST(ItemList, EntryFormAndReadBack)
{
    // The number is trimmed, an ASCII colon follows 网址ID, and a full-width colon comes before the
    // title, even when the title is empty.
    EXPECT_EQ(ItemList::MakeEntry(QStringLiteral(" 613194640673 "), QStringLiteral("连衣裙")),
              QStringLiteral("网址ID:613194640673：连衣裙"));
    EXPECT_EQ(ItemList::MakeEntry(QStringLiteral("5"), QString()), QStringLiteral("网址ID:5："));

    const struct {
        const char *entry;
        const char *number;
    } cases[] = {
        {"网址ID:613194640673：连衣裙", "613194640673"},
        {"网址ID: 42 ：", "42"},
        // Colons of either kind in the title do not disturb the number.
        {"网址ID:7：标题:含：冒号", "7"},
        {"网址ID:：无编号", ""},
        // Without both colons, or in the wrong order, there is no number.
        {"网址ID:7:标题", ""},
        {"网址ID7：标题", ""},
        {"x：y:z", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EntryItemNumber(QString::fromUtf8(c.entry)), QString::fromUtf8(c.number)) << c.entry;
}

TEST(ItemList, SeenNumbersFindWholeNumbersOnly)
{
    ItemList list;
    // Every number is framed by commas, so a search for ",12," cannot match inside ",123,".
    EXPECT_EQ(list.SeenNumbers(), QStringLiteral(","));
    list.Append(ItemList::MakeEntry(QStringLiteral("123"), QStringLiteral("a")));
    list.Append(ItemList::MakeEntry(QStringLiteral("4567"), QStringLiteral("b")));
    const QString seen = list.SeenNumbers();
    EXPECT_EQ(seen, QStringLiteral(",123,4567,"));
    EXPECT_TRUE(SeenContains(seen, QStringLiteral("123")));
    EXPECT_TRUE(SeenContains(seen, QStringLiteral("4567")));
    EXPECT_FALSE(SeenContains(seen, QStringLiteral("12")));
    EXPECT_FALSE(SeenContains(seen, QStringLiteral("567")));
    EXPECT_FALSE(SeenContains(seen, QStringLiteral("")));
}

TEST(ItemList, RemoveAndClearKeepTheCountLabelRight)
{
    ItemList list;
    for (const char *n : {"1", "2", "3", "4", "5"})
        list.Append(ItemList::MakeEntry(QString::fromLatin1(n), QString()));

    // Indices refer to the list as it was before the call. Here 0 and 3 remove entries 1 and 4,
    // the repeated 3 removes nothing more, and 9 and -1 are ignored.
    list.RemoveAt({3, 0, 3, 9, -1});
    EXPECT_EQ(list.Entries(), QStringList({QStringLiteral("网址ID:2："), QStringLiteral("网址ID:3："),
                                           QStringLiteral("网址ID:5：")}));
    // No selection changes nothing.
    list.RemoveAt({});
    EXPECT_EQ(ItemList::CountText(list.Count()), QStringLiteral("宝贝数:3"));

    list.Clear();
    // Removing from an empty list changes nothing.
    list.RemoveAt({0});
    EXPECT_EQ(ItemList::CountText(list.Count()), QStringLiteral("宝贝数:0"));
}

TEST(ItemList, DefaultCsvPathWritesTheDateWithoutPadding)
{
    const QString sep = QDir::separator();
    const struct {
        QString folder;
        QDateTime now;
        QString path;
    } cases[] = {
        {QStringLiteral("/home/u/velmora"), QDateTime(QDate(2013, 5, 7), QTime(9, 3)),
         QStringLiteral("/home/u/velmora") + sep + QStringLiteral("20135793.csv")},
        {QStringLiteral("/srv/app"), QDateTime(QDate(2026, 12, 31), QTime(23, 59)),
         QStringLiteral("/srv/app") + sep + QStringLiteral("2026123123" "59.csv")},
        {QStringLiteral("/srv/app"), QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
         QStringLiteral("/srv/app") + sep + QStringLiteral("20261100.csv")},
        // A root already ends with its separator.
        {QStringLiteral("C:\\"), QDateTime(QDate(2013, 5, 7), QTime(9, 3)), QStringLiteral("C:\\20135793.csv")},
        {QStringLiteral("/"), QDateTime(QDate(2013, 5, 7), QTime(9, 3)), QStringLiteral("/20135793.csv")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DefaultCsvPath(c.folder, c.now), c.path) << c.folder.toStdString();
}
