#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// Number texts as they come from answers, pages and the option boxes. They
// are read and computed as exact decimals, never through binary floating
// point, so that a price such as 2.675 rounds the way a person expects.
namespace velmora {

// The most decimals that a formatted number gets; a larger request is cut
// to this (no price needs more, and an absurd box value must not make a
// text of millions of zeros).
inline constexpr int kMaxDecimals = 20;

// Whether the text reads as a number: optional spaces (U+0020 only) around
// it, an optional "+" or "-", then decimal digits 0-9 with at most one
// decimal point and at least one digit. "12", " -3.5 ", "+.5", "7." and
// "007" read as numbers; "", " ", ".", "-", "1e5", "1,000", "0x1F", "1 2",
// "\t5" and full-width digits do not.
bool ReadsAsNumber(QStringView text);

// An exact decimal number: sign, digits and the count of digits after the
// point. Every operation is linear in the number of digits, except Times,
// which is the product of the two counts.
class Decimal
{
public:
    Decimal() = default; // zero

    // Nothing when the text does not read as a number.
    static std::optional<Decimal> Parse(QStringView text);
    static Decimal FromInt(qint64 value);

    Decimal Times(const Decimal &other) const;
    Decimal Plus(const Decimal &other) const;
    Decimal Minus(const Decimal &other) const;
    // The smallest whole number that is not less than this one.
    Decimal Ceiling() const;
    // This number divided by 10 to the power of places (places >= 0).
    Decimal ShiftedRight(int places) const;

    // Written with exactly `decimals` digits after the point (no point for
    // 0), rounded half away from zero. decimals is held to 0..kMaxDecimals.
    // A result that rounds to zero has no sign.
    QString Fixed(int decimals) const;
    // The whole-number part, the fraction dropped (toward zero), held to the
    // range of int.
    int WholeValue() const;

    // -1, 0 or 1 as this number is less than, equal to or greater than the other.
    int Compare(const Decimal &other) const;
    bool IsZero() const { return m_digits.isEmpty(); }
    bool IsNegative() const { return m_negative; }

private:
    Decimal(bool negative, QByteArray digits, int scale);
    void Normalise();

    bool m_negative = false;
    QByteArray m_digits; // '0'..'9', most significant first, no leading zeros; empty for zero
    int m_scale = 0;     // digits after the point
};

// The number in the text written with exactly `decimals` decimals (see
// Decimal::Fixed); empty when the text does not read as a number.
QString FormatDecimals(QStringView numberText, int decimals);

// percent × value ÷ 100, written with exactly `decimals` decimals; empty
// when either text does not read as a number.
QString ScaleByPercent(QStringView valueText, QStringView percentText, int decimals);

// The whole-number value of a number text (fraction dropped toward zero);
// 0 when the text does not read as a number.
int WholeNumberValue(QStringView text);

} // namespace velmora
