#pragma once

#include "HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <deque>

struct LoggedRequest {
    qint64 seq = 0;
    QString host;    // the Host header as sent
    QString method;
    QString path;
    QString query;   // raw, without "?"
    QList<QPair<QString, QString>> headers;  // in the order received
};

// What clients asked for, so tests can check what was sent: addresses,
// headers and their order, cookies.
class RequestLog
{
public:
    // Oldest entries are dropped past this many, so a long benchmark run
    // cannot grow the log without end.
    static constexpr qsizetype MaxEntries = 50000;

    // Returns the sequence number given to the request. Numbers keep rising
    // across clear(), so an entry is never mistaken for an older one.
    qint64 record(const HttpRequest &request);
    void clear();
    qsizetype size() const { return qsizetype(m_entries.size()); }
    QList<LoggedRequest> entries() const;
    QByteArray toJson() const;

private:
    std::deque<LoggedRequest> m_entries;
    qint64 m_nextSeq = 1;
};
