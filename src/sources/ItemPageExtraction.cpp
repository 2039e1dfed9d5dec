#include "sources/ItemPageExtraction.h"

#include "core/Digest.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "sources/ItemAddress.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QRegularExpression>
#include <QStringEncoder>

#include <array>
#include <vector>

namespace velmora {

namespace {

// Slots of the item rule page, by what they mark.
enum Slot : int {
    TitleStart = 0, TitleEnd = 1, TitleDrop1 = 2, TitleDrop2 = 3,
    AltTitleStart = 4, AltTitleEnd = 5, AltTitleDrop1 = 6, AltTitleDrop2 = 7,
    TitleAnchor = 8, AltTitleAnchor = 9,
    PicturesFrom = 10, PictureItem = 11, PictureStart = 12, PictureEnd = 13,
    PropertiesFrom = 14, PropertiesUntil = 15,
    PropPictureAnchor = 16, PropPictureStart = 17, PropPictureEnd = 18,
    PropValue = 19, PropNameStart = 20, PropNameEnd = 21,
    PicturesUntil = 22, PropKeyEnd = 24, PropNameAnchor = 25,
    CidAnchor = 26, CidStart = 27, CidEnd = 28,
    AltCidAnchor = 29, AltCidStart = 30, AltCidEnd = 31,
    PriceAnchor = 32, PriceStart = 33, PriceEnd = 34,
    AltPriceAnchor = 35, AltPriceStart = 36, AltPriceEnd = 37,
    PropValueEnd = 38, PropValueSkip = 39,
    AttributesFrom = 40, AltAttributesFrom = 41, AttributesUntil = 42,
    AttributeItem = 43, AttributeStart = 44, AttributeEnd = 45,
    PlaceAnchor = 46, PlaceStart = 47, PlaceEnd = 48,
    PlacePageAnchor = 49, PlacePageStart = 50, PlacePageEnd = 51,
    PlaceDataAnchor = 52, PlaceDataStart = 53, PlaceDataEnd = 54,
    DateAnchor = 55, DateStart = 56, DateBetween = 57, DateEnd = 58,
    ThirdCidAnchor = 59, ThirdCidStart = 60, ThirdCidEnd = 61,
    ThirdPriceAnchor = 62, ThirdPriceStart = 63, ThirdPriceEnd = 64,
    SellingPointFrom = 65, SellingPointAnchor = 66, SellingPointStart = 67, SellingPointEnd = 68,
    SellingPointUntil = 69, AltSellingPointFrom = 70,
};

// The cut of a property value name to width 16 looks at no more than its
// first 17 characters (every character is at least 1 wide).
constexpr qsizetype kNameChars = 17;
constexpr int kNameWidth = 16;
// No item's picture list comes near this many characters (a few dozen
// pictures of some hundred characters). Markers that match the wrong text
// can make every block or item reread a long stretch that the one before
// it read already, so the list would grow with the square of the page:
// the list ends here instead.
constexpr qsizetype kMaxPictureListChars = 512 * 1024;

QString Marked(const QString &page, const RulePage &rules, int anchor, int start, int end)
{
    return ExtractMarked(page, rules.Slot(anchor), rules.Slot(start), rules.Slot(end));
}

// The picture digest of the upload files: MD5 of the address, lower case.
QString PictureDigest(const QString &address)
{
    return Md5Hex(address).toLower();
}

// Searches one marker again and again from positions that never move back.
// A search goes on from where the last one stopped, so all the searches of
// one loop together read the text once, however many passes the loop makes.
class MarkerFinder
{
public:
    MarkerFinder(QStringView text, const QString &marker)
        : m_text(text), m_marker(marker), m_blank(IsBlank(marker))
    {
    }

    bool Blank() const { return m_blank; }
    qsizetype Size() const { return m_marker.size(); }

    // The first occurrence at or after from; -1 when there is none.
    qsizetype From(qsizetype from)
    {
        if (m_searched && from >= m_from && (m_at < 0 || m_at >= from))
            return m_at;
        m_searched = true;
        m_from = from;
        m_at = FindMarker(m_text, m_marker, from);
        return m_at;
    }

