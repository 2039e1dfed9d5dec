/*
 * Table-driven cases check the helpers that turn a page or API item into export columns: title and
 * folder cleaning, location splitting, price and stock adjustment, the column rules of both input
 * modes, property alias widths and size codes. Each record starts from StartColumns, either empty
 * for page mode or split from a tab-joined answer for API mode. It then goes through the setters
 * or ApplyColumnRules, and the results are read back by column index.
 */
#include "export/ItemRecordBuilder.h"
#include "export/PropertyAliases.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Page-mode record with no answer text; after ApplyColumnRules it reads back as 51 columns, as the
// postage loop below checks.
ItemRecord PageRecord()
{
    ItemRecord record;
    StartColumns(record, false, QString());
    return record;
}

ItemRecord ApiRecord(const QStringList &answers)
{
    ItemRecord record;
    // StartColumns splits the answer on tabs, so joining with tabs lands each entry at its own
    // index; the result is 46 columns however many entries there are.
    StartColumns(record, true, answers.join(QLatin1Char('\t')));
    return record;
}

} // namespace

TEST(ItemRecordBuilder, TitleLosesCommasAndMiddleDotsAndFolderTitleLosesUnsafeCharacters)
{
    struct Case { const char16_t *title; const char16_t *exportTitle; const char16_t *folder; };
    // ExportTitle turns a comma into a space and drops the middle dot. FolderTitle then strips
    // backslash, slash, colon, pipe, star, angle brackets, hash, ampersand, double quote and tab,
    // and puts an underscore before a bare "." or ".." but not before "a..b". Empty stays empty.
    const Case cases[] = {
        {u"新款,春装·连衣裙", u"新款 春装连衣裙", u"新款春装连衣裙"},
        {u"a\\b/c:d|e*f<g#h>i&j\"k\tl", u"a\\b/c:d|e*f<g#h>i&j\"k\tl", u"abcdefghijkl"},
        {u"..", u"..", u"_.."},
        {u".", u".", u"_."},
        {u"a..b", u"a..b", u"a..b"},
        {u"", u"", u""},
    };
    for (const Case &c : cases) {
        const QString title = ExportTitle(QString::fromUtf16(c.title));
        EXPECT_EQ(title, QString::fromUtf16(c.exportTitle));
        EXPECT_EQ(FolderTitle(title), QString::fromUtf16(c.folder)) << title.toStdString();
    }
    // Only the first 58 characters make the folder name, before anything goes.
    const QString longTitle = QString(57, QLatin1Char('x')) + QStringLiteral("/yz");
    // longTitle has 60 characters; the first 58 are the 57 x's and the slash, and dropping the
    // slash leaves 57 x's, so y and z never count.
    EXPECT_EQ(FolderTitle(longTitle), QString(57, QLatin1Char('x')));
}

TEST(ItemRecordBuilder, PageLocationSplitsProvinceAndCity)
{
    struct Case { const char16_t *page; const char16_t *own; const char16_t *state; const char16_t *city; };
    // A blank page location falls back to 广东 and 深圳; otherwise it splits into province and city,
    // with three-character provinces included and 上海 filling both. An own location overrides only
    // when it holds a slash, splitting at the first one, so a/b/c gives a and b/c, while 江苏南京 is
    // ignored.
    const Case cases[] = {
        {u"", u"", u"广东", u"深圳"},
        {u"  ", u"", u"广东", u"深圳"},
        {u"浙江杭州", u"", u"浙江", u"杭州"},
        {u"上海", u"", u"上海", u"上海"},
        {u"内蒙古包头", u"", u"内蒙古", u"包头"},
        {u"黑龙江哈尔滨", u"", u"黑龙江", u"哈尔滨"},
        {u"浙江杭州", u"江苏/南京", u"江苏", u"南京"},
        {u"浙江杭州", u"江苏南京", u"浙江", u"杭州"},
        {u"浙江杭州", u"a/b/c", u"a", u"b/c"},
    };
    for (const Case &c : cases) {
        ItemRecord record = PageRecord();
        SetPageLocation(record, QString::fromUtf16(c.page));
        SetOwnLocation(record, QString::fromUtf16(c.own));
        EXPECT_EQ(record.Column(4), QString::fromUtf16(c.state));
        EXPECT_EQ(record.Column(5), QString::fromUtf16(c.city));
    }
}

TEST(ItemRecordBuilder, ApiLocationTakesEachTagOnlyWhenItCloses)
{
    ItemRecord record = PageRecord();
    record.columns[4] = QStringLiteral("old4");
    record.columns[5] = QStringLiteral("old5");
    // Only the city tag closes here, so only column 5 changes.
    SetApiLocation(record, QStringLiteral("<city>杭州</city><state>浙江"));
    EXPECT_EQ(record.Column(5), QStringLiteral("杭州"));
    EXPECT_EQ(record.Column(4), QStringLiteral("old4"));
    // A closing tag before any opening one is skipped; the pair after it sets column 4.
    SetApiLocation(record, QStringLiteral("</state><state>江苏</state>"));
    EXPECT_EQ(record.Column(4), QStringLiteral("江苏"));
}

