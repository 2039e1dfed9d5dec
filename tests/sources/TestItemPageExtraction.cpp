/*
 * Tests the item page extractor at four levels. Pure helpers come first: GBK width, cutting to a
 * width, date reading and picture address lists. Next, ExtractWithRules runs on seeded random
 * pages and is held against the copy-at-each-step readings in namespace reference, then on 5 MB
 * pages to check completeness and bounded output. Last come hand-made and published rule pages
 * served by marketsim, read through ExtractItemField. Each fixture builds ProgramState, then a
 * WebClient from its Web(), then an extractor holding both, in that order, since the later objects
 * take the earlier ones by reference.
 */
#include "sources/ItemPageExtraction.h"
#include "sources/ItemPageFields.h"
#include "sources/ItemPagePictures.h"
#include "sources/TextWidth.h"

#include "MarketSimSuite.h"
#include "core/TextHelpers.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Fixtures inject this through SetToday, so fields that fall back to today's date give kTodayText.
const QDate kToday(2026, 5, 7);
const QString kTodayText = QStringLiteral("2026-05-07");

// Hex digest of the UTF-8 bytes, lower case as toHex writes it. Picture entries of layouts 4 and 5
// start with it.
QString Md5Lower(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A rule page in the numbered-value format with the sign of the item rules.
QByteArray RuleText(const QList<QPair<int, QString>> &entries)
{
    // Writes the fixed leading text and "#99#", then each value followed by its slot number
    // between '#' marks. For example {{32, "<b>"}} appends "<b>#32#".
    QString text = QStringLiteral("找商品内容#99#");
    for (const auto &[slot, value] : entries)
        text += value + QLatin1Char('#') + QString::number(slot) + QLatin1Char('#');
    return text.toUtf8();
}

// Parses exactly the text a served rule page would carry, so the large-page tests get the same
// slot values without a server. found is set by hand.
RulePage RulesOf(const QList<QPair<int, QString>> &entries)
{
    RulePage rules;
    rules.found = true;
    rules.values = ParseNumberedValues(QString::fromUtf8(RuleText(entries)), ItemPageExtractor::kRuleSlots);
    return rules;
}

// A field as the tests ask for it, with a label for the messages.
struct Asked
{
    // One field request: the field, its picture layout, and a label for SCOPED_TRACE and failure
    // messages.
    PageField field;
    PictureLayout layout;
    const char *label;
};

const Asked kTitle{PageField::Title, PictureLayout::Plain, "title"};
const Asked kSellingPoint{PageField::SellingPoint, PictureLayout::Plain, "selling point"};
const Asked kPrice{PageField::Price, PictureLayout::Plain, "price"};
const Asked kDates{PageField::Dates, PictureLayout::Plain, "dates"};
const Asked kShopCategories{PageField::ShopCategories, PictureLayout::Plain, "shop categories"};
const Asked kLocation{PageField::Location, PictureLayout::Plain, "location"};
const Asked kCategory{PageField::Category, PictureLayout::Plain, "category"};
const Asked kMain{PageField::MainPictures, PictureLayout::Plain, "main pictures"};
const Asked kMain4{PageField::MainPictures, PictureLayout::V4, "main pictures 4.x"};
const Asked kMain5{PageField::MainPictures, PictureLayout::V5, "main pictures 5.x"};
const Asked kProps{PageField::PropertyPictures, PictureLayout::Plain, "property pictures"};
const Asked kProps4{PageField::PropertyPictures, PictureLayout::V4, "property pictures 4.x"};
const Asked kProps5{PageField::PropertyPictures, PictureLayout::V5, "property pictures 5.x"};
const Asked kValues{PageField::PropertyValues, PictureLayout::Plain, "property values"};

// The layout character of the plain reading below.
QChar LayoutCode(PictureLayout layout)
{
    // Maps V5 to '5', V4 to '4' and every other layout to '0', the characters
    // reference::PropertyPictures compares with.
    return layout == PictureLayout::V5 ? QLatin1Char('5') : layout == PictureLayout::V4 ? QLatin1Char('4')
                                                                                         : QLatin1Char('0');
}

} // namespace

// ---------------------------------------------------------------------------
// Width helpers and dates: pure functions.

TEST(ItemTextWidth, CountsGbkBytes)
{
    // The width is the GBK byte count: one per ASCII character and two per Han character, so
    // "白色M码" is 2+2+1+2 = 7. A character GBK cannot write counts as one "?" byte, and the zero
    // character counts as 2.
    const struct {
        QString text;
        int width;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc 123"), 7},
        {QStringLiteral("中文"), 4},
        {QStringLiteral("白色M码"), 7},
        {QStringLiteral("（大）"), 6},           // full-width brackets are two bytes
        {QStringLiteral("€"), 1},               // one byte in the code page
        {QStringLiteral("™®"), 2},              // not in the code page: "?" each
        {QString(QChar(0)), 2},                 // a single byte, but the zero byte
        {QStringLiteral("\U0001F600"), 2},      // two halves the code page cannot write
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextWidth(c.text), c.width) << c.text.toStdString();
}

