/*
 * Checks the text the shop-assistant export produces for its two layouts, and the bytes that reach
 * the disk. The 4.x layout is a single header line of 46 tab-separated titles; each row starts
 * with a carriage return and a space before the title and ends with a tab. The 5.x layout is a
 * three-line header, and its rows end with a line feed. ShopAssistant5Values maps a record's
 * columns and extra fields onto 58 values, which ShopAssistant5Row joins. The file tests pass
 * header and rows through UploadFile and compare the result with the byte order mark plus the text
 * as UTF-16LE.
 */
#include "export/ShopAssistantCsv.h"
#include "export/UploadFile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The 4.x titles carry no line ending, so a 4.x file's first row follows right after them. Other
// tests index this list by record column: title k names column k.
const QString kHeader4 = QString::fromUtf16(
    u"宝贝名称\t宝贝类目\t店铺类目\t新旧程度\t省\t城市\t出售方式\t宝贝价格\t加价幅度\t宝贝数量\t有效期\t"
    u"运费承担\t平邮\tEMS\t快递\t付款方式\t支付宝\t发票\t保修\t闪电发货\t自动重发\t放入仓库\t橱窗推荐\t"
    u"开始时间\t心情故事\t宝贝描述\t宝贝图片\t宝贝属性\t团购价\t最小团购件数\t邮费模版ID\t会员打折\t修改时间\t"
    u"上传状态\t图片状态\t返点比例\t新图片\t视频\t销售属性组合\t用户输入ID串\t用户输入名-值对\t商家编码\t"
    u"销售属性别名\t代充类型\t宝贝编号\t数字ID");

// An API-mode record as the export hands it over: own-shop categories and
// the input property columns begin with ",", the description is already in
// its quoted form.
ItemRecord DressRecord()
{
    ItemRecord r;
    // The columns follow kHeader4's order. For example, 25 is the description, 36 the new-picture
    // codes and 45 the numeric ID, which the 5.x row moves to value 36.
    r.columns = QStringList{
        QStringLiteral("芊语连衣裙 女 春装"), QStringLiteral("50010850"), QStringLiteral(",1001,1002,"),
        QStringLiteral("1"), QStringLiteral("广东"), QStringLiteral("深圳"), QStringLiteral("1"),
        QStringLiteral("99.00"), QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("14"),
        QStringLiteral("1"), QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("15"), QString(),
        QString(), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"),
        QStringLiteral("1"), QStringLiteral("1"), QString(), QString(),
        QStringLiteral("\"<p>尺码\"\"偏大\"\"</p>\""), QString(), QStringLiteral("20000:3;1627207:28341;"),
        QString(), QString(), QStringLiteral("12345"), QStringLiteral("0"), QString(), QString(), QString(),
        QStringLiteral("5"), QStringLiteral("A1B2:1:0:|;"), QStringLiteral("0"),
        QStringLiteral("1627207:28341;20509:28314;"), QStringLiteral(",20000"), QStringLiteral(",芊语"),
        QStringLiteral("QY-2026"), QStringLiteral("\"1627207:28341:米白;\""), QStringLiteral("0"),
        QStringLiteral("7"), QStringLiteral("613194640673")};
    // These fields sit outside the 46 columns and only the 5.x row uses them. Sub stock goes to
    // value 48, size and weight to 49 and 50, food safety to 43 and the selling point to 57, where
    // it is quoted because it holds a comma.
    r.subStock = QStringLiteral("3");
    r.itemSize = QStringLiteral("bulk:0.000000");
    r.itemWeight = QStringLiteral("0.5");
    r.foodSafety = QStringLiteral("生产许可证号:QS1234");
    r.sellingPoint = QStringLiteral("显瘦, 百搭");
    return r;
}

