/*
 * Pins down the decimal-text arithmetic of the Numbers module: which strings read as numbers,
 * fixed-decimal rounding, percent scaling, clamped integer reading, and the exact Decimal type
 * behind them. Decimal::Parse gives a checkable, dereferenceable result. Times, Plus, Minus,
 * Ceiling and ShiftedRight return new Decimals, which Fixed writes with a chosen number of places.
 * Expected values follow exact decimal digits rather than binary doubles, so halfway cases round
 * away from zero and very long operands keep every digit.
 */
#include "core/Numbers.h"

#include <gtest/gtest.h>

#include <climits>

using namespace velmora;

TEST(Numbers, WhatReadsAsANumber)
{
    // The cases accept one optional sign and ASCII digits with at most one dot and at least one
    // digit, padded only by plain spaces. Tabs, newlines, exponents, digit grouping, hex, inner
    // spaces and non-ASCII digits are all rejected.
    const struct {
        const char16_t *text;
        bool number;
    } cases[] = {
        {u"12", true},
        {u"0", true},
        {u"007", true},
        {u"-3.5", true},
        {u"+3.5", true},
        {u"  128.00  ", true},
        {u".5", true},
        {u"-.5", true},
        {u"7.", true},
        {u"", false},
        {u"   ", false},
        {u".", false},
        {u"-", false},
        {u"+", false},
        {u"-.", false},
        {u"1.2.3", false},
        {u"1e5", false},
        {u"1,000", false},
        {u"0x1F", false},
        {u"1 2", false},
        {u"- 1", false},
        {u"--1", false},
        {u"\t5", false},
        {u"5\n", false},
        {u"abc", false},
        {u"12abc", false},
        {u"\uFF11\uFF12", false}, // full-width digits
        {u"\u0661", false},       // Arabic-Indic one
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadsAsNumber(QStringView(c.text)), c.number) << QString::fromUtf16(c.text).toStdString();
}

