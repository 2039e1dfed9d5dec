#pragma once

#include "HttpRequest.h"

#include <QByteArray>
#include <QString>

#include <functional>

// An answer and how to deliver it. Besides a plain answer, a response can ask
// the connection to misbehave the way real servers and networks do, which is
// what the fault rules are for.
struct HttpResponse {
    enum class Delivery {
        Normal,    // head and body
        Stall,     // never answer; keep the connection until the client leaves
        Reset,     // drop the connection with a TCP reset
        Truncate,  // promise more body than is sent, then close
        Stream,    // body of streamLength bytes generated on the fly
        Trickle,   // head at once, then the body one byte every trickleMs
    };

    int status = 200;
    HttpHeaders headers;
    QByteArray body;

    Delivery delivery = Delivery::Normal;
    int delayMs = 0;
    qint64 truncateAfter = -1;   // Truncate: body bytes sent before closing
    qint64 streamLength = 0;     // Stream: total body length
    int trickleMs = 1000;        // Trickle: the time between two body bytes
    QByteArray streamHead;       // Stream: first body bytes, the rest is filler
    bool close = false;          // close the connection after this answer

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(QByteArrayView name) const;

    // Status line and headers, with the given Content-Length added.
    QByteArray head(qint64 contentLength) const;
    // Bytes [offset, offset + length) of a streamed body.
    QByteArray streamBytes(qint64 offset, qint64 length) const;

    static QByteArray reasonPhrase(int status);
    static HttpResponse make(int status, const QByteArray &contentType, const QByteArray &body);
    static HttpResponse gbkHtml(int status, const QString &html);
    static HttpResponse text(int status, const QString &text);
    static HttpResponse json(const QByteArray &json);
    static HttpResponse notFound();
    static HttpResponse badRequest(const QString &why);
};

using RequestHandler = std::function<HttpResponse(const HttpRequest &)>;