// Only the columns holding an ASCII comma gain quotes, so the description and the sale-property
// alias, already quoted and comma-free, pass through unchanged.
const QString kDressRow4 = QString::fromUtf16(
    u"\r 芊语连衣裙 女 春装\t50010850\t\",1001,1002,\"\t1\t广东\t深圳\t1\t99.00\t0\t100\t14\t1\t15\t20\t15\t\t\t"
    u"0\t1\t0\t1\t1\t1\t\t\t\"<p>尺码\"\"偏大\"\"</p>\"\t\t20000:3;1627207:28341;\t\t\t12345\t0\t\t\t\t5\t"
    u"A1B2:1:0:|;\t0\t1627207:28341;20509:28314;\t\",20000\"\t\",芊语\"\tQY-2026\t\"1627207:28341:米白;\"\t"
    u"0\t7\t613194640673\t");

// The 5.x row has no leading space and no trailing tab. Columns 15, 16, 19, 20, 24, 26, 28, 29, 34
// and 44 are dropped, fixed values such as "1;1;" and "mysize_tp:-1" fill the extra slots, and the
// box text "  我的小店 " appears trimmed as the account name at value 39.
const QString kDressRow5 = QString::fromUtf16(
    u"芊语连衣裙 女 春装\t50010850\t\",1001,1002,\"\t1\t广东\t深圳\t1\t99.00\t0\t100\t14\t1\t15\t20\t15\t"
    u"0\t1\t1\t1\t\t\"<p>尺码\"\"偏大\"\"</p>\"\t20000:3;1627207:28341;\t12345\t0\t\t\t1;1;\t5\t"
    u"A1B2:1:0:|;\t0\t1627207:28341;20509:28314;\t\",20000\"\t\",芊语\"\tQY-2026\t\"1627207:28341:米白;\"\t"
    u"0\t613194640673\t0\t2\t我的小店\t1\t0\t0\t生产许可证号:QS1234\tmysize_tp:-1\t0\t-1\t\t3\t"
    u"bulk:0.000000\t0.5\t0\t\t\t\t\t0\t\"显瘦, 百搭\"\n");

// A page-mode record: 51 columns, the last five empty.
ItemRecord PageRecord()
{
    ItemRecord r;
    // Only the title, price and description are set. The empty tail lets the tests count that the
    // 4.x row still writes a tab for each of the extra columns.
    r.columns = QStringList(ItemRecord::kPageModeColumnCount, QString());
    r.columns[0] = QStringLiteral("跑步鞋");
    r.columns[7] = QStringLiteral("199");
    r.columns[25] = QStringLiteral("\"<p>鞋</p>\"");
    return r;
}

