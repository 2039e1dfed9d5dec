/*
 * Checks HttpRequestParser, an incremental parser where feed appends raw bytes. Each next call
 * then returns Ready with one complete request, NeedMore when the bytes so far end mid-request, or
 * Error. A request may be split anywhere, and several may share one feed. A good request before a
 * bad one still comes out, and after an error the parser stays in Error.
 */
#include "HttpRequestParser.h"

#include <gtest/gtest.h>

namespace {

// Feeds `stream` in pieces of `step` bytes and collects every request.
QList<HttpRequest> parseInSteps(const QByteArray &stream, qsizetype step, HttpRequestParser::State *last = nullptr)
{
    // After each piece, every ready request is drained before more bytes come. The loop stops at
    // the first error, and last gets the final state, which is NeedMore for an empty stream.
    HttpRequestParser parser;
    QList<HttpRequest> requests;
    HttpRequestParser::State state = HttpRequestParser::State::NeedMore;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        parser.feed(QByteArrayView(stream).sliced(at, qMin(step, stream.size() - at)));
        HttpRequest request;
        while ((state = parser.next(&request)) == HttpRequestParser::State::Ready)
            requests.append(request);
        if (state == HttpRequestParser::State::Error)
            break;
    }
    if (last)
        *last = state;
    return requests;
}

// The first request repeats a header name in two cases and carries cookies and a percent-encoded
// query. The second has an 11-byte body and asks to close the connection.
const QByteArray twoRequests =
    "GET /soft/kavrel/item.htm?a=1&b=%E4%B8%AD HTTP/1.1\r\n"
    "Host: 127.0.0.1:8080\r\n"
    "User-Agent: Mozilla/5.0\r\n"
    "x-lower: first\r\n"
    "Cookie: a=1; sim_login=yes\r\n"
    "X-Lower: second\r\n"
    "\r\n"
    "POST /form HTTP/1.1\r\n"
    "Host: 127.0.0.2\r\n"
    "Content-Length: 11\r\n"
    "Connection: close\r\n"
    "\r\n"
    "hello=world";

} // namespace

TEST(HttpRequestParser, SplitAnywhereGivesTheSameTwoRequests)
{
    // Every piece size, down to one byte at a time, must give the same result.
    for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(50), twoRequests.size()}) {
        SCOPED_TRACE(step);
        // Piece sizes of 1, 2, 7, 50 and the whole stream cut the requests at different points,
        // including inside line ends and the body.
        const QList<HttpRequest> requests = parseInSteps(twoRequests, step);
        ASSERT_EQ(requests.size(), 2);

        const HttpRequest &get = requests[0];
        EXPECT_EQ(get.method, "GET");
        EXPECT_EQ(get.path, "/soft/kavrel/item.htm");
        EXPECT_EQ(get.query, "a=1&b=%E4%B8%AD");
        EXPECT_TRUE(get.hasQuery);
        EXPECT_EQ(get.pathAndQuery(), "/soft/kavrel/item.htm?a=1&b=%E4%B8%AD");
        // Headers keep their order, case and duplicates. header() ignores case and returns the
        // first value, and the query stays percent-encoded.
        const HttpHeaders expected = {{"Host", "127.0.0.1:8080"},
                                      {"User-Agent", "Mozilla/5.0"},
                                      {"x-lower", "first"},
                                      {"Cookie", "a=1; sim_login=yes"},
                                      {"X-Lower", "second"}};
        EXPECT_EQ(get.headers, expected);
        EXPECT_EQ(get.header("X-LOWER"), "first");
        EXPECT_EQ(get.cookie("sim_login"), "yes");
        EXPECT_EQ(get.cookie("missing"), "");
        // HTTP/1.1 keeps the connection open by default, and Connection: close on the POST turns
        // that off.
        EXPECT_TRUE(get.keepAlive());
        EXPECT_TRUE(get.body.isEmpty());

        const HttpRequest &post = requests[1];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.path, "/form");
        EXPECT_FALSE(post.hasQuery);
        EXPECT_EQ(post.body, "hello=world");
        EXPECT_FALSE(post.keepAlive());
    }
}