TEST(ItemTextWidth, CutToWidth)
{
    // The result never exceeds the limit and a wide character is never split. With
    // "abcdefghijklmno中x", 15 + 2 = 17 crosses 16, and the expected result drops a narrow
    // character so that "中" still fits at width 16.
    const struct {
        QString text;
        int limit;
        QString expected;
    } cases[] = {
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 16, QStringLiteral("abcdefghijklmnop")},
        {QStringLiteral("short"), 16, QStringLiteral("short")},
        {QStringLiteral("中文中文中文中文中文"), 16, QStringLiteral("中文中文中文中文")},
        // Fifteen narrow then a wide one: width 17, so the narrow character
        // before the wide one goes.
        {QStringLiteral("abcdefghijklmno中x"), 16, QStringLiteral("abcdefghijklmn中")},
        // A wide character before the crossing one: the crossing one goes.
        {QStringLiteral("abcdefghijklm中中x"), 16, QStringLiteral("abcdefghijklm中")},
        {QStringLiteral("中"), 1, QString()},
        {QStringLiteral("a中"), 2, QStringLiteral("中")},
        {QStringLiteral("abc"), 0, QString()},
        {QString(), 16, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CutToWidth(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

TEST(ItemDates, ReadsDatesWithOrWithoutTime)
{
    // Accepted: '-', '/', '.' or the year/month/day characters, one- or two-digit month and day,
    // an optional time with or without seconds, and surrounding blanks. Rejected: mixed
    // separators, two-digit years, impossible days, hour 24, trailing text and words.
    const struct {
        const char16_t *text;
        QDate date; // invalid: not a date
    } cases[] = {
        {u"2026-10-01", QDate(2026, 10, 1)},
        {u"2026/1/5", QDate(2026, 1, 5)},
        {u"2026.10.01", QDate(2026, 10, 1)},
        {u"2026年10月1日", QDate(2026, 10, 1)},
        {u"2026-10-01 08:30", QDate(2026, 10, 1)},
        {u"2026-10-01 8:30:15", QDate(2026, 10, 1)},
        {u" 2026-10-01 ", QDate(2026, 10, 1)},
        {u"2026-02-30", QDate()},
        {u"2026-10-01 24:00", QDate()},
        {u"2026-10/01", QDate()},
        {u"26-10-01", QDate()},
        {u"2026-10-01x", QDate()},
        {u"", QDate()},
        {u"明天", QDate()},
    };
    for (const auto &c : cases) {
        const auto date = ReadDate(QString::fromUtf16(c.text));
        EXPECT_EQ(date.has_value(), c.date.isValid()) << QString::fromUtf16(c.text).toStdString();
        // The value is compared only when both sides hold a date; a mismatch in presence is
        // already reported above.
        if (date && c.date.isValid()) {
            EXPECT_EQ(*date, c.date);
        }
    }
}

TEST(PictureAddresses, ThumbnailSuffixesComeOff)
{
    // The three markers are passed in. The output is each address found between start and end,
    // each followed by a tab, so an empty address still gives "\t".
    const QString li = QStringLiteral("<li>");
    const QString src = QStringLiteral("src=\"");
    const QString quote = QStringLiteral("\"");
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("<li><img src=\"http://p/a.jpg_60x60.jpg\"></li>"), QStringLiteral("http://p/a.jpg\t")},
        {QStringLiteral("<li><img src=\"http://p/b.png_50x50.jpg\"></li>"), QStringLiteral("http://p/b.png\t")},
        {QStringLiteral("<li><img src=\"http://p/c.gif_60x60.jpg\"></li>"), QStringLiteral("http://p/c.gif\t")},
        // The larger picture of the newer thumbnails, whatever follows.
        {QStringLiteral("<li><img src=\"http://p/d-pic.png_60x60q90.jpg\"></li>"),
         QStringLiteral("http://p/d-pic.png_460x460q90.jpg\t")},
        {QStringLiteral("<li><img src=\"http://p/e-pic.png_40x40.jpg\"></li>"),
         QStringLiteral("http://p/e-pic.png_310x310.jpg\t")},
        // Cut before the last "jpg_".
        {QStringLiteral("<li><img src=\"http://p/jpg_dir/f.jpg_60x60.jpg\"></li>"), QStringLiteral("http://p/jpg_dir/f.jpg\t")},
        {QStringLiteral("<li><img src=\"http://p/g.png\"></li>"), QStringLiteral("http://p/g.png\t")},
        // An item without start or end marker gives nothing; the next one counts.
        {QStringLiteral("<li>no picture</li><li><img src=\"x.jpg\"></li>"), QStringLiteral("x.jpg\t")},
        {QStringLiteral("<li><img src=\"unclosed"), QString()},
        {QStringLiteral("<li><img src=\"\"></li>"), QStringLiteral("\t")},
        {QStringLiteral("   "), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PictureAddressList(c.text, li, src, quote), c.expected) << c.text.toStdString();
    // Without a first marker there is nothing to look for.
    EXPECT_EQ(PictureAddressList(cases[0].text, QString(), src, quote), QString());
    // The address is not passed over: with "<li" also inside it, the second
    // pass starts inside the first address.
    EXPECT_EQ(PictureAddressList(QStringLiteral("<li>[a<li>[b]]"), li, QStringLiteral("["), QStringLiteral("]")),
              QStringLiteral("a<li>[b\tb\t"));
}

// ---------------------------------------------------------------------------
// Plain readings of the loops, written the way the steps read, to hold the
// position-keeping loops of the extractor against.

namespace reference {

// Every slot read in the reference functions goes through here, so they read RulePage::Slot
// exactly as the extractor sees it.
QString Slot(const RulePage &rules, int n)
{
    return rules.Slot(n);
}

// Plain reading of property pictures and names. The area runs from slot 14 to slot 15, or to the
// page end. Blocks start after each slot 19 and end at slot 38 or the area end. Each block yields
// a key, a name and a picture. The result is the picture list, "***", then the "key:name;" list.
QString PropertyPictures(const QString &page, const RulePage &r, QChar layout)
{
    if (IsBlank(page))
        return QString();
    const qsizetype at = FindMarker(page, Slot(r, 14));
    if (at < 0)
        return QString();
    // The area starts one character after where slot 14 begins, not after its whole text.
    QString w = page.mid(at + 1);
    const qsizetype cut = FindMarker(w, Slot(r, 15));
    if (cut >= 0)
        w = w.left(cut);
    QString pictures, names, key;
    // An empty slot 19 would match at every position without moving on, so the loop is not entered
    // and only "***" comes back.
    if (Slot(r, 19).isEmpty())
        return QStringLiteral("***");
    while (FindMarker(w, Slot(r, 19)) >= 0) {
        // Each pass drops everything up to and including the non-empty slot 19 text, so w shrinks
        // and the loop ends.
        w = w.mid(FindMarker(w, Slot(r, 19)) + Slot(r, 19).size());
        const qsizetype end = FindMarker(w, Slot(r, 38));
        const QString block = end >= 0 ? w.left(end) : w;
        const qsizetype skip = FindMarker(block, Slot(r, 39));
        if (skip >= 0) {
            // A block holding the skip marker jumps w to four characters past where that marker
            // starts, clamped to w's length. It adds no name or picture and keeps the current key.
            w = w.mid(qMin(skip + 1 + 3, w.size()));
            continue;
        }
        const qsizetype k = FindMarker(block, Slot(r, 24));
        // The key changes only when the block holds slot 24; otherwise the key of the block before
        // carries over, as the hand-made test with 1627207:28320 shows.
        if (k >= 0)
            key = block.left(k);
        QString name = ExtractMarked(block, Slot(r, 25), Slot(r, 20), Slot(r, 21));
        // Only names wider than 16 lose their bracketed spans first. "特别宽松的加大加肥（孕妇可穿）款" becomes
        // "特别宽松的加大加肥款", width 20, then is cut to "特别宽松的加大加", width 16.
        if (TextWidth(name) > 16) {
            name = RemoveSpan(name, QStringLiteral("("), QStringLiteral(")"));
            name = RemoveSpan(name, QStringLiteral("（"), QStringLiteral("）"));
        }
        name = CutToWidth(name, 16);
        // The name is kept only if it is non-empty after CleanField, but the uncleaned name is
        // what gets written.
        if (!CleanField(name).isEmpty())
            names += key + QLatin1Char(':') + name + QLatin1Char(';');
        QString picture = ExtractMarked(block, Slot(r, 16), Slot(r, 17), Slot(r, 18));
        if (picture.contains(QStringLiteral("jpg_")))
            picture = picture.left(picture.indexOf(QStringLiteral("jpg_"))) + QStringLiteral("jpg");
        // A block with no picture still adds its name above; only the picture entry is skipped.
        if (CleanField(picture).isEmpty())
            continue;
        // Layout 5 puts the digest, ":2:0:", the key and "|" before the address; layout 4 uses
        // ":1:0:" instead; plain gives the bare address.
        if (layout == QLatin1Char('5'))
            pictures += Md5Lower(picture) + QStringLiteral(":2:0:") + key + QLatin1Char('|');
        else if (layout == QLatin1Char('4'))
            pictures += Md5Lower(picture) + QStringLiteral(":1:0:") + key + QLatin1Char('|');
        pictures += picture + QLatin1Char(';');
    }
    return pictures + QStringLiteral("***") + names;
}

// Plain reading of property values. The list starts after slot 40 or, failing that, slot 41, and
// must end at slot 42, or nothing comes back. It is flattened, unescaped, then read item by item
// from slot 43.
QString PropertyValues(const QString &page, const RulePage &r)
{
    if (IsBlank(page))
        return QString();
    QString marker = Slot(r, 40);
    qsizetype at = FindMarker(page, marker);
    if (at < 0) {
        marker = Slot(r, 41);
        at = FindMarker(page, marker);
    }
    if (at < 0)
        return QString();
    // Here the whole start marker is skipped, unlike the one-character step of property pictures.
    QString w = page.mid(at + marker.size());
    const qsizetype end = FindMarker(w, Slot(r, 42));
    if (end < 0)
        return QString();
    w = w.left(end);
    // Line breaks and tabs go first, so the tab that ends each value in the result stays the only
    // tab.
    w.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char('\t'));
    w.replace(QStringLiteral("\\/"), QStringLiteral("/"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&middot;"), QStringLiteral("."))
        .replace(QStringLiteral("&times;"), QStringLiteral("×"))
        .replace(QStringLiteral("&beta;"), QStringLiteral("β"))
        .replace(QStringLiteral("&le;"), QStringLiteral("≤"));
    // Numeric references are decoded only when "&#" appears. "&nbsp;" is in neither step, so it
    // stays in the values.
    if (w.contains(QStringLiteral("&#")))
        w = DecodeNumericRefs(w);
    // An empty slot 43 would never move the loop on, so it gives nothing.
    if (IsBlank(w) || Slot(r, 43).isEmpty())
        return QString();
    QString result;
    while (FindMarker(w, Slot(r, 43)) >= 0) {
        w = w.mid(FindMarker(w, Slot(r, 43)) + Slot(r, 43).size());
        // p44 and p45 are one past where slots 44 and 45 begin, or 0 when missing. For w =
        // "\"x\">名:v</li>", p44 is 4 and p45 is 8, so mid(4, 3) gives "名:v". A missing end makes
        // p45 0 and no value.
        const qsizetype p44 = FindMarker(w, Slot(r, 44)) + 1;
        const qsizetype p45 = FindMarker(w, Slot(r, 45)) + 1;
        if (p45 > p44)
            result += w.mid(p44, p45 - p44 - 1) + QLatin1Char('\t');
    }
    return result;
}

} // namespace reference

// Random small pages and rule pages from a handful of pieces that make the
// markers meet, overlap, go missing and come out empty or blank.
class RandomPages : public ::testing::Test
{
protected:
    // The extractor is given rules directly through ExtractWithRules, so the state here needs no
    // app folder.
    void SetUp() override
    {
        state = std::make_unique<ProgramState>(QString());
        web = std::make_unique<WebClient>(state->Web());
        extractor = std::make_unique<ItemPageExtractor>(*web, *state);
    }

    QString Piece()
    {
        // The pieces include marker-like tags, quotes, both kinds of brackets, "jpg_", entities, a
        // numeric reference, and names longer than 16 to reach the width cut.
        static const QStringList pieces = {
            QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("\""),
            QStringLiteral(" "), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("（"), QStringLiteral("）"),
            QStringLiteral("中文"), QStringLiteral("jpg_"), QStringLiteral("\t"), QStringLiteral("ab"),
            QStringLiteral("&gt;"), QStringLiteral("&#20013;"), QStringLiteral("x.jpg_30.jpg"),
            QStringLiteral("abcdefghijklmnopq"), QStringLiteral("很长的名字很长的名字"), QStringLiteral("["),
            QStringLiteral("]"), QStringLiteral("|"), QStringLiteral("{"), QStringLiteral("}"),
            QStringLiteral("（大）"), QStringLiteral("(小)"), QStringLiteral("款("), QStringLiteral(")码"),
        };
        return pieces.at(random.bounded(int(pieces.size())));
    }

    // Mostly one piece; sometimes two, empty or a blank one.
    QString Marker()
    {
        // Of 20 kinds: 0–1 empty (10%), 2 a blank (5%), 3–5 two pieces (15%), and the rest one
        // piece.
        const int kind = random.bounded(20);
        if (kind < 2)
            return QString();
        if (kind == 2)
            return QStringLiteral(" ");
        return kind < 6 ? Piece() + Piece() : Piece();
    }

    // Slots not listed stay empty strings from the resize.
    RulePage Rules(const QList<int> &entries)
    {
        RulePage rules;
        rules.values.resize(ItemPageExtractor::kRuleSlots);
        for (int slot : entries)
            rules.values[slot] = Marker();
        return rules;
    }

    // The markers of `order` one after the other, now and then one left
    // out and noise put between them; kRun stands for a run of pieces.
    static constexpr int kRun = -1;
    // kRun adds 0 to 7 pieces. Any other slot gets a noise piece before it 30% of the time and is
    // left out leaveOutPercent of the time.
    QString Sequence(const RulePage &rules, const QList<int> &order, int leaveOutPercent)
    {
        QString text;
        for (int slot : order) {
            if (slot == kRun) {
                for (int n = random.bounded(8); n > 0; --n)
                    text += Piece();
                continue;
            }
            if (random.bounded(100) < 30)
                text += Piece();
            if (random.bounded(100) >= leaveOutPercent)
                text += rules.Slot(slot);
        }
        return text;
    }

    // Noise, the opening markers, up to four items, the closing markers.
    QString Page(const RulePage &rules, const QList<int> &opening, const QList<int> &item, const QList<int> &closing)
    {
        // Opening markers go missing 10% of the time, item markers 15% and closing markers 50%, so
        // unclosed areas are common.
        QString text = Piece() + Sequence(rules, opening, 10);
        const int items = random.bounded(5);
        for (int i = 0; i < items; ++i)
            text += Sequence(rules, item, 15);
        return text + Sequence(rules, closing, 50) + Piece();
    }

    // A fixed seed gives the same pages on every run, so the page and slots printed on failure
    // reproduce it.
    QRandomGenerator random{20260507};
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    std::unique_ptr<ItemPageExtractor> extractor;
};

TEST_F(RandomPages, PropertyPicturesAgreeWithThePlainReading)
{
    const QList<int> entries = {14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 38, 39};
    int names = 0;
    int pictures = 0;
    // 50,000 rule pages, each checked in all three layouts.
    for (int i = 0; i < 50000; ++i) {
        const RulePage rules = Rules(entries);
        // Now and then an item that is to be skipped.
        const QList<int> item = random.bounded(4) == 0
            ? QList<int>{19, 24, 39, 25, 20, kRun, 21, 38}
            : QList<int>{19, 24, 25, 20, kRun, 21, 16, 17, kRun, 18, 38};
        const QString page = Page(rules, {14}, item, {15});
        for (const Asked &field : {kProps, kProps4, kProps5}) {
            const QString expected = reference::PropertyPictures(page, rules, LayoutCode(field.layout));
            ASSERT_EQ(extractor->ExtractWithRules(page, field.field, rules, field.layout), expected)
                << "page: " << page.toStdString() << "\nslots: " << rules.values.join(QLatin1Char('|')).toStdString();
            // Counts results with names (not ending in "***") and with pictures (not starting with
            // it), to show the comparisons are not mostly empty.
            names += !expected.endsWith(QStringLiteral("***")) && !expected.isEmpty();
            pictures += !expected.startsWith(QStringLiteral("***")) && !expected.isEmpty();
        }
    }
    // The pieces do make names and pictures often enough to compare.
    EXPECT_GT(names, 1000);
    EXPECT_GT(pictures, 1000);
}

TEST_F(RandomPages, PropertyValuesAgreeWithThePlainReading)
{
    const QList<int> entries = {40, 41, 42, 43, 44, 45};
    int found = 0;
    for (int i = 0; i < 50000; ++i) {
        const RulePage rules = Rules(entries);
        // The start marker is 40 or 41 at random, so the fallback start is exercised.
        const QString page = Page(rules, {random.bounded(2) ? 40 : 41}, {43, 44, kRun, 45}, {42});
        const QString expected = reference::PropertyValues(page, rules);
        ASSERT_EQ(extractor->ExtractWithRules(page, PageField::PropertyValues, rules), expected)
            << "page: " << page.toStdString() << "\nslots: " << rules.values.join(QLatin1Char('|')).toStdString();
        found += !expected.isEmpty();
    }
    EXPECT_GT(found, 1000);
}

// ---------------------------------------------------------------------------
// Large pages: every block and item of 5 MB is found, also when the end
// markers never come. (bench_page_fields times these extractions at two
// sizes: the loops keep positions instead of copying the rest of the page.)

class LargePages : public RandomPages
{
protected:
    QString Extract(const QString &page, const Asked &field, const RulePage &rules)
    {
        return extractor->ExtractWithRules(page, field.field, rules, field.layout);
    }

    // Plain 'x' filler holds none of the markers, so it only adds length between matches.
    static QString Filler(qsizetype size)
    {
        return QString(size, QLatin1Char('x'));
    }

    static constexpr int kMatches = 10000;
    static constexpr qsizetype kFiller = 480; // 10,000 blocks of about 500: 5 MB
};

TEST_F(LargePages, PropertyPictureBlocks)
{
    // Rules use slots 14, 15, 19, 38, 39, 24, 25, 20, 21, 16 and 18. The skip marker never occurs
    // on the page, so all 10,000 blocks are read.
    const RulePage rules = RulesOf({{14, QStringLiteral("id=\"K\"")}, {15, QStringLiteral("<dl class=\"end")},
                                    {19, QStringLiteral("data-value=\"")}, {38, QStringLiteral("</li>")},
                                    {39, QStringLiteral("skip-me")}, {24, QStringLiteral("\"")},
                                    {25, QStringLiteral("<a")}, {20, QStringLiteral("<span>")},
                                    {21, QStringLiteral("</span>")}, {16, QStringLiteral("url(")},
                                    {18, QStringLiteral(")")}});
    QString page = QStringLiteral("<div id=\"K\">");
    for (int i = 0; i < kMatches; ++i) {
        // In block i the key is "1:i" (the text before the closing quote). The picture loses its
        // thumbnail suffix to end in "i.jpg", and the name is "色i".
        page += QStringLiteral("<li data-value=\"1:%1\"><a style=\"url(http://p/%1.jpg_30x30.jpg)\"><span>色%1</span>")
                    .arg(i)
                + Filler(kFiller) + QStringLiteral("</a></li>");
    }
    page += QStringLiteral("<dl class=\"end\">");
    const QString result = Extract(page, kProps, rules);
    const QStringList parts = result.split(QStringLiteral("***"));
    ASSERT_EQ(parts.size(), 2);
    // Each block adds one ';' to each part: one picture and one name.
    EXPECT_EQ(parts[0].count(QLatin1Char(';')), kMatches);
    EXPECT_EQ(parts[1].count(QLatin1Char(';')), kMatches);
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("http://p/0.jpg;http://p/1.jpg;")));
    EXPECT_TRUE(parts[1].endsWith(QStringLiteral("1:9999:色9999;")));
}

TEST_F(LargePages, PropertyPictureBlocksWithoutEndMarkers)
{
    // No block ends, no name or picture is ever closed: every block is the
    // whole rest of the page, and every search inside it fails.
    const RulePage rules = RulesOf({{14, QStringLiteral("id=\"K\"")}, {15, QStringLiteral("<dl class=\"end")},
                                    {19, QStringLiteral("data-value=\"")},
                                    {38, QStringLiteral("</li>")}, {39, QStringLiteral("skip-me")},
                                    {24, QStringLiteral("\"")}, {25, QStringLiteral("<a")},
                                    {20, QStringLiteral("<span>")}, {21, QStringLiteral("</span>")},
                                    {16, QStringLiteral("url(")}, {18, QStringLiteral(")")}});
    QString page = QStringLiteral("<div id=\"K\">");
    // No block has "</li>", no name has "</span>" and no picture has ")", so every block runs to
    // the page end and all picture and name searches inside fail.
    for (int i = 0; i < kMatches; ++i)
        page += QStringLiteral("data-value=\"1:%1\"<a<span>url(").arg(i) + Filler(kFiller);
    EXPECT_EQ(Extract(page, kProps, rules), QStringLiteral("***"));

    // The same with one far end to every name: the names run to the end of
    // the page, where their brackets close.
    page += QStringLiteral(")</span>");
    // The replace leaves no "url(" on the page, so parts[0] stays empty. Each name now reads "名("
    // plus the rest of the page up to the one "</span>" at the end. That is wider than 16, so the
    // "(" … ")" span goes and "名" is left.
    const QString result = Extract(page.replace(QStringLiteral("<span>url("), QStringLiteral("<span>名(")), kProps4, rules);
    const QStringList parts = result.split(QStringLiteral("***"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QString());
    EXPECT_EQ(parts[1].count(QLatin1Char(';')), kMatches);
    // The bracket takes all the rest of the name away.
    EXPECT_TRUE(parts[1].startsWith(QStringLiteral("1:0:名;1:1:名;"))) << parts[1].left(40).toStdString();
}

TEST_F(LargePages, PropertyValueItems)
{
    const RulePage rules = RulesOf({{40, QStringLiteral("<ul class=\"attributes-list\">")}, {42, QStringLiteral("</ul>")},
                                    {43, QStringLiteral("<li title=")}, {44, QStringLiteral(">")},
                                    {45, QStringLiteral("</li>")}});
    QString page = QStringLiteral("<ul class=\"attributes-list\">");
    for (int i = 0; i < kMatches; ++i)
        page += QStringLiteral("<li title=\"&nbsp;v%1\">名%1:&nbsp;v%1</li>").arg(i) + Filler(kFiller);
    page += QStringLiteral("</ul>");
    const QString values = Extract(page, kValues, rules);
    EXPECT_EQ(values.count(QLatin1Char('\t')), kMatches);
    EXPECT_TRUE(values.startsWith(QStringLiteral("名0:&nbsp;v0\t名1:&nbsp;v1\t")));

    // Items that never close give no values.
    page.replace(QStringLiteral("</li>"), QStringLiteral("<br>"));
    // With no "</li>", slot 45 is never found, p45 is 0, and no item yields a value.
    EXPECT_EQ(Extract(page, kValues, rules), QString());
}

TEST_F(LargePages, MainPictureItems)
{
    // Slot 10 starts the list and slot 22 ends it; slot 11 starts an item, and slots 12 and 13
    // bound the address.
    const RulePage rules = RulesOf({{10, QStringLiteral("<ul id=\"T\"")}, {22, QStringLiteral("</ul>")},
                                    {11, QStringLiteral("<li")}, {12, QStringLiteral("src=\"")},
                                    {13, QStringLiteral("\"")}});
    QString page = QStringLiteral("<ul id=\"T\">");
    for (int i = 0; i < kMatches; ++i)
        page += QStringLiteral("<li><img src=\"http://p/%1.jpg_50x50.jpg\">").arg(i) + Filler(kFiller) + QStringLiteral("</li>");
    page += QStringLiteral("</ul>");
    const QString list = Extract(page, kMain5, rules);
    EXPECT_EQ(list.count(QLatin1Char(';')), kMatches);
    const QString last = QStringLiteral("http://p/9999.jpg");
    // A layout 5 main picture entry is the digest, ":1:", the item index, ":|" and the address, so
    // item 9999 is the last.
    EXPECT_TRUE(list.endsWith(Md5Lower(last) + QStringLiteral(":1:9999:|") + last + QLatin1Char(';')));

    // Items without an address, all the way down.
    page.replace(QStringLiteral("src=\""), QStringLiteral("alt=\""));
    // With "alt=\"" in place of "src=\"", no item has an address start, and the result is empty.
    EXPECT_EQ(Extract(page, kMain, rules), QString());
}

// Markers that make every block or item reread what the one before it read
// (found by fuzzing): a run of letters, each one starting a block or an item
// whose picture, key or address runs to the one ")" at the end. The lists
// would grow with the square of the page; they stop at about half a million
// characters.
TEST_F(LargePages, OverlappingStretchesKeepTheListsBounded)
{
    // Every 'v' starts a block or item running to the one ")". Copying each would give about
    // 40,000 × 40,001 / 2 ≈ 800 million characters, far beyond the bound checked below.
    const QString page = QStringLiteral("<p") + QString(40000, QLatin1Char('v')) + QStringLiteral(")");
    const QString mark = QStringLiteral("v"), close = QStringLiteral(")"), start = QStringLiteral("<p"),
                  until = QStringLiteral("</ul>");
    struct Case
    {
        Asked field;
        QList<QPair<int, QString>> markers;
    };
    const Case cases[] = {
        // Property pictures: value marker, a block end and a skip marker the
        // page never holds, picture end.
        {kProps5, {{14, start}, {15, until}, {19, mark}, {38, until}, {39, until}, {18, close}}},
        // Property names, each led by a key that runs to the end.
        {kProps, {{14, start}, {15, until}, {19, mark}, {38, until}, {39, until}, {24, close}, {21, close}}},
        // Main pictures: item and start marker, address end.
        {kMain5, {{10, start}, {22, until}, {11, mark}, {12, mark}, {13, close}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field.label);
        const QString list = Extract(page, c.field, RulesOf(c.markers));
        // More than 40,000 shows the stretches are still read; under 1 MiB shows the reread text
        // is bounded.
        EXPECT_GT(list.size(), 40000);
        EXPECT_LT(list.size(), 1024 * 1024);
    }
}

// ---------------------------------------------------------------------------
// Hand-made pages with rule pages of their own, served by marketsim.

class HandMadePages : public MarketSimSuite
{
protected:
    static void SetUpTestSuite()
    {
        // The suite's sim also serves place/second.htm with a delivery address, the second page of
        // the location test.
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("place/second.htm"),
                        QStringLiteral("{\"deliveryDO\":{\"deliveryAddress\":\"内蒙古呼和浩特\"}}").toUtf8());
        });
    }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        // Both bases point at a folder no test writes to, so no rules are found until UseRules
        // publishes some.
        state = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        state->RulesBase = sim->RulesBase() + QStringLiteral("missing/");
        state->FallbackRulesBase = sim->RulesBase() + QStringLiteral("missing/");
        web = std::make_unique<WebClient>(state->Web());
        extractor = std::make_unique<ItemPageExtractor>(*web, *state);
        extractor->SetToday([] { return kToday; });
    }

    // Publishes a rule page under its own folder and points the rules base at it.
    void UseRules(const QList<QPair<int, QString>> &entries)
    {
        // The static counter gives each rule page a folder of its own across the whole suite, so
        // later pages never overwrite earlier ones.
        const QString folder = QStringLiteral("r%1").arg(++folders);
        // The extractor requests kavrel/getsp46.htm under the rules base, as NoRulePage's request
        // log shows.
        rules->Write(folder + QStringLiteral("/kavrel/getsp46.htm"), RuleText(entries));
        state->RulesBase = sim->RulesBase() + folder + QLatin1Char('/');
    }

    QString Field(const QString &page, const Asked &field)
    {
        return extractor->ExtractItemField(page, field.field, field.layout);
    }

    QStringList Requests()
    {
        // Each logged request becomes "path?query", for comparing which pages were asked for.
        QStringList list;
        for (const QJsonValue &entry : sim->Log()) {
            const QJsonObject o = entry.toObject();
            list << o.value(QStringLiteral("path")).toString() + QLatin1Char('?') + o.value(QStringLiteral("query")).toString();
        }
        return list;
    }

    static inline int folders = 0;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    std::unique_ptr<ItemPageExtractor> extractor;
};

