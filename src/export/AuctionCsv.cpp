/*
 * Builds the texts of the auction site's upload file. The titles come from one Tab-separated text.
 * A row starts from a fixed table of 46 sources, each a record column or a fixed text. Code then
 * overwrites the title, the freight payer, the picture fields and the description file name.
 * Finally each value is quoted as the shop assistant file does and joined with Tabs after a
 * leading CR.
 */
#include "export/AuctionCsv.h"

#include "core/Digest.h"
#include "core/Numbers.h"
#include "export/ShopAssistantCsv.h"

namespace velmora {

namespace {

const QChar kTab = QLatin1Char('\t');
const QChar kCr = QLatin1Char('\r');

constexpr int kValueCount = 46;
constexpr int kTitle = 1;
constexpr int kFreightPayer = 14;
constexpr int kFirstPicture = 25;
constexpr int kDescriptionFile = 30;

// Where each value comes from: a record column, or a fixed text when the
// column is -1. The title, the freight payer, the pictures and the
// description file are filled in by code.
struct AuctionSource
{
    int column;
    const char16_t *fixed;
};

// The position of each entry is the position of its value in the row. A null fixed text is only
// ever paired with a column of 0 or more, so fromUtf16 never reads it.
constexpr AuctionSource kAuctionSources[kValueCount] = {
    {-1, u"-1"}, {-1, u""},  {-1, u"b"}, {-1, u""},  {-1, u""},  {9, nullptr}, {-1, u"0"}, {-1, u"7"},
    {-1, u""},   {-1, u"1"}, {7, nullptr}, {-1, u""}, {4, nullptr}, {5, nullptr}, {-1, u""}, {-1, u"0"},
    {-1, u"0"},  {-1, u"0"}, {-1, u""},  {-1, u"0"}, {-1, u"2"}, {-1, u"2"},  {-1, u"1"}, {-1, u"1"},
    {-1, u""},   {-1, u""},  {-1, u""},  {-1, u""},  {-1, u""},  {-1, u""},   {-1, u""},  {-1, u"1"},
    {-1, u"0"},  {-1, u""},  {-1, u"0"}, {-1, u"0"}, {-1, u"0"}, {-1, u""},   {-1, u"0"}, {-1, u""},
    {-1, u"0"},  {-1, u"拍拍助理2012 [79]"}, {-1, u"0"}, {-1, u"0"}, {-1, u"0"}, {-1, u""},
};

QString LowerDigest(const QString &text)
{
    return Md5Hex(text).toLower();
}

} // namespace

const QStringList &AuctionTitles()
{
    static const QStringList titles = QString::fromUtf16(
        u"id\t商品名称\t出售方式\t商品类目\t店铺类目\t商品数量\t商品重量\t有效期\t定时上架\t新旧程度\t"
        u"价格\t加价幅度\t省\t市\t运费承担\t平邮\t快递\tEMS\t购买限制\t付款方式\t"
        u"有发票\t有保修\t支持财付通\t自动重发\t错误原因\t图片\t图片2\t图片3\t图片4\t图片5\t"
        u"商品详情\t上架选项\t皮肤风格\t属性\t诚保\t假一陪三\t橱窗\t库存属性\t产品ID\t商家编码\t"
        u"尺码对照表\t版本\t货到付款运费模板\t快速发货\t7天免邮包退").split(kTab);
    return titles;
}

QString AuctionHeader()
{
    return AuctionTitles().join(kTab);
}

QString AuctionPictureName(const QString &address, PictureType downloadAnswer)
{
    return QLatin1Char('{') + LowerDigest(address) + QLatin1String("}.") + PictureTypeText(downloadAnswer);
}

QStringList AuctionPictureNames(const QStringList &mainPieces, const QList<PictureType> &answers)
{
    QStringList names;
    // The last cut piece is left out, so "a;b;" gives pieces "a", "b" and "" and yields two names.
    // At most five names are made. An empty list gives -1, and the loop does not run.
    const qsizetype pictures = qMin<qsizetype>(mainPieces.size() - 1, kAuctionPictureFields);
    for (qsizetype k = 0; k < pictures; ++k)
        names << AuctionPictureName(mainPieces.at(k), answers.value(k, PictureType::None));
    return names;
}

QString AuctionDescriptionFileName(const QString &folderTitle)
{
    return QLatin1Char('{') + LowerDigest(folderTitle) + QLatin1String("}.htm");
}

QString AuctionFreightPayer(const QString &freightColumn)
{
    const std::optional<Decimal> payer = Decimal::Parse(freightColumn);
    // "1" or any text that parses to the number 1 gives "10". An unparsable text or "2" gives "1".
    return payer && payer->Compare(Decimal::FromInt(1)) == 0 ? QStringLiteral("10") : QStringLiteral("1");
}

QStringList AuctionValues(const ItemRecord &record, const QStringList &pictureNames)
{
    QStringList values;
    values.reserve(kValueCount);
    for (const AuctionSource &source : kAuctionSources)
        values << (source.column >= 0 ? record.Column(source.column) : QString::fromUtf16(source.fixed));
    // These overwrites must follow the fill loop, or the table's values would replace them.
    values[kTitle] = record.title;
    values[kFreightPayer] = AuctionFreightPayer(record.Column(11));
    // Names fill positions 25 to 29; names past the fifth are ignored.
    for (int k = 0; k < kAuctionPictureFields && k < pictureNames.size(); ++k)
        values[kFirstPicture + k] = pictureNames.at(k);
    values[kDescriptionFile] = AuctionDescriptionFileName(record.folderTitle);
    return values;
}

QString AuctionRow(const ItemRecord &record, const QStringList &pictureNames)
{
    // Each value is followed by a Tab, so the row ends with a Tab and carries no LF.
    QString row(kCr);
    for (const QString &value : AuctionValues(record, pictureNames)) {
        row += QuoteShopAssistantColumn(value);
        row += kTab;
    }
    return row;
}

} // namespace velmora
