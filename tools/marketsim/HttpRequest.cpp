/*
 * Lookups over one parsed request. Headers are scanned in the order they arrived and names are
 * compared without regard to case, so when a name repeats, the first header of that name wins.
 */
#include "HttpRequest.h"

#include <QUrl>

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HttpRequest::keepAlive() const
{
    // Connection may list several tokens, e.g. "keep-alive, Upgrade".
    bool close = false;
    bool keep = false;
    for (const auto &[key, value] : headers) {
        if (key.compare("Connection", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &token : value.split(',')) {
            const QByteArray t = token.trimmed();
            if (t.compare("close", Qt::CaseInsensitive) == 0)
                close = true;
            else if (t.compare("keep-alive", Qt::CaseInsensitive) == 0)
                keep = true;
        }
    }
    // A close token in any Connection header wins over keep-alive. Otherwise an HTTP/1.0 request
    // stays open only with an explicit keep-alive token, and any other version stays open by
    // default. Example: "HTTP/1.0" with "Connection: Keep-Alive" gives true, while "keep-alive,
    // close" gives false.
    if (close)
        return false;
    if (version == "HTTP/1.0")
        return keep;
    return true;
}

QByteArray HttpRequest::pathAndQuery() const
{
    return hasQuery ? path + '?' + query : path;
}

QString HttpRequest::decodedPath() const
{
    return QUrl::fromPercentEncoding(path);
}

QUrlQuery HttpRequest::queryItems() const
{
    // The query is read as Latin-1, so each raw byte becomes one character; percent escapes are
    // left for QUrlQuery to decode.
    return QUrlQuery(QString::fromLatin1(query));
}

// Splits every Cookie header on ';' and returns the first pair whose trimmed name matches exactly,
// with case counting, unlike header names. Pairs without '=' are skipped. Example: "a=1; sid = x"
// with name "sid" gives "x".
QByteArray HttpRequest::cookie(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &pair : value.split(';')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq < 0)
                continue;
            if (pair.left(eq).trimmed() == name)
                return pair.mid(eq + 1).trimmed();
        }
    }
    return {};
}
