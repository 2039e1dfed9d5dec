/*
 * Turns a byte stream into HttpRequest values. feed appends bytes to one buffer, and next finds
 * the head up to the first empty line, parses it through parseHead, then waits until
 * Content-Length body bytes are buffered. m_pos marks the consumed prefix. m_haveHead and
 * m_current carry a parsed head across calls while its body is still arriving, and parseHead
 * leaves the body length in m_bodyLength. A failure stores its message in m_error, after which
 * next keeps returning Error.
 */
#include "HttpRequestParser.h"

namespace {

// Letters, digits and the punctuation HTTP allows in a token; anything else, including space,
// colon and bytes above 127, is rejected.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// An empty string is not a token, so an empty method or header name fails.
bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Removes one trailing CR, so CRLF and bare LF line endings read the same.
QByteArrayView stripCr(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

void HttpRequestParser::feed(QByteArrayView data)
{
    // Drop what has been consumed once it makes up most of the buffer, so a
    // long-lived connection does not grow its buffer without end.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        // Compacting happens before the append and keeps m_pos consistent: the unread bytes shift
        // to the front and reading restarts at 0. Example: with 100 bytes of which 60 are
        // consumed, the 60 are dropped and 40 remain.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data);
}

HttpRequestParser::State HttpRequestParser::fail(const QString &message)
{
    m_error = message;
    return State::Error;
}

HttpRequestParser::State HttpRequestParser::next(HttpRequest *out)
{
    // Errors are sticky: once failed, the buffer is never examined again.
    if (!m_error.isEmpty())
        return State::Error;

    if (!m_haveHead) {
        // Blank lines before a request line are allowed and skipped.
        while (m_pos < m_buffer.size() && (m_buffer[m_pos] == '\r' || m_buffer[m_pos] == '\n')) {
            // A lone CR at the end of the buffer may be the first half of a CRLF, so the parser
            // waits for the next byte instead of consuming it.
            if (m_buffer[m_pos] == '\r' && m_pos + 1 >= m_buffer.size())
                return State::NeedMore;
            ++m_pos;
        }
        // The head ends at the first empty line; lines may end in CRLF or LF.
        qsizetype lineStart = m_pos;
        qsizetype headEnd = -1;
        qsizetype afterHead = -1;
        while (true) {
            // Each pass examines one line. The first line that is empty once its CR is stripped
            // ends the head, with headEnd at its start and afterHead just past its LF.
            const qsizetype nl = m_buffer.indexOf('\n', lineStart);
            if (nl < 0)
                break;
            const QByteArrayView line = stripCr(QByteArrayView(m_buffer).sliced(lineStart, nl - lineStart));
            if (line.isEmpty()) {
                headEnd = lineStart;
                afterHead = nl + 1;
                break;
            }
            lineStart = nl + 1;
        }
        if (headEnd < 0) {
            // Without a complete head, the limit applies to all unread bytes, so a head that never
            // ends cannot grow the buffer past MaxHeadSize plus one read.
            if (m_buffer.size() - m_pos > MaxHeadSize)
                return fail(QStringLiteral("request head too large"));
            return State::NeedMore;
        }
        // Checked again on the found head, because a whole oversized head can arrive in a single
        // read.
        if (headEnd - m_pos > MaxHeadSize)
            return fail(QStringLiteral("request head too large"));

        // The head is parsed into m_current, which outlives this call if the body is incomplete;
        // parseHead also sets m_bodyLength.
        m_current = HttpRequest();
        if (!parseHead(QByteArrayView(m_buffer).sliced(m_pos, headEnd - m_pos), &m_current))
            return State::Error;
        // The head is consumed only after it parsed, so on failure its bytes stay unread.
        m_pos = afterHead;
        m_haveHead = true;
    }

    // Reached only with a head in hand. All m_bodyLength bytes must be buffered before the request
    // is returned, and a request without Content-Length has length 0 and returns at once.
    if (m_buffer.size() - m_pos < m_bodyLength)
        return State::NeedMore;
    m_current.body = m_buffer.mid(m_pos, m_bodyLength);
    m_pos += m_bodyLength;
    // Resetting here makes any bytes after this body parse as the next request's head on the
    // following call.
    m_haveHead = false;
    m_bodyLength = 0;
    *out = std::move(m_current);
    m_current = HttpRequest();
    return State::Ready;
}

bool HttpRequestParser::parseHead(QByteArrayView head, HttpRequest *out)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // Uses <= so a final line without LF is still collected. A head ending in LF yields one empty
    // last line, which is removed below.
    while (start <= head.size()) {
        qsizetype nl = head.indexOf('\n', start);
        if (nl < 0)
            nl = head.size();
        lines.append(stripCr(head.sliced(start, nl - start)));
        start = nl + 1;
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        fail(QStringLiteral("empty request"));
        return false;
    }

    // Request line: METHOD SP target SP HTTP/1.x
    const QByteArrayView requestLine = lines.first();
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    // Exactly two spaces are required. sp1 must be past position 0 so the method is not empty, and
    // any third space fails. Example: "GET /a HTTP/1.1" gives method "GET", target "/a" and
    // version "HTTP/1.1".
    if (sp1 <= 0 || sp2 < 0 || requestLine.indexOf(' ', sp2 + 1) >= 0) {
        fail(QStringLiteral("malformed request line"));
        return false;
    }
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    if (!isToken(method)) {
        fail(QStringLiteral("malformed method"));
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        fail(QStringLiteral("unsupported HTTP version"));
        return false;
    }
    // Only path-form targets are accepted; absolute URLs and "*" are refused.
    if (!target.startsWith('/')) {
        fail(QStringLiteral("request target must be a path"));
        return false;
    }
    for (char c : target) {
        // Space, control bytes and DEL are refused. Bytes above 0x7f pass, since as unsigned char
        // they are above 0x20 and differ from 0x7f.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            fail(QStringLiteral("control character in request target"));
            return false;
        }
    }
    out->method = method.toByteArray();
    out->target = target.toByteArray();
    out->version = version.toByteArray();
    // Split at the first '?'. hasQuery tells "/a?", which sent an empty query, apart from "/a".
    const qsizetype question = target.indexOf('?');
    if (question >= 0) {
        out->path = target.first(question).toByteArray();
        out->query = target.sliced(question + 1).toByteArray();
        out->hasQuery = true;
    } else {
        out->path = out->target;
    }

