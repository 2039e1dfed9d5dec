#include "sources/ItemPagePictures.h"

#include "core/Digest.h"
#include "core/TextHelpers.h"
#include "sources/MarkerScan.h"
#include "sources/TextWidth.h"

#include <array>

namespace velmora {

using namespace ItemRule;
using namespace scan;

namespace {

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

// The picture digest of the upload files: MD5 of the address, lower case.
QString PictureDigest(const QString &address)
{
    return Md5Hex(address).toLower();
}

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

} // namespace

QString PageMainPictures(const QString &page, const RulePage &rules, PictureLayout layout, bool picture600)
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
        if (layout == PictureLayout::V5) {
            result += PictureDigest(address) + QStringLiteral(":1:") + QString::number(i) + QStringLiteral(":|")
                      + address + (picture600 ? QStringLiteral("_600x600.jpg;") : QStringLiteral(";"));
        } else if (layout == PictureLayout::V4) {
            result += PictureDigest(address) + QStringLiteral(":0:") + QString::number(i) + QStringLiteral(":|")
                      + address + QLatin1Char(';');
        } else {
            result += address + QLatin1Char(';');
        }
    }
    return result;
}

namespace {

// The blocks of the property list, one property value each: its key, its
// name and its picture. The searches are kept across the blocks, so the
// whole list is read once.
class PropertyBlocks
{
public:
    PropertyBlocks(QStringView text, const RulePage &rules, PictureLayout layout)
        : m_text(text), m_layout(layout), m_value(text, rules.Slot(PropValue)),
          m_valueEnd(text, rules.Slot(PropValueEnd)), m_skip(text, rules.Slot(PropValueSkip)),
          m_keyEnd(text, rules.Slot(PropKeyEnd)), m_nameAnchor(text, rules.Slot(PropNameAnchor)),
          m_nameStart(text, rules.Slot(PropNameStart)), m_nameEnd(text, rules.Slot(PropNameEnd)),
          m_pictureAnchor(text, rules.Slot(PropPictureAnchor)), m_pictureStart(text, rules.Slot(PropPictureStart)),
          m_pictureEnd(text, rules.Slot(PropPictureEnd)), m_jpg(text, QStringLiteral("jpg_")), m_brackets(text),
          m_clean(text)
    {
    }

    QString Read()
    {
        qsizetype pos = 0;
        while (m_pictures.size() + m_names.size() <= kMaxPictureListChars && ReadBlock(pos)) {
        }
        return m_pictures + QStringLiteral("***") + m_names;
    }

private:
    // The block after pos; false when no block follows.
    bool ReadBlock(qsizetype &pos)
    {
        const qsizetype size = m_text.size();
        const qsizetype at = m_value.From(pos);
        if (at < 0)
            return false;
        pos = at + m_value.Size();
        const qsizetype ends = m_valueEnd.From(pos);
        const qsizetype blockEnd = ends >= 0 ? ends : size;

        const qsizetype skipAt = m_skip.Within(pos, blockEnd);
        if (skipAt >= 0) {
            // Position counted from 1, and three characters more.
            pos = qMin(pos + (skipAt - pos + 1) + 3, size);
            return true;
        }
        const qsizetype keyAt = m_keyEnd.Within(pos, blockEnd);
        if (keyAt >= 0)
            m_key = m_text.mid(pos, keyAt - pos);
        AddName(MarkedSpan(m_nameAnchor, m_nameStart, m_nameEnd, pos, blockEnd));
        AddPicture(MarkedSpan(m_pictureAnchor, m_pictureStart, m_pictureEnd, pos, blockEnd));
        return true;
    }

    void AddName(Span nameSpan)
    {
        if (!nameSpan.Found())
            return;
        const QString name = PropertyName(m_text, nameSpan, m_brackets);
        if (CleanField(name).isEmpty())
            return;
        m_names += m_key;
        m_names += QLatin1Char(':');
        m_names += name;
        m_names += QLatin1Char(';');
    }

    void AddPicture(Span pictureSpan)
    {
        if (!pictureSpan.Found())
            return;
        QString picture;
        const qsizetype jpgAt = m_jpg.Within(pictureSpan.from, pictureSpan.to);
        if (jpgAt >= 0)
            picture = m_text.mid(pictureSpan.from, jpgAt - pictureSpan.from).toString() + QStringLiteral("jpg");
        else if (m_clean.KeepsSomething(pictureSpan.from, pictureSpan.to))
            picture = m_text.mid(pictureSpan.from, pictureSpan.to - pictureSpan.from).toString();
        else
            return;
        if (m_layout != PictureLayout::Plain) {
            m_pictures += PictureDigest(picture);
            m_pictures += m_layout == PictureLayout::V5 ? QStringLiteral(":2:0:") : QStringLiteral(":1:0:");
            m_pictures += m_key;
            m_pictures += QLatin1Char('|');
        }
        m_pictures += picture;
        m_pictures += QLatin1Char(';');
    }

    QStringView m_text;
    PictureLayout m_layout;
    MarkerFinder m_value;
    MarkerFinder m_valueEnd;
    MarkerFinder m_skip;
    MarkerFinder m_keyEnd;
    MarkerFinder m_nameAnchor;
    MarkerFinder m_nameStart;
    MarkerFinder m_nameEnd;
    MarkerFinder m_pictureAnchor;
    MarkerFinder m_pictureStart;
    MarkerFinder m_pictureEnd;
    MarkerFinder m_jpg;
    NameFinders m_brackets;
    CleanTest m_clean;
    QStringView m_key; // kept from one block to the next
    QString m_pictures;
    QString m_names;
};

} // namespace

QString PagePropertyPictures(const QString &page, const RulePage &rules, PictureLayout layout)
{
    bool found = false;
    const Span area = PictureArea(page, rules.Slot(PropertiesFrom), rules.Slot(PropertiesUntil), &found);
    if (!found)
        return QString();
    // An empty value marker would match without moving on: no blocks then.
    if (rules.Slot(PropValue).isEmpty())
        return QStringLiteral("***");
    return PropertyBlocks(QStringView(page).mid(area.from, area.to - area.from), rules, layout).Read();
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

} // namespace velmora