TEST(ItemRecordBuilder, PriceAdjustmentRoundsHalfAwayFromZero)
{
    struct Case { bool on; const char *percent; const char *decimals; const char *price; const char *expected; };
    // 10 at 110% is 11, written with two decimals; 10.5 at 0 decimals and 2.25 at 1 decimal round
    // their halves up to 11 and 2.3; 3 at 50% is 1.5, giving 2. A non-numeric price or percent, or
    // the option off, leaves the text unchanged.
    const Case cases[] = {
        {true, "110", "2", "10", "11.00"},
        {true, "100", "0", "10.5", "11"},
        {true, "100", "1", "2.25", "2.3"},
        {true, "50", "0", "3", "2"},
        {true, "100", "0", "abc", "abc"},
        {true, "x", "0", "10.5", "10.5"},
        {false, "110", "2", "10", "10"},
    };
    for (const Case &c : cases) {
        ExportOptions options;
        options.priceAdjust = c.on;
        options.percentText = QString::fromLatin1(c.percent);
        options.decimalsText = QString::fromLatin1(c.decimals);
        EXPECT_EQ(AdjustedPrice(QString::fromLatin1(c.price), options), QString::fromLatin1(c.expected)) << c.price;
    }
}

TEST(ItemRecordBuilder, ApiAnswerBecomesColumnsWithTheirRules)
{
    QStringList answer(46);
    answer[0] = QStringLiteral("api title");
    answer[1] = QStringLiteral("50010850");
    answer[3] = QStringLiteral("second");
    answer[6] = QStringLiteral("fixed");
    answer[7] = QStringLiteral("99.5");
    answer[9] = QStringLiteral("37");
    answer[11] = QStringLiteral("buyer");
    answer[12] = QStringLiteral("8");
    answer[17] = QStringLiteral("True");
    answer[18] = QStringLiteral("true");
    answer[27] = QStringLiteral("20000:1");
    answer[39] = QStringLiteral("13021751");
    answer[40] = QStringLiteral("XK-01");
    answer[41] = QStringLiteral("A/B:C|D");
    answer[43] = QStringLiteral("x");
    ItemRecord record = ApiRecord(answer);
    ASSERT_EQ(record.columns.size(), 46);

    RecordInputs in;
    in.apiMode = true;
    in.title = QStringLiteral("标题");
    in.description = QStringLiteral("<p>说\"明</p>");
    in.pictureColumn = QStringLiteral("ab:1:0:|;");
    in.skuList = QStringLiteral("\"\"");
    in.propertyAliases = QStringLiteral("1627207:28341:红");
    in.locationAnswer = QStringLiteral("<city>杭州</city><state>浙江</state>");
    ExportOptions options;
    options.layout = UploadLayout::V5;
    options.postageId = QStringLiteral("12345");
    options.shopCategories = QStringLiteral(",11,12,");
    // Columns mix the answer with the inputs and options: the input title replaces the answer's,
    // shop categories and postage id come from the options, and the location comes from the
    // input's tagged text.
    ApplyColumnRules(record, in, options);

    const auto col = [&](int n) { return record.Column(n); };
    EXPECT_EQ(col(0), QStringLiteral("标题"));
    EXPECT_EQ(col(1), QStringLiteral("50010850"));
    EXPECT_EQ(col(2), QStringLiteral(",11,12,"));
    // Answer words become codes here: second gives 3, fixed gives 1 in column 6, buyer gives 1 in
    // column 11.
    EXPECT_EQ(col(3), QStringLiteral("3"));
    EXPECT_EQ(col(4), QStringLiteral("浙江"));
    EXPECT_EQ(col(5), QStringLiteral("杭州"));
    EXPECT_EQ(col(6), QStringLiteral("1"));
    EXPECT_EQ(col(7), QStringLiteral("99.5"));
    EXPECT_EQ(col(8), QStringLiteral("0"));
    EXPECT_EQ(col(9), QStringLiteral("37"));
    EXPECT_EQ(col(11), QStringLiteral("1"));
    EXPECT_EQ(col(12), QStringLiteral("8")); // an own template keeps the answer's fees
    EXPECT_EQ(col(17), QStringLiteral("0")); // "True" is not "true"
    EXPECT_EQ(col(18), QStringLiteral("1"));
    EXPECT_EQ(col(20), QStringLiteral("1"));
    // The description is quoted with its inner quote doubled, the CSV way; column 42's aliases are
    // quoted too, while the SKU list stays as given.
    EXPECT_EQ(col(25), QStringLiteral("\"<p>说\"\"明</p>\""));
    EXPECT_EQ(col(27), QStringLiteral("20000:1;"));
    EXPECT_EQ(col(30), QStringLiteral("12345"));
    EXPECT_EQ(col(36), QStringLiteral("ab:1:0:|;"));
    EXPECT_EQ(col(38), QStringLiteral("\"\""));
    // Columns 39 and 40 gain a leading comma, column 27 a trailing semicolon, and column 41 loses
    // its slash, colon and pipe.
    EXPECT_EQ(col(39), QStringLiteral(",13021751"));
    EXPECT_EQ(col(40), QStringLiteral(",XK-01"));
    EXPECT_EQ(col(41), QStringLiteral("ABCD"));
    EXPECT_EQ(col(42), QStringLiteral("\"1627207:28341:红\""));
    EXPECT_EQ(col(43), QStringLiteral("1"));
}

