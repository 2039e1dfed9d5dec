/*
 * Answers a request for a category's schema file, adding the property values named in the request
 * as extra value objects. answer reads "cid" and "pna" from the query. schemaOf loads the schema
 * text from the rules folders, pairsOf splits "pna" into name/value pairs, and withPairs appends a
 * value object for each pair the schema does not already list. The result is sent GBK-encoded with
 * status 200, even when it is empty.
 */
#include "MappingScript.h"

#include "GbkText.h"

#include <QFile>

namespace {

// withPairs splits the schema at the first occurrence of this mark: property objects come before
// it, value objects after it.
const QString ValuesMark = QStringLiteral("propvalues=");

// A query value: percent-decoded, then read as UTF-8 when it is, else as GBK
// (the program's own requests send UTF-8, hand-made ones may send GBK).
QString queryValue(const QByteArray &query, const QByteArray &key)
{
    // The first part starting with "key=" wins. An absent key gives an empty string, which
    // isPlainNumber later rejects.
    for (const QByteArray &part : query.split('&')) {
        if (!part.startsWith(key + '='))
            continue;
        const QByteArray bytes = QByteArray::fromPercentEncoding(part.mid(key.size() + 1));
        return GbkText::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : GbkText::decode(bytes);
    }
    return QString();
}

// The object around position `at`: from the last "{" before it to the first
// "}" after it.
QStringView objectAround(QStringView text, qsizetype at)
{
    // Braces are not matched for nesting. With no "{" before or no "}" after, the view runs to the
    // text's start or end.
    const qsizetype open = text.left(at).lastIndexOf(QLatin1Char('{'));
    const qsizetype close = text.indexOf(QLatin1Char('}'), at);
    const qsizetype start = open < 0 ? 0 : open;
    const qsizetype end = close < 0 ? text.size() : close + 1;
    return text.mid(start, end - start);
}

QString pidOf(QStringView object)
{
    const QString key = QStringLiteral("\"pid\":");
    const qsizetype at = object.indexOf(key);
    if (at < 0)
        return QString();
    // The pid runs up to the next comma, so a "pid" that is the object's last field yields an
    // empty string and the property is skipped.
    const qsizetype end = object.indexOf(QLatin1Char(','), at + key.size());
    return end < 0 ? QString() : object.mid(at + key.size(), end - at - key.size()).toString();
}

bool isPlainNumber(const QString &text)
{
    // Only 1 to 20 ASCII digits pass, so the file name built from the category id holds nothing
    // but digits.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

MappingScript::MappingScript(const QString &rulesRoot)
    : m_root(rulesRoot)
{
}

QString MappingScript::schemaOf(const QString &categoryId) const
{
    if (m_root.isEmpty() || !isPlainNumber(categoryId))
        return QString();
    // The main schema folder is tried before the unlisted one, and the first file that opens is
    // used. Escaped "\/" sequences become plain "/".
    for (const QString &folder : {QStringLiteral("/kavrel/schema/"), QStringLiteral("/kavrel/schema/unlisted/")}) {
        QFile file(m_root + folder + categoryId + QStringLiteral(".htm"));
        if (file.open(QIODevice::ReadOnly)) {
            QString text = QString::fromUtf8(file.readAll());
            text.replace(QStringLiteral("\\/"), QStringLiteral("/"));
            return text;
        }
    }
    return QString();
}

QList<QPair<QString, QString>> MappingScript::pairsOf(const QString &pna)
{
    QString text = pna;
    // Four marker characters are turned back into &, #, % and /. The text is then split into
    // pieces at another marker. A piece splits into name and value at its first separator mark,
    // and is dropped if it lacks the mark or starts with it.
    text.replace(QStringLiteral("洕"), QStringLiteral("&"));
    text.replace(QStringLiteral("荩"), QStringLiteral("#"));
    text.replace(QStringLiteral("薭"), QStringLiteral("%"));
    text.replace(QStringLiteral("炃"), QStringLiteral("/"));
    QList<QPair<QString, QString>> pairs;
    for (const QString &piece : text.split(QStringLiteral("棻"), Qt::SkipEmptyParts)) {
        const qsizetype mark = piece.indexOf(QStringLiteral("佥"));
        if (mark > 0)
            pairs.append({piece.left(mark), piece.mid(mark + 1)});
    }
    return pairs;
}

QString MappingScript::withPairs(const QString &schema, const QList<QPair<QString, QString>> &pairs)
{
    const qsizetype mark = schema.indexOf(ValuesMark);
    if (mark < 0)
        return schema;
    const QStringView properties = QStringView(schema).left(mark);
    const QStringView values = QStringView(schema).mid(mark);
    QString added;
    int nextVid = FirstAddedVid;
    for (const auto &[name, value] : pairs) {
        // The property is found by its exact quoted name within the property section only.
        const qsizetype at = properties.indexOf(QStringLiteral("\"name\":\"") + name + QLatin1Char('"'));
        if (at < 0)
            continue;
        const QStringView property = objectAround(properties, at);
        // Typed-in properties keep their values as text.
        if (property.contains(QStringLiteral("\"is_input_prop\":true")))
            continue;
        const QString pid = pidOf(property);
        if (pid.isEmpty())
            continue;
        // For a multi property, a value "a b" gives two pieces, each checked and added on its own.
        const QStringList pieces = property.contains(QStringLiteral("\"multi\":true"))
                                       ? value.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                       : QStringList{value};
        for (const QString &piece : pieces) {
            // Nothing that would end a name or an object in the answer.
            if (piece.isEmpty() || piece.contains(QLatin1Char('"')) || piece.contains(QLatin1Char('{'))
                || piece.contains(QLatin1Char('}')) || piece.contains(QLatin1Char('\\')))
                continue;
            const QString quoted = QStringLiteral("\"name\":\"") + piece + QLatin1Char('"');
            bool listed = false;
            // Every occurrence of the quoted value name is checked. It counts as listed only when
            // its enclosing object carries the same pid, so a name used under another property is
            // still added.
            for (qsizetype from = 0; !listed;) {
                const qsizetype found = values.indexOf(quoted, from);
                if (found < 0)
                    break;
                from = found + quoted.size();
                listed = pidOf(objectAround(values, found)) == pid;
            }
            // This skips a pair already added in this call. nextVid counts up from FirstAddedVid
            // and advances only when an object is added.
            if (listed || added.contains(QStringLiteral("\"pid\":") + pid + QStringLiteral(",\"pname\":\"") + name
                                         + QStringLiteral("\",") + quoted))
                continue;
            added += QStringLiteral(",\n{\"pid\":%1,\"pname\":\"%2\",%3,\"vid\":%4}")
                         .arg(pid, name, quoted, QString::number(nextVid++));
        }
    }
    if (added.isEmpty())
        return schema;
    // After the last value object, or where the empty value list closes.
    QString result = schema;
    // Each added object starts with ",\n". After a last "}" it follows an object as is. Before "]"
    // or at the text's end, that leading separator is dropped.
    const qsizetype lastObject = schema.lastIndexOf(QLatin1Char('}'));
    if (lastObject > mark) {
        result.insert(lastObject + 1, added);
        return result;
    }
    const qsizetype close = schema.lastIndexOf(QLatin1Char(']'));
    if (close > mark)
        result.insert(close, added.mid(2) + QLatin1Char('\n'));
    else
        result += added.mid(2);
    return result;
}

HttpResponse MappingScript::answer(const HttpRequest &request) const
{
    // A missing or non-numeric cid, or a missing file, gives an empty schema. The reply is then an
    // empty body with status 200.
    const QString schema = schemaOf(queryValue(request.query, "cid"));
    const QString text = schema.isEmpty() ? QString() : withPairs(schema, pairsOf(queryValue(request.query, "pna")));
    return HttpResponse::make(200, "text/html; charset=gbk", GbkText::encode(text));
}
