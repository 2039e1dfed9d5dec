/*
 * Owns one QTcpServer per listening address, all on one port, and turns every accepted socket into
 * an HttpConnection sharing the one handler. listen repeats listenOnce when the system picks the
 * port. close disposes of all listeners and resets the port to 0, so port() is nonzero only while
 * listening.
 */
#include "HttpServer.h"

#include "HttpConnection.h"

#include <QTcpSocket>

HttpServer::HttpServer(RequestHandler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QList<QHostAddress> &addresses, quint16 port, int tries)
{
    if (addresses.isEmpty()) {
        m_error = QStringLiteral("no address to listen on");
        return false;
    }
    // Retrying only makes sense for port 0, where each attempt may get another free port; tries
    // below 1 still mean one attempt.
    const int attempts = port == 0 ? qMax(1, tries) : 1;
    for (int i = 0; i < attempts; ++i) {
        if (listenOnce(addresses, port))
            return true;
    }
    return false;
}

bool HttpServer::listenOnce(const QList<QHostAddress> &addresses, quint16 port)
{
    // Starting from nothing ensures a failed earlier attempt leaves no listeners behind.
    close();
    quint16 chosen = port;
    for (const QHostAddress &address : addresses) {
        // The server is added before listen, so the close on failure also disposes of it.
        auto *server = new QTcpServer(this);
        m_servers.append(server);
        if (!server->listen(address, chosen)) {
            m_error = QStringLiteral("cannot listen on %1:%2: %3")
                          .arg(address.toString())
                          .arg(chosen)
                          .arg(server->errorString());
            close();
            return false;
        }
        // With port 0, the first bind gets a free port, and every later address is bound to that
        // same number.
        chosen = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] { acceptConnections(server); });
    }
    m_port = chosen;
    m_error.clear();
    return true;
}

void HttpServer::acceptConnections(QTcpServer *server)
{
    // Drains all pending sockets, since one newConnection signal can stand for several
    // connections.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // An answer goes out as head and body in two writes; with Nagle's
        // rule the body would wait for the client's delayed ack of the head
        // (about 40 ms on Linux), a delay no real server adds.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The connection is parented to this server object, so it is deleted with it at the
        // latest.
        new HttpConnection(socket, m_handler, this);
    }
}

void HttpServer::close()
{
    for (QTcpServer *server : std::as_const(m_servers)) {
        server->close();
        // deleteLater frees the listener once control returns to the event loop.
        server->deleteLater();
    }
    m_servers.clear();
    m_port = 0;
}