    // The first occurrence at or after from when it lies wholly before end.
    qsizetype Within(qsizetype from, qsizetype end)
    {
        if (from >= end)
            return -1;
        const qsizetype at = From(from);
        return at >= 0 && at + m_marker.size() <= end ? at : -1;
    }

private:
    QStringView m_text;
    QString m_marker;
    bool m_blank;
    bool m_searched = false;
    qsizetype m_from = 0;
    qsizetype m_at = -1;
};

using CharTest = bool (*)(QChar);

// The same for single characters that pass a test, forwards from starts
// that never move back and backwards from ends that never move back.
class CharFinder
{
public:
    CharFinder(QStringView text, CharTest test) : m_text(text), m_test(test) {}

    qsizetype First(qsizetype from)
    {
        if (m_searched && from >= m_from && (m_at < 0 || m_at >= from))
            return m_at;
        m_searched = true;
        m_from = from;
        m_at = -1;
        for (qsizetype i = qMax<qsizetype>(from, 0); i < m_text.size(); ++i) {
            if (m_test(m_text.at(i))) {
                m_at = i;
                break;
            }
        }
        return m_at;
    }

    // The last position before end; -1 when there is none.
    qsizetype Last(qsizetype end)
    {
        end = qMin(end, m_text.size());
        if (end < m_end) {
            // Only a caller that breaks the order gets here; answer plainly.
            for (qsizetype i = end - 1; i >= 0; --i) {
                if (m_test(m_text.at(i)))
                    return i;
            }
            return -1;
        }
        for (qsizetype i = m_end; i < end; ++i) {
            if (m_test(m_text.at(i)))
                m_last = i;
        }
        m_end = end;
        return m_last;
    }

private:
    QStringView m_text;
    CharTest m_test;
    bool m_searched = false;
    qsizetype m_from = 0;
    qsizetype m_at = -1;
    qsizetype m_end = 0;
    qsizetype m_last = -1;
};

bool IsSpace(QChar c) { return c == QLatin1Char(' '); }
bool IsNotSpace(QChar c) { return c != QLatin1Char(' '); }
// A character that CleanField keeps wherever it stands.
bool IsKept(QChar c)
{
    const char16_t u = c.unicode();
    return u != ' ' && u != 9 && u != 10 && u != 13 && u != 34 && u != 39;
}
bool IsOpenBracket(QChar c) { return c == QLatin1Char('('); }
bool IsCloseBracket(QChar c) { return c == QLatin1Char(')'); }
bool IsWideOpenBracket(QChar c) { return c == QChar(0xFF08); }
bool IsWideCloseBracket(QChar c) { return c == QChar(0xFF09); }

// A stretch [from, to) of a text; from is -1 when nothing was found.
struct Span
{
    qsizetype from = -1;
    qsizetype to = -1;
    bool Found() const { return from >= 0; }
};

// ExtractMarked on text[from, limit), with finders in place of searches.
Span MarkedSpan(MarkerFinder &anchor, MarkerFinder &start, MarkerFinder &end, qsizetype from,
                qsizetype limit)
{
    qsizetype pos = from;
    for (MarkerFinder *marker : {&anchor, &start}) {
        if (marker->Blank())
            continue;
        const qsizetype at = marker->Within(pos, limit);
        if (at < 0)
            return {};
        pos = at + marker->Size();
    }
    if (end.Blank())
        return {};
    const qsizetype at = end.Within(pos, limit);
    if (at < 0)
        return {};
    return {pos, at};
}

// Whether CleanField of text[from, to) would keep anything: a character it
// never drops, or a space between two characters that are not spaces.
class CleanTest
{
public:
    explicit CleanTest(QStringView text)
        : m_kept(text, &IsKept), m_firstSolid(text, &IsNotSpace), m_lastSolid(text, &IsNotSpace),
          m_space(text, &IsSpace)
    {
    }

