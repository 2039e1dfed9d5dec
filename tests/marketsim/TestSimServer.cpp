#include "GbkText.h"
#include "SimTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// One answer cut from a raw byte stream. contentLength stays -1 when the head has no
// Content-Length line, and head excludes the blank line that ends it.
struct RawResponse {
    int status = 0;
    qint64 contentLength = -1;
    QByteArray head;
    QByteArray body;
};

// Splits what came back on one connection into answers, by Content-Length.
QList<RawResponse> splitResponses(const QByteArray &stream)
{
    QList<RawResponse> out;
    qsizetype at = 0;
    while (at < stream.size()) {
        // Each answer starts at the first header end after the previous body. Bytes after the last
        // complete head, such as a partial head, are dropped.
        const qsizetype end = stream.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        RawResponse r;
        r.head = stream.mid(at, end - at);
        // The status sits right after "HTTP/1.1 ", so for "HTTP/1.1 200 OK" bytes 9 to 11 give
        // 200. A head that is too short or in another shape gives 0.
        r.status = r.head.mid(9, 3).toInt();
        for (const QByteArray &line : r.head.split('\n')) {
            // Header names are matched without regard to case. 15 is the length of
            // "content-length:", so the rest of the line is the number, and a later duplicate
            // overrides an earlier one.
            if (line.toLower().startsWith("content-length:"))
                r.contentLength = line.mid(15).trimmed().toLongLong();
        }
        const qsizetype bodyStart = end + 4;
        // With no Content-Length the body is taken as empty. If the stream holds fewer bytes than
        // promised, mid returns only what is there, so Content-Length 19 with 6 bytes sent yields
        // a 6-byte body.
        r.body = stream.mid(bodyStart, qMax<qint64>(0, r.contentLength));
        // Advancing by the bytes actually taken means a short body ends the loop instead of
        // reading past the stream.
        at = bodyStart + r.body.size();
        out.append(r);
    }
    return out;
}

// Reads the request log through the control page on the rules host. A non-200 answer is recorded
// as a failure, and the array is empty if the body is not a JSON array.
QJsonArray readLog(SimInstance &sim)
{
    const FetchResult r = fetch(sim.url(HostRole::Rules, QStringLiteral("/__sim/log")));
    EXPECT_EQ(r.status, 200);
    return QJsonDocument::fromJson(r.body).array();
}

QByteArray get(const char *target, const char *host = "127.0.0.1", const char *extra = "")
{
    // Builds a minimal HTTP/1.1 GET. Each extra header must end in CRLF, and the final CRLF closes
    // the head. Without a Connection header the request leaves the connection open, which the
    // pipelining tests rely on.
    return QByteArray("GET ") + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

// Each test starts with a new simulator, so log, faults and latency never carry over between
// tests.
class SimServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ok());
        // Rule pages written here are served on the rules host under /soft/ plus their relative
        // path, as the tests below expect. This one holds non-ASCII text so tests can see the GBK
        // encoding at work.
        sim.writeRule(QStringLiteral("kavrel/start.htm"), QStringLiteral("启动参数#0#").toUtf8());
        sim.writeRule(QStringLiteral("a.htm"), "first page");
        // The two pages differ in text and length, so truncation and pipelining tests can tell
        // them apart by body.
        sim.writeRule(QStringLiteral("b.htm"), "second page, longer");
    }

    SimInstance sim;
};

} // namespace

