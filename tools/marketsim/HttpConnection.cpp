#include "HttpConnection.h"

#include <QTimer>

#include <sys/socket.h>

HttpConnection::HttpConnection(QTcpSocket *socket, RequestHandler handler, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_streaming)
            pumpStream();
    });
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A client that leaves mid-answer only ends its own connection.
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    });
    // Data may already be waiting when the connection is handed over.
    QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray data = m_socket->readAll();
    if (m_stalled || m_closing || !m_parseError.isEmpty())
        return; // whatever else arrives is ignored
    m_parser.feed(data);
    while (true) {
        HttpRequest request;
        const HttpRequestParser::State state = m_parser.next(&request);
        if (state == HttpRequestParser::State::NeedMore)
            break;
        if (state == HttpRequestParser::State::Error) {
            m_parseError = m_parser.error();
            break;
        }
        request.localAddress = m_socket->localAddress();
        request.localPort = m_socket->localPort();
        m_queue.enqueue(std::move(request));
    }
    processNext();
}

void HttpConnection::processNext()
{
    if (m_busy || m_stalled || m_closing || !m_socket)
        return;
    if (m_queue.isEmpty()) {
        if (!m_parseError.isEmpty()) {
            // Everything before the bad request has been answered.
            m_busy = true;
            deliver(HttpResponse::badRequest(m_parseError), false, false);
        }
        return;
    }
    m_busy = true;
    const HttpRequest request = m_queue.dequeue();
    HttpResponse response = m_handler(request);
    const bool headOnly = request.method == "HEAD";
    const bool keepAlive = request.keepAlive() && !response.close;
    if (response.delayMs > 0) {
        // The timer belongs to this object, so it dies with the connection.
        QTimer::singleShot(response.delayMs, this, [this, response, headOnly, keepAlive] {
            deliver(response, headOnly, keepAlive);
        });
    } else {
        deliver(std::move(response), headOnly, keepAlive);
    }
}

void HttpConnection::deliver(HttpResponse response, bool headOnly, bool keepAlive)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        deleteLater();
        return;
    }
    response.close = !keepAlive;
    switch (response.delivery) {
    case HttpResponse::Delivery::Stall:
        m_stalled = true;
        return;
    case HttpResponse::Delivery::Reset:
        resetConnection();
        return;
    case HttpResponse::Delivery::Truncate: {
        const qint64 size = response.body.size();
        const qint64 sent = qBound<qint64>(0, response.truncateAfter < 0 ? size / 2 : response.truncateAfter, size);
        // Always promise more than will come.
        const qint64 promised = sent < size ? size : sent + 1024;
        response.close = true;
        m_socket->write(response.head(promised));
        m_socket->write(response.body.left(sent));
        shutDown();
        return;
    }
    case HttpResponse::Delivery::Stream:
        m_socket->write(response.head(response.streamLength));
        if (headOnly) {
            finishAnswer(keepAlive);
            return;
        }
        m_stream = std::move(response);
        m_streamSent = 0;
        m_streaming = true;
        m_streamKeepAlive = keepAlive;
        pumpStream();
        return;
    case HttpResponse::Delivery::Trickle:
        m_socket->write(response.head(response.body.size()));
        if (headOnly || response.body.isEmpty()) {
            finishAnswer(keepAlive);
            return;
        }
        m_stream = std::move(response);
        m_streamKeepAlive = keepAlive;
        m_trickled = 0;
        QTimer::singleShot(m_stream.trickleMs, this, &HttpConnection::trickleByte);
        return;
    case HttpResponse::Delivery::Normal:
        m_socket->write(response.head(response.body.size()));
        if (!headOnly)
            m_socket->write(response.body);
        finishAnswer(keepAlive);
        return;
    }
}

void HttpConnection::pumpStream()
{
    if (!m_socket)
        return;
    // Keep only a bounded amount queued in the socket; bytesWritten brings us
    // back here when the client has taken some of it.
    while (m_streamSent < m_stream.streamLength && m_socket->bytesToWrite() < StreamWindow) {
        const qint64 n = qMin(StreamChunk, m_stream.streamLength - m_streamSent);
        m_socket->write(m_stream.streamBytes(m_streamSent, n));
        m_streamSent += n;
    }
    if (m_streamSent >= m_stream.streamLength) {
        m_streaming = false;
        m_stream = HttpResponse();
        finishAnswer(m_streamKeepAlive);
    }
}

// One more byte of a trickled body; the timer belongs to this object, so
// a client that leaves ends the trickle.
void HttpConnection::trickleByte()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write(m_stream.body.mid(m_trickled, 1));
    if (++m_trickled < m_stream.body.size()) {
        QTimer::singleShot(m_stream.trickleMs, this, &HttpConnection::trickleByte);
        return;
    }
    m_stream = HttpResponse();
    finishAnswer(m_streamKeepAlive);
}

void HttpConnection::finishAnswer(bool keepAlive)
{
    if (!keepAlive) {
        shutDown();
        return;
    }
    m_busy = false;
    // Take the next request from the event loop rather than recursing.
    QTimer::singleShot(0, this, &HttpConnection::processNext);
}

void HttpConnection::resetConnection()
{
    m_closing = true;
    if (!m_socket)
        return;
    // A zero linger time makes close() send RST instead of FIN.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0) {
        struct linger lingerOption = {1, 0};
        ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &lingerOption, sizeof lingerOption);
    }
    m_socket->abort();
    deleteLater();
}

void HttpConnection::shutDown()
{
    m_closing = true;
    if (!m_socket)
        return;
    // disconnectFromHost() sends what is still buffered before closing.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}