TEST_F(HandMadePages, TitleSuffixes)
{
    // Slots 8 and 1 bound the first title block and 9 and 5 the second. Slots 2 and 3 are removed
    // from the first, and 6 from the second.
    UseRules({{8, QStringLiteral("<h1>")}, {1, QStringLiteral("</h1>")}, {2, QStringLiteral("【包邮】")},
              {3, QStringLiteral("[热卖]")}, {9, QStringLiteral("<title>")}, {5, QStringLiteral("</title>")},
              {6, QStringLiteral("-天猫Tmall.com")}});
    const struct {
        const char16_t *h1;
        const char16_t *title;
        const char16_t *expected;
    } cases[] = {
        {u"连衣裙 - 淘宝网", u"", u"连衣裙"},
        {u"连衣裙-淘宝网", u"", u"连衣裙"},
        {u"連衣裙 淘寶網", u"", u"連衣裙"},
        {u"连衣裙-globalmall.invalid天猫国际", u"", u"连衣裙"},
        // The suffix in the middle stays, and so does a lone "天猫国际".
        {u"淘宝网 连衣裙", u"", u"淘宝网 连衣裙"},
        {u"连衣裙天猫国际", u"", u"连衣裙天猫国际"},
        // Removed texts go wherever they are; the title is not cleaned.
        {u"【包邮】连衣裙[热卖] ", u"", u"连衣裙 "},
        // A blank title block: the second markers, with their own removals.
        {u"  ", u"连衣裙-天猫Tmall.com", u"连衣裙"},
        {u"", u"连衣裙 - 淘宝网", u"连衣裙"},
        // References are decoded before the suffix is looked at.
        {u"&#36830;&#34915;&#35033; - &#28120;&#23453;&#32593;", u"", u"连衣裙"},
    };
    for (const auto &c : cases) {
        QString page = QStringLiteral("<title>") + QString::fromUtf16(c.title) + QStringLiteral("</title>");
        // The h1 block is added when h1 is non-empty or the title is empty. So the case with an
        // empty h1 and a title has no h1 block at all, while a blank h1 is still present.
        if (*c.h1 || *c.title == 0)
            page += QStringLiteral("<h1>") + QString::fromUtf16(c.h1) + QStringLiteral("</h1>");
        EXPECT_EQ(Field(page, kTitle), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.h1).toStdString();
    }
}