TEST(HttpRequestParser, WaitsForTheWholeBody)
{
    HttpRequestParser parser;
    parser.feed("POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
    HttpRequest request;
    // Only two of the five body bytes are in, so the request is not ready yet.
    EXPECT_EQ(parser.next(&request), HttpRequestParser::State::NeedMore);
    // The rest of the body and the next request arrive in one feed and come out as two requests,
    // leaving no bytes pending.
    parser.feed("cdeGET /next HTTP/1.1\r\n\r\n");
    ASSERT_EQ(parser.next(&request), HttpRequestParser::State::Ready);
    EXPECT_EQ(request.body, "abcde");
    ASSERT_EQ(parser.next(&request), HttpRequestParser::State::Ready);
    EXPECT_EQ(request.path, "/next");
    EXPECT_EQ(parser.next(&request), HttpRequestParser::State::NeedMore);
    EXPECT_EQ(parser.pending(), 0);
}

TEST(HttpRequestParser, KeepAliveFollowsVersionAndConnectionHeader)
{
    struct Case {
        const char *head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nconnection: Keep-Alive, Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        // Bare LF line ends are read too.
        {"GET / HTTP/1.1\nConnection: close\n\n", false},
    };
    // Connection tokens are read case-insensitively from a list, and close wins over keep-alive.
    // HTTP/1.0 closes unless it asks to keep alive.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        HttpRequestParser::State state;
        const QList<HttpRequest> requests = parseInSteps(c.head, 3, &state);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].keepAlive(), c.keepAlive);
    }
}

TEST(HttpRequestParser, RejectsMalformedRequests)
{
    const char *cases[] = {
        "GARBAGE\r\n\r\n",
        "GET /\r\n\r\n",
        "GET / HTTP/2.0\r\n\r\n",
        "GET http://example.invalid/ HTTP/1.1\r\n\r\n",
        "GET /a b HTTP/1.1\r\n\r\n",
        "G(T / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n",
        "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
        "GET / HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
    };
    // Rejected request lines are ones with no version, version 2.0, an absolute URL, a space in
    // the target or a bad method character. Rejected header lines have no colon, a space in the
    // name or a folded continuation. A body length is rejected if it is negative, not a number,
    // given twice with different values, chunked or too large.
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        HttpRequestParser::State state;
        const QList<HttpRequest> requests = parseInSteps(c, 4, &state);
        EXPECT_TRUE(requests.isEmpty());
        EXPECT_EQ(state, HttpRequestParser::State::Error);
    }
}

TEST(HttpRequestParser, GoodRequestBeforeBadOneStillComesOut)
{
    HttpRequestParser parser;
    parser.feed("GET /ok HTTP/1.1\r\n\r\nBROKEN\r\n\r\n");
    HttpRequest request;
    ASSERT_EQ(parser.next(&request), HttpRequestParser::State::Ready);
    EXPECT_EQ(request.path, "/ok");
    // The bad request after the good one gives Error with a message.
    EXPECT_EQ(parser.next(&request), HttpRequestParser::State::Error);
    EXPECT_FALSE(parser.error().isEmpty());
    // Once broken, the stream stays broken.
    parser.feed("GET /later HTTP/1.1\r\n\r\n");
    EXPECT_EQ(parser.next(&request), HttpRequestParser::State::Error);
}

TEST(HttpRequestParser, OversizedHeadIsAnErrorEvenWithoutItsEnd)
{
    HttpRequestParser parser;
    parser.feed("GET / HTTP/1.1\r\nX-Long: ");
    // The head grows past MaxHeadSize before its blank line arrives, and the parser reports Error
    // at once instead of waiting for more.
    parser.feed(QByteArray(HttpRequestParser::MaxHeadSize + 10, 'a'));
    HttpRequest request;
    EXPECT_EQ(parser.next(&request), HttpRequestParser::State::Error);
}
