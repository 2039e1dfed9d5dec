/*
 * Builds the header and row texts of the listing tool's upload file in its two layouts. A 4.x row
 * is the record's columns in order. A 5.x row is assembled from kFiveXSources, which picks a
 * record column or a fixed text for each slot; the account name and five side values from the
 * record then overwrite their slots. The title and key lists are split at Tabs once, into
 * function-local statics, and handed out by reference. Plain columns are quoted only when they
 * hold a comma, while the description has its own quoting with doubled inner quotes.
 */
#include "export/ShopAssistantCsv.h"

#include "core/TextHelpers.h"

namespace velmora {

namespace {

const QChar kTab = QLatin1Char('\t');
const QChar kLf = QLatin1Char('\n');
const QChar kCr = QLatin1Char('\r');

// Each Tab-separated name becomes one entry, so two adjacent Tabs give an empty entry.
QStringList Split(const char16_t *tabbed)
{
    return QString::fromUtf16(tabbed).split(kTab);
}

// Where each 5.x value comes from: a record column, or a fixed text when the
// column is -1. Side values and the account name are filled in by code.
struct FiveXSource
{
    // A record column index, or -1 when the slot takes the fixed text.
    int column;
    // Only read when column is -1; the record-column entries leave it nullptr.
    const char16_t *fixed;
};

// Slots of the 5.x layout, matching ShopAssistant5Keys: 39 is user_name, 43 foodparame, 48 to 50
// sub_stock_type, item_size and item_weight, 57 subtitle. Each of these slots holds a fixed empty
// text in the table, which ShopAssistant5Values then overwrites.
constexpr int kAccountName = 39;
constexpr int kFoodSafety = 43;
constexpr int kSubStock = 48;
constexpr int kItemSize = 49;
constexpr int kItemWeight = 50;
constexpr int kSellingPoint = 57;

// Entry i gives 5.x value i. The record columns are not contiguous: slot 15 (has_invoice) takes
// record column 17, since 4.x columns 15 and 16 have no 5.x key. Record column 34 is passed over,
// and slot 26 (picture_status) takes the fixed text instead.
constexpr FiveXSource kFiveXSources[58] = {
    {0, nullptr},  {1, nullptr},  {2, nullptr},  {3, nullptr},  {4, nullptr},  {5, nullptr},
    {6, nullptr},  {7, nullptr},  {8, nullptr},  {9, nullptr},  {10, nullptr}, {11, nullptr},
    {12, nullptr}, {13, nullptr}, {14, nullptr}, {17, nullptr}, {18, nullptr}, {21, nullptr},
    {22, nullptr}, {23, nullptr}, {25, nullptr}, {27, nullptr}, {30, nullptr}, {31, nullptr},
    {32, nullptr}, {33, nullptr}, {-1, u"1;1;"}, {35, nullptr}, {36, nullptr}, {37, nullptr},
    {38, nullptr}, {39, nullptr}, {40, nullptr}, {41, nullptr}, {42, nullptr}, {43, nullptr},
    {45, nullptr}, {-1, u"0"},    {-1, u"2"},    {-1, u""},     {-1, u"1"},    {-1, u"0"},
    {-1, u"0"},    {-1, u""},     {-1, u"mysize_tp:-1"},        {-1, u"0"},    {-1, u"-1"},
    {-1, u""},     {-1, u""},     {-1, u""},     {-1, u""},     {-1, u"0"},    {-1, u""},
    {-1, u""},     {-1, u""},     {-1, u""},     {-1, u"0"},    {-1, u""},
};

} // namespace

const QStringList &ShopAssistant4Titles()
{
    // Initialised on the first call only; every later call returns the same list.
    static const QStringList titles = Split(
        u"宝贝名称\t宝贝类目\t店铺类目\t新旧程度\t省\t城市\t出售方式\t宝贝价格\t加价幅度\t宝贝数量\t"
        u"有效期\t运费承担\t平邮\tEMS\t快递\t付款方式\t支付宝\t发票\t保修\t闪电发货\t"
        u"自动重发\t放入仓库\t橱窗推荐\t开始时间\t心情故事\t宝贝描述\t宝贝图片\t宝贝属性\t团购价\t最小团购件数\t"
        u"邮费模版ID\t会员打折\t修改时间\t上传状态\t图片状态\t返点比例\t新图片\t视频\t销售属性组合\t用户输入ID串\t"
        u"用户输入名-值对\t商家编码\t销售属性别名\t代充类型\t宝贝编号\t数字ID");
    return titles;
}

const QStringList &ShopAssistant5Keys()
{
    static const QStringList keys = Split(
        u"title\tcid\tseller_cids\tstuff_status\tlocation_state\tlocation_city\titem_type\tprice\t"
        u"auction_increment\tnum\tvalid_thru\tfreight_payer\tpost_fee\tems_fee\texpress_fee\thas_invoice\t"
        u"has_warranty\tapprove_status\thas_showcase\tlist_time\tdescription\tcateProps\tpostage_id\t"
        u"has_discount\tmodified\tupload_fail_msg\tpicture_status\tauction_point\tpicture\tvideo\tskuProps\t"
        u"inputPids\tinputValues\touter_id\tpropAlias\tauto_fill\tnum_id\tlocal_cid\tnavigation_type\t"
        u"user_name\tsyncStatus\tis_lighting_consigment\tis_xinpin\tfoodparame\tfeatures\tbuyareatype\t"
        u"global_stock_type\tglobal_stock_country\tsub_stock_type\titem_size\titem_weight\tsell_promise\t"
        u"custom_design_flag\twireless_desc\tbarcode\tsku_barcode\tnewprepay\tsubtitle");
    return keys;
}

const QStringList &ShopAssistant5Titles()
{
    static const QStringList titles = Split(
        u"宝贝名称\t宝贝类目\t店铺类目\t新旧程度\t省\t城市\t出售方式\t宝贝价格\t加价幅度\t宝贝数量\t"
        u"有效期\t运费承担\t平邮\tEMS\t快递\t发票\t保修\t放入仓库\t橱窗推荐\t开始时间\t"
        u"宝贝描述\t宝贝属性\t邮费模版ID\t会员打折\t修改时间\t上传状态\t图片状态\t返点比例\t新图片\t视频\t"
        u"销售属性组合\t用户输入ID串\t用户输入名-值对\t商家编码\t销售属性别名\t代充类型\t数字ID\t本地ID\t宝贝分类\t账户名称\t"
        u"宝贝状态\t闪电发货\t新品\t食品专项\t尺码库\t采购地\t库存类型\t国家地区\t库存计数\t物流体积\t"
        u"物流重量\t退换货承诺\t定制工具\t无线详情\t商品条形码\tsku 条形码\t7天退货\t宝贝卖点");
    return titles;
}

QString ShopAssistantHeader(ShopAssistantLayout layout)
{
    // The 4.x header gets no line end, because each 4.x row opens with the CR that separates it
    // from the line before.
    if (layout == ShopAssistantLayout::V4)
        return ShopAssistant4Titles().join(kTab);
    return QStringLiteral("version 1.00") + kLf + ShopAssistant5Keys().join(kTab) + kLf
           + ShopAssistant5Titles().join(kTab) + kLf;
}

QString QuoteShopAssistantColumn(const QString &column)
{
    // For example, a,b becomes "a,b", while a"b comes back as it is.
    if (!column.contains(QLatin1Char(',')))
        return column;
    return QLatin1Char('"') + column + QLatin1Char('"');
}

QString ShopAssistantDescriptionColumn(const QString &description)
{
    QString inner = description;
    // For example, the text a"b becomes "a""b", quotes included.
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString ShopAssistantAccountName(const QString &ownShopBox)
{
    // While the box still shows its prompt, the seller has typed no account, so the column stays
    // empty.
    if (ownShopBox.contains(QStringLiteral("输入")))
        return QString();
    return CleanField(ownShopBox);
}

QStringList ShopAssistant5Values(const ItemRecord &record, const QString &ownShopBox)
{
    QStringList values;
    values.reserve(58);
    for (const FiveXSource &source : kFiveXSources)
        values << (source.column >= 0 ? record.Column(source.column) : QString::fromUtf16(source.fixed));
    // These slots are overwritten only after the table fill, so their table entries never reach
    // the row.
    values[kAccountName] = ShopAssistantAccountName(ownShopBox);
    values[kFoodSafety] = record.foodSafety;
    values[kSubStock] = record.subStock;
    values[kItemSize] = record.itemSize;
    values[kItemWeight] = record.itemWeight;
    values[kSellingPoint] = record.sellingPoint;
    return values;
}

QString ShopAssistant4Row(const ItemRecord &record)
{
    // The CR comes first, so the row ends with a Tab rather than a line break.
    QString row(kCr);
    for (qsizetype i = 0; i < record.columns.size(); ++i) {
        const QString &column = record.columns.at(i);
        // The leading space is added before quoting, so a title holding a comma is quoted with the
        // space inside the quotes.
        row += QuoteShopAssistantColumn(i == 0 ? QLatin1Char(' ') + column : column);
        row += kTab;
    }
    return row;
}

QString ShopAssistant5Row(const ItemRecord &record, const QString &ownShopBox)
{
    const QStringList values = ShopAssistant5Values(record, ownShopBox);
    QString row;
    for (qsizetype i = 0; i < values.size(); ++i) {
        row += QuoteShopAssistantColumn(values.at(i));
        // Tabs go between the values and LF after the last one. For example, the values a and b,c
        // give a, Tab, "b,c", LF.
        row += i + 1 < values.size() ? kTab : kLf;
    }
    return row;
}

} // namespace velmora
