/*
 * Tests price rules written one line per band, as from,to,percent,add,ending, with an optional
 * "min" line and "#" comment lines. ParsePriceRules either returns rules, or reports a failing
 * line and fault that PriceRulesReadText renders as text. PriceByRules applies the band a price
 * falls in, otherwise the PriceAdjustment percentage, and then the minimum. The rules also
 * round-trip through a file, which is capped at kMaxPriceRulesBytes.
 */
#include "export/PriceRules.h"

#include "TestFiles.h"
#include "core/Gbk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The example keeps a comment line and a minimum line, and the file test expects both to be
// written back.
const QString kExample = QStringLiteral("# 价格规则\n"
                                        "0,50,150,5,.9\n"
                                        "50,,120,0,9\n"
                                        "min,9.9\n");

// On failure the read's fault text is printed and default rules are returned, so a table loop
// keeps running.
PriceRules Rules(const QString &text)
{
    const PriceRulesRead read = ParsePriceRules(text);
    EXPECT_TRUE(read.rules.has_value()) << PriceRulesReadText(read).toStdString();
    return read.rules.value_or(PriceRules());
}

} // namespace

TEST(PriceRules, BandsAddOnsAndEndingsOverEdgePrices)
{
    const struct {
        const char *rules;
        const char16_t *price;
        bool percentOn;
        const char *priced;
    } cases[] = {
        // 150 % + 5, ending .9: 10 -> 20 -> 20.9; the minimum lifts 0 and 0.01.
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"10", false, "20.9"},
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"0", false, "9.9"},
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"0.01", false, "9.9"},
        // 49.99 is in the first band, 50 (its upper bound) in the second.
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"49.99", false, "80.9"},
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"50", false, "69"},
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"59", false, "79"},
        {"0,50,150,5,.9\n50,,120,0,9\nmin,9.9", u"99999999.99", false, "120000009"},
        // The endings round up to the nearest price that has them.
        {"0,,100,0,.9", u"64.85", false, "64.9"},
        {"0,,100,0,.9", u"64.9", false, "64.9"},
        {"0,,100,0,.9", u"64.95", false, "65.9"},
        {"0,,100,0,.99", u"12.991", false, "13.99"},
        {"0,,100,0,9", u"70.8", false, "79"},
        {"0,,100,0,9", u"79", false, "79"},
        {"0,,100,0,int", u"12.01", false, "13"},
        {"0,,100,0,int", u"12", false, "12"},
        // "none" writes the box's decimals (2 here), half away from zero.
        {"0,,110,0,none", u"10.005", false, "11.01"},
        // A price in no band: the percentage when it is on, else untouched.
        {"10,20,200,0,int", u"5.5", true, "8.25"},
        {"10,20,200,0,int", u"5.5", false, "5.5"},
        // Not a number: left as it is, in a band's range or not.
        {"0,,200,0,int", u"面议", true, "面议"},
        {"0,,200,0,int", u"", true, ""},
    };
    for (const auto &c : cases) {
        // The adjustment's 150 % applies only to prices in no band, and its 2 decimals only to the
        // "none" ending.
        const PriceAdjustment adjustment{c.percentOn, QStringLiteral("150"), 2};
        EXPECT_EQ(PriceByRules(QString::fromUtf16(c.price), Rules(QLatin1String(c.rules)), adjustment),
                  QString::fromUtf8(c.priced))
            << c.rules << " / " << QString::fromUtf16(c.price).toStdString();
    }
}

TEST(PriceRules, MalformedLinesAreNamed)
{
    const struct {
        const char *text;
        int line;
        PriceRuleFault fault;
    } cases[] = {
        {"0,50,150,5", 1, PriceRuleFault::FieldCount},
        {"# note\n\nx,50,150,5,.9", 3, PriceRuleFault::FromNotNumber},
        {"0,5o,150,5,.9", 1, PriceRuleFault::ToNotNumber},
        {"50,50,150,5,.9", 1, PriceRuleFault::ToNotAboveFrom},
        {"0,50,-1,5,.9", 1, PriceRuleFault::PercentNotNumber},
        {"0,50,150,five,.9", 1, PriceRuleFault::AddNotNumber},
        {"0,50,150,5,.8", 1, PriceRuleFault::UnknownEnding},
        {"0,50,150,5,.9\r\n40,60,100,0,int", 2, PriceRuleFault::Overlap},
        {"50,,100,0,int\n0,51,100,0,int", 2, PriceRuleFault::Overlap},
        {"min,abc", 1, PriceRuleFault::MinimumNotNumber},
        {"min,1\nmin,2", 2, PriceRuleFault::MinimumTwice},
    };
    for (const auto &c : cases) {
        const PriceRulesRead read = ParsePriceRules(QString::fromUtf8(c.text));
        EXPECT_FALSE(read.rules.has_value()) << c.text;
        EXPECT_EQ(read.line, c.line) << c.text;
        EXPECT_EQ(read.fault, c.fault) << c.text;
    }
    // A band's upper bound is exclusive, so a band that starts exactly at 50 may follow one that
    // ends at 50.
    const PriceRulesRead adjoining = ParsePriceRules(u"0,50,100,0,int\n50,,100,0,int");
    EXPECT_TRUE(adjoining.rules.has_value());
    EXPECT_EQ(PriceRulesReadText({std::nullopt, 3, PriceRuleFault::Overlap}),
              QStringLiteral("价格规则第3行有误：价格区间与前面的行重叠"));
}

TEST(PriceRules, FileRoundTripIsGbkWithCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("price.txt"));
    const PriceRules rules = Rules(kExample);
    ASSERT_TRUE(WritePriceRulesFile(path, rules));
    const QByteArray expected = TextToGbk(QStringLiteral("# 价格规则\r\n0,50,150,5,.9\r\n50,,120,0,9\r\nmin,9.9\r\n"));
    EXPECT_EQ(ReadBytes(path), expected);
    // The file read returns a refusal text, which is empty on success, alongside the parse result.
    const PriceRulesFile again = ReadPriceRulesFile(path);
    ASSERT_TRUE(again.refusal.isEmpty());
    ASSERT_TRUE(again.read.rules.has_value());
    EXPECT_EQ(PriceRulesText(*again.read.rules), PriceRulesText(rules));
    EXPECT_EQ(again.read.rules->bands.size(), 2u);

    // A file one byte over the limit is refused, and so is a missing file.
    WriteBytes(path, QByteArray(kMaxPriceRulesBytes + 1, '#'));
    EXPECT_FALSE(ReadPriceRulesFile(path).refusal.isEmpty());
    EXPECT_FALSE(ReadPriceRulesFile(dir.filePath(QStringLiteral("none.txt"))).refusal.isEmpty());
}
