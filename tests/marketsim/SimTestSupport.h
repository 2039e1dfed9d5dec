#pragma once

#include "SimServer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// An in-process marketsim on a free port with the demo catalog and a rules
// folder of its own, or the given rules folder.
class SimInstance
{
public:
    SimInstance();
    explicit SimInstance(const QString &rulesDir);
    bool ok() const { return m_sim != nullptr; }
    SimServer &sim() { return *m_sim; }
    quint16 port() const { return m_sim->port(); }
    QString url(HostRole role, const QString &pathAndQuery) const;
    QString rulesDir() const { return m_rulesDir; }
    void writeRule(const QString &relativePath, const QByteArray &bytes);
    // Adds a fault rule through the control page, as a client would.
    bool addFault(const QString &query);

private:
    QTemporaryDir m_rules;
    QString m_rulesDir;
    std::unique_ptr<SimServer> m_sim;
};

struct FetchResult {
    bool finished = false;     // false: gave up waiting
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// GET through QNetworkAccessManager with the given headers, running the
// event loop until the answer is in or `timeoutMs` passes. Redirects are
// followed, up to MaxFetchRedirects hops, each with a request of its own
// carrying the same headers; the result is that of the last hop.
constexpr int MaxFetchRedirects = 10;
FetchResult fetch(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {},
                  int timeoutMs = 10000);

// Sends raw bytes (optionally in pieces, with the event loop running in
// between) and collects what comes back until the server closes the
// connection or `waitMs` passes.
struct RawResult {
    QByteArray received;
    bool closedByServer = false;
};
RawResult rawExchange(const QString &address, quint16 port, const QList<QByteArray> &pieces, int waitMs = 3000);

// Runs the event loop for a while, e.g. to let the server react.
void spin(int ms);
// Runs the event loop until the condition holds; false when timeoutMs
// passed first.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
