#include "core/TextHelpers.h"

#include "core/Gbk.h"
#include "core/Utf8Units.h"

namespace velmora {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

void AppendPercentByte(QString &out, unsigned char b)
{
    out.append(QLatin1Char('%'));
    out.append(QLatin1Char(kHexUpper[b >> 4]));
    out.append(QLatin1Char(kHexUpper[b & 0x0F]));
}

// A whole decimal number from 0 to 65535, digits only; -1 otherwise.
int SmallDecimal(QStringView digits)
{
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
        if (value > 65535)
            return -1;
    }
    return value;
}

QString TwoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString TrimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool IsBlank(const QString &text)
{
    for (QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

qsizetype FindMarker(QStringView text, QStringView marker, qsizetype from)
{
    if (from < 0)
        from = 0;
    if (from >= text.size())
        return -1;
    if (marker.isEmpty())
        return from;
    return text.indexOf(marker, from);
}

QString CleanField(const QString &text)
{
    const QString trimmed = TrimSpaces(text);
    if (trimmed.isEmpty())
        return QString();
    QString out;
    out.reserve(trimmed.size());
    for (QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u == 9 || u == 10 || u == 13 || u == 34 || u == 39)
            continue;
        out.append(c);
    }
    return out;
}

QString ExtractMarked(const QString &text, const QString &anchor, const QString &startMarker,
                      const QString &endMarker, qsizetype from)
{
    qsizetype pos = from;
    for (const QString *marker : {&anchor, &startMarker}) {
        if (IsBlank(*marker))
            continue;
        const qsizetype at = FindMarker(text, *marker, pos);
        if (at < 0)
            return QString();
        pos = at + marker->size();
    }
    if (IsBlank(endMarker))
        return QString();
    const qsizetype end = FindMarker(text, endMarker, pos);
    if (end < 0)
        return QString();
    return text.mid(pos, end - pos);
}

QString TextBetween(const QString &text, const QString &startMarker, const QString &endMarker)
{
    const qsizetype start = FindMarker(text, startMarker);
    const qsizetype end = FindMarker(text, endMarker);
    if (start < 0 || end < 0)
        return QString();
    const qsizetype from = start + startMarker.size();
    if (end < from)
        return QString();
    return text.mid(from, end - from);
}

QString RemoveSpan(const QString &text, const QString &startMarker, const QString &endMarker)
{
    if (IsBlank(text))
        return text;
    const qsizetype start = FindMarker(text, startMarker);
    const qsizetype end = endMarker.isEmpty() ? 0 : text.lastIndexOf(endMarker);
    // No end marker at or after the start marker means there is no span to
    // drop; joining the overlapping head and tail would duplicate text.
    if (start < 0 || end < 0 || end < start)
        return text;
    const QStringView head = QStringView(text).left(start);
    const QStringView tail = QStringView(text).mid(end + endMarker.size());
    QString out;
    out.reserve(head.size() + tail.size());
    out.append(head);
    out.append(tail);
    return out;
}

QString DecodeEntities(const QString &text)
{
    QString out;
    DecodeEntitiesInto(text, ScriptQuotes::AsWritten, out);
    return out;
}

namespace {

// The entities after "&amp;", as plain replacements applied one after the
// other. Every entity starts with "&" and holds no other "&", and no
// replacement but "&amp;" to "&" can start or complete a later entity, so one
// pass gives the same text: after "&amp;" the "&" it leaves may begin any of
// the later entities, and nothing is looked at twice otherwise.
struct EntityRow {
    QStringView from;
    QChar to;
};
constexpr EntityRow kLaterRows[] = {
    {u"&quot;", u'"'},   {u"&lt;", u'<'},     {u"&gt;", u'>'},    {u"&nbsp;", u' '},
    {u"&middot;", u'.'}, {u"&times;", u'×'},  {u"&beta;", u'β'},  {u"&le;", u'≤'},
    {u"&deg;", u'°'},    {u"&#39;", u'\''},  {u"&ldquo;", u'“'}, {u"&rdquo;", u'”'},
    {u"&mdash;", u'—'},  {u"&ne;", u'≠'},     {u"&bull;", u'·'},
};
constexpr QStringView kAmp = u"&amp;";

// The later entity that rest spells when it is read with an "&" in front
// of it (the "&" itself is not in rest).
int LaterRowAfterAmp(QStringView rest)
{
    for (int row = 0; row < int(std::size(kLaterRows)); ++row) {
        if (rest.startsWith(kLaterRows[row].from.mid(1)))
            return row;
    }
    return -1;
}

// Appends what the "&" at the start of rest decodes to; returns the
// characters of rest it stands for.
qsizetype AppendEntity(QStringView rest, QString &out)
{
    // "&amp;" leaves an "&" that may begin a later entity.
    const qsizetype ampLength = rest.startsWith(kAmp) ? kAmp.size() : 1;
    const int row = LaterRowAfterAmp(rest.mid(ampLength));
    if (row < 0) {
        out.append(QLatin1Char('&'));
        return ampLength;
    }
    out.append(kLaterRows[row].to);
    return ampLength + kLaterRows[row].from.size() - 1;
}

} // namespace

void DecodeEntitiesInto(QStringView in, ScriptQuotes quotes, QString &out)
{
    // Unescaping a script quote first and decoding afterwards reads the same
    // as doing both in this pass: no entity and no "\/" holds a double quote,
    // so dropping the backslash before one cannot make or break either.
    const bool unescapeQuotes = quotes == ScriptQuotes::Unescaped;
    const qsizetype n = in.size();
    out.resize(0); // keeps the capacity
    out.reserve(n);
    qsizetype pos = 0;
    qsizetype copied = 0; // text before this is already in out
    while (pos < n) {
        const QChar c = in.at(pos);
        if (c == QLatin1Char('\\') && pos + 1 < n) {
            const QChar next = in.at(pos + 1);
            if (next == QLatin1Char('/') || (unescapeQuotes && next == QLatin1Char('"'))) {
                out.append(in.mid(copied, pos - copied));
                ++pos; // the slash or the quote stays
                copied = pos;
                ++pos;
                continue;
            }
        }
        if (c != QLatin1Char('&')) {
            ++pos;
            continue;
        }
        out.append(in.mid(copied, pos - copied));
        pos += AppendEntity(in.mid(pos), out);
        copied = pos;
    }
    out.append(in.mid(copied));
}

QString DecodeNumericRefs(const QString &text)
{
    // Equivalent to repeatedly replacing the first "&#...;" of the whole
    // working text, but in one pass: the output so far never holds "&#"
    // except at its very end, where a replacement can complete one or its
    // last "&" can pair with a "#" still to come.
    const QStringView in(text);
    const qsizetype n = in.size();
    QString out;
    out.reserve(n);
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype restStart;
        if (out.endsWith(u"&#")) {
            // A replacement "#" completed a reference with the "&" before it.
            out.chop(2);
            restStart = pos;
        } else if (out.endsWith(u'&') && in.at(pos) == QLatin1Char('#')) {
            out.chop(1);
            restStart = pos + 1;
        } else {
            const qsizetype at = in.indexOf(u"&#", pos);
            if (at < 0)
                break;
            out.append(in.mid(pos, at - pos));
            restStart = at + 2;
        }
        const qsizetype semi = restStart < n ? in.indexOf(u';', restStart) : -1;
        if (semi < 0) {
            // Incomplete reference: the rest stays exactly as it is.
            out.append(u"&#");
            pos = restStart;
            break;
        }
        const int code = SmallDecimal(in.mid(restStart, semi - restStart));
        if (code >= 0)
            out.append(QChar(char16_t(code)));
        pos = semi + 1;
    }
    if (pos < n)
        out.append(in.mid(pos));
    return out;
}