TEST_F(SimServerTest, RulesPageIsServedAndLoggedWithItsHeadersInOrder)
{
    // The headers are sent in this order, including Cookie and Referer, so the log can be checked
    // for both their values and their ordering.
    const QList<QPair<QByteArray, QByteArray>> sent = {
        {"User-Agent", "Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN)"},
        {"Accept", "text/html,*/*;q=0.8"},
        {"X-Probe", "one"},
        {"Cookie", "sim_login=abc"},
        {"Referer", "http://127.0.0.2/"},
    };
    // The query string is logged apart from the path, as checked below.
    const FetchResult page = fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/kavrel/start.htm?t=7")), sent);
    ASSERT_TRUE(page.finished);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=gbk");
    // The body is GBK bytes, so it is decoded before comparing it with the Unicode text written in
    // SetUp.
    EXPECT_EQ(GbkText::decode(page.body), QStringLiteral("启动参数#0#"));

    const QJsonArray log = readLog(sim);
    ASSERT_EQ(log.size(), 1);  // control pages are never logged
    const QJsonObject entry = log[0].toObject();
    // The logged host is the rules host address with the shared port.
    EXPECT_EQ(entry[QStringLiteral("host")].toString(), QStringLiteral("127.0.0.1:%1").arg(sim.port()));
    EXPECT_EQ(entry[QStringLiteral("method")].toString(), QStringLiteral("GET"));
    EXPECT_EQ(entry[QStringLiteral("path")].toString(), QStringLiteral("/soft/kavrel/start.htm"));
    EXPECT_EQ(entry[QStringLiteral("query")].toString(), QStringLiteral("t=7"));
    // Only a lower bound is checked, since numbering runs across the whole server.
    EXPECT_GE(entry[QStringLiteral("seq")].toInteger(), 1);

    // Our headers arrive with their values, in the order we set them,
    // whatever the HTTP stack adds around them.
    QList<QPair<QByteArray, QByteArray>> ours;
    // Each logged header is a [name, value] pair. Only names we sent are kept, so headers added by
    // the network stack do not disturb the comparison, while their order relative to ours is
    // preserved.
    for (const QJsonValue &header : entry[QStringLiteral("headers")].toArray()) {
        const QByteArray name = header[0].toString().toLatin1();
        for (const auto &s : sent) {
            if (s.first == name)
                ours.append({name, header[1].toString().toLatin1()});
        }
    }
    EXPECT_EQ(ours, sent);

    // Clearing empties the log; numbering goes on.
    EXPECT_EQ(fetch(sim.url(HostRole::Mall, QStringLiteral("/__sim/log/clear"))).body, "ok");
    // The clear was sent to the mall host, so control pages answer on any host. The log must now
    // be empty, because the clear request itself is not logged.
    EXPECT_TRUE(readLog(sim).isEmpty());
    // A picture request is logged like any other, whatever its status.
    fetch(sim.url(HostRole::Picture, QStringLiteral("/img/x.jpg")));
    const QJsonArray after = readLog(sim);
    ASSERT_EQ(after.size(), 1);
    // Clearing does not reset the counter, so the new entry's seq exceeds the cleared one.
    EXPECT_GT(after[0][QStringLiteral("seq")].toInteger(), entry[QStringLiteral("seq")].toInteger());
    EXPECT_EQ(after[0][QStringLiteral("host")].toString(), QStringLiteral("127.0.0.5:%1").arg(sim.port()));
}

TEST_F(SimServerTest, EachHostAnswersForItsRole)
{
    // One row per request: the host role, the path, the expected status and, where not null, the
    // expected Content-Type.
    struct Case {
        HostRole role;
        const char *path;
        int status;
        const char *contentType;
    } cases[] = {
        {HostRole::Market, "/", 200, "text/html; charset=gbk"},
        {HostRole::Picture, "/img/i1_1.png", 200, "image/png"},
        {HostRole::Picture, "/img/i1_1.gif", 200, "image/gif"},
        {HostRole::Picture, "/img/i1_1.png_60x60.jpg", 200, "image/jpeg"},
        {HostRole::Picture, "/img/i1_1.jpg_.webp", 404, nullptr},
        {HostRole::Picture, "/img/gone_d1_1.jpg", 404, nullptr},
        {HostRole::Picture, "/tps/i3/T1FHuIXcNkXXXXXXXX-16-16.png", 200, "image/png"},
        {HostRole::Regional, "/img/o1_1.jpg", 200, "image/jpeg"},
        {HostRole::ItemDetail, "/i7/613194640673/desc.htm", 200, "application/x-javascript; charset=gbk"},
        {HostRole::ItemDetail, "/i7/000/desc.htm", 404, nullptr},
        {HostRole::Rules, "/soft/a.htm", 200, "text/html; charset=gbk"},
        {HostRole::Rules, "/soft/missing.htm", 404, nullptr},
        {HostRole::Rules, "/", 404, nullptr},
        {HostRole::Mall, "/", 404, nullptr},
        {HostRole::Market, "/soft/a.htm", 404, nullptr},   // rules live on their own host only
        {HostRole::Picture, "/soft/a.htm", 404, nullptr},
        {HostRole::ApiGateway, "/__sim/log", 200, "application/json; charset=utf-8"},
        {HostRole::Regional, "/__sim/nothing", 404, nullptr},
    };
    for (const Case &c : cases) {
        // The trace names the host and path, so a failing row can be identified.
        SCOPED_TRACE(std::string(qPrintable(SimHosts::name(c.role))) + c.path);
        const FetchResult r = fetch(sim.url(c.role, QLatin1String(c.path)));
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, c.status);
        // Error answers carry no fixed type, so a null type skips the check.
        if (c.contentType) {
            EXPECT_EQ(r.contentType, c.contentType);
        }
    }

    // The market home page must list every shop in the catalog by name and link to its shop page.
    const QString home = GbkText::decode(fetch(sim.url(HostRole::Market, QStringLiteral("/"))).body);
    for (const CatalogShop &shop : sim.sim().catalog().shops()) {
        EXPECT_TRUE(home.contains(shop.name)) << qPrintable(shop.name);
        EXPECT_TRUE(home.contains(QStringLiteral("href=\"%1\"").arg(MarketSite::shopPath(shop.id))));
    }
}

