/*
 * Checks the auction export's tab-separated output against expectations built independently: the
 * header line of titles, the row for one record, how the freight-payer column becomes a field, how
 * main-picture addresses become file names, and the description file name. `L` and `Md5` produce
 * expected strings without calling the code under test. `DressRecord` gives a record whose every
 * column is marked, so a field read from the wrong column shows up at once.
 */
#include "export/AuctionCsv.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Decodes the literal as UTF-8, so the Chinese texts in this file compare equal to the `QString`
// results whatever the compiler's execution character set.
QString L(const char *text)
{
    return QString::fromUtf8(text);
}

// MD5 of the UTF-8 bytes, computed without the code under test (no "+" in
// the texts used).
QString Md5(const QString &text)
{
    // Qt's `toHex` gives lower-case hex digits; the expected picture and description names wrap
    // this digest in braces.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Every column "cN", so that a field taking the wrong column shows it; the
// columns the layout reads are set as the record builder leaves them.
ItemRecord DressRecord()
{
    ItemRecord r;
    // Each of the `kColumnCount` columns first gets its own index, so a field copied from a column
    // the layout does not read shows up as "cN" in the mismatch.
    for (int i = 0; i < ItemRecord::kColumnCount; ++i)
        r.columns << QStringLiteral("c%1").arg(i);
    // The row test below shows where these columns go: column 4 becomes the province field, 5 the
    // city (quoted because it holds a comma), 7 the price, 9 the quantity and 11 the freight
    // payer.
    r.columns[4] = L("广东");
    r.columns[5] = L("深圳,南山");
    r.columns[7] = L("99.00");
    r.columns[9] = L("100");
    r.columns[11] = L("2");
    // The title, spaces and all, fills field 1 of the row; the space-free folder title only feeds
    // the description file name's digest.
    r.title = L("芊语连衣裙 女 春装");
    r.folderTitle = L("芊语连衣裙女春装");
    return r;
}

} // namespace

TEST(AuctionCsv, HeaderIsOneLineOfTheFortyFiveTitles)
{
    const QString expected = L(
        "id\t商品名称\t出售方式\t商品类目\t店铺类目\t商品数量\t商品重量\t有效期\t定时上架\t新旧程度\t价格\t加价幅度\t"
        "省\t市\t运费承担\t平邮\t快递\tEMS\t购买限制\t付款方式\t有发票\t有保修\t支持财付通\t自动重发\t错误原因\t"
        "图片\t图片2\t图片3\t图片4\t图片5\t商品详情\t上架选项\t皮肤风格\t属性\t诚保\t假一陪三\t橱窗\t库存属性\t"
        "产品ID\t商家编码\t尺码对照表\t版本\t货到付款运费模板\t快速发货\t7天免邮包退");
    EXPECT_EQ(AuctionHeader(), expected);
    // Forty-five titles, while the row has forty-six fields.
    EXPECT_EQ(AuctionTitles().size(), 45);
    EXPECT_FALSE(AuctionHeader().contains(QLatin1Char('\r')));
    EXPECT_FALSE(AuctionHeader().contains(QLatin1Char('\n')));
}

// The row: CR, then 46 Tab-ended fields, one more than the header has
// titles. Only title, quantity, price and location come from the item; a
// value holding "," is quoted.
TEST(AuctionCsv, RowOfFixedTextsAndTheItemsValues)
{
    const QString p1 = L("{0123456789abcdef0123456789abcdef}.JPG");
    const QString p2 = L("{fedcba9876543210fedcba9876543210}.");
    const QString description = L("{") + Md5(L("芊语连衣裙女春装")) + L("}.htm");
    // Fields by index: 25 and 26 are the picture names, 27 to 29 are empty, and 30 is the
    // description file name. The last field is empty before its closing Tab.
    const QString expected = L("\r-1\t芊语连衣裙 女 春装\tb\t\t\t100\t0\t7\t\t1\t99.00\t\t广东\t\"深圳,南山\"\t1\t0\t0\t0\t\t"
                               "0\t2\t2\t1\t1\t\t")
        + p1 + L("\t") + p2 + L("\t\t\t\t") + description
        + L("\t1\t0\t\t0\t0\t0\t\t0\t\t0\t拍拍助理2012 [79]\t0\t0\t0\t\t");
    const QString row = AuctionRow(DressRecord(), {p1, p2});
    EXPECT_EQ(row, expected);
    EXPECT_EQ(row.count(QLatin1Char('\t')), 46);
    EXPECT_EQ(AuctionValues(DressRecord(), {p1, p2}).size(), 46);
}

