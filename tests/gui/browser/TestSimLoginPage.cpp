/*
 * Drives the login pages of the simulated shop without a socket. A Catalog is loaded from the demo
 * file, and a MarketSite built on it installs its handlers into a Router. Get hands that router a
 * request assembled by hand. The tests check the login form's markup and GBK charset, and the
 * redirect and cookie after a submit. They also check the fall back to the root path for addresses
 * that are neither web nor local, the form shown again for a blank user name, and the query-value
 * reader on its own.
 */
#include "Catalog.h"
#include "GbkText.h"
#include "MarketSite.h"
#include "Router.h"

#include "core/TextHelpers.h"

#include <gtest/gtest.h>

#include <optional>

// marketsim's login form and its answer, asked in-process the way the
// server asks its router.
namespace {

class SimLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList errors;
        // Load errors are printed by the assertion below. A fatal assertion in SetUp stops the
        // test before site or router are used.
        catalog = Catalog::load(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"), &errors);
        ASSERT_TRUE(catalog.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
        site.emplace(*catalog);
        site->install(router);
    }

    HttpResponse Get(const QByteArray &pathAndQuery) const
    {
        HttpRequest request;
        request.method = "GET";
        request.target = pathAndQuery;
        // The target is split at its first '?'. For example, /member/login.do?a=1 gives the path
        // /member/login.do and the query a=1, while a target without '?' gets hasQuery false and
        // an empty query.
        const qsizetype q = pathAndQuery.indexOf('?');
        request.path = q < 0 ? pathAndQuery : pathAndQuery.left(q);
        request.hasQuery = q >= 0;
        request.query = q < 0 ? QByteArray() : pathAndQuery.mid(q + 1);
        request.version = "HTTP/1.1";
        request.localAddress = QHostAddress(QStringLiteral("127.0.0.2"));
        request.localPort = 8080;
        return router.route(request);
    }

    std::optional<Catalog> catalog;
    std::optional<MarketSite> site;
    Router router;
};

} // namespace

TEST_F(SimLoginTest, LoginPageCarriesTheRedirectAddressInItsForm)
{
    const QString target = QStringLiteral("http://127.0.0.2:8080/search.htm?q=连衣裙&page=2");
    // The redirect address is form-encoded in GBK, the page's own charset, before it goes into the
    // query.
    const HttpResponse response =
        Get("/member/login.jhtml?redirectURL=" + velmora::FormEncodeGbk(target).toLatin1());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), QByteArray("text/html; charset=gbk"));
    const QString html = GbkText::decode(response.body);
    EXPECT_TRUE(html.contains(QStringLiteral("<form id=\"J_Form\" action=\"/member/login.do\" method=\"get\">")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("name=\"TPL_username\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("type=\"password\" id=\"TPL_password_1\" name=\"TPL_password\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("<button type=\"submit\"")));
    // The hidden field must carry the target HTML-escaped, so the ampersand before page=2 appears
    // as an entity.
    EXPECT_TRUE(html.contains(QStringLiteral("<input type=\"hidden\" name=\"redirectURL\" value=\"")
                              + target.toHtmlEscaped() + QStringLiteral("\">")))
        << html.toStdString();
}

TEST_F(SimLoginTest, SubmittingLogsInAndGoesOn)
{
    // The second case sends a GBK form encoding and expects the Location in UTF-8 percent
    // encoding, so the address is re-encoded rather than passed through.
    const struct {
        QByteArray query;
        QByteArray location;
    } cases[] = {
        {"TPL_username=u&TPL_password=p&redirectURL=http%3A%2F%2F127%2E0%2E0%2E2%3A8080%2Fitem%2Ehtm%3Fid%3D1",
         "http://127.0.0.2:8080/item.htm?id=1"},
        // The GBK form encoding of a Chinese user name and address.
        {"TPL_username=" + velmora::FormEncodeGbk(QStringLiteral("买家 小王")).toLatin1() + "&redirectURL="
             + velmora::FormEncodeGbk(QStringLiteral("http://127.0.0.2:8080/s?q=女装")).toLatin1(),
         "http://127.0.0.2:8080/s?q=%E5%A5%B3%E8%A3%85"},
        {"TPL_username=u", "/"},
        {"TPL_username=u&redirectURL=", "/"},
        {"TPL_username=u&redirectURL=%2Fshop%2F1.htm", "/shop/1.htm"},
        // Nothing but web addresses and this host's paths.
        {"TPL_username=u&redirectURL=javascript%3Aalert(1)", "/"},
        {"TPL_username=u&redirectURL=%2F%2Fother.example%2F", "/"},
        {"TPL_username=u&redirectURL=file%3A%2F%2F%2Fetc%2Fpasswd", "/"},
    };
    // Every submit with a user name answers 302 with the login cookie. A missing or empty
    // redirectURL, and javascript:, protocol-relative //host and file: addresses, all fall back to
    // /, while a local path such as /shop/1.htm is kept.
    for (const auto &c : cases) {
        const HttpResponse response = Get("/member/login.do?" + c.query);
        EXPECT_EQ(response.status, 302) << c.query.toStdString();
        EXPECT_EQ(response.header("Location"), c.location) << c.query.toStdString();
        EXPECT_EQ(response.header("Set-Cookie"), QByteArray("sim_login=1; Path=/")) << c.query.toStdString();
    }
}

TEST_F(SimLoginTest, SubmittingWithoutAUserNameShowsTheFormAgain)
{
    // An empty value, a value of only '+' (spaces once decoded) and an absent user name parameter
    // all count as blank.
    for (const QByteArray &query : {QByteArray("TPL_username=&redirectURL=%2Fx"), QByteArray("TPL_username=+++"),
                                   QByteArray("redirectURL=%2Fx")}) {
        const HttpResponse response = Get("/member/login.do?" + query);
        EXPECT_EQ(response.status, 200) << query.toStdString();
        // A refused submit sets no cookie and answers 200 with the form and its error line.
        EXPECT_TRUE(response.header("Set-Cookie").isEmpty()) << query.toStdString();
        const QString html = GbkText::decode(response.body);
        EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"error\">请输入账户名</p>"))) << query.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("name=\"TPL_username\""))) << query.toStdString();
    }
}

TEST_F(SimLoginTest, GbkQueryValue)
{
    const struct {
        QByteArray query, key;
        QString expected;
    } cases[] = {
        {"a=1&b=2", "b", QStringLiteral("2")},
        {"a=x+y%2Bz", "a", QStringLiteral("x y+z")},
        {"q=%C5%AE%D7%B0", "q", QStringLiteral("女装")},
        {"ab=1&a=2", "a", QStringLiteral("2")},
        {"a", "a", QString()},
        {"b=1", "a", QString()},
    };
    // Keys match whole names, so ab=1 is not read for a. A key without '=' and an absent key both
    // give an empty string. '+' decodes to a space and %2B to a plus sign, and percent bytes are
    // read as GBK.
    for (const auto &c : cases)
        EXPECT_EQ(MarketSite::gbkQueryValue(c.query, c.key), c.expected) << c.query.toStdString();
}