TEST_F(SimServerTest, StallOnceThenTheRetrySucceeds)
{
    // The fault is a query string. %5C is a percent-encoded backslash, so the path rule reads
    // start\.htm with an escaped dot, and times=1 limits the rule to one request.
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=stall&path=start%5C.htm&times=1")));
    // The short limit ends the stalled attempt on the client side, since the server never answers
    // it.
    const FetchResult first = fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/kavrel/start.htm")), {}, 600);
    EXPECT_FALSE(first.finished);
    // The second request no longer meets a live fault and gets the normal page.
    const FetchResult retry = fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/kavrel/start.htm")), {}, 5000);
    ASSERT_TRUE(retry.finished);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(GbkText::decode(retry.body), QStringLiteral("启动参数#0#"));
    // Both attempts reached the server.
    EXPECT_EQ(readLog(sim).size(), 2);
}

TEST_F(SimServerTest, FaultKindsChangeTheAnswer)
{
    // Each row pairs a fault query with the path it is tried on and the checks its answer must
    // pass.
    struct Case {
        const char *fault;
        const char *path;
        std::function<void(const FetchResult &)> check;
    };
    const Case cases[] = {
        {"kind=500", "/soft/a.htm", [](const FetchResult &r) {
             EXPECT_EQ(r.status, 500);
             EXPECT_TRUE(r.body.contains("Internal Server Error"));
         }},
        {"kind=restricted", "/soft/a.htm", [](const FetchResult &r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(GbkText::decode(r.body).contains(QStringLiteral("访问受限了")));
             // The restricted page is GBK text, shown by its bytes not being valid UTF-8.
             EXPECT_FALSE(GbkText::isValidUtf8(r.body));
         }},
        {"kind=captcha", "/soft/a.htm", [](const FetchResult &r) {
             EXPECT_EQ(r.status, 200);
             const QString page = GbkText::decode(r.body);
             // The captcha page carries its prompt exactly once and links to the login page.
             EXPECT_EQ(page.count(QStringLiteral("请提交验证码后继续")), 1);
             EXPECT_TRUE(page.contains(QStringLiteral("/member/login.jhtml")));
         }},
        {"kind=empty", "/soft/a.htm", [](const FetchResult &r) {
             EXPECT_EQ(r.status, 200);
             // An empty answer is still a successful 200 with no body, unlike a reset, which
             // reports an error.
             EXPECT_EQ(r.error, QNetworkReply::NoError);
             EXPECT_TRUE(r.body.isEmpty());
         }},
        {"kind=reset", "/soft/a.htm", [](const FetchResult &r) {
             EXPECT_NE(r.error, QNetworkReply::NoError);
             EXPECT_TRUE(r.body.isEmpty());
         }},
        {"kind=truncate", "/soft/b.htm", [](const FetchResult &r) {
             // Here truncation shows only as a client-side error, because fewer bytes than
             // promised arrive. The exact bytes are checked in TruncatePromisesMoreThanItSends.
             EXPECT_NE(r.error, QNetworkReply::NoError);
         }},
        {"kind=big&bytes=3000000", "/img/any.jpg", [](const FetchResult &r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.body.size(), 3000000);
             // All 3000000 requested bytes must arrive, starting with the JPEG start marker FF D8.
             EXPECT_TRUE(r.body.startsWith(QByteArray::fromHex("ffd8")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sim.addFault(QLatin1String(c.fault)));
        // Paths under /img/ go to the picture host; the rules host serves only /soft/ pages.
        const HostRole role = QByteArray(c.path).startsWith("/img/") ? HostRole::Picture : HostRole::Rules;
        const FetchResult r = fetch(sim.url(role, QLatin1String(c.path)));
        ASSERT_TRUE(r.finished);
        c.check(r);
        // Clearing after each row keeps faults from stacking, and the fetch that follows shows the
        // rule is really gone.
        EXPECT_EQ(fetch(sim.url(HostRole::Rules, QStringLiteral("/__sim/faults/clear"))).body, "ok");
        // Without the rule the page is back to normal.
        EXPECT_EQ(fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm"))).body, "first page");
    }
}

TEST_F(SimServerTest, CaptchaLetsLoggedInRequestsThrough)
{
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=captcha&host=127.0.0.1")));
    const QString url = sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm"));
    struct Case {
        const char *cookie;
        bool blocked;
    } cases[] = {{nullptr, true}, {"other=1", true}, {"sim_login=", true}, {"a=1; sim_login=u123", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cookie ? c.cookie : "no cookie");
        QList<QPair<QByteArray, QByteArray>> headers;
        if (c.cookie)
            headers.append({QByteArray("Cookie"), QByteArray(c.cookie)});
        const FetchResult r = fetch(url, headers);
        EXPECT_EQ(GbkText::decode(r.body).contains(QStringLiteral("请提交验证码后继续")), c.blocked);
        // Requests that pass get the plain page, and blocked ones never do.
        EXPECT_EQ(r.body == "first page", !c.blocked);
    }
    // The rule is bound to its host.
    EXPECT_EQ(fetch(sim.url(HostRole::Market, QStringLiteral("/"))).status, 200);
    // The body is checked as well as the status, because the captcha page also answers with 200.
    EXPECT_FALSE(GbkText::decode(fetch(sim.url(HostRole::Market, QStringLiteral("/"))).body)
                     .contains(QStringLiteral("请提交验证码后继续")));
}

TEST_F(SimServerTest, RedirectSendsTheClientOn)
{
    const QString target = sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm"));
    // The path rule is ^/go, since %5E is a percent-encoded caret, and it is limited to the market
    // host 127.0.0.2. to= carries the full target address percent-encoded so it survives inside
    // the fault query.
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=redirect&host=127.0.0.2&path=%5E/go&to=")
                             + QString::fromLatin1(QUrl::toPercentEncoding(target))));
    const FetchResult r = fetch(sim.url(HostRole::Market, QStringLiteral("/go?x=1")));
    // The client follows the redirect, so the final answer is the target page.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "first page");
    const QJsonArray log = readLog(sim);
    // Both hops are logged in order, and the query is stripped from the logged path of the first.
    ASSERT_EQ(log.size(), 2) << QJsonDocument(log).toJson().constData();
    EXPECT_EQ(log[0][QStringLiteral("path")].toString(), QStringLiteral("/go"));
    EXPECT_EQ(log[1][QStringLiteral("path")].toString(), QStringLiteral("/soft/a.htm"));
}

TEST_F(SimServerTest, ResetSendsATcpReset)
{
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=reset")));
    // A plain socket lets the test read errno from recv directly.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray request = get("/soft/a.htm");
    ASSERT_EQ(::send(fd, request.constData(), request.size(), 0), request.size());

    ssize_t got = 0;
    int error = 0;
    // Polls without blocking for up to 100 rounds of 20 ms, about 2 s, and leaves the loop at the
    // first result other than would-block.
    for (int i = 0; i < 100; ++i) {
        spin(20);
        char buffer[64];
        got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // errno is saved at once, because the spin and close calls that follow may change it.
        error = errno;
        if (!(got < 0 && (error == EAGAIN || error == EWOULDBLOCK)))
            break;
    }
    ::close(fd);
    // A reset shows as ECONNRESET; an orderly close would read 0 bytes.
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error, ECONNRESET);
}

