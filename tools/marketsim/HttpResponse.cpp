/*
 * Builds and serializes answers. The factories set the status, a Server and a Content-Type header
 * and the body, while setHeader and header edit or read the ordered header list. head renders the
 * status line and headers that precede the body on the wire. streamBytes supplies body bytes for
 * streamed answers from streamHead followed by generated filler.
 */
#include "HttpResponse.h"

#include "GbkText.h"

// Replaces the value of the first header whose name matches without regard to case, otherwise
// appends one, so the name keeps its spelling and position.
void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray HttpResponse::head(qint64 contentLength) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[key, value] : headers) {
        // Stored Content-Length and Connection headers are skipped, because head writes its own
        // from the contentLength argument and the close flag; setting them through headers has no
        // effect on the output.
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0
            || key.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        out += key + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    return out;
}

QByteArray HttpResponse::streamBytes(qint64 offset, qint64 length) const
{
    QByteArray out;
    out.resize(length);
    for (qint64 i = 0; i < length; ++i) {
        const qint64 at = offset + i;
        // Offsets past streamHead get a letter computed from the absolute offset, so any slice
        // equals the same range of one large read. Example: with streamHead "AB", offset 1 and
        // length 3 give "B", then 'c' (2 % 26 = 2), then 'd'.
        out[i] = at < streamHead.size() ? streamHead[at] : char('a' + at % 26);
    }
    return out;
}

QByteArray HttpResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Unlisted codes still get a non-empty reason, so the status line keeps its three parts.
    default: return "Status";
    }
}

HttpResponse HttpResponse::make(int status, const QByteArray &contentType, const QByteArray &body)
{
    HttpResponse r;
    r.status = status;
    r.headers = {{"Server", "marketsim"}, {"Content-Type", contentType}};
    r.body = body;
    return r;
}

HttpResponse HttpResponse::gbkHtml(int status, const QString &html)
{
    return make(status, "text/html; charset=gbk", GbkText::encode(html));
}

HttpResponse HttpResponse::text(int status, const QString &text)
{
    return make(status, "text/plain; charset=utf-8", text.toUtf8());
}

HttpResponse HttpResponse::json(const QByteArray &json)
{
    return make(200, "application/json; charset=utf-8", json);
}

HttpResponse HttpResponse::notFound()
{
    // The body is plain ASCII, so it is the same bytes whether read as GBK or not.
    return make(404, "text/html; charset=gbk",
                "<html><head><title>404 Not Found</title></head>"
                "<body><h1>404 Not Found</h1></body></html>");
}

HttpResponse HttpResponse::badRequest(const QString &why)
{
    HttpResponse r = text(400, QStringLiteral("Bad Request: ") + why + QLatin1Char('\n'));
    // The connection is closed after this answer rather than reused.
    r.close = true;
    return r;
}