    bool KeepsSomething(qsizetype from, qsizetype to)
    {
        const qsizetype kept = m_kept.First(from);
        if (kept >= 0 && kept < to)
            return true;
        const qsizetype first = m_firstSolid.First(from);
        if (first < 0 || first >= to)
            return false;
        const qsizetype last = m_lastSolid.Last(to);
        const qsizetype space = m_space.First(first + 1);
        return space >= 0 && space < last;
    }

private:
    CharFinder m_kept;
    CharFinder m_firstSolid;
    CharFinder m_lastSolid;
    CharFinder m_space;
};

// A text made of up to two stretches of another text, read by offset.
class Pieces
{
public:
    explicit Pieces(QStringView text) : m_text(text) {}
    void Add(qsizetype from, qsizetype to) { m_spans[m_count++] = {from, to}; }
    qsizetype Size() const
    {
        qsizetype n = 0;
        for (int i = 0; i < m_count; ++i)
            n += m_spans[i].to - m_spans[i].from;
        return n;
    }
    QChar At(qsizetype offset) const
    {
        for (int i = 0; i < m_count; ++i) {
            const qsizetype n = m_spans[i].to - m_spans[i].from;
            if (offset < n)
                return m_text.at(m_spans[i].from + offset);
            offset -= n;
        }
        return QChar();
    }
    // Offset of a position of the underlying text that lies in piece i.
    qsizetype OffsetOf(int piece, qsizetype position) const
    {
        qsizetype offset = 0;
        for (int i = 0; i < piece; ++i)
            offset += m_spans[i].to - m_spans[i].from;
        return offset + position - m_spans[piece].from;
    }
    // At most n characters from offset on.
    QString Take(qsizetype offset, qsizetype n) const
    {
        QString out;
        const qsizetype end = qMin(Size(), offset + n);
        for (qsizetype i = offset; i < end; ++i)
            out.append(At(i));
        return out;
    }
    int Count() const { return m_count; }
    Span Piece(int i) const { return m_spans[i]; }

private:
    QStringView m_text;
    std::array<Span, 2> m_spans;
    int m_count = 0;
};

// The bracket searches of property value names, kept across the blocks.
struct NameFinders
{
    explicit NameFinders(QStringView text)
        : open(text, &IsOpenBracket), close(text, &IsCloseBracket),
          wideOpen(text, &IsWideOpenBracket), wideCloseByEnd(text, &IsWideCloseBracket),
          wideCloseByOpen(text, &IsWideCloseBracket)
    {
    }
    CharFinder open;
    CharFinder close;
    CharFinder wideOpen;
    CharFinder wideCloseByEnd;  // searched back from the end of the name
    CharFinder wideCloseByOpen; // searched back from the first "(" of the name
};

// The property value name text[from, to) as the list shows it: wider than
// 16, without the bracketed parts ("(" ... ")", then "（" ... "）"), and then
// cut to width 16. Only the first characters of what the brackets leave
// are looked at, so a long name costs no more than a short one.
QString PropertyName(QStringView text, Span name, NameFinders &finders)
{
    const qsizetype a = name.from;
    const qsizetype b = name.to;
    const QStringView whole = text.mid(a, b - a);
    if (whole.size() < kNameChars && TextWidth(whole) <= kNameWidth)
        return CutToWidth(whole.toString(), kNameWidth);

    // RemoveSpan with "(" and ")": first "(" to last ")" of the name.
    Pieces first(text);
    const qsizetype open = finders.open.First(a);
    const qsizetype close = finders.close.Last(b);
    const bool cut = open >= 0 && open < b && close >= a && close > open;
    if (cut) {
        first.Add(a, open);
        first.Add(close + 1, b);
    } else {
        first.Add(a, b);
    }

    // RemoveSpan with "（" and "）" on that. An opening bracket further in
    // than the characters that survive the width cut changes nothing.
    qsizetype wideOpen = -1;
    const qsizetype look = qMin(first.Size(), kNameChars);
    for (qsizetype i = 0; i < look && wideOpen < 0; ++i) {
        if (IsWideOpenBracket(first.At(i)))
            wideOpen = i;
    }
    if (wideOpen < 0)
        return CutToWidth(first.Take(0, kNameChars), kNameWidth);

    qsizetype wideClose = -1; // offset in the first result
    const int last = first.Count() - 1;
    const Span tail = first.Piece(last);
    const qsizetype inTail = finders.wideCloseByEnd.Last(b);
    if (inTail >= tail.from) {
        wideClose = first.OffsetOf(last, inTail);
    } else if (last == 1) {
        const qsizetype inHead = finders.wideCloseByOpen.Last(open);
        if (inHead >= a)
            wideClose = first.OffsetOf(0, inHead);
    }
    if (wideClose < wideOpen)
        return CutToWidth(first.Take(0, kNameChars), kNameWidth);
    return CutToWidth(first.Take(0, wideOpen) + first.Take(wideClose + 1, kNameChars - wideOpen),
                      kNameWidth);
}

QString FixPictureAddress(QStringView found)
{
    QString address = found.toString();
    address.replace(QLatin1String("png_50x50.jpg"), QLatin1String("png"));
    if (address.contains(QLatin1String("pic.png_60x60"))) {
        address.replace(QLatin1String("pic.png_60x60"), QLatin1String("pic.png_460x460"));
    } else if (address.contains(QLatin1String("pic.png_40x40"))) {
        address.replace(QLatin1String("pic.png_40x40"), QLatin1String("pic.png_310x310"));
    } else if (address.contains(QLatin1String("jpg_"))) {
        address.truncate(address.lastIndexOf(QLatin1String("jpg_")));
        address.append(QLatin1String("jpg"));
    } else if (address.contains(QLatin1String("gif_"))) {
        address.truncate(address.lastIndexOf(QLatin1String("gif_")));
        address.append(QLatin1String("gif"));
    }
    return address;
}

QChar LayoutOf(const QString &fieldName)
{
    return fieldName.at(fieldName.size() - 1);
}

QString Title(const QString &page, const RulePage &rules, const QString &globalMallDomain)
{
    QString title = Marked(page, rules, TitleAnchor, TitleStart, TitleEnd);
    for (int drop : {TitleDrop1, TitleDrop2}) {
        if (!rules.Slot(drop).isEmpty())
            title.remove(rules.Slot(drop));
    }
    if (IsBlank(title)) {
        title = Marked(page, rules, AltTitleAnchor, AltTitleStart, AltTitleEnd);
        for (int drop : {AltTitleDrop1, AltTitleDrop2}) {
            if (!rules.Slot(drop).isEmpty())
                title.remove(rules.Slot(drop));
        }
    }
    if (title.contains(QLatin1String("&#")))
        title = DecodeNumericRefs(title);
    const QString suffixes[] = {QStringLiteral("淘寶網"), QStringLiteral("淘宝网"),
                                globalMallDomain + QStringLiteral("天猫国际")};
    for (const QString &suffix : suffixes) {
        if (!title.endsWith(suffix))
            continue;
        title.chop(suffix.size());
        title = CleanField(title);
        if (title.endsWith(QLatin1Char('-'))) {
            title.chop(1);
            title = CleanField(title);
        }
    }
    return title;
}

QString SellingPoint(const QString &page, const RulePage &rules)
{
    QString marker = rules.Slot(SellingPointFrom);
    qsizetype at = FindMarker(page, marker);
    if (at < 0) {
        marker = rules.Slot(AltSellingPointFrom);
        at = FindMarker(page, marker);
    }
    if (at < 0)
        return QString();
    // The character right after the marker (the end of its tag) is skipped.
    const qsizetype from = qMin(at + marker.size() + 1, page.size());
    QStringView working = QStringView(page).mid(from);
    const qsizetype until = FindMarker(working, rules.Slot(SellingPointUntil));
    if (until >= 0)
        working.truncate(until);
    QString value = CleanField(ExtractMarked(working.toString(), rules.Slot(SellingPointAnchor),
                                             rules.Slot(SellingPointStart), rules.Slot(SellingPointEnd)));
    value.remove(QLatin1String("  "));
    return value;
}

QString Price(const QString &page, const RulePage &rules)
{
    static const std::array<std::array<int, 3>, 3> kTries = {{
        {PriceAnchor, PriceStart, PriceEnd},
        {AltPriceAnchor, AltPriceStart, AltPriceEnd},
        {ThirdPriceAnchor, ThirdPriceStart, ThirdPriceEnd},
    }};
    for (const auto &markers : kTries) {
        const QString value = CleanField(Marked(page, rules, markers[0], markers[1], markers[2]));
        if (ReadsAsNumber(value))
            return value;
    }
    return QStringLiteral("0");
}

QString Dates(const QString &page, const RulePage &rules, const QDate &today)
{
    const QString todayText = DateText(today, QStringLiteral("yyyy-mm-dd"));
    QString first = CleanField(Marked(page, rules, DateAnchor, DateStart, DateBetween));
    if (!ReadDate(first))
        first = todayText;
    // The end of the first date is where the second one starts.
    QString second = CleanField(Marked(page, rules, DateAnchor, DateBetween, DateEnd));
    if (!ReadDate(second))
        second = todayText;
    return first + QLatin1Char('#') + second;
}

QString CategoryId(const QString &page, const RulePage &rules)
{
    QString value = Marked(page, rules, CidAnchor, CidStart, CidEnd);
    if (CleanField(value).isEmpty())
        value = Marked(page, rules, AltCidAnchor, AltCidStart, AltCidEnd);
    if (CleanField(value).isEmpty())
        value = Marked(page, rules, ThirdCidAnchor, ThirdCidStart, ThirdCidEnd);
    return value;
}

// The working text of the picture lists: from the character after the
// first character of the marker on (the rest of the marker stays), cut
// before the end marker. Empty stretch when the marker is missing.
Span PictureArea(QStringView page, const QString &from, const QString &until, bool *found)
{
    const qsizetype at = FindMarker(page, from);
    *found = at >= 0;
    if (at < 0)
        return {};
    const qsizetype start = qMin(at + 1, page.size());
    qsizetype end = page.size();
    const qsizetype cut = FindMarker(page.mid(start), until);
    if (cut >= 0)
        end = start + cut;
    return {start, end};
}

QString MainPictures(const QString &page, const RulePage &rules, QChar layout, bool picture600)
{
    bool found = false;
    const Span area = PictureArea(page, rules.Slot(PicturesFrom), rules.Slot(PicturesUntil), &found);
    if (!found)
        return QString();
    const QString list = PictureAddressList(page.mid(area.from, area.to - area.from), rules.Slot(PictureItem),
                                            rules.Slot(PictureStart), rules.Slot(PictureEnd));
    QStringList addresses = list.split(QLatin1Char('\t'));
    addresses.removeLast(); // what follows the last tab
    QString result;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString &address = addresses.at(i);
        if (layout == QLatin1Char('5')) {
            result += PictureDigest(address) + QStringLiteral(":1:") + QString::number(i) + QStringLiteral(":|")
                      + address + (picture600 ? QStringLiteral("_600x600.jpg;") : QStringLiteral(";"));
        } else if (layout == QLatin1Char('4')) {
            result += PictureDigest(address) + QStringLiteral(":0:") + QString::number(i) + QStringLiteral(":|")
                      + address + QLatin1Char(';');
        } else {
            result += address + QLatin1Char(';');
        }
    }
    return result;
}

QString PropertyPictures(const QString &page, const RulePage &rules, QChar layout)
{
    bool found = false;
    const Span area = PictureArea(page, rules.Slot(PropertiesFrom), rules.Slot(PropertiesUntil), &found);
    if (!found)
        return QString();
    QString pictures;
    QString names;
    // An empty value marker would match without moving on: no blocks then.
    if (rules.Slot(PropValue).isEmpty())
        return QStringLiteral("***");

    const QStringView text = QStringView(page).mid(area.from, area.to - area.from);
    MarkerFinder value(text, rules.Slot(PropValue));
    MarkerFinder valueEnd(text, rules.Slot(PropValueEnd));
    MarkerFinder skip(text, rules.Slot(PropValueSkip));
    MarkerFinder keyEnd(text, rules.Slot(PropKeyEnd));
    MarkerFinder nameAnchor(text, rules.Slot(PropNameAnchor));
    MarkerFinder nameStart(text, rules.Slot(PropNameStart));
    MarkerFinder nameEnd(text, rules.Slot(PropNameEnd));
    MarkerFinder pictureAnchor(text, rules.Slot(PropPictureAnchor));
    MarkerFinder pictureStart(text, rules.Slot(PropPictureStart));
    MarkerFinder pictureEnd(text, rules.Slot(PropPictureEnd));
    MarkerFinder jpg(text, QStringLiteral("jpg_"));
    NameFinders brackets(text);
    CleanTest clean(text);

    QStringView key; // kept from one block to the next
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pictures.size() + names.size() <= kMaxPictureListChars) {
        const qsizetype at = value.From(pos);
        if (at < 0)
            break;
        pos = at + value.Size();
        const qsizetype ends = valueEnd.From(pos);
        const qsizetype blockEnd = ends >= 0 ? ends : size;

        const qsizetype skipAt = skip.Within(pos, blockEnd);
        if (skipAt >= 0) {
            // Position counted from 1, and three characters more.
            pos = qMin(pos + (skipAt - pos + 1) + 3, size);
            continue;
        }

        const qsizetype keyAt = keyEnd.Within(pos, blockEnd);
        if (keyAt >= 0)
            key = text.mid(pos, keyAt - pos);

        const Span nameSpan = MarkedSpan(nameAnchor, nameStart, nameEnd, pos, blockEnd);
        if (nameSpan.Found()) {
            const QString name = PropertyName(text, nameSpan, brackets);
            if (!CleanField(name).isEmpty()) {
                names += key;
                names += QLatin1Char(':');
                names += name;
                names += QLatin1Char(';');
            }
        }

        const Span pictureSpan = MarkedSpan(pictureAnchor, pictureStart, pictureEnd, pos, blockEnd);
        if (!pictureSpan.Found())
            continue;
        QString picture;
        const qsizetype jpgAt = jpg.Within(pictureSpan.from, pictureSpan.to);
        if (jpgAt >= 0)
            picture = text.mid(pictureSpan.from, jpgAt - pictureSpan.from).toString() + QStringLiteral("jpg");
        else if (clean.KeepsSomething(pictureSpan.from, pictureSpan.to))
            picture = text.mid(pictureSpan.from, pictureSpan.to - pictureSpan.from).toString();
        else
            continue;
        if (layout == QLatin1Char('5') || layout == QLatin1Char('4')) {
            pictures += PictureDigest(picture);
            pictures += layout == QLatin1Char('5') ? QStringLiteral(":2:0:") : QStringLiteral(":1:0:");
            pictures += key;
            pictures += QLatin1Char('|');
        }
        pictures += picture;
        pictures += QLatin1Char(';');
    }
    return pictures + QStringLiteral("***") + names;
}