TEST_F(SimServerTest, TruncatePromisesMoreThanItSends)
{
    // With bytes=6 the server sends only the first 6 body bytes and then closes.
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=truncate&bytes=6")));
    const RawResult raw = rawExchange(QStringLiteral("127.0.0.1"), sim.port(), {get("/soft/b.htm")});
    EXPECT_TRUE(raw.closedByServer);
    const QList<RawResponse> answers = splitResponses(raw.received);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].status, 200);
    // The head still announces the full 19-byte length of b.htm, while only "second" follows.
    EXPECT_EQ(answers[0].contentLength, QByteArray("second page, longer").size());
    EXPECT_EQ(answers[0].body, "second");
}

TEST_F(SimServerTest, KeptAliveConnectionAnswersInOrder)
{
    // Two requests in one packet, then a third split across packets.
    const QByteArray third = get("/soft/a.htm", "127.0.0.1", "Connection: close\r\n");
    // The first packet pipelines two requests. The third is split at bytes 5 and 25, so the server
    // has to join pieces of one head across reads.
    const RawResult raw = rawExchange(QStringLiteral("127.0.0.1"), sim.port(),
                                      {get("/soft/b.htm") + get("/soft/a.htm"), third.left(5), third.mid(5, 20), third.mid(25)});
    EXPECT_TRUE(raw.closedByServer);
    const QList<RawResponse> answers = splitResponses(raw.received);
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[0].body, "second page, longer");
    EXPECT_EQ(answers[1].body, "first page");
    EXPECT_EQ(answers[2].body, "first page");
    // Keep-alive answers say so, and the last answer announces the close that the server then
    // makes.
    EXPECT_TRUE(answers[1].head.contains("Connection: keep-alive"));
    EXPECT_TRUE(answers[2].head.contains("Connection: close"));
}