TEST(ItemRecordBuilder, StockAndPostageRules)
{
    struct Case { bool api; bool adjust; const char *box; const char *answer; const char *total; const char *expected; };
    // In API mode with the option on, a numeric box is rewritten as a number, so 050 gives 50 and
    // 12.50 gives 12.5, and a non-number gives 100; with it off the answer's 37 stays. In page
    // mode a total of 0 gives 100 and a total of 12 is written.
    const Case cases[] = {
        {true, true, "250", "37", "0", "250"},
        {true, true, "050", "37", "0", "50"},
        {true, true, "12.50", "37", "0", "12.5"},
        {true, true, "abc", "37", "0", "100"},
        {true, false, "250", "37", "0", "37"},
        {false, false, "250", "", "0", "100"},
        {false, false, "250", "", "12", "12"},
    };
    for (const Case &c : cases) {
        ItemRecord record = c.api ? ApiRecord(QStringList(46)) : PageRecord();
        record.columns[9] = QString::fromLatin1(c.answer);
        RecordInputs in;
        in.apiMode = c.api;
        in.stockTotal = QString::fromLatin1(c.total);
        ExportOptions options;
        options.stockAdjust = c.adjust;
        options.stockText = QString::fromLatin1(c.box);
        ApplyColumnRules(record, in, options);
        EXPECT_EQ(record.Column(9), QString::fromLatin1(c.expected)) << c.box << " " << c.answer;
    }

    // A template id of two characters counts as none: fixed fees, and the
    // payer column says the seller pays in the layout's own way.
    for (UploadLayout layout : {UploadLayout::V4, UploadLayout::V5}) {
        ItemRecord record = PageRecord();
        ExportOptions options;
        options.layout = layout;
        // The padded id counts as two characters, so the fixed fees fill columns 12 to 14 in both
        // layouts.
        options.postageId = QStringLiteral(" 12 ");
        ApplyColumnRules(record, RecordInputs(), options);
        EXPECT_EQ(record.Column(30), QString());
        EXPECT_EQ(record.Column(11), layout == UploadLayout::V4 ? QStringLiteral("1") : QStringLiteral("2"));
        EXPECT_EQ(record.columns.mid(12, 3), QStringList({"15", "20", "15"}));
        EXPECT_EQ(record.columns.size(), 51);
    }
}

TEST(ItemRecordBuilder, PagePriceTakesThePromotionOnlyWhenAskedAndAboveZero)
{
    struct Case { bool promoOn; const char *promo; const char *expected; };
    // With page price 88, the promotion text is used as written only when the option is on and it
    // is above 0.
    const Case cases[] = {{true, "59.00", "59.00"}, {true, "0", "88"}, {false, "59.00", "88"}, {true, "-1", "88"}};
    for (const Case &c : cases) {
        ItemRecord record = PageRecord();
        RecordInputs in;
        in.pagePrice = QStringLiteral("88");
        in.promotionalPrice = QString::fromLatin1(c.promo);
        ExportOptions options;
        options.promoPrice = c.promoOn;
        ApplyColumnRules(record, in, options);
        EXPECT_EQ(record.Column(7), QString::fromLatin1(c.expected));
    }
}

TEST(ItemRecordBuilder, ShortOrLongRowAnswersGiveFortySixColumns)
{
    ItemRecord shortRecord;
    // Two fields pad out to 46; fifty tabs make 51 fields, cut to 46.
    StartColumns(shortRecord, true, QStringLiteral("a\tb"));
    EXPECT_EQ(shortRecord.columns.size(), 46);
    EXPECT_EQ(shortRecord.Column(1), QStringLiteral("b"));
    ItemRecord longRecord;
    StartColumns(longRecord, true, QString(50, QLatin1Char('\t')));
    EXPECT_EQ(longRecord.columns.size(), 46);
}

