/*
 * Exercises WebClient's requests against the test server: FetchPage in both text forms, the batch
 * FetchPages, and SessionGet. The checks read the server's request log, either as paths through
 * Requests or as full entries with ordered headers through the helpers below. This lets a test
 * tell what was sent as well as what came back. Server faults stall, break, redirect or block
 * chosen paths and hosts. The limits in context->config are lowered, or raised to kNeverMs, so a
 * wrong wait shows up as a hang or a timing failure.
 */
#include "WebTestBase.h"

#include "core/TextHelpers.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkCookie>
#include <QTimer>

using namespace velmora;

namespace {

// The header values of one logged request, in the order they arrived.
QList<QPair<QString, QString>> HeadersOf(const QJsonObject &entry)
{
    QList<QPair<QString, QString>> headers;
    for (const QJsonValue &pair : entry.value(QStringLiteral("headers")).toArray()) {
        // Each logged header is a [name, value] pair; an entry without headers gives an empty
        // list.
        const QJsonArray nv = pair.toArray();
        headers.append({nv.at(0).toString(), nv.at(1).toString()});
    }
    return headers;
}

// Keeps the logged names that appear in wanted, matched without regard to case. They are returned
// in the sender's spelling and arrival order, so order can be compared while any other headers are
// ignored.
QStringList NamesAmong(const QList<QPair<QString, QString>> &headers, const QStringList &wanted)
{
    QStringList names;
    for (const auto &h : headers) {
        if (wanted.contains(h.first, Qt::CaseInsensitive))
            names << h.first;
    }
    return names;
}

// Case-insensitive lookup of the first header with this name. An absent header gives an empty
// string, which the redirect test relies on to show that no cookie was sent.
QString ValueOf(const QList<QPair<QString, QString>> &headers, const QString &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QString();
}

} // namespace