TEST_F(SimServerTest, DelayedAnswerStillComesInOrder)
{
    // Only b.htm is delayed by 300 ms; a.htm, pipelined behind it, would be ready first.
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=latency&ms=300&path=b%5C.htm")));
    QElapsedTimer timer;
    timer.start();
    const RawResult raw = rawExchange(QStringLiteral("127.0.0.1"), sim.port(),
                                      {get("/soft/b.htm") + get("/soft/a.htm", "127.0.0.1", "Connection: close\r\n")});
    // The timer covers the whole exchange, which shows the delay was applied.
    EXPECT_GE(timer.elapsed(), 300);
    const QList<RawResponse> answers = splitResponses(raw.received);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].body, "second page, longer");
    // a.htm still comes second: answers on one connection keep request order even when a later one
    // is ready sooner.
    EXPECT_EQ(answers[1].body, "first page");
}

TEST_F(SimServerTest, BadRequestGets400AndTheConnectionCloses)
{
    const RawResult raw = rawExchange(QStringLiteral("127.0.0.1"), sim.port(),
                                      {get("/soft/a.htm") + "NONSENSE\r\n\r\n" + get("/soft/b.htm")});
    EXPECT_TRUE(raw.closedByServer);
    const QList<RawResponse> answers = splitResponses(raw.received);
    // Exactly two answers come back: the first page, then the 400. The connection closes, so the
    // third request is never answered.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].body, "first page");
    EXPECT_EQ(answers[1].status, 400);
}

TEST_F(SimServerTest, ManyConnectionsAtOnce)
{
    // Sixty sockets are opened at once, alternating between the rules and picture hosts.
    constexpr int count = 60;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // One buffer per socket, filled as data arrives, with indexes matching socket order.
    QList<QByteArray> received(count);
    int done = 0;
    QEventLoop loop;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *s = socket.get();
        // These lambdas capture locals by reference, which holds because the event loop below runs
        // before the locals go out of scope.
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, i] { received[i] += s->readAll(); });
        // The loop ends once every socket has disconnected, which the Connection: close requests
        // cause after each answer.
        QObject::connect(s, &QTcpSocket::disconnected, s, [&] {
            if (++done == count)
                loop.quit();
        });
        const char *host = i % 2 ? "127.0.0.1" : "127.0.0.5";
        s->connectToHost(QHostAddress(QLatin1String(host)), sim.port());
        // The request is written before the connection is up, relying on the socket to send the
        // queued bytes once connected.
        s->write(i % 2 ? get("/soft/a.htm", host, "Connection: close\r\n")
                       : get("/img/many.gif", host, "Connection: close\r\n"));
        sockets.push_back(std::move(socket));
    }
    // A 15 s cap keeps a lost connection from hanging the test; done then falls short of count.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(done, count);
    for (int i = 0; i < count; ++i) {
        // Odd sockets asked the rules host for a.htm. Even ones asked the picture host for a GIF,
        // which must begin with the GIF89a signature.
        const QList<RawResponse> answers = splitResponses(received[i]);
        ASSERT_EQ(answers.size(), 1) << i;
        EXPECT_EQ(answers[0].status, 200);
        if (i % 2) {
            EXPECT_EQ(answers[0].body, "first page");
        } else {
            EXPECT_TRUE(answers[0].body.startsWith("GIF89a"));
        }
    }
}