QString PropertyValues(const QString &page, const RulePage &rules)
{
    QString marker = rules.Slot(AttributesFrom);
    qsizetype at = FindMarker(page, marker);
    if (at < 0) {
        marker = rules.Slot(AltAttributesFrom);
        at = FindMarker(page, marker);
    }
    if (at < 0)
        return QString();
    const QStringView after = QStringView(page).mid(at + marker.size());
    const qsizetype until = FindMarker(after, rules.Slot(AttributesUntil));
    if (until < 0)
        return QString();

    QString text = after.left(until).toString();
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\t'));
    static const std::array<std::pair<QStringView, QStringView>, 9> kReplacements = {{
        {u"\\/", u"/"},
        {u"&quot;", u"\""},
        {u"&amp;", u"&"},
        {u"&lt;", u"<"},
        {u"&gt;", u">"},
        {u"&middot;", u"."},
        {u"&times;", u"×"},
        {u"&beta;", u"β"},
        {u"&le;", u"≤"},
    }};
    for (const auto &[from, to] : kReplacements)
        text.replace(from.toString(), to.toString());
    if (text.contains(QLatin1String("&#")))
        text = DecodeNumericRefs(text);
    if (IsBlank(text))
        return QString();
    // An empty item marker would match without moving on: no values then.
    if (rules.Slot(AttributeItem).isEmpty())
        return QString();

    MarkerFinder item(text, rules.Slot(AttributeItem));
    MarkerFinder start(text, rules.Slot(AttributeStart));
    MarkerFinder end(text, rules.Slot(AttributeEnd));
    QString result;
    qsizetype pos = 0;
    while (true) {
        const qsizetype found = item.From(pos);
        if (found < 0)
            break;
        pos = found + item.Size();
        // Positions in the rest of the text counted from 1; 0 when absent.
        const qsizetype startAt = start.From(pos);
        const qsizetype endAt = end.From(pos);
        const qsizetype p44 = startAt < 0 ? 0 : startAt - pos + 1;
        const qsizetype p45 = endAt < 0 ? 0 : endAt - pos + 1;
        if (p45 > p44) {
            result += QStringView(text).mid(pos + p44, p45 - p44 - 1);
            result += QLatin1Char('\t');
        }
    }
    return result;
}