TEST_F(WebTest, FetchPageDecodesGbk)
{
    // FetchPage is called without a text form; the Chinese title is found only if the GBK page is
    // decoded correctly.
    const QString page = web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/gbk.htm"), WaitMode::Long).text;
    EXPECT_TRUE(page.contains(QStringLiteral("宝贝标题：纯棉T恤 男"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("店铺复制")));
}

TEST_F(WebTest, UnusableAddressesAreNotRequested)
{
    // Empty, blank and scheme-less addresses, and addresses that merely contain "http", are
    // refused in both text forms; the server log must stay empty.
    const QString addresses[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("127.0.0.1/soft/kavrel/plain.htm"),
        // Holds "http" but is no web address: never read as a local file.
        QStringLiteral("file:///etc/hostname?http"),
        QStringLiteral("data:text/html,http"),
    };
    for (const QString &address : addresses) {
        for (const PageText form : {PageText::Gbk, PageText::Utf8}) {
            const FetchResult page = web->FetchPage(address, WaitMode::Short, form);
            EXPECT_EQ(page.failure, FetchFailure::RefusedAddress) << address.toStdString();
            EXPECT_EQ(page.text, QString()) << address.toStdString();
        }
    }
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(WebTest, AddressesStartingWithTwoSlashesGetHttps)
{
    EXPECT_EQ(WebClient::CompleteAddress(QStringLiteral("//item.example/item.htm?id=1")),
              QStringLiteral("https://item.example/item.htm?id=1"));
    // Only a leading "//" gets https; a double slash later in the address is left alone.
    EXPECT_EQ(WebClient::CompleteAddress(QStringLiteral("http://a//b")), QStringLiteral("http://a//b"));
    // The UTF-8 variant does not complete the address, so it has no "http".
    const FetchResult utf8 = web->FetchPage(QStringLiteral("//127.0.0.1:1/x"), WaitMode::Short, PageText::Utf8);
    EXPECT_EQ(utf8.failure, FetchFailure::RefusedAddress);
    EXPECT_EQ(utf8.text, QString());
}

TEST_F(WebTest, BlockedPagesGoToTheLoginWindow)
{
    // Only blocks on the marketplace and mall hosts go to the login window. Its address is the
    // marketplace login page with the blocked address, GBK form-encoded, as redirectURL. Other
    // hosts return the block page itself.
    const struct {
        int host;
        const char *kind;
        bool handedOff;
    } cases[] = {
        {2, "restricted", true},  // marketplace host
        {3, "captcha", true},     // mall host
        {4, "restricted", false}, // item detail host: never handed off
        {1, "restricted", false}, // rules server: not a marketplace address
    };
    for (const auto &c : cases) {
        sim->ClearFaults();
        bridge.handOffs.clear();
        sim->AddFault({QString::fromLatin1(c.kind), QStringLiteral("/item"), {}, 0, 0, 0, {}});
        const QString address = sim->Host(c.host) + QStringLiteral("/item.htm?id=520001");
        const QString page = web->FetchPage(address, WaitMode::Short).text;
        if (c.handedOff) {
            ASSERT_EQ(bridge.handOffs.size(), 1) << c.host;
            EXPECT_EQ(bridge.handOffs.first(),
                      sim->Host(2) + QStringLiteral("/member/login.jhtml?redirectURL=")
                          + FormEncodeGbk(address));
            // The returned text is the page the bridge captured, not the block page the server
            // sent.
            EXPECT_EQ(page, bridge.capturedPage);
        } else {
            EXPECT_TRUE(bridge.handOffs.isEmpty()) << c.host;
            EXPECT_TRUE(page.contains(QStringLiteral("访问受限了"))) << c.host;
        }
    }
}

TEST_F(WebTest, BlockedPageWithoutBrowserGivesNothing)
{
    // With no bridge a blocked page cannot be handed off, so the answer is the Blocked failure
    // with no text.
    context->bridge = nullptr;
    sim->AddFault({QStringLiteral("captcha"), {}, QStringLiteral("127.0.0.2"), 0, 0, 0, {}});
    const FetchResult page = web->FetchPage(sim->Host(2) + QStringLiteral("/"), WaitMode::Short);
    EXPECT_EQ(page.failure, FetchFailure::Blocked);
    EXPECT_EQ(page.text, QString());
}

TEST_F(WebTest, SessionGetSendsItsHeadersInOrder)
{
    // The five headers SessionGet sets, in the order they must be sent. Cookie drops out for a
    // blank cookie or for a host other than the marketplace and mall.
    const QStringList ours = {QStringLiteral("User-Agent"), QStringLiteral("Accept"),
                              QStringLiteral("Connection"), QStringLiteral("Cookie"),
                              QStringLiteral("Referer")};
    const QString referer = sim->Host(2) + QStringLiteral("/");
    const struct {
        QString cookie;
        int host;
        bool cookieSent;
    } cases[] = {
        {QStringLiteral("_tb_token_=abc; cookie2=xyz"), 2, true},
        {QStringLiteral("_tb_token_=abc"), 3, true},
        {QStringLiteral("   "), 2, false},
        // The rules server and other hosts never see the session.
        {QStringLiteral("_tb_token_=abc"), 1, false},
        {QStringLiteral("_tb_token_=abc"), 5, false},
    };
    for (const auto &c : cases) {
        sim->ClearLog();
        context->sessionCookie.Set(c.cookie);
        web->SessionGet(sim->Host(c.host) + QStringLiteral("/anything?q=1"), referer);
        const QJsonArray log = sim->Log();
        // ClearLog before each case makes the single entry the request just sent.
        ASSERT_EQ(log.size(), 1) << c.host;
        const auto headers = HeadersOf(log.at(0).toObject());
        QStringList expected = ours;
        if (!c.cookieSent)
            expected.removeAll(QStringLiteral("Cookie"));
        EXPECT_EQ(NamesAmong(headers, ours), expected) << c.host;
        EXPECT_EQ(ValueOf(headers, QStringLiteral("User-Agent")),
                  QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN; rv:1.9.2.25) "
                                 "Gecko/20111212 Firefox/3.6.25"));
        EXPECT_EQ(ValueOf(headers, QStringLiteral("Accept")),
                  QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
        EXPECT_EQ(ValueOf(headers, QStringLiteral("Referer")), referer);
        if (c.cookieSent) {
            EXPECT_EQ(ValueOf(headers, QStringLiteral("Cookie")), c.cookie);
        }
    }
}

TEST_F(WebTest, SessionGetDecodesTheDeclaredCharset)
{
    const QString page =
        web->SessionGet(sim->RulesBase() + QStringLiteral("kavrel/gbk.htm"), sim->Host(2)).text;
    EXPECT_TRUE(page.contains(QStringLiteral("纯棉T恤"))) << page.toStdString();
    const FetchResult file = web->SessionGet(QStringLiteral("file:///etc/hostname"), QString());
    EXPECT_EQ(file.failure, FetchFailure::RefusedAddress);
    EXPECT_EQ(file.text, QString());
}

TEST_F(WebTest, SessionCookieDoesNotFollowRedirectsOffTheMarketplace)
{
    context->sessionCookie.Set(QStringLiteral("_tb_token_=secret"));
    // Host 2 redirects /go to the rules server. The first request carries the session cookie; the
    // follow-up to the other host must carry none.
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/go"), QStringLiteral("127.0.0.2"), 0, 0,
                   0, sim->RulesBase() + QStringLiteral("kavrel/plain.htm")});
    const QString page = web->SessionGet(sim->Host(2) + QStringLiteral("/go"), sim->Host(2)).text;
    EXPECT_TRUE(page.contains(QStringLiteral("plain ascii page")));
    const QJsonArray log = sim->Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(ValueOf(HeadersOf(log.at(0).toObject()), QStringLiteral("Cookie")),
              QStringLiteral("_tb_token_=secret"));
    EXPECT_EQ(ValueOf(HeadersOf(log.at(1).toObject()), QStringLiteral("Cookie")), QString());
}