TEST_F(SimServerTest, ClientsLeavingMidAnswerDoNotHurtTheServer)
{
    // A client drops a 50 MiB answer after its first bytes, another leaves a
    // stalled connection; both must leave the server serving.
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=big&path=huge")));
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=stall&path=stuck")));
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.5")), sim.port());
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(get("/img/huge.jpg", "127.0.0.5"));
        QByteArray got;
        // Reads until it has 100000 bytes or 200 rounds of 10 ms pass. The abort below then drops
        // the connection while the server is still sending.
        for (int i = 0; i < 200 && got.size() < 100000; ++i) {
            spin(10);
            got += socket.readAll();
        }
        EXPECT_GE(got.size(), 100000);
        EXPECT_TRUE(got.contains("Content-Length: 52428800"));
        socket.abort();
    }
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), sim.port());
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(get("/soft/stuck.htm"));
        // The server has the request and answers nothing.
        ASSERT_TRUE(spinUntil([this] {
            const QList<LoggedRequest> entries = sim.sim().requestLog().entries();
            return std::any_of(entries.begin(), entries.end(),
                               [](const LoggedRequest &e) { return e.path == QLatin1String("/soft/stuck.htm"); });
        }));
        EXPECT_EQ(socket.bytesAvailable(), 0);
        socket.close();
    }
    // A normal fetch afterwards shows the server still answers after both clients left.
    const FetchResult r = fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm")));
    EXPECT_EQ(r.body, "first page");
}

TEST_F(SimServerTest, SlowAnswersDoNotHoldUpOthers)
{
    // Global latency is zeroed so that only the fault delays b.htm.
    sim.sim().setLatency(0);
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=latency&ms=1500&path=b%5C.htm")));
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    // The slow reply starts without waiting. It is owned here and deleted at the end.
    QNetworkReply *slow = manager.get(QNetworkRequest(QUrl(sim.url(HostRole::Rules, QStringLiteral("/soft/b.htm")))));
    // The slow request is in the server's hands before the fast one goes.
    ASSERT_TRUE(spinUntil([this] { return sim.sim().requestLog().size() == 1; }));
    // fetch sends its own request while the slow one is pending, and its answer must return within
    // the 1500 ms delay.
    const FetchResult fast = fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm")));
    EXPECT_EQ(fast.body, "first page");
    // The fast answer did not wait behind the slow one.
    EXPECT_FALSE(slow->isFinished());
    // Waits for the slow reply with a 5 s cap, and skips the wait if it has already finished.
    QEventLoop loop;
    QObject::connect(slow, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!slow->isFinished())
        loop.exec();
    EXPECT_TRUE(slow->isFinished());
    // The slow answer must have taken at least the configured 1500 ms.
    EXPECT_GE(timer.elapsed(), 1500);
    EXPECT_EQ(slow->readAll(), "second page, longer");
    delete slow;
}

TEST_F(SimServerTest, ControlPagesIgnoreLatencyAndFaults)
{
    // A 3000 ms global delay and a stall on every path would hold any ordinary answer past the
    // 2000 ms limits used below.
    sim.sim().setLatency(3000);
    ASSERT_TRUE(sim.addFault(QStringLiteral("kind=stall")));
    const FetchResult log = fetch(sim.url(HostRole::Market, QStringLiteral("/__sim/log")), {}, 2000);
    EXPECT_TRUE(log.finished);
    EXPECT_EQ(log.status, 200);
    // An unknown fault kind is rejected with 400, and the body names the kind.
    const FetchResult bad = fetch(sim.url(HostRole::Market, QStringLiteral("/__sim/fault?kind=nope")), {}, 2000);
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.body.contains("nope"));
    // Clearing through a control page removes the stall, and latency is reset too before the final
    // normal fetch.
    EXPECT_EQ(fetch(sim.url(HostRole::Market, QStringLiteral("/__sim/faults/clear")), {}, 2000).body, "ok");
    sim.sim().setLatency(0);
    EXPECT_EQ(fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm"))).body, "first page");
}

TEST_F(SimServerTest, GlobalLatencyDelaysEveryAnswer)
{
    sim.sim().setLatency(250);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fetch(sim.url(HostRole::Rules, QStringLiteral("/soft/a.htm"))).body, "first page");
    EXPECT_GE(timer.elapsed(), 250);
}
