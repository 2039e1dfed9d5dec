/*
 * Builds the export row of one item. StartColumns must run first: it fills the column list from
 * the Tab-split API answer, or with 51 empty page-mode columns, so every later index up to 43
 * exists. ApplyColumnRules then runs five groups in a fixed order: item, price, description,
 * postage and list columns. The postage group rewrites column 11 after the description group has
 * set it. The helpers above shape the title into export and folder names, fill the location
 * columns 4 and 5, and turn the price and stock boxes into column text.
 */
#include "export/ItemRecordBuilder.h"

#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "export/ShopAssistantCsv.h"

namespace velmora {

namespace {

const QString kTrue = QStringLiteral("true");
const QString kOne = QStringLiteral("1");
const QString kZero = QStringLiteral("0");

// Characters that may not stand in a file name or break the upload tool's
// reading of a column.
QString RemoveNameBreakers(QString text)
{
    static const QString breakers = QStringLiteral("\\/:|*<#>&\"\t\n\r");
    text.removeIf([](QChar c) { return breakers.contains(c); });
    return text;
}

// Takes the first open, then the first close after it. With "<city>深圳</city>" it gives "深圳". If
// either tag is missing, found stays false and the result is empty.
QString Between(const QString &text, const QString &open, const QString &close, bool *found)
{
    *found = false;
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return QString();
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    if (end < 0)
        return QString();
    *found = true;
    return text.mid(from, end - from);
}

QString Flag(const QString &answer)
{
    // Only the exact text "true" gives "1"; "TRUE", an empty answer or anything else gives "0".
    return answer == kTrue ? kOne : kZero;
}

} // namespace

QString ExportTitle(const QString &title)
{
    QString out = title;
    out.replace(QLatin1Char(','), QLatin1Char(' '));
    out.remove(QChar(0x00B7));
    return out;
}

QString FolderTitle(const QString &exportTitle)
{
    // The cut to 58 happens before characters are removed, so the name can end up shorter than 58.
    QString name = RemoveNameBreakers(exportTitle.left(58));
    name.remove(QLatin1Char(' '));
    // The dots-only check runs after spaces are gone, so " . . " becomes ".." and then "_..".
    if (!name.isEmpty() && name.count(QLatin1Char('.')) == name.size())
        name.prepend(QLatin1Char('_'));
    return name;
}

bool FolderTitleLeavesFolder(const QString &folderTitle)
{
    return folderTitle == QLatin1String(".") || folderTitle == QLatin1String("..")
        || folderTitle.contains(QLatin1Char('/')) || folderTitle.contains(QLatin1Char('\\'));
}

void SetPageLocation(ItemRecord &record, const QString &pageLocation)
{
    if (IsBlank(pageLocation)) {
        record.columns[4] = QStringLiteral("广东");
        record.columns[5] = QStringLiteral("深圳");
        return;
    }
    // Only these two provinces have three-character names here. "广东深圳" splits into "广东" and "深圳",
    // while "北京" leaves an empty rest, so the city repeats "北京".
    const QString first3 = pageLocation.left(3);
    if (first3 == QStringLiteral("黑龙江") || first3 == QStringLiteral("内蒙古")) {
        record.columns[4] = first3;
        record.columns[5] = pageLocation.mid(3);
        return;
    }
    record.columns[4] = pageLocation.left(2);
    const QString rest = pageLocation.mid(2);
    record.columns[5] = IsBlank(rest) ? record.columns[4] : rest;
}

void SetApiLocation(ItemRecord &record, const QString &locationAnswer)
{
    bool found = false;
    const QString city = Between(locationAnswer, QStringLiteral("<city>"), QStringLiteral("</city>"), &found);
    // When a tag is missing, the column keeps what the API row already held.
    if (found)
        record.columns[5] = city;
    const QString state = Between(locationAnswer, QStringLiteral("<state>"), QStringLiteral("</state>"), &found);
    if (found)
        record.columns[4] = state;
}

void SetOwnLocation(ItemRecord &record, const QString &ownLocation)
{
    if (IsBlank(ownLocation))
        return;
    // Only the first "/" splits, so "浙江/杭州/西湖" gives "浙江" and "杭州/西湖". Text without "/" leaves
    // both columns untouched.
    const qsizetype slash = ownLocation.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    record.columns[4] = ownLocation.left(slash);
    record.columns[5] = ownLocation.mid(slash + 1);
}

QString AdjustedPrice(const QString &price, const ExportOptions &options)
{
    // The percentage applies only when the option is on and both the percent and the decimals
    // boxes read as numbers.
    const bool percentOn =
        options.priceAdjust && ReadsAsNumber(options.percentText) && ReadsAsNumber(options.decimalsText);
    // With rules on, the price goes to PriceByRules even when it is no number; the number check
    // below applies only without rules.
    if (options.usePriceRules) {
        const PriceAdjustment adjustment{percentOn, options.percentText, WholeNumberValue(options.decimalsText)};
        return PriceByRules(price, options.priceRules, adjustment);
    }
    if (!percentOn)
        return price;
    if (!ReadsAsNumber(price))
        return price;
    return ScaleByPercent(price, options.percentText, WholeNumberValue(options.decimalsText));
}

QString PlainNumber(const QString &text)
{
    const std::optional<Decimal> value = Decimal::Parse(text);
    if (!value)
        return QString();
    // Tries 0, 1, 2… decimals and returns the first text that reads back equal. For "12.50", 0
    // decimals differs from 12.5 but 1 decimal gives "12.5".
    for (int decimals = 0; decimals < kMaxDecimals; ++decimals) {
        const QString written = value->Fixed(decimals);
        if (Decimal::Parse(written)->Compare(*value) == 0)
            return written;
    }
    return value->Fixed(kMaxDecimals);
}

void StartColumns(ItemRecord &record, bool apiMode, const QString &rowAnswer)
{
    if (apiMode) {
        record.columns = rowAnswer.split(QLatin1Char('\t'));
        // The rule server's field list names one field per column; a list
        // that names too few leaves the rest empty, one that names too many
        // would push columns past the header, so the surplus is dropped.
        while (record.columns.size() < ItemRecord::kColumnCount)
            record.columns.append(QString());
        record.columns = record.columns.mid(0, ItemRecord::kColumnCount);
    } else {
        record.columns = QStringList();
        for (int i = 0; i < ItemRecord::kPageModeColumnCount; ++i)
            record.columns.append(QString());
    }
}

namespace {

// Title, categories, condition and location: columns 0 to 6.
void ApplyItemColumns(ItemRecord &record, const RecordInputs &in, const ExportOptions &options)
{
    QStringList &c = record.columns;
    const bool api = in.apiMode;
    c[0] = in.title;
    if (!api)
        c[1] = in.pageCategory;
    // Shop categories are kept only when their trimmed text is longer than one character.
    c[2] = TrimSpaces(options.shopCategories).size() > 1 ? options.shopCategories : QString();
    if (!api)
        c[3] = kOne;
    else
        c[3] = (c[3] == QLatin1String("NEW") || c[3] == QLatin1String("new") || CleanField(c[3]).isEmpty()) ? kOne
                                                                                                             : QStringLiteral("3");
    if (api) {
        SetApiLocation(record, in.locationAnswer);
    } else {
        SetPageLocation(record, in.pageLocation);
    }
    // This runs after the mode-specific location, so an own location with "/" wins over both.
    SetOwnLocation(record, options.location);
    // Page mode always gives "1"; in API mode only "fixed" does.
    c[6] = (!api || c[6] == QLatin1String("fixed")) ? kOne : kZero;
}

// Price and stock: columns 7 to 9.
void ApplyPriceColumns(ItemRecord &record, const RecordInputs &in, const ExportOptions &options)
{
    QStringList &c = record.columns;
    const bool api = in.apiMode;
    if (!api) {
        const std::optional<Decimal> promo = Decimal::Parse(in.promotionalPrice);
        // The promotional price replaces the page price only when the option is on and it reads as
        // a number above zero.
        c[7] = options.promoPrice && promo && promo->Compare(Decimal()) > 0 ? in.promotionalPrice : in.pagePrice;
    }
    c[7] = AdjustedPrice(c[7], options);
    if (c[8].isEmpty())
        c[8] = kZero;

    if (!api) {
        const std::optional<Decimal> total = Decimal::Parse(in.stockTotal);
        // A missing, unreadable or zero total gives stock "100".
        c[9] = total && !total->IsZero() ? in.stockTotal : QStringLiteral("100");
    } else if (options.stockAdjust) {
        const QString uniform = PlainNumber(options.stockText);
        c[9] = uniform.isEmpty() ? QStringLiteral("100") : uniform;
    }
}

// Flags, the description and the properties: columns 11 and 15 to 29.
void ApplyDescriptionColumns(ItemRecord &record, const RecordInputs &in)
{
    QStringList &c = record.columns;
    // This value can be replaced by the postage rules when no template is set.
    c[11] = c[11] == QLatin1String("buyer") ? kOne : QStringLiteral("2");
    c[15].clear();
    c[16].clear();
    c[17] = Flag(c[17]);
    c[18] = Flag(c[18]);
    c[19] = Flag(c[19]);
    c[20] = kOne;
    c[21] = kOne;
    c[22] = kOne;
    c[23].clear();
    c[24].clear();
    c[25] = ShopAssistantDescriptionColumn(in.description);
    c[26].clear();
    if (in.apiMode)
        c[27] = IsBlank(c[27]) ? c[27] : c[27] + QLatin1Char(';');
    else
        c[27] = in.pageProperties;
    c[28].clear();
    c[29].clear();
}

// Postage: without an own template the upload carries fixed fees.
void ApplyPostageColumns(ItemRecord &record, const ExportOptions &options)
{
    QStringList &c = record.columns;
    // A trimmed postage id of two characters or fewer counts as no template.
    if (TrimSpaces(options.postageId).size() <= 2) {
        c[30].clear();
        c[11] = options.layout == UploadLayout::V4 ? kOne : QStringLiteral("2");
        c[12] = QStringLiteral("15");
        c[13] = QStringLiteral("20");
        c[14] = QStringLiteral("15");
    } else {
        c[30] = options.postageId;
    }
}

// Pictures, SKUs, input properties and aliases: columns 31 to 43.
void ApplyListColumns(ItemRecord &record, const RecordInputs &in)
{
    QStringList &c = record.columns;
    c[31] = Flag(c[31]);
    c[32].clear();
    c[33].clear();
    c[34].clear();
    c[36] = in.pictureColumn;
    c[38] = in.skuList;
    if (in.apiMode) {
        // The comma goes in front even when the column is empty, giving ",".
        c[39] = QLatin1Char(',') + c[39];
        c[40] = QLatin1Char(',') + c[40];
    } else {
        c[39] = in.pageInputIds;
        c[40] = in.pageInputValues;
    }
    c[41] = RemoveNameBreakers(c[41]);
    c[42] = QLatin1Char('"') + in.propertyAliases + QLatin1Char('"');
    // Any non-empty value becomes "1", and an empty one "0".
    c[43] = c[43].isEmpty() ? kZero : kOne;
}

} // namespace

void ApplyColumnRules(ItemRecord &record, const RecordInputs &in, const ExportOptions &options)
{
    // The order matters: ApplyPostageColumns must follow ApplyDescriptionColumns so that its
    // fixed-fee column 11 is the one that remains.
    ApplyItemColumns(record, in, options);
    ApplyPriceColumns(record, in, options);
    ApplyDescriptionColumns(record, in);
    ApplyPostageColumns(record, options);
    ApplyListColumns(record, in);
}

} // namespace velmora