QString PercentEncodeUtf8(const QString &text)
{
    QString out;
    out.reserve(text.size() * 3);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(c);
            continue;
        }
        ForEachUtf8Byte(u, [&out](unsigned char b) { AppendPercentByte(out, b); });
    }
    return out;
}

QString FormEncodeGbk(const QString &text)
{
    const QByteArray bytes = TextToGbk(text);
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
            out.append(QLatin1Char(char(b)));
        else if (b == ' ')
            out.append(QLatin1Char('+'));
        else
            AppendPercentByte(out, b);
    }
    return out;
}

QString DateText(const QDate &date, const QString &formatName)
{
    if (formatName != QLatin1String("yyyy-mm-dd") || !date.isValid())
        return QString();
    return QString::number(date.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-')
        + TwoDigits(date.month()) + QLatin1Char('-') + TwoDigits(date.day());
}

QString TimeText(const QTime &time, const QString &formatName)
{
    if (formatName != QLatin1String("hh:mm:ss") || !time.isValid())
        return QString();
    return TwoDigits(time.hour()) + QLatin1Char(':') + TwoDigits(time.minute()) + QLatin1Char(':')
        + TwoDigits(time.second());
}

QString TimeText(const QString &formatName, const std::function<QTime()> &clock)
{
    return TimeText(clock(), formatName);
}

} // namespace velmora