// Encodes without a byte order mark, giving the file body that follows kMark.
QByteArray Utf16Le(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

QByteArray ReadAll(const QString &path)
{
    // A marker instead of an empty array, so a file that cannot be opened never matches an
    // expected content.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// The UTF-16 little-endian byte order mark that UploadFile::Create puts at the start of the file.
const QByteArray kMark("\xFF\xFE", 2);

} // namespace

TEST(ShopAssistantCsv, FourXHeaderIsOneLineOfTheTitles)
{
    const QString header = ShopAssistantHeader(ShopAssistantLayout::V4);
    EXPECT_EQ(header, kHeader4);
    // One title per column of an API-mode record; a page-mode row carries five fields more than
    // this header names.
    EXPECT_EQ(header.split(QLatin1Char('\t')).size(), 46);
    EXPECT_FALSE(header.contains(QLatin1Char('\n')));
    EXPECT_FALSE(header.contains(QLatin1Char('\r')));
}

TEST(ShopAssistantCsv, FiveXHeaderHasVersionKeysAndTitles)
{
    const QString header = ShopAssistantHeader(ShopAssistantLayout::V5);
    // A version line, the keys and the titles, each ended by a bare line feed.
    ASSERT_TRUE(header.endsWith(QLatin1Char('\n')));
    EXPECT_FALSE(header.contains(QLatin1Char('\r')));
    // chopped(1) drops the final line feed so that split gives exactly three parts rather than a
    // trailing empty one.
    const QStringList lines = header.chopped(1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("version 1.00"));
    const QStringList keys = lines[1].split(QLatin1Char('\t'));
    const QStringList titles = lines[2].split(QLatin1Char('\t'));
    ASSERT_EQ(keys.size(), 58);
    ASSERT_EQ(titles.size(), 58);

    // From 15 on, the 5.x positions are shifted by the skipped columns, and from 37 on none of the
    // values come from record columns, so these spot checks cover both stretches.
    const struct {
        int index;
        const char16_t *key;
        const char16_t *title;
    } cases[] = {
        {0, u"title", u"宝贝名称"},
        {14, u"express_fee", u"快递"},
        {15, u"has_invoice", u"发票"},
        {20, u"description", u"宝贝描述"},
        {26, u"picture_status", u"图片状态"},
        {36, u"num_id", u"数字ID"},
        {37, u"local_cid", u"本地ID"},
        {39, u"user_name", u"账户名称"},
        {41, u"is_lighting_consigment", u"闪电发货"},
        {43, u"foodparame", u"食品专项"},
        {48, u"sub_stock_type", u"库存计数"},
        {55, u"sku_barcode", u"sku 条形码"},
        {56, u"newprepay", u"7天退货"},
        {57, u"subtitle", u"宝贝卖点"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(keys[c.index], QString::fromUtf16(c.key)) << c.index;
        EXPECT_EQ(titles[c.index], QString::fromUtf16(c.title)) << c.index;
    }
}

// Every 5.x value taken from a record column sits under the title that the
// 4.x layout gives that column, and the ones the 5.x layout leaves out never
// appear.
TEST(ShopAssistantCsv, FiveXColumnsMatchTheFourXTitles)
{
    // Each column holds its own index as "cN", so a value starting with 'c' shows which column it
    // came from. The fixed 5.x values never start with 'c', and the account name is empty here.
    ItemRecord record;
    for (int i = 0; i < ItemRecord::kColumnCount; ++i)
        record.columns << QStringLiteral("c%1").arg(i);
    const QStringList values = ShopAssistant5Values(record, QString());
    const QStringList titles4 = kHeader4.split(QLatin1Char('\t'));
    const QStringList titles5 = ShopAssistant5Titles();
    ASSERT_EQ(values.size(), 58);
    QList<int> taken;
    for (int k = 0; k < values.size(); ++k) {
        if (!values[k].startsWith(QLatin1Char('c')))
            continue;
        // mid(1) strips the 'c'. For example, value 36 reads "c45", the numeric ID column, so its
        // 5.x title must equal kHeader4's title 45.
        const int column = values[k].mid(1).toInt();
        taken << column;
        EXPECT_EQ(titles5[k], titles4[column]) << "5.x value " << k << " from column " << column;
    }
    // Thirty-six of the 46 columns are used: 0 to 14, 17, 18, 21 to 23, 25, 27, 30 to 33, 35 to 43
    // and 45.
    EXPECT_EQ(taken.size(), 36);
    // The ten columns the 5.x layout has no slot for; together with the 36 taken they cover all
    // 46.
    for (int skipped : {15, 16, 19, 20, 24, 26, 28, 29, 34, 44})
        EXPECT_FALSE(taken.contains(skipped)) << skipped;
}

TEST(ShopAssistantCsv, QuotingOnlyForCommas)
{
    // Only an ASCII comma triggers quoting. The value is wrapped as it is, inner quotes are not
    // doubled, and a value already in quotes gets a second pair if it holds a comma.
    const struct {
        const char16_t *column;
        const char16_t *written;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u",1001,1002,", u"\",1001,1002,\""},
        {u"a,b", u"\"a,b\""},
        {u",", u"\",\""},
        {u"他说\"好\",行", u"\"他说\"好\",行\""}, // inner quotes stay single
        {u"全角，逗号", u"全角，逗号"},
        {u"\"已引\"", u"\"已引\""},
        {u"\"a,b\"", u"\"\"a,b\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuoteShopAssistantColumn(QString::fromUtf16(c.column)), QString::fromUtf16(c.written))
            << QString::fromUtf16(c.column).toStdString();
}

TEST(ShopAssistantCsv, DescriptionColumnDoublesInnerQuotes)
{
    // Unlike QuoteShopAssistantColumn, this wraps even an empty description, and each inner quote
    // is doubled, so a single quote becomes four characters.
    const struct {
        const char16_t *description;
        const char16_t *column;
    } cases[] = {
        {u"", u"\"\""},
        {u"<p>说明</p>", u"\"<p>说明</p>\""},
        {u"<img src=\"a.jpg\">", u"\"<img src=\"\"a.jpg\"\">\""},
        {u"\"", u"\"\"\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShopAssistantDescriptionColumn(QString::fromUtf16(c.description)),
                  QString::fromUtf16(c.column));
}

TEST(ShopAssistantCsv, AccountNameFromTheOwnShopBox)
{
    // Surrounding spaces are trimmed and quote and tab characters dropped; prompt texts such as
    // 请输入您的店铺名 and 输入 give an empty name.
    const struct {
        const char16_t *box;
        const char16_t *name;
    } cases[] = {
        {u"", u""},
        {u"请输入您的店铺名", u""},
        {u"输入", u""},
        {u"  我的小店 ", u"我的小店"},
        {u"my'shop\"\t", u"myshop"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShopAssistantAccountName(QString::fromUtf16(c.box)), QString::fromUtf16(c.name))
            << QString::fromUtf16(c.box).toStdString();
}

TEST(ShopAssistantCsv, FourXRowOfAnApiRecord)
{
    const ItemRecord record = DressRecord();
    // Guards the fixture: both expected rows assume exactly the 46 API-mode columns.
    ASSERT_EQ(record.columns.size(), 46);
    EXPECT_EQ(ShopAssistant4Row(record), kDressRow4);
}

TEST(ShopAssistantCsv, FiveXRowOfAnApiRecord)
{
    const ItemRecord record = DressRecord();
    ASSERT_EQ(record.columns.size(), 46);
    EXPECT_EQ(ShopAssistant5Row(record, QStringLiteral("  我的小店 ")), kDressRow5);
}

TEST(ShopAssistantCsv, FourXTitleWithCommaIsQuotedWithItsSpace)
{
    ItemRecord record;
    record.columns = QStringList{QStringLiteral("a,b"), QStringLiteral("x")};
    // The space that the 4.x row puts before the title lands inside the quotes, while the 5.x
    // values list holds the bare title with neither space nor quotes.
    EXPECT_EQ(ShopAssistant4Row(record), QStringLiteral("\r\" a,b\"\tx\t"));
    EXPECT_EQ(ShopAssistant5Values(record, QString()).at(0), QStringLiteral("a,b"));
}

TEST(ShopAssistantCsv, PageModeRowsKeepAllTheirColumns)
{
    const QString row4 = ShopAssistant4Row(PageRecord());
    ASSERT_TRUE(row4.startsWith(QStringLiteral("\r 跑步鞋\t")));
    // One tab after each of the 51 page-mode columns.
    EXPECT_EQ(row4.count(QLatin1Char('\t')), 51);
    EXPECT_TRUE(row4.endsWith(QStringLiteral("\t\t\t\t\t\t")));

    const QString row5 = ShopAssistant5Row(PageRecord(), QStringLiteral("请输入店铺名"));
    // The 5.x row drops the page-mode extras: its 58 values give 57 separating tabs and one final
    // line feed.
    EXPECT_EQ(row5.count(QLatin1Char('\t')), 57);
    EXPECT_EQ(row5.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(row5.endsWith(QLatin1Char('\n')));
}

// A short API answer leaves the missing columns empty; the 5.x row still has
// all 58 values.
TEST(ShopAssistantCsv, ShortRecordStillGivesAFullFiveXRow)
{
    ItemRecord record;
    record.columns = QStringList{QStringLiteral("标题"), QStringLiteral("50010850")};
    // Columns past the record's end read as empty, while the fixed values at 26, 44 and 46 still
    // appear.
    const QStringList values = ShopAssistant5Values(record, QString());
    ASSERT_EQ(values.size(), 58);
    EXPECT_EQ(values[0], QStringLiteral("标题"));
    EXPECT_EQ(values[1], QStringLiteral("50010850"));
    EXPECT_EQ(values[20], QString());
    EXPECT_EQ(values[26], QStringLiteral("1;1;"));
    EXPECT_EQ(values[36], QString());
    EXPECT_EQ(values[44], QStringLiteral("mysize_tp:-1"));
    EXPECT_EQ(values[46], QStringLiteral("-1"));
    EXPECT_EQ(ShopAssistant5Row(record, QString()).count(QLatin1Char('\t')), 57);
}

TEST(ShopAssistantCsv, FourXFileWithTwoItemsByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UploadFile file(dir.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.WriteHeader(ShopAssistantHeader(ShopAssistantLayout::V4)));
    ASSERT_TRUE(file.AppendRow(ShopAssistant4Row(DressRecord())));
    ASSERT_TRUE(file.AppendRow(ShopAssistant4Row(PageRecord())));

    // Built by hand rather than through ShopAssistant4Row. Seven tabs reach column 7, 18 more
    // reach column 25, and 26 close the 51 columns, 51 tabs in all.
    const QString pageRow = QStringLiteral("\r 跑步鞋") + QString(7, QLatin1Char('\t')) + QStringLiteral("199")
                            + QString(18, QLatin1Char('\t')) + QStringLiteral("\"<p>鞋</p>\"")
                            + QString(26, QLatin1Char('\t'));
    // Mark, header and both rows sit back to back, with no separator beyond what each row brings.
    const QByteArray expected = kMark + Utf16Le(kHeader4 + kDressRow4 + pageRow);
    const QByteArray actual = ReadAll(file.path());
    EXPECT_EQ(actual, expected);
    // The title "宝" (U+5B9D) is written low byte first right after the mark.
    EXPECT_EQ(actual.left(4), QByteArray("\xFF\xFE\x9D\x5B", 4));
    // A 4.x file ends on the last row's tab, written as a tab followed by a zero byte.
    EXPECT_EQ(actual.right(2), QByteArray("\t\0", 2));
}

TEST(ShopAssistantCsv, FiveXFileByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UploadFile file(dir.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.WriteHeader(ShopAssistantHeader(ShopAssistantLayout::V5)));
    ASSERT_TRUE(file.AppendRow(ShopAssistant5Row(DressRecord(), QStringLiteral("  我的小店 "))));

    const QByteArray actual = ReadAll(file.path());
    EXPECT_EQ(actual, kMark + Utf16Le(ShopAssistantHeader(ShopAssistantLayout::V5) + kDressRow5));
    // Bytes 2 to 27 are the 13 characters of the version line at two bytes each.
    EXPECT_EQ(actual.mid(2, 26), Utf16Le(QStringLiteral("version 1.00\n")));
    EXPECT_EQ(actual.right(2), QByteArray("\n\0", 2));
    // The 5.x layout uses line feeds alone, so no carriage return appears anywhere.
    EXPECT_FALSE(actual.contains(QByteArray("\r\0", 2)));
}

// The header goes out with the first item whether or not that item is
// written, so a run without rows leaves the mark and the header.
TEST(ShopAssistantCsv, FiveXFileWithoutRowsHoldsTheHeader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UploadFile file(dir.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.WriteHeader(ShopAssistantHeader(ShopAssistantLayout::V5)));
    const QByteArray actual = ReadAll(file.path());
    EXPECT_EQ(actual, kMark + Utf16Le(ShopAssistantHeader(ShopAssistantLayout::V5)));
    EXPECT_EQ(actual.count(QByteArray("\n\0", 2)), 3);
}
