#pragma once

#include "HttpRequestParser.h"
#include "HttpResponse.h"

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTcpSocket>

// One client connection. Requests are read as they arrive and answered
// strictly in order, one at a time; an answer may be delayed by a timer, so
// the event loop never waits.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, RequestHandler handler, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Bytes of a streamed body handed to the socket per write, and the
    // amount allowed to wait in the socket's buffer before we stop writing.
    static constexpr qint64 StreamChunk = 64 * 1024;
    static constexpr qint64 StreamWindow = 256 * 1024;

private:
    void onReadyRead();
    void processNext();
    void deliver(HttpResponse response, bool headOnly, bool keepAlive);
    void finishAnswer(bool keepAlive);
    void pumpStream();
    void trickleByte();
    void resetConnection();
    void shutDown();

    QPointer<QTcpSocket> m_socket;
    RequestHandler m_handler;
    HttpRequestParser m_parser;
    QQueue<HttpRequest> m_queue;
    QString m_parseError;        // set once the stream could not be parsed
    bool m_busy = false;         // an answer is being prepared or sent
    bool m_stalled = false;      // a stall fault swallowed this connection
    bool m_closing = false;      // no more answers on this connection

    // The body being streamed, if any.
    HttpResponse m_stream;
    qint64 m_streamSent = 0;
    bool m_streaming = false;
    bool m_streamKeepAlive = false;
    qint64 m_trickled = 0; // body bytes of a trickled answer sent so far
};