// What the GBK code page writes as one byte, above ASCII: the euro sign,
// and the "?" that stands for every character it cannot write.
const std::vector<bool> &SingleByteAboveAscii()
{
    static const std::vector<bool> table = [] {
        std::vector<bool> single(0x10000, false);
        QStringEncoder encoder("GBK");
        for (uint u = 0x80; u < 0x10000; ++u) {
            // A surrogate half on its own cannot be written either.
            if (QChar::isSurrogate(u) || !encoder.isValid()) {
                single[u] = QChar::isSurrogate(u);
                continue;
            }
            const QChar c{char16_t(u)};
            char buffer[16];
            const char *end = encoder.appendToBuffer(buffer, QStringView(&c, 1));
            single[u] = end - buffer == 1;
        }
        return single;
    }();
    return table;
}

int CharWidth(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == 0 ? 2 : 1;
    return SingleByteAboveAscii()[u] ? 1 : 2;
}

} // namespace

ItemPageExtractor::ItemPageExtractor(WebClient &web, const ProgramState &state)
    : m_web(web), m_state(state), m_today([] { return QDate::currentDate(); })
{
}

RulePage ItemPageExtractor::ReadItemRules()
{
    RulePageRequest request;
    request.path = QStringLiteral("kavrel/getsp46.htm");
    request.query = QStringLiteral("?t=81745886");
    request.sentinel = QStringLiteral("找商品内容");
    request.slotCount = kRuleSlots;
    request.waitMode = WaitMode::Long;
    return ReadRulePage(m_web, m_state.RulesBase, m_state.FallbackRulesBase, request);
}

