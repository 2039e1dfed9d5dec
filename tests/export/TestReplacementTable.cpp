/*
 * Tests the replacement table: five find/replace pairs stored as one line of ten fields, each
 * field ended by "^". ParseReplacementLine reads those fields back. Save writes the line in GBK
 * with CRLF and replaces the whole file. Load decodes only the first line and then splits it.
 * ReplacementTableStorable refuses texts that would not read back the same, and a refused save
 * leaves the file as it was.
 */
#include "export/ReplacementTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A read failure returns a fixed marker text, so the comparison fails visibly instead of matching
// empty content.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Succeeds only if the file opens and every byte is written.
bool WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Even entries go to find and odd entries to replace, so pair i is texts 2i and 2i+1.
ReplacementTable Table(std::array<const char *, 10> texts)
{
    ReplacementTable table;
    for (int i = 0; i < 5; ++i) {
        table.find[i] = Utf8(texts[2 * i]);
        table.replace[i] = Utf8(texts[2 * i + 1]);
    }
    return table;
}

// Tables are compared through their rendered line, which also gives readable failure output.
std::string Show(const ReplacementTable &t)
{
    return ReplacementLine(t).toStdString();
}

} // namespace

TEST(ReplacementTable, LineHoldsTenTerminatedFields)
{
    // Ten fields, each ended by "^", so an empty table is ten carets.
    EXPECT_EQ(ReplacementLine(ReplacementTable()), QStringLiteral("^^^^^^^^^^"));
    EXPECT_EQ(ReplacementLine(Table({"QQ:123", "QQ:456", "", "", " a ", "b", "", "x", "手机", ""})),
              Utf8("QQ:123^QQ:456^^^ a ^b^^x^手机^^"));
}

TEST(ReplacementTable, ParsesLines)
{
    struct Case
    {
        const char *line;
        ReplacementTable expected;
    };
    // Only text followed by a "^" counts as a field: "a^b" keeps "a" and drops "b". Fields past
    // the tenth are dropped.
    const Case cases[] = {
        {"", ReplacementTable()},
        {"^^^^^^^^^^", ReplacementTable()},
        {"a^b^", Table({"a", "b", "", "", "", "", "", "", "", ""})},
        // What follows the last "^" is not a field.
        {"a^b", Table({"a", "", "", "", "", "", "", "", "", ""})},
        {"a", ReplacementTable()},
        {"1^2^3^4^5^6^7^8^9^10^", Table({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})},
        // A hand-edited file with more fields: the extra ones are dropped.
        {"1^2^3^4^5^6^7^8^9^10^11^12^", Table({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})},
        // Blanks are part of the texts.
        {" 13800 ^ 13900^  ^^^^^^^^", Table({" 13800 ", " 13900", "  ", "", "", "", "", "", "", ""})},
        // A "^" typed into a find text shifts every later field.
        {"a^b^c^d^^^^^^^^", Table({"a", "b", "c", "d", "", "", "", "", "", ""})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Show(ParseReplacementLine(Utf8(c.line))), Show(c.expected)) << c.line;
}

TEST(ReplacementTable, SavesGbkLineWithCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    // 号 is BA C5 and 机 BB FA in GBK.
    ASSERT_TRUE(SaveReplacementTable(path, Table({"号", "机", "", "", "", "", "", "", "", ""})));
    // The line ends with CRLF.
    EXPECT_EQ(ReadAll(path), QByteArray("\xBA\xC5^\xBB\xFA^^^^^^^^^\r\n"));

    ASSERT_TRUE(SaveReplacementTable(path, ReplacementTable()));
    EXPECT_EQ(ReadAll(path), QByteArray("^^^^^^^^^^\r\n"));
    EXPECT_EQ(Show(LoadReplacementTable(path)), Show(ReplacementTable()));
}

TEST(ReplacementTable, SaveAndLoadKeepEveryText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    const ReplacementTable table = Table({" QQ 123 ", "QQ 456", "", "  ", "电话", "", "a,b", "c\"d", "", "tail "});
    ASSERT_TRUE(SaveReplacementTable(path, table));
    EXPECT_EQ(Show(LoadReplacementTable(path)), Show(table));
}

TEST(ReplacementTable, SaveReplacesLongerFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    // A 4000-byte first line and a second line must both vanish after saving a short table.
    ASSERT_TRUE(WriteRaw(path, QByteArray(4000, 'x') + "\r\nsecond line\r\n"));
    ASSERT_TRUE(SaveReplacementTable(path, Table({"a", "b", "", "", "", "", "", "", "", ""})));
    EXPECT_EQ(ReadAll(path), QByteArray("a^b^^^^^^^^^\r\n"));
}

TEST(ReplacementTable, LoadsFirstLineDecodedBeforeSplitting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    // 乛 is 81 5E in GBK: its second byte is the "^" byte, so the line must be
    // split after decoding.
    ASSERT_TRUE(WriteRaw(path, QByteArray("\x81\x5E^\xBA\xC5^^^^^^^^^\r\nx^y^\r\n")));
    // Only the first line is read; "x^y^" on the second line is ignored.
    EXPECT_EQ(Show(LoadReplacementTable(path)), Show(Table({"乛", "号", "", "", "", "", "", "", "", ""})));

    // A file written with bare LF reads the same.
    ASSERT_TRUE(WriteRaw(path, QByteArray("a^b^\nc^d^\n")));
    EXPECT_EQ(Show(LoadReplacementTable(path)), Show(Table({"a", "b", "", "", "", "", "", "", "", ""})));
}

TEST(ReplacementTable, MissingOrEmptyFileGivesEmptyTable)
{
    QTemporaryDir dir;
    // A file that does not exist loads as an empty table, the same as an empty file.
    EXPECT_EQ(Show(LoadReplacementTable(dir.filePath(QStringLiteral("re.txt")))), Show(ReplacementTable()));
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    ASSERT_TRUE(WriteRaw(empty, QByteArray()));
    EXPECT_EQ(Show(LoadReplacementTable(empty)), Show(ReplacementTable()));
}

TEST(ReplacementTable, RefusesTextsThatWouldNotComeBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    ASSERT_TRUE(WriteRaw(path, QByteArray("old^text^^^^^^^^^\r\n")));
    // "^" would shift later fields, a line break would split the line, and the last text would not
    // read back the same. Each is tried in find and in replace.
    const char *unstorable[] = {"a^b", "line\nbreak", "cr\rhere", "😀"};
    for (const char *text : unstorable) {
        for (bool inFind : {true, false}) {
            ReplacementTable table;
            (inFind ? table.find[3] : table.replace[3]) = Utf8(text);
            EXPECT_FALSE(ReplacementTableStorable(table)) << text;
            EXPECT_FALSE(SaveReplacementTable(path, table)) << text;
            // A refused save leaves the old content byte for byte.
            EXPECT_EQ(ReadAll(path), QByteArray("old^text^^^^^^^^^\r\n")) << text;
        }
    }
    // Blanks, Chinese characters and a fullwidth comma are all storable.
    EXPECT_TRUE(ReplacementTableStorable(Table({"QQ", " 号 ", "", "", "", "", "", "", "", "，"})));
}

TEST(ReplacementTable, SaveIntoMissingFolderFails)
{
    QTemporaryDir dir;
    // The parent folder does not exist, so the save fails and no file is created.
    const QString path = dir.filePath(QStringLiteral("no such folder/re.txt"));
    EXPECT_FALSE(SaveReplacementTable(path, ReplacementTable()));
    EXPECT_FALSE(QFile::exists(path));
}
