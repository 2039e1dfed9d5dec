#include "EventWait.h"
#include "gui/browser/BrowserCapture.h"
#include "engine/CookieFeed.h"
#include "engine/SilentPage.h"
#include "web/CookieStore.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

constexpr int kLoadMs = 20000;
// A bound no page of these tests comes near.
constexpr qint64 kAnySize = 1 << 20;

// A page of its own in-memory profile, with markup loaded as if it came
// from a web host.
class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        profile = std::make_unique<QWebEngineProfile>();
        page = std::make_unique<SilentPage>(profile.get());
    }
    void TearDown() override
    {
        page.reset(); // before its profile
        profile.reset();
    }
    bool SetHtml(const QString &html)
    {
        QSignalSpy finished(page.get(), &QWebEnginePage::loadFinished);
        page->setHtml(html, QUrl(QStringLiteral("http://127.0.0.9/page.htm")));
        return finished.wait(kLoadMs) && finished.first().first().toBool();
    }
    void Run(const QString &script)
    {
        bool done = false;
        page->runJavaScript(script, [&done](const QVariant &) { done = true; });
        (void)WaitFor([&done] { return done; }, kLoadMs);
        ASSERT_TRUE(done) << script.toStdString();
    }

    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<QWebEnginePage> page;
};

} // namespace

TEST_F(PageTest, CaptureGivesTheDocumentAsTheBrowserHoldsIt)
{
    ASSERT_TRUE(SetHtml(QStringLiteral("<html><head><title>t</title></head><body>"
                                       "<p class=price>9.90</p><p class=\"title big\">T</p>"
                                       "<p class='sku'>S</p><div id=late></div>"
                                       "<script>document.getElementById('late').className = 'added';</script>"
                                       "</body></html>")));
    const QString html = CapturePageHtml(page.get(), kAnySize);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html><head><title>t</title></head><body>"))) << html.toStdString();
    // Unquoted, double- and single-quoted classes all come out as class="...".
    EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"price\">9.90</p>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"title big\">T</p>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"sku\">S</p>"))) << html.toStdString();
    // The script's change is part of the page.
    EXPECT_TRUE(html.contains(QStringLiteral("<div id=\"late\" class=\"added\"></div>"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("class=\"\""))) << html.toStdString();
}

TEST_F(PageTest, CaptureQuotesClassesTheBrowserLeavesInText)
{
    // Text that reads like an attribute goes through the same quoting, as
    // it did for the pages the rules were written against.
    ASSERT_TRUE(SetHtml(QStringLiteral("<html><body><pre>a class=b</pre></body></html>")));
    EXPECT_TRUE(CapturePageHtml(page.get(), kAnySize).contains(QStringLiteral("<pre>a class=\"b</pre>")));
}

TEST_F(PageTest, CaptureIsEmptyWithoutADocument)
{
    EXPECT_EQ(CapturePageHtml(nullptr, kAnySize), QString());
    // Never loaded.
    EXPECT_EQ(CapturePageHtml(page.get(), kAnySize), QString());
    QString cookie = QStringLiteral("untouched");
    EXPECT_FALSE(DocumentCookie(page.get(), &cookie));
    EXPECT_EQ(cookie, QStringLiteral("untouched"));
}

TEST_F(PageTest, CaptureGivesUpOnAPageThatDoesNotAnswer)
{
    ASSERT_TRUE(SetHtml(QStringLiteral("<html><body><p>busy</p></body></html>")));
    // The page's thread runs scripts in order: this one never lets go of it.
    page->runJavaScript(QStringLiteral("for (;;) {}"));
    QElapsedTimer timer;
    timer.start();
    // The script never ends: the capture gave up after its limit.
    EXPECT_EQ(CapturePageHtml(page.get(), kAnySize, 500), QString());
    EXPECT_GE(timer.elapsed(), 500);
}

TEST_F(PageTest, CaptureGivesNothingLongerThanItsBound)
{
    const QString markup = QStringLiteral("<html><head></head><body><p>%1</p></body></html>").arg(QString(500, u'x'));
    ASSERT_TRUE(SetHtml(markup));
    const struct {
        qint64 maxChars;
        QString expected;
    } cases[] = {{markup.size(), markup}, {markup.size() - 1, QString()}, {0, QString()}};
    for (const auto &c : cases)
        EXPECT_EQ(CapturePageHtml(page.get(), c.maxChars), c.expected) << c.maxChars;
}

TEST_F(PageTest, DocumentCookieIsWhatThePageSees)
{
    ASSERT_TRUE(SetHtml(QStringLiteral("<html><body>c</body></html>")));
    Run(QStringLiteral("document.cookie = 'a=1; path=/'; document.cookie = 'b=2; path=/';"));
    QString cookie;
    EXPECT_TRUE(DocumentCookie(page.get(), &cookie));
    EXPECT_EQ(cookie, QStringLiteral("a=1; b=2"));
}

TEST_F(PageTest, BrowserCookiesReachThePageRequests)
{
    CookieStore store;
    FeedCookies(profile.get(), &store);
    ASSERT_TRUE(SetHtml(QStringLiteral("<html><body>c</body></html>")));
    Run(QStringLiteral("document.cookie = 'sim_login=1; path=/';"));

    const QUrl sameHost(QStringLiteral("http://127.0.0.9/item.htm?id=1"));
    const auto names = [&store](const QUrl &url) {
        QStringList list;
        for (const QNetworkCookie &cookie : store.CookiesForUrl(url))
            list << QString::fromLatin1(cookie.name() + '=' + cookie.value());
        return list;
    };
    EXPECT_TRUE(WaitFor([&] { return names(sameHost) == QStringList{QStringLiteral("sim_login=1")}; }, kLoadMs))
        << names(sameHost).join(QLatin1Char(',')).toStdString();
    // A host-only cookie stays with its host.
    EXPECT_TRUE(names(QUrl(QStringLiteral("http://127.0.0.8/"))).isEmpty());

    // What the browser drops, the requests drop too.
    Run(QStringLiteral("document.cookie = 'sim_login=; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT';"));
    EXPECT_TRUE(WaitFor([&] { return names(sameHost).isEmpty(); }, kLoadMs))
        << names(sameHost).join(QLatin1Char(',')).toStdString();
}