TEST_F(WebTest, PagesAndPicturesFollowRedirectsWithOneRequestPerHop)
{
    // A relative hop on the market host, then one to the rules host.
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/first"), QStringLiteral("127.0.0.2"), 0, 0, 0,
                   QStringLiteral("/second")});
    // The second hop leaves host 2 with an absolute address, so both relative and absolute
    // redirects are followed.
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/second"), QStringLiteral("127.0.0.2"), 0, 0, 0,
                   sim->RulesBase() + QStringLiteral("kavrel/plain.htm")});
    // Repeated: a request sent twice would show now and then, not always.
    for (int round = 0; round < 15; ++round) {
        sim->ClearLog();
        EXPECT_TRUE(web->FetchPage(sim->Host(2) + QStringLiteral("/first"), WaitMode::Long).text.contains(QStringLiteral("plain ascii page")));
        const QJsonArray log = sim->Log();
        // Three entries, both hops and the final page, so no hop was sent twice.
        ASSERT_EQ(log.size(), 3) << round;
        EXPECT_EQ(log.at(0).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/first"));
        EXPECT_EQ(log.at(1).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/second"));
    }

    // A chain that never ends gives nothing.
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/loop"), QStringLiteral("127.0.0.2"), 0, 0, 0,
                   QStringLiteral("/loop")});
    sim->ClearLog();
    // /loop redirects to itself, so only the hop limit can end the chain.
    const FetchResult loop = web->FetchPage(sim->Host(2) + QStringLiteral("/loop"), WaitMode::Long);
    EXPECT_EQ(loop.failure, FetchFailure::TooManyRedirects);
    EXPECT_EQ(loop.text, QString());
    EXPECT_EQ(sim->Log().size(), 11); // the first request and ten hops
}