    qint64 contentLength = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        // A line starting with whitespace would continue the previous header; it is refused rather
        // than joined.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fail(QStringLiteral("folded header lines are not accepted"));
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon))) {
            fail(QStringLiteral("malformed header line"));
            return false;
        }
        const QByteArray name = line.first(colon).toByteArray();
        // Headers are stored in arrival order, with the name as sent and the value trimmed;
        // duplicate names are all kept.
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        out->headers.append({name, value});

        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Only plain digits pass, so signs, inner spaces and empty values fail. The 12-digit
            // cap keeps toLongLong far from overflow. Example: "007" gives 7, and "1e3" fails.
            bool ok = !value.isEmpty();
            for (char c : value)
                ok = ok && c >= '0' && c <= '9';
            const qint64 length = ok && value.size() <= 12 ? value.toLongLong(&ok) : -1;
            if (!ok || length < 0) {
                fail(QStringLiteral("malformed Content-Length"));
                return false;
            }
            // Repeated Content-Length headers are accepted only when they agree.
            if (contentLength >= 0 && contentLength != length) {
                fail(QStringLiteral("conflicting Content-Length headers"));
                return false;
            }
            contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Clients of the marketplace send plain GETs; chunked uploads are
            // not something we need to understand.
            fail(QStringLiteral("Transfer-Encoding is not supported"));
            return false;
        }
    }
    // The cap is checked once all headers are read. A missing length means an empty body.
    if (contentLength > MaxBodySize) {
        fail(QStringLiteral("request body too large"));
        return false;
    }
    m_bodyLength = contentLength < 0 ? 0 : contentLength;
    return true;
}
