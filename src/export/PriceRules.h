#pragma once

#include "core/Numbers.h"
#include "core/RegularFile.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace velmora {

// How a priced value ends: rounded up to the nearest price that has the
// ending, which also fixes the decimals written.
enum class PriceEnding {
    None,      // "none": the decimals of the price decimals box
    Whole,     // "int": a whole number
    Tenths9,   // ".9": 64.85 gives 64.9
    Cents99,   // ".99"
    Digit9,    // "9": the last whole digit a 9, 70.8 gives 79
};
// The form a rule line writes: "none", "int", ".9", ".99", "9".
QString PriceEndingText(PriceEnding ending);
std::optional<PriceEnding> PriceEndingOf(QStringView text);

// One band of prices and its rule: from (inclusive) up to `to` (exclusive;
// no bound when absent), times percent / 100, plus add, then the ending.
struct PriceBand
{
    Decimal from;
    std::optional<Decimal> to;
    Decimal percent;
    Decimal add;
    PriceEnding ending = PriceEnding::None;
    // The numbers as the seller wrote them, so that the file keeps them.
    QString fromText, toText, percentText, addText;
};

// The seller's price rules: bands that do not overlap, and the lowest price
// a rule may give (applied before the ending, so the ending always holds).
struct PriceRules
{
    std::vector<PriceBand> bands;
    std::optional<Decimal> minimum;
    QString minimumText;
};

// What is wrong with a line of a rule file.
enum class PriceRuleFault {
    None,
    FieldCount,        // not FROM,TO,PERCENT,ADD,ENDING nor min,PRICE
    FromNotNumber,
    ToNotNumber,
    ToNotAboveFrom,
    PercentNotNumber,  // not a number, or below zero
    AddNotNumber,
    UnknownEnding,
    Overlap,           // the band shares prices with an earlier line's
    MinimumNotNumber,
    MinimumTwice,
};
// The fault in the seller's words.
QString PriceRuleFaultText(PriceRuleFault fault);

// A rule file read: the rules, or the first faulty line (counted from 1).
struct PriceRulesRead
{
    std::optional<PriceRules> rules;
    int line = 0;
    PriceRuleFault fault = PriceRuleFault::None;
};
// "价格规则第N行有误：" and the fault.
QString PriceRulesReadText(const PriceRulesRead &read);

// One band a line, "FROM,TO,PERCENT,ADD,ENDING", one "min,PRICE" line at
// most; blank lines and lines beginning with "#" are skipped. Spaces around
// a value are allowed.
PriceRulesRead ParsePriceRules(QStringView text);
// The rules as a file holds them: a heading comment, one band a line, the
// minimum last; CR LF line ends.
QString PriceRulesText(const PriceRules &rules);

// Settings files are small; a larger one is refused unread.
inline constexpr qint64 kMaxPriceRulesBytes = 64 * 1024;
struct PriceRulesFile
{
    PriceRulesRead read;
    QString refusal; // set when the file could not be read at all
    std::optional<RefusedFile> refused; // and why
};
// Reads a GBK rule file: a regular file of at most kMaxPriceRulesBytes.
PriceRulesFile ReadPriceRulesFile(const QString &path);
// Writes the rules whole, as GBK, through a temporary name; false when the
// file could not be written.
bool WritePriceRulesFile(const QString &path, const PriceRules &rules);

// What the export's option boxes add to the rules: the percentage that
// prices in no band take when the price adjustment is on, and the decimals
// that the percentage and the ending "none" write.
struct PriceAdjustment
{
    bool percentOn = false;
    QString percentText = QStringLiteral("100");
    int decimals = 0;
};

// The price after the rules: the band the original value falls in prices
// it; a price in no band takes the percentage when it is on and is left as
// it is otherwise. Texts that are not numbers are left as they are.
QString PriceByRules(const QString &price, const PriceRules &rules, const PriceAdjustment &adjustment);

} // namespace velmora
