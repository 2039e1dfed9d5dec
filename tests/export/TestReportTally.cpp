/*
 * Tests the per-item tally behind the run report. TallyingReading wraps an ItemReading and marks a
 * ReportField as filled when the answer it passes on holds a value. SetReason picks one
 * FailureReason and detail from a position's fetch failure and facts. PositionTallyWord and
 * PositionTallyFromWord turn a tally into one journal word and back. ReportTally sums positions
 * into a RunReport with fill rates and warnings. CannedReading returns fixed answers, so each
 * check controls exactly what the page gave.
 */
#include "export/ReportTally.h"
#include "sources/ItemPageExtraction.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A reading that answers what it is told to.
class CannedReading : public ItemReading
{
public:
    QString OwnTitle() override { return title; }
    QString LocationAnswer() override { return location; }
    PictureLists Pictures(UploadLayout) override { return lists; }
    ItemSkus Skus(const ExportOptions &) override { return skus; }
    QString Description() override { return description; }
    // Returns nothing, so no particulars are ever counted from this reading.
    ItemParticulars FoodSafetySizeAndAliases(const PictureLists &) override { return {}; }
    RouteColumns Columns(const ColumnRequest &) override { return columns; }
    std::optional<QString> SellingPoint() override { return std::nullopt; }
    // The failure set on a case passes through to the tally's fetchFailure and fetchStatus.
    ReadingFailure FirstFailure() const override { return failure; }

    QString title;
    QString location;
    PictureLists lists;
    ItemSkus skus;
    QString description;
    RouteColumns columns;
    ReadingFailure failure;
};

// Every stage of an item, as ExportItem asks for them.
PositionTally ReadWhole(ItemReading &inner, const QString &listTitle, bool openPlatform)
{
    // Asks the stages in the order ExportItem does. The page's own title is asked for only when
    // the list has none, and Tally is read after every stage.
    TallyingReading reading(inner, listTitle, openPlatform);
    if (listTitle.isEmpty())
        (void)reading.OwnTitle();
    (void)reading.LocationAnswer();
    (void)reading.Pictures(UploadLayout::V5);
    (void)reading.Skus(ExportOptions());
    (void)reading.Description();
    (void)reading.Columns(ColumnRequest());
    return reading.Tally();
}

QString ApiRow(const QString &category, const QString &price, const QString &stock, const QString &properties)
{
    // Holds 46 empty columns. Only title, category (1), price (7), stock (9) and properties (27)
    // are set; the rest stay empty.
    QStringList columns(46);
    columns[0] = QStringLiteral("标题");
    columns[1] = category;
    columns[7] = price;
    columns[9] = stock;
    columns[27] = properties;
    return columns.join(QLatin1Char('\t'));
}

} // namespace

TEST(PositionTallyWord, GoesThroughTheJournalAsItWas)
{
    PositionTally tally;
    tally.Set(ReportField::Title, true);
    tally.Set(ReportField::DescriptionPictures, true);
    tally.reason = FailureReason::HttpStatus;
    // The detail holds both a space and a comma, so the encoding must hide both: the word has no
    // space, and its parts are comma-separated.
    tally.detail = QStringLiteral("500 ,x");
    tally.picturesStored = 7;
    tally.picturesFailed = 2;
    tally.picturesLeftRemote = 3;
    const QByteArray word = PositionTallyWord(tally);
    EXPECT_FALSE(word.contains(' '));
    const std::optional<PositionTally> back = PositionTallyFromWord(word);
    ASSERT_TRUE(back);
    // Compares the whole filled set at once, covering Title and DescriptionPictures.
    EXPECT_EQ(back->filled, tally.filled);
    EXPECT_EQ(back->reason, tally.reason);
    EXPECT_EQ(back->detail, tally.detail);
    EXPECT_EQ(back->picturesStored, 7);
    EXPECT_EQ(back->picturesFailed, 2);
    EXPECT_EQ(back->picturesLeftRemote, 3);

    // A default tally must survive the round trip too, still with no reason.
    const PositionTally plain;
    const std::optional<PositionTally> none = PositionTallyFromWord(PositionTallyWord(plain));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->reason);
}

TEST(PositionTallyWord, RefusesWhatIsNotOne)
{
    // The refused words show that a word has six comma-separated parts, so five or seven are
    // refused. Also refused are the empty word, a first part "zz" or "fffff", an unknown reason
    // name "lost", and a count that is negative or not a number; "-" stands for no reason.
    for (const char *word : {"", "1,-,,0,0", "1,-,,0,0,0,0", "zz,-,,0,0,0", "fffff,-,,0,0,0", "1,lost,,0,0,0",
                             "1,-,,0,-1,0", "1,-,,0,x,0"})
        EXPECT_FALSE(PositionTallyFromWord(word)) << word;
}

