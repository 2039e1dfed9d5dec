/*
 * Tests cutting "value#number#" text into numbered slots, fetching rule pages from a primary and a
 * fallback server guarded by a sign, the log lines this produces, and the range of random query
 * numbers. RulePageTest starts one simulated server per suite, with pages under "a" and "b"
 * written once. Each test builds a WebClient from the server's ini with shortened waits.
 * Requests() reads the server's request log back as "path?query" strings, so each test can check
 * which pages were asked for and in what order.
 */
#include "sources/RulePage.h"

#include "MarketSimSuite.h"
#include "web/WebClient.h"

#include <QJsonObject>

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

TEST(NumberedValues, Cutting)
{
    // Each case is text, slot count and the slots expected filled. Trace of the line-break case:
    // "a#\r\n8 #" stores "a" in slot 8; "b#-1#", "c#+2#", "d#2a#" and "e##" are rejected pair by
    // pair; "f#9#" stores "f" in slot 9.
    const struct {
        QString text;
        int slotCount;
        QVector<QPair<int, QString>> stored; // every other slot stays empty
    } cases[] = {
        // Bad slot numbers store nothing and the cutting goes on.
        {QStringLiteral("x#7#y#abc#z#70#"), 66, {{7, QStringLiteral("x")}}},
        {QStringLiteral("a#0#b#1#c#2#"), 66, {{0, QStringLiteral("a")}, {1, QStringLiteral("b")}, {2, QStringLiteral("c")}}},
        // A later pair with the same number wins.
        {QStringLiteral("a#3#b#3#"), 10, {{3, QStringLiteral("b")}}},
        // Text after the last complete pair is ignored.
        {QStringLiteral("a#1#b#2#tail"), 10, {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}}},
        {QStringLiteral("a#1#b#"), 10, {{1, QStringLiteral("a")}}},
        // Values keep everything, line breaks and "#"-free markup included.
        {QStringLiteral("<h1 class=\"t\">#5#\r\n</h1>#6#"), 10,
         {{5, QStringLiteral("<h1 class=\"t\">")}, {6, QStringLiteral("\r\n</h1>")}}},
        {QStringLiteral("#4#v#5#"), 10, {{4, QString()}, {5, QStringLiteral("v")}}},
        // Numbers: line breaks around them are tolerated, nothing else is.
        {QStringLiteral("a#\r\n8 #b#-1#c#+2#d#2a#e##f#9#"), 10, {{8, QStringLiteral("a")}, {9, QStringLiteral("f")}}},
        {QStringLiteral("a#9#b#10#c#99999999999999999999#"), 10, {{9, QStringLiteral("a")}}},
        {QStringLiteral("no pairs at all"), 5, {}},
    };
    for (const auto &c : cases) {
        const QVector<QString> values = ParseNumberedValues(c.text, c.slotCount);
        // The result always has exactly slotCount entries, even when the text holds no pairs.
        ASSERT_EQ(values.size(), c.slotCount);
        // Expected slots start as null QStrings, so unfilled slots must also come back null.
        QVector<QString> expected(c.slotCount);
        for (const auto &s : c.stored)
            expected[s.first] = s.second;
        // The source text is streamed into the failure message to show which case failed.
        EXPECT_EQ(values, expected) << c.text.toStdString();
    }
}

// ForEachNumberedValue hands each pair to the callback in text order rather than building a
// vector.
TEST(NumberedValues, ListsForCredentials)
{
    QVector<QPair<int, QString>> seen;
    // The text is given as a UTF-16 literal, and 40 is the slot limit here.
    ForEachNumberedValue(u"secret0#0#key0#1#app#2#", 40,
                         [&seen](int slot, QString value) { seen.append({slot, value}); });
    const QVector<QPair<int, QString>> expected = {
        {0, QStringLiteral("secret0")}, {1, QStringLiteral("key0")}, {2, QStringLiteral("app")}};
    EXPECT_EQ(seen, expected);
}