QString ItemPageExtractor::ExtractItemField(const QString &page, const QString &fieldName)
{
    if (IsBlank(page))
        return QString();
    return ExtractWithRules(page, fieldName, ReadItemRules());
}

QString ItemPageExtractor::ExtractWithRules(const QString &page, const QString &fieldName,
                                            const RulePage &rules)
{
    if (IsBlank(page))
        return QString();
    if (fieldName == QLatin1String("title"))
        return Title(page, rules, m_state.Roles().GlobalMallDomain);
    if (fieldName == QLatin1String("spmd"))
        return SellingPoint(page, rules);
    if (fieldName == QLatin1String("spjg"))
        return Price(page, rules);
    if (fieldName == QLatin1String("spdate"))
        return Dates(page, rules, m_today());
    if (fieldName == QLatin1String("bbflid"))
        return ExtractMarked(page, QStringLiteral("rstShopcatlist"), QStringLiteral("\""), QStringLiteral("\""));
    if (fieldName == QLatin1String("spdz"))
        return Location(page, rules);
    if (fieldName == QLatin1String("cid"))
        return CategoryId(page, rules);
    if (fieldName.startsWith(QLatin1String("sppic")))
        return MainPictures(page, rules, LayoutOf(fieldName), m_mainPicture600);
    if (fieldName.startsWith(QLatin1String("sxpic")))
        return PropertyPictures(page, rules, LayoutOf(fieldName));
    if (fieldName == QLatin1String("spxmv"))
        return PropertyValues(page, rules);
    return QString();
}

