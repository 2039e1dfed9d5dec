/*
 * Keeps an ordered, bounded record of incoming requests with rising sequence numbers, readable as
 * a list or as compact JSON. record turns raw header bytes into text and drops the oldest entries
 * beyond MaxEntries.
 */
#include "RequestLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// Header values are usually ASCII; UTF-8 shows as text, anything else keeps
// its bytes one to one.
QString headerText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Invalid UTF-8 falls back to Latin-1, which maps each byte to one character, so no byte is
    // lost from the logged value.
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

qint64 RequestLog::record(const HttpRequest &request)
{
    LoggedRequest entry;
    // The number is taken before the push, and clear() never resets m_nextSeq, so numbers keep
    // rising across clears.
    entry.seq = m_nextSeq++;
    entry.host = headerText(request.header("Host"));
    entry.method = QString::fromLatin1(request.method);
    entry.path = QString::fromLatin1(request.path);
    entry.query = QString::fromLatin1(request.query);
    for (const auto &[name, value] : request.headers)
        entry.headers.append({QString::fromLatin1(name), headerText(value)});
    m_entries.push_back(std::move(entry));
    // Each call adds one entry, so this loop drops at most the single oldest one once the log is
    // full.
    while (m_entries.size() > size_t(MaxEntries))
        m_entries.pop_front();
    return m_entries.back().seq;
}

void RequestLog::clear()
{
    m_entries.clear();
}

QList<LoggedRequest> RequestLog::entries() const
{
    return QList<LoggedRequest>(m_entries.begin(), m_entries.end());
}

QByteArray RequestLog::toJson() const
{
    QJsonArray list;
    for (const LoggedRequest &entry : m_entries) {
        QJsonArray headers;
        for (const auto &[name, value] : entry.headers)
            headers.append(QJsonArray{name, value});
        list.append(QJsonObject{
            {QStringLiteral("seq"), entry.seq},
            {QStringLiteral("host"), entry.host},
            {QStringLiteral("method"), entry.method},
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("query"), entry.query},
            {QStringLiteral("headers"), headers},
        });
    }
    // Headers are written as [name, value] arrays rather than an object, so their order and any
    // repeated names are kept.
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}