TEST(AuctionCsv, FreightPayerTable)
{
    // Only a column value that reads as the number one gives "10": surrounding spaces, "1.00" and
    // "01" all do. Empty, words, "-1", "10" and "1x" all give "1".
    const struct {
        const char *column;
        const char *field;
    } cases[] = {
        {"1", "10"}, {" 1 ", "10"}, {"1.00", "10"}, {"01", "10"}, {"2", "1"},
        {"", "1"},   {"buyer", "1"}, {"-1", "1"},   {"10", "1"},  {"1x", "1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AuctionFreightPayer(L(c.column)), L(c.field)) << c.column;
        ItemRecord record = DressRecord();
        record.columns[11] = L(c.column);
        // The same mapping must reach field 14 of the full value list, where the row test shows
        // "1" for the dressed record's "2".
        EXPECT_EQ(AuctionValues(record, {}).at(14), L(c.field)) << c.column;
    }
}

TEST(AuctionCsv, PictureNamesOfTheFirstFiveMainPictures)
{
    // Six addresses, one more than there are picture fields, so the cut at five shows.
    QStringList six;
    for (int i = 1; i <= 6; ++i)
        six << QStringLiteral("http://img.example/bao/p%1.jpg").arg(i);
    // A name is the braced MD5 of the address, a dot, then the upper-case extension of the
    // answered type. A piece with no known type still gets a name that ends in the dot.
    const auto name = [](const QString &address, const char *type) {
        return L("{") + Md5(address) + L("}.") + L(type);
    };
    const struct {
        const char *what;
        QStringList pieces;
        QList<PictureType> answers;
        QStringList names;
    } cases[] = {
        {"six pictures, the third lost: five names",
         six + QStringList{QString()},
         {PictureType::Jpg, PictureType::Png, PictureType::None, PictureType::Gif, PictureType::Bmp, PictureType::Ico,
          PictureType::None},
         {name(six[0], "JPG"), name(six[1], "PNG"), name(six[2], ""), name(six[3], "GIF"), name(six[4], "BMP")}},
        {"two pictures", {six[0], six[1], QString()}, {PictureType::Jpg, PictureType::Png, PictureType::None},
         {name(six[0], "JPG"), name(six[1], "PNG")}},
        {"no answer for a piece counts as lost", {six[0], QString()}, {}, {name(six[0], "")}},
        {"no pictures", {}, {}, {}},
    };
    // Answers line up with pieces by index. The trailing empty piece gives no name, and only the
    // first five pieces are named.
    for (const auto &c : cases)
        EXPECT_EQ(AuctionPictureNames(c.pieces, c.answers), c.names) << c.what;

    // Two names leave the fields of pictures 3 to 5 empty.
    const QStringList values = AuctionValues(DressRecord(), {name(six[0], "JPG"), name(six[1], "PNG")});
    // Fields 25 to 29 hold the picture names; the unused ones stay empty rather than being
    // dropped, so later fields keep their places.
    EXPECT_EQ(values.mid(25, 5), (QStringList{name(six[0], "JPG"), name(six[1], "PNG"), QString(), QString(), QString()}));
}

TEST(AuctionCsv, DescriptionFileNameIsTheFolderTitlesDigest)
{
    // The file name uses the same braced-digest form as picture names, with ".htm"; an empty
    // folder title still gets a digest name, never an empty one.
    EXPECT_EQ(AuctionDescriptionFileName(L("锦绣纯棉毛巾浴巾套装加厚吸水")),
              L("{") + Md5(L("锦绣纯棉毛巾浴巾套装加厚吸水")) + L("}.htm"));
    EXPECT_EQ(AuctionDescriptionFileName(QString()), L("{d41d8cd98f00b204e9800998ecf8427e}.htm"));
}