QString ItemPageExtractor::Location(const QString &page, const RulePage &rules)
{
    const QString value = CleanField(Marked(page, rules, PlaceAnchor, PlaceStart, PlaceEnd));
    if (!value.isEmpty())
        return value;
    // Pages that load the location later name the address it comes from.
    const QString address = Marked(page, rules, PlacePageAnchor, PlacePageStart, PlacePageEnd);
    FetchResult second = m_web.FetchPage(address, WaitMode::Short);
    if (!second.Ok() || IsBlank(second.text))
        second = m_web.SessionGet(address, m_state.Roles().MarketHome);
    if (!second.Ok() || IsBlank(second.text))
        return QString();
    const QString found = Marked(second.text, rules, PlaceDataAnchor, PlaceDataStart, PlaceDataEnd);
    return IsBlank(found) ? QString() : found;
}

QString PictureAddressList(const QString &text, const QString &m1, const QString &m2, const QString &m3)
{
    QString result;
    if (IsBlank(text) || m1.isEmpty())
        return result;
    MarkerFinder item(text, m1);
    MarkerFinder start(text, m2);
    MarkerFinder end(text, m3);
    qsizetype pos = 0;
    while (result.size() <= kMaxPictureListChars) {
        const qsizetype itemAt = item.From(pos);
        if (itemAt < 0)
            break;
        pos = itemAt + m1.size();
        const qsizetype startAt = start.From(pos);
        if (startAt < 0)
            continue;
        pos = startAt + m2.size();
        const qsizetype endAt = end.From(pos);
        if (endAt < 0)
            continue;
        // The text stays where the address starts: the next item marker
        // is looked for from there.
        result += FixPictureAddress(QStringView(text).mid(pos, endAt - pos));
        result += QLatin1Char('\t');
    }
    return result;
}

