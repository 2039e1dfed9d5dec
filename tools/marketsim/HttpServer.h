#pragma once

#include "HttpResponse.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

// Listens on several local addresses at one port and hands every request to
// one handler. The answer of the handler decides whether the connection
// behaves or misbehaves.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(RequestHandler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    // Port 0 picks a free port on the first address and binds the others to
    // it; when one of them is taken, everything is closed and another port is
    // tried, up to `tries` times. A fixed port is tried once.
    bool listen(const QList<QHostAddress> &addresses, quint16 port, int tries = 20);
    void close();
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

private:
    bool listenOnce(const QList<QHostAddress> &addresses, quint16 port);
    void acceptConnections(QTcpServer *server);

    RequestHandler m_handler;
    QList<QTcpServer *> m_servers;
    quint16 m_port = 0;
    QString m_error;
};