TEST(PropertyAliases, FiveWideAliasesAreCutToTheirShare)
{
    // Five aliases of 60 units: each gets 50.
    QStringList pieces;
    for (int i = 0; i < 5; ++i)
        pieces << QStringLiteral("1627207:%1:").arg(i) + QString(60, QLatin1Char('a'));
    const QStringList cut = AliasesWithinBudget(pieces.join(QLatin1Char(';'))).split(QLatin1Char(';'));
    ASSERT_EQ(cut.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cut.at(i), QStringLiteral("1627207:%1:").arg(i) + QString(50, QLatin1Char('a')));

    // A wide character that would cross the budget costs one unit: 49.
    const QString mixed = QStringLiteral("a") + QString(30, QChar(0x7EA2));
    // A wide character costs two units: a plus 24 of them is 49, and a 25th would make 51, past
    // 50; 25 wide characters alone make exactly 50 and all fit.
    EXPECT_EQ(FitWidth(mixed, 50), QStringLiteral("a") + QString(24, QChar(0x7EA2)));
    EXPECT_EQ(FitWidth(QString(30, QChar(0x7EA2)), 50), QString(25, QChar(0x7EA2)));
    // Narrow aliases stay as they are.
    EXPECT_EQ(AliasesWithinBudget(QStringLiteral("1:2:红色;3:4:蓝色")), QStringLiteral("1:2:红色;3:4:蓝色"));
}

TEST(PropertyAliases, SizeCodesFromThePageOrBuiltIn)
{
    // With no page text, built-in codes replace both 20549 values, and 1:2, with no code, passes
    // through.
    EXPECT_EQ(ApplySizeCodes(QString(), QStringLiteral("20549:72380707;20549:103189693;1:2")),
              QStringLiteral("20549:29542;20549:28388;1:2"));
    const QString page = QStringLiteral("更换尺码#1:2#1:9#3:4#3:8#tail");
    // Pieces numbered from 1: "更换尺码" -> "1:2", "1:9" -> "3:4", "3:8" -> nothing.
    EXPECT_EQ(ApplySizeCodes(page, QStringLiteral("1:9;3:8;更换尺码")), QStringLiteral("3:4;;1:2"));
    QString tooLong = QStringLiteral("更换尺码");
    for (int i = 0; i < 91; ++i)
        tooLong += QStringLiteral("#x");
    // The text splits on # into 93 pieces; the page is then not used and x comes back as it went
    // in.
    EXPECT_EQ(ApplySizeCodes(tooLong + QStringLiteral("#"), QStringLiteral("x")), QStringLiteral("x"));
}

// With the price rules on, a price in a band takes the band's rule whatever
// the percentage says; a price in no band takes the percentage only when the
// adjustment is on and its boxes hold numbers. The ending "none" writes the
// decimals box's digits even with the adjustment off.
TEST(ItemRecordBuilder, PriceRulesComeBeforeThePercentage)
{
    const PriceRulesRead read = ParsePriceRules(u"10,20,110,0,none\n20,30,100,1,int");
    ASSERT_TRUE(read.rules);
    struct Case { bool on; const char *percent; const char *decimals; const char *price; const char *expected; };
    // 15 lies in the first band: at 110% it is 16.5, written with the decimals box's digits, and a
    // non-numeric box rounds it to 17. 40 lies in neither band.
    const Case cases[] = {
        {false, "100", "2", "15", "16.50"},  // in a band, adjustment off
        {true, "50", "1", "15", "16.5"},     // in a band: the percentage is not applied on top
        {true, "50", "1", "25.2", "27"},
        {true, "50", "1", "40", "20.0"},     // in no band: the percentage
        {false, "50", "1", "40", "40"},      // in no band, adjustment off: as it is
        {true, "x", "1", "40", "40"},        // the percent box holds no number
        {true, "50", "x", "15", "17"},       // nor the decimals box: "none" writes none
        {true, "50", "1", "面议", "面议"},
    };
    for (const Case &c : cases) {
        ExportOptions options;
        options.usePriceRules = true;
        options.priceRules = *read.rules;
        options.priceAdjust = c.on;
        options.percentText = QString::fromLatin1(c.percent);
        options.decimalsText = QString::fromLatin1(c.decimals);
        EXPECT_EQ(AdjustedPrice(QString::fromUtf8(c.price), options), QString::fromUtf8(c.expected))
            << c.price << " " << c.percent << "% " << c.decimals;
        // The same options with the rules off are today's percentage.
        options.usePriceRules = false;
        // With usePriceRules off the rules must have no effect, so each row is matched against
        // options that never held them.
        ExportOptions plain;
        plain.priceAdjust = c.on;
        plain.percentText = options.percentText;
        plain.decimalsText = options.decimalsText;
        EXPECT_EQ(AdjustedPrice(QString::fromUtf8(c.price), options), AdjustedPrice(QString::fromUtf8(c.price), plain));
    }
}