TEST_F(WebTest, BrowserCookiesTravelWithPageRequests)
{
    // A cookie in the shared store for host 2 goes out with an ordinary page request. With it, the
    // captcha fault on that host is expected to give neither a hand-off nor the captcha page.
    QNetworkCookie cookie("sim_login", "1");
    cookie.setDomain(QStringLiteral("127.0.0.2"));
    cookie.setPath(QStringLiteral("/"));
    context->cookies.Insert(cookie);
    sim->AddFault({QStringLiteral("captcha"), {}, QStringLiteral("127.0.0.2"), 0, 0, 0, {}});
    const QString page = web->FetchPage(sim->Host(2) + QStringLiteral("/"), WaitMode::Short).text;
    EXPECT_TRUE(bridge.handOffs.isEmpty());
    EXPECT_FALSE(page.contains(QStringLiteral("请提交验证码后继续")));
    const QJsonArray log = sim->Log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(ValueOf(HeadersOf(log.at(0).toObject()), QStringLiteral("Cookie"))
                    .contains(QStringLiteral("sim_login=1")));
}

TEST_F(WebTest, StalledServerGivesEmptyAfterTwoLimits)
{
    const struct {
        WaitMode waitMode;
        int limitMs;
    } cases[] = {{WaitMode::Short, kShortMs}, {WaitMode::Long, kLongMs}};
    for (const auto &c : cases) {
        sim->ClearLog();
        sim->ClearFaults();
        sim->AddFault({QStringLiteral("stall"), QStringLiteral("plain"), {}, 0, 0, 0, {}});
        // Timed from just before the fetch, so the elapsed time covers both attempts; the check
        // allows 50 ms under two full limits.
        QElapsedTimer timer;
        timer.start();
        const FetchResult page = web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/plain.htm"), c.waitMode);
        EXPECT_EQ(page.failure, FetchFailure::TimedOut);
        EXPECT_EQ(page.text, QString());
        // The stall never ends: the fetch gave up after the limit, twice.
        EXPECT_GE(timer.elapsed(), 2 * c.limitMs - 50);
        // Only requests for plain.htm are counted; both tries must have reached the server.
        EXPECT_EQ(Requests().count(QStringLiteral("/soft/kavrel/plain.htm")), 2);
    }
}

TEST_F(WebTest, OneRetryAfterAStall)
{
    // With the fault's sixth field set to 1 where others pass 0, the test expects the stall on the
    // first request only and the page on the retry.
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("plain"), {}, 0, 0, 1, {}});
    EXPECT_TRUE(web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/plain.htm"), WaitMode::Short)
                    .text.contains(QStringLiteral("plain ascii page")));
    EXPECT_EQ(Requests().size(), 2);
}

TEST_F(WebTest, BrokenAnswersGiveEmpty)
{
    const struct {
        const char *kind;
        // bytes is used only by "big": a 50 MiB body that is expected to be rejected, not
        // returned.
        qint64 bytes;
    } cases[] = {
        {"reset", 0}, {"truncate", 0}, {"500", 0}, {"empty", 0}, {"big", 50LL * 1024 * 1024},
    };
    // None of them waits for a limit: with limits longer than any test may
    // run, one that did would hang the test instead of passing it.
    context->config.limits.ShortWaitMs = kNeverMs;
    context->config.limits.LongWaitMs = kNeverMs;
    for (const auto &c : cases) {
        sim->ClearFaults();
        sim->AddFault({QString::fromLatin1(c.kind), QStringLiteral("plain"), {}, 0, c.bytes, 0, {}});
        const QString address = sim->RulesBase() + QStringLiteral("kavrel/plain.htm");
        for (const FetchResult &answer : {web->FetchPage(address, WaitMode::Long),
                                          web->FetchPage(address, WaitMode::Long, PageText::Utf8),
                                          web->SessionGet(address, QString())}) {
            EXPECT_FALSE(answer.Ok()) << c.kind;
            EXPECT_EQ(answer.text, QString()) << c.kind;
        }
    }
}