TEST(Numbers, FixedDecimalsRoundHalfAwayFromZero)
{
    // Rounding can carry through every digit: 9.995 at two places becomes 10.00, and 999.5 at zero
    // places becomes 1000, gaining a digit. A negative count of places acts as zero, and a large
    // one is capped at kMaxDecimals.
    const struct {
        const char *text;
        int decimals;
        const char *written;
    } cases[] = {
        // Exact decimals: a binary double would give 2.67 and 1.00 here.
        {"2.675", 2, "2.68"},
        {"1.005", 2, "1.01"},
        {"-2.675", 2, "-2.68"},
        {"2.665", 2, "2.67"},
        {"2.6749999", 2, "2.67"},
        {"10.5", 0, "11"},
        {"-10.5", 0, "-11"},
        {"11.49", 0, "11"},
        {"0.5", 0, "1"},
        {"0.4", 0, "0"},
        {"9.995", 2, "10.00"},
        {"999.5", 0, "1000"},
        {"10", 2, "10.00"},
        {"7.", 1, "7.0"},
        {".5", 2, "0.50"},
        {" 3 ", 0, "3"},
        {"007.10", 1, "7.1"},
        {"0.001", 2, "0.00"},
        {"0.00000001", 2, "0.00"},
        // Nothing left after rounding carries no sign.
        {"-0.001", 2, "0.00"},
        {"-0", 0, "0"},
        {"+5", 1, "5.0"},
        // The count of decimals is held to 0..kMaxDecimals.
        {"1.25", -3, "1"},
        {"1", 50, "1.00000000000000000000"},
        {"123456789012345678901234567890.5", 0, "123456789012345678901234567891"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDecimals(QString::fromLatin1(c.text), c.decimals), QString::fromLatin1(c.written))
            << c.text << " with " << c.decimals;
    // Text that does not read as a number yields a null QString, not a formatted zero.
    EXPECT_EQ(FormatDecimals(u"abc", 2), QString());
    EXPECT_EQ(FormatDecimals(u"", 0), QString());
}

TEST(Numbers, ScaleByPercent)
{
    // The value is multiplied by the percent over 100 and rounded once at the end. For example,
    // 19.9 × 115 / 100 = 22.885 exactly, which rounds half away from zero to 22.89.
    const struct {
        const char *value;
        const char *percent;
        int decimals;
        const char *written;
    } cases[] = {
        {"10", "110", 2, "11.00"},
        {"10.5", "100", 0, "11"},
        {"168.00", "90", 2, "151.20"},
        {"19.9", "115", 2, "22.89"}, // 22.885 exactly
        {"0.35", "150", 2, "0.53"},  // 0.525 exactly
        {"99", "33.3", 1, "33.0"},   // 32.967
        {"-10", "50", 0, "-5"},
        {"0", "250", 1, "0.0"},
        {"12.34", "0", 2, "0.00"},
        {"1", "1000000", 0, "10000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScaleByPercent(QString::fromLatin1(c.value), QString::fromLatin1(c.percent), c.decimals),
                  QString::fromLatin1(c.written))
            << c.value << " at " << c.percent << "%";
    // If either operand fails to read as a number, the result is a null QString.
    EXPECT_EQ(ScaleByPercent(u"10", u"x", 0), QString());
    EXPECT_EQ(ScaleByPercent(u"x", u"100", 0), QString());
}

TEST(Numbers, WholeNumberValue)
{
    // The integer part is taken by truncation toward zero, so 2.9 gives 2 and -2.9 gives -2.
    // Non-numbers give 0, and values out of range clamp to INT_MAX or INT_MIN. Fifteen digits of
    // leading zeros still read as 3, so a long string alone does not mean an overflow.
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"0", 0},       {"2", 2},           {"2.9", 2},          {"-2.9", -2},
        {" 5 ", 5},     {".7", 0},          {"abc", 0},          {"", 0},
        {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"000000000000003", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WholeNumberValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(Numbers, Compare)
{
    const struct {
        const char *a;
        const char *b;
        int order;
    } cases[] = {
        {"0", "-1", 1},      {"-1", "-1", 0},        {"-1.0", "-1", 0},      {"-0.5", "-1", 1},
        {"-1.5", "-1", -1},  {"-0.99999999999999999999", "-1", 1},
        {"10", "9.99", 1},   {"0.05", "0.5", -1},    {"100", "100.000", 0},  {"-0", "0", 0},
        {"0", "0.0001", -1}, {"-0.0001", "0", -1},   {"12", "012", 0},       {"1.10", "1.1", 0},
        {"1.101", "1.1", 1},
    };
    // Each pair is compared both ways to check antisymmetry. Values that differ only in leading or
    // trailing zeros compare equal, as do -0 and 0. A value only twenty decimal places above -1
    // still compares greater.
    for (const auto &c : cases) {
        const auto a = Decimal::Parse(QString::fromLatin1(c.a));
        const auto b = Decimal::Parse(QString::fromLatin1(c.b));
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->Compare(*b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(b->Compare(*a), -c.order) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(Decimal::FromInt(-1).Compare(*Decimal::Parse(u"-1")), 0);
    // The magnitude of LLONG_MIN does not fit a positive long long, so this case checks that
    // FromInt still writes all nineteen digits.
    EXPECT_EQ(Decimal::FromInt(LLONG_MIN).Fixed(0), QStringLiteral("-9223372036854775808"));
}

TEST(Numbers, LongProductsStayExact)
{
    // 1.1^2 and a product with many carries, checked digit by digit.
    EXPECT_EQ(Decimal::Parse(u"1.1")->Times(*Decimal::Parse(u"1.1")).Fixed(2), QStringLiteral("1.21"));
    // Twenty nines squared is (10^20 − 1)^2 = 10^40 − 2·10^20 + 1, a forty-digit result that a
    // 64-bit or double product could not hold.
    EXPECT_EQ(Decimal::Parse(u"99999999999999999999")->Times(*Decimal::Parse(u"99999999999999999999")).Fixed(0),
              QStringLiteral("9999999999999999999800000000000000000001"));
    EXPECT_EQ(Decimal::Parse(u"-0.5")->Times(*Decimal::Parse(u"0.5")).Fixed(2), QStringLiteral("-0.25"));
    // (-3)(-4) = 12, and ShiftedRight(1) turns it into 1.2, moving the decimal point one place
    // left.
    EXPECT_EQ(Decimal::Parse(u"-3")->Times(*Decimal::Parse(u"-4")).ShiftedRight(1).Fixed(1), QStringLiteral("1.2"));
}

TEST(Numbers, SumsDifferencesAndCeilings)
{
    const struct {
        const char16_t *a;
        const char16_t *b;
        const char *sum;
        const char *difference;
    } cases[] = {
        {u"1.5", u"2.25", "3.75", "-0.75"},
        {u"99.99", u"0.01", "100.00", "99.98"},
        {u"-3", u"5", "2.00", "-8.00"},
        {u"0", u"-0.9", "-0.90", "0.90"},
        {u"5", u"5", "10.00", "0.00"},
        {u"99999999.99", u"0.01", "100000000.00", "99999999.98"},
    };
    for (const auto &c : cases) {
        const Decimal a = *Decimal::Parse(c.a);
        const Decimal b = *Decimal::Parse(c.b);
        // Both results are written at two places, so a sum of 10 shows as 10.00 and an exact zero
        // difference as 0.00.
        EXPECT_EQ(a.Plus(b).Fixed(2), QLatin1String(c.sum)) << QString::fromUtf16(c.a).toStdString();
        EXPECT_EQ(a.Minus(b).Fixed(2), QLatin1String(c.difference)) << QString::fromUtf16(c.a).toStdString();
    }
    const struct {
        const char16_t *value;
        const char *ceiling;
    } ceilings[] = {
        {u"64.85", "65"}, {u"64", "64"}, {u"64.000", "64"}, {u"0.01", "1"}, {u"0", "0"},
        {u"-0.5", "0"},   {u"-1.5", "-1"}, {u"-2", "-2"},   {u".05", "1"},
    };
    // Ceiling rounds toward positive infinity: -0.5 goes to 0 and -1.5 to -1, while any positive
    // fraction, even 0.01, goes up to the next whole number.
    for (const auto &c : ceilings) {
        EXPECT_EQ(Decimal::Parse(c.value)->Ceiling().Fixed(0), QLatin1String(c.ceiling))
            << QString::fromUtf16(c.value).toStdString();
    }
}