// Fixture whose server pages are shared by all its tests.
class RulePageTest : public MarketSimSuite
{
protected:
    // Primary "a" holds a getsp46 page that carries its sign and a stale page that lacks it.
    // Fallback "b" holds both pages with signs. nohash carries the sign "zzcsv" but no "#".
    static void SetUpTestSuite()
    {
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("a/kavrel/getsp46.htm"),
                        QStringLiteral("找商品内容#0#<h3 class=\"tb-title\">#1#</h3>#2#").toUtf8());
            pages.Write(QStringLiteral("b/kavrel/getsp46.htm"),
                        QStringLiteral("找商品内容#0#fallback#1#").toUtf8());
            pages.Write(QStringLiteral("a/kavrel/stale.htm"), QByteArray("old page without the sign#1#"));
            pages.Write(QStringLiteral("b/kavrel/stale.htm"), QStringLiteral("店铺复制#0#second#1#").toUtf8());
            pages.Write(QStringLiteral("a/kavrel/nohash.htm"), QStringLiteral("  zzcsv  ").toUtf8());
        });
    }
    // Both wait limits are set to 1000 ms before the WebClient is built from context.
    void SetUp() override
    {
        MarketSimSuite::SetUp();
        context.config = WebConfig::Load(sim->IniPath());
        context.config.limits.ShortWaitMs = 1000;
        context.config.limits.LongWaitMs = 1000;
        web = std::make_unique<WebClient>(context);
    }
    // Base("a") gives the rules base plus "a/", the prefix ReadRulePage joins with the page path.
    QString Base(const char *sub) const { return sim->RulesBase() + QLatin1String(sub) + QLatin1Char('/'); }
    QStringList Requests()
    {
        QStringList list;
        for (const QJsonValue &entry : sim->Log()) {
            const QJsonObject o = entry.toObject();
            // A "?" is always added, so a request with an empty query shows as "path?".
            list << o.value(QStringLiteral("path")).toString() + QLatin1Char('?')
                    + o.value(QStringLiteral("query")).toString();
        }
        return list;
    }

    WebContext context;
    std::unique_ptr<WebClient> web;
};

// The primary page has its sign, so exactly one request goes out and the fallback is never
// touched.
TEST_F(RulePageTest, PrimaryPageWithSentinel)
{
    const RulePage page = ReadRulePage(*web, Base("a"), Base("b"),
                                       {QStringLiteral("kavrel/getsp46.htm"), QStringLiteral("?t=81745886"),
                                        QStringLiteral("找商品内容"), 100, WaitMode::Long});
    EXPECT_TRUE(page.found);
    ASSERT_EQ(page.values.size(), 100);
    EXPECT_EQ(page.Slot(0), QStringLiteral("找商品内容"));
    EXPECT_EQ(page.Slot(1), QStringLiteral("<h3 class=\"tb-title\">"));
    EXPECT_EQ(page.Slot(2), QStringLiteral("</h3>"));
    EXPECT_EQ(page.Slot(3), QString());
    // Slot(100) is past the last of 100 slots and yields an empty string rather than failing.
    EXPECT_EQ(page.Slot(100), QString());
    EXPECT_EQ(Requests(), QStringList{QStringLiteral("/soft/a/kavrel/getsp46.htm?t=81745886")});
}

// The primary stale page lacks the sign, so every case ends with a second request to server "b".
// An empty fallbackQuery sends no query, and an empty fallbackPath reuses the primary path.
TEST_F(RulePageTest, FallbackWhenTheSentinelIsMissing)
{
    const struct {
        const char *fallbackQuery;
        const char *fallbackPath;
        const char *fallbackRequest;
    } cases[] = {
        {"", "", "/soft/b/kavrel/stale.htm?"},
        {"?67890", "", "/soft/b/kavrel/stale.htm?67890"},
        {"?1", "kavrel/getsp46.htm", "/soft/b/kavrel/getsp46.htm?1"},
    };
    for (const auto &c : cases) {
        // The log is cleared per case so Requests() holds only this case's two requests.
        sim->ClearLog();
        RulePageRequest request{QStringLiteral("kavrel/stale.htm"), QStringLiteral("?12345"),
                                QStringLiteral("店铺复制"), 66, WaitMode::Short};
        request.fallbackQuery = QString::fromLatin1(c.fallbackQuery);
        request.fallbackPath = QString::fromLatin1(c.fallbackPath);
        // A fallback to getsp46 needs that page's own sign, which the primary stale page also
        // lacks, so the primary still fails.
        const bool otherPage = *c.fallbackPath != 0;
        if (otherPage)
            request.sentinel = QStringLiteral("找商品内容");
        const RulePage page = ReadRulePage(*web, Base("a"), Base("b"), request);
        EXPECT_TRUE(page.found);
        EXPECT_EQ(page.Slot(1), otherPage ? QStringLiteral("fallback") : QStringLiteral("second"));
        EXPECT_EQ(Requests(), (QStringList{QStringLiteral("/soft/a/kavrel/stale.htm?12345"),
                                           QString::fromLatin1(c.fallbackRequest)}));
    }
}