TEST_F(HandMadePages, SellingPoint)
{
    UseRules({{65, QStringLiteral("id=\"sub\"")}, {70, QStringLiteral("class=\"hd\"")}, {69, QStringLiteral("</div>")},
              {66, QStringLiteral("<p")}, {67, QStringLiteral(">")}, {68, QStringLiteral("</p>")}});
    // Slots 65 and 70 are two block starts, 69 the block end, and 66–68 the paragraph start, the
    // text start and the end. Quotes, tabs and surrounding blanks are trimmed, as the second case
    // shows.
    const struct {
        const char16_t *page;
        const char16_t *expected;
    } cases[] = {
        {u"<div id=\"sub\"><p>显瘦  百搭   通勤</p></div>", u"显瘦百搭 通勤"},
        {u"<div class=\"hd\"><h1>T</h1><p class=\"n\"> \t\"卖点\" </p></div>", u"卖点"},
        // The character after the marker is skipped: here it is the "<".
        {u"<div id=\"sub\"<p>卖点</p></div>", u""},
        // Only up to the end marker of the block.
        {u"<div id=\"sub\"></div><p>别处</p>", u""},
        {u"<p>卖点</p>", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(QString::fromUtf16(c.page), kSellingPoint), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.page).toStdString();
}

TEST_F(HandMadePages, PriceFallbacks)
{
    // The three price blocks are tried in order and the first that reads as a number wins. Text, a
    // range and an empty block fall through, and none gives "0".
    UseRules({{32, QStringLiteral("<p1>")}, {34, QStringLiteral("</p1>")}, {35, QStringLiteral("<p2>")},
              {37, QStringLiteral("</p2>")}, {62, QStringLiteral("<p3>")}, {64, QStringLiteral("</p3>")}});
    const struct {
        const char16_t *page;
        const char16_t *expected;
    } cases[] = {
        {u"<p1>99.00</p1><p2>12.50</p2>", u"99.00"},
        {u"<p1>价格面议</p1><p2>12.50</p2>", u"12.50"},
        {u"<p1>139.00-149.00</p1><p2></p2><p3>8</p3>", u"8"},
        {u"<p1> 3.5 </p1>", u"3.5"},
        {u"<p1>\"7\"</p1>", u"7"},
        {u"<p1>a</p1><p2>b</p2><p3>c</p3>", u"0"},
        {u"no price at all", u"0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(QString::fromUtf16(c.page), kPrice), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.page).toStdString();
}

TEST_F(HandMadePages, ProductionDates)
{
    // The output is first date, '#', second date, keeping the date text as found, time included. A
    // date that is missing or impossible becomes today's text. With no "至" at all, both become
    // today's date.
    UseRules({{55, QStringLiteral("<li class=\"d\">")}, {56, QStringLiteral("生产日期：")}, {57, QStringLiteral("至")},
              {58, QStringLiteral("</li>")}});
    const struct {
        const char16_t *page;
        QString expected;
    } cases[] = {
        {u"<li class=\"d\">生产日期：2026-10-01 至 2026-10-20</li>", QStringLiteral("2026-10-01#2026-10-20")},
        {u"<li class=\"d\">生产日期：2026-10-01 08:00 至 2026/10/20</li>", QStringLiteral("2026-10-01 08:00#2026/10/20")},
        // Only the first date is there.
        {u"<li class=\"d\">生产日期：2026-10-01 至 不详</li>", QStringLiteral("2026-10-01#") + kTodayText},
        {u"<li class=\"d\">生产日期：2026-10-01</li>", kTodayText + QLatin1Char('#') + kTodayText},
        {u"<li class=\"d\">生产日期：2026-02-30 至 2026-10-20</li>", kTodayText + QStringLiteral("#2026-10-20")},
        {u"<li>no dates</li>", kTodayText + QLatin1Char('#') + kTodayText},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(QString::fromUtf16(c.page), kDates), c.expected) << QString::fromUtf16(c.page).toStdString();
}

TEST_F(HandMadePages, MainPictureLayouts)
{
    UseRules({{10, QStringLiteral("<ul id=\"thumbs\"")}, {22, QStringLiteral("</ul>")}, {11, QStringLiteral("<li")},
              {12, QStringLiteral("src=\"")}, {13, QStringLiteral("\"")}});
    const QString page = QStringLiteral(
        "<img src=\"http://p/booth.jpg_400x400.jpg\"><ul id=\"thumbs\">"
        "<li><img src=\"http://p/a.jpg_50x50.jpg\"></li><li><img src=\"http://p/b.png_50x50.jpg\"></li></ul>"
        "<ul><li><img src=\"http://p/other.jpg\"></li></ul>");
    const QString a = QStringLiteral("http://p/a.jpg");
    const QString b = QStringLiteral("http://p/b.png");
    // Only items inside the thumbs list count; the picture before it and the list after it are
    // left out. Layout 4 writes ":0:i:|" and layout 5 ":1:i:|" with i the item index.
    EXPECT_EQ(Field(page, kMain), a + QLatin1Char(';') + b + QLatin1Char(';'));
    EXPECT_EQ(Field(page, kMain4),
              Md5Lower(a) + QStringLiteral(":0:0:|") + a + QLatin1Char(';') + Md5Lower(b) + QStringLiteral(":0:1:|") + b
                  + QLatin1Char(';'));
    EXPECT_EQ(Field(page, kMain5),
              Md5Lower(a) + QStringLiteral(":1:0:|") + a + QLatin1Char(';') + Md5Lower(b) + QStringLiteral(":1:1:|") + b
                  + QLatin1Char(';'));
    // The 600x600 option names the larger picture after the address; the
    // digest stays that of the address.
    extractor->SetMainPicture600(true);
    EXPECT_EQ(Field(page, kMain5),
              Md5Lower(a) + QStringLiteral(":1:0:|") + a + QStringLiteral("_600x600.jpg;") + Md5Lower(b)
                  + QStringLiteral(":1:1:|") + b + QStringLiteral("_600x600.jpg;"));
    // The 600x600 option changes only layout 5; layout 4 is as before.
    EXPECT_EQ(Field(page, kMain4),
              Md5Lower(a) + QStringLiteral(":0:0:|") + a + QLatin1Char(';') + Md5Lower(b) + QStringLiteral(":0:1:|") + b
                  + QLatin1Char(';'));
    // Without slot 10's marker there is no list, so there is nothing.
    EXPECT_EQ(Field(QStringLiteral("<ul><li><img src=\"http://p/a.jpg\"></li></ul>"), kMain), QString());
}

TEST_F(HandMadePages, PropertyPicturesAndNames)
{
    UseRules({{14, QStringLiteral("id=\"sku\"")}, {15, QStringLiteral("<dl class=\"amount")},
              {19, QStringLiteral("data-value=\"")}, {38, QStringLiteral("</li>")}, {39, QStringLiteral("size-chart")},
              {24, QStringLiteral("\"")}, {25, QStringLiteral("<a")}, {20, QStringLiteral("<span>")},
              {21, QStringLiteral("</span>")}, {16, QStringLiteral("url(")}, {18, QStringLiteral(")")}});
    const QString page = QStringLiteral(
        "<li data-value=\"0:0\"><span>before the area</span></li>"
        "<div id=\"sku\">"
        "<li data-value=\"1627207:28320\"><a style=\"url(http://p/c1.jpg_30x30.jpg)\"><span>白色</span></a></li>"
        // No key marker in this block: the key of the block before stays.
        "<li data-value=\"1627207:28332><a style=url(http://p/c2.png)><span>浅灰色</span></a></li>"
        "<li data-value=\"size-chart\" class=\"size-chart\"><a><span>尺码对照表</span></a></li>"
        "<li data-value=\"20509:28314\"><a><span>XL(加大码，建议体重140斤以上)</span></a></li>"
        "<li data-value=\"20509:28315\"><a><span>特别宽松的加大加肥（孕妇可穿）款</span></a></li>"
        "<li data-value=\"20509:28316\"><a><span> \t </span></a></li>"
        "</div><dl class=\"amount\"><li data-value=\"9:9\"><a><span>after the area</span></a></li>");
    const QString c1 = QStringLiteral("http://p/c1.jpg");
    const QString c2 = QStringLiteral("http://p/c2.png");
    // The blocks before and after the area are left out. The second block has no quote, so its key
    // is the first block's. The size-chart block is skipped, the long names lose their brackets
    // and are cut, and the blank name is dropped.
    const QString names = QStringLiteral("1627207:28320:白色;1627207:28320:浅灰色;20509:28314:XL;"
                                         "20509:28315:特别宽松的加大加;");
    EXPECT_EQ(Field(page, kProps), c1 + QLatin1Char(';') + c2 + QStringLiteral(";***") + names);
    // Both pictures carry the key 1627207:28320, the second one inherited.
    EXPECT_EQ(Field(page, kProps4), Md5Lower(c1) + QStringLiteral(":1:0:1627207:28320|") + c1 + QLatin1Char(';')
                                         + Md5Lower(c2) + QStringLiteral(":1:0:1627207:28320|") + c2
                                         + QStringLiteral(";***") + names);
    EXPECT_EQ(Field(page, kProps5), Md5Lower(c1) + QStringLiteral(":2:0:1627207:28320|") + c1 + QLatin1Char(';')
                                         + Md5Lower(c2) + QStringLiteral(":2:0:1627207:28320|") + c2
                                         + QStringLiteral(";***") + names);
    // With no area, the result is empty rather than "***".
    EXPECT_EQ(Field(QStringLiteral("<div>no properties</div>"), kProps4), QString());
}

TEST_F(HandMadePages, PropertyValues)
{
    const QList<QPair<int, QString>> entries = {
        {40, QStringLiteral("<ul class=\"attributes-list\">")}, {41, QStringLiteral("<ul id=\"J_AttrUL\">")},
        {42, QStringLiteral("</ul>")}, {43, QStringLiteral("<li title=")}, {44, QStringLiteral(">")},
        {45, QStringLiteral("</li>")}};
    UseRules(entries);
    const QString list = QStringLiteral(
        "<li title=\"&nbsp;芊语\">品牌:&nbsp;芊语</li>\r\n"
        "<li title=\"&nbsp;S&nbsp;M\">尺码:&nbsp;S&nbsp;M</li>\n"
        "<li title=\"x\">适用对象:&nbsp;青年&amp;学生&middot;1&times;2&#20013;</li>\t"
        "<li title=\"y\">路径:&nbsp;a\\/b</li>");
    const QString values = QStringLiteral("品牌:&nbsp;芊语\t尺码:&nbsp;S&nbsp;M\t适用对象:&nbsp;青年&学生.1×2中\t"
                                          "路径:&nbsp;a/b\t");
    // Both start markers give the same values. "&amp;", "&middot;", "&times;", the numeric
    // reference and "\/" are unescaped, while "&nbsp;" stays.
    EXPECT_EQ(Field(QStringLiteral("<ul class=\"attributes-list\">") + list + QStringLiteral("</ul>"), kValues), values);
    EXPECT_EQ(Field(QStringLiteral("<ul id=\"J_AttrUL\">") + list + QStringLiteral("</ul>"), kValues), values);
    // Without the end marker nothing is read, values or not.
    EXPECT_EQ(Field(QStringLiteral("<ul class=\"attributes-list\">") + list, kValues), QString());
    // A blank list gives nothing.
    EXPECT_EQ(Field(QStringLiteral("<ul class=\"attributes-list\">  </ul>"), kValues), QString());

    // An end marker that the page lacks, or none at all: nothing, though the
    // values are there.
    for (const QString &end : {QStringLiteral("</ol>"), QString()}) {
        // The third entry is slot 42, the end marker.
        QList<QPair<int, QString>> without = entries;
        without[2].second = end;
        UseRules(without);
        EXPECT_EQ(Field(QStringLiteral("<ul class=\"attributes-list\">") + list + QStringLiteral("</ul>"), kValues),
                  QString())
            << end.toStdString();
    }
}

TEST_F(HandMadePages, LocationFromThePageOrFromASecondPage)
{
    // Slots 46–48 bound a location on the page, 49–51 the address of a second page, and 52–54 the
    // location inside that page.
    UseRules({{46, QStringLiteral("id=\"from\"")}, {47, QStringLiteral(">")}, {48, QStringLiteral("</span>")},
              {49, QStringLiteral("\"initApi\"")}, {50, QStringLiteral(":\"")}, {51, QStringLiteral("\"")},
              {52, QStringLiteral("\"deliveryDO\"")}, {53, QStringLiteral("\"deliveryAddress\":\"")},
              {54, QStringLiteral("\"")}});
    // The surrounding blanks are trimmed.
    EXPECT_EQ(Field(QStringLiteral("<span id=\"from\"> 浙江杭州 </span>"), kLocation), QStringLiteral("浙江杭州"));

    const QString second = sim->RulesBase() + QStringLiteral("place/second.htm");
    // The page holds only the second page's address, so the location must come from fetching it.
    const QString page = QStringLiteral("<script>{\"initApi\":\"") + second + QStringLiteral("\"}</script>");
    sim->ClearLog();
    EXPECT_EQ(Field(page, kLocation), QStringLiteral("内蒙古呼和浩特"));
    EXPECT_EQ(Requests().last(), QStringLiteral("/soft/place/second.htm?"));

    // The first request comes back empty: the session request follows,
    // with the marketplace home as referer.
    sim->AddFault({QStringLiteral("empty"), QStringLiteral("second\\.htm"), QString(), 0, 0, 1, QString()});
    sim->ClearLog();
    EXPECT_EQ(Field(page, kLocation), QStringLiteral("内蒙古呼和浩特"));
    const QJsonArray log = sim->Log();
    ASSERT_EQ(log.size(), 3); // rule page, empty answer, session request
    // Looks through the third logged request's headers for Referer, case-insensitively, and checks
    // that it equals MarketHome.
    bool referer = false;
    for (const QJsonValue &header : log.at(2).toObject().value(QStringLiteral("headers")).toArray()) {
        const QJsonArray pair = header.toArray();
        if (pair.at(0).toString().compare(QStringLiteral("Referer"), Qt::CaseInsensitive) == 0)
            referer = pair.at(1).toString() == state->Roles().MarketHome;
    }
    EXPECT_TRUE(referer);

    // Neither page names it.
    sim->AddFault({QStringLiteral("empty"), QStringLiteral("second\\.htm"), QString(), 0, 0, 2, QString()});
    EXPECT_EQ(Field(page, kLocation), QString());
    EXPECT_EQ(Field(QStringLiteral("<span>nothing</span>"), kLocation), QString());
}

TEST_F(HandMadePages, CategoryTriesThreePlaces)
{
    // Three places are tried in order: slots 26–28, 29–31 and 59–61. A blank value falls through
    // to the next place.
    UseRules({{26, QStringLiteral("idata:{")}, {27, QStringLiteral("cid:'")}, {28, QStringLiteral("'")},
              {29, QStringLiteral("\"itemDO\"")}, {30, QStringLiteral("\"categoryId\":\"")}, {31, QStringLiteral("\"")},
              {59, QStringLiteral("var itemConfig")}, {60, QStringLiteral("\"catId\":\"")}, {61, QStringLiteral("\"")}});
    const struct {
        const char16_t *page;
        const char16_t *expected;
    } cases[] = {
        {u"idata:{item:{id:'1',cid:'50010850'}} \"itemDO\":{\"categoryId\":\"2\"}", u"50010850"},
        {u"idata:{item:{cid:' \t'}} \"itemDO\":{\"categoryId\":\"50012042\"}", u"50012042"},
        {u"var itemConfig = {\"catId\":\"50013008\"}", u"50013008"},
        // Not cleaned once found.
        {u"idata:{cid:' 123 '}", u" 123 "},
        {u"nothing", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Field(QString::fromUtf16(c.page), kCategory), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.page).toStdString();
}

TEST_F(HandMadePages, EmptyLoopMarkersGiveNothing)
{
    // Slots 19 and 43 left empty would match everywhere without moving on.
    UseRules({{14, QStringLiteral("<div")}, {38, QStringLiteral("</li>")}, {20, QStringLiteral("<span>")},
              {21, QStringLiteral("</span>")}, {40, QStringLiteral("<ul>")}, {42, QStringLiteral("</ul>")},
              {44, QStringLiteral(">")}, {45, QStringLiteral("</li>")}});
    // With slot 19 empty, property pictures stop at "***". With slot 43 empty, property values are
    // empty, though the page holds an item.
    const QString page = QStringLiteral("<div><ul><li title=\"a\"><span>白色</span>x</li></ul></div>");
    EXPECT_EQ(Field(page, kProps), QStringLiteral("***"));
    EXPECT_EQ(Field(page, kValues), QString());
}

TEST_F(HandMadePages, NoRulePage)
{
    // Both bases answer without the sign (or not at all): every slot is empty.
    rules->Write(QStringLiteral("stale/kavrel/getsp46.htm"), QByteArray("<h1>#8#</h1>#1#"));
    // Only this stale page is served on the main base; the fallback still points at the folder
    // with no rules.
    state->RulesBase = sim->RulesBase() + QStringLiteral("stale/");
    const QString page = QStringLiteral("<h1>标题</h1><span id=\"J_From\">浙江</span> rstShopcatlist:\"11,12\"");
    const struct {
        Asked field;
        QString expected;
    } cases[] = {
        {kTitle, QString()},
        {kSellingPoint, QString()},
        {kPrice, QStringLiteral("0")},
        {kDates, kTodayText + QLatin1Char('#') + kTodayText},
        {kShopCategories, QStringLiteral("11,12")},
        {kLocation, QString()},
        {kCategory, QString()},
        {kMain, QString()},
        {kMain4, QString()},
        {kMain5, QString()},
        {kProps, QStringLiteral("***")},
        {kProps4, QStringLiteral("***")},
        {kProps5, QStringLiteral("***")},
        {kValues, QString()},
    };
    for (const auto &c : cases) {
        sim->ClearLog();
        // Without rules each field gives its default: "0" for the price, today twice for the
        // dates, "***" for property pictures and empty elsewhere. Shop categories are still read
        // from rstShopcatlist.
        EXPECT_EQ(Field(page, c.field), c.expected) << c.field.label;
        // Asked for on every call: the rules base, then the fallback base.
        EXPECT_EQ(Requests(), (QStringList{QStringLiteral("/soft/stale/kavrel/getsp46.htm?t=81745886"),
                                           QStringLiteral("/soft/missing/kavrel/getsp46.htm?")}))
            << c.field.label;
    }
}

TEST_F(HandMadePages, FallbackRulesAndFieldNames)
{
    rules->Write(QStringLiteral("fallback/kavrel/getsp46.htm"),
                 RuleText({{32, QStringLiteral("<b>")}, {34, QStringLiteral("</b>")}}));
    state->FallbackRulesBase = sim->RulesBase() + QStringLiteral("fallback/");
    const QString page = QStringLiteral("<b>12.50</b> rstShopcatlist = \"7\"");
    // Only the fallback base has rules, so these two slots come from it.
    EXPECT_EQ(Field(page, kPrice), QStringLiteral("12.50"));
    // Shop categories are also found in the "rstShopcatlist = \"…\"" form, not only the ':' one.
    EXPECT_EQ(Field(page, kShopCategories), QStringLiteral("7"));

    // A blank page asks for nothing.
    sim->ClearLog();
    // A blank or empty page gives an empty result, even for the price and property pictures, and
    // makes no request.
    EXPECT_EQ(Field(QStringLiteral("   "), kPrice), QString());
    EXPECT_EQ(Field(QString(), kProps), QString());
    EXPECT_TRUE(Requests().isEmpty());
}

// ---------------------------------------------------------------------------
// The published rule page against marketsim's item pages of the demo catalog.

namespace {

struct DemoItem
{
    QString id;
    bool mall = false;
    QString title, subtitle, price, cid, place, shopCategories, dates;
    QStringList pictures;
    QStringList colourPictures; // with their keys, "key|picture"
    QStringList names;          // "pid:vid:name"
    QString values;             // what spxmv gives
};

// Reads the marketsim demo catalog and builds each item's expected fields. If the file is missing
// the list is empty, and the size check below fails.
QList<DemoItem> DemoItems()
{
    QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QHash<QString, bool> mallShops;
    for (const QJsonValue &shop : root.value(QStringLiteral("shops")).toArray())
        mallShops.insert(shop[QStringLiteral("id")].toString(), shop[QStringLiteral("mall")].toBool());

    QList<DemoItem> items;
    for (const QJsonValue &v : root.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        DemoItem item;
        item.id = o[QStringLiteral("id")].toString();
        // An item's mall flag is looked up through its shop id; an unknown shop gives false.
        item.mall = mallShops.value(o[QStringLiteral("shop")].toString());
        item.title = o[QStringLiteral("title")].toString();
        item.subtitle = o[QStringLiteral("subtitle")].toString();
        item.price = o[QStringLiteral("price")].toString();
        item.cid = o[QStringLiteral("cid")].toString();
        const QJsonObject location = o[QStringLiteral("location")].toObject();
        const QString province = location[QStringLiteral("province")].toString();
        const QString city = location[QStringLiteral("city")].toString();
        // The place is the province alone when the city repeats it, and otherwise the two joined.
        item.place = city == province ? province : province + city;
        QStringList categories;
        for (const QJsonValue &c : o[QStringLiteral("shopCategories")].toArray())
            categories << c.toString();
        item.shopCategories = categories.join(QLatin1Char(','));
        for (const QJsonValue &p : o[QStringLiteral("pictures")].toArray())
            item.pictures << p.toString();

        for (const QJsonValue &p : o[QStringLiteral("skuProps")].toArray()) {
            const QString pid = p[QStringLiteral("pid")].toString();
            for (const QJsonValue &value : p[QStringLiteral("values")].toArray()) {
                const QString key = pid + QLatin1Char(':') + value[QStringLiteral("vid")].toString();
                item.names << key + QLatin1Char(':') + value[QStringLiteral("name")].toString();
                const QString picture = value[QStringLiteral("picture")].toString();
                // Every SKU value gives a name, but only values with a picture give a picture
                // entry.
                if (!picture.isEmpty())
                    item.colourPictures << key + QLatin1Char('|') + picture;
            }
        }

        QList<QPair<QString, QStringList>> groups;
        for (const QJsonValue &p : o[QStringLiteral("props")].toArray()) {
            const QString name = p[QStringLiteral("name")].toString();
            const QString value = p[QStringLiteral("value")].toString();
            // Properties with the same name merge into one group in first-seen order. Two entries
            // N=a and N=b give "N:&nbsp;a&nbsp;b\t".
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == name; });
            if (it == groups.end())
                groups.append({name, {value}});
            else
                it->second << value;
        }
        // Today's date twice is the default; food items replace it with their production date on
        // both sides.
        item.dates = kTodayText + QLatin1Char('#') + kTodayText;
        if (o.contains(QStringLiteral("food"))) {
            const QJsonObject f = o[QStringLiteral("food")].toObject();
            const char16_t *labels[][2] = {{u"生产许可证编号", u"license"}, {u"产品标准号", u"designCode"},
                                           {u"厂名", u"producer"},         {u"厂址", u"address"},
                                           {u"厂家联系方式", u"contact"},  {u"配料表", u"mix"},
                                           {u"储藏方法", u"storage"},      {u"保质期", u"shelfLife"},
                                           {u"食品添加剂", u"additive"}};
            // Food labels with empty values add no group.
            for (const auto &label : labels) {
                const QString value = f[QString::fromUtf16(label[1])].toString();
                if (!value.isEmpty())
                    groups.append({QString::fromUtf16(label[0]), {value}});
            }
            const QString produced = f[QStringLiteral("productionDate")].toString();
            item.dates = produced + QLatin1Char('#') + produced;
        }
        for (const auto &[name, values] : groups)
            item.values += name + QLatin1Char(':') + QStringLiteral("&nbsp;") + values.join(QStringLiteral("&nbsp;"))
                           + QLatin1Char('\t');
        items << item;
    }
    return items;
}

} // namespace

class PublishedRules : public MarketSimSuite
{
protected:
    // This suite runs on the published rule page rather than on hand-made ones.
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
    void SetUp() override
    {
        MarketSimSuite::SetUp();
        state = std::make_unique<ProgramState>(sim->MakeAppFolder(2000, 5000));
        state->RulesBase = sim->RulesBase();
        // Both bases are the same, so the published page is found either way.
        state->FallbackRulesBase = sim->RulesBase();
        web = std::make_unique<WebClient>(state->Web());
        extractor = std::make_unique<ItemPageExtractor>(*web, *state);
        extractor->SetToday([] { return kToday; });
    }

    // Every field of an item page against what the catalog says.
    void CheckItem(const DemoItem &item, const QString &page, const char *where)
    {
        const auto field = [&](const Asked &asked) { return extractor->ExtractItemField(page, asked.field, asked.layout); };
        SCOPED_TRACE(item.id.toStdString() + " " + where);
        ASSERT_FALSE(page.isEmpty());
        // Title and selling point are compared after DecodeEntities; the other scalar fields are
        // compared as extracted.
        EXPECT_EQ(DecodeEntities(field(kTitle)), item.title);
        EXPECT_EQ(DecodeEntities(field(kSellingPoint)), item.subtitle);
        EXPECT_EQ(field(kPrice), item.price);
        EXPECT_EQ(field(kCategory), item.cid);
        EXPECT_EQ(field(kLocation), item.place);
        EXPECT_EQ(field(kShopCategories), item.shopCategories);
        EXPECT_EQ(field(kDates), item.dates);
        EXPECT_EQ(field(kValues), item.values);

        // The catalog names pictures relative to /img/ on host 5.
        const QString pictureBase = sim->Host(5) + QStringLiteral("/img/");
        QString plain, layout4;
        for (qsizetype i = 0; i < item.pictures.size(); ++i) {
            const QString address = pictureBase + item.pictures.at(i);
            plain += address + QLatin1Char(';');
            // Layout 4 main pictures write ":0:", the index and ":|" after the digest.
            layout4 += Md5Lower(address) + QStringLiteral(":0:") + QString::number(i) + QStringLiteral(":|") + address
                       + QLatin1Char(';');
        }
        EXPECT_EQ(field(kMain), plain);
        EXPECT_EQ(field(kMain4), layout4);

        QString pictures, pictures5;
        for (const QString &entry : item.colourPictures) {
            const QString key = entry.section(QLatin1Char('|'), 0, 0);
            const QString address = pictureBase + entry.section(QLatin1Char('|'), 1);
            pictures += address + QLatin1Char(';');
            // Layout 5 property pictures write ":2:0:", the key and "|" after the digest.
            pictures5 += Md5Lower(address) + QStringLiteral(":2:0:") + key + QLatin1Char('|') + address + QLatin1Char(';');
        }
        QString names;
        for (const QString &name : item.names)
            names += name + QLatin1Char(';');
        EXPECT_EQ(DecodeEntities(field(kProps)), pictures + QStringLiteral("***") + names);
        EXPECT_EQ(DecodeEntities(field(kProps5)), pictures5 + QStringLiteral("***") + names);
    }

    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    std::unique_ptr<ItemPageExtractor> extractor;
};

TEST_F(PublishedRules, EveryFieldOfEveryItemPage)
{
    const QList<DemoItem> items = DemoItems();
    ASSERT_GE(items.size(), 60);
    int mall = 0;
    for (const DemoItem &item : items) {
        // Mall items are sent on from the main host to the mall.
        CheckItem(item, web->FetchPage(sim->Host(2) + QStringLiteral("/item.htm?id=") + item.id, WaitMode::Long).text, "main");
        // Each item is checked on two pages: the main host's item.htm and the regional host's page
        // read as UTF-8. Both must give every field.
        CheckItem(item,
                  web->FetchPage(sim->Host(6) + QStringLiteral("/item/") + item.id + QStringLiteral(".htm"), WaitMode::Long,
                                 PageText::Utf8)
                      .text,
                  "regional");
        mall += item.mall;
    }
    // The catalog must hold both mall and non-mall items, so both page paths are covered.
    EXPECT_GT(mall, 0);
    EXPECT_LT(mall, items.size());
}

TEST_F(PublishedRules, PageOfAnUnknownItem)
{
    for (const QString &address : {sim->Host(2) + QStringLiteral("/item.htm?id=1"), sim->Host(3) + QStringLiteral("/item.htm?id=1")}) {
        // An unknown item still gets a non-blank page from both hosts.
        const QString page = web->FetchPage(address, WaitMode::Long).text;
        ASSERT_FALSE(IsBlank(page)) << address.toStdString();
        EXPECT_EQ(extractor->ExtractItemField(page, kTitle.field, kTitle.layout), QString());
        // The price on an unknown item's page still falls back to "0", while the picture and value
        // fields come back empty.
        EXPECT_EQ(extractor->ExtractItemField(page, kPrice.field, kPrice.layout), QStringLiteral("0"));
        EXPECT_EQ(extractor->ExtractItemField(page, kCategory.field, kCategory.layout), QString());
        EXPECT_EQ(extractor->ExtractItemField(page, kMain5.field, kMain5.layout), QString());
        EXPECT_EQ(extractor->ExtractItemField(page, kProps4.field, kProps4.layout), QString());
        EXPECT_EQ(extractor->ExtractItemField(page, kValues.field, kValues.layout), QString());
    }
}
