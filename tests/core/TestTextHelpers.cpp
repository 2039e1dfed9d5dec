#include "core/TextHelpers.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString U(const char16_t *text)
{
    return QString::fromUtf16(text);
}

struct Case
{
    QString input, a, b, c;
    QString expected;
};

} // namespace

TEST(TextHelpers, CleanField)
{
    const struct {
        QString input, expected;
    } cases[] = {
        {U(u"  a\tb\"c'd  "), U(u"abcd")},
        {U(u"   "), QString()},
        {QString(), QString()},
        // Spaces between a removed line break and the text stay.
        {U(u"\r\n  abc"), U(u"  abc")},
        // Trimming is spaces only: a full-width space survives.
        {U(u"\u3000x\u3000"), U(u"\u3000x\u3000")},
        {U(u" \t "), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanField(c.input), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, ExtractMarked)
{
    // text, anchor, start, end -> expected
    const Case cases[] = {
        {U(u"x<h1>T</h1>"), U(u""), U(u"<h1>"), U(u"</h1>"), U(u"T")},
        {U(u"x<h1>T</h1>"), U(u""), U(u"<h1>"), U(u""), QString()},
        {U(u"x<h1>T</h1>"), U(u"zz"), U(u"<h1>"), U(u"</h1>"), QString()},
        {U(u"</b>a<b>v</b>"), U(u""), U(u"<b>"), U(u"</b>"), U(u"v")},
        // The anchor moves the search on; blanks are skipped.
        {U(u"<b>1</b><div id=p><b>2</b>"), U(u"id=p"), U(u"<b>"), U(u"</b>"), U(u"2")},
        {U(u"a=1;b=2;"), U(u"  "), U(u"b="), U(u";"), U(u"2")},
        {U(u"a=1;b=2;"), U(u""), U(u" "), U(u";"), U(u"a=1")},
        // Missing start or end marker.
        {U(u"a=1"), U(u""), U(u"b="), U(u";"), QString()},
        {U(u"b=2"), U(u""), U(u"b="), U(u";"), QString()},
        // Nothing is trimmed or cleaned.
        {U(u"[ x ]"), U(u""), U(u"["), U(u"]"), U(u" x ")},
        {U(u"anchor"), U(u"anchor"), U(u""), U(u"x"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractMarked(c.input, c.a, c.b, c.c), c.expected) << c.input.toStdString();

    // A start position leaves what comes before it out of the search.
    const QString text = U(u"k1 <b>1</b> k2 <b>2</b>");
    EXPECT_EQ(ExtractMarked(text, U(u""), U(u"<b>"), U(u"</b>"), text.indexOf(U(u"k2"))), U(u"2"));
    EXPECT_EQ(ExtractMarked(text, U(u"k1"), U(u"<b>"), U(u"</b>"), text.indexOf(U(u"k2"))), QString());
    EXPECT_EQ(ExtractMarked(text, U(u""), U(u"<b>"), U(u"</b>"), text.size()), QString());
}

TEST(TextHelpers, TextBetween)
{
    const Case cases[] = {
        {U(u"a[b]c"), U(u"["), U(u"]"), {}, U(u"b")},
        {U(u"a[]c"), U(u"["), U(u"]"), {}, QString()},
        {U(u"a]b[c"), U(u"["), U(u"]"), {}, QString()},
        // The end marker is searched from the start, not after the start marker.
        {U(u"a]b[c]d"), U(u"["), U(u"]"), {}, QString()},
        {U(u"abc"), U(u"["), U(u"]"), {}, QString()},
        {U(u"<<x>>"), U(u"<<"), U(u">>"), {}, U(u"x")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextBetween(c.input, c.a, c.b), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, RemoveSpan)
{
    const Case cases[] = {
        {U(u"x(1)y(2)z"), U(u"("), U(u")"), {}, U(u"xz")},
        {U(u"尺码（均码）"), U(u"（"), U(u"）"), {}, U(u"尺码")},
        {U(u"no markers"), U(u"("), U(u")"), {}, U(u"no markers")},
        {U(u"only (start"), U(u"("), U(u")"), {}, U(u"only (start")},
        {U(u"   "), U(u"("), U(u")"), {}, U(u"   ")},
        // The last end marker lies before the first start marker: there is no
        // span, and the text comes back whole rather than with a piece twice.
        {U(u"a)b(c"), U(u"("), U(u")"), {}, U(u"a)b(c")},
        {U(u"abc"), U(u"bc"), U(u"ab"), {}, U(u"abc")},
        {U(u"(x)"), U(u"("), U(u")"), {}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveSpan(c.input, c.a, c.b), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, DecodeEntities)
{
    const struct {
        QString input, expected;
    } cases[] = {
        {U(u"&amp;lt;"), U(u"<")},
        {U(u"a\\/b"), U(u"a/b")},
        {U(u"&middot;"), U(u".")},
        {U(u"&quot;x&quot; &nbsp;&gt;&#39;"), U(u"\"x\"  >'")},
        {U(u"3&times;4&le;&beta;&deg;&ne;"), U(u"3×4≤β°≠")},
        {U(u"&ldquo;a&rdquo;&mdash;&bull;"), U(u"“a”—·")},
        // Only the listed entities: others and other numeric references stay.
        {U(u"&copy;&#20013;&hellip;"), U(u"&copy;&#20013;&hellip;")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeEntities(c.input), c.expected) << c.input.toStdString();
}

// The entity rows as plain replacements, one after the other: the meaning
// that the one-pass decoder must keep.
QString DecodeEntitiesRowByRow(QString text)
{
    const char16_t *rows[][2] = {
        {u"&amp;", u"&"},    {u"&quot;", u"\""},  {u"&lt;", u"<"},     {u"&gt;", u">"},
        {u"&nbsp;", u" "},   {u"&middot;", u"."},  {u"&times;", u"×"},  {u"&beta;", u"β"},
        {u"&le;", u"≤"},     {u"&deg;", u"°"},     {u"&#39;", u"'"},    {u"&ldquo;", u"“"},
        {u"&rdquo;", u"”"},  {u"&mdash;", u"—"},   {u"&ne;", u"≠"},     {u"&bull;", u"·"},
        {u"\\/", u"/"},
    };
    for (const auto &row : rows)
        text.replace(QString::fromUtf16(row[0]), QString::fromUtf16(row[1]));
    return text;
}

TEST(TextHelpers, DecodeEntitiesMatchesRowByRowReplacement)
{
    // Random texts built from pieces of entities, so that rows meet, nest
    // and break off in every way.
    const QString pieces[] = {
        QStringLiteral("&"), QStringLiteral("amp;"), QStringLiteral("&amp;"), QStringLiteral("lt;"),
        QStringLiteral("&lt;"), QStringLiteral("quot;"), QStringLiteral("#39;"), QStringLiteral("\\"),
        QStringLiteral("/"), QStringLiteral("nbsp;"), QStringLiteral("x"), QStringLiteral(";"),
        QStringLiteral("le;"), QStringLiteral("ldquo;"), QStringLiteral("&bull;"), QStringLiteral("中"),
    };
    quint32 seed = 12345;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int count = 1 + round % 9;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        ASSERT_EQ(DecodeEntities(text), DecodeEntitiesRowByRow(text)) << text.toStdString();
    }
}

TEST(TextHelpers, DecodeNumericRefs)
{
    const struct {
        QString input, expected;
    } cases[] = {
        {U(u"A&#20013;"), U(u"A中")},
        {U(u"A&#20013;B&#25991;C"), U(u"A中B文C")},
        {U(u"A&#xyz;B"), U(u"AB")},
        {U(u"A&#x4E2D;B"), U(u"AB")},
        {U(u"A&#70000;B"), U(u"AB")},
        {U(u"A&#;B"), U(u"AB")},
        {U(u"A&#123"), U(u"A&#123")},
        {U(u"A&#"), U(u"A&#")},
        {U(u"A&#65;&#66"), U(u"AA&#66")},
        {U(u"&#65535;"), QString(QChar(0xFFFF))},
        // A decoded "&" or "#" takes part in the next reference, as when the
        // first reference of the whole text is replaced again and again.
        {U(u"&#38;#65;"), U(u"A")},
        {U(u"&&#35;65;"), U(u"A")},
        {U(u"&&#35;"), U(u"&#")},
        {U(u"x&#38;"), U(u"x&")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeNumericRefs(c.input), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, DecodeNumericRefsOnALargeText)
{
    // 1 MB holding 10,000 references among plain text (bench_text_helpers
    // times the operation at 1 and 10 MB).
    QString text;
    text.reserve(1 << 20);
    while (text.size() < (1 << 20) - 10)
        text += (text.size() / 10) % 10 == 0 ? QStringLiteral("&#20013;ab") : QStringLiteral("abcdefghij");
    const QString decoded = DecodeNumericRefs(text);
    EXPECT_EQ(decoded.count(QChar(0x4E2D)), text.count(QStringLiteral("&#20013;")));
    EXPECT_FALSE(decoded.contains(QStringLiteral("&#")));
}

TEST(TextHelpers, PercentEncodeUtf8)
{
    const struct {
        QString input, expected;
    } cases[] = {
        {U(u"a b"), U(u"a b")},
        {QString(QChar(233)), U(u"%C3%A9")},
        {QString(QChar(2048)), U(u"%E0%A0%80")},
        {QString(QChar(2047)), U(u"%DF%BF")},
        {U(u"中"), U(u"%E4%B8%AD")},
        {U(u"&=%?"), U(u"&=%?")},
        {QString(), QString()},
        // Each surrogate half is encoded on its own.
        {U(u"\U0001F600"), U(u"%ED%A0%BD%ED%B8%80")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PercentEncodeUtf8(c.input), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, FormEncodeGbk)
{
    const struct {
        QString input, expected;
    } cases[] = {
        {U(u"a b-1"), U(u"a+b%2D1")},
        {U(u"\n"), U(u"%0A")},
        {U(u"中"), U(u"%D6%D0")},
        {U(u"http://a.b/item.htm?id=1"),
         U(u"http%3A%2F%2Fa%2Eb%2Fitem%2Ehtm%3Fid%3D1")},
        {U(u"_.~"), U(u"%5F%2E%7E")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormEncodeGbk(c.input), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, DateAndTimeText)
{
    EXPECT_EQ(DateText(QDate(2013, 3, 5), QStringLiteral("yyyy-mm-dd")), QStringLiteral("2013-03-05"));
    EXPECT_EQ(DateText(QDate(2026, 12, 31), QStringLiteral("yyyy-mm-dd")), QStringLiteral("2026-12-31"));
    EXPECT_EQ(DateText(QDate(2013, 3, 5), QStringLiteral("dd/mm")), QString());
    EXPECT_EQ(TimeText(QTime(7, 5, 9), QStringLiteral("hh:mm:ss")), QStringLiteral("07:05:09"));
    EXPECT_EQ(TimeText(QTime(23, 59, 0), QStringLiteral("hh:mm:ss")), QStringLiteral("23:59:00"));
    EXPECT_EQ(TimeText(QTime(7, 5, 9), QStringLiteral("hh:mm")), QString());
}

TEST(TextHelpers, TimeTextReadsTheClockAtEachCall)
{
    // A clock that ticks one second a reading, from just before midnight:
    // each call shows the time it read, across the change of day.
    QTime time(23, 59, 58);
    const auto ticking = [&time] {
        const QTime now = time;
        time = time.addSecs(1);
        return now;
    };
    EXPECT_EQ(TimeText(QStringLiteral("hh:mm:ss"), ticking), QStringLiteral("23:59:58"));
    EXPECT_EQ(TimeText(QStringLiteral("hh:mm:ss"), ticking), QStringLiteral("23:59:59"));
    EXPECT_EQ(TimeText(QStringLiteral("hh:mm:ss"), ticking), QStringLiteral("00:00:00"));
    EXPECT_EQ(TimeText(QStringLiteral("hh:mm"), ticking), QString());
    // Without a clock of its own it reads the system's.
    EXPECT_TRUE(QTime::fromString(TimeText(QStringLiteral("hh:mm:ss")), QStringLiteral("HH:mm:ss")).isValid());
}

TEST(TextHelpers, MarkersFollowTheEmptyMarkerConvention)
{
    EXPECT_EQ(FindMarker(u"abc", u""), 0);
    EXPECT_EQ(FindMarker(u"", u""), -1);
    EXPECT_EQ(FindMarker(u"", u"a"), -1);
    EXPECT_EQ(FindMarker(u"abcabc", u"bc", 2), 4);
    EXPECT_TRUE(IsBlank(QStringLiteral("   ")));
    EXPECT_FALSE(IsBlank(QStringLiteral(" \t ")));
    EXPECT_EQ(TrimSpaces(QStringLiteral("  a b \n ")), QStringLiteral("a b \n"));
}