TEST(SetReason, NamesWhatKeptTheItemFromItsRow)
{
    const struct {
        StepOutcome outcome;
        FetchFailure fetched;
        int status;
        bool title;
        bool description;
        int picturesFailed;
        std::optional<FailureReason> reason;
        const char *detail;
    } cases[] = {
        {StepOutcome::Failed, FetchFailure::Status, 500, false, false, 0, FailureReason::HttpStatus, "500"},
        {StepOutcome::Failed, FetchFailure::TimedOut, 0, false, false, 0, FailureReason::Timeout, ""},
        {StepOutcome::Failed, FetchFailure::Blocked, 200, false, false, 0, FailureReason::Blocked, "200"},
        {StepOutcome::Failed, FetchFailure::SizeCap, 200, false, false, 0, FailureReason::TooLarge, "4096"},
        {StepOutcome::Failed, FetchFailure::Network, 0, false, false, 0, FailureReason::Network, ""},
        // An empty answer says nothing of its own: the item lacked its title.
        {StepOutcome::Failed, FetchFailure::Empty, 200, false, true, 0, FailureReason::NoTitle, ""},
        {StepOutcome::Failed, FetchFailure::None, 0, true, false, 0, FailureReason::NoDescription, ""},
        {StepOutcome::Failed, FetchFailure::None, 0, true, true, 0, FailureReason::WriteFailed, ""},
        {StepOutcome::Written, FetchFailure::None, 0, true, true, 2, FailureReason::PictureMissing, ""},
        // A request that failed but was made good by another leaves a sound row alone.
        {StepOutcome::Written, FetchFailure::TimedOut, 0, true, true, 0, std::nullopt, ""},
        {StepOutcome::Blank, FetchFailure::Status, 500, false, false, 0, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        PositionTally tally;
        tally.fetchFailure = c.fetched;
        tally.fetchStatus = c.status;
        tally.picturesFailed = c.picturesFailed;
        PositionFacts facts;
        facts.outcome = c.outcome;
        facts.titleGiven = c.title;
        facts.descriptionGiven = c.description;
        facts.sizeLimit = 4096;
        SetReason(tally, facts);
        // Labels each case by its fetch failure and the step outcome as a number.
        const QString label = FetchFailureText(c.fetched) + QLatin1Char(' ') + QString::number(int(c.outcome));
        EXPECT_EQ(tally.reason, c.reason) << label.toStdString();
        EXPECT_EQ(tally.detail, QString::fromLatin1(c.detail)) << label.toStdString();
    }
}

TEST(TallyingReading, CountsWhatTheItemPagesGaveButNotTheirStandIns)
{
    CannedReading found;
    found.title = QStringLiteral("标题");
    found.lists.main = QStringLiteral("a.jpg");
    found.skus.skuList = QStringLiteral("1:2::3;");
    found.skus.stockTotal = QStringLiteral("12");
    found.description = QStringLiteral("<p>描述</p>");
    found.columns.category = QStringLiteral("50010850");
    found.columns.price = QStringLiteral("99.5");
    found.columns.location = QStringLiteral("浙江杭州");
    found.columns.properties = QStringLiteral("20000:1");
    const PositionTally whole = ReadWhole(found, QString(), false);
    // The nine fields the canned answers supply must all count as filled.
    for (ReportField field : {ReportField::Title, ReportField::Category, ReportField::Price, ReportField::Stock,
                              ReportField::Location, ReportField::MainPictures, ReportField::Skus,
                              ReportField::Properties, ReportField::Description})
        EXPECT_TRUE(whole.Has(field)) << ReportFieldName(field).toStdString();
    // Only the main picture list is set, so property pictures stay unfilled.
    EXPECT_FALSE(whole.Has(ReportField::PropertyPictures));

    // What the page did not give: a price of "0", a stock of "0", blanks.
    CannedReading bare;
    // A price of "0" and a main list of only whitespace both count as not given.
    bare.columns.price = QStringLiteral("0");
    bare.lists.main = QStringLiteral(" \t");
    bare.failure = {FetchFailure::Status, 503};
    const PositionTally empty = ReadWhole(bare, QString(), false);
    // 0 means no field counted at all.
    EXPECT_EQ(empty.filled, 0U);
    EXPECT_EQ(empty.fetchFailure, FetchFailure::Status);
    EXPECT_EQ(empty.fetchStatus, 503);
    // The list's own title counts without the page's.
    EXPECT_TRUE(ReadWhole(bare, QStringLiteral("列表标题"), false).Has(ReportField::Title));
}

TEST(TallyingReading, ReadsTheOpenPlatformsRowColumns)
{
    CannedReading api;
    api.location = QStringLiteral("<city>杭州</city><state>浙江</state>");
    // Two quote characters make an empty list, which does not count.
    api.skus.skuList = QStringLiteral("\"\"");
    api.columns.fromOpenPlatform = true;
    // The stock column is left empty, so Stock must not count.
    api.columns.rowAnswer = ApiRow(QStringLiteral("16"), QStringLiteral("88.00"), QString(), QStringLiteral("1:2"));
    // The list title is given, so OwnTitle is never asked.
    const PositionTally tally = ReadWhole(api, QStringLiteral("标题"), true);
    EXPECT_TRUE(tally.Has(ReportField::Category));
    EXPECT_TRUE(tally.Has(ReportField::Price));
    EXPECT_FALSE(tally.Has(ReportField::Stock));
    EXPECT_TRUE(tally.Has(ReportField::Properties));
    EXPECT_TRUE(tally.Has(ReportField::Location));
    EXPECT_FALSE(tally.Has(ReportField::Skus)); // quoted, but empty
}

TEST(ReportTally, LeavesStepsWithoutTalliesOutOfTheFillRates)
{
    ExportOptions options;
    options.layout = UploadLayout::Auction;
    ReportTally tally;
    tally.Start(QDateTime(QDate(2026, 3, 1), QTime(8, 0)), false, options, 9);
    PositionTally sound;
    for (int i = 0; i < kReportFieldCount; ++i)
        sound.Set(ReportField(i), true);
    PositionTally priceless = sound;
    priceless.Set(ReportField::Price, false);
    // Four positions an earlier part of the run journalled without tallies.
    for (int i = 0; i < 4; ++i)
        tally.Add(QStringLiteral("old%1").arg(i), StepOutcome::Written, std::nullopt);
    tally.Add(QStringLiteral("a"), StepOutcome::Written, sound);
    tally.Add(QStringLiteral("b"), StepOutcome::Written, priceless);
    tally.Add(QStringLiteral("c"), StepOutcome::Written, priceless);
    tally.Add(QStringLiteral("d"), StepOutcome::Written, priceless);
    // A blank step is neither a row nor a failure, even with a full tally.
    tally.Add(QStringLiteral("e"), StepOutcome::Blank, sound);
    // A past-bound entry adds one failure with reason PastBound.
    tally.AddPastBound({QStringLiteral("f")});
    const RunReport report = tally.Finish(QDateTime(QDate(2026, 3, 1), QTime(9, 0)), true);
    // 4 old positions plus a to d give 8 rows; e is blank and f is past the bound.
    EXPECT_EQ(report.rows, 8);
    EXPECT_EQ(report.tried, 8);
    EXPECT_EQ(report.pastBound, 1);
    EXPECT_EQ(report.layout, QStringLiteral("auction"));
    EXPECT_EQ(report.route, QStringLiteral("page"));
    EXPECT_TRUE(report.stopped);
    // Price is measured over the 4 tallied written rows a to d only.
    EXPECT_EQ(ReportFieldOf(report, ReportField::Price), 4);
    const std::vector<ReportWarning> warnings = ReportWarnings(report);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings.at(0).field, ReportField::Price);
    // Price is filled in a alone, 1 of 4, which is under half. Four is enough to warn.
    EXPECT_EQ(warnings.at(0).filled, 1);
    EXPECT_EQ(warnings.at(0).of, 4);
    EXPECT_EQ(warnings.at(0).rulePage, ItemPageExtractor::kItemRulesPage);
    // The only failure is f; the blank e adds none.
    ASSERT_EQ(report.failures.size(), 1U);
    EXPECT_EQ(report.failures.at(0).reason, FailureReason::PastBound);
}

TEST(ReportRulePages, NameThePageOrTheMethodOfTheRoute)
{
    // false selects the item-page route, whose fields name the rule page each is read from.
    const auto page = ReportRulePages(false);
    EXPECT_EQ(page.at(int(ReportField::Price)), QStringLiteral("getsp46.htm"));
    EXPECT_EQ(page.at(int(ReportField::MainPictures)), QStringLiteral("getsp46.htm"));
    EXPECT_EQ(page.at(int(ReportField::Description)), QStringLiteral("copy_zzcsv60.htm"));
    EXPECT_EQ(page.at(int(ReportField::Stock)), QStringLiteral("copy_zzcsv60.htm"));
    // On the other route, every field names the same method instead of a page.
    for (const QString &name : ReportRulePages(true))
        EXPECT_EQ(name, QStringLiteral("taobao.item.get"));
}