TEST_F(WebTest, NotFoundPagesAreStillAnswers)
{
    // A 404 with a body counts as an answer: Ok holds and the status is kept, while the text is
    // the server's error page rather than plain.htm.
    const FetchResult page = web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/missing.htm"), WaitMode::Short);
    EXPECT_TRUE(page.Ok());
    EXPECT_EQ(page.status, 404);
    EXPECT_FALSE(page.text.isEmpty());
    EXPECT_FALSE(page.text.contains(QStringLiteral("plain ascii page")));
}

TEST_F(WebTest, FetchPageDecodesUtf8)
{
    const QString page =
        web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/utf8.json"), WaitMode::Short, PageText::Utf8).text;
    EXPECT_EQ(page, QStringLiteral("{\"title\":\"连衣裙\"}"));
    // The three leading bytes are dropped from the decoded text, leaving only the one character.
    EXPECT_EQ(WebClient::DecodeBytes(QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD"), QStringLiteral("utf-8")),
              QStringLiteral("中"));
}

TEST_F(WebTest, QuittingEndsWaitsAtOnce)
{
    // Only the quit can end this wait: one that waited for the limit would
    // hang the test instead of passing it.
    context->config.limits.LongWaitMs = kNeverMs;
    sim->AddFault({QStringLiteral("stall"), {}, {}, 0, 0, 0, {}});
    // A single-shot timer can only fire while FetchPage runs the event loop during its wait, so
    // the flag is set mid-request.
    QTimer::singleShot(200, [this] { context->cancelled = true; });
    const FetchResult page = web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/plain.htm"), WaitMode::Long);
    EXPECT_EQ(page.failure, FetchFailure::Cancelled);
    EXPECT_EQ(page.text, QString());
    // Waiting the limit out would have sent it again.
    EXPECT_EQ(Requests().size(), 1);
}

// A request that brings no page says why, for the page fetches in both text
// forms and the session request alike, and carries no text.
TEST_F(WebTest, FailedFetchesSayWhy)
{
    const struct {
        const char *fault; // on plain.htm; none: the address itself is refused
        FetchFailure failure;
        int status; // -1: not looked at
    } cases[] = {
        {nullptr, FetchFailure::RefusedAddress, 0},
        {"stall", FetchFailure::TimedOut, 0},
        {"500", FetchFailure::Status, 500},
        {"reset", FetchFailure::Network, -1},
        {"big", FetchFailure::SizeCap, -1},
        {"empty", FetchFailure::Empty, 200},
    };
    // The body cap is lowered to 1024 bytes, so "big" with no size given is expected to fail as
    // SizeCap.
    context->config.limits.MaxBodyBytes = 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "refused");
        sim->ClearFaults();
        if (c.fault)
            sim->AddFault({QString::fromLatin1(c.fault), QStringLiteral("plain"), {}, 0, 0, 0, {}});
        const QString address = c.fault ? sim->RulesBase() + QStringLiteral("kavrel/plain.htm")
                                        : QStringLiteral("file:///etc/hostname?http");
        for (const FetchResult &answer : {web->FetchPage(address, WaitMode::Short),
                                          web->FetchPage(address, WaitMode::Short, PageText::Utf8),
                                          web->SessionGet(address, QString())}) {
            EXPECT_FALSE(answer.Ok());
            EXPECT_EQ(answer.failure, c.failure) << FetchFailureText(answer.failure).toStdString();
            if (c.status >= 0) {
                EXPECT_EQ(answer.status, c.status);
            }
            EXPECT_EQ(answer.text, QString());
        }
    }
    // A batch answers each address with its own result, in address order.
    sim->ClearFaults();
    const QList<FetchResult> pages = web->FetchPages(
        {sim->RulesBase() + QStringLiteral("kavrel/plain.htm"), QStringLiteral("data:text/html,http")},
        WaitMode::Short, 2);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages.at(0).Ok());
    EXPECT_EQ(pages.at(0).status, 200);
    EXPECT_TRUE(pages.at(0).text.contains(QStringLiteral("plain ascii page")));
    EXPECT_EQ(pages.at(1).failure, FetchFailure::RefusedAddress);
    EXPECT_EQ(pages.at(1).text, QString());
}
