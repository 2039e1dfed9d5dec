#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived: the raw target split into path and query, the
// headers with their names spelt and ordered as the client sent them.
struct HttpRequest {
    QByteArray method;
    QByteArray target;   // as on the request line
    QByteArray path;     // target before the first "?", still percent-encoded
    QByteArray query;    // target after the first "?", without it
    bool hasQuery = false;
    QByteArray version;  // "HTTP/1.1"
    HttpHeaders headers;
    QByteArray body;

    // Filled in by the connection that read the request.
    QHostAddress localAddress;
    quint16 localPort = 0;

    // First header of that name, compared without regard to case.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Whether the client wants the connection kept after the answer.
    bool keepAlive() const;
    // Path plus "?" and query when a query was sent.
    QByteArray pathAndQuery() const;
    QString decodedPath() const;
    QUrlQuery queryItems() const;
    // Value of a cookie from the Cookie headers, empty when absent.
    QByteArray cookie(QByteArrayView name) const;
};