// Both bases are "a", so the fallback is the same server. The result has all 101 slots empty
// whether or not the sign was found.
TEST_F(RulePageTest, NothingUsableLeavesEverySlotEmpty)
{
    const struct {
        const char *path;
        const char *sentinel;
        bool found;
    } cases[] = {
        {"kavrel/missing.htm", "找商品内容", false},
        // Neither server has the sign: the stale page is not cut.
        {"kavrel/stale.htm", "找网址参数", false},
        // The sign without any "#".
        {"kavrel/nohash.htm", "zzcsv", true},
    };
    for (const auto &c : cases) {
        const RulePage page = ReadRulePage(*web, Base("a"), Base("a"),
                                           {QString::fromLatin1(c.path), QStringLiteral("?t=1"),
                                            QString::fromUtf8(c.sentinel), 101, WaitMode::Long});
        EXPECT_EQ(page.found, c.found) << c.path;
        EXPECT_EQ(page.values, QVector<QString>(101)) << c.path;
    }
}

namespace {

// Collects only messages of the velmora.rules category, left by the handler below.
QStringList rulesLog;
void CaptureRulesLog(QtMsgType, const QMessageLogContext &where, const QString &text)
{
    if (QLatin1String(where.category) == QLatin1String("velmora.rules"))
        rulesLog << text;
}

} // namespace

// A page that needed the fallback is noted (info); one that never came is
// a warning, so a run without rules can be told from a run with them.
TEST_F(RulePageTest, FallbacksAndMissingPagesAreLogged)
{
    // Info output for the rules category is off unless enabled here, and the fallback note is an
    // info message.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.rules.info=true"));
    // The previous handler is kept and put back before any assertion, so a failed ASSERT cannot
    // leave the capture installed.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureRulesLog);
    rulesLog.clear();
    ReadRulePage(*web, Base("a"), Base("b"),
                 {QStringLiteral("kavrel/stale.htm"), QStringLiteral("?1"), QStringLiteral("店铺复制"), 66,
                  WaitMode::Short});
    const QStringList afterFallback = rulesLog;
    rulesLog.clear();
    ReadRulePage(*web, Base("a"), Base("a"),
                 {QStringLiteral("kavrel/missing.htm"), QStringLiteral("?1"), QStringLiteral("找商品内容"), 100,
                  WaitMode::Short});
    const QStringList afterMissing = rulesLog;
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    // One fallback read yields exactly one message, naming the page and the word "fallback".
    ASSERT_EQ(afterFallback.size(), 1) << afterFallback.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(afterFallback.first().contains(QLatin1String("kavrel/stale.htm")));
    EXPECT_TRUE(afterFallback.first().contains(QLatin1String("fallback")));
    // A missing page yields two messages, the last one saying the page did not come.
    ASSERT_EQ(afterMissing.size(), 2) << afterMissing.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(afterMissing.last().contains(QLatin1String("kavrel/missing.htm did not come")));
}

// A thousand draws with scale 100000 must each fall in [0, 100000).
TEST(RandomQueryNumber, StaysBelowItsScale)
{
    for (int i = 0; i < 1000; ++i) {
        const int n = RandomQueryNumber(100000);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 100000);
    }
}
