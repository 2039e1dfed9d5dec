#pragma once

#include "HttpRequest.h"

#include <QByteArray>
#include <QString>

// Incremental HTTP/1.1 request reader. Bytes are fed as they come off the
// socket, in pieces of any size; complete requests are taken off one by one,
// so several requests on one kept-alive connection come out in order.
class HttpRequestParser
{
public:
    enum class State { NeedMore, Ready, Error };

    static constexpr qsizetype MaxHeadSize = 64 * 1024;
    static constexpr qsizetype MaxBodySize = 16 * 1024 * 1024;

    void feed(QByteArrayView data);
    // Ready: *out holds the next request. Error: the stream cannot be read
    // further (see error()); the state stays Error.
    State next(HttpRequest *out);
    QString error() const { return m_error; }
    // Bytes received but not yet part of a returned request.
    qsizetype pending() const { return m_buffer.size() - m_pos; }

private:
    State fail(const QString &message);
    bool parseHead(QByteArrayView head, HttpRequest *out);

    QByteArray m_buffer;
    qsizetype m_pos = 0;  // start of unread data in m_buffer
    bool m_haveHead = false;
    HttpRequest m_current;
    qsizetype m_bodyLength = 0;
    QString m_error;
};
