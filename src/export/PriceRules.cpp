/*
 * Reads, writes and applies the seller's price rules. Text is parsed line by line into bands and
 * an optional minimum, each new band is checked against those before it, and the first faulty line
 * stops the read. Files are GBK, read through a size-limited regular-file read and written whole
 * through QSaveFile. PriceByRules finds the band holding a price, scales and adds, raises the
 * result to the minimum, then rounds it up to the band's ending; prices in no band fall back to
 * the percentage box.
 */
#include "export/PriceRules.h"

#include "core/Gbk.h"
#include "core/RegularFile.h"

#include <QSaveFile>

#include <algorithm>

namespace velmora {

namespace {

const QLatin1String kMinimumKey("min");

struct Ending
{
    PriceEnding ending;
    const char *text;
};
// PriceEndingText and PriceEndingOf both search this one table, so a written ending always reads
// back as the same value.
constexpr Ending kEndings[] = {
    {PriceEnding::None, "none"},  {PriceEnding::Whole, "int"}, {PriceEnding::Tenths9, ".9"},
    {PriceEnding::Cents99, ".99"}, {PriceEnding::Digit9, "9"},
};

// The trimmed texts are kept as written so that PriceRulesText writes them back unchanged; a blank
// "to" leaves the band without an upper bound.
PriceRuleFault ReadBand(const QStringList &cells, PriceBand &band)
{
    if (cells.size() != 5)
        return PriceRuleFault::FieldCount;
    band.fromText = cells.at(0).trimmed();
    band.toText = cells.at(1).trimmed();
    band.percentText = cells.at(2).trimmed();
    band.addText = cells.at(3).trimmed();
    const std::optional<Decimal> from = Decimal::Parse(band.fromText);
    if (!from)
        return PriceRuleFault::FromNotNumber;
    band.from = *from;
    if (!band.toText.isEmpty()) {
        band.to = Decimal::Parse(band.toText);
        if (!band.to)
            return PriceRuleFault::ToNotNumber;
        // A band needs a positive width: "10,10,..." fails here.
        if (band.to->Compare(band.from) <= 0)
            return PriceRuleFault::ToNotAboveFrom;
    }
    const std::optional<Decimal> percent = Decimal::Parse(band.percentText);
    // A negative percent gets the same fault as a non-number.
    if (!percent || percent->IsNegative())
        return PriceRuleFault::PercentNotNumber;
    band.percent = *percent;
    const std::optional<Decimal> add = Decimal::Parse(band.addText);
    if (!add)
        return PriceRuleFault::AddNotNumber;
    band.add = *add;
    const std::optional<PriceEnding> ending = PriceEndingOf(cells.at(4).trimmed());
    if (!ending)
        return PriceRuleFault::UnknownEnding;
    band.ending = *ending;
    return PriceRuleFault::None;
}

// Whether two bands share a price: each begins below the other's end.
bool Overlap(const PriceBand &a, const PriceBand &b)
{
    // An absent end counts as unbounded. Because ends are exclusive, [0,10) and [10,20) do not
    // overlap: 10 < 10 is false.
    const bool aBeforeBEnds = !b.to || a.from.Compare(*b.to) < 0;
    const bool bBeforeAEnds = !a.to || b.from.Compare(*a.to) < 0;
    return aBeforeBEnds && bBeforeAEnds;
}

PriceRuleFault ReadMinimum(const QStringList &cells, PriceRules &rules)
{
    if (cells.size() != 2)
        return PriceRuleFault::FieldCount;
    // A second "min" line is refused even when it repeats the same value.
    if (rules.minimum)
        return PriceRuleFault::MinimumTwice;
    rules.minimumText = cells.at(1).trimmed();
    rules.minimum = Decimal::Parse(rules.minimumText);
    return rules.minimum ? PriceRuleFault::None : PriceRuleFault::MinimumNotNumber;
}

PriceRuleFault ReadLine(QStringView line, PriceRules &rules)
{
    const QStringList cells = line.toString().split(QLatin1Char(','));
    // The key is compared after trimming, so " min ,5" is still the minimum line; any other first
    // cell is read as a band.
    if (cells.first().trimmed() == kMinimumKey)
        return ReadMinimum(cells, rules);
    PriceBand band;
    const PriceRuleFault fault = ReadBand(cells, band);
    if (fault != PriceRuleFault::None)
        return fault;
    const bool overlaps = std::any_of(rules.bands.cbegin(), rules.bands.cend(),
                                      [&band](const PriceBand &earlier) { return Overlap(earlier, band); });
    if (overlaps)
        return PriceRuleFault::Overlap;
    rules.bands.push_back(std::move(band));
    return PriceRuleFault::None;
}

// The nearest value at or above `value` of the form step * k + offset, k whole.
Decimal UpToStep(const Decimal &value, const Decimal &offset, int stepPower)
{
    // Subtracts the offset, divides by 10^stepPower, rounds up, then scales back and adds the
    // offset again. For ending "9", 70.8 gives (70.8 - 9) / 10 = 6.18, up to 7, then 70 + 9 = 79;
    // a value already of the form, like 79, stays.
    const Decimal steps = value.Minus(offset).ShiftedRight(stepPower).Ceiling();
    Decimal step = Decimal::FromInt(1);
    for (int i = 0; i < stepPower; ++i)
        step = step.Times(Decimal::FromInt(10));
    return steps.Times(step).Plus(offset);
}

Decimal WithEnding(const Decimal &value, PriceEnding ending)
{
    switch (ending) {
    case PriceEnding::None:
        return value;
    case PriceEnding::Whole:
        // "int" is a plain ceiling: 64.01 becomes 65.
        return value.Ceiling();
    case PriceEnding::Tenths9:
        // Step power 0: 64.85 gives ceiling(63.95) = 64, so 64.9; 65 gives ceiling(64.1) = 65, so
        // 65.9.
        return UpToStep(value, *Decimal::Parse(u".9"), 0);
    case PriceEnding::Cents99:
        return UpToStep(value, *Decimal::Parse(u".99"), 0);
    case PriceEnding::Digit9:
        return UpToStep(value, Decimal::FromInt(9), 1);
    }
    // Reached only for a value that is none of the enumerators; the price is returned as it is.
    return value;
}

// The decimals written follow the ending, so a rounded 64.9 is written as "64.9"; only "none"
// takes the box's decimals.
int EndingDecimals(PriceEnding ending, int boxDecimals)
{
    switch (ending) {
    case PriceEnding::None:
        return boxDecimals;
    case PriceEnding::Tenths9:
        return 1;
    case PriceEnding::Cents99:
        return 2;
    case PriceEnding::Whole:
    case PriceEnding::Digit9:
        return 0;
    }
    return boxDecimals;
}

const PriceBand *BandOf(const Decimal &value, const PriceRules &rules)
{
    for (const PriceBand &band : rules.bands) {
        // From is inclusive and to exclusive; the first band that matches wins, and since bands
        // read by ParsePriceRules never overlap, at most one of them can match.
        if (value.Compare(band.from) >= 0 && (!band.to || value.Compare(*band.to) < 0))
            return &band;
    }
    return nullptr;
}

QString PricedByBand(const Decimal &value, const PriceBand &band, const PriceRules &rules, int boxDecimals)
{
    // percent * value / 100 + add: a price of 50 at 120 percent plus 3 gives 63, before the
    // minimum and the ending.
    Decimal priced = band.percent.Times(value).ShiftedRight(2).Plus(band.add);
    // A result below the minimum becomes the minimum, which then still takes the ending: minimum 5
    // with ending ".9" gives 5.9.
    if (rules.minimum && priced.Compare(*rules.minimum) < 0)
        priced = *rules.minimum;
    return WithEnding(priced, band.ending).Fixed(EndingDecimals(band.ending, boxDecimals));
}

} // namespace

QString PriceEndingText(PriceEnding ending)
{
    for (const Ending &known : kEndings) {
        if (known.ending == ending)
            return QLatin1String(known.text);
    }
    // Empty for a value that is not in the table.
    return QString();
}

std::optional<PriceEnding> PriceEndingOf(QStringView text)
{
    for (const Ending &known : kEndings) {
        if (text == QLatin1String(known.text))
            return known.ending;
    }
    return std::nullopt;
}

QString PriceRuleFaultText(PriceRuleFault fault)
{
    switch (fault) {
    case PriceRuleFault::None:
        return QString();
    case PriceRuleFault::FieldCount:
        return QStringLiteral("应为“起价,止价,百分比,加价,尾数”或“min,最低价”");
    case PriceRuleFault::FromNotNumber:
        return QStringLiteral("起价不是数字");
    case PriceRuleFault::ToNotNumber:
        return QStringLiteral("止价不是数字");
    case PriceRuleFault::ToNotAboveFrom:
        return QStringLiteral("止价须大于起价");
    case PriceRuleFault::PercentNotNumber:
        return QStringLiteral("百分比须为不小于0的数字");
    case PriceRuleFault::AddNotNumber:
        return QStringLiteral("加价不是数字");
    case PriceRuleFault::UnknownEnding:
        return QStringLiteral("尾数须为none、int、.9、.99或9");
    case PriceRuleFault::Overlap:
        return QStringLiteral("价格区间与前面的行重叠");
    case PriceRuleFault::MinimumNotNumber:
        return QStringLiteral("最低价不是数字");
    case PriceRuleFault::MinimumTwice:
        return QStringLiteral("最低价只能有一行");
    }
    return QString();
}

QString PriceRulesReadText(const PriceRulesRead &read)
{
    return QStringLiteral("价格规则第%1行有误：").arg(read.line) + PriceRuleFaultText(read.fault);
}

PriceRulesRead ParsePriceRules(QStringView text)
{
    PriceRulesRead read;
    PriceRules rules;
    int number = 0;
    // Lines are counted from 1 including blank and comment lines, so read.line is the file's own
    // line number; a trailing CR is chopped first.
    for (QStringView line : text.split(QLatin1Char('\n'))) {
        ++number;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // "#" must be the first character: an indented "#" line is parsed as a rule.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const PriceRuleFault fault = ReadLine(line, rules);
        if (fault != PriceRuleFault::None) {
            read.line = number;
            read.fault = fault;
            // On a fault read.rules stays absent, so none of the lines read before it are used.
            return read;
        }
    }
    // An empty text or one of comments only gives present rules with no bands and no minimum.
    read.rules = std::move(rules);
    return read;
}

QString PriceRulesText(const PriceRules &rules)
{
    // The minimum is always written after the bands; ParsePriceRules accepts it on any line, so
    // reading then writing a file may move it.
    const QString end = QStringLiteral("\r\n");
    QString text = QStringLiteral("# 价格规则") + end;
    for (const PriceBand &band : rules.bands) {
        text += QStringList{band.fromText, band.toText, band.percentText, band.addText,
                            PriceEndingText(band.ending)}
                    .join(QLatin1Char(','))
              + end;
    }
    if (rules.minimum)
        text += QString(kMinimumKey) + QLatin1Char(',') + rules.minimumText + end;
    return text;
}

PriceRulesFile ReadPriceRulesFile(const QString &path)
{
    PriceRulesFile file;
    const RegularFileBytes bytes = ReadRegularFile(path, kMaxPriceRulesBytes);
    if (bytes.refused) {
        file.refusal = RefusedFileText(*bytes.refused);
        file.refused = bytes.refused;
        return file;
    }
    file.read = ParsePriceRules(GbkToText(bytes.bytes));
    return file;
}

bool WritePriceRulesFile(const QString &path, const PriceRules &rules)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary name and replaces the target only on commit, so a failed
    // open leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(TextToGbk(PriceRulesText(rules)));
    return file.commit();
}

QString PriceByRules(const QString &price, const PriceRules &rules, const PriceAdjustment &adjustment)
{
    // A price that is not a decimal comes back unchanged.
    const std::optional<Decimal> value = Decimal::Parse(price);
    if (!value)
        return price;
    // The band is looked up with the original price; a banded price ignores the percentage box but
    // takes its decimals for the ending "none".
    if (const PriceBand *band = BandOf(*value, rules))
        return PricedByBand(*value, *band, rules, adjustment.decimals);
    if (!adjustment.percentOn)
        return price;
    const QString scaled = ScaleByPercent(price, adjustment.percentText, adjustment.decimals);
    // An empty result from ScaleByPercent counts as a failure, and the original price is kept.
    return scaled.isEmpty() ? price : scaled;
}

} // namespace velmora