int TextWidth(QStringView text)
{
    int width = 0;
    for (QChar c : text)
        width += CharWidth(c);
    return width;
}

QString CutToWidth(const QString &text, int limit)
{
    qsizetype taken = 0;
    qint64 width = 0;
    while (taken < text.size() && width < limit) {
        width += CharWidth(text.at(taken));
        ++taken;
    }
    QString out = text.left(taken);
    if (width == qint64(limit) + 1 && taken > 0) {
        if (taken >= 2 && CharWidth(text.at(taken - 2)) == 1)
            out.remove(taken - 2, 1);
        else
            out.chop(1);
    }
    return out;
}

std::optional<QDate> ReadDate(QStringView text)
{
    static const QRegularExpression kDate(QStringLiteral(
        "^ *(?:(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})|(\\d{4})年(\\d{1,2})月(\\d{1,2})日)"
        "(?: +(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)? *$"));
    const QRegularExpressionMatch m = kDate.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool plain = m.hasCaptured(1);
    const QDate date(m.captured(plain ? 1 : 5).toInt(), m.captured(plain ? 3 : 6).toInt(),
                     m.captured(plain ? 4 : 7).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (m.hasCaptured(8)) {
        const int hour = m.captured(8).toInt();
        const int minute = m.captured(9).toInt();
        const int second = m.hasCaptured(10) ? m.captured(10).toInt() : 0;
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    return date;
}

FetchResult FetchItemPage(WebClient &web, const ProgramState &state, const QString &itemNumber, WaitMode waitMode)
{
    const QString market = ItemPageAddress(state.Roles().MarketItemPage, itemNumber);
    FetchResult page = web.FetchPage(market, waitMode);
    if (!page.Ok() || IsBlank(page.text))
        page = web.FetchPage(ItemPageAddress(state.Roles().MallItemPage, itemNumber), waitMode);
    if (!page.Ok() || IsBlank(page.text)) {
        const QString resolved = ResolveInBrowser(state.Web(), market);
        if (!IsBlank(resolved))
            page = web.FetchPage(resolved, waitMode);
    }
    return page;
}

} // namespace velmora
